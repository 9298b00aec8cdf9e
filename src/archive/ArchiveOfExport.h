#pragma once

#include "ArchiveTypes.h"
#include "catalogue/Exporter.h"

#include <QStringList>

class CatalogueImage;

// What the archive records of an export that has just ended: the radio of the image, the
// report's recordings with their files' SHA-256, who ran it and how it ended. via names the
// caller: "window", "export" or "dock".
ArchiveExport ArchiveExportOf(const CatalogueImage& image, const ExportReport& report,
                              const QString& programDir, const QString& via,
                              const QString& startedAt);

// Indexes an export that wrote something (one refused before it began is no export). False
// with the reason, for the caller to show, when the archive could not take it now: the export
// then waits beside the program's files and goes in at the next start. notes: what the opening
// of the archive had to say (exports caught up).
bool IndexEndedExport(const QString& programDir, const CatalogueImage& image,
                      const ExportReport& report, ExportResult result, const QString& via,
                      const QString& startedAt, QStringList& notes, QString* error);

// The same for a caller that holds only the report (the docking station): the radio's
// identity is read from the catalogue the export wrote.
bool IndexEndedExport(const QString& programDir, const ExportReport& report, ExportResult result,
                      const QString& via, const QString& startedAt, QStringList& notes,
                      QString* error);
