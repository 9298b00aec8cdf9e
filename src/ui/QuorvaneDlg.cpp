#include "QuorvaneDlg.h"
#include "FilterGroup.h"
#include "QuorvaneDlgIds.h"

#include "AboutDlg.h"
#include "ControlTemplate.h"
#include "Desktop.h"
#include "DialogUnits.h"
#include "DlgArchive.h"
#include "DlgDocking.h"
#include "DlgOperation.h"
#include "FolderListModel.h"
#include "PlaybackWindowHost.h"
#include "Prompter.h"
#include "RecordListColumns.h"
#include "RecordListModel.h"
#include "ScrolledPage.h"
#include "StartFile.h"
#include "TemplateLayout.h"
#include "TimeRangeControls.h"
#include "app/LoadLanguage.h"
#include "app/ProgramHome.h"
#include "app/ReasonText.h"
#include "app/UserManual.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/RadioFailure.h"
#include "playback/PlaybackEngine.h"
#include "playback/WaveOut.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace QuorvaneDlgIds;

namespace {

using Kind = ControlTemplate::Kind;

struct MenuItem {
    const char* key;
    int command;
    int topLevel;
};
const MenuItem kMenu[] = {
    {"FILE_OPEN", CQuorvaneDlg::ID_FILE_OPEN, 0},
    {"FILE_ARCHIVE", CQuorvaneDlg::ID_FILE_ARCHIVE, 0},
    {"FILE_EXIT", CQuorvaneDlg::ID_FILE_EXIT, 0},
    {"PROGRAM_LINKRADIO", CQuorvaneDlg::ID_PROGRAM_LINKRADIO, 1},
    {"PROGRAM_OUTPUTTOFILE", CQuorvaneDlg::ID_PROGRAM_OUTPUTTOFILE, 1},
    {"PROGRAM_EXITRADIO", CQuorvaneDlg::ID_PROGRAM_EXITRADIO, 1},
    {"PROGRAM_DELETERECORD", CQuorvaneDlg::ID_PROGRAM_DELETERECORD, 1},
    {"PROGRAM_DOCKING", CQuorvaneDlg::ID_PROGRAM_DOCKING, 1},
    {"WINDOW_UPDATE", CQuorvaneDlg::ID_WINDOW_UPDATE, 2},
    {"WINDOW_STOPUPDATE", CQuorvaneDlg::ID_WINDOW_STOPUPDATE, 2},
    // The language is a setting, not something done to the window.
    {"WINDOW_LANGUAGE", CQuorvaneDlg::ID_WINDOW_LANGUAGE, 5},
    {"PLAY_PLAY", CQuorvaneDlg::ID_PLAY_PLAY, 3},
    {"PLAY_PAUSE", CQuorvaneDlg::ID_PLAY_PAUSE, 3},
    {"PLAY_STOP", CQuorvaneDlg::ID_PLAY_STOP, 3},
    {"PLAY_TOWAV", CQuorvaneDlg::ID_PLAY_TOWAV, 3},
    {"OPERATION_RECORD", CQuorvaneDlg::ID_OPERATION_RECORD, 4},
    {"HELP_ABOUT", CQuorvaneDlg::ID_HELP_ABOUT, 6},
    {"HELP_HELP", CQuorvaneDlg::ID_HELP_HELP, 6},
};

// Enabled state of each command and button per layout: Initial, Connected, Idle, Playing, Busy.
// A command is on exactly where it can do something: playing and converting need the saved
// files only, so they work while connected too; pause and stop only while a playback runs; and
// while an export, a conversion, an open or a refresh runs only its own stop is on (the
// progress stop button, the disconnect of a connected radio, stop refresh).
struct LayoutRow {
    std::initializer_list<int> ids;
    bool on[5];
};
const LayoutRow kLayouts[] = {
    {{CQuorvaneDlg::ID_PROGRAM_LINKRADIO, IDC_CONNECT}, {true, true, true, false, false}},
    {{CQuorvaneDlg::ID_FILE_OPEN, IDC_OPEN_FILE}, {true, false, true, false, false}},
    {{CQuorvaneDlg::ID_PROGRAM_OUTPUTTOFILE, CQuorvaneDlg::ID_PROGRAM_DELETERECORD, IDC_EXPORT,
      IDC_CLEAR_RECORDINGS},
     {false, true, false, false, false}},
    {{CQuorvaneDlg::ID_PROGRAM_EXITRADIO, IDC_DISCONNECT}, {false, true, false, false, false}},
    {{CQuorvaneDlg::ID_PLAY_PLAY, CQuorvaneDlg::ID_PLAY_TOWAV, IDC_PLAY, IDC_CONVERT,
      IDC_PLAY_TYPE},
     {false, true, true, false, false}},
    {{CQuorvaneDlg::ID_PLAY_PAUSE, CQuorvaneDlg::ID_PLAY_STOP, IDC_PAUSE, IDC_STOP},
     {false, false, false, true, false}},
    {{CQuorvaneDlg::ID_WINDOW_UPDATE, IDC_REFRESH}, {false, true, true, false, false}},
    {{CQuorvaneDlg::ID_WINDOW_STOPUPDATE, IDC_STOP_REFRESH}, {false, false, false, false, false}},
};

QIcon MakeAppIcon() {
    // A handheld radio: body, antenna and speaker grille.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x4A, 0x7A));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(18, 16, 30, 44, 6, 6);
    p.drawRect(38, 2, 5, 16);
    p.setBrush(QColor(0xE8, 0xEE, 0xF6));
    p.drawRoundedRect(23, 22, 20, 12, 2, 2);
    for (int i = 0; i < 3; ++i)
        p.drawRect(24, 40 + i * 6, 18, 2);
    return QIcon(pixmap);
}

} // namespace

