/*
 * Fills a three-column text table row by row, cell by cell and from other tables, and checks that
 * the texts read back the same. The common checks run for 16-bit and 32-bit text ends, and a
 * separate test covers rows too long for 16 bits. Copies share their rows until one side changes,
 * so the source is checked again after each change to a copy.
 */
#include "catalogue/TextTable.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

template <typename Table> class TextTableLayout : public ::testing::Test {};
// Texts ending within their row (16 bits) and within the arena (32 bits).
using Layouts = ::testing::Types<TextTable<3, uint16_t>, TextTable<3, uint32_t>>;
TYPED_TEST_SUITE(TextTableLayout, Layouts);

using Rows = std::vector<std::array<QString, 3>>;

Rows SampleRows() {
    // The rows mix empty cells, Latin and Chinese text, and lengths of 259, which do not fit in
    // one byte.
    return {{"", "", ""},
            {"20170701", "Call started", "113.952057"},
            {QString::fromUtf8("呼叫开始"), "", QString(259, QChar(0x4E2D))},
            {"x", QString(259, 'y'), "z"}};
}

template <typename Table> void ExpectRows(const Table& table, const Rows& rows) {
    // Rows are indexed below, so a wrong count must leave this helper first; the calling test
    // still goes on.
    ASSERT_EQ(table.Size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(table.Text(r, c), rows[r][size_t(c)]) << "row " << r << " column " << c;
}

TYPED_TEST(TextTableLayout, RowsReadBackHoweverTheyAreBuiltAndCopied) {
    const Rows rows = SampleRows();
    TypeParam whole, cells;
    // Smaller than the four rows that follow: a reservation must not act as a limit.
    whole.Reserve(2, 8);
    for (const auto& row : rows) {
        whole.Append(row);
        // Three cell calls in column order complete one row. The comparison below holds for plain
        // ASCII text, whose Latin-1 and UTF-8 bytes are equal.
        cells.AppendCell(row[0]);
        // Latin-1 texts the byte way, the others as text.
        if (row[1].toLatin1() == row[1].toUtf8())
            cells.AppendLatin1Cell(row[1].toLatin1());
        else
            cells.AppendCell(row[1]);
        cells.AppendCell(row[2]);
    }
    ExpectRows(whole, rows);
    ExpectRows(cells, rows);
    EXPECT_EQ(whole.GetRow(2), rows[2]);

    TypeParam all;
    all.AppendAll(whole);
    all.AppendAll(whole);
    Rows twice = rows;
    twice.insert(twice.end(), rows.begin(), rows.end());
    ExpectRows(all, twice);
    // Rows come out in the order asked for. Index 6 lies in the second copy of the four rows, so
    // it is row 6 - 4 = 2.
    ExpectRows(all.Select({3, 1, 6}, 16), Rows{rows[3], rows[1], rows[2]});

    // A copy shares the rows until one of the two changes.
    TypeParam copy = whole;
    copy.Append({"a", "b", "c"});
    ExpectRows(whole, rows);
    EXPECT_EQ(copy.Size(), rows.size() + 1);
    EXPECT_EQ(copy.Text(rows.size(), 2), QStringLiteral("c"));
    copy.Clear();
    EXPECT_TRUE(copy.Empty());
    ExpectRows(whole, rows);
}

TEST(TextTable, ARowBeyondSixteenBitsIsCutThereAndTheNextRowIsWhole) {
    const QString wide(40000, 'w');
    TextTable<3, uint16_t> narrow;
    narrow.Append({wide, wide, "after"});
    // Ends count from the start of their own row, so this one, 4 + 40000 + 3 units long, fits
    // although the row before it was cut.
    narrow.Append({"next", wide, "end"});
    EXPECT_EQ(narrow.Text(0, 0), wide);
    EXPECT_EQ(narrow.Text(0, 1).size(), 65535 - 40000);
    EXPECT_EQ(narrow.Text(0, 2), QString());
    EXPECT_EQ(narrow.Text(1, 0), QStringLiteral("next"));
    EXPECT_EQ(narrow.Text(1, 1), wide);
    EXPECT_EQ(narrow.Text(1, 2), QStringLiteral("end"));

    TextTable<3, uint32_t> full;
    full.Append({wide, wide, "after"});
    EXPECT_EQ(full.Text(0, 1), wide);
    EXPECT_EQ(full.Text(0, 2), QStringLiteral("after"));
}

} // namespace
