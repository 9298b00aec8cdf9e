#include "AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBufferBytes = 64 * 1024;
// Room for the dot, the separator and the random suffix within a file name's 255 bytes.
constexpr qsizetype kTemporaryStemBytes = 200;

QByteArray DirectoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray BaseNameOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// Makes the directory entry of a rename durable too; a file system that cannot sync a
// directory still has the file itself on disk, so a failure here is not a failed write.
void SyncDirectory(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_path(path) {}

AtomicFile::~AtomicFile() {
    cancel();
}

QString AtomicFile::pathErrorString() const {
    if (!m_failed)
        return {};
    return QStringLiteral("%1: %2").arg(m_path, errorString());
}

bool AtomicFile::Fail(int error) {
    return Fail(qt_error_string(error));
}

bool AtomicFile::Fail(const QString& reason) {
    m_failed = true;
    m_reason = reason;
    setErrorString(reason);
    return false;
}

bool AtomicFile::open(OpenMode mode) {
    if (isOpen() || m_fd >= 0)
        return Fail(QStringLiteral("already open"));
    if ((mode & ~(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) != 0 ||
        !(mode & QIODevice::WriteOnly))
        return Fail(QStringLiteral("a file written whole is opened for writing only"));
    m_failed = false;
    m_written = 0;
    m_buffer.clear();
    m_target = QFile::encodeName(m_path);
    if (m_target.isEmpty())
        return Fail(ENOENT);

    struct stat st {};
    mode_t fileMode = mode_t(m_newFileMode & 07777);
    bool replacing = false;
    if (::lstat(m_target.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            struct stat pointed {};
            if (::stat(m_target.constData(), &pointed) == 0) {
                if (!S_ISREG(pointed.st_mode))
                    return Fail(QStringLiteral("not a regular file"));
                char resolved[PATH_MAX];
                if (::realpath(m_target.constData(), resolved) == nullptr)
                    return Fail(errno);
                m_target = resolved;
                st = pointed;
                replacing = true;
            } // a link to nothing is replaced by the file itself
        } else if (!S_ISREG(st.st_mode)) {
            return Fail(QStringLiteral("not a regular file"));
        } else {
            replacing = true;
        }
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    if (replacing)
        fileMode = st.st_mode & 07777;

    const QByteArray stem = "." + BaseNameOf(m_target).left(kTemporaryStemBytes) + ".";
    const QByteArray dir = DirectoryOf(m_target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate =
            dir + "/" + stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      fileMode);
        if (m_fd >= 0) {
            m_temporary = candidate;
            break;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    if (m_fd < 0)
        return Fail(EEXIST);
    // A replaced file keeps its mode even where the umask would have taken bits away.
    if (replacing && ::fchmod(m_fd, fileMode) != 0)
        return Cancelled(errno);
    m_buffer.reserve(kBufferBytes);
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool AtomicFile::WriteAll(const char* data, qint64 length) {
    while (length > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(ENOSPC);
        data += n;
        length -= n;
    }
    return true;
}

bool AtomicFile::FlushBuffer() {
    const bool ok = WriteAll(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0);
    return ok;
}

qint64 AtomicFile::writeData(const char* data, qint64 length) {
    if (m_failed || m_fd < 0)
        return -1;
    if (m_buffer.size() + length > kBufferBytes && !FlushBuffer())
        return -1;
    if (length >= kBufferBytes) {
        // Large writes go straight to the file rather than through a copy.
        if (!WriteAll(data, length))
            return -1;
    } else {
        m_buffer.append(data, qsizetype(length));
    }
    m_written += length;
    return length;
}

bool AtomicFile::commit() {
    if (!isOpen() || m_fd < 0) {
        if (!m_failed)
            Fail(QStringLiteral("not open"));
        cancel();
        return false;
    }
    if (m_failed || !FlushBuffer()) {
        cancel();
        return false;
    }
    // Data still in the page cache can fail to reach the disk; only fsync tells.
    if (::fsync(m_fd) != 0 && errno != EINVAL)
        return Cancelled(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return Cancelled(errno);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return Cancelled(errno);
    m_temporary.clear();
    SyncDirectory(DirectoryOf(m_target));
    QIODevice::close();
    return true;
}

void AtomicFile::RemoveTemporary() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

bool AtomicFile::Cancelled(int error) {
    Fail(error);
    cancel();
    return false;
}

void AtomicFile::cancel() {
    RemoveTemporary();
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
    if (m_failed)
        setErrorString(m_reason); // closing may have cleared it
}

void AtomicFile::close() {
    cancel();
}

bool AtomicFile::WriteWhole(const QString& path, QByteArrayView bytes, QString* error) {
    AtomicFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
    if (!ok && error)
        *error = file.pathErrorString();
    return ok;
}
