/*
 * Builds the archive window's controls from a table, opens the archive index and lists what the
 * filters find. Ticked rows are gathered into one group for each radio and data folder; playback
 * takes exactly one group, while conversion works through all of them on a worker thread. The
 * atomic task state ties it together: the handlers start work only from idle, and setting it back
 * to idle asks a running conversion to end. Worker results return to the window as queued calls.
 * The worker must be waited for before a new start and before the window closes.
 */
#include "DlgArchive.h"
#include "DlgArchiveIds.h"
#include "FilterGroup.h"

#include "ArchiveListModel.h"
#include "ControlTemplate.h"
#include "Desktop.h"
#include "DialogUnits.h"
#include "Prompter.h"
#include "RecordListColumns.h"
#include "ScrolledPage.h"
#include "TemplateLayout.h"
#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"
#include "app/ReasonText.h"
#include "archive/ArchiveIndex.h"
#include "audio/QtWaveOut.h"
#include "catalogue/RecordFilter.h"
#include "playback/DecodeToWav.h"
#include "playback/PlaybackEngine.h"
#include "playback/WavConverter.h"
#include "vocoder/VocoderList.h"
#include <QScrollArea>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <map>

using namespace DlgArchiveIds;

namespace {

using Kind = ControlTemplate::Kind;

// The filters beside the time range: each check box and the value it filters by.
const std::pair<int, int> kFilterFields[] = {{IDC_RXTX_FILTER, IDC_RXTX},
                                             {IDC_CALL_TYPE_FILTER, IDC_CALL_TYPE},
                                             {IDC_RADIO_FILTER, IDC_RADIO},
                                             {IDC_SOURCE_FILTER, IDC_SOURCE_ID},
                                             {IDC_DESTINATION_FILTER, IDC_DESTINATION_ID}};

// Dialog 170; positions in dialog units.
const ControlTemplate kControls[] = {
    {IDC_GROUP_FILTER, Kind::Group, "归档检索", 6, 10, 520, 118},
    {IDC_TIME_FILTER, Kind::Check, "时间过滤", 14, 30, 95, 10},
    {IDC_LABEL_START, Kind::Label, "开始时间：", 14, 50, 48, 8},
    {IDC_START_DATE, Kind::Date, "", 66, 48, 67, 12},
    {IDC_START_TIME, Kind::Time, "", 136, 48, 67, 12},
    {IDC_LABEL_END, Kind::Label, "结束时间：", 14, 72, 48, 8},
    {IDC_END_DATE, Kind::Date, "", 66, 70, 67, 12},
    {IDC_END_TIME, Kind::Time, "", 136, 70, 67, 12},
    {IDC_SEARCH, Kind::Button, "搜索", 14, 95, 68, 14},
    {IDC_RXTX_FILTER, Kind::Check, "接收/发射", 220, 30, 70, 10},
    {IDC_RXTX, Kind::Combo, "", 220, 44, 70, 60},
    {IDC_CALL_TYPE_FILTER, Kind::Check, "呼叫类型", 300, 30, 70, 10},
    {IDC_CALL_TYPE, Kind::Combo, "", 300, 44, 70, 60},
    {IDC_RADIO_FILTER, Kind::Check, "对讲机", 380, 30, 120, 10},
    {IDC_RADIO, Kind::Combo, "", 380, 44, 120, 60},
    {IDC_SOURCE_FILTER, Kind::Check, "源ID", 220, 70, 70, 10},
    {IDC_SOURCE_ID, Kind::DigitsEdit, "", 220, 84, 70, 12},
    {IDC_DESTINATION_FILTER, Kind::Check, "目的ID", 300, 70, 70, 10},
    {IDC_DESTINATION_ID, Kind::DigitsEdit, "", 300, 84, 70, 12},
    {IDC_GROUP_PLAY, Kind::Group, "播放选项", 532, 10, 91, 118},
    {IDC_PLAY, Kind::Button, "播放", 540, 30, 75, 14},
    {IDC_STOP, Kind::Button, "停止", 540, 55, 75, 14},
    {IDC_CONVERT, Kind::Button, "转换为WAV", 540, 80, 75, 14},
    {IDC_SELECT_ALL, Kind::Check, "全选", 7, 136, 73, 10},
    {IDC_COUNT, Kind::Label, "", 90, 136, 300, 8},
    {IDC_LIST, Kind::List, "", 7, 149, 616, 238},
};

QString Text(const char* key) {
    return theLanguage.GetString(QLatin1String(key));
}

// Fourteen digits of a date and a time, as the time filter compares them.
uint64_t TimeValue(const QDateEdit* date, const QTimeEdit* time) {
    // Joins both parts as text and reads them as one number, so that a later moment is always a
    // larger number: 5 March 2024 at 14:07:09 becomes 20240305140709. The zero padding of the
    // formats is what keeps this order.
    return (date->date().toString(QStringLiteral("yyyyMMdd")) +
            time->time().toString(QStringLiteral("HHmmss")))
        .toULongLong();
}

} // namespace

