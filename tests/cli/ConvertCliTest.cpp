#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct CliRun {
    int status;
    QString out, err;
};

// quorvane-cli with QUORVANE_VOCODER cleared, so only --demo supplies a vocoder.
CliRun Cli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORVANE_VOCODER"));
    p.setProcessEnvironment(env);
    p.start(RuntimePath(QStringLiteral("quorvane-cli")), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList ConvertedLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("converted\t"))
            lines << line;
    return lines;
}

} // namespace

TEST(ConvertCli, ConvertsTheChosenRowsAgainAndFailsWithItsReason) {
    TestHome home;
    ASSERT_EQ(Cli({"--home", home.Path(), "--demo", "export"}).status, 0);
    QDirIterator deep(home.Path(), {"*.qvx"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(deep.hasNext());
    const QString qvx = deep.next();
    const QStringList base{"--home", home.Path(), "--demo", "convert", qvx};

    const CliRun some = Cli(base + QStringList{"--rows", "2,4-5"});
    ASSERT_EQ(some.status, 0) << some.err.toStdString();
    const QStringList lines = ConvertedLines(some.out);
    ASSERT_EQ(lines.size(), 3) << some.out.toStdString();
    for (const QString& line : lines) {
        const QString wav = line.section('\t', 1, 1);
        EXPECT_TRUE(wav.contains("-WAV/")) << wav.toStdString();
        EXPECT_EQ(QFileInfo(wav).size(), line.section('\t', 2).toLongLong());
        EXPECT_GT(QFileInfo(wav).size(), 44);
    }
    EXPECT_TRUE(some.out.contains("3 of ")) << some.out.toStdString();

    // Again: the same files are written anew.
    QFile::resize(lines[0].section('\t', 1, 1), 10);
    const CliRun again = Cli(base + QStringList{"--rows", "2"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(ConvertedLines(again.out), QStringList{lines[0]});

    // Without a vocoder the decoder says what is missing.
    const CliRun failed = Cli({"--home", home.Path(), "convert", qvx, "--rows", "1"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.startsWith("quorvane-cli convert: row 1 (")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("no vocoder configured")) << failed.err.toStdString();

    for (const QStringList& bad :
         {QStringList{"--rows", "0"}, QStringList{"--rows"}, QStringList{"x.qvx"}})
        EXPECT_EQ(Cli(base + bad).status, 2) << bad.join(' ').toStdString();
    EXPECT_EQ(Cli({"--home", home.Path(), "convert", home.File("missing.qvx")}).status, 1);
}
