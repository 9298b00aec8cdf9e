/*
 * Runs a docking station over the connected radios and shows their progress in a table. OnStart()
 * gathers the options into a context and starts the station; events from the radios' threads are
 * posted to the window's thread, where the list model takes them in. A timer polls for the end,
 * and every way out, including closing the window, goes through EndStation(). A station object
 * exists exactly as long as a run does, so the handlers use it as the sign that one is active.
 */
#include "DlgDocking.h"

#include "DlgDockingIds.h"
#include "archive/ArchiveDockHook.h"

#include "ControlTemplate.h"
#include "DialogUnits.h"
#include "DockListModel.h"
#include "ScrolledPage.h"
#include "TemplateLayout.h"

#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"
#include "dock/DockPasswords.h"
#include "dock/DockStation.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

using namespace DlgDockingIds;

namespace {

using Kind = ControlTemplate::Kind;

// Dialog 180; positions in dialog units.
const ControlTemplate kControls[] = {
    {IDC_GROUP_OPTIONS, Kind::Group, "选项", 6, 10, 420, 62},
    {IDC_READ_LOG, Kind::Check, "读取操作记录", 14, 26, 200, 10},
    {IDC_CLEAR_AFTER_EXPORT, Kind::Check, "导出校验通过后清空对讲机", 14, 40, 200, 10},
    {IDC_ONCE, Kind::Check, "仅处理当前已插入的对讲机", 14, 54, 200, 10},
    {IDC_LABEL_MAX, Kind::Label, "同时处理的对讲机数：", 230, 26, 110, 8},
    {IDC_MAX, Kind::Combo, "", 344, 24, 40, 80},
    {IDC_START, Kind::Button, "开始", 436, 14, 68, 14},
    {IDC_STOP, Kind::Button, "停止", 436, 34, 68, 14},
    {IDC_STATUS, Kind::Label, "", 7, 80, 500, 8},
    {IDC_LIST, Kind::List, "", 7, 93, 500, 200},
};

QString Text(const char* key) {
    return theLanguage.GetString(QLatin1String(key));
}

// The progress column as a bar with its figures.
class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A negative percentage marks a row without a measurable progress, which is drawn as ordinary
    // text. Other rows get a bar from 0 to 100 carrying the cell's own display text, inset by 2
    // pixels on each side.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int percent = index.data(DockListModel::kPercentRole).toInt();
        if (percent < 0)
            return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        // The style takes the bar's direction from this flag; the option's own state is kept so
        // that selection and enabling still show.
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

} // namespace

// Events come from the radios' threads; the rows change on the window's thread. A window that
// has gone takes no more.
class CDlgDocking::Sink : public DockSink {
  public:
    explicit Sink(CDlgDocking& window) : m_window(&window) {}
    void Event(const DockEvent& event) override {
        // The guarded pointer is copied into the posted call and tested when that call runs, not
        // when it is posted, since the window may go in between. The event is copied as well, so
        // it outlives the caller's reference.
        QPointer<CDlgDocking> window = m_window;
        QueuedCall::Post(m_window, [window, event] {
            if (window)
                window->m_model->Apply(event);
        });
    }

  private:
    QPointer<CDlgDocking> m_window;
};

CDlgDocking::CDlgDocking(DfuLibrary& radio, QWidget* parent)
    : QDialog(parent), m_radio(radio), m_sink(std::make_unique<Sink>(*this)) {
    setWindowTitle(QString::fromUtf8("集中导出站"));
    m_page = ScrolledPage::InWindow(this);
    CreateControls();
    BuildLayout();
    InitControls();
    m_page->FitWindow(QSize(520, 300));
    m_poll.setInterval(100);
    // The end of a run is found by polling ten times a second on the window's thread, so the
    // station needs no callback into the window. The timer runs only between OnStart() and
    // EndStation().
    connect(&m_poll, &QTimer::timeout, this, &CDlgDocking::CheckEnded);
    SetRunning(false);
}

CDlgDocking::~CDlgDocking() {
    EndStation();
}

