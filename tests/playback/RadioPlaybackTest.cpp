#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "support/PlaybackFixtures.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"

#include "app/LoadLanguage.h"
#include "catalogue/WavPaths.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using Engine = PlaybackEngine;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kStatus{0xA2, 0x40}, kBegin{0x91, 0x40}, kContinue{0x91, 0x41}, kStop{0x91, 0x42},
    kPause{0x91, 0x43};

class RadioHost : public PlaybackHost {
  public:
    PostQueue window;
    std::vector<bool> checked;
    std::map<int, QStringList> status;
    QStringList errors;
    std::vector<Layout> layouts;

    void Post(std::function<void()> f) override { window.Post(std::move(f)); }
    bool IsChecked(int row) const override { return checked[size_t(row)]; }
    void ShowError(const QString& text) override {
        window.Post([this, text] { errors << text; });
    }
    void ClearPlayStatus() override {}
    void SetPlayStatus(int row, const QString& text) override { status[row] << text; }
    void SetConvertedText(int, const QString&) override {}
    void UpdateConvertedState(int, bool) override {}
    void ApplyLayout(Layout layout) override { layouts.push_back(layout); }
    void ProcessPending() override { window.Pump(); }
    QString Status(int row) { return status[row].isEmpty() ? QString() : status[row].back(); }
};

QString Text(const char* key) {
    return theLanguage.GetString(QString::fromLatin1(key));
}

// The radio, its channel and the engine. Virtual time moves on with every sleep, except while
// hold() is true: then the worker sits in its wait (a real millisecond at a time) until a Pause
// or a Stop from the test's thread ends it.
struct RadioRig {
    TestHome home;
    SimRig sim{SimRadioImage{}};
    RadioHost host;
    RecordingWaveOut out{WaveOut::kBytesPerSecond}; // a refill stays out for seconds
    std::atomic<int> state{Engine::TASK_IDLE};
    std::atomic<uint32_t> now{0};
    std::atomic<bool> held{false};
    std::function<bool()> hold;
    std::unique_ptr<Engine> engine;
    RecordTable rows;
    bool dpmr = false;

