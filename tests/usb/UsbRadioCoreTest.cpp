// The channel and the connection on UsbDfuLibrary, in a test process that runs itself again
// under the emulated USB radio: every transfer goes through libusb and usbfs ioctls.
#include "UsbRadioSupport.h"

#include "app/LoadLanguage.h"
#include "catalogue/CatalogueImage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "device/RadioFailure.h"
#include "device/UsbDfuLibrary.h"
#include "oplog/LogImage.h"
#include "oplog/LogReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

#define SKIP_WITHOUT_USB_RADIO()                                                                   \
    if (const QString why = UsbRadioUnavailable(); !why.isEmpty())                                 \
    GTEST_SKIP() << why.toStdString()

// The parent makes the image the emulated radio answers from; the child is told where it is.
QString ImageFor(const QString& name, RadioBuildOptions::Model model) {
    if (!EmulatedImageDir().isEmpty())
        return EmulatedImageDir();
    static QTemporaryDir images;
    const QString dir = images.filePath(name);
    RadioBuildOptions o;
    o.model = model;
    o.folders = 1;
    o.recordings = 2;
    o.logRecordsPerDay = 3;
    WriteRadioImage(o, dir);
    return dir;
}

ConnectResult Connect(CPublicUsb& usb, CatalogueImage& image) {
    image.ResetImage();
    return ConnectRadio(usb, image.m_radioInfo, image.m_folderIndex, image.m_clusterTable,
                        {RadioCommand::kRecordingArea, QStringLiteral("1"), {}});
}

} // namespace

TEST(UsbRadioCore, TwoChannelsOfOneProcessShareTheClaimedRadio) {
    SKIP_WITHOUT_USB_RADIO();
    const QString image = ImageFor("share", RadioBuildOptions::Model::Dmr4);
    if (!InEmulatedRadio({image}))
        return;
    TestHome home;
    UsbDfuLibrary library;
    CPublicUsb main(library), log(library);
    CatalogueImage catalogue;
    ASSERT_EQ(Connect(main, catalogue), ConnectResult::Ok) << library.errorString();

    // The log window connects and reads while the main window holds the radio.
    LogImage logImage;
    ASSERT_EQ(ConnectLogRadio(log, logImage, QStringLiteral("1"), {}), ConnectResult::Ok)
        << library.errorString();
    EndConnection(log);

    // The main window's channel still works after the log window let go, and a third open
    // after every channel closed claims the radio anew.
    EXPECT_TRUE(SetReadAddress(main, 0x08000000));
    uint8_t block[1024];
    EXPECT_TRUE(main.ReadBlock(block, sizeof block, 2));
    EndConnection(main);
    EXPECT_EQ(Connect(main, catalogue), ConnectResult::Ok) << library.errorString();
    EndConnection(main);
    EXPECT_FALSE(library.DeviceDisconnected());
}

TEST(UsbRadioCore, APulledOutRadioSaysSoAndIsFoundAgainWhenPluggedBackIn) {
    SKIP_WITHOUT_USB_RADIO();
    // The handshake of this radio takes 246 control transfers on the strict radio (each transfer
    // and its wait take 6); the radio leaves after 266.
    const QString image = ImageFor("unplug", RadioBuildOptions::Model::Dmr1);
    if (!InEmulatedRadio({image, "--unplug-after", "266"}))
        return;
    TestHome home;
    UsbDfuLibrary library;
    CPublicUsb usb(library);
    CatalogueImage catalogue;
    ASSERT_EQ(Connect(usb, catalogue), ConnectResult::Ok) << library.errorString();
    bool failed = false;
    uint8_t block[1024];
    for (int i = 0; i < 20 && !failed; ++i)
        failed = !(SetReadAddress(usb, 0x08000000) && usb.ReadBlock(block, sizeof block, 2));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(library.DeviceDisconnected());
    EXPECT_EQ(RadioFailureText(theLanguage, QStringLiteral("IDS_PROMPT_READFAILED"), library),
              "Reading from the radio failed.\n\nThe radio was disconnected. Plug it in again, "
              "then connect.");
    // Gone from discovery (once the hotplug event is in); back when plugged in again.
    for (int i = 0; i < 500 && (usb.FindDevice(), *usb.DevicePath()); ++i)
        QThread::msleep(10);
    EXPECT_STREQ(usb.DevicePath(), "");
    ASSERT_TRUE(ReplugEmulatedRadio(library));
    EXPECT_EQ(Connect(usb, catalogue), ConnectResult::Ok) << library.errorString();
    EXPECT_FALSE(library.DeviceDisconnected());
    EndConnection(usb);
}

