#include "CliCommand.h"
#include "RecordFilterOptions.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "archive/ArchiveImporter.h"
#include "archive/ArchiveIndex.h"
#include "archive/ArchiveVerifier.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/CatalogueRows.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kFlushEvery = 256; // lines, so a pipe sees a long search as it comes

// The archive the settings name, with what its opening had to say on stderr; null after saying
// why it cannot be used.
std::unique_ptr<ArchiveStore> OpenArchive(CliContext& ctx, const char* command) {
    QStringList notes;
    QString error;
    std::unique_ptr<ArchiveStore> store = ArchiveIndex::Open(ctx.programDir, notes, &error);
    for (const QString& note : notes)
        ctx.err << "quorvane-cli archive " << command << ": " << note << Qt::endl;
    if (!store)
        ctx.err << "quorvane-cli archive " << command << ": " << error << Qt::endl;
    return store;
}

// The header numbers whose list text is the one asked for: the archive keeps numbers, so a
// search compares the texts of the language in use, as `list` does.
std::optional<std::vector<int>> NumbersOf(const std::optional<QString>& text,
                                          const std::array<QString, 256>& texts) {
    if (!text)
        return std::nullopt;
    std::vector<int> numbers;
    for (size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].isEmpty() && texts[i] == *text)
            numbers.push_back(int(i));
    return numbers;
}

int RunSearch(CliContext& ctx, const CliArgs& args) {
    RecordFilter list = RecordFilterOf(args);
    if (!ResolveListTexts(ctx, QStringLiteral("archive search"), list))
        return 2;
    const RecordListTexts texts = RecordListTexts::FromLanguage(theLanguage);
    ArchiveFilter filter;
    filter.time = list.time;
    filter.directions = NumbersOf(list.direction, texts.directions);
    filter.callTypes = NumbersOf(list.callType, texts.callTypes);
    filter.destination = list.destinationId;
    filter.source = list.sourceId;
    if (args.Has("--device"))
        filter.deviceId = args.Value("--device");
    const bool json = args.Value("--format") == QLatin1String("json");

    auto store = OpenArchive(ctx, "search");
    if (!store)
        return 1;
    const StopSignal stop;
    int lines = 0;
    const bool ok = store->Search(filter, [&](const ArchiveRow& row) {
        const ArchiveRecording& r = row.recording;
        const QString direction = texts.Direction(r.direction);
        const QString callType = texts.CallType(r.callType);
        if (json) {
            const QJsonObject o{{"device_id", row.deviceId},
                                {"folder", r.folder},
                                {"text", r.text},
                                {"time_name", r.timeName},
                                {"duration", r.duration},
                                {"direction", direction},
                                {"call_type", callType},
                                {"destination", r.destination},
                                {"source", r.source},
                                {"path", r.path}};
            ctx.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
        } else {
            ctx.out << "recording";
            for (const QString& field : {row.deviceId, r.folder, r.text, r.timeName, r.duration,
                                         direction, callType, r.destination, r.source, r.path})
                ctx.out << '\t' << EscapeField(field);
            ctx.out << '\n';
        }
        if (++lines == 1 || lines % kFlushEvery == 0)
            ctx.out.flush();
        return !StopSignal::Requested();
    });
    ctx.out.flush();
    if (!ok) {
        ctx.err << "quorvane-cli archive search: " << store->errorString() << Qt::endl;
        return 1;
    }
    return StopSignal::Requested() ? 130 : 0;
}

int RunVerify(CliContext& ctx, const CliArgs& args) {
    auto store = OpenArchive(ctx, "verify");
    if (!store)
        return 1;
    ArchiveVerifier::Options options;
    if (args.Has("--device"))
        options.deviceId = args.Value("--device");
    options.allHosts = args.Has("--all-hosts");
    const StopSignal stop;
    ArchiveVerifier::Result result;
    QString error;
    const bool ok = ArchiveVerifier::Verify(
        *store, ctx.programDir, options,
        [&](ArchiveVerifier::Problem problem, const QString& path) {
            ctx.out << ArchiveVerifier::ProblemText(problem) << '\t' << EscapeField(path)
                    << Qt::endl;
        },
        result, [] { return StopSignal::Requested(); }, &error);
    ctx.out << "verified\t" << result.checked << " recordings\t" << result.missing << " missing\t"
            << result.changed << " changed\t" << result.unreadable << " unreadable" << Qt::endl;
    if (StopSignal::Requested())
        return 130;
    if (!ok) {
        ctx.err << "quorvane-cli archive verify: " << error << Qt::endl;
        return 1;
    }
    return result.Bad() ? 1 : 0;
}

