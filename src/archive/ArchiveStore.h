#pragma once

#include "ArchiveDatabase.h"
#include "ArchiveTypes.h"

#include <functional>
#include <memory>

// The archive index: which radios were exported when, by whom, and every recording file they
// brought with its SHA-256. The recordings stay files; the index only points at them.
//
// One schema serves SQLite and PostgreSQL. It carries its version; Open() creates it in an
// empty database, brings an older one up to date, and refuses (without a change) a database
// written by a newer program or one that holds another program's tables. The audit table is
// append-only: the database itself refuses to change or delete its rows.
class ArchiveStore {
  public:
    static constexpr int kSchemaVersion = 1;
    using RowCallback = std::function<bool(const ArchiveRow&)>; // false stops the search

    explicit ArchiveStore(std::unique_ptr<ArchiveDatabase> database);

    // Connects and migrates. False with errorString() when the archive cannot be used.
    bool Open();
    QString errorString() const { return m_error; }
    ArchiveDatabase::Failure Failure() const { return m_failure; }
    QString Location() const { return m_db->Location(); }
    ArchiveDatabase::Engine Engine() const { return m_db->Kind(); }

    // One transaction: the radio, the export, its recordings (a recording already indexed with
    // the same path and SHA-256 is kept as it was) and the export's audit line. An export
    // whose uid is already indexed is not indexed again. added (when given) receives how many
    // recordings were new to the archive.
    bool RecordExport(const ArchiveExport& exported, uint64_t* added = nullptr);
    bool AddAudit(const ArchiveAudit& entry, const ArchiveActor& actor);

    // The recordings that pass the filter, in time order (then in the order they were indexed),
    // after the cursor when given; limit 0 means all. Rows are handed over as they are read.
    bool Search(const ArchiveFilter& filter, const RowCallback& row,
                std::optional<ArchiveCursor> after = std::nullopt, int limit = 0);
    bool Stats(ArchiveStats& stats);
    // The audit lines, oldest first.
    bool Audit(const std::function<void(const ArchiveAudit&, const QString& at)>& line);

  private:
    bool Fail(const QString& what);
    bool CreateSchema();
    bool ReadVersion(int& version, bool& hasTables);
    bool RecordExportOnce(const ArchiveExport& exported, uint64_t* added);
    bool InsertRecordings(int64_t radio, int64_t exportId, const QString& family,
                          std::vector<const ArchiveRecording*> recordings, uint64_t& added);
    bool SearchPage(const ArchiveFilter& filter, const RowCallback& row,
                    std::optional<ArchiveCursor> after, int limit, int& delivered,
                    ArchiveCursor& last);
    bool InsertAudit(const ArchiveAudit& entry, const ArchiveActor& actor, const QString& at);

    std::unique_ptr<ArchiveDatabase> m_db;
    QString m_error;
    ArchiveDatabase::Failure m_failure = ArchiveDatabase::Failure::None;
};

// The time now as the archive writes it: ISO 8601 in UTC with milliseconds.
QString ArchiveNow();