CQuorvaneDlg::CQuorvaneDlg(Prompter& prompter, DfuLibrary& radio, QWidget* parent, WaveOut* waveOut,
                           Desktop* desktop)
    : QDialog(parent), m_prompter(prompter),
      m_ownDesktop(desktop ? nullptr : std::make_unique<QtDesktop>()),
      m_desktop(desktop ? desktop : m_ownDesktop.get()),
      m_image(std::make_unique<CatalogueImage>()), m_usb(std::make_unique<CPublicUsb>(radio)) {
    setWindowIcon(MakeAppIcon());
    m_nPlayType = theLanguage.GetSettingInt(QStringLiteral("playtype"), 0);

    // The menu bar sits above the client area the template positions are measured in, a page
    // that scrolls when the window is smaller than the controls need.
    m_menuBar = new QMenuBar(this);
    m_menuBar->setNativeMenuBar(false);
    BuildMenu();
    m_menuHeight = m_menuBar->sizeHint().height();
    m_page = ScrolledPage::InWindow(this, m_menuBar);
    CreateControls();
    BuildLayout();

    TranslateTexts();
    InitControls();
    ApplyLayout(Layout::Initial, true);
    ArrangePlayGroup();
    NameControls();
    m_page->FitWindow(QSize(711, 391), m_menuHeight);
    CreatePlayback(waveOut);

    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &CQuorvaneDlg::OnTimer);
}

CQuorvaneDlg::~CQuorvaneDlg() {
    // The worker goes before the members it uses.
    m_activity.Stop();
    WaitForWorker();
    m_playback->ReleaseOutput();
}

void CQuorvaneDlg::TranslateTexts() {
    theLanguage.TranslateDialog(this, kDialogId); // the caption
    theLanguage.TranslateDialog(m_page, kDialogId);
}

void CQuorvaneDlg::InitControls() {
    TranslateTexts();
    Control(IDC_CLEAR_RECORDINGS)
        ->setVisible(theLanguage.GetSetting(QStringLiteral("deleterecord")) != QLatin1String("0"));
    UpdateFilterControls();
    static_cast<QLineEdit*>(Control(IDC_SOURCE_ID))->setMaxLength(8);
    static_cast<QLineEdit*>(Control(IDC_DESTINATION_ID))->setMaxLength(8);
    m_strAppDir = theLanguage.ProgramDir();

    auto fill = [this](int id, const QString& section, bool selectFirst) {
        auto* combo = static_cast<QComboBox*>(Control(id));
        combo->clear();
        combo->addItems(theLanguage.GetIndexedList(section));
        combo->setCurrentIndex(selectFirst && combo->count() ? 0 : -1);
    };
    fill(IDC_CALL_TYPE, QStringLiteral("CallType"), false);
    fill(IDC_RXTX, QStringLiteral("RXTX"), false);
    fill(IDC_PLAY_TYPE, QStringLiteral("PlayType"), true);
    // Playback goes to the PC unless the operator chose the radio last time: the PC needs no
    // radio, and a first Play that sounds nowhere looks broken.
    auto* target = static_cast<QComboBox*>(Control(IDC_PLAY_TYPE));
    if (target->count() > 1)
        target->setCurrentIndex(
            theLanguage.GetSetting(QStringLiteral("playtarget")) == QLatin1String("radio") ? 0 : 1);

    // Record list columns: ten, or twelve with conversion; creation stops at the first empty
    // title.
    const QStringList titles = theLanguage.GetIndexedList(QStringLiteral("ListText"))
                                   .mid(0, (m_nPlayType == 1 || m_nPlayType == 2) ? 12 : 10);
    m_recordModel->SetColumns(titles);
    m_recordModel->SetConvertedTexts(
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERTED")),
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOTCONVERTED")),
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_VIEWPATH")));
    // Designed widths are for a 6-pixel average character; DialogUnits knows the font's.
    const int scalePercent = DialogUnits(this).X(100) * 100 / 150;
    SizeRecordListColumns(m_recordList, titles, scalePercent);
    const QString folderTitle = theLanguage.GetString(QStringLiteral("IDS_PROMPT_SELECTDATE"));
    m_folderModel->SetTitle(folderTitle);
    SizeFolderListColumn(m_folderList, folderTitle, scalePercent);
    FitListToColumn(m_folderList);
    // Rows come ticked, so the select-all boxes start ticked too.
    static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_FOLDERS))->setChecked(true);
    static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_RECORDS))->setChecked(true);
}

