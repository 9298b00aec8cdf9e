// The docking station: several radios docked at once (each radio its own simulated device with
// a real radio's 1 ms per transfer), a second docking that finds most recordings on disk, and
// the memory of many dockings one after another.
//
//   DockRadios/N: N radios at once until every one is verified; "vs_slowest_alone" is that time
//   over the time of the slowest of them docked alone (1.0: nothing serialises them).
//   DockAgain: 5 recordings of 500 missing on disk; "vs_first" is its time over the first's.
//   DockOneAfterAnother: 100 dockings in a row; "rss_growth_mib" from the 10th to the 100th.
#include "BenchSupport.h"
#include "dock/DockFixtures.h"

#include "app/LoadLanguage.h"
#include "dock/DockPasswords.h"
#include "dock/DockStation.h"
#include "sim/SimulatedRadio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Radios on one bus as the dock sees them: each at a path of its own, each its own simulated
// device (its own lock, its own transfer time), so nothing but the dock could serialise them.
class SimBus : public DfuLibrary {
  public:
    void Add(SimRadioImage image) {
        m_radios.push_back(std::make_unique<SimulatedRadio>(std::move(image)));
    }
    std::vector<std::string> EnumerateDevices(int pass) override {
        std::vector<std::string> paths;
        for (size_t i = 0; pass == 1 && i < m_radios.size(); ++i)
            paths.push_back("SIM-BUS-" + std::to_string(i + 1));
        return paths;
    }
    uint32_t Open(const char* path, Handle* handle) override {
        const size_t i = Index(path);
        if (i >= m_radios.size())
            return kFailure;
        Handle inner = nullptr;
        const uint32_t rc = m_radios[i]->Open(SimulatedRadio::kDevicePath, &inner);
        *handle =
            reinterpret_cast<Handle>((uintptr_t(i) << 32) | reinterpret_cast<uintptr_t>(inner));
        return rc;
    }
    uint32_t SelectCurrentConfiguration(Handle* h, int c, int i, int a) override {
        Handle inner = Inner(h);
        return Radio(h).SelectCurrentConfiguration(&inner, c, i, a);
    }
    uint32_t Dnload(Handle* h, const uint8_t* b, uint32_t n, uint16_t block) override {
        Handle inner = Inner(h);
        return Radio(h).Dnload(&inner, b, n, block);
    }
    uint32_t Upload(Handle* h, uint8_t* b, uint32_t n, uint16_t block) override {
        Handle inner = Inner(h);
        return Radio(h).Upload(&inner, b, n, block);
    }
    uint32_t Getstatus(Handle* h, DfuStatus* s) override {
        Handle inner = Inner(h);
        return Radio(h).Getstatus(&inner, s);
    }
    uint32_t Clrstatus(Handle* h) override {
        Handle inner = Inner(h);
        return Radio(h).Clrstatus(&inner);
    }
    uint32_t Abort(Handle* h) override {
        Handle inner = Inner(h);
        return Radio(h).Abort(&inner);
    }
    uint32_t Close(Handle* h) override {
        Handle inner = Inner(h);
        return Radio(h).Close(&inner);
    }

  private:
    static size_t Index(const char* path) {
        const std::string prefix = "SIM-BUS-";
        if (!path || strncasecmp(path, prefix.c_str(), prefix.size()) != 0)
            return size_t(-1);
        return size_t(std::atoi(path + prefix.size()) - 1);
    }
    SimulatedRadio& Radio(Handle* h) {
        return *m_radios[size_t(reinterpret_cast<uintptr_t>(*h) >> 32)];
    }
    static Handle Inner(Handle* h) {
        return reinterpret_cast<Handle>(reinterpret_cast<uintptr_t>(*h) & 0xFFFFFFFFu);
    }
    std::vector<std::unique_ptr<SimulatedRadio>> m_radios;
};

class CountingSink : public DockSink {
  public:
    void Event(const DockEvent& e) override {
        if (e.kind == DockEvent::Kind::Done)
            ++done;
    }
    std::atomic<int> done{0};
};

