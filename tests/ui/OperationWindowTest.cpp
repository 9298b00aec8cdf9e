/*
 * Drives the operation record window as an operator would and checks the lists, fields, messages
 * and files that result. LogWindow ties one window to a scripted prompter and a simulated radio;
 * rows reach it from a read, from an opened log file or straight through the list model. Commands
 * such as open, read and refresh go on after the click returns, so a test calls Settle before it
 * checks their results, unless it means to catch a task halfway. Each test makes its TestHome with
 * the settings first and the window after it. A refresh filters a snapshot of the rows and not the
 * list itself, so rows put in by hand also need a snapshot before they can be filtered.
 */
#include "app/LoadLanguage.h"
#include "oplog/LogFileWriter.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/DlgDisplayRecord.h"
#include "ui/DlgGpsTrace.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOperationIds.h"
#include "ui/FolderListModel.h"
#include "ui/LogRecordListModel.h"
#include "ui/QuorvaneDlg.h"

#include "oplog/LogReader.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace DlgOperationIds;

using Model = RadioBuildOptions::Model;
using Dlg = CDlgOperation;

namespace {

// A null argument leaves the gpstrace key out altogether, so a test can tell a missing key from
// one set to 0. Settings("1") ends with the line gpstrace=1.
QString Settings(const char* gpstrace) {
    QString s = QStringLiteral("language=english\noperationrecord=1\nrecordpassword=1\n");
    if (gpstrace)
        s += QStringLiteral("gpstrace=%1\n").arg(QLatin1String(gpstrace));
    return s;
}

// Holds the file dialog open until released, so a test can act while the open task runs.
class GatedPrompter : public FakePrompter {
  public:
    // Atomic because the test sets it from the window's thread while the task that asked for the
    // file reads it on another.
    std::atomic<bool> open{false};
    QString GetOpenFileName(const QString& filter, const QString& suffix,
                            const QString& directory = {}) override {
        // Looks again each millisecond and has no time limit: a test that clears the flag has to
        // set it again, or the task never gets its file name and never ends.
        while (!open)
            QThread::msleep(1);
        return FakePrompter::GetOpenFileName(filter, suffix, directory);
    }
};

// A log file as a read writes it: two days, the second with three records.
QString WriteLogFile(const TestHome& home) {
    QDir(home.Path()).mkpath(QStringLiteral("1234567001-LOG"));
    const QString path = home.File(QStringLiteral("1234567001-LOG/1234567001.txt"));
    LogFileWriter w;
    EXPECT_TRUE(w.Load(path));
    w.WriteRadioInfo({"Model X", "V1.02", "SN42", "1234567001", "99"});
    const QStringList days = {"20171017", "20171018"};
    for (int k = 0; k < 2; ++k) {
        // The count given for the day is the number of records the inner loop then writes: 2 for
        // day 0 and 3 for day 1, which makes the five rows the tests expect.
        w.WriteFolder(QStringLiteral("1234567001"), k, days[k], uint32_t(k + 2));
        for (uint32_t j = 0; j < uint32_t(k + 2); ++j) {
            LogFileWriter::RecordTexts texts;
            // Each text names its day, record and position, so a shifted column or row shows at
            // once. Text c appears in list column c + 2, after the row number and the day:
            // "20171018-2-12" is the third record of the second day in column 14.
            for (int c = 0; c < LogTable::kRecordTexts; ++c)
                texts[size_t(c)] = QStringLiteral("%1-%2-%3").arg(days[k]).arg(j).arg(c);
            // Replaces the generated text by a time of 14 digits; the padding to two digits keeps
            // that length. Record 2 of the second day becomes 20171018100002, which the list shows
            // as 2017-10-18 10:00:02.
            texts[0] = days[k] + QStringLiteral("1000%1").arg(j, 2, 10, QLatin1Char('0'));
            // Even records get the Chinese status and odd ones the English: records 0 of both days
            // and 2 of the second make three Chinese rows out of five, the count the status filter
            // must find.
            texts[1] = QString::fromUtf8(j % 2 ? "Power off" : "开机");
            w.WriteRecord(j, texts);
        }
    }
    EXPECT_TRUE(w.Save());
    return path;
}

// The window works on references to the prompter and the radio, so both are declared before it:
// members are destroyed in reverse order, and the window goes first. A test that needs the window
// gone earlier resets dlg itself.
struct LogWindow {
    GatedPrompter prompter;
    SimRig rig{Options(Model::Dmr4, 2, 3)};
    std::unique_ptr<Dlg> dlg;
    LogWindow() {
        // File dialogs answer at once by default. A test that wants to act during an open clears
        // the flag before its click.
        prompter.open = true;
        dlg = std::make_unique<Dlg>(prompter, *rig.radio);
        // Waits that the channel asks for take no time, which keeps the tests short. The delay of
        // a slow read is set on the radio instead and is not affected.
        dlg->Channel().SetSleep([](uint32_t) {});
    }
    // setChecked emits toggled but not clicked, and nothing when the box is already in that state,
    // so whatever hangs on such a box has to follow its state and not the click.
    void Check(int id, bool on) { static_cast<QCheckBox*>(dlg->Control(id))->setChecked(on); }
    // A connection runs on the window's worker: the click waits for its end.
    void Click(int id) {
        // A Connect clicked while nothing runs starts the connection on the worker; it may even
        // have ended before the click returns, its results still on their way to the window.
        const bool connects = id == IDC_CONNECT && dlg->TaskState() == Dlg::TASK_IDLE;
        // click() does nothing on a disabled button, so this reaches only what an operator could
        // press; a test that has to get past that calls the window's handler itself. The task
        // state is read beforehand because the click changes it.
        static_cast<QAbstractButton*>(dlg->Control(id))->click();
        if (connects)
            Settle(*dlg);
    }
    // Connects, then starts a read slow enough to be caught while it runs.
    void StartSlowRead() {
        // Connects before the delay is set, so the connection runs at full speed and only the read
        // is slowed, to 150 ms a transfer. That leaves time to handle events, press stop or close
        // the window while rows are still coming in.
        Click(IDC_CONNECT);
        // The log is read 16 records a transfer: a day of 40 records is four transfers.
        rig.radio->Behaviour().transferDelayUs = 150000;
        // Click waits only for a connection, so this returns with the read under way.
        Click(IDC_EXPORT);
    }
    int Rows() const { return dlg->RecordModel()->rowCount(); }
    // The text as displayed: column 0 is the row number counted from 1, and times are formatted
    // for reading.
    QString Cell(int row, int column) const {
        return dlg->RecordModel()->index(row, column).data().toString();
    }
    // What a row holds in a column, as the filters and the files see it.
    QString Stored(int row, int column) const {
        // The table has no row number, so list column n is table column n - 1: Stored(r, 2) reads
        // table column 1, the RTC time as its raw digits.
        return dlg->RecordModel()->Rows().Text(size_t(row), column - 1).toString();
    }
    // Puts rows in the list as a read or an open leaves them: listed, ticked, snapshotted.
    void List(const std::vector<std::pair<QString, QString>>& timeAndStatus) {
        LogTable rows;
        for (const auto& [time, status] : timeAndStatus) {
            LogTable::Row row;
            // The first eight characters are the day: 20171018101010 goes to folder 20171018.
            // left() returns a shorter text whole, so a row with the time "garbage" has the folder
            // "garbage".
            row[LogTable::ColFolder] = time.left(8);
            row[LogTable::ColRtcTime] = time;
            row[LogTable::ColOperationStatus] = status;
            // Ties the last column to the row's own time, so a test can tell that a filtered row
            // was carried over whole and not put together from two rows.
            row[LogTable::ColOldRtcTime] = QStringLiteral("old") + time;
            rows.Append(row);
        }
        // Clearing first makes this replace the list instead of adding to it. The snapshot comes
        // last because it takes the rows listed at that moment; taken before the append, it would
        // miss them.
        dlg->RecordModel()->Clear();
        dlg->RecordModel()->AppendRows(rows);
        dlg->SnapshotRecords();
    }
    // The pickers take a value whether they are enabled or not, so this can come before or after
    // ticking the RTC filter; the range counts only while that box is ticked.
    void SetRange(QDate from, QTime fromTime, QDate to, QTime toTime) {
        static_cast<QDateEdit*>(dlg->Control(IDC_START_DATE))->setDate(from);
        static_cast<QTimeEdit*>(dlg->Control(IDC_START_TIME))->setTime(fromTime);
        static_cast<QDateEdit*>(dlg->Control(IDC_END_DATE))->setDate(to);
        static_cast<QTimeEdit*>(dlg->Control(IDC_END_TIME))->setTime(toTime);
    }
    QString Field(int id) const { return static_cast<QLineEdit*>(dlg->Control(id))->text(); }
    // A text that is not offered gives index -1, which leaves nothing chosen and raises no failure
    // here. Where that matters, the test checks the entries itself.
    void SelectStatus(const QString& text) {
        auto* combo = static_cast<QComboBox*>(dlg->Control(IDC_STATUS));
        combo->setCurrentIndex(combo->findText(text));
    }
};

// Clicks the GPS replay and returns the track its window has drawn, closing the window then.
// A window that has not drawn it within 30 s is closed too, so a broken web engine fails the
// test instead of holding it in the window's event loop.
std::optional<GpsTrack> ReplayGpsTrack(LogWindow& w) {
    // Stays empty when no replay window came up or its track was not drawn in time, so a caller
    // has to check it before using the track.
    std::optional<GpsTrack> shown;
    QElapsedTimer since;
    since.start();
    QTimer poll;
    // The command below does not return while the replay window is open, so the track has to be
    // picked up from a timer that the window's own event loop serves. The timer is local and dies
    // with this call, so its references to the locals cannot outlive them.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* trace = qobject_cast<CDlgGpsTrace*>(QApplication::activeModalWidget());
        if (!trace)
            return;
        if (trace->IsTrackDrawn())
            shown = trace->Track();
        else if (since.elapsed() < 30000)
            return;
        // Reached with the track drawn or the time used up; closing the window in both cases is
        // what lets the command return. The 30 s run from before the command, so loading the page
        // counts too.
        trace->reject();
    });
    poll.start(10);
    // Through the command itself: a test that keeps the window's thread busy can come before the
    // button has caught up with the end of a read, which no operator's click can.
    w.dlg->OnCommand(IDC_GPS_REPLAY); // returns when the window closes
    return shown;
}

} // namespace

