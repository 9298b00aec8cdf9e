#include "app/LoadLanguage.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/WavPaths.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using namespace QuorvaneDlgIds;

using Model = RadioBuildOptions::Model;
using Dlg = CQuorvaneDlg;

namespace {

struct Window {
    FakePrompter prompter;
    SimRig rig;
    std::unique_ptr<Dlg> dlg;
    explicit Window(SimRadioImage image) : rig(std::move(image)) {
        dlg = std::make_unique<Dlg>(prompter, *rig.radio);
        dlg->Channel().SetSleep([](uint32_t) {});
    }
    explicit Window(const RadioBuildOptions& o) : Window(Build(o)) {}
    static SimRadioImage Build(const RadioBuildOptions& o) {
        SimRadioImage image;
        BuildRadioImage(o, image, nullptr);
        return image;
    }
    QStringList Texts() {
        QStringList texts;
        for (const auto& m : prompter.Messages())
            texts << m.text;
        return texts;
    }
};

// The message at the end of an export: how many recordings of how many days, their size and the
// folder.
bool ExportDone(const QString& text, int recordings, int days, const QString& folder) {
    return QRegularExpression(
               QStringLiteral("^Export finished: %1 recordings of %2 day\\(s\\), [0-9.]+ "
                              "(bytes|kB|MB), saved in %3\\.$")
                   .arg(recordings)
                   .arg(days)
                   .arg(QRegularExpression::escape(QDir::toNativeSeparators(folder))))
        .match(text)
        .hasMatch();
}

// What the window says when an export ends before its last recording.
const QRegularExpression
    kStoppedText(QStringLiteral("^The export was stopped: \\d+ of \\d+ recordings saved\\."));

// A connected radio with 80 MB of recordings that answers slowly, so an export can be stopped
// or watched halfway.
RadioBuildOptions BigRadio() {
    RadioBuildOptions o = Options(Model::Dmr2, 4, 100);
    o.recordingBytes = 200000;
    return o;
}

void ConnectSlowly(Window& w, uint32_t delayUs) {
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    w.rig.radio->Behaviour().transferDelayUs = delayUs;
}

// 36 recordings of 100 kB from a radio that takes 300 us a transfer: an export of over a second
// whose rows are far fewer than a full batch.
RadioBuildOptions SlowSmallRadio() {
    RadioBuildOptions o = Options(Model::Dmr2, 2, 18);
    o.recordingBytes = 100000;
    return o;
}

// Runs events until the export has listed a row or ended; true when it is still running.
bool WaitForFirstRow(Window& w) {
    QElapsedTimer timer;
    timer.start();
    while (w.dlg->RecordModel()->rowCount() == 0 && w.dlg->IsWorkerRunning() &&
           timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return w.dlg->IsWorkerRunning() && w.dlg->TaskState() == Dlg::TASK_EXPORT;
}

void ExpectSnapshotIsTheList(const Dlg& dlg) {
    const RecordTable& listed = dlg.RecordModel()->Rows();
    const RecordTable& snapshot = dlg.Snapshot();
    ASSERT_EQ(snapshot.Size(), listed.Size());
    for (size_t r = 0; r < listed.Size(); ++r)
        ASSERT_EQ(snapshot.GetRow(r), listed.GetRow(r)) << r;
}

} // namespace

TEST(ConnectionWindow, ConnectFillsFieldsAndFoldersAndSaysSo) {
    TestHome home;
    Window w(Options(Model::Dmr4, 3, 2));
    w.dlg->OnConnect();
    Settle(*w.dlg);
    EXPECT_EQ(static_cast<QLineEdit*>(w.dlg->Control(IDC_MODEL))->text(), "QV-D400 GPS");
    EXPECT_EQ(static_cast<QLineEdit*>(w.dlg->Control(IDC_LOCAL_ID))->text(), "1000005");
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 3);
    EXPECT_TRUE(w.dlg->Control(IDC_EXPORT)->isEnabled()); // connected layout
    EXPECT_FALSE(w.dlg->Control(IDC_OPEN_FILE)->isEnabled());
    EXPECT_EQ(w.Texts(), QStringList({"The radio is connected."}));
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::None);
    EXPECT_TRUE(w.rig.radio->IsOpen());
}

