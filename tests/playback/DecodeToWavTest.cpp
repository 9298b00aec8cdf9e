/*
 * Checks DecodeToWav with small shell scripts in the decoder's place, so that its handling of a
 * decoder's output and failures can be tested without a vocoder. The voice is expanded to a bit
 * file, the script is called with -dec and two file names, and its output is wrapped in a WAV
 * header. Most scripts that succeed just copy the bit file, which makes the expected samples equal
 * to the expanded voice. TMPDIR points to a private folder during each fixture test, so whatever a
 * decode leaves behind shows up there. The header rules and the clearing of folders left by dead
 * processes are tested directly.
 */
#include "playback/DecodeToWav.h"
#include "playback/WavFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads four bytes with the lowest first, starting from the highest: 24 01 00 00 in hex gives
// 0x124. The cast to uint8_t keeps a byte above 7F from filling the upper bits with its sign.
uint32_t U32At(const QByteArray& bytes, int offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[offset + i]);
    return v;
}

// The bit file a recording's voice should turn into, one byte per bit and highest bit first: 0x0F
// gives four zeros and then four ones.
QByteArray Expanded(const QByteArray& voice) {
    QByteArray bits;
    for (const char c : voice)
        for (int b = 7; b >= 0; --b)
            bits.append(char((uint8_t(c) >> b) & 1));
    return bits;
}

