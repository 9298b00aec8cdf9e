#include "DlgOperation.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "FolderListModel.h"
#include "LogRecordListModel.h"
#include "RecordListColumns.h"
#include "ScrolledPage.h"
#include "app/LoadLanguage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QScrollArea>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

using Kind = ControlTemplate::Kind;

// Dialog 133 as designed; positions in dialog units.
const ControlTemplate kControls[] = {
    {1000, Kind::Group, "文件操作", 6, 10, 84, 118},
    {1001, Kind::Button, "打开文件", 14, 28, 67, 14},
    {1003, Kind::Button, "连接对讲机", 14, 52, 67, 14},
    {1002, Kind::Button, "导出到文件", 14, 76, 67, 14},
    {1009, Kind::Button, "断开连接", 14, 100, 67, 14},
    {1032, Kind::Group, "对讲机信息", 98, 10, 142, 118},
    {1034, Kind::Label, "对讲机型号", 104, 29, 49, 8},
    {1033, Kind::ReadOnlyEdit, "", 158, 26, 72, 14},
    {1035, Kind::Label, "MCU版本", 104, 48, 49, 8},
    {1036, Kind::ReadOnlyEdit, "", 158, 45, 72, 14},
    {1037, Kind::Label, "序列号", 104, 67, 49, 8},
    {1038, Kind::ReadOnlyEdit, "", 158, 63, 72, 14},
    {1039, Kind::Label, "设备ID", 104, 87, 49, 8},
    {1040, Kind::ReadOnlyEdit, "", 158, 83, 72, 14},
    {1041, Kind::Label, "本机ID号码", 104, 106, 49, 8},
    {1042, Kind::ReadOnlyEdit, "", 158, 103, 72, 14},
    {1051, Kind::Check, "全选", 7, 136, 73, 10},
    {1052, Kind::Check, "全选", 132, 136, 63, 10},
    {1031, Kind::List, "", 7, 149, 120, 238},
    {1026, Kind::List, "", 131, 149, 570, 238},
    {1048, Kind::Button, "停止", 168, 133, 51, 14},
    {1050, Kind::Label, "", 9, 135, 156, 8},
    {1010, Kind::Group, "过滤", 250, 10, 351, 118},
    {1062, Kind::Check, "RTC时间过滤", 259, 34, 95, 10},
    {1014, Kind::Label, "开始时间 ： ", 258, 53, 48, 8},
    {1016, Kind::Date, "", 312, 51, 67, 12},
    {1018, Kind::Time, "", 382, 51, 67, 12},
    {1015, Kind::Label, "结束时间 ： ", 258, 75, 48, 8},
    {1017, Kind::Date, "", 312, 72, 67, 12},
    {1019, Kind::Time, "", 382, 72, 67, 12},
    {1024, Kind::Button, "刷新", 260, 95, 68, 14},
    {1025, Kind::Button, "停止刷新", 349, 95, 68, 14},
    {1057, Kind::Check, "操作状态", 460, 36, 129, 10},
    {1058, Kind::Combo, "", 459, 52, 125, 67},
    {1059, Kind::Group, "操作记录", 607, 11, 91, 116},
    {1060, Kind::Button, "导出操作记录", 615, 33, 77, 14},
    {1061, Kind::Button, "打开操作记录", 615, 63, 77, 14},
    {1064, Kind::Button, "GPS轨迹回放", 615, 92, 77, 14},
};

// The buttons of the command table; 1051, 1052, 1057 and 1062 are check boxes.
const int kCommandButtons[] = {1001, 1003, 1002, 1009, 1048, 1060, 1061, 1024, 1025, 1064};

} // namespace

CDlgOperation::CDlgOperation(Prompter& prompter, DfuLibrary& radio, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_usb(std::make_unique<CPublicUsb>(radio)),
      m_image(std::make_unique<LogImage>()) {
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setWindowTitle(QString::fromUtf8("操作记录"));
    // The controls sit on a page that scrolls when the window is smaller than they need.
    m_page = new ScrolledPage(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page->Area());
    CreateControls();
    const DialogUnits du(this);
    InitControls();
    // Room for every control and a few rows of the lists.
    QRect used;
    for (QWidget* w : std::as_const(m_controls))
        if (w != m_recordList && w != m_folderList)
            used |= w->geometry();
    m_page->setMinimumSize(std::max(du.X(709), used.right() + du.X(7)),
                           m_rcRecordList.top() + du.Y(80));
    m_page->onResize = [this](QSize size) { PlaceLists(size); };
    setMinimumSize(du.X(160), du.Y(100));
    resize(FitToScreen(this, QSize(du.X(709), du.Y(390))));

    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &CDlgOperation::OnTimer);
}

CDlgOperation::~CDlgOperation() {
    m_nTaskState = TASK_IDLE;
    WaitForWorker();
}

void CDlgOperation::CreateControls() {
    for (const ControlTemplate& c : kControls)
        m_controls.insert(c.id, CreateTemplateControl(c, m_page));
    Control(1048)->hide();
    Control(1050)->hide();

    m_folderList = static_cast<QTableView*>(Control(1031));
    m_recordList = static_cast<QTableView*>(Control(1026));
    m_folderModel = new FolderListModel(this);
    m_recordModel = new LogRecordListModel(this);
    m_folderList->setModel(m_folderModel);
    m_recordList->setModel(m_recordModel);

    for (int id : kCommandButtons)
        connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this,
                [this, id] { OnCommand(id); });
    for (int id : {1051, 1052})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::clicked, this,
                [this, id] { OnCommand(id); });
    for (int id : {1057, 1062})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::toggled, this,
                &CDlgOperation::UpdateFilterControls);
}