TEST(OperationWindow, ControlsTextsAndRecordButtonsFollowTheSettings) {
    struct Case {
        const char* gpstrace;
        bool gpsShown;
        int gap;
    };
    // A missing key and "0" must look the same: no GPS button and 30 pixels between the two text
    // buttons. With "1" the third button has to fit in below, and the gap narrows to 20.
    for (const Case c : {Case{nullptr, false, 30}, Case{"0", false, 30}, Case{"1", true, 20}}) {
        TestHome home(Settings(c.gpstrace));
        LogWindow w;
        Dlg& dlg = *w.dlg;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Operation Record");
        // The assertion ends the test at the first missing control, because the lines after this
        // loop use these pointers without looking at them.
        for (int id : {IDC_GROUP_FILE,
                       IDC_OPEN_FILE,
                       IDC_EXPORT,
                       IDC_CONNECT,
                       IDC_DISCONNECT,
                       IDC_GROUP_FILTER,
                       IDC_LABEL_START,
                       IDC_LABEL_END,
                       IDC_START_DATE,
                       IDC_END_DATE,
                       IDC_START_TIME,
                       IDC_END_TIME,
                       IDC_REFRESH,
                       IDC_STOP_REFRESH,
                       IDC_RECORD_LIST,
                       IDC_FOLDER_LIST,
                       IDC_GROUP_RADIO,
                       IDC_MODEL,
                       IDC_LABEL_MODEL,
                       IDC_LABEL_MCU_VERSION,
                       IDC_MCU_VERSION,
                       IDC_LABEL_SERIAL,
                       IDC_SERIAL,
                       IDC_LABEL_DEVICE_ID,
                       IDC_DEVICE_ID,
                       IDC_LABEL_LOCAL_ID,
                       IDC_LOCAL_ID,
                       IDC_PROGRESS_STOP,
                       IDC_PROGRESS_TEXT,
                       IDC_SELECT_ALL_FOLDERS,
                       IDC_SELECT_ALL_RECORDS,
                       IDC_STATUS_FILTER,
                       IDC_STATUS,
                       IDC_GROUP_RECORD,
                       IDC_EXPORT_TEXT,
                       IDC_OPEN_TEXT,
                       IDC_RTC_FILTER,
                       IDC_GPS_REPLAY})
            ASSERT_NE(dlg.Control(id), nullptr) << id;
        EXPECT_EQ(static_cast<QAbstractButton*>(dlg.Control(IDC_RTC_FILTER))->text(),
                  "RTC time filter");
        EXPECT_EQ(static_cast<QAbstractButton*>(dlg.Control(IDC_EXPORT_TEXT))->text(),
                  "Export Record Text");
        EXPECT_FALSE(dlg.Control(IDC_PROGRESS_STOP)->isVisible());
        EXPECT_FALSE(dlg.Control(IDC_PROGRESS_TEXT)->isVisible());

        const QRect exportText = dlg.Control(IDC_EXPORT_TEXT)->geometry();
        const QRect openText = dlg.Control(IDC_OPEN_TEXT)->geometry();
        // QRect::bottom() is the last pixel row inside the rectangle, hence the extra 1. With the
        // upper button ending at row 99 and the lower one starting at row 130, 130 - 99 - 1 gives
        // 30 free rows.
        EXPECT_EQ(openText.top() - exportText.bottom() - 1, c.gap) << c.gpstrace;
        EXPECT_EQ(openText.left(), exportText.left());
        EXPECT_EQ(openText.size(), exportText.size());
        EXPECT_EQ(dlg.Control(IDC_GPS_REPLAY)->isVisible(), c.gpsShown);
        if (c.gpsShown) {
            EXPECT_EQ(dlg.Control(IDC_GPS_REPLAY)->geometry().top() - openText.bottom() - 1, 20);
        }

        // Filters start unticked, their pickers and drop-down disabled; statuses from key 1.
        for (int id : {IDC_START_DATE, IDC_END_DATE, IDC_START_TIME, IDC_END_TIME, IDC_STATUS})
            EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
        w.Check(IDC_RTC_FILTER, true);
        w.Check(IDC_STATUS_FILTER, true);
        for (int id : {IDC_START_DATE, IDC_END_DATE, IDC_START_TIME, IDC_END_TIME, IDC_STATUS})
            EXPECT_TRUE(dlg.Control(id)->isEnabled()) << id;
        const auto* status = static_cast<QComboBox*>(dlg.Control(IDC_STATUS));
        EXPECT_EQ(status->count(), 9);
        EXPECT_EQ(status->itemText(0), "Power on");
        // Ticking the status filter enables the drop-down but chooses no status for the operator.
        EXPECT_EQ(status->currentIndex(), -1);
        // Column 0 is the row number, so the last of the 15, column 14, shows table column 13.
        EXPECT_EQ(dlg.RecordModel()->columnCount(), 15);
        EXPECT_EQ(dlg.RecordModel()->headerData(14, Qt::Horizontal, Qt::DisplayRole),
                  "Old RTC Time");
        EXPECT_EQ(dlg.FolderModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole), "Date");
    }
}

