#include "playback/DecodeStream.h"
#include "playback/DecodeToWav.h"
#include "playback/WavFile.h"
#include "sim/VocoderSimServer.h"
#include "support/TestSupport.h"
#include "vocoder/Dv3000Packet.h"
#include "vocoder/VocoderList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Dv3000::Frame;

// Frame i of a test file: every frame differs, so the order of the output shows too.
Frame TestFrame(int i) {
    Frame frame;
    for (size_t b = 0; b < frame.size(); ++b)
        frame[b] = uint8_t(i * 37 + int(b) * 11 + (i >> 3));
    return frame;
}

QByteArray BitsOf(int frames, int extraBits = 0) {
    QByteArray bits;
    for (int i = 0; i < frames; ++i)
        for (const uint8_t byte : TestFrame(i))
            for (int b = 7; b >= 0; --b)
                bits.append(char((byte >> b) & 1));
    bits.append(QByteArray(extraBits, '\1'));
    return bits;
}

QByteArray ExpectedSamples(int frames) {
    QByteArray pcm;
    for (int i = 0; i < frames; ++i)
        for (const int16_t s : SimulatedVocoder::SamplesFor(TestFrame(i))) {
            pcm.append(char(uint16_t(s) & 0xFF));
            pcm.append(char(uint16_t(s) >> 8));
        }
    return pcm;
}

struct ConvertRun {
    int exitCode = -1;
    QString stderrText;
    qint64 elapsedMs = 0;
    QString stdoutText;
};

class ConvertTest : public ::testing::Test {
  protected:
    ConvertTest() : m_home(QStringLiteral("language=english\n"), false) {
        // Short waits keep the fault cases quick; real devices get the one-second default.
        AppendSettings("[decoder]\ntimeout=300\n");
    }
    void AppendSettings(const QByteArray& lines) {
        m_home.WriteFile(QStringLiteral("setting.ini"),
                         ReadAll(m_home.File(QStringLiteral("setting.ini"))) + lines);
    }
    QString Syn() const { return m_home.File(QStringLiteral("out.hr.syn")); }
    ConvertRun Run(const QString& device, const QByteArray& bits) {
        m_home.WriteFile(QStringLiteral("in.hr.bit"), bits);
        return RunWith(device,
                       {QStringLiteral("-dec"), m_home.File(QStringLiteral("in.hr.bit")), Syn()});
    }
    ConvertRun RunWith(const QString& device, const QStringList& args) {
        QProcess convert;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUORVANE_VOCODER"));
        if (!device.isEmpty())
            env.insert(QStringLiteral("QUORVANE_VOCODER"), device);
        convert.setProcessEnvironment(env);
        convert.setWorkingDirectory(m_home.Path());
        QElapsedTimer clock;
        clock.start();
        convert.start(RuntimePath(QStringLiteral("Convert")), args);
        EXPECT_TRUE(convert.waitForFinished(30000));
        return {convert.exitStatus() == QProcess::NormalExit ? convert.exitCode() : -1,
                QString::fromUtf8(convert.readAllStandardError()), clock.elapsed(),
                QString::fromUtf8(convert.readAllStandardOutput())};
    }
    // Temporary outputs left in the home folder.
    QStringList Leftovers() const {
        return QDir(m_home.Path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }
    TestHome m_home;
};

TEST_F(ConvertTest, DecodesEveryFrameInOrderOverPtyAndUdp) {
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "udp" : "pty");
        VocoderSimServer sim;
        ASSERT_TRUE(udp ? sim.ListenUdp(0) : sim.ListenPty()) << sim.errorString().toStdString();
        ASSERT_TRUE(sim.Start());
        const ConvertRun run = Run(sim.Address(), BitsOf(60, 17));
        EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
        const QByteArray syn = ReadAll(Syn());
        ASSERT_EQ(syn.size(), 60 * 320);
        EXPECT_TRUE(syn == ExpectedSamples(60));
        // The trailing 17 bits make no frame: a warning, not a failure.
        EXPECT_TRUE(run.stderrText.contains(QLatin1String("17 bits")))
            << run.stderrText.toStdString();
    }
}

