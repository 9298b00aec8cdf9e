#include "oplog/LogRecordText.h"
#include "app/LoadLanguage.h"
#include "device/Bytes.h"
#include "oplog/LogFileSyntax.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace LogRecord;

namespace {

using Record = std::array<uint8_t, 64>;

Record Zeroed() {
    Record r;
    r.fill(0);
    return r;
}

Record Filled() {
    Record r;
    r.fill(0xFF);
    return r;
}

class LogRecordText : public ::testing::Test {
  protected:
    TestHome home;
    Texts texts = Texts::FromLanguage(theLanguage);
};

struct ByteCase {
    size_t offset;
    uint8_t value;
    int column; // LogTable column
    const char* text;
};

} // namespace

TEST_F(LogRecordText, SmallValuesByByte) {
    const ByteCase cases[] = {
        {0, 0, LogTable::ColKnobPosition, "None"},
        {0, 1, LogTable::ColKnobPosition, "1"},
        {0, 128, LogTable::ColKnobPosition, "128"},
        {0, 129, LogTable::ColKnobPosition, "None"},
        {6, 0, LogTable::ColOldKnobPosition, "None"},
        {6, 128, LogTable::ColOldKnobPosition, "128"},
        {3, 9, LogTable::ColVolume, "9"},
        {3, 10, LogTable::ColVolume, "None"},
        {3, 0, LogTable::ColVolume, "0"},
        {5, 10, LogTable::ColOldVolume, "None"},
        {5, 4, LogTable::ColOldVolume, "4"},
        {1, 0, LogTable::ColOperationStatus, "Unknown"},
        {1, 10, LogTable::ColOperationStatus, "Unknown"},
        {1, 1, LogTable::ColOperationStatus, "Power on"},
        {1, 9, LogTable::ColOperationStatus, "Emergency alarm"},
        {2, 0, LogTable::ColCallOperation, "Unknown"},
        {2, 5, LogTable::ColCallOperation, "Call missed"},
        {2, 6, LogTable::ColCallOperation, "Unknown"},
        {4, 0, LogTable::ColBattery, "Empty"},
        {4, 4, LogTable::ColBattery, "Full"},
        {4, 5, LogTable::ColBattery, "Unknown"},
        {4, 255, LogTable::ColBattery, "Unknown"},
    };
    for (const ByteCase& c : cases) {
        Record r = Zeroed();
        r[c.offset] = c.value;
        EXPECT_EQ(RecordTexts(r, texts)[size_t(c.column - 1)], QString::fromUtf8(c.text))
            << "byte " << c.offset << " = " << int(c.value);
    }
}

TEST_F(LogRecordText, TimesFromTheirThreeFields) {
    Record r = Zeroed();
    WriteU16(r, 10, 0x2352); // 2017-10-18
    WriteU16(r, 8, 0x6C60);  // 13:35
    r[7] = 15;
    WriteU16(r, 26, 0x2352);
    WriteU16(r, 24, 0x6C7F); // the low five bits are not part of the time
    r[33] = 9;
    r[32] = 100; // no range check: three digits
    EXPECT_EQ(GetRtcTimeText(r), "20171018133515");
    EXPECT_EQ(GetGpsTimeText(r), "20171018133509");
    EXPECT_EQ(GetOldRtcTimeText(r), "200000000000100");
    EXPECT_EQ(GetOldRtcTimeText(Zeroed()), "20000000000000");
}

TEST_F(LogRecordText, BlankRecordOfAllOnes) {
    const auto t = RecordTexts(Filled(), texts);
    EXPECT_EQ(t[LogTable::ColRtcTime - 1], "2012715313163255");
    EXPECT_EQ(t[LogTable::ColOperationStatus - 1], "Unknown");
    EXPECT_EQ(t[LogTable::ColCallOperation - 1], "Unknown");
    EXPECT_EQ(t[LogTable::ColBattery - 1], "Unknown");
    for (int c : {LogTable::ColKnobPosition, LogTable::ColVolume, LogTable::ColLongitude,
                  LogTable::ColLatitude, LogTable::ColHeight, LogTable::ColOldVolume,
                  LogTable::ColOldKnobPosition})
        EXPECT_EQ(t[size_t(c - 1)], "None") << "column " << c;
}

