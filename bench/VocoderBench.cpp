// Convert against the simulated vocoder paced like the hardware: an AMBE-3000 on a 460,800-baud
// line (10 bits a byte) with 2 ms of chip time per frame, on a pseudo-terminal as a dongle
// appears, or behind an AMBEserver at a one-way network delay. The line carries at most one
// 326-byte speech packet per 7.07 ms, about 141 frames a second: the figures are against that.
#include "sim/VocoderSimServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBaud = 460800;
constexpr double kChipMs = 2.0;
constexpr double kLineLimit = kBaud / 10.0 / 326.0; // speech packets a second

QString WriteBits(const QTemporaryDir& dir, int frames) {
    const QString bits = dir.filePath(QStringLiteral("in.hr.bit"));
    QFile file(bits);
    file.open(QIODevice::WriteOnly);
    QByteArray frame(72, '\0');
    for (int i = 0; i < frames; ++i) {
        for (int b = 0; b < 72; ++b)
            frame[b] = char(((i * 2654435761u) >> (b % 32)) & 1);
        file.write(frame);
    }
    return bits;
}

// state.range(0): 0 a dongle on a pseudo-terminal, 1 an AMBEserver over UDP; state.range(1): the
// one-way network delay in ms; state.range(2): frames.
void BM_ConvertPacedVocoder(benchmark::State& state) {
    const bool udp = state.range(0) == 1;
    const int frames = int(state.range(2));
    QTemporaryDir dir;
    const QString bits = WriteBits(dir, frames);
    VocoderSimServer sim({}, {kBaud, kChipMs, double(state.range(1))});
    if (!(udp ? sim.ListenUdp(0) : sim.ListenPty()) || !sim.Start()) {
        state.SkipWithError(sim.Error().toStdString().c_str());
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_VOCODER"), sim.Address());
    double seconds = 0;
    for (auto _ : state) {
        QProcess convert;
        convert.setProcessEnvironment(env);
        convert.setWorkingDirectory(dir.path());
        QElapsedTimer clock;
        clock.start();
        convert.start(QStringLiteral(QUORVANE_RUNTIME_DIR "/Convert"),
                      {QStringLiteral("-dec"), bits, dir.filePath(QStringLiteral("out.hr.syn"))});
        convert.waitForFinished(-1);
        seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (convert.exitCode() != 0) {
            state.SkipWithError(convert.readAllStandardError().toStdString().c_str());
            return;
        }
    }
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["pct_of_line"] = 100.0 * frames / seconds / kLineLimit;
    state.counters["x_real_time"] = frames * 0.020 / seconds;
}
BENCHMARK(BM_ConvertPacedVocoder)
    ->Args({0, 0, 1000})
    ->Args({1, 0, 1000})
    ->Args({1, 10, 1000})
    ->Args({1, 25, 1000})
    ->ArgNames({"udp", "delay_ms", "frames"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

} // namespace
