// The operation log: writing the log file of a full log, opening it back into rows, and reading
// a full day from the simulated radio.
#include "BenchSupport.h"
#include "app/LoadLanguage.h"
#include "device/PublicUsb.h"
#include "gps/GpsTrack.h"
#include "oplog/LogFileWriter.h"
#include "oplog/LogReader.h"
#include "oplog/LogRecordText.h"
#include "oplog/OpenLogFile.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <fstream>

namespace {

constexpr int kDays = int(LogLayout::kSlots);
constexpr uint32_t kPerDay = LogLayout::kRecordsPerCluster;

// A radio whose log holds one full day.
SimRadioImage FullDayRadio() {
    RadioBuildOptions o;
    o.folders = 1;
    o.recordings = 1;
    o.logRecordsPerDay = int(kPerDay);
    SimRadioImage image;
    BuildRadioImage(o, image, nullptr);
    return image;
}

// The decoded texts of one day of the simulated radio's log, reused for every day.
std::vector<LogFileWriter::RecordTexts> DayTexts() {
    const SimRadioImage image = FullDayRadio();
    const LogRecord::Texts texts = LogRecord::Texts::FromLanguage(theLanguage);
    std::vector<LogFileWriter::RecordTexts> day;
    std::array<uint8_t, 64> record;
    for (uint32_t j = 0; j < kPerDay; ++j) {
        image.Read(LogLayout::kDataStart + j * 64, record.data(), record.size());
        day.push_back(LogRecord::RecordTexts(record, texts));
    }
    return day;
}

QString DayName(int d) {
    return QStringLiteral("2024%1").arg(1000 + d);
}

bool WriteFullLog(const QString& path, const std::vector<LogFileWriter::RecordTexts>& day) {
    LogFileWriter writer;
    if (!writer.Load(path))
        return false;
    writer.WriteRadioInfo({"QV-D400 GPS", "V012.345", "QVD400123", "QVSIM01004664", "1000005"});
    for (int d = 0; d < kDays; ++d) {
        writer.WriteFolder(QStringLiteral("QVSIM01004664"), d, DayName(d), kPerDay);
        for (uint32_t j = 0; j < kPerDay; ++j)
            writer.WriteRecord(j, day[j]);
        if (!writer.SaveIfDue())
            return false;
    }
    return writer.Save();
}

// The log file of a full log written afresh (arg 0) or over the same full file (arg 1), as a
// read of every day writes it.
void BM_WriteFullLogFile(benchmark::State& state) {
    BenchHome home;
    const auto day = DayTexts();
    const QString path = home.dir.filePath(QStringLiteral("log.txt"));
    const bool over = state.range(0) != 0;
    if (over && !WriteFullLog(path, day)) {
        state.SkipWithError("the log file could not be written");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        if (!over)
            QFile::remove(path);
        ResetPeakRss();
        if (!WriteFullLog(path, day))
            state.SkipWithError("the log file could not be written");
        peak = PeakRssSinceResetMiB();
    }
    state.counters["records"] = double(kDays) * kPerDay;
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1 << 20);
    state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_WriteFullLogFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

class TableSink : public LogSink {
  public:
    void ReserveRecords(size_t count) override { rows.Reserve(count); }
    void AppendRecords(LogTable batch) override { rows.AppendAll(batch); }
    LogTable rows;
};

void BM_OpenFullLogFile(benchmark::State& state) {
    BenchHome home;
    const QString path = home.dir.filePath(QStringLiteral("log.txt"));
    if (!WriteFullLog(path, DayTexts())) {
        state.SkipWithError("the log file could not be written");
        return;
    }
    size_t rows = 0;
    double peak = 0;
    for (auto _ : state) {
        ResetPeakRss();
        TableSink sink;
        if (OpenLogFile(path, sink, {}) != LogOpenResult::Done)
            state.SkipWithError("the log file could not be opened");
        rows = sink.rows.Size();
        peak = PeakRssSinceResetMiB();
    }
    state.counters["rows"] = double(rows);
    state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_OpenFullLogFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The GPX track of a full log's positions, from the rows an open gives.
void BM_GpxOfFullLog(benchmark::State& state) {
    BenchHome home;
    const QString path = home.dir.filePath(QStringLiteral("log.txt"));
    TableSink sink;
    if (!WriteFullLog(path, DayTexts()) || OpenLogFile(path, sink, {}) != LogOpenResult::Done) {
        state.SkipWithError("the log file could not be written and opened");
        return;
    }
    const QString none = theLanguage.GetString(QStringLiteral("IDS_NONE"));
    size_t points = 0;
    for (auto _ : state) {
        const GpsTrack track = GpsTrack::FromRows(
            sink.rows, [](size_t) { return true; }, none);
        benchmark::DoNotOptimize(track.ToGpx(&points));
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_GpxOfFullLog)->Unit(benchmark::kMillisecond)->Iterations(3);

class CountingSink : public LogSink {
  public:
    void AppendRecords(LogTable batch) override { rows += batch.Size(); }
    size_t rows = 0;
};

// One day of 4,096 records read block by block (arg 1, the default) or record by record (arg
// 0); transfers count downloads, uploads and status requests. The block read's counters also
// hold the ratio to the record-by-record read of the same day, measured in the same run.
struct DayRead {
    SimulatedRadio::Counters counters;
    size_t rows = 0;
};
DayRead ReadFullDay(SimulatedRadio& radio, CPublicUsb& usb, const QString& home, bool blocks) {
    LogImage log;
    ConnectLogRadio(usb, log, QStringLiteral("1"), {});
    std::vector<LogFolderRow> folders;
    for (uint32_t slot : log.FolderListSlots())
        folders.push_back({log.GetFolderName(slot), true, slot});
    radio.ClearRecord();
    CountingSink sink;
    LogReader reader(usb, log, sink, theLanguage, [] { return false; });
    reader.SetBlockRead(blocks);
    DayRead read;
    if (reader.ReadLog(home, folders) == LogReadResult::Done)
        read.rows = sink.rows;
    read.counters = radio.GetCounters();
    EndConnection(usb);
    return read;
}

uint64_t Transfers(const SimulatedRadio::Counters& c) {
    return c.downloads + c.uploads + c.statusRequests;
}

void BM_ReadFullDayFromRadio(benchmark::State& state) {
    BenchHome home;
    SimulatedRadio radio(FullDayRadio());
    CPublicUsb usb(radio);
    usb.SetSleep([](uint32_t) {});
    const bool blocks = state.range(0) != 0;
    DayRead read;
    for (auto _ : state) {
        read = ReadFullDay(radio, usb, home.dir.path(), blocks);
        if (read.rows != kPerDay)
            state.SkipWithError("the read failed");
    }
    const double n = double(read.rows);
    state.counters["records"] = n;
    state.counters["transfers"] = double(Transfers(read.counters));
    state.counters["transfers_per_record"] = double(Transfers(read.counters)) / n;
    state.counters["uploads_per_record"] = double(read.counters.uploads) / n;
    state.counters["set_address_per_record"] = double(read.counters.setAddress) / n;
    if (blocks) {
        const DayRead byRecord = ReadFullDay(radio, usb, home.dir.path(), false);
        state.counters["transfers_vs_record_by_record"] =
            double(Transfers(read.counters)) / double(Transfers(byRecord.counters));
    }
}
BENCHMARK(BM_ReadFullDayFromRadio)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
