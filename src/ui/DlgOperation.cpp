#include "DlgOperation.h"
#include "DlgOperationIds.h"
#include "FilterGroup.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "FolderListModel.h"
#include "LogRecordListModel.h"
#include "Prompter.h"
#include "RecordListColumns.h"
#include "ScrolledPage.h"
#include "TemplateLayout.h"
#include "TimeRangeControls.h"
#include "app/LoadLanguage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace DlgOperationIds;

namespace {

using Kind = ControlTemplate::Kind;

// Dialog 133 as designed; positions in dialog units.
const ControlTemplate kControls[] = {
    {IDC_GROUP_FILE, Kind::Group, "文件操作", 6, 10, 84, 118},
    {IDC_OPEN_FILE, Kind::Button, "打开文件", 14, 28, 67, 14},
    {IDC_CONNECT, Kind::Button, "连接对讲机", 14, 52, 67, 14},
    {IDC_EXPORT, Kind::Button, "导出到文件", 14, 76, 67, 14},
    {IDC_DISCONNECT, Kind::Button, "断开连接", 14, 100, 67, 14},
    {IDC_GROUP_RADIO, Kind::Group, "对讲机信息", 98, 10, 142, 118},
    {IDC_LABEL_MODEL, Kind::Label, "对讲机型号", 104, 29, 49, 8},
    {IDC_MODEL, Kind::ReadOnlyEdit, "", 158, 26, 72, 14},
    {IDC_LABEL_MCU_VERSION, Kind::Label, "MCU版本", 104, 48, 49, 8},
    {IDC_MCU_VERSION, Kind::ReadOnlyEdit, "", 158, 45, 72, 14},
    {IDC_LABEL_SERIAL, Kind::Label, "序列号", 104, 67, 49, 8},
    {IDC_SERIAL, Kind::ReadOnlyEdit, "", 158, 63, 72, 14},
    {IDC_LABEL_DEVICE_ID, Kind::Label, "设备ID", 104, 87, 49, 8},
    {IDC_DEVICE_ID, Kind::ReadOnlyEdit, "", 158, 83, 72, 14},
    {IDC_LABEL_LOCAL_ID, Kind::Label, "本机ID号码", 104, 106, 49, 8},
    {IDC_LOCAL_ID, Kind::ReadOnlyEdit, "", 158, 103, 72, 14},
    {IDC_SELECT_ALL_FOLDERS, Kind::Check, "全选", 7, 136, 73, 10},
    {IDC_SELECT_ALL_RECORDS, Kind::Check, "全选", 132, 136, 63, 10},
    {IDC_FOLDER_LIST, Kind::List, "", 7, 149, 120, 238},
    {IDC_RECORD_LIST, Kind::List, "", 131, 149, 570, 238},
    {IDC_PROGRESS_STOP, Kind::Button, "停止", 168, 133, 51, 14},
    {IDC_PROGRESS_TEXT, Kind::Label, "", 9, 135, 156, 8},
    {IDC_GROUP_FILTER, Kind::Group, "过滤", 250, 10, 351, 118},
    {IDC_RTC_FILTER, Kind::Check, "RTC时间过滤", 259, 34, 95, 10},
    {IDC_LABEL_START, Kind::Label, "开始时间 ： ", 258, 53, 48, 8},
    {IDC_START_DATE, Kind::Date, "", 312, 51, 67, 12},
    {IDC_START_TIME, Kind::Time, "", 382, 51, 67, 12},
    {IDC_LABEL_END, Kind::Label, "结束时间 ： ", 258, 75, 48, 8},
    {IDC_END_DATE, Kind::Date, "", 312, 72, 67, 12},
    {IDC_END_TIME, Kind::Time, "", 382, 72, 67, 12},
    {IDC_REFRESH, Kind::Button, "刷新", 260, 95, 68, 14},
    {IDC_STOP_REFRESH, Kind::Button, "停止刷新", 349, 95, 68, 14},
    {IDC_STATUS_FILTER, Kind::Check, "操作状态", 460, 36, 129, 10},
    {IDC_STATUS, Kind::Combo, "", 459, 52, 125, 67},
    {IDC_GROUP_RECORD, Kind::Group, "操作记录", 607, 11, 91, 116},
    {IDC_EXPORT_TEXT, Kind::Button, "导出操作记录", 615, 33, 77, 14},
    {IDC_OPEN_TEXT, Kind::Button, "打开操作记录", 615, 63, 77, 14},
    {IDC_GPS_REPLAY, Kind::Button, "GPS轨迹回放", 615, 92, 77, 14},
};

// The buttons of the command table; 1051, 1052, 1057 and 1062 are check boxes.
const int kCommandButtons[] = {IDC_OPEN_FILE,     IDC_CONNECT,     IDC_EXPORT,    IDC_DISCONNECT,
                               IDC_PROGRESS_STOP, IDC_EXPORT_TEXT, IDC_OPEN_TEXT, IDC_REFRESH,
                               IDC_STOP_REFRESH,  IDC_GPS_REPLAY};

} // namespace

