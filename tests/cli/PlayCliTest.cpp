#include "support/TestSupport.h"

#include <QDirIterator>
#include <QProcess>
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

} // namespace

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