TEST(ConnectionWindow, FailuresShowTheirMessageAndLeaveTheDeviceClosed) {
    const struct {
        const char* settings;
        int failTransfer;
        bool failOpen;
        std::optional<QString> entry;
        QStringList messages;
    } rows[] = {
        {"recordpassword=1\n",
         0,
         true,
         std::nullopt,
         {"The radio could not be opened. Check that it is switched on, connected by USB and that "
          "you may use the device."}},
        {"recordpassword=1\n", 3, false, std::nullopt, {"Communication with the radio failed."}},
        {"recordpassword=0\n", 0, false, std::nullopt, {"Communication with the radio failed."}},
        {"recordpassword=1\n", 0, false, std::nullopt, {}}, // cancelled prompt: no message
        {"recordpassword=1\n", 0, false, QString("1111"), {"Wrong password."}},
        {"recordpassword=1\n", 17, false, QString("8642"), {"Reading from the radio failed."}},
    };
    for (const auto& r : rows) {
        TestHome home(QString::fromLatin1(r.settings) + "playtype=2\n");
        RadioBuildOptions o = Options(Model::Dmr2);
        o.password = "8642";
        SimRadioImage image = Window::Build(o);
        image.behaviour.failTransfer = r.failTransfer;
        image.behaviour.failOpen = r.failOpen;
        Window w(image);
        w.prompter.password_ = r.entry;
        w.dlg->OnConnect();
        Settle(*w.dlg);
        EXPECT_EQ(w.Texts(), r.messages) << r.settings << r.failTransfer;
        for (const auto& m : w.prompter.Messages())
            EXPECT_EQ(m.icon, Prompter::Icon::Error);
        EXPECT_FALSE(w.rig.radio->IsOpen());
        EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 0);
        EXPECT_FALSE(w.dlg->Control(IDC_EXPORT)->isEnabled());
    }
}

TEST(ConnectionWindow, ExportFillsTheListSnapshotsAndReportsSuccess) {
    TestHome home;
    Window w(Options(Model::Dmr0, 2, 3));
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    w.dlg->FolderModel()->setData(w.dlg->FolderModel()->index(1, 0), Qt::Unchecked,
                                  Qt::CheckStateRole);
    w.dlg->OnExport();
    EXPECT_FALSE(
        w.dlg->Control(IDC_PROGRESS_STOP)->isHidden()); // progress display instead of select-all
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isHidden());
    Settle(*w.dlg);
    EXPECT_EQ(w.dlg->RecordModel()->rowCount(), 3);
    EXPECT_EQ(w.dlg->Snapshot().Size(), 3u);
    // How many recordings of how many days, how large, and where, with a button to the folder.
    const QString folder = home.File(w.dlg->Image().GetDeviceId());
    ASSERT_EQ(w.Texts().size(), 1);
    EXPECT_TRUE(ExportDone(w.Texts()[0], 3, 1, folder)) << w.Texts()[0].toStdString();
    EXPECT_EQ(QDir(w.prompter.Messages()[0].folder), QDir(folder));
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
    EXPECT_FALSE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isHidden());
    EXPECT_TRUE(w.dlg->Control(IDC_EXPORT)->isEnabled());
    EXPECT_TRUE(QFile::exists(
        home.File(w.dlg->Image().GetDeviceId() + "/" + w.dlg->Image().GetDeviceId() + ".qvx")));
    EXPECT_TRUE(w.rig.radio->IsOpen());
    // The open dialog starts next to the exported catalogue.
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    EXPECT_EQ(QDir(w.prompter.openDirectory), QDir(home.File(w.dlg->Image().GetDeviceId())));
}