CDlgOperation::CDlgOperation(Prompter& prompter, DfuLibrary& radio, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_usb(std::make_unique<CPublicUsb>(radio)),
      m_image(std::make_unique<LogImage>()) {
    setWindowTitle(QString::fromUtf8("操作记录"));
    // The controls sit on a page that scrolls only when the window is smaller than they need.
    m_page = ScrolledPage::InWindow(this);
    CreateControls();
    BuildLayout();
    InitControls();
    NameControls();
    UpdateCommandStates();
    m_page->FitWindow(QSize(709, 390));

    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &CDlgOperation::OnTimer);
}

CDlgOperation::~CDlgOperation() {
    m_activity.Stop(); // the worker goes before the members it uses
    WaitForWorker();
}

void CDlgOperation::CreateControls() {
    for (const ControlTemplate& c : kControls)
        m_controls.insert(c.id, CreateTemplateControl(c, m_page));
    Control(IDC_PROGRESS_STOP)->hide();
    Control(IDC_PROGRESS_TEXT)->hide();

    m_folderList = static_cast<QTableView*>(Control(IDC_FOLDER_LIST));
    m_recordList = static_cast<QTableView*>(Control(IDC_RECORD_LIST));
    m_folderModel = new FolderListModel(this);
    m_recordModel = new LogRecordListModel(this);
    m_folderList->setModel(m_folderModel);
    m_recordList->setModel(m_recordModel);
    // What the list holds decides whether the record text and the track can be made from it.
    connect(m_recordModel, &QAbstractItemModel::modelReset, this,
            &CDlgOperation::UpdateCommandStates);
    connect(m_recordModel, &QAbstractItemModel::rowsInserted, this,
            &CDlgOperation::UpdateCommandStates);
    connect(m_recordModel, &QAbstractItemModel::rowsRemoved, this,
            &CDlgOperation::UpdateCommandStates);

    for (int id : kCommandButtons)
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                [this, id] { OnCommand(id); });
    for (int id : {IDC_SELECT_ALL_FOLDERS, IDC_SELECT_ALL_RECORDS})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this,
                [this, id] { OnCommand(id); });
    for (int id : {IDC_STATUS_FILTER, IDC_RTC_FILTER})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::toggled, this,
                &CDlgOperation::UpdateFilterControls);
}

void CDlgOperation::InitControls() {
    theLanguage.TranslateDialog(this, kDialogId); // the caption
    theLanguage.TranslateDialog(m_page, kDialogId);
    UpdateFilterControls();

    // The statuses a record can have; key 0, the text of an unknown status, is not offered.
    auto* status = static_cast<QComboBox*>(Control(IDC_STATUS));
    status->clear();
    for (int key = 1;; ++key) {
        const QString text = theLanguage.GetIndexedText(QStringLiteral("OperationStatus"), key);
        if (text.isEmpty())
            break;
        status->addItem(text);
    }
    status->setCurrentIndex(-1);

    // Widths as designed for a 6-pixel average character, scaled to the font in use, or wider
    // where the texts of the language in use need it.
    const int scalePercent = DialogUnits(this).X(100) * 100 / 150;
    const QStringList titles = theLanguage.GetIndexedList(QStringLiteral("OperationRecord"))
                                   .mid(0, LogTable::kColumns + 1);
    m_recordModel->SetColumns(titles);
    SizeLogRecordListColumns(m_recordList, titles, scalePercent);
    const QString folderTitle = theLanguage.GetString(QStringLiteral("IDS_PROMPT_SELECTDATE"));
    m_folderModel->SetTitle(folderTitle);
    SizeFolderListColumn(m_folderList, folderTitle, scalePercent);
    FitListToColumn(m_folderList);
    // Rows come ticked, so the select-all boxes start ticked too.
    static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_FOLDERS))->setChecked(true);
    static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_RECORDS))->setChecked(true);

    ArrangeRecordButtons();
}

