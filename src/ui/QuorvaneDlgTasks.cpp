// The main window's activities: open, refresh, connect, disconnect and export.
#include "ConnectFailure.h"
#include "FolderListModel.h"
#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "RecordListModel.h"
#include "app/LoadLanguage.h"
#include "catalogue/Exporter.h"
#include "catalogue/WavPaths.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>
#include <QUrl>

namespace {

// Rows reach the GUI thread in batches, so a full catalogue is a few dozen posts.
constexpr size_t kRowBatch = 4096;

} // namespace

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

void CQuorvaneDlg::ShowInformation(const QStringList& texts) {
    const int ids[] = {1033, 1036, 1038, 1040, 1042};
    for (int i = 0; i < 5; ++i)
        static_cast<QLineEdit*>(Control(ids[i]))->setText(texts.value(i));
}

void CQuorvaneDlg::FillFolderList() {
    QStringList names;
    for (uint32_t slot : m_image->FolderListSlots())
        names << m_image->GetFolderName(slot);
    m_folderModel->SetFolders(names);
}

void CQuorvaneDlg::SnapshotRecords() {
    m_arrRecords = m_recordModel->Rows();
}

void CQuorvaneDlg::UpdateFilterControls() {
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    for (int id : {1016, 1017, 1018, 1019})
        Control(id)->setEnabled(checked(1005));
    Control(1021)->setEnabled(checked(1020));
    Control(1029)->setEnabled(checked(1028));
    Control(1023)->setEnabled(checked(1022));
    Control(1044)->setEnabled(checked(1043));
}

void CQuorvaneDlg::OnSelectAllFolders() {
    m_folderModel->SetAllChecked(static_cast<QCheckBox*>(Control(1051))->isChecked());
}

