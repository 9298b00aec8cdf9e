#pragma once

#include "WaveOut.h"

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A wave output without a sound card, for tests and benchmarks: it records every call and every
// queued byte, and hands buffers back either at once (from inside Write) or at the pace a sound
// card would play them (from a thread of its own, at bytesPerSecond).
class RecordingWaveOut : public WaveOut {
  public:
    using Clock = std::chrono::steady_clock;
    struct Written {
        int buffer;
        size_t size;
    };

    // bytesPerSecond 0: buffers come back at once.
    explicit RecordingWaveOut(int bytesPerSecond = 0);
    ~RecordingWaveOut() override;

    bool Open(BufferDone done) override;
    void Write(int buffer, const uint8_t* data, size_t size) override;
    void Pause() override;
    void Restart() override;
    void Reset() override;
    void Close() override;
    QString errorString() const override;

    // Knob: Open fails with this reason.
    void FailOpen(const QString& reason);

    int Opens() const;
    int Closes() const;
    int Resets() const;
    int Pauses() const;
    int Restarts() const;
    bool IsOpen() const;
    bool IsPaused() const;
    std::vector<Written> Writes() const;
    // The bytes queued, in order.
    QByteArray Queued() const;
    // Bytes played so far (all queued bytes when buffers come back at once).
    size_t PlayedBytes() const;
    // Buffers queued and not yet handed back.
    size_t Pending() const;
    // When the sound last stopped because of a pause (paced mode).
    Clock::time_point SilencedAt() const;

  private:
    struct InFlight {
        int buffer;
        const uint8_t* data;
        size_t size;
        size_t played;
    };
    void Run();

    const int m_rate;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    BufferDone m_done;
    std::deque<InFlight> m_queue;
    std::vector<Written> m_writes;
    QByteArray m_bytes;
    size_t m_played = 0;
    int m_opens = 0, m_closes = 0, m_resets = 0, m_pauses = 0, m_restarts = 0;
    bool m_open = false, m_paused = false, m_quit = false;
    QString m_failOpen;
    Clock::time_point m_silencedAt{};
    std::thread m_thread;
};