void CQuorvaneDlg::BuildMenu() {
    const bool operation =
        theLanguage.GetSetting(QStringLiteral("operationrecord")) == QLatin1String("1");
    QList<QMenu*> menus;
    const char* titles[] = {"FILE", "PROGRAM", "WINDOW", "PLAY", "OPERATION", "SETTINGS", "HELP"};
    for (size_t i = 0; i < std::size(titles); ++i)
        menus.append(new QMenu(m_menuBar));
    for (const MenuItem& item : kMenu) {
        QAction* action = menus[item.topLevel]->addAction(
            theLanguage.GetText(QStringLiteral("MENU"), QString::fromLatin1(item.key)));
        action->setData(item.command);
        const int id = item.command;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_actions.insert(id, action);
        if (item.command == ID_PROGRAM_DELETERECORD &&
            theLanguage.GetSetting(QStringLiteral("deleterecord")) == QLatin1String("0")) {
            menus[item.topLevel]->removeAction(action);
            m_actions.remove(id);
            delete action;
        }
        if (item.command == ID_PLAY_TOWAV && m_nPlayType == 0) {
            menus[item.topLevel]->removeAction(action);
            m_actions.remove(id);
            delete action;
        }
    }
    for (int i = 0; i < int(std::size(titles)); ++i) {
        if (i == 4 && !operation) {
            m_actions.remove(ID_OPERATION_RECORD);
            delete menus[i]; // removes the entry with its commands
            continue;
        }
        menus[i]->setTitle(
            theLanguage.GetText(QStringLiteral("MENU"), QString::fromLatin1(titles[i])));
        m_menuBar->addMenu(menus[i]);
    }
}

void CQuorvaneDlg::ApplyLayout(Layout layout, bool menus) {
    const int column = int(layout);
    auto set = [&](int id, bool on) {
        if (id >= 32768) {
            if (menus && m_actions.contains(id))
                m_actions[id]->setEnabled(on);
        } else if (QWidget* w = Control(id)) {
            w->setEnabled(on);
        }
    };
    for (const LayoutRow& row : kLayouts)
        for (int id : row.ids)
            set(id, row.on[column]);
    if (layout != Layout::Busy)
        return;
    // What stops the running activity stays on.
    const int state = m_nTaskState;
    const bool disconnect = m_usb->IsOpen() && (state == TASK_EXPORT || state == TASK_CONVERT);
    set(ID_PROGRAM_EXITRADIO, disconnect);
    set(IDC_DISCONNECT, disconnect);
    set(ID_WINDOW_STOPUPDATE, state == TASK_REFRESH);
    set(IDC_STOP_REFRESH, state == TASK_REFRESH);
}

CQuorvaneDlg::Layout CQuorvaneDlg::RestingLayout() const {
    if (m_usb->IsOpen())
        return Layout::Connected;
    // A catalogue opened or exported (and then disconnected) leaves something to play.
    return m_recordModel->rowCount() > 0 || !m_arrRecords.Empty() ||
                   !m_image->m_strDataDir.isEmpty()
               ? Layout::Idle
               : Layout::Initial;
}

void CQuorvaneDlg::OnActivityEnded() {
    // Another activity may have started since; its own layout stands then.
    if (m_nTaskState == TASK_IDLE && !m_activity.Closing())
        ApplyLayout(RestingLayout());
}

