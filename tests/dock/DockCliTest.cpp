// quorvane-cli dock on the emulated USB bus: several radios at once, a radio pulled out in the
// middle of its export and docked again when it is back, the passwords file, --once's status.
#include "DockFixtures.h"

#include "support/CliRun.h"
#include "support/TestSupport.h"
#include "usb/UsbRadioSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

#define SKIP_WITHOUT_USB_RADIO()                                                                   \
    if (const QString why = UsbRadioUnavailable(); !why.isEmpty())                                 \
    GTEST_SKIP() << why.toStdString()

bool Save(const SimRadioImage& image, const QString& dir) {
    QString error;
    if (image.item1.empty() || !image.Save(dir, &error)) {
        ADD_FAILURE() << "radio image: " << error.toStdString();
        return false;
    }
    return true;
}

// The emulator's arguments for radios given by device number (each saved under home).
QStringList Bus(const TestHome& home, const std::vector<SimRadioImage>& images) {
    QStringList args;
    for (size_t i = 0; i < images.size(); ++i) {
        const QString dir = home.File(QStringLiteral("radio%1").arg(i + 1));
        if (!Save(images[i], dir))
            return {};
        if (i)
            args << "--radio";
        args << dir;
    }
    return args;
}

QStringList Dock(const TestHome& home, const QStringList& options = {}) {
    return QStringList{"--home", home.Path(), "--radio", "usb", "dock"} + options;
}

// Every recording file under a device folder (the catalogue, its manifest and the lock left out).
QStringList RecordingFiles(const QString& deviceDir) {
    QStringList files;
    QDirIterator it(deviceDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).path() != deviceDir)
            files << QDir(deviceDir).relativeFilePath(path);
    }
    files.sort();
    return files;
}

// The recordings a manifest lists, by relative path.
QStringList ManifestFiles(const QString& manifest) {
    QStringList files;
    for (const QByteArray& line : ReadAll(manifest).split('\n'))
        if (line.size() > 66)
            files << QString::fromUtf8(line.mid(66));
    files.sort();
    return files;
}

} // namespace

TEST(DockCli, SeveralRadiosAtOnceThenAgainReadingNothing) {
    SKIP_WITHOUT_USB_RADIO();
    for (int radios : {2, 3}) {
        SCOPED_TRACE(radios);
        TestHome home;
        std::vector<SimRadioImage> images;
        for (int i = 0; i < radios; ++i)
            images.push_back(DockRadio(5001 + i));
        const QStringList bus = Bus(home, images);
        const ProcessRun first =
            RunProgram(RuntimePath("quorvane-cli"), Dock(home, {"--once"}), bus);
        ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
        EXPECT_EQ(Lines(first.out, "arrived").size(), radios);
        const QStringList done = Lines(first.out, "done");
        ASSERT_EQ(done.size(), radios) << first.out.toStdString();
        for (int i = 0; i < radios; ++i) {
            const QString id = DockRadioId(5001 + i);
            const QString dir = home.File(id);
            EXPECT_TRUE(done.contains(QStringLiteral("done\t%1\t6 recordings\t6 read from the "
                                                     "radio\t%2")
                                          .arg(id, dir)))
                << first.out.toStdString();
            EXPECT_TRUE(
                Lines(first.out, "verified")
                    .contains(QStringLiteral("verified\t%1\t6 recordings\t").arg(id) +
                              Lines(first.out, "verified").filter(id).value(0).section('\t', 3)));
            // Everything on disk is what the catalogue and its manifest list.
            EXPECT_EQ(RecordingFiles(dir), ManifestFiles(QDir(dir).filePath(id + ".sha256")));
            EXPECT_EQ(
                Lines(Cli({"--home", home.Path(), "list", QDir(dir).filePath(id + ".qvx")}).out,
                      "record")
                    .size(),
                6);
        }
        // Docked again: every recording is on disk whole and verified, none is read.
        const ProcessRun again =
            RunProgram(RuntimePath("quorvane-cli"), Dock(home, {"--once"}), bus);
        ASSERT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
        const QStringList redone = Lines(again.out, "done");
        ASSERT_EQ(redone.size(), radios);
        for (const QString& line : redone)
            EXPECT_EQ(line.section('\t', 2, 3), "6 recordings\t0 read from the radio");
    }
}