TEST(OperationWindow, ResizingMovesTheListEdgesAndEnterDoesNotClose) {
    TestHome home(Settings("1"));
    LogWindow w;
    Dlg& dlg = *w.dlg;
    dlg.show();
    // Taken once the window is shown and before it is resized: the corners and the folder list's
    // width are compared with these afterwards.
    const QRect folder = dlg.Control(IDC_FOLDER_LIST)->geometry();
    const QRect record = dlg.Control(IDC_RECORD_LIST)->geometry();
    // Larger than the page needs: the page fills the window, the lists its right and bottom.
    dlg.resize(dlg.Page()->minimumWidth() + 100, dlg.Page()->minimumHeight() + 260);
    // Lets the resize reach the page and its controls before their geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(dlg.Page()->size(), dlg.size());
    EXPECT_EQ(dlg.Control(IDC_FOLDER_LIST)->geometry().topLeft(), folder.topLeft());
    EXPECT_EQ(dlg.Control(IDC_FOLDER_LIST)->width(), folder.width());
    // bottom() is inclusive, so this leaves 14 free pixel rows: in a window 600 high the list ends
    // at row 585 and rows 586 to 599 stay free. The folder list grows only downwards, while the
    // record list takes up the added width as well.
    EXPECT_EQ(dlg.Control(IDC_FOLDER_LIST)->geometry().bottom(), dlg.height() - 15);
    EXPECT_EQ(dlg.Control(IDC_RECORD_LIST)->geometry().topLeft(), record.topLeft());
    EXPECT_EQ(dlg.Control(IDC_RECORD_LIST)->geometry().right(), dlg.width() - 15);
    EXPECT_EQ(dlg.Control(IDC_RECORD_LIST)->geometry().bottom(), dlg.height() - 15);

    // A plain QDialog closes on Escape and may press a default button on Enter. sendEvent delivers
    // the key before it returns, so the visibility can be checked right after it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(dlg.isVisible());
    // Escape never closes the window; the close box does.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &escape);
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(OperationWindow, RefreshFiltersTheSnapshotByTimeAndStatus) {
    TestHome home(Settings("1"));
    LogWindow w;
    const std::vector<std::pair<QString, QString>> log = {
        {"20171017235959", "Power on"}, {"20171018000000", "Power off"},
        {"20171018101010", "Power on"}, {"20171018235959", "Power on"},
        {"20171019000000", "Power on"}, {"garbage", "Power on"},
    };
    w.List(log);
    // Runs one refresh, checks what must hold for every listed row whatever the filters are, and
    // returns the stored times in list order for the caller to compare.
    auto refresh = [&] {
        w.Click(IDC_REFRESH);
        Settle(*w.dlg);
        QStringList times;
        for (int r = 0; r < w.Rows(); ++r) {
            EXPECT_EQ(w.Cell(r, 0), QString::number(r + 1)); // renumbered from 1
            EXPECT_TRUE(w.dlg->RecordModel()->IsChecked(r));
            // 15 - 1 is column 14, the old RTC time. List() made it "old" followed by the same
            // row's time, so a match shows that the columns still belong together.
            EXPECT_EQ(w.Stored(r, 15 - 1), QStringLiteral("old") + w.Stored(r, 2)); // whole row
            // Shown as the report writes it; a text that is no time shows as it is.
            const QString time = w.Stored(r, 2);
            EXPECT_EQ(w.Cell(r, 2),
                      time == "garbage" ? time : OperationRecordText::DisplayTime(time));
            times << w.Stored(r, 2);
        }
        return times;
    };

    w.Check(IDC_RTC_FILTER, true);
    // Both ends belong to the range: midnight and 23:59:59 of the 18th stay, while the rows one
    // second outside, 20171017235959 and 20171019000000, drop out. The row whose time is no time
    // drops out too.
    w.SetRange(QDate(2017, 10, 18), QTime(0, 0, 0), QDate(2017, 10, 18), QTime(23, 59, 59));
    EXPECT_EQ(refresh(), (QStringList{"20171018000000", "20171018101010", "20171018235959"}));

    w.Check(IDC_STATUS_FILTER, true);
    w.SelectStatus(QStringLiteral("Power on"));
    // The filters add up: of the three rows left by the range, 20171018000000 has the status
    // "Power off" and goes.
    EXPECT_EQ(refresh(), (QStringList{"20171018101010", "20171018235959"}));

    w.Check(IDC_RTC_FILTER, false);
    // With the time filter off, the row with the unreadable time is back; only its status counts
    // now.
    EXPECT_EQ(refresh(), (QStringList{"20171017235959", "20171018101010", "20171018235959",
                                      "20171019000000", "garbage"}));

    // Every refresh starts again from the whole snapshot.
    w.Check(IDC_STATUS_FILTER, false);
    EXPECT_EQ(refresh().size(), int(log.size()));
    // Filtering never took rows out of the snapshot, which is why the earlier refreshes could
    // widen the list again.
    EXPECT_EQ(w.dlg->Snapshot().Size(), log.size());

    // A log read under the Chinese language file has none of the English status texts: the
    // statuses offered are the file's own, so a chosen one always finds its rows.
    w.List({{"20171018101010", QString::fromUtf8("开机")},
            {"20171018111111", QString::fromUtf8("关机")}});
    const auto* status = static_cast<QComboBox*>(w.dlg->Control(IDC_STATUS));
    EXPECT_EQ(status->findText(QStringLiteral("Power on")), -1);
    // One entry for each status found in the rows, in place of the nine offered before rows were
    // loaded. The assertion guards the choice made below.
    ASSERT_EQ(status->count(), 2);
    w.Check(IDC_STATUS_FILTER, true);
    w.SelectStatus(QString::fromUtf8("开机"));
    EXPECT_EQ(refresh(), QStringList{"20171018101010"});
}

TEST(OperationWindow, RefreshWithoutASnapshotLeavesTheListAlone) {
    TestHome home(Settings("1"));
    LogWindow w;
    LogTable rows;
    rows.Append(LogTable::Row{QStringLiteral("20171018"), QStringLiteral("20171018101010")});
    w.dlg->RecordModel()->AppendRows(rows); // listed but never snapshotted
    w.Click(IDC_REFRESH);
    Settle(*w.dlg);
    // Without a snapshot there is nothing to filter from. Rebuilding the list from it regardless
    // would empty the list and lose this row.
    EXPECT_EQ(w.Rows(), 1);
}

TEST(OperationWindow, SelectAllTicksAndUnticksEveryRow) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.List({{"20171018101010", "Power on"}, {"20171018111111", "Power off"}});
    w.dlg->FolderModel()->SetFolders({"20171018", "20171019"});
    auto* records = w.dlg->RecordModel();
    // The boxes start ticked, as the rows do.
    EXPECT_TRUE(static_cast<QCheckBox*>(w.dlg->Control(IDC_SELECT_ALL_RECORDS))->isChecked());
    EXPECT_TRUE(static_cast<QCheckBox*>(w.dlg->Control(IDC_SELECT_ALL_FOLDERS))->isChecked());
    records->setData(records->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    w.Click(IDC_SELECT_ALL_RECORDS); // unticks: every row unticked, including one ticked by hand
    EXPECT_FALSE(records->IsChecked(0) || records->IsChecked(1));
    // The box sets every row to its own new state and does not flip them one by one: row 1, ticked
    // by hand here, stays ticked when the click ticks row 0. Flipping would leave it unticked.
    records->setData(records->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    w.Click(IDC_SELECT_ALL_RECORDS); // ticks the box: every row ticked
    EXPECT_TRUE(records->IsChecked(0) && records->IsChecked(1));
    w.Click(IDC_SELECT_ALL_FOLDERS);
    EXPECT_FALSE(w.dlg->FolderModel()->IsChecked(0) || w.dlg->FolderModel()->IsChecked(1));
}

TEST(OperationWindow, StopRefreshEndsTheRefreshAndKeepsTheSnapshot) {
    TestHome home(Settings("1"));
    LogWindow w;
    LogTable rows;
    // So many rows give the stop below a good chance of arriving while the refresh still runs. The
    // checks hold either way, since a fast worker may be done before it.
    rows.Reserve(50000);
    for (int i = 0; i < 50000; ++i)
        rows.Append(LogTable::Row{QStringLiteral("20171018"),
                                  QStringLiteral("201710181%05d").arg(i % 100000)});
    w.dlg->RecordModel()->AppendRows(rows);
    w.dlg->SnapshotRecords();
    w.Check(IDC_RTC_FILTER, true);
    w.SetRange(QDate(2017, 10, 18), QTime(0, 0, 0), QDate(2017, 10, 18), QTime(23, 59, 59));

    w.Click(IDC_REFRESH);
    w.Click(IDC_STOP_REFRESH);
    // The state is idle as soon as the stop returns, before the events still under way are
    // handled; Settle then deals with those.
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    Settle(*w.dlg);
    EXPECT_LE(w.Rows(), 50000); // as it was, or the rows listed before the stop
    w.Click(IDC_STOP_REFRESH);  // nothing to stop
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    // A stop may leave the list short, but the snapshot is still complete, so a later refresh can
    // bring every row back.
    EXPECT_EQ(w.dlg->Snapshot().Size(), 50000u);
}

TEST(OperationWindow, ClosingDuringARefreshWaitsForTheWorker) {
    TestHome home(Settings("1"));
    LogWindow w;
    LogTable rows;
    // Enough rows that the refresh is likely still running when the window closes.
    for (int i = 0; i < 100000; ++i)
        rows.Append(LogTable::Row{QStringLiteral("20171018"), QStringLiteral("20171018101010")});
    w.dlg->RecordModel()->AppendRows(rows);
    w.dlg->SnapshotRecords();
    w.dlg->show();
    w.Click(IDC_REFRESH);
    w.dlg->close();
    // close() returns only when the worker has ended. The window is destroyed a few lines below,
    // and a worker still running then would use an object that is gone.
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    // Closing also drops the snapshot, so the window keeps no rows to filter from.
    EXPECT_TRUE(w.dlg->Snapshot().Empty());
    EXPECT_FALSE(w.dlg->isVisible());
    w.dlg.reset();
    QApplication::processEvents(); // rows posted before the close find no window
}

TEST(OperationWindow, TheMainMenuOpensItModallyWhenIdleAndTheMainWindowStaysUsable) {
    TestHome home(Settings("0"));
    FakePrompter prompter;
    SimRig rig(Options(Model::Dmr4, 2, 3));
    CQuorvaneDlg main(prompter, *rig.radio);
    main.show();
    QAction* entry = main.Action(CQuorvaneDlg::ID_OPERATION_RECORD);
    ASSERT_NE(entry, nullptr);
    // Remembered so that the check after the log window has closed compares with the state before
    // it, whatever that was.
    const bool openEnabled = main.Action(CQuorvaneDlg::ID_FILE_OPEN)->isEnabled();

    QString seen;
    bool modal = false;
    // Queued before the trigger, because the trigger does not return until the log window closes;
    // the window's own event loop runs this. If no log window is active then, the title stays
    // empty and the check below fails.
    QTimer::singleShot(0, [&] {
        auto* log = qobject_cast<CDlgOperation*>(QApplication::activeModalWidget());
        if (!log)
            return;
        seen = log->windowTitle();
        modal = log->isModal();
        log->close();
    });
    entry->trigger();
    EXPECT_EQ(seen, "Operation Record");
    EXPECT_TRUE(modal);
    EXPECT_EQ(main.TaskState(), CQuorvaneDlg::TASK_IDLE);
    EXPECT_EQ(main.Action(CQuorvaneDlg::ID_FILE_OPEN)->isEnabled(), openEnabled);
    EXPECT_TRUE(main.isVisible());
}

TEST(OperationWindow, OpensALogFileIntoTheFieldsAndBothLists) {
    TestHome home(Settings("1"));
    LogWindow w;
    // A name left from earlier use: the open has to replace the folder list and not add to it, so
    // "old" must be missing from the names checked below.
    w.dlg->FolderModel()->SetFolders({"old"});
    w.prompter.openPath = WriteLogFile(home);
    w.Click(IDC_OPEN_FILE);
    Settle(*w.dlg);
    EXPECT_EQ(w.Field(IDC_MODEL), "Model X");
    EXPECT_EQ(w.Field(IDC_MCU_VERSION), "V1.02");
    EXPECT_EQ(w.Field(IDC_SERIAL), "SN42");
    EXPECT_EQ(w.Field(IDC_DEVICE_ID), "1234567001");
    EXPECT_EQ(w.Field(IDC_LOCAL_ID), "99");
    EXPECT_EQ(w.dlg->FolderModel()->Names(), (QStringList{"20171017", "20171018"}));
    EXPECT_TRUE(w.dlg->FolderModel()->IsChecked(0) && w.dlg->FolderModel()->IsChecked(1));
    ASSERT_EQ(w.Rows(), 5);
    EXPECT_EQ(w.Cell(4, 0), "5");
    EXPECT_EQ(w.Cell(4, 1), "20171018");
    EXPECT_EQ(w.Cell(4, 2), "2017-10-18 10:00:02");
    // The list formats the time for reading but keeps the digits from the file, which the filters
    // compare.
    EXPECT_EQ(w.Stored(4, 2), "20171018100002");
    EXPECT_EQ(w.Cell(4, 3), QString::fromUtf8("开机"));
    EXPECT_EQ(w.Cell(4, 14), "20171018-2-12");
    EXPECT_EQ(w.dlg->Snapshot().Size(), 5u);
    EXPECT_TRUE(w.prompter.Messages().empty()); // the open shows no message

    // Under the English language file the Chinese statuses are offered as the file has them,
    // after this language's own.
    const auto* status = static_cast<QComboBox*>(w.dlg->Control(IDC_STATUS));
    EXPECT_EQ(status->findText(QStringLiteral("Power on")), -1);
    EXPECT_EQ(status->itemText(0), "Power off");
    w.Check(IDC_STATUS_FILTER, true);
    w.SelectStatus(QString::fromUtf8("开机"));
    w.Click(IDC_REFRESH);
    Settle(*w.dlg);
    // Records 0 and 2 of the second day and record 0 of the first carry this status.
    EXPECT_EQ(w.Rows(), 3);

    // A cancelled file dialog changes nothing.
    w.prompter.openPath.clear();
    w.Click(IDC_OPEN_FILE);
    Settle(*w.dlg);
    EXPECT_EQ(w.dlg->Snapshot().Size(), 5u);
    EXPECT_EQ(w.Field(IDC_DEVICE_ID), "1234567001");
}

TEST(OperationWindow, OpenRefusesWhatIsNoLogFileWithAMessage) {
    TestHome home(Settings("1"));
    home.WriteFile("other.txt", "[setup]\nlanguage=english\n");
    // Opening a FIFO to read normally blocks until something opens it to write, and nothing here
    // does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.File("fifo.txt")).constData(), 0600), 0);
    LogWindow w;
    w.dlg->show();
    // A text file without log contents, a FIFO with no writer and a device that never reaches its
    // end: the open has to turn the last two down without waiting for data or reading to the end,
    // or Settle would never see it finish.
    const QString files[] = {home.File("other.txt"), home.File("fifo.txt"), "/dev/zero"};
    for (const QString& file : files) {
        w.prompter.openPath = file;
        w.Click(IDC_OPEN_FILE);
        Settle(*w.dlg);
        // Messages add up over the loop, so back() alone could be the previous file's. The check
        // that the text contains this file's path rules that out.
        ASSERT_FALSE(w.prompter.Messages().empty()) << file.toStdString();
        const auto message = w.prompter.Messages().back();
        EXPECT_EQ(message.icon, Prompter::Icon::Error);
        EXPECT_TRUE(message.text.startsWith("This is not an operation log file:") ||
                    message.text.startsWith("The log file could not be opened:"))
            << message.text.toStdString();
        EXPECT_TRUE(message.text.contains(file));
        // A refused file leaves both lists as they were, here empty.
        EXPECT_EQ(w.Rows(), 0);
        EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 0);
    }
    w.dlg->close(); // nothing is left waiting on the FIFO
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
}

TEST(OperationWindow, CommandsWhileAnOpenRunsAreIgnored) {
    TestHome home(Settings("1"));
    LogWindow w;
    // Holds the worker in the file dialog, so the open is certain to be running during all the
    // clicks below.
    w.prompter.open = false;
    w.prompter.openPath = WriteLogFile(home);
    w.Click(IDC_OPEN_FILE);
    ASSERT_EQ(w.dlg->TaskState(), Dlg::TASK_OPEN);
    for (int id : {IDC_OPEN_FILE, IDC_EXPORT, IDC_CONNECT, IDC_REFRESH, IDC_STOP_REFRESH,
                   IDC_PROGRESS_STOP, IDC_EXPORT_TEXT, IDC_OPEN_TEXT, IDC_GPS_REPLAY}) {
        // Click does not settle after Connect here, because the state is not idle. Waiting would
        // never end: the open cannot finish before the flag is set after the loop.
        w.Click(id);
        EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_OPEN) << id;
    }
    EXPECT_TRUE(w.prompter.Messages().empty());
    EXPECT_EQ(w.prompter.passwordAsked, 0); // the connection was refused before the handshake
    w.prompter.open = true;
    Settle(*w.dlg);
    // The open completes with all its rows, so the ignored clicks, stop among them, did not
    // disturb it.
    EXPECT_EQ(w.Rows(), 5);
}

