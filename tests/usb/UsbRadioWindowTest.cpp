// The windows on UsbDfuLibrary against the emulated USB radio (the test runs itself again under
// quorvane-usb-radio), offscreen with a fake prompter.
#include "UsbRadioSupport.h"
#include "ui/DlgOperationIds.h"
#include "ui/QuorvaneDlgIds.h"

#include "device/PublicUsb.h"
#include "device/UsbDfuLibrary.h"
#include "support/FakePrompter.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/DlgOperation.h"
#include "ui/FolderListModel.h"
#include "ui/LogRecordListModel.h"
#include "ui/QuorvaneDlg.h"
#include "ui/RecordListModel.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

#define SKIP_WITHOUT_USB_RADIO()                                                                   \
    if (const QString why = UsbRadioUnavailable(); !why.isEmpty())                                 \
    GTEST_SKIP() << why.toStdString()

QString ImageFor(const QString& name, RadioBuildOptions::Model model) {
    if (!EmulatedImageDir().isEmpty())
        return EmulatedImageDir();
    static QTemporaryDir images;
    const QString dir = images.filePath(name);
    RadioBuildOptions o;
    o.model = model;
    o.folders = 1;
    o.recordings = 2;
    o.logRecordsPerDay = 4;
    WriteRadioImage(o, dir);
    return dir;
}

// The recording files an export left under the program directory.
QStringList RecordingFiles(const TestHome& home) {
    QStringList files;
    QDirIterator it(home.Path(), {"20*"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QFileInfo(it.next()).fileName();
    files.sort();
    return files;
}

// Clicks a button and waits for what it started (a connection runs on the window's worker).
template <typename Window> void Click(Window& window, int id) {
    static_cast<QAbstractButton*>(window.Control(id))->click();
    Settle(window);
}

} // namespace

TEST(UsbRadioWindow, ConnectsExportsAndTheLogWindowReadsWhileTheMainWindowIsConnected) {
    SKIP_WITHOUT_USB_RADIO();
    const QString image = ImageFor("both", RadioBuildOptions::Model::Dmr4);
    if (!InEmulatedRadio({image}))
        return;
    TestHome home;
    UsbDfuLibrary library;
    FakePrompter prompter;
    CQuorvaneDlg main(prompter, library);
    main.Channel().SetSleep([](uint32_t) {});
    main.OnConnect();
    Settle(main);
    ASSERT_EQ(prompter.Texts(), QStringList{"The radio is connected."});
    main.OnExport();
    Settle(main);
    EXPECT_TRUE(prompter.Texts().value(1).startsWith("Export finished: 2 recordings of 1 day(s)"));
    EXPECT_EQ(main.RecordModel()->rowCount(), 2);
    EXPECT_EQ(RecordingFiles(home).size(), 2);

    {
        // The log window's own channel shares the radio the main window holds.
        CDlgOperation log(prompter, library, &main);
        log.Channel().SetSleep([](uint32_t) {});
        Click(log, DlgOperationIds::IDC_CONNECT);
        EXPECT_EQ(prompter.Texts().value(2), "The radio is connected.");
        Click(log, DlgOperationIds::IDC_EXPORT);
        Settle(log);
        EXPECT_TRUE(prompter.Texts().value(3).startsWith("Export finished: 4 records of 1 day(s)"))
            << prompter.Texts().value(3).toStdString();
        EXPECT_EQ(log.RecordModel()->rowCount(), 4);
        Click(log, DlgOperationIds::IDC_DISCONNECT);
    }
    // The main window's channel goes on working.
    main.OnExport();
    Settle(main);
    // The same catalogue: no copy kept.
    EXPECT_TRUE(prompter.Texts().value(4).startsWith("Export finished: 2 recordings of 1 day(s)"));
    EXPECT_FALSE(prompter.Texts().value(4).contains("kept"));
    main.OnDisconnect();
    EXPECT_EQ(prompter.Texts().size(), 5);
}

TEST(UsbRadioWindow, APulledOutRadioMidExportSaysSoAndConnectsAgainOncePluggedIn) {
    SKIP_WITHOUT_USB_RADIO();
    // 246 control transfers connect this strict radio; the 315th is in its second recording.
    const QString image = ImageFor("unplug", RadioBuildOptions::Model::Dmr1);
    if (!InEmulatedRadio({image, "--unplug-after", "314"}))
        return;
    TestHome home;
    UsbDfuLibrary library;
    FakePrompter prompter;
    CQuorvaneDlg main(prompter, library);
    main.Channel().SetSleep([](uint32_t) {});
    main.OnConnect();
    Settle(main);
    ASSERT_EQ(prompter.Texts(), QStringList{"The radio is connected."});
    main.OnExport();
    Settle(main);
    ASSERT_EQ(prompter.Messages().size(), 2u);
    EXPECT_EQ(prompter.Messages()[1].text,
              "Reading from the radio failed.\n\nThe radio was disconnected. Plug it in again, "
              "then connect.");
    EXPECT_EQ(prompter.Messages()[1].icon, Prompter::Icon::Error);
    // The recording that was complete is listed and saved; nothing of the cut one is.
    EXPECT_EQ(main.RecordModel()->rowCount(), 1);
    EXPECT_EQ(RecordingFiles(home).size(), 1);
    EXPECT_EQ(main.TaskState(), CQuorvaneDlg::TASK_IDLE);
    EXPECT_TRUE(main.Control(QuorvaneDlgIds::IDC_CONNECT)->isEnabled());

    // Not plugged in yet: the connection says it cannot open the radio.
    main.OnConnect();
    Settle(main);
    ASSERT_EQ(prompter.Messages().size(), 3u);
    EXPECT_TRUE(prompter.Messages()[2].text.startsWith("The radio could not be opened."));

    ASSERT_TRUE(ReplugEmulatedRadio(library));
    main.OnConnect();
    Settle(main);
    EXPECT_EQ(prompter.Texts().value(3), "The radio is connected.");
    main.OnExport();
    Settle(main);
    // The catalogue the cut export wrote of its one recording is not kept: the new one lists
    // that recording too.
    EXPECT_TRUE(prompter.Texts().value(4).startsWith("Export finished:"))
        << prompter.Texts().value(4).toStdString();
    EXPECT_FALSE(prompter.Texts().value(4).contains("kept"));
    EXPECT_EQ(main.RecordModel()->rowCount(), 2);
    EXPECT_EQ(RecordingFiles(home).size(), 2);
    main.OnDisconnect();
}