// Exporting one day after all of them: the WAV files of unchanged recordings stay, and the
// closing message names the kept catalogue and how many recordings only it lists; the same
// export again keeps no further copy.
TEST(ConnectionWindow, ExportKeepsWavFilesAndSaysWhichCatalogueItKept) {
    TestHome home;
    Window w(Options(Model::Dmr0, 2, 3));
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    w.dlg->OnExport();
    Settle(*w.dlg);
    const RecordTable rows = w.dlg->Snapshot();
    ASSERT_EQ(rows.Size(), 6u);
    const QString id = w.dlg->Image().GetDeviceId();
    QStringList wavs;
    for (size_t r = 0; r < rows.Size(); ++r) {
        wavs << WavPath(home.Path(), id, rows.Text(r, RecordTable::ColFolder).toString(),
                        rows.Text(r, RecordTable::ColTimeName).toString());
        QDir().mkpath(QFileInfo(wavs.back()).path());
        QFile wav(wavs.back());
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write("RIFF converted");
    }
    w.dlg->FolderModel()->setData(w.dlg->FolderModel()->index(1, 0), Qt::Unchecked,
                                  Qt::CheckStateRole);
    for (int round = 0; round < 2; ++round) {
        w.dlg->OnExport();
        Settle(*w.dlg);
        for (const QString& wav : wavs)
            EXPECT_EQ(ReadAll(wav), "RIFF converted") << round;
    }
    const QStringList kept = QDir(home.File(id)).entryList({id + "-*.qvx"});
    ASSERT_EQ(kept.size(), 1);
    const QStringList texts = w.Texts();
    ASSERT_EQ(texts.size(), 3);
    const QString folder = home.File(id);
    EXPECT_TRUE(ExportDone(texts[0], 6, 2, folder)) << texts[0].toStdString();
    const QStringList second = texts[1].split('\n');
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(ExportDone(second[0], 3, 1, folder)) << second[0].toStdString();
    EXPECT_EQ(second[1].toStdString(), ("The earlier catalogue was kept as " +
                                        QDir::toNativeSeparators(home.File(id + "/" + kept[0])) +
                                        ": it lists 3 recordings that no other catalogue lists.")
                                           .toStdString());
    EXPECT_TRUE(ExportDone(texts[2], 3, 1, folder)) << texts[2].toStdString();
}

TEST(ConnectionWindow, ExportFailureAndStopButton) {
    TestHome home;
    {
        Window w(Options(Model::Dmr3, 2, 3));
        ASSERT_TRUE(ConnectAndSettle(*w.dlg));
        w.rig.radio->ClearRecord();
        w.rig.radio->Behaviour().failTransfer = 30;
        w.dlg->OnExport();
        Settle(*w.dlg);
        EXPECT_EQ(w.Texts(), QStringList({"Reading from the radio failed."}));
        EXPECT_FALSE(w.rig.radio->IsOpen());
        EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
        // The failed transfer ended the connection, and with it the connected layout.
        EXPECT_FALSE(w.dlg->Control(IDC_EXPORT)->isEnabled());
        EXPECT_FALSE(w.dlg->Control(IDC_DISCONNECT)->isEnabled());
        EXPECT_TRUE(w.dlg->Control(IDC_CONNECT)->isEnabled());
        EXPECT_TRUE(w.dlg->Control(IDC_PLAY)->isEnabled()); // what was saved plays
        EXPECT_EQ(w.dlg->Snapshot().Size(), size_t(w.dlg->RecordModel()->rowCount()));
    }
    {
        Window w(BigRadio());
        ConnectSlowly(w, 20);
        w.dlg->OnExport();
        w.dlg->StopActivity();
        Settle(*w.dlg);
        // A stop says what the export kept.
        ASSERT_EQ(w.Texts().size(), 1);
        EXPECT_TRUE(kStoppedText.match(w.Texts()[0]).hasMatch()) << w.Texts()[0].toStdString();
        EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
        EXPECT_FALSE(w.dlg->Control(IDC_SELECT_ALL_RECORDS)->isHidden());
        EXPECT_TRUE(w.dlg->Control(IDC_DISCONNECT)->isEnabled());
        EXPECT_TRUE(w.rig.radio->IsOpen()); // a stopped export keeps the device open
        EXPECT_EQ(w.dlg->Snapshot().Size(), size_t(w.dlg->RecordModel()->rowCount()));
    }
}

