#include "ArchiveSchema.h"

namespace {

// Whole numbers are BIGINT everywhere: SQLite stores any integer in a column of that name, and
// PostgreSQL's INTEGER would cut a size or a time value above 2^31.
const char* const kTables = R"sql(
CREATE TABLE archive_schema (version BIGINT NOT NULL);
CREATE TABLE radios (
    id %KEY%,
    device_id TEXT NOT NULL UNIQUE,
    family TEXT NOT NULL,
    model TEXT NOT NULL,
    serial TEXT NOT NULL,
    mcu TEXT NOT NULL,
    radio_id TEXT NOT NULL,
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL
);
CREATE TABLE exports (
    id %KEY%,
    uid TEXT NOT NULL UNIQUE,
    radio BIGINT NOT NULL REFERENCES radios(id),
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    os_user TEXT NOT NULL,
    host TEXT NOT NULL,
    program_version TEXT NOT NULL,
    via TEXT NOT NULL,
    recordings BIGINT NOT NULL,
    listed BIGINT NOT NULL,
    outcome TEXT NOT NULL CHECK (outcome IN ('complete', 'stopped', 'failed')),
    directory TEXT NOT NULL
);
CREATE INDEX exports_radio ON exports (radio, ended_at);
CREATE TABLE recordings (
    id %KEY%,
    radio BIGINT NOT NULL REFERENCES radios(id),
    family TEXT NOT NULL,
    folder TEXT NOT NULL,
    time_name TEXT NOT NULL,
    time_value BIGINT NOT NULL,
    record_text TEXT NOT NULL,
    duration TEXT NOT NULL,
    direction BIGINT NOT NULL,
    call_type BIGINT NOT NULL,
    destination TEXT NOT NULL,
    source TEXT NOT NULL,
    path TEXT NOT NULL,
    size BIGINT NOT NULL,
    sha256 TEXT NOT NULL,
    export BIGINT NOT NULL REFERENCES exports(id),
    UNIQUE (path, sha256)
);
CREATE INDEX recordings_time ON recordings (time_value, id);
CREATE INDEX recordings_radio ON recordings (radio, time_value, id);
CREATE INDEX recordings_destination ON recordings (destination, time_value, id);
CREATE INDEX recordings_source ON recordings (source, time_value, id);
CREATE TABLE audit (
    id %KEY%,
    at TEXT NOT NULL,
    os_user TEXT NOT NULL,
    host TEXT NOT NULL,
    program_version TEXT NOT NULL,
    action TEXT NOT NULL,
    device_id TEXT NOT NULL,
    detail TEXT NOT NULL
);
)sql";

const char* const kSqliteAuditGuard = R"sql(
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit
BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit
BEGIN SELECT RAISE(ABORT, 'the audit is append-only'); END;
)sql";

const char* const kPostgresAuditGuard = R"sql(
CREATE FUNCTION audit_append_only() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION 'the audit is append-only'; END $$;
CREATE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit
FOR EACH ROW EXECUTE FUNCTION audit_append_only();
CREATE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit
FOR EACH STATEMENT EXECUTE FUNCTION audit_append_only();
)sql";

} // namespace

QString ArchiveSchemaV1(const ArchiveDatabase& db) {
    QString sql = QString::fromUtf8(kTables).replace(QStringLiteral("%KEY%"), db.KeyColumn());
    sql += QString::fromUtf8(db.Kind() == ArchiveDatabase::Engine::Sqlite ? kSqliteAuditGuard
                                                                          : kPostgresAuditGuard);
    sql += QStringLiteral("INSERT INTO archive_schema (version) VALUES (1);\n");
    return sql;
}
