#include "DecodeStream.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

DecodeStream::~DecodeStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DecodeStream::Attach(const QString& path, int64_t base) {
    std::unique_lock lock(m_mutex);
    if (m_fd >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_base = base;
    Changed(lock);
    return true;
}

void DecodeStream::Grow(int64_t bytes, int64_t framesDone, int64_t framesTotal) {
    std::unique_lock lock(m_mutex);
    m_bytes = std::max(m_bytes, bytes);
    m_framesDone = std::max(m_framesDone, framesDone);
    m_framesTotal = framesTotal;
    Changed(lock);
}

void DecodeStream::Finish(bool ok) {
    std::unique_lock lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    m_ok = ok;
    Changed(lock);
}

void DecodeStream::Changed(std::unique_lock<std::mutex>& lock) {
    ++m_version;
    const std::function<void()> listener = m_listener;
    lock.unlock();
    m_changed.notify_all();
    if (listener)
        listener();
}

int64_t DecodeStream::ReadAt(int64_t offset, char* into, int64_t max) const {
    int fd = -1;
    int64_t base = 0, limit = 0;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
        base = m_base;
        limit = m_bytes;
    }
    const int64_t want = std::min(max, limit - offset);
    if (fd < 0 || want <= 0)
        return 0;
    int64_t done = 0;
    while (done < want) {
        const ssize_t n =
            ::pread(fd, into + done, size_t(want - done), off_t(base + offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t DecodeStream::Available() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0 ? m_bytes : 0;
}

bool DecodeStream::IsFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool DecodeStream::Succeeded() const {
    std::lock_guard lock(m_mutex);
    return m_finished && m_ok;
}

bool DecodeStream::HasFile() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

double DecodeStream::Percent() const {
    std::lock_guard lock(m_mutex);
    if (m_finished && m_ok)
        return 100;
    if (m_framesTotal <= 0)
        return 0;
    return std::min(100.0, 100.0 * double(m_framesDone) / double(m_framesTotal));
}

void DecodeStream::SetListener(std::function<void()> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

bool DecodeStream::WaitForChange(int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    const uint64_t seen = m_version;
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_version != seen; });
}
