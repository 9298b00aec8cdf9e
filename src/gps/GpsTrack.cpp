#include "GpsTrack.h"

#include "oplog/OperationRecordText.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

GpsTrack GpsTrack::FromRows(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                            const QString& noneText) {
    GpsTrack track;
    for (size_t r = 0; r < rows.Size(); ++r) {
        if (!ticked(r))
            continue;
        const QStringView lon = rows.Text(r, LogTable::ColLongitude);
        const QStringView lat = rows.Text(r, LogTable::ColLatitude);
        const QStringView height = rows.Text(r, LogTable::ColHeight);
        if (lon == noneText || lat == noneText || height == noneText)
            continue;
        track.time.push_back(
            OperationRecordText::DisplayTime(rows.Text(r, LogTable::ColGpsTime).toString()));
        track.longitude.push_back(lon.toString());
        track.latitude.push_back(lat.toString());
        track.height.push_back(height.toString());
    }
    return track;
}

QString GpsTrack::DecimalText(double value) {
    // Fixed notation: xsd:decimal has no exponent, and 179.9999999 must not become 180.
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    return QString::fromLatin1(text, int(end - text));
}

namespace {

// A plain decimal: an optional sign, digits with at most one point, at least one digit.
bool IsPlainDecimal(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= u'0' && t[i] <= u'9')
            digits = true;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// A number of the track as the GPX document writes it, or nothing when the text does not read
// whole as a finite number: a plain decimal stays as it is written (the log's own six decimals),
// any other number becomes the shortest plain decimal of its value.
struct GpxValue {
    double value = 0;
    QString text;
};
std::optional<GpxValue> ReadNumber(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    double value = 0;
    bool ok = false;
    const bool plain = IsPlainDecimal(trimmed);
    if (plain && trimmed.size() < 64) {
        // The log's texts are all short plain decimals: read without the locale machinery.
        char ascii[64];
        qsizetype n = 0;
        for (QChar c : trimmed)
            if (c != u'+')
                ascii[n++] = char(c.unicode());
        const auto [end, ec] = std::from_chars(ascii, ascii + n, value);
        ok = ec == std::errc() && end == ascii + n;
    } else {
        value = trimmed.toDouble(&ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return GpxValue{value, plain ? trimmed.toString() : GpsTrack::DecimalText(value)};
}

// "YYYY-MM-DD hh:mm:ss" of a real date and time as GPX's UTC time, or empty.
QString GpxTime(const QString& t) {
    if (t.size() != 19)
        return {};
    auto number = [&](qsizetype at, qsizetype digits) {
        int v = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return -1;
            v = v * 10 + (t[i].unicode() - '0');
        }
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const bool plain = t[4] == u'-' && t[7] == u'-' && t[13] == u':' && t[16] == u':' &&
                       std::min({year, month, day, hour, minute, second}) >= 0;
    if (plain) {
        if (!QDate(year, month, day).isValid() || !QTime(hour, minute, second).isValid())
            return {};
        QString out = t;
        out[10] = u'T';
        return out + u'Z';
    }
    // Anything else as the date and time parsers read it.
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !clock.isValid())
        return {};
    return date.toString(Qt::ISODate) + u'T' + clock.toString(QStringLiteral("HH:mm:ss")) + u'Z';
}

} // namespace

// Written as the XML stream writer indents (four spaces a level, an element without children
// closed in itself); every text and attribute is a number or a time, which need no escaping.
QByteArray GpsTrack::ToGpx(size_t* written) const {
    QByteArray out;
    out.reserve(qsizetype(512 + Size() * 120));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.1\" "
           "creator=\"Quorvane\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
           "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
           "    <trk>\n";
    size_t points = 0;
    QByteArray segment;
    for (size_t i = 0; i < Size(); ++i) {
        if (i >= longitude.size())
            break;
        const std::optional<GpxValue> lon = ReadNumber(longitude[i]);
        const std::optional<GpxValue> lat = ReadNumber(latitude[i]);
        if (!lon.has_value() || !lat.has_value())
            continue;
        const double x = lon->value, y = lat->value;
        if (y < -90 || y > 90 || x < -180 || x >= 180)
            continue;
        const std::optional<GpxValue> ele =
            i < height.size() ? ReadNumber(height[i]) : std::nullopt;
        const QString when = i < time.size() ? GpxTime(time[i]) : QString();
        segment += "            <trkpt lat=\"";
        segment += lat->text.toLatin1();
        segment += "\" lon=\"";
        segment += lon->text.toLatin1();
        if (!ele && when.isEmpty()) {
            segment += "\"/>\n";
        } else {
            segment += "\">\n";
            if (ele)
                segment += "                <ele>" + ele->text.toLatin1() + "</ele>\n";
            if (!when.isEmpty())
                segment += "                <time>" + when.toLatin1() + "</time>\n";
            segment += "            </trkpt>\n";
        }
        ++points;
    }
    if (points == 0) {
        out += "        <trkseg/>\n";
    } else {
        out += "        <trkseg>\n";
        out += segment;
        out += "        </trkseg>\n";
    }
    out += "    </trk>\n</gpx>\n";
    if (written)
        *written = points;
    return out;
}