// A program directory whose decoder is a shell script, and a private temporary directory that
// shows whether a decode left anything behind.
class DecodeToWavTest : public ::testing::Test {
  protected:
    // Qt reads TMPDIR when it is asked for the temporary folder, so the change reaches later
    // decodes. m_tmp was made before this ran and lies in the usual place, not inside itself.
    void SetUp() override {
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    }
    // The environment belongs to the whole process, and later tests would otherwise be sent to a
    // folder that is deleted with this fixture.
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    // Writes the script, makes it executable and replaces setting.ini as a whole. The program is
    // given by name alone, so it has to be found in the home folder.
    void UseDecoder(const QByteArray& script) {
        m_home.WriteFile(QStringLiteral("decoder.sh"), "#!/bin/sh\n" + script);
        QFile::setPermissions(m_home.File(QStringLiteral("decoder.sh")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_home.WriteFile(QStringLiteral("setting.ini"),
                         "[setup]\nlanguage=english\n[decoder]\nprogram=decoder.sh\n");
    }
    // Puts a 64-byte header before the voice. Were it decoded as voice too, the output would grow
    // by 64 * 8 = 512 bytes and the comparisons would fail.
    QString Recording(const QByteArray& voice, const QString& name = QStringLiteral("rec")) {
        m_home.WriteFile(name, QByteArray(64, '\x5A') + voice);
        return m_home.File(name);
    }
    // Without a stop argument an empty function is passed, so nothing asks the decode to end
    // early.
    DecodeResult Decode(const QString& recording, const std::function<bool()>& stop = {}) {
        return DecodeToWav(m_home.Path(), Wav(), recording, QStringLiteral("20240102030405"), stop);
    }
    QString Wav() const { return m_home.File(QStringLiteral("out.wav")); }
    // Lists folders and hidden entries as well as files. The entries . and .. are left out, as the
    // list would never be empty with them.
    QStringList LeftInTemp() const {
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    TestHome m_home;
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
};

// Fails with status 9 unless it is called with -dec, and otherwise hands the bit file back as if
// it were samples.
constexpr const char* kPassThrough = "[ \"$1\" = -dec ] || exit 9\ncp \"$2\" \"$3\"\n";

// The length at byte 40 counts the samples and the one at byte 4 adds 36 for the rest of the
// header: 320 gives 356. Both stop growing at 0xFFFFFF00 bytes of samples, where the sum is
// 0xFFFFFF24. Without the limit, 0xFFFFFFF0 + 36 would wrap to 0x14.
TEST(WavHeaderTest, LengthsAndTheLargestFileRule) {
    const struct {
        // 64 bits wide, so that the last cases can go past 32 bits. Cut to 32 bits, 2^32 + 5 would
        // pass for a length of 5.
        uint64_t data;
        uint32_t at4, at40;
    } cases[] = {
        {0, 36, 0},
        {320, 356, 320},
        {0xFFFFFF00u, 0xFFFFFF24u, 0xFFFFFF00u},
        {0xFFFFFFF0u, 0xFFFFFF24u, 0xFFFFFF00u}, // would wrap the RIFF size
        {uint64_t(1) << 32, 0xFFFFFF24u, 0xFFFFFF00u},
        {(uint64_t(1) << 32) + 5, 0xFFFFFF24u, 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        const auto h = WavHeader(c.data);
        const QByteArray bytes(reinterpret_cast<const char*>(h.data()), int(h.size()));
        EXPECT_EQ(U32At(bytes, 4), c.at4) << c.data;
        EXPECT_EQ(U32At(bytes, 40), c.at40) << c.data;
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(bytes.mid(36, 4), "data");
        // Compares bytes 16 to 35, the format block that ends just before the data tag at byte 36.
        EXPECT_EQ(bytes.mid(16, 20),
                  QByteArray::fromHex("1000000001000100401f0000803e000002001000"));
    }
}

TEST_F(DecodeToWavTest, ExpandsTheVoiceAndWrapsTheDecoderOutput) {
    UseDecoder(kPassThrough);
    // 300004 voice bytes expand to 2400032 bytes of samples. The varied bytes come first, so a
    // wrong bit order shows at once.
    const QByteArray voice = QByteArray::fromHex("a501ff00") + QByteArray(300000, '\x6C');
    const DecodeResult result = Decode(Recording(voice));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    const QByteArray wav = ReadAll(Wav());
    const QByteArray bits = Expanded(voice);
    ASSERT_EQ(wav.size(), 44 + bits.size());
    EXPECT_EQ(U32At(wav, 40), uint32_t(bits.size()));
    EXPECT_EQ(U32At(wav, 4), uint32_t(bits.size() + 36));
    EXPECT_TRUE(wav.mid(44) == bits);
    // States the first byte, A5, bit by bit, which checks the bit order without relying on
    // Expanded.
    EXPECT_EQ(wav.mid(44, 8), QByteArray::fromHex("0100010000010001"));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

// A recording of its header alone, or less, holds no audio: that is said, and neither the
// decoder runs nor a WAV of no samples is written as if it were a success.
TEST_F(DecodeToWavTest, ARecordingWithoutAudioSaysSoAndRunsNoDecoder) {
    // The script leaves a file named ran in its own folder, which is how the test learns whether
    // it was started.
    UseDecoder("touch \"$(dirname \"$0\")/ran\"\n: > \"$3\"\n");
    // Nothing, part of a header and exactly one header. The last is the boundary: 64 bytes can be
    // read in full and still leave no voice.
    for (const QByteArray& bytes : {QByteArray(), QByteArray(10, 'h'), QByteArray(64, 'h')}) {
        m_home.WriteFile(QStringLiteral("rec"), bytes);
        const DecodeResult result = Decode(m_home.File(QStringLiteral("rec")));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.reason.endsWith(QLatin1String("holds no audio")))
            << result.reason.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_home.File(QStringLiteral("ran"))));
        EXPECT_FALSE(QFileInfo::exists(Wav()));
        EXPECT_TRUE(LeftInTemp().isEmpty());
    }
}

// A decoder that writes far more than the recording's frames can give is stopped: the decode's
// temporary files are bounded by the recording's size.
TEST_F(DecodeToWavTest, ADecoderWritingMoreThanTheRecordingHoldsIsStopped) {
    // The loop adds 1000 bytes a turn and never ends. Decode can return only if it watches the
    // output while the decoder runs and ends the decoder itself.
    UseDecoder("while :; do printf '%01000d' 0 >> \"$3\"; done\n");
    const DecodeResult result = Decode(Recording(QByteArray(90, '\x12')));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.contains(QLatin1String("wrote more than the recording can hold")))
        << result.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Wav()));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(DecodeToWavTest, DecoderFailuresKeepItsReasonAndLeaveNothing) {
    // What the decoder wrote to standard error is preferred as the reason. A silent one is
    // described by its exit status, by its sudden end, or by the output it failed to write.
    const struct {
        const char* script; // nullptr: no decoder program at all
        const char* reason;
    } cases[] = {
        {nullptr, "cannot start the decoder program"},
        {"echo 'Convert: no vocoder configured; set [decoder] device' >&2\nexit 3\n",
         "Convert: no vocoder configured; set [decoder] device"},
        {"exit 4\n", "failed (exit status 4)"},
        {"kill -9 $$\n", "stopped unexpectedly"},
        {"exit 0\n", "wrote no output"},
    };
    for (const auto& c : cases) {
        if (c.script) {
            UseDecoder(c.script);
        } else {
            m_home.WriteFile(QStringLiteral("setting.ini"),
                             "[setup]\nlanguage=english\n[decoder]\nprogram=missing-decoder\n");
        }
        // Clears the name before each case, so that a WAV found afterwards would have to come from
        // this decode.
        QFile::remove(Wav());
        const DecodeResult result = Decode(Recording("\x12\x34"));
        EXPECT_FALSE(result.ok);
        // A failure must not look like a stop asked for by the user, because the caller is told of
        // the two through separate fields.
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.reason.contains(QLatin1String(c.reason))) << result.reason.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Wav()));
        EXPECT_TRUE(LeftInTemp().isEmpty());
    }
}

