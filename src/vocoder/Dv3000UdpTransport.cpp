#include "Dv3000UdpTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int RemainingMs(Dv3000Transport::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Dv3000Transport::Clock::now());
    return int(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

} // namespace

Dv3000UdpTransport::~Dv3000UdpTransport() {
    if (m_fd >= 0)
        ::close(m_fd);
}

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

bool Dv3000UdpTransport::Send(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    for (;;) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), 0);
        if (n == ssize_t(bytes.size()))
            return true;
        if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
            m_error = QStringLiteral("cannot send to the vocoder server %1: %2")
                          .arg(m_address, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        pollfd pfd{m_fd, POLLOUT, 0};
        if (::poll(&pfd, 1, RemainingMs(deadline)) == 0) {
            m_error.clear();
            return false;
        }
    }
}

bool Dv3000UdpTransport::Receive(std::vector<uint8_t>& into, Clock::time_point deadline) {
    m_error.clear();
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        uint8_t buffer[2048];
        const ssize_t n = ready < 0 ? -1 : ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n >= 0) {
            into.insert(into.end(), buffer, buffer + n);
            return true;
        }
        if (errno == EAGAIN || errno == EINTR)
            continue;
        m_error = errno == ECONNREFUSED
                      ? QStringLiteral("no vocoder server answers at %1; is the AMBEserver "
                                       "running?")
                            .arg(m_address)
                      : QStringLiteral("cannot receive from the vocoder server %1: %2")
                            .arg(m_address, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
}
