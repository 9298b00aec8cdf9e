#include "app/LoadLanguage.h"
#include "app/ProgramOptions.h"
#include "catalogue/QvxWriter.h"
#include "catalogue/WavPaths.h"
#include "support/CatalogueFixtures.h"
#include "support/FakeDesktop.h"
#include "support/FakePrompter.h"
#include "support/SimFixtures.h"
#include "support/TestSupport.h"
#include "support/UiSupport.h"
#include "ui/AboutDlg.h"
#include "ui/DlgExportPassword.h"
#include "ui/QtPrompter.h"
#include "ui/QuorvaneApp.h"
#include "ui/QuorvaneDlg.h"
#include "ui/QuorvaneDlgIds.h"
#include "ui/RecordListModel.h"

#include <QApplication>
#include <QBrush>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QValidator>
#include <gtest/gtest.h>

using Dlg = CQuorvaneDlg;

TEST(AppStart, MissingSettingsShowsTheFixedErrorAndExitsNonZero) {
    QTemporaryDir bare;
    FakePrompter prompter;
    EXPECT_NE(CQuorvaneApp().Run({"--home", bare.path()}, prompter), 0);
    const auto messages = prompter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Can not find the file setting.ini!\nSearched in: " +
                                    QDir::toNativeSeparators(bare.path()));
    EXPECT_EQ(messages[0].icon, Prompter::Icon::Error);

    FakePrompter badRadio;
    TestHome home;
    EXPECT_NE(
        CQuorvaneApp().Run({"--home", home.Path(), "--radio", "sim:" + home.File("no")}, badRadio),
        0);
    EXPECT_EQ(badRadio.Messages().size(), 1u);
}

TEST(AppStart, AnUnwritableTraceFileIsAClearErrorBeforeTheWindow) {
    TestHome home;
    const QString trace = home.File("no-such-dir/trace.jsonl");
    for (const QStringList& args :
         {QStringList{"--home", home.Path(), "--demo", "--trace", trace},
          QStringList{"--home", home.Path(), "--demo", "--trace=" + trace, "--trace-data"}}) {
        FakePrompter prompter;
        EXPECT_EQ(CQuorvaneApp().Run(args, prompter), 1);
        ASSERT_EQ(prompter.Messages().size(), 1u);
        EXPECT_TRUE(prompter.Messages()[0].text.startsWith("cannot write the trace file " + trace))
            << prompter.Messages()[0].text.toStdString();
        EXPECT_EQ(prompter.Messages()[0].icon, Prompter::Icon::Error);
    }
    FakePrompter empty;
    EXPECT_EQ(CQuorvaneApp().Run({"--home", home.Path(), "--demo", "--trace="}, empty), 2);
}

