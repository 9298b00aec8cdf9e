#include "CliRadio.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "archive/ArchiveOfExport.h"
#include "archive/ArchiveStore.h"
#include "catalogue/Exporter.h"
#include "device/RadioConnection.h"

#include <unistd.h>

namespace {

// On a terminal, how far the export is stays on one line below the "saved" lines, rewritten in
// place.
class PrintingSink : public ExportSink {
  public:
    explicit PrintingSink(QTextStream& out)
        : m_out(out), m_terminal(::isatty(STDOUT_FILENO) == 1) {}
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>, const QString&) override {}
    void RecordingSaved(const QString& path, uint64_t audioBytes) override {
        EndProgressLine();
        m_out << "saved\t" << EscapeField(path) << '\t' << audioBytes << Qt::endl;
        ++recordings;
        bytes += audioBytes;
    }
    void Progress(const ExportProgress& p) override {
        if (!m_terminal)
            return;
        m_out << "\r\033[Kexporting " << p.day << " of " << p.days << " days, " << p.saved << " of "
              << p.recordings << " recordings" << Qt::flush;
        m_progressShown = true;
    }
    void EndProgressLine() {
        if (m_progressShown)
            m_out << "\r\033[K";
        m_progressShown = false;
    }
    uint64_t recordings = 0;
    uint64_t bytes = 0;

  private:
    QTextStream& m_out;
    const bool m_terminal;
    bool m_progressShown = false;
};

// The export goes into the archive as it ends; one the archive cannot take now is said and
// waits for the next start, the files being on disk either way.
void IndexInArchive(CliContext& ctx, const CatalogueImage& image, const ExportReport& report,
                    ExportResult result, const QString& startedAt) {
    QStringList notes;
    QString error;
    const bool indexed = IndexEndedExport(ctx.programDir, image, report, result,
                                          QStringLiteral("export"), startedAt, notes, &error);
    for (const QString& note : notes)
        ctx.err << "quorvane-cli export: " << note << Qt::endl;
    if (!indexed)
        ctx.err << "quorvane-cli export: " << error << Qt::endl;
}

const char* DamageText(DamagedChain::Kind kind) {
    switch (kind) {
    case DamagedChain::Kind::FolderLoop:
        return "the folder's cluster chain loops";
    case DamagedChain::Kind::RecordingLoop:
        return "the recording's cluster chain loops";
    case DamagedChain::Kind::LongerThanDataArea:
        return "the recording claims more bytes than the data area holds";
    case DamagedChain::Kind::TotalBeyondDataArea:
        return "the recordings together claim more bytes than the data area holds";
    }
    return "";
}

// The folder list in its order; --folders keeps only the named ones checked. False, after saying
// so, when the radio has no folder of a name asked for.
bool SelectFolders(CliContext& ctx, CliRadio& radio, const QStringList& wanted,
                   std::vector<ExportFolder>& folders) {
    QStringList listed;
    for (uint32_t slot : radio.image->FolderListSlots()) {
        const QString name = radio.image->GetFolderName(slot);
        listed << name;
        folders.push_back({slot, wanted.isEmpty() || wanted.contains(name)});
    }
    return radio.ListsEvery(ctx, QStringLiteral("export"), "the radio has no folder", listed,
                            wanted);
}

// Why an export that did not finish wrote nothing, for the results that end the connection.
const char* RefusalText(ExportResult result) {
    switch (result) {
    case ExportResult::NoDeviceId:
        return "the radio reports no device ID; nothing was written";
    case ExportResult::NothingChecked:
        return "the radio has no folder; nothing was written";
    default:
        return nullptr;
    }
}

int ReportExport(CliContext& ctx, CliRadio& radio, const Exporter& exporter,
                 const PrintingSink& sink, ExportResult result) {
    if (result != ExportResult::ReadFailed && result != ExportResult::StoppedEnded)
        EndConnection(*radio.usb);
    if (const char* refusal = RefusalText(result)) {
        ctx.err << "quorvane-cli export: " << refusal << Qt::endl;
        return 1;
    }
    switch (result) {
    case ExportResult::Done:
        ctx.out << "exported\t" << sink.recordings << " recordings\t" << sink.bytes
                << " bytes of audio\t" << EscapeField(exporter.ExportDir()) << '\t'
                << exporter.DamagedChains().size() << " damaged chains" << Qt::endl;
        return 0;
    case ExportResult::AlreadyRunning:
        ctx.err << "quorvane-cli export: an export of this radio into "
                << EscapeField(exporter.ExportDir()) << " is already running; nothing was written"
                << Qt::endl;
        return 1;
    case ExportResult::ReadFailed:
        radio.ReportFailure(ctx, QStringLiteral("export"), QStringLiteral("IDS_PROMPT_READFAILED"));
        return 1;
    case ExportResult::WriteFailed:
        ctx.err << "quorvane-cli export: "
                << theLanguage.GetString(QStringLiteral("IDS_PROMPT_WRITEFAILED")) << " "
                << exporter.errorString() << Qt::endl;
        return 1;
    default:
        break;
    }
    ctx.out << "stopped\t" << exporter.Saved() << " of " << exporter.Recordings()
            << " recordings saved\t" << EscapeField(exporter.ExportDir()) << Qt::endl;
    return 130;
}

int RunExport(CliContext& ctx, const CliArgs& args) {
    CliRadio radio;
    if (!radio.Connect(ctx, args.Value("--password")))
        return 1;
    std::vector<ExportFolder> folders;
    if (!SelectFolders(ctx, radio, args.Names("--folders"), folders))
        return 1;

    PrintingSink sink(ctx.out);
    // Ctrl+C ends the export as the window's Stop button does: what was saved stays listed.
    const StopSignal stop;
    Exporter exporter(*radio.usb, *radio.image, sink, [] { return StopSignal::Requested(); });
    const QString startedAt = ArchiveNow();
    const ExportResult result = exporter.ExportRecordings(ctx.programDir, folders);
    sink.EndProgressLine();
    IndexInArchive(ctx, *radio.image, exporter.Report(), result, startedAt);
    for (const DamagedChain& damaged : exporter.DamagedChains())
        ctx.out << "damaged\t" << EscapeField(damaged.path) << '\t' << DamageText(damaged.kind)
                << '\n';
    if (!exporter.KeptCatalogue().isEmpty())
        ctx.out << "kept\t" << EscapeField(exporter.KeptCatalogue()) << '\t'
                << exporter.KeptOnlyRecordings() << " recordings only it lists" << Qt::endl;
    return ReportExport(ctx, radio, exporter, sink, result);
}

const CliOption kOptions[] = {kFoldersOption, kPasswordOption};

} // namespace

extern const CliCommand kExportCommand{
    .name = "export",
    .summary = "save the recordings (all folders by default) and the .qvx file under the program\n"
               "directory",
    .options = kOptions,
    .run = RunExport};