TEST(ConnectionWindow, DisconnectWhileAnExportUsesTheChannel) {
    TestHome home;
    Window w(BigRadio());
    ConnectSlowly(w, 20);
    w.dlg->OnExport();
    QApplication::processEvents();
    w.dlg->OnDisconnect();
    // The worker had ended before the end command went out: it is the last command sent.
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_FALSE(w.rig.radio->IsOpen());
    EXPECT_EQ(w.rig.radio->Commands().back(), (std::vector<uint8_t>{0x91, 0x05}));
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_TEXT)->isHidden());
    EXPECT_TRUE(w.dlg->Control(IDC_REFRESH)->isEnabled()); // idle layout
    EXPECT_FALSE(w.dlg->Control(IDC_EXPORT)->isEnabled());
    Settle(*w.dlg);
    ASSERT_EQ(w.Texts().size(), 1); // what the interrupted export kept
    EXPECT_TRUE(kStoppedText.match(w.Texts()[0]).hasMatch()) << w.Texts()[0].toStdString();

    // Disconnect with no device open still applies the idle layout.
    w.dlg->OnDisconnect();
    EXPECT_TRUE(w.dlg->Control(IDC_OPEN_FILE)->isEnabled());
}

TEST(ConnectionWindow, ProgressTextCountsOnAcrossExports) {
    TestHome home;
    Window w(BigRadio());
    ConnectSlowly(w, 100);
    w.dlg->OnExport();
    QElapsedTimer timer;
    timer.start();
    QStringList seen;
    while (seen.size() < 2 && timer.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString text = w.dlg->ProgressText();
        if (!text.isEmpty() && (seen.isEmpty() || seen.back() != text))
            seen << text;
    }
    // The export saves on while the window's timer cannot tick: what the progress shows falls
    // behind, as it does in the moment between a tick and a stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    w.dlg->StopActivity();
    Settle(*w.dlg);
    ASSERT_EQ(seen.size(), 2);
    // Counted once the folders' catalogues are read: days done of those ticked, recordings saved.
    const QRegularExpression counted(
        QStringLiteral("^Exporting… (\\d+) of 4 days, (\\d+) recordings$"));
    for (const QString& text : seen)
        EXPECT_TRUE(text.startsWith("Exporting")) << text.toStdString();
    const auto last = counted.match(seen.back());
    ASSERT_TRUE(last.hasMatch()) << seen.back().toStdString();
    EXPECT_GE(last.captured(1).toInt(), 1);
    // The progress left behind the stop message counts what the message says was saved.
    ASSERT_EQ(w.Texts().size(), 1);
    const auto stopped =
        QRegularExpression(QStringLiteral("stopped: (\\d+) of")).match(w.Texts()[0]);
    const auto final = counted.match(w.dlg->ProgressText());
    ASSERT_TRUE(stopped.hasMatch() && final.hasMatch()) << w.dlg->ProgressText().toStdString();
    EXPECT_EQ(final.captured(2), stopped.captured(1));
}

TEST(ConnectionWindow, UnwritableExportIsReportedAsAFailure) {
    TestHome home;
    Window w(Options(Model::Dmr2, 1, 2));
    ASSERT_TRUE(ConnectAndSettle(*w.dlg));
    home.WriteFile(w.dlg->Image().GetDeviceId(), "a file where the export directory should go");
    w.dlg->OnExport();
    Settle(*w.dlg);
    const QStringList texts = w.Texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Saving to disk failed")) << texts[0].toStdString();
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
    EXPECT_TRUE(w.dlg->Control(IDC_EXPORT)->isEnabled());
}

