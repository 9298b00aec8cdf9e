// The window's thread while both windows connect to a radio that asks for 2 s after every
// command (bwPollTimeout 2000): the handshake runs on the window's worker, so the window keeps
// answering its events (target: no gap over 50 ms), and Stop or closing end it at once; the end
// command of a disconnect, which waits the poll timeout as well, leaves it answering too.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"
#include "ui/DlgOperation.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

std::unique_ptr<SimulatedRadio> SlowRadio() {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr4;
    o.folders = 1;
    o.recordings = 2;
    o.logRecordsPerDay = 4;
    SimRadioImage image;
    BuildRadioImage(o, image, nullptr);
    image.behaviour.pollTimeoutMs = 2000;
    return std::make_unique<SimulatedRadio>(std::move(image));
}

template <typename Window> void ConnectSlowRadio(benchmark::State& state) {
    EnsureApplication();
    BenchHome home;
    SilentPrompter prompter;
    const std::unique_ptr<SimulatedRadio> radio = SlowRadio();
    EventLoopLag lag;
    EventLoopLag endLag;
    qint64 connectMs = 0, closeMs = 0, disconnectMs = 0;
    bool connected = false;
    for (auto _ : state) {
        {
            Window dlg(prompter, *radio);
            dlg.show();
            QElapsedTimer t;
            t.start();
            dlg.ConnectRadio();
            RunUntil([&] { return !dlg.IsWorkerRunning() && dlg.TaskState() == 0; }, &lag);
            connectMs = t.elapsed();
            connected = dlg.FolderModel()->rowCount() > 0;
            // The end command waits the radio's poll timeout too, on the worker.
            bool disconnected = false;
            QTimer::singleShot(0, [&] {
                dlg.OnDisconnect();
                disconnected = true;
            });
            t.restart();
            RunUntil([&] { return disconnected; }, &endLag);
            disconnectMs = t.elapsed();
        }
        // Closed halfway through a command's poll timeout: how long the close takes.
        Window dlg(prompter, *radio);
        dlg.show();
        dlg.ConnectRadio();
        QElapsedTimer half;
        half.start();
        RunUntil([&] { return half.elapsed() >= 1000; });
        QElapsedTimer t;
        t.start();
        dlg.close();
        closeMs = t.elapsed();
    }
    state.counters["connect_ms"] = double(connectMs);
    state.counters["connected"] = connected ? 1 : 0;
    state.counters["max_lag_ms"] = double(lag.worstMs);
    state.counters["lag_cpu_ms"] = lag.worstCpuMs;
    state.counters["lag_wait_ms"] = lag.worstWaitMs;
    state.counters["gaps_over_100ms"] = lag.over100Ms;
    state.counters["close_ms"] = double(closeMs);
    state.counters["disconnect_ms"] = double(disconnectMs);
    state.counters["disconnect_max_lag_ms"] = double(endLag.worstMs);
}

void BM_MainWindowConnectsASlowRadio(benchmark::State& state) {
    ConnectSlowRadio<CQuorvaneDlg>(state);
}
BENCHMARK(BM_MainWindowConnectsASlowRadio)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LogWindowConnectsASlowRadio(benchmark::State& state) {
    ConnectSlowRadio<CDlgOperation>(state);
}
BENCHMARK(BM_LogWindowConnectsASlowRadio)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
