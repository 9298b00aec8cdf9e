#include "RecordingWaveOut.h"

RecordingWaveOut::RecordingWaveOut(int bytesPerSecond) : m_rate(bytesPerSecond) {
    if (m_rate > 0)
        m_thread = std::thread([this] { Run(); });
}

RecordingWaveOut::~RecordingWaveOut() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool RecordingWaveOut::Open(BufferDone done) {
    std::lock_guard lock(m_mutex);
    if (!m_failOpen.isEmpty())
        return false;
    ++m_opens;
    m_open = true;
    m_paused = false;
    m_done = std::move(done);
    return true;
}

void RecordingWaveOut::Write(int buffer, const uint8_t* data, size_t size) {
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return;
    m_writes.push_back({buffer, size});
    m_bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    if (m_rate == 0) {
        m_played += size;
        m_done(buffer);
        return;
    }
    m_queue.push_back({buffer, data, size, 0});
    m_wake.notify_all();
}

void RecordingWaveOut::Pause() {
    std::lock_guard lock(m_mutex);
    ++m_pauses;
    m_paused = true;
    m_wake.notify_all();
}

void RecordingWaveOut::Restart() {
    std::lock_guard lock(m_mutex);
    ++m_restarts;
    m_paused = false;
    m_wake.notify_all();
}

void RecordingWaveOut::Reset() {
    std::lock_guard lock(m_mutex);
    ++m_resets;
    m_queue.clear();
}

void RecordingWaveOut::Close() {
    std::lock_guard lock(m_mutex);
    ++m_closes;
    m_queue.clear();
    m_open = false;
    m_paused = false;
    m_done = nullptr;
}

QString RecordingWaveOut::errorString() const {
    std::lock_guard lock(m_mutex);
    return m_failOpen;
}

void RecordingWaveOut::FailOpen(const QString& reason) {
    std::lock_guard lock(m_mutex);
    m_failOpen = reason;
}

// The paced card: plays the queue at m_rate bytes per second, in steps of 20 milliseconds,
// and hands each buffer back when its last byte has been played. A pause is seen at once.
void RecordingWaveOut::Run() {
    std::unique_lock lock(m_mutex);
    Clock::time_point last = Clock::now();
    double owed = 0; // bytes due but not yet played, below one
    while (!m_quit) {
        if (m_queue.empty() || m_paused) {
            if (m_paused && m_silencedAt < last)
                m_silencedAt = Clock::now();
            m_wake.wait(lock);
            last = Clock::now();
            owed = 0;
            continue;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(20));
        if (m_paused || m_queue.empty())
            continue;
        const Clock::time_point now = Clock::now();
        owed += std::chrono::duration<double>(now - last).count() * m_rate;
        last = now;
        while (owed >= 1 && !m_queue.empty()) {
            InFlight& q = m_queue.front();
            const size_t step = std::min(q.size - q.played, size_t(owed));
            q.played += step;
            m_played += step;
            owed -= double(step);
            if (q.played == q.size) {
                const int buffer = q.buffer;
                m_queue.pop_front();
                m_done(buffer);
            }
        }
        if (m_queue.empty())
            owed = 0;
    }
}

#define RECORDING_GETTER(type, name, expr)                                                         \
    type RecordingWaveOut::name() const {                                                          \
        std::lock_guard lock(m_mutex);                                                             \
        return expr;                                                                               \
    }
RECORDING_GETTER(int, Opens, m_opens)
RECORDING_GETTER(int, Closes, m_closes)
RECORDING_GETTER(int, Resets, m_resets)
RECORDING_GETTER(int, Pauses, m_pauses)
RECORDING_GETTER(int, Restarts, m_restarts)
RECORDING_GETTER(bool, IsOpen, m_open)
RECORDING_GETTER(bool, IsPaused, m_paused)
RECORDING_GETTER(std::vector<RecordingWaveOut::Written>, Writes, m_writes)
RECORDING_GETTER(QByteArray, Queued, m_bytes)
RECORDING_GETTER(size_t, PlayedBytes, m_played)
RECORDING_GETTER(size_t, Pending, m_queue.size())
RECORDING_GETTER(RecordingWaveOut::Clock::time_point, SilencedAt, m_silencedAt)
#undef RECORDING_GETTER
