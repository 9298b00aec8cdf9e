#include "RecordingFile.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RecordingFile::RecordingFile(const QString& path) : m_path(path), m_file(path) {}

bool RecordingFile::Open() {
    // Only a regular file of our own is compared; the export never writes through a link here.
    const QFileInfo info(m_path);
    if (info.isFile() && !info.isSymLink()) {
        m_existing.setFileName(m_path);
        if (!m_existing.open(QIODevice::ReadOnly))
            m_existing.setFileName(QString());
    }
    return m_file.open(QIODevice::WriteOnly);
}

void RecordingFile::Compare(const uint8_t* data, uint64_t length) {
    if (!m_existing.isOpen())
        return;
    m_compareBuffer.resize(qsizetype(length));
    if (m_existing.read(m_compareBuffer.data(), qint64(length)) != qint64(length) ||
        std::memcmp(m_compareBuffer.constData(), data, size_t(length)) != 0)
        m_existing.close();
}

bool RecordingFile::Write(const uint8_t* data, uint64_t length) {
    if (length == 0)
        return true;
    if (m_file.write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
        return false;
    m_hash.AddData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
    Compare(data, length);
    m_size += length;
    return true;
}

bool RecordingFile::Commit() {
    m_sha256 = m_hash.Result();
    char probe = 0;
    m_unchanged = m_existing.isOpen() && m_existing.read(&probe, 1) == 0;
    m_existing.close();
    if (m_unchanged) {
        m_file.cancel();
        return true;
    }
    return m_file.commit();
}

QByteArray HashRegularFile(const QString& path, uint64_t* size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    Sha256 hash;
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        hash.AddData(QByteArrayView(chunk.constData(), qsizetype(n)));
        total += uint64_t(n);
    }
    ::close(fd);
    if (size)
        *size = total;
    return hash.Result();
}
