#include "Dv3000UdpTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

bool Dv3000UdpTransport::SplitAddress(const QString& address, QString& host, QString& port) {
    if (address.startsWith(QLatin1Char('['))) {
        const qsizetype close = address.indexOf(QLatin1String("]:"));
        if (close < 0)
            return false;
        host = address.mid(1, close - 1);
        port = address.mid(close + 2);
    } else {
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        // A bare IPv6 address has several colons and no port; it must be written in brackets.
        if (colon <= 0 || address.indexOf(QLatin1Char(':')) != colon)
            return false;
        host = address.left(colon);
        port = address.mid(colon + 1);
    }
    bool ok = false;
    const int number = port.toInt(&ok);
    return !host.isEmpty() && ok && number > 0 && number < 65536;
}

bool Dv3000UdpTransport::Open(const QString& address) {
    m_address = address;
    QString host, port;
    if (!SplitAddress(address, host, port)) {
        m_error = QStringLiteral("\"%1\" is not a vocoder address; write host:port with a port "
                                 "from 1 to 65535, for example 127.0.0.1:2460")
                      .arg(address);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int rc =
            ::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found);
        rc != 0) {
        m_error = QStringLiteral("cannot find the vocoder server %1: %2")
                      .arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    // Connecting a datagram socket succeeds whether or not anyone listens, so the first address
    // tried is the one used. AMBEservers listen on IPv4, so a name that resolves to both (such as
    // "localhost") goes to its IPv4 address; an IPv6 literal still reaches an IPv6 server.
    std::vector<addrinfo*> candidates;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next)
        candidates.push_back(ai);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const addrinfo* ai) { return ai->ai_family == AF_INET; });
    int lastErrno = 0;
    for (addrinfo* ai : candidates) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        // Connecting a datagram socket binds an ephemeral local port and lets the kernel drop
        // every datagram that does not come from the server's address.
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            m_fd = fd;
            break;
        }
        lastErrno = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot reach the vocoder server %1: %2")
                      .arg(address, QString::fromLocal8Bit(std::strerror(lastErrno)));
        return false;
    }
    return true;
}

QString Dv3000UdpTransport::WriteFailure() const {
    return QStringLiteral("cannot send to the vocoder server %1: %2")
        .arg(m_address, QString::fromLocal8Bit(std::strerror(errno)));
}

QString Dv3000UdpTransport::ReadFailure(bool) const {
    return errno == ECONNREFUSED
               ? QStringLiteral("no vocoder server answers at %1; is the AMBEserver running?")
                     .arg(m_address)
               : QStringLiteral("cannot receive from the vocoder server %1: %2")
                     .arg(m_address, QString::fromLocal8Bit(std::strerror(errno)));
}
