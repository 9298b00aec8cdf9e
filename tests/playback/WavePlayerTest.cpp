#include "playback/WavePlayer.h"
#include "playback/RecordingWaveOut.h"
#include "support/PlaybackFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Rig {
    QTemporaryDir dir;
    PostQueue window;
    RecordingWaveOut out;
    WavePlayer player{out, window.Poster()};
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    std::vector<size_t> Sizes() const {
        std::vector<size_t> sizes;
        for (const auto& w : out.Writes())
            sizes.push_back(w.size);
        return sizes;
    }
};

} // namespace

TEST(WavePlayer, HeaderOnlyFileRetiresBothBuffersAndSoundsNothing) {
    Rig rig;
    WriteWav(rig.Path("a.wav"), 0);
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    EXPECT_EQ(rig.window.Pump(), 2); // both empty buffers come back and are retired
    EXPECT_EQ(rig.Sizes(), (std::vector<size_t>{0, 0}));
    EXPECT_EQ(rig.player.LastRead(), 0);
    EXPECT_TRUE(rig.player.IsOpen());
}

class WavePlayerSizes : public ::testing::TestWithParam<int> {};

TEST_P(WavePlayerSizes, RefillsFromByte44UntilBothBuffersAreRetired) {
    Rig rig;
    const int n = GetParam();
    const QByteArray samples = WriteWav(rig.Path("a.wav"), n);
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    rig.window.Pump();
    EXPECT_EQ(rig.Sizes(), (std::vector<size_t>{0, 0, 65536, size_t(n) - 65536}));
    const auto writes = rig.out.Writes();
    EXPECT_EQ(writes[2].buffer, 0);
    EXPECT_EQ(writes[3].buffer, 1);
    EXPECT_EQ(rig.out.Queued(), samples);
    EXPECT_EQ(rig.out.Pending(), 0u);
    EXPECT_EQ(rig.player.LastRead(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WavePlayerSizes, ::testing::Values(65537, 100000, 131071));

TEST(WavePlayer, NextRecordingReusesTheOpenOutput) {
    Rig rig;
    const QByteArray a = WriteWav(rig.Path("a.wav"), 70000);
    const QByteArray b = WriteWav(rig.Path("b.wav"), 3000);
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    rig.window.Pump();
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("b.wav")));
    rig.window.Pump();
    EXPECT_EQ(rig.out.Opens(), 1);
    EXPECT_EQ(rig.out.Resets(), 0);
    EXPECT_EQ(rig.out.Queued(), a + b);
}

TEST(WavePlayer, ARefillCanNeverReachIntoTheNextRecording) {
    // The first recording's buffers are still out (their returns not yet handled) when the next
    // one starts: they are called back, and their late returns change nothing.
    Rig rig;
    WriteWav(rig.Path("a.wav"), 200000);
    const QByteArray b = WriteWav(rig.Path("b.wav"), 70000);
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("b.wav")));
    EXPECT_EQ(rig.out.Resets(), 1);
    rig.window.Pump();
    EXPECT_EQ(rig.Sizes(), (std::vector<size_t>{0, 0, 0, 0, 65536, 70000 - 65536}));
    EXPECT_EQ(rig.out.Queued(), b);
    EXPECT_EQ(rig.out.Opens(), 1);
}

TEST(WavePlayer, StartFailsWithoutOutputOrFile) {
    Rig rig;
    EXPECT_FALSE(rig.player.StartWavePlayback(rig.Path("missing.wav")));
    EXPECT_FALSE(rig.player.errorString().isEmpty());
    EXPECT_TRUE(rig.out.Writes().empty());

    Rig none;
    WriteWav(none.Path("a.wav"), 10);
    none.out.FailOpen(QStringLiteral("no sound card"));
    EXPECT_FALSE(none.player.StartWavePlayback(none.Path("a.wav")));
    EXPECT_EQ(none.player.errorString(), "no sound card");
    EXPECT_FALSE(none.player.IsOpen());
}

TEST(WavePlayer, CloseRequestClosesOnTheWindowThreadAndANewStartOpensAnew) {
    Rig rig;
    WriteWav(rig.Path("a.wav"), 200000);
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    rig.player.CloseWaveFile();
    rig.player.RequestClose();
    EXPECT_TRUE(rig.player.IsOpen());
    rig.window.Pump();
    EXPECT_FALSE(rig.player.IsOpen());
    EXPECT_FALSE(rig.player.IsWaveFileOpen());
    EXPECT_EQ(rig.out.Closes(), 1);
    EXPECT_EQ(rig.Sizes(), (std::vector<size_t>{0, 0})); // nothing read after the stop

    // A start that comes before the requested close has run closes first.
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    rig.player.RequestClose();
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    EXPECT_EQ(rig.out.Closes(), 2);
    EXPECT_EQ(rig.out.Opens(), 3);
    rig.window.Pump();
    EXPECT_TRUE(rig.player.IsOpen());
}

TEST(WavePlayer, PauseBeforeTheOutputOpensKeepsItSilent) {
    Rig rig;
    WriteWav(rig.Path("a.wav"), 100);
    rig.player.Pause();
    ASSERT_TRUE(rig.player.StartWavePlayback(rig.Path("a.wav")));
    EXPECT_TRUE(rig.out.IsPaused());
    rig.player.Restart();
    EXPECT_FALSE(rig.out.IsPaused());
}
