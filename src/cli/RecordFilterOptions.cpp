#include "RecordFilterOptions.h"

#include "app/BuiltinLanguage.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"

const CliOption kRecordFilterOptions[kRecordFilterOptionCount] = {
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

namespace {

// The list's text, in the language in use, for what the operator typed after option: a text of
// the list in English or in the language in use, in any case. The catalogue rows carry the texts
// of the language in use, so the filter must too; a script written in English keeps working
// whichever language the window was last switched to. Anything else is a usage error that names
// the accepted texts.
bool ResolveListText(CliContext& ctx, const QString& command, const char* option,
                     const QString& section, std::optional<QString>& value) {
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
    ctx.err << "quorvane-cli " << command << ": " << option
            << " takes one of: " << accepted.join(QStringLiteral(", ")) << " (any case), not \""
            << *value << "\"" << Qt::endl;
    return false;
}

} // namespace

RecordFilter RecordFilterOf(const CliArgs& args) {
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

bool ResolveListTexts(CliContext& ctx, const QString& command, RecordFilter& filter) {
    return ResolveListText(ctx, command, "--direction", QStringLiteral("RXTX"), filter.direction) &&
           ResolveListText(ctx, command, "--call-type", QStringLiteral("CallType"),
                           filter.callType);
}
