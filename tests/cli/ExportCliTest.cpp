#include "app/ProgramHome.h"
#include "support/CliRun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A simulated radio in home with each transfer slowed down by delayUs, and the options that use
// it; none when it could not be made.
QStringList Radio(const TestHome& home, const QStringList& build, int delayUs = 0) {
    const QString radio = home.File("radio");
    if (Cli(QStringList{"make-radio"} + build + QStringList{radio}).status != 0)
        return {};
    if (delayUs > 0) {
        QFile file(radio + "/manifest.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject behaviour = manifest["behaviour"].toObject();
        behaviour["transferDelayUs"] = delayUs;
        manifest["behaviour"] = behaviour;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QJsonDocument(manifest).toJson());
    }
    return {"--home", home.Path(), "--radio", "sim:" + radio};
}

QString DeviceDir(const TestHome& home, const QStringList& radio) {
    const QString device =
        Lines(Cli(radio + QStringList{"info"}).out, "device").value(0).section('\t', 1);
    return device.isEmpty() ? QString() : home.File(device);
}

} // namespace

// Ctrl+C or a termination request ends the export like the Stop button: a "stopped" line with
// what was saved, status 130, and a catalogue that lists exactly the recordings saved.
TEST(ExportCli, CtrlCStopsTheExportKeepingAnOpenableCatalogue) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TestHome home;
        const QStringList radio =
            Radio(home, {"--model", "dmr2", "--folders", "2", "--recordings", "20"}, 2000);
        ASSERT_FALSE(radio.isEmpty());
        QProcess p;
        p.start(RuntimePath("quorvane-cli"), radio + QStringList{"export"});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray out;
        while (!out.contains("saved\t") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("saved\t"));
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130);
        out += p.readAllStandardOutput();
        const QString text = QString::fromUtf8(out);
        const int saved = int(Lines(text, "saved").size());
        ASSERT_GT(saved, 0);
        ASSERT_LT(saved, 40) << "the export ended before the stop";
        const QStringList stopped = Lines(text, "stopped");
        ASSERT_EQ(stopped.size(), 1) << text.toStdString();
        EXPECT_EQ(stopped[0].section('\t', 1, 1), QString("%1 of 40 recordings saved").arg(saved));
        const QString dir = stopped[0].section('\t', 2, 2);
        const QString device = QFileInfo(dir).fileName();
        const CliRun list = Cli({"--home", home.Path(), "list", dir + "/" + device + ".qvx"});
        ASSERT_EQ(list.status, 0) << list.err.toStdString();
        EXPECT_EQ(Lines(list.out, "record").size(), saved);
    }
}

