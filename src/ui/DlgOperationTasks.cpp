// The operation log window's activities: connect, read, disconnect, open a log file, refresh.
#include "ConnectFailure.h"
#include "DlgDisplayRecord.h"
#include "DlgGpsTrace.h"
#include "DlgOperation.h"
#include "DlgOperationIds.h"
#include "FolderListModel.h"
#include "LogRecordListModel.h"
#include "Prompter.h"
#include "StartFile.h"
#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "app/SafeName.h"
#include "catalogue/RadioInfo.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "oplog/LogReader.h"
#include "oplog/OpenLogFile.h"
#include "oplog/OperationRecordText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTimeEdit>
#include <chrono>
#include <thread>

using namespace DlgOperationIds;

namespace {

// Rows reach the window's thread in batches, so a full log is about a hundred posts.
constexpr size_t kRowBatch = 4096;

} // namespace

// Carries what the log read and the log file open produce to the window's thread, in order.
class CDlgOperation::Sink : public LogSink {
  public:
    explicit Sink(CDlgOperation& dlg) : m_dlg(dlg) {}
    void ShowInformation(const std::array<QString, 5>& texts) override {
        m_dlg.Post([d = &m_dlg, texts] { d->ShowInformation({texts.begin(), texts.end()}); });
    }
    void ClearFolders() override {
        m_dlg.Post([d = &m_dlg] {
            d->m_folderModel->SetFolders({});
            d->m_bFoldersFromRadio = false;
        });
    }
    void AddFolder(const QString& name, bool incomplete) override {
        const QString note =
            incomplete ? theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGDAYINCOMPLETE"))
                       : QString();
        m_dlg.Post([d = &m_dlg, name, note] { d->m_folderModel->AppendFolder(name, 0, note); });
    }
    void ClearRecords() override {
        m_dlg.Post([d = &m_dlg] { d->m_recordModel->Clear(); });
    }
    void ReserveRecords(size_t count) override {
        m_dlg.Post([d = &m_dlg, count] { d->m_recordModel->Reserve(count); });
    }
    void AppendRecords(LogTable rows) override {
        auto batch = std::make_shared<const LogTable>(std::move(rows));
        m_dlg.Post([d = &m_dlg, batch] { d->m_recordModel->AppendRows(*batch); });
    }
    void ReadProgress(const QString& day, int dayNumber, int days, uint64_t records) override {
        std::lock_guard lock(m_dlg.m_progressMutex);
        m_dlg.m_readProgress = CDlgOperation::ReadProgress{day, dayNumber, days, records};
    }
    void ShowMessage(const QString& key, const QString& detail, bool error) override {
        const QString caption = theLanguage.GetString(QStringLiteral("IDS_PROMPT"));
        if (key == QLatin1String("IDS_PROMPT_READSUCC") && !m_logFile.isEmpty()) {
            // A finished read says how much it saved, and where.
            int days = 0;
            uint64_t records = 0;
            {
                std::lock_guard lock(m_dlg.m_progressMutex);
                if (m_dlg.m_readProgress)
                    days = m_dlg.m_readProgress->days, records = m_dlg.m_readProgress->records;
            }
            m_dlg.m_prompter.ShowFilesMessage(
                WithReason(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGREADDONE"))
                               .arg(records)
                               .arg(days)
                               .arg(QDir::toNativeSeparators(m_logFile)),
                           detail),
                caption, Prompter::Icon::None, QFileInfo(m_logFile).absolutePath());
            return;
        }
        const QString text = WithReason(theLanguage.GetString(key), detail);
        m_dlg.m_prompter.ShowMessage(text, caption,
                                     error ? Prompter::Icon::Error : Prompter::Icon::None);
    }
    // The log file a read writes, which its closing message names.
    void SetLogFile(const QString& path) { m_logFile = path; }

  private:
    CDlgOperation& m_dlg;
    QString m_logFile;
};

void CDlgOperation::ShowInformation(const QStringList& texts) {
    const int ids[] = {IDC_MODEL, IDC_MCU_VERSION, IDC_SERIAL, IDC_DEVICE_ID, IDC_LOCAL_ID};
    for (int i = 0; i < 5; ++i)
        static_cast<QLineEdit*>(Control(ids[i]))->setText(texts.value(i));
}

