// The operation log's files byte for byte as they were written before the log's text work was
// made faster: the log file of a read (fresh; over an earlier file with CR LF line ends, foreign
// lines and a day the radio no longer has, in Chinese; over an earlier file holding some of the
// day's record keys), `log list` with and without filters, the record text report and the GPX
// track. The expected files in golden/ were made by
// the earlier code from the same simulated radio.
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QByteArray Golden(const QString& name) {
    return ReadAll(SourcePath("tests/oplog/golden/" + name));
}

// The first lines where two texts part, to see at a glance what changed.
std::string Difference(const QByteArray& got, const QByteArray& want) {
    const QList<QByteArray> a = got.split('\n'), b = want.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (a.value(i) != b.value(i))
            return "line " + std::to_string(i + 1) + ": got \"" + a.value(i).toStdString() +
                   "\", want \"" + b.value(i).toStdString() + "\"";
    }
    return "the same lines";
}

#define EXPECT_GOLDEN(bytes, name)                                                                 \
    do {                                                                                           \
        const QByteArray got_ = (bytes), want_ = Golden(name);                                     \
        EXPECT_FALSE(want_.isEmpty()) << name;                                                     \
        EXPECT_TRUE(got_ == want_) << name << ": " << Difference(got_, want_);                     \
    } while (0)

} // namespace

TEST(LogGolden, FilesListsReportAndTrackAreAsBefore) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "4", "--log-records", "37",
                   "--log-slots-per-name", "2", radio})
                  .status,
              0);
    const CliRun read = Cli({"--home", home.Path(), "--radio", "sim:" + radio, "log", "read"});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    const QString file = Lines(read.out, "file").value(0).section('\t', 1);
    EXPECT_GOLDEN(ReadAll(file), "log.txt");

    const CliRun list = Cli({"--home", home.Path(), "log", "list", file});
    ASSERT_EQ(list.status, 0);
    EXPECT_GOLDEN(list.out.toUtf8(), "list.txt");
    const CliRun filtered =
        Cli({"--home", home.Path(), "log", "list", file, "--from", "20240501080000", "--to",
             "20240502090000", "--status", "Power on"});
    ASSERT_EQ(filtered.status, 0);
    EXPECT_GOLDEN(filtered.out.toUtf8(), "list-filtered.txt");
    ASSERT_EQ(Cli({"--home", home.Path(), "log", "report", file, home.File("report.txt")}).status,
              0);
    EXPECT_GOLDEN(ReadAll(home.File("report.txt")), "report.txt");
    ASSERT_EQ(Cli({"--home", home.Path(), "log", "gpx", file, home.File("track.gpx")}).status, 0);
    EXPECT_GOLDEN(ReadAll(home.File("track.gpx")), "track.gpx");

    // In Chinese, over an earlier file that the read keeps as far as it does not write over it.
    TestHome chinese("language=chinese\nrecordpassword=1\n");
    const QString earlier = chinese.File(QDir(home.Path()).relativeFilePath(file));
    QDir().mkpath(QFileInfo(earlier).path());
    chinese.WriteFile(QDir(chinese.Path()).relativeFilePath(earlier), Golden("earlier.txt"));
    const CliRun reread = Cli({"--home", chinese.Path(), "--radio", "sim:" + radio, "log", "read",
                               "--folders", "20240502"});
    ASSERT_EQ(reread.status, 0) << reread.err.toStdString();
    EXPECT_GOLDEN(ReadAll(earlier), "reread-chinese.txt");
    const CliRun chineseList = Cli({"--home", chinese.Path(), "log", "list", earlier});
    ASSERT_EQ(chineseList.status, 0);
    EXPECT_GOLDEN(chineseList.out.toUtf8(), "list-chinese.txt");
    ASSERT_EQ(Cli({"--home", chinese.Path(), "log", "report", earlier, chinese.File("report.txt")})
                  .status,
              0);
    EXPECT_GOLDEN(ReadAll(chinese.File("report.txt")), "report-chinese.txt");

    // Over an earlier file that has some of the day's record keys (in another case, with blanks,
    // repeated, quoted), with trailing blank lines and a second section of the day's name.
    TestHome records;
    const QString withRecords = records.File(QDir(home.Path()).relativeFilePath(file));
    QDir().mkpath(QFileInfo(withRecords).path());
    records.WriteFile(QDir(records.Path()).relativeFilePath(withRecords),
                      Golden("earlier-records.txt"));
    const CliRun over = Cli({"--home", records.Path(), "--radio", "sim:" + radio, "log", "read",
                             "--folders", "20240501"});
    ASSERT_EQ(over.status, 0) << over.err.toStdString();
    EXPECT_GOLDEN(ReadAll(withRecords), "reread-records.txt");
}
