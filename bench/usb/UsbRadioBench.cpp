// The USB path against the emulated USB radio (quorvane-usb-radio on umockdev), strict and then
// lenient: a 4 MiB export
// through UsbDfuLibrary, with the control transfers the radio served counted against the calls
// of the same export on the simulated radio, and the time of one status request through
// UsbDfuLibrary next to a bare libusb loop on the same emulated device.
//
// Run it as is: it runs itself again under quorvane-usb-radio.
#include "../BenchSupport.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/UsbDfuLibrary.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <libusb.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kImageVariable = "QUORVANE_USB_BENCH_IMAGE";
constexpr const char* kStatsVariable = "QUORVANE_USB_BENCH_STATS";
constexpr const char* kModeVariable = "QUORVANE_USB_BENCH_MODE";

class NullSink : public ExportSink {
  public:
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
    void RecordingSaved(const QString&, uint64_t bytes) override { audio += bytes; }
    uint64_t audio = 0;
};

// Sixteen recordings of 256 KiB on a DMR type 2 radio: 4 MiB of audio.
RadioBuildOptions FourMiB() {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr2;
    o.folders = 2;
    o.recordings = 8;
    o.recordingBytes = 256 * 1024;
    o.firstOffset = 0;
    return o;
}

// What the emulated radio has served so far, by the names of its stats line (SIGUSR2 asks for
// the file): "transfers", "stalls", "recoveries", ...
std::map<QByteArray, double> Served() {
    const QString file = qEnvironmentVariable(kStatsVariable);
    QFile::remove(file);
    kill(pid_t(qEnvironmentVariableIntValue("QUORVANE_USB_RADIO_PID")), SIGUSR2);
    for (int i = 0; i < 2000 && !QFile::exists(file); ++i)
        QThread::msleep(1);
    QFile f(file);
    std::map<QByteArray, double> served;
    if (!f.open(QIODevice::ReadOnly))
        return served;
    const QList<QByteArray> fields = f.readLine().trimmed().split(' ');
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2)
        served[fields[i]] = fields[i + 1].toDouble();
    return served;
}

// "strict" or "lenient": how the emulated radio this run is under answers.
std::string Mode() {
    return qEnvironmentVariable(kModeVariable).toStdString();
}

struct ExportRun {
    bool ok = false;
    uint64_t audio = 0;
};

ExportRun ExportAll(DfuLibrary& library, const QString& dir) {
    CPublicUsb usb(library);
    usb.SetSleep([](uint32_t) {});
    auto catalogue = std::make_unique<CatalogueImage>();
    catalogue->ResetImage();
    if (ConnectRadio(usb, catalogue->m_radioInfo, catalogue->m_folderIndex,
                     catalogue->m_clusterTable,
                     {RadioCommand::kRecordingArea, "1", {}}) != ConnectResult::Ok)
        return {};
    std::vector<ExportFolder> folders;
    for (uint32_t s : catalogue->FolderListSlots())
        folders.push_back({s, true});
    NullSink sink;
    Exporter exporter(usb, *catalogue, sink, [] { return false; });
    ExportRun run;
    run.ok = exporter.ExportRecordings(dir, folders) == ExportResult::Done;
    run.audio = sink.audio;
    EndConnection(usb);
    return run;
}

