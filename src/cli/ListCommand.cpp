#include "CliCommand.h"
#include "RecordFilterOptions.h"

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

int RunList(CliContext& ctx, const CliArgs& args) {
    const QString path = args.Argument(0);
    RecordFilter filter = RecordFilterOf(args);
    if (!ResolveListTexts(ctx, QStringLiteral("list"), filter))
        return 2;

    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        ctx.err << "quorvane-cli list: cannot open \"" << path
                << "\": " << (info.exists() ? "not a readable file" : "no such file") << Qt::endl;
        return 1;
    }
    if (!IsCatalogueFile(path)) {
        ctx.err << "quorvane-cli list: \"" << path << "\" is not a catalogue file (.qvx)"
                << Qt::endl;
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

const CliArgument kArguments[] = {{.name = "FILE.qvx", .extensions = "qvx"}};

} // namespace

extern const CliCommand kListCommand{
    .name = "list",
    .summary = "print the radio information, folders and recordings of a catalogue file",
    .options = kRecordFilterOptions,
    .arguments = kArguments,
    .run = RunList};
