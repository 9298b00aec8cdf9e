#pragma once

#include <QString>
#include <QTemporaryDir>

// A throwaway PostgreSQL server for the tests: initdb and pg_ctl on a Unix socket in a
// temporary folder, no TCP port, password authentication. The server refuses to run as root,
// so as root it runs as "nobody". Clients find the password through PGPASSFILE, as a user's
// ~/.pgpass would give it.
class PostgresCluster {
  public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool Running() const { return m_running; }
    QString Why() const { return m_why; }
    // A libpq URI of a database on it, without the password.
    QString Uri(const QString& database) const;
    // A new empty database; false with Why() on failure.
    bool CreateDatabase(const QString& name);
    // The password file clients are to use (mode 0600).
    QString PassFile() const { return m_dir.filePath(QStringLiteral("pgpass")); }

    // Stops the server at once, as a crash or a pulled cable would; Start() brings it back.
    bool Kill();
    bool Start();

  private:
    bool Run(const QString& program, const QStringList& args);

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_running = false;
    QString m_why;
};