void CQuorvaneDlg::OnCommand(int id) {
    switch (id) {
    case ID_FILE_OPEN:
        return OnOpenFile();
    case ID_PROGRAM_LINKRADIO:
        return OnConnect();
    case ID_PROGRAM_OUTPUTTOFILE:
        return OnExport();
    case ID_PROGRAM_EXITRADIO:
        return OnDisconnect();
    case ID_PROGRAM_DELETERECORD:
        return OnClearRecordings();
    case ID_WINDOW_UPDATE:
        return OnRefresh();
    case ID_WINDOW_STOPUPDATE:
        return OnStopRefresh();
    case ID_PLAY_PLAY:
        return OnPlay();
    case ID_PLAY_PAUSE:
        return OnPause();
    case ID_PLAY_STOP:
        return OnStop();
    case ID_PLAY_TOWAV:
        return OnConvertToWav();
    case IDC_PROGRESS_STOP:
        return StopActivity();
    case ID_WINDOW_LANGUAGE:
        return OnSwitchLanguage();
    case ID_HELP_HELP:
        return OnHelp();
    case ID_HELP_ABOUT:
        return OnAbout();
    case ID_OPERATION_RECORD:
        return OnOperationRecord();
    case ID_FILE_ARCHIVE:
        return OnArchive();
    case ID_PROGRAM_DOCKING:
        return OnDocking();
    case ID_FILE_EXIT:
        return OnExit();
    default:
        return;
    }
}

QString CQuorvaneDlg::ProgressText() const {
    return static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))->text();
}

void CQuorvaneDlg::OnTimer() {
    if (++m_nProgressStep >= 5)
        m_nProgressStep = 0;
    const int state = m_nTaskState;
    QString text;
    if (state == TASK_EXPORT && m_exportDays > 0) {
        // Counts once the export knows them; dots only while it reads the folders' catalogues.
        text = ExportProgressText();
    } else {
        text = state == TASK_EXPORT    ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_OUTPUT"))
               : state == TASK_CONVERT ? ConvertProgressText()
               : state == TASK_CONNECT
                   ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONNECTING"))
               : state == TASK_CLEAR ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_CLEARING"))
                                     : QString();
        // An activity that has just ended keeps its last text until its end takes the progress
        // display away: dots alone would say nothing.
        if (text.isEmpty())
            return;
        // A counted text says enough by itself; its dots only show that it is alive, and short
        // ones keep it within the label.
        const bool counted = state == TASK_CONVERT && m_nConvertNumber > 0;
        text += QString((counted ? 1 : 5) * (m_nProgressStep + 1), QLatin1Char('.'));
    }
    static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))->setText(text);
}

QString CQuorvaneDlg::ExportProgressText() const {
    return theLanguage.GetString(QStringLiteral("IDS_PROMPT_EXPORTPROGRESS"))
        .arg(m_exportDay.load())
        .arg(m_exportDays.load())
        .arg(m_exportSaved.load());
}

QString CQuorvaneDlg::ConvertProgressText() const {
    const int number = m_nConvertNumber;
    if (number <= 0)
        return theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERT"));
    return theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERTCOUNT"))
        .arg(number)
        .arg(std::max<int>(number, m_nConvertTotal))
        .arg(m_nConvertPercent.load());
}

void CQuorvaneDlg::ShowProgress(bool show) {
    Control(IDC_SELECT_ALL_FOLDERS)->setVisible(!show);
    Control(IDC_SELECT_ALL_RECORDS)->setVisible(!show);
    Control(IDC_PROGRESS_TEXT)->setVisible(show);
    Control(IDC_PROGRESS_STOP)->setVisible(show);
}

void CQuorvaneDlg::ShowMessage(const QString& key, bool error) {
    m_prompter.ShowMessage(theLanguage.GetString(key),
                           theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                           error ? Prompter::Icon::Error : Prompter::Icon::None);
}

void CQuorvaneDlg::ShowRadioFailure(const QString& key) {
    m_prompter.ShowMessage(RadioFailureText(theLanguage, key, *m_usb),
                           theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                           Prompter::Icon::Error);
}

void CQuorvaneDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CQuorvaneDlg::OnHelp() {
    // The manual of the language in use: beside its language file, in the program directory,
    // in the installed data folder or beside the executable (a build or portable copy run with
    // --home elsewhere).
    const QString exeDir = ProgramHome::ExecutableDir();
    const QString path = FindUserManual(
        theLanguage.m_strLangFile, {QFileInfo(theLanguage.m_strLangFile).absolutePath(),
                                    m_strAppDir, ProgramHome::InstalledDataDir(exeDir), exeDir});
    if (path.isEmpty()) {
        m_prompter.ShowMessage(
            WithReason(theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOHELP")),
                       QDir::toNativeSeparators(
                           QDir(m_strAppDir).filePath(UserManualName(theLanguage.m_strLangFile)))),
            theLanguage.GetString(QStringLiteral("IDS_PROMPT")), Prompter::Icon::Error);
        return;
    }
    if (!m_desktop->Open(path))
        ShowDesktopFailure(QStringLiteral("IDS_PROMPT_NOVIEWER"), path);
}