// Playback's view of this window: the rows it plays are the ticked rows of one radio, so its
// row numbers are mapped onto the list's.
class CDlgArchive::Host : public PlaybackHost {
  public:
    Host(CDlgArchive& window) : m_window(window) {}
    // Must be set before playback starts, because the other calls translate their row through it.
    // With list rows 4 and 9 ticked, playback's row 0 is list row 4 and its row 1 is list row 9.
    void SetRows(std::vector<int> rows) { m_rows = std::move(rows); }

    void Post(std::function<void()> f) override { QueuedCall::Post(&m_window, std::move(f)); }
    // Playback asks again while it runs, so a row unticked in the meantime is reported as
    // unticked. A row outside the mapping counts as unticked too.
    bool IsChecked(int row) const override {
        return Valid(row) && m_window.m_model->IsCheckedFromWorker(m_rows[size_t(row)]);
    }
    void ShowError(const QString& text) override {
        m_window.m_prompter.ShowMessage(text, Text("IDS_PROMPT"), Prompter::Icon::Error);
    }
    void ClearPlayStatus() override { m_window.m_model->ClearStatuses(); }
    void SetPlayStatus(int row, const QString& text) override {
        if (Valid(row))
            m_window.m_model->SetStatus(m_rows[size_t(row)], text);
    }
    void SetConvertedText(int row, const QString& text) override {
        if (Valid(row))
            m_window.m_model->SetConvertedText(m_rows[size_t(row)], text);
    }
    void UpdateConvertedState(int row, bool converted) override {
        if (Valid(row))
            m_window.m_model->UpdateConvertedState(m_rows[size_t(row)], converted);
    }
    // The only distinction this window makes is playing or not; a layout other than Playing gives
    // the buttons back.
    void ApplyLayout(Layout layout) override { m_window.SetPlaying(layout == Layout::Playing); }
    // Events are handled for at most about 10 ms a call, so the caller soon gets control back.
    void ProcessPending() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

  private:
    // Checks the row twice: against the mapping, and then the mapped number against the list's
    // present length, so that a mapping older than the list cannot reach past its end. The order
    // matters, since the second test indexes the mapping.
    bool Valid(int row) const {
        return row >= 0 && size_t(row) < m_rows.size() &&
               m_rows[size_t(row)] < m_window.m_model->rowCount();
    }
    CDlgArchive& m_window;
    std::vector<int> m_rows;
};

// The steps build on each other: the page exists before its controls, the controls before their
// layout and texts, and the archive opens last because it fills the radio combo and runs the first
// search. The host is created early but only keeps a reference to the window at that point.
CDlgArchive::CDlgArchive(Prompter& prompter, const QString& programDir, WaveOut* waveOut,
                         QWidget* parent, Desktop* desktop)
    : QDialog(parent), m_prompter(prompter), m_programDir(programDir),
      m_ownDesktop(desktop ? nullptr : std::make_unique<QtDesktop>()),
      m_desktop(desktop ? desktop : m_ownDesktop.get()), m_host(std::make_unique<Host>(*this)) {
    setWindowTitle(QString::fromUtf8("归档"));
    // A caller's output is used but not owned; only the one created here belongs to the window.
    // Members are destroyed in reverse order of declaration, so the engine goes before the output,
    // the host and the task state it refers to.
    if (!waveOut) {
        m_ownWaveOut = std::make_unique<QtWaveOut>();
        waveOut = m_ownWaveOut.get();
    }
    // The engine shares the window's task state and gets its decoder as a callback, which adds the
    // program folder and passes on the stop test and the stream.
    m_playback = std::make_unique<PlaybackEngine>(
        m_nTaskState, *m_host, *waveOut, theLanguage,
        [this](const QString& wavPath, const QString& recordingPath, const QString& timeName,
               const std::function<bool()>& stop, DecodeStream& stream) {
            return DecodeToWav(m_programDir, wavPath, recordingPath, timeName, stop, &stream);
        });
    m_page = ScrolledPage::InWindow(this);
    CreateControls();
    BuildLayout();
    InitControls();
    m_page->FitWindow(QSize(630, 390));
    OpenArchive();
}