void CDlgOperation::SnapshotRecords() {
    m_arrRecords = m_recordModel->Rows();
    UpdateCommandStates();
    FitFiltersAndColumns();
}

// ---- connection ---------------------------------------------------------------------------

bool CDlgOperation::ConnectRadio() {
    return StartConnect(false);
}

bool CDlgOperation::StartConnect(bool announce) {
    // A worker that was just told to stop may still hold the channel: Begin waits for it. A
    // poll may sleep up to 10 s, so the handshake runs on the worker with the progress display.
    if (!BeginTask(TASK_CONNECT))
        return false;
    m_nProgressStep = 0;
    ShowProgress(true);
    OnTimer();
    m_progressTimer.start();
    StartTask([this, announce, setting = theLanguage.GetSetting(QStringLiteral("recordpassword"))] {
        const auto stop = [this] { return StopRequested(); };
        m_usb->SetStopCheck(stop);
        const ConnectResult result = ConnectLogRadio(
            *m_usb, *m_image, setting,
            [this]() -> std::optional<QString> {
                QString entry;
                if (!m_prompter.AskPassword(entry))
                    return std::nullopt;
                return entry;
            },
            stop);
        m_usb->SetStopCheck({});
        Post([this, result, announce] { EndConnect(result, announce); });
    });
    return true;
}

void CDlgOperation::EndConnect(ConnectResult result, bool announce) {
    m_progressTimer.stop();
    ShowProgress(false);
    static_cast<QLabel*>(Control(IDC_PROGRESS_TEXT))->clear(); // no "Connecting" left behind
    if (m_activity.Closing())
        return;
    if (result != ConnectResult::Ok) {
        ShowConnectFailure(m_prompter, result, *m_usb);
        UpdateCommandStates();
        return;
    }
    const auto texts = m_image->InformationTexts();
    ShowInformation({texts.begin(), texts.end()});
    const std::vector<uint32_t> daySlots = m_image->FolderListSlots();
    QStringList names;
    for (uint32_t slot : daySlots)
        names << m_image->GetFolderName(slot);
    m_folderModel->SetFolders(names, daySlots);
    m_bFoldersFromRadio = true;
    UpdateCommandStates();
    if (announce)
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LINKSUCC")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
}

void CDlgOperation::OnConnect() {
    StartConnect(true);
}

void CDlgOperation::OnDisconnect() {
    m_activity.Stop();
    // The channel is used again only after the worker that had it has ended.
    WaitForWorker();
    EndConnection();
    m_progressTimer.stop();
    ShowProgress(false);
    UpdateCommandStates();
}

// ---- read ---------------------------------------------------------------------------------

void CDlgOperation::OnStopRead() {
    // The same button stops a connection to a slow radio; its end hides the display.
    if (m_activity.Stop(TASK_CONNECT))
        return;
    m_progressTimer.stop();
    if (!m_activity.Stop(TASK_READ))
        return;
    // Rows the read posted before it noticed the stop are added first.
    WaitForWorker();
    SnapshotRecords();
    ShowProgress(false);
    UpdateCommandStates();
    // What the read kept is in the log file: say how much, and where.
    QSet<QString> days;
    for (size_t r = 0; r < m_arrRecords.Size(); ++r)
        days.insert(m_arrRecords.Text(r, LogTable::ColFolder).toString());
    const QString logFile =
        LogReader::LogFilePath(theLanguage.ProgramDir(), m_image->GetDeviceId());
    m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGSTOPPED"))
                               .arg(days.size())
                               .arg(m_arrRecords.Size())
                               .arg(QDir::toNativeSeparators(logFile)),
                           theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                           Prompter::Icon::Information);
}

