#pragma once

#include "archive/ArchiveIndex.h"
#include "archive/ArchiveStore.h"
#include "archive/PostgresDatabase.h"
#include "archive/SqliteDatabase.h"
#include "support/PostgresCluster.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// One cluster for every PostgreSQL test of the process, started on first use.
inline PostgresCluster& SharedPostgres() {
    static PostgresCluster cluster;
    return cluster;
}

// A fresh database of the named engine for one test: a SQLite file in a temporary folder, or a
// new database on the shared PostgreSQL cluster.
class ArchiveDatabaseFactory {
  public:
    explicit ArchiveDatabaseFactory(ArchiveDatabase::Engine engine) : m_engine(engine) {}

    bool Ready(QString& why) {
        if (m_engine == ArchiveDatabase::Engine::Sqlite)
            return true;
        PostgresCluster& pg = SharedPostgres();
        static int counter = 0;
        m_database = QStringLiteral("archive_%1").arg(++counter);
        if (!pg.Running() || !pg.CreateDatabase(m_database)) {
            why = pg.Why();
            return false;
        }
        return true;
    }
    // A connection to the test's database (several may be open at once).
    std::unique_ptr<ArchiveDatabase> Connection(int busyMs = 2000) const {
        if (m_engine == ArchiveDatabase::Engine::Sqlite)
            return std::make_unique<SqliteDatabase>(SqlitePath(), busyMs);
        return std::make_unique<PostgresDatabase>(Uri());
    }
    std::unique_ptr<ArchiveStore> Store(int busyMs = 2000) const {
        return std::make_unique<ArchiveStore>(Connection(busyMs));
    }
    QString SqlitePath() const { return m_dir.filePath(QStringLiteral("archive.sqlite")); }
    QString Uri() const { return SharedPostgres().Uri(m_database); }
    // The [archive] section that names this database in a setting.ini.
    QString Setting() const {
        return m_engine == ArchiveDatabase::Engine::Sqlite
                   ? QString()
                   : QStringLiteral("[archive]\ndatabase=%1\n").arg(Uri());
    }

  private:
    ArchiveDatabase::Engine m_engine;
    QTemporaryDir m_dir;
    QString m_database;
};

// A recording of a test export: time name from a second counter, the other fields varied.
inline ArchiveRecording TestRecording(const QString& deviceId, int n, const QString& destination,
                                      const QString& source, int direction = 0, int callType = 1) {
    const QString timeName = QStringLiteral("2027010%1%2")
                                 .arg(1 + n / 86400)
                                 .arg(QStringLiteral("%1%2%3")
                                          .arg((n / 3600) % 24, 2, 10, QLatin1Char('0'))
                                          .arg((n / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(n % 60, 2, 10, QLatin1Char('0')));
    return {QStringLiteral("270101"),
            timeName,
            QStringLiteral("call %1").arg(n),
            QStringLiteral("6.00"),
            direction,
            callType,
            destination,
            source,
            QStringLiteral("%1/270101/%2").arg(deviceId, timeName),
            uint64_t(64 + 2700 + n),
            QString(64, QLatin1Char("0123456789abcdef"[n % 16]))};
}

inline ArchiveExport TestExport(const QString& deviceId, const QString& family,
                                std::vector<ArchiveRecording> recordings) {
    ArchiveExport e;
    e.uid = ArchiveIndex::NewUid();
    e.radio = {deviceId,
               family,
               QStringLiteral("QV-100"),
               QStringLiteral("SN1"),
               QStringLiteral("V012.345"),
               QStringLiteral("7")};
    e.actor = ArchiveActor::Current();
    e.startedAt = ArchiveNow();
    e.endedAt = ArchiveNow();
    e.via = QStringLiteral("export");
    e.listed = recordings.size();
    e.directory = deviceId;
    e.recordings = std::move(recordings);
    return e;
}
