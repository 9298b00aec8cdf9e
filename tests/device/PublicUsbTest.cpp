#include "device/PublicUsb.h"

#include <deque>
#include <gtest/gtest.h>

namespace {

// A DFU library whose status answers follow a script, recording every call.
class ScriptedDfu : public DfuLibrary {
  public:
    std::vector<std::vector<std::string>> passes{{}, {}};
    std::deque<uint8_t> states; // bState of successive status answers; then idleAfter
    uint8_t stateAfterScript = kStateIdle;
    uint32_t pollTimeout = 0;
    bool openOk = true, configOk = true, transferOk = true;
    std::vector<std::string> calls;
    std::string openedPath;

    std::vector<std::string> EnumerateDevices(int pass) override { return passes[size_t(pass)]; }
    uint32_t Open(const char* path, Handle* h) override {
        calls.push_back("open");
        openedPath = path;
        *h = reinterpret_cast<Handle>(uintptr_t(1));
        return openOk ? kSuccess : kFailure;
    }
    uint32_t SelectCurrentConfiguration(Handle*, int c, int i, int a) override {
        calls.push_back("config " + std::to_string(c) + std::to_string(i) + std::to_string(a));
        return configOk ? kSuccess : kFailure;
    }
    uint32_t Dnload(Handle*, const uint8_t*, uint32_t, uint16_t block) override {
        calls.push_back("dnload " + std::to_string(block));
        return transferOk ? kSuccess : kFailure;
    }
    uint32_t Upload(Handle*, uint8_t* b, uint32_t n, uint16_t block) override {
        calls.push_back("upload " + std::to_string(block));
        std::fill(b, b + n, 0x5A);
        return transferOk ? kSuccess : kFailure;
    }
    uint32_t Getstatus(Handle*, DfuStatus* s) override {
        calls.push_back("status");
        s->bState = states.empty() ? stateAfterScript : states.front();
        if (!states.empty())
            states.pop_front();
        s->bwPollTimeout[0] = uint8_t(pollTimeout);
        s->bwPollTimeout[1] = uint8_t(pollTimeout >> 8);
        s->bwPollTimeout[2] = uint8_t(pollTimeout >> 16);
        return kSuccess;
    }
    uint32_t Clrstatus(Handle*) override {
        calls.push_back("clear");
        return kSuccess;
    }
    uint32_t Abort(Handle*) override {
        calls.push_back("abort");
        return kSuccess;
    }
    uint32_t Close(Handle*) override {
        calls.push_back("close");
        return kSuccess;
    }
    int Count(const std::string& name) const {
        return int(std::count(calls.begin(), calls.end(), name));
    }
    bool EndsClosed() const {
        return calls.size() >= 2 && calls[calls.size() - 2] == "abort" && calls.back() == "close";
    }
};

struct Channel {
    ScriptedDfu dfu;
    CPublicUsb usb{dfu};
    std::vector<uint32_t> slept;
    Channel() {
        usb.SetSleep([this](uint32_t ms) { slept.push_back(ms); });
        dfu.passes[0] = {"usb-001-1"};
    }
};

} // namespace

TEST(PublicUsb, PollTimeoutSleepsOnlyAfterACommandAndOnlyUpTo10000) {
    const struct {
        uint32_t timeout;
        bool command;
        std::vector<uint32_t> slept;
    } rows[] = {{10000, true, {10000}},
                {10001, true, {}},
                {0, true, {}},
                {1, true, {1}},
                {10000, false, {}}};
    for (const auto& r : rows) {
        Channel c;
        c.usb.FindDevice();
        ASSERT_TRUE(c.usb.OpenDevice());
        c.dfu.pollTimeout = r.timeout;
        c.dfu.states = {5, 2}; // the sleep happens once, before the first check, never between
        uint8_t buf[4];
        const uint8_t cmd[2] = {0x91, 0x01};
        ASSERT_TRUE(r.command ? c.usb.SendCommand(cmd, 2) : c.usb.ReadBlock(buf, 4, 0));
        EXPECT_EQ(c.slept, r.slept) << r.timeout << " " << r.command;
    }
}

