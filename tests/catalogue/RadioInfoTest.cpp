#include "catalogue/RadioInfo.h"
#include "support/CatalogueFixtures.h"

#include <gtest/gtest.h>

using namespace RadioInfo;

TEST(RadioInfo, FamilyAndTypeDetection) {
    auto info = MakeInfo(false, 0);
    info[104] = 0x80, info[105] = 0x80, info[106] = 0x7F;
    EXPECT_EQ(GetModelFamily(info), "DMR");
    info[105] = 0x81, info[106] = 0xFF;
    EXPECT_EQ(GetModelFamily(info), "DPMR");

    const struct {
        uint8_t byte;
        int type;
    } types[] = {{0, 0}, {255, 0}, {1, 1}, {4, 4}, {5, kUnknownType}, {254, kUnknownType}};
    for (const auto& t : types) {
        info[107] = t.byte;
        EXPECT_EQ(GetModelType(info), t.type) << int(t.byte);
    }
}

TEST(RadioInfo, IndexSizesPerModel) {
    const struct {
        bool dpmr;
        uint8_t type;
        uint32_t indexBytes, slotCount;
    } rows[] = {{false, 0, 8192, 256},   {false, 1, 8192, 256},  {false, 2, 16384, 512},
                {false, 3, 32768, 1024}, {false, 4, 31040, 970}, {false, 5, 0, 0},
                {true, 0, 4096, 128},    {true, 1, 0, 0},        {true, 255, 4096, 128}};
    for (const auto& r : rows) {
        const auto p = GetModelParameters(MakeInfo(r.dpmr, r.type));
        EXPECT_EQ(p.indexBytes, r.indexBytes) << r.dpmr << int(r.type);
        EXPECT_EQ(p.slotCount, r.slotCount);
        EXPECT_EQ(p.indexBytes, p.slotCount * 32);
    }
}

TEST(RadioInfo, DerivedTexts) {
    auto info = MakeInfo(false, 2);
    EXPECT_EQ(GetMcuVersion(info), "");
    EXPECT_EQ(GetDeviceId(info), "");
    EXPECT_EQ(GetModelName(info), "");
    info[32] = 0x56, info[33] = 0x01, info[34] = 0x23, info[35] = 0x45;
    EXPECT_EQ(GetMcuVersion(info), "V012.345");

    const char* prefix = "7654321"; // byte 69 first, stored last-first
    for (int i = 0; i < 7; ++i)
        info[size_t(69 + i)] = uint8_t(prefix[i]);
    WriteU32(info, 64, 123);
    info[68] = 0;
    EXPECT_EQ(GetDeviceId(info), "123456700123");

    const char* serial = "SN-0042";
    std::copy(serial, serial + 7, info.begin() + 36);
    info[43] = 0x00;
    EXPECT_EQ(GetSerialNumber(info), "SN-0042");

    PutUtf16(info, 108, QStringLiteral("QV-3000 手台"), 16);
    EXPECT_EQ(GetModelName(info), QStringLiteral("QV-3000 手台"));
    WriteU32(info, 100, 1234567);
    EXPECT_EQ(GetLocalRadioId(info), "1234567");

    auto dpmr = MakeInfo(true, 0);
    info[100] = 0; // unchanged copy below
    dpmr[100] = 0x01, dpmr[101] = 0x23, dpmr[102] = 0x45, dpmr[103] = 0x67;
    EXPECT_EQ(GetLocalRadioId(dpmr), "1234567");
    for (size_t i = 64; i <= 75; ++i)
        dpmr[i] = uint8_t(i);
    EXPECT_EQ(GetDeviceId(dpmr), "4b4a49484746454443424140");
}

TEST(RadioInfo, StartRanges) {
    const struct {
        bool dpmr;
        int type;
        uint32_t first, last;
    } rows[] = {{false, 0, 1, 3952},
                {false, 1, 1, 8048},
                {false, 2, 0x10000000, 0x17FFFFFF},
                {false, 3, 0x10000000, 0x2FFFFFFF},
                {false, 4, 0x10000000, 0x2E4FFFFF},
                {true, 0, 1, 3824}};
    for (const auto& r : rows) {
        const auto range = GetStartRange(r.dpmr ? Family::Dpmr : Family::Dmr, r.type);
        EXPECT_EQ(range.first, r.first);
        EXPECT_EQ(range.last, r.last);
    }
    EXPECT_GT(GetStartRange(Family::Dpmr, 1).first, GetStartRange(Family::Dpmr, 1).last);
}
