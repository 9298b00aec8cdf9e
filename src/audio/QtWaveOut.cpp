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

// The sink's buffer. The sound server starts playing once the buffer has been filled, so a
// small one makes the first sound of a recording still being decoded come soon.
constexpr int kSinkBufferMs = 30;
// How much sound is written ahead of what has been played. The server holds what is written
// beyond the buffer (Qt takes a buffer size only before the start), so once the sound plays,
// what it holds grows to this, which carries the sound over a feed that comes late. It also
// bounds how long a buffer's bytes take to be heard.
constexpr int kAheadMs = 250;
constexpr qint64 kAheadBytes = qint64(WaveOut::kBytesPerSecond) * kAheadMs / 1000;
// How often the queue is topped up while sound is queued (what is written ahead lasts five
// times as long); the timer is off otherwise. Sound that arrives is written at once.
constexpr int kFeedIntervalMs = kAheadMs / 5;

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
        m_written = 0;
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
        m_written = 0;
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
                const qint64 room = Room();
                const qint64 want = qint64(q.size - q.written);
                const qint64 n =
                    room > 0 ? m_io->write(reinterpret_cast<const char*>(q.data + q.written),
                                           std::min(room, want))
                             : 0;
                if (n <= 0)
                    break;
                q.written += size_t(n);
                m_written += n;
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

    // What the sink takes now: what its buffer has free, or more, up to kAheadBytes ahead of
    // what it has played (the sink's count, which lags behind the sound rather than runs ahead).
    qint64 Room() const {
        const qint64 played = m_sink->processedUSecs() * WaveOut::kBytesPerSecond / 1000000;
        const qint64 room =
            std::max<qint64>(m_sink->bytesFree(), kAheadBytes - (m_written - played));
        return room & ~qint64(1); // whole samples
    }

    QAudioSink* m_sink = nullptr;
    QIODevice* m_io = nullptr;
    qint64 m_written = 0; // bytes written since the sink started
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
