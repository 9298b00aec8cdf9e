#include "app/LoadLanguage.h"
#include "app/IniFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(LoadLanguage, MissingSettingsFileShowsTheFixedMessage) {
    QTemporaryDir empty;
    CLoadLanguage loader;
    QString shown;
    EXPECT_FALSE(
        loader.InitLanguage(empty.path(), QLocale::system(), [&](const QString& t) { shown = t; }));
    EXPECT_EQ(shown, "Can not find the file setting.ini!");
}

TEST(LoadLanguage, LanguageFromSettingOrLocaleAndNeverWrittenBack) {
    const struct {
        const char* setting;
        QLocale locale;
        const char* file;
    } cases[] = {
        {"", QLocale(QLocale::Chinese, QLocale::China), "chinese.lang"},
        {"", QLocale(QLocale::Chinese, QLocale::Taiwan), "english.lang"},
        {"", QLocale(QLocale::English, QLocale::UnitedStates), "english.lang"},
        {"language=klingon\n", QLocale(QLocale::Chinese, QLocale::China), "klingon.lang"},
    };
    for (const auto& c : cases) {
        TestHome home(QString::fromLatin1(c.setting), false);
        const QByteArray before = ReadAll(home.File("setting.ini"));
        CLoadLanguage loader;
        ASSERT_TRUE(loader.InitLanguage(home.Path(), c.locale));
        EXPECT_EQ(loader.m_strLangFile, home.File(QString::fromLatin1(c.file)));
        EXPECT_EQ(ReadAll(home.File("setting.ini")), before);
    }
}

TEST(LoadLanguage, LookupsUnescapeAndNumberedListsEndAtTheFirstGap) {
    TestHome home;
    home.WriteFile("english.lang", "[String]\nTWO=first\\nsecond\\tthird\\x\n"
                                   "[CallType]\n0=a\n1=b\n3=d\n[RXTX]\n0=rx\n1=\n2=z\n");
    EXPECT_EQ(theLanguage.GetString("TWO"), "first\nsecond\tthird\\x");
    EXPECT_EQ(theLanguage.GetIndexedList("CallType"), QStringList({"a", "b"}));
    EXPECT_EQ(theLanguage.GetIndexedList("RXTX"), QStringList({"rx"}));
    EXPECT_EQ(theLanguage.GetIndexedText("CallType", 3), "d");
    EXPECT_EQ(theLanguage.GetString("ABSENT"), "");
}

TEST(LoadLanguage, LookupsFollowTheFileWhenItChanges) {
    TestHome home;
    home.WriteFile("english.lang", "[String]\nK=one\n");
    EXPECT_EQ(theLanguage.GetString("K"), "one");
    home.WriteFile("english.lang", "[String]\nK=changed text\n");
    EXPECT_EQ(theLanguage.GetString("K"), "changed text");
}

TEST(LoadLanguage, TranslateDialogSetsCaptionAndKeepsBuiltInTexts) {
    TestHome home;
    home.WriteFile("english.lang", "[Resource]\n1001=Open\n1002=\n");
    QObject dialog;
    dialog.setProperty("windowTitle", "built-in caption");
    QObject open(&dialog), keep(&dialog), untagged(&dialog);
    open.setProperty("ctrlId", 1001);
    open.setProperty("text", "打开文件");
    keep.setProperty("ctrlId", 1002);
    keep.setProperty("text", "导出到文件");
    untagged.setProperty("text", "x");
    theLanguage.TranslateDialog(&dialog, 102);
    EXPECT_EQ(dialog.property("windowTitle").toString(), ""); // absent caption empties it
    EXPECT_EQ(open.property("text").toString(), "Open");
    EXPECT_EQ(keep.property("text").toString(), QStringLiteral("导出到文件"));
    EXPECT_EQ(untagged.property("text").toString(), "x");
}

TEST(LoadLanguage, SettingsReadAtUse) {
    TestHome home(QStringLiteral("playtype=1\ndeleterecord=00\n"));
    EXPECT_EQ(theLanguage.GetSettingInt("playtype", 0), 1);
    EXPECT_EQ(theLanguage.GetSetting("deleterecord"), "00");
    EXPECT_EQ(theLanguage.GetSetting("recordpassword"), "");
    ASSERT_TRUE(theLanguage.WriteSetting("language", "chinese"));
    EXPECT_EQ(theLanguage.GetSetting("LANGUAGE"), "chinese");
    EXPECT_EQ(theLanguage.GetSettingInt("playtype", 0), 1);
}
