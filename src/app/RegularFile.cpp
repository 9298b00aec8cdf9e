#include "RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const QString& path, int64_t maxBytes, int64_t& size, QString* problem) {
    auto fail = [&](const QString& why) {
        if (problem)
            *problem = why;
        return -1;
    };
    // Non-blocking so that opening a FIFO returns at once; the type check below refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT ? QStringLiteral("no such file")
                                    : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_size > maxBytes)
        why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }
    size = int64_t(st.st_size);
    return fd;
}

bool ReadRegularFile(const QString& path, int64_t maxBytes, QByteArray& bytes, QString* problem) {
    bytes.clear();
    int64_t size = 0;
    const int fd = OpenRegularFile(path, maxBytes, size, problem);
    if (fd < 0)
        return false;
    auto fail = [&](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    bytes.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break; // the file shrank while it was read
        done += n;
    }
    bytes.truncate(done);
    return true;
}

FileStamp FileStamp::Of(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
