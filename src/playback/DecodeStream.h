#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// The samples of one decode while it runs, for a player that starts before the decode ends.
//
// The decode hands over a file that its samples grow in (16-bit mono 8 kHz from `base` on) and
// says how many bytes of it are final; the reader reads only those, from a descriptor of its
// own, so neither a rename nor a delete of the file's name disturbs it. Finish says whether the
// decode delivered everything. A stream that never gets a file simply has nothing to read until
// it is finished.
//
// All calls are safe from any thread. The listener runs on the decode's thread, after each
// change; it must not block.
class DecodeStream {
  public:
    DecodeStream() = default;
    ~DecodeStream();
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;

    // Decode side. Attach opens path for reading (a second call is ignored); false when it
    // cannot be opened.
    bool Attach(const QString& path, int64_t base = 0);
    // bytes of samples are final; frames of total are decoded (total 0: not known).
    void Grow(int64_t bytes, int64_t framesDone, int64_t framesTotal);
    void Finish(bool ok);

    // Reader side. Reads up to max bytes of samples from offset (counted from the first sample);
    // 0 when none are there yet (or any more, once finished).
    int64_t ReadAt(int64_t offset, char* into, int64_t max) const;
    int64_t Available() const;
    bool IsFinished() const;
    bool Succeeded() const;
    bool HasFile() const;
    // How far the decode is, 0 to 100; 100 once finished.
    double Percent() const;
    void SetListener(std::function<void()> listener);
    // Blocks until the stream changes or timeoutMs pass; true when it changed.
    bool WaitForChange(int timeoutMs) const;

  private:
    void Changed(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::function<void()> m_listener;
    uint64_t m_version = 0;
    int m_fd = -1;
    int64_t m_base = 0;
    int64_t m_bytes = 0;
    int64_t m_framesDone = 0, m_framesTotal = 0;
    bool m_finished = false, m_ok = false;
};
