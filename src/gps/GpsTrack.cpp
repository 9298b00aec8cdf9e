#include "GpsTrack.h"

#include "oplog/OperationRecordText.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamWriter>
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

// A text that reads whole as a finite number.
std::optional<double> FiniteNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A number as written: the text itself when it already is a plain decimal (the log's own six
// decimals stay as they are), otherwise the shortest plain decimal of its value.
QString GpxNumber(const QString& text, double value) {
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$)"));
    const QString trimmed = text.trimmed();
    return plain.match(trimmed).hasMatch() ? trimmed : GpsTrack::DecimalText(value);
}

} // namespace

QByteArray GpsTrack::ToGpx(size_t* written) const {
    QByteArray out;
    size_t points = 0;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    const QString ns = QStringLiteral("http://www.topografix.com/GPX/1/1");
    xml.writeDefaultNamespace(ns);
    xml.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                       QStringLiteral("xsi"));
    xml.writeStartElement(ns, QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("Quorvane"));
    xml.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                       QStringLiteral("schemaLocation"),
                       ns + QStringLiteral(" http://www.topografix.com/GPX/1/1/gpx.xsd"));
    xml.writeStartElement(ns, QStringLiteral("trk"));
    xml.writeStartElement(ns, QStringLiteral("trkseg"));
    for (size_t i = 0; i < Size(); ++i) {
        if (i >= longitude.size())
            break;
        const std::optional<double> lon = FiniteNumber(longitude[i]);
        const std::optional<double> lat = FiniteNumber(latitude[i]);
        if (!lon.has_value() || !lat.has_value())
            continue;
        const double x = *lon, y = *lat;
        if (y < -90 || y > 90 || x < -180 || x >= 180)
            continue;
        xml.writeStartElement(ns, QStringLiteral("trkpt"));
        xml.writeAttribute(QStringLiteral("lat"), GpxNumber(latitude[i], y));
        xml.writeAttribute(QStringLiteral("lon"), GpxNumber(longitude[i], x));
        if (const std::optional<double> ele =
                i < height.size() ? FiniteNumber(height[i]) : std::nullopt)
            xml.writeTextElement(ns, QStringLiteral("ele"), GpxNumber(height[i], *ele));
        if (i < time.size()) {
            const QDate date = QDate::fromString(time[i].left(10), QStringLiteral("yyyy-MM-dd"));
            const QTime clock = QTime::fromString(time[i].mid(11), QStringLiteral("HH:mm:ss"));
            if (time[i].size() == 19 && date.isValid() && clock.isValid())
                xml.writeTextElement(ns, QStringLiteral("time"),
                                     date.toString(Qt::ISODate) + u'T' +
                                         clock.toString(QStringLiteral("HH:mm:ss")) + u'Z');
        }
        xml.writeEndElement();
        ++points;
    }
    xml.writeEndDocument();
    if (written)
        *written = points;
    return out;
}
