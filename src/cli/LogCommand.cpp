#include "CliRadio.h"
#include "StopSignal.h"

#include "app/AtomicFile.h"
#include "app/LoadLanguage.h"
#include "gps/GpsTrack.h"
#include "oplog/LogReader.h"
#include "oplog/LogRecordFilter.h"
#include "oplog/OpenLogFile.h"
#include "oplog/OperationRecordText.h"

#include <QFileInfo>
#include <chrono>
#include <unistd.h>

namespace {

// The latest time a record's time text can name ("20" and two digits of year): an open upper
// bound stops there, so a text that is no time (such as a damaged record's 16 digits) is not in
// a range that has a bound.
constexpr uint64_t kLastTimeName = 20991231235959ull;

// Prints the read's failure messages on stderr and, on a terminal, its progress as one line
// rewritten in place; rows are not kept.
class ReadingSink : public LogSink {
  public:
    ReadingSink(QTextStream& out, QTextStream& err)
        : m_out(out), m_err(err), m_terminal(::isatty(STDOUT_FILENO) == 1) {}
    void AppendRecords(LogTable) override {}
    void ReadProgress(const QString& day, int dayNumber, int days, uint64_t records) override {
        if (!m_terminal)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (day == m_day && now - m_shownAt < std::chrono::milliseconds(100))
            return;
        m_day = day;
        m_shownAt = now;
        m_out << "\r\033[K[day " << dayNumber << '/' << days << "] " << EscapeField(day) << ": "
              << records << " records read";
        m_out.flush();
        m_shown = true;
    }
    void ClearProgress() {
        if (!m_shown)
            return;
        m_out << "\r\033[K";
        m_out.flush();
        m_shown = false;
    }
    void ShowMessage(const QString& key, const QString& detail, bool error) override {
        if (!error)
            return;
        ClearProgress();
        m_err << "quorvane-cli log read: " << theLanguage.GetString(key);
        if (!detail.isEmpty())
            m_err << ' ' << detail;
        m_err << Qt::endl;
    }

  private:
    QTextStream& m_out;
    QTextStream& m_err;
    const bool m_terminal;
    bool m_shown = false;
    QString m_day;
    std::chrono::steady_clock::time_point m_shownAt;
};

// Prints the information and folder lines as the file is opened and keeps the rows.
class ListingSink : public LogSink {
  public:
    explicit ListingSink(QTextStream& out) : m_out(out) {}
    void ShowInformation(const std::array<QString, 5>& texts) override {
        PrintInformation(m_out, texts);
    }
    void AddFolder(const QString& name, bool incomplete) override {
        m_out << "folder\t" << EscapeField(name) << (incomplete ? "\tincomplete" : "") << '\n';
    }
    void ReserveRecords(size_t count) override { rows.Reserve(count); }
    void AppendRecords(LogTable batch) override { rows.AppendAll(batch); }
    LogTable rows;

