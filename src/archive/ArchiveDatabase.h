#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// A value bound to a statement's parameter. Every value from a radio, a file or the command line
// reaches the database this way, never inside the statement's text.
using SqlValue = std::variant<std::monostate, int64_t, QString>;

// One row of a query's result, valid only during the callback that receives it.
class SqlRow {
  public:
    virtual ~SqlRow() = default;
    virtual int64_t Int(int column) const = 0;
    virtual QString Text(int column) const = 0;
};

// One connection to the archive's database: SQLite (SqliteDatabase) or PostgreSQL
// (PostgresDatabase). ArchiveStore writes its statements once, with the placeholders and the
// few words of schema that differ taken from here.
class ArchiveDatabase {
  public:
    enum class Engine { Sqlite, Postgres };
    // Why the last call failed, for the few failures that ask for their own message or a retry.
    enum class Failure {
        None,
        Busy,         // another program holds the database locked
        NotADatabase, // the file is no SQLite database, or is damaged
        ReadOnly,     // the database or its folder cannot be written
        Gone,         // the connection to the server was lost, or never made
        Conflict,     // a deadlock or a serialization failure: the transaction may be retried
        Other
    };
    using RowCallback = std::function<bool(const SqlRow&)>; // false stops the query

    virtual ~ArchiveDatabase() = default;
    virtual Engine Kind() const = 0;
    // Where the database is, for messages: a file path, or the server and database without
    // any password.
    virtual QString Location() const = 0;

    virtual bool Connect() = 0;
    virtual bool Exec(const QString& sql, const std::vector<SqlValue>& params = {}) = 0;
    // Rows are handed over as the database produces them, so a long result starts at once.
    virtual bool Query(const QString& sql, const std::vector<SqlValue>& params,
                       const RowCallback& row) = 0;
    // Starts a transaction that writes: SQLite takes its write lock at once, so two writers
    // queue at the start instead of failing at the end.
    virtual bool Begin() = 0;
    bool Commit() { return Exec(QStringLiteral("COMMIT")); }
    // Keeps the failure that made the caller roll back, not the rollback's own.
    void Rollback() {
        const Failure failure = m_failure;
        const QString error = m_error;
        Exec(QStringLiteral("ROLLBACK"));
        SetFailure(failure, error);
    }

    // The text of parameter n (from 1) in a statement.
    virtual QString Placeholder(int n) const = 0;
    // Column definition of a table's own generated key.
    virtual QString KeyColumn() const = 0;

    Failure LastFailure() const { return m_failure; }
    QString errorString() const { return m_error; }

  protected:
    void SetFailure(Failure failure, const QString& error) {
        m_failure = failure;
        m_error = error;
    }
    void ClearFailure() { SetFailure(Failure::None, {}); }

  private:
    Failure m_failure = Failure::None;
    QString m_error;
};
