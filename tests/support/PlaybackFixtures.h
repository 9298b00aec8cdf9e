#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>

// The window thread of playback tests: functions posted from any thread wait here until the
// test runs them, in order.
class PostQueue {
  public:
    void Post(std::function<void()> f) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(f));
    }
    // Runs everything posted, including what the functions run post themselves.
    int Pump() {
        int ran = 0;
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return ran;
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            f();
            ++ran;
        }
    }
    // Forgets what is posted, as a window that goes away does.
    void Drop() {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    auto Poster() {
        return [this](std::function<void()> f) { Post(std::move(f)); };
    }

  private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

// Sample bytes 0, 1, 2, ... 250, 0, 1, ... so a misplaced byte shows.
inline QByteArray Samples(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// A WAV file as the decoder writes it: 44 header bytes (their content is not read) and samples.
inline QByteArray WriteWav(const QString& path, qsizetype sampleBytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray samples = Samples(sampleBytes);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray(44, 'h'));
    file.write(samples);
    return samples;
}
