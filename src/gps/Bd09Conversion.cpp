#include "Bd09Conversion.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSemiMajor = 6378245.0;
constexpr double kEccentricitySquared = 0.006693421622965943;
constexpr double kSemiMajorTimesOneMinusEe = 6335552.717000426;
constexpr double kBdX = 52.35987755982988; // pi * 3000 / 180

} // namespace

double ReadLeadingNumber(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p != end &&
           (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes no sign of its own here, so "+-1" stays 0 just as it does for atof.
    if (p == end || *p == '-')
        return 0;
    double value = 0;
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return 0;
    if (result.ec == std::errc::result_out_of_range)
        value = HUGE_VAL;
    return negative ? -value : value;
}

double TransformLat(double x, double y) {
    double r =
        0.2 * std::sqrt(std::fabs(x)) + (2.0 * x - 100.0 + 3.0 * y + (0.2 * y) * y + (0.1 * x) * y);
    r = r + (20.0 * std::sin(x * 6.0 * kPi) + 20.0 * std::sin(x * 2.0 * kPi)) * 2.0 / 3.0;
    r = r + (40.0 * std::sin(y / 3.0 * kPi) + 20.0 * std::sin(y * kPi)) * 2.0 / 3.0;
    r = r + (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin((y * kPi) / 30.0)) * 2.0 / 3.0;
    return r;
}

double TransformLon(double x, double y) {
    double r =
        0.1 * std::sqrt(std::fabs(x)) + (x + 300.0 + 2.0 * y + (0.1 * x) * x + (0.1 * x) * y);
    r = r + (20.0 * std::sin(x * 6.0 * kPi) + 20.0 * std::sin(x * 2.0 * kPi)) * 2.0 / 3.0;
    r = r + (40.0 * std::sin(x / 3.0 * kPi) + 20.0 * std::sin(x * kPi)) * 2.0 / 3.0;
    r = r + (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

Bd09Position ConvertToBd09(const QString& longitudeText, const QString& latitudeText) {
    const double lon = ReadLeadingNumber(longitudeText);
    const double lat = ReadLeadingNumber(latitudeText);
    const double radLat = lat / 180.0 * kPi;
    const double s = std::sin(radLat);
    const double magic = 1.0 - (s * kEccentricitySquared) * s;
    const double sqrtMagic = std::sqrt(magic);
    const double x = lon - 105.0;
    const double y = lat - 35.0;
    const double dLat =
        (TransformLat(x, y) * 180.0) / ((kSemiMajorTimesOneMinusEe / (sqrtMagic * magic)) * kPi);
    const double dLon =
        (TransformLon(x, y) * 180.0) / ((std::cos(radLat) * (kSemiMajor / sqrtMagic)) * kPi);

    Bd09Position p;
    p.gcjLat = dLat + lat;
    p.gcjLon = dLon + lon;
    const double gLat = p.gcjLat;
    const double gLon = p.gcjLon;
    const double z = std::sqrt(gLat * gLat + gLon * gLon) + std::sin(gLat * kBdX) * 0.00002;
    const double theta = std::cos(gLon * kBdX) * 0.000003 + std::atan2(gLat, gLon);
    p.bdLon = std::cos(theta) * z + 0.0065;
    p.bdLat = std::sin(theta) * z + 0.006;
    p.bdLonText = QString::asprintf("%.6f", p.bdLon);
    p.bdLatText = QString::asprintf("%.6f", p.bdLat);
    return p;
}