void CDlgDocking::CreateControls() {
    for (const ControlTemplate& c : kControls)
        m_controls.insert(c.id, CreateTemplateControl(c, m_page));
    m_list = static_cast<QTableView*>(Control(IDC_LIST));
    m_model = new DockListModel(this);
    m_list->setModel(m_model);
    // Only the progress column gets the bar; the other columns keep the default drawing. The list
    // is the delegate's parent and deletes it, as the view itself does not take ownership.
    m_list->setItemDelegateForColumn(DockListModel::ColProgress, new ProgressDelegate(m_list));
    m_list->horizontalHeader()->setStretchLastSection(true);
    connect(static_cast<QPushButton*>(Control(IDC_START)), &QPushButton::clicked, this,
            &CDlgDocking::OnStart);
    connect(static_cast<QPushButton*>(Control(IDC_STOP)), &QPushButton::clicked, this,
            &CDlgDocking::OnStop);
}

void CDlgDocking::BuildLayout() {
    const TemplateLayout t([this](int id) { return Control(id); });
    QBoxLayout* groups = nullptr;
    QVBoxLayout* page = PageLayout(m_page, groups);
    QGridLayout* options = t.Grid(IDC_GROUP_OPTIONS);
    options->addWidget(Control(IDC_READ_LOG), 0, 0);
    options->addWidget(Control(IDC_CLEAR_AFTER_EXPORT), 1, 0);
    options->addWidget(Control(IDC_ONCE), 2, 0);
    options->addWidget(Control(IDC_LABEL_MAX), 0, 1);
    options->addWidget(Control(IDC_MAX), 0, 2);
    options->setColumnMinimumWidth(1, DialogUnits(this).X(10));
    t.Buddy(IDC_LABEL_MAX, IDC_MAX);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Control(IDC_START));
    buttons->addWidget(Control(IDC_STOP));
    buttons->addStretch(1);
    groups->addWidget(Control(IDC_GROUP_OPTIONS));
    groups->addLayout(buttons);
    groups->addStretch(1);
    page->addWidget(Control(IDC_STATUS));
    page->addWidget(m_list, 1);
    t.TabOrder(
        {IDC_READ_LOG, IDC_CLEAR_AFTER_EXPORT, IDC_ONCE, IDC_MAX, IDC_START, IDC_STOP, IDC_LIST});
}

void CDlgDocking::InitControls() {
    theLanguage.TranslateDialog(this, kDialogId);
    theLanguage.TranslateDialog(m_page, kDialogId);
    auto* max = static_cast<QComboBox*>(Control(IDC_MAX));
    for (int n = 1; n <= 16; ++n)
        max->addItem(QString::number(n), n);
    // Entries run from 1 to 16 in order, so the entry for n radios is at index n - 1: a default of
    // 4 would select index 3. The number is also stored as item data, which OnStart() reads back.
    max->setCurrentIndex(DockOptions{}.maxRadios - 1);
    m_model->SetTitles(theLanguage.GetIndexedList(QStringLiteral("DockList")));
    const QFontMetrics metrics(m_list->font());
    // Widths are counted in digits of the list's font, so they grow with it. Only the first four
    // columns are set; the last one stretches to fill the table.
    const int widths[] = {16, 16, 14, 18};
    for (int c = 0; c < int(std::size(widths)); ++c)
        m_list->setColumnWidth(c, metrics.horizontalAdvance(QString(widths[c], QLatin1Char('0'))));
    TemplateLayout::NameFields(m_page);
    static_cast<QLabel*>(Control(IDC_STATUS))->setText(Text("IDS_DOCK_IDLE"));
}

// Stop is available only while a run is active and has not yet been told to stop. OnStop() relies
// on this by calling it with true again: the options stay locked and Stop goes grey until the
// radios have ended.
void CDlgDocking::SetRunning(bool running) {
    for (int id : {IDC_READ_LOG, IDC_CLEAR_AFTER_EXPORT, IDC_ONCE, IDC_MAX, IDC_START})
        Control(id)->setEnabled(!running);
    Control(IDC_STOP)->setEnabled(running && !m_stopping);
}

