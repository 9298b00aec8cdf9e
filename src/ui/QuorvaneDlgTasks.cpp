// The main window's activities: open, refresh, connect, disconnect, export and clearing.
#include "ConnectFailure.h"
#include "Desktop.h"
#include "FilterGroup.h"
#include "FolderListModel.h"
#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "QuorvaneDlgIds.h"
#include "RecordListModel.h"
#include "RowBatcher.h"
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/RecordingClearer.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/RadioFailure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>

using namespace QuorvaneDlgIds;

std::optional<ConvertedWavIndex> CQuorvaneDlg::WavIndexFor(const QString& deviceId) const {
    if (m_nPlayType != 1 && m_nPlayType != 2)
        return std::nullopt; // no converted marks to show
    return ConvertedWavIndex(m_strAppDir, deviceId);
}

std::vector<uint8_t> CQuorvaneDlg::ConvertedFlags(const RecordTable& rows,
                                                  const std::optional<ConvertedWavIndex>& index) {
    std::vector<uint8_t> flags;
    if (!index)
        return flags;
    flags.reserve(rows.Size());
    for (size_t r = 0; r < rows.Size(); ++r)
        flags.push_back(index->Contains(rows.Text(r, RecordTable::ColFolder).toString(),
                                        rows.Text(r, RecordTable::ColTimeName).toString()));
    return flags;
}

void CQuorvaneDlg::PostRows(RecordTable&& rows, const std::optional<ConvertedWavIndex>& wavIndex) {
    auto flags = std::make_shared<std::vector<uint8_t>>(ConvertedFlags(rows, wavIndex));
    auto shared = std::make_shared<RecordTable>(std::move(rows));
    Post([this, shared, flags] { m_recordModel->AppendRows(*shared, *flags); });
}

void CQuorvaneDlg::ShowInformation(const QStringList& texts) {
    const int ids[] = {IDC_MODEL, IDC_MCU_VERSION, IDC_SERIAL, IDC_DEVICE_ID, IDC_LOCAL_ID};
    for (int i = 0; i < 5; ++i)
        static_cast<QLineEdit*>(Control(ids[i]))->setText(texts.value(i));
}

void CQuorvaneDlg::FillFolderList() {
    const std::vector<uint32_t> folderSlots = m_image->FolderListSlots();
    QStringList names;
    for (uint32_t slot : folderSlots)
        names << m_image->GetFolderName(slot);
    m_folderModel->SetFolders(names, folderSlots);
}

void CQuorvaneDlg::SnapshotRecords() {
    m_arrRecords = m_recordModel->Rows();
    ShowTimeSpan();
}

void CQuorvaneDlg::UpdateFilterControls() {
    FilterGroup::EnableTicked(
        [this](int id) { return Control(id); },
        {{IDC_TIME_FILTER, {IDC_START_DATE, IDC_END_DATE, IDC_START_TIME, IDC_END_TIME}},
         {IDC_CALL_TYPE_FILTER, {IDC_CALL_TYPE}},
         {IDC_RXTX_FILTER, {IDC_RXTX}},
         {IDC_SOURCE_FILTER, {IDC_SOURCE_ID}},
         {IDC_DESTINATION_FILTER, {IDC_DESTINATION_ID}}});
}

void CQuorvaneDlg::OnSelectAllFolders() {
    m_folderModel->SetAllChecked(
        static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_FOLDERS))->isChecked());
}

void CQuorvaneDlg::OnSelectAllRecords() {
    m_recordModel->SetAllChecked(
        static_cast<QCheckBox*>(Control(IDC_SELECT_ALL_RECORDS))->isChecked());
}

void CQuorvaneDlg::OnClickRecordList(const QModelIndex& index) {
    if (!index.isValid() || index.column() != RecordListModel::kViewColumn ||
        m_nTaskState != TASK_IDLE || !m_recordModel->IsConverted(index.row()))
        return;
    const RecordTable& rows = m_recordModel->Rows();
    const QString path =
        WavPath(m_strAppDir, m_image->GetDeviceId(),
                rows.Text(size_t(index.row()), RecordTable::ColFolder).toString(),
                rows.Text(size_t(index.row()), RecordTable::ColTimeName).toString());
    // Selected in the file manager where one answers, else its folder; said when neither can.
    m_desktop->Reveal(path, [this, path](bool shown) {
        if (!shown)
            ShowDesktopFailure(QStringLiteral("IDS_PROMPT_NOFILEMANAGER"), path);
    });
}