void BM_UsbExport4MiB(benchmark::State& state) {
    BenchHome home;
    UsbDfuLibrary library;
    double transfers = 0, stalls = 0, recoveries = 0;
    ExportRun run;
    for (auto _ : state) {
        std::map<QByteArray, double> before = Served();
        run = ExportAll(library, home.dir.path());
        std::map<QByteArray, double> after = Served();
        transfers = after["transfers"] - before["transfers"];
        stalls = after["stalls"] - before["stalls"];
        recoveries = after["recoveries"] - before["recoveries"];
        if (!run.ok)
            state.SkipWithError("export failed");
    }
    state.SetLabel(Mode());
    // The same export on the simulated radio, counted by the radio itself.
    SimRadioImage image;
    QString error;
    SimRadioImage::Load(qEnvironmentVariable(kImageVariable), image, &error);
    SimulatedRadio sim(std::move(image));
    ExportAll(sim, home.dir.path());
    const SimulatedRadio::Counters c = sim.GetCounters();
    const double simTransfers =
        double(c.downloads + c.uploads + c.statusRequests + c.clears + c.aborts);
    state.SetBytesProcessed(int64_t(run.audio) * state.iterations());
    state.counters["audio_MiB"] = double(run.audio) / (1 << 20);
    state.counters["usb_transfers"] = transfers;
    state.counters["sim_transfers"] = simTransfers;
    // Lenient: 0, nothing but the calls. Strict: the status waits' way through dfuERROR.
    state.counters["extra_transfers"] = transfers - simTransfers;
    state.counters["stalls"] = stalls;
    state.counters["recoveries"] = recoveries;
    state.counters["us_per_transfer"] =
        benchmark::Counter(transfers * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UsbExport4MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_UsbDfuLibraryGetStatus(benchmark::State& state) {
    BenchHome home;
    UsbDfuLibrary library;
    CPublicUsb usb(library);
    usb.FindDevice();
    DfuLibrary::Handle handle = nullptr;
    if (library.Open(usb.DevicePath(), &handle) != DfuLibrary::kSuccess) {
        state.SkipWithError(library.errorString().c_str());
        return;
    }
    DfuStatus status;
    for (auto _ : state) {
        if (library.Getstatus(&handle, &status) != DfuLibrary::kSuccess)
            state.SkipWithError("status request failed");
    }
    library.Close(&handle);
    state.SetLabel(Mode());
}
BENCHMARK(BM_UsbDfuLibraryGetStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareLibusbGetStatus(benchmark::State& state) {
    libusb_context* context = nullptr;
    libusb_init(&context);
    libusb_device_handle* handle = nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count && !handle; ++i) {
        libusb_device_descriptor d;
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == 0x0483 &&
            libusb_open(list[i], &handle) != 0)
            handle = nullptr;
    }
    libusb_free_device_list(list, 1);
    if (!handle || libusb_claim_interface(handle, 0) != 0) {
        state.SkipWithError("no emulated radio");
    } else {
        uint8_t status[6];
        for (auto _ : state) {
            if (libusb_control_transfer(handle, 0xA1, 3, 0, 0, status, 6, 2000) != 6)
                state.SkipWithError("status request failed");
        }
        libusb_release_interface(handle, 0);
    }
    if (handle)
        libusb_close(handle);
    libusb_exit(context);
}
BENCHMARK(BM_BareLibusbGetStatus)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Outside the emulation: makes the radio image and runs this program again under it.
int RunUnderEmulatedRadio(int argc, char** argv) {
    BenchHome home;
    const QString image = home.dir.filePath("image");
    SimRadioImage built;
    QString error;
    if (!BuildRadioImage(FourMiB(), built, &error) || !built.Save(image, &error)) {
        std::fprintf(stderr, "radio image: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const std::string stats = home.dir.filePath("stats").toStdString();
    setenv(kImageVariable, image.toLocal8Bit().constData(), 1);
    setenv(kStatsVariable, stats.c_str(), 1);
    const std::string emulator = QUORVANE_RUNTIME_DIR "/quorvane-usb-radio";
    const std::string imageArg = image.toStdString();
    // The strict radio (the default), then the lenient one: what the strict protocol costs.
    for (const char* mode : {"strict", "lenient"}) {
        setenv(kModeVariable, mode, 1);
        std::vector<char*> args = {const_cast<char*>(emulator.c_str()),
                                   const_cast<char*>(imageArg.c_str()),
                                   const_cast<char*>("--stats"), const_cast<char*>(stats.c_str())};
        if (std::string(mode) == "lenient")
            args.push_back(const_cast<char*>("--lenient"));
        args.push_back(const_cast<char*>("--"));
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            execv(emulator.c_str(), args.data());
            _exit(127);
        }
        int status = 1;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("QUORVANE_USB_RADIO_PID"))
        return RunUnderEmulatedRadio(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
