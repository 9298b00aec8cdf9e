#include "SynOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file, for the signal handler: an interrupted Convert leaves nothing behind. A
// handler takes no argument and may only use what is async-signal-safe, hence a fixed buffer.
char g_temporary[4096];

void OnSignal(int signal) {
    if (g_temporary[0] != '\0')
        ::unlink(g_temporary);
    ::_exit(128 + signal);
}

// Samples are held and written in pieces of this size, unless a report is due first.
constexpr qsizetype kWriteChunk = 256 * 1024;

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

SynOutput::~SynOutput() {
    Discard();
}

QString SynOutput::Reason(const QString& what, int error) const {
    return QStringLiteral("%1 %2: %3")
        .arg(what, Shown(m_synPath), QString::fromLocal8Bit(strerror(error)));
}

bool SynOutput::Open(const QString& bitPath, const QString& synPath, int64_t totalFrames) {
    m_synPath = synPath;
    m_totalFrames = totalFrames;
    const QByteArray given = QFile::encodeName(synPath);
    struct stat link {};
    struct stat target {};
    m_target = given;
    if (::lstat(given.constData(), &link) == 0) {
        if (::stat(given.constData(), &target) != 0) {
            m_error =
                QStringLiteral("the output %1 is a symbolic link to nothing").arg(Shown(synPath));
            return false;
        }
        if (!S_ISREG(target.st_mode)) {
            m_error = QStringLiteral("the output %1 is not a regular file").arg(Shown(synPath));
            return false;
        }
        struct stat input {};
        if (::stat(QFile::encodeName(bitPath).constData(), &input) == 0 &&
            input.st_dev == target.st_dev && input.st_ino == target.st_ino) {
            m_error = QStringLiteral("the output %1 is the bit file itself").arg(Shown(synPath));
            return false;
        }
        // A link the user made keeps working: the file it points to is replaced.
        if (S_ISLNK(link.st_mode))
            m_target = QFile::encodeName(QFileInfo(synPath).canonicalFilePath());
    } else if (errno != ENOENT) {
        m_error = Reason(QStringLiteral("cannot write"), errno);
        return false;
    }
    const QFileInfo info(QFile::decodeName(m_target));
    QByteArray pattern = QFile::encodeName(info.absolutePath()) + "/." +
                         QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        m_error = Reason(QStringLiteral("cannot write"), errno);
        return false;
    }
    m_fd = fd;
    m_temporary = pattern;
    m_lastReport = std::chrono::steady_clock::now();
    if (m_progress) {
        std::fprintf(m_progress, "partial %s\n",
                     QFile::decodeName(m_temporary).toUtf8().toPercentEncoding("/").constData());
        std::fflush(m_progress);
    }
    return true;
}

bool SynOutput::Append(const char* samples, qint64 size) {
    m_held.append(samples, size);
    ++m_framesHeld;
    const auto now = std::chrono::steady_clock::now();
    const bool reportDue = m_framesReported == 0 || now - m_lastReport >= kReportInterval;
    if (!reportDue && m_held.size() < kWriteChunk)
        return true;
    if (!WriteOut())
        return false;
    if (reportDue)
        Report();
    return true;
}

bool SynOutput::WriteOut() {
    const char* p = m_held.constData();
    qsizetype left = m_held.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = Reason(QStringLiteral("cannot write"), n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= n;
    }
    m_held.clear();
    m_framesWritten += m_framesHeld;
    m_framesHeld = 0;
    return true;
}

void SynOutput::Report() {
    m_lastReport = std::chrono::steady_clock::now();
    if (!m_progress || m_framesWritten == m_framesReported)
        return;
    m_framesReported = m_framesWritten;
    std::fprintf(m_progress, "frames %lld %lld\n", static_cast<long long>(m_framesWritten),
                 static_cast<long long>(std::max(m_totalFrames, m_framesWritten)));
    std::fflush(m_progress);
}

bool SynOutput::Commit() {
    if (m_fd < 0) {
        m_error = QStringLiteral("the output %1 was never opened").arg(Shown(m_synPath));
        return false;
    }
    if (!WriteOut())
        return false;
    Report();
    struct stat old {};
    mode_t mode = 0;
    if (::stat(m_target.constData(), &old) == 0) {
        mode = old.st_mode & 07777; // a replaced file keeps its mode
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0) {
        m_error = Reason(QStringLiteral("cannot write"), errno);
        return false;
    }
    if (::close(m_fd) != 0) {
        m_fd = -1;
        m_error = Reason(QStringLiteral("cannot write"), errno);
        return false;
    }
    m_fd = -1;
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        m_error = Reason(QStringLiteral("cannot replace"), errno);
        return false;
    }
    m_committed = true;
    return true;
}

void SynOutput::RemoveOnSignals() const {
    const qsizetype n = m_temporary.size();
    if (n == 0 || size_t(n) >= sizeof g_temporary)
        return;
    std::memcpy(g_temporary, m_temporary.constData(), size_t(n) + 1);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        std::signal(s, OnSignal);
}

void SynOutput::Discard() {
    g_temporary[0] = '\0';
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}
