#include "DockSession.h"

#include "DockPasswords.h"
#include "DockVerify.h"
#include "PinnedRadioLibrary.h"

#include "app/LoadLanguage.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/Exporter.h"
#include "catalogue/RecordingClearer.h"
#include "catalogue/RecordingCount.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "oplog/LogReader.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// How far the export is, as Exporting events, at most a few a second and always the last.
class ProgressSink : public ExportSink {
  public:
    explicit ProgressSink(std::function<void(uint64_t, uint64_t)> report)
        : m_report(std::move(report)) {}
    void ClearRecords() override {}
    void AddRecord(const QString&, std::span<const uint8_t>, const QString&) override {}
    void Progress(const ExportProgress& p) override {
        const uint64_t done = p.saved; // the reused ones among them
        const auto now = Clock::now();
        if (done == m_done && p.recordings == m_total)
            return;
        if (done < p.recordings && now - m_shownAt < kProgressEvery && m_shown)
            return;
        m_done = done;
        m_total = p.recordings;
        m_shownAt = now;
        m_shown = true;
        m_report(done, p.recordings);
    }

  private:
    std::function<void(uint64_t, uint64_t)> m_report;
    uint64_t m_done = 0, m_total = 0;
    Clock::time_point m_shownAt;
    bool m_shown = false;
};

// The log read keeps no rows here: the log file is what a docking leaves.
class QuietLogSink : public LogSink {
  public:
    void AppendRecords(LogTable) override {}
};

// The device ID of a radio whose information block holds items 1 to 3 and item 7 but not yet
// its area layout, which tells the family: both forms, DMR first. A passwords file names the
// radio in one of them.
std::array<QString, 2> CandidateIds(std::array<uint8_t, CatalogueImage::kInfoSize> info) {
    std::array<QString, 2> ids;
    for (int form = 0; form < 2; ++form) {
        for (size_t i = 104; i <= 106; ++i)
            info[i] = form == 0 ? 0x00 : 0x80;
        ids[size_t(form)] = RadioInfo::GetDeviceId(info);
    }
    return ids;
}

} // namespace

DockSession::DockSession(DfuLibrary& library, std::string path, const DockContext& context,
                         std::function<void()> ended, bool reportBusy)
    : m_library(library), m_path(std::move(path)), m_context(context), m_ended(std::move(ended)),
      m_reportBusy(reportBusy) {}

DockSession::~DockSession() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DockSession::Start() {
    m_thread = std::thread([this] {
        m_end = Serve();
        if (m_ended)
            m_ended();
    });
}

QString DockSession::DeviceId() const {
    std::lock_guard lock(m_idMutex);
    return m_deviceId;
}

void DockSession::SetDeviceId(const QString& id) {
    std::lock_guard lock(m_idMutex);
    m_deviceId = id;
}

void DockSession::Emit(DockEvent event) const {
    event.path = QString::fromStdString(m_path);
    event.deviceId = DeviceId();
    event.model = m_model;
    if (m_context.sink)
        m_context.sink->Event(event);
}

DockSession::End DockSession::Stopped(const ExportReport& report) const {
    Emit({.kind = DockEvent::Kind::Stopped,
          .done = report.recordings.size(),
          .total = report.listed,
          .text = report.exportDir});
    return End::Stopped;
}

DockSession::End DockSession::Fail(const QString& reason) const {
    Emit({.kind = DockEvent::Kind::Failed, .text = reason});
    return End::Failed;
}

struct DockSession::Link {
    explicit Link(DockSession& session)
        : own(session.m_context.libraryPerRadio ? session.m_context.libraryPerRadio() : nullptr),
          library(own ? *own : session.m_library), pinned(library, session.m_path), usb(pinned),
          stop([&session] { return session.m_stop.load(); }),
          filePath(session.m_context.passwords ? session.m_context.passwords->Path() : QString()),
          progress([&session](uint64_t done, uint64_t total) {
              session.Emit({.kind = DockEvent::Kind::Exporting, .done = done, .total = total});
          }) {}

