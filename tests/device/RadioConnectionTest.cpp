#include "device/Bytes.h"
#include "app/LoadLanguage.h"
#include "device/RadioFailure.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using Model = RadioBuildOptions::Model;

TEST(RadioConnection, SuccessfulConnectionFillsTheImage) {
    SimRig rig(Options(Model::Dmr3, 2, 3));
    ASSERT_EQ(rig.Connect(), ConnectResult::Ok);
    EXPECT_TRUE(rig.radio->IsOpen());
    EXPECT_EQ(rig.image->GetMcuVersion(), "V012.345");
    EXPECT_EQ(rig.image->GetModelName(), "QV-D300");
    EXPECT_EQ(rig.image->GetDeviceId(), "QVSIM01004663");
    EXPECT_EQ(rig.image->GetModelType(), 3);
    EXPECT_EQ(rig.image->m_radioInfo[140], 0xFF);
    EXPECT_EQ(rig.image->GetFolderName(rig.image->FolderListSlots()[0]), "20240501");
    // The index of a type 3 radio is 32 KiB: 32 blocks after one set-address.
    const auto commands = rig.radio->Commands();
    const auto setAddress =
        std::count_if(commands.begin(), commands.end(), [](const auto& c) { return c[0] == 0x21; });
    EXPECT_EQ(setAddress, 2);
    EXPECT_EQ(commands.front(), (std::vector<uint8_t>{0x91, 0x01}));
}

TEST(RadioConnection, FailureTableLeavesTheDeviceClosed) {
    // Transfer numbers of the handshake: 1 start, 2/3 item 1, 4/5 item 2, 6/7 item 3,
    // 8/9 password, 10/11 item 7, 12 area read, 13/14 layout, 15 set address, 16.. index blocks.
    const struct {
        const char* what;
        int failTransfer;
        const char* setting;
        bool cancel;
        QString entry;
        ConnectResult result;
    } rows[] = {
        {"start", 1, "1", false, "2468", ConnectResult::CommunicationFailed},
        {"item answer", 5, "1", false, "2468", ConnectResult::CommunicationFailed},
        {"layout", 14, "1", false, "2468", ConnectResult::CommunicationFailed},
        {"set address", 15, "1", false, "2468", ConnectResult::CommunicationFailed},
        {"index block", 17, "1", false, "2468", ConnectResult::ReadFailed},
        {"setting absent", 0, "", false, "2468", ConnectResult::CommunicationFailed},
        {"setting other", 0, "yes", false, "2468", ConnectResult::CommunicationFailed},
        {"cancelled", 0, "1", true, "", ConnectResult::Cancelled},
        {"wrong password", 0, "1", false, "1111", ConnectResult::WrongPassword},
        {"right password", 0, "NoPassword", false, "2468", ConnectResult::Ok},
    };
    for (const auto& r : rows) {
        RadioBuildOptions o = Options(Model::Dmr2);
        o.password = "2468";
        SimRadioImage image;
        ASSERT_TRUE(BuildRadioImage(o, image, nullptr));
        image.behaviour.failTransfer = r.failTransfer;
        SimRig rig(image);
        int asked = 0;
        const ConnectResult result =
            rig.Connect(QString::fromLatin1(r.setting), [&]() -> std::optional<QString> {
                ++asked;
                return r.cancel ? std::nullopt : std::optional<QString>(r.entry);
            });
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_EQ(rig.radio->IsOpen(), r.result == ConnectResult::Ok) << r.what;
        if (r.setting == std::string("") || r.setting == std::string("yes")) {
            EXPECT_EQ(asked, 0) << r.what; // refused before the password is compared
        }
        if (r.result != ConnectResult::Ok && r.failTransfer == 0) {
            const auto commands = rig.radio->Commands();
            EXPECT_EQ(commands.back(), (std::vector<uint8_t>{0x91, 0x05})) << r.what;
        }
    }
    SimRadioImage image;
    image.behaviour.failOpen = true;
    SimRig rig(image);
    EXPECT_EQ(rig.Connect(), ConnectResult::OpenFailed);
    EXPECT_EQ(ConnectMessageKey(ConnectResult::OpenFailed), "IDS_PROMPT_USBOPENFAILED");
}

