/*
 * Writes exports into a SQL index of radios, exports, recordings and audit lines, and reads them
 * back. Open has to succeed first: it connects, decides from the tables present whether the
 * database is an archive, and creates the schema if there is none. RecordExport then runs one
 * transaction per export and repeats it after a conflict, while Search reads page after page with
 * a cursor. Statements get their values through Params, never as text inside the SQL. Public calls
 * that fail leave a message and a failure kind, set by Fail or, for a refused database, by Open
 * itself.
 */
#include "ArchiveStore.h"

#include "ArchiveSchema.h"
#include "catalogue/RecordFilter.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// Counts the attempts in total, the first one included.
constexpr int kRetries = 5;         // a transaction that lost a deadlock or a race runs again
// A recording takes 15 parameters, so a full batch has 64 x 15 = 960, below the 999 that older
// SQLite builds allow by default. A new column has to be weighed against this.
constexpr size_t kInsertBatch = 64; // recordings per INSERT: few round trips, few parameters
constexpr int kSearchPage = 2000;   // rows per page of a long search

const QStringList kTables = {QStringLiteral("archive_schema"), QStringLiteral("radios"),
                             QStringLiteral("exports"), QStringLiteral("recordings"),
                             QStringLiteral("audit")};

// SQL integers are signed, so a value above 2^63-1 is held at that maximum. A plain cast would
// turn the largest uint64_t into -1, and a time range with that as its open end would match
// nothing.
int64_t Clamp(uint64_t v) {
    return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                             : int64_t(v);
}

// Parameters of one statement, numbered as they are added.
class Params {
  public:
    explicit Params(const ArchiveDatabase& db) : m_db(db) {}
    // The first value gets number 1. The returned placeholder belongs to the value just added, so
    // calls to Add inside one argument list may run in any order and each value still meets its
    // own mark.
    QString Add(SqlValue v) {
        m_values.push_back(std::move(v));
        return m_db.Placeholder(int(m_values.size()));
    }
    const std::vector<SqlValue>& Values() const { return m_values; }

  private:
    // Held by reference, so a Params must not outlive the database; here they are locals of one
    // statement.
    const ArchiveDatabase& m_db;
    std::vector<SqlValue> m_values;
};

// A condition on an identifier column: each recording's own text against what its radio's
// family makes of the typed identifier, as the record list compares them.
QString IdCondition(Params& p, const QString& column, const QString& typed) {
    // The typed text is padded as for a DMR radio, since one search can cover radios of several
    // families and the family is known only per row.
    const QString padded = TypedIdText(typed, RadioInfo::Family::Dmr);
    // Padding changed nothing, so both families look for the same text and one comparison will do.
    if (padded == typed)
        return QStringLiteral("%1 = %2").arg(column, p.Add(typed));
    const QString a = p.Add(padded);
    const QString b = p.Add(typed);
    // The CASE alone decides: a DMR row has to equal the padded text, any other row the typed one.
    // The IN follows from it and drops no further rows, but it is a form that an index on the
    // column can serve. Both placeholders appear twice while their values are bound once. The
    // alias r must be the recordings table in the query around it.
    return QStringLiteral("%1 IN (%2, %3) AND %1 = CASE WHEN r.family = 'DMR' THEN %2 ELSE %3 END")
        .arg(column, a, b);
}

QString NumberSet(Params& p, const QString& column, const std::vector<int>& values) {
    // An empty set matches no row, unlike an absent filter, which adds no condition at all.
    // PostgreSQL would reject an empty IN () as a syntax error.
    if (values.empty())
        return QStringLiteral("1 = 0");
    QStringList marks;
    for (int v : values)
        marks << p.Add(int64_t(v));
    return QStringLiteral("%1 IN (%2)").arg(column, marks.join(QStringLiteral(", ")));
}

} // namespace