TEST(ConnectionWindow, LayoutsByName) {
    TestHome home;
    Window w(Options(Model::Dmr2, 1, 1));
    using L = Dlg::Layout;
    const struct {
        L layout;
        std::vector<int> on, off;
    } rows[] = {
        {L::Initial,
         {IDC_OPEN_FILE, IDC_CONNECT, Dlg::ID_FILE_OPEN},
         {IDC_EXPORT, IDC_DISCONNECT, IDC_REFRESH, IDC_PLAY, IDC_PLAY_TYPE, IDC_PAUSE,
          Dlg::ID_PLAY_PLAY}},
        // Playing and converting need the saved files only, so they work while connected.
        {L::Connected,
         {IDC_CONNECT, IDC_EXPORT, IDC_DISCONNECT, IDC_CLEAR_RECORDINGS, IDC_REFRESH, IDC_PLAY,
          IDC_CONVERT, IDC_PLAY_TYPE, Dlg::ID_PROGRAM_OUTPUTTOFILE, Dlg::ID_PLAY_PLAY},
         {IDC_OPEN_FILE, IDC_PAUSE, IDC_STOP, IDC_STOP_REFRESH}},
        // Pause, stop and stop refresh only while there is something to pause or stop.
        {L::Idle,
         {IDC_OPEN_FILE, IDC_CONNECT, IDC_REFRESH, IDC_PLAY, IDC_CONVERT, IDC_PLAY_TYPE,
          Dlg::ID_WINDOW_UPDATE},
         {IDC_EXPORT, IDC_DISCONNECT, IDC_CLEAR_RECORDINGS, IDC_PAUSE, IDC_STOP, IDC_STOP_REFRESH}},
        {L::Playing,
         {IDC_PAUSE, IDC_STOP, Dlg::ID_PLAY_STOP},
         {IDC_OPEN_FILE, IDC_CONNECT, IDC_EXPORT, IDC_REFRESH, IDC_PLAY, IDC_CONVERT, IDC_PLAY_TYPE,
          Dlg::ID_PROGRAM_LINKRADIO}},
        // Nothing runs here, so nothing stops either.
        {L::Busy,
         {},
         {IDC_OPEN_FILE, IDC_CONNECT, IDC_EXPORT, IDC_DISCONNECT, IDC_CLEAR_RECORDINGS, IDC_REFRESH,
          IDC_STOP_REFRESH, IDC_PLAY, IDC_PAUSE, IDC_STOP, IDC_CONVERT, IDC_PLAY_TYPE,
          Dlg::ID_PROGRAM_LINKRADIO, Dlg::ID_FILE_OPEN}},
    };
    for (const auto& r : rows) {
        w.dlg->ApplyLayout(r.layout);
        for (int id : r.on)
            EXPECT_TRUE(id >= 32768 ? w.dlg->Action(id)->isEnabled()
                                    : w.dlg->Control(id)->isEnabled())
                << int(r.layout) << " " << id;
        for (int id : r.off)
            EXPECT_FALSE(id >= 32768 ? w.dlg->Action(id)->isEnabled()
                                     : w.dlg->Control(id)->isEnabled())
                << int(r.layout) << " " << id;
    }
}

TEST(ConnectionWindow, RowsAppearWhileASlowExportRuns) {
    TestHome home;
    Window w(SlowSmallRadio());
    ConnectSlowly(w, 300);
    w.dlg->OnExport();
    EXPECT_TRUE(WaitForFirstRow(w)); // listed while the export still runs
    EXPECT_GT(w.dlg->RecordModel()->rowCount(), 0);
    EXPECT_LT(w.dlg->RecordModel()->rowCount(), 36);
    w.dlg->StopActivity();
    Settle(*w.dlg);
}

