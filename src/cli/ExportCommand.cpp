#include "CliRadio.h"

#include "app/LoadLanguage.h"
#include "catalogue/Exporter.h"
#include "device/RadioConnection.h"

namespace {

class PrintingSink : public ExportSink {
  public:
    explicit PrintingSink(QTextStream& out) : m_out(out) {}
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>) override {}
    void RecordingSaved(const QString& path, uint64_t audioBytes) override {
        m_out << "saved\t" << EscapeField(path) << '\t' << audioBytes << Qt::endl;
        ++recordings;
        bytes += audioBytes;
    }
    uint64_t recordings = 0;
    uint64_t bytes = 0;

  private:
    QTextStream& m_out;
};

const char* DamageText(DamagedChain::Kind kind) {
    switch (kind) {
    case DamagedChain::Kind::FolderLoop:
        return "the folder's cluster chain loops";
    case DamagedChain::Kind::RecordingLoop:
        return "the recording's cluster chain loops";
    case DamagedChain::Kind::LongerThanDataArea:
        return "the recording claims more bytes than the data area holds";
    }
    return "";
}

} // namespace

int RunExport(CliContext& ctx, const QStringList& args) {
    QString password;
    QStringList wanted;
    if (!ParseRadioArgs(ctx, args, QStringLiteral("export"), password, &wanted))
        return 2;
    if (!ctx.InitLanguage())
        return 1;
    CliRadio radio;
    if (!radio.Connect(ctx, password))
        return 1;

    // The folder list in its order; --folders keeps only the named ones checked.
    std::vector<ExportFolder> folders;
    QStringList listed;
    for (uint32_t slot : radio.image->FolderListSlots()) {
        const QString name = radio.image->GetFolderName(slot);
        listed << name;
        folders.push_back({slot, wanted.isEmpty() || wanted.contains(name)});
    }
    for (const QString& name : wanted) {
        if (!listed.contains(name)) {
            ctx.err << "quorvane-cli export: the radio has no folder \"" << name << "\""
                    << Qt::endl;
            EndConnection(*radio.usb);
            return 1;
        }
    }

    PrintingSink sink(ctx.out);
    Exporter exporter(*radio.usb, *radio.image, sink, [] { return false; });
    const ExportResult result = exporter.ExportRecordings(ctx.programDir, folders);
    for (const DamagedChain& damaged : exporter.DamagedChains())
        ctx.out << "damaged\t" << EscapeField(damaged.path) << '\t' << DamageText(damaged.kind)
                << '\n';
    switch (result) {
    case ExportResult::Done:
        EndConnection(*radio.usb);
        ctx.out << "exported\t" << sink.recordings << " recordings\t" << sink.bytes
                << " bytes of audio\t" << EscapeField(exporter.ExportDir()) << '\t'
                << exporter.DamagedChains().size() << " damaged chains" << Qt::endl;
        return 0;
    case ExportResult::NoDeviceId:
        EndConnection(*radio.usb);
        ctx.err << "quorvane-cli export: the radio reports no device ID; nothing was written"
                << Qt::endl;
        return 1;
    case ExportResult::ReadFailed:
        radio.ReportFailure(ctx, QStringLiteral("export"), QStringLiteral("IDS_PROMPT_READFAILED"));
        return 1;
    case ExportResult::WriteFailed:
        EndConnection(*radio.usb);
        ctx.err << "quorvane-cli export: "
                << theLanguage.GetString(QStringLiteral("IDS_PROMPT_WRITEFAILED")) << " "
                << exporter.ErrorText() << Qt::endl;
        return 1;
    case ExportResult::Stopped:
    case ExportResult::StoppedEnded:
        break;
    }
    EndConnection(*radio.usb);
    return 1;
}