// ---- open ---------------------------------------------------------------------------------

// The information, the folder list, and the rows in batches, each marked converted where its
// WAV file is there.
class CQuorvaneDlg::OpenSink : public CatalogueRowSink {
  public:
    explicit OpenSink(CQuorvaneDlg& window) : m_window(window) {}
    void Information(const QStringList& texts) override {
        m_wavIndex = m_window.WavIndexFor(texts[3]); // one walk of the WAV folder per open
        m_window.Post([w = &m_window, texts] { w->ShowInformation(texts); });
    }
    void Folders(const QStringList& names, const std::vector<uint32_t>& folderSlots,
                 uint64_t entries) override {
        m_window.Post([w = &m_window, names, folderSlots, entries] {
            w->ShowOpenedFolders(names, folderSlots, entries);
        });
    }
    void Row(const RecordTable::Row& row) override { m_batcher.Append(row); }
    void Flush() { m_batcher.Flush(); }

  private:
    CQuorvaneDlg& m_window;
    std::optional<ConvertedWavIndex> m_wavIndex;
    RowBatcher m_batcher{
        [this](RecordTable&& batch) { m_window.PostRows(std::move(batch), m_wavIndex); }};
};

void CQuorvaneDlg::ShowOpenedFolders(const QStringList& names,
                                     const std::vector<uint32_t>& folderSlots, uint64_t entries) {
    m_folderModel->SetFolders(names, folderSlots);
    m_recordModel->Clear();
    m_recordModel->Reserve(size_t(std::min<uint64_t>(entries, 1u << 18)));
}

void CQuorvaneDlg::OnOpenFile() {
    OpenCatalogueFile({});
}

void CQuorvaneDlg::OpenCatalogueFile(const QString& given) {
    if (!m_activity.Begin(TASK_OPEN))
        return;
    StartWorker([this, given] {
        // The dialog starts where the last catalogue was opened or exported, at first in the
        // program directory.
        const QString startDir =
            m_image->m_strDataDir.isEmpty() ? m_strAppDir : m_image->m_strDataDir;
        const QString path =
            !given.isEmpty() ? given
                             : m_prompter.GetOpenFileName(
                                   theLanguage.GetString(QStringLiteral("IDS_PROMPT_QVXFILES")) +
                                       QStringLiteral(" (*.qvx)"),
                                   QStringLiteral("qvx"), startDir);
        if (path.isEmpty())
            return;
        OpenSink sink(*this);
        const CatalogueOpen opened =
            OpenCatalogue(*m_image, path, RecordListTexts::FromLanguage(theLanguage), sink,
                          [this] { return m_nTaskState == TASK_IDLE; });
        if (opened == CatalogueOpen::Stopped)
            return;
        if (opened == CatalogueOpen::NotACatalogue) {
            // The lists and the information stay as they were.
            m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOTCATALOGUE"))
                                       .arg(QDir::toNativeSeparators(path)),
                                   theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                                   Prompter::Icon::Error);
            return;
        }
        sink.Flush();
        Post([this] {
            SnapshotRecords();
            ApplyLayout(Layout::Idle);
        });
    });
}

// ---- refresh ------------------------------------------------------------------------------

