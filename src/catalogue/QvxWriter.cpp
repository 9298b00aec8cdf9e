#include "QvxWriter.h"

#include "app/AtomicFile.h"

#include <array>
#include <cstring>

bool QvxWriter::Create(const QString& path, std::span<const uint8_t> radioInfo,
                       std::span<const uint8_t> folderIndex) {
    m_path = path;
    m_error.clear();
    m_entries = 0;
    m_bytes.clear();
    m_bytes.reserve(qsizetype(radioInfo.size() + folderIndex.size()) + 96 * 64);
    m_bytes.append(reinterpret_cast<const char*>(radioInfo.data()), qsizetype(radioInfo.size()));
    m_bytes.append(reinterpret_cast<const char*>(folderIndex.data()),
                   qsizetype(folderIndex.size()));
    m_open = true;
    return true;
}

bool QvxWriter::AppendEntry(const FolderSlot& slot, std::span<const uint8_t> header,
                            uint32_t copy) {
    if (!m_open)
        return false;
    std::array<char, 96> entry{};
    std::memcpy(entry.data(), slot.Bytes().data() + FolderSlot::kNameAt, FolderSlot::kNameBytes);
    for (size_t i = 0; i < 4; ++i)
        entry[kEntryCopyOffset + i] = char(uint8_t(copy >> (8 * i)));
    std::memcpy(entry.data() + 32, header.data(), 64);
    m_bytes.append(entry.data(), qsizetype(entry.size()));
    ++m_entries;
    return true;
}

bool QvxWriter::Close() {
    if (!m_open)
        return true;
    m_open = false;
    AtomicFile file(m_path);
    const bool written = file.open() && file.write(m_bytes) == m_bytes.size() && file.commit();
    if (!written)
        m_error = file.errorString();
    m_bytes.clear();
    return written;
}

void QvxWriter::Cancel() {
    m_open = false;
    m_bytes.clear();
}