void CDlgDocking::OnStart() {
    if (m_station)
        return;
    const QString programDir = theLanguage.ProgramDir();
    // The passwords are loaded anew for each run, so changes to them take effect at the next
    // start. The context holds a plain pointer to them, which is why they are a member and outlive
    // the station.
    m_passwords = std::make_unique<DockPasswords>(DockPasswords::Load(programDir));
    DockContext context(theLanguage);
    context.appDir = programDir;
    context.passwordSetting = theLanguage.GetSetting(QStringLiteral("recordpassword"));
    context.passwords = m_passwords.get();
    context.sink = m_sink.get();
    // Created at the first start and kept for later runs of the same window.
    if (!m_archive)
        m_archive = std::make_unique<ArchiveDockHook>(programDir, nullptr);
    context.hook = m_archive.get();
    auto on = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    context.options.readLog = on(IDC_READ_LOG);
    context.options.clearAfterExport = on(IDC_CLEAR_AFTER_EXPORT);
    context.options.once = on(IDC_ONCE);
    context.options.maxRadios = static_cast<QComboBox*>(Control(IDC_MAX))->currentData().toInt();
    // The old rows and the stop mark are cleared before the station starts, so that events of the
    // new run meet an empty list.
    m_model->Clear();
    m_stopping = false;
    // Hotplug events where libusb has them; a simulated radio is simply there.
    m_station = std::make_unique<DockStation>(m_radio, true, context);
    m_station->Start();
    m_notifier.Start();
    QString status = Text("IDS_DOCK_WAITING");
    // Refused password entries do not prevent the run; they are named in the status line with the
    // path they came from.
    if (!m_passwords->Refused().isEmpty())
        status +=
            QLatin1Char(' ') +
            Text("IDS_DOCK_PASSWORDSREFUSED").arg(m_passwords->Path(), m_passwords->Refused());
    static_cast<QLabel*>(Control(IDC_STATUS))->setText(status);
    SetRunning(true);
    m_poll.start();
}

// Only asks the station to stop and returns, so the window stays responsive. CheckEnded() does the
// clearing up once the last radio has ended.
void CDlgDocking::OnStop() {
    if (!m_station || m_stopping)
        return;
    // Each radio in progress ends at its next check, as the export's Stop ends it.
    m_stopping = true;
    m_station->Stop();
    static_cast<QLabel*>(Control(IDC_STATUS))->setText(Text("IDS_DOCK_STOPPING"));
    SetRunning(true);
}

void CDlgDocking::CheckEnded() {
    if (!m_station || m_station->Running())
        return;
    // Both answers are read before EndStation(), which destroys the station and resets the stop
    // mark. A run that nobody stopped has ended by itself; only then are the results judged and
    // the desktop notified.
    const bool once = !m_stopping;
    const bool succeeded = m_station->AllSucceeded();
    EndStation();
    QString status = Text("IDS_DOCK_STOPPED");
    if (once) {
        status = Text(succeeded ? "IDS_DOCK_ALLDONE" : "IDS_DOCK_NOTALLDONE");
        m_notifier.Finished(this, windowTitle(), status);
    }
    static_cast<QLabel*>(Control(IDC_STATUS))->setText(status);
    SetRunning(false);
}

// Can be called with no run active, when it only stops the timer. The timer is stopped first
// because the loop below handles events, and a tick in there would enter CheckEnded() and this
// method a second time.
void CDlgDocking::EndStation() {
    m_poll.stop();
    if (!m_station)
        return;
    m_station->Stop();
    // The radios' threads never wait for this one; the events they posted are taken in while
    // they end.
    while (m_station->Running()) {
        // Handling events instead of simply joining keeps the window drawn and lets the posted
        // rows arrive; the short sleep keeps the loop from using a whole processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    m_station.reset();
    // Takes in events posted just before the last thread ended. The passwords are released only
    // after the station that was given a pointer to them.
    QCoreApplication::processEvents();
    m_passwords.reset();
    m_stopping = false;
}

// The run must have ended before the dialog closes, so closing can take as long as the radios need
// to reach their next check.
void CDlgDocking::closeEvent(QCloseEvent* event) {
    EndStation();
    QDialog::closeEvent(event);
}

// Escape comes here without a close event, so the run is ended on this path too.
void CDlgDocking::reject() {
    EndStation();
    QDialog::reject();
}