void CQuorvaneDlg::OnSelectAllRecords() {
    m_recordModel->SetAllChecked(static_cast<QCheckBox*>(Control(1052))->isChecked());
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
    if (m_openPath) {
        m_openPath(path);
        return;
    }
    // The desktop's file manager with the file selected; where none answers on the session bus,
    // the folder that holds the file.
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"));
    const QDBusMessage reply =
        manager.isValid()
            ? manager.call(QStringLiteral("ShowItems"),
                           QStringList{QUrl::fromLocalFile(path).toString()}, QString())
            : QDBusMessage();
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// ---- open ---------------------------------------------------------------------------------

void CQuorvaneDlg::OnOpenFile() {
    if (m_nTaskState != TASK_IDLE)
        return;
    m_nTaskState = TASK_OPEN;
    StartWorker([this] {
        const QString path =
            m_prompter.GetOpenFileName(QStringLiteral("(*.qvx) (*.qvx)"), QStringLiteral("qvx"));
        if (path.isEmpty())
            return;
        const RecordListTexts texts = RecordListTexts::FromLanguage();
        std::optional<RecordDecoder> decoder;
        RecordTable batch;
        RecordTable::Row row;
        std::optional<ConvertedWavIndex> wavIndex; // one walk of the WAV folder per open
        bool stopped = false;
        auto flush = [&] {
            if (batch.Empty())
                return;
            auto flags = std::make_shared<std::vector<uint8_t>>(ConvertedFlags(batch, wavIndex));
            auto rows = std::make_shared<RecordTable>(std::move(batch));
            batch = RecordTable();
            Post([this, rows, flags] { m_recordModel->AppendRows(*rows, *flags); });
        };
        CatalogueImage::ReadHooks hooks;
        hooks.afterInfo = [&] {
            decoder.emplace(m_image->m_radioInfo);
            const QString deviceId = m_image->GetDeviceId();
            wavIndex = WavIndexFor(deviceId);
            const QStringList info{m_image->GetModelName(), m_image->GetMcuVersion(),
                                   m_image->GetSerialNumber(), deviceId,
                                   m_image->GetLocalRadioId()};
            Post([this, info] { ShowInformation(info); });
        };
        hooks.afterIndex = [&] {
            QStringList names;
            for (uint32_t slot : m_image->FolderListSlots())
                names << m_image->GetFolderName(slot);
            const uint64_t entries = CatalogueImage::EntryCount(
                uint64_t(QFileInfo(path).size()), m_image->GetModelParameters().indexBytes);
            Post([this, names, entries] {
                m_folderModel->SetFolders(names);
                m_recordModel->Clear();
                m_recordModel->Reserve(size_t(std::min<uint64_t>(entries, 1u << 18)));
            });
        };
        hooks.perEntry = [&](const QString& folder) {
            if (MakeRecordRow(*decoder, m_image->Header(), folder, texts, row)) {
                batch.Append(row);
                if (batch.Size() >= kRowBatch)
                    flush();
            }
            stopped = m_nTaskState == TASK_IDLE;
            return stopped;
        };
        m_image->ReadCatalogueFile(path, hooks);
        if (stopped)
            return;
        flush();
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
    if (checked(1005)) {
        auto stamp = [this](int date, int time) {
            const QString text =
                static_cast<QDateEdit*>(Control(date))
                    ->date()
                    .toString(QStringLiteral("yyyyMMdd")) +
                static_cast<QTimeEdit*>(Control(time))->time().toString(QStringLiteral("HHmmss"));
            return text.toULongLong();
        };
        filter.time = RecordFilter::TimeRange{stamp(1016, 1018), stamp(1017, 1019)};
    }
    auto combo = [this](int id) -> std::optional<QString> {
        const auto* box = static_cast<QComboBox*>(Control(id));
        if (box->currentIndex() < 0)
            return std::nullopt; // a filter without a selection is skipped
        return box->currentText();
    };
    if (checked(1028))
        filter.direction = combo(1029);
    if (checked(1020))
        filter.callType = combo(1021);
    if (checked(1043))
        filter.destinationId = static_cast<QLineEdit*>(Control(1044))->text();
    if (checked(1022))
        filter.sourceId = static_cast<QLineEdit*>(Control(1023))->text();
    return filter;
}

void CQuorvaneDlg::OnRefresh() {
    if (m_nTaskState != TASK_IDLE)
        return;
    m_nTaskState = TASK_REFRESH;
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
        for (size_t from = 0; from < kept->size(); from += kRowBatch) {
            if (stop())
                return; // the rows added so far stay
            const size_t to = std::min(kept->size(), from + kRowBatch);
            auto rows = std::make_shared<RecordTable>(snapshot->Select(std::vector<uint32_t>(
                kept->begin() + qsizetype(from), kept->begin() + qsizetype(to))));
            auto flags = std::make_shared<std::vector<uint8_t>>(ConvertedFlags(*rows, wavIndex));
            Post([this, rows, flags] { m_recordModel->AppendRows(*rows, *flags); });
        }
    });
}

void CQuorvaneDlg::OnStopRefresh() {
    int expected = TASK_REFRESH;
    m_nTaskState.compare_exchange_strong(expected, TASK_IDLE);
}

// ---- connection ---------------------------------------------------------------------------

bool CQuorvaneDlg::ConnectRadio() {
    if (m_nTaskState != TASK_IDLE)
        return false;
    WaitForWorker(); // a worker that was just told to stop may still hold the channel
    m_image->ResetImage();
    ConnectRequest request;
    request.passwordSetting = theLanguage.GetSetting(QStringLiteral("recordpassword"));
    request.askPassword = [this]() -> std::optional<QString> {
        QString entry;
        if (!m_prompter.AskPassword(entry))
            return std::nullopt;
        return entry;
    };
    const ConnectResult result = ::ConnectRadio(
        *m_usb, m_image->m_radioInfo, m_image->m_folderIndex, m_image->m_clusterTable, request);
    if (result != ConnectResult::Ok) {
        ShowConnectFailure(m_prompter, result, m_usb->Library());
        return false;
    }
    ShowInformation({m_image->GetModelName(), m_image->GetMcuVersion(), m_image->GetSerialNumber(),
                     m_image->GetDeviceId(), m_image->GetLocalRadioId()});
    FillFolderList();
    ApplyLayout(Layout::Connected);
    return true;
}

void CQuorvaneDlg::OnConnect() {
    if (ConnectRadio())
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LINKSUCC")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
}

void CQuorvaneDlg::EndConnection() {
    ::EndConnection(*m_usb);
}

void CQuorvaneDlg::OnDisconnect() {
    m_nTaskState = TASK_IDLE;
    // The channel is used again only after the worker that had it has ended.
    WaitForWorker();
    EndConnection();
    m_progressTimer.stop();
    Control(1050)->hide();
    Control(1048)->hide();
    ApplyLayout(Layout::Idle);
}

// ---- export -------------------------------------------------------------------------------

namespace {

// Hands the rows of saved recordings to the window in batches.
class WindowExportSink : public ExportSink {
  public:
    WindowExportSink(std::function<void(std::shared_ptr<RecordTable>)> post, RecordDecoder decoder)
        : m_post(std::move(post)), m_decoder(decoder), m_texts(RecordListTexts::FromLanguage()) {}
    void ClearRecords() override { m_post(nullptr); }
    void AddRecord(const QString& folder, std::span<const uint8_t> header) override {
        if (MakeRecordRow(m_decoder, header, folder, m_texts, m_row)) {
            m_batch.Append(m_row);
            if (m_batch.Size() >= 256)
                Flush();
        }
    }
    void Flush() {
        if (m_batch.Empty())
            return;
        m_post(std::make_shared<RecordTable>(std::move(m_batch)));
        m_batch = RecordTable();
    }

  private:
    std::function<void(std::shared_ptr<RecordTable>)> m_post;
    RecordDecoder m_decoder;
    RecordListTexts m_texts;
    RecordTable m_batch;
    RecordTable::Row m_row;
};

} // namespace

void CQuorvaneDlg::OnExport() {
    if (m_nTaskState != TASK_IDLE)
        return;
    WaitForWorker();
    m_nTaskState = TASK_EXPORT;
    ShowProgress(true);
    m_progressTimer.start();
    std::vector<ExportFolder> folders;
    for (int r = 0; r < m_folderModel->rowCount(); ++r)
        folders.push_back({m_folderModel->Names()[r], m_folderModel->IsChecked(r)});
    StartWorker([this, folders] {
        const QString deviceId = m_image->GetDeviceId();
        // Rows arrive after the export has emptied the WAV folder; it is walked once, then.
        std::optional<std::optional<ConvertedWavIndex>> wavIndex;
        WindowExportSink sink(
            [this, deviceId, &wavIndex](std::shared_ptr<RecordTable> rows) {
                if (!rows) {
                    Post([this] { m_recordModel->Clear(); });
                    return;
                }
                if (!wavIndex)
                    wavIndex = WavIndexFor(deviceId);
                auto flags =
                    std::make_shared<std::vector<uint8_t>>(ConvertedFlags(*rows, *wavIndex));
                Post([this, rows, flags] { m_recordModel->AppendRows(*rows, *flags); });
            },
            m_image->Decoder());
        Exporter exporter(*m_usb, *m_image, sink, [this] { return m_nTaskState == TASK_IDLE; });
        const ExportResult result = exporter.ExportRecordings(m_strAppDir, folders);
        sink.Flush();
        const QString detail = exporter.ErrorText();
        Post([this, result, detail] {
            switch (result) {
            case ExportResult::Done:
                m_progressTimer.stop();
                ShowProgress(false);
                ShowMessage(QStringLiteral("IDS_PROMPT_READSUCC"), false);
                SnapshotRecords();
                ApplyLayout(Layout::Connected, false);
                break;
            case ExportResult::NoDeviceId:
                m_progressTimer.stop();
                ShowProgress(false);
                break;
            case ExportResult::ReadFailed:
            case ExportResult::WriteFailed:
                if (result == ExportResult::WriteFailed)
                    m_prompter.ShowMessage(
                        theLanguage.GetString(QStringLiteral("IDS_PROMPT_WRITEFAILED")) +
                            QStringLiteral("\n") + detail,
                        theLanguage.GetString(QStringLiteral("IDS_PROMPT")), Prompter::Icon::Error);
                else
                    ShowMessage(QStringLiteral("IDS_PROMPT_READFAILED"), true);
                m_progressTimer.stop();
                SnapshotRecords();
                ApplyLayout(Layout::Connected);
                ShowProgress(false);
                break;
            case ExportResult::Stopped:
            case ExportResult::StoppedEnded:
                break; // the stop button or the disconnect has restored the display
            }
        });
    });
}

void CQuorvaneDlg::StopActivity() {
    m_progressTimer.stop();
    const int state = m_nTaskState.exchange(TASK_IDLE);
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

// ---- commands whose activity comes with conversion and clearing ----------------------------

void CQuorvaneDlg::OnClearRecordings() {
    if (m_nTaskState != TASK_IDLE)
        return;
}

void CQuorvaneDlg::OnConvertToWav() {
    if (m_nTaskState != TASK_IDLE)
        return;
}
