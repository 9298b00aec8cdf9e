// The docking window over the simulated radio: it runs the station's own core, shows a row per
// radio, and leaves alone a radio that another window of the program holds connected.
#include "DockFixtures.h"

#include "support/TestSupport.h"

#include "device/PublicUsb.h"
#include "dock/DockStation.h"
#include "sim/SimulatedRadio.h"
#include "ui/DlgDocking.h"
#include "ui/DlgDockingIds.h"
#include "ui/DockListModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

using namespace DlgDockingIds;

namespace {

// Lets the window take in what the radios' threads posted until done says so.
bool Until(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString Cell(const CDlgDocking& window, DockListModel::Column column) {
    return window.Model()->Text(0, column);
}

} // namespace

TEST(DockingWindow, DocksTheRadioPluggedInWithTheStationsCore) {
    TestHome home;
    SimulatedRadio radio(DockRadio(5010));
    CDlgDocking window(radio);
    window.show();
    static_cast<QCheckBox*>(window.Control(IDC_ONCE))->setChecked(true);
    static_cast<QPushButton*>(window.Control(IDC_START))->click();
    EXPECT_FALSE(window.Control(IDC_START)->isEnabled());
    EXPECT_FALSE(window.Control(IDC_ONCE)->isEnabled());
    ASSERT_TRUE(Until([&] { return !window.Running(); }));
    ASSERT_EQ(window.Model()->rowCount(), 1);
    EXPECT_EQ(Cell(window, DockListModel::ColDeviceId), DockRadioId(5010));
    EXPECT_EQ(Cell(window, DockListModel::ColState), "Done");
    EXPECT_EQ(Cell(window, DockListModel::ColResult), "6 recordings, 6 read from the radio");
    EXPECT_EQ(Cell(window, DockListModel::ColProgress), "6 / 6");
    EXPECT_EQ(static_cast<QLabel*>(window.Control(IDC_STATUS))->text(),
              "Every radio that was plugged in was docked.");
    EXPECT_TRUE(window.Control(IDC_START)->isEnabled());
    EXPECT_FALSE(window.Control(IDC_STOP)->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(home.File(DockRadioId(5010) + "/" + DockRadioId(5010) + ".qvx")));
}

TEST(DockingWindow, ARadioAnotherWindowHoldsIsLeftAloneUntilItIsLetGo) {
    TestHome home;
    SimulatedRadio radio(DockRadio(5011));
    // The main window is connected to the radio.
    CPublicUsb mainWindow(radio);
    mainWindow.SetSleep([](uint32_t) {});
    mainWindow.FindDevice();
    ASSERT_TRUE(mainWindow.OpenDevice());
    CDlgDocking window(radio);
    window.show();
    static_cast<QPushButton*>(window.Control(IDC_START))->click();
    ASSERT_TRUE(Until([&] { return window.Model()->rowCount() == 1; }));
    EXPECT_EQ(Cell(window, DockListModel::ColState), "Failed");
    EXPECT_TRUE(Cell(window, DockListModel::ColResult).contains("connected in another window"));
    const uint64_t downloads = radio.GetCounters().downloads;
    // Disconnected there: docked at the next try.
    mainWindow.CloseDevice();
    ASSERT_TRUE(Until([&] { return Cell(window, DockListModel::ColState) == "Done"; }));
    EXPECT_GT(radio.GetCounters().downloads, downloads);
    static_cast<QPushButton*>(window.Control(IDC_STOP))->click();
    ASSERT_TRUE(Until([&] { return !window.Running(); }));
    EXPECT_EQ(static_cast<QLabel*>(window.Control(IDC_STATUS))->text(), "Stopped.");
}
