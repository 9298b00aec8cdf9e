// Decoding: bit expansion plus WAV wrapping around a pass-through stand-in decoder, and Convert
// against the simulated vocoder over UDP on up to one hour of DMR voice.
#include "BenchSupport.h"
#include "playback/DecodeToWav.h"
#include "sim/VocoderSimServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>

namespace {

void WriteFile(const QString& path, qint64 size, char fill) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray chunk(1 << 20, fill);
    for (qint64 left = size; left > 0; left -= chunk.size())
        file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
}

double ChildrenPeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Recording input of state.range(0) MiB. The stand-in decoder passes the bit file through as its
// output, so the WAV holds 8 bytes per recording byte: with state.range(1) == 0 it copies the
// file (cp), with 1 it links it (ln), which leaves only this program's own work to measure.
void BM_DecodeToWavPassThrough(benchmark::State& state) {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("passthrough.sh")));
    script.open(QIODevice::WriteOnly);
    script.write(state.range(1) == 0 ? "#!/bin/sh\nexec cp \"$2\" \"$3\"\n"
                                     : "#!/bin/sh\nexec ln \"$2\" \"$3\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(dir.filePath(QStringLiteral("setting.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[decoder]\nprogram=passthrough.sh\n");
    ini.close();
    const qint64 voice = state.range(0) << 20;
    const QString recording = dir.filePath(QStringLiteral("20240102030405"));
    WriteFile(recording, 64 + voice, '\x5A');
    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    for (auto _ : state) {
        const DecodeResult result =
            DecodeToWav(dir.path(), wav, recording, QStringLiteral("20240102030405"), {});
        if (!result.ok) {
            state.SkipWithError(result.reason.toStdString().c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * voice);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_DecodeToWavPassThrough)
    ->ArgsProduct({{4, 32, 128}, {0, 1}})
    ->ArgNames({"MiB", "link"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// state.range(0) frames of 20 ms: 180,000 is one hour.
void BM_ConvertSimulatedVocoderUdp(benchmark::State& state) {
    QTemporaryDir dir;
    const int frames = int(state.range(0));
    const QString bits = dir.filePath(QStringLiteral("in.hr.bit"));
    {
        QFile file(bits);
        file.open(QIODevice::WriteOnly);
        QByteArray frame(72, '\0');
        for (int i = 0; i < frames; ++i) {
            for (int b = 0; b < 72; ++b)
                frame[b] = char(((i * 2654435761u) >> (b % 32)) & 1);
            file.write(frame);
        }
    }
    VocoderSimServer sim;
    if (!sim.ListenUdp(0) || !sim.Start()) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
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
    state.counters["x_real_time"] = frames * 0.020 / seconds;
    state.counters["convert_peak_rss_MiB"] = ChildrenPeakRssMiB();
}
BENCHMARK(BM_ConvertSimulatedVocoderUdp)
    ->Arg(18000)
    ->Arg(180000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

} // namespace