    RadioRig() {
        PlaybackClock clock;
        clock.pollMs = 500;
        clock.tickCount = [this] { return now.load(); };
        clock.sleep = [this](uint32_t ms) {
            if (hold && hold()) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            now += ms;
        };
        engine = std::make_unique<Engine>(state, host, out, theLanguage, nullptr, clock);
        engine->SetRadioChannel(sim.usb.get());
    }
    SimBehaviour& Knobs() { return sim.radio->Behaviour(); }
    // A recording file of the given total length (header included); returns its voice bytes.
    QByteArray AddRow(qsizetype fileLength, bool tick = true) {
        const QString timeName =
            QStringLiteral("202501010800%1").arg(rows.Size(), 2, 10, QChar('0'));
        rows.Append({"dayA", "text", timeName, "1.00", "RX", "Group", "1", "2"});
        host.checked.push_back(tick);
        const QString path = RecordingPath(home.File("DEV"), "dayA", timeName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray bytes = Samples(fileLength);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return bytes.mid(64);
    }
    bool Start() {
        return engine->Play(Engine::TASK_PLAY_RADIO,
                            {rows, home.File("DEV"), home.Path(), "DEV", dpmr});
    }
    // Play pressed, the worker run to its end on this thread, the window caught up.
    void Play() {
        ASSERT_TRUE(Start());
        engine->PlayThreadProc();
        state = Engine::TASK_IDLE;
        host.window.Pump();
    }
    // Play on a worker thread until it sits in a held wait, then the window's command.
    void PlayThenWhileHeld(const std::function<void()>& command) {
        ASSERT_TRUE(Start());
        held = false;
        std::thread worker([this] {
            engine->PlayThreadProc();
            state = Engine::TASK_IDLE;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(held) << "the worker never reached a held wait";
        command();
        worker.join();
        host.window.Pump();
        hold = nullptr;
    }
    Bytes Audio() const {
        Bytes all;
        for (const Bytes& b : sim.radio->AudioBlocks())
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    // The play commands the radio got, without the audio blocks and the connection's commands.
    std::vector<Bytes> PlayCommands() const {
        std::vector<Bytes> out;
        for (const Bytes& c : sim.radio->Commands())
            if (c.size() == 2 && (c == kStatus || c[0] == 0x91))
                out.push_back(c);
        return out;
    }
    size_t Count(const Bytes& command) const {
        const auto all = sim.radio->Commands();
        return size_t(std::count(all.begin(), all.end(), command));
    }
};

} // namespace

TEST(RadioPlayback, RadioReceivesEachFileInBlocksOfTwentyVoiceUnits) {
    struct Case {
        bool dpmr;
        qsizetype dataLength;
    } cases[] = {{false, 540 * 2 + 100}, {false, 540 * 3}, {true, 720 + 5}, {true, 720 * 2}};
    for (const Case& c : cases) {
        RadioRig rig;
        rig.dpmr = c.dpmr;
        const QByteArray first = rig.AddRow(64 + c.dataLength);
        rig.AddRow(64 + 10, false);                    // not ticked: not sent
        const QByteArray third = rig.AddRow(64 + 108); // whole units of either type
        rig.Play();
        const size_t block = c.dpmr ? 720 : 540;
        const QByteArray sent = first + third;
        EXPECT_EQ(rig.Audio(), Bytes(sent.begin(), sent.end())) << c.dataLength;
        const auto blocks = rig.sim.radio->AudioBlocks();
        const size_t firstBlocks = size_t(c.dataLength) / block + 1;
        ASSERT_EQ(blocks.size(), firstBlocks + 1);
        for (size_t i = 0; i + 1 < firstBlocks; ++i)
            EXPECT_EQ(blocks[i].size(), block);
        EXPECT_EQ(blocks[firstBlocks - 1].size(), size_t(c.dataLength) % block);
        if (c.dataLength % qsizetype(block) == 0) {
            const auto commands = rig.sim.radio->Commands();
            EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{0xD8, 0x00, 0x00}),
                      commands.end());
        }
        EXPECT_EQ(rig.Count(kBegin), 2u);
        EXPECT_EQ(rig.PlayCommands().back(), kStop);
        EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
        EXPECT_TRUE(rig.host.Status(1).isEmpty());
        EXPECT_EQ(rig.host.Status(2), Text("IDS_PROMPT_PLAYED"));
        EXPECT_EQ(rig.host.layouts, std::vector{PlaybackHost::Layout::Idle});
        EXPECT_TRUE(rig.host.errors.isEmpty());
        EXPECT_TRUE(rig.sim.radio->IsOpen()); // a normal end leaves the device open
    }
}

TEST(RadioPlayback, ProgressIsFilePositionOverFileLength) {
    RadioRig rig;
    rig.AddRow(64 + 540);
    rig.Play();
    EXPECT_EQ(rig.host.status[0],
              (QStringList{Text("IDS_PROMPT_PLAY"), "100.00%", "100%", Text("IDS_PROMPT_PLAYED")}));
    EXPECT_EQ(rig.sim.radio->AudioBlocks().size(), 2u); // the full block, then an empty one
}

TEST(RadioPlayback, FileShorterThanItsHeaderSendsOneEmptyBlock) {
    RadioRig rig;
    rig.AddRow(40);
    rig.Play();
    ASSERT_EQ(rig.sim.radio->AudioBlocks().size(), 1u);
    EXPECT_TRUE(rig.sim.radio->AudioBlocks()[0].empty());
    EXPECT_TRUE(rig.host.status[0].contains("100%"));
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
}

TEST(RadioPlayback, PauseAfterLastBlockThenResumeSendsNoAudioForThatRow) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    rig.Knobs().pendingDrain = 0; // still playing what it got when Pause comes
    rig.hold = [&] { return rig.sim.radio->AudioBlocks().size() == 1; };
    rig.PlayThenWhileHeld([&] { rig.engine->Pause(); });
    EXPECT_EQ(rig.PlayCommands().back(), kPause);
    EXPECT_TRUE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->ResumeOffset(), 64u);
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PAUSE"));
    EXPECT_EQ(rig.host.layouts, std::vector{PlaybackHost::Layout::Playing});

    rig.sim.radio->ClearRecord();
    rig.Knobs().pendingDrain = 4096;
    rig.Play();
    EXPECT_EQ(rig.PlayCommands(),
              (std::vector<Bytes>{kStatus, kContinue, kBegin, kStatus, kStatus, kStop}));
    EXPECT_TRUE(rig.sim.radio->AudioBlocks().empty());
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
    EXPECT_FALSE(rig.engine->IsPaused());
}