// Idle is set first so that the worker finds a reason to end, and the output is released only
// after the thread has gone, when it can no longer be writing to it.
CDlgArchive::~CDlgArchive() {
    m_nTaskState = TASK_IDLE;
    WaitForWorker();
    m_playback->ReleaseOutput();
}

void CDlgArchive::CreateControls() {
    for (const ControlTemplate& c : kControls)
        m_controls.insert(c.id, CreateTemplateControl(c, m_page));
    m_list = static_cast<QTableView*>(Control(IDC_LIST));
    m_model = new ArchiveListModel(this);
    m_model->SetProgramDir(m_programDir);
    m_list->setModel(m_model);
    // The model reads further pages while the user scrolls, outside any call made here, so a
    // failed read arrives as a signal and is shown like a failed search.
    connect(m_list, &QTableView::clicked, this, &CDlgArchive::OnClickList);
    connect(m_model, &ArchiveListModel::fetchFailed, this,
            [this](const QString& reason) { ShowError("IDS_ARCHIVE_FAILED", reason); });
    // Rows appear both when a further page is read and when a new search resets the model;
    // following both signals keeps the count right in either case.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CDlgArchive::ShowCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CDlgArchive::ShowCount);
    const std::pair<int, void (CDlgArchive::*)()> buttons[] = {
        {IDC_SEARCH, &CDlgArchive::OnSearch},
        {IDC_PLAY, &CDlgArchive::OnPlay},
        {IDC_STOP, &CDlgArchive::OnStop},
        {IDC_CONVERT, &CDlgArchive::OnConvert}};
    for (const auto& [id, handler] : buttons)
        connect(static_cast<QPushButton*>(Control(id)), &QPushButton::clicked, this, handler);
    // Uses clicked and not toggled: OnSearch() sets this box from code, which emits toggled but
    // not clicked, so only the user's own click rewrites the ticks of the rows.
    connect(static_cast<QCheckBox*>(Control(IDC_SELECT_ALL)), &QCheckBox::clicked, this,
            [this](bool checked) { m_model->SetAllChecked(checked); });
    // Here toggled is wanted, so that a filter's fields follow its box however the box was
    // changed.
    for (int id : {IDC_TIME_FILTER, IDC_RXTX_FILTER, IDC_CALL_TYPE_FILTER, IDC_SOURCE_FILTER,
                   IDC_DESTINATION_FILTER, IDC_RADIO_FILTER})
        connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::toggled, this,
                &CDlgArchive::UpdateFilterControls);
}

void CDlgArchive::BuildLayout() {
    const TemplateLayout t([this](int id) { return Control(id); });
    QBoxLayout* groups = nullptr;
    QVBoxLayout* page = PageLayout(m_page, groups);
    QGridLayout* filter = t.Grid(IDC_GROUP_FILTER);
    t.TimeRange(filter, IDC_TIME_FILTER, {IDC_LABEL_START, IDC_START_DATE, IDC_START_TIME},
                {IDC_LABEL_END, IDC_END_DATE, IDC_END_TIME}, {IDC_SEARCH});
    // The five filters fill two lines to the right of the time range, each box above its value.
    // The first three take columns 4 to 6 in rows 0 and 1; the index then starts again, so i = 3
    // gives row 2, column 4 and i = 4 gives row 2, column 5.
    for (size_t i = 0; i < std::size(kFilterFields); ++i) {
        const int row = i < 3 ? 0 : 2, column = 4 + int(i < 3 ? i : i - 3);
        filter->addWidget(Control(kFilterFields[i].first), row, column);
        filter->addWidget(Control(kFilterFields[i].second), row + 1, column);
    }
    t.Column(IDC_GROUP_PLAY, {IDC_PLAY, IDC_STOP, IDC_CONVERT});
    groups->addWidget(Control(IDC_GROUP_FILTER));
    groups->addWidget(Control(IDC_GROUP_PLAY));
    groups->addStretch(1);
    auto* above = new QHBoxLayout;
    above->addWidget(Control(IDC_SELECT_ALL));
    above->addWidget(Control(IDC_COUNT), 1);
    page->addLayout(above);
    page->addWidget(m_list, 1);
}

