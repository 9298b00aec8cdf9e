#include "support/ArchiveFixtures.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A program directory with two radios exported into it: a DMR and a dPMR radio whose
// recordings share their time names, so only the radio tells them apart.
class ArchiveCli : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [model, dir] : {std::pair{"dmr2", &dmr}, std::pair{"dpmr0", &dpmr}}) {
            ASSERT_EQ(Cli({"make-radio", "--model", model, "--folders", "2", "--recordings", "4",
                           dir->path()})
                          .status,
                      0);
            const CliRun run =
                Cli({"--home", home.Path(), "--radio", "sim:" + dir->path(), "export"});
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            ASSERT_TRUE(run.err.isEmpty()) << run.err.toStdString(); // indexed without a word
            const QString exported = Lines(run.out, "exported").value(0).section('\t', 3, 3);
            devices << QFileInfo(exported).fileName();
        }
    }
    CliRun Archive(QStringList args) {
        return Cli(QStringList{"--home", home.Path(), "archive"} + args);
    }
    // `list`'s record lines of every exported catalogue, with the radio in front instead of
    // the row number.
    QStringList Listed(const QStringList& filters) {
        QStringList rows;
        for (const QString& device : devices) {
            const CliRun run = Cli(QStringList{"--home", home.Path(), "list",
                                               home.File(device + "/" + device + ".qvx")} +
                                   filters);
            EXPECT_EQ(run.status, 0) << run.err.toStdString();
            for (const QString& line : Lines(run.out, "record"))
                rows << device + '\t' + line.section('\t', 2);
        }
        rows.sort();
        return rows;
    }

    TestHome home;
    QTemporaryDir dmr, dpmr;
    QStringList devices;
};

