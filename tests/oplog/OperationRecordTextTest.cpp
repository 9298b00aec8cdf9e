#include "oplog/OperationRecordText.h"
#include "app/LoadLanguage.h"
#include "oplog/GbkCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace OperationRecordText;

namespace {

// One log row: the folder, then the record texts by column.
LogTable::Row Row(std::vector<std::pair<int, const char*>> cells) {
    LogTable::Row row;
    for (const auto& [column, text] : cells)
        row[size_t(column)] = QString::fromUtf8(text);
    return row;
}

class RecordText : public ::testing::Test {
  protected:
    TestHome home;
    QStringList statuses = theLanguage.GetIndexedList(QStringLiteral("OperationStatus"));
};

TEST_F(RecordText, DisplayTimeOfFullAndShortTexts) {
    EXPECT_EQ(DisplayTime(QStringLiteral("20171018133515")), QStringLiteral("2017-10-18 13:35:15"));
    EXPECT_EQ(DisplayTime(QString()), QString());
    // Separators beyond the end of a short text are appended in turn.
    EXPECT_EQ(DisplayTime(QStringLiteral("2017")), QStringLiteral("2017-- ::"));
    EXPECT_EQ(DisplayTime(QStringLiteral("201710181")), QStringLiteral("2017-10-18 1::"));
}

struct DescriptionCase {
    int status; // index into "OperationStatus"; -1: a text no key has
    std::vector<std::pair<int, const char*>> cells;
    const char* after; // the description after the status text and its space; null: empty
};

TEST_F(RecordText, DescriptionPerStatusIndex) {
    using C = LogTable::Column;
    const std::vector<DescriptionCase> cases = {
        {1, {}, ""},
        {3, {{C::ColOldKnobPosition, "2"}, {C::ColKnobPosition, "7"}}, " 2->7"},
        {4, {{C::ColOldVolume, "3"}, {C::ColVolume, "5"}}, " 3->5"},
        {5,
         {{C::ColOldRtcTime, "20171018090000"}, {C::ColRtcTime, "20171018093000"}},
         " 2017-10-18 09:00:00->2017-10-18 09:30:00"},
        {5, {{C::ColOldRtcTime, ""}, {C::ColRtcTime, "20171018093000"}}, " ->2017-10-18 09:30:00"},
        {6, {{C::ColBattery, "Full"}}, " Full"},
        {7, {}, ""},
        {8, {{C::ColCallOperation, "Group call"}}, " Group call"},
        {9, {{C::ColBattery, "Full"}}, ""}, // the emergency alarm: its status alone
        {-1, {{C::ColBattery, "Full"}}, nullptr},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.status);
        LogTable rows;
        LogTable::Row row = Row(c.cells);
        const QString status =
            c.status < 0 ? QStringLiteral("Einschalten") : statuses.value(c.status);
        ASSERT_FALSE(status.isEmpty());
        row[LogTable::ColOperationStatus] = status;
        rows.Append(row);
        const QString expected = c.after ? status + QString::fromUtf8(c.after) : QString();
        EXPECT_EQ(Description(rows, 0, statuses), expected);
    }
}

TEST_F(RecordText, StatusIndexIsTheLastMatchingKey) {
    EXPECT_EQ(StatusIndex(QStringLiteral("b"), {"a", "b", "c", "b"}), 3);
    EXPECT_EQ(StatusIndex(QStringLiteral("x"), {"a", "b"}), -1);
}

