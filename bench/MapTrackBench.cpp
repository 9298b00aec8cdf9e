// Building the map page's script for a long GPS replay: every position shifted to BD-09 and
// every marker and line call quoted, batched as the GPS window sends them.
#include "gps/MapTrackScript.h"

#include <benchmark/benchmark.h>

static void BM_MapTrackScript10000(benchmark::State& state) {
    GpsTrack track;
    for (int i = 0; i < 10000; ++i) {
        track.time.push_back(QStringLiteral("2017-10-18 13:35:15"));
        track.longitude.push_back(QString::asprintf("%.6f", 113.94 + i * 1e-5));
        track.latitude.push_back(QString::asprintf("%.6f", 22.55 + i * 1e-5));
        track.height.push_back(QStringLiteral("30"));
    }
    const MapTrackScript::Labels labels{"GPS time", "Longitude", "Latitude"};
    for (auto _ : state) {
        const QStringList batches =
            MapTrackScript::Build(track, labels, MapTrackScript::Provider::Baidu);
        benchmark::DoNotOptimize(batches.size());
    }
}
BENCHMARK(BM_MapTrackScript10000)->Unit(benchmark::kMillisecond);