void CDlgOperation::OnReadLog() {
    if (!BeginTask(TASK_READ))
        return;
    // The read takes the log from the connected radio; before a connection it would end at once
    // without a word.
    const QString deviceId = m_image->GetDeviceId();
    if (deviceId.isEmpty()) {
        m_nTaskState = TASK_IDLE;
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LOGNOTCONNECTED")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
        return;
    }
    const QString logFile = LogReader::LogFilePath(theLanguage.ProgramDir(), deviceId);
    {
        std::lock_guard lock(m_progressMutex);
        m_readProgress.reset();
    }
    ShowProgress(true);
    m_nProgressStep = 0;
    OnTimer();
    m_progressTimer.start();
    m_notifier.Start();
    std::vector<LogFolderRow> folders;
    const QStringList names = m_folderModel->Names();
    for (int r = 0; r < names.size(); ++r) {
        folders.push_back({names[r], m_folderModel->IsChecked(r), std::nullopt});
        if (m_bFoldersFromRadio)
            folders.back().slot = m_folderModel->Slot(r);
    }
    const bool blockRead =
        theLanguage.GetSetting(QStringLiteral("oplog"), QStringLiteral("blockread")) != u"0";
    StartTask([this, folders, logFile, blockRead, appDir = theLanguage.ProgramDir()] {
        Sink sink(*this);
        sink.SetLogFile(logFile);
        LogReader reader(*m_usb, *m_image, sink, theLanguage, [this] { return StopRequested(); });
        reader.SetBlockRead(blockRead);
        const LogReadResult result = reader.ReadLog(appDir, folders);
        Post([this, result, logFile] {
            // Whatever the read kept is in the log file, also after a stop or a failure.
            if (result != LogReadResult::NoDeviceId)
                RememberLogFile(logFile);
            if (result != LogReadResult::Stopped)
                m_notifier.Finished(
                    this, windowTitle(),
                    theLanguage.GetString(result == LogReadResult::Done
                                              ? QStringLiteral("IDS_NOTIFY_LOGREAD")
                                              : QStringLiteral("IDS_NOTIFY_LOGREADFAILED")));
            switch (result) {
            case LogReadResult::Done:
            case LogReadResult::ReadFailed:
                // Rows read before a failure stay listed and can be refreshed and exported.
                SnapshotRecords();
                [[fallthrough]];
            case LogReadResult::NoDeviceId:
                m_progressTimer.stop();
                ShowProgress(false);
                break;
            case LogReadResult::Stopped:
                break; // the stop button, disconnect or close has restored the display
            }
        });
    });
}

// ---- open ---------------------------------------------------------------------------------

QString CDlgOperation::TextFilter() {
    return theLanguage.GetString(QStringLiteral("IDS_PROMPT_TXTFILES")) +
           QStringLiteral(" (*.txt)");
}

QString CDlgOperation::DialogFolder() const {
    // The folder of the last log file read or opened, kept in setting.ini so that it outlasts
    // the window and the restart of a language switch; before any, the connected radio's log
    // folder, or the program directory.
    const QString last = theLanguage.GetSetting(QStringLiteral("logfolder"));
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString deviceId = m_image->GetDeviceId();
    if (!deviceId.isEmpty()) {
        const QString own = LogReader::LogDirectory(theLanguage.ProgramDir(), deviceId);
        if (QFileInfo(own).isDir())
            return own;
    }
    return theLanguage.ProgramDir();
}

void CDlgOperation::RememberLogFile(const QString& path) {
    m_strLogFile = path;
    const QString folder = QFileInfo(path).absolutePath();
    if (theLanguage.GetSetting(QStringLiteral("logfolder")) != folder)
        theLanguage.WriteSetting(QStringLiteral("logfolder"), folder);
}

void CDlgOperation::OnOpenLogFile() {
    OpenLogFileAt({});
}

void CDlgOperation::OpenLogFileAt(const QString& given) {
    if (!BeginTask(TASK_OPEN))
        return;
    StartTask([this, given, folder = DialogFolder(), filter = TextFilter()] {
        const QString path =
            !given.isEmpty() ? given
                             : m_prompter.GetOpenFileName(filter, QStringLiteral("txt"), folder);
        if (path.isEmpty() || StopRequested())
            return;
        Sink sink(*this);
        QString problem;
        const LogOpenResult result = OpenLogFile(
            path, sink, [this] { return StopRequested(); }, &problem);
        if (result != LogOpenResult::Done && StopRequested())
            return; // closing or disconnecting: nothing to say
        switch (result) {
        case LogOpenResult::Done:
            Post([this, path] {
                SnapshotRecords();
                RememberLogFile(path);
            });
            break;
        case LogOpenResult::CannotOpen:
            sink.ShowMessage(QStringLiteral("IDS_PROMPT_LOGOPENFAILED"),
                             QStringLiteral("%1: %2").arg(path, problem), true);
            break;
        case LogOpenResult::NotALogFile:
            sink.ShowMessage(QStringLiteral("IDS_PROMPT_NOTLOGFILE"),
                             QStringLiteral("%1: %2").arg(path, problem), true);
            break;
        case LogOpenResult::Stopped:
            break;
        }
    });
}