TEST(UsbRadioCore, TheStrictRadioKeepsTheDfuStatesAndTheChannelRecovers) {
    SKIP_WITHOUT_USB_RADIO();
    const QString image = ImageFor("states", RadioBuildOptions::Model::Dmr1);
    if (!InEmulatedRadio({image}))
        return;
    UsbDfuLibrary library;
    const std::vector<std::string> paths = library.EnumerateDevices(1);
    ASSERT_EQ(paths.size(), 1u);
    DfuLibrary::Handle h = nullptr;
    ASSERT_EQ(library.Open(paths[0].c_str(), &h), DfuLibrary::kSuccess);
    ASSERT_EQ(library.SelectCurrentConfiguration(&h, 0, 0, 1), DfuLibrary::kSuccess);
    auto state = [&] {
        DfuStatus s;
        library.Getstatus(&h, &s);
        return std::pair{int(s.bState), int(s.bStatus)};
    };
    auto setAddress = [&](uint32_t a) {
        const uint8_t command[5] = {0x21, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16),
                                    uint8_t(a >> 24)};
        return library.Dnload(&h, command, 5, 0) == DfuLibrary::kSuccess;
    };
    uint8_t block[1024];
    using S = std::pair<int, int>; // state, status
    EXPECT_EQ(state(), S(2, 0));   // dfuIDLE
    // CLRSTATUS outside dfuERROR stalls and puts the radio there, until a CLRSTATUS.
    EXPECT_NE(library.Clrstatus(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(state(), S(10, 0x0F)); // dfuERROR, errSTALLEDPKT
    EXPECT_EQ(library.Clrstatus(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(state(), S(2, 0));
    // A download goes busy, then dfuDNLOAD-IDLE; ABORT takes it back to dfuIDLE.
    ASSERT_TRUE(setAddress(0x08000000));
    EXPECT_EQ(state(), S(4, 0));                                         // dfuDNBUSY
    EXPECT_EQ(state(), S(5, 0));                                         // dfuDNLOAD-IDLE
    EXPECT_NE(library.Upload(&h, block, 1024, 2), DfuLibrary::kSuccess); // not in this state
    EXPECT_EQ(state(), S(10, 0x0F));
    EXPECT_EQ(library.Clrstatus(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(library.Upload(&h, block, 1024, 2), DfuLibrary::kSuccess);
    EXPECT_EQ(state(), S(9, 0)); // dfuUPLOAD-IDLE
    EXPECT_EQ(library.Abort(&h), DfuLibrary::kSuccess);
    EXPECT_EQ(state(), S(2, 0));
    // The index and table sectors end at 0x08020000: a frame that reaches past it comes short,
    // one right at it empty, and both end the upload; beyond the memory the address is refused.
    const struct {
        uint32_t address;
        S after;
    } reads[] = {{0x08020000 - 100, {2, 0}}, {0x08020000, {2, 0}}, {0x30000000, {10, 0x08}}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.address);
        ASSERT_TRUE(setAddress(read.address));
        state(), state(); // busy, then idle in the download
        library.Abort(&h);
        EXPECT_NE(library.Upload(&h, block, 1024, 2), DfuLibrary::kSuccess); // not 1024 bytes
        EXPECT_EQ(state(), read.after);
        if (read.after.first == 10)
            library.Clrstatus(&h);
    }
    library.Abort(&h);
    library.Close(&h);

    // The program's own channel: every wait runs into dfuERROR and out again, and it works.
    TestHome home;
    CPublicUsb usb(library);
    CatalogueImage catalogue;
    ASSERT_EQ(Connect(usb, catalogue), ConnectResult::Ok) << library.errorString();
    EXPECT_EQ(catalogue.GetModelName(), "QV-D150");
    EndConnection(usb);
}