RecordFilter CQuorvaneDlg::ReadFilter() const {
    RecordFilter filter;
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    if (checked(IDC_TIME_FILTER)) {
        auto stamp = [this](int date, int time) {
            const QString text =
                static_cast<QDateEdit*>(Control(date))
                    ->date()
                    .toString(QStringLiteral("yyyyMMdd")) +
                static_cast<QTimeEdit*>(Control(time))->time().toString(QStringLiteral("HHmmss"));
            return text.toULongLong();
        };
        filter.time = RecordFilter::TimeRange{stamp(IDC_START_DATE, IDC_START_TIME),
                                              stamp(IDC_END_DATE, IDC_END_TIME)};
    }
    auto combo = [this](int id) -> std::optional<QString> {
        const auto* box = static_cast<QComboBox*>(Control(id));
        if (box->currentIndex() < 0)
            return std::nullopt; // a filter without a selection is skipped
        return box->currentText();
    };
    if (checked(IDC_RXTX_FILTER))
        filter.direction = combo(IDC_RXTX);
    if (checked(IDC_CALL_TYPE_FILTER))
        filter.callType = combo(IDC_CALL_TYPE);
    const RadioInfo::Family family = RadioInfo::GetFamily(m_image->m_radioInfo);
    auto typedId = [&](int id) {
        return TypedIdText(static_cast<QLineEdit*>(Control(id))->text(), family);
    };
    if (checked(IDC_DESTINATION_FILTER))
        filter.destinationId = typedId(IDC_DESTINATION_ID);
    if (checked(IDC_SOURCE_FILTER))
        filter.sourceId = typedId(IDC_SOURCE_ID);
    return filter;
}

void CQuorvaneDlg::OnRefresh() {
    if (!m_activity.Begin(TASK_REFRESH))
        return;
    const RecordFilter filter = ReadFilter();
    // The snapshot changes only at the end of an open or an export, which cannot run now.
    auto snapshot = std::make_shared<const RecordTable>(m_arrRecords);
    const QString deviceId = m_image->GetDeviceId();
    StartWorker([this, filter, snapshot, deviceId] {
        if (snapshot->Empty())
            return;
        auto stop = [this] { return m_nTaskState == TASK_IDLE; };
        const auto kept = ApplyRecordFilter(*snapshot, filter, stop);
        if (!kept)
            return; // stopped while filtering: the list stays as it was
        const std::optional<ConvertedWavIndex> wavIndex = WavIndexFor(deviceId);
        Post([this, count = kept->size()] {
            m_recordModel->Clear();
            m_recordModel->Reserve(count);
        });
        RowBatcher batcher(
            [this, &wavIndex](RecordTable&& batch) { PostRows(std::move(batch), wavIndex); });
        for (uint32_t record : *kept) {
            if (stop())
                return; // the rows added so far stay
            batcher.AppendFrom(*snapshot, record);
        }
        batcher.Flush();
    });
}

void CQuorvaneDlg::OnStopRefresh() {
    m_activity.Stop(TASK_REFRESH);
}

// ---- connection ---------------------------------------------------------------------------

ConnectResult CQuorvaneDlg::RunConnect() {
    ConnectRequest request;
    request.passwordSetting = theLanguage.GetSetting(QStringLiteral("recordpassword"));
    // From the worker the prompt is carried to the window's thread, and the worker waits.
    request.askPassword = [this]() -> std::optional<QString> {
        QString entry;
        if (!m_prompter.AskPassword(entry))
            return std::nullopt;
        return entry;
    };
    // Stop and closing end the connection between its steps, and cut a poll-timeout sleep short.
    const auto stop = [this] { return m_nTaskState == TASK_IDLE; };
    request.stop = stop;
    m_usb->SetStopCheck(stop);
    m_image->ResetImage();
    const ConnectResult result = ::ConnectRadio(
        *m_usb, m_image->m_radioInfo, m_image->m_folderIndex, m_image->m_clusterTable, request);
    m_usb->SetStopCheck({});
    return result;
}

void CQuorvaneDlg::EndConnect(ConnectResult result, bool announce) {
    if (m_activity.Closing())
        return;
    if (result != ConnectResult::Ok) {
        ShowConnectFailure(m_prompter, result, *m_usb);
        return;
    }
    ShowInformation({m_image->GetModelName(), m_image->GetMcuVersion(), m_image->GetSerialNumber(),
                     m_image->GetDeviceId(), m_image->GetLocalRadioId()});
    FillFolderList();
    ApplyLayout(Layout::Connected);
    if (announce)
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LINKSUCC")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
}

void CQuorvaneDlg::StartRadioTask(std::function<void()> body) {
    // A poll may sleep up to 10 s, so every exchange with the radio runs on the worker, with
    // the progress display and its Stop button; the window stays responsive and can be closed.
    m_nProgressStep = 0;
    ShowProgress(true);
    OnTimer();
    m_progressTimer.start();
    StartWorker(std::move(body));
}