TEST_F(LogRecordText, PositionsAndHeight) {
    struct Case {
        size_t at;
        uint32_t value;
        uint8_t hemisphere;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {12, 113571234, 0x02, LogTable::ColLongitude, "113.952057"},
        {12, 113571234, 0x01, LogTable::ColLongitude, "-113.952057"},
        {16, 22301000, 0x02, LogTable::ColLatitude, "-22.501667"},
        {16, 22301000, 0x01, LogTable::ColLatitude, "22.501667"},
        {16, 0xFFFFFFFF, 0x03, LogTable::ColLatitude, "None"},
        {12, 0, 0x03, LogTable::ColLongitude, "None"},
        {20, 0xFFFFFFF6, 0, LogTable::ColHeight, "-10"},
        {20, 0, 0, LogTable::ColHeight, "None"},
        {20, 0xFFFFFFFF, 0, LogTable::ColHeight, "None"},
        {20, 1234, 0, LogTable::ColHeight, "1234"},
    };
    for (const Case& c : cases) {
        Record r = Zeroed();
        WriteU32(r, c.at, c.value);
        r[34] = c.hemisphere;
        EXPECT_EQ(RecordTexts(r, texts)[size_t(c.column - 1)], QString::fromUtf8(c.text))
            << c.value;
    }
}

TEST_F(LogRecordText, RowHoldsFolderThenThirteenTexts) {
    LogTable rows;
    Record r = Zeroed();
    r[1] = 6;
    AddRecordRow(rows, QStringLiteral("20171018"), r, texts);
    AddRecordRow(rows, QStringLiteral("20171019"), Filled(), texts);
    ASSERT_EQ(rows.Size(), 2u);
    EXPECT_EQ(rows.Text(0, LogTable::ColFolder), u"20171018");
    EXPECT_EQ(rows.Text(0, LogTable::ColOperationStatus), u"Battery report");
    EXPECT_EQ(rows.Text(1, LogTable::ColFolder), u"20171019");
    EXPECT_EQ(rows.Text(1, LogTable::ColOldRtcTime), u"2012715313163255");
    // Copies share their text until one changes.
    LogTable copy = rows;
    copy.Append(rows.GetRow(0));
    EXPECT_EQ(rows.Size(), 2u);
    EXPECT_EQ(copy.Select({2, 0}).GetRow(0), rows.GetRow(0));
}

TEST_F(LogRecordText, ChineseTextsFromTheChineseFile) {
    theLanguage.m_strLangFile = home.File("chinese.lang");
    const Texts chinese = Texts::FromLanguage(theLanguage);
    Record r = Zeroed();
    r[1] = 1;
    EXPECT_EQ(GetOperationStatusText(r, chinese), QStringLiteral("开机"));
    EXPECT_EQ(GetKnobPositionText(r, chinese), QStringLiteral("无"));
}

// The read's byte-level decoding gives every text RecordTexts gives, in both languages: the
// file's values (made safe) and the list's row.
TEST_F(LogRecordText, CellsAreTheRecordTextsAsBytes) {
    std::vector<Record> records = {Zeroed(), Filled()};
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        Record r;
        for (uint8_t& b : r)
            b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        // Plausible positions and small values as often as damaged ones.
        if (i % 2) {
            WriteU32(r, 12, seed % 180000000u);
            WriteU32(r, 16, (seed / 7) % 90000000u);
            r[0] = uint8_t(i % 130), r[3] = r[5] = uint8_t(i % 11), r[6] = uint8_t(i % 129);
        }
        records.push_back(r);
    }
    for (const char* language : {"english.lang", "chinese.lang"}) {
        theLanguage.m_strLangFile = home.File(language);
        const Texts t = Texts::FromLanguage(theLanguage);
        Cells cells(t);
        for (const Record& r : records) {
            const auto expected = RecordTexts(r, t);
            cells.Decode(r);
            LogTable row;
            cells.AppendRow(row, QStringLiteral("day"));
            for (size_t c = 0; c < expected.size(); ++c) {
                EXPECT_EQ(cells.Values()[c], LogFileSyntax::SafeValue(expected[c])) << c;
                EXPECT_EQ(row.Text(0, int(c) + 1), expected[c]) << c;
            }
        }
    }
}