TEST(ConnectionWindow, EveryEndOfAnExportLeavesTheWindowConsistent) {
    enum class End { Done, Stop, Failure, Disconnect, Close };
    for (End end : {End::Done, End::Stop, End::Failure, End::Disconnect, End::Close}) {
        SCOPED_TRACE(int(end));
        TestHome home;
        Window w(SlowSmallRadio());
        ConnectSlowly(w, end == End::Done ? 0 : 300);
        if (end == End::Failure) {
            w.rig.radio->ClearRecord();
            w.rig.radio->Behaviour().failTransfer = 500; // a few recordings in
        }
        w.dlg->OnExport();
        if (end != End::Done && end != End::Failure) {
            ASSERT_TRUE(WaitForFirstRow(w));
        }
        if (end == End::Stop)
            w.dlg->StopActivity();
        else if (end == End::Disconnect)
            w.dlg->OnDisconnect();
        else if (end == End::Close)
            w.dlg->OnExit(); // asks first; the prompter answers yes
        Settle(*w.dlg);

        EXPECT_FALSE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isHidden());
        EXPECT_FALSE(w.dlg->Control(IDC_SELECT_ALL_RECORDS)->isHidden());
        EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
        EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_TEXT)->isHidden());
        ExpectSnapshotIsTheList(*w.dlg);
        const int listed = w.dlg->RecordModel()->rowCount();
        if (end == End::Close) {
            EXPECT_EQ(listed, 0);
            continue;
        }
        EXPECT_GT(listed, 0);
        EXPECT_EQ(listed == 36, end == End::Done);

        // A refresh filters exactly the rows that were listed: "Receive" keeps no transmission.
        int received = 0;
        for (int r = 0; r < listed; ++r)
            received += w.dlg->RecordModel()->index(r, 5).data().toString() == "Receive";
        static_cast<QCheckBox*>(w.dlg->Control(IDC_RXTX_FILTER))->setChecked(true);
        static_cast<QComboBox*>(w.dlg->Control(IDC_RXTX))->setCurrentIndex(0);
        w.dlg->OnRefresh();
        Settle(*w.dlg);
        EXPECT_EQ(w.dlg->RecordModel()->rowCount(), received);
        for (int r = 0; r < w.dlg->RecordModel()->rowCount(); ++r)
            EXPECT_EQ(w.dlg->RecordModel()->index(r, 5).data().toString(), "Receive");
    }
}

// Escape never ends the window; closing it or switching the language while an export runs asks
// first, and a "no" leaves the export running. While it runs, only what stops it is on.
TEST(ConnectionWindow, EscapeNeverClosesAndClosingAnExportAsksFirst) {
    TestHome home;
    Window w(SlowSmallRadio());
    ConnectSlowly(w, 300);
    w.dlg->show();
    w.dlg->OnExport();
    ASSERT_TRUE(WaitForFirstRow(w));
    for (int id : {IDC_OPEN_FILE, IDC_CONNECT, IDC_EXPORT, IDC_CLEAR_RECORDINGS, IDC_REFRESH,
                   IDC_PLAY, IDC_CONVERT})
        EXPECT_FALSE(w.dlg->Control(id)->isEnabled()) << id;
    EXPECT_TRUE(w.dlg->Control(IDC_DISCONNECT)->isEnabled());
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isEnabled());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.dlg.get(), &escape);
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_EXPORT);
    EXPECT_TRUE(w.prompter.questions.isEmpty());

    w.prompter.yes = false;
    w.dlg->close();
    w.dlg->OnSwitchLanguage();
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_FALSE(w.dlg->RestartRequested());
    EXPECT_EQ(theLanguage.GetSetting("language"), "english");
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_EXPORT);
    EXPECT_EQ(w.prompter.questions,
              QStringList({"The export is still running. Stop it and close the window?",
                           "The export is still running. Stop it and switch the language? The "
                           "program restarts."}));

    w.prompter.yes = true;
    w.dlg->close();
    EXPECT_FALSE(w.dlg->isVisible());
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
}
