#include "gps/Bd09Conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct ConversionCase {
    const char* lon;
    const char* lat;
    double gcjLon; // NaN: not checked
    double gcjLat;
    const char* bdLon;
    const char* bdLat;
};

class Bd09 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Bd09, MatchesWorkedExamplesToSixDecimals) {
    const ConversionCase& c = GetParam();
    const Bd09Position p = ConvertToBd09(QString::fromLatin1(c.lon), QString::fromLatin1(c.lat));
    if (!std::isnan(c.gcjLon)) {
        EXPECT_EQ(QString::asprintf("%.6f", p.gcjLon), QString::asprintf("%.6f", c.gcjLon));
        EXPECT_EQ(QString::asprintf("%.6f", p.gcjLat), QString::asprintf("%.6f", c.gcjLat));
    }
    EXPECT_EQ(p.bdLonText, QLatin1String(c.bdLon));
    EXPECT_EQ(p.bdLatText, QLatin1String(c.bdLat));
    EXPECT_EQ(p.bdLonText, QString::asprintf("%.6f", p.bdLon));
}

constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Examples, Bd09,
    ::testing::Values(
        ConversionCase{"113.944102", "22.552609", 113.948980, 22.549596, "113.955530", "22.555289"},
        // No inside-China test: the origin is shifted too.
        ConversionCase{"0", "0", kNoCheck, kNoCheck, "0.022001", "0.008729"},
        ConversionCase{"0.000000", "0.000000", kNoCheck, kNoCheck, "0.022001", "0.008729"},
        // A western longitude keeps its sign.
        ConversionCase{"-0.1278", "51.5074", kNoCheck, kNoCheck, "-0.102959", "51.510745"},
        // Text that does not start with a number reads as 0.
        ConversionCase{"None", "", kNoCheck, kNoCheck, "0.022001", "0.008729"}));

TEST(Bd09Transform, PolynomialsAtTheirOrigin) {
    // x = y = 0 leaves only the constant terms: -100 and 300.
    EXPECT_DOUBLE_EQ(TransformLat(0, 0), -100.0);
    EXPECT_DOUBLE_EQ(TransformLon(0, 0), 300.0);
    // Symmetric in |x| for the root term only: a negative x must not produce NaN.
    EXPECT_FALSE(std::isnan(TransformLat(-105, -35)));
    EXPECT_FALSE(std::isnan(TransformLon(-105, -35)));
}

TEST(Bd09Transform, ReadsLeadingNumbersLikeTheLogShowsThem) {
    EXPECT_DOUBLE_EQ(ReadLeadingNumber(" -12.5abc"), -12.5);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber("+3"), 3.0);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber("abc"), 0.0);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber("-"), 0.0);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber(QString::fromUtf8("无")), 0.0);
}

} // namespace
