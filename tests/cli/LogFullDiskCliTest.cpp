#include "support/CliRun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

// On a full disk the log file, the record text and the GPX track each fail with the system's
// reason, and the file written before stays whole.
TEST(LogFullDiskCli, EveryLogFileKeepsItsEarlierContentWhenTheDiskIsFull) {
    TestHome home;
    const QString radio = home.File("radio");
    ASSERT_EQ(Cli({"make-radio", "--model", "dmr4", "--folders", "2", "--log-records", "5", radio})
                  .status,
              0);
    SmallDisk disk(512);
    SMALL_DISK_OR_SKIP(disk);
    for (const char* file : {"setting.ini", "english.lang"})
        ASSERT_TRUE(QFile::copy(home.File(file), disk.File(file)));
    const QStringList read = {"--home", disk.Path(), "--radio", "sim:" + radio, "log", "read"};
    const CliRun first = Cli(read);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    QString logFile;
    for (const QString& line : first.out.split('\n'))
        if (line.startsWith("file\t"))
            logFile = line.section('\t', 1);
    ASSERT_FALSE(logFile.isEmpty()) << first.out.toStdString();
    const QString report = disk.File("report.txt"), gpx = disk.File("track.gpx");
    ASSERT_EQ(Cli({"--home", disk.Path(), "log", "report", logFile, report}).status, 0);
    ASSERT_EQ(Cli({"--home", disk.Path(), "log", "gpx", logFile, gpx}).status, 0);
    const QByteArray earlierLog = ReadAll(logFile), earlierReport = ReadAll(report),
                     earlierGpx = ReadAll(gpx);
    ASSERT_FALSE(earlierLog.isEmpty() || earlierReport.isEmpty() || earlierGpx.isEmpty());

    disk.Fill();
    const CliRun runs[] = {Cli(read),
                           Cli({"--home", disk.Path(), "log", "report", logFile, report}),
                           Cli({"--home", disk.Path(), "log", "gpx", logFile, gpx})};
    for (const CliRun& run : runs) {
        EXPECT_EQ(run.status, 1) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("No space left on device")) << run.err.toStdString();
    }
    EXPECT_EQ(ReadAll(logFile), earlierLog);
    EXPECT_EQ(ReadAll(report), earlierReport);
    EXPECT_EQ(ReadAll(gpx), earlierGpx);
}
