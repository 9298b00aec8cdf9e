#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// quorvane-cli with QUORVANE_VOCODER cleared, so only what the test passes picks the vocoder.
QProcess* StartCli(QProcess& p, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORVANE_VOCODER"));
    p.setProcessEnvironment(env);
    p.start(RuntimePath(QStringLiteral("quorvane-cli")), args);
    return &p;
}

struct Result {
    int status;
    QString out, err;
};

Result RunCli(const QStringList& args) {
    QProcess p;
    StartCli(p, args)->waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Whether a process still runs; a zombie nobody has reaped yet counts as gone.
bool Running(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

TEST(DecodeCli, DemoRecordingDecodesEndToEndAndWithoutAVocoderSaysWhatToSet) {
    TestHome home;
    const Result exported = RunCli({"--home", home.Path(), "--demo", "export"});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    QString recording;
    qint64 audioBytes = 0;
    for (const QString& line : exported.out.split('\n'))
        if (line.startsWith("saved\t") && line.section('\t', 2).toLongLong() > 0) {
            recording = line.section('\t', 1, 1);
            audioBytes = line.section('\t', 2).toLongLong();
            break;
        }
    ASSERT_FALSE(recording.isEmpty());

    const QString wav = home.File("out.wav");
    const Result decoded = RunCli({"--home", home.Path(), "--demo", "decode", recording, wav});
    ASSERT_EQ(decoded.status, 0) << decoded.err.toStdString();
    EXPECT_EQ(QFileInfo(wav).size(), 44 + audioBytes * 8 / 72 * 320);
    EXPECT_TRUE(decoded.out.startsWith("decoded\t" + wav));

    QFile::remove(wav);
    const Result failed = RunCli({"--home", home.Path(), "decode", recording, wav});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.startsWith("quorvane-cli decode: Convert: no vocoder configured"))
        << failed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(wav));
    EXPECT_EQ(RunCli({"decode", recording}).status, 2);
}

TEST(DecodeCli, VocoderSimPrintsWhereItListensAndServesConvert) {
    TestHome home;
    QProcess sim;
    // Paced like a dongle behind a nearby AMBEserver.
    StartCli(sim, {"vocoder-sim", "--udp", "0", "--baud", "460800", "--chip-ms", "2", "--delay-ms",
                   "5"});
    ASSERT_TRUE(sim.waitForReadyRead(30000));
    const QString first = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening\t127.0.0.1:")) << first.toStdString();

    home.WriteFile("in.bit", QByteArray(72 * 3, '\1'));
    QProcess convert;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVANE_VOCODER", first.section('\t', 1));
    convert.setProcessEnvironment(env);
    convert.start(RuntimePath("Convert"), {"-dec", home.File("in.bit"), home.File("out.syn")});
    ASSERT_TRUE(convert.waitForFinished(30000));
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    EXPECT_EQ(QFileInfo(home.File("out.syn")).size(), 3 * 320);

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(30000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    for (const QStringList& bad :
         {QStringList{}, QStringList{"--udp"}, QStringList{"--pty", "--udp", "0"},
          QStringList{"--pty", "--delay-ms", "3"}, QStringList{"--udp", "0", "--baud", "fast"},
          QStringList{"--udp", "0", "--chip-ms", "-1"}, QStringList{"--udp", "0", "--dongle"}})
        EXPECT_EQ(RunCli(QStringList{"vocoder-sim"} + bad).status, 2)
            << bad.join(' ').toStdString();
}

TEST(DecodeCli, OnlyFilesAreDecodedAndAKilledRunLeavesNoDecoderAndNoFolderForLong) {
    TestHome home;
    QTemporaryDir tmp;
    // A decoder that says who it is, then works for a minute.
    home.WriteFile("decoder.sh", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid.tmp\"\n"
                                 "mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\n"
                                 "exec sleep 60\n");
    QFile::setPermissions(home.File("decoder.sh"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    home.WriteFile("setting.ini", "[setup]\nlanguage=english\n[decoder]\nprogram=decoder.sh\n");
    home.WriteFile("rec", QByteArray(64 + 900, '\x11'));
    const QString fifo = home.File("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    const auto start = [&](QProcess& p, const QString& recording) {
        p.setProcessEnvironment(env);
        p.start(RuntimePath("quorvane-cli"),
                {"--home", home.Path(), "decode", recording, home.File("out.wav")});
    };

    for (const QString& notAFile : {fifo, QStringLiteral("/dev/zero")}) {
        QProcess p;
        start(p, notAFile);
        ASSERT_TRUE(p.waitForFinished(30000)) << "hangs on " << notAFile.toStdString();
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardError().contains("is not a regular file"));
        EXPECT_FALSE(QFileInfo::exists(home.File("out.wav")));
    }

    QProcess killed;
    start(killed, home.File("rec"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(home.File("pid")); }, 30000));
    const pid_t decoder = ReadAll(home.File("pid")).trimmed().toInt();
    ASSERT_GT(decoder, 0);
    const qint64 cli = killed.processId();
    ::kill(pid_t(cli), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(30000));
    EXPECT_TRUE(WaitUntil([&] { return !Running(decoder); }, 10000)) << "an orphaned decoder runs";
    const QStringList left = QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1); // its temporary folder, with the bit file
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("quorvane-decode-%1-").arg(cli)));

    // The next run clears it, before it even looks at what it is to decode.
    QProcess next;
    start(next, fifo);
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