TEST(OperationWindow, ClosingWhileAnOpenWaitsInTheFileDialogIsClean) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.prompter.open = false;
    w.prompter.openPath = WriteLogFile(home);
    w.dlg->show();
    w.Click(IDC_OPEN_FILE);
    // Fires from the events that close() handles while it waits. Without it the prompter would
    // never return, and close() would wait for the worker without end.
    QTimer::singleShot(50, [&] { w.prompter.open = true; });
    w.dlg->close(); // waits, with events flowing, until the worker has seen the stop
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_FALSE(w.dlg->isVisible());
    EXPECT_EQ(w.Rows(), 0); // the stopped open listed nothing
    w.dlg.reset();
    QApplication::processEvents();
}

TEST(OperationWindow, ConnectShowsTheRadioAndListsTheLogDays) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.Click(IDC_CONNECT);
    // Click has already settled the connection, so its message is there. The assertion protects
    // the indexing that follows.
    ASSERT_EQ(w.prompter.Messages().size(), 1u);
    EXPECT_EQ(w.prompter.Messages()[0].text, "The radio is connected.");
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::None);
    EXPECT_FALSE(w.Field(IDC_DEVICE_ID).isEmpty());
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 2);
    EXPECT_TRUE(w.dlg->FolderModel()->IsChecked(0));
    w.Click(IDC_DISCONNECT);
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 2); // disconnect keeps what is shown

    // A radio the program cannot open says so.
    w.rig.radio->Behaviour().failOpen = true;
    w.Click(IDC_CONNECT);
    // Two messages in all, the first connection's and this failure's, so the disconnect between
    // them showed none.
    ASSERT_EQ(w.prompter.Messages().size(), 2u);
    EXPECT_EQ(w.prompter.Messages()[1].icon, Prompter::Icon::Error);
}

