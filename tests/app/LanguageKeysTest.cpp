#include "app/IniFile.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Every "IDS_..." key and menu key written anywhere in the program's sources.
QSet<QString> KeysInSources(const QRegularExpression& pattern) {
    QSet<QString> keys;
    QDirIterator it(SourcePath("src"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromUtf8(ReadAll(it.next()));
        auto matches = pattern.globalMatch(text);
        while (matches.hasNext())
            keys.insert(matches.next().captured(1));
    }
    return keys;
}

} // namespace

TEST(LanguageKeys, EveryKeyTheCodeLooksUpExistsInBothFiles) {
    const QSet<QString> strings = KeysInSources(QRegularExpression(R"re("(IDS_[A-Z_]+)")re"));
    const QSet<QString> menus = KeysInSources(
        QRegularExpression(R"re("((?:FILE|PROGRAM|WINDOW|PLAY|OPERATION|HELP)(?:_[A-Z]+)?)")re"));
    for (const char* lang : {"english.lang", "chinese.lang"}) {
        const IniFile file(SourcePath(QStringLiteral("resources/") + lang));
        for (const QString& key : strings)
            EXPECT_FALSE(file.GetString("String", key).isEmpty())
                << lang << " String " << key.toStdString();
        for (const QString& key : menus)
            EXPECT_FALSE(file.GetString("MENU", key).isEmpty())
                << lang << " MENU " << key.toStdString();
        for (const char* list :
             {"CallType", "RXTX", "PlayType", "OperationStatus", "CallOperation"})
            EXPECT_FALSE(file.GetString(list, "1").isEmpty()) << lang << " " << list;
        for (int i = 0; i <= 11; ++i)
            EXPECT_FALSE(file.GetString("ListText", QString::number(i)).isEmpty()) << lang;
        for (int i = 0; i <= 14; ++i)
            EXPECT_FALSE(file.GetString("OperationRecord", QString::number(i)).isEmpty()) << lang;
        for (int i = 0; i <= 5; ++i)
            EXPECT_FALSE(file.GetString("Battery", QString::number(i)).isEmpty()) << lang;
        // Every control of the operation log window and the GPS window that carries a text.
        for (int control :
             {1000, 1001, 1002, 1003, 1009, 1010, 1014, 1015, 1024, 1025, 1032, 1034, 1035,
              1037, 1039, 1041, 1048, 1051, 1052, 1057, 1059, 1060, 1061, 1062, 1064, 1067})
            EXPECT_FALSE(file.GetString("Resource", QString::number(control)).isEmpty())
                << lang << " Resource " << control;
        for (int dialog : {100, 102, 132, 133, 134, 135})
            EXPECT_FALSE(file.GetString("Resource", QString::number(dialog)).isEmpty()) << lang;
    }
}
