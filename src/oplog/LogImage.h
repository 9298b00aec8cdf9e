#pragma once

#include "catalogue/FolderSlot.h"
#include "catalogue/RadioInfo.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Where the operation log lies on a radio that has one (DMR model type 4): a folder index of
// 108 day slots, a cluster table of 16-bit successors, and 64-byte records packed into 108
// clusters of 256 KiB.
namespace LogLayout {
inline constexpr uint32_t kSlots = 108;
inline constexpr uint32_t kClusters = 108;
inline constexpr uint32_t kDataStart = 0x2E500000;
inline constexpr uint32_t kDataLast = 0x2FFFFFFF;
#ifdef QUORVANE_FUZZ_LOG_GEOMETRY
// The fuzz targets' build scales the log down, 16 records a cluster and 64 folders a file, so an
// input that claims a full log costs 1,728 records instead of 442,368 and the search stays fast;
// every rule of the read and the file is the same.
inline constexpr uint32_t kClusterBytes = 1024;
#else
inline constexpr uint32_t kClusterBytes = 262144;
#endif
inline constexpr uint32_t kRecordBytes = 64;
inline constexpr uint32_t kRecordsPerCluster = kClusterBytes / kRecordBytes; // 4096
inline constexpr uint64_t kCapacity = uint64_t(kClusters) * kRecordsPerCluster;
inline constexpr uint16_t kFreeEntry = 0xFFFF;
inline constexpr uint16_t kEndEntry = 0xFFFE;
// Folders a log file may list; more than a read of any radio writes.
#ifdef QUORVANE_FUZZ_LOG_GEOMETRY
inline constexpr uint32_t kMaxFileFolders = 64;
#else
inline constexpr uint32_t kMaxFileFolders = 4096;
#endif
// The largest log file read: a full log's file is about 120 MB, and a stopped re-read can keep
// the days of an earlier read beside those of the new one.
inline constexpr int64_t kMaxFileBytes = 256ll << 20;
// Lines a log file may hold: thirteen keys a record, the records of two full logs, and room for
// the folder keys and a few comments.
inline constexpr uint64_t kMaxFileLines = 2 * 13 * kCapacity + 65536;
} // namespace LogLayout

// The log window's own copy of the radio information (bytes 76 to 139 hold the log area
// layout), the log folder index and cluster table, and the record being decoded. Every buffer
// holds 0xFF until a connection fills it.
class LogImage {
  public:
    static constexpr size_t kBufferSize = 65536;

    LogImage() { ResetImage(); }

    std::array<uint8_t, RadioInfo::kSize> m_radioInfo;
    std::array<uint8_t, kBufferSize> m_logIndex;
    std::array<uint8_t, kBufferSize> m_logClusterTable;
    std::array<uint8_t, 1024> m_logRecord;

    void ResetImage();

    // Only DMR model type 4 has a log layout; other models list no folders and read nothing.
    bool HasLogLayout() const;
    uint32_t SlotCount() const { return HasLogLayout() ? LogLayout::kSlots : 0; }

    // Log folder slot number slot, from 0, of m_logIndex.
    FolderSlot Slot(uint32_t slot) const { return FolderSlot::At(m_logIndex, slot); }
    QString GetFolderName(uint32_t slot) const { return Slot(slot).Name(); }
    // The successor of a cluster (1 to 108) from the cluster table.
    uint16_t GetSuccessor(uint32_t cluster) const;

    // In-use slots with a non-zero order key, ascending by key, then by slot.
    std::vector<uint32_t> FolderListSlots() const;
    QStringList FolderNames() const;
    // The first of the 108 slots whose name is the text, in use or not.
    std::optional<uint32_t> FindSlot(const QString& name) const;

    // Model name, MCU version, serial number, device ID and local radio ID.
    std::array<QString, 5> InformationTexts() const;
    QString GetDeviceId() const { return RadioInfo::GetDeviceId(m_radioInfo); }
};
