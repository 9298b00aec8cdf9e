#include "app/LoadLanguage.h"
#include "app/IniFile.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A language file that cannot be used gives one warning and the built-in English texts, never
// blank messages, and is never waited on or read without bound.
TEST(LoadLanguage, UnusableLanguageFilesFallBackToBuiltInEnglish) {
    const IniFile shipped(SourcePath("resources/english.lang"));
    const QString readFailed = shipped.GetString("String", "IDS_PROMPT_READFAILED");
    ASSERT_FALSE(readFailed.isEmpty());
    const struct {
        const char* name;
        const char* setting;
        std::function<void(TestHome&)> prepare;
        const char* reason;
    } cases[] = {
        {"missing", "language=klingon\n", [](TestHome&) {}, "no such file"},
        {"empty", "language=english\n", [](TestHome& h) { h.WriteFile("english.lang", ""); },
         "no sections"},
        {"directory", "language=english\n",
         [](TestHome& h) {
             QFile::remove(h.File("english.lang"));
             QDir().mkdir(h.File("english.lang"));
         },
         "not a regular file"},
        {"fifo", "language=english\n",
         [](TestHome& h) {
             QFile::remove(h.File("english.lang"));
             mkfifo(h.File("english.lang").toLocal8Bit().constData(), 0600);
         },
         "not a regular file"},
        {"device", "language=english\n",
         [](TestHome& h) {
             QFile::remove(h.File("english.lang"));
             QFile::link("/dev/zero", h.File("english.lang"));
         },
         "not a regular file"},
        {"too large", "language=english\n",
         [](TestHome& h) {
             h.WriteFile("english.lang", "[String]\nIDS_PROMPT=x\n" +
                                             QByteArray(CLoadLanguage::kMaxLanguageFileBytes, ';'));
         },
         "larger than"},
        {"outside", "language=../..\n", [](TestHome&) {}, "not a plain file name"},
    };
    for (const auto& c : cases) {
        TestHome home(QString::fromLatin1(c.setting), false);
        c.prepare(home);
        CLoadLanguage loader;
        QStringList warnings;
        ASSERT_TRUE(loader.InitLanguage(home.Path(),
                                        QLocale(QLocale::English, QLocale::UnitedStates), {}, {},
                                        [&](const QString& w) { warnings << w; }));
        ASSERT_EQ(warnings.size(), 1) << c.name;
        EXPECT_TRUE(warnings[0].contains(QString::fromLatin1(c.reason)))
            << warnings[0].toStdString();
        EXPECT_EQ(loader.LanguageProblem(), warnings[0]) << c.name;
        EXPECT_EQ(loader.GetString("IDS_PROMPT_READFAILED"), readFailed) << c.name;
        EXPECT_GE(loader.GetIndexedList("ListText").size(), 12) << c.name;
    }

    // A usable file gives no warning and its own texts.
    TestHome home(QStringLiteral("language=english\n"), false);
    home.WriteFile("english.lang", "[String]\nIDS_PROMPT_READFAILED=own text\n");
    CLoadLanguage loader;
    int warned = 0;
    ASSERT_TRUE(loader.InitLanguage(home.Path(), QLocale::system(), {}, {},
                                    [&](const QString&) { ++warned; }));
    EXPECT_EQ(warned, 0);
    EXPECT_EQ(loader.GetString("IDS_PROMPT_READFAILED"), "own text");
    EXPECT_EQ(loader.GetString("IDS_PROMPT"), ""); // a key the file lacks stays empty
}

TEST(LoadLanguage, SettingsAreParsedOnceUntilTheFileChanges) {
    TestHome home(QStringLiteral("playtype=1\n"));
    const QString path = home.File("setting.ini");
    // Written long ago: one parse serves every lookup.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::Append));
    old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    old.close();
    CachedIniFile cache;
    const auto first = cache.Get(path);
    EXPECT_EQ(cache.Get(path), first); // unchanged on disk: the same parsed copy
    home.WriteFile("setting.ini", "[setup]\nplaytype=2\n"); // same size, new content
    const auto second = cache.Get(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetInt("setup", "playtype", 0), 2);
    EXPECT_EQ(theLanguage.GetSettingInt("playtype", 0), 2);
}
