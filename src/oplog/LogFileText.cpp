#include "LogFileText.h"

#include "app/IniFileSyntax.h"
#include "app/RegularFile.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

struct LogFileText::File {
    int fd = -1;
    struct stat opened {};
    ~File() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool LogFileText::Open(const QString& path, int64_t maxBytes, QString* problem) {
    Close();
    int64_t size = 0;
    const int fd = OpenRegularFile(path, maxBytes, size, problem);
    if (fd < 0)
        return false;
    auto file = std::make_shared<File>();
    file->fd = fd;
    ::fstat(fd, &file->opened);
    m_file = file;
    m_size = size;
    auto fail = [&] {
        if (problem)
            *problem = m_error;
        Close();
        return false;
    };
    char marks[6] = {};
    const int64_t head = std::min<int64_t>(size, sizeof marks);
    if (!ReadAt(0, head, marks))
        return fail();
    const QByteArrayView start(marks, qsizetype(head));
    if (start.startsWith("\xFF\xFE")) {
        // UTF-16 is converted whole, as the settings files always have been.
        QByteArray bytes;
        if (!ReadRegularFile(path, maxBytes, bytes, problem)) {
            Close();
            return false;
        }
        m_rawLineFeeds = bytes.count('\n');
        m_memory = IniFileSyntax::ToUtf8(std::move(bytes));
        m_inMemory = true;
        m_file.reset();
        m_size = m_memory.size();
        return true;
    }
    for (int mark = 0; mark < 2 && start.sliced(m_start).startsWith("\xEF\xBB\xBF"); ++mark)
        m_start += 3;
    m_size = size - m_start;
    m_rawLineFeeds = -1;
    return true;
}

void LogFileText::Close() {
    m_file.reset();
    m_memory.clear();
    m_inMemory = false;
    m_start = m_size = m_rawLineFeeds = 0;
}

bool LogFileText::Changed() const {
    struct stat now {};
    if (::fstat(m_file->fd, &now) != 0)
        return true;
    const struct stat& then = m_file->opened;
    return now.st_size != then.st_size || now.st_mtim.tv_sec != then.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != then.st_mtim.tv_nsec;
}

bool LogFileText::ReadAt(int64_t from, int64_t length, char* out) const {
    if (Changed()) {
        m_error = QStringLiteral("the file was changed while it was in use");
        return false;
    }
    int64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(m_file->fd, out + done, size_t(length - done), off_t(m_start + from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (n == 0) {
            m_error = QStringLiteral("the file was changed while it was in use");
            return false;
        }
        done += n;
    }
    return true;
}

bool LogFileText::Read(int64_t from, int64_t length, QByteArray& out) const {
    length = std::max<int64_t>(0, std::min(length, m_size - from));
    if (m_inMemory) {
        out = m_memory.mid(qsizetype(from), qsizetype(length));
        return true;
    }
    out.resize(qsizetype(length));
    return ReadAt(from, length, out.data());
}
