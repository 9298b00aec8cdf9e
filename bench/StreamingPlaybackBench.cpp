// PC playback of a recording that has no WAV file yet, decoded by Convert through a simulated
// vocoder with a dongle's timing (460,800 baud, 10 bits a byte, 2 ms of chip time per frame):
// the time from Play to the first samples handed to the wave output, for a 2-second and a
// 5-minute recording; and from Play to the first sample heard at a PulseAudio null sink.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "audio/QtWaveOut.h"
#include "catalogue/RecordTable.h"
#include "catalogue/WavPaths.h"
#include "playback/DecodeStream.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "sim/VocoderSimServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

// A program folder whose Convert decodes through a simulated dongle (460,800 baud, 2 ms of chip
// time a frame), and one recording of the given length with no WAV file yet.
struct DongleRecording {
    BenchHome home;
    VocoderSimServer vocoder{{}, VocoderSimServer::kDongle};
    QString appDir = home.dir.path();
    QString dataDir = QDir(appDir).filePath(QStringLiteral("DEV"));
    RecordTable rows;

    bool Prepare(int seconds, std::string& error) {
        if (!vocoder.ListenPty() || !vocoder.Start()) {
            error = vocoder.errorString().toStdString();
            return false;
        }
        const QString ini = QDir(appDir).filePath(QStringLiteral("setting.ini"));
        WritePrivateProfileString(QStringLiteral("decoder"), QStringLiteral("program"),
                                  QStringLiteral(QUORVANE_RUNTIME_DIR "/Convert"), ini);
        WritePrivateProfileString(QStringLiteral("decoder"), QStringLiteral("device"),
                                  vocoder.Address(), ini);
        const QString timeName = QStringLiteral("20240102030405");
        QDir().mkpath(dataDir + QStringLiteral("/dayA"));
        QFile recording(RecordingPath(dataDir, QStringLiteral("dayA"), timeName));
        recording.open(QIODevice::WriteOnly);
        QByteArray voice(64, '\0');
        for (int frame = 0; frame < seconds * 50; ++frame)
            for (int b = 0; b < 9; ++b)
                voice.append(char((frame * 31 + b * 7) & 0xFF));
        recording.write(voice);
        rows.Append(
            {"dayA", "text", timeName, QString::number(seconds) + ".00", "RX", "Group", "1", "2"});
        return true;
    }
    // The recording's WAV file from an earlier iteration goes, so each Play decodes again.
    void ForgetWav() const { QDir(WavFolder(appDir, QStringLiteral("DEV"))).removeRecursively(); }
    PlaybackEngine::Decode Decoder() const {
        return [appDir = appDir](const QString& wav, const QString& recording, const QString& name,
                                 const std::function<bool()>& stop, DecodeStream& stream) {
            return DecodeToWav(appDir, wav, recording, name, stop, &stream);
        };
    }
};