// ---- refresh ------------------------------------------------------------------------------

LogRecordFilter CDlgOperation::ReadFilter() const {
    LogRecordFilter filter;
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    if (checked(IDC_RTC_FILTER)) {
        auto stamp = [this](int date, int time) {
            return TimeNameValue(
                static_cast<QDateEdit*>(Control(date))
                    ->date()
                    .toString(QStringLiteral("yyyyMMdd")) +
                static_cast<QTimeEdit*>(Control(time))->time().toString(QStringLiteral("HHmmss")));
        };
        filter.rtcTime =
            TimeNameRange{stamp(IDC_START_DATE, IDC_START_TIME), stamp(IDC_END_DATE, IDC_END_TIME)};
    }
    const auto* status = static_cast<QComboBox*>(Control(IDC_STATUS));
    if (checked(IDC_STATUS_FILTER) && status->currentIndex() >= 0)
        filter.status = status->currentText();
    return filter;
}

void CDlgOperation::OnRefresh() {
    if (!BeginTask(TASK_REFRESH))
        return;
    const LogRecordFilter filter = ReadFilter();
    // The snapshot changes only at the end of a read or an open, which cannot run now.
    auto snapshot = std::make_shared<const LogTable>(m_arrRecords);
    StartTask([this, filter, snapshot] {
        if (snapshot->Empty())
            return;
        auto stop = [this] { return StopRequested(); };
        const auto kept = ApplyLogRecordFilter(*snapshot, filter, stop);
        if (!kept)
            return; // stopped while filtering: the list stays as it was
        Post([this, count = kept->size()] {
            m_recordModel->Clear();
            m_recordModel->Reserve(count);
        });
        for (size_t from = 0; from < kept->size(); from += kRowBatch) {
            if (stop())
                return; // the rows added so far stay
            const size_t to = std::min(kept->size(), from + kRowBatch);
            auto rows = std::make_shared<LogTable>(snapshot->Select(std::vector<uint32_t>(
                kept->begin() + qsizetype(from), kept->begin() + qsizetype(to))));
            Post([this, rows] { m_recordModel->AppendRows(*rows); });
        }
    });
}

void CDlgOperation::OnStopRefresh() {
    m_activity.Stop(TASK_REFRESH);
}

// ---- the operation record text and the GPS track ------------------------------------------

