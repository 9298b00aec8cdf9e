// Replaying a long GPS track: the GPS window opened with 10,000 positions (and 50,000 on
// OpenStreetMap), measured from its
// creation until the page has run the last line call, with the event loop's longest answer time.
// The Baidu page runs on the recording stand-in for the map service's script (no network); the
// OpenStreetMap page on the Leaflet script the program carries, its tiles failing locally.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "app/IniFile.h"
#include "ui/DlgGpsTrace.h"

#include <QDir>
#include <benchmark/benchmark.h>

namespace {

GpsTrack LongTrack(int n) {
    GpsTrack track;
    for (int i = 0; i < n; ++i) {
        track.time.push_back(QStringLiteral("2017-10-18 13:35:15"));
        track.longitude.push_back(QString::asprintf("%.6f", 113.94 + i * 1e-5));
        track.latitude.push_back(QString::asprintf("%.6f", 22.55 + i * 1e-5));
        track.height.push_back(QStringLiteral("30"));
    }
    return track;
}

void BM_GpsReplay(benchmark::State& state) {
    EnsureApplication();
    BenchHome home;
    const QString ini = QDir(home.dir.path()).filePath(QStringLiteral("setting.ini"));
    const bool osm = state.range(0) == 1;
    WritePrivateProfileString(QStringLiteral("gps"), QStringLiteral("map"),
                              osm ? QStringLiteral("osm") : QStringLiteral("baidu"), ini);
    WritePrivateProfileString(QStringLiteral("gps"), QStringLiteral("mapscript"),
                              QStringLiteral("qrc:/standin/bmap-standin.js"), ini);
    WritePrivateProfileString(QStringLiteral("gps"), QStringLiteral("tiles"),
                              QStringLiteral("qrc:/standin/no-tiles/{z}/{x}/{y}.png"), ini);
    const GpsTrack track = LongTrack(int(state.range(1)));
    SilentPrompter prompter;
    qint64 worst = 0;
    for (auto _ : state) {
        CDlgGpsTrace dlg(track, prompter);
        dlg.show();
        worst = std::max(worst, RunUntil([&] { return dlg.IsTrackDrawn(); }));
    }
    state.counters["longest_answer_ms"] = double(worst);
}
BENCHMARK(BM_GpsReplay)
    ->ArgNames({"osm", "points"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({1, 50000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
