/*
 * Moves bytes over a non-blocking descriptor by a loop of I/O calls and polls that ends at the
 * deadline. The wait is worked out anew before each poll, so interruptions do not extend it. A
 * timeout leaves m_error empty, while a failure takes its text from WriteFailure or ReadFailure;
 * these may read errno, so no call that changes it may come before them.
 */
#include "Dv3000FdTransport.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

int RemainingMs(Dv3000Transport::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Dv3000Transport::Clock::now());
    // A passed deadline gives 0, so poll only looks once; a negative timeout would make it wait
    // forever.
    return int(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
}

} // namespace

Dv3000FdTransport::~Dv3000FdTransport() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Dv3000FdTransport::Send(std::span<const uint8_t> bytes, Clock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        // A datagram taken only in part cannot be continued, since the next write would start a
        // new packet.
        if (n > 0 && (!Datagrams() || size_t(n) == bytes.size())) {
            done += size_t(n);
            continue;
        }
        if (n > 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            m_error = WriteFailure();
            return false;
        }
        pollfd pfd{m_fd, POLLOUT, 0};
        if (::poll(&pfd, 1, RemainingMs(deadline)) == 0) {
            m_error.clear();
            return false;
        }
    }
    return true;
}

bool Dv3000FdTransport::Receive(std::vector<uint8_t>& into, Clock::time_point deadline) {
    m_error.clear();
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        uint8_t buffer[4096];
        const ssize_t n = ready < 0 ? -1 : ::read(m_fd, buffer, sizeof buffer);
        if (n > 0 || (n == 0 && Datagrams())) {
            into.insert(into.end(), buffer, buffer + n);
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        m_error = ReadFailure(n == 0);
        return false;
    }
}
