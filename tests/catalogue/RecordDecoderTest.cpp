#include "catalogue/RecordDecoder.h"
#include "catalogue/FolderSlot.h"
#include "support/CatalogueFixtures.h"

#include <gtest/gtest.h>

using RadioInfo::Family;

TEST(RecordDecoder, TimeNames) {
    std::array<uint8_t, 64> h{};
    WriteU32(h, 0, 0x10000000);
    h[56] = 0x60, h[57] = 0x74, h[58] = 0x52, h[59] = 0x23, h[60] = 0x07;
    const RecordDecoder dmr2(Family::Dmr, 2);
    EXPECT_EQ(dmr2.GetTimeName(h), "20171018143507");
    for (uint32_t start : {0x0FFFFFFFu, 0x18000000u}) {
        WriteU32(h, 0, start);
        EXPECT_EQ(dmr2.GetTimeName(h), "") << std::hex << start;
    }
    WriteU32(h, 0, 0x17FFFFFF);
    EXPECT_NE(dmr2.GetTimeName(h), "");

    // Fields are not range-tested: a second byte of 255 and a three-digit year stay as they are.
    WriteU32(h, 0, 1);
    h[60] = 255;
    h[59] = 0xFF;
    EXPECT_EQ(RecordDecoder(Family::Dmr, 0).GetTimeName(h).right(3), "255");
    EXPECT_TRUE(RecordDecoder(Family::Dmr, 0).GetTimeName(h).startsWith("20127"));
    EXPECT_EQ(RecordDecoder(Family::Dpmr, 1).GetTimeName(h), "");
    EXPECT_EQ(RecordDecoder(Family::Dmr, -1).GetTimeName(h), "");
}

TEST(RecordDecoder, Durations) {
    const struct {
        Family family;
        uint32_t length;
        const char* text;
    } rows[] = {{Family::Dmr, 2700, "6.00"},
                {Family::Dpmr, 3600, "8.00"},
                {Family::Dmr, 1000, "2.22"},
                {Family::Dmr, 0, "0.00"},
                {Family::Dmr, 0xFFFFFFFF, "9544371.77"}};
    for (const auto& r : rows) {
        std::array<uint8_t, 64> h{};
        WriteU32(h, 4, r.length);
        EXPECT_EQ(RecordDecoder(r.family, 0).GetDurationText(h), r.text);
        EXPECT_EQ(RecordDecoder(r.family, 0).GetRecordLength(h), r.length);
    }
}

TEST(RecordDecoder, IdentifiersAndCallTypes) {
    std::array<uint8_t, 64> h{};
    h[44] = 0x39, h[45] = 0x30, h[46] = 0x00, h[47] = 0x05;
    const RecordDecoder dmr(Family::Dmr, 0);
    EXPECT_EQ(dmr.GetDestinationId(h), "00012345");
    EXPECT_EQ(dmr.GetCallType(h), 5);
    EXPECT_EQ(dmr.GetSourceId(h), "");
    h[48] = 0xFF, h[49] = 0xFF, h[50] = 0xFF;
    EXPECT_EQ(dmr.GetSourceId(h), "16777215");

    const RecordDecoder dpmr(Family::Dpmr, 0);
    h[44] = 0x21, h[45] = 0x23, h[46] = 0x45, h[47] = 0x67;
    EXPECT_EQ(dpmr.GetDestinationId(h), "1234567");
    EXPECT_EQ(dpmr.GetCallType(h), 2);
    h[48] = 0xAB, h[49] = 0xCD, h[50] = 0xEF, h[51] = 0x01;
    EXPECT_EQ(dpmr.GetSourceId(h), "BCDEF01");
}

TEST(RecordDecoder, TextsAndNames) {
    std::array<uint8_t, 64> h{};
    EXPECT_EQ(RecordDecoder(Family::Dmr, 0).GetRecordText(h), "");
    PutUtf16(h, 8, QStringLiteral("0123456789ABCDEFXYZ"), 16);
    EXPECT_EQ(RecordDecoder(Family::Dmr, 0).GetRecordText(h), "0123456789ABCDEF");

    std::array<uint8_t, 32> slot;
    slot.fill(0xFF);
    EXPECT_EQ(FolderSlot(slot).Name(), "");
    PutUtf16(slot, 14, QStringLiteral("九个字的文件夹名字"), 9); // nine units, no terminator
    EXPECT_EQ(FolderSlot(slot).Name(), QStringLiteral("九个字的文件夹名字"));
    slot[14] = 0, slot[15] = 0;
    EXPECT_EQ(FolderSlot(slot).Name(), "");
}

TEST(RecordDecoder, HexToInt64AndSortAscending) {
    EXPECT_EQ(HexToInt64("1A"), 26u);
    EXPECT_EQ(HexToInt64("1a"), 26u);
    EXPECT_EQ(HexToInt64("G1"), 1u);
    EXPECT_EQ(HexToInt64(""), 0u);
    EXPECT_EQ(HexToInt64("1FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFull);

    std::vector<int32_t> v{3, 0, 2, 0};
    SortAscending(v, 0, 3);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0, 2, 3}));
    std::vector<int32_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = int32_t(big.size() - i); // reverse order must not exhaust the stack
    SortAscending(big, 0, int(big.size()) - 1);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
    std::vector<int32_t> untouched{2, 1};
    SortAscending(untouched, 1, 0);
    EXPECT_EQ(untouched, (std::vector<int32_t>{2, 1}));
}
