// The USB path against the emulated USB radio (quorvane-usb-radio on umockdev), strict and then
// lenient: a 4 MiB export
// through UsbDfuLibrary, with the control transfers the radio served counted against the calls
// of the same export on the simulated radio, and the time of one status request through
// UsbDfuLibrary next to a bare libusb loop on the same emulated device. Then, on a strict radio
// with an operation log, the log read of whole days of 4,096 records.
//
// Run it as is: it runs itself again under quorvane-usb-radio.
#include "../BenchSupport.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/Exporter.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/UsbDfuLibrary.h"
#include "oplog/LogReader.h"
#include "oplog/LogSink.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>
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

// Days of 4,096 records in the log of a DMR type 4 radio (one recording a folder).
constexpr int kLogDays = 8;
constexpr int kFullLogDays = 108;

RadioBuildOptions LogDays() {
    RadioBuildOptions o;
    o.model = RadioBuildOptions::Model::Dmr4;
    o.folders = kLogDays;
    o.recordings = 1;
    o.logRecordsPerDay = int(LogLayout::kRecordsPerCluster);
    return o;
}

class CountingLogSink : public LogSink {
  public:
    void AppendRecords(LogTable batch) override { rows += batch.Size(); }
    size_t rows = 0;
};

// One day read with a wait for idle after every block, as the channel read before a run of
// uploads waited once: the first cluster of the log, then one block more (a day of 4,097
// records reaches into a second cluster; a full day ends at its 256th block).
bool ReadDayWaitingAfterEachBlock(CPublicUsb& usb) {
    std::vector<uint8_t> block(RadioCommand::kBlockSize);
    if (!SetReadAddress(usb, LogLayout::kDataStart))
        return false;
    constexpr uint32_t kBlocks = LogLayout::kClusterBytes / RadioCommand::kBlockSize;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        if (!usb.ReadBlock(block.data(), RadioCommand::kBlockSize, uint16_t(2 + b)))
            return false;
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The log read of every day as the program does it (LogReader over UsbDfuLibrary, the log
// file written), timed from the end of the handshake; counted in the control transfers the
// strict radio served. In the same run, one day read waiting for idle after every block, for
// the ratio of the two.
void BM_UsbLogRead(benchmark::State& state) {
    BenchHome home;
    UsbDfuLibrary library;
    CPublicUsb usb(library);
    size_t rows = 0;
    double readSeconds = 0, connectSeconds = 0, transfers = 0, connectTransfers = 0;
    double waitingSeconds = 0, waitingTransfers = 0;
    for (auto _ : state) {
        usb.FindDevice();
        LogImage log;
        const auto start = std::chrono::steady_clock::now();
        std::map<QByteArray, double> before = Served();
        if (ConnectLogRadio(usb, log, QStringLiteral("1"), {}) != ConnectResult::Ok) {
            state.SkipWithError("the log radio did not connect");
            return;
        }
        std::map<QByteArray, double> connected = Served();
        connectSeconds = Seconds(start);
        std::vector<LogFolderRow> folders;
        for (uint32_t slot : log.FolderListSlots())
            folders.push_back({log.GetFolderName(slot), true, slot});
        CountingLogSink sink;
        LogReader reader(usb, log, sink, theLanguage, [] { return false; });
        const auto read = std::chrono::steady_clock::now();
        if (reader.ReadLog(home.dir.path(), folders) != LogReadResult::Done) {
            state.SkipWithError("the log read failed");
            return;
        }
        readSeconds = Seconds(read);
        std::map<QByteArray, double> after = Served();
        rows = sink.rows;
        transfers = after["transfers"] - connected["transfers"];
        connectTransfers = connected["transfers"] - before["transfers"];

        const auto waiting = std::chrono::steady_clock::now();
        if (!ReadDayWaitingAfterEachBlock(usb)) {
            state.SkipWithError("the day read waiting after each block failed");
            return;
        }
        waitingSeconds = Seconds(waiting);
        waitingTransfers = Served()["transfers"] - after["transfers"];
        EndConnection(usb);
    }
    const double days = double(rows) / LogLayout::kRecordsPerCluster;
    state.counters["days"] = days;
    state.counters["transfers_per_day"] = transfers / days;
    state.counters["ms_per_day"] = 1000 * readSeconds / days;
    state.counters["handshake_transfers"] = connectTransfers;
    // What a full log of 108 days takes at this pace, the handshake included.
    state.counters["full_log_s"] = connectSeconds + readSeconds / days * kFullLogDays;
    state.counters["waiting_transfers_per_day"] = waitingTransfers;
    state.counters["waiting_ms_per_day"] = 1000 * waitingSeconds;
    state.counters["transfers_vs_waiting"] = transfers / days / waitingTransfers;
    state.counters["time_vs_waiting"] = readSeconds / days / waitingSeconds;
}

// Outside the emulation: makes the radio image and runs this program again under it.
int RunUnderEmulatedRadio(int argc, char** argv) {
    BenchHome home;
    QString error;
    auto save = [&](const RadioBuildOptions& options, const QString& dir) {
        SimRadioImage built;
        if (BuildRadioImage(options, built, &error) && built.Save(dir, &error))
            return true;
        std::fprintf(stderr, "radio image: %s\n", error.toLocal8Bit().constData());
        return false;
    };
    const QString image = home.dir.filePath("image");
    const QString logImage = home.dir.filePath("log-image");
    if (!save(FourMiB(), image) || !save(LogDays(), logImage))
        return 1;
    const std::string stats = home.dir.filePath("stats").toStdString();
    setenv(kStatsVariable, stats.c_str(), 1);
    const std::string emulator = QUORVANE_RUNTIME_DIR "/quorvane-usb-radio";
    // The strict radio (the default), then the lenient one: what the strict protocol costs;
    // then the strict radio with a log.
    const struct {
        const char* mode;
        QString image;
    } runs[] = {{"strict", image}, {"lenient", image}, {"log", logImage}};
    for (const auto& run : runs) {
        setenv(kModeVariable, run.mode, 1);
        setenv(kImageVariable, run.image.toLocal8Bit().constData(), 1);
        const std::string imageArg = run.image.toStdString();
        std::vector<char*> args = {const_cast<char*>(emulator.c_str()),
                                   const_cast<char*>(imageArg.c_str()),
                                   const_cast<char*>("--stats"), const_cast<char*>(stats.c_str())};
        if (std::string(run.mode) == "lenient")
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

// Under the emulation: the benchmarks of the radio this run is under.
void RegisterBenchmarks() {
    if (Mode() == "log") {
        benchmark::RegisterBenchmark("BM_UsbLogRead", BM_UsbLogRead)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        return;
    }
    benchmark::RegisterBenchmark("BM_UsbExport4MiB", BM_UsbExport4MiB)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_UsbDfuLibraryGetStatus", BM_UsbDfuLibraryGetStatus)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareLibusbGetStatus", BM_BareLibusbGetStatus)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("QUORVANE_USB_RADIO_PID"))
        return RunUnderEmulatedRadio(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
