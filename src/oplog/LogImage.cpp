#include "LogImage.h"

#include "catalogue/RecordDecoder.h"
#include "device/Bytes.h"

#include <algorithm>

void LogImage::ResetImage() {
    m_radioInfo.fill(0xFF);
    m_logIndex.fill(0xFF);
    m_logClusterTable.fill(0xFF);
    m_logRecord.fill(0xFF);
}

bool LogImage::HasLogLayout() const {
    return RadioInfo::GetFamily(m_radioInfo) == RadioInfo::Family::Dmr && m_radioInfo[107] == 4;
}

std::span<const uint8_t> LogImage::Slot(uint32_t slot) const {
    return std::span<const uint8_t>(m_logIndex).subspan(size_t(slot) * 32, 32);
}

uint32_t LogImage::GetSlotFirstCluster(uint32_t slot) const {
    return ReadU32(Slot(slot), 0);
}
uint32_t LogImage::GetSlotRecordCount(uint32_t slot) const {
    return ReadU32(Slot(slot), 8);
}
uint16_t LogImage::GetSlotOrderKey(uint32_t slot) const {
    return ReadU16(Slot(slot), 12);
}
QString LogImage::GetFolderName(uint32_t slot) const {
    return GetSlotName(Slot(slot));
}

bool LogImage::IsSlotInUse(uint32_t slot) const {
    const uint32_t first = GetSlotFirstCluster(slot);
    return HasLogLayout() && first >= 1 && first <= LogLayout::kClusters;
}

uint16_t LogImage::GetSuccessor(uint32_t cluster) const {
    return ReadU16(m_logClusterTable, size_t(cluster - 1) * 2);
}

std::vector<uint32_t> LogImage::FolderListSlots() const {
    std::vector<uint32_t> listed;
    for (uint32_t s = 0; s < SlotCount(); ++s) {
        if (IsSlotInUse(s) && GetSlotOrderKey(s) != 0)
            listed.push_back(s);
    }
    std::stable_sort(listed.begin(), listed.end(), [this](uint32_t a, uint32_t b) {
        return GetSlotOrderKey(a) < GetSlotOrderKey(b);
    });
    return listed;
}

QStringList LogImage::FolderNames() const {
    QStringList names;
    for (uint32_t slot : FolderListSlots())
        names << GetFolderName(slot);
    return names;
}

std::optional<uint32_t> LogImage::FindSlot(const QString& name) const {
    for (uint32_t s = 0; s < LogLayout::kSlots; ++s) {
        if (GetFolderName(s) == name)
            return s;
    }
    return std::nullopt;
}

std::array<QString, 5> LogImage::InformationTexts() const {
    return {RadioInfo::GetModelName(m_radioInfo), RadioInfo::GetMcuVersion(m_radioInfo),
            RadioInfo::GetSerialNumber(m_radioInfo), RadioInfo::GetDeviceId(m_radioInfo),
            RadioInfo::GetLocalRadioId(m_radioInfo)};
}