// Texts are translated first, because the accessible names given near the end are taken from them.
// SetPlaying(false) closes the setup, so the window opens with Stop disabled.
void CDlgArchive::InitControls() {
    theLanguage.TranslateDialog(this, kDialogId);
    theLanguage.TranslateDialog(m_page, kDialogId);
    for (const auto& [id, section] : {std::pair{IDC_RXTX, "RXTX"}, {IDC_CALL_TYPE, "CallType"}}) {
        auto* combo = static_cast<QComboBox*>(Control(id));
        combo->addItems(theLanguage.GetIndexedList(QLatin1String(section)));
        // Adding items to an empty combo selects the first one. Clearing the selection leaves
        // nothing chosen, which CurrentFilter() treats as no filter even when the box is ticked.
        combo->setCurrentIndex(-1);
    }
    // Both dates start at today and the end time at the moment of opening. The values stay there
    // until the user changes them; a later search does not move the end time along.
    const QDateTime now = QDateTime::currentDateTime();
    for (int id : {IDC_START_DATE, IDC_END_DATE})
        static_cast<QDateEdit*>(Control(id))->setDate(now.date());
    static_cast<QTimeEdit*>(Control(IDC_END_TIME))->setTime(now.time());
    UpdateFilterControls();

    // The main window's columns with the radio after the number.
    QStringList titles = theLanguage.GetIndexedList(QStringLiteral("ListText")).mid(0, 12);
    // Position 1 puts the radio directly after the number. Every column from the old 1 onwards
    // therefore sits one further right than in the main window, which the width code below has to
    // make good.
    titles.insert(1, Text("IDS_ARCHIVE_RADIO"));
    m_model->SetColumns(titles);
    m_model->SetTexts(RecordListTexts::FromLanguage(theLanguage), Text("IDS_PROMPT_CONVERTED"),
                      Text("IDS_PROMPT_NOTCONVERTED"), Text("IDS_PROMPT_VIEWPATH"));
    // Scales the widths with the font, taking 150 pixels for 100 horizontal units as 100 percent.
    // A base width of 6 gives (600 + 2) / 4 = 150 and so 100 percent; a base width of 8 gives 200
    // and so 133 percent.
    const int scalePercent = DialogUnits(this).X(100) * 100 / 150;
    // The sizing helper is given the titles without the radio, so it sets widths for the main
    // window's order. The loop after it copies each width one column to the right, from the last
    // column down, so that no width is overwritten before it has been copied.
    QStringList recordTitles = titles;
    recordTitles.removeAt(1);
    SizeRecordListColumns(m_list, recordTitles, scalePercent);
    // The record columns moved one to the right for the radio.
    for (int c = int(titles.size()) - 1; c >= 2; --c)
        m_list->setColumnWidth(c, m_list->columnWidth(c - 1));
    // The radio column was left out of the sizing above and gets room for 25 digits in the list's
    // font.
    m_list->setColumnWidth(1, QFontMetrics(m_list->font())
                                  .horizontalAdvance(QStringLiteral("0000000000000000000000000")));
    TemplateLayout::NameFields(m_page);
    // Each value is named after its check box, in the language now in place.
    const TemplateLayout t([this](int id) { return Control(id); });
    for (const auto& [check, value] : kFilterFields)
        t.NameAfter(value, check);
    m_list->setAccessibleName(Text("IDS_ACCESS_RECORDINGS"));
    SetPlaying(false);
}

