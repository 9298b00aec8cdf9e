// Both windows talk to the radio on their worker: a radio that asks for 2 s after every command
// keeps neither window from its events while it connects or takes the end command, and Stop and
// closing end a connection under way.
#include "sim/SimulatedRadio.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/DlgOperation.h"
#include "ui/DlgOperationIds.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t kSlowPollMs = 2000;

enum class End { Stop, Close };

// Starts the window's connection to the slow radio and ends it as the row says; checks what
// the window and the radio are left with.
template <typename Window> void ConnectAndEnd(End end, int connectingState, int stopButton) {
    TestHome home;
    FakePrompter prompter;
    SimRadioImage image;
    ASSERT_TRUE(BuildRadioImage(Options(RadioBuildOptions::Model::Dmr1, 1, 2), image, nullptr));
    image.behaviour.pollTimeoutMs = kSlowPollMs;
    SimulatedRadio radio(std::move(image));
    auto window = std::make_unique<Window>(prompter, radio);
    window->show();

    ASSERT_TRUE(window->ConnectRadio()); // returns at once; the handshake is on the worker
    EXPECT_EQ(window->TaskState(), connectingState);
    EXPECT_TRUE(window->Control(stopButton)->isVisibleTo(window.get()));
    // The window's thread goes on taking events while the radio sleeps its poll timeout.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    while (!timerRan)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(window->TaskState(), connectingState);

    if (end == End::Stop) {
        static_cast<QAbstractButton*>(window->Control(stopButton))->click();
        Settle(*window);
        EXPECT_FALSE(window->Control(stopButton)->isVisibleTo(window.get()));
    } else {
        window->close();
        EXPECT_FALSE(window->IsWorkerRunning());
        EXPECT_FALSE(window->isVisible());
    }
    // Ended between its steps, with the end command sent and the radio closed; nothing said.
    EXPECT_FALSE(radio.IsOpen());
    EXPECT_TRUE(prompter.Messages().empty()) << prompter.Messages()[0].text.toStdString();
    const std::vector<std::vector<uint8_t>> commands = radio.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), (std::vector<uint8_t>{0x91, 0x05}));
    EXPECT_LT(commands.size(), 8u); // far from the whole handshake
    window.reset();
}

// Disconnects a radio that has turned slow after the connection: the end command waits the
// radio's poll timeout on the worker while the window takes its events.
template <typename Window> void DisconnectSlowRadio(int commandState) {
    TestHome home;
    FakePrompter prompter;
    SimRadioImage image;
    ASSERT_TRUE(BuildRadioImage(Options(RadioBuildOptions::Model::Dmr1, 1, 2), image, nullptr));
    SimulatedRadio radio(std::move(image));
    auto window = std::make_unique<Window>(prompter, radio);
    window->show();
    ASSERT_TRUE(ConnectAndSettle(*window));
    ASSERT_TRUE(radio.IsOpen());
    radio.Behaviour().pollTimeoutMs = kSlowPollMs;

    int stateSeen = -1;
    bool openSeen = false;
    QTimer::singleShot(50, [&] {
        stateSeen = window->TaskState();
        openSeen = radio.IsOpen();
    });
    window->OnDisconnect();
    EXPECT_EQ(stateSeen, commandState); // the timer ran while the end command waited
    EXPECT_TRUE(openSeen);
    EXPECT_FALSE(radio.IsOpen());
    EXPECT_EQ(radio.Commands().back(), (std::vector<uint8_t>{0x91, 0x05}));
    EXPECT_EQ(window->TaskState(), 0);
    EXPECT_TRUE(prompter.Messages().empty()) << prompter.Messages()[0].text.toStdString();
}

} // namespace

TEST(SlowRadioWindow, StopEndsTheMainWindowsConnection) {
    ConnectAndEnd<CQuorvaneDlg>(End::Stop, CQuorvaneDlg::TASK_CONNECT,
                                QuorvaneDlgIds::IDC_PROGRESS_STOP);
}

TEST(SlowRadioWindow, ClosingEndsTheMainWindowsConnection) {
    ConnectAndEnd<CQuorvaneDlg>(End::Close, CQuorvaneDlg::TASK_CONNECT,
                                QuorvaneDlgIds::IDC_PROGRESS_STOP);
}

TEST(SlowRadioWindow, StopAndClosingEndTheLogWindowsConnection) {
    for (End end : {End::Stop, End::Close}) {
        SCOPED_TRACE(end == End::Stop ? "stop" : "close");
        ConnectAndEnd<CDlgOperation>(end, CDlgOperation::TASK_CONNECT,
                                     DlgOperationIds::IDC_PROGRESS_STOP);
    }
}

TEST(SlowRadioWindow, BothWindowsTakeEventsWhileTheEndCommandWaitsForTheRadio) {
    {
        SCOPED_TRACE("main window");
        DisconnectSlowRadio<CQuorvaneDlg>(CQuorvaneDlg::TASK_RADIO_COMMAND);
    }
    {
        SCOPED_TRACE("log window");
        DisconnectSlowRadio<CDlgOperation>(CDlgOperation::TASK_RADIO_COMMAND);
    }
}