void CDlgOperation::InitControls() {
    theLanguage.TranslateDialog(this, kDialogId); // the caption
    theLanguage.TranslateDialog(m_page, kDialogId);
    UpdateFilterControls();

    // The statuses a record can have; key 0, the text of an unknown status, is not offered.
    auto* status = static_cast<QComboBox*>(Control(1058));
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

    m_rcFolderList = m_folderList->geometry();
    m_rcRecordList = m_recordList->geometry();
    ArrangeRecordButtons();
}

void CDlgOperation::ArrangeRecordButtons() {
    const bool gps = theLanguage.GetSetting(QStringLiteral("gpstrace")) == QLatin1String("1");
    QWidget* exportText = Control(1060);
    exportText->move(exportText->x(), exportText->y() + (gps ? 5 : 20));
    auto below = [exportText](QWidget* above, QWidget* w, int gap) {
        w->setGeometry(exportText->x(), above->geometry().bottom() + 1 + gap, exportText->width(),
                       exportText->height());
    };
    below(exportText, Control(1061), gps ? 20 : 30);
    if (gps)
        below(Control(1061), Control(1064), 20);
    Control(1064)->setVisible(gps);
}

void CDlgOperation::UpdateFilterControls() {
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    for (int id : {1016, 1017, 1018, 1019})
        Control(id)->setEnabled(checked(1062));
    Control(1058)->setEnabled(checked(1057));
}

void CDlgOperation::PlaceLists(QSize page) {
    if (!m_folderList || !m_recordList || m_rcRecordList.isNull())
        return;
    QRect folder = m_rcFolderList;
    folder.setBottom(page.height() - 15);
    m_folderList->setGeometry(folder);
    QRect record = m_rcRecordList;
    record.setRight(page.width() - 15);
    record.setBottom(page.height() - 15);
    m_recordList->setGeometry(record);
}

void CDlgOperation::OnCommand(int id) {
    switch (id) {
    case 1001:
        return OnOpenLogFile();
    case 1003:
        return OnConnect();
    case 1002:
        return OnReadLog();
    case 1009:
        return OnDisconnect();
    case 1051:
        return OnSelectAllFolders();
    case 1052:
        return OnSelectAllRecords();
    case 1048:
        return OnStopRead();
    case 1060:
        return OnExportRecordText();
    case 1061:
        return OnOpenRecordText();
    case 1024:
        return OnRefresh();
    case 1025:
        return OnStopRefresh();
    case 1064:
        return ReplayGpsTrack();
    default:
        return;
    }
}

void CDlgOperation::OnSelectAllFolders() {
    m_folderModel->SetAllChecked(static_cast<QCheckBox*>(Control(1051))->isChecked());
}

void CDlgOperation::OnSelectAllRecords() {
    m_recordModel->SetAllChecked(static_cast<QCheckBox*>(Control(1052))->isChecked());
}

QString CDlgOperation::ProgressText() const {
    return static_cast<QLabel*>(Control(1050))->text();
}

void CDlgOperation::OnTimer() {
    if (++m_nProgressStep >= 5)
        m_nProgressStep = 0;
    QString text = theLanguage.GetString(QStringLiteral("IDS_PROMPT_OUTPUT"));
    {
        std::lock_guard lock(m_progressMutex);
        if (m_readProgress)
            text = theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGREADING"))
                       .arg(m_readProgress->dayNumber)
                       .arg(m_readProgress->days)
                       .arg(m_readProgress->day)
                       .arg(m_readProgress->records);
    }
    static_cast<QLabel*>(Control(1050))
        ->setText(text + QString(5 * (m_nProgressStep + 1), QLatin1Char('.')));
}

void CDlgOperation::ShowProgress(bool show) {
    Control(1051)->setVisible(!show);
    Control(1052)->setVisible(!show);
    Control(1050)->setVisible(show);
    Control(1048)->setVisible(show);
}

void CDlgOperation::OnClose() {
    if (m_bClosing)
        return;
    m_bClosing = true;
    // The worker ends at its next check; the window's data stays until it has.
    m_nTaskState = TASK_IDLE;
    WaitForWorker();
    m_progressTimer.stop();
    EndConnection();
    m_arrRecords.Clear();
    done(QDialog::Rejected);
}

void CDlgOperation::accept() {
    // Enter does nothing in this window.
}

void CDlgOperation::reject() {
    OnClose();
}

void CDlgOperation::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

bool CDlgOperation::SettleWorker() {
    if (m_nTaskState != TASK_IDLE || m_bClosing)
        return false;
    WaitForWorker();
    // What the last worker posted (rows, the snapshot) lands before the next activity reads it.
    QCoreApplication::sendPostedEvents(this);
    // Something may have started, or the window closed, while the stopped worker was ending.
    return m_nTaskState == TASK_IDLE && !m_bClosing;
}

bool CDlgOperation::BeginTask(int state) {
    if (!SettleWorker())
        return false;
    m_nTaskState = state;
    return true;
}

void CDlgOperation::Post(std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void CDlgOperation::EndConnection() {
    ::EndConnection(*m_usb);
}

QWidget* CDlgOperation::Page() const {
    return m_page;
}
