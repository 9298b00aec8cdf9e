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

VocoderSimServer::VocoderSimServer(SimulatedVocoder::Knobs knobs)
    : m_knobs(knobs), m_serial(knobs) {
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
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            Serve(m_fd, m_udp);
    }
}

void VocoderSimServer::Serve(int fd, bool udp) {
    uint8_t buffer[4096];
    if (udp) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (n <= 0)
            return;
        // One vocoder per client address, as each AMBEserver client has its own stream.
        const std::string key(reinterpret_cast<const char*>(&peer), peerLength);
        auto it = m_peers.try_emplace(key, m_knobs).first;
        const std::vector<uint8_t> answer = it->second.Receive(std::span(buffer, size_t(n)));
        if (!answer.empty())
            ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                     peerLength);
        return;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return;
    const std::vector<uint8_t> answer = m_serial.Receive(std::span(buffer, size_t(n)));
    size_t done = 0;
    while (done < answer.size()) {
        const ssize_t w = ::write(fd, answer.data() + done, answer.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, 1000) <= 0)
            return; // nobody reads the line; the answer is lost, as on a real one
    }
}