TEST(OperationWindow, ReadsTheTickedDaysAndItsLogFileOpensToTheSameRows) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.Click(IDC_CONNECT);
    ASSERT_EQ(w.dlg->FolderModel()->rowCount(), 2);
    w.Click(IDC_EXPORT);
    // isVisibleTo asks whether the control would show if the window did. This test never shows the
    // window, and isVisible() would be false for each of its children. During a read the stop
    // button is there and the select-all box for the days is gone.
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(w.dlg.get()));
    EXPECT_FALSE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(w.dlg.get()));
    Settle(*w.dlg);
    ASSERT_EQ(w.prompter.Messages().size(), 2u);
    // It says how much it saved, and where, with the folder a button away.
    const QString logFile = LogReader::LogFilePath(home.Path(), w.Field(IDC_DEVICE_ID));
    EXPECT_EQ(w.prompter.Messages()[1].text, "Export finished: 80 records of 2 day(s) saved in " +
                                                 QDir::toNativeSeparators(logFile) + ".");
    EXPECT_EQ(QDir(w.prompter.Messages()[1].folder), QFileInfo(logFile).absoluteDir());
    EXPECT_TRUE(QFileInfo(logFile).isFile());
    ASSERT_EQ(w.Rows(), 80);
    // The read takes its own snapshot, so its rows can be filtered without opening the log file
    // first.
    EXPECT_EQ(w.dlg->Snapshot().Size(), 80u);
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(w.dlg.get()));
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_TEXT)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_RECORDS)->isVisibleTo(w.dlg.get()));
    EXPECT_EQ(w.Cell(79, 0), "80");
    EXPECT_EQ(w.Cell(0, 1), w.dlg->FolderModel()->Names()[0]);

    // Keeps the displayed texts of all rows, because opening the file below replaces the list.
    std::vector<QStringList> read;
    for (int r = 0; r < w.Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < 15; ++c)
            cells << w.Cell(r, c);
        read.push_back(cells);
    }
    const QString device = w.Field(IDC_DEVICE_ID);
    // The rows that follow have to come from the file alone, with the radio disconnected.
    w.Click(IDC_DISCONNECT);
    w.prompter.openPath = home.File(device + "-LOG/" + device + ".txt");
    w.Click(IDC_OPEN_FILE);
    Settle(*w.dlg);
    ASSERT_EQ(w.Rows(), 80);
    // An assertion, so that a shifted table stops at its first wrong cell and does not report up
    // to 80 x 15 = 1200 of them.
    for (int r = 0; r < w.Rows(); ++r)
        for (int c = 0; c < 15; ++c)
            ASSERT_EQ(w.Cell(r, c), read[size_t(r)][c]) << r << " " << c;
    EXPECT_EQ(w.Field(IDC_DEVICE_ID), device);
}