TEST(RadioPlayback, PauseWithNothingQueuedPausesNothing) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    rig.Knobs().readiness = {0, 0, 0};
    rig.hold = [] { return true; }; // held in the first readiness wait
    rig.PlayThenWhileHeld([&] { rig.engine->Pause(); });
    EXPECT_EQ(rig.Count(kPause), 0u);
    EXPECT_FALSE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->ResumeRow(), 0);
    EXPECT_TRUE(rig.sim.radio->AudioBlocks().empty());
}

TEST(RadioPlayback, LaterRecordingPausedBeforeItsFirstBlockCountsAsSent) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    rig.AddRow(64 + 200);
    rig.Knobs().pendingDrain = 0;                        // the first never finishes playing
    rig.Knobs().readiness = std::vector<uint8_t>(11, 1); // block and ten drain polls
    rig.Knobs().readiness.push_back(0);                  // then busy before the second's block
    rig.hold = [&] { return rig.Count(kStatus) >= 12; };
    rig.PlayThenWhileHeld([&] { rig.engine->Pause(); });
    EXPECT_EQ(rig.PlayCommands().back(), kPause);
    EXPECT_EQ(rig.engine->ResumeRow(), 1);
    EXPECT_EQ(rig.engine->ResumeOffset(), 64u);

    rig.sim.radio->ClearRecord();
    rig.Knobs().pendingDrain = 4096;
    rig.Play();
    EXPECT_TRUE(rig.sim.radio->AudioBlocks().empty());
    EXPECT_EQ(rig.Count(kContinue), 1u);
    EXPECT_EQ(rig.host.Status(1), Text("IDS_PROMPT_PLAYED"));
}

TEST(RadioPlayback, RadioThatNeverDrainsIsMarkedPlayedAfterTenPolls) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    rig.Knobs().pendingDrain = 0;
    rig.Play();
    EXPECT_EQ(rig.Count(kStatus), 1u + 10u);
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
    EXPECT_EQ(rig.now.load(), 10u * 2000u);
}

TEST(RadioPlayback, BusyForTenPollsAndAnalogModeFail) {
    struct Case {
        bool analog;
        const char* message;
        size_t polls;
    } cases[] = {{false, "IDS_PROMPT_PLAYFAILED", 10}, {true, "IDS_PROMPT_CURANALOG", 1}};
    for (const Case& c : cases) {
        RadioRig rig;
        rig.AddRow(64 + 100);
        rig.AddRow(64 + 100);
        rig.Knobs().readiness = std::vector<uint8_t>(10, 0);
        rig.Knobs().analog = c.analog;
        rig.Play();
        EXPECT_EQ(rig.host.errors, QStringList{Text(c.message)});
        EXPECT_EQ(rig.Count(kStatus), c.polls);
        EXPECT_TRUE(rig.host.Status(0).isEmpty());
        EXPECT_TRUE(rig.host.status[1].isEmpty());
        EXPECT_TRUE(rig.sim.radio->AudioBlocks().empty());
        EXPECT_EQ(rig.Count(Bytes{0x91, 0x05}), 1u);
        EXPECT_FALSE(rig.sim.radio->IsOpen());
        EXPECT_FALSE(rig.engine->IsPaused());
        EXPECT_TRUE(rig.host.layouts.empty()); // the playing layout stays until Stop
    }
}

