// The main window's export: the worker that saves the ticked folders, and the messages, list and
// layout at its end.
#include "DataSizeText.h"
#include "FolderListModel.h"
#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "QuorvaneDlgIds.h"
#include "RecordListModel.h"
#include "RowBatcher.h"
#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "archive/ArchiveOfExport.h"
#include "archive/ArchiveStore.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Exporter.h"
#include "catalogue/WavPaths.h"

#include <QDir>
#include <QLabel>

namespace {

// Hands the rows of saved recordings to the window as they come.
class WindowExportSink : public ExportSink {
  public:
    WindowExportSink(std::function<void()> clear, RowBatcher::Deliver deliver,
                     RecordDecoder decoder, std::function<void(const ExportProgress&)> progress)
        : m_clear(std::move(clear)), m_batcher(std::move(deliver)), m_decoder(decoder),
          m_texts(RecordListTexts::FromLanguage(theLanguage)), m_progress(std::move(progress)) {}
    void ClearRecords() override { m_clear(); }
    void Progress(const ExportProgress& progress) override { m_progress(progress); }
    void AddRecord(const QString& folder, std::span<const uint8_t> header,
                   const QString& fileName) override {
        if (MakeRecordRow(m_decoder, header, folder, m_texts, m_row)) {
            m_row[RecordTable::ColTimeName] = fileName;
            m_batcher.Append(m_row);
        }
    }
    RowBatcher& Batcher() { return m_batcher; }

  private:
    std::function<void()> m_clear;
    RowBatcher m_batcher;
    RecordDecoder m_decoder;
    RecordListTexts m_texts;
    RecordTable::Row m_row;
    std::function<void(const ExportProgress&)> m_progress;
};

} // namespace

struct CQuorvaneDlg::ExportEnd {
    ExportResult result;
    QString detail; // why writing failed
    size_t damaged; // chains the export found damaged
    QString kept;   // the earlier catalogue kept beside the new one, with keptOnly recordings
    uint64_t keptOnly;
    uint64_t saved, recordings;
    QString doneText;
    QString exportDir;
    QStringList archiveNotes = {};
    QString archiveProblem = {};
};

void CQuorvaneDlg::OnExport() {
    if (!m_activity.Begin(TASK_EXPORT))
        return;
    m_notifier.Start();
    m_exportDay = m_exportDays = m_exportSaved = 0;
    ShowProgress(true);
    m_progressTimer.start();
    std::vector<ExportFolder> folders;
    for (int r = 0; r < m_folderModel->rowCount(); ++r)
        folders.push_back({m_folderModel->Slot(r), m_folderModel->IsChecked(r)});
    StartWorker([this, folders] {
        const QString deviceId = m_image->GetDeviceId();
        // Rows arrive after the export has emptied the WAV folder; it is walked once, then.
        std::optional<std::optional<ConvertedWavIndex>> wavIndex;
        WindowExportSink sink([this] { Post([this] { m_recordModel->Clear(); }); },
                              [this, deviceId, &wavIndex](RecordTable&& rows) {
                                  if (!wavIndex)
                                      wavIndex = WavIndexFor(deviceId);
                                  PostRows(std::move(rows), *wavIndex);
                              },
                              m_image->Decoder(),
                              [this](const ExportProgress& p) {
                                  m_exportDay = p.day;
                                  m_exportDays = p.days;
                                  m_exportSaved = p.saved;
                              });
        // The stop checks come between block transfers, so rows waiting for their interval are
        // handed on there too, even while a long recording is being read.
        Exporter exporter(*m_usb, *m_image, sink, [this, &sink] {
            sink.Batcher().Tick();
            return m_nTaskState == TASK_IDLE;
        });
        const QString startedAt = ArchiveNow();
        const ExportResult result = exporter.ExportRecordings(m_strAppDir, folders);
        sink.Batcher().Flush();
        ExportEnd end{result,
                      exporter.errorString(),
                      exporter.DamagedChains().size(),
                      exporter.KeptCatalogue(),
                      exporter.KeptOnlyRecordings(),
                      exporter.Saved(),
                      exporter.Recordings(),
                      ExportDoneText(exporter.Report()),
                      exporter.ExportDir()};
        // Into the archive as it ends; what the archive cannot take now waits for the next start.
        IndexEndedExport(m_strAppDir, *m_image, exporter.Report(), result, QStringLiteral("window"),
                         startedAt, end.archiveNotes, &end.archiveProblem);
        Post([this, end] { ShowExportResult(end); });
    });
}

