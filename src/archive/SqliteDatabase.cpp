/*
 * Runs SQL on one SQLite connection: Connect opens it, Exec passes its work to Query, and Query
 * prepares, binds and steps each statement in turn. SQLite errors go through Fail, which turns the
 * result code into a failure kind with a message and returns false.
 */
#include "SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A view of the statement's current row, valid only during the callback, as the next step replaces
// the values.
class SqliteRow : public SqlRow {
  public:
    explicit SqliteRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    int64_t Int(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    QString Text(int column) const override {
        // The text is fetched before its length, since this call converts the value to UTF-16. The
        // length is in bytes: "DMR" gives 6, halved to 3 units.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        return text ? QString::fromUtf16(text, sqlite3_column_bytes16(m_stmt, column) / 2)
                    : QString();
    }

  private:
    sqlite3_stmt* m_stmt;
};

} // namespace

SqliteDatabase::SqliteDatabase(const QString& path, int busyMs) : m_path(path), m_busyMs(busyMs) {}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(m_db);
}

bool SqliteDatabase::Fail(int code) {
    // The connection's message says more, but is used only if it belongs to this code; otherwise
    // the general text for the code serves, as when there is no connection.
    const QString reason = m_db && sqlite3_errcode(m_db) == code
                               ? QString::fromUtf8(sqlite3_errmsg(m_db))
                               : QString::fromUtf8(sqlite3_errstr(code));
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        SetFailure(Failure::Busy, reason);
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        SetFailure(Failure::NotADatabase, reason);
        break;
    case SQLITE_READONLY:
        SetFailure(Failure::ReadOnly, reason);
        break;
    case SQLITE_CANTOPEN: {
        // Opening fails the same way for a missing folder and for one the program may not
        // write (where the log and shared-memory files beside the database must go).
        const QString dir = QFileInfo(m_path).absolutePath();
        const bool folderReadOnly =
            QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK) != 0;
        SetFailure(folderReadOnly ? Failure::ReadOnly : Failure::Other, reason);
        break;
    }
    default:
        SetFailure(Failure::Other, reason);
    }
    return false;
}

bool SqliteDatabase::Connect() {
    ClearFailure();
    const QByteArray name = QFile::encodeName(m_path);
    const int rc = sqlite3_open_v2(
        name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK)
        return Fail(rc);
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, m_busyMs);
    return true;
}

bool SqliteDatabase::Exec(const QString& sql, const std::vector<SqlValue>& params) {
    return Query(sql, params, {});
}

bool SqliteDatabase::Query(const QString& sql, const std::vector<SqlValue>& params,
                           const RowCallback& row) {
    ClearFailure();
    if (!m_db)
        return Fail(SQLITE_MISUSE);
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = text.constData() + text.size();
    // Several statements are run one after another (a schema); parameters go to each.
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        // Moves tail past the statement just compiled. The next one is compiled only after this
        // one has run, so it can use a table created here.
        int rc = sqlite3_prepare_v2(m_db, tail, int(end - tail), &stmt, &tail);
        if (rc != SQLITE_OK)
            return Fail(rc);
        if (!stmt)
            continue; // only blanks or a comment were left
        // Placeholders beyond the given values stay NULL, and surplus values are ignored.
        const int count = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= count && size_t(i) <= params.size(); ++i) {
            const SqlValue& v = params[size_t(i - 1)];
            if (const auto* n = std::get_if<int64_t>(&v))
                rc = sqlite3_bind_int64(stmt, i, *n);
            else if (const auto* s = std::get_if<QString>(&v))
                rc = sqlite3_bind_text16(stmt, i, s->utf16(), int(s->size() * 2), SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(stmt, i);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(stmt);
                return Fail(rc);
            }
        }
        const SqliteRow current(stmt);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // A false answer ends this statement as a success: rc still holds SQLITE_ROW, which
            // would count as a failure below. Statements after it still run.
            if (row && !row(current)) {
                rc = SQLITE_DONE;
                break;
            }
        }
        // Released before the outcome is judged, so the error path does not leak it.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return Fail(rc);
    }
    return true;
}