// Recomputes the enabled state of all six groups at once, so it serves both for the first display
// and after any single box changes.
void CDlgArchive::UpdateFilterControls() {
    FilterGroup::EnableTicked(
        [this](int id) { return Control(id); },
        {{IDC_TIME_FILTER, {IDC_START_DATE, IDC_START_TIME, IDC_END_DATE, IDC_END_TIME}},
         {IDC_RXTX_FILTER, {IDC_RXTX}},
         {IDC_CALL_TYPE_FILTER, {IDC_CALL_TYPE}},
         {IDC_SOURCE_FILTER, {IDC_SOURCE_ID}},
         {IDC_DESTINATION_FILTER, {IDC_DESTINATION_ID}},
         {IDC_RADIO_FILTER, {IDC_RADIO}}});
}

// A failure to open leaves the window usable but empty: the count is shown, and OnSearch() returns
// at once while there is no store. Notes from the opening are not listed, they only cause one
// general message.
void CDlgArchive::OpenArchive() {
    QStringList notes;
    QString error;
    m_store = ArchiveIndex::Open(m_programDir, notes, &error);
    if (!m_store) {
        ShowError("IDS_ARCHIVE_FAILED", error);
        ShowCount();
        return;
    }
    if (!notes.isEmpty())
        m_prompter.ShowMessage(Text("IDS_PROMPT_ARCHIVECAUGHTUP"), Text("IDS_PROMPT"),
                               Prompter::Icon::Information);
    // The radio combo is filled once, from the statistics, and starts with nothing chosen. If the
    // statistics cannot be read the combo stays empty, and the search still runs.
    ArchiveStats stats;
    if (m_store->Stats(stats)) {
        auto* radio = static_cast<QComboBox*>(Control(IDC_RADIO));
        for (const ArchiveRadioStats& r : stats.perRadio)
            radio->addItem(r.deviceId);
        radio->setCurrentIndex(-1);
    }
    OnSearch();
}

// Starts from an empty filter and sets a part only when its box is ticked; disabled fields keep
// their contents without affecting the search.
ArchiveFilter CDlgArchive::CurrentFilter() const {
    auto on = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    ArchiveFilter filter;
    if (on(IDC_TIME_FILTER))
        filter.time = TimeNameRange{TimeValue(static_cast<QDateEdit*>(Control(IDC_START_DATE)),
                                              static_cast<QTimeEdit*>(Control(IDC_START_TIME))),
                                    TimeValue(static_cast<QDateEdit*>(Control(IDC_END_DATE)),
                                              static_cast<QTimeEdit*>(Control(IDC_END_TIME)))};
    // A list filter with nothing chosen is not applied, as in the main window.
    for (const auto& [check, combo, numbers] :
         {std::tuple{IDC_RXTX_FILTER, IDC_RXTX, &filter.directions},
          std::tuple{IDC_CALL_TYPE_FILTER, IDC_CALL_TYPE, &filter.callTypes}}) {
        // The position in the combo is itself the number searched for, so the order of the
        // language file's list must match the stored values: the second entry searches for 1.
        const int index = static_cast<QComboBox*>(Control(combo))->currentIndex();
        if (on(check) && index >= 0)
            *numbers = std::vector<int>{index};
    }
    if (on(IDC_SOURCE_FILTER))
        filter.source = static_cast<QLineEdit*>(Control(IDC_SOURCE_ID))->text();
    if (on(IDC_DESTINATION_FILTER))
        filter.destination = static_cast<QLineEdit*>(Control(IDC_DESTINATION_ID))->text();
    const auto* radio = static_cast<QComboBox*>(Control(IDC_RADIO));
    if (on(IDC_RADIO_FILTER) && radio->currentIndex() >= 0)
        filter.deviceId = radio->currentText();
    return filter;
}

// Refused while a playback or conversion runs, because that work refers to rows by their number in
// the present list and a new search would replace them.
void CDlgArchive::OnSearch() {
    if (m_nTaskState != TASK_IDLE || !m_store)
        return;
    QString error;
    if (!m_model->Search(m_store.get(), CurrentFilter(), &error))
        ShowError("IDS_ARCHIVE_FAILED", error);
    // A search's rows come ticked, and the box says so.
    static_cast<QCheckBox*>(Control(IDC_SELECT_ALL))->setChecked(m_model->rowCount() > 0);
}

