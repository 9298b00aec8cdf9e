// PC playback in the main window, shown (offscreen), on a wave output paced like a sound card:
// the CPU time of the whole process while a 60-second recording plays, and how soon Pause
// silences the output.
#include "BenchSupport.h"
#include "WindowBenchSupport.h"
#include "audio/QtWaveOut.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/WavPaths.h"
#include "device/Bytes.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "sim/SimulatedRadio.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

using namespace QuorvaneDlgIds;

namespace {

// A catalogue of one DMR recording of the given length in 60 ms units (27 per 60 ms), and its
// WAV file of that many seconds, so playback needs no decoder.
QString WriteOneRecording(const QString& dir, uint32_t length, qint64 wavBytes) {
    CatalogueImage image;
    image.m_radioInfo.fill(0xFF);
    for (size_t i = 104; i <= 106; ++i)
        image.m_radioInfo[i] = 0; // DMR
    image.m_radioInfo[107] = 3;
    std::span<uint8_t> slot(image.m_folderIndex.data(), 32);
    WriteU32(slot, 0, 1);
    WriteU16(slot, 12, 1);
    const QString name = QStringLiteral("dayA");
    for (int i = 0; i < name.size(); ++i)
        WriteU16(slot, 14 + 2 * size_t(i), name[i].unicode());
    WriteU16(slot, 14 + 2 * size_t(name.size()), 0);
    std::array<uint8_t, 64> header{};
    WriteU32(header, 0, 0x10000000);
    WriteU32(header, 4, length);
    WriteU16(header, 8, 0xFFFF);
    WriteU16(header, 56, uint16_t(8 << 11));
    WriteU16(header, 58, uint16_t((24 << 9) | (5 << 5) | 1));
    const QString path = dir + QStringLiteral("/one.qvx");
    QvxWriter w;
    w.Create(path, image.m_radioInfo, std::span(image.m_folderIndex).first(32768));
    w.AppendEntry(image.Slot(0), header);
    w.Close();

    const QString wav =
        WavPath(dir, image.GetDeviceId(), name, image.Decoder().GetTimeName(header));
    QDir().mkpath(QFileInfo(wav).absolutePath());
    QFile file(wav);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(44 + wavBytes, '\x01'));
    return path;
}

// Runs the event loop, asleep between events, until done() holds (checked every 100 ms).
void WaitFor(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(100);
    if (!done())
        loop.exec();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct PlayingWindow {
    BenchHome home;
    SilentPrompter prompter;
    SimulatedRadio radio{SimRadioImage()};
    RecordingWaveOut out{WaveOut::kBytesPerSecond};
    std::unique_ptr<CQuorvaneDlg> dlg;

    // soundCard: play on it instead of the paced recording output.
    explicit PlayingWindow(int seconds, WaveOut* soundCard = nullptr) {
        EnsureApplication();
        prompter.path = WriteOneRecording(home.dir.path(), uint32_t(seconds) * 450,
                                          qint64(seconds) * WaveOut::kBytesPerSecond);
        dlg =
            std::make_unique<CQuorvaneDlg>(prompter, radio, nullptr, soundCard ? soundCard : &out);
        dlg->show();
        dlg->OnOpenFile();
        WaitFor([&] { return !dlg->IsWorkerRunning() && dlg->RecordModel()->rowCount() > 0; });
        QCoreApplication::processEvents();
        static_cast<QComboBox*>(dlg->Control(IDC_PLAY_TYPE))->setCurrentIndex(1); // on the PC
    }
    ~PlayingWindow() { dlg->OnExit(); }
};

// The process's CPU time over the playback, as a share of one core.
void MeasurePlayback(benchmark::State& state, WaveOut* soundCard) {
    double cpuPercent = 0, wallSeconds = 0;
    for (auto _ : state) {
        PlayingWindow w(60, soundCard);
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        w.dlg->OnPlay();
        WaitFor([&] { return !w.dlg->IsWorkerRunning(); });
        wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpuPercent = (CpuSeconds() - cpu0) / wallSeconds * 100;
        if (!soundCard)
            state.counters["played_s"] = double(w.out.PlayedBytes()) / WaveOut::kBytesPerSecond;
        state.SetIterationTime(wallSeconds);
    }
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
    state.counters["wall_s"] = wallSeconds;
}

void BM_PcPlaybackCpuOfSixtySeconds(benchmark::State& state) {
    MeasurePlayback(state, nullptr);
}
BENCHMARK(BM_PcPlaybackCpuOfSixtySeconds)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The same through Qt Multimedia, where the machine has an audio output.
void BM_PcPlaybackCpuOfSixtySecondsOnTheSoundCard(benchmark::State& state) {
    EnsureApplication();
    if (const QString why = QtWaveOut::CheckDefaultDevice(); !why.isEmpty()) {
        state.SkipWithError(why.toUtf8().constData());
        for (auto _ : state) {
        }
        return;
    }
    QtWaveOut soundCard;
    MeasurePlayback(state, &soundCard);
}
BENCHMARK(BM_PcPlaybackCpuOfSixtySecondsOnTheSoundCard)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_PcPauseToSilence(benchmark::State& state) {
    using Clock = RecordingWaveOut::Clock;
    double worstMs = 0, totalMs = 0;
    int pauses = 0;
    for (auto _ : state) {
        PlayingWindow w(60);
        for (int i = 0; i < 20; ++i) {
            w.dlg->OnPlay(); // the first plays, the others resume
            WaitFor([&] { return w.out.PlayedBytes() > 0 && !w.out.IsPaused(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Clock::time_point t0 = Clock::now();
            w.dlg->OnPause();
            while (w.out.SilencedAt() < t0)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            const double ms =
                std::chrono::duration<double, std::milli>(w.out.SilencedAt() - t0).count();
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
            ++pauses;
            WaitFor([&] { return !w.dlg->IsWorkerRunning(); });
        }
        w.dlg->OnStop();
    }
    state.counters["mean_ms"] = totalMs / pauses;
    state.counters["max_ms"] = worstMs;
    state.counters["pauses"] = pauses;
}
BENCHMARK(BM_PcPauseToSilence)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