TEST(OperationWindow, StopMidReadKeepsTheRowsAndShowsTheSelectAllBoxesAgain) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.StartSlowRead();
    QElapsedTimer timer;
    timer.start();
    // Rows get into the list only while events are handled, so the loop keeps handling them until
    // three have arrived. The 20 s limit ends it if none come, and the row count checked below
    // then fails.
    while (w.Rows() < 3 && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    w.Click(IDC_PROGRESS_STOP);
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    Settle(*w.dlg);
    EXPECT_GE(w.Rows(), 3);
    // Fewer than the 80 records of a full read shows that the stop cut it short.
    EXPECT_LT(w.Rows(), 80);
    EXPECT_EQ(w.dlg->Snapshot().Size(), size_t(w.Rows()));
    // The connection's, then what the stop kept and where.
    ASSERT_EQ(w.prompter.Messages().size(), 2u);
    QSet<QString> days;
    // Where the stop falls depends on timing, so the expected number of days is counted from the
    // rows that were kept: 1 if it came during the first day, 2 if later.
    for (size_t r = 0; r < w.dlg->Snapshot().Size(); ++r)
        days.insert(w.dlg->Snapshot().Text(r, LogTable::ColFolder).toString());
    EXPECT_EQ(w.prompter.Messages()[1].text,
              QStringLiteral("The read was stopped: %1 day(s), %2 records saved in %3.")
                  .arg(days.size())
                  .arg(w.Rows())
                  .arg(QDir::toNativeSeparators(
                      LogReader::LogFilePath(home.Path(), w.Field(IDC_DEVICE_ID)))));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_FOLDERS)->isVisibleTo(w.dlg.get()));
    EXPECT_TRUE(w.dlg->Control(IDC_SELECT_ALL_RECORDS)->isVisibleTo(w.dlg.get()));
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(w.dlg.get()));
}

TEST(OperationWindow, ProgressTextAndClosingDuringARead) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.dlg->show();
    w.StartSlowRead();
    QElapsedTimer timer;
    timer.start();
    // At 150 ms a transfer, 450 ms lands inside the read. In the pattern below, \1 repeats the day
    // number as the last digit of the date, so day 1 goes only with 20240501 and day 2 only with
    // 20240502.
    while (timer.elapsed() < 450)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The day being read and the records read so far, then the animation's dots.
    EXPECT_TRUE(
        QRegularExpression(R"(^Reading day ([12]) of 2 \(2024050\1\), \d+ records read\.{5,25}$)")
            .match(w.dlg->ProgressText())
            .hasMatch())
        << w.dlg->ProgressText().toStdString();
    w.dlg->close();
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_FALSE(w.dlg->isVisible());
    EXPECT_FALSE(w.rig.radio->IsOpen()); // the end of the connection came after the worker
    w.dlg.reset();
    QApplication::processEvents();
}

TEST(OperationWindow, ExportsTheListAsRecordTextAndOpensItInTheDisplayDialog) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.prompter.openPath = WriteLogFile(home);
    w.Click(IDC_OPEN_FILE);
    Settle(*w.dlg);
    ASSERT_EQ(w.Rows(), 5);

    w.prompter.savePath = home.File(QStringLiteral("report.txt"));
    w.Click(IDC_EXPORT_TEXT);
    Settle(*w.dlg);
    const QList<QByteArray> lines = ReadAll(w.prompter.savePath).split('\n');
    ASSERT_EQ(lines.size(), 7 + 5 + 1);
    EXPECT_EQ(lines[1], "Model: Model X\r");
    // A Chinese status text matches no English key: time and a space only.
    EXPECT_EQ(lines[11], "2017-10-18 10:00:02 \r");

    // The open shows any text file; a GBK one with its Chinese characters.
    w.prompter.openPath = home.File(QStringLiteral("gbk.txt"));
    // GBK takes two bytes for each of these characters, so the six bytes come out as three. The
    // editor's text has plain newlines where the file has \r\n.
    home.WriteFile(QStringLiteral("gbk.txt"), "\xB6\xD4\xBD\xB2\xBB\xFA\r\nline 2\r\n");
    QString shown;
    QString caption;
    QTimer poll;
    // The display dialog stays up until something closes it, so the timer looks for it among the
    // top-level windows, notes what it shows and dismisses it. Only then can the task end and
    // Settle return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* display = qobject_cast<CDlgDisplayRecord*>(top);
            if (!display || !display->isVisible())
                continue;
            EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_OPEN_TEXT);
            shown = display->Edit()->toPlainText();
            caption = display->windowTitle();
            EXPECT_TRUE(display->Edit()->isReadOnly());
            // The cursor is at the start, so a long text is shown from its first line and not from
            // its end.
            EXPECT_EQ(display->Edit()->textCursor().position(), 0);
            display->reject();
        }
    });
    poll.start(5);
    w.Click(IDC_OPEN_TEXT);
    Settle(*w.dlg);
    poll.stop();
    EXPECT_EQ(shown, QString::fromUtf8("对讲机\nline 2\n"));
    EXPECT_EQ(caption, "Operation Record Text");
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    // The export said what it wrote, and where.
    EXPECT_EQ(w.prompter.Texts(),
              QStringList({"5 ticked records were written to " +
                           QDir::toNativeSeparators(w.prompter.savePath) + "."}));
    // The export's message is the only one, so opening the log and showing the text added none.
    EXPECT_EQ(QDir(w.prompter.Messages()[0].folder), QFileInfo(w.prompter.savePath).absoluteDir());
}

