#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <gtest/gtest.h>

using namespace QuorvaneDlgIds;

using Model = RadioBuildOptions::Model;
using Dlg = CQuorvaneDlg;

namespace {

const std::vector<uint8_t> kErase{0x91, 0x50};

// A window connected to a DMR type 0 radio with three folders, its record list filled by an
// export.
struct ClearWindow {
    FakePrompter prompter;
    std::unique_ptr<SimulatedRadio> radio;
    std::unique_ptr<Dlg> dlg;

    explicit ClearWindow(std::function<void(SimRadioImage&)> adjust = {}, QString password = {}) {
        RadioBuildOptions o = Options(Model::Dmr0, 3, 2);
        o.password = password;
        SimRadioImage image;
        BuildRadioImage(o, image, nullptr);
        if (adjust)
            adjust(image);
        radio = std::make_unique<SimulatedRadio>(std::move(image));
        dlg = std::make_unique<Dlg>(prompter, *radio);
        dlg->Channel().SetSleep([](uint32_t) {});
        prompter.password_ = password;
        if (!ConnectAndSettle(*dlg))
            throw std::runtime_error("not connected");
        RecordTable::Row row;
        row.fill(QStringLiteral("x"));
        RecordTable rows;
        rows.Append(row);
        dlg->RecordModel()->AppendRows(rows, {});
        radio->ClearRecord();
    }
    QStringList Texts() { return prompter.Texts(); }
    size_t Erases() {
        const auto c = radio->Commands();
        return size_t(std::count(c.begin(), c.end(), kErase));
    }
};

// Keeps folder slot 1 through the erase, with the given order key.
std::function<void(SimRadioImage&)> KeepSlot(uint16_t orderKey) {
    return [orderKey](SimRadioImage& image) {
        const uint8_t key[2] = {uint8_t(orderKey), uint8_t(orderKey >> 8)};
        image.Write(RadioLayout::kIndexAddress + 32 + 12, key, 2);
        image.behaviour.eraseKeepsSlot = 1;
    };
}

} // namespace

TEST(ClearWindow, AskedYesErasesReconnectsAndReportsAnEmptyRadio) {
    TestHome home;
    ClearWindow w;
    ASSERT_EQ(w.dlg->FolderModel()->rowCount(), 3);
    w.dlg->OnCommand(Dlg::ID_PROGRAM_DELETERECORD);
    Settle(*w.dlg);
    EXPECT_EQ(w.prompter.questions.value(0).left(40), "Delete every recording on the radio? Thi");
    EXPECT_EQ(w.Erases(), 1u);
    EXPECT_EQ(w.Texts(), QStringList({"All recordings were cleared."}));
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::None);
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 0);
    EXPECT_EQ(w.dlg->RecordModel()->rowCount(), 0);
    EXPECT_TRUE(w.radio->IsOpen());
    EXPECT_TRUE(w.dlg->Control(IDC_CLEAR_RECORDINGS)->isEnabled()); // connected layout again
}

TEST(ClearWindow, AnsweredNoSendsNothing) {
    TestHome home;
    ClearWindow w;
    w.prompter.yes = false;
    w.dlg->OnClearRecordings();
    Settle(*w.dlg);
    EXPECT_EQ(w.prompter.questions.size(), 1);
    EXPECT_TRUE(w.radio->Commands().empty());
    EXPECT_TRUE(w.Texts().isEmpty());
    EXPECT_EQ(w.dlg->FolderModel()->rowCount(), 3);
    EXPECT_EQ(w.dlg->RecordModel()->rowCount(), 1);
    EXPECT_TRUE(w.radio->IsOpen());
}

TEST(ClearWindow, FailedEraseEndsTheConnectionAndSaysSo) {
    TestHome home;
    ClearWindow w;
    w.radio->Behaviour().failTransfer = 1; // the erase download
    w.dlg->OnClearRecordings();
    Settle(*w.dlg);
    EXPECT_EQ(w.Texts(), QStringList({"Clearing the recordings failed."}));
    EXPECT_EQ(w.prompter.Messages()[0].icon, Prompter::Icon::Error);
    EXPECT_FALSE(w.radio->IsOpen());
    EXPECT_GE(w.radio->GetCounters().closes, 1u);
    EXPECT_EQ(w.radio->GetCounters().opens, 0u); // no new connection
}

TEST(ClearWindow, WrongPasswordAtTheReconnectionShowsOnlyThat) {
    TestHome home;
    ClearWindow w({}, QStringLiteral("8642"));
    w.prompter.password_ = QStringLiteral("1111");
    w.dlg->OnClearRecordings();
    Settle(*w.dlg);
    EXPECT_EQ(w.Erases(), 1u);
    EXPECT_EQ(w.Texts(), QStringList({"Wrong password."}));
    EXPECT_FALSE(w.radio->IsOpen());
}

TEST(ClearWindow, AFolderLeftBehindFailsUnlessItIsNotListed) {
    const struct {
        uint16_t orderKey;
        QStringList texts;
        int folders;
    } rows[] = {
        {0, {"All recordings were cleared."}, 0},
        {2, {"Clearing the recordings failed."}, 1},
    };
    for (const auto& r : rows) {
        TestHome home;
        ClearWindow w(KeepSlot(r.orderKey));
        w.dlg->OnClearRecordings();
        Settle(*w.dlg);
        EXPECT_EQ(w.Texts(), r.texts) << r.orderKey;
        EXPECT_EQ(w.dlg->FolderModel()->rowCount(), r.folders);
        EXPECT_EQ(w.dlg->RecordModel()->rowCount(), 0);
        EXPECT_TRUE(w.radio->IsOpen());
    }
}

TEST(ClearWindow, SettingZeroRemovesBothEntryPoints) {
    TestHome home(QStringLiteral("language=english\ndeleterecord=0\nrecordpassword=1\n"));
    ClearWindow w;
    EXPECT_EQ(w.dlg->Action(Dlg::ID_PROGRAM_DELETERECORD), nullptr);
    EXPECT_TRUE(w.dlg->Control(IDC_CLEAR_RECORDINGS)->isHidden());
    w.dlg->OnCommand(Dlg::ID_PROGRAM_DELETERECORD);
    Settle(*w.dlg);
    EXPECT_TRUE(w.prompter.questions.isEmpty());
    EXPECT_TRUE(w.radio->Commands().empty());
}

TEST(ClearWindow, NotOfferedWhileDisconnected) {
    TestHome home;
    ClearWindow w;
    w.dlg->OnDisconnect();
    w.radio->ClearRecord();
    w.dlg->OnClearRecordings();
    Settle(*w.dlg);
    EXPECT_TRUE(w.prompter.questions.isEmpty());
    EXPECT_TRUE(w.radio->Commands().empty());
}