// Docks every radio of the bus once (with --once); the seconds it took.
double DockAll(DfuLibrary& bus, const QString& appDir, int maxRadios, int* done = nullptr) {
    const DockPasswords passwords = DockPasswords::Load(appDir);
    CountingSink sink;
    DockContext context(theLanguage);
    context.appDir = appDir;
    context.passwordSetting = QStringLiteral("1");
    context.passwords = &passwords;
    context.options.once = true;
    context.options.maxRadios = maxRadios;
    context.sink = &sink;
    const auto start = std::chrono::steady_clock::now();
    {
        DockStation station(bus, false, context);
        station.Start();
        station.Wait();
    }
    if (done)
        *done = sink.done;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr uint32_t kDelayUs = 1000;

void DockRadios(benchmark::State& state) {
    const int n = int(state.range(0));
    double together = 0, slowestAlone = 0;
    int done = 0;
    for (auto _ : state) {
        BenchHome home;
        // Each radio alone first, then all of them at once.
        for (int i = 0; i < n; ++i) {
            BenchHome alone;
            SimBus one;
            one.Add(DockRadio(6000 + i, 12, {}, kDelayUs));
            slowestAlone = std::max(slowestAlone, DockAll(one, alone.dir.path(), 1));
        }
        SimBus bus;
        for (int i = 0; i < n; ++i)
            bus.Add(DockRadio(6000 + i, 12, {}, kDelayUs));
        together = DockAll(bus, home.dir.path(), 8, &done);
        state.SetIterationTime(together);
    }
    state.counters["radios_done"] = done;
    state.counters["together_s"] = together;
    state.counters["slowest_alone_s"] = slowestAlone;
    state.counters["vs_slowest_alone"] = together / slowestAlone;
}
BENCHMARK(DockRadios)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void DockAgain(benchmark::State& state) {
    double first = 0, again = 0;
    for (auto _ : state) {
        BenchHome home;
        SimBus bus;
        // Four folders of 125: 500 recordings.
        bus.Add(DockRadio(6100, 125, {}, kDelayUs, RadioBuildOptions::Model::Dmr2, 4));
        first = DockAll(bus, home.dir.path(), 1);
        // Five of them are not on disk: the next docking reads those five.
        QDirIterator it(home.dir.filePath(DockRadioId(6100)), QDir::Files,
                        QDirIterator::Subdirectories);
        int removed = 0;
        while (it.hasNext() && removed < 5) {
            const QString path = it.next();
            if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
                removed += QFile::remove(path) ? 1 : 0;
        }
        again = DockAll(bus, home.dir.path(), 1);
        state.SetIterationTime(again);
    }
    state.counters["first_s"] = first;
    state.counters["again_s"] = again;
    state.counters["vs_first"] = again / first;
}
BENCHMARK(DockAgain)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double RssMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void DockOneAfterAnother(benchmark::State& state) {
    double at10 = 0, at100 = 0;
    for (auto _ : state) {
        BenchHome home;
        for (int i = 1; i <= 100; ++i) {
            SimBus bus; // a radio of its own each time, as a fleet's come one after another
            bus.Add(DockRadio(7000 + i, 4));
            DockAll(bus, home.dir.path(), 4);
            if (i == 10)
                at10 = RssMiB();
        }
        at100 = RssMiB();
    }
    state.counters["rss_at_10_mib"] = at10;
    state.counters["rss_at_100_mib"] = at100;
    state.counters["rss_growth_mib"] = at100 - at10;
}
BENCHMARK(DockOneAfterAnother)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The same over the emulated USB bus: quorvane-cli dock --once under quorvane-usb-radio, libusb
// and the USB layer as with real radios (the umockdev test bed's own cost included).
double DockOnTheBus(const BenchHome& home, const QStringList& images) {
    QStringList args;
    for (int i = 0; i < images.size(); ++i) {
        if (i)
            args << QStringLiteral("--radio");
        args << images[i];
    }
    args << QStringLiteral("--") << QStringLiteral(QUORVANE_RUNTIME_DIR "/quorvane-cli")
         << QStringLiteral("--home") << home.dir.path() << QStringLiteral("--radio")
         << QStringLiteral("usb") << QStringLiteral("dock") << QStringLiteral("--once")
         << QStringLiteral("--max") << QStringLiteral("8");
    QProcess p;
    const auto start = std::chrono::steady_clock::now();
    p.start(QStringLiteral(QUORVANE_RUNTIME_DIR "/quorvane-usb-radio"), args);
    p.waitForFinished(600000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void DockRadiosOnTheEmulatedBus(benchmark::State& state) {
    if (!QFileInfo::exists(QStringLiteral(QUORVANE_RUNTIME_DIR "/quorvane-usb-radio"))) {
        state.SkipWithError("quorvane-usb-radio was not built");
        return;
    }
    const int n = int(state.range(0));
    double together = 0, slowestAlone = 0;
    for (auto _ : state) {
        BenchHome images;
        QStringList dirs;
        for (int i = 0; i < n; ++i) {
            dirs << images.dir.filePath(QStringLiteral("radio%1").arg(i + 1));
            QString error;
            DockRadio(6200 + i, 12, {}, kDelayUs).Save(dirs.back(), &error);
        }
        for (const QString& dir : dirs) {
            BenchHome alone;
            slowestAlone = std::max(slowestAlone, DockOnTheBus(alone, {dir}));
        }
        BenchHome home;
        together = DockOnTheBus(home, dirs);
        state.SetIterationTime(together);
    }
    state.counters["together_s"] = together;
    state.counters["slowest_alone_s"] = slowestAlone;
    state.counters["vs_slowest_alone"] = together / slowestAlone;
}
BENCHMARK(DockRadiosOnTheEmulatedBus)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
