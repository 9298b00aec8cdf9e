// Exporting a full DMR type 2 radio (512 clusters of 256 KiB of audio) from the simulated radio,
// without and with the transfer trace; and an incremental export of a radio of 500 recordings of
// which 5 are not on disk yet, against the first export of it.
#include "BenchSupport.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/TracingDfuLibrary.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QFileInfo>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>, const QString&) override {}
    void RecordingSaved(const QString&, uint64_t bytes) override { audio += bytes; }
    uint64_t audio = 0;
};

// The radio every export here reads; null, with the reason given to state, when it cannot be built.
std::unique_ptr<SimulatedRadio> FullDmr2Radio(benchmark::State& state) {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr2;
    o.folders = 4;
    o.recordings = 128;
    o.recordingBytes = 256 * 1024;
    o.firstOffset = 0;
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(o, image, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return nullptr;
    }
    return std::make_unique<SimulatedRadio>(std::move(image));
}

double ThreadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One connection and export of every folder, then the end of the connection.
struct ExportRun {
    bool ok = false;
    uint64_t audio = 0;
    uint64_t fromRadio = 0;
    std::vector<ExportedRecording> recordings;
    SimulatedRadio::Counters counters;
};

ExportRun ExportAll(DfuLibrary& library, SimulatedRadio& radio, const QString& dir,
                    bool incremental = false) {
    CPublicUsb usb(library);
    usb.SetSleep([](uint32_t) {});
    auto catalogue = std::make_unique<CatalogueImage>();
    catalogue->ResetImage();
    ConnectRadio(usb, catalogue->m_radioInfo, catalogue->m_folderIndex, catalogue->m_clusterTable,
                 {RadioCommand::kRecordingArea, "1", {}});
    std::vector<ExportFolder> folders;
    for (uint32_t s : catalogue->FolderListSlots())
        folders.push_back({s, true});
    radio.ClearRecord();
    NullSink sink;
    Exporter exporter(usb, *catalogue, sink, [] { return false; });
    ExportRun run;
    run.ok =
        exporter.ExportRecordings(dir, folders, {.incremental = incremental}) == ExportResult::Done;
    run.fromRadio = exporter.Report().fromRadio;
    run.recordings = exporter.Report().recordings;
    run.audio = sink.audio;
    run.counters = radio.GetCounters();
    EndConnection(usb);
    return run;
}