void CDlgOperation::ArrangeRecordButtons() {
    const bool gps = theLanguage.GetSetting(QStringLiteral("gpstrace")) == QLatin1String("1");
    // The export button sits lower than the group's own margin, the others a gap apart.
    auto* column = static_cast<QVBoxLayout*>(Control(IDC_GROUP_RECORD)->layout());
    column->setSpacing(gps ? 20 : 30);
    QMargins margins = column->contentsMargins();
    margins.setTop(margins.top() + (gps ? 5 : 20));
    column->setContentsMargins(margins);
    Control(IDC_GPS_REPLAY)->setVisible(gps);
}

void CDlgOperation::BuildLayout() {
    const TemplateLayout t([this](int id) { return Control(id); });
    QBoxLayout* groups = nullptr;
    QVBoxLayout* page = PageLayout(m_page, groups);
    t.Column(IDC_GROUP_FILE, {IDC_OPEN_FILE, IDC_CONNECT, IDC_EXPORT, IDC_DISCONNECT});
    t.RadioInformation(IDC_GROUP_RADIO,
                       {IDC_LABEL_MODEL, IDC_LABEL_MCU_VERSION, IDC_LABEL_SERIAL,
                        IDC_LABEL_DEVICE_ID, IDC_LABEL_LOCAL_ID},
                       {IDC_MODEL, IDC_MCU_VERSION, IDC_SERIAL, IDC_DEVICE_ID, IDC_LOCAL_ID});
    QGridLayout* filter = t.Grid(IDC_GROUP_FILTER);
    t.TimeRange(filter, IDC_RTC_FILTER, {IDC_LABEL_START, IDC_START_DATE, IDC_START_TIME},
                {IDC_LABEL_END, IDC_END_DATE, IDC_END_TIME}, {IDC_REFRESH, IDC_STOP_REFRESH});
    filter->addWidget(Control(IDC_STATUS_FILTER), 0, 4);
    filter->addWidget(Control(IDC_STATUS), 1, 4);
    t.Column(IDC_GROUP_RECORD, {IDC_EXPORT_TEXT, IDC_OPEN_TEXT, IDC_GPS_REPLAY});
    for (int group : {IDC_GROUP_FILE, IDC_GROUP_RADIO, IDC_GROUP_FILTER, IDC_GROUP_RECORD})
        groups->addWidget(Control(group));
    // Stretch 0: the spare room of a larger window is shared with the radio information, which
    // grows up to a whole dPMR device ID.
    groups->addStretch(0);
    page->addLayout(t.Lists(IDC_SELECT_ALL_FOLDERS, IDC_SELECT_ALL_RECORDS, IDC_PROGRESS_TEXT,
                            IDC_PROGRESS_STOP, IDC_FOLDER_LIST, IDC_RECORD_LIST),
                    1);
}

