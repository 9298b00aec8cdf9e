#include "ExportManifest.h"

#include "app/AtomicFile.h"
#include "app/RegularFile.h"

#include <QDir>

namespace {

// Far beyond the manifest of the largest catalogue (a line of about 100 bytes per recording).
constexpr qint64 kMaxManifestBytes = qint64(128) << 20;

} // namespace

QString ManifestPath(const QString& exportDir, const QString& safeDeviceId) {
    return QDir(exportDir).filePath(safeDeviceId + QStringLiteral(".sha256"));
}

bool WriteExportManifest(const QString& path, const std::vector<ManifestLine>& lines,
                         QString* error) {
    QByteArray text;
    text.reserve(qsizetype(lines.size()) * 100);
    for (const ManifestLine& line : lines) {
        // The names are safe path components: no backslash and no line break, so no line needs
        // sha256sum's escaped form.
        text += line.sha256.toHex();
        text += "  ";
        text += line.relativePath.toUtf8();
        text += '\n';
    }
    QByteArray earlier;
    if (ReadRegularFile(path, kMaxManifestBytes, earlier) && earlier == text)
        return true;
    return AtomicFile::WriteWhole(path, text, error);
}

QHash<QString, QByteArray> ReadExportManifest(const QString& path) {
    QHash<QString, QByteArray> hashes;
    QByteArray text;
    if (!ReadRegularFile(path, kMaxManifestBytes, text, nullptr))
        return hashes;
    for (const QByteArray& line : text.split('\n')) {
        if (line.size() < 67 || line.at(64) != ' ' || (line.at(65) != ' ' && line.at(65) != '*'))
            continue;
        const QByteArray hex = line.left(64);
        const QByteArray raw = QByteArray::fromHex(hex);
        if (raw.size() != 32 || raw.toHex() != hex.toLower())
            continue;
        hashes.insert(QString::fromUtf8(line.mid(66)), raw);
    }
    return hashes;
}