// Nothing to export, another export running, a full disk: each says so, exits 1, and leaves the
// catalogue already there as it was.
TEST(ExportCli, RefusedAndFailedExportsLeaveTheCatalogueAsItWas) {
    TestHome home;
    const QStringList radio =
        Radio(home, {"--model", "dmr1", "--folders", "1", "--recordings", "3"});
    ASSERT_FALSE(radio.isEmpty());
    ASSERT_EQ(Cli(radio + QStringList{"export"}).status, 0);
    const QString dir = DeviceDir(home, radio);
    ASSERT_FALSE(dir.isEmpty());
    const QString qvx = dir + "/" + QFileInfo(dir).fileName() + ".qvx";
    const QByteArray earlier = ReadAll(qvx);
    ASSERT_FALSE(earlier.isEmpty());

    const int fd = ::open(QFile::encodeName(dir + "/.export.lock").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const CliRun locked = Cli(radio + QStringList{"export"});
    ::close(fd);
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(locked.err.contains("is already running; nothing was written"))
        << locked.err.toStdString();
    EXPECT_TRUE(Lines(locked.out, "saved").isEmpty());

    TestHome emptyHome;
    const QStringList empty = Radio(emptyHome, {"--model", "dmr1", "--folders", "0"});
    ASSERT_FALSE(empty.isEmpty());
    const CliRun nothing = Cli(empty + QStringList{"export"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(nothing.err.contains("the radio has no folder; nothing was written"))
        << nothing.err.toStdString();

    SmallDisk disk(256);
    SMALL_DISK_OR_SKIP(disk);
    for (const char* file : {"setting.ini", "english.lang"})
        ASSERT_TRUE(QFile::copy(home.File(file), disk.File(file)));
    QStringList onDisk = radio;
    onDisk[1] = disk.Path();
    disk.Fill();
    const CliRun full = Cli(onDisk + QStringList{"export"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.toStdString();
    EXPECT_TRUE(Lines(full.out, "saved").isEmpty());
    EXPECT_TRUE(Lines(full.out, "exported").isEmpty());

    EXPECT_EQ(ReadAll(qvx), earlier);
}

// A program directory whose name is not UTF-8 works: settings found, recordings exported.
TEST(ExportCli, AProgramDirectoryWhoseNameIsNotUtf8Works) {
    TestHome home;
    const QByteArray raw = QFile::encodeName(home.Path()) + "/caf\xe9-\xff";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    for (const char* name : {"setting.ini", "english.lang"}) {
        const QByteArray bytes = ReadAll(home.File(name));
        const int fd = ::open((raw + "/" + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    // The name goes through a shell, as bytes, since a QString cannot carry it.
    QProcess p;
    p.start("/bin/sh", {"-c",
                        "exec \"$0\" --home \"$(printf '%s/caf\\351-\\377' \"$1\")\" --demo "
                        "export",
                        RuntimePath("quorvane-cli"), home.Path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(Lines(out, "exported").size(), 1) << out.toStdString();
    const QStringList saved = Lines(out, "saved");
    ASSERT_FALSE(saved.isEmpty());
    // The first recording is on the disk under the folder's own bytes.
    const QString reachable = ProgramHome::ReachablePath(raw);
    const QString device =
        QDir(reachable).entryList({"*"}, QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(device.isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(reachable).filePath(device + "/" + device + ".qvx")).isFile());
}

// A partial export (--folders) keeps the earlier catalogue, which alone lists the other day, and
// says how many recordings only it lists; a WAV folder that links elsewhere loses nothing behind
// the link; the manifest checks with sha256sum.
TEST(ExportCli, APartialExportKeepsTheCatalogueAndDeletesNothingThroughALinkedWavFolder) {
    TestHome home, outside;
    const QStringList radio =
        Radio(home, {"--model", "dmr3", "--folders", "2", "--recordings", "2"});
    ASSERT_FALSE(radio.isEmpty());
    const CliRun full = Cli(radio + QStringList{"export"});
    ASSERT_EQ(full.status, 0) << full.err.toStdString();
    const QStringList saved = Lines(full.out, "saved");
    ASSERT_EQ(saved.size(), 4);
    const QString day = QFileInfo(QFileInfo(saved[0].section('\t', 1, 1)).path()).fileName();
    const QString dir = DeviceDir(home, radio);
    const QString id = QFileInfo(dir).fileName();

    outside.WriteFile("keep.txt", "precious");
    outside.WriteFile(day + "/20990101000000.wav", "named like ours");
    outside.WriteFile("sub/deeper.bin", "also precious");
    ASSERT_TRUE(QFile::link(outside.Path(), dir + "-WAV"));
    const CliRun part = Cli(radio + QStringList{"export", "--folders", day});
    ASSERT_EQ(part.status, 0) << part.err.toStdString();
    EXPECT_EQ(Lines(part.out, "saved").size(), 2);
    const QStringList kept = Lines(part.out, "kept");
    ASSERT_EQ(kept.size(), 1) << part.out.toStdString();
    EXPECT_EQ(kept[0].section('\t', 2, 2), "2 recordings only it lists");
    EXPECT_TRUE(QFile::exists(kept[0].section('\t', 1, 1)));
    EXPECT_TRUE(Lines(part.out, "exported").value(0).startsWith("exported\t2 recordings\t"));
    EXPECT_EQ(ReadAll(outside.File("keep.txt")), "precious");
    EXPECT_EQ(ReadAll(outside.File(day + "/20990101000000.wav")), "named like ours");
    EXPECT_EQ(ReadAll(outside.File("sub/deeper.bin")), "also precious");

    const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
    if (sha256sum.isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    QProcess check;
    check.setWorkingDirectory(dir);
    check.start(sha256sum, {"--check", "--strict", id + ".sha256"});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    EXPECT_EQ(check.readAllStandardOutput().count(": OK\n"), 2);
}