void CQuorvaneDlg::ShowExportResult(const ExportEnd& end) {
    auto text = [](const char* key) { return theLanguage.GetString(QLatin1String(key)); };
    switch (end.result) {
    case ExportResult::Done:
        EndExportDisplay();
        ShowExportEnd(end.damaged == 0 ? end.doneText
                                       : end.doneText + QStringLiteral("\n") +
                                             text("IDS_PROMPT_DAMAGEDCHAIN").arg(end.damaged),
                      end.kept, end.keptOnly,
                      end.damaged == 0 ? Prompter::Icon::None : Prompter::Icon::Information,
                      end.exportDir);
        SnapshotRecords();
        ApplyLayout(Layout::Connected, false);
        break;
    case ExportResult::NoDeviceId:
        EndExportDisplay();
        break;
    case ExportResult::NothingChecked:
    case ExportResult::AlreadyRunning:
    case ExportResult::ReadFailed:
    case ExportResult::WriteFailed:
        // The progress goes before the message, which would otherwise stand over it.
        EndExportDisplay();
        if (end.result == ExportResult::WriteFailed)
            ShowExportEnd(WithReason(text("IDS_PROMPT_WRITEFAILED"), end.detail), {}, 0,
                          Prompter::Icon::Error);
        else if (end.result == ExportResult::ReadFailed)
            ShowRadioFailure(QStringLiteral("IDS_PROMPT_READFAILED"));
        else
            ShowExportEnd(text(end.result == ExportResult::NothingChecked
                                   ? "IDS_PROMPT_NOFOLDERTICKED"
                                   : "IDS_PROMPT_EXPORTRUNNING"),
                          {}, 0, Prompter::Icon::Information);
        ApplyLayout(Layout::Connected);
        break;
    case ExportResult::Stopped:
    case ExportResult::StoppedEnded:
        // The stop button, the disconnect or the exit has restored the display; what the
        // export kept is said whichever ended it. The progress, still shown behind the message
        // after a stop, counts what the message says was saved (the export saved on until it
        // saw the stop).
        if (m_exportDays > 0)
            static_cast<QLabel*>(Control(QuorvaneDlgIds::IDC_PROGRESS_TEXT))
                ->setText(ExportProgressText());
        ShowExportEnd(text("IDS_PROMPT_EXPORTSTOPPED").arg(end.saved).arg(end.recordings), end.kept,
                      end.keptOnly, Prompter::Icon::Information);
        break;
    }
    ShowArchiveOutcome(end.archiveNotes, end.archiveProblem);
}

void CQuorvaneDlg::ShowArchiveOutcome(const QStringList& notes, const QString& problem) {
    const QString caption = theLanguage.GetString(QStringLiteral("IDS_PROMPT"));
    if (!notes.isEmpty())
        m_prompter.ShowMessage(theLanguage.GetString(QStringLiteral("IDS_PROMPT_ARCHIVECAUGHTUP")),
                               caption, Prompter::Icon::Information);
    if (!problem.isEmpty())
        m_prompter.ShowMessage(
            WithReason(theLanguage.GetString(QStringLiteral("IDS_PROMPT_ARCHIVEPENDING")), problem),
            caption, Prompter::Icon::Error);
}

QString CQuorvaneDlg::ExportDoneText(const ExportReport& report) {
    QSet<QString> days;
    uint64_t bytes = 0;
    for (const ExportedRecording& r : report.recordings) {
        days.insert(r.folder);
        bytes += r.size;
    }
    return theLanguage.GetString(QStringLiteral("IDS_PROMPT_EXPORTDONE"))
        .arg(report.recordings.size())
        .arg(days.size())
        .arg(DataSizeText(bytes))
        .arg(QDir::toNativeSeparators(report.exportDir));
}

void CQuorvaneDlg::ShowExportEnd(const QString& text, const QString& keptCatalogue,
                                 uint64_t keptOnly, Prompter::Icon icon, const QString& folder) {
    QString message = text;
    if (!keptCatalogue.isEmpty())
        message +=
            QLatin1Char('\n') + theLanguage.GetString(QStringLiteral("IDS_PROMPT_KEPTCATALOGUE"))
                                    .arg(QDir::toNativeSeparators(keptCatalogue))
                                    .arg(keptOnly);
    m_notifier.Finished(this, windowTitle(), message);
    if (folder.isEmpty())
        m_prompter.ShowMessage(message, theLanguage.GetString(QStringLiteral("IDS_PROMPT")), icon);
    else
        m_prompter.ShowFilesMessage(message, theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                                    icon, folder);
}

void CQuorvaneDlg::EndExportDisplay() {
    m_progressTimer.stop();
    SnapshotRecords();
    ShowProgress(false);
}