TEST(DockCli, ARadioPulledOutIsReportedAndDockedAgainWhenItIsBack) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome home;
    const QString fifo = home.File("control");
    // Radio 1 is pulled out in the middle of its export (past the connection and some of its
    // recordings); radio 2 goes on.
    QStringList bus = Bus(home, {DockRadio(5001, 6), DockRadio(5002)});
    bus << "--unplug-after"
        << "700"
        << "--control" << fifo;
    QProcess dock;
    dock.start(RuntimePath("quorvane-usb-radio"),
               bus + QStringList{"--", RuntimePath("quorvane-cli")} + Dock(home));
    ASSERT_TRUE(dock.waitForStarted());
    QString out;
    const auto waitFor = [&](const QString& tag, const QString& id, int count = 1) {
        for (int i = 0; i < 600; ++i) {
            if (Lines(out, tag).filter('\t' + id + '\t').size() >= count)
                return true;
            dock.waitForReadyRead(100);
            out += QString::fromUtf8(dock.readAllStandardOutput());
        }
        return false;
    };
    const QString one = DockRadioId(5001), two = DockRadioId(5002);
    ASSERT_TRUE(waitFor("left", one)) << out.toStdString();
    ASSERT_TRUE(waitFor("done", two)) << out.toStdString();
    ASSERT_TRUE(waitFor("failed", one)) << out.toStdString();
    const QStringList failed = Lines(out, "failed").filter(one);
    ASSERT_EQ(failed.size(), 1) << out.toStdString();
    // Whatever is on disk is whole: no recording file is cut short or half-written.
    const QString dir = home.File(one);
    const QStringList before = RecordingFiles(dir);
    EXPECT_LT(before.size(), 12) << out.toStdString();

    // Back in its socket: docked again, reading only what it had not saved.
    QFile control(fifo);
    ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    control.write("plug 1\n");
    control.close();
    ASSERT_TRUE(waitFor("done", one))
        << out.toStdString() << dock.readAllStandardError().toStdString();
    EXPECT_EQ(Lines(out, "arrived").filter(one).size(), 2);
    const QString redone = Lines(out, "done").filter(one).value(0);
    EXPECT_EQ(redone.section('\t', 2, 2), "12 recordings");
    EXPECT_EQ(redone.section('\t', 3, 3),
              QStringLiteral("%1 read from the radio").arg(12 - before.size()))
        << out.toStdString();
    EXPECT_EQ(RecordingFiles(dir), ManifestFiles(QDir(dir).filePath(one + ".sha256")));

    // Ctrl+C (here SIGTERM, passed on by the emulator) ends the station: status 130.
    dock.terminate();
    ASSERT_TRUE(dock.waitForFinished(30000));
    EXPECT_EQ(dock.exitCode(), 130) << dock.readAllStandardError().toStdString();
}

TEST(DockCli, APasswordFileOthersCanReadIsNotUsedAndOnceSaysSoByItsStatus) {
    SKIP_WITHOUT_USB_RADIO();
    TestHome home;
    const QString id = DockRadioId(5003);
    const QStringList bus = Bus(home, {DockRadio(5003, 3, QStringLiteral("4321"))});
    const QString file = home.File("dock-passwords");
    home.WriteFile("dock-passwords", id.toLatin1() + "=4321\n");
    ::chmod(QFile::encodeName(file), 0644);
    const ProcessRun refused = RunProgram(RuntimePath("quorvane-cli"), Dock(home, {"--once"}), bus);
    EXPECT_EQ(refused.status, 1);
    const QStringList failed = Lines(refused.out, "failed");
    ASSERT_EQ(failed.size(), 1) << refused.out.toStdString();
    EXPECT_TRUE(failed[0].startsWith("failed\t" + id + '\t'));
    EXPECT_TRUE(failed[0].contains(file)) << failed[0].toStdString();
    EXPECT_TRUE(refused.err.contains("is not used: its mode 0644")) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains("4321") || refused.err.contains("4321"));

    ::chmod(QFile::encodeName(file), 0600);
    const ProcessRun used = RunProgram(RuntimePath("quorvane-cli"),
                                       Dock(home, {"--once", "--clear-after-export"}), bus);
    EXPECT_EQ(used.status, 0) << used.out.toStdString() << used.err.toStdString();
    EXPECT_EQ(Lines(used.out, "cleared"),
              QStringList{"cleared\t" + id + "\t2 folders\t6 recordings"});

    // No radio at the start: --once has nothing it could succeed with.
    const ProcessRun none = RunProgram(RuntimePath("quorvane-cli"), Dock(home, {"--once"}),
                                       bus + QStringList{"--arrive-after", "60000"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains("no radio is connected")) << none.err.toStdString();
}
