// The operation log window's activities: connect, read, disconnect, open a log file, refresh.
#include "ConnectFailure.h"
#include "DlgOperation.h"
#include "FolderListModel.h"
#include "LogRecordListModel.h"
#include "Prompter.h"
#include "app/LoadLanguage.h"
#include "catalogue/RadioInfo.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

namespace {

// Rows reach the window's thread in batches, so a full log is about a hundred posts.
constexpr size_t kRowBatch = 4096;

} // namespace

void CDlgOperation::ShowInformation(const QStringList& texts) {
    const int ids[] = {1033, 1036, 1038, 1040, 1042};
    for (int i = 0; i < 5; ++i)
        static_cast<QLineEdit*>(Control(ids[i]))->setText(texts.value(i));
}

void CDlgOperation::SnapshotRecords() {
    m_arrRecords = m_recordModel->Rows();
}

// ---- connection ---------------------------------------------------------------------------

bool CDlgOperation::ConnectRadio() {
    if (m_nTaskState != TASK_IDLE || m_bClosing)
        return false;
    return false; // the log connection arrives with the log core
}

void CDlgOperation::OnConnect() {
    if (ConnectRadio())
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_LINKSUCC")),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                               Prompter::Icon::None);
}

void CDlgOperation::OnDisconnect() {
    m_nTaskState = TASK_IDLE;
    // The channel is used again only after the worker that had it has ended.
    WaitForWorker();
    EndConnection();
    m_progressTimer.stop();
    ShowProgress(false);
}

// ---- read ---------------------------------------------------------------------------------

void CDlgOperation::OnStopRead() {
    m_progressTimer.stop();
    int expected = TASK_READ;
    if (!m_nTaskState.compare_exchange_strong(expected, TASK_IDLE))
        return;
    // Rows the read posted before it noticed the stop are added first.
    WaitForWorker();
    SnapshotRecords();
    ShowProgress(false);
}

void CDlgOperation::OnReadLog() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The log read arrives with the log core.
}

void CDlgOperation::OnOpenLogFile() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // Opening a log file arrives with the log core.
}

// ---- refresh ------------------------------------------------------------------------------

LogRecordFilter CDlgOperation::ReadFilter() const {
    LogRecordFilter filter;
    auto checked = [this](int id) { return static_cast<QCheckBox*>(Control(id))->isChecked(); };
    if (checked(1062)) {
        auto stamp = [this](int date, int time) {
            return TimeNameValue(
                static_cast<QDateEdit*>(Control(date))
                    ->date()
                    .toString(QStringLiteral("yyyyMMdd")) +
                static_cast<QTimeEdit*>(Control(time))->time().toString(QStringLiteral("HHmmss")));
        };
        filter.rtcTime = TimeNameRange{stamp(1016, 1018), stamp(1017, 1019)};
    }
    const auto* status = static_cast<QComboBox*>(Control(1058));
    if (checked(1057) && status->currentIndex() >= 0)
        filter.status = status->currentText();
    return filter;
}

void CDlgOperation::OnRefresh() {
    if (!BeginTask(TASK_REFRESH))
        return;
    const LogRecordFilter filter = ReadFilter();
    // The snapshot changes only at the end of a read or an open, which cannot run now.
    auto snapshot = std::make_shared<const LogTable>(m_arrRecords);
    m_worker.Start([this, filter, snapshot] {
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
    int expected = TASK_REFRESH;
    m_nTaskState.compare_exchange_strong(expected, TASK_IDLE);
}

// ---- the operation record text and the GPS track ------------------------------------------

void CDlgOperation::OnExportRecordText() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The record text export arrives with its own change.
}

void CDlgOperation::OnOpenRecordText() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // Opening a record text arrives with its own change.
}

void CDlgOperation::ReplayGpsTrack() {
    if (m_nTaskState != TASK_IDLE)
        return;
    // The GPS track window arrives with its own change.
}