TEST(PublicUsb, WaitIdleRecoversAfterTwoClearsOrGivesUpAfterTwenty) {
    Channel c;
    c.dfu.states = {5, 5, 2};
    EXPECT_TRUE(c.usb.WaitIdle());
    EXPECT_EQ(c.dfu.Count("clear"), 2);
    EXPECT_EQ(c.dfu.Count("status"), 3);

    Channel never;
    never.dfu.stateAfterScript = 5;
    EXPECT_FALSE(never.usb.WaitIdle());
    EXPECT_EQ(never.dfu.Count("status"), 21); // one request, then 20 clear-and-get attempts
    EXPECT_EQ(never.dfu.Count("clear"), 20);
    EXPECT_TRUE(never.dfu.EndsClosed());
}

TEST(PublicUsb, DiscoveryLastFoundWinsAndPathIsUpperCase) {
    Channel c;
    c.dfu.passes[0] = {"first-a", "first-b"};
    c.usb.FindDevice();
    EXPECT_STREQ(c.usb.DevicePath(), "FIRST-B");
    c.dfu.passes[1] = {"second"};
    c.usb.FindDevice();
    EXPECT_STREQ(c.usb.DevicePath(), "SECOND");
    c.dfu.passes = {{}, {}};
    c.usb.FindDevice();
    EXPECT_STREQ(c.usb.DevicePath(), ""); // zero-filled at each discovery
}

TEST(PublicUsb, OpenSelectsConfigurationZeroZeroOne) {
    Channel c;
    c.usb.FindDevice();
    ASSERT_TRUE(c.usb.OpenDevice());
    EXPECT_EQ(c.dfu.openedPath, "USB-001-1");
    EXPECT_EQ(c.dfu.calls[1], "config 001");
}

TEST(PublicUsb, EveryFailureLeavesTheDeviceClosed) {
    const uint8_t cmd[2] = {0x91, 0x01};
    uint8_t buf[1024];
    {
        Channel c;
        c.dfu.openOk = false;
        EXPECT_FALSE(c.usb.OpenDevice());
        EXPECT_TRUE(c.dfu.EndsClosed());
        EXPECT_EQ(c.dfu.Count("config 001"), 0);
    }
    {
        Channel c;
        c.dfu.configOk = false;
        EXPECT_FALSE(c.usb.OpenDevice());
        EXPECT_TRUE(c.dfu.EndsClosed());
    }
    {
        Channel c;
        ASSERT_TRUE(c.usb.OpenDevice());
        c.dfu.transferOk = false;
        EXPECT_FALSE(c.usb.SendCommand(cmd, 2));
        EXPECT_TRUE(c.dfu.EndsClosed());
        EXPECT_FALSE(c.usb.ReadBlock(buf, 1024, 2));
        EXPECT_TRUE(c.dfu.EndsClosed());
    }
}

// The radio's poll timeout is slept as it asks, but a connection or read waits for the radio at
// most kWaitLimit in all, plus what its block reads earn; then the wait fails at once, says so,
// and the device is closed.
TEST(PublicUsb, WaitsForTheRadioHaveAnOverallLimit) {
    const auto limit = uint32_t(CPublicUsb::kWaitLimit.count());
    const auto perBlock = uint32_t(CPublicUsb::kWaitPerBlock.count());
    const struct {
        uint32_t timeout;
        int blocksBetween; // block reads after each command
        int commands;      // that succeed before the limit is met (-1: all 200)
    } rows[] = {
        // A slow radio: three commands of 6 s fit into 20 s, not 200.
        {6000, 0, int(limit / 6000)},
        {9000, 0, int(limit / 9000)},
        {perBlock, 1, -1}, // earns what it waits
        {150, 0, int(limit / 150)},
        // Waits more than its reads earn: the limit comes, later.
        {600, 1, int((limit - 600) / (600 - perBlock)) + 1},
    };
    for (const auto& r : rows) {
        Channel c;
        c.usb.FindDevice();
        ASSERT_TRUE(c.usb.OpenDevice());
        c.dfu.pollTimeout = r.timeout;
        const uint8_t cmd[2] = {0xA2, 0x01};
        uint8_t buf[32];
        int ok = 0;
        for (int i = 0; i < 200; ++i) {
            if (!c.usb.SendCommand(cmd, 2))
                break;
            bool read = true;
            for (int b = 0; b < r.blocksBetween && read; ++b)
                read = c.usb.ReadBlock(buf, sizeof buf, 0);
            if (!read)
                break;
            ++ok;
        }
        EXPECT_EQ(ok, r.commands < 0 ? 200 : r.commands) << r.timeout;
        EXPECT_EQ(c.usb.TimedOut(), r.commands >= 0) << r.timeout;
        if (r.commands >= 0) {
            EXPECT_TRUE(c.dfu.EndsClosed());
            uint64_t slept = 0;
            for (uint32_t ms : c.slept)
                slept += ms;
            EXPECT_LE(slept, limit + uint64_t(ok) * r.blocksBetween * perBlock) << r.timeout;
        }
        // The next open starts afresh.
        c.dfu.pollTimeout = 0;
        ASSERT_TRUE(c.usb.OpenDevice());
        EXPECT_FALSE(c.usb.TimedOut());
    }
}