TEST(RecordTextFile, TenLinesInGbkWithCrLf) {
    TestHome home(QStringLiteral("language=chinese\n"));
    const QStringList statuses = theLanguage.GetIndexedList(QStringLiteral("OperationStatus"));
    Header header{Header::LanguageLabels(theLanguage), {"DM-1", "V1.02", "SN1", "ID7", "1001"}};
    ASSERT_EQ(header.labels[0], QString::fromUtf8("对讲机型号"));
    LogTable rows;
    LogTable::Row a;
    a[LogTable::ColRtcTime] = QStringLiteral("20171018090000");
    a[LogTable::ColOperationStatus] = statuses[1];
    rows.Append(a);
    a[LogTable::ColOperationStatus] = statuses[3];
    a[LogTable::ColOldKnobPosition] = QStringLiteral("2");
    a[LogTable::ColKnobPosition] = QStringLiteral("7");
    rows.Append(a);
    a[LogTable::ColRtcTime] = QString(); // an empty time stays empty
    a[LogTable::ColOperationStatus] = statuses[9];
    rows.Append(a);

    const QString path = home.File(QStringLiteral("report.txt"));
    ASSERT_EQ(Write(path, Build(header, rows, statuses)), QString());
    const QByteArray bytes = ReadAll(path);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 11); // ten lines, then nothing after the last line end
    EXPECT_TRUE(lines.back().isEmpty());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_EQ(lines[0], QByteArray(36, '*') + '\r');
    EXPECT_EQ(lines[1], QByteArray("\xB6\xD4\xBD\xB2\xBB\xFA\xD0\xCD\xBA\xC5: DM-1\r"));
    EXPECT_EQ(lines[6], lines[0]);
    EXPECT_EQ(lines[7], "2017-10-18 09:00:00 " + GbkCodec::Encode(statuses[1]) + '\r');
    EXPECT_EQ(lines[8], "2017-10-18 09:00:00 " + GbkCodec::Encode(statuses[3]) + " 2->7\r");
    // The emergency alarm is written with its status text, as the statuses without details are.
    EXPECT_EQ(lines[9], " " + GbkCodec::Encode(statuses[9]) + '\r');
}

// Written a piece at a time, the report is the bytes of the whole text written at once, over the
// pieces' ends and with characters GBK lacks.
TEST(RecordTextFile, WrittenInPiecesAsWrittenWhole) {
    TestHome home(QStringLiteral("language=chinese\n"));
    const QStringList statuses = theLanguage.GetIndexedList(QStringLiteral("OperationStatus"));
    const Header header{Header::LanguageLabels(theLanguage), {"DM-1", "V1", "SN", "ID", "1"}};
    LogTable rows;
    LogTable::Row a;
    for (int i = 0; i < 20000; ++i) {
        a[LogTable::ColRtcTime] = QStringLiteral("201710180900%1").arg(i % 60, 2, 10, QChar('0'));
        a[LogTable::ColOldRtcTime] = a[LogTable::ColRtcTime];
        a[LogTable::ColOperationStatus] = statuses.value(i % statuses.size());
        a[LogTable::ColBattery] = i % 7 ? QStringLiteral("满") : QStringLiteral("\U0001F50B");
        rows.Append(a);
    }
    ASSERT_EQ(Write(home.File("whole.txt"), Build(header, rows, statuses)), QString());
    ASSERT_EQ(WriteReport(home.File("pieces.txt"), header, rows, statuses), QString());
    const QByteArray whole = ReadAll(home.File("whole.txt"));
    EXPECT_GT(whole.size(), 1 << 19);
    EXPECT_TRUE(ReadAll(home.File("pieces.txt")) == whole);
}

TEST(RecordTextFile, OpensGbkAndUtf8WithBom) {
    TestHome home;
    const QString chinese = QString::fromUtf8("对讲机型号: 测试");
    home.WriteFile(QStringLiteral("gbk.txt"), GbkCodec::Encode(chinese) + "\r\nsecond\nlast");
    home.WriteFile(QStringLiteral("bom.txt"), "\xEF\xBB\xBF" + chinese.toUtf8() + "\n");
    EXPECT_EQ(Read(home.File(QStringLiteral("gbk.txt")), {}),
              chinese + QStringLiteral("\r\nsecond\r\nlast\r\n"));
    EXPECT_EQ(Read(home.File(QStringLiteral("bom.txt")), {}), chinese + QStringLiteral("\r\n"));
}

TEST(RecordTextFile, StoppedOrMissingShowsNothing) {
    TestHome home;
    home.WriteFile(QStringLiteral("a.txt"), "one\ntwo\n");
    EXPECT_FALSE(Read(home.File(QStringLiteral("a.txt")), [] { return true; }));
    EXPECT_FALSE(Read(home.File(QStringLiteral("missing.txt")), {}));
    // A byte that is not GBK is shown as a replacement character, the rest stays.
    home.WriteFile(QStringLiteral("bad.txt"), "ok\xFF\n");
    EXPECT_EQ(Read(home.File(QStringLiteral("bad.txt")), {}), QString::fromUtf8("ok\uFFFD\r\n"));
}

TEST(RecordTextFile, UnwritablePathIsReportedAndCharactersGbkLacksBecomeQuestionMarks) {
    TestHome home;
    EXPECT_NE(Write(home.File(QStringLiteral("no/such/dir/r.txt")), QStringLiteral("x\n")),
              QString());
    EXPECT_EQ(GbkCodec::Encode(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));
}

} // namespace
