/*
 * Checks that texts built from two language objects in one process each stay in their own
 * language. Record lists, log records, map labels and radio failures are read once in English and
 * once in Chinese. The global loader's file name is noted first and compared at the end, to show
 * that none of this changed it.
 */
#include "app/LoadLanguage.h"
#include "catalogue/CatalogueRows.h"
#include "device/RadioFailure.h"
#include "gps/MapTrackScript.h"
#include "oplog/LogRecordText.h"
#include "sim/SimulatedRadio.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The core takes its words from the language it is given, so two languages serve at once and
// the program-wide loader plays no part.
TEST(CoreTexts, TwoLanguagesAtOnceWithoutTheProgramWideLoader) {
    TestHome home(QStringLiteral("language=english\n"), /*initLanguage=*/false);
    CLoadLanguage english, chinese;
    ASSERT_TRUE(english.InitLanguage(home.Path()));
    ASSERT_TRUE(chinese.InitLanguage(home.Path()));
    // Both objects were initialised from the same home, whose settings say english, so this one is
    // pointed at the Chinese file before any text is read.
    chinese.m_strLangFile = home.File(QStringLiteral("chinese.lang"));
    const QString globalBefore = theLanguage.m_strLangFile;

    const auto en = RecordListTexts::FromLanguage(english);
    const auto zh = RecordListTexts::FromLanguage(chinese);
    EXPECT_EQ(en.Direction(1), "Transmit");
    EXPECT_EQ(zh.Direction(1), QStringLiteral("发射"));

    EXPECT_EQ(LogRecord::Texts::FromLanguage(english).status[1], "Power on");
    EXPECT_EQ(LogRecord::Texts::FromLanguage(chinese).status[1], QStringLiteral("开机"));

    EXPECT_EQ(MapTrackScript::Labels::FromLanguage(english).gpsTime, "GPS time");
    EXPECT_EQ(MapTrackScript::Labels::FromLanguage(chinese).gpsTime, QStringLiteral("GPS时间"));

    SimulatedRadio radio{SimRadioImage{}};
    const QString key = QStringLiteral("IDS_PROMPT_READFAILED");
    EXPECT_EQ(RadioFailureText(english, key, radio), "Reading from the radio failed.");
    EXPECT_EQ(RadioFailureText(chinese, key, radio), QStringLiteral("读取对讲机数据失败。"));

    EXPECT_EQ(theLanguage.m_strLangFile, globalBefore);
}
