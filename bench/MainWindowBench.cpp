// The main window opening a full DMR type 3 catalogue and refreshing it with a time filter,
// measured until every row is in the model, with the event loop's longest answer time.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "catalogue/QvxWriter.h"
#include "device/Bytes.h"
#include "sim/SimulatedRadio.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QTimeEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace QuorvaneDlgIds;

QString WriteFullDmr3Qvx(const QString& dir); // CatalogueBench.cpp

namespace {

void BM_WindowOpenAndRefreshFullDmr3(benchmark::State& state) {
    EnsureApplication();
    BenchHome home;
    SilentPrompter prompter;
    prompter.path = WriteFullDmr3Qvx(home.dir.path());
    SimulatedRadio radio{SimRadioImage()};
    const double rssBefore = PeakRssMiB();
    qint64 openMs = 0, refreshMs = 0, openLag = 0, refreshLag = 0;
    int rows = 0, kept = 0;
    for (auto _ : state) {
        CQuorvaneDlg dlg(prompter, radio);
        QElapsedTimer timer;
        timer.start();
        dlg.OnOpenFile();
        openLag = RunUntil([&] { return !dlg.IsWorkerRunning() && dlg.Snapshot().Size() > 0; });
        openMs = timer.elapsed();
        rows = dlg.RecordModel()->rowCount();

        static_cast<QCheckBox*>(dlg.Control(IDC_TIME_FILTER))->setChecked(true);
        static_cast<QDateEdit*>(dlg.Control(IDC_START_DATE))->setDate(QDate(2024, 3, 1));
        static_cast<QTimeEdit*>(dlg.Control(IDC_START_TIME))->setTime(QTime(0, 0, 0));
        static_cast<QDateEdit*>(dlg.Control(IDC_END_DATE))->setDate(QDate(2024, 6, 15));
        static_cast<QTimeEdit*>(dlg.Control(IDC_END_TIME))->setTime(QTime(23, 59, 59));
        timer.restart();
        dlg.OnRefresh();
        refreshLag = RunUntil([&] { return !dlg.IsWorkerRunning(); });
        QCoreApplication::processEvents();
        refreshMs = timer.elapsed();
        kept = dlg.RecordModel()->rowCount();
        dlg.OnExit();
    }
    state.counters["open_ms"] = double(openMs);
    state.counters["refresh_ms"] = double(refreshMs);
    state.counters["open_max_lag_ms"] = double(openLag);
    state.counters["refresh_max_lag_ms"] = double(refreshLag);
    state.counters["rows"] = rows;
    state.counters["kept"] = kept;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["rss_growth_MiB"] = PeakRssMiB() - rssBefore;
}
BENCHMARK(BM_WindowOpenAndRefreshFullDmr3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
