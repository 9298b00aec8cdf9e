// PC playback of a recording that has no WAV file yet, decoded by Convert through a simulated
// vocoder with a dongle's timing (460,800 baud, 10 bits a byte, 2 ms of chip time per frame):
// the time from Play to the first samples handed to the wave output, for a 2-second and a
// 5-minute recording.
#include "BenchSupport.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "catalogue/RecordTable.h"
#include "catalogue/WavPaths.h"
#include "playback/DecodeStream.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "sim/VocoderSimServer.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The window thread: runs what playback posts, in order.
class BenchHost : public PlaybackHost {
  public:
    BenchHost() : m_thread([this] { Run(); }) {}
    ~BenchHost() override {
        Post({});
        m_thread.join();
    }
    void Post(std::function<void()> f) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(f));
        m_wake.notify_one();
    }
    bool IsChecked(int) const override { return true; }
    void ShowError(const QString& text) override { error = text; }
    void ClearPlayStatus() override {}
    void SetPlayStatus(int, const QString&) override {}
    void SetConvertedText(int, const QString&) override {}
    void UpdateConvertedState(int, bool) override {}
    void ApplyLayout(Layout) override {}
    QString error;

  private:
    void Run() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty(); });
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (!f)
                return;
            f();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
};

// A sound card that notes when it is first handed samples.
class TimedWaveOut : public RecordingWaveOut {
  public:
    TimedWaveOut() : RecordingWaveOut(WaveOut::kBytesPerSecond) {}
    void Write(int buffer, const uint8_t* data, size_t size) override {
        if (size > 0) {
            std::lock_guard lock(m_mutex);
            if (!m_first) {
                m_first = Clock::now();
                m_wake.notify_all();
            }
        }
        RecordingWaveOut::Write(buffer, data, size);
    }
    void Arm() {
        std::lock_guard lock(m_mutex);
        m_first.reset();
    }
    std::optional<Clock::time_point> WaitFirst(std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, limit, [&] { return m_first.has_value(); });
        return m_first;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Clock::time_point> m_first;
};

// state.range(0): the recording's length in seconds.
void BM_PcPlaybackFirstSoundWhileDecoding(benchmark::State& state) {
    BenchHome home;
    // A dongle: the simulated chip behind a pseudo-terminal paced as a 460,800-baud line.
    VocoderSimServer vocoder({}, VocoderSimServer::kDongle);
    if (!vocoder.ListenPty() || !vocoder.Start()) {
        state.SkipWithError(vocoder.errorString().toStdString().c_str());
        return;
    }
    const QString appDir = home.dir.path();
    const QString ini = QDir(appDir).filePath(QStringLiteral("setting.ini"));
    WritePrivateProfileString(QStringLiteral("decoder"), QStringLiteral("program"),
                              QStringLiteral(QUORVANE_RUNTIME_DIR "/Convert"), ini);
    WritePrivateProfileString(QStringLiteral("decoder"), QStringLiteral("device"),
                              vocoder.Address(), ini);
    const int seconds = int(state.range(0));
    const QString timeName = QStringLiteral("20240102030405");
    const QString dataDir = QDir(appDir).filePath(QStringLiteral("DEV"));
    QDir().mkpath(dataDir + QStringLiteral("/dayA"));
    {
        QFile recording(RecordingPath(dataDir, QStringLiteral("dayA"), timeName));
        recording.open(QIODevice::WriteOnly);
        QByteArray voice(64, '\0');
        for (int frame = 0; frame < seconds * 50; ++frame)
            for (int b = 0; b < 9; ++b)
                voice.append(char((frame * 31 + b * 7) & 0xFF));
        recording.write(voice);
    }
    RecordTable rows;
    rows.Append(
        {"dayA", "text", timeName, QString::number(seconds) + ".00", "RX", "Group", "1", "2"});

    BenchHost host;
    TimedWaveOut out;
    std::atomic<int> taskState{PlaybackEngine::TASK_IDLE};
    PlaybackEngine engine(taskState, host, out, theLanguage,
                          [appDir](const QString& wav, const QString& recording,
                                   const QString& name, const std::function<bool()>& stop,
                                   DecodeStream& stream) {
                              return DecodeToWav(appDir, wav, recording, name, stop, &stream);
                          });
    std::vector<double> ms;
    for (auto _ : state) {
        out.Arm();
        const Clock::time_point play = Clock::now();
        engine.Play(PlaybackEngine::TASK_PLAY_PC, {rows, dataDir, appDir, QStringLiteral("DEV")});
        std::thread worker([&] {
            engine.PlayThreadProc();
            taskState = PlaybackEngine::TASK_IDLE;
        });
        const auto first = out.WaitFirst(std::chrono::seconds(30));
        engine.Stop();
        worker.join();
        if (!first) {
            state.SkipWithError(("no sound: " + host.error).toStdString().c_str());
            break;
        }
        const double elapsed = std::chrono::duration<double, std::milli>(*first - play).count();
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    engine.ReleaseOutput();
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["first_sound_ms_median"] = ms[ms.size() / 2];
        state.counters["first_sound_ms_max"] = ms.back();
    }
}
BENCHMARK(BM_PcPlaybackFirstSoundWhileDecoding)
    ->Arg(2)
    ->Arg(300)
    ->ArgName("seconds")
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