TEST(RadioPlayback, TransferFailureAtEveryStepIsAPlayFailure) {
    RadioRig reference;
    reference.AddRow(64 + 100);
    reference.Play();
    const auto counters = reference.sim.radio->GetCounters();
    const int transfers = int(counters.downloads + counters.uploads);
    ASSERT_GE(transfers, 6);
    for (int n = 1; n <= transfers; ++n) {
        RadioRig rig;
        rig.AddRow(64 + 100);
        rig.Knobs().failTransfer = n;
        rig.Play();
        EXPECT_EQ(rig.host.errors, QStringList{Text("IDS_PROMPT_PLAYFAILED")}) << n;
        EXPECT_FALSE(rig.sim.radio->IsOpen()) << n;
        EXPECT_TRUE(rig.host.layouts.empty()) << n;
    }
}

// A radio that asks for seconds after every command: the failure says it is not answering in
// time, as the other radio commands do.
TEST(RadioPlayback, ARadioTooSlowToAnswerIsToldAsSuch) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    rig.Knobs().pollTimeoutMs = 9000;
    rig.Play();
    EXPECT_EQ(rig.host.errors,
              QStringList{Text("IDS_PROMPT_PLAYFAILED") + "\n\n" + Text("IDS_PROMPT_NOTINTIME")});
    EXPECT_FALSE(rig.sim.radio->IsOpen());
}

TEST(RadioPlayback, PauseAndStopInsideARealPollWaitNeverShareTheChannel) {
    for (const bool stop : {false, true}) {
        RadioRig rig;
        rig.AddRow(64 + 2000);
        PlaybackClock clock = PlaybackClock::System();
        rig.engine->SetClock(clock); // the worker really sleeps in its 2-second waits
        rig.Knobs().readiness = {1, 0, 0, 0};
        rig.Knobs().pendingDrain = 0;
        rig.Knobs().transferDelayUs = 200;
        ASSERT_TRUE(rig.Start());
        std::thread worker([&] {
            rig.engine->PlayThreadProc();
            rig.state = Engine::TASK_IDLE;
        });
        while (rig.Count(kStatus) < 2) // the second answer is busy: the worker waits
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stop)
            rig.engine->Stop();
        else
            rig.engine->Pause();
        worker.join();
        rig.host.window.Pump();
        EXPECT_EQ(rig.sim.radio->GetCounters().overlaps, 0u);
        EXPECT_EQ(rig.PlayCommands().back(), stop ? kStop : kPause);
        EXPECT_EQ(rig.sim.radio->AudioBlocks().size(), 1u);
        EXPECT_EQ(rig.engine->IsPaused(), !stop);
        EXPECT_EQ(rig.host.Status(0), Text(stop ? "IDS_PROMPT_PLAYSTOPPED" : "IDS_PROMPT_PAUSE"));
        EXPECT_TRUE(rig.host.errors.isEmpty());
    }
}

// Stop says which recording it cut short: the one the radio was being sent or was sounding
// shows "Stopped", the one it had played before keeps "Played", later ones stay empty. A stop
// while paused marks the paused row.
TEST(RadioPlayback, AStoppedRowSaysStoppedAndAPlayedOneKeepsPlayed) {
    for (const bool paused : {false, true}) {
        RadioRig rig;
        for (int i = 0; i < 3; ++i)
            rig.AddRow(64 + 2000);
        // The first row is sent and drained (two status polls of four sleeps each), then the
        // worker is held in the drain wait of the second.
        std::atomic<int> sleeps{0};
        rig.hold = [&] { return ++sleeps > 8 + 4; };
        rig.PlayThenWhileHeld([&] {
            if (paused) {
                rig.engine->Pause();
                rig.host.window.Pump();
                ASSERT_EQ(rig.host.Status(1), Text("IDS_PROMPT_PAUSE"));
            }
            rig.engine->Stop();
        });
        EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED")) << paused;
        EXPECT_EQ(rig.host.Status(1), Text("IDS_PROMPT_PLAYSTOPPED")) << paused;
        EXPECT_TRUE(rig.host.status[2].isEmpty()) << paused;
        EXPECT_EQ(rig.PlayCommands().back(), kStop);
    }
}

