/*
 * Drives the main window through whole playbacks with a simulated radio, a fake prompter and a
 * wave output that records what it is given. A PlayWindow writes a small catalogue to a temporary
 * home and opens it through the window. A test then puts the audio files in place, picks a
 * destination (0 the radio, 1 the PC, -1 none) and calls the window's handlers directly. Playback
 * runs on a worker that reports back by posted events, so row states can be checked only after the
 * event loop has run. Tests that must catch a playback midway keep real time; others use the
 * virtual clock.
 */
#include "app/LoadLanguage.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/WavPaths.h"
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "support/CatalogueFixtures.h"
#include "support/FakePrompter.h"
#include "support/PlaybackFixtures.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

using namespace QuorvaneDlgIds;

using Dlg = CQuorvaneDlg;

namespace {

// A window on a catalogue of one folder whose recordings last the given lengths (27 length
// units are 60 ms on a DMR radio), with a recording wave output.
struct PlayWindow {
    // Declaration order matters here: the window holds on to the prompter, the radio and the
    // output, and members are destroyed in reverse, so it goes before all three.
    TestHome home;
    FakePrompter prompter;
    SimRig rig{Options(RadioBuildOptions::Model::Dmr3, 1, 1)};
    RecordingWaveOut out;
    std::unique_ptr<Dlg> dlg;
    // Atomic because the worker advances it from the clock's sleep.
    std::atomic<uint32_t> virtualNow{0};

    explicit PlayWindow(std::initializer_list<uint32_t> lengths) {
        dlg = std::make_unique<Dlg>(prompter, *rig.radio, nullptr, &out);
        // The channel's waits cost no time, so the radio's timeouts don't slow a test that isn't
        // about them.
        dlg->Channel().SetSleep([](uint32_t) {});
        auto image = std::make_unique<CatalogueImage>();
        image->m_radioInfo = MakeInfo(false, 3);
        PutSlot(*image, 0, 1, 1, "dayA");
        QvxWriter w;
        w.Create(home.File("cat.qvx"), image->m_radioInfo,
                 std::span(image->m_folderIndex).first(32768));
        unsigned minute = 0;
        for (uint32_t length : lengths) {
            HeaderFields h;
            h.start = 0x10000000;
            h.length = length;
            // The minute sets the recordings apart: WavOf builds a path from the row's time name,
            // and rows sharing one would share a WAV file.
            h.minute = minute++;
            w.AppendEntry(image->Slot(0), MakeHeader(h));
        }
        w.Close();
        // The prompter answers the file dialog with this path, so it has to be set before
        // OnOpenFile.
        prompter.openPath = home.File("cat.qvx");
        dlg->OnOpenFile();
        Settle(*dlg);
    }
    // Time that moves on as fast as the worker sleeps, once the window has handled everything
    // the worker posted (the refills among it), as it would have in real time.
    void UseVirtualTime() {
        PlaybackClock clock;
        clock.tickCount = [this] { return virtualNow.load(); };
        // The empty call is queued behind whatever the worker has already posted and blocks the
        // worker until the window has run it. It would deadlock if called on the window's own
        // thread, and the window must be taking events while the worker sleeps.
        clock.sleep = [this](uint32_t ms) {
            QMetaObject::invokeMethod(
                dlg.get(), [] {}, Qt::BlockingQueuedConnection);
            virtualNow += ms;
        };
        dlg->Playback().SetClock(clock);
    }
    // The row must exist, and the path depends on the catalogue now open, so ask for it again
    // after opening another.
    QString WavOf(int row) const {
        const RecordTable& rows = dlg->RecordModel()->Rows();
        return WavPath(home.Path(), dlg->Image().GetDeviceId(), "dayA",
                       rows.Text(size_t(row), RecordTable::ColTimeName).toString());
    }
    QString Status(int row) const {
        return dlg->RecordModel()->index(row, RecordListModel::kStatusColumn).data().toString();
    }
    void ChooseDestination(int index) {
        static_cast<QComboBox*>(dlg->Control(IDC_PLAY_TYPE))->setCurrentIndex(index);
    }
    // Runs the window until the row shows a play state.
    void WaitForStatus(int row) {
        // Gives up silently after 10 seconds; the caller's next check then fails on the missing
        // state instead of the test hanging.
        QElapsedTimer timer;
        timer.start();
        while (Status(row).isEmpty() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

QString Text(const char* key) {
    return theLanguage.GetString(QString::fromLatin1(key));
}

} // namespace

TEST(PlaybackWindow, PlaysTheTickedRowsOnThePcAndReturnsToTheIdleLayout) {
    PlayWindow w({450, 450, 900});
    ASSERT_EQ(w.dlg->RecordModel()->rowCount(), 3);
    // The row about to be unticked gets a WAV too, so its empty state can come only from the tick
    // and not from a missing file.
    for (int row = 0; row < 3; ++row)
        WriteWav(w.WavOf(row), 8000);
    w.dlg->RecordModel()->setData(w.dlg->RecordModel()->index(1, 0), Qt::Unchecked,
                                  Qt::CheckStateRole);
    w.UseVirtualTime();
    w.ChooseDestination(1);
    w.dlg->OnPlay();
    // Checked before any event is handled: OnPlay itself switches the layout, without waiting for
    // the worker.
    EXPECT_FALSE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // the playing layout
    EXPECT_FALSE(w.dlg->Control(IDC_PLAY_TYPE)->isEnabled());
    EXPECT_TRUE(w.dlg->Control(IDC_PAUSE)->isEnabled());
    Settle(*w.dlg);
    EXPECT_EQ(w.Status(0), Text("IDS_PROMPT_PLAYED"));
    EXPECT_EQ(w.Status(1), QString());
    EXPECT_EQ(w.Status(2), Text("IDS_PROMPT_PLAYED"));
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // the idle layout
    EXPECT_TRUE(w.dlg->Control(IDC_PLAY_TYPE)->isEnabled());
    // Both recordings share one opening of the output. The amount queued follows the WAV files,
    // not the catalogue: row 2 has twice the length of row 0 (900 units, 2 s, against 450, 1 s),
    // yet each adds 8000.
    EXPECT_EQ(w.out.Opens(), 1);
    EXPECT_EQ(w.out.Queued().size(), 2 * 8000);
    EXPECT_TRUE(w.prompter.Messages().empty());
}

TEST(PlaybackWindow, NoTickedRowSaysSoAndPlaysNothingOnEitherDestination) {
    PlayWindow w({450, 450});
    WriteWav(w.WavOf(0), 8000);
    w.dlg->RecordModel()->SetAllChecked(false);
    for (int destination : {0, 1}) {
        w.ChooseDestination(destination);
        w.dlg->OnPlay();
        EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE) << destination;
        EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled())
            << destination; // still the idle layout
    }
    Settle(*w.dlg);
    // One message for each of the two destinations tried.
    EXPECT_EQ(w.prompter.Texts(),
              QStringList(2, "No recording is ticked: tick the recordings to play in the list "
                             "first."));
    EXPECT_EQ(w.out.Opens(), 0);
    EXPECT_EQ(w.Status(0), QString());
}

TEST(PlaybackWindow, NoDestinationPlaysNothingAndKeepsThePlayingLayoutUntilStop) {
    PlayWindow w({450});
    // Index -1 clears the combo box's selection.
    w.ChooseDestination(-1);
    w.dlg->OnPlay();
    Settle(*w.dlg);
    // The task is idle while the playing layout stays, so OnStop has to restore the layout even
    // with no playback to end.
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_EQ(w.Status(0), QString());
    EXPECT_FALSE(w.dlg->Control(IDC_REFRESH)->isEnabled());
    w.dlg->OnStop();
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled());
}