void CDlgOperation::OnExportRecordText() {
    if (!BeginTask(TASK_EXPORT_TEXT))
        return;
    // The labels and fields as the window shows them, and the list as it now stands.
    OperationRecordText::Header header;
    const int labels[] = {IDC_LABEL_MODEL, IDC_LABEL_MCU_VERSION, IDC_LABEL_SERIAL,
                          IDC_LABEL_DEVICE_ID, IDC_LABEL_LOCAL_ID};
    const int fields[] = {IDC_MODEL, IDC_MCU_VERSION, IDC_SERIAL, IDC_DEVICE_ID, IDC_LOCAL_ID};
    for (size_t i = 0; i < header.labels.size(); ++i) {
        header.labels[i] = Control(labels[i])->property("text").toString();
        header.values[i] = static_cast<QLineEdit*>(Control(fields[i]))->text();
    }
    // The ticked rows, or every listed row when none is ticked.
    std::vector<uint32_t> ticked;
    for (int r = 0; r < m_recordModel->rowCount(); ++r)
        if (m_recordModel->IsChecked(r))
            ticked.push_back(uint32_t(r));
    const bool all = ticked.empty();
    auto rows = std::make_shared<const LogTable>(all ? m_recordModel->Rows()
                                                     : m_recordModel->Rows().Select(ticked));
    const QStringList statuses = theLanguage.GetIndexedList(QStringLiteral("OperationStatus"));
    // A name of its own, so that the report does not take the log file's place by default.
    const QString deviceId = m_image->GetDeviceId();
    const QString suggested =
        QDir(DialogFolder())
            .filePath(
                deviceId.isEmpty()
                    ? QStringLiteral("OperationRecord.txt")
                    : QStringLiteral("OperationRecord_%1.txt").arg(SafePathComponent(deviceId)));
    StartTask([this, header, rows, statuses, all, suggested, openLog = m_strLogFile,
               filter = TextFilter()] {
        auto say = [this](const QString& text, Prompter::Icon icon) {
            m_prompter.ShowMessage(text, theLanguage.GetString(QStringLiteral("IDS_PROMPT")), icon);
        };
        const QString path = m_prompter.GetSaveFileName(filter, QStringLiteral("txt"), suggested);
        if (path.isEmpty() || StopRequested())
            return;
        // The file dialog's own "replace?" does not know what a log file is: a report over the
        // log would lose every record that is no longer on the radio.
        if (IsOperationLogFile(path) ||
            (!openLog.isEmpty() && QFileInfo(path) == QFileInfo(openLog))) {
            say(theLanguage.GetString(QStringLiteral("IDS_PROMPT_REPORTOVERLOG"))
                    .arg(QDir::toNativeSeparators(path)),
                Prompter::Icon::Error);
            return;
        }
        const QString error = OperationRecordText::WriteReport(path, header, *rows, statuses);
        if (StopRequested())
            return;
        if (!error.isEmpty()) {
            say(theLanguage.GetString(QStringLiteral("IDS_PROMPT_REPORTFAILED")) +
                    QStringLiteral("\n%1: %2").arg(path, error),
                Prompter::Icon::Error);
            return;
        }
        m_prompter.ShowFilesMessage(theLanguage
                                        .GetString(all ? QStringLiteral("IDS_PROMPT_REPORTALL")
                                                       : QStringLiteral("IDS_PROMPT_REPORTTICKED"))
                                        .arg(rows->Size())
                                        .arg(QDir::toNativeSeparators(path)),
                                    theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                                    Prompter::Icon::None, QFileInfo(path).absolutePath());
    });
}

void CDlgOperation::OnOpenRecordText() {
    if (!BeginTask(TASK_OPEN_TEXT))
        return;
    StartTask([this, folder = DialogFolder(), filter = TextFilter()] {
        const QString path = m_prompter.GetOpenFileName(filter, QStringLiteral("txt"), folder);
        if (path.isEmpty() || StopRequested())
            return;
        const auto text = OperationRecordText::Read(path, [this] { return StopRequested(); });
        if (!text)
            return;
        // The dialog runs on the window's thread; the task lasts until the operator closes it.
        // Until it is shown, a stop (disconnect, close) ends the wait and nothing is shown.
        enum { Pending, Showing, Closed };
        auto state = std::make_shared<std::atomic<int>>(Pending);
        Post([this, text = *text, state] {
            if (StopRequested() || m_activity.Closing()) {
                *state = Closed;
                return;
            }
            *state = Showing;
            CDlgDisplayRecord display(text, this);
            display.exec();
            *state = Closed;
        });
        while (*state != Closed && !(*state == Pending && StopRequested()))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
}

void CDlgOperation::ReplayGpsTrack() {
    // Right after a stop, the rows the read had posted belong to the track too.
    if (!m_activity.Settle())
        return;
    // Nothing ticked is another thing than ticked rows without a position.
    bool anyTicked = false;
    for (int r = 0; r < m_recordModel->rowCount() && !anyTicked; ++r)
        anyTicked = m_recordModel->IsChecked(r);
    if (!anyTicked) {
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOTICKEDROW")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
        return;
    }
    GpsTrack track = GpsTrack::FromRows(
        m_recordModel->Rows(), [this](size_t r) { return m_recordModel->IsChecked(int(r)); },
        theLanguage.GetString(QStringLiteral("IDS_NONE")));
    // An empty map would only leave the operator guessing, and its GPX an empty track.
    if (track.Size() == 0) {
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOGPSROW")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
        return;
    }
    CDlgGpsTrace trace(std::move(track), m_prompter, this);
    trace.exec();
}