TEST(RadioPlayback, StopForgetsTheLastRefillOfThePcOutput) {
    RadioRig rig;
    rig.AddRow(64 + 2000);
    WriteWav(rig.home.File("left.wav"), 200000);
    ASSERT_TRUE(rig.engine->Player().StartWavePlayback(rig.home.File("left.wav")));
    for (int i = 0; i < 5000 && rig.engine->Player().LastRead() == 0; ++i) {
        rig.host.window.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rig.engine->Player().LastRead(), 65536);
    rig.Knobs().readiness = {1, 0, 0};
    rig.hold = [] { return true; };
    rig.PlayThenWhileHeld([&] { rig.engine->Stop(); });
    EXPECT_EQ(rig.PlayCommands().back(), kStop);
    EXPECT_EQ(rig.engine->Player().LastRead(), 0);
}

TEST(RadioPlayback, PlayOnTheRadioAfterAPauseOnThePcLetsThePausedOutputGo) {
    RadioRig rig;
    rig.AddRow(64 + 100);
    const QString timeName = rig.rows.Text(0, RecordTable::ColTimeName).toString();
    WriteWav(WavPath(rig.home.Path(), "DEV", "dayA", timeName), 200000);
    auto playOnPc = [&](bool pauseIt) {
        ASSERT_TRUE(rig.engine->Play(Engine::TASK_PLAY_PC,
                                     {rig.rows, rig.home.File("DEV"), rig.home.Path(), "DEV"}));
        rig.held = false;
        rig.hold = [pauseIt] { return pauseIt; }; // held in its progress loop until the pause
        std::thread worker([&] {
            rig.engine->PlayThreadProc();
            rig.state = Engine::TASK_IDLE;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pauseIt && !rig.held && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(rig.held.load(), pauseIt) << "the worker never reached its progress loop";
        if (pauseIt)
            rig.engine->Pause();
        worker.join();
        rig.host.window.Pump();
        rig.hold = nullptr;
    };
    playOnPc(true);
    ASSERT_TRUE(rig.out.IsPaused());

    rig.Play(); // resumed on the radio: the row counts as sent there
    EXPECT_FALSE(rig.out.IsOpen());
    EXPECT_FALSE(rig.engine->IsPaused());

    playOnPc(false);
    EXPECT_EQ(rig.out.Opens(), 2);
    EXPECT_FALSE(rig.out.IsPaused()); // the next PC playback sounds
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
}

TEST(SimulatedRadio, RefusesATransferWhileAnotherThreadsTransferIsUnderWay) {
    SimRig rig{SimRadioImage{}};
    rig.usb->FindDevice();
    ASSERT_TRUE(rig.usb->OpenDevice());
    DfuLibrary::Handle handle = nullptr;
    // Opened again on this thread to get the live handle the channel uses.
    ASSERT_EQ(rig.radio->Open(SimulatedRadio::kDevicePath, &handle), DfuLibrary::kSuccess);
    const uint8_t status[2] = {0xA2, 0x40};
    ASSERT_EQ(rig.radio->Dnload(&handle, status, 2, 0), DfuLibrary::kSuccess);
    std::thread other(
        [&] { EXPECT_NE(rig.radio->Dnload(&handle, status, 2, 0), DfuLibrary::kSuccess); });
    other.join();
    EXPECT_EQ(rig.radio->GetCounters().overlaps, 1u);
    DfuStatus s;
    ASSERT_EQ(rig.radio->Getstatus(&handle, &s), DfuLibrary::kSuccess);
    EXPECT_EQ(s.bState, DfuLibrary::kStateIdle);
    std::thread after(
        [&] { EXPECT_EQ(rig.radio->Dnload(&handle, status, 2, 0), DfuLibrary::kSuccess); });
    after.join();
}
