#include "CliRadio.h"

#include "app/LoadLanguage.h"
#include "gps/GpsTrack.h"
#include "oplog/LogReader.h"
#include "oplog/LogRecordFilter.h"
#include "oplog/OpenLogFile.h"
#include "oplog/OperationRecordText.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

// Counts what the read hands over and prints its messages; rows are not kept.
class CountingSink : public LogSink {
  public:
    explicit CountingSink(QTextStream& err) : m_err(err) {}
    void AppendRecords(LogTable rows) override { records += rows.Size(); }
    void ShowMessage(const QString& key, const QString& detail, bool error) override {
        if (!error)
            return;
        m_err << "quorvane-cli log read: " << theLanguage.GetString(key);
        if (!detail.isEmpty())
            m_err << ' ' << detail;
        m_err << Qt::endl;
    }
    uint64_t records = 0;

  private:
    QTextStream& m_err;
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

// Opens a log file for a command that writes something from it; prints why when it cannot.
bool OpenLogFileQuietly(CliContext& ctx, const QString& command, const QString& path,
                        CollectingSink& sink) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        ctx.err << "quorvane-cli " << command << ": cannot open \"" << path
                << "\": " << (info.exists() ? "not a readable file" : "no such file") << Qt::endl;
        return false;
    }
    if (OpenLogFile(path, sink, {}) != LogOpenResult::Done) {
        ctx.err << "quorvane-cli " << command << ": cannot open \"" << path << "\"" << Qt::endl;
        return false;
    }
    return true;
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
    if (!OpenLogFileQuietly(ctx, command, args[0], sink))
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
    ctx.out << "report\t" << args[1] << '\t' << sink.rows.Size() << " records" << Qt::endl;
    return 0;
}

// Every record of a log file as a GPX track; --from and --to bound the real-time-clock time as
// `log list` does.
int RunLogGpx(CliContext& ctx, const QStringList& args) {
    const QString command = QStringLiteral("log gpx");
    QStringList files;
    TimeNameRange range{0, UINT64_MAX};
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
            ctx.err << "quorvane-cli log gpx: " << a << " takes YYYYMMDDhhmmss" << Qt::endl;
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
    if (!OpenLogFileQuietly(ctx, command, files[0], sink))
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
    QSaveFile out(files[1]);
    const QByteArray gpx = track.ToGpx();
    if (!out.open(QIODevice::WriteOnly) || out.write(gpx) != gpx.size() || !out.commit()) {
        ctx.err << "quorvane-cli log gpx: cannot write \"" << files[1]
                << "\": " << out.errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "gpx\t" << files[1] << '\t' << track.Size() << " points" << Qt::endl;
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

    // The folder list in its order; --folders keeps only the named ones ticked.
    const QStringList listed = image.FolderNames();
    for (const QString& name : wanted) {
        if (!listed.contains(name)) {
            ctx.err << "quorvane-cli log read: the radio's log has no day \"" << name << "\""
                    << Qt::endl;
            EndConnection(*radio.usb);
            return 1;
        }
    }
    std::vector<LogFolderRow> folders;
    for (const QString& name : listed)
        folders.push_back({name, wanted.isEmpty() || wanted.contains(name)});

    CountingSink sink(ctx.err);
    LogReader reader(*radio.usb, image, sink, [] { return false; });
    const LogReadResult result = reader.ReadLog(ctx.programDir, folders);
    if (result == LogReadResult::NoDeviceId) {
        EndConnection(*radio.usb);
        ctx.err << "quorvane-cli log read: the radio reports no device ID; nothing was read"
                << Qt::endl;
        return 1;
    }
    if (result != LogReadResult::ReadFailed)
        EndConnection(*radio.usb);
    if (reader.FileError().isEmpty())
        ctx.out << "file\t" << EscapeField(reader.FilePath()) << '\n';
    ctx.out << "read\t" << reader.FoldersRead() << " days\t" << reader.RecordsRead() << " records"
            << Qt::endl;
    return result == LogReadResult::Done && reader.FileError().isEmpty() ? 0 : 1;
}

int RunLogList(CliContext& ctx, const QStringList& args) {
    QString path;
    LogRecordFilter filter;
    TimeNameRange range{0, UINT64_MAX};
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
                ctx.err << "quorvane-cli log list: " << a << " takes YYYYMMDDhhmmss, not \""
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
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        ctx.err << "quorvane-cli log list: cannot open \"" << path
                << "\": " << (info.exists() ? "not a readable file" : "no such file") << Qt::endl;
        return 1;
    }
    ListingSink sink(ctx.out);
    if (OpenLogFile(path, sink, {}) != LogOpenResult::Done) {
        ctx.err << "quorvane-cli log list: cannot open \"" << path << "\"" << Qt::endl;
        return 1;
    }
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