void CQuorvaneDlg::ShowDesktopFailure(const QString& key, const QString& path) {
    m_prompter.ShowMessage(theLanguage.GetString(key).arg(QDir::toNativeSeparators(path)),
                           theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                           Prompter::Icon::Error);
}

void CQuorvaneDlg::OnSwitchLanguage() {
    // The switch restarts the program, which closes the window and ends what runs: only when
    // the operator agrees.
    if (!m_activity.Close("IDS_PROMPT_SWITCHBUSY"))
        return;
    const QString current = theLanguage.GetSetting(QStringLiteral("language"));
    theLanguage.WriteSetting(QStringLiteral("language"), current == QLatin1String("chinese")
                                                             ? QStringLiteral("english")
                                                             : QStringLiteral("chinese"));
    m_playback->ReleaseOutput();
    EndConnection();
    m_bRestart = true;
    done(0);
}

void CQuorvaneDlg::OnOperationRecord(const QString& logFile) {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The log window keeps its own channel and state; this window waits until it closes.
    CDlgOperation dialog(m_prompter, m_usb->Library(), this);
    if (!logFile.isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, logFile] { dialog.OpenLogFileAt(logFile); });
    dialog.exec();
}

void CQuorvaneDlg::OpenAtStart(const QString& path) {
    QTimer::singleShot(0, this, [this, path] {
        if (IsOperationLogFile(path))
            OnOperationRecord(path);
        else
            OpenCatalogueFile(path);
    });
}

void CQuorvaneDlg::OnDocking() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The station runs on this window's radio library: a radio this window holds connected is
    // left alone until it is disconnected here. This window waits until the station's closes.
    CDlgDocking dialog(m_usb->Library(), this);
    dialog.exec();
}

void CQuorvaneDlg::OnArchive() {
    if (m_nTaskState != TASK_IDLE || m_playback->IsPaused())
        return;
    // Its own archive connection, playback and task state; this window waits until it closes.
    CDlgArchive dialog(m_prompter, m_strAppDir, m_waveOut, this, m_desktop);
    dialog.exec();
}

void CQuorvaneDlg::OnExit() {
    // Whatever runs is stopped (after asking, for what the operator may want to keep) and
    // waited for, a connection to a slow radio included.
    if (!m_activity.Close())
        return;
    m_playback->ReleaseOutput(); // also a paused playback's
    m_progressTimer.stop();
    EndConnection();
    // The window goes as it would after any other end of an activity: no progress display, and
    // an empty list with an empty snapshot.
    ShowProgress(false);
    m_recordModel->Clear();
    m_arrRecords.Clear();
    done(QDialog::Rejected);
}

void CQuorvaneDlg::accept() {
    // In a filter field Enter refreshes the list, as the operator who typed an ID expects.
    if (FilterGroup::EnterRefreshes(this, Control(IDC_GROUP_FILTER), Control(IDC_REFRESH)))
        OnRefresh();
}

void CQuorvaneDlg::ShowTimeSpan() {
    // A range the operator has switched on stands; otherwise the filter starts by keeping every
    // recording listed.
    if (static_cast<QCheckBox*>(Control(IDC_TIME_FILTER))->isChecked())
        return;
    SetTimeRange(Control(IDC_START_DATE), Control(IDC_START_TIME), Control(IDC_END_DATE),
                 Control(IDC_END_TIME), TimeSpan(m_arrRecords, RecordTable::ColTimeName));
}

void CQuorvaneDlg::reject() {
    // Escape closes a drop-down or a popup, which take it before the window sees it; in the
    // window itself it does nothing, so a stray key press never ends an export or a playback.
}

void CQuorvaneDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnExit();
}

void CQuorvaneDlg::WaitForWorker() {
    m_activity.Wait();
}

void CQuorvaneDlg::StartWorker(std::function<void()> body) {
    // When it has ended the window offers what the connection and the list now allow. A
    // playback's layouts follow the playback engine instead, which keeps the playing layout
    // while paused.
    const bool resting = !std::exchange(m_bPlaybackWorker, false);
    WaitForWorker();
    ApplyLayout(Layout::Busy);
    m_activity.Start(std::move(body), resting ? std::function<void()>([this] { OnActivityEnded(); })
                                              : std::function<void()>());
}

void CQuorvaneDlg::Post(std::function<void()> f) {
    m_activity.Post(std::move(f));
}

QWidget* CQuorvaneDlg::Page() const {
    return m_page;
}