TEST_F(DecodeToWavTest, UnreadableRecordingFailsBeforeTheDecoderRuns) {
    // This script would succeed if it were called, so a missing ran file shows that the recording
    // was checked first.
    UseDecoder("touch \"$(dirname \"$0\")/ran\"\ncp \"$2\" \"$3\"\n");
    const DecodeResult result = Decode(m_home.File(QStringLiteral("no-such-recording")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.contains(QLatin1String("cannot open the recording")));
    EXPECT_FALSE(QFileInfo::exists(m_home.File(QStringLiteral("ran"))));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(DecodeToWavTest, OnlyARegularFileIsARecording) {
    UseDecoder("touch \"$(dirname \"$0\")/ran\"\ncp \"$2\" \"$3\"\n");
    const QString fifo = m_home.File(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(m_home.Path()).mkdir(QStringLiteral("folder"));
    // A FIFO can block its reader, /dev/zero never ends and a folder has no bytes to read. Each
    // has to be refused by its type before any reading starts.
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), m_home.File("folder")}) {
        SCOPED_TRACE(path.toStdString());
        const DecodeResult result = Decode(path); // a FIFO would block here for good
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.reason.contains(QLatin1String("is not a regular file")))
            << result.reason.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_home.File(QStringLiteral("ran"))));
        EXPECT_FALSE(QFileInfo::exists(Wav()));
        EXPECT_TRUE(LeftInTemp().isEmpty());
    }
}