TEST_F(ArchiveCli, SearchKeepsWhatListKeepsOfEveryRadioInTimeOrder) {
    const QStringList cases[] = {
        {},
        {"--direction", "transmit"},
        {"--call-type", "GROUP CALL"},
        {"--destination", "12345"},   // DMR padded to 00012345
        {"--destination", "0123400"}, // dPMR as typed; DMR would need 00123400
        {"--source", "2011"},
        {"--from", "20240501081426", "--to", "20240502080000"},
        {"--device", "DEVICE"},
    };
    for (QStringList filters : cases) {
        filters.replaceInStrings("DEVICE", devices[1]);
        SCOPED_TRACE(filters.join(' ').toStdString());
        const CliRun run = Archive(QStringList{"search"} + filters);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QStringList found;
        QString lastTime;
        for (const QString& line : Lines(run.out, "recording")) {
            const QStringList f = line.split('\t');
            ASSERT_EQ(f.size(), 11);
            EXPECT_EQ(f[10], f[1] + '/' + f[2] + '/' + f[4]); // the path, from the program dir
            EXPECT_TRUE(QFileInfo(home.File(f[10])).isFile());
            EXPECT_GE(f[4], lastTime);
            lastTime = f[4];
            found << QStringList(f.mid(1, 9)).join('\t');
        }
        found.sort();
        QStringList listFilters = filters;
        if (filters.value(0) == "--device")
            listFilters.clear();
        QStringList expected = Listed(listFilters);
        if (filters.value(0) == "--device")
            expected = expected.filter(QRegularExpression("^" + devices[1] + "\t"));
        EXPECT_EQ(found, expected);
        EXPECT_FALSE(found.isEmpty());
    }
    // JSON: one object a line with the same fields.
    const CliRun json = Archive({"search", "--format", "json", "--source", "2011"});
    ASSERT_EQ(json.status, 0);
    const QStringList objects = json.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(objects.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(objects[0].toUtf8()).object();
    EXPECT_EQ(o.value("device_id").toString(), devices[0]);
    EXPECT_EQ(o.value("source").toString(), "00002011");
    EXPECT_EQ(o.value("direction").toString(), "Transmit");
    EXPECT_EQ(o.value("call_type").toString(), "Group Call");
    EXPECT_EQ(o.value("time_name").toString(), "20240502080713");
    EXPECT_EQ(o.value("path").toString(), devices[0] + "/20240502/20240502080713");
}

TEST_F(ArchiveCli, VerifyNamesEachBadFileAndRecordsItself) {
    EXPECT_EQ(Archive({"verify"}).status, 0);
    const QString changed = devices[0] + "/20240501/20240501080713";
    const QString missing = devices[1] + "/20240502/20240502080000";
    {
        QFile f(home.File(changed));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(100);
        f.write("x");
    }
    ASSERT_TRUE(QFile::remove(home.File(missing)));
    const CliRun run = Archive({"verify"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out, "changed"), QStringList{"changed\t" + changed});
    EXPECT_EQ(Lines(run.out, "missing"), QStringList{"missing\t" + missing});
    EXPECT_EQ(Lines(run.out, "verified"),
              QStringList{"verified\t16 recordings\t1 missing\t1 changed\t0 unreadable"});
    // One radio only: its file is the changed one.
    const CliRun one = Archive({"verify", "--device", devices[1]});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(Lines(one.out, "verified").value(0),
              "verified\t8 recordings\t1 missing\t0 changed\t0 unreadable");

    ArchiveStore store(
        std::make_unique<SqliteDatabase>(ArchiveIndex::SqlitePath(home.Path()), 1000));
    ASSERT_TRUE(store.Open());
    QStringList verifies;
    ASSERT_TRUE(store.Audit([&](const ArchiveAudit& a, const QString&) {
        if (a.action == "verify")
            verifies << a.detail;
    }));
    ASSERT_EQ(verifies.size(), 3);
    EXPECT_TRUE(verifies[1].startsWith("16 recordings checked, 1 missing, 1 changed"))
        << verifies[1].toStdString();
}

// Exports made before the archive existed: indexed where they are, nothing copied or changed,
// the missing manifest written; the same folder imported again adds nothing.
TEST_F(ArchiveCli, ImportIndexesOldExportsOnceAndWritesTheirManifest) {
    TestHome fresh;
    const QString device = devices[0];
    const QString old = home.File(device);
    const QString manifest = old + "/" + device + ".sha256";
    ASSERT_TRUE(QFile::remove(manifest));
    const QByteArray recording = ReadAll(old + "/20240501/20240501080000");
    const CliRun run = Cli({"--home", fresh.Path(), "archive", "import", home.Path()});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Lines(run.out, "imported").size(), 2) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("imported\t" + device + "\t8 of 8 recordings\t8 new\t"));
    EXPECT_TRUE(QFileInfo(manifest).isFile());
    EXPECT_EQ(ReadAll(old + "/20240501/20240501080000"), recording);
    // The manifest checks with sha256sum itself.
    QProcess check;
    check.setWorkingDirectory(old);
    check.start("sha256sum", {"-c", "--quiet", device + ".sha256"});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

    const CliRun again = Cli({"--home", fresh.Path(), "archive", "import", old});
    ASSERT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains("8 of 8 recordings\t0 new")) << again.out.toStdString();
    const CliRun search = Cli({"--home", fresh.Path(), "archive", "search", "--device", device});
    const QStringList rows = Lines(search.out, "recording");
    ASSERT_EQ(rows.size(), 8);
    // Paths relative to the program directory, outside it too.
    EXPECT_EQ(QFileInfo(QDir(fresh.Path()).filePath(rows[0].section('\t', 10))).canonicalFilePath(),
              QFileInfo(old + "/20240501/20240501080000").canonicalFilePath());

    const CliRun stats = Cli({"--home", fresh.Path(), "archive", "stats", "--stale-days", "30"});
    EXPECT_EQ(Lines(stats.out, "radios"), QStringList{"radios\t2"});
    EXPECT_EQ(Lines(stats.out, "recordings"), QStringList{"recordings\t16"});
    EXPECT_EQ(Lines(stats.out, "radio").size(), 2);
    EXPECT_TRUE(Lines(stats.out, "stale").isEmpty()); // exported minutes ago

    const CliRun nothing = Cli({"--home", fresh.Path(), "archive", "import", fresh.Path()});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(nothing.err.contains("holds no <device ID>.qvx catalogue"))
        << nothing.err.toStdString();
}

