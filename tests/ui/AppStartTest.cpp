#include "app/LoadLanguage.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/WavPaths.h"
#include "support/CatalogueFixtures.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/DlgExportPassword.h"
#include "ui/QuorvaneApp.h"
#include "ui/QuorvaneDlg.h"
#include "ui/RecordListModel.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QValidator>
#include <gtest/gtest.h>

using Dlg = CQuorvaneDlg;

TEST(AppStart, MissingSettingsShowsTheFixedErrorAndExitsNonZero) {
    QTemporaryDir bare;
    FakePrompter prompter;
    EXPECT_NE(CQuorvaneApp().Run({"--home", bare.path()}, prompter), 0);
    const auto messages = prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Can not find the file setting.ini!");
    EXPECT_EQ(messages[0].icon, Prompter::Icon::Error);

    FakePrompter badRadio;
    TestHome home;
    EXPECT_NE(
        CQuorvaneApp().Run({"--home", home.Path(), "--radio", "sim:" + home.File("no")}, badRadio),
        0);
    EXPECT_EQ(badRadio.Messages().size(), 1u);
}

TEST(AppStart, LanguageSwitchWritesTheOtherLanguageAndAsksForARestart) {
    const struct {
        const char* before;
        const char* after;
    } rows[] = {{"language=chinese\n", "english"},
                {"language=english\n", "chinese"},
                {"", "chinese"},
                {"language=klingon\n", "chinese"}};
    for (const auto& r : rows) {
        TestHome home(QString::fromLatin1(r.before) + "recordpassword=1\n");
        FakePrompter prompter;
        SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
        Dlg dlg(prompter, *rig.radio);
        dlg.OnSwitchLanguage();
        EXPECT_EQ(theLanguage.GetSetting("language"), r.after) << r.before;
        EXPECT_TRUE(dlg.RestartRequested());
        EXPECT_EQ(theLanguage.GetSetting("recordpassword"), "1"); // other lines kept
    }
}

TEST(AppStart, HelpOpensTheLanguagesChmFromTheWorkingDirectory) {
    TestHome home("language=english\n");
    FakePrompter prompter;
    SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
    Dlg dlg(prompter, *rig.radio);
    QString opened;
    dlg.m_openPath = [&](const QString& p) { opened = p; };
    dlg.OnHelp();
    EXPECT_EQ(opened, QDir::current().absoluteFilePath("english.chm"));
    EXPECT_TRUE(prompter.Messages().empty()); // a missing help file is not reported
}

TEST(AppStart, ConvertedRowsAreMarkedAndRevealTheirWavFile) {
    TestHome home;
    auto image = std::make_unique<CatalogueImage>();
    image->m_radioInfo = MakeInfo(false, 2);
    WriteU32(image->m_radioInfo, 64, 5);
    image->m_radioInfo[68] = 0;
    for (int i = 0; i < 7; ++i)
        image->m_radioInfo[size_t(69 + i)] = 'A';
    PutSlot(*image, 0, 1, 1, "day");
    QvxWriter w;
    const QString qvx = home.File("c.qvx");
    w.Create(qvx, image->m_radioInfo, std::span(image->m_folderIndex).first(16384));
    HeaderFields a, b;
    a.start = b.start = 0x10000000;
    b.second = 8;
    w.AppendEntry(image->Slot(0), MakeHeader(a));
    w.AppendEntry(image->Slot(0), MakeHeader(b));
    w.Close();
    const QString wav = WavPath(home.Path(), "AAAAAAA005", "day", "20171018143508");
    home.WriteFile(QDir(home.Path()).relativeFilePath(wav), "RIFF");

    FakePrompter prompter;
    prompter.openPath = qvx;
    SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
    Dlg dlg(prompter, *rig.radio);
    QString revealed;
    dlg.m_openPath = [&](const QString& p) { revealed = p; };
    dlg.OnOpenFile();
    Settle(dlg);
    RecordListModel* model = dlg.RecordModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 10).data().toString(), "Not converted");
    EXPECT_EQ(model->index(1, 10).data().toString(), "Converted");
    EXPECT_EQ(model->index(1, 11).data().toString(), "Show file");
    EXPECT_EQ(model->index(1, 11).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::black));
    EXPECT_EQ(model->index(0, 11).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor(192, 192, 192));
    dlg.OnClickRecordList(model->index(0, 11));
    EXPECT_TRUE(revealed.isEmpty());
    dlg.OnClickRecordList(model->index(1, 10));
    EXPECT_TRUE(revealed.isEmpty());
    dlg.OnClickRecordList(model->index(1, 11));
    EXPECT_EQ(revealed, wav);
}

TEST(AppStart, PasswordPromptTakesEightHiddenDigits) {
    TestHome home;
    CDlgExportPassword dialog;
    auto* edit = dialog.findChild<QLineEdit*>("ctrl1054");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->maxLength(), 8);
    QString text = "12a4";
    int pos = 0;
    EXPECT_EQ(edit->validator()->validate(text, pos), QValidator::Invalid);
    edit->setText("12345678");
    EXPECT_EQ(dialog.Entry(), "12345678");
    EXPECT_EQ(dialog.windowTitle(), "Recording Password");
}