// The number is that of the rows read so far. While the model can still fetch more, the other text
// is chosen, so that a partial count is not taken for the total.
void CDlgArchive::ShowCount() {
    auto* label = static_cast<QLabel*>(Control(IDC_COUNT));
    const int rows = m_model->rowCount();
    label->setText(
        Text(m_model->canFetchMore({}) ? "IDS_ARCHIVE_MORE" : "IDS_ARCHIVE_ALL").arg(rows));
}

void CDlgArchive::ShowError(const QString& key, const QString& reason) {
    m_prompter.ShowMessage(WithReason(theLanguage.GetString(key), reason), Text("IDS_PROMPT"),
                           Prompter::Icon::Error);
}

// Sees only rows already read into the model; matches on pages not yet scrolled to are not part of
// a playback or conversion. Within a group, rows and modelRows grow together, so the same index
// means the same recording in both.
std::vector<CDlgArchive::RadioRows> CDlgArchive::TickedByRadio() const {
    // Grouped by radio and by the folder its files are in, in the list's order.
    std::vector<RadioRows> groups;
    // Maps a radio and folder to a position in the vector. A position stays valid when the vector
    // grows and moves its elements, which a pointer or reference would not.
    std::map<std::pair<QString, QString>, size_t> at;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->IsChecked(row))
            continue;
        const QString deviceId = m_model->DeviceId(row);
        // <data folder>/<folder>/<file>
        const QString dataDir =
            QFileInfo(m_model->RecordingPath(row)).dir().absolutePath() + QStringLiteral("/..");
        // Cleaning the path resolves the ".." so that equal folders compare equal: a file
        // /data/a/x gives /data/a/.. and then /data, the same key as /data/b/y.
        const auto key = std::pair{deviceId, QDir::cleanPath(dataDir)};
        auto found = at.find(key);
        if (found == at.end()) {
            // The size is taken before the push, so it is exactly the index the new group will
            // get. The dPMR flag comes from the group's first row and stands for the whole group.
            found = at.emplace(key, groups.size()).first;
            groups.push_back({deviceId, key.second, m_model->IsDpmr(row), {}, {}});
        }
        RadioRows& group = groups[found->second];
        group.rows.Append(m_model->RecordRow(row));
        group.modelRows.push_back(row);
    }
    return groups;
}

// Serves conversions as well as playback. Search and the tick-all box are locked along with the
// start buttons, since both would change the rows the running work was started with.
void CDlgArchive::SetPlaying(bool playing) {
    for (int id : {IDC_SEARCH, IDC_PLAY, IDC_CONVERT, IDC_SELECT_ALL})
        Control(id)->setEnabled(!playing);
    Control(IDC_STOP)->setEnabled(playing);
}

void CDlgArchive::OnPlay() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The state can be idle while the thread is still finishing, for example just after a stop, so
    // the old thread is waited for before a new one is started.
    WaitForWorker();
    const std::vector<RadioRows> groups = TickedByRadio();
    if (groups.empty()) {
        m_prompter.ShowMessage(Text("IDS_PROMPT_NOPLAYROW"), Text("IDS_PROMPT"),
                               Prompter::Icon::Information);
        return;
    }
    // A playback takes one data folder, one device id and one dPMR flag for all its rows. Two
    // groups are therefore refused, even when they come from the same radio but lie in different
    // data folders.
    if (groups.size() > 1) {
        m_prompter.ShowMessage(Text("IDS_ARCHIVE_ONERADIO"), Text("IDS_PROMPT"),
                               Prompter::Icon::Information);
        return;
    }
    const RadioRows& group = groups.front();
    m_host->SetRows(group.modelRows);
    // On failure the method leaves before the buttons change and before a thread is started, so
    // the window stays as it was.
    if (!m_playback->Play(TASK_PLAY_PC,
                          {group.rows, group.dataDir, m_programDir, group.deviceId, group.dpmr}))
        return;
    SetPlaying(true);
    m_worker.Start([this] { m_playback->PlayThreadProc(); });
}

void CDlgArchive::OnStop() {
    if (m_nTaskState == TASK_PLAY_PC)
        m_playback->Stop();
    else
        m_nTaskState = TASK_IDLE; // a conversion stops at its next check
}

