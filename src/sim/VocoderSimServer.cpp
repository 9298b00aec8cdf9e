#include "VocoderSimServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

VocoderSimServer::VocoderSimServer(SimulatedVocoder::Knobs knobs, Timing timing, Losses losses)
    : m_knobs(knobs), m_timing(timing), m_losses(std::move(losses)),
      m_serial(SimulatedVocoder(knobs)) {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

VocoderSimServer::~VocoderSimServer() {
    Stop();
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_fd);
    CloseFd(m_keepSlave);
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
}

bool VocoderSimServer::ListenUdp(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = QStringLiteral("cannot open a UDP socket: %1").arg(SystemError());
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t length = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(SystemError());
        CloseFd(m_fd);
        return false;
    }
    m_udp = true;
    m_address = QStringLiteral("127.0.0.1:%1").arg(ntohs(addr.sin_port));
    return true;
}

bool VocoderSimServer::ListenPty() {
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
        m_error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(SystemError());
        CloseFd(m_fd);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_fd, name, sizeof name) != 0) {
        m_error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(SystemError());
        CloseFd(m_fd);
        return false;
    }
    // Raw from the start, as a USB serial line is, and held open so the line stays up between
    // clients.
    m_keepSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_keepSlave < 0 || ::tcgetattr(m_keepSlave, &tio) != 0) {
        m_error = QStringLiteral("cannot open the pseudo-terminal %1: %2")
                      .arg(QString::fromLocal8Bit(name), SystemError());
        CloseFd(m_fd);
        CloseFd(m_keepSlave);
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(m_keepSlave, TCSANOW, &tio);
    m_udp = false;
    m_address = QString::fromLocal8Bit(name);
    return true;
}

bool VocoderSimServer::Start() {
    if (m_fd < 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void VocoderSimServer::Stop() {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

void VocoderSimServer::Run() {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        timespec wait{};
        const timespec* timeout = nullptr;
        if (!m_due.empty()) {
            const auto left = std::max(m_due.begin()->first - Clock::now(), Clock::duration(0));
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait = {time_t(ns / 1000000000), long(ns % 1000000000)};
            timeout = &wait;
        }
        if (::ppoll(fds, 2, timeout, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            Serve();
        const auto now = Clock::now();
        while (!m_due.empty() && m_due.begin()->first <= now) {
            Deliver(m_due.begin()->second);
            m_due.erase(m_due.begin());
        }
    }
}

VocoderSimServer::Clock::duration VocoderSimServer::LineTime(size_t bytes) const {
    if (m_timing.baud <= 0)
        return {};
    return std::chrono::nanoseconds(int64_t(bytes) * 10 * 1000000000 / m_timing.baud);
}

// Everything is worked out when the packet arrives: the line, the chip and the line back each
// take their turn in order, so an answer's time only depends on what came before it.
void VocoderSimServer::Schedule(Link& link, const std::string& peer, std::span<const uint8_t> bytes,
                                Clock::time_point arrived) {
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(m_udp ? m_timing.delayMs : 0));
    const auto chip = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(m_timing.chipMs));
    for (SimulatedVocoder::Reply& reply : link.vocoder.ReceivePackets(bytes)) {
        const auto in = std::max(link.inFree, arrived + delay) + LineTime(reply.requestBytes);
        link.inFree = in;
        const auto done = std::max(in, link.chipFree) + (reply.voice ? chip : Clock::duration(0));
        link.chipFree = done;
        const auto out = std::max(done, link.outFree) + LineTime(reply.answer.size());
        link.outFree = out;
        if (reply.voice) {
            while (!link.held.empty() && link.held.front() <= in)
                link.held.pop_front();
            link.held.push_back(out);
            if (int(link.held.size()) > m_maxHeld)
                m_maxHeld = int(link.held.size());
        }
        if (!reply.answer.empty())
            m_due.emplace(out + delay, Delivery{std::move(reply.answer), peer});
    }
}

void VocoderSimServer::Serve() {
    uint8_t buffer[4096];
    const auto now = Clock::now();
    if (m_udp) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (n <= 0)
            return;
        if (m_losses.incoming.count(m_datagramsIn++) != 0)
            return;
        // One vocoder per client address, as each AMBEserver client has its own stream.
        const std::string key(reinterpret_cast<const char*>(&peer), peerLength);
        Link& link = m_peers.try_emplace(key, SimulatedVocoder(m_knobs)).first->second;
        Schedule(link, key, std::span(buffer, size_t(n)), now);
        return;
    }
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0)
        return;
    Schedule(m_serial, {}, std::span(buffer, size_t(n)), now);
}

void VocoderSimServer::Deliver(const Delivery& delivery) {
    if (m_udp) {
        // An AMBEserver sends each packet from the chip as a datagram of its own.
        if (m_losses.outgoing.count(m_datagramsOut++) != 0)
            return;
        ::sendto(m_fd, delivery.bytes.data(), delivery.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(delivery.peer.data()),
                 socklen_t(delivery.peer.size()));
        return;
    }
    size_t done = 0;
    while (done < delivery.bytes.size()) {
        const ssize_t w = ::write(m_fd, delivery.bytes.data() + done, delivery.bytes.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd out{m_fd, POLLOUT, 0};
        if (::poll(&out, 1, 1000) <= 0)
            return; // nobody reads the line; the answer is lost, as on a real one
    }
}
