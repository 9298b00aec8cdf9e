#include "ArchiveImporter.h"

#include "catalogue/CatalogueRows.h"
#include "catalogue/ExportManifest.h"
#include "catalogue/RecordingFile.h"
#include "catalogue/WavPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {

QString CatalogueOf(const QString& deviceDir) {
    const QDir dir(deviceDir);
    return dir.filePath(dir.dirName() + QStringLiteral(".qvx"));
}

bool IsDeviceFolder(const QString& dir) {
    return QFileInfo(CatalogueOf(dir)).isFile();
}

// The recordings of one catalogue as the archive keeps them, each file hashed as it lies, and
// the manifest and identity of the import that they make.
struct Collected {
    const QDir& home;
    const QString& deviceDir;
    const std::function<void(const QString&)>& missing;
    std::vector<ArchiveRecording>& recordings;
    std::vector<ManifestLine> manifest;
    QCryptographicHash uid{QCryptographicHash::Sha256};
    uint64_t listed = 0;
    const RecordListTexts texts{}; // direction and call type are kept as numbers

    void Add(const RecordDecoder& decoder, std::span<const uint8_t> header, const QString& folder,
             uint32_t copy) {
        RecordTable::Row row;
        if (!MakeRecordRow(decoder, header, folder, texts, row, copy))
            return;
        ++listed;
        const QString path = RecordingPath(deviceDir, folder, row[RecordTable::ColTimeName]);
        const QString relative = home.relativeFilePath(path);
        uint64_t size = 0;
        const QByteArray digest = HashRegularFile(path, &size);
        if (digest.isEmpty()) {
            missing(relative);
            return;
        }
        recordings.push_back({row[RecordTable::ColFolder], row[RecordTable::ColTimeName],
                              row[RecordTable::ColText], row[RecordTable::ColDuration], header[61],
                              decoder.GetCallType(header), row[RecordTable::ColDestination],
                              row[RecordTable::ColSource], relative, size,
                              QString::fromLatin1(digest.toHex())});
        manifest.push_back({digest, QDir(deviceDir).relativeFilePath(path)});
        uid.addData(relative.toUtf8());
        uid.addData(digest);
    }
};

} // namespace

QStringList ArchiveImporter::DeviceFolders(const QString& dir) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    if (IsDeviceFolder(clean))
        return {clean};
    QStringList folders;
    const QDir parent(clean);
    for (const QString& name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString child = parent.filePath(name);
        if (!QFileInfo(child).isSymLink() && IsDeviceFolder(child))
            folders << child;
    }
    return folders;
}

bool ArchiveImporter::Import(ArchiveStore& store, const QString& programDir,
                             const QStringList& dirs, const Events& events, QString* error) {
    bool allImported = true;
    for (const QString& dir : dirs) {
        if (!QFileInfo(dir).isDir()) {
            events.refused(dir, QStringLiteral("no such folder"));
            allImported = false;
            continue;
        }
        const QStringList devices = DeviceFolders(dir);
        if (devices.isEmpty()) {
            events.refused(dir, QStringLiteral("it holds no <device ID>.qvx catalogue, nor "
                                               "folders that do"));
            allImported = false;
            continue;
        }
        for (const QString& device : devices) {
            if (!ImportDevice(store, programDir, device, events, error))
                return false;
        }
    }
    return allImported;
}

bool ArchiveImporter::ImportDevice(ArchiveStore& store, const QString& programDir,
                                   const QString& deviceDir, const Events& events, QString* error) {
    const QString catalogue = CatalogueOf(deviceDir);
    const QDir home(programDir);
    auto image = std::make_unique<CatalogueImage>();
    ArchiveExport e;
    Collected collected{home, deviceDir, events.missing, e.recordings, {}};
    RecordDecoder decoder(image->m_radioInfo);
    const bool read = image->ReadCatalogueFile(
        catalogue, {[&] { decoder = image->Decoder(); },
                    {},
                    [&](const QString& folder) {
                        collected.Add(decoder, image->Header(), folder, image->m_nEntryCopy);
                        return false;
                    }});
    if (!read) {
        events.refused(deviceDir, QStringLiteral("cannot read %1").arg(catalogue));
        return true;
    }
    const QString deviceId = image->GetDeviceId();
    e.radio = {deviceId,
               image->GetModelFamily(),
               image->GetModelName(),
               image->GetSerialNumber(),
               image->GetMcuVersion(),
               image->GetLocalRadioId()};
    if (deviceId.isEmpty()) {
        events.refused(deviceDir, QStringLiteral("%1 names no device ID").arg(catalogue));
        return true;
    }
    // The same catalogue with the same files imported again is the same export.
    QFile qvx(catalogue);
    if (qvx.open(QIODevice::ReadOnly))
        collected.uid.addData(&qvx);
    e.uid = QStringLiteral("import-") + QString::fromLatin1(collected.uid.result().toHex());
    e.actor = ArchiveActor::Current();
    // The catalogue's time is when that export ended, as near as anything can tell now.
    e.endedAt = QFileInfo(catalogue).lastModified().toUTC().toString(Qt::ISODateWithMs);
    e.startedAt = e.endedAt;
    e.via = QStringLiteral("import");
    e.listed = collected.listed;
    e.directory = home.relativeFilePath(deviceDir);

    Imported result{deviceId, e.directory, collected.listed, e.recordings.size(), 0, {}};
    const QString manifestPath = ManifestPath(deviceDir, QDir(deviceDir).dirName());
    if (!QFileInfo::exists(manifestPath) && !QFileInfo(manifestPath).isSymLink()) {
        QString why;
        if (!WriteExportManifest(manifestPath, collected.manifest, &why)) {
            events.refused(deviceDir, QStringLiteral("cannot write the manifest: %1").arg(why));
        } else {
            result.manifest = home.relativeFilePath(manifestPath);
        }
    }
    if (!store.RecordExport(e, &result.added)) {
        if (error)
            *error = store.errorString();
        return false;
    }
    events.imported(result);
    return true;
}