TEST(PlaybackWindow, DecodeFailureShowsItsReasonOnce) {
    PlayWindow w({450, 450}); // no recording files were exported
    w.UseVirtualTime();
    w.ChooseDestination(1);
    w.dlg->OnPlay();
    Settle(*w.dlg);
    const auto messages = w.prompter.Messages();
    // Both rows are ticked and neither has a file, but the first failure ends the playback, so row
    // 1 is never reached and one message is shown.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(Text("IDS_PROMPT_DECODEFAILED") + "\n"));
    EXPECT_TRUE(messages[0].text.contains("recording"));
    EXPECT_EQ(messages[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(w.Status(1), QString());
    EXPECT_EQ(w.dlg->RecordModel()->index(0, RecordListModel::kConvertedColumn).data(),
              Text("IDS_PROMPT_NOTCONVERTED"));
    // The output opened while the decoder started, and the failure closed it again.
    EXPECT_EQ(w.out.Opens(), 1);
    EXPECT_FALSE(w.out.IsOpen());
    // It ends as a stop does: Open File, Connect and Refresh are back without pressing Stop.
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_FALSE(w.dlg->Playback().IsPaused());
    for (const int id : {IDC_OPEN_FILE, IDC_CONNECT, IDC_REFRESH})
        EXPECT_TRUE(w.dlg->Control(id)->isEnabled()) << id;
}

TEST(PlaybackWindow, StopWhilePausedOnThePcReleasesTheOutputAndSendsNothingToTheRadio) {
    PlayWindow w({27000}); // a minute
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    w.prompter.openPath = w.home.File("cat.qvx");
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    // Long audio on the real clock keeps the playback under way until the pause arrives.
    WriteWav(w.WavOf(0), 200000);
    w.ChooseDestination(1);
    w.dlg->OnPlay();
    // Settle would let the playback run to its end, so this waits only for the first row state.
    w.WaitForStatus(0);
    w.dlg->OnPause();
    Settle(*w.dlg);
    ASSERT_TRUE(w.dlg->Playback().IsPaused());
    EXPECT_EQ(w.Status(0), Text("IDS_PROMPT_PAUSE"));
    EXPECT_TRUE(w.out.IsPaused());
    EXPECT_FALSE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // still the playing layout

    // Counted after the pause, so a difference could come only from the stop.
    const size_t commands = w.rig.radio->Commands().size();
    w.dlg->OnStop();
    Settle(*w.dlg);
    EXPECT_EQ(w.rig.radio->Commands().size(), commands);
    EXPECT_FALSE(w.out.IsOpen());
    EXPECT_FALSE(w.dlg->Playback().Player().IsWaveFileOpen());
    EXPECT_FALSE(w.dlg->Playback().IsPaused());
    EXPECT_EQ(w.Status(0), Text("IDS_PROMPT_PLAYSTOPPED"));
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled());
}

TEST(PlaybackWindow, PauseAndStopOnTheRadioWaitForTheWorkerInItsPollWaitThenTalkToTheRadio) {
    PlayWindow w({27000});
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    w.prompter.openPath = w.home.File("cat.qvx");
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    const QString timeName =
        w.dlg->RecordModel()->Rows().Text(0, RecordTable::ColTimeName).toString();
    const QString recording = RecordingPath(w.dlg->Image().m_strDataDir, "dayA", timeName);
    QDir().mkpath(QFileInfo(recording).absolutePath());
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 + 2000, 'v'));
    file.close();
    SimulatedRadio& radio = *w.rig.radio;
    radio.Behaviour().readiness = {1, 0, 0, 0}; // the first block, then busy: a 2-second wait
    radio.Behaviour().pendingDrain = 0;         // still sounding that block
    // Drops the commands of the connection, so the status requests counted below belong to the
    // playback.
    radio.ClearRecord();
    const std::vector<uint8_t> status{0xA2, 0x40}, pause{0x91, 0x43}, stop{0x91, 0x42};
    auto statusRequests = [&] {
        // Counts in a single copy, since the worker may add commands meanwhile.
        const auto all = radio.Commands();
        return std::count(all.begin(), all.end(), status);
    };

    w.ChooseDestination(0);
    w.dlg->OnPlay();
    QElapsedTimer timer;
    timer.start();
    // The first status request is answered ready and lets one block go; the second is answered
    // busy, which puts the worker in its wait.
    while (statusRequests() < 2 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(statusRequests(), 2) << "the worker never reached its poll wait";
    // From here the radio asks for 300 ms after every command: the pause and the stop take it on
    // the worker while the window's events flow.
    radio.Behaviour().pollTimeoutMs = 300;
    // Replaces the fixture's empty sleep: with that one the 300 ms would pass at once and the
    // timer below might never fire during a command.
    w.dlg->Channel().SetSleep(
        [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    int exchangesSeen = 0;
    QTimer tick;
    // Runs on the window's thread, so it can count only if OnPause and OnStop keep handling events
    // while they wait; 300 ms leaves room for about 30 ticks.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        exchangesSeen += w.dlg->TaskState() == Dlg::TASK_RADIO_COMMAND ? 1 : 0;
    });
    tick.start(10);
    w.dlg->OnPause();
    // Reads the count and resets it, so the stop is judged on its own ticks. No Settle is needed:
    // OnPause returns once the exchange is over.
    EXPECT_GT(std::exchange(exchangesSeen, 0), 0);
    EXPECT_EQ(radio.Commands().back(), pause);
    EXPECT_TRUE(w.dlg->Playback().IsPaused());
    EXPECT_EQ(w.Status(0), Text("IDS_PROMPT_PAUSE"));
    EXPECT_FALSE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // the playing layout

    w.dlg->OnStop();
    EXPECT_GT(exchangesSeen, 0);
    EXPECT_EQ(radio.Commands().back(), stop);
    EXPECT_FALSE(w.dlg->Playback().IsPaused());
    EXPECT_EQ(w.Status(0), Text("IDS_PROMPT_PLAYSTOPPED"));
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // the idle layout
    // Still the single block from before the pause.
    EXPECT_EQ(radio.AudioBlocks().size(), 1u);
    EXPECT_EQ(radio.GetCounters().overlaps, 0u);
    EXPECT_TRUE(w.prompter.Messages().empty());
}

TEST(PlaybackWindow, ClosingDuringAPlaybackStopsItAndWaitsForTheWorker) {
    PlayWindow w({27000});
    WriteWav(w.WavOf(0), 200000);
    w.ChooseDestination(1);
    w.dlg->OnPlay();
    w.WaitForStatus(0);
    // Without a running worker the exit would have nothing to wait for and the checks below would
    // prove nothing.
    ASSERT_TRUE(w.dlg->IsWorkerRunning());
    w.dlg->OnExit();
    // Checked without Settle, so OnExit itself must have waited for the worker.
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_FALSE(w.out.IsOpen());
    EXPECT_FALSE(w.dlg->Playback().Player().IsWaveFileOpen());
    w.dlg.reset();
    QApplication::processEvents(); // nothing posted by the worker reaches the window now
}