void CDlgOperation::NameControls() {
    const TemplateLayout t([this](int id) { return Control(id); });
    TemplateLayout::NameFields(m_page);
    t.NameAfter(IDC_STATUS, IDC_STATUS_FILTER);
    Control(IDC_RECORD_LIST)
        ->setAccessibleName(theLanguage.GetString(QStringLiteral("IDS_ACCESS_LOGRECORDS")));
    m_folderList->setAccessibleName(
        m_folderModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    t.TabOrder({IDC_OPEN_FILE,
                IDC_CONNECT,
                IDC_EXPORT,
                IDC_DISCONNECT,
                IDC_MODEL,
                IDC_MCU_VERSION,
                IDC_SERIAL,
                IDC_DEVICE_ID,
                IDC_LOCAL_ID,
                IDC_RTC_FILTER,
                IDC_START_DATE,
                IDC_START_TIME,
                IDC_END_DATE,
                IDC_END_TIME,
                IDC_REFRESH,
                IDC_STOP_REFRESH,
                IDC_STATUS_FILTER,
                IDC_STATUS,
                IDC_EXPORT_TEXT,
                IDC_OPEN_TEXT,
                IDC_GPS_REPLAY,
                IDC_SELECT_ALL_FOLDERS,
                IDC_FOLDER_LIST,
                IDC_PROGRESS_STOP,
                IDC_SELECT_ALL_RECORDS,
                IDC_RECORD_LIST});
}

void CDlgOperation::UpdateFilterControls() {
    FilterGroup::EnableTicked(
        [this](int id) { return Control(id); },
        {{IDC_RTC_FILTER, {IDC_START_DATE, IDC_END_DATE, IDC_START_TIME, IDC_END_TIME}},
         {IDC_STATUS_FILTER, {IDC_STATUS}}});
}

void CDlgOperation::OnCommand(int id) {
    switch (id) {
    case IDC_OPEN_FILE:
        return OnOpenLogFile();
    case IDC_CONNECT:
        return OnConnect();
    case IDC_EXPORT:
        return OnReadLog();
    case IDC_DISCONNECT:
        return OnDisconnect();
    case IDC_SELECT_ALL_FOLDERS:
        return OnSelectAllFolders();
    case IDC_SELECT_ALL_RECORDS:
        return OnSelectAllRecords();
    case IDC_PROGRESS_STOP:
        return OnStopRead();
    case IDC_EXPORT_TEXT:
        return OnExportRecordText();
    case IDC_OPEN_TEXT:
        return OnOpenRecordText();
    case IDC_REFRESH:
        return OnRefresh();
    case IDC_STOP_REFRESH:
        return OnStopRefresh();
    case IDC_GPS_REPLAY:
        return ReplayGpsTrack();
    default:
        return;
    }
}

void CDlgOperation::OnSelectAllFolders() {
    m_folderModel->SetAllChecked(
        static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_FOLDERS))->isChecked());
}

void CDlgOperation::OnSelectAllRecords() {
    m_recordModel->SetAllChecked(
        static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_RECORDS))->isChecked());
}

QString CDlgOperation::ProgressText() const {
    return static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))->text();
}

void CDlgOperation::OnTimer() {
    if (++m_nProgressStep >= 5)
        m_nProgressStep = 0;
    QString text =
        theLanguage.GetString(m_nTaskState == TASK_CONNECT ? QStringLiteral("IDS_PROMPT_CONNECTING")
                                                           : QStringLiteral("IDS_PROMPT_OUTPUT"));
    if (m_nTaskState != TASK_CONNECT) {
        std::lock_guard lock(m_progressMutex);
        if (m_readProgress)
            text = theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGREADING"))
                       .arg(m_readProgress->dayNumber)
                       .arg(m_readProgress->days)
                       .arg(m_readProgress->day)
                       .arg(m_readProgress->records);
    }
    static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))
        ->setText(text + QString(5 * (m_nProgressStep + 1), QLatin1Char('.')));
}

void CDlgOperation::ShowProgress(bool show) {
    Control(IDC_SELECT_ALL_FOLDERS)->setVisible(!show);
    Control(IDC_SELECT_ALL_RECORDS)->setVisible(!show);
    Control(IDC_PROGRESS_TEXT)->setVisible(show);
    Control(IDC_PROGRESS_STOP)->setVisible(show);
}

