#include "CatalogueImage.h"

#include "QvxWriter.h"
#include "device/Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

CatalogueImage::CatalogueImage() {
    ResetImage();
    m_clusterTable.fill(0xFF);
}

void CatalogueImage::ResetImage() {
    m_radioInfo.fill(0xFF);
    m_folderIndex.fill(0xFF);
    m_recordHeader.fill(0xFF);
}

uint32_t CatalogueImage::GetHeaderStart() const {
    return ReadU32(Header(), 0);
}

uint32_t CatalogueImage::GetHeaderLength() const {
    return ReadU32(Header(), 4);
}

std::vector<uint32_t> CatalogueImage::FolderListSlots() const {
    const auto params = GetModelParameters();
    return ListedFolderSlots(m_folderIndex, params.slotCount, params.clusters);
}

uint64_t CatalogueImage::EntryCount(uint64_t fileSize, uint32_t indexBytes) {
    const uint64_t head = kInfoSize + indexBytes;
    return fileSize <= head ? 0 : (fileSize - head) / kEntrySize;
}

bool CatalogueImage::ReadCatalogueFile(const QString& path, const ReadHooks& hooks) {
    ResetImage();
    const QFileInfo info(path);
    m_strDataDir = info.path();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || info.isDir())
        return false;

    file.read(reinterpret_cast<char*>(m_radioInfo.data()), kInfoSize);
    if (hooks.afterInfo)
        hooks.afterInfo();

    const uint32_t indexBytes = GetModelParameters().indexBytes;
    if (indexBytes > 0)
        file.read(reinterpret_cast<char*>(m_folderIndex.data()), indexBytes);
    if (hooks.afterIndex)
        hooks.afterIndex();

    const uint64_t count = EntryCount(uint64_t(file.size()), indexBytes);
    if (!file.seek(qint64(kInfoSize + indexBytes)))
        return true;

    // Entries are read in chunks; the hook sees them one at a time in file order. A small
    // catalogue gets a chunk of its own size, not 400 KB to clear.
    const size_t chunkEntries = size_t(std::min<uint64_t>(4096, count));
    std::vector<uint8_t> chunk(chunkEntries * kEntrySize);
    uint64_t done = 0;
    while (done < count) {
        const size_t want = size_t(std::min<uint64_t>(chunkEntries, count - done));
        const qint64 got =
            file.read(reinterpret_cast<char*>(chunk.data()), qint64(want * kEntrySize));
        if (got <= 0)
            break;
        const size_t entries = size_t(got) / kEntrySize;
        for (size_t e = 0; e < entries; ++e) {
            const std::span<const uint8_t> entry(chunk.data() + e * kEntrySize, kEntrySize);
            // The same blank rule as the slot the entry was saved from, so the name read back
            // is the one the export put the recording's file under.
            const QString name = IsBlankName(entry, 0) ? QString() : ReadUtf16Text(entry, 0, 10);
            std::copy_n(entry.begin() + 32, 64, m_recordHeader.begin());
            m_nEntryCopy = ReadU32(entry, kEntryCopyOffset);
            if (hooks.perEntry && hooks.perEntry(name))
                return true;
        }
        done += entries;
        if (entries < want)
            break;
    }
    return true;
}
