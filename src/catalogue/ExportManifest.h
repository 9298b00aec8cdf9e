#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

// The SHA-256 manifest beside a catalogue, in the form `sha256sum` writes and checks: one line
// per recording, 64 lower-case hex digits, two spaces, the file's path relative to the export
// directory ("<folder>/<file name>"). So `cd <export dir> && sha256sum -c <device ID>.sha256`
// checks an export without this program.
struct ManifestLine {
    QByteArray sha256; // 32 raw bytes
    QString relativePath;
};

QString ManifestPath(const QString& exportDir, const QString& safeDeviceId);
// Written whole, or not at all (the earlier manifest then stays); a manifest already there with
// these very lines is left as it was. error: "path: reason".
bool WriteExportManifest(const QString& path, const std::vector<ManifestLine>& lines,
                         QString* error = nullptr);
// The manifest's lines by relative path (raw 32-byte hashes). Lines that are not of the form
// above are skipped; a missing or unreadable file gives an empty map.
QHash<QString, QByteArray> ReadExportManifest(const QString& path);