void CDlgOperation::UpdateCommandStates() {
    const int state = m_nTaskState;
    const bool idle = state == TASK_IDLE && !m_activity.Closing();
    const bool connected = m_usb->IsOpen();
    const bool listed = m_recordModel->rowCount() > 0;
    const std::pair<int, bool> states[] = {
        {IDC_OPEN_FILE, idle},
        {IDC_CONNECT, idle},
        {IDC_EXPORT, idle && connected},
        // Disconnect also stops what it can stop.
        {IDC_DISCONNECT, connected || state == TASK_READ || state == TASK_OPEN ||
                             state == TASK_REFRESH || state == TASK_OPEN_TEXT},
        {IDC_REFRESH, idle && !m_arrRecords.Empty()},
        {IDC_STOP_REFRESH, state == TASK_REFRESH},
        {IDC_EXPORT_TEXT, idle && listed},
        {IDC_OPEN_TEXT, idle},
        {IDC_GPS_REPLAY, idle && listed},
    };
    for (const auto& [id, on] : states)
        Control(id)->setEnabled(on);
    Control(IDC_EXPORT)
        ->setToolTip(connected
                         ? QString()
                         : theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGNOTCONNECTED")));
}

void CDlgOperation::StartTask(std::function<void()> body) {
    UpdateCommandStates();
    m_activity.Start(std::move(body), [this] { UpdateCommandStates(); });
}

void CDlgOperation::OnClose() {
    // After asking about what the operator may want to keep, the worker ends at its next check
    // (a connection to a slow radio between its steps); the window's data stays until it has.
    if (!m_activity.Close())
        return;
    m_progressTimer.stop();
    EndConnection();
    m_arrRecords.Clear();
    done(QDialog::Rejected);
}

void CDlgOperation::accept() {
    if (FilterGroup::EnterRefreshes(this, Control(IDC_GROUP_FILTER), Control(IDC_REFRESH)))
        OnRefresh();
}

void CDlgOperation::FitFiltersAndColumns() {
    // The time range starts by keeping every record, unless the operator has set one.
    if (!static_cast<QCheckBox*>(Control(IDC_RTC_FILTER))->isChecked())
        SetTimeRange(Control(IDC_START_DATE), Control(IDC_START_TIME), Control(IDC_END_DATE),
                     Control(IDC_END_TIME), TimeSpan(m_arrRecords, LogTable::ColRtcTime));
    // The statuses offered are the texts the list holds, whatever language the log was read
    // in, so a chosen status always matches rows that are shown: this language's first, in
    // its order, then those of another language file.
    QStringList statuses;
    QSet<QString> present;
    for (size_t r = 0; r < m_arrRecords.Size(); ++r)
        present.insert(m_arrRecords.Text(r, LogTable::ColOperationStatus).toString());
    present.remove(QString());
    for (int key = 1;; ++key) {
        const QString text = theLanguage.GetIndexedText(QStringLiteral("OperationStatus"), key);
        if (text.isEmpty())
            break;
        if (present.isEmpty() || present.contains(text))
            statuses << text;
        present.remove(text);
    }
    QStringList others(present.begin(), present.end());
    others.sort();
    statuses << others;
    auto* status = static_cast<QComboBox*>(Control(IDC_STATUS));
    const QString chosen = status->currentText();
    status->clear();
    status->addItems(statuses);
    status->setCurrentIndex(chosen.isEmpty() ? -1 : statuses.indexOf(chosen));
    // Each column as wide as the texts it shows (a log read in another language has longer
    // ones), judged on a sample of rows so that a full log costs no more than a glance.
    m_recordList->verticalHeader()->setResizeContentsPrecision(2000);
    for (int c = 0; c < m_recordModel->columnCount(); ++c) {
        const int designed = m_recordList->columnWidth(c);
        m_recordList->resizeColumnToContents(c);
        if (m_recordList->columnWidth(c) < designed)
            m_recordList->setColumnWidth(c, designed);
    }
}

void CDlgOperation::reject() {
    // Escape does nothing here (drop-downs and popups take it first): a stray key press never
    // ends a read. The close box closes the window.
}

void CDlgOperation::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

void CDlgOperation::EndConnection() {
    // The end command's wait may take the radio's poll timeout: on the worker, as every other
    // exchange, while the window's events flow.
    m_activity.RunAndWait(TASK_RADIO_COMMAND, [this] { ::EndConnection(*m_usb); });
}

QWidget* CDlgOperation::Page() const {
    return m_page;
}
