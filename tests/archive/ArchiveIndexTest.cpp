#include "support/ArchiveFixtures.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include "archive/ArchiveSpool.h"

#include <QDir>
#include <QFile>

namespace {

// What cannot be an archive is refused with a message and left byte for byte as it was.
TEST(ArchiveSqlite, WhatIsNoArchiveIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    // Another program's database: one table, and no archive schema.
    QTemporaryDir other;
    {
        SqliteDatabase db(other.filePath(QStringLiteral("other.sqlite")), 100);
        ASSERT_TRUE(db.Connect());
        ASSERT_TRUE(db.Exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
    }
    const Case cases[] = {
        {"a text file", QByteArray("not a database\n").repeated(300), "not an archive database"},
        {"a damaged database", QByteArray("SQLite format 3").append(4096, '\x5a'),
         "not an archive database"},
        {"another program's database", ReadAll(other.filePath(QStringLiteral("other.sqlite"))),
         "tables of another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        ArchiveStore store(std::make_unique<SqliteDatabase>(path, 100));
        EXPECT_FALSE(store.Open());
        EXPECT_TRUE(store.errorString().contains(QLatin1String(c.says)))
            << store.errorString().toStdString();
        EXPECT_TRUE(store.errorString().contains(path));
        EXPECT_EQ(ReadAll(path), c.bytes);
    }
}

TEST(ArchiveSqlite, ALockedArchiveSaysSoAndKeepsWhatItHad) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.sqlite"));
    ArchiveStore store(std::make_unique<SqliteDatabase>(path, 200));
    ASSERT_TRUE(store.Open());
    const QString id = QStringLiteral("1234567001");
    ASSERT_TRUE(store.RecordExport(TestExport(id, "DMR", {TestRecording(id, 1, "", "")})));
    // Another program holds the write lock and does not let go.
    SqliteDatabase holder(path, 0);
    ASSERT_TRUE(holder.Connect());
    ASSERT_TRUE(holder.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
    EXPECT_FALSE(store.RecordExport(TestExport(id, "DMR", {TestRecording(id, 2, "", "")})));
    EXPECT_EQ(store.Failure(), ArchiveDatabase::Failure::Busy);
    EXPECT_TRUE(store.errorString().contains(QLatin1String("another program holds it locked")))
        << store.errorString().toStdString();
    holder.Rollback();
    ArchiveStats stats;
    ASSERT_TRUE(store.Stats(stats));
    EXPECT_EQ(stats.recordings, 1u);
}

TEST(ArchiveSqlite, AReadOnlyFolderIsNamedAsSuch) {
    SmallDisk disk(1024);
    SMALL_DISK_OR_SKIP(disk);
    ASSERT_TRUE(disk.MakeReadOnly());
    ArchiveStore store(std::make_unique<SqliteDatabase>(disk.File("archive.sqlite"), 100));
    EXPECT_FALSE(store.Open());
    EXPECT_EQ(store.Failure(), ArchiveDatabase::Failure::ReadOnly)
        << store.errorString().toStdString();
    EXPECT_TRUE(store.errorString().contains(QLatin1String("cannot be written")))
        << store.errorString().toStdString();
}

TEST(ArchiveSettings, APasswordInTheSettingIsRefusedAndNeverShown) {
    for (const char* uri : {"postgresql://clerk:s3cret-word@db.example/archive",
                            "postgresql://db.example/archive?password=s3cret-word"}) {
        SCOPED_TRACE(uri);
        TestHome home(QStringLiteral("language=english\n"));
        home.WriteFile(QStringLiteral("setting.ini"),
                       QByteArray("[setup]\nlanguage=english\n[archive]\ndatabase=") + uri + "\n");
        QString error;
        QStringList notes;
        EXPECT_EQ(ArchiveIndex::Open(home.Path(), notes, &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String("~/.pgpass"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("s3cret")));
        EXPECT_FALSE(PostgresDatabase::Shown(QString::fromLatin1(uri)).contains("s3cret"));
    }
}

// The server goes away at the end of an export: the export waits beside the program's files
// and is indexed at the next start, which says so.
TEST(PostgresIndex, AnExportTheServerMissedIsCaughtUpAtTheNextStart) {
    ArchiveDatabaseFactory factory(ArchiveDatabase::Engine::Postgres);
    QString why;
    ASSERT_TRUE(factory.Ready(why)) << why.toStdString();
    TestHome home(QStringLiteral("language=english\n"));
    home.WriteFile(QStringLiteral("setting.ini"),
                   ("[setup]\nlanguage=english\n" + factory.Setting()).toUtf8());
    QStringList notes;
    QString error;
    ASSERT_NE(ArchiveIndex::Open(home.Path(), notes, &error), nullptr) << error.toStdString();

    const QString id = QStringLiteral("1234567001");
    const ArchiveExport e =
        TestExport(id, "DMR", {TestRecording(id, 1, "", ""), TestRecording(id, 2, "", "")});
    PostgresCluster& pg = SharedPostgres();
    ASSERT_TRUE(pg.Kill());
    EXPECT_FALSE(ArchiveIndex::IndexExport(home.Path(), e, notes, &error));
    EXPECT_TRUE(error.contains(QLatin1String("added at the next start"))) << error.toStdString();
    EXPECT_EQ(ArchiveSpool(home.Path()).Pending().size(), 1);
    ASSERT_TRUE(pg.Start()) << pg.Why().toStdString();

    notes.clear();
    auto store = ArchiveIndex::Open(home.Path(), notes, &error);
    ASSERT_NE(store, nullptr) << error.toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QLatin1String("1 earlier export"))) << notes[0].toStdString();
    EXPECT_TRUE(ArchiveSpool(home.Path()).Pending().isEmpty());
    ArchiveStats stats;
    ASSERT_TRUE(store->Stats(stats));
    EXPECT_EQ(stats.recordings, 2u);
    // Indexed once, however often it is caught up.
    EXPECT_TRUE(ArchiveIndex::IndexExport(home.Path(), e, notes, &error)) << error.toStdString();
    ASSERT_TRUE(store->Stats(stats));
    EXPECT_EQ(stats.recordings, 2u);
}

} // namespace
