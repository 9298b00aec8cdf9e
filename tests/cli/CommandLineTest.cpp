/*
 * Runs the built command-line program as a child process and checks what a shell user sees: exit
 * status, error text, the JSON command table and the terminal settings. Quick cases go through
 * Cli, which waits and returns status and output, while the two stop tests start a QProcess
 * themselves because they must signal it while it runs. Those tests first build a simulated radio
 * inside a TestHome, then edit its manifest to set how slow it is. In these tests status 2 means
 * the arguments were refused, 1 that the command ran and failed, and 130 that it was stopped.
 */
#include "support/CliRun.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Returns the first match, or an empty object when there is none. Lookups can therefore be
// chained: a missing name ends in empty values and a failed comparison.
QJsonObject Named(const QJsonArray& list, const QString& name) {
    for (const QJsonValue& v : list) {
        if (v["name"].toString() == name)
            return v.toObject();
    }
    return {};
}

// A simulated radio whose every transfer takes delayUs, with a recording password.
QString SlowRadio(const TestHome& home, int delayUs) {
    const QString radio = home.File("radio");
    if (Cli({"make-radio", "--model", "dpmr0", "--password", "4321", radio}).status != 0)
        return {};
    QJsonObject manifest = QJsonDocument::fromJson(ReadAll(radio + "/manifest.json")).object();
    // Qt's JSON objects are values, so this is a copy. The changed copy has to go back into the
    // manifest, and the manifest back to disk, or the delay is lost.
    QJsonObject behaviour = manifest["behaviour"].toObject();
    behaviour["transferDelayUs"] = delayUs;
    manifest["behaviour"] = behaviour;
    home.WriteFile("radio/manifest.json", QJsonDocument(manifest).toJson());
    return radio;
}

} // namespace

