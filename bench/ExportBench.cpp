// Exporting a full DMR type 2 radio (512 clusters of 256 KiB of audio) from the simulated radio,
// without and with the transfer trace.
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
    SimulatedRadio::Counters counters;
};

ExportRun ExportAll(DfuLibrary& library, SimulatedRadio& radio, const QString& dir) {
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
    run.ok = exporter.ExportRecordings(dir, folders) == ExportResult::Done;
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

} // namespace

BENCHMARK_MAIN();