TEST(RadioConnection, PasswordPackingAndNoPasswordAnswers) {
    const struct {
        const char* entry;
        std::array<uint8_t, 4> packed;
    } rows[] = {{"1234", {0x12, 0x34, 0x99, 0x99}},
                {"12345678", {0x12, 0x34, 0x56, 0x78}},
                {"1234567", {0x12, 0x34, 0x56, 0x79}},
                {"", {0xFF, 0xFF, 0xFF, 0xFF}},
                {"12a4", {0x12, 0x94, 0x99, 0x99}}};
    for (const auto& r : rows)
        EXPECT_EQ(PackPassword(QString::fromLatin1(r.entry)), r.packed) << r.entry;

    for (const std::array<uint8_t, 4> answer : {std::array<uint8_t, 4>{0xFF, 0x12, 0x34, 0x56},
                                                std::array<uint8_t, 4>{0x12, 0xFF, 0x34, 0x56}}) {
        SimRadioImage image;
        ASSERT_TRUE(BuildRadioImage(Options(Model::Dmr2), image, nullptr));
        image.password = answer;
        SimRig rig(image);
        EXPECT_EQ(rig.Connect("1", [] { return std::optional<QString>(); }), ConnectResult::Ok);
    }
}

TEST(RadioConnection, AreaBlockCountsAndOversizedAreas) {
    EXPECT_EQ(AreaBlockCount(0, 8191), 8);
    EXPECT_EQ(AreaBlockCount(0, 8192), 9);
    EXPECT_EQ(AreaBlockCount(0xFFFFFFFF, 0xFFFFFFFF), 1);
    EXPECT_EQ(AreaBlockCount(10, 5), 0);
    EXPECT_EQ(AreaBlockCount(0, 0xFFFFFFFF), 4194304);

    // A radio claiming an index larger than the 64 KiB buffer is refused, not overflowed.
    SimRadioImage image;
    ASSERT_TRUE(BuildRadioImage(Options(Model::Dmr2), image, nullptr));
    WriteU32(image.recordingArea, 4, 0x08000000 + 65536); // 65 blocks
    SimRig rig(image);
    EXPECT_EQ(rig.Connect(), ConnectResult::ReadFailed);
    EXPECT_FALSE(rig.radio->IsOpen());
}

// A radio that asks for seconds after every command fails the connection within the channel's
// limit and is told as not answering in time; a radio that asks for a little connects.
TEST(RadioConnection, ARadioThatAnswersTooSlowlyIsToldAsSuch) {
    TestHome home;
    for (const uint32_t pollTimeoutMs : {5000u, 50u}) {
        SimRadioImage built;
        QString error;
        ASSERT_TRUE(BuildRadioImage(Options(Model::Dmr3, 2, 3), built, &error));
        built.behaviour.pollTimeoutMs = pollTimeoutMs;
        SimRig rig(std::move(built));
        uint64_t slept = 0;
        rig.usb->SetSleep([&](uint32_t ms) { slept += ms; });
        const ConnectResult result = rig.Connect();
        if (pollTimeoutMs == 50) {
            EXPECT_EQ(result, ConnectResult::Ok);
            EXPECT_FALSE(rig.usb->TimedOut());
            continue;
        }
        EXPECT_EQ(result, ConnectResult::CommunicationFailed);
        EXPECT_TRUE(rig.usb->TimedOut());
        EXPECT_FALSE(rig.radio->IsOpen());
        EXPECT_LE(slept, uint64_t(CPublicUsb::kWaitLimit.count()));
        EXPECT_EQ(RadioFailureText(theLanguage, ConnectMessageKey(result), *rig.usb),
                  "Communication with the radio failed.\n\nThe radio is not answering in time. "
                  "Connect again; if that does not help, unplug it and plug it in again.");
    }
}
