// Convert against the simulated vocoder paced like the hardware: an AMBE-3000 on a 460,800-baud
// line (10 bits a byte) with 2 ms of chip time per frame, on a pseudo-terminal as a dongle
// appears, or behind an AMBEserver at a one-way network delay; and a conversion of several
// recordings on one dongle and on two. The line carries at most one
// 326-byte speech packet per 7.07 ms, about 141 frames a second: the figures are against that.
#include "catalogue/WavPaths.h"
#include "playback/DecodeToWav.h"
#include "playback/WavConverter.h"
#include "playback/WavConverterPlan.h"
#include "sim/VocoderSimServer.h"
#include "vocoder/VocoderList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <numeric>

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

// Recordings of the given lengths in frames, in list order, under home, with a setting.ini that
// names the built Convert.
RecordTable WriteRecordings(const QTemporaryDir& home, const std::vector<int>& frames) {
    RecordTable rows;
    for (size_t r = 0; r < frames.size(); ++r) {
        const QString time = QStringLiteral("2024010203%1").arg(r, 4, 10, QLatin1Char('0'));
        rows.Append({"day", "text", time, "1.00", "RX", "Group", "00000001", "00000002"});
        QDir().mkpath(RecordingFolder(home.path(), "day"));
        QFile f(RecordingPath(home.path(), "day", time));
        f.open(QIODevice::WriteOnly);
        QByteArray voice(frames[r] * 9, '\0');
        for (int i = 0; i < voice.size(); ++i)
            voice[i] = char((i * 2654435761u + r) >> 13);
        f.write(QByteArray(64, 'h') + voice);
    }
    QFile ini(home.filePath(QStringLiteral("setting.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[decoder]\nprogram=" QUORVANE_RUNTIME_DIR "/Convert\n");
    return rows;
}

// count simulated dongles on pseudo-terminals; their addresses in QUORVANE_VOCODER.
std::vector<std::unique_ptr<VocoderSimServer>> StartDongles(int count, QString& error) {
    std::vector<std::unique_ptr<VocoderSimServer>> dongles;
    QStringList vocoders;
    for (int i = 0; i < count; ++i) {
        dongles.push_back(std::make_unique<VocoderSimServer>(SimulatedVocoder::Knobs{},
                                                             VocoderSimServer::kDongle));
        if (!dongles.back()->ListenPty() || !dongles.back()->Start()) {
            error = dongles.back()->errorString();
            return {};
        }
        vocoders << dongles.back()->Address();
    }
    qputenv("QUORVANE_VOCODER", vocoders.join(QLatin1Char(',')).toUtf8());
    return dongles;
}

// Converts every row with the window's converter on the configured vocoders; the seconds it
// took, or a negative number with why in error.
double ConvertAll(const QTemporaryDir& home, const RecordTable& rows, QString& error) {
    std::atomic<int> taskState{WavConverter::TASK_IDLE};
    WavConverter converter(taskState, [&](const QString& wav, const QString& recording,
                                          const QString& timeName,
                                          const std::function<bool()>& stop, DecodeStream& stream) {
        return DecodeToWav(home.path(), wav, recording, timeName, stop, &stream);
    });
    converter.Start(
        {rows, home.path(), home.path(), QStringLiteral("BENCH"), ConfiguredVocoders(home.path())});
    WavConverter::Events events;
    events.isChecked = [](int) { return true; };
    events.finished = [](int, const QString&, bool, bool) {};
    QElapsedTimer clock;
    clock.start();
    const WavConverter::Result result = converter.ConvertTickedRecords(events);
    if (result.outcome != WavConverter::Outcome::Done || result.converted != int(rows.Size())) {
        error = QStringLiteral("conversion failed: ") + result.reason;
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

// Converting 8 one-minute recordings (3,000 frames each) with the window's converter, on
// state.range(0) simulated dongles (pseudo-terminals, 460,800 baud, 2 ms chip time): one
// recording per dongle at a time.
void BM_ConvertEightMinutesOnDongles(benchmark::State& state) {
    QTemporaryDir home;
    const RecordTable rows = WriteRecordings(home, std::vector<int>(8, 3000));
    QString error;
    const auto dongles = StartDongles(int(state.range(0)), error);
    if (dongles.empty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        seconds = ConvertAll(home, rows, error);
        if (seconds < 0) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    qunsetenv("QUORVANE_VOCODER");
    state.counters["seconds"] = seconds;
    state.counters["x_real_time"] = 8 * 60.0 / seconds;
}
BENCHMARK(BM_ConvertEightMinutesOnDongles)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"dongles"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

// When n vocoders that each take the next recording as they come free finish, in the lengths'
// units, handing the recordings out in the given order.
double Makespan(const std::vector<int>& lengths, int n) {
    std::vector<double> freeAt(size_t(n), 0);
    for (int length : lengths)
        *std::min_element(freeAt.begin(), freeAt.end()) += length;
    return *std::max_element(freeAt.begin(), freeAt.end());
}

// Twelve recordings of 4 to 36 seconds (180 s in all, the longest last in the list) on one, two
// and four dongles in one run: the time on n against the time on one, beside the bound that no
// order beats (the longest recording, or an even share, whichever is longer) and what handing
// them out in list order or longest first, or following the plan the conversion makes, would
// give if every second of voice took the same.
void BM_ConvertMixedLengthsOnSeveralDongles(benchmark::State& state) {
    const std::vector<int> seconds = {8, 12, 10, 16, 6, 24, 14, 18, 4, 20, 12, 36};
    std::vector<int> frames;
    for (int s : seconds)
        frames.push_back(s * 50);
    const double total = std::accumulate(seconds.begin(), seconds.end(), 0.0);
    const double longest = *std::max_element(seconds.begin(), seconds.end());
    QTemporaryDir home;
    const RecordTable rows = WriteRecordings(home, frames);
    for (auto _ : state) {
        std::map<int, double> took;
        for (int n : {1, 2, 4}) {
            QString error;
            const auto dongles = StartDongles(n, error);
            took[n] = dongles.empty() ? -1 : ConvertAll(home, rows, error);
            if (took[n] < 0) {
                state.SkipWithError(error.toStdString().c_str());
                qunsetenv("QUORVANE_VOCODER");
                return;
            }
        }
        state.SetIterationTime(took[1] + took[2] + took[4]);
        state.counters["one_s"] = took[1];
        for (int n : {2, 4}) {
            state.counters["ratio_" + std::to_string(n)] = took[n] / took[1];
            state.counters["bound_" + std::to_string(n)] = std::max(longest, total / n) / total;
            std::vector<int> sorted = seconds;
            std::sort(sorted.rbegin(), sorted.rend());
            state.counters["list_order_model_" + std::to_string(n)] = Makespan(seconds, n) / total;
            state.counters["longest_first_model_" + std::to_string(n)] =
                Makespan(sorted, n) / total;
            // The plan the conversion follows, if every second of voice took the same.
            std::vector<int64_t> sizes(seconds.begin(), seconds.end());
            std::vector<int> all(seconds.size());
            std::iota(all.begin(), all.end(), 0);
            double planned = 0;
            for (const std::vector<int>& lane : WavConverterPlan::Make(all, sizes, n)) {
                double load = 0;
                for (int row : lane)
                    load += seconds[size_t(row)];
                planned = std::max(planned, load);
            }
            state.counters["plan_model_" + std::to_string(n)] = planned / total;
        }
    }
    qunsetenv("QUORVANE_VOCODER");
}
BENCHMARK(BM_ConvertMixedLengthsOnSeveralDongles)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

} // namespace