TEST(OperationWindow, ClosingWhileARecordTextOpensShowsNothing) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.prompter.open = false;
    home.WriteFile(QStringLiteral("a.txt"), "text\n");
    w.prompter.openPath = home.File(QStringLiteral("a.txt"));
    w.dlg->show();
    w.Click(IDC_OPEN_TEXT);
    ASSERT_EQ(w.dlg->TaskState(), Dlg::TASK_OPEN_TEXT);
    // The file name comes back only after the close was asked for, so the worker gets a file it
    // could show, but the window is already closing and has to drop it.
    QTimer::singleShot(50, [&] { w.prompter.open = true; });
    w.dlg->close();
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<CDlgDisplayRecord*>(top) && top->isVisible());
    w.dlg.reset();
    QApplication::processEvents();
}

TEST(OperationWindow, GpsReplayShowsTheTickedRowsWithAFixOnTheMap) {
    // The map script comes from a resource built into the program, so drawing the track needs no
    // network.
    TestHome home(Settings("1") + "\n[gps]\nmapscript=qrc:/standin/bmap-standin.js\n");
    LogWindow w;
    LogTable rows;
    // Ticked with a fix; ticked without one; a fix but not ticked; ticked with a fix.
    const char* const longitudes[] = {"113.944102", "None", "113.950000", "113.944602"};
    // The row index ends each time, latitude and height, so a value in the result tells which row
    // it came from: "22.55263" and height "33" are row 3.
    for (int i = 0; i < 4; ++i) {
        LogTable::Row row;
        row[LogTable::ColFolder] = QStringLiteral("20171018");
        row[LogTable::ColRtcTime] = QStringLiteral("2017101813351%1").arg(i);
        row[LogTable::ColGpsTime] = QStringLiteral("2017101805351%1").arg(i);
        row[LogTable::ColLongitude] = QString::fromLatin1(longitudes[i]);
        row[LogTable::ColLatitude] = QStringLiteral("22.5526%1").arg(i);
        row[LogTable::ColHeight] = QStringLiteral("3%1").arg(i);
        rows.Append(row);
    }
    w.dlg->RecordModel()->AppendRows(rows);
    // AppendRows leaves its rows ticked, so only the row to be left out has to be changed.
    w.dlg->RecordModel()->setData(w.dlg->RecordModel()->index(2, 0), Qt::Unchecked,
                                  Qt::CheckStateRole);
    w.dlg->show();

    const std::optional<GpsTrack> drawn = ReplayGpsTrack(w);
    ASSERT_TRUE(drawn.has_value()) << "the track was not drawn within 30 s";
    const GpsTrack& shown = *drawn;
    // Rows 0 and 3 remain. The times are the GPS ones, 05:35, and not the RTC ones, 13:35, of the
    // same rows.
    EXPECT_EQ(shown.time, std::vector<QString>({"2017-10-18 05:35:10", "2017-10-18 05:35:13"}));
    EXPECT_EQ(shown.longitude, std::vector<QString>({"113.944102", "113.944602"}));
    EXPECT_EQ(shown.latitude, std::vector<QString>({"22.55260", "22.55263"}));
    EXPECT_EQ(shown.height, std::vector<QString>({"30", "33"}));
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
}

TEST(OperationWindow, GpsReplayRightAfterAStopHasTheRowsTheReadHadPosted) {
    TestHome home(Settings("1"));
    LogWindow w;
    w.dlg->show();
    w.StartSlowRead();
    QElapsedTimer timer;
    timer.start();
    while (w.Rows() < 3 && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const int listed = w.Rows();
    // 200 ms is longer than the 150 ms of one transfer, so the read can deliver more while this
    // thread handles no events. Those rows are not in the list yet when the stop and the replay
    // follow.
    QThread::msleep(200); // the window busy: the read's next rows wait in its queue
    w.Click(IDC_PROGRESS_STOP);
    const std::optional<GpsTrack> drawn = ReplayGpsTrack(w);
    ASSERT_TRUE(drawn.has_value()) << "the track was not drawn within 30 s";
    Settle(*w.dlg);
    // More rows than before the pause: the queued ones were not lost through the stop.
    ASSERT_GT(w.Rows(), listed);
    const auto* model = w.dlg->RecordModel();
    // The expected track is built from the final list with the ticks as they are, after Settle.
    // Rows that reached the list only after the replay had started would make it longer than the
    // drawn one.
    const GpsTrack all = GpsTrack::FromRows(
        model->Rows(), [&](size_t r) { return model->IsChecked(int(r)); }, "None");
    // Two empty tracks would be equal as well, so the comparison below means something only with
    // at least one position.
    EXPECT_GT(all.Size(), 0u);
    EXPECT_EQ(drawn->time, all.time);
}

// Commands that would start nothing say why instead: Export before a connection, the GPS replay
// without a ticked row that has a position.
TEST(OperationWindow, ExportBeforeConnectingAndAReplayWithoutPositionsSayWhy) {
    TestHome home(Settings("1"));
    LogWindow w;
    // Export is off until a radio is connected, and its tip says why.
    EXPECT_FALSE(w.dlg->Control(IDC_EXPORT)->isEnabled());
    EXPECT_EQ(w.dlg->Control(IDC_EXPORT)->toolTip(),
              "Connect the radio first: Export to File reads the operation log from the "
              "connected radio.");
    // Called directly because the button is disabled and a click on it would do nothing; the
    // command itself has to refuse too.
    w.dlg->OnReadLog();
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_FALSE(w.dlg->Control(IDC_PROGRESS_STOP)->isVisibleTo(w.dlg.get())); // no progress shown
    // The refusal comes before anything is written: no log folder appears.
    EXPECT_FALSE(QFileInfo::exists(home.File("1234567001-LOG")));

    // A ticked row without a position, and an unticked one with a position.
    LogTable rows;
    for (const char* longitude : {"None", "113.944102"}) {
        LogTable::Row row;
        row[LogTable::ColGpsTime] = QStringLiteral("20171018053510");
        row[LogTable::ColLongitude] = QString::fromLatin1(longitude);
        row[LogTable::ColLatitude] = QStringLiteral("22.552609");
        row[LogTable::ColHeight] = QStringLiteral("30");
        rows.Append(row);
    }
    w.dlg->RecordModel()->AppendRows(rows);
    w.dlg->RecordModel()->setData(w.dlg->RecordModel()->index(1, 0), Qt::Unchecked,
                                  Qt::CheckStateRole);
    w.Click(IDC_GPS_REPLAY); // a window would block the test here
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<CDlgGpsTrace*>(top)) << "an empty map was opened";
    const auto messages = w.prompter.Messages();
    // One message from the refused read and one from the refused replay, in that order.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Connect the radio first: Export to File reads the operation log "
                                "from the connected radio.");
    EXPECT_EQ(messages[1].text, "None of the ticked records has a GPS position: tick records "
                                "with a longitude and latitude to replay their track.");
}

// The file dialogs name their filter and start in the folder of the last log file read or
// opened, also in a later window (after a language switch, say).
TEST(OperationWindow, FileDialogsNameTheirFilterAndStartWhereTheLastLogFileWas) {
    TestHome home(Settings("1"));
    QDir(home.Path()).mkpath("elsewhere");
    {
        // This window lives only inside the block, so whatever the later one knows about folders
        // cannot come from it directly.
        LogWindow w;
        w.prompter.savePath = home.File("report.txt");
        w.dlg->OnExportRecordText(); // nothing used yet: the program directory
        Settle(*w.dlg);
        EXPECT_EQ(w.prompter.saveFilter, "Text files (*.txt)");
        // A name of the report's own is offered, not the log file's.
        EXPECT_EQ(w.prompter.saveDirectory, home.File("OperationRecord.txt"));

        w.Click(IDC_CONNECT);
        w.Click(IDC_EXPORT); // the read writes <device>-LOG/<device>.txt
        Settle(*w.dlg);
        const QString device = w.Field(IDC_DEVICE_ID);
        ASSERT_FALSE(device.isEmpty());
        // Only the dialog's filter and starting folder matter here. The read just finished, with
        // no file opened by hand, has already moved that folder.
        w.Click(IDC_OPEN_TEXT);
        Settle(*w.dlg);
        EXPECT_EQ(w.prompter.openFilter, "Text files (*.txt)");
        EXPECT_EQ(w.prompter.openDirectory, home.File(device + "-LOG"));

        // A log file opened from another folder leads the dialogs there.
        w.prompter.openPath = home.File("elsewhere/copy.txt");
        ASSERT_TRUE(
            QFile::copy(home.File(device + "-LOG/" + device + ".txt"), w.prompter.openPath));
        w.Click(IDC_OPEN_FILE);
        Settle(*w.dlg);
        EXPECT_EQ(w.Field(IDC_DEVICE_ID), device);
    }
    // A new window over the same home: its starting folder comes from the logfolder entry in
    // setting.ini, which is looked for at the end.
    LogWindow later;
    later.prompter.openPath.clear();
    later.Click(IDC_OPEN_FILE);
    Settle(*later.dlg);
    // The folder of the copy opened last, not the one the read had written to before.
    EXPECT_EQ(later.prompter.openDirectory, home.File("elsewhere"));
    EXPECT_NE(ReadAll(home.File("setting.ini")).indexOf("logfolder="), -1);
}

// Every column is as wide as its title and the widest texts it shows need, in either language.
TEST(OperationWindow, ColumnsFitTheirTitlesAndTextsInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(QString(Settings("1")).replace("english", language));
        LogWindow w;
        Dlg& dlg = *w.dlg;
        // QTableView works out a column's size hint mainly from the rows in view, so a row
        // scrolled out of sight could hide a text that is too wide.
        dlg.resize(dlg.Page()->minimumSize() + QSize(0, 400)); // every row in view
        dlg.show();
        auto list = [&](const char* section) {
            return theLanguage.GetIndexedList(QString::fromLatin1(section));
        };
        const QString none = theLanguage.GetString("IDS_NONE");
        LogTable rows;
        const QStringList statuses = list("OperationStatus");
        // One row for each status of the language. Other columns switch between a value and the
        // "none" text on even and odd rows, so both widths occur: row 0 has knob position 128, row
        // 1 the "none" text.
        for (int i = 0; i < statuses.size(); ++i) {
            LogTable::Row row;
            row[LogTable::ColFolder] = QStringLiteral("20240501");
            row[LogTable::ColRtcTime] = row[LogTable::ColGpsTime] = row[LogTable::ColOldRtcTime] =
                QStringLiteral("20240501085703");
            row[LogTable::ColOperationStatus] = statuses[i];
            row[LogTable::ColCallOperation] = list("CallOperation").value(i % 6);
            row[LogTable::ColBattery] = list("Battery").value(i % 6);
            row[LogTable::ColKnobPosition] = row[LogTable::ColOldKnobPosition] =
                i % 2 ? none : QStringLiteral("128");
            row[LogTable::ColVolume] = row[LogTable::ColOldVolume] =
                i % 2 ? QStringLiteral("9") : none;
            row[LogTable::ColLongitude] = i % 2 ? QStringLiteral("-114.021063") : none;
            row[LogTable::ColLatitude] = i % 2 ? QStringLiteral("-22.552609") : none;
            row[LogTable::ColHeight] = i % 2 ? QStringLiteral("-1234") : none;
            rows.Append(row);
        }
        dlg.RecordModel()->AppendRows(rows);
        QApplication::processEvents();
        auto* view = static_cast<QTableView*>(dlg.Control(IDC_RECORD_LIST));
        // sizeHintForColumn is protected in QTableView but public in its base class, hence the
        // cast. The title's width is checked separately because that hint covers the cells only.
        for (int c = 0; c < dlg.RecordModel()->columnCount(); ++c) {
            EXPECT_GE(view->columnWidth(c),
                      static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))
                << language << " " << c;
            EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c))
                << language << " " << c;
        }
        auto* folders = static_cast<QTableView*>(dlg.Control(IDC_FOLDER_LIST));
        dlg.FolderModel()->SetFolders({"20240501"});
        QApplication::processEvents();
        EXPECT_GE(folders->columnWidth(0),
                  static_cast<QAbstractItemView*>(folders)->sizeHintForColumn(0))
            << language;
        EXPECT_GE(folders->columnWidth(0), folders->horizontalHeader()->sectionSizeHint(0));
    }
}

// The record text is never written over an operation log file, the one open in the window or any
// other; the refusal says so and the log stays as it was.
TEST(OperationWindow, TheRecordTextRefusesToReplaceALogFile) {
    TestHome home(Settings("1"));
    LogWindow w;
    const QString log = WriteLogFile(home);
    // The same contents under a name no read would give: the refusal has to come from what the
    // file holds and not from its path.
    const QString copy = home.File("copy-of-the-log.txt");
    ASSERT_TRUE(QFile::copy(log, copy));
    w.prompter.openPath = log;
    w.Click(IDC_OPEN_FILE);
    Settle(*w.dlg);
    ASSERT_EQ(w.Rows(), 5);
    // One reading serves for both targets, since the copy has the same bytes.
    const QByteArray before = ReadAll(log);
    for (const QString& target : {log, copy}) {
        w.prompter.savePath = target;
        w.Click(IDC_EXPORT_TEXT);
        Settle(*w.dlg);
        EXPECT_EQ(ReadAll(target), before);
        ASSERT_FALSE(w.prompter.Messages().empty());
        EXPECT_EQ(w.prompter.Messages().back().text,
                  QDir::toNativeSeparators(target) +
                      " is an operation log file. The record text is not written over it: "
                      "choose another file name.");
        EXPECT_EQ(w.prompter.Messages().back().icon, Prompter::Icon::Error);
    }
    // Another name is written, with its rows.
    w.prompter.savePath = home.File("report.txt");
    w.Click(IDC_EXPORT_TEXT);
    Settle(*w.dlg);
    // Counts the newlines themselves, so there is no extra 1 for an empty last piece: seven
    // heading lines and five records.
    EXPECT_EQ(ReadAll(home.File("report.txt")).count('\n'), 7 + 5);
}
