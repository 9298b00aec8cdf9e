#include "CliCommand.h"

#include "app/BuiltinLanguage.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/RecordFilter.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <memory>

bool ParseTimeName(const QString& text, uint64_t& value) {
    if (text.size() != 14)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    // A bound no clock can show (month 13, 24 o'clock) is a typing error, not an empty range.
    if (!QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd")).isValid() ||
        !QTime::fromString(text.mid(8), QStringLiteral("HHmmss")).isValid())
        return false;
    value = text.toULongLong();
    return true;
}

namespace {

void PrintRow(QTextStream& out, size_t number, const RecordTable& table, size_t record) {
    out << "record\t" << number;
    for (int c = 0; c < RecordTable::kColumns; ++c)
        out << '\t' << EscapeField(table.Text(record, c));
    out << '\n';
}

// The list's text, in the language in use, for what the operator typed after option: a text of
// the list in English or in the language in use, in any case. The catalogue rows carry the texts
// of the language in use, so the filter must too; a script written in English keeps working
// whichever language the window was last switched to. Anything else is a usage error that names
// the accepted texts.
bool ResolveListText(CliContext& ctx, const char* option, const QString& section,
                     std::optional<QString>& value) {
    if (!value)
        return true;
    IniFile english;
    english.Parse(BuiltinEnglishLanguage());
    const QStringList current = theLanguage.GetIndexedList(section);
    QStringList accepted;
    for (int i = 0; i < current.size(); ++i) {
        const QString englishText = english.GetString(section, QString::number(i));
        for (const QString& text : {englishText, current[i]}) {
            if (!text.isEmpty() && text.compare(*value, Qt::CaseInsensitive) == 0) {
                value = current[i];
                return true;
            }
        }
        accepted << (englishText.isEmpty() || englishText == current[i]
                         ? current[i]
                         : englishText + QStringLiteral(" | ") + current[i]);
    }
    ctx.err << "quorvane-cli list: " << option
            << " takes one of: " << accepted.join(QStringLiteral(", ")) << " (any case), not \""
            << *value << "\"" << Qt::endl;
    return false;
}

// The filter the options name; the time bound not given is open.
RecordFilter FilterOf(const CliArgs& args) {
    RecordFilter filter;
    if (args.Has("--from") || args.Has("--to"))
        filter.time = RecordFilter::TimeRange{args.Value("--from").toULongLong(),
                                              args.Has("--to") ? args.Value("--to").toULongLong()
                                                               : UINT64_MAX};
    const auto optional = [&](const char* option) {
        return args.Has(option) ? std::optional<QString>(args.Value(option)) : std::nullopt;
    };
    filter.direction = optional("--direction");
    filter.callType = optional("--call-type");
    filter.destinationId = optional("--destination");
    filter.sourceId = optional("--source");
    return filter;
}

int RunList(CliContext& ctx, const CliArgs& args) {
    const QString path = args.Argument(0);
    RecordFilter filter = FilterOf(args);
    if (!ResolveListText(ctx, "--direction", QStringLiteral("RXTX"), filter.direction) ||
        !ResolveListText(ctx, "--call-type", QStringLiteral("CallType"), filter.callType))
        return 2;

    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        ctx.err << "quorvane-cli list: cannot open \"" << path
                << "\": " << (info.exists() ? "not a readable file" : "no such file") << Qt::endl;
        return 1;
    }

    auto image = std::make_unique<CatalogueImage>();
    RecordTable table;
    const bool opened = ReadCatalogueRows(
        *image, path, RecordListTexts::FromLanguage(theLanguage), table,
        [&] { PrintInformation(ctx.out, *image); },
        [&] {
            for (uint32_t slot : image->FolderListSlots())
                ctx.out << "folder\t" << EscapeField(image->GetFolderName(slot)) << '\n';
        });
    if (!opened) {
        ctx.err << "quorvane-cli list: cannot open \"" << path << "\"" << Qt::endl;
        return 1;
    }
    // Typed identifiers are compared as the window compares them, padded for a DMR radio.
    const RadioInfo::Family family = RadioInfo::GetFamily(image->m_radioInfo);
    for (std::optional<QString>* id : {&filter.destinationId, &filter.sourceId}) {
        if (*id)
            **id = TypedIdText(**id, family);
    }
    const auto kept = ApplyRecordFilter(table, filter);
    size_t number = 0;
    for (uint32_t r : *kept)
        PrintRow(ctx.out, ++number, table, r);
    ctx.out.flush();
    return 0;
}

const CliOption kOptions[] = {
    {.name = "--from",
     .value = CliValue::TimeName,
     .valueName = "YYYYMMDDhhmmss",
     .help = "recordings from this time on"},
    {.name = "--to",
     .value = CliValue::TimeName,
     .valueName = "YYYYMMDDhhmmss",
     .help = "recordings up to this time"},
    {.name = "--direction",
     .value = CliValue::Text,
     .valueName = "TEXT",
     .help = "the direction's text (Receive, Send) in English or the language in use"},
    {.name = "--call-type",
     .value = CliValue::Text,
     .valueName = "TEXT",
     .help = "the call type's text in English or the language in use"},
    {.name = "--destination",
     .value = CliValue::Text,
     .valueName = "ID",
     .help = "the destination ID"},
    {.name = "--source", .value = CliValue::Text, .valueName = "ID", .help = "the source ID"},
};
const CliArgument kArguments[] = {{.name = "FILE.qvx", .extensions = "qvx"}};

} // namespace

extern const CliCommand kListCommand{
    .name = "list",
    .summary = "print the radio information, folders and recordings of a catalogue file",
    .options = kOptions,
    .arguments = kArguments,
    .run = RunList};