    const ExportReport& Report() const { return exporter->Report(); }

    std::unique_ptr<DfuLibrary> own; // the radio's own library, where the host gives each one
    DfuLibrary& library;
    PinnedRadioLibrary pinned;
    CPublicUsb usb;
    std::unique_ptr<CatalogueImage> image = std::make_unique<CatalogueImage>();
    std::function<bool()> stop;
    const QString filePath;  // the passwords file, named in the reasons
    QString passwordProblem; // why the password step had no password to give
    QString passwordFor;     // the device ID the password was found under
    ProgressSink progress;
    std::optional<Exporter> exporter;
    bool empty = false; // a radio with no folder: nothing to save, verify or clear
};

DockSession::End DockSession::Serve() {
    Link link(*this);
    for (Step step : {&DockSession::Connect, &DockSession::Export, &DockSession::Verify,
                      &DockSession::ReadLog, &DockSession::Clear}) {
        if (const End end = (this->*step)(link); end != End::Running)
            return end;
    }
    return Done(link);
}

QString DockSession::Text(const char* key) const {
    return m_context.language.GetString(QString::fromLatin1(key));
}

// The password step comes before the radio names itself (information item 7), so the password
// is looked up by the item read once more here; the handshake reads it again next.
std::optional<QString> DockSession::AskPassword(Link& link) {
    const DockPasswords* passwords = m_context.passwords;
    if (!ReadInfoItem(link.usb, 0x07, link.image->m_radioInfo.data() + 60, 16)) {
        link.passwordProblem = Text("IDS_PROMPT_USBCOMMUNICATEFAILED");
        return std::nullopt;
    }
    const auto ids = CandidateIds(link.image->m_radioInfo);
    SetDeviceId(ids[0]);
    if (!passwords || !passwords->Refused().isEmpty()) {
        link.passwordProblem =
            QStringLiteral("the radio has a recording password, and the passwords file %1 "
                           "is not used: %2")
                .arg(link.filePath, passwords ? passwords->Refused() : QString());
        return std::nullopt;
    }
    for (const QString& id : ids) {
        if (std::optional<QString> password = passwords->For(id)) {
            SetDeviceId(link.passwordFor = id);
            return password;
        }
    }
    link.passwordProblem = QStringLiteral("the radio has a recording password and the passwords "
                                          "file %1 has none for it")
                               .arg(link.filePath);
    if (!passwords->Exists())
        link.passwordProblem = QStringLiteral("the radio has a recording password and there is "
                                              "no passwords file %1")
                                   .arg(link.filePath);
    return std::nullopt;
}

ConnectResult DockSession::ConnectCatalogue(Link& link) {
    CatalogueImage& image = *link.image;
    image.ResetImage();
    return ConnectRadio(link.usb, image.m_radioInfo, image.m_folderIndex, image.m_clusterTable,
                        {RadioCommand::kRecordingArea, m_context.passwordSetting,
                         [this, &link] { return AskPassword(link); }});
}

DockSession::End DockSession::ConnectFailure(const Link& link, ConnectResult result) const {
    if (result == ConnectResult::Cancelled)
        return Fail(link.passwordProblem);
    if (result == ConnectResult::WrongPassword)
        return Fail(QStringLiteral("%1 (the password for %2 in %3); the radio is left alone "
                                   "until it is plugged in again")
                        .arg(Text("IDS_PROMPT_ERRORPASSWORD"), link.passwordFor, link.filePath));
    QString reason = Text(ConnectMessageKey(result).toLatin1().constData());
    const std::string detail = link.pinned.errorString();
    if (result == ConnectResult::OpenFailed) {
        if (!detail.empty())
            reason += QStringLiteral(" (%1)").arg(QString::fromStdString(detail));
        // Nothing reached the radio: another program (or the main window) holds it, it is on
        // its way out or in, or the system refuses it for now. It is tried again later, and
        // said only once.
        if (m_reportBusy)
            Fail(reason);
        return End::Busy;
    }
    return Fail(reason);
}

