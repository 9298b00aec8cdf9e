// The operation log window opening a full log file (108 days of 4096 records) and refreshing it
// with the time filter and with the status filter, each measured until every row is in the model,
// with the event loop's longest answer time.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "oplog/LogFileWriter.h"
#include "sim/SimulatedRadio.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOperationIds.h"
#include "ui/LogRecordListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <benchmark/benchmark.h>

using namespace DlgOperationIds;

namespace {

constexpr int kDays = 108;
constexpr int kPerDay = 4096;

// A full log as the record texts look: one folder per day, a record every 20 seconds.
LogTable FullLog() {
    const QStringList statuses = theLanguage.GetIndexedList(QStringLiteral("OperationStatus"));
    LogTable log;
    log.Reserve(size_t(kDays) * kPerDay);
    LogTable::Row row;
    for (int d = 0; d < kDays; ++d) {
        const QDate date = QDate(2017, 7, 1).addDays(d);
        row[LogTable::ColFolder] = date.toString(QStringLiteral("yyyyMMdd"));
        for (int j = 0; j < kPerDay; ++j) {
            const QTime time = QTime(0, 0).addSecs(j * 20);
            row[LogTable::ColRtcTime] = QStringLiteral("20") + date.toString("yyMMdd") +
                                        time.toString(QStringLiteral("HHmmss"));
            row[LogTable::ColOperationStatus] = statuses.value(1 + j % 9);
            row[LogTable::ColGpsTime] = row[LogTable::ColRtcTime];
            row[LogTable::ColKnobPosition] = QString::number(1 + j % 16);
            row[LogTable::ColCallOperation] = QStringLiteral("Call started");
            row[LogTable::ColVolume] = QString::number(j % 10);
            row[LogTable::ColBattery] = QStringLiteral("High");
            row[LogTable::ColLongitude] = QStringLiteral("113.952057");
            row[LogTable::ColLatitude] = QStringLiteral("22.501667");
            row[LogTable::ColHeight] = QString::number(10 + j % 50);
            row[LogTable::ColOldVolume] = QString::number((j + 1) % 10);
            row[LogTable::ColOldKnobPosition] = QString::number(1 + (j + 1) % 16);
            row[LogTable::ColOldRtcTime] = row[LogTable::ColRtcTime];
            log.Append(row);
        }
    }
    return log;
}

// Writes the log as a read of it would, one folder per day.
QString WriteFullLogFile(const QString& dir) {
    const QString path = dir + QStringLiteral("/full.txt");
    const LogTable log = FullLog();
    LogFileWriter writer;
    writer.Load(path);
    writer.WriteRadioInfo({"Model", "V1.00", "SN1", "1234567001", "1"});
    LogFileWriter::RecordTexts texts;
    for (int d = 0; d < kDays; ++d) {
        const size_t first = size_t(d) * kPerDay;
        writer.WriteFolder(QStringLiteral("1234567001"), d,
                           log.Text(first, LogTable::ColFolder).toString(), kPerDay);
        for (int j = 0; j < kPerDay; ++j) {
            for (int c = 0; c < LogTable::kRecordTexts; ++c)
                texts[size_t(c)] = log.Text(first + size_t(j), c + 1).toString();
            writer.WriteRecord(uint32_t(j), texts);
        }
    }
    writer.Save();
    return path;
}

void BM_OperationWindowOpenAndRefreshFullLog(benchmark::State& state) {
    EnsureApplication();
    BenchHome home;
    SilentPrompter prompter;
    prompter.path = WriteFullLogFile(home.dir.path());
    SimulatedRadio radio{SimRadioImage()};
    const double rssBefore = PeakRssMiB();
    qint64 openMs = 0, openLag = 0, timeMs = 0, statusMs = 0, timeLag = 0, statusLag = 0;
    int rows = 0, timeKept = 0, statusKept = 0;
    double openPeak = 0;
    for (auto _ : state) {
        CDlgOperation dlg(prompter, radio);
        QElapsedTimer opening;
        ResetPeakRss();
        opening.start();
        dlg.OnOpenLogFile();
        openLag = RunUntil([&] { return !dlg.IsWorkerRunning() && dlg.Snapshot().Size() > 0; });
        openMs = opening.elapsed();
        openPeak = PeakRssSinceResetMiB();
        rows = dlg.RecordModel()->rowCount();
        auto refresh = [&](qint64& ms, qint64& lag, int& kept) {
            QElapsedTimer timer;
            timer.start();
            dlg.OnRefresh();
            lag = RunUntil([&] { return !dlg.IsWorkerRunning(); });
            QCoreApplication::processEvents();
            ms = timer.elapsed();
            kept = dlg.RecordModel()->rowCount();
        };

        static_cast<QCheckBox*>(dlg.Control(IDC_RTC_FILTER))->setChecked(true);
        static_cast<QDateEdit*>(dlg.Control(IDC_START_DATE))->setDate(QDate(2017, 8, 1));
        static_cast<QTimeEdit*>(dlg.Control(IDC_START_TIME))->setTime(QTime(0, 0, 0));
        static_cast<QDateEdit*>(dlg.Control(IDC_END_DATE))->setDate(QDate(2017, 8, 31));
        static_cast<QTimeEdit*>(dlg.Control(IDC_END_TIME))->setTime(QTime(23, 59, 59));
        refresh(timeMs, timeLag, timeKept);

        static_cast<QCheckBox*>(dlg.Control(IDC_RTC_FILTER))->setChecked(false);
        static_cast<QCheckBox*>(dlg.Control(IDC_STATUS_FILTER))->setChecked(true);
        static_cast<QComboBox*>(dlg.Control(IDC_STATUS))->setCurrentIndex(0);
        refresh(statusMs, statusLag, statusKept);
        dlg.reject();
    }
    state.counters["open_ms"] = double(openMs);
    state.counters["open_max_lag_ms"] = double(openLag);
    state.counters["rows"] = rows;
    state.counters["rss_growth_MiB"] = PeakRssMiB() - rssBefore;
    state.counters["time_refresh_ms"] = double(timeMs);
    state.counters["time_refresh_max_lag_ms"] = double(timeLag);
    state.counters["time_kept"] = timeKept;
    state.counters["status_refresh_ms"] = double(statusMs);
    state.counters["status_refresh_max_lag_ms"] = double(statusLag);
    state.counters["status_kept"] = statusKept;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    // The window with its rows, from before the open to the end of it (the file written
    // before, and its rows, are not in it).
    state.counters["open_peak_rss_MiB"] = openPeak;
}
BENCHMARK(BM_OperationWindowOpenAndRefreshFullLog)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
