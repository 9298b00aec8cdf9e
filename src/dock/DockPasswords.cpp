#include "DockPasswords.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kMaxBytes = 1 << 20; // far beyond the passwords of any fleet

bool IsPassword(const QString& text) {
    if (text.isEmpty() || text.size() > 8)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

void Wipe(std::string& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
}

} // namespace

DockPasswords::~DockPasswords() {
    for (QString& password : m_passwords)
        password.fill(QChar(u'\0'));
}

DockPasswords DockPasswords::Load(const QString& dir) {
    DockPasswords p;
    p.m_path = QDir(dir).filePath(QString::fromLatin1(kFileName));
    const QByteArray name = QFile::encodeName(p.m_path);
    // O_NOFOLLOW and O_NONBLOCK: a link is not followed to somebody else's file, and a FIFO in
    // its place does not hang the dock.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return p;
        p.m_exists = true;
        p.m_refused = errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                     : QString::fromLocal8Bit(std::strerror(errno));
        return p;
    }
    p.m_exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        p.m_refused = QStringLiteral("it is not a regular file");
    } else if (st.st_uid != ::geteuid()) {
        p.m_refused = QStringLiteral("it belongs to another user");
    } else if ((st.st_mode & 077) != 0) {
        p.m_refused = QStringLiteral("its mode %1 lets others read it; make it 0600 with "
                                     "chmod 600 %2")
                          .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'))
                          .arg(p.m_path);
    } else if (st.st_size > kMaxBytes) {
        p.m_refused = QStringLiteral("it is larger than %1 bytes").arg(kMaxBytes);
    }
    if (!p.m_refused.isEmpty()) {
        ::close(fd);
        return p;
    }
    std::string bytes;
    bytes.resize(size_t(kMaxBytes) + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        if (got == bytes.size())
            break;
    }
    ::close(fd);
    bytes.resize(got);
    QStringList lines =
        QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).split(QLatin1Char('\n'));
    Wipe(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString id = eq < 0 ? QString() : line.left(eq).trimmed();
        QString password = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (id.isEmpty() || !IsPassword(password)) {
            p.m_warnings << QStringLiteral(
                                "line %1: not DEVICE_ID=DIGITS (1 to 8 digits); left out")
                                .arg(i + 1);
        } else {
            if (p.m_passwords.contains(id))
                p.m_warnings << QStringLiteral("line %1: a second password for one device ID; "
                                               "this later line is used")
                                    .arg(i + 1);
            p.m_passwords.insert(id, password);
        }
        password.fill(QChar(u'\0'));
    }
    for (QString& line : lines)
        line.fill(QChar(u'\0'));
    return p;
}

std::optional<QString> DockPasswords::For(const QString& deviceId) const {
    const auto it = m_passwords.constFind(deviceId);
    if (it == m_passwords.constEnd())
        return std::nullopt;
    return *it;
}
