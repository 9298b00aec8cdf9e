#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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
