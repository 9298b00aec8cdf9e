// Exporting a full DMR type 2 radio (512 clusters of 256 KiB of audio) from the simulated radio.
#include "BenchSupport.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
    void RecordingSaved(const QString&, uint64_t bytes) override { audio += bytes; }
    uint64_t audio = 0;
};

void BM_ExportFullDmr2(benchmark::State& state) {
    BenchHome home;
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr2;
    o.folders = 4;
    o.recordings = 128;
    o.recordingBytes = 256 * 1024;
    o.firstOffset = 0;
    RadioImage image;
    QString error;
    if (!BuildRadioImage(o, image, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    SimulatedRadio radio(std::move(image));
    CPublicUsb usb(radio);
    usb.SetSleep([](uint32_t) {});
    auto catalogue = std::make_unique<CatalogueImage>();
    const double rssBefore = PeakRssMiB();
    uint64_t audio = 0;
    SimulatedRadio::Counters counters;
    for (auto _ : state) {
        catalogue->ResetImage();
        ConnectRadio(usb, catalogue->m_radioInfo, catalogue->m_folderIndex,
                     catalogue->m_clusterTable, {RadioCommand::kRecordingArea, "1", {}});
        std::vector<ExportFolder> folders;
        for (uint32_t s : catalogue->FolderListSlots())
            folders.push_back({s, true});
        radio.ClearRecord();
        NullSink sink;
        Exporter exporter(usb, *catalogue, sink, [] { return false; });
        if (exporter.ExportRecordings(home.dir.path(), folders) != ExportResult::Done)
            state.SkipWithError("export failed");
        audio = sink.audio;
        counters = radio.GetCounters();
        EndConnection(usb);
    }
    state.SetBytesProcessed(int64_t(audio) * state.iterations());
    state.counters["audio_MiB"] = double(audio) / (1 << 20);
    state.counters["uploads"] = double(counters.uploads);
    state.counters["status"] = double(counters.statusRequests);
    state.counters["set_address"] = double(counters.setAddress);
    state.counters["rss_growth_MiB"] = PeakRssMiB() - rssBefore;
}
BENCHMARK(BM_ExportFullDmr2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