// state.range(0): the recording's length in seconds.
void BM_PcPlaybackFirstSoundWhileDecoding(benchmark::State& state) {
    DongleRecording r;
    std::string error;
    if (!r.Prepare(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const RecordTable& rows = r.rows;
    const QString appDir = r.appDir, dataDir = r.dataDir;
    BenchHost host;
    TimedWaveOut out;
    std::atomic<int> taskState{PlaybackEngine::TASK_IDLE};
    PlaybackEngine engine(taskState, host, out, theLanguage, r.Decoder());
    std::vector<double> ms;
    for (auto _ : state) {
        r.ForgetWav();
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

namespace {

// A PulseAudio server of the benchmark's own (no session, no hardware) with a null sink as its
// default, and what reaches that sink read back from its monitor as 8 kHz mono: when the first
// sample that is not silence arrives, and the silences of 30 ms or more (underruns) after it.
class PulseNullSink {
  public:
    PulseNullSink() {
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "-L", "module-null-sink sink_name=bench", "-L",
                        "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
        m_server.waitForStarted();
        m_address = "unix:" + socket.toStdString();
        // Ready once it answers, which is some time after its socket appears.
        for (int i = 0; i < 100; ++i) {
            QProcess ask;
            ask.start(QStringLiteral("pactl"),
                      {"--server=" + QString::fromStdString(m_address), "info"});
            if (ask.waitForFinished(2000) && ask.exitCode() == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        qputenv("PULSE_SERVER", QByteArray::fromStdString(m_address));
        const std::string command = "parec --server=" + m_address +
                                    " -d bench.monitor --raw --format=s16le --channels=1 "
                                    "--rate=8000 --latency-msec=2";
        m_parec = ::popen(command.c_str(), "r");
        if (m_parec)
            m_reader = std::thread([this] { Read(); });
    }
    ~PulseNullSink() {
        m_stop = true;
        m_server.kill(); // parec then ends with its server
        m_server.waitForFinished();
        if (m_reader.joinable())
            m_reader.join();
        if (m_parec)
            ::pclose(m_parec);
    }
    bool Ready() const { return m_server.state() == QProcess::Running && m_parec; }
    QString ServerOutput() { return QString::fromLocal8Bit(m_server.readAll()); }
    // Forgets the first sound and the silences so far.
    void Arm() {
        std::lock_guard lock(m_mutex);
        m_first.reset();
        m_gaps = 0;
        m_zeros = 0;
    }
    std::optional<Clock::time_point> WaitFirst(std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, limit, [&] { return m_first.has_value(); });
        return m_first;
    }
    // Silences of 30 ms or more between sounds since the first sound.
    int Gaps() {
        std::lock_guard lock(m_mutex);
        return m_gaps;
    }

  private:
    void Read() {
        int16_t samples[64]; // 8 ms: the arrival time is that of the block
        while (!m_stop) {
            const size_t n = std::fread(samples, sizeof samples[0], 64, m_parec);
            if (n == 0)
                return;
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < n; ++i) {
                if (samples[i] == 0) {
                    ++m_zeros;
                    continue;
                }
                if (!m_first) {
                    m_first = now;
                    m_wake.notify_all();
                } else if (m_zeros >= 240) {
                    ++m_gaps;
                }
                m_zeros = 0;
            }
        }
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    std::string m_address;
    FILE* m_parec = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Clock::time_point> m_first;
    int m_zeros = 0;
    int m_gaps = 0;
};

// From Play to the first sample at a PulseAudio null sink (read back from its monitor) for a
// 5-minute recording still to decode at a dongle's pace, six times; the last time the whole
// recording plays to its end, and the silences of 30 ms or more (underruns) at the sink count.
void BM_PcPlaybackFirstSoundAtAPulseNullSink(benchmark::State& state) {
    EnsureApplication();
    PulseNullSink sink;
    if (!sink.Ready()) {
        state.SkipWithError(("no PulseAudio server of its own (apt-get install pulseaudio "
                             "pulseaudio-utils): " +
                             sink.ServerOutput().right(300))
                                .toStdString()
                                .c_str());
        return;
    }
    DongleRecording r;
    std::string error;
    if (!r.Prepare(300, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    BenchHost host;
    QtWaveOut out;
    std::atomic<int> taskState{PlaybackEngine::TASK_IDLE};
    PlaybackEngine engine(taskState, host, out, theLanguage, r.Decoder());
    std::vector<double> ms;
    int gaps = -1;
    for (auto _ : state) {
        // The first play after the server's start waits some 2 s for the server itself (with
        // any sink buffer); it is not counted.
        for (int i = -1; i < 6; ++i) {
            r.ForgetWav();
            sink.Arm();
            const Clock::time_point play = Clock::now();
            engine.Play(PlaybackEngine::TASK_PLAY_PC, {r.rows, r.dataDir, r.appDir, "DEV"});
            std::thread worker([&] {
                engine.PlayThreadProc();
                taskState = PlaybackEngine::TASK_IDLE;
            });
            const auto first = sink.WaitFirst(std::chrono::seconds(30));
            if (first && i >= 0)
                ms.push_back(std::chrono::duration<double, std::milli>(*first - play).count());
            // The last time the recording plays to its end; the others stop at the first sound.
            if (i < 5)
                engine.Stop();
            worker.join();
            if (i == 5)
                gaps = sink.Gaps();
            engine.ReleaseOutput();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!first) {
                state.SkipWithError(("no sound at the sink: " + host.error).toStdString().c_str());
                return;
            }
        }
        state.SetIterationTime(ms.back() / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["first_sound_ms_median"] = ms[ms.size() / 2];
    state.counters["first_sound_ms_max"] = ms.back();
    state.counters["underruns_in_5_min"] = gaps;
}
BENCHMARK(BM_PcPlaybackFirstSoundAtAPulseNullSink)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