QString ArchiveNow() {
    // Texts of this form have a fixed width and one time zone, so comparing them as text compares
    // the times. The first_seen and last_seen rules and the max(ended_at) in Stats rely on that.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString ArchiveExport::OutcomeText(Outcome outcome) {
    // These words are stored in the database and in the spool files, and Stats compares with
    // 'complete' in its SQL, so changing one would orphan the data already written.
    switch (outcome) {
    case Outcome::Complete:
        return QStringLiteral("complete");
    case Outcome::Stopped:
        return QStringLiteral("stopped");
    case Outcome::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<ArchiveExport::Outcome> ArchiveExport::OutcomeFrom(const QString& text) {
    // Searches through OutcomeText, so the two directions cannot drift apart; a new outcome has to
    // be added to this list too. The match is exact, and an unknown word gives nullopt, which
    // makes the spool refuse the file.
    for (Outcome o : {Outcome::Complete, Outcome::Stopped, Outcome::Failed})
        if (text == OutcomeText(o))
            return o;
    return std::nullopt;
}

ArchiveStore::ArchiveStore(std::unique_ptr<ArchiveDatabase> database) : m_db(std::move(database)) {}

// Takes the kind and text of the failure from the database, so it belongs right after the call
// that failed. It returns false so that callers can return its result directly.
bool ArchiveStore::Fail(const QString& what) {
    m_failure = m_db->LastFailure();
    QString reason = m_db->errorString();
    switch (m_failure) {
    case ArchiveDatabase::Failure::Busy:
        reason = QStringLiteral("another program holds it locked (%1)").arg(reason);
        break;
    case ArchiveDatabase::Failure::NotADatabase:
        reason = QStringLiteral("it is not an archive database, or it is damaged (%1)").arg(reason);
        break;
    case ArchiveDatabase::Failure::ReadOnly:
        reason = QStringLiteral("it cannot be written (%1)").arg(reason);
        break;
    default:
        break;
    }
    m_error = QStringLiteral("%1 %2: %3").arg(what, m_db->Location(), reason);
    return false;
}

// Gives Open three cases to tell apart: a version above 0 is an archive, version 0 without tables
// is a new database, and version 0 with tables belongs to someone else. False means that a query
// failed.
bool ArchiveStore::ReadVersion(int& version, bool& hasTables) {
    const QString tables =
        m_db->Kind() == ArchiveDatabase::Engine::Sqlite
            ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
            : QStringLiteral("SELECT table_name FROM information_schema.tables "
                             "WHERE table_schema = current_schema()");
    // In PostgreSQL these are the names of the current schema alone, which is where unqualified
    // table names are created.
    QSet<QString> names;
    if (!m_db->Query(tables, {}, [&](const SqlRow& r) {
            names.insert(r.Text(0));
            return true;
        }))
        return false;
    version = 0;
    hasTables = !names.isEmpty();
    // A database holding just a table "orders" is refused in SQLite but accepted in PostgreSQL.
    // One with a table "radios" and no archive_schema is refused in both, since creating the
    // schema would collide with it.
    if (!names.contains(QLatin1String(kArchiveVersionTable))) {
        // Another program's tables beside ours would be read as an archive; PostgreSQL databases
        // are often shared, so there only the archive's own names count.
        if (m_db->Kind() == ArchiveDatabase::Engine::Postgres)
            hasTables = std::any_of(kTables.begin(), kTables.end(),
                                    [&](const QString& t) { return names.contains(t); });
        return true;
    }
    return m_db->Query(QStringLiteral("SELECT max(version) FROM archive_schema"), {},
                       [&](const SqlRow& r) {
                           version = int(r.Int(0));
                           return true;
                       });
}

// The order matters: connect, read the version, refuse what is not ours, and only then change
// settings or create tables.
bool ArchiveStore::Open() {
    m_error.clear();
    m_failure = ArchiveDatabase::Failure::None;
    if (!m_db->Connect())
        return Fail(QStringLiteral("cannot open the archive"));
    int version = 0;
    bool hasTables = false;
    if (!ReadVersion(version, hasTables))
        return Fail(QStringLiteral("cannot read the archive"));
    if (version > kSchemaVersion) {
        // The database itself reported no error here, so the kind and the message are set directly
        // instead of through Fail.
        m_failure = ArchiveDatabase::Failure::Other;
        m_error = QStringLiteral("the archive %1 was written by a newer Quorvane (schema version "
                                 "%2; this one knows version %3); it is left as it is")
                      .arg(m_db->Location())
                      .arg(version)
                      .arg(kSchemaVersion);
        return false;
    }
    if (version == 0 && hasTables) {
        m_failure = ArchiveDatabase::Failure::Other;
        m_error = QStringLiteral("%1 holds tables of another program, not a Quorvane archive; it "
                                 "is left as it is")
                      .arg(m_db->Location());
        return false;
    }
    // These settings come before CreateSchema because SQLite ignores foreign_keys inside a
    // transaction and cannot switch to WAL there. foreign_keys holds per connection and has to be
    // set at each opening. FULL syncs the log at each commit, which matters because the spool file
    // is removed once the commit has returned.
    if (m_db->Kind() == ArchiveDatabase::Engine::Sqlite) {
        // Only now that the file is known to be the archive (or empty) is it changed at all.
        if (!m_db->Exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
            !m_db->Exec(QStringLiteral("PRAGMA synchronous = FULL")) ||
            !m_db->Exec(QStringLiteral("PRAGMA foreign_keys = ON")))
            return Fail(QStringLiteral("cannot open the archive"));
    }
    if (version < kSchemaVersion && !CreateSchema())
        return Fail(QStringLiteral("cannot prepare the archive"));
    return true;
}

bool ArchiveStore::CreateSchema() {
    if (!m_db->Begin())
        return false;
    // Two programs starting on a new shared archive at once: the second waits here, then finds
    // the schema made.
    if (m_db->Kind() == ArchiveDatabase::Engine::Postgres &&
        !m_db->Exec(QStringLiteral("SELECT pg_advisory_xact_lock(7271530001)"))) {
        m_db->Rollback();
        return false;
    }
    // Read again inside the transaction: the version Open saw may be out of date if another
    // program made the schema in the meantime. In that case nothing is executed and an empty
    // transaction is committed.
    int version = 0;
    bool hasTables = false;
    if (!ReadVersion(version, hasTables)) {
        m_db->Rollback();
        return false;
    }
    // The advisory lock is bound to the transaction, so the rollback here and the commit below
    // both release it.
    if (version == 0 && !m_db->Exec(ArchiveSchemaV1(*m_db))) {
        m_db->Rollback();
        return false;
    }
    return m_db->Commit();
}

bool ArchiveStore::RecordExport(const ArchiveExport& exported, uint64_t* added) {
    for (int attempt = 1;; ++attempt) {
        // Starts at 0 for each attempt, so rows of an attempt that was rolled back are not
        // counted.
        uint64_t count = 0;
        if (RecordExportOnce(exported, &count)) {
            if (added)
                *added = count;
            return true;
        }
        // RecordExportOnce leaves its transaction open when it fails, and this ends it before the
        // next attempt. The lines below count on LastFailure still telling of the failed statement
        // after the rollback.
        m_db->Rollback();
        // Only a conflict can turn out differently when run again; any other failure is reported
        // at once. The fifth conflict in a row is reported as well.
        if (m_db->LastFailure() != ArchiveDatabase::Failure::Conflict || attempt == kRetries)
            return Fail(QStringLiteral("cannot add the export to the archive"));
    }
}

// One attempt at the whole export. Each step needs the key of the one before: the radio's id goes
// into the export, and both go into the recordings. On false the caller has to roll back.
bool ArchiveStore::RecordExportOnce(const ArchiveExport& e, uint64_t* added) {
    if (!m_db->Begin())
        return false;
    const ArchiveRadio& radio = e.radio;
    Params p(*m_db);
    // Exports can arrive out of order, for instance from the spool. If Tuesday's export is in and
    // Monday's comes later, the radio keeps Tuesday's model and serial while first_seen moves back
    // to Monday. With equal times the newcomer wins. Since a conflict updates the row, RETURNING
    // gives the id for a known radio too.
    const QString sql =
        QStringLiteral(
            "INSERT INTO radios (device_id, family, model, serial, mcu, radio_id, first_seen, "
            "last_seen) VALUES (%1, %2, %3, %4, %5, %6, %7, %8) ON CONFLICT (device_id) DO UPDATE "
            "SET family = CASE WHEN excluded.last_seen >= radios.last_seen THEN excluded.family "
            "ELSE radios.family END, "
            "model = CASE WHEN excluded.last_seen >= radios.last_seen THEN excluded.model ELSE "
            "radios.model END, "
            "serial = CASE WHEN excluded.last_seen >= radios.last_seen THEN excluded.serial ELSE "
            "radios.serial END, "
            "mcu = CASE WHEN excluded.last_seen >= radios.last_seen THEN excluded.mcu ELSE "
            "radios.mcu END, "
            "radio_id = CASE WHEN excluded.last_seen >= radios.last_seen THEN excluded.radio_id "
            "ELSE radios.radio_id END, "
            "first_seen = CASE WHEN excluded.first_seen < radios.first_seen THEN "
            "excluded.first_seen ELSE radios.first_seen END, "
            "last_seen = CASE WHEN excluded.last_seen > radios.last_seen THEN excluded.last_seen "
            "ELSE radios.last_seen END RETURNING id")
            .arg(p.Add(radio.deviceId), p.Add(radio.family), p.Add(radio.model),
                 p.Add(radio.serial), p.Add(radio.mcu), p.Add(radio.radioId), p.Add(e.startedAt),
                 p.Add(e.endedAt));
    int64_t radioKey = 0;
    if (!m_db->Query(sql, p.Values(), [&](const SqlRow& r) {
            radioKey = r.Int(0);
            return true;
        }))
        return false;

    Params q(*m_db);
    // For a uid that is already there DO NOTHING returns no row, so exportKey keeps its 0; that is
    // how a repeated export is recognised.
    const QString exportSql =
        QStringLiteral("INSERT INTO exports (uid, radio, started_at, ended_at, os_user, host, "
                       "program_version, via, recordings, listed, outcome, directory) VALUES (%1, "
                       "%2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12) ON CONFLICT (uid) DO "
                       "NOTHING RETURNING id")
            .arg(q.Add(e.uid), q.Add(radioKey), q.Add(e.startedAt), q.Add(e.endedAt),
                 q.Add(e.actor.osUser), q.Add(e.actor.host), q.Add(e.actor.programVersion),
                 q.Add(e.via), q.Add(int64_t(e.recordings.size())), q.Add(Clamp(e.listed)),
                 q.Add(ArchiveExport::OutcomeText(e.outcome)), q.Add(e.directory));
    int64_t exportKey = 0;
    if (!m_db->Query(exportSql, q.Values(), [&](const SqlRow& r) {
            exportKey = r.Int(0);
            return true;
        }))
        return false;
    // The rollback also undoes the update of the radio made above. The result is still true, so
    // the caller sees a finished export with 0 new recordings and does not try again.
    if (exportKey == 0) {
        // Indexed before (an export caught up twice): nothing more to add.
        m_db->Rollback();
        *added = 0;
        return true;
    }
    std::vector<const ArchiveRecording*> recordings;
    recordings.reserve(e.recordings.size());
    for (const ArchiveRecording& r : e.recordings)
        recordings.push_back(&r);
    uint64_t count = 0;
    if (!InsertRecordings(radioKey, exportKey, radio.family, std::move(recordings), count))
        return false;
    // Written in the same transaction, so an export and its audit line are stored together or not
    // at all. A detail may read "complete via import: 12 of 15 recordings, 3 new, into" and the
    // directory. The directory is filled in last, so a percent sign in its path is not taken for a
    // placeholder.
    const ArchiveAudit audit{e.via == QLatin1String("import") ? QStringLiteral("import")
                                                              : QStringLiteral("export"),
                             radio.deviceId,
                             QStringLiteral("%1 via %2: %3 of %4 recordings, %5 new, into %6")
                                 .arg(ArchiveExport::OutcomeText(e.outcome), e.via)
                                 .arg(e.recordings.size())
                                 .arg(e.listed)
                                 .arg(count)
                                 .arg(e.directory)};
    // This is the time of indexing, which for an export that waited in the spool can be long after
    // endedAt.
    if (!InsertAudit(audit, e.actor, ArchiveNow()))
        return false;
    if (!m_db->Commit())
        return false;
    *added = count;
    return true;
}

bool ArchiveStore::InsertRecordings(int64_t radio, int64_t exportKey, const QString& family,
                                    std::vector<const ArchiveRecording*> recordings,
                                    uint64_t& added) {
    // Rows are written in one order by every writer, so two exports that share recordings wait
    // for each other instead of deadlocking.
    std::sort(recordings.begin(), recordings.end(), [](const auto* a, const auto* b) {
        // Any fixed order would do against deadlocks, but unique below needs equal pairs side by
        // side, so both have to use path and sha256.
        return std::tie(a->path, a->sha256) < std::tie(b->path, b->sha256);
    });
    // The same path with another SHA-256 stays a recording of its own. The recordings count stored
    // with the export was taken before this and still includes repeated entries.
    recordings.erase(std::unique(recordings.begin(), recordings.end(),
                                 [](const auto* a, const auto* b) {
                                     return a->path == b->path && a->sha256 == b->sha256;
                                 }),
                     recordings.end());
    // 150 recordings go in as 64, 64 and 22. With none the loop is skipped and the result is true.
    for (size_t at = 0; at < recordings.size(); at += kInsertBatch) {
        // A new Params for each batch starts the numbering at 1 again and keeps the statement
        // within the parameter limit.
        Params p(*m_db);
        QStringList rows;
        for (size_t i = at; i < std::min(recordings.size(), at + kInsertBatch); ++i) {
            const ArchiveRecording& r = *recordings[i];
            // The order has to match the column list of the INSERT below. The family is copied
            // into each row, so that a search can compare identifiers without looking at the
            // radio.
            const QStringList values = {p.Add(radio),
                                        p.Add(family),
                                        p.Add(r.folder),
                                        p.Add(r.timeName),
                                        p.Add(Clamp(TimeNameValue(r.timeName))),
                                        p.Add(r.text),
                                        p.Add(r.duration),
                                        p.Add(int64_t(r.direction)),
                                        p.Add(int64_t(r.callType)),
                                        p.Add(r.destination),
                                        p.Add(r.source),
                                        p.Add(r.path),
                                        p.Add(Clamp(r.size)),
                                        p.Add(r.sha256),
                                        p.Add(exportKey)};
            rows << QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        const QString sql =
            QStringLiteral("INSERT INTO recordings (radio, family, folder, time_name, time_value, "
                           "record_text, duration, direction, call_type, destination, source, "
                           "path, size, sha256, export) VALUES %1 ON CONFLICT (path, sha256) DO "
                           "NOTHING RETURNING id")
                .arg(rows.join(QStringLiteral(", ")));
        // RETURNING gives a row just for what was really inserted. If 60 of 64 recordings are
        // already known, the callback runs 4 times and added grows by 4.
        if (!m_db->Query(sql, p.Values(), [&](const SqlRow&) {
                ++added;
                return true;
            }))
            return false;
    }
    return true;
}

bool ArchiveStore::InsertAudit(const ArchiveAudit& a, const ArchiveActor& actor,
                               const QString& at) {
    // Opens no transaction of its own: called from RecordExportOnce it is part of that one, called
    // from AddAudit it stands alone.
    Params p(*m_db);
    const QString sql =
        QStringLiteral("INSERT INTO audit (at, os_user, host, program_version, "
                       "action, device_id, detail) VALUES (%1, %2, %3, %4, %5, "
                       "%6, %7)")
            .arg(p.Add(at), p.Add(actor.osUser), p.Add(actor.host), p.Add(actor.programVersion),
                 p.Add(a.action), p.Add(a.deviceId), p.Add(a.detail));
    return m_db->Exec(sql, p.Values());
}

bool ArchiveStore::AddAudit(const ArchiveAudit& entry, const ArchiveActor& actor) {
    if (InsertAudit(entry, actor, ArchiveNow()))
        return true;
    return Fail(QStringLiteral("cannot write the audit of the archive"));
}

bool ArchiveStore::Search(const ArchiveFilter& filter, const RowCallback& row,
                          std::optional<ArchiveCursor> after, int limit) {
    // A long search is read page after page along the time index, so its first row comes as
    // soon as the first page is read, whatever the engine would plan for the whole result.
    bool more = true;
    int left = limit;
    while (more) {
        // A limit of 4500 is read as pages of 2000, 2000 and 500.
        const int page = limit > 0 ? std::min(left, kSearchPage) : kSearchPage;
        int delivered = 0;
        ArchiveCursor last;
        bool stopped = false;
        // Notes that the caller has had enough. The row count cannot show this: a stop at the last
        // row of a full page would look like a reason to read on.
        const RowCallback counting = [&](const ArchiveRow& r) {
            if (!row(r)) {
                stopped = true;
                return false;
            }
            return true;
        };
        if (!SearchPage(filter, counting, after, page, delivered, last))
            return Fail(QStringLiteral("cannot search the archive"));
        // Stopping early is a success, not a failure.
        if (stopped)
            return true;
        left -= delivered;
        // A short page means the end of the result. Exactly 4000 matches without a limit take a
        // third, empty page to find that out. With limit 0, left is not looked at.
        more = delivered == page && (limit == 0 || left > 0);
        // The next page begins strictly after the last row delivered, so no row comes twice, and
        // the engine need not count past earlier rows as with an offset.
        after = last;
    }
    return true;
}

bool ArchiveStore::SearchPage(const ArchiveFilter& f, const RowCallback& row,
                              std::optional<ArchiveCursor> after, int limit, int& delivered,
                              ArchiveCursor& last) {
    Params p(*m_db);
    QStringList where;
    // A filter that is not set adds no condition; those that are set must all hold. Both ends of
    // the time range are included.
    if (f.time)
        where << QStringLiteral("r.time_value BETWEEN %1 AND %2")
                     .arg(p.Add(Clamp(f.time->start)), p.Add(Clamp(f.time->end)));
    if (f.directions)
        where << NumberSet(p, QStringLiteral("r.direction"), *f.directions);
    if (f.callTypes)
        where << NumberSet(p, QStringLiteral("r.call_type"), *f.callTypes);
    if (f.destination)
        where << IdCondition(p, QStringLiteral("r.destination"), *f.destination);
    if (f.source)
        where << IdCondition(p, QStringLiteral("r.source"), *f.source);
    // For an unknown device the subquery gives NULL, and comparing with NULL matches no row, so
    // the search comes back empty without an error.
    if (f.deviceId)
        where << QStringLiteral("r.radio = (SELECT id FROM radios WHERE device_id = %1)")
                     .arg(p.Add(*f.deviceId));
    // Compares as a pair, in the same order as ORDER BY. After the cursor (100, 7) the rows (100,
    // 8) and (101, 3) follow, while (100, 7) and (99, 50) do not. The id is needed because several
    // recordings can share one time.
    if (after)
        where << QStringLiteral("(r.time_value, r.id) > (%1, %2)")
                     .arg(p.Add(Clamp(after->timeValue)), p.Add(after->id));
    // r.export names the export that first brought the recording, as later ones leave the row
    // alone, so the host is that of the first. The columns are read by position below; a change in
    // the list has to be made there too.
    const QString sql =
        QStringLiteral("SELECT r.id, d.device_id, r.family, r.time_value, r.folder, r.time_name, "
                       "r.record_text, r.duration, r.direction, r.call_type, r.destination, "
                       "r.source, r.path, r.size, r.sha256, e.host FROM recordings r JOIN radios "
                       "d ON d.id = r.radio JOIN exports e ON e.id = r.export%1 ORDER BY "
                       "r.time_value, r.id LIMIT %2")
            .arg(where.isEmpty() ? QString()
                                 : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                 p.Add(int64_t(limit)));
    delivered = 0;
    return m_db->Query(sql, p.Values(), [&](const SqlRow& s) {
        ArchiveRow r;
        r.id = s.Int(0);
        r.deviceId = s.Text(1);
        r.family = s.Text(2);
        r.timeValue = uint64_t(s.Int(3));
        ArchiveRecording& rec = r.recording;
        rec.folder = s.Text(4);
        rec.timeName = s.Text(5);
        rec.text = s.Text(6);
        rec.duration = s.Text(7);
        rec.direction = int(s.Int(8));
        rec.callType = int(s.Int(9));
        rec.destination = s.Text(10);
        rec.source = s.Text(11);
        rec.path = s.Text(12);
        rec.size = uint64_t(s.Int(13));
        rec.sha256 = s.Text(14);
        r.host = s.Text(15);
        // Counted and remembered before the caller sees the row, so the row at which it stops is
        // included.
        ++delivered;
        last = {r.timeValue, r.id};
        return row(r);
    });
}

bool ArchiveStore::Stats(ArchiveStats& stats) {
    // Cleared first, because perRadio is appended to. The queries are joined with &&, so the first
    // failure skips the rest and Fail reports that one.
    stats = {};
    const bool ok =
        m_db->Query(QStringLiteral("SELECT count(*) FROM radios"), {},
                    [&](const SqlRow& r) {
                        stats.radios = uint64_t(r.Int(0));
                        return true;
                    }) &&
        m_db->Query(QStringLiteral("SELECT count(*), coalesce(sum(size), 0) FROM recordings"), {},
                    [&](const SqlRow& r) {
                        stats.recordings = uint64_t(r.Int(0));
                        stats.bytes = uint64_t(r.Int(1));
                        return true;
                    }) &&
        m_db->Query(
            QStringLiteral("SELECT d.device_id, d.model, (SELECT count(*) FROM recordings "
                           "r WHERE r.radio = d.id), coalesce((SELECT max(e.ended_at) "
                           "FROM exports e WHERE e.radio = d.id AND e.outcome = "
                           "'complete'), '') FROM radios d ORDER BY d.device_id"),
            {}, [&](const SqlRow& r) {
                stats.perRadio.push_back({r.Text(0), r.Text(1), uint64_t(r.Int(2)), r.Text(3)});
                return true;
            });
    return ok || Fail(QStringLiteral("cannot read the archive"));
}

bool ArchiveStore::Audit(const std::function<void(const ArchiveAudit&, const QString&)>& line) {
    // Sorted by id, so the lines come in the order they were inserted even if a clock was set back
    // between them. The callback returns nothing, so the caller cannot stop the reading.
    return m_db->Query(
               QStringLiteral("SELECT action, device_id, detail, at FROM audit ORDER BY id"), {},
               [&](const SqlRow& r) {
                   line({r.Text(0), r.Text(1), r.Text(2)}, r.Text(3));
                   return true;
               }) ||
           Fail(QStringLiteral("cannot read the archive"));
}
