// The channel and the connection on UsbDfuLibrary, in a test process that runs itself again
// under the emulated USB radio: every transfer goes through libusb and usbfs ioctls.
#include "UsbRadioSupport.h"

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
    // The handshake of this radio takes 84 transfers; the radio leaves after 90.
    const QString image = ImageFor("unplug", RadioBuildOptions::Model::Dmr1);
    if (!InEmulatedRadio({image, "--unplug-after", "90"}))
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
    EXPECT_EQ(RadioFailureText(QStringLiteral("IDS_PROMPT_READFAILED"), library),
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
