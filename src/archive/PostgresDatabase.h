#pragma once

#include "ArchiveDatabase.h"

struct pg_conn;

// The shared archive on a PostgreSQL server, reached by a libpq connection URI. libpq itself
// finds the password (~/.pgpass, PGPASSFILE, PGPASSWORD); the program never holds one.
class PostgresDatabase : public ArchiveDatabase {
  public:
    explicit PostgresDatabase(const QString& uri);
    ~PostgresDatabase() override;
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Engine Kind() const override { return Engine::Postgres; }
    QString Location() const override { return m_location; }
    bool Connect() override;
    bool Exec(const QString& sql, const std::vector<SqlValue>& params = {}) override;
    bool Query(const QString& sql, const std::vector<SqlValue>& params,
               const RowCallback& row) override;
    bool Begin() override { return Exec(QStringLiteral("BEGIN")); }
    QString Placeholder(int n) const override { return QStringLiteral("$%1").arg(n); }
    QString KeyColumn() const override {
        return QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    }

    // The URI as it may be shown: without a password, should one have been written into it.
    static QString Shown(const QString& uri);

  private:
    bool FailConnection();
    bool FailResult(const struct pg_result* result);

    QByteArray m_uri;
    QString m_location;
    pg_conn* m_conn = nullptr;
};
