#include "device/UsbDfuLibrary.h"

#include <gtest/gtest.h>

namespace {

struct Transfer {
    uint8_t type, request;
    uint16_t value, index, length;
};

// A library whose handles stand for devices opened on the bus the test's fake transfer plays.
class FakeBusLibrary : public UsbDfuLibrary {
  public:
    Handle Adopt(uint8_t interfaceNumber) {
        auto device = std::make_shared<SharedDevice>();
        device->interfaceNumber = interfaceNumber;
        device->opens = 1;
        return AddHandle(std::move(device));
    }
};

} // namespace

TEST(UsbDfuLibrary, ClassRequestsAreEncodedAsDfuSpecifies) {
    FakeBusLibrary lib;
    std::vector<Transfer> seen;
    lib.SetControlTransfer([&](libusb_device_handle*, uint8_t type, uint8_t request, uint16_t value,
                               uint16_t index, uint8_t* data, uint16_t length, unsigned) {
        seen.push_back({type, request, value, index, length});
        if (request == UsbDfuLibrary::kGetStatus) {
            const uint8_t status[6] = {0, 0x10, 0x27, 0x00, 2, 0};
            std::copy(status, status + 6, data);
        }
        return int(length);
    });
    DfuLibrary::Handle h = lib.Adopt(3);
    const uint8_t cmd[5] = {0x21, 0, 0, 0, 0x10};
    uint8_t buf[1024];
    DfuStatus status;
    EXPECT_EQ(lib.Dnload(&h, cmd, 5, 0), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Upload(&h, buf, 1024, 7), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Getstatus(&h, &status), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Clrstatus(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Abort(&h), DfuLibrary::kSuccess);
    ASSERT_EQ(seen.size(), 5u);
    const Transfer expected[] = {{0x21, 1, 0, 3, 5},
                                 {0xA1, 2, 7, 3, 1024},
                                 {0xA1, 3, 0, 3, 6},
                                 {0x21, 4, 0, 3, 0},
                                 {0x21, 6, 0, 3, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].type, expected[i].type) << i;
        EXPECT_EQ(seen[i].request, expected[i].request) << i;
        EXPECT_EQ(seen[i].value, expected[i].value) << i;
        EXPECT_EQ(seen[i].index, expected[i].index) << i;
        EXPECT_EQ(seen[i].length, expected[i].length) << i;
    }
    EXPECT_EQ(status.PollTimeoutMs(), 10000u);
    EXPECT_EQ(status.bState, 2);
}

TEST(UsbDfuLibrary, StalledOrShortTransfersFailAndStaleHandlesAreHarmless) {
    FakeBusLibrary lib;
    lib.SetControlTransfer([](libusb_device_handle*, uint8_t, uint8_t request, uint16_t, uint16_t,
                              uint8_t*, uint16_t length, unsigned) {
        if (request == UsbDfuLibrary::kClrStatus)
            return -9; // LIBUSB_ERROR_PIPE: a stall
        return request == UsbDfuLibrary::kUpload ? int(length) - 1 : int(length);
    });
    DfuLibrary::Handle h = lib.Adopt(0);
    uint8_t buf[64];
    EXPECT_NE(lib.Clrstatus(&h), DfuLibrary::kSuccess);
    EXPECT_NE(lib.Upload(&h, buf, 64, 2), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Close(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(lib.Close(&h), DfuLibrary::kSuccess); // twice in a row
    EXPECT_NE(lib.Abort(&h), DfuLibrary::kSuccess); // after close: refused, nothing touched
    DfuLibrary::Handle never = nullptr;
    EXPECT_NE(lib.Open("", &never), DfuLibrary::kSuccess);
    EXPECT_FALSE(lib.errorString().empty());
    lib.Abort(&never);
    lib.Close(&never);
}

TEST(UsbDfuLibrary, ATransferToAPulledOutRadioSaysItWasDisconnected) {
    // Only a vanished device counts as disconnected; a stall is an ordinary failure.
    const struct {
        int error;
        bool disconnected;
    } rows[] = {{-4 /* LIBUSB_ERROR_NO_DEVICE */, true}, {-9 /* LIBUSB_ERROR_PIPE */, false}};
    for (const auto& row : rows) {
        FakeBusLibrary lib;
        lib.SetControlTransfer([&](libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t,
                                   uint8_t*, uint16_t, unsigned) { return row.error; });
        DfuLibrary::Handle h = lib.Adopt(0);
        const uint8_t command[2] = {0x91, 0x01};
        EXPECT_NE(lib.Dnload(&h, command, 2, 0), DfuLibrary::kSuccess);
        EXPECT_EQ(lib.DeviceDisconnected(), row.disconnected) << row.error;
        EXPECT_EQ(lib.errorString(), row.disconnected ? "The radio was disconnected." : "");
        lib.Close(&h);
    }
}

TEST(UsbDfuLibrary, DeviceFilterSetting) {
    const auto pairs = UsbDfuLibrary::ParseDeviceFilter("0483:df11, 1fc9:000c bogus 12345:1");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(uint16_t(0x0483), uint16_t(0xDF11)));
    EXPECT_EQ(pairs[1], std::make_pair(uint16_t(0x1FC9), uint16_t(0x000C)));
}
