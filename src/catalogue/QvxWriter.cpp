#include "QvxWriter.h"

#include <array>
#include <cstring>

bool QvxWriter::Create(const QString& path, std::span<const uint8_t> radioInfo,
                       std::span<const uint8_t> folderIndex) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return m_file.write(reinterpret_cast<const char*>(radioInfo.data()),
                        qint64(radioInfo.size())) == qint64(radioInfo.size()) &&
           m_file.write(reinterpret_cast<const char*>(folderIndex.data()),
                        qint64(folderIndex.size())) == qint64(folderIndex.size());
}

bool QvxWriter::AppendEntry(std::span<const uint8_t> slot, std::span<const uint8_t> header) {
    std::array<uint8_t, 96> entry{};
    std::memcpy(entry.data(), slot.data() + 14, 18);
    std::memcpy(entry.data() + 32, header.data(), 64);
    return m_file.write(reinterpret_cast<const char*>(entry.data()), qint64(entry.size())) ==
           qint64(entry.size());
}

bool QvxWriter::Close() {
    if (!m_file.isOpen())
        return true;
    const bool flushed = m_file.flush();
    m_file.close();
    return flushed && m_file.error() == QFileDevice::NoError;
}