int RunImport(CliContext& ctx, const CliArgs& args) {
    auto store = OpenArchive(ctx, "import");
    if (!store)
        return 1;
    ArchiveImporter::Events events;
    events.missing = [&](const QString& path) {
        ctx.out << "missing\t" << EscapeField(path) << Qt::endl;
    };
    events.imported = [&](const ArchiveImporter::Imported& i) {
        if (!i.manifest.isEmpty())
            ctx.out << "manifest\t" << EscapeField(i.manifest) << '\n';
        ctx.out << "imported\t" << EscapeField(i.deviceId) << '\t' << i.found << " of " << i.listed
                << " recordings\t" << i.added << " new\t" << EscapeField(i.directory) << Qt::endl;
    };
    events.refused = [&](const QString& dir, const QString& why) {
        ctx.err << "quorvane-cli archive import: " << dir << ": " << why << Qt::endl;
    };
    QString error;
    const bool ok =
        ArchiveImporter::Import(*store, ctx.programDir, args.Arguments(), events, &error);
    if (!error.isEmpty())
        ctx.err << "quorvane-cli archive import: " << error << Qt::endl;
    return ok ? 0 : 1;
}

int RunStats(CliContext& ctx, const CliArgs& args) {
    auto store = OpenArchive(ctx, "stats");
    if (!store)
        return 1;
    ArchiveStats stats;
    if (!store->Stats(stats)) {
        ctx.err << "quorvane-cli archive stats: " << store->errorString() << Qt::endl;
        return 1;
    }
    ctx.out << "radios\t" << stats.radios << '\n'
            << "recordings\t" << stats.recordings << '\n'
            << "bytes\t" << stats.bytes << '\n';
    for (const ArchiveRadioStats& r : stats.perRadio)
        ctx.out << "radio\t" << EscapeField(r.deviceId) << '\t' << EscapeField(r.model) << '\t'
                << r.recordings << " recordings\t"
                << (r.lastExport.isEmpty() ? QStringLiteral("never") : r.lastExport) << '\n';
    if (args.Has("--stale-days")) {
        const QString since = QDateTime::currentDateTimeUtc()
                                  .addDays(-args.Integer("--stale-days", 0))
                                  .toString(Qt::ISODateWithMs);
        for (const ArchiveRadioStats& r : stats.perRadio)
            if (r.lastExport.isEmpty() || r.lastExport < since)
                ctx.out << "stale\t" << EscapeField(r.deviceId) << '\t'
                        << (r.lastExport.isEmpty() ? QStringLiteral("never") : r.lastExport)
                        << '\n';
    }
    ctx.out.flush();
    return 0;
}

constexpr CliOption kDeviceOption{.name = "--device",
                                  .value = CliValue::Text,
                                  .valueName = "ID",
                                  .help = "only the recordings of this radio (its device ID)"};
const CliOption kSearchOptions[kRecordFilterOptionCount + 2] = {
    kRecordFilterOptions[0],
    kRecordFilterOptions[1],
    kRecordFilterOptions[2],
    kRecordFilterOptions[3],
    kRecordFilterOptions[4],
    kRecordFilterOptions[5],
    kDeviceOption,
    {.name = "--format",
     .value = CliValue::Choice,
     .valueName = "text|json",
     .choices = "text|json",
     .help = "json: one JSON object a line"}};
const CliOption kVerifyOptions[] = {
    kDeviceOption,
    {.name = "--all-hosts",
     .help = "also the files that other PCs exported into a shared archive"}};
const CliOption kStatsOptions[] = {{.name = "--stale-days",
                                    .value = CliValue::Integer,
                                    .valueName = "N",
                                    .min = 0,
                                    .max = 100000,
                                    .help = "list the radios not exported for N days"}};
const CliArgument kImportArguments[] = {
    {.name = "DIR...", .value = CliValue::Directory, .repeated = true}};

const CliCommand kSearch{
    .name = "search",
    .summary = "print the archived recordings of every radio that pass the filters, in time "
               "order,\none `recording` line (or JSON object) each",
    .options = kSearchOptions,
    .run = RunSearch};
const CliCommand kVerify{.name = "verify",
                         .summary = "hash every archived recording file again; a `missing` or "
                                    "`changed` line per bad\nfile, a count; status 1 when any is "
                                    "bad",
                         .options = kVerifyOptions,
                         .run = RunVerify};
const CliCommand kImport{.name = "import",
                         .summary = "index exports made before the archive or elsewhere (a device "
                                    "folder with its .qvx,\nor a folder of such), copying nothing",
                         .arguments = kImportArguments,
                         .run = RunImport};
const CliCommand kStats{.name = "stats",
                        .summary = "radios, recordings, bytes and each radio's last export",
                        .options = kStatsOptions,
                        .run = RunStats};
const CliCommand* const kSubcommands[] = {&kSearch, &kVerify, &kImport, &kStats};

} // namespace

extern const CliCommand kArchiveCommand{
    .name = "archive",
    .summary = "search, verify, import into and count the archive of every radio's exports\n"
               "(archive.sqlite, or the PostgreSQL archive of [archive] database=)",
    .subcommands = kSubcommands};
