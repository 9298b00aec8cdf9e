#include "playback/DecodeToWav.h"
#include "sim/VocoderSimServer.h"
#include "support/TestSupport.h"
#include "vocoder/Dv3000Packet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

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
        QProcess convert;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QUORVANE_VOCODER"));
        if (!device.isEmpty())
            env.insert(QStringLiteral("QUORVANE_VOCODER"), device);
        convert.setProcessEnvironment(env);
        convert.setWorkingDirectory(m_home.Path());
        QElapsedTimer clock;
        clock.start();
        convert.start(RuntimePath(QStringLiteral("Convert")),
                      {QStringLiteral("-dec"), m_home.File(QStringLiteral("in.hr.bit")), Syn()});
        EXPECT_TRUE(convert.waitForFinished(30000));
        return {convert.exitStatus() == QProcess::NormalExit ? convert.exitCode() : -1,
                QString::fromUtf8(convert.readAllStandardError()), clock.elapsed()};
    }
    TestHome m_home;
};

TEST_F(ConvertTest, DecodesEveryFrameInOrderOverPtyAndUdp) {
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "udp" : "pty");
        VocoderSimServer sim;
        ASSERT_TRUE(udp ? sim.ListenUdp(0) : sim.ListenPty()) << sim.Error().toStdString();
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
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.startsWith(QLatin1String("Convert: ")));
        EXPECT_TRUE(run.stderrText.contains(QLatin1String(c.says))) << run.stderrText.toStdString();
        EXPECT_EQ(run.stderrText.count(QLatin1Char('\n')), 1);
        EXPECT_LT(run.elapsedMs, 10000);
        EXPECT_FALSE(QFileInfo::exists(Syn()));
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
    const DecodeResult result = DecodeToWav(m_home.Path(), wav, m_home.File(QStringLiteral("rec")),
                                            QStringLiteral("20240102030405"), {});
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    const QByteArray bytes = ReadAll(wav);
    EXPECT_TRUE(bytes.mid(44) == ExpectedSamples(25));
    EXPECT_TRUE(bytes.left(44) ==
                QByteArray(reinterpret_cast<const char*>(WavHeader(25 * 320).data()), 44));
}

} // namespace
