#include "support/TestSupport.h"

#include "app/LoadLanguage.h"
#include "sim/RadioBuilder.h"
#include "sim/SimRadioImage.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct PlayRun {
    int status;
    QString err;
};

// quorvane-cli with a sound server that is not there, so no test ever makes a sound.
PlayRun Play(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/quorvane"));
    p.setProcessEnvironment(env);
    p.start(RuntimePath(QStringLiteral("quorvane-cli")), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A simulated radio of one folder with recordings of two whole blocks each, saved in home and
// exported with quorvane-cli; returns the .qvx file.
QString ExportRadio(const TestHome& home, uint32_t pendingDrain) {
    RadioBuildOptions options;
    options.model = RadioBuildOptions::Model::Dmr3;
    options.folders = 1;
    options.recordings = 2;
    options.recordingBytes = 2 * 540;
    SimRadioImage image;
    QString error;
    if (!BuildRadioImage(options, image, &error))
        return {};
    image.behaviour.pendingDrain = pendingDrain;
    if (!image.Save(home.File("radio"), &error))
        return {};
    if (Play({"--home", home.Path(), "--radio", "sim:" + home.File("radio"), "export"}).status != 0)
        return {};
    QDirIterator it(home.Path(), {"*.qvx"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// Whether the process has its own handler for the signal (it is past its start-up then).
bool Catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace

TEST(PlayCli, OnTheRadioEachChosenRecordingIsStreamedAndReportedPlayed) {
    TestHome home;
    const QString qvx = ExportRadio(home, 4096);
    ASSERT_FALSE(qvx.isEmpty());
    QProcess p;
    p.start(RuntimePath(QStringLiteral("quorvane-cli")),
            {"--home", home.Path(), "--radio", "sim:" + home.File("radio"), "play", qvx, "--on",
             "radio", "--rows", "2"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines[0].split('\t');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], "2");
    EXPECT_EQ(fields[3], theLanguage.GetString("IDS_PROMPT_PLAYED"));

    // A radio that is not there: the reason, and nothing played.
    p.start(RuntimePath(QStringLiteral("quorvane-cli")),
            {"--home", home.Path(), "--radio", "sim:" + home.File("none"), "play", qvx, "--on",
             "radio"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

TEST(PlayCli, CtrlCDuringARadioPlaybackStopsItAndExits130) {
    TestHome home;
    const QString qvx = ExportRadio(home, 0); // never drains: each recording waits 20 seconds
    ASSERT_FALSE(qvx.isEmpty());
    QProcess p;
    p.start(RuntimePath(QStringLiteral("quorvane-cli")),
            {"--home", home.Path(), "--radio", "sim:" + home.File("radio"), "play", qvx, "--on",
             "radio"});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!Catches(p.processId(), SIGINT) && waited.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_TRUE(Catches(p.processId(), SIGINT));
    ::kill(pid_t(p.processId()), SIGINT);
    // Far less than the 40 seconds the two recordings would take to the end.
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("stopped")) << err.toStdString();
    EXPECT_FALSE(err.contains(theLanguage.GetString("IDS_PROMPT_STOPFAILED"))) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty()); // nothing was played to its end
}

TEST(PlayCli, WithoutAnAudioDeviceItSaysSoAndBadArgumentsAreUsageErrors) {
    TestHome home;
    ASSERT_EQ(Play({"--home", home.Path(), "--demo", "export"}).status, 0);
    QDirIterator it(home.Path(), {"*.qvx"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString qvx = it.next();
    const QStringList base{"--home", home.Path(), "play", qvx};

    const PlayRun none = Play(base);
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains("no audio output device")) << none.err.toStdString();

    struct Case {
        QStringList extra;
        const char* says;
    } cases[] = {
        {{"--rows", "0"}, "--rows takes"},
        {{"--rows", "2-1"}, "--rows takes"},
        {{"--rows", "1,x"}, "--rows takes"},
        {{"--rows", "1,9999"}, "not in the catalogue"},
        {{"--on", "moon"}, "--on takes pc or radio"},
        {{"--rows"}, "needs a value"},
        {{"extra.qvx"}, "unexpected"},
    };
    for (const Case& c : cases) {
        const PlayRun bad = Play(base + c.extra);
        EXPECT_EQ(bad.status, 2) << c.extra.join(' ').toStdString();
        EXPECT_TRUE(bad.err.contains(c.says)) << bad.err.toStdString();
    }
    EXPECT_EQ(Play({"--home", home.Path(), "play", home.File("missing.qvx")}).status, 1);
}
