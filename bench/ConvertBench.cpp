// Convert to WAV in the main window: 100 one-minute recordings exported from a simulated radio,
// decoded by Convert through the simulated vocoder; the whole conversion against the sum of the
// same recordings decoded one by one, with the event loop's longest answer time meanwhile and,
// for comparison, while the window has nothing to do.
#include "BenchSupport.h"
#include "CliExport.h"
#include "WindowBenchSupport.h"
#include "catalogue/WavPaths.h"
#include "playback/DecodeToWav.h"
#include "sim/DemoVocoder.h"
#include "sim/SimulatedRadio.h"
#include "ui/QuorvaneDlg.h"
#include "ui/RecordListModel.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFolders = 2;
constexpr int kPerFolder = 50;
constexpr uint32_t kMinuteOfVoice = 27000; // 3000 frames of 9 bytes, 20 ms each

// The radio the conversion's recordings come from, exported into home.
QString ExportHundredMinutes(const QString& home, QString& error) {
    RadioBuildOptions options;
    options.model = RadioBuildOptions::Model::Dmr3;
    options.folders = kFolders;
    options.recordings = kPerFolder;
    options.recordingBytes = kMinuteOfVoice;
    return ExportSimulatedRadio(home, options, error);
}

void BM_ConvertHundredMinuteRecordingsInTheWindow(benchmark::State& state) {
    EnsureApplication();
    BenchHome home;
    QString error;
    SilentPrompter prompter;
    prompter.path = ExportHundredMinutes(home.dir.path(), error);
    if (prompter.path.isEmpty()) {
        state.SkipWithError(("export failed: " + error).toStdString().c_str());
        return;
    }
    const std::unique_ptr<VocoderSimServer> vocoder = StartDemoVocoder(&error);
    if (!vocoder) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    SimulatedRadio radio{SimRadioImage()};
    CQuorvaneDlg dlg(prompter, radio);
    dlg.show(); // painted as the operator sees it: the label's dots and the columns
    dlg.OnOpenFile();
    RunUntil([&] { return !dlg.IsWorkerRunning() && dlg.Snapshot().Size() > 0; });
    const RecordTable rows = dlg.RecordModel()->Rows();
    const QString appDir = home.dir.path();
    const QString dataDir = QFileInfo(prompter.path).absolutePath();

    // The same recordings decoded one by one, outside the window.
    QTemporaryDir single;
    double sumMs = 0;
    for (size_t r = 0; r < rows.Size(); ++r) {
        const QString folder = rows.Text(r, RecordTable::ColFolder).toString();
        const QString timeName = rows.Text(r, RecordTable::ColTimeName).toString();
        QElapsedTimer clock;
        clock.start();
        const DecodeResult result =
            DecodeToWav(appDir, single.filePath(QStringLiteral("one.wav")),
                        RecordingPath(dataDir, folder, timeName), timeName, {});
        sumMs += double(clock.nsecsElapsed()) / 1e6;
        if (!result.ok) {
            state.SkipWithError(result.reason.toStdString().c_str());
            return;
        }
    }

    double totalMs = 0;
    EventLoopLag lag;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        dlg.OnConvertToWav();
        RunUntil([&] { return !dlg.IsWorkerRunning(); }, &lag);
        QCoreApplication::processEvents();
        totalMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(totalMs / 1000);
    }
    // The same window with nothing to do, for as long again: what the machine's load alone costs
    // the event loop.
    QElapsedTimer idle;
    idle.start();
    EventLoopLag idleLag;
    RunUntil([&] { return double(idle.elapsed()) >= totalMs; }, &idleLag);

    int converted = 0;
    for (int r = 0; r < dlg.RecordModel()->rowCount(); ++r)
        converted += dlg.RecordModel()->IsConverted(r) ? 1 : 0;
    dlg.OnExit();
    state.counters["recordings"] = double(rows.Size());
    state.counters["converted"] = converted;
    state.counters["total_ms"] = totalMs;
    state.counters["sum_single_ms"] = sumMs;
    state.counters["ratio"] = totalMs / sumMs;
    state.counters["max_lag_ms"] = double(lag.worstMs);
    state.counters["max_lag_cpu_ms"] = lag.worstCpuMs;
    state.counters["max_lag_wait_for_core_ms"] = lag.worstWaitMs;
    state.counters["lags_over_100ms"] = lag.over100Ms;
    state.counters["idle_max_lag_ms"] = double(idleLag.worstMs);
    state.counters["idle_lags_over_100ms"] = idleLag.over100Ms;
}
BENCHMARK(BM_ConvertHundredMinuteRecordingsInTheWindow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace
