/*
 * Drives the main window through its command handlers against a simulated radio and a prompter
 * with prepared answers, then reads the models, controls and menus. WriteCatalogue supplies a .qvx
 * whose records follow fixed patterns, so the expected row counts can be worked out by hand. A
 * test sets up TestHome first, because settings and language files there shape the window built
 * after it. Opening and refreshing go on after the handler returns, so Settle has to run before
 * the lists are read, except where a test wants the window busy.
 */
#include "app/LoadLanguage.h"
#include "catalogue/QvxWriter.h"
#include "support/CatalogueFixtures.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"
#include "ui/StartFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace QuorvaneDlgIds;

using Model = RadioBuildOptions::Model;
using Dlg = CQuorvaneDlg;

namespace {

// A .qvx with two folders; records spread over two days, both directions and call types.
QString WriteCatalogue(const TestHome& home, int perFolder = 4) {
    // Record r in folder f falls on day 10 + f at 08:00 plus r % 60 minutes. With the default four
    // per folder the minutes are 0 to 3, the directions 0, 1, 0, 1 and the first IDs 12345, 12346,
    // 12347, 12345. The filter tests depend on these patterns, so a change here changes their
    // counts.
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 3);
    const char* prefix = "1234567";
    // The seven digits are stored backwards, '1' in byte 75 down to '7' in byte 69. With the 99
    // written at offset 64 they make the device ID the window shows as 12345670099, the number
    // padded to four digits.
    for (int i = 0; i < 7; ++i)
        image->m_radioInfo[size_t(75 - i)] = uint8_t(prefix[i]);
    WriteU32(image->m_radioInfo, 64, 99);
    image->m_radioInfo[68] = 0;
    // The folder list shows dayA first although dayB sits in slot 0, while record rows follow the
    // order of writing below, so dayB's come first.
    PutSlot(*image, 0, 1, 2, "dayB");
    PutSlot(*image, 1, 2, 1, "dayA");
    const QString path = home.File("cat.qvx");
    QvxWriter w;
    w.Create(path, image->m_radioInfo, std::span(image->m_folderIndex).first(32768));
    for (int f = 0; f < 2; ++f) {
        for (int r = 0; r < perFolder; ++r) {
            HeaderFields h;
            h.start = 0x10000000;
            h.day = unsigned(10 + f);
            h.hour = 8;
            h.minute = unsigned(r % 60);
            h.second = 0;
            h.direction = uint8_t(r % 2);
            // The low 24 bits hold the ID and the top byte the call type. The latter alternates in
            // step with the direction, so either filter alone keeps half the records.
            h.firstId = uint32_t(12345 + r % 3) | (uint32_t(r % 2) << 24);
            // One second ID per folder, 7 or 8; the source filter is tested against it and the
            // destination filter against the first ID.
            h.secondId = uint32_t(7 + f);
            w.AppendEntry(image->Slot(uint32_t(f)), MakeHeader(h));
        }
    }
    w.Close();
    return path;
}

// Members are destroyed in reverse order, so the window goes first, while the prompter and radio
// it was built on still exist. Keep this order when adding members.
struct Window {
    FakePrompter prompter;
    std::unique_ptr<SimRig> rig;
    std::unique_ptr<Dlg> dlg;
    explicit Window(const RadioBuildOptions& options = Options(Model::Dmr3, 2, 3)) {
        rig = std::make_unique<SimRig>(options);
        dlg = std::make_unique<Dlg>(prompter, *rig->radio);
        dlg->Channel().SetSleep([](uint32_t) {});
    }
    bool Enabled(int id) const {
        // Ids from 32768 up are menu actions, which some settings leave out, so a missing one
        // counts as disabled. A control id must exist in the window.
        if (id >= 32768)
            return dlg->Action(id) && dlg->Action(id)->isEnabled();
        return dlg->Control(id)->isEnabled();
    }
    void Check(int id, bool on) { static_cast<QCheckBox*>(dlg->Control(id))->setChecked(on); }
    int Rows() const { return dlg->RecordModel()->rowCount(); }
    QString Cell(int row, int column) const {
        return dlg->RecordModel()->index(row, column).data().toString();
    }
};

} // namespace

TEST(MainWindow, OpenFillsListsAndInformationAndAppliesTheIdleLayout) {
    TestHome home;
    Window w;
    EXPECT_FALSE(w.Enabled(IDC_REFRESH)); // initial layout
    EXPECT_TRUE(w.Enabled(IDC_OPEN_FILE));
    w.prompter.openPath = WriteCatalogue(home);
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    EXPECT_EQ(w.dlg->FolderModel()->Names(), QStringList({"dayA", "dayB"}));
    ASSERT_EQ(w.Rows(), 8);
    EXPECT_EQ(w.Cell(0, 0), "1");
    EXPECT_EQ(w.Cell(0, 1), "dayB");
    EXPECT_EQ(w.Cell(0, 3), "2017-10-10 08:00:00"); // the time name as the report shows it
    EXPECT_EQ(w.Cell(1, 5), "Transmit");
    EXPECT_EQ(w.Cell(0, 7), "00012345");
    EXPECT_EQ(w.Cell(0, 10), "Not converted");
    EXPECT_EQ(static_cast<QLineEdit*>(w.dlg->Control(IDC_DEVICE_ID))->text(), "12345670099");
    // Whole in its tooltip, shown from its start, where a box too short for it cuts it.
    EXPECT_EQ(w.dlg->Control(IDC_DEVICE_ID)->toolTip(), "12345670099");
    EXPECT_EQ(static_cast<QLineEdit*>(w.dlg->Control(IDC_DEVICE_ID))->cursorPosition(), 0);
    EXPECT_EQ(w.dlg->Snapshot().Size(), 8u);
    EXPECT_TRUE(w.Enabled(IDC_REFRESH));
    EXPECT_TRUE(w.Enabled(Dlg::ID_PLAY_PLAY));
    EXPECT_FALSE(w.Enabled(IDC_EXPORT));
    EXPECT_TRUE(w.prompter.Messages().empty());

    // A file that cannot be opened keeps both lists.
    w.prompter.openPath = home.File("missing.qvx");
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    EXPECT_EQ(w.Rows(), 8);
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 2);
    // A text file is refused with its name; the lists and the information stay.
    home.WriteFile("notes.txt", QByteArray("Some notes, not a catalogue.\n").repeated(80));
    w.prompter.openPath = home.File("notes.txt");
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    // The count is still one: the missing file before this was passed over without a message,
    // unlike a readable file of the wrong kind.
    ASSERT_EQ(w.prompter.Messages().size(), 1u);
    EXPECT_EQ(w.prompter.Messages()[0].text,
              QDir::toNativeSeparators(home.File("notes.txt")) +
                  " is not a catalogue file (.qvx) that an export wrote: it was not opened, and "
                  "the lists are as they were.");
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::Error);
    EXPECT_EQ(w.Rows(), 8);
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 2);
    EXPECT_EQ(static_cast<QLineEdit*>(w.dlg->Control(IDC_DEVICE_ID))->text(), "12345670099");
    EXPECT_TRUE(w.Enabled(Dlg::ID_PLAY_PLAY));
    // A cancelled dialog changes nothing.
    w.prompter.openPath.clear();
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    EXPECT_EQ(w.Rows(), 8);
}

TEST(MainWindow, OpenDialogStartsWhereTheLastCatalogueWas) {
    TestHome home;
    Window w;
    w.dlg->OnOpenFile(); // cancelled
    Settle(*w.dlg);
    EXPECT_EQ(w.prompter.openFilter, "Catalogue files (*.qvx)");
    EXPECT_EQ(QDir(w.prompter.openDirectory), QDir(home.Path())); // at first the program directory
    QDir(home.Path()).mkpath("elsewhere");
    w.prompter.openPath = home.File("elsewhere/c.qvx");
    QFile::copy(WriteCatalogue(home), w.prompter.openPath);
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    ASSERT_EQ(w.Rows(), 8);
    w.prompter.openPath.clear();
    // A cancelled dialog still reports the folder it was offered, which now follows the last
    // successful open.
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    EXPECT_EQ(QDir(w.prompter.openDirectory), QDir(home.File("elsewhere")));
}

TEST(MainWindow, RefreshAppliesEachFilterFromTheFullCatalogue) {
    TestHome home;
    Window w;
    w.prompter.openPath = WriteCatalogue(home);
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    // Runs one refresh to its end and returns the rows left. Each filter is unticked again before
    // the next is tried, so the counts start from the whole eight records.
    auto refresh = [&] {
        w.dlg->OnRefresh();
        Settle(*w.dlg);
        return w.Rows();
    };
    w.Check(IDC_RXTX_FILTER, true); // direction checked, no selection: skipped
    EXPECT_EQ(refresh(), 8);
    // Index 1 selects direction 1: records 1 and 3 of each folder, four in total.
    static_cast<QComboBox*>(w.dlg->Control(IDC_RXTX))->setCurrentIndex(1);
    EXPECT_EQ(refresh(), 4);
    w.Check(IDC_RXTX_FILTER, false);

    w.Check(IDC_CALL_TYPE_FILTER, true);
    static_cast<QComboBox*>(w.dlg->Control(IDC_CALL_TYPE))->setCurrentIndex(1);
    EXPECT_EQ(refresh(), 4);
    w.Check(IDC_CALL_TYPE_FILTER, false);

    w.Check(IDC_SOURCE_FILTER, true);
    static_cast<QLineEdit*>(w.dlg->Control(IDC_SOURCE_ID))->setText("17");
    EXPECT_EQ(refresh(), 0); // padded, the match stays exact
    static_cast<QLineEdit*>(w.dlg->Control(IDC_SOURCE_ID))
        ->setText("7"); // a DMR ID without its zeros
    EXPECT_EQ(refresh(), 4);
    static_cast<QLineEdit*>(w.dlg->Control(IDC_SOURCE_ID))->setText("00000007");
    EXPECT_EQ(refresh(), 4);
    w.Check(IDC_SOURCE_FILTER, false);

    w.Check(IDC_DESTINATION_FILTER, true);
    static_cast<QLineEdit*>(w.dlg->Control(IDC_DESTINATION_ID))->setText("00012346");
    EXPECT_EQ(refresh(), 2);
    w.Check(IDC_DESTINATION_FILTER, false);

    w.Check(IDC_TIME_FILTER, true);
    // Day 11 is the second folder, with records at 08:00, 08:01, 08:02 and 08:03. A range from
    // 08:01 to 08:02 that counts both ends leaves two.
    static_cast<QDateEdit*>(w.dlg->Control(IDC_START_DATE))->setDate(QDate(2017, 10, 11));
    static_cast<QDateEdit*>(w.dlg->Control(IDC_END_DATE))->setDate(QDate(2017, 10, 11));
    static_cast<QTimeEdit*>(w.dlg->Control(IDC_START_TIME))->setTime(QTime(8, 1, 0));
    static_cast<QTimeEdit*>(w.dlg->Control(IDC_END_TIME))->setTime(QTime(8, 2, 0));
    EXPECT_EQ(refresh(), 2);
    EXPECT_EQ(w.Cell(0, 0), "1"); // renumbered
    w.Check(IDC_TIME_FILTER, false);

    // No filter: every record again, renumbered and all checked.
    w.dlg->RecordModel()->SetAllChecked(false);
    // The rows were just unticked, so the tick found on the last one shows that a refresh rebuilds
    // the rows ticked instead of carrying old ticks over.
    EXPECT_EQ(refresh(), 8);
    EXPECT_TRUE(w.dlg->RecordModel()->IsChecked(7));
    // Select-all starts ticked, as the rows do; unticking it unticks every row.
    EXPECT_TRUE(static_cast<QCheckBox*>(w.dlg->Control(IDC_SELECT_ALL_RECORDS))->isChecked());
    static_cast<QCheckBox*>(w.dlg->Control(IDC_SELECT_ALL_RECORDS))->click();
    EXPECT_FALSE(w.dlg->RecordModel()->IsChecked(0));
}

TEST(MainWindow, FilterInputsFollowTheirCheckBoxes) {
    TestHome home;
    Window w;
    for (int id : {IDC_START_DATE, IDC_END_DATE, IDC_START_TIME, IDC_END_TIME, IDC_CALL_TYPE,
                   IDC_RXTX, IDC_SOURCE_ID, IDC_DESTINATION_ID})
        EXPECT_FALSE(w.dlg->Control(id)->isEnabled()) << id;
    w.Check(IDC_TIME_FILTER, true);
    w.Check(IDC_DESTINATION_FILTER, true);
    EXPECT_TRUE(w.dlg->Control(IDC_END_TIME)->isEnabled());
    EXPECT_TRUE(w.dlg->Control(IDC_DESTINATION_ID)->isEnabled());
    EXPECT_FALSE(w.dlg->Control(IDC_SOURCE_ID)->isEnabled());
}

TEST(MainWindow, CommandsWhileATaskRunsDoNothingAndStopRefreshStops) {
    TestHome home;
    Window w;
    // Forty thousand records keep a refresh busy long enough for the commands below to meet it.
    w.prompter.openPath = WriteCatalogue(home, 20000);
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    ASSERT_EQ(w.Rows(), 40000);
    w.Check(IDC_RXTX_FILTER, true);
    // Direction 0 is every second record, so a completed refresh leaves 20000 rows, the upper
    // bound accepted below.
    static_cast<QComboBox*>(w.dlg->Control(IDC_RXTX))->setCurrentIndex(0);
    w.dlg->OnRefresh();
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_REFRESH);
    w.dlg->OnOpenFile(); // ignored: no dialog asked, state unchanged
    w.dlg->OnExport();
    EXPECT_FALSE(w.dlg->ConnectRadio());
    // isHidden is used since the window is never shown here, and isVisible would be false for any
    // control.
    EXPECT_TRUE(w.dlg->Control(IDC_PROGRESS_STOP)->isHidden());
    // A count of zero shows that ConnectRadio turned back before opening the radio.
    EXPECT_EQ(w.rig->radio->GetCounters().opens, 0u);
    w.dlg->OnStopRefresh();
    Settle(*w.dlg);
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    // Stopped while filtering: the list as it was; while refilling: the rows added so far; or
    // the refresh had already finished.
    EXPECT_TRUE(w.Rows() == 40000 || w.Rows() <= 20000) << w.Rows();
    EXPECT_EQ(w.dlg->Snapshot().Size(), 40000u); // a refresh never changes the snapshot
}

TEST(MainWindow, ClosingDuringARefreshIsClean) {
    TestHome home;
    Window w;
    w.prompter.openPath = WriteCatalogue(home, 20000);
    w.dlg->OnOpenFile();
    Settle(*w.dlg);
    w.dlg->OnRefresh();
    // When this returns the worker has already ended and the snapshot is empty; no Settle is
    // needed in between.
    w.dlg->OnExit(); // the close box and Exit ask first; the prompter answers yes
    EXPECT_FALSE(w.dlg->IsWorkerRunning());
    EXPECT_EQ(w.dlg->TaskState(), Dlg::TASK_IDLE);
    EXPECT_EQ(w.dlg->Snapshot().Size(), 0u);
    w.dlg.reset();
    QApplication::processEvents(); // posted row batches for the dead window are dropped
}

TEST(MainWindow, EnterDoesNotClose) {
    TestHome home;
    Window w;
    w.dlg->show();
    // accept() is where Enter leads in a Qt dialog, and the stock version would hide the window.
    w.dlg->accept();
    EXPECT_TRUE(w.dlg->isVisible());
    w.dlg->close();
    EXPECT_FALSE(w.dlg->isVisible());
}

TEST(MainWindow, PlayGroupAndMenusFollowTheSettings) {
    // Each row lists settings and the layout they must give. The text of deleterecord matters: "0"
    // removes the clear command, while "00" or no entry keeps it. Of the values tried, only
    // operationrecord=1 adds the seventh menu; 2 does not.
    const struct {
        const char* settings;
        int gap, shift;
        bool convert, combo, towav, clear, operation;
        int columns;
    } rows[] = {
        {"playtype=0\ndeleterecord=0\n", 30, 15, false, false, false, false, false, 10},
        {"playtype=1\ndeleterecord=00\noperationrecord=1\n", 20, 5, true, false, true, true, true,
         12},
        {"playtype=2\noperationrecord=2\n", 10, 5, true, true, true, true, false, 12},
    };
    for (const auto& r : rows) {
        TestHome home(QString::fromLatin1(r.settings) + "recordpassword=1\n");
        Window w;
        w.dlg->show(); // the layouts place the controls once the window is shown
        QApplication::processEvents();
        QWidget* play = w.dlg->Control(IDC_PLAY);
        QWidget* pause = w.dlg->Control(IDC_PAUSE);
        QWidget* stop = w.dlg->Control(IDC_STOP);
        // y plus height is the first pixel below a button, so the difference is the number of free
        // pixels between the two.
        EXPECT_EQ(pause->y() - (play->y() + play->height()), r.gap) << r.settings;
        EXPECT_EQ(stop->y() - (pause->y() + pause->height()), r.gap) << r.settings;
        EXPECT_EQ(pause->x(), play->x());
        // A control that the settings exclude still exists but is hidden, whereas an excluded menu
        // action is absent and its lookup gives null.
        EXPECT_EQ(w.dlg->Control(IDC_CONVERT)->isHidden(), !r.convert) << r.settings;
        EXPECT_EQ(w.dlg->Control(IDC_PLAY_TYPE)->isHidden(), !r.combo) << r.settings;
        EXPECT_EQ(w.dlg->Action(Dlg::ID_PLAY_TOWAV) != nullptr, r.towav) << r.settings;
        EXPECT_EQ(w.dlg->Action(Dlg::ID_PROGRAM_DELETERECORD) != nullptr, r.clear) << r.settings;
        EXPECT_EQ(w.dlg->Control(IDC_CLEAR_RECORDINGS)->isHidden(), !r.clear) << r.settings;
        EXPECT_EQ(w.dlg->MenuBar()->actions().size(), r.operation ? 7 : 6) << r.settings;
        EXPECT_EQ(w.dlg->RecordModel()->columnCount(), r.columns) << r.settings;
    }
}

TEST(MainWindow, ListsStretchWithTheWindow) {
    TestHome home;
    Window w;
    w.dlg->show(); // resize events reach a visible window
    const QRect folder = w.dlg->Control(IDC_FOLDER_LIST)->geometry();
    const QRect record = w.dlg->Control(IDC_RECORD_LIST)->geometry();
    const QRect button = w.dlg->Control(IDC_OPEN_FILE)->geometry();
    // Larger than the page needs: the page fills the window below the menu bar, the record list
    // reaches its right and bottom.
    const QWidget* page = w.dlg->Page();
    const int menu = w.dlg->MenuBar()->height();
    // The menu bar takes its height from the window, so it is added to the page's needs; that
    // leaves the page 200 wider and 300 taller than its minimum.
    w.dlg->resize(page->minimumWidth() + 200, page->minimumHeight() + menu + 300);
    QApplication::processEvents();
    EXPECT_EQ(page->size(), w.dlg->size() - QSize(0, menu));
    // QRect::right() is the last pixel inside, left + width - 1. In a page 1000 wide the list ends
    // at pixel 985, which leaves 14 free pixels, 986 to 999. bottom() counts the same way.
    EXPECT_EQ(w.dlg->Control(IDC_RECORD_LIST)->geometry().right(), page->width() - 15);
    EXPECT_EQ(w.dlg->Control(IDC_RECORD_LIST)->geometry().bottom(), page->height() - 15);
    EXPECT_EQ(w.dlg->Control(IDC_FOLDER_LIST)->geometry().width(), folder.width());
    EXPECT_EQ(w.dlg->Control(IDC_FOLDER_LIST)->geometry().top(), folder.top());
    EXPECT_EQ(w.dlg->Control(IDC_RECORD_LIST)->geometry().left(), record.left());
    EXPECT_EQ(w.dlg->Control(IDC_OPEN_FILE)->geometry(), button);
    // Smaller: the page keeps its minimum and scrolls.
    w.dlg->resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(page->size(), page->minimumSize());
    EXPECT_EQ(w.dlg->Control(IDC_FOLDER_LIST)->geometry().bottom(), page->height() - 15);
}

TEST(MainWindow, TranslatedTextsAndBuiltInFallbacks) {
    TestHome home;
    // Only the title, one button and one menu are translated. What the file lacks falls back
    // differently: the export button to its built-in Chinese text, the record columns and the play
    // type box to nothing.
    home.WriteFile("english.lang", "[Resource]\n102=Main\n1001=Open it\n[MENU]\nFILE=F\n");
    Window w;
    EXPECT_EQ(w.dlg->windowTitle(), "Main");
    EXPECT_EQ(static_cast<QPushButton*>(w.dlg->Control(IDC_OPEN_FILE))->text(), "Open it");
    EXPECT_EQ(static_cast<QPushButton*>(w.dlg->Control(IDC_EXPORT))->text(),
              QStringLiteral("导出到文件"));
    EXPECT_EQ(w.dlg->MenuBar()->actions().value(0)->text(), "F");
    EXPECT_EQ(w.dlg->RecordModel()->columnCount(), 0); // no titles: no columns
    EXPECT_EQ(static_cast<QComboBox*>(w.dlg->Control(IDC_PLAY_TYPE))->count(), 0);
}

