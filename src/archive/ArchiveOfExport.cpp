#include "ArchiveOfExport.h"

#include "ArchiveIndex.h"
#include "catalogue/CatalogueImage.h"

#include <QDir>
#include <memory>

ArchiveExport ArchiveExportOf(const CatalogueImage& image, const ExportReport& report,
                              const QString& programDir, const QString& via,
                              const QString& startedAt) {
    ArchiveExport e;
    e.uid = ArchiveIndex::NewUid();
    e.radio = {report.deviceId.isEmpty() ? image.GetDeviceId() : report.deviceId,
               image.GetModelFamily(),
               image.GetModelName(),
               image.GetSerialNumber(),
               image.GetMcuVersion(),
               image.GetLocalRadioId()};
    e.actor = ArchiveActor::Current();
    e.startedAt = startedAt;
    e.endedAt = ArchiveNow();
    e.via = via;
    switch (report.outcome) {
    case ExportOutcome::Complete:
        e.outcome = ArchiveExport::Outcome::Complete;
        break;
    case ExportOutcome::Stopped:
        e.outcome = ArchiveExport::Outcome::Stopped;
        break;
    case ExportOutcome::Failed:
        e.outcome = ArchiveExport::Outcome::Failed;
        break;
    }
    e.listed = report.listed;
    e.directory = QDir(programDir).relativeFilePath(report.exportDir);
    const RecordDecoder decoder = image.Decoder();
    for (const ExportedRecording& r : report.recordings) {
        const std::span<const uint8_t> header(r.header);
        // The time name as the record list shows it: the file's name, with its copy suffix.
        e.recordings.push_back({r.folder, r.fileName, decoder.GetRecordText(header),
                                decoder.GetDurationText(header), header[61],
                                decoder.GetCallType(header), decoder.GetDestinationId(header),
                                decoder.GetSourceId(header), r.relativePath, r.size,
                                QString::fromLatin1(r.sha256.toHex())});
    }
    return e;
}

bool IndexEndedExport(const QString& programDir, const CatalogueImage& image,
                      const ExportReport& report, ExportResult result, const QString& via,
                      const QString& startedAt, QStringList& notes, QString* error) {
    if (result == ExportResult::NoDeviceId || result == ExportResult::NothingChecked ||
        result == ExportResult::AlreadyRunning)
        return true;
    return ArchiveIndex::IndexExport(
        programDir, ArchiveExportOf(image, report, programDir, via, startedAt), notes, error);
}

bool IndexEndedExport(const QString& programDir, const ExportReport& report, ExportResult result,
                      const QString& via, const QString& startedAt, QStringList& notes,
                      QString* error) {
    auto image = std::make_unique<CatalogueImage>();
    // The information block is all that is wanted: the first entry ends the read.
    image->ReadCatalogueFile(report.cataloguePath, {{}, {}, [](const QString&) { return true; }});
    return IndexEndedExport(programDir, *image, report, result, via, startedAt, notes, error);
}