TEST_F(ArchiveCli, BadInputIsRefusedWithAReason) {
    const CliRun direction = Archive({"search", "--direction", "sideways"});
    EXPECT_EQ(direction.status, 2);
    EXPECT_TRUE(direction.err.contains("archive search: --direction takes one of: Receive"))
        << direction.err.toStdString();
    // An archive file that is no database: every command says so and leaves it alone.
    const QString path = ArchiveIndex::SqlitePath(home.Path());
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + suffix);
    home.WriteFile("archive.sqlite", QByteArray("not a database\n").repeated(400));
    for (const char* command : {"search", "verify", "stats"}) {
        const CliRun run = Archive({command});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(run.err.contains("not an archive database")) << run.err.toStdString();
    }
    EXPECT_EQ(ReadAll(path), QByteArray("not a database\n").repeated(400));
    // The export itself still succeeds and says why the archive did not take it.
    const CliRun exported = Cli({"--home", home.Path(), "--radio", "sim:" + dmr.path(), "export"});
    EXPECT_EQ(exported.status, 0);
    EXPECT_TRUE(exported.err.contains("not in the archive yet")) << exported.err.toStdString();
}

// The shared archive through the setting, the password from the password file: two radios,
// one search.
TEST(PostgresCli, ExportsOfTwoRadiosAreSearchedTogether) {
    ArchiveDatabaseFactory factory(ArchiveDatabase::Engine::Postgres);
    QString why;
    ASSERT_TRUE(factory.Ready(why)) << why.toStdString();
    TestHome home;
    home.WriteFile("setting.ini", ReadAll(home.File("setting.ini")) + factory.Setting().toUtf8());
    QTemporaryDir dmr, dpmr;
    for (const auto& [model, dir] : {std::pair{"dmr2", &dmr}, std::pair{"dpmr0", &dpmr}}) {
        ASSERT_EQ(Cli({"make-radio", "--model", model, "--folders", "1", "--recordings", "3",
                       dir->path()})
                      .status,
                  0);
        const CliRun run = Cli({"--home", home.Path(), "--radio", "sim:" + dir->path(), "export"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(ArchiveIndex::SqlitePath(home.Path())));
    const CliRun run =
        Cli({"--home", home.Path(), "archive", "search", "--call-type", "group call"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Lines(run.out, "recording").size(), 2);
    EXPECT_EQ(Cli({"--home", home.Path(), "archive", "verify"}).status, 0);
}

} // namespace

namespace {

// The docking station indexes each verified export as the window and `export` do; docked
// again, nothing is indexed twice.
TEST(ArchiveDock, EveryDockedExportIsIndexedOnce) {
    TestHome home;
    QTemporaryDir radio;
    ASSERT_EQ(
        Cli({"make-radio", "--model", "dmr2", "--folders", "2", "--recordings", "3", radio.path()})
            .status,
        0);
    for (int docking = 0; docking < 2; ++docking) {
        const CliRun run =
            Cli({"--home", home.Path(), "--radio", "sim:" + radio.path(), "dock", "--once"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    const CliRun stats = Cli({"--home", home.Path(), "archive", "stats"});
    EXPECT_EQ(Lines(stats.out, "recordings"), QStringList{"recordings\t6"});
    ArchiveStore store(
        std::make_unique<SqliteDatabase>(ArchiveIndex::SqlitePath(home.Path()), 1000));
    ASSERT_TRUE(store.Open());
    QStringList exports;
    ASSERT_TRUE(store.Audit([&](const ArchiveAudit& a, const QString&) {
        if (a.action == "export")
            exports << a.detail;
    }));
    ASSERT_EQ(exports.size(), 2);
    EXPECT_TRUE(exports[0].startsWith("complete via dock: 6 of 6 recordings, 6 new"))
        << exports[0].toStdString();
    EXPECT_TRUE(exports[1].contains("0 new")) << exports[1].toStdString();
}

} // namespace
