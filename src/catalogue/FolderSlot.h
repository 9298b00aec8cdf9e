#pragma once

#include "device/Bytes.h"

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

// One 32-byte slot of a folder index, decoded field by field. The recording area and the
// operation log lay their slots out alike; only the log gives the record count a meaning.
class FolderSlot {
  public:
    static constexpr size_t kSize = 32;
    static constexpr size_t kFirstClusterAt = 0;
    static constexpr size_t kDateAt = 6;
    static constexpr size_t kRecordCountAt = 8;
    static constexpr size_t kOrderKeyAt = 12;
    static constexpr size_t kNameAt = 14;
    static constexpr size_t kNameBytes = 18;
    static constexpr size_t kNameUnits = kNameBytes / 2;

    // The slot's bytes stay where they are: the slot is a view of the index it came from.
    explicit FolderSlot(std::span<const uint8_t> bytes) : m_bytes(bytes.first(kSize)) {}
    // Slot number slot (from 0) of a folder index.
    static FolderSlot At(std::span<const uint8_t> index, uint32_t slot) {
        return FolderSlot(index.subspan(size_t(slot) * kSize, kSize));
    }

    std::span<const uint8_t> Bytes() const { return m_bytes; }
    // Chained scheme: the folder's first catalogue cluster; area scheme: its catalogue number.
    uint32_t FirstCluster() const { return ReadU32(m_bytes, kFirstClusterAt); }
    uint16_t Date() const { return ReadU16(m_bytes, kDateAt); }
    uint32_t RecordCount() const { return ReadU32(m_bytes, kRecordCountAt); }
    // Folders are listed in ascending key order; a key of 0 is not listed.
    uint16_t OrderKey() const { return ReadU16(m_bytes, kOrderKeyAt); }
    // UTF-16LE, at most nine code units; empty when it starts 0xFFFF or 0x0000.
    QString Name() const {
        return IsBlankName(m_bytes, kNameAt) ? QString()
                                             : ReadUtf16Text(m_bytes, kNameAt, kNameUnits);
    }
    // A slot is in use when its first cluster is one of the area's clusters (1 to clusters).
    bool InUse(uint32_t clusters) const {
        const uint32_t first = FirstCluster();
        return first >= 1 && first <= clusters;
    }

  private:
    std::span<const uint8_t> m_bytes;
};

// The folder list's slots of an index of slotCount slots: those in use with a non-zero order
// key, ascending by key, then by slot number.
std::vector<uint32_t> ListedFolderSlots(std::span<const uint8_t> index, uint32_t slotCount,
                                        uint32_t clusters);