void CQuorvaneDlg::EndRadioTaskDisplay() {
    m_progressTimer.stop();
    ShowProgress(false);
    static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))->clear(); // no "Connecting" left behind
}

bool CQuorvaneDlg::ConnectRadio() {
    return StartConnect(false);
}

void CQuorvaneDlg::OnConnect() {
    StartConnect(true);
}

bool CQuorvaneDlg::StartConnect(bool announce) {
    // A worker that was just told to stop may still hold the channel: Begin waits for it.
    if (!m_activity.Begin(TASK_CONNECT))
        return false;
    StartRadioTask([this, announce] {
        const ConnectResult result = RunConnect();
        Post([this, result, announce] {
            EndRadioTaskDisplay();
            EndConnect(result, announce);
        });
    });
    return true;
}

void CQuorvaneDlg::EndConnection() {
    RunRadioExchange([this] { ::EndConnection(*m_usb); });
}

void CQuorvaneDlg::RunRadioExchange(const std::function<void()>& exchange) {
    m_activity.RunAndWait(TASK_RADIO_COMMAND, exchange);
}

void CQuorvaneDlg::OnDisconnect() {
    const int state = m_activity.Stop();
    // The channel is used again only after the worker that had it has ended.
    WaitForWorker();
    EndConnection();
    m_progressTimer.stop();
    // The rows exported so far stay listed, so the snapshot a refresh filters must hold them;
    // and whatever was running, the select-all boxes come back with the end of its progress.
    if (state == TASK_EXPORT)
        SnapshotRecords();
    ShowProgress(false);
    ApplyLayout(Layout::Idle);
}

// ---- stop ---------------------------------------------------------------------------------

void CQuorvaneDlg::StopActivity() {
    m_progressTimer.stop();
    const int state = m_activity.Stop();
    if (state == TASK_EXPORT) {
        // Rows the export posted before it noticed the stop are added first.
        WaitForWorker();
        SnapshotRecords();
        ApplyLayout(Layout::Connected);
    } else if (state == TASK_CONVERT) {
        ApplyLayout(Layout::Idle);
    }
    ShowProgress(false);
}

// ---- commands whose activity comes with clearing -------------------------------------------

void CQuorvaneDlg::OnClearRecordings() {
    // Offered only in the connected layout, and not at all when "deleterecord" removed it.
    if (m_nTaskState != TASK_IDLE || !Action(ID_PROGRAM_DELETERECORD) ||
        !Control(IDC_CLEAR_RECORDINGS)->isEnabled())
        return;
    if (!m_prompter.AskYesNo(theLanguage.GetString(QStringLiteral("IDS_PROMPT_DELETERECORD")),
                             theLanguage.GetString(QStringLiteral("IDS_PROMPT"))))
        return;
    if (!m_activity.Begin(TASK_CLEAR))
        return;
    StartRadioTask([this] {
        std::optional<ConnectResult> reconnect;
        RecordingClearer clearer(*m_usb, *m_image, [this, &reconnect] {
            reconnect = RunConnect();
            return *reconnect == ConnectResult::Ok;
        });
        const ClearResult result = clearer.ClearRecordings();
        Post([this, result, reconnect] { EndClear(result, reconnect); });
    });
}

void CQuorvaneDlg::EndClear(ClearResult result, std::optional<ConnectResult> reconnect) {
    EndRadioTaskDisplay();
    if (m_activity.Closing())
        return;
    // The reconnection shows the radio as it is now, or says why it could not.
    if (reconnect)
        EndConnect(*reconnect, false);
    switch (result) {
    case ClearResult::EraseFailed:
        ShowRadioFailure(QStringLiteral("IDS_PROMPT_DELETEFAILED"));
        return;
    case ClearResult::EraseSent:
        ShowRadioFailure(QStringLiteral("IDS_PROMPT_ERASESENT"));
        return;
    case ClearResult::ReconnectFailed:
        return; // the connection has shown its own message
    case ClearResult::Cleared:
        ShowMessage(QStringLiteral("IDS_PROMPT_DELETESUCC"), false);
        break;
    case ClearResult::FoldersLeft:
        ShowMessage(QStringLiteral("IDS_PROMPT_DELETEFAILED"), true);
        break;
    }
    m_recordModel->Clear();
}
