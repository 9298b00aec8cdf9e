#pragma once

#include "DecodeStream.h"
#include "WavFile.h"
#include "WaveOut.h"

#include <QFile>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Plays one WAV file at a time through a WaveOut with two buffers of 65536 bytes: a buffer that
// comes back is refilled from the file on the window's thread (through post), the output stays
// open from one recording to the next and is closed only on a stop.
//
// The WAV header is not read: the file is the decoder's, 44 header bytes and then 16-bit mono
// 8 kHz samples. Starting a recording and refilling a buffer exclude each other, and a buffer
// still out from an earlier recording is called back and its notification ignored, so a refill
// can never read from or into the next recording whatever its real length.
//
// A recording still being decoded plays from its DecodeStream: a buffer that finds no new
// samples waits, and goes out again as soon as the decode has more; it retires only once the
// decode has finished and everything is played. So a slow decode makes the sound wait, never
// end early.
class WavePlayer {
  public:
    static constexpr size_t kBufferSize = 65536;
    static constexpr qint64 kDataOffset = kWavHeaderSize;
    static constexpr int kNoBuffer = -1;
    // Runs a function on the window's thread, after everything posted before. Functions posted
    // must be dropped, not run, once the player is gone.
    using Post = std::function<void(std::function<void()>)>;

    WavePlayer(WaveOut& out, Post post);
    ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // On the playback worker: opens the output unless it is open, opens the WAV file and queues
    // both (empty) buffers, whose return starts the refills. False when the output or the file
    // cannot be opened; errorString says which.
    bool StartWavePlayback(const QString& wavPath);
    // The same for a recording whose decode runs: played from the stream as it grows.
    bool StartStreamPlayback(std::shared_ptr<DecodeStream> stream);
    // On the window's thread: buffer came back. Returns 1 when it was queued again or the output
    // was closed, 0 when it was retired (end of file, or no file open).
    int OnWaveBufferDone(int buffer, uint64_t generation);

    void Pause();
    void Restart();
    // The stop of a playback: the file is closed at once, the output on the window's thread.
    void CloseWaveFile();
    // A stop of a playback on the radio forgets the last refill's count, as a PC stop does.
    void ResetLastRead();
    void RequestClose();
    // Closes output and file now (on the window's thread, or once there is none).
    void Close();

    bool IsOpen() const;
    bool IsWaveFileOpen() const;
    int LastRead() const;
    QString errorString() const;

  private:
    bool OpenOutputLocked();
    void StartBuffersLocked();
    void Queue(int buffer, size_t size);
    // A buffer back from the output, filled again from the file or the stream: 1 queued again,
    // 0 retired or waiting for the stream.
    int RefillLocked(int buffer);
    void OnStreamGrew(uint64_t generation);
    void DropStreamLocked();
    void CloseLocked();

    WaveOut& m_out;
    Post m_post;
    mutable std::mutex m_mutex;
    std::array<std::vector<uint8_t>, 2> m_waveBuf;
    std::array<std::atomic<uint64_t>, 2> m_tag{};
    QFile m_fileWave;
    std::shared_ptr<DecodeStream> m_stream;
    int64_t m_streamRead = 0;   // sample bytes of the stream already queued
    std::vector<int> m_waiting; // buffers back from the output, waiting for the stream
    uint64_t m_generation = 0;
    int m_inFlight = 0; // buffers at the output whose return has not been handled
    int m_nLastRead = 0;
    bool m_open = false;
    bool m_paused = false;
    bool m_closeRequested = false;
    QString m_error;
};
