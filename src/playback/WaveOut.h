#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

// The sound output that PC playback writes to: one open device in the fixed format of the WAV
// files the decoder writes (16-bit PCM, one channel, 8000 samples per second), fed with queued
// buffers that come back one at a time once they have been played.
//
// A queued buffer's bytes belong to the output until its buffer-done notification; the caller
// must not touch them before. Notifications may arrive on any thread, in the order the buffers
// were queued, and never after Reset or Close has returned. All calls are safe from any thread.
class WaveOut {
  public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kChannels = 1;
    static constexpr int kBitsPerSample = 16;
    static constexpr int kBytesPerSecond = kSampleRate * kChannels * kBitsPerSample / 8;

    // Called with the buffer number given to Write when that buffer has been played.
    using BufferDone = std::function<void(int buffer)>;

    virtual ~WaveOut() = default;

    // Opens the default output device. False when there is none or it refuses the format;
    // errorString then says why.
    virtual bool Open(BufferDone done) = 0;
    // Queues size bytes at data (an empty buffer comes back at once, after those before it).
    virtual void Write(int buffer, const uint8_t* data, size_t size) = 0;
    // Stops the sound at once, keeping what is queued; Restart carries on from there.
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    // Drops everything queued, without notifications.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    virtual QString errorString() const = 0;
};
