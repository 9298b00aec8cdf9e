#pragma once

#include "ArchiveTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Exports on their way into the archive. Each is written here, beside the archive database,
// before the archive's transaction and removed once it has committed; what the archive could not
// take (a server gone, a locked file) waits here and goes in at the next start.
class ArchiveSpool {
  public:
    explicit ArchiveSpool(const QString& programDir);

    QString Dir() const { return m_dir; }
    // Writes the file that holds the export until it is indexed (its path to file).
    bool Put(const ArchiveExport& exported, QString* file, QString* error = nullptr) const;
    void Remove(const QString& file) const;
    // The waiting files, oldest first.
    QStringList Pending() const;
    // Reads a waiting file; false for one that is not an export this program wrote.
    static bool Read(const QString& file, ArchiveExport& exported);

    static QByteArray ToJson(const ArchiveExport& exported);
    static bool FromJson(const QByteArray& json, ArchiveExport& exported);

  private:
    QString m_dir;
};
