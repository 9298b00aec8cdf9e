#pragma once

#include "ArchiveDatabase.h"

struct sqlite3;

// The embedded archive: one SQLite file in write-ahead-log mode, so searches read while an
// export writes. Writers wait for each other up to the busy time before they fail as Busy.
class SqliteDatabase : public ArchiveDatabase {
  public:
    SqliteDatabase(const QString& path, int busyMs);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    Engine Kind() const override { return Engine::Sqlite; }
    QString Location() const override { return m_path; }
    bool Connect() override;
    bool Exec(const QString& sql, const std::vector<SqlValue>& params = {}) override;
    bool Query(const QString& sql, const std::vector<SqlValue>& params,
               const RowCallback& row) override;
    bool Begin() override { return Exec(QStringLiteral("BEGIN IMMEDIATE")); }
    QString Placeholder(int n) const override { return QStringLiteral("?%1").arg(n); }
    QString KeyColumn() const override { return QStringLiteral("INTEGER PRIMARY KEY"); }

  private:
    bool Fail(int code);

    QString m_path;
    int m_busyMs;
    sqlite3* m_db = nullptr;
};
