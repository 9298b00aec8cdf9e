#include "CliCatalogue.h"

#include "app/LoadLanguage.h"

#include <QFileInfo>
#include <algorithm>

int TickedCatalogue::Open(CliContext& ctx, const QString& command, const CliArgs& args) {
    const QString path = args.Argument(0);
    if (QFileInfo(path).isFile() && QFileInfo(path).isReadable() && !IsCatalogueFile(path)) {
        ctx.err << "quorvane-cli " << command << ": \"" << path
                << "\" is not a catalogue file (.qvx)" << Qt::endl;
        return 1;
    }
    if (!QFileInfo(path).isFile() ||
        !ReadCatalogueRows(*image, path, RecordListTexts::FromLanguage(theLanguage), rows)) {
        ctx.err << "quorvane-cli " << command << ": cannot open \"" << path << "\"" << Qt::endl;
        return 1;
    }
    QString error;
    ticked = args.Has("--rows") ? ParseRows(args.Value("--rows"), int(rows.Size()), &error)
                                : std::vector<bool>(rows.Size(), true);
    if (!error.isEmpty()) {
        ctx.err << "quorvane-cli " << command << ": " << error << Qt::endl;
        return 2;
    }
    return 0;
}

int TickedCatalogue::TickedCount() const {
    return int(std::count(ticked.begin(), ticked.end(), true));
}

QString TickedCatalogue::TimeName(int row) const {
    return EscapeField(rows.Text(size_t(row), RecordTable::ColTimeName));
}

WavConverter::Decode DecodeIn(const QString& appDir) {
    return [appDir](const QString& wav, const QString& recording, const QString& timeName,
                    const std::function<bool()>& stop, DecodeStream& stream) {
        return DecodeToWav(appDir, wav, recording, timeName, stop, &stream);
    };
}
