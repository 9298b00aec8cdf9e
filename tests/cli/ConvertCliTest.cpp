/*
 * Runs quorvane-cli as a child process and judges it by exit code, printed lines and the files it
 * leaves. Each test first lets the demo export write recordings into a test home, then passes the
 * first .qvx file found there to convert. Cli() serves runs that end by themselves, while the
 * interrupt test drives its own QProcess because it must signal the program midway. SilentVocoder
 * holds that run inside a decode for as long as the test needs.
 */
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct CliRun {
    int status;
    QString out, err;
};

// quorvane-cli with QUORVANE_VOCODER cleared, so only --demo supplies a vocoder.
CliRun Cli(const QStringList& args) {
    // Blocks until the program ends or a minute passes, so a caller cannot act on the process
    // while it runs.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUORVANE_VOCODER"));
    p.setProcessEnvironment(env);
    p.start(RuntimePath(QStringLiteral("quorvane-cli")), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A loopback UDP port that takes what is sent to it and never answers.
class SilentVocoder {
  public:
    SilentVocoder() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // The port is left at zero, so bind lets the system pick a free one and getsockname reads
        // it back. If any step fails, m_port stays 0, which the test checks before use.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            m_port = ntohs(at.sin_port);
    }
    ~SilentVocoder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }
    bool WaitForPacket(int ms) const {
        // True once a datagram is waiting; a timeout (0) and an error (-1) both give false. The
        // datagram is not read, so later calls would also return true.
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

  private:
    int m_fd;
    int m_port = 0;
};

// A field as the CLI escapes it, back to its text (the paths here hold no backslash).
QString Unescaped(const QString& field) {
    return QString(field).replace("\\t", "\t").replace("\\n", "\n");
}

// Splitting on line feeds is sound because a line feed inside a path is printed as a backslash and
// an n.
QStringList ConvertedLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("converted\t"))
            lines << line;
    return lines;
}

} // namespace

TEST(ConvertCli, ConvertsTheChosenRowsAgainAndFailsWithItsReason) {
    TestHome top;
    // A program directory whose name holds a tab and a line feed: every path is one field.
    const QString homePath = top.File("odd\tname\nhere");
    ASSERT_TRUE(QDir().mkpath(homePath));
    for (const char* f : {"setting.ini", "english.lang", "chinese.lang"})
        QFile::copy(top.File(f), homePath + "/" + f);
    ASSERT_EQ(Cli({"--home", homePath, "--demo", "export"}).status, 0);
    QDirIterator deep(homePath, {"*.qvx"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(deep.hasNext());
    const QString qvx = deep.next();
    const QStringList base{"--home", homePath, "--demo", "convert", qvx};

    // "2,4-5" mixes a single row with a range and selects rows 2, 4 and 5, hence the three lines
    // expected.
    const CliRun some = Cli(base + QStringList{"--rows", "2,4-5"});
    ASSERT_EQ(some.status, 0) << some.err.toStdString();
    const QStringList lines = ConvertedLines(some.out);
    ASSERT_EQ(lines.size(), 3) << some.out.toStdString();
    qint64 bytes = 0;
    for (const QString& line : lines) {
        // A line is "converted", path and size, so exactly two tabs. An unescaped tab from the
        // directory name would add a third and shift the size out of its field.
        ASSERT_EQ(line.count('\t'), 2) << line.toStdString();
        const QString wav = Unescaped(line.section('\t', 1, 1));
        EXPECT_TRUE(wav.contains("-WAV/")) << wav.toStdString();
        EXPECT_EQ(QFileInfo(wav).size(), line.section('\t', 2).toLongLong());
        EXPECT_GT(QFileInfo(wav).size(), 44);
        bytes += QFileInfo(wav).size();
    }
    // The last line sums it up, tab-separated like export's.
    const QStringList all = some.out.split('\n', Qt::SkipEmptyParts);
    const QStringList summary = all.back().split('\t');
    ASSERT_EQ(summary.size(), 4) << all.back().toStdString();
    EXPECT_EQ(summary[0], "finished");
    EXPECT_EQ(summary[1], "3 of 3 recordings");
    EXPECT_EQ(summary[2], QStringLiteral("%1 bytes").arg(bytes));
    EXPECT_TRUE(QFileInfo(Unescaped(summary[3])).isDir()) << summary[3].toStdString();

    // Again: the same files are written anew.
    QFile::resize(Unescaped(lines[0].section('\t', 1, 1)), 10);
    // lines[0] holds the path and full size from the first run. Had the file just cut to 10 bytes
    // been kept and its size reported, the line would differ.
    const CliRun again = Cli(base + QStringList{"--rows", "2"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(ConvertedLines(again.out), QStringList{lines[0]});

    // Without a vocoder the decoder says what is missing.
    const CliRun failed = Cli({"--home", homePath, "convert", qvx, "--rows", "1"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.startsWith("quorvane-cli convert: row 1 (")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("no vocoder configured")) << failed.err.toStdString();

    // Malformed arguments exit with 2: row 0, --rows without a value, and a second file, since
    // base already names one. A well-formed call on a file that does not exist exits with 1.
    for (const QStringList& bad :
         {QStringList{"--rows", "0"}, QStringList{"--rows"}, QStringList{"x.qvx"}})
        EXPECT_EQ(Cli(base + bad).status, 2) << bad.join(' ').toStdString();
    EXPECT_EQ(Cli({"--home", homePath, "convert", top.File("missing.qvx")}).status, 1);
}

TEST(ConvertCli, CtrlCDuringADecodeStopsItLeavesNoWavFileAndExits130) {
    // The decoder waits up to a minute for each answer of a vocoder that never answers.
    TestHome home(QStringLiteral("language=english\nplaytype=2\nrecordpassword=1\n"
                                 "[decoder]\ntimeout=60000\n"));
    ASSERT_EQ(Cli({"--home", home.Path(), "--demo", "export"}).status, 0);
    QDirIterator deep(home.Path(), {"*.qvx"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(deep.hasNext());
    const QString qvx = deep.next();
    SilentVocoder silent;
    ASSERT_NE(silent.Port(), 0);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_VOCODER"),
               QStringLiteral("127.0.0.1:%1").arg(silent.Port()));
    p.setProcessEnvironment(env);
    // No --demo here, so the vocoder comes from the environment variable set above.
    p.start(RuntimePath(QStringLiteral("quorvane-cli")), {"--home", home.Path(), "convert", qvx});
    // Waiting for the packet ensures that the signal lands during a decode and not while the
    // program is still starting.
    ASSERT_TRUE(silent.WaitForPacket(30000)); // the first row's decoder talks to the vocoder
    ::kill(pid_t(p.processId()), SIGINT);
    // The 30 seconds are shorter than the decoder's 60, so finishing in time shows that the signal
    // cut the wait short.
    ASSERT_TRUE(p.waitForFinished(30000));
    // A process killed by SIGINT itself would report CrashExit. NormalExit with 130, the shell's
    // 128 + 2, means the program handled the signal and returned.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("stopped after 0 of")) << err.toStdString();
    EXPECT_TRUE(ConvertedLines(QString::fromUtf8(p.readAllStandardOutput())).isEmpty());
    // The search covers the whole home, so a partly written file in any folder would fail the
    // test.
    QDirIterator wavs(home.Path(), {"*.wav"}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(wavs.hasNext());
}
