/*
 * Tests the playback engine in virtual time, with a fake window, a recording sound output and a
 * decoder the test controls. The worker procedure runs on the test's own thread. Each of its
 * sleeps first waits for a held-back decode if there is one, then runs what was posted to the
 * window, then moves the clock and fires the actions due, so Pause or Stop happens at an exact
 * moment. The state value, the clock and the window queue live in one Rig that the engine refers
 * to throughout. Results are read from the texts per row, the queued sample bytes and the counts
 * of opens and closes.
 */
#include "playback/PlaybackEngine.h"
#include "playback/RecordingWaveOut.h"
#include "support/PlaybackFixtures.h"
#include "support/TestSupport.h"

#include "app/LoadLanguage.h"
#include "catalogue/WavPaths.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

using Engine = PlaybackEngine;

namespace {

// The window as playback sees it: texts per row in the order they were set, messages, layouts.
class FakeHost : public PlaybackHost {
  public:
    // Posted functions wait here until the queue is pumped, so their effects show after the next
    // sleep or at the end of Rig::Play.
    PostQueue window;
    std::vector<bool> checked;
    // Keeps every text in order, not just the latest, so a test can check what was shown on the
    // way. A row with an empty list was never given a text.
    std::map<int, QStringList> status;
    std::map<int, QStringList> convertedText;
    std::map<int, std::vector<bool>> converted;
    QStringList errors;
    std::vector<Layout> layouts;

    void Post(std::function<void()> f) override { window.Post(std::move(f)); }
    // Needs one entry in checked for every row, which Rig::AddRow adds together with the row.
    bool IsChecked(int row) const override { return checked[size_t(row)]; }
    void ShowError(const QString& text) override { errors << text; }
    // Adds an empty text to the rows already in the map and leaves the others without one, so
    // emptying the column does not make an unplayed row look played.
    void ClearPlayStatus() override {
        for (auto& [row, texts] : status)
            texts << QString();
    }
    void SetPlayStatus(int row, const QString& text) override { status[row] << text; }
    void SetConvertedText(int row, const QString& text) override { convertedText[row] << text; }
    void UpdateConvertedState(int row, bool is) override { converted[row].push_back(is); }
    void ApplyLayout(Layout layout) override { layouts.push_back(layout); }
    QString Status(int row) { return status[row].isEmpty() ? QString() : status[row].back(); }
};

// A vocoder the test holds back: the decode writes its samples one step (a second of sound) at a
// time, each only once the test has released it, and hands them over through the stream as
// Convert does. Idle() waits until it has done all it may, so virtual time moves on only then.
struct GatedDecode {
    static constexpr qsizetype kStepBytes = 16000;
    int steps = 3;
    QByteArray samples;
    QTemporaryDir dir;
    std::mutex mutex;
    std::condition_variable changed;
    // A count of steps, not an index. Starting at 1 lets the first second of sound through without
    // any Release.
    int released = 1, published = 0;
    // These flags and the two counts pass between the decoding thread and the test thread under
    // the mutex. The condition variable announces changes made by the decoding side.
    bool running = false, waiting = false, ended = false, stopped = false;

    explicit GatedDecode(int stepCount)
        : steps(stepCount), samples(Samples(stepCount * kStepBytes)) {}

