#pragma once

#include "playback/WaveOut.h"

#include <QThread>
#include <memory>

class QtWaveOutDevice;

// The wave output on Qt Multimedia: a QAudioSink on the default output device, fed in push mode
// from a thread of its own, so neither the window's thread nor the playback worker waits for
// the sound system. A buffer counts as played once the sink has taken all its bytes.
class QtWaveOut : public WaveOut {
  public:
    QtWaveOut();
    ~QtWaveOut() override;

    bool Open(BufferDone done) override;
    void Write(int buffer, const uint8_t* data, size_t size) override;
    void Pause() override;
    void Restart() override;
    void Reset() override;
    void Close() override;
    QString errorString() const override;

    // Why no output could be opened now ("no audio output device", an unsupported format), or
    // an empty text when the default device takes the format.
    static QString CheckDefaultDevice();

  private:
    template <typename F> void OnAudioThread(F f);

    QThread m_thread;
    QtWaveOutDevice* m_device = nullptr; // lives on m_thread
    QString m_error;
};
