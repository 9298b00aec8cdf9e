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
    void AddFolder(const QString& name) override {
        m_out << "folder\t" << EscapeField(name) << '\n';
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

int RunLogReport(CliContext& ctx, const QStringList& args) {
    const QString command = QStringLiteral("log report");
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--"))) {
        ctx.err << "usage: quorvane-cli log report FILE.txt OUT.txt" << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;
    CollectingSink sink;
    if (!OpenLogFileFor(ctx, command, args[0], sink))
        return 1;
    const OperationRecordText::Header header{OperationRecordText::Header::LanguageLabels(),
                                             sink.information};
    const QString error = OperationRecordText::Write(
        args[1],
        OperationRecordText::Build(header, sink.rows,
                                   theLanguage.GetIndexedList(QStringLiteral("OperationStatus"))));
    if (!error.isEmpty()) {
        ctx.err << "quorvane-cli log report: cannot write \"" << args[1] << "\": " << error
                << Qt::endl;
        return 1;
    }
    ctx.out << "report\t" << EscapeField(args[1]) << '\t' << sink.rows.Size() << " records"
            << Qt::endl;
    return 0;
}

// Every record of a log file as a GPX track; --from and --to bound the real-time-clock time as
// `log list` does.
int RunLogGpx(CliContext& ctx, const QStringList& args) {
    const QString command = QStringLiteral("log gpx");
    QStringList files;
    TimeNameRange range{0, kLastTimeName};
    bool timeSet = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            files << a;
            continue;
        }
        if (a != QLatin1String("--from") && a != QLatin1String("--to")) {
            ctx.err << "quorvane-cli log gpx: unknown option " << a << Qt::endl;
            return 2;
        }
        uint64_t t = 0;
        if (i + 1 >= args.size() || !ParseTimeName(args[i + 1], t)) {
            ctx.err << "quorvane-cli log gpx: " << a
                    << " takes a date and time YYYYMMDDhhmmss that a clock can show" << Qt::endl;
            return 2;
        }
        ++i;
        (a == QLatin1String("--from") ? range.start : range.end) = t;
        timeSet = true;
    }
    if (files.size() != 2) {
        ctx.err << "usage: quorvane-cli log gpx FILE.txt OUT.gpx [--from YYYYMMDDhhmmss] "
                   "[--to YYYYMMDDhhmmss]"
                << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;
    CollectingSink sink;
    if (!OpenLogFileFor(ctx, command, files[0], sink))
        return 1;
    LogRecordFilter filter;
    if (timeSet)
        filter.rtcTime = range;
    const std::vector<uint32_t> kept = *ApplyLogRecordFilter(sink.rows, filter);
    std::vector<bool> wanted(sink.rows.Size(), false);
    for (uint32_t r : kept)
        wanted[r] = true;
    const GpsTrack track = GpsTrack::FromRows(
        sink.rows, [&](size_t r) { return bool(wanted[r]); },
        theLanguage.GetString(QStringLiteral("IDS_NONE")));
    AtomicFile out(files[1]);
    size_t written = 0;
    const QByteArray gpx = track.ToGpx(&written);
    if (!out.open(QIODevice::WriteOnly) || out.write(gpx) != gpx.size() || !out.commit()) {
        ctx.err << "quorvane-cli log gpx: cannot write \"" << files[1]
                << "\": " << out.errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "gpx\t" << EscapeField(files[1]) << '\t' << written << " points" << Qt::endl;
    return 0;
}

int RunLogRead(CliContext& ctx, const QStringList& args) {
    QString password;
    QStringList wanted;
    if (!ParseRadioArgs(ctx, args, QStringLiteral("log read"), password, &wanted))
        return 2;
    if (!ctx.InitLanguage())
        return 1;
    CliRadio radio;
    LogImage image;
    if (!radio.ConnectLog(ctx, password, image))
        return 1;

    // The folder list in its order, each row with its slot (days can share a name); --folders
    // keeps only the named ones ticked.
    const std::vector<uint32_t> daySlots = image.FolderListSlots();
    QStringList listed;
    for (uint32_t slot : daySlots)
        listed << image.GetFolderName(slot);
    for (const QString& name : wanted) {
        if (!listed.contains(name)) {
            ctx.err << "quorvane-cli log read: the radio's log has no day \"" << name << "\""
                    << Qt::endl;
            EndConnection(*radio.usb);
            return 1;
        }
    }
    std::vector<LogFolderRow> folders;
    for (size_t i = 0; i < daySlots.size(); ++i)
        folders.push_back({listed[qsizetype(i)],
                           wanted.isEmpty() || wanted.contains(listed[qsizetype(i)]), daySlots[i]});

    ReadingSink sink(ctx.out, ctx.err);
    LogReadResult result;
    {
        const StopSignal stop;
        LogReader reader(*radio.usb, image, sink, [] { return StopSignal::Requested(); });
        reader.SetBlockRead(
            theLanguage.GetSetting(QStringLiteral("oplog"), QStringLiteral("blockread")) != u"0");
        result = reader.ReadLog(ctx.programDir, folders);
        sink.ClearProgress();
        if (result == LogReadResult::NoDeviceId) {
            EndConnection(*radio.usb);
            ctx.err << "quorvane-cli log read: the radio reports no device ID; nothing was read"
                    << Qt::endl;
            return 1;
        }
        if (result != LogReadResult::ReadFailed)
            EndConnection(*radio.usb);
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
            ctx.out << "blocks\tthe radio did not answer block reads of its log; it was read "
                       "record by record from there on\n";
        if (reader.FileError().isEmpty())
            ctx.out << "file\t" << EscapeField(reader.FilePath()) << '\n';
        if (result == LogReadResult::Stopped) {
            ctx.out << "stopped\t" << reader.FoldersRead() << " days\t" << reader.RecordsRead()
                    << " records" << Qt::endl;
            return 130;
        }
        ctx.out << "read\t" << reader.FoldersRead() << " days\t" << reader.RecordsRead()
                << " records" << Qt::endl;
        return result == LogReadResult::Done && reader.FileError().isEmpty() ? 0 : 1;
    }
}

int RunLogList(CliContext& ctx, const QStringList& args) {
    QString path;
    LogRecordFilter filter;
    TimeNameRange range{0, kLastTimeName};
    bool timeSet = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            if (!path.isEmpty()) {
                ctx.err << "quorvane-cli log list: one file only" << Qt::endl;
                return 2;
            }
            path = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            ctx.err << "quorvane-cli log list: " << a << " needs a value" << Qt::endl;
            return 2;
        }
        const QString value = args[++i];
        if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            uint64_t t = 0;
            if (!ParseTimeName(value, t)) {
                ctx.err << "quorvane-cli log list: " << a
                        << " takes a date and time YYYYMMDDhhmmss that a clock can show, not \""
                        << value << "\"" << Qt::endl;
                return 2;
            }
            (a == QLatin1String("--from") ? range.start : range.end) = t;
            timeSet = true;
        } else if (a == QLatin1String("--status")) {
            filter.status = value;
        } else {
            ctx.err << "quorvane-cli log list: unknown option " << a << Qt::endl;
            return 2;
        }
    }
    if (timeSet)
        filter.rtcTime = range;
    if (path.isEmpty()) {
        ctx.err << "quorvane-cli log list: name a log file" << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;
    ListingSink sink(ctx.out);
    if (!OpenLogFileFor(ctx, QStringLiteral("log list"), path, sink))
        return 1;
    const std::vector<uint32_t> kept = *ApplyLogRecordFilter(sink.rows, filter);
    size_t number = 0;
    for (uint32_t r : kept) {
        ctx.out << "record\t" << ++number;
        for (int c = 0; c < LogTable::kColumns; ++c)
            ctx.out << '\t' << EscapeField(sink.rows.Text(r, c));
        ctx.out << '\n';
    }
    ctx.out.flush();
    return 0;
}

} // namespace

int RunLog(CliContext& ctx, const QStringList& args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("read"))
        return RunLogRead(ctx, args.mid(1));
    if (sub == QLatin1String("list"))
        return RunLogList(ctx, args.mid(1));
    if (sub == QLatin1String("report"))
        return RunLogReport(ctx, args.mid(1));
    if (sub == QLatin1String("gpx"))
        return RunLogGpx(ctx, args.mid(1));
    ctx.err << "usage: quorvane-cli log read [--folders NAME,...] [--password DIGITS]\n"
               "       quorvane-cli log list FILE.txt [--from YYYYMMDDhhmmss] "
               "[--to YYYYMMDDhhmmss] [--status TEXT]\n"
               "       quorvane-cli log report FILE.txt OUT.txt\n"
               "       quorvane-cli log gpx FILE.txt OUT.gpx [--from YYYYMMDDhhmmss] "
               "[--to YYYYMMDDhhmmss]"
            << Qt::endl;
    return 2;
}