    // Must run on another thread than Idle, since each waits for the other. The lock is held
    // except inside wait_for, so the test sees the state between two steps and never halfway
    // through one.
    DecodeResult Run(const QString& wav, const std::function<bool()>& stop, DecodeStream& stream) {
        const QString partial = dir.filePath(QStringLiteral("partial"));
        QFile out(partial);
        out.open(QIODevice::WriteOnly);
        stream.Attach(partial);
        std::unique_lock lock(mutex);
        running = true;
        for (int step = 0; step < steps; ++step) {
            // Step 0 passes at once, as released is 1. Step 1 waits here until Release(2). The
            // stop function is asked only while a step is held back.
            while (released <= step) {
                if (stop())
                    return End(lock, {false, true, {}});
                waiting = true;
                changed.notify_all();
                // The short timeout does the work of a wake-up: Release does not notify, and a
                // stop has to be noticed by asking again.
                changed.wait_for(lock, std::chrono::milliseconds(1));
            }
            waiting = false;
            out.write(samples.mid(step * kStepBytes, kStepBytes));
            // The bytes must leave QFile's buffer before Grow announces them, or a reader of the
            // partial file could find less than it was promised.
            out.flush();
            // Passes totals, not additions: the first of three steps reports 16000 bytes and frame
            // count 1 of 3, which is 33 percent.
            stream.Grow((step + 1) * kStepBytes, step + 1, steps);
            published = step + 1;
        }
        // Written before ended is set and while the lock is held, so whoever sees a successful end
        // also finds the whole WAV file.
        WriteWavBytes(wav);
        return End(lock, {true, false, {}});
    }
    // Takes the lock as an argument to show that the caller holds it, as the flags are changed
    // here. Idle is woken to see that no more steps will come.
    DecodeResult End(std::unique_lock<std::mutex>&, DecodeResult result) {
        ended = true;
        stopped = result.stopped;
        changed.notify_all();
        return result;
    }
    void WriteWavBytes(const QString& wav) {
        QFile file(wav);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(44, 'h') + samples);
    }
    // Sets how many steps are allowed in total: Release(3) after Release(2) permits one more, not
    // three.
    void Release(int upTo) {
        std::lock_guard lock(mutex);
        released = upTo;
    }
    // Returns when the decode can do nothing more by itself. The waiting flag alone is not enough:
    // after Release(2) it can still be true from before, but published is 1 and not 2, so the wait
    // goes on. With no decode started it would wait for good.
    void Idle() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            return ended || (running && waiting && published == std::min(released, steps));
        });
    }
    bool Ended() {
        std::lock_guard lock(mutex);
        return ended;
    }
};

// Virtual time: every sleep lets the window thread run, then moves the clock on (by a little
// more than asked when overshoot is set) and fires what is due.
struct FakeTime {
    uint32_t now = 1000;
    uint32_t overshoot = 0;
    std::vector<std::pair<uint32_t, std::function<void()>>> due;
    PostQueue* window = nullptr;
    GatedDecode* gate = nullptr; // while a gated decode runs, time waits for it

    // The functions keep a pointer to this object, so it must stay in place for as long as the
    // engine uses the clock.
    PlaybackClock Clock() {
        PlaybackClock clock;
        clock.pollMs = 10;
        clock.tickCount = [this] { return now; };
        clock.sleep = [this](uint32_t ms) {
            // The order matters. The decode settles first, the window then catches up, and the
            // clock moves last, so the result does not depend on how fast the threads run.
            if (gate)
                gate->Idle();
            window->Pump();
            now += ms + overshoot;
            for (auto it = due.begin(); it != due.end();) {
                // The signed difference stays right when the 32-bit clock wraps: now 5 and due
                // 0xFFFFFFFB give 10, which is due.
                if (int32_t(now - it->first) >= 0) {
                    // The entry is taken out before it is called. The function must not call At,
                    // which could move the vector under this loop.
                    auto f = std::move(it->second);
                    it = due.erase(it);
                    f();
                } else {
                    ++it;
                }
            }
        };
        return clock;
    }
    // Takes a point on the virtual clock, not a delay, so callers add to now.
    void At(uint32_t t, std::function<void()> f) { due.emplace_back(t, std::move(f)); }
};

// Joins the engine to its fakes. The engine is declared after the host, the clock, the output and
// the gate, so it is destroyed before them and does not outlive what it refers to.
struct Rig {
    TestHome home;
    FakeHost host;
    FakeTime time;
    RecordingWaveOut out;
    // Rig owns the task state and the engine gets a reference, so Play has to set it back to idle
    // itself once the worker has returned.
    std::atomic<int> state{Engine::TASK_IDLE};
    int decodes = 0;
    QString decodeFailure;             // non-empty: the decoder fails with this reason
    std::unique_ptr<GatedDecode> gate; // when set, decodes go through it
    std::unique_ptr<Engine> engine;
    RecordTable rows;