TEST(AppStart, HelpAndVersionNeedNoDisplayAndUnknownOptionsAreUsageErrors) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(RuntimePath("quorvane"), args);
        p.waitForFinished(30000);
        return std::pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    const auto [helpStatus, help] = run({"--help"});
    EXPECT_EQ(helpStatus, 0);
    for (const char* option : {"--demo", "--radio", "--home", "--version"})
        EXPECT_TRUE(help.contains(option)) << option;
    const auto [versionStatus, version] = run({"--version"});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_TRUE(QRegularExpression("^quorvane \\d+\\.\\d+\\.\\d+\n$").match(version).hasMatch())
        << version.toStdString();

    // The About box names the same version, in either language.
    const QString number = version.section(' ', 1).trimmed();
    for (const auto& [language, first] :
         {std::pair("english", "Quorvane, version " + number + "\n"),
          std::pair("chinese", "Quorvane " + number + QString::fromUtf8(" 版\n"))}) {
        TestHome about(QStringLiteral("language=%1\n").arg(language));
        CAboutDlg box;
        const auto* text = box.findChild<QLabel*>("ctrl1006");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->text().startsWith(first)) << text->text().toStdString();
        // It says where the exports and the settings are.
        const auto* folders = box.findChild<QLabel*>("folders");
        ASSERT_NE(folders, nullptr);
        EXPECT_TRUE(folders->text().contains(QDir::toNativeSeparators(about.Path())))
            << folders->text().toStdString();
        EXPECT_TRUE(folders->text().contains("setting.ini")) << folders->text().toStdString();
        // Its licence, with the link to the licence's text, and the icon of its window.
        const auto* licence = box.findChild<QLabel*>("licence");
        ASSERT_NE(licence, nullptr);
        EXPECT_TRUE(
            licence->text().contains("<a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">"))
            << licence->text().toStdString();
        EXPECT_TRUE(licence->text().contains(language == std::string("english")
                                                 ? QString("GNU General Public License, version 3")
                                                 : QString::fromUtf8("GNU 通用公共许可证第 3 版")))
            << licence->text().toStdString();
        EXPECT_TRUE(licence->openExternalLinks());
        QWidget owner;
        QPixmap picture(16, 16);
        picture.fill(Qt::darkBlue);
        owner.setWindowIcon(QIcon(picture));
        CAboutDlg owned(&owner);
        const auto* icon = owned.findChild<QLabel*>("icon");
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        EXPECT_FALSE(icon->isHidden());
    }

    TestHome home;
    FakePrompter prompter;
    EXPECT_EQ(CQuorvaneApp().Run({"--home", home.Path(), "--bogus"}, prompter), 2);
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_TRUE(prompter.Messages()[0].text.contains("--bogus"));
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

TEST(AppStart, HelpOpensTheManualOfTheLanguageInUseOrSaysItIsMissing) {
    const struct {
        const char* language;
        bool inHome;      // a manual in the program directory as well
        QString expected; // empty: the manual is missing
    } rows[] = {
        {"english", false, RuntimePath("english.html")}, // shipped beside the executable
        {"chinese", false, RuntimePath("chinese.html")},
        {"chinese", true, "home"},
        {"klingon", false, ""},
    };
    for (const auto& r : rows) {
        TestHome home(QString("language=%1\n").arg(r.language));
        if (r.inHome)
            home.WriteFile("" + QString(r.language) + ".html", "<html></html>");
        FakePrompter prompter;
        SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
        FakeDesktop desktop;
        Dlg dlg(prompter, *rig.radio, nullptr, nullptr, &desktop);
        dlg.OnHelp();
        const QString expected =
            r.expected == "home" ? home.File("" + QString(r.language) + ".html") : r.expected;
        auto canonical = [](const QString& p) {
            return p.isEmpty() ? p : QFileInfo(p).canonicalFilePath();
        };
        EXPECT_EQ(canonical(desktop.opened.value(0)), canonical(expected)) << r.language;
        EXPECT_EQ(prompter.Messages().size(), expected.isEmpty() ? 1u : 0u) << r.language;
        if (expected.isEmpty()) {
            EXPECT_EQ(prompter.Messages()[0].icon, Prompter::Icon::Error);
            EXPECT_TRUE(prompter.Messages()[0].text.contains("klingon.html"));
        }
    }
}

TEST(AppStart, BothManualsCoverEveryTopic) {
    for (const char* manual : {"english.html", "chinese.html"}) {
        const QString text = QString::fromUtf8(ReadAll(RuntimePath(manual)));
        for (const char* topic : {"usb", "connect", "export", "open", "filter", "play", "convert",
                                  "clear", "oplog", "decoder", "settings"})
            EXPECT_TRUE(text.contains(QString("id=\"%1\"").arg(topic))) << manual << " " << topic;
        EXPECT_TRUE(text.contains("70-quorvane-dfu.rules")) << manual;
        EXPECT_TRUE(text.contains("QUORVANE_VOCODER")) << manual;
    }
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
    FakeDesktop desktop;
    Dlg dlg(prompter, *rig.radio, nullptr, nullptr, &desktop);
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
    EXPECT_TRUE(desktop.revealed.isEmpty());
    dlg.OnClickRecordList(model->index(1, 10));
    EXPECT_TRUE(desktop.revealed.isEmpty());
    dlg.OnClickRecordList(model->index(1, 11));
    EXPECT_EQ(desktop.revealed, QStringList{wav});
}

TEST(AppStart, ChineseSpeaksInQtsOwnButtonsAndDatesAndBoxesShowTheirCaption) {
    const QLocale before;
    {
        TestHome home("language=chinese\nrecordpassword=1\n");
        CQuorvaneApp app;
        ASSERT_TRUE(app.ApplyLanguage("chinese")) << "qt6-translations-l10n missing?";
        const QString caption = theLanguage.GetString("IDS_PROMPT");
        EXPECT_EQ(caption, QStringLiteral("提示"));
        auto box = QtPrompter::MakeMessageBox(QStringLiteral("对讲机连接成功。"), caption,
                                              Prompter::Icon::None, QMessageBox::Ok);
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        const int wanted = QtPrompter::MinimumCaptionWidth(QFontMetrics(box->font()), caption);
        EXPECT_GE(box->sizeHint().width(), wanted);
        QMessageBox plain(QMessageBox::NoIcon, caption, QStringLiteral("好"), QMessageBox::Ok);
        EXPECT_LT(plain.sizeHint().width(), wanted); // what the caption had before

        FakePrompter prompter;
        SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
        Dlg dlg(prompter, *rig.radio);
        auto* date = static_cast<QDateEdit*>(dlg.Control(QuorvaneDlgIds::IDC_START_DATE));
        EXPECT_EQ(date->locale().language(), QLocale::Chinese);
        EXPECT_EQ(date->locale().monthName(5), QStringLiteral("五月"));

        EXPECT_TRUE(app.ApplyLanguage("english", QLocale(QLocale::German, QLocale::Germany)));
        EXPECT_EQ(QLocale().language(), QLocale::English);
        EXPECT_EQ(QtPrompter::MakeMessageBox("x", "y", Prompter::Icon::None, QMessageBox::Ok)
                      ->button(QMessageBox::Ok)
                      ->text(),
                  "OK");
    }
    QLocale::setDefault(before);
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
    EXPECT_EQ(dialog.windowTitle(), "Radio Password"); // the log window asks for it too
}

TEST(AppStart, ATraceLostPartWayIsShownWhenTheWindowClosesAndFailsTheRun) {
    TestHome home("language=english\nrecordpassword=1\n");
    FakePrompter prompter;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CQuorvaneDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        ConnectAndSettle(*dlg);
        dlg->done(0);
    });
    EXPECT_EQ(
        CQuorvaneApp().Run({"--home", home.Path(), "--demo", "--trace", "/dev/full"}, prompter), 1);
    ASSERT_FALSE(prompter.Messages().empty());
    EXPECT_TRUE(prompter.Messages().back().text.startsWith("cannot write the trace file /dev/full"))
        << prompter.Messages().back().text.toStdString();
    EXPECT_EQ(prompter.Messages().back().icon, Prompter::Icon::Error);
}