DockSession::End DockSession::Connect(Link& link) {
    // A window of this program holds the radio (the claim of the USB layer is shared within the
    // program): the dock does not talk to it until the window lets it go.
    if (link.library.InUse(m_path)) {
        if (m_reportBusy)
            Fail(QStringLiteral("the radio is connected in another window of this program; it "
                                "is docked once it is disconnected there"));
        return End::Busy;
    }
    const ConnectResult connected = ConnectCatalogue(link);
    if (connected != ConnectResult::Ok)
        return ConnectFailure(link, connected);
    SetDeviceId(link.image->GetDeviceId());
    m_model = link.image->GetModelName();
    Emit({.kind = DockEvent::Kind::Arrived});
    if (!link.passwordFor.isEmpty() && link.passwordFor != DeviceId()) {
        EndConnection(link.usb);
        return Fail(QStringLiteral("the radio names itself %1 after the password for %2 was "
                                   "used; nothing was exported")
                        .arg(DeviceId(), link.passwordFor));
    }
    return End::Running;
}

// Every folder, the recordings already on disk whole and verified left unread.
DockSession::End DockSession::Export(Link& link) {
    std::vector<ExportFolder> folders;
    for (uint32_t slot : link.image->FolderListSlots())
        folders.push_back({slot, true});
    Exporter& exporter = link.exporter.emplace(link.usb, *link.image, link.progress, link.stop);
    ExportOptions exportOptions;
    exportOptions.incremental = true;
    const ExportResult exported =
        exporter.ExportRecordings(m_context.appDir, folders, exportOptions);
    const ExportReport& report = exporter.Report();
    link.empty = exported == ExportResult::NothingChecked;
    switch (exported) {
    case ExportResult::Done:
    case ExportResult::NothingChecked:
        return End::Running;
    case ExportResult::Stopped:
    case ExportResult::StoppedEnded:
        if (exported == ExportResult::Stopped)
            EndConnection(link.usb);
        return Stopped(report);
    case ExportResult::NoDeviceId:
        EndConnection(link.usb);
        return Fail(QStringLiteral("the radio reports no device ID; nothing was written"));
    case ExportResult::AlreadyRunning:
        EndConnection(link.usb);
        return Fail(QStringLiteral("an export of this radio into %1 is already running; nothing "
                                   "was written")
                        .arg(exporter.ExportDir()));
    case ExportResult::ReadFailed:
        // The export has ended the connection; what is on disk is whole.
        return Fail(QStringLiteral("%1 %2 of %3 recordings are on disk whole; nothing "
                                   "half-written is listed")
                        .arg(Text("IDS_PROMPT_READFAILED"))
                        .arg(report.recordings.size())
                        .arg(report.listed));
    case ExportResult::WriteFailed:
        EndConnection(link.usb);
        return Fail(
            QStringLiteral("%1 %2").arg(Text("IDS_PROMPT_WRITEFAILED"), exporter.errorString()));
    }
    return End::Running;
}

DockSession::End DockSession::Verify(Link& link) {
    const ExportReport& report = link.Report();
    VerifyResult verify;
    if (link.empty) {
        verify.passed = true;
    } else {
        verify = VerifyExport(report, link.stop);
        if (m_context.hook)
            m_context.hook->Exported(report, verify.passed);
    }
    EndConnection(link.usb);
    if (verify.stopped)
        return Stopped(report);
    if (!verify.passed) {
        return Fail(QStringLiteral("the export did not verify: %1%2")
                        .arg(verify.problem, m_context.options.clearAfterExport
                                                 ? QStringLiteral("; the radio was not cleared")
                                                 : QString()));
    }
    Emit({.kind = DockEvent::Kind::Verified, .count = verify.files, .bytes = verify.bytes});
    return End::Running;
}

