// PC playback of a recording that has no WAV file yet, decoded by Convert through a simulated
// vocoder with a dongle's timing (460,800 baud, 10 bits a byte, 2 ms of chip time per frame):
// the time from Play to the first samples handed to the wave output, for a 2-second and a
// 5-minute recording.
#include "BenchSupport.h"
#include "app/IniFile.h"
#include "catalogue/RecordTable.h"
#include "catalogue/WavPaths.h"
#include "playback/DecodeStream.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "sim/SimulatedVocoder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A SimulatedVocoder on a loopback UDP port that answers as a dongle on a serial line would: a
// packet takes 10 bits a byte at the line's rate each way, and the chip works 2 ms per frame, one
// frame at a time.
class PacedVocoder {
  public:
    static constexpr double kBaud = 460800;
    static constexpr auto kChip = std::chrono::microseconds(2000);

    PacedVocoder() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PacedVocoder() {
        m_quit = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

  private:
    static std::chrono::nanoseconds LineTime(size_t bytes) {
        return std::chrono::nanoseconds(int64_t(double(bytes) * 10 / kBaud * 1e9));
    }
    void Serve() {
        std::map<std::string, SimulatedVocoder> peers;
        Clock::time_point busyUntil = Clock::now();
        std::vector<uint8_t> buffer(4096);
        while (!m_quit) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            const std::string key(reinterpret_cast<const char*>(&from), len);
            const std::vector<uint8_t> answer =
                peers[key].Receive(std::span(buffer.data(), size_t(n)));
            if (answer.empty())
                continue;
            // The request crosses the line, the chip decodes, the answer crosses back.
            const Clock::time_point start = std::max(Clock::now(), busyUntil);
            busyUntil = start + LineTime(size_t(n)) + kChip + LineTime(answer.size());
            std::this_thread::sleep_until(busyUntil);
            ::sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     len);
        }
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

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
    PacedVocoder vocoder;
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
    PlaybackEngine engine(taskState, host, out,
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