TEST(AppStart, TheRestartAfterALanguageSwitchContinuesTheTrace) {
    const QStringList args{"--demo", "--trace", "t.jsonl"};
    EXPECT_EQ(CQuorvaneApp::RestartArguments(args, true), args + QStringList{"--trace-append"});
    EXPECT_EQ(CQuorvaneApp::RestartArguments(args + QStringList{"--trace-append"}, true),
              args + QStringList{"--trace-append"}); // a second switch adds nothing more
    // A trace named by the setting is continued as well.
    EXPECT_EQ(CQuorvaneApp::RestartArguments({"--demo"}, true),
              QStringList({"--demo", "--trace-append"}));
    EXPECT_EQ(CQuorvaneApp::RestartArguments({"--demo"}, false), QStringList{"--demo"});
    EXPECT_TRUE(ProgramOptions::Parse(args + QStringList{"--trace-append"}).traceAppend);
}

// Without a program for the manual or a file manager the window says so, naming the file.
TEST(AppStart, HelpAndShowFileWithoutADesktopSaySoWithThePath) {
    TestHome home("language=english\nplaytype=2\n");
    home.WriteFile("english.html", "<html></html>");
    FakePrompter prompter;
    SimRig rig(Options(RadioBuildOptions::Model::Dmr2));
    FakeDesktop desktop;
    desktop.works = false;
    Dlg dlg(prompter, *rig.radio, nullptr, nullptr, &desktop);
    dlg.OnHelp();
    ASSERT_EQ(desktop.opened.size(), 1);
    ASSERT_EQ(prompter.Messages().size(), 1u);
    EXPECT_EQ(prompter.Messages()[0].text, "No program could open the user manual: " +
                                               QDir::toNativeSeparators(desktop.opened[0]));
    EXPECT_EQ(prompter.Messages()[0].icon, Prompter::Icon::Error);
}
