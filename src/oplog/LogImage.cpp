#include "LogImage.h"

#include "device/Bytes.h"

void LogImage::ResetImage() {
    m_radioInfo.fill(0xFF);
    m_logIndex.fill(0xFF);
    m_logClusterTable.fill(0xFF);
    m_logRecord.fill(0xFF);
}

bool LogImage::HasLogLayout() const {
    return RadioInfo::GetFamily(m_radioInfo) == RadioInfo::Family::Dmr && m_radioInfo[107] == 4;
}

uint16_t LogImage::GetSuccessor(uint32_t cluster) const {
    return ReadU16(m_logClusterTable, size_t(cluster - 1) * 2);
}

std::vector<uint32_t> LogImage::FolderListSlots() const {
    return ListedFolderSlots(m_logIndex, SlotCount(), LogLayout::kClusters);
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