void BM_ExportFullDmr2(benchmark::State& state) {
    BenchHome home;
    std::unique_ptr<SimulatedRadio> radio = FullDmr2Radio(state);
    if (!radio)
        return;
    const double rssBefore = PeakRssMiB();
    ExportRun run;
    for (auto _ : state) {
        run = ExportAll(*radio, *radio, home.dir.path());
        if (!run.ok)
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(int64_t(run.audio) * state.iterations());
    state.counters["audio_MiB"] = double(run.audio) / (1 << 20);
    state.counters["uploads"] = double(run.counters.uploads);
    state.counters["status"] = double(run.counters.statusRequests);
    state.counters["set_address"] = double(run.counters.setAddress);
    state.counters["rss_growth_MiB"] = PeakRssMiB() - rssBefore;
}
BENCHMARK(BM_ExportFullDmr2)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same export, each time into a program directory of its own, so every file is new: the
// cost of writing, syncing and (from this change on) hashing and the manifest.
void BM_ExportFullDmr2Fresh(benchmark::State& state) {
    std::unique_ptr<SimulatedRadio> radio = FullDmr2Radio(state);
    if (!radio)
        return;
    ExportRun run;
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<BenchHome>();
        state.ResumeTiming();
        run = ExportAll(*radio, *radio, home->dir.path());
        if (!run.ok)
            state.SkipWithError("export failed");
        state.PauseTiming();
        home.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(run.audio) * state.iterations());
}
BENCHMARK(BM_ExportFullDmr2Fresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same export untraced and traced (--trace, and --trace-data when the argument is 1), in
// turns so both see the same load on the machine; the time of the traced export includes
// waiting until its trace is in the file. traced_over_untraced is the figure to watch; the CPU
// column counts both the exporting thread and the trace's writer.
void BM_ExportFullDmr2Traced(benchmark::State& state) {
    BenchHome home;
    std::unique_ptr<SimulatedRadio> owned = FullDmr2Radio(state);
    if (!owned)
        return;
    SimulatedRadio& radio = *owned;
    const QString tracePath = home.dir.filePath("trace.jsonl");
    TracingDfuLibrary traced(std::move(owned),
                             TraceWriter::Open(tracePath, state.range(0) != 0, nullptr));
    using Clock = std::chrono::steady_clock;
    double untracedMs = 0, tracedMs = 0;
    double untracedCpuMs = 0, tracedCpuMs = 0; // the exporting thread's own, user and system
    std::vector<double> ratios;                // traced over untraced, per pair of runs
    bool tracedFirst = false;
    for (auto _ : state) {
        double pairMs[2] = {0, 0};
        // Turn about, so neither run always inherits the other's dirty page cache.
        for (bool trace : {tracedFirst, !tracedFirst}) {
            const double cpuBefore = ThreadCpuMs();
            const auto start = Clock::now();
            const bool ok =
                ExportAll(trace ? static_cast<DfuLibrary&>(traced) : radio, radio, home.dir.path())
                    .ok;
            if (trace)
                traced.Writer().Flush();
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (trace ? tracedMs : untracedMs) += ms;
            (trace ? tracedCpuMs : untracedCpuMs) += ThreadCpuMs() - cpuBefore;
            pairMs[trace ? 1 : 0] = ms;
            if (!ok)
                state.SkipWithError("export failed");
        }
        ratios.push_back(pairMs[1] / pairMs[0]);
        tracedFirst = !tracedFirst;
    }
    // The median pair is less swayed than the totals by load that comes and goes on the machine.
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty())
        state.counters["median_pair_ratio"] =
            (ratios[(ratios.size() - 1) / 2] + ratios[ratios.size() / 2]) / 2;
    const double n = double(state.iterations());
    state.counters["untraced_ms"] = untracedMs / n;
    state.counters["traced_ms"] = tracedMs / n;
    state.counters["untraced_caller_cpu_ms"] = untracedCpuMs / n;
    state.counters["traced_caller_cpu_ms"] = tracedCpuMs / n;
    state.counters["traced_over_untraced"] = tracedMs / untracedMs;
    state.counters["trace_MiB"] = double(QFileInfo(tracePath).size()) / (1 << 20) / n;
}
BENCHMARK(BM_ExportFullDmr2Traced)
    ->ArgName("trace_data")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(15);

// A radio of 500 recordings (5 folders of 100, 16 KiB each) with a per-transfer delay (the
// argument, in microseconds; 1000 is a real radio's pace): the first export of it, then an
// incremental one after 5 of its recordings were taken off the disk (so they are new to it).
// incremental_over_first is the figure to watch.
void BM_ExportIncremental5Of500(benchmark::State& state) {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr2;
    o.folders = 5;
    o.recordings = 100;
    o.recordingBytes = 16 * 1024;
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(o, image, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    image.behaviour.transferDelayUs = uint32_t(state.range(0));
    SimulatedRadio radio(std::move(image));
    using Clock = std::chrono::steady_clock;
    double firstMs = 0, againMs = 0;
    uint64_t read = 0;
    for (auto _ : state) {
        BenchHome home;
        auto start = Clock::now();
        const ExportRun first = ExportAll(radio, radio, home.dir.path());
        firstMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!first.ok || first.recordings.size() != 500) {
            state.SkipWithError("first export failed");
            return;
        }
        for (size_t i = 0; i < 500; i += 100)
            QFile::remove(first.recordings[i].path);
        start = Clock::now();
        const ExportRun again = ExportAll(radio, radio, home.dir.path(), true);
        againMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!again.ok)
            state.SkipWithError("incremental export failed");
        read = again.fromRadio;
    }
    const double n = double(state.iterations());
    state.counters["first_ms"] = firstMs / n;
    state.counters["incremental_ms"] = againMs / n;
    state.counters["incremental_over_first"] = againMs / firstMs;
    state.counters["read_again"] = double(read);
}
BENCHMARK(BM_ExportIncremental5Of500)
    ->ArgName("delay_us")
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