// Each option is checked by the kind its command's table gives it, before anything runs.
TEST(CommandLine, OptionsAreCheckedByTheirTable) {
    TestHome home;
    const QString qvx = home.File("absent.qvx");
    // Status 1 with "cannot open" shows that the options were accepted and the command got as far
    // as the absent file; status 2 shows a refusal before that. The text in says need only appear
    // somewhere in the error output.
    struct Case {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"list", qvx, "--from=2024"}, 2, "--from takes a date and time YYYYMMDDhhmmss"},
        {{"list", qvx, "--from=20240501000000"}, 1, "cannot open"},
        {{"list", "--", "--odd.qvx"}, 1, "cannot open \"--odd.qvx\""},
        {{"list", qvx, "--yes"}, 2, "list: unexpected \"--yes\""},
        {{"clear", "--yes=1"}, 2, "clear: unexpected \"--yes=1\""},
        {{"list", qvx, qvx}, 2, "usage: quorvane-cli list FILE.qvx"},
        {{"list"}, 2, "usage: quorvane-cli list FILE.qvx"},
        {{"make-radio", "--model", "dmr9", "out"}, 2, "--model takes dmr0, dmr1, dmr2"},
        {{"make-radio", "--model", "dmr1", "--folders", "x", "out"},
         2,
         "--folders takes a whole number, not \"x\""},
        {{"make-radio", "--model", "dmr1", "--log-slots-per-name", "0", "out"},
         2,
         "--log-slots-per-name takes a whole number from 1 to"},
        {{"vocoder-sim", "--udp", "70000"}, 2, "--udp takes a whole number from 0 to 65535"},
        {{"vocoder-sim", "--pty", "--udp", "0"}, 2, "give --udp or --pty, not both"},
        {{"vocoder-sim"}, 2, "give --udp PORT or --pty"},
        {{"log", "erase"}, 2, "usage: quorvane-cli log read"},
        {{"log", "list", "x.txt", "--status"}, 2, "log list: --status needs a value"},
        {{"info", "--password", "12345678", "--password", "x"}, 2, "--password: the recording"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(QStringList{"--home", home.Path()} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

// The table a shell's completion is generated from names every command of the usage, each option
// with its kind, and the files by extension.
TEST(CommandLine, TheCommandTableIsPrintedForCompletion) {
    const CliRun run = Cli({"--commands-json"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonArray commands = table["commands"].toArray();
    const CliRun help = Cli({"--help"});
    // The pattern wants the name after a line break and two spaces, with a space or line break
    // behind it, so a longer command that merely begins with the same letters does not count.
    for (const QJsonValue& c : commands)
        EXPECT_TRUE(help.out.contains(QRegularExpression(
            "\n  " + QRegularExpression::escape(c["name"].toString()) + "[ \n]")))
            << c["name"].toString().toStdString();
    // The loop above passes on an empty array, so a table that failed to parse has to be caught by
    // its size.
    EXPECT_GE(commands.size(), 11);

    const QJsonObject radio = Named(table["options"].toArray(), "--radio");
    EXPECT_EQ(radio["value"].toString(), "radio");
    EXPECT_EQ(radio["choices"].toArray(), QJsonArray({"usb", "usb:PATH", "sim:DIR"}));
    const QJsonObject play = Named(commands, "play");
    EXPECT_EQ(Named(play["options"].toArray(), "--on")["choices"].toArray(),
              QJsonArray({"pc", "radio"}));
    EXPECT_EQ(Named(play["options"].toArray(), "--rows")["value"].toString(), "rows");
    EXPECT_EQ(play["arguments"].toArray().at(0).toObject()["extensions"].toArray().toVariantList(),
              QVariantList{"qvx"});
    const QJsonObject gpx = Named(Named(commands, "log")["subcommands"].toArray(), "gpx");
    EXPECT_EQ(gpx["arguments"].toArray().at(1).toObject()["extensions"].toArray().toVariantList(),
              QVariantList{"gpx"});
    EXPECT_EQ(Named(gpx["options"].toArray(), "--from")["value"].toString(), "timename");
}

// A stop while the radio is being connected, where no command listens yet, ends with 130 for
// SIGTERM as for Ctrl+C.
TEST(CommandLine, AStopWhileConnectingEndsWith130) {
    TestHome home;
    // 50000 us is 50 ms a transfer, so no more than eight transfers made one after another fit
    // into the 400 ms wait below, and the signal arrives while the connection is still being made.
    const QString radio = SlowRadio(home, 50000);
    ASSERT_FALSE(radio.isEmpty());
    for (const int signal : {SIGINT, SIGTERM}) {
        QProcess p;
        p.start(RuntimePath("quorvane-cli"),
                {"--home", home.Path(), "--radio", "sim:" + radio, "info", "--password", "4321"});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(400);
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(30000));
        // A process killed by the signal's default action is reported as CrashExit, so this shows
        // that the program caught the signal and ended by itself. 130 is 128 + 2, the shell's
        // number for SIGINT; here SIGTERM has to give it too, not 143.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(p.exitCode(), 130) << signal;
        EXPECT_TRUE(p.readAllStandardError().contains("quorvane-cli: stopped"));
    }
}

// Ctrl+C at the password question leaves the terminal as it was: echo on.
TEST(CommandLine, AStopAtThePasswordPromptRestoresTheTerminal) {
    TestHome home;
    const QString radio = SlowRadio(home, 0);
    ASSERT_FALSE(radio.isEmpty());
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal. The slave
    // side can be opened only after grantpt and unlockpt.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const QString slavePath = QString::fromLocal8Bit(::ptsname(terminal));
    // The test's own descriptor on the slave side reads the same settings the child changes,
    // before, during and after its run.
    const int slave = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // With echo already off at the start, the last check could not tell a restored terminal from
    // an untouched one.
    ASSERT_TRUE(before.c_lflag & ECHO);

    QProcess p;
    p.setStandardInputFile(slavePath);
    p.start(RuntimePath("quorvane-cli"),
            {"--home", home.Path(), "--radio", "sim:" + radio, "info"});
    ASSERT_TRUE(p.waitForStarted());
    // waitForReadyRead watches the current read channel, which is standard output by default, and
    // the question comes on standard error.
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // The question may arrive in pieces, so they are gathered until it is whole. A timeout or an
    // early exit ends the loop, and the assertion after it then fails.
    while (!err.contains("Recording password: ") && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("Recording password: "));
    termios asking{};
    ASSERT_EQ(::tcgetattr(slave, &asking), 0);
    EXPECT_FALSE(asking.c_lflag & ECHO); // the question hides what is typed
    ::kill(pid_t(p.processId()), SIGINT);
    // The settings are read again only after the program has ended, when it has had its chance to
    // put them back.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 130);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    ::close(slave);
    ::close(terminal);
}