    Rig() {
        time.window = &host.window;
        // The decoder given to the engine counts its calls and then takes one of three ways: the
        // gated decode, a failure with a reason, or a WAV file written at once.
        engine = std::make_unique<Engine>(
            state, host, out, theLanguage,
            [this](const QString& wav, const QString&, const QString&,
                   const std::function<bool()>& stop, DecodeStream& stream) {
                ++decodes;
                if (gate)
                    return gate->Run(wav, stop, stream);
                DecodeResult result;
                if (!decodeFailure.isEmpty()) {
                    result.reason = decodeFailure;
                    return result;
                }
                // 16000 bytes here against 20000 for the files AddRow makes, so the queued total
                // tells decoded rows from existing ones.
                WriteWav(wav, 16000);
                result.ok = true;
                return result;
            },
            time.Clock());
    }
    // Call before Play. From then on each sleep waits for the gate, which must have a decode
    // started to wait for.
    GatedDecode& Gate(int steps) {
        gate = std::make_unique<GatedDecode>(steps);
        time.gate = gate.get();
        return *gate;
    }
    // A row of `seconds` listed length; with a WAV file of its own unless decoded on the way.
    void AddRow(const QString& duration, bool wav = true, bool tick = true) {
        // The row's index is the last two digits, so each name and its WAV path are distinct: row
        // 3 becomes 20250101080003. It is read before the row is appended.
        const QString timeName =
            QStringLiteral("202501010800%1").arg(rows.Size(), 2, 10, QChar('0'));
        rows.Append({"dayA", "text", timeName, duration, "RX", "Group", "1", "2"});
        host.checked.push_back(tick);
        if (wav)
            WriteWav(WavPathOf(int(rows.Size()) - 1), 20000);
    }
    QString WavPathOf(int row) const {
        return WavPath(home.Path(), "DEV", "dayA",
                       rows.Text(size_t(row), RecordTable::ColTimeName).toString());
    }
    // Play pressed, the worker run to its end, the window caught up.
    void Play(int task = Engine::TASK_PLAY_PC) {
        ASSERT_TRUE(engine->Play(task, {rows, home.File("DEV"), home.Path(), "DEV"}));
        // Runs the worker's loop to its end on this thread. It returns on a pause too, and a
        // second Play then resumes.
        engine->PlayThreadProc();
        state = Engine::TASK_IDLE;
        // Runs what was posted after the last sleep, such as the final texts and the layout.
        host.window.Pump();
    }
};

// Expected texts come from the same language table the engine uses, so the tests do not depend on
// the wording.
QString Text(const char* key) {
    return theLanguage.GetString(QString::fromLatin1(key));
}

} // namespace

