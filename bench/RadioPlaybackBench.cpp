// Playback on the radio from the main window, against the simulated radio: the transfers one
// recording costs when the radio is always ready and has sounded everything by the first drain
// poll, and how soon Pause puts PLAY_PAUSE on the channel while the worker sits in the 2-second
// wait after a busy readiness answer.
#include "BenchSupport.h"
#include "CliExport.h"
#include "WindowBenchSupport.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "sim/SimulatedRadio.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

using namespace QuorvaneDlgIds;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMinuteOfVoice = 27000; // 1000 DMR voice units of 60 ms
constexpr uint32_t kBlockBytes = 540;

// The simulated radio, noting when the pause command arrives and how many play-status requests
// it has answered (its readiness answers are taken in that order).
class TimedRadio : public SimulatedRadio {
  public:
    using SimulatedRadio::SimulatedRadio;
    uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override {
        if (count == 2 && buffer[0] == 0x91 && buffer[1] == 0x43)
            pauseAt = Clock::now().time_since_epoch().count();
        if (count == 2 && buffer[0] == 0xA2 && buffer[1] == 0x40)
            ++statusRequests;
        return SimulatedRadio::Dnload(handle, buffer, count, blockNumber);
    }
    std::atomic<Clock::rep> pauseAt{0};
    std::atomic<size_t> statusRequests{0};

    // From the next play-status request on: the given answers, then always ready.
    void NextReadiness(std::vector<uint8_t> answers) {
        std::vector<uint8_t>& r = Behaviour().readiness;
        r.assign(statusRequests, 1);
        r.insert(r.end(), answers.begin(), answers.end());
    }
};

// The main window connected to a radio that holds the recordings of the catalogue it shows,
// with playback on the radio chosen.
struct RadioWindow {
    BenchHome home;
    SilentPrompter prompter;
    std::unique_ptr<TimedRadio> radio;
    RecordingWaveOut out;
    std::unique_ptr<CQuorvaneDlg> dlg;
    QString error;

    explicit RadioWindow(int recordings) {
        EnsureApplication();
        RadioBuildOptions options;
        options.model = RadioBuildOptions::Model::Dmr3;
        options.folders = 1;
        options.recordings = recordings;
        options.recordingBytes = kMinuteOfVoice;
        prompter.path = ExportSimulatedRadio(home.dir.path(), options, error);
        SimRadioImage image;
        if (prompter.path.isEmpty() ||
            !SimRadioImage::Load(home.dir.path() + QStringLiteral("/radio"), image, &error))
            return;
        radio = std::make_unique<TimedRadio>(std::move(image));
        dlg = std::make_unique<CQuorvaneDlg>(prompter, *radio, nullptr, &out);
        dlg->show();
        // The connection runs on the window's worker.
        const bool started = dlg->ConnectRadio();
        RunUntil([&] { return !dlg->IsWorkerRunning() && dlg->TaskState() == 0; });
        if (!started || dlg->FolderModel()->rowCount() == 0) {
            error = QStringLiteral("the window could not connect");
            return;
        }
        dlg->OnOpenFile();
        RunUntil([&] { return !dlg->IsWorkerRunning() && dlg->Snapshot().Size() > 0; });
        static_cast<QComboBox*>(dlg->Control(IDC_PLAY_TYPE))->setCurrentIndex(0); // on the radio
    }
    ~RadioWindow() {
        if (dlg)
            dlg->OnExit();
    }
    bool Ready(benchmark::State& state) {
        if (!error.isEmpty())
            state.SkipWithError(error.toStdString().c_str());
        return error.isEmpty();
    }
};

void BM_RadioTransfersPerRecording(benchmark::State& state) {
    constexpr int kRecordings = 10;
    RadioWindow w(kRecordings);
    if (!w.Ready(state))
        return;
    // Waits take no time: only the transfers are left.
    std::atomic<uint32_t> now{0};
    PlaybackClock clock;
    clock.tickCount = [&] { return now.load(); };
    clock.sleep = [&](uint32_t ms) { now += ms; };
    w.dlg->Playback().SetClock(clock);
    w.radio->Behaviour().pendingDrain = 1u << 30; // sounds whatever it holds before the next poll

    SimulatedRadio::Counters c{};
    size_t commands = 0, played = 0;
    for (auto _ : state) {
        w.radio->ClearRecord();
        w.radio->NextReadiness({});
        QElapsedTimer timer;
        timer.start();
        w.dlg->OnPlay();
        RunUntil([&] { return !w.dlg->IsWorkerRunning(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        c = w.radio->GetCounters();
        commands = w.radio->Commands().size();
        played = w.radio->AudioBlocks().size();
    }
    // Less the one PLAY_STOP after the last recording.
    const double n = kRecordings;
    const double blocks = double(played) / n;
    state.counters["recordings"] = n;
    state.counters["blocks_per_recording"] = blocks;
    state.counters["commands_per_recording"] = double(commands - 1) / n;
    state.counters["uploads_per_recording"] = double(c.uploads) / n;
    state.counters["dfu_status_per_recording"] = double(c.statusRequests - 1) / n;
    // One PLAY_BEGIN, a status request and an audio block per block, one drain poll.
    state.counters["minimum_commands"] = 1 + 2 * (double(kMinuteOfVoice / kBlockBytes) + 1) + 1;
}
BENCHMARK(BM_RadioTransfersPerRecording)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_RadioPauseToPlayPause(benchmark::State& state) {
    RadioWindow w(1);
    if (!w.Ready(state))
        return;
    w.radio->Behaviour().pendingDrain = 0; // still sounding the first block when Pause comes
    std::mt19937 random(7);
    std::uniform_int_distribution<int> offset(0, 1800);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            // The first block is taken, the next status is busy: the worker waits 2 seconds.
            w.radio->NextReadiness({1, 0, 0, 0});
            const size_t asked = w.radio->statusRequests;
            w.dlg->OnPlay();
            RunUntil([&] { return w.radio->statusRequests >= asked + 2; });
            QElapsedTimer inWait;
            inWait.start();
            const int into = offset(random);
            RunUntil([&] { return inWait.elapsed() >= into; });
            w.radio->pauseAt = 0;
            const Clock::rep t0 = Clock::now().time_since_epoch().count();
            w.dlg->OnPause();
            if (w.radio->pauseAt == 0) {
                state.SkipWithError("Pause sent no PLAY_PAUSE");
                return;
            }
            ms.push_back(double(Clock::duration(w.radio->pauseAt - t0).count()) *
                         Clock::period::num / Clock::period::den * 1000);
            w.dlg->OnStop();
            RunUntil([&] { return !w.dlg->IsWorkerRunning(); });
        }
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    state.counters["pauses"] = double(ms.size());
    state.counters["mean_ms"] = sum / double(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_RadioPauseToPlayPause)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
