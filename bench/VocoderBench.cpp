// Convert against the simulated vocoder paced like the hardware: an AMBE-3000 on a 460,800-baud
// line (10 bits a byte) with 2 ms of chip time per frame, on a pseudo-terminal as a dongle
// appears, or behind an AMBEserver at a one-way network delay; and a conversion of several
// recordings on one dongle and on two. The line carries at most one
// 326-byte speech packet per 7.07 ms, about 141 frames a second: the figures are against that.
#include "catalogue/WavPaths.h"
#include "playback/WavConverter.h"
#include "sim/VocoderSimServer.h"
#include "vocoder/VocoderList.h"

#include <QDir>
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

namespace {

// Converting 8 one-minute recordings (3,000 frames each) with the window's converter, on
// state.range(0) simulated dongles (pseudo-terminals, 460,800 baud, 2 ms chip time): one
// recording per dongle at a time.
void BM_ConvertEightMinutesOnDongles(benchmark::State& state) {
    constexpr int kRecordings = 8;
    constexpr int kFramesPerRecording = 3000;
    QTemporaryDir home;
    const QString deviceId = QStringLiteral("BENCH");
    RecordTable rows;
    for (int r = 0; r < kRecordings; ++r) {
        const QString time = QStringLiteral("2024010203%1").arg(r, 4, 10, QLatin1Char('0'));
        rows.Append({"day", "text", time, "1.00", "RX", "Group", "00000001", "00000002"});
        QDir().mkpath(RecordingFolder(home.path(), "day"));
        QFile f(RecordingPath(home.path(), "day", time));
        f.open(QIODevice::WriteOnly);
        QByteArray voice(kFramesPerRecording * 9, '\0');
        for (int i = 0; i < voice.size(); ++i)
            voice[i] = char((i * 2654435761u + r) >> 13);
        f.write(QByteArray(64, 'h') + voice);
    }
    QFile ini(home.filePath(QStringLiteral("setting.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[decoder]\nprogram=" QUORVANE_RUNTIME_DIR "/Convert\n");
    ini.close();
    std::vector<std::unique_ptr<VocoderSimServer>> dongles;
    QStringList vocoders;
    for (int i = 0; i < state.range(0); ++i) {
        dongles.push_back(std::make_unique<VocoderSimServer>(SimulatedVocoder::Knobs{},
                                                             VocoderSimServer::kDongle));
        if (!dongles.back()->ListenPty() || !dongles.back()->Start()) {
            state.SkipWithError(dongles.back()->errorString().toStdString().c_str());
            return;
        }
        vocoders << dongles.back()->Address();
    }
    qputenv("QUORVANE_VOCODER", vocoders.join(QLatin1Char(',')).toUtf8());
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<int> taskState{WavConverter::TASK_IDLE};
        WavConverter converter(
            taskState, [&](const QString& wav, const QString& recording, const QString& timeName,
                           const std::function<bool()>& stop, DecodeStream& stream) {
                return DecodeToWav(home.path(), wav, recording, timeName, stop, &stream);
            });
        converter.Start(
            {rows, home.path(), home.path(), deviceId, ConfiguredVocoders(home.path())});
        WavConverter::Events events;
        events.isChecked = [](int) { return true; };
        events.finished = [](int, const QString&, bool, bool) {};
        QElapsedTimer clock;
        clock.start();
        const WavConverter::Result result = converter.ConvertTickedRecords(events);
        seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (result.outcome != WavConverter::Outcome::Done || result.converted != kRecordings) {
            state.SkipWithError(("conversion failed: " + result.reason).toStdString().c_str());
            break;
        }
    }
    qunsetenv("QUORVANE_VOCODER");
    state.counters["seconds"] = seconds;
    state.counters["x_real_time"] = kRecordings * 60.0 / seconds;
}
BENCHMARK(BM_ConvertEightMinutesOnDongles)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"dongles"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

} // namespace
