#include "playback/WavConverter.h"
#include "catalogue/WavPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using Outcome = WavConverter::Outcome;

// A program folder whose decoder copies its input (so a WAV holds the expanded voice), a
// catalogue of one folder with one recording file per row, and the converter on them.
class WavConverterTest : public ::testing::Test {
  protected:
    static constexpr int kRows = 4;

    void SetUp() override {
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        UseDecoder("cp \"$2\" \"$3\"\n");
        for (int r = 0; r < kRows; ++r) {
            const QString time = QStringLiteral("2024010203040%1").arg(r);
            m_rows.Append({"day", "text", time, "1.00", "RX", "Group", "00000001", "00000002"});
            QDir().mkpath(RecordingFolder(m_home.Path(), "day"));
            QFile f(RecordingPath(m_home.Path(), "day", time));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(64, 'h') + QByteArray(10 + r, char(0xA0 + r)));
        }
    }
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    void UseDecoder(const QByteArray& script) {
        m_home.WriteFile("decoder.sh", "#!/bin/sh\n" + script);
        QFile::setPermissions(m_home.File("decoder.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_home.WriteFile("setting.ini",
                         "[setup]\nlanguage=english\n[decoder]\nprogram=decoder.sh\n");
    }
    QString Wav(int row) const {
        return WavPath(m_home.Path(), m_deviceId, "day",
                       m_rows.Text(size_t(row), RecordTable::ColTimeName).toString());
    }
    // The WAV a row's recording gives with the copying decoder: header, one byte per bit.
    static QByteArray ExpectedSamples(int row) {
        QByteArray bits;
        for (int i = 0; i < 10 + row; ++i)
            for (int b = 7; b >= 0; --b)
                bits.append(char(((0xA0 + row) >> b) & 1));
        return bits;
    }
    WavConverter::Result Convert(std::vector<bool> ticked, const QStringList& vocoders = {}) {
        WavConverter converter(
            m_state, [this](const QString& wav, const QString& recording, const QString& timeName,
                            const std::function<bool()>& stop, DecodeStream& stream) {
                return DecodeToWav(m_home.Path(), wav, recording, timeName, stop, &stream);
            });
        EXPECT_TRUE(converter.Start({m_rows, m_home.Path(), m_home.Path(), m_deviceId, vocoders}));
        EXPECT_EQ(m_state, WavConverter::TASK_CONVERT);
        EXPECT_FALSE(converter.Start({})); // one conversion at a time
        WavConverter::Events events;
        events.isChecked = [ticked](int row) { return ticked[size_t(row)]; };
        events.finished = [this](int row, const QString& wav, bool decoded, bool converted) {
            EXPECT_EQ(wav, Wav(row));
            m_finished.push_back({row, decoded, converted});
        };
        events.started = [this](int row) { m_started.push_back(row); };
        events.vocoderFailed = [this](const QString& vocoder, const QString&) {
            m_dropped << vocoder;
        };
        const WavConverter::Result result = converter.ConvertTickedRecords(events);
        m_state = WavConverter::TASK_IDLE;
        return result;
    }
    QStringList LeftInTemp() const {
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    struct Finished {
        int row;
        bool decoded, converted;
        bool operator==(const Finished&) const = default;
    };
    TestHome m_home{QStringLiteral("language=english\n"), false};
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
    QString m_deviceId = QStringLiteral("DEV01");
    RecordTable m_rows;
    std::atomic<int> m_state{WavConverter::TASK_IDLE};
    std::vector<Finished> m_finished;
    std::vector<int> m_started;
    QStringList m_dropped;
};

TEST_F(WavConverterTest, ConvertsTheTickedRowsAndReplacesAnExistingWav) {
    QDir().mkpath(QFileInfo(Wav(2)).absolutePath());
    QFile old(Wav(2));
    old.open(QIODevice::WriteOnly);
    old.write(QByteArray(5000, 'x')); // an earlier, different conversion
    old.close();

    const WavConverter::Result result = Convert({true, false, true, true});
    EXPECT_EQ(result.outcome, Outcome::Done);
    EXPECT_EQ(result.converted, 3);
    EXPECT_EQ(m_finished,
              (std::vector<Finished>{{0, true, true}, {2, true, true}, {3, true, true}}));
    for (int row : {0, 2, 3}) {
        const QByteArray wav = ReadAll(Wav(row));
        ASSERT_EQ(wav.size(), 44 + ExpectedSamples(row).size()) << row;
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(wav.mid(44), ExpectedSamples(row)) << row;
    }
    EXPECT_FALSE(QFileInfo::exists(Wav(1)));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(WavConverterTest, NoTickedRowSucceedsAndAnEmptyDeviceIdConvertsNothing) {
    EXPECT_EQ(Convert({false, false, false, false}).outcome, Outcome::Done);
    EXPECT_TRUE(m_finished.empty());
    m_deviceId.clear();
    EXPECT_EQ(Convert({true, true, true, true}).outcome, Outcome::NoDeviceId);
    EXPECT_TRUE(m_finished.empty());
    EXPECT_FALSE(QFileInfo::exists(WavFolder(m_home.Path(), m_deviceId)));
}

TEST_F(WavConverterTest, DecodeFailureMidListKeepsItsReasonAndLeavesLaterRowsAlone) {
    QFile::remove(RecordingPath(m_home.Path(), "day", "20240102030401"));
    const WavConverter::Result result = Convert({true, true, true, true});
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.failedRow, 1);
    EXPECT_EQ(result.converted, 1);
    EXPECT_TRUE(result.reason.contains("recording")) << result.reason.toStdString();
    EXPECT_EQ(m_finished, (std::vector<Finished>{{0, true, true}, {1, false, false}}));
    for (int row : {1, 2, 3})
        EXPECT_FALSE(QFileInfo::exists(Wav(row))) << row;
}

TEST_F(WavConverterTest, StopDuringADecodeDeletesItsFilesAndEndsBeforeTheNextRow) {
    // Row 1's decoder holds until the stop; the others decode at once.
    UseDecoder("case \"$2\" in *20240102030401*) touch \"$(dirname \"$0\")/held\"; exec sleep 30;; "
               "esac\ncp \"$2\" \"$3\"\n");
    std::thread stopper([this] {
        while (!QFileInfo::exists(m_home.File("held")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_state = WavConverter::TASK_IDLE; // the Stop button
    });
    const WavConverter::Result result = Convert({true, true, true, false});
    stopper.join();
    EXPECT_EQ(result.outcome, Outcome::Stopped);
    EXPECT_EQ(result.converted, 1);
    EXPECT_EQ(m_finished, (std::vector<Finished>{{0, true, true}, {1, false, false}}));
    EXPECT_TRUE(QFileInfo::exists(Wav(0)));
    EXPECT_FALSE(QFileInfo::exists(Wav(1)));
    EXPECT_FALSE(QFileInfo::exists(Wav(2)));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(WavConverterTest, SeveralVocodersDecodeSideBySideAndOneThatFailsHandsItsRowsOn) {
    // The decoder learns its vocoder from QUORVANE_VOCODER. "bad*" fails as a vocoder does (exit
    // status 3); the first decode on "a" and on "b" each wait until the other has begun, so the
    // run only passes that gate when the two decode at once. Row 2's recording is missing in the
    // last case: a failure of the recording, not of a vocoder.
    UseDecoder(
        "v=$QUORVANE_VOCODER\necho \"$v\" >> used.log\n"
        "case $v in bad*) echo \"Convert: the vocoder $v went away\" >&2; exit 3;; esac\n"
        "if [ ! -e gate.$v ]; then touch gate.$v; i=0\n"
        "  while [ ! -e gate.a ] || [ ! -e gate.b ]; do i=$((i+1)); [ $i -gt 3000 ] && exit 1;"
        " sleep 0.01; done\n  touch together\nfi\ncp \"$2\" \"$3\"\n");
    const struct {
        QStringList vocoders;
        bool missingRow2;
        Outcome outcome;
        int converted;
        QStringList dropped;
    } cases[] = {
        {{"a", "bad1", "b"}, false, Outcome::Done, 4, {"bad1"}},
        {{"bad1", "bad2"}, false, Outcome::Failed, 0, {"bad?"}}, // either goes first
        {{"a", "b"}, true, Outcome::Failed, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vocoders.join(',').toStdString());
        for (const char* f : {"used.log", "gate.a", "gate.b", "together"})
            QFile::remove(m_home.File(f));
        QDir(WavFolder(m_home.Path(), m_deviceId)).removeRecursively();
        m_finished.clear();
        m_dropped.clear();
        const QString missing = RecordingPath(m_home.Path(), "day", "20240102030402");
        if (c.missingRow2)
            QFile::rename(missing, missing + ".away");
        const WavConverter::Result result = Convert({true, true, true, true}, c.vocoders);
        if (c.missingRow2)
            QFile::rename(missing + ".away", missing);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason.toStdString();
        if (c.dropped.value(0) == "bad?") {
            EXPECT_EQ(m_dropped.size(), 1);
        } else {
            EXPECT_EQ(m_dropped, c.dropped);
        }
        EXPECT_EQ(result.vocoderFailures.size(), c.dropped.size());
        if (c.converted >= 0) {
            EXPECT_EQ(result.converted, c.converted);
        }
        if (c.outcome == Outcome::Done) {
            EXPECT_TRUE(QFileInfo::exists(m_home.File("together")));
            for (int row = 0; row < kRows; ++row)
                EXPECT_EQ(ReadAll(Wav(row)).mid(44), ExpectedSamples(row)) << row;
            // Every row decoded exactly once, all of them on the vocoders that work.
            int good = 0;
            for (const Finished& f : m_finished)
                good += f.decoded ? 1 : 0;
            EXPECT_EQ(good, kRows);
        } else if (c.missingRow2) {
            EXPECT_EQ(result.failedRow, 2);
            EXPECT_TRUE(result.reason.contains("recording")) << result.reason.toStdString();
        } else {
            EXPECT_TRUE(result.reason.contains("the vocoder bad")) << result.reason.toStdString();
            EXPECT_FALSE(QFileInfo::exists(Wav(0)));
        }
        EXPECT_TRUE(LeftInTemp().isEmpty());
    }
}

// With several vocoders the longest recordings start first, so a long one does not keep one
// vocoder busy at the end while the others wait; one vocoder keeps the list order.
TEST_F(WavConverterTest, SeveralVocodersTakeTheLongestRecordingsFirst) {
    const struct {
        QStringList vocoders;
        std::vector<int> started;
    } cases[] = {
        {{}, {0, 2, 3}}, {{"a", "b"}, {3, 2, 0}}, // rows 3, 2 and 0 hold 13, 12 and 10 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vocoders.join(',').toStdString());
        m_started.clear();
        const WavConverter::Result result = Convert({true, false, true, true}, c.vocoders);
        EXPECT_EQ(result.outcome, Outcome::Done) << result.reason.toStdString();
        EXPECT_EQ(result.converted, 3);
        if (c.vocoders.isEmpty()) {
            EXPECT_EQ(m_started, c.started);
        } else { // the first two start together, in either order
            ASSERT_EQ(m_started.size(), 3u);
            EXPECT_EQ(std::set<int>(m_started.begin(), m_started.begin() + 2),
                      std::set<int>({3, 2}));
            EXPECT_EQ(m_started[2], 0);
        }
    }
}

} // namespace