// Type 0 goes to the radio and type 1 to the PC whatever the box says. Only type 2 looks at it,
// and an index other than 0 or 1, like an unknown type, gives the idle task, meaning no
// destination.
TEST(PlaybackEngine, DestinationFollowsThePlayTypeAndTheDestinationBox) {
    struct Case {
        int playType, index, task;
    } cases[] = {
        {0, -1, Engine::TASK_PLAY_RADIO}, {0, 1, Engine::TASK_PLAY_RADIO},
        {1, 0, Engine::TASK_PLAY_PC},     {2, 0, Engine::TASK_PLAY_RADIO},
        {2, 1, Engine::TASK_PLAY_PC},     {2, 2, Engine::TASK_IDLE},
        {2, -1, Engine::TASK_IDLE},       {3, 1, Engine::TASK_IDLE},
        {-1, 0, Engine::TASK_IDLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::PlayDestination(c.playType, c.index), c.task)
            << c.playType << " " << c.index;
    // Turns listed seconds into milliseconds. Text that is no number, and a negative one, count as
    // 0, which keeps them from becoming a huge unsigned length.
    EXPECT_EQ(Engine::DurationMs(u"10.00"), 10000u);
    EXPECT_EQ(Engine::DurationMs(u"0.00"), 0u);
    EXPECT_EQ(Engine::DurationMs(u"abc"), 0u);
    EXPECT_EQ(Engine::DurationMs(u"-3"), 0u);
}

TEST(PlaybackEngine, TenSecondRecordingShowsProgressAtEveryMultipleOfFive) {
    Rig rig;
    rig.AddRow("10.00");
    const uint32_t start = rig.time.now;
    rig.Play();
    const QStringList texts = rig.host.status[0];
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.front(), Text("IDS_PROMPT_PLAY"));
    EXPECT_EQ(texts[texts.size() - 2], "100%");
    EXPECT_EQ(texts.back(), Text("IDS_PROMPT_PLAYED"));
    std::set<int> wholes;
    // Leaves out the opening text and the last two, so that what remains is progress with
    // decimals.
    for (const QString& t : texts.mid(1, texts.size() - 3)) {
        ASSERT_TRUE(t.endsWith('%')) << t.toStdString();
        // Takes the part before the point, so 5.00% and 5.10% both count as 5. The set then shows
        // that no multiple of five was passed over.
        const int whole = t.left(t.indexOf('.')).toInt();
        EXPECT_EQ(whole % 5, 0) << t.toStdString();
        wholes.insert(whole);
    }
    EXPECT_EQ(wholes, (std::set<int>{0,  5,  10, 15, 20, 25, 30, 35, 40, 45, 50,
                                     55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
    EXPECT_TRUE(texts.contains("5.00%"));
    EXPECT_EQ(rig.time.now - start, 12000u);   // the listed length and the two completion waits
    EXPECT_EQ(rig.out.Queued().size(), 20000); // the whole file went out
    EXPECT_EQ(rig.host.layouts.back(), PlaybackHost::Layout::Idle);
    EXPECT_FALSE(rig.engine->IsPaused());
}

TEST(PlaybackEngine, ZeroDurationShowsNoProgressAndFinishesAtOnce) {
    Rig rig;
    rig.AddRow("0.00");
    const uint32_t start = rig.time.now;
    rig.Play();
    // A length of zero must not be divided by, so there is no progress with decimals, just the
    // closing 100%.
    EXPECT_EQ(rig.host.status[0],
              (QStringList{Text("IDS_PROMPT_PLAY"), "100%", Text("IDS_PROMPT_PLAYED")}));
    EXPECT_EQ(rig.time.now - start, 2000u);
}

TEST(PlaybackEngine, PauseDuringTheCompletionWaitThenPlayFinishesThatRow) {
    Rig rig;
    rig.AddRow("1.00");
    rig.AddRow("1.00");
    // The sound ends after 1000 ms, so this pause falls 500 ms into the waits that follow it.
    // Nothing is left to play, yet the row is not finished.
    rig.time.At(rig.time.now + 1000 + 500, [&] { rig.engine->Pause(); });
    rig.Play();
    EXPECT_TRUE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->ResumeRow(), 0);
    EXPECT_EQ(rig.engine->RemainingMs(), 0u);
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PAUSE"));
    EXPECT_TRUE(rig.host.status[1].isEmpty());
    EXPECT_TRUE(rig.out.IsPaused());

    const uint32_t resumed = rig.time.now;
    rig.Play();
    // The paused output is started again, not opened a second time, which the single open at the
    // end confirms.
    EXPECT_EQ(rig.out.Restarts(), 1);
    const QStringList row0 = rig.host.status[0];
    EXPECT_EQ(row0.mid(row0.size() - 2), (QStringList{"100%", Text("IDS_PROMPT_PLAYED")}));
    EXPECT_EQ(rig.host.Status(1), Text("IDS_PROMPT_PLAYED"));
    EXPECT_EQ(rig.time.now - resumed, 2000u + 3000u); // row 0's waits, then all of row 1
    EXPECT_EQ(rig.out.Opens(), 1);
}

TEST(PlaybackEngine, ResumeCountsTheRemainderAndNeverWrapsBelowZero) {
    Rig rig;
    rig.AddRow("10.00");
    const uint32_t start = rig.time.now;
    rig.time.At(start + 4000, [&] { rig.engine->Pause(); });
    rig.Play();
    EXPECT_EQ(rig.engine->RemainingMs(), 6000u);
    const qsizetype before = rig.host.status[0].size();
    // The clock moves in polls of 10 ms, so a pause set for 1005 is seen at 1010. That is why 6000
    // - 1010 = 4990 ms remain.
    rig.time.At(rig.time.now + 1005, [&] { rig.engine->Pause(); });
    rig.Play();
    const QStringList resumed = rig.host.status[0].mid(before);
    ASSERT_GE(resumed.size(), 3);
    EXPECT_EQ(resumed[0], QString()); // Play empties the column first
    // Progress goes on from where the pause left it: right after the resume this is (0 - 6000 +
    // 10000) / 10000.
    EXPECT_EQ(resumed[1], "40.00%");  // (now - t0 - remaining + duration) / duration
    EXPECT_TRUE(resumed.contains("50.00%"));
    EXPECT_EQ(resumed.back(), Text("IDS_PROMPT_PAUSE"));
    EXPECT_EQ(rig.engine->RemainingMs(), 6000u - 1010u);

    // A pause seen only after the listed length has passed leaves nothing to play, not 2^32
    // milliseconds less the overshoot.
    Rig late;
    late.AddRow("1.00");
    // Each poll now moves the clock by 17 ms, so 59 polls reach 1003 and the pause is seen 3 ms
    // late. Unsigned, 1000 - 1003 would be 4294967293.
    late.time.overshoot = 7;
    late.time.At(late.time.now + 1000, [&] { late.engine->Pause(); });
    late.Play();
    EXPECT_TRUE(late.engine->IsPaused());
    EXPECT_EQ(late.engine->RemainingMs(), 0u);
}

TEST(PlaybackEngine, ExistingWavIsPlayedWithoutDecoding) {
    Rig rig;
    rig.AddRow("1.00");
    rig.AddRow("1.00", false);
    rig.Play();
    EXPECT_EQ(rig.decodes, 1); // only the second row's
    EXPECT_TRUE(rig.host.convertedText[0].isEmpty());
    EXPECT_TRUE(rig.host.converted[0].empty());
    // "Processing", then perhaps its percentage, as far as the decode got before it ended.
    const QStringList processing = rig.host.convertedText[1];
    ASSERT_FALSE(processing.isEmpty());
    EXPECT_EQ(processing[0], Text("IDS_PROMPT_DATAPROCESSING"));
    for (const QString& text : processing)
        EXPECT_TRUE(text.startsWith(Text("IDS_PROMPT_DATAPROCESSING"))) << text.toStdString();
    // One entry, so the row's state was updated once, when its decode had ended.
    EXPECT_EQ(rig.host.converted[1], std::vector<bool>{true});
    EXPECT_EQ(rig.host.Status(1), Text("IDS_PROMPT_PLAYED"));
    EXPECT_EQ(rig.out.Queued().size(), 20000 + 16000);
}

TEST(PlaybackEngine, DecodeFailureSaysWhyOnceAndPlaysNoFurther) {
    Rig rig;
    rig.AddRow("1.00", false);
    rig.AddRow("1.00");
    rig.decodeFailure = "Convert ended with status 3";
    rig.Play();
    EXPECT_EQ(rig.decodes, 1);
    ASSERT_EQ(rig.host.errors.size(), 1);
    EXPECT_EQ(rig.host.errors[0],
              Text("IDS_PROMPT_DECODEFAILED") + "\nConvert ended with status 3");
    EXPECT_EQ(rig.host.converted[0], std::vector<bool>{false});
    EXPECT_TRUE(rig.host.status[1].isEmpty());
    // The output opened while the decoder started, and the failure closed it again.
    EXPECT_EQ(rig.out.Opens(), 1);
    EXPECT_FALSE(rig.out.IsOpen());
    EXPECT_TRUE(rig.out.Queued().isEmpty());
    // It ends as a stop does: nothing left to resume, the idle layout back.
    EXPECT_EQ(rig.host.layouts, std::vector{PlaybackHost::Layout::Idle});
    EXPECT_FALSE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->ResumeRow(), 0);
}

TEST(PlaybackEngine, PlayerFailureSaysSoOnce) {
    Rig rig;
    rig.AddRow("1.00");
    rig.AddRow("1.00");
    // The file could be played and just the output fails, which separates this message from the
    // decode failure.
    rig.out.FailOpen("no audio output device");
    rig.Play();
    ASSERT_EQ(rig.host.errors.size(), 1);
    EXPECT_EQ(rig.host.errors[0], Text("IDS_PROMPT_PLAYWAVEFAILED") + "\nno audio output device");
    // The playing text is emptied again, so the row does not look as if it were still sounding.
    EXPECT_EQ(rig.host.status[0], (QStringList{Text("IDS_PROMPT_PLAY"), QString()}));
    EXPECT_TRUE(rig.host.status[1].isEmpty());
    EXPECT_EQ(rig.host.layouts, std::vector{PlaybackHost::Layout::Idle});
}

TEST(PlaybackEngine, ADecodedRecordingSoundsFromItsFirstSamplesAndWaitsForASlowDecode) {
    Rig rig;
    rig.AddRow("3.00", false);
    GatedDecode& gate = rig.Gate(3);
    const uint32_t start = rig.time.now;
    // Minus one could not come from the output, so it would show that the action below never ran.
    qsizetype queuedBeforeSecond = -1;
    QString statusBeforeSecond;
    rig.time.At(start + 5000, [&] {
        // Measured before more is released: five virtual seconds have passed, but one step of
        // 16000 bytes is all there was to queue.
        queuedBeforeSecond = rig.out.Queued().size();
        statusBeforeSecond = rig.host.Status(0);
        gate.Release(2);
    });
    rig.time.At(start + 9000, [&] { gate.Release(3); });
    rig.Play();
    // The first second sounded long before the decode ended, and the playback then waited.
    EXPECT_EQ(queuedBeforeSecond, GatedDecode::kStepBytes);
    ASSERT_TRUE(statusBeforeSecond.endsWith('%')) << statusBeforeSecond.toStdString();
    // Progress may not run ahead of the sound. With one of three seconds decoded it stops at a
    // third.
    EXPECT_LE(statusBeforeSecond.chopped(1).toDouble(), 100.0 / 3);
    EXPECT_TRUE(rig.out.Queued() == gate.samples); // all of it, in order, never cut short
    // The last step arrives 9000 ms after the start, and the two completion waits still follow it.
    EXPECT_GE(rig.time.now - start, 9000u + 2000u);
    const QStringList row0 = rig.host.status[0];
    EXPECT_EQ(row0.mid(row0.size() - 2), (QStringList{"100%", Text("IDS_PROMPT_PLAYED")}));
    EXPECT_TRUE(rig.host.convertedText[0].contains(Text("IDS_PROMPT_DECODEPERCENT").arg(33)));
    EXPECT_EQ(rig.host.converted[0], std::vector<bool>{true});
    EXPECT_TRUE(QFileInfo(rig.WavPathOf(0)).isFile());
    EXPECT_EQ(rig.host.layouts.back(), PlaybackHost::Layout::Idle);
}

TEST(PlaybackEngine, StopDuringAStreamedPlaybackEndsItsDecode) {
    Rig rig;
    rig.AddRow("10.00", false);
    GatedDecode& gate = rig.Gate(10);
    // The decode is then held at its second step, where it asks the stop function, so it can end
    // without another Release.
    rig.time.At(rig.time.now + 3000, [&] { rig.engine->Stop(); });
    rig.Play();
    // The decode must already be over when the worker returns, or it could still write after the
    // test has looked.
    EXPECT_TRUE(gate.Ended());
    EXPECT_TRUE(gate.stopped);
    EXPECT_FALSE(QFileInfo::exists(rig.WavPathOf(0)));
    EXPECT_EQ(rig.host.converted[0], std::vector<bool>{false});
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYSTOPPED"));
    EXPECT_EQ(rig.out.Closes(), 1);
    EXPECT_EQ(rig.host.layouts.back(), PlaybackHost::Layout::Idle);
}

TEST(PlaybackEngine, ADecodeGoesOnWhilePausedAndTheResumePlaysItToTheEnd) {
    Rig rig;
    rig.AddRow("3.00", false);
    GatedDecode& gate = rig.Gate(3);
    rig.time.At(rig.time.now + 500, [&] { rig.engine->Pause(); });
    rig.Play();
    ASSERT_TRUE(rig.engine->IsPaused());
    // The pause comes 500 ms into a listed length of 3000.
    EXPECT_EQ(rig.engine->RemainingMs(), 2500u);
    EXPECT_FALSE(gate.Ended());
    // No worker runs during the pause, so the test waits for the decode itself. With all three
    // steps released, Idle returns once the decode has ended.
    gate.Release(3);
    gate.Idle();
    EXPECT_FALSE(gate.stopped);
    rig.Play();
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYED"));
    EXPECT_TRUE(rig.out.Queued() == gate.samples);
    // The resume takes up the decode already begun, and does not start the row again.
    EXPECT_EQ(rig.decodes, 1);
}

TEST(PlaybackEngine, UntickedRowsAreSkippedAndASecondPlaybackReusesTheOutput) {
    Rig rig;
    rig.AddRow("1.00");
    rig.AddRow("1.00", true, false);
    rig.AddRow("1.00");
    rig.Play();
    EXPECT_TRUE(rig.host.status[1].isEmpty());
    EXPECT_EQ(rig.host.Status(2), Text("IDS_PROMPT_PLAYED"));
    rig.Play();
    EXPECT_EQ(rig.out.Opens(), 1);
    EXPECT_EQ(rig.out.Closes(), 0);
    // Two ticked rows played twice through one open output, with 20000 bytes each time.
    EXPECT_EQ(rig.out.Queued().size(), 4 * 20000);

    Rig none;
    none.AddRow("1.00", true, false);
    none.Play();
    // With no ticked row the output is not opened at all, though the idle layout is still applied.
    EXPECT_EQ(none.out.Opens(), 0);
    EXPECT_EQ(none.host.layouts, std::vector{PlaybackHost::Layout::Idle});
    EXPECT_EQ(none.engine->ResumeRow(), 0);
}

TEST(PlaybackEngine, StopWhilePlayingClosesTheOutputAfterTheWorkerSeesIt) {
    Rig rig;
    rig.AddRow("10.00");
    rig.AddRow("10.00");
    rig.time.At(rig.time.now + 3000, [&] { rig.engine->Stop(); });
    rig.Play();
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYSTOPPED")); // after the last progress
    EXPECT_TRUE(rig.host.status[1].isEmpty());
    // The output is closed once, although both the request to stop and the worker's own ending are
    // involved.
    EXPECT_EQ(rig.out.Closes(), 1);
    EXPECT_FALSE(rig.engine->Player().IsOpen());
    EXPECT_FALSE(rig.engine->Player().IsWaveFileOpen());
    EXPECT_EQ(rig.host.layouts.back(), PlaybackHost::Layout::Idle);
}

TEST(PlaybackEngine, StopWhilePausedOnThePcReleasesOutputAndFile) {
    Rig rig;
    rig.AddRow("10.00");
    rig.time.At(rig.time.now + 3000, [&] { rig.engine->Pause(); });
    rig.Play();
    ASSERT_TRUE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->PausedTask(), Engine::TASK_PLAY_PC);
    // A pause keeps the WAV file open, so that the resume can go on reading at the same place.
    EXPECT_TRUE(rig.engine->Player().IsWaveFileOpen());

    // No worker is there to notice this stop, so the call itself has to release the output and the
    // file and reset the row.
    rig.engine->Stop();
    EXPECT_FALSE(rig.engine->IsPaused());
    EXPECT_EQ(rig.engine->ResumeRow(), 0);
    EXPECT_EQ(rig.engine->RemainingMs(), 0u);
    EXPECT_EQ(rig.out.Closes(), 1);
    EXPECT_FALSE(rig.out.IsOpen());
    EXPECT_FALSE(rig.engine->Player().IsWaveFileOpen());
    EXPECT_EQ(rig.host.Status(0), Text("IDS_PROMPT_PLAYSTOPPED"));
    EXPECT_EQ(rig.host.layouts.back(), PlaybackHost::Layout::Idle);

    // The next Play starts from the first row again.
    rig.time.At(rig.time.now + 100, [&] { rig.engine->Stop(); });
    rig.Play();
    EXPECT_EQ(rig.out.Opens(), 2);
}

TEST(PlaybackEngine, PauseAndStopWithNothingPlayingOnlyStopAppliesTheIdleLayout) {
    Rig rig;
    rig.AddRow("1.00");
    // With nothing playing there is nothing to remember, so a pause must neither set the paused
    // state nor touch the layout.
    rig.engine->Pause();
    EXPECT_FALSE(rig.engine->IsPaused());
    EXPECT_TRUE(rig.host.layouts.empty());
    rig.engine->Stop();
    EXPECT_EQ(rig.host.layouts, std::vector{PlaybackHost::Layout::Idle});
    EXPECT_EQ(rig.out.Closes(), 0);
    EXPECT_FALSE(rig.engine->Play(Engine::TASK_PLAY_PC, {}) && rig.state != Engine::TASK_PLAY_PC);
}
