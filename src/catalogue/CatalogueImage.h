#pragma once

#include "FolderSlot.h"
#include "RadioInfo.h"
#include "RecordDecoder.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The radio's storage layout mirrored in memory: information block, folder index, cluster
// table and the record header being decoded, listed or exported.
class CatalogueImage {
  public:
    static constexpr size_t kInfoSize = 1024;
    static constexpr size_t kIndexBufferSize = 65536;
    static constexpr size_t kTableBufferSize = 65536;
    static constexpr size_t kHeaderBufferSize = 1024;
    static constexpr size_t kEntrySize = 96;
    static constexpr uint32_t kExcludedFolder = 0xFFFFFFFF;

    CatalogueImage();

    std::array<uint8_t, kInfoSize> m_radioInfo;
    std::array<uint8_t, kIndexBufferSize> m_folderIndex;
    std::array<uint8_t, kTableBufferSize> m_clusterTable;
    std::array<uint8_t, kHeaderBufferSize> m_recordHeader;
    QString m_strDataDir;
    // While a .qvx file is read: the copy number of the entry being read (which file of its
    // time name holds the recording; see QvxWriter::AppendEntry).
    uint32_t m_nEntryCopy = 0;

    void ResetImage();

    QString GetModelFamily() const { return RadioInfo::GetModelFamily(m_radioInfo); }
    int GetModelType() const { return RadioInfo::GetModelType(m_radioInfo); }
    RadioInfo::ModelParameters GetModelParameters() const {
        return RadioInfo::GetModelParameters(m_radioInfo);
    }
    RecordDecoder Decoder() const { return RecordDecoder(m_radioInfo); }

    QString GetModelName() const { return RadioInfo::GetModelName(m_radioInfo); }
    QString GetMcuVersion() const { return RadioInfo::GetMcuVersion(m_radioInfo); }
    QString GetSerialNumber() const { return RadioInfo::GetSerialNumber(m_radioInfo); }
    QString GetDeviceId() const { return RadioInfo::GetDeviceId(m_radioInfo); }
    QString GetLocalRadioId() const { return RadioInfo::GetLocalRadioId(m_radioInfo); }

    // Folder slot number slot, from 0, of m_folderIndex.
    FolderSlot Slot(uint32_t slot) const { return FolderSlot::At(m_folderIndex, slot); }
    QString GetFolderName(uint32_t slot) const { return Slot(slot).Name(); }

    // The current record header (first 64 bytes of m_recordHeader).
    std::span<const uint8_t> Header() const { return {m_recordHeader.data(), 64}; }
    uint32_t GetHeaderStart() const;
    uint32_t GetHeaderLength() const;
    QString GetRecordText() const { return Decoder().GetRecordText(Header()); }
    QString GetTimeName() const { return Decoder().GetTimeName(Header()); }
    QString GetDurationText() const { return Decoder().GetDurationText(Header()); }
    uint64_t GetRecordLength() const { return Decoder().GetRecordLength(Header()); }
    int GetCallType() const { return Decoder().GetCallType(Header()); }
    QString GetDestinationId() const { return Decoder().GetDestinationId(Header()); }
    QString GetSourceId() const { return Decoder().GetSourceId(Header()); }

    // In-use slots with a non-zero order key, in ascending key order (then slot order).
    std::vector<uint32_t> FolderListSlots() const;

    struct ReadHooks {
        std::function<void()> afterInfo;
        std::function<void()> afterIndex;
        // Called per saved entry with its folder name and its header in m_recordHeader;
        // returns true to stop reading.
        std::function<bool(const QString& folderName)> perEntry;
    };
    // Reads a .qvx catalogue file. Returns false when the file cannot be opened (no hook is
    // called then). m_strDataDir becomes the file's directory in either case.
    bool ReadCatalogueFile(const QString& path, const ReadHooks& hooks);

    // Entries a .qvx file of this size holds, by the family and type of its information block.
    static uint64_t EntryCount(uint64_t fileSize, uint32_t indexBytes);
};