// A stop asked for during the radio's poll timeout cuts the sleep short.
TEST(PublicUsb, AStopCutsThePollTimeoutShort) {
    Channel c;
    c.usb.FindDevice();
    ASSERT_TRUE(c.usb.OpenDevice());
    c.dfu.pollTimeout = 10000;
    int asked = 0;
    c.usb.SetStopCheck([&] { return ++asked > 2; });
    const uint8_t cmd[2] = {0x91, 0x01};
    EXPECT_TRUE(c.usb.SendCommand(cmd, 2));
    EXPECT_EQ(c.slept, (std::vector<uint32_t>{50, 50}));
}

// Uploads of a run follow each other without a wait for idle (the device stays in
// dfuUPLOAD-IDLE and takes the next one there); what comes after the run waits first: a
// command, a plain read, or nothing at all when the channel closes (abort).
TEST(PublicUsb, UploadsOfARunWaitOnceBeforeWhatFollowsThem) {
    const uint8_t cmd[2] = {0x21, 0x00};
    uint8_t buf[1024];
    using Calls = std::vector<std::string>;
    const struct {
        const char* after; // command, read, close
        Calls calls;       // from the first upload on
    } rows[] = {
        {"command",
         {"upload 2", "upload 3", "upload 4", "status", "clear", "status", "dnload 0", "status"}},
        {"read", {"upload 2", "upload 3", "upload 4", "upload 0", "status", "clear", "status"}},
        {"close", {"upload 2", "upload 3", "upload 4", "abort", "close"}},
    };
    for (const auto& r : rows) {
        Channel c;
        c.usb.FindDevice();
        ASSERT_TRUE(c.usb.OpenDevice());
        c.dfu.calls.clear();
        for (uint16_t block = 2; block <= 4; ++block)
            ASSERT_TRUE(c.usb.ReadNextBlock(buf, sizeof buf, block));
        c.dfu.states = {9, 2}; // upload-idle, then idle after one clear
        const std::string after = r.after;
        if (after == "command")
            EXPECT_TRUE(c.usb.SendCommand(cmd, 2));
        else if (after == "read")
            EXPECT_TRUE(c.usb.ReadBlock(buf, 4, 0));
        else
            c.usb.CloseDevice();
        EXPECT_EQ(c.dfu.calls, r.calls) << after;
    }

    // A wait after the run that never ends: the command is not sent, the device is closed.
    Channel c;
    c.usb.FindDevice();
    ASSERT_TRUE(c.usb.OpenDevice());
    ASSERT_TRUE(c.usb.ReadNextBlock(buf, sizeof buf, 2));
    c.dfu.stateAfterScript = 9;
    c.dfu.calls.clear();
    EXPECT_FALSE(c.usb.SendCommand(cmd, 2));
    EXPECT_FALSE(c.usb.Transferred());
    EXPECT_EQ(c.dfu.Count("dnload 0"), 0);
    EXPECT_TRUE(c.dfu.EndsClosed());
}
