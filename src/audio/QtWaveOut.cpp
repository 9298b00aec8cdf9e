#include "QtWaveOut.h"

#include "app/QueuedCall.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <deque>

namespace {

QAudioFormat WaveFormat() {
    QAudioFormat format;
    format.setSampleRate(WaveOut::kSampleRate);
    format.setChannelCount(WaveOut::kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// How much sound the sink holds ahead; also bounds how long a buffer's bytes take to be heard.
constexpr int kSinkBufferMs = 250;
// How often the queue is topped up while sound is queued; the timer is off otherwise.
constexpr int kFeedIntervalMs = kSinkBufferMs / 4;

} // namespace

// The sink and its queue, on the audio thread.
class QtWaveOutDevice : public QObject {
  public:
    QtWaveOutDevice() {
        m_timer.setInterval(kFeedIntervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Feed(); });
    }

    bool Open(WaveOut::BufferDone done, QString& error) {
        Close();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            error = QStringLiteral("no audio output device");
            return false;
        }
        if (!device.isFormatSupported(WaveFormat())) {
            error = QStringLiteral("the audio output \"%1\" cannot play 16-bit mono 8 kHz sound")
                        .arg(device.description());
            return false;
        }
        m_sink = new QAudioSink(device, WaveFormat(), this);
        m_sink->setBufferSize(WaveOut::kBytesPerSecond * kSinkBufferMs / 1000);
        m_io = m_sink->start();
        if (!m_io) {
            error = QStringLiteral("the audio output \"%1\" could not be opened")
                        .arg(device.description());
            Close();
            return false;
        }
        m_done = std::move(done);
        m_paused = false;
        return true;
    }

    void Write(int buffer, const uint8_t* data, size_t size) {
        if (!m_sink)
            return;
        m_queue.push_back({buffer, data, size, 0});
        Feed();
    }

    void Pause() {
        m_paused = true;
        m_timer.stop();
        if (m_sink)
            m_sink->suspend();
    }

    void Restart() {
        m_paused = false;
        if (m_sink)
            m_sink->resume();
        Feed();
    }

    void Reset() {
        m_queue.clear();
        m_timer.stop();
        if (!m_sink)
            return;
        // Restarting the sink drops what it holds; a paused output stays paused.
        m_sink->stop();
        m_io = m_sink->start();
        if (m_paused)
            m_sink->suspend();
    }

    void Close() {
        m_queue.clear();
        m_timer.stop();
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
        m_io = nullptr;
        m_done = nullptr;
        m_paused = false;
    }

  private:
    struct Queued {
        int buffer;
        const uint8_t* data;
        size_t size;
        size_t written;
    };

    // Hands the sink as much as it takes; each buffer goes back once all of it is taken.
    void Feed() {
        while (!m_paused && m_io && !m_queue.empty()) {
            Queued& q = m_queue.front();
            if (q.written < q.size) {
                const qint64 room = m_sink->bytesFree();
                const qint64 want = qint64(q.size - q.written);
                const qint64 n =
                    room > 0 ? m_io->write(reinterpret_cast<const char*>(q.data + q.written),
                                           std::min(room, want))
                             : 0;
                if (n <= 0)
                    break;
                q.written += size_t(n);
                if (q.written < q.size)
                    break;
            }
            const int buffer = q.buffer;
            m_queue.pop_front();
            m_done(buffer);
        }
        if (!m_paused && !m_queue.empty())
            m_timer.start();
        else
            m_timer.stop();
    }

    QAudioSink* m_sink = nullptr;
    QIODevice* m_io = nullptr;
    WaveOut::BufferDone m_done;
    std::deque<Queued> m_queue;
    QTimer m_timer{this}; // a child, so it moves to the audio thread with its owner
    bool m_paused = false;
};

QtWaveOut::QtWaveOut() {
    m_thread.setObjectName(QStringLiteral("wave output"));
    m_device = new QtWaveOutDevice;
    m_device->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_device, &QObject::deleteLater);
    m_thread.start();
}

QtWaveOut::~QtWaveOut() {
    Close();
    m_thread.quit();
    m_thread.wait();
}

template <typename F> void QtWaveOut::OnAudioThread(F f) {
    if (QThread::currentThread() == &m_thread)
        f();
    else
        QueuedCall::Blocking(m_device, f);
}

bool QtWaveOut::Open(BufferDone done) {
    bool opened = false;
    QString error;
    OnAudioThread([&] { opened = m_device->Open(std::move(done), error); });
    m_error = error;
    return opened;
}

void QtWaveOut::Write(int buffer, const uint8_t* data, size_t size) {
    OnAudioThread([=, this] { m_device->Write(buffer, data, size); });
}

void QtWaveOut::Pause() {
    OnAudioThread([this] { m_device->Pause(); });
}

void QtWaveOut::Restart() {
    OnAudioThread([this] { m_device->Restart(); });
}

void QtWaveOut::Reset() {
    OnAudioThread([this] { m_device->Reset(); });
}

void QtWaveOut::Close() {
    OnAudioThread([this] { m_device->Close(); });
}

QString QtWaveOut::errorString() const {
    return m_error;
}

QString QtWaveOut::CheckDefaultDevice() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return QStringLiteral("no audio output device");
    if (!device.isFormatSupported(WaveFormat()))
        return QStringLiteral("the audio output \"%1\" cannot play 16-bit mono 8 kHz sound")
            .arg(device.description());
    return {};
}
