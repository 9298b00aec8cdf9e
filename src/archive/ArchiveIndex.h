#pragma once

#include "ArchiveStore.h"

#include <QString>
#include <QStringList>
#include <memory>

// The archive of a program directory, as setting.ini names it:
//
//   [archive]
//   database=                          archive.sqlite in the program's data folder (the default;
//                                      the program directory itself, unless installed)
//   database=postgresql://HOST/DB      a shared PostgreSQL archive (a libpq connection URI)
//
// A password never comes from setting.ini: libpq takes it from ~/.pgpass or the environment.
// A setting that holds one is refused, and no message shows it.
class ArchiveIndex {
  public:
    static constexpr int kBusyMs = 10000; // how long a writer waits for another one

    // The store the settings name, opened and migrated, with the exports that could not be
    // indexed before caught up (notes say so). Null with error when the archive cannot be used.
    static std::unique_ptr<ArchiveStore> Open(const QString& programDir, QStringList& notes,
                                              QString* error);
    // The store the settings name, not yet opened; null with error for a setting that is wrong.
    static std::unique_ptr<ArchiveStore> Configured(const QString& programDir, QString* error);
    // Indexes one export. It waits in the spool first, so when the archive cannot take it now
    // (false, error says why) it goes in at the next start; the export's files are not touched
    // either way.
    static bool IndexExport(const QString& programDir, const ArchiveExport& exported,
                            QStringList& notes, QString* error);
    // Adds what waits in the spool to an open store (all but the file except).
    static bool CatchUp(ArchiveStore& store, const QString& programDir, QStringList& notes,
                        QString* error, const QString& except = {});

    static QString SqlitePath(const QString& programDir);
    // A new export's uid.
    static QString NewUid();
};