TEST_F(DecodeToWavTest, FoldersOfDeadProcessesAreClearedAndOthersKept) {
    // The child leaves by _exit, so it runs none of the parent's destructors or test code. It must
    // also be waited for, because a finished child keeps its process id until then and would still
    // count as alive.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // its process id now names nothing
    QDir tmp(m_tmp.path());
    // The folder names carry the id of the process that made them, and that id decides whether a
    // folder is stale.
    const QString dead = QStringLiteral("quorvane-decode-%1-a1B2c3").arg(child);
    const QString alive = QStringLiteral("quorvane-decode-%1-d4E5f6").arg(::getpid());
    // Besides the dead and the living process there is a name with no number where the id belongs,
    // and one with another prefix. Neither may be touched.
    for (const QString& name : {dead, alive, QStringLiteral("quorvane-decode-x-g7H8i9"),
                                QStringLiteral("other-folder")}) {
        ASSERT_TRUE(tmp.mkdir(name));
        // The file inside means a plain rmdir would fail, so clearing has to delete the contents
        // too.
        QFile bits(tmp.filePath(name + QStringLiteral("/20240102030405.hr.bit")));
        ASSERT_TRUE(bits.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ClearStaleDecodeFolders(m_tmp.path()), 1);
    // QDir sorts by name, which puts the digits of the process id before the x.
    EXPECT_EQ(LeftInTemp(), (QStringList{QStringLiteral("other-folder"), alive,
                                         QStringLiteral("quorvane-decode-x-g7H8i9")}));
}

TEST_F(DecodeToWavTest, AFullDiskSaysSoAndKeepsTheEarlierWav) {
    UseDecoder(kPassThrough);
    ASSERT_TRUE(QDir(m_home.Path()).mkdir(QStringLiteral("disk")));
    const QDir mountPoint(m_home.File(QStringLiteral("disk")));
    const QByteArray at = QFile::encodeName(mountPoint.path());
    // A file system of 64 KiB gives a real full disk. Recording and temporary folder lie outside
    // it, so the shortage hits the WAV file alone.
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + at + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString wav = mountPoint.filePath(QStringLiteral("out.wav"));
    const QByteArray earlier = QByteArray(44, 'h') + QByteArray(1000, 'e');
    {
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // 16 KiB of voice makes 128 KiB of samples: more than the disk holds.
    const DecodeResult result =
        DecodeToWav(m_home.Path(), wav, Recording(QByteArray(16384, '\x42')),
                    QStringLiteral("20240102030405"), {});
    // The folder and the earlier WAV are read before the unmount, since a tmpfs loses its contents
    // with it. The unmount precedes the checks so that the home folder can be deleted.
    const QStringList onDisk = QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray kept = ReadAll(wav);
    std::system(("umount '" + at + "'").constData());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.contains(QLatin1String("No space left on device")))
        << result.reason.toStdString();
    EXPECT_TRUE(kept == earlier);
    EXPECT_EQ(onDisk, QStringList{QStringLiteral("out.wav")});
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(DecodeToWavTest, StopDuringEachStageDeletesEverything) {
    // The sleeping decoder leaves its process id, so the test can see it is gone afterwards.
    UseDecoder(
        "d=$(dirname \"$0\")\ntouch \"$d/ran\"\n"
        "if [ -e \"$d/sleep\" ]; then echo $$ > \"$d/pid.tmp\"; mv \"$d/pid.tmp\" \"$d/pid\";"
        " exec sleep 30; fi\ncp \"$2\" \"$3\"\n");
    // The process id is written under another name and then moved, so pid never appears half
    // written. The exec keeps that id for the sleep, which makes it the process to look for later.
    const QString ran = m_home.File(QStringLiteral("ran"));
    const QString pidFile = m_home.File(QStringLiteral("pid"));
    const QString recording = Recording(QByteArray(100000, '\x33'));
    // Each stop function answers from what it sees on disk. Expansion is stopped at once, the
    // decoder when its pid file appears, and the copy when the hidden partial WAV appears.
    const struct {
        const char* stage;
        std::function<bool()> stop;
        bool decoderRuns;
    } cases[] = {
        {"expansion", [] { return true; }, false},
        {"decoder", [&] { return QFileInfo::exists(pidFile); }, true},
        {"copy",
         [&] {
             // The WAV file is written beside its name and renamed into place at the end.
             return !QDir(m_home.Path())
                         .entryList({QStringLiteral(".out.wav.*")}, QDir::Files | QDir::Hidden)
                         .isEmpty();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Markers of an earlier round must go first. An old pid file would stop the decoder stage
        // before its decoder had started.
        QFile::remove(ran);
        QFile::remove(pidFile);
        if (QByteArray(c.stage) == "decoder")
            m_home.WriteFile(QStringLiteral("sleep"), {});
        else
            QFile::remove(m_home.File(QStringLiteral("sleep")));
        const DecodeResult result = Decode(recording, c.stop);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(QFileInfo::exists(ran), c.decoderRuns);
        EXPECT_FALSE(QFileInfo::exists(Wav()));
        EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(' ').toStdString();
        if (QFileInfo::exists(pidFile)) {
            const pid_t pid = ReadAll(pidFile).trimmed().toInt();
            // toInt gives 0 for unreadable text, and kill with process id 0 would address the
            // test's own process group.
            ASSERT_GT(pid, 0);
            // Signal 0 sends nothing and just asks whether the process exists. A killed decoder
            // that nobody waited for would still be found, so it must have been reaped as well.
            EXPECT_NE(::kill(pid, 0), 0) << "the decoder still runs";
        }
    }
}

TEST_F(DecodeToWavTest, TwoDecodesOfOneTimeNameNeverShareAFile) {
    // The pause keeps both decodes at work at the same time, when a shared temporary name would do
    // harm.
    UseDecoder("sleep 0.2\ncp \"$2\" \"$3\"\n");
    // Lengths and bit patterns both differ, so samples from the wrong recording cannot pass the
    // comparison.
    const QString first = Recording(QByteArray(5000, '\x0F'), QStringLiteral("a"));
    const QString second = Recording(QByteArray(7000, '\xF0'), QStringLiteral("b"));
    // Each thread writes its own element, and both are read after the join, so no lock is needed.
    DecodeResult results[2];
    const QString wavs[2] = {m_home.File(QStringLiteral("a.wav")),
                             m_home.File(QStringLiteral("b.wav"))};
    std::thread other([&] {
        results[1] =
            DecodeToWav(m_home.Path(), wavs[1], second, QStringLiteral("20240102030405"), {});
    });
    results[0] = DecodeToWav(m_home.Path(), wavs[0], first, QStringLiteral("20240102030405"), {});
    other.join();
    // Comes after the join, because leaving the test with an unjoined thread would end the whole
    // program.
    ASSERT_TRUE(results[0].ok && results[1].ok);
    EXPECT_TRUE(ReadAll(wavs[0]).mid(44) == Expanded(QByteArray(5000, '\x0F')));
    EXPECT_TRUE(ReadAll(wavs[1]).mid(44) == Expanded(QByteArray(7000, '\xF0')));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

} // namespace