void CDlgArchive::OnConvert() {
    if (m_nTaskState != TASK_IDLE)
        return;
    WaitForWorker();
    std::vector<RadioRows> groups = TickedByRadio();
    if (groups.empty()) {
        m_prompter.ShowMessage(Text("IDS_PROMPT_NOCONVERTROW"), Text("IDS_PROMPT"),
                               Prompter::Icon::Information);
        return;
    }
    // The state is taken before the worker starts, so a second click finds it busy. The groups are
    // moved into the worker's function, which then depends neither on this call nor on later
    // changes of the ticks.
    m_nTaskState = TASK_CONVERT;
    SetPlaying(true);
    // Radio after radio on one worker, through the main window's converter.
    m_worker.Start([this, groups = std::move(groups)] {
        WavConverter::Result last;
        for (const RadioRows& group : groups) {
            // Between two radios an idle state means the user stopped the conversion or the window
            // is closing, so the next radio is not begun.
            if (m_nTaskState == TASK_IDLE)
                break;
            WavConverter converter(m_nTaskState,
                                   [this](const QString& wavPath, const QString& recordingPath,
                                          const QString& timeName,
                                          const std::function<bool()>& stop, DecodeStream& stream) {
                                       return DecodeToWav(m_programDir, wavPath, recordingPath,
                                                          timeName, stop, &stream);
                                   });
            // Start() asks for an idle state: the conversion as a whole holds this window's.
            m_nTaskState = TASK_IDLE;
            converter.Start({group.rows, group.dataDir, m_programDir, group.deviceId,
                             ConfiguredVocoders(m_programDir)});
            WavConverter::Events events;
            const std::vector<int> rows = group.modelRows;
            // The rows were already picked by their ticks when the conversion started, so every
            // row handed over counts as ticked.
            events.isChecked = [](int) { return true; };
            // The converter reports a position within the group, which modelRows turns into the
            // list's row. The update itself is posted, because the model belongs to the window's
            // thread.
            events.finished = [this, rows](int row, const QString&, bool, bool converted) {
                const int modelRow = rows[size_t(row)];
                QueuedCall::Post(this, [this, modelRow, converted] {
                    m_model->UpdateConvertedState(modelRow, converted);
                });
            };
            last = converter.ConvertTickedRecords(events);
            // Any outcome other than Done, whether a failure or a stop, ends the whole run; radios
            // after it are left unconverted.
            if (last.outcome != WavConverter::Outcome::Done)
                break;
        }
        // Only the last radio's result is reported, which is enough because a run goes on only
        // after Done. An outcome that is neither Done nor Failed gives the buttons back without a
        // message.
        QueuedCall::Post(this, [this, last] {
            SetPlaying(false);
            if (last.outcome == WavConverter::Outcome::Done)
                m_prompter.ShowMessage(Text("IDS_PROMPT_CONVERTSUCC"), Text("IDS_PROMPT"),
                                       Prompter::Icon::None);
            else if (last.outcome == WavConverter::Outcome::Failed)
                ShowError(QStringLiteral("IDS_PROMPT_CONVERTFAILED"), last.reason);
        });
    });
}

// Reacts only to the view column of a converted row, and only when idle, so a file that is still
// being written is not shown.
void CDlgArchive::OnClickList(const QModelIndex& index) {
    if (!index.isValid() || index.column() != ArchiveListModel::kViewColumn ||
        m_nTaskState != TASK_IDLE || !m_model->IsConverted(index.row()))
        return;
    const QString path = m_model->WavPath(index.row());
    // As before the desktop port, a file manager that cannot show it goes unremarked.
    m_desktop->Reveal(path, [](bool) {});
}

// Order matters: idle ends a conversion, Stop() ends a playback, and only then can waiting for the
// worker come to an end.
void CDlgArchive::closeEvent(QCloseEvent* event) {
    m_nTaskState = TASK_IDLE;
    m_playback->Stop();
    WaitForWorker();
    event->accept();
    QDialog::closeEvent(event);
}

// Escape reaches a dialog through reject() without a close event, so the running work has to be
// ended here in the same way.
void CDlgArchive::reject() {
    m_nTaskState = TASK_IDLE;
    m_playback->Stop();
    WaitForWorker();
    QDialog::reject();
}