  private:
    QTextStream& m_out;
};

// Keeps what an open hands over, printing nothing.
class CollectingSink : public LogSink {
  public:
    void ShowInformation(const std::array<QString, 5>& texts) override { information = texts; }
    void ReserveRecords(size_t count) override { rows.Reserve(count); }
    void AppendRecords(LogTable batch) override { rows.AppendAll(batch); }
    std::array<QString, 5> information;
    LogTable rows;
};

// Opens a log file for a command; prints why when it cannot (a file that is not a log file is
// refused rather than listed as blank rows).
bool OpenLogFileFor(CliContext& ctx, const QString& command, const QString& path, LogSink& sink) {
    QString problem;
    switch (OpenLogFile(path, sink, {}, &problem)) {
    case LogOpenResult::Done:
        return true;
    case LogOpenResult::NotALogFile:
        ctx.err << "quorvane-cli " << command << ": \"" << path
                << "\" is not an operation log file: " << problem << Qt::endl;
        return false;
    case LogOpenResult::CannotOpen:
    case LogOpenResult::Stopped:
        break;
    }
    ctx.err << "quorvane-cli " << command << ": cannot open \"" << path << "\": " << problem
            << Qt::endl;
    return false;
}

int RunLogReport(CliContext& ctx, const CliArgs& args) {
    const QString command = QStringLiteral("log report");
    const QStringList files = args.Arguments();
    CollectingSink sink;
    if (!OpenLogFileFor(ctx, command, files[0], sink))
        return 1;
    const OperationRecordText::Header header{
        OperationRecordText::Header::LanguageLabels(theLanguage), sink.information};
    const QString error = OperationRecordText::WriteReport(
        files[1], header, sink.rows, theLanguage.GetIndexedList(QStringLiteral("OperationStatus")));
    if (!error.isEmpty()) {
        ctx.err << "quorvane-cli log report: cannot write \"" << files[1] << "\": " << error
                << Qt::endl;
        return 1;
    }
    ctx.out << "report\t" << EscapeField(files[1]) << '\t' << sink.rows.Size() << " records"
            << Qt::endl;
    return 0;
}

// The --from and --to bounds of the real-time-clock time; an open upper bound stops at the
// latest time a record can name.
LogRecordFilter TimeFilterOf(const CliArgs& args) {
    LogRecordFilter filter;
    if (args.Has("--from") || args.Has("--to"))
        filter.rtcTime =
            TimeNameRange{args.Value("--from").toULongLong(),
                          args.Has("--to") ? args.Value("--to").toULongLong() : kLastTimeName};
    return filter;
}

// Every record of a log file as a GPX track; --from and --to bound the real-time-clock time as
// `log list` does.
int RunLogGpx(CliContext& ctx, const CliArgs& args) {
    const QString command = QStringLiteral("log gpx");
    const QStringList files = args.Arguments();
    CollectingSink sink;
    if (!OpenLogFileFor(ctx, command, files[0], sink))
        return 1;
    const std::vector<uint32_t> kept = *ApplyLogRecordFilter(sink.rows, TimeFilterOf(args));
    std::vector<bool> wanted(sink.rows.Size(), false);
    for (uint32_t r : kept)
        wanted[r] = true;
    AtomicFile out(files[1]);
    size_t written = 0;
    if (!out.open(QIODevice::WriteOnly) ||
        !GpsTrack::WriteGpx(
            sink.rows, [&](size_t r) { return bool(wanted[r]); },
            theLanguage.GetString(QStringLiteral("IDS_NONE")), out, &written) ||
        !out.commit()) {
        ctx.err << "quorvane-cli log gpx: cannot write \"" << files[1]
                << "\": " << out.errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "gpx\t" << EscapeField(files[1]) << '\t' << written << " points" << Qt::endl;
    return 0;
}

// The log's folder list in its order, each row with its slot (days can share a name); --folders
// keeps only the named ones ticked. False, after saying so, for a day the log does not have.
bool SelectDays(CliContext& ctx, CliRadio& radio, const LogImage& image, const QStringList& wanted,
                std::vector<LogFolderRow>& folders) {
    const std::vector<uint32_t> daySlots = image.FolderListSlots();
    QStringList listed;
    for (uint32_t slot : daySlots)
        listed << image.GetFolderName(slot);
    if (!radio.ListsEvery(ctx, QStringLiteral("log read"), "the radio's log has no day", listed,
                          wanted))
        return false;
    for (size_t i = 0; i < daySlots.size(); ++i)
        folders.push_back({listed[qsizetype(i)],
                           wanted.isEmpty() || wanted.contains(listed[qsizetype(i)]), daySlots[i]});
    return true;
}

// What a read that got under way found and wrote, and its status.
int ReportLogRead(CliContext& ctx, const LogReader& reader, LogReadResult result) {
    if (!reader.MovedTo().isEmpty())
        ctx.err << "quorvane-cli log read: cannot use " << reader.MovedBecause()
                << "; it was moved to " << reader.MovedTo() << Qt::endl;
    for (const LogDamagedChain& damaged : reader.DamagedChains())
        ctx.out << "damaged\t" << EscapeField(damaged.day) << '\t'
                << (damaged.kind == LogDamagedChain::Kind::Loop
                        ? "the day's cluster chain loops"
                        : "the days' records reach more than the log holds")
                << '\n';
    if (reader.ErasedRecords() > 0)
        ctx.out << "erased\t" << reader.ErasedRecords() << " records skipped\n";
    // A failed read says it in its error line already.
    if (reader.FellBackToRecords() && result != LogReadResult::ReadFailed)
        ctx.out << "blocks\tthe radio did not answer block reads of its log; it was read record "
                   "by record from there on\n";
    if (reader.errorString().isEmpty())
        ctx.out << "file\t" << EscapeField(reader.FilePath()) << '\n';
    const bool stopped = result == LogReadResult::Stopped;
    ctx.out << (stopped ? "stopped\t" : "read\t") << reader.FoldersRead() << " days\t"
            << reader.RecordsRead() << " records" << Qt::endl;
    if (stopped)
        return 130;
    return result == LogReadResult::Done && reader.errorString().isEmpty() ? 0 : 1;
}

int RunLogRead(CliContext& ctx, const CliArgs& args) {
    CliRadio radio;
    LogImage image;
    if (!radio.ConnectLog(ctx, args.Value("--password"), image))
        return 1;
    std::vector<LogFolderRow> folders;
    if (!SelectDays(ctx, radio, image, args.Names("--folders"), folders))
        return 1;

    ReadingSink sink(ctx.out, ctx.err);
    const StopSignal stop;
    LogReader reader(*radio.usb, image, sink, theLanguage, [] { return StopSignal::Requested(); });
    reader.SetBlockRead(
        theLanguage.GetSetting(QStringLiteral("oplog"), QStringLiteral("blockread")) != u"0");
    const LogReadResult result = reader.ReadLog(ctx.programDir, folders);
    sink.ClearProgress();
    if (result != LogReadResult::ReadFailed)
        EndConnection(*radio.usb);
    if (result == LogReadResult::NoDeviceId) {
        ctx.err << "quorvane-cli log read: the radio reports no device ID; nothing was read"
                << Qt::endl;
        return 1;
    }
    return ReportLogRead(ctx, reader, result);
}

int RunLogList(CliContext& ctx, const CliArgs& args) {
    const QString path = args.Argument(0);
    LogRecordFilter filter = TimeFilterOf(args);
    if (args.Has("--status"))
        filter.status = args.Value("--status");
    ListingSink sink(ctx.out);
    if (!OpenLogFileFor(ctx, QStringLiteral("log list"), path, sink))
        return 1;
    const std::vector<uint32_t> kept = *ApplyLogRecordFilter(sink.rows, filter);
    // Lines go out in large pieces, each field escaped straight into them: a full log is millions
    // of fields.
    QString lines;
    lines.reserve(1 << 20);
    size_t number = 0;
    for (uint32_t r : kept) {
        lines += QLatin1String("record\t");
        lines += QString::number(++number);
        for (int c = 0; c < LogTable::kColumns; ++c) {
            lines += u'\t';
            AppendEscapedField(lines, sink.rows.Text(r, c));
        }
        lines += u'\n';
        if (lines.size() >= (1 << 20) - 4096) {
            ctx.out << lines;
            lines.resize(0);
        }
    }
    ctx.out << lines;
    ctx.out.flush();
    return 0;
}

const CliOption kReadOptions[] = {kFoldersOption, kPasswordOption};
constexpr CliOption kFromOption{.name = "--from",
                                .value = CliValue::TimeName,
                                .valueName = "YYYYMMDDhhmmss",
                                .help = "records from this real-time-clock time on"};
constexpr CliOption kToOption{.name = "--to",
                              .value = CliValue::TimeName,
                              .valueName = "YYYYMMDDhhmmss",
                              .help = "records up to this real-time-clock time"};
const CliOption kListOptions[] = {kFromOption,
                                  kToOption,
                                  {.name = "--status",
                                   .value = CliValue::Text,
                                   .valueName = "TEXT",
                                   .help = "the operation status's text"}};
const CliOption kGpxOptions[] = {kFromOption, kToOption};
const CliArgument kLogFile{.name = "FILE.txt", .extensions = "txt"};
const CliArgument kListArguments[] = {kLogFile};
const CliArgument kReportArguments[] = {kLogFile, {.name = "OUT.txt", .extensions = "txt"}};
const CliArgument kGpxArguments[] = {kLogFile, {.name = "OUT.gpx", .extensions = "gpx"}};

const CliCommand kRead{.name = "read",
                       .summary = "read the radio's operation log (all days by default) into the "
                                  "log file under the\nprogram directory; print its path and the "
                                  "counts",
                       .options = kReadOptions,
                       .run = RunLogRead};
const CliCommand kList{.name = "list",
                       .summary =
                           "print the radio information, days and records of an operation log file",
                       .options = kListOptions,
                       .arguments = kListArguments,
                       .run = RunLogList};
const CliCommand kReport{.name = "report",
                         .summary = "write the readable operation record text of a log file "
                                    "(GBK, CR LF line ends)",
                         .arguments = kReportArguments,
                         .run = RunLogReport};
const CliCommand kGpx{.name = "gpx",
                      .summary =
                          "write the records' GPS positions as a GPX 1.1 track (times as UTC)",
                      .options = kGpxOptions,
                      .arguments = kGpxArguments,
                      .run = RunLogGpx};
const CliCommand* const kSubcommands[] = {&kRead, &kList, &kReport, &kGpx};

} // namespace

extern const CliCommand kLogCommand{
    .name = "log",
    .summary = "read: read the radio's operation log into the log file under the program\n"
               "directory; list, report, gpx: show, print or map an operation log file",
    .subcommands = kSubcommands};
