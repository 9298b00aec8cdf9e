#include "catalogue/RecordingClearer.h"
#include "catalogue/RecordingCount.h"
#include "support/SimFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>

using Model = RadioBuildOptions::Model;

namespace {

std::vector<uint8_t> Memory(const SimRadioImage& image, uint32_t address, size_t count) {
    std::vector<uint8_t> bytes(count);
    image.Read(address, bytes.data(), count);
    return bytes;
}

} // namespace

TEST(RecordingClearer, EraseBlanksEveryFolderAndChainButNotTheLog) {
    SimRig rig(Options(Model::Dmr4, 3, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    SimRadioImage& image = rig.radio->Image();
    const auto logIndex = Memory(image, RadioLayout::kLogIndexAddress, 108 * 32);
    const auto logTable = Memory(image, RadioLayout::kLogTableAddress, 108 * 2);

    RecordingClearer clearer(*rig.usb, *rig.image,
                             [&] { return rig.Connect() == ConnectResult::Ok; });
    EXPECT_EQ(clearer.ClearRecordings(), ClearResult::Cleared);
    EXPECT_EQ(clearer.FoldersLeft(), 0u);
    const auto commands = rig.radio->Commands();
    const auto erase =
        std::find(commands.begin(), commands.end(), std::vector<uint8_t>{0x91, 0x50});
    ASSERT_NE(erase, commands.end());
    EXPECT_EQ(*(erase + 1), (std::vector<uint8_t>{0x91, 0x01})) << "then a whole new handshake";
    EXPECT_EQ(Memory(image, RadioLayout::kIndexAddress, 31040), std::vector<uint8_t>(31040, 0xFF));
    EXPECT_EQ(Memory(image, RadioLayout::kTableAddress, 970 * 2),
              std::vector<uint8_t>(970 * 2, 0xFF));
    EXPECT_EQ(Memory(image, RadioLayout::kLogIndexAddress, 108 * 32), logIndex);
    EXPECT_EQ(Memory(image, RadioLayout::kLogTableAddress, 108 * 2), logTable);
    EXPECT_TRUE(rig.radio->IsOpen()); // connected again
}

TEST(RecordingClearer, FoldersLeftBehindAndFailures) {
    // slot kept by the erase, its order key (0: not listed), the result.
    const struct {
        int keepSlot;
        uint16_t orderKey;
        bool eraseFails;
        bool reconnects;
        ClearResult result;
        size_t left;
    } rows[] = {
        {1, 2, false, true, ClearResult::FoldersLeft, 1},
        {1, 0, false, true, ClearResult::Cleared, 0}, // a folder with key 0 is not listed
        {-1, 2, true, true, ClearResult::EraseFailed, 0},
        {-1, 2, false, false, ClearResult::ReconnectFailed, 0},
    };
    for (const auto& r : rows) {
        SimRadioImage built;
        ASSERT_TRUE(BuildRadioImage(Options(Model::Dmr0, 3, 2), built, nullptr));
        const uint8_t key[2] = {uint8_t(r.orderKey), uint8_t(r.orderKey >> 8)};
        built.Write(RadioLayout::kIndexAddress + 32 * uint32_t(std::max(r.keepSlot, 0)) + 12, key,
                    2);
        built.behaviour.eraseKeepsSlot = r.keepSlot;
        SimRig rig(std::move(built));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        const auto counters = rig.radio->GetCounters();
        if (r.eraseFails)
            rig.radio->Behaviour().failTransfer = int(counters.downloads + counters.uploads + 1);
        int reconnects = 0;
        RecordingClearer clearer(*rig.usb, *rig.image, [&] {
            ++reconnects;
            return r.reconnects && rig.Connect() == ConnectResult::Ok;
        });
        EXPECT_EQ(clearer.ClearRecordings(), r.result) << r.keepSlot << r.orderKey;
        EXPECT_EQ(clearer.FoldersLeft(), r.left);
        EXPECT_EQ(reconnects, r.eraseFails ? 0 : 1);
        if (r.eraseFails) {
            EXPECT_FALSE(rig.radio->IsOpen());
            EXPECT_GT(rig.radio->GetCounters().closes, counters.closes);
        }
    }
}

// The radio took the erase but its status wait failed (pulled out, never idle again): the erase
// was sent, and that is what the result says, not that clearing failed.
TEST(RecordingClearer, AnEraseWhoseWaitFailsWasSent) {
    SimRig rig(Options(Model::Dmr0, 3, 2));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    rig.radio->Behaviour().neverIdle = true;
    int reconnects = 0;
    RecordingClearer clearer(*rig.usb, *rig.image, [&] { return ++reconnects > 0; });
    EXPECT_EQ(clearer.ClearRecordings(), ClearResult::EraseSent);
    EXPECT_EQ(reconnects, 0);
    EXPECT_FALSE(rig.radio->IsOpen());
    EXPECT_EQ(Memory(rig.radio->Image(), RadioLayout::kIndexAddress, 32),
              std::vector<uint8_t>(32, 0xFF)); // the radio did erase
}

TEST(RecordingCount, CountsWhatAnExportWouldSaveOnEveryScheme) {
    for (Model m : {Model::Dmr0, Model::Dmr2, Model::Dmr4, Model::Dpmr0}) {
        // 70 recordings make a chained catalogue continue in a second cluster.
        const int perFolder = (m == Model::Dmr0 || m == Model::Dpmr0) ? 70 : 5;
        SimRig rig(Options(m, 3, perFolder));
        ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
        RecordingCount count;
        ASSERT_TRUE(CountRecordings(*rig.usb, *rig.image, count)) << int(m);
        EXPECT_EQ(count.folders, 3u);
        EXPECT_EQ(count.recordings, uint64_t(3 * perFolder)) << int(m);
        EXPECT_TRUE(rig.radio->IsOpen());
    }
}

TEST(RecordingCount, AFailedReadEndsTheConnection) {
    SimRig rig(Options(Model::Dmr2, 2, 3));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    const auto counters = rig.radio->GetCounters();
    rig.radio->Behaviour().failTransfer = int(counters.downloads + counters.uploads + 2);
    RecordingCount count;
    EXPECT_FALSE(CountRecordings(*rig.usb, *rig.image, count));
    EXPECT_FALSE(rig.radio->IsOpen());
}