// Every column is as wide as its title and the widest texts it shows need, in either language.
TEST(MainWindow, ColumnsFitTheirTitlesAndTextsInEitherLanguage) {
    for (const char* language : {"english", "chinese"}) {
        TestHome home(QString("language=%1\nplaytype=2\nrecordpassword=1\n").arg(language));
        const QString catalogue = WriteCatalogue(home, 3);
        Window w;
        w.prompter.openPath = catalogue;
        w.dlg->OnOpenFile();
        Settle(*w.dlg);
        w.dlg->resize(w.dlg->Page()->minimumSize() + QSize(0, 400));
        w.dlg->show();
        auto* model = w.dlg->RecordModel();
        ASSERT_EQ(model->rowCount(), 6);
        // Each state text once, and the converted and not converted marks.
        const char* const states[] = {"IDS_PROMPT_PLAY", "IDS_PROMPT_PLAYED", "IDS_PROMPT_PAUSE",
                                      "IDS_PROMPT_DATAPROCESSING"};
        // Rows 0 to 3 take one state each, after the window is shown, so the columns have to fit
        // texts that arrive late.
        for (int r = 0; r < 4; ++r)
            model->SetStatus(r, theLanguage.GetString(states[r]));
        model->UpdateConvertedState(0, true);
        QApplication::processEvents();
        auto* view = static_cast<QTableView*>(w.dlg->Control(IDC_RECORD_LIST));
        ASSERT_EQ(model->columnCount(), 12);
        for (int c = 0; c < model->columnCount(); ++c) {
            if (c == 2)
                continue; // free text keeps its designed width
            // QTableView narrows sizeHintForColumn to protected, and the cast to the base class
            // reaches the public declaration.
            EXPECT_GE(view->columnWidth(c),
                      static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))
                << language << " " << c;
            EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c))
                << language << " " << c;
        }
        auto* folders = static_cast<QTableView*>(w.dlg->Control(IDC_FOLDER_LIST));
        EXPECT_GE(folders->columnWidth(0),
                  static_cast<QAbstractItemView*>(folders)->sizeHintForColumn(0))
            << language;
    }
}

TEST(MainWindow, AFileNamedAtStartOpensWithoutAskingAndALogFileIsToldApart) {
    TestHome home;
    Window w;
    const QString catalogue = WriteCatalogue(home);
    EXPECT_FALSE(IsOperationLogFile(catalogue));
    // The open is only queued here; a round of events must start it before Settle has a task to
    // wait for.
    w.dlg->OpenAtStart(catalogue);
    QApplication::processEvents(); // once the window's event loop runs
    Settle(*w.dlg);
    EXPECT_EQ(w.Rows(), 8);
    EXPECT_TRUE(w.prompter.openFilter.isEmpty()) << "no file dialog for a file already named";

    // An operation log file (with or without a byte-order mark, in either encoding) goes to the
    // log window; text that merely mentions the section, or a missing file, does not.
    const struct {
        const char* name;
        // The UTF-16 sample needs its length given: the 11 characters of [RadioInfo] take 22
        // bytes, and the zero bytes among them would end a plain C string.
        QByteArray bytes;
        // [radioinfo] in lower case still counts, while the .qvx name rules a file out even though
        // it starts with the section.
        bool log;
    } cases[] = {
        {"log.txt", "[RadioInfo]\r\nRadioName=X\r\n", true},
        {"bom.txt", "\xEF\xBB\xBF[radioinfo]\r\n", true},
        {"utf16.txt",
         QByteArray("\xFF\xFE", 2) + QByteArray("[\0R\0a\0d\0i\0o\0I\0n\0f\0o\0]\0", 22), true},
        {"notes.txt", "see [RadioInfo] below\n", false},
        {"named.qvx", "[RadioInfo]\n", false},
    };
    for (const auto& c : cases) {
        QFile file(home.File(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(IsOperationLogFile(file.fileName()), c.log) << c.name;
    }
    EXPECT_FALSE(IsOperationLogFile(home.File("missing.txt")));
}