TEST_F(ConvertTest, StrayBytesBeforeEachAnswerAreSkipped) {
    VocoderSimServer sim({.strayByte = true});
    ASSERT_TRUE(sim.ListenPty());
    ASSERT_TRUE(sim.Start());
    const ConvertRun run = Run(sim.Address(), BitsOf(5));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(ReadAll(Syn()) == ExpectedSamples(5));
}

TEST_F(ConvertTest, FaultsEndWithOneClearLineAndNoOutput) {
    VocoderSimServer silent({.answerFrames = 10});
    VocoderSimServer cut({.cutFrame = 4});
    VocoderSimServer silentUdp({.answerFrames = 3});
    ASSERT_TRUE(silent.ListenPty() && silent.Start());
    ASSERT_TRUE(cut.ListenPty() && cut.Start());
    ASSERT_TRUE(silentUdp.ListenUdp(0) && silentUdp.Start());
    // A UDP port that nobody listens on: bind one, note it, close it.
    QString closedPort;
    {
        VocoderSimServer gone;
        ASSERT_TRUE(gone.ListenUdp(0));
        closedPort = gone.Address();
    }
    const struct {
        QString device;
        const char* says;
    } cases[] = {
        {QString(), "no vocoder configured; set device= in section [decoder]"},
        {QStringLiteral("/dev/no-such-vocoder"), "cannot open the vocoder /dev/no-such-vocoder"},
        {QStringLiteral("localhost"), "cannot open the vocoder localhost"},
        {closedPort, "no vocoder server answers at"},
        {silent.Address(), "did not answer the voice frame within 300 ms"},
        {silentUdp.Address(), "did not answer the voice frame within 300 ms"},
        {cut.Address(), "stopped in the middle of its answer to the voice frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        const ConvertRun run = Run(c.device, BitsOf(20));
        // The vocoder's failure, not the recording's: a conversion on several tries another.
        EXPECT_EQ(run.exitCode, kVocoderFailedExitStatus);
        EXPECT_TRUE(run.stderrText.startsWith(QLatin1String("Convert: ")));
        EXPECT_TRUE(run.stderrText.contains(QLatin1String(c.says))) << run.stderrText.toStdString();
        EXPECT_EQ(run.stderrText.count(QLatin1Char('\n')), 1);
        EXPECT_LT(run.elapsedMs, 10000);
        EXPECT_FALSE(QFileInfo::exists(Syn()));
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

TEST_F(ConvertTest, ReportsItsPartialFileAndTheFramesWrittenToIt) {
    VocoderSimServer sim;
    ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
    const ConvertRun run = Run(sim.Address(), BitsOf(60));
    ASSERT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    const QStringList lines = run.stdoutText.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith("partial ")) << lines[0].toStdString();
    const QString partial =
        QString::fromUtf8(QByteArray::fromPercentEncoding(lines[0].mid(8).toUtf8()));
    EXPECT_EQ(QFileInfo(partial).absolutePath(), QFileInfo(Syn()).absolutePath());
    EXPECT_TRUE(QFileInfo(partial).fileName().startsWith(".out.hr.syn."));
    EXPECT_FALSE(QFileInfo::exists(partial)); // renamed into place
    long long last = 0;
    for (const QString& line : lines.mid(1)) {
        const QStringList words = line.split(' ');
        ASSERT_EQ(words.size(), 3) << line.toStdString();
        EXPECT_EQ(words[0], "frames");
        EXPECT_GT(words[1].toLongLong(), last);
        EXPECT_EQ(words[2], "60");
        last = words[1].toLongLong();
    }
    EXPECT_EQ(last, 60);
    EXPECT_TRUE(ReadAll(Syn()) == ExpectedSamples(60));
}

TEST_F(ConvertTest, TheOutputIsReplacedOnlyByAWholeDecodeAndNeverIsTheInputOrASpecialFile) {
    // A failed decode keeps the earlier output as it was.
    m_home.WriteFile(QStringLiteral("out.hr.syn"), "earlier");
    const ConvertRun failed = Run(QString(), BitsOf(20));
    EXPECT_EQ(failed.exitCode, kVocoderFailedExitStatus); // no vocoder configured
    EXPECT_EQ(ReadAll(Syn()), "earlier");
    EXPECT_TRUE(Leftovers().isEmpty());

    const QString bit = m_home.File(QStringLiteral("in.hr.bit"));
    const QByteArray bits = BitsOf(20);
    m_home.WriteFile(QStringLiteral("in.hr.bit"), bits);
    const QString fifo = m_home.File(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString hardLink = m_home.File(QStringLiteral("link.bit"));
    ASSERT_EQ(::link(QFile::encodeName(bit).constData(), QFile::encodeName(hardLink).constData()),
              0);
    QDir(m_home.Path()).mkdir(QStringLiteral("folder"));
    const struct {
        QString output;
        const char* says;
    } refused[] = {
        {bit, "is the bit file itself"},
        {hardLink, "is the bit file itself"},
        {QStringLiteral("/dev/null"), "is not a regular file"},
        {fifo, "is not a regular file"},
        {m_home.File(QStringLiteral("folder")), "is not a regular file"},
    };
    VocoderSimServer sim;
    ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
    for (const auto& c : refused) {
        SCOPED_TRACE(c.output.toStdString());
        const ConvertRun run = RunWith(sim.Address(), {QStringLiteral("-dec"), bit, c.output});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.contains(QLatin1String(c.says))) << run.stderrText.toStdString();
        EXPECT_TRUE(ReadAll(bit) == bits);
        EXPECT_TRUE(Leftovers().isEmpty());
    }
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    // A link the user made to a file keeps working: the file it points to gets the output.
    ASSERT_TRUE(QFile::link(m_home.File(QStringLiteral("target.syn")),
                            m_home.File(QStringLiteral("via.syn"))));
    m_home.WriteFile(QStringLiteral("target.syn"), "old");
    const ConvertRun linked = RunWith(
        sim.Address(), {QStringLiteral("-dec"), bit, m_home.File(QStringLiteral("via.syn"))});
    EXPECT_EQ(linked.exitCode, 0) << linked.stderrText.toStdString();
    EXPECT_TRUE(QFileInfo(m_home.File(QStringLiteral("via.syn"))).isSymLink());
    EXPECT_TRUE(ReadAll(m_home.File(QStringLiteral("target.syn"))) == ExpectedSamples(20));
}

// Interrupted mid-decode (Ctrl+C, a stop, a closed session), Convert removes its partial file,
// leaves the earlier output as it was and ends with 128 + the signal.
TEST_F(ConvertTest, ASignalMidDecodeLeavesNoPartialFileAndTheEarlierOutput) {
    AppendSettings("[decoder]\ntimeout=30000\n"); // the silent vocoder keeps Convert waiting
    VocoderSimServer silent({.answerFrames = 3});
    ASSERT_TRUE(silent.ListenUdp(0) && silent.Start());
    m_home.WriteFile(QStringLiteral("in.hr.bit"), BitsOf(20));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        m_home.WriteFile(QStringLiteral("out.hr.syn"), "earlier");
        QProcess convert;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_VOCODER"), silent.Address());
        convert.setProcessEnvironment(env);
        convert.setWorkingDirectory(m_home.Path());
        convert.start(RuntimePath(QStringLiteral("Convert")),
                      {QStringLiteral("-dec"), m_home.File(QStringLiteral("in.hr.bit")), Syn()});
        // The first frames' samples are in the partial file once their report is out.
        QByteArray out;
        while (!out.contains("frames ") && convert.waitForReadyRead(10000))
            out += convert.readAllStandardOutput();
        ASSERT_TRUE(out.startsWith("partial ")) << out.toStdString();
        ASSERT_FALSE(Leftovers().isEmpty());
        ::kill(pid_t(convert.processId()), signal);
        ASSERT_TRUE(convert.waitForFinished(10000));
        EXPECT_EQ(convert.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(convert.exitCode(), 128 + signal);
        EXPECT_EQ(ReadAll(Syn()), "earlier");
        EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
    }
}

TEST_F(ConvertTest, HelpVersionAndUsage) {
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: Convert -dec BITFILE SYNFILE"},
        {{"--version"}, 0, "Convert (Quorvane) "},
        {{"-dec", "only-one"}, 2, "usage: Convert -dec BITFILE SYNFILE"},
        {{"-enc", "a", "b"}, 2, "usage: Convert -dec BITFILE SYNFILE"},
    };
    for (const auto& c : cases) {
        QProcess convert;
        convert.start(RuntimePath(QStringLiteral("Convert")), c.args);
        ASSERT_TRUE(convert.waitForFinished(30000));
        EXPECT_EQ(convert.exitCode(), c.status);
        const QString text =
            QString::fromUtf8(convert.readAllStandardOutput() + convert.readAllStandardError());
        EXPECT_TRUE(text.startsWith(QLatin1String(c.says))) << text.toStdString();
    }
}

TEST_F(ConvertTest, DeviceFromSettingsAndEmptyBitFileNeedsNoVocoder) {
    const ConvertRun empty = Run(QString(), {});
    EXPECT_EQ(empty.exitCode, 0) << empty.stderrText.toStdString();
    EXPECT_EQ(ReadAll(Syn()).size(), 0);

    VocoderSimServer sim;
    ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
    AppendSettings("device=" + sim.Address().toUtf8() + "\n");
    const ConvertRun run = Run(QString(), BitsOf(3));
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(ReadAll(Syn()) == ExpectedSamples(3));
}

TEST_F(ConvertTest, DecodeToWavThroughConvertAndTheSimulatedVocoder) {
    VocoderSimServer sim;
    ASSERT_TRUE(sim.ListenUdp(0) && sim.Start());
    AppendSettings("program=" + RuntimePath(QStringLiteral("Convert")).toUtf8() +
                   "\ndevice=" + sim.Address().toUtf8() + "\n");
    QByteArray voice; // the recording holds the packed frames the bit file unpacks again
    for (int i = 0; i < 25; ++i)
        for (const uint8_t byte : TestFrame(i))
            voice.append(char(byte));
    m_home.WriteFile(QStringLiteral("rec"), QByteArray(64, '\0') + voice);
    const QString wav = m_home.File(QStringLiteral("rec.wav"));
    DecodeStream stream;
    const DecodeResult result = DecodeToWav(m_home.Path(), wav, m_home.File(QStringLiteral("rec")),
                                            QStringLiteral("20240102030405"), {}, &stream);
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    // The samples were handed over as Convert wrote them, and are all there.
    ASSERT_TRUE(stream.HasFile());
    ASSERT_EQ(stream.Available(), 25 * 320);
    QByteArray streamed(25 * 320, '\0');
    EXPECT_EQ(stream.ReadAt(0, streamed.data(), streamed.size()), 25 * 320);
    EXPECT_TRUE(streamed == ExpectedSamples(25));
    EXPECT_EQ(stream.Percent(), 100.0 * 25 / 25);
    const QByteArray bytes = ReadAll(wav);
    EXPECT_TRUE(bytes.mid(44) == ExpectedSamples(25));
    EXPECT_TRUE(bytes.left(44) ==
                QByteArray(reinterpret_cast<const char*>(WavHeader(25 * 320).data()), 44));
}

} // namespace
