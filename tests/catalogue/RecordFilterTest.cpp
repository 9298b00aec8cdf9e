#include "catalogue/RecordFilter.h"

#include <gtest/gtest.h>

namespace {

RecordTable MakeTable() {
    RecordTable t;
    t.Append({"d1", "", "20240101080000", "1.00", "Receive", "Group Call", "00012345", "00000001"});
    t.Append({"d1", "x", "20240101080001", "2.00", "Transmit", "Private Call", "", "00012345"});
    t.Append({"d2", "", "20240102080000", "3.00", "Receive", "Private Call", "00000007", ""});
    t.Append({"d2", "", "2024010208000", "3.00", "Receive", "", "1234567", "ABCDEF0"});
    return t;
}

std::vector<uint32_t> Filtered(const RecordFilter& f) {
    return *ApplyRecordFilter(MakeTable(), f);
}

} // namespace

TEST(RecordFilter, EachFilterAndTheirCombination) {
    RecordFilter none;
    EXPECT_EQ(Filtered(none), (std::vector<uint32_t>{0, 1, 2, 3}));

    RecordFilter time;
    time.time = RecordFilter::TimeRange{20240101080000, 20240101080000};
    EXPECT_EQ(Filtered(time), (std::vector<uint32_t>{0})); // inclusive bounds, equal start and end
    time.time = RecordFilter::TimeRange{20240101080000, 20240102080000};
    EXPECT_EQ(Filtered(time), (std::vector<uint32_t>{0, 1, 2})); // the 13-digit name is far below

    RecordFilter dir;
    dir.direction = "Transmit";
    EXPECT_EQ(Filtered(dir), (std::vector<uint32_t>{1}));

    RecordFilter call;
    call.callType = "Private Call";
    EXPECT_EQ(Filtered(call), (std::vector<uint32_t>{1, 2}));

    RecordFilter src;
    src.sourceId = "12345";
    EXPECT_TRUE(Filtered(src).empty()); // exact: DMR identifiers need their leading zeros
    src.sourceId = "00012345";
    EXPECT_EQ(Filtered(src), (std::vector<uint32_t>{1}));

    RecordFilter emptyDest;
    emptyDest.destinationId = "";
    EXPECT_EQ(Filtered(emptyDest),
              (std::vector<uint32_t>{1})); // empty edit matches empty texts only

    RecordFilter both;
    both.direction = "Receive";
    both.callType = "Private Call";
    both.destinationId = "00000007";
    EXPECT_EQ(Filtered(both), (std::vector<uint32_t>{2}));
}

TEST(RecordFilter, StopRequestAbandonsTheResult) {
    RecordFilter f;
    f.direction = "Receive";
    int asked = 0;
    EXPECT_FALSE(ApplyRecordFilter(MakeTable(), f, [&] { return ++asked > 2; }).has_value());
}

TEST(RecordFilter, TableKeepsTextsAndSelectsRows) {
    const RecordTable t = MakeTable();
    EXPECT_EQ(t.Size(), 4u);
    EXPECT_EQ(t.Text(1, RecordTable::ColText), u"x");
    const RecordTable picked = t.Select({3, 1});
    EXPECT_EQ(picked.Size(), 2u);
    EXPECT_EQ(picked.Text(0, RecordTable::ColSource), u"ABCDEF0");
    EXPECT_EQ(picked.GetRow(1)[RecordTable::ColTimeName], "20240101080001");
    EXPECT_EQ(TimeNameValue(u"99999999999999999999999"), UINT64_MAX);
}

TEST(RecordFilter, TableCopiesAreIndependent) {
    RecordTable original = MakeTable();
    RecordTable copy = original;
    copy.Append({"x", "", "20240101080000", "", "", "", "", ""});
    original.Clear();
    EXPECT_EQ(copy.Size(), 5u);
    EXPECT_EQ(copy.Text(0, RecordTable::ColFolder), u"d1");
    EXPECT_TRUE(original.Empty());
    RecordTable third = copy;
    third.Reserve(100);
    third.AppendFrom(copy, 4);
    EXPECT_EQ(third.Size(), 6u);
    EXPECT_EQ(copy.Size(), 5u);
}

TEST(RecordFilter, TypedDmrIdentifiersArePaddedToEightDigits) {
    using F = RadioInfo::Family;
    const struct {
        const char* typed;
        F family;
        const char* compared;
    } rows[] = {
        {"2001", F::Dmr, "00002001"},     {"12345", F::Dmr, "00012345"},
        {"00012345", F::Dmr, "00012345"}, {"", F::Dmr, ""}, // empty matches only empty texts
        {"12a4", F::Dmr, "12a4"},         {"2001", F::Dpmr, "2001"}, // dPMR as typed
    };
    for (const auto& r : rows)
        EXPECT_EQ(TypedIdText(r.typed, r.family), QString(r.compared)) << r.typed;

    // The match itself stays exact: a padded ID finds its record, and no other.
    RecordFilter source;
    source.sourceId = TypedIdText("1", F::Dmr);
    EXPECT_EQ(Filtered(source), (std::vector<uint32_t>{0}));
    source.sourceId = TypedIdText("12345", F::Dmr);
    EXPECT_EQ(Filtered(source), (std::vector<uint32_t>{1}));
}