DockSession::End DockSession::ReadLog(Link& link) {
    if (!m_context.options.readLog)
        return End::Running;
    if (m_stop)
        return End::Stopped;
    LogImage log;
    const ConnectResult logConnected = ConnectLogRadio(link.usb, log, m_context.passwordSetting,
                                                       [this, &link] { return AskPassword(link); });
    if (logConnected != ConnectResult::Ok)
        return ConnectFailure(link, logConnected);
    std::vector<LogFolderRow> days;
    for (uint32_t slot : log.FolderListSlots())
        days.push_back({log.GetFolderName(slot), true, slot});
    QuietLogSink quiet;
    LogReader reader(link.usb, log, quiet, m_context.language, link.stop);
    const LogReadResult read = reader.ReadLog(m_context.appDir, days);
    if (read != LogReadResult::ReadFailed)
        EndConnection(link.usb);
    if (read == LogReadResult::Stopped)
        return End::Stopped;
    if (read != LogReadResult::Done)
        return Fail(QStringLiteral("the operation log: %1 %2 days and %3 records were read "
                                   "into %4")
                        .arg(Text("IDS_PROMPT_READFAILED"))
                        .arg(reader.FoldersRead())
                        .arg(reader.RecordsRead())
                        .arg(reader.FilePath()));
    if (!reader.errorString().isEmpty())
        return Fail(QStringLiteral("the operation log file %1 could not be saved: %2")
                        .arg(reader.FilePath(), reader.errorString()));
    Emit({.kind = DockEvent::Kind::Log,
          .total = reader.RecordsRead(),
          .count = uint64_t(reader.FoldersRead()),
          .text = reader.FilePath()});
    return End::Running;
}

// Only after a passed verify, and only what the verified export holds.
DockSession::End DockSession::Clear(Link& link) {
    if (!m_context.options.clearAfterExport || link.empty)
        return End::Running;
    if (m_stop)
        return End::Stopped;
    const ExportReport& report = link.Report();
    const ConnectResult again = ConnectCatalogue(link);
    if (again != ConnectResult::Ok)
        return ConnectFailure(link, again);
    if (link.image->GetDeviceId() != report.deviceId) {
        EndConnection(link.usb);
        return Fail(QStringLiteral("another radio (%1) answers now; nothing was erased")
                        .arg(link.image->GetDeviceId()));
    }
    // A recording made since the export is not on disk.
    RecordingCount held;
    if (!CountRecordings(link.usb, *link.image, held))
        return Fail(QStringLiteral("%1 Nothing was erased.").arg(Text("IDS_PROMPT_READFAILED")));
    if (held.recordings != report.recordings.size()) {
        EndConnection(link.usb);
        return Fail(QStringLiteral("the radio now holds %1 recordings and the verified export "
                                   "%2; nothing was erased")
                        .arg(held.recordings)
                        .arg(report.recordings.size()));
    }
    RecordingClearer clearer(link.usb, *link.image,
                             [this, &link] { return ConnectCatalogue(link) == ConnectResult::Ok; });
    switch (clearer.ClearRecordings()) {
    case ClearResult::Cleared:
        EndConnection(link.usb);
        break;
    case ClearResult::EraseFailed:
        return Fail(Text("IDS_PROMPT_DELETEFAILED"));
    case ClearResult::EraseSent:
        // The radio took the erase but never said it was done: what it holds is unknown, so
        // this is no clearing to report.
        return Fail(Text("IDS_PROMPT_ERASESENT"));
    case ClearResult::ReconnectFailed:
        return Fail(QStringLiteral("%1 The connection after the erase failed.")
                        .arg(Text("IDS_PROMPT_DELETEFAILED")));
    case ClearResult::FoldersLeft:
        EndConnection(link.usb);
        return Fail(QStringLiteral("%1 The radio still lists %2 folders.")
                        .arg(Text("IDS_PROMPT_DELETEFAILED"))
                        .arg(clearer.FoldersLeft()));
    }
    Emit({.kind = DockEvent::Kind::Cleared, .total = held.recordings, .count = held.folders});
    return End::Running;
}

DockSession::End DockSession::Done(const Link& link) const {
    const ExportReport& report = link.Report();
    Emit({.kind = DockEvent::Kind::Done,
          .done = report.fromRadio,
          .count = report.recordings.size(),
          .text = report.exportDir});
    return End::Done;
}
