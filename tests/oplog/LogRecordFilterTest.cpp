#include "oplog/LogRecordFilter.h"

#include <gtest/gtest.h>

namespace {

// Rows of a log: RTC time and status texts; the other columns are of no concern to the filters.
LogTable MakeLog(const std::vector<std::pair<const char*, const char*>>& rows) {
    LogTable table;
    for (const auto& [time, status] : rows) {
        LogTable::Row row;
        row[LogTable::ColFolder] = QStringLiteral("20171018");
        row[LogTable::ColRtcTime] = QString::fromLatin1(time);
        row[LogTable::ColOperationStatus] = QString::fromUtf8(status);
        table.Append(row);
    }
    return table;
}

const LogTable kLog = MakeLog({
    {"20171017235959", "Power on"},
    {"20171018000000", "Power off"},
    {"20171018120000", "Power on"},
    {"20171018235959", "Power on"},
    {"20171019000000", "Power on"},
    {"x2017", "Power on"},      // not starting with a digit: time 0
    {"20171018080000", "开机"}, // the same status read under the Chinese language file
});

constexpr TimeNameRange kOct18{20171018000000ull, 20171018235959ull};

} // namespace

TEST(LogRecordFilter, KeepsTheRowsThatPassEveryFilterInListOrder) {
    struct Case {
        const char* name;
        std::optional<TimeNameRange> time;
        const char* status; // nullptr: no status filter
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {"none", std::nullopt, nullptr, {0, 1, 2, 3, 4, 5, 6}},
        {"day, both bounds included", kOct18, nullptr, {1, 2, 3, 6}},
        {"range reaching back to 0", TimeNameRange{0, 20171017235959ull}, nullptr, {0, 5}},
        {"status, exact", std::nullopt, "Power on", {0, 2, 3, 4, 5}},
        {"status in case only differs", std::nullopt, "power on", {}},
        {"both", kOct18, "Power on", {2, 3}},
        {"status of the other language", kOct18, "关机", {}},
    };
    for (const Case& c : cases) {
        LogRecordFilter filter;
        filter.rtcTime = c.time;
        if (c.status)
            filter.status = QString::fromUtf8(c.status);
        const auto kept = ApplyLogRecordFilter(kLog, filter);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(*kept, c.kept) << c.name;
    }
}

TEST(LogRecordFilter, AStopGivesNoResultAndAnEmptyLogKeepsNothing) {
    int asked = 0;
    const auto stopped = ApplyLogRecordFilter(kLog, {kOct18, QStringLiteral("Power on")},
                                              [&asked] { return ++asked > 5; });
    EXPECT_FALSE(stopped);
    const auto empty =
        ApplyLogRecordFilter(LogTable(), {kOct18, QStringLiteral("Power on")}, [] { return true; });
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}
