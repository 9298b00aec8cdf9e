#include "CliContext.h"

#include "app/BuiltinLanguage.h"
#include "app/IniFile.h"
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueImage.h"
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

} // namespace

int RunList(CliContext& ctx, const QStringList& args) {
    QString path;
    RecordFilter filter;
    RecordFilter::TimeRange range{0, UINT64_MAX};
    bool timeSet = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a.startsWith(QLatin1String("--"))) {
            const auto value = next();
            if (!value) {
                ctx.err << "quorvane-cli list: " << a << " needs a value" << Qt::endl;
                return 2;
            }
            if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
                uint64_t t = 0;
                if (!ParseTimeName(*value, t)) {
                    ctx.err << "quorvane-cli list: " << a << " takes YYYYMMDDhhmmss, not \""
                            << *value << "\"" << Qt::endl;
                    return 2;
                }
                (a == QLatin1String("--from") ? range.start : range.end) = t;
                timeSet = true;
            } else if (a == QLatin1String("--direction")) {
                filter.direction = *value;
            } else if (a == QLatin1String("--call-type")) {
                filter.callType = *value;
            } else if (a == QLatin1String("--destination")) {
                filter.destinationId = *value;
            } else if (a == QLatin1String("--source")) {
                filter.sourceId = *value;
            } else {
                ctx.err << "quorvane-cli list: unknown option " << a << Qt::endl;
                return 2;
            }
        } else if (path.isEmpty()) {
            path = a;
        } else {
            ctx.err << "quorvane-cli list: one file only" << Qt::endl;
            return 2;
        }
    }
    if (timeSet)
        filter.time = range;
    if (path.isEmpty()) {
        ctx.err << "quorvane-cli list: name a .qvx file" << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;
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
