#include "GpsTrack.h"

#include "oplog/OperationRecordText.h"

#include <QDate>
#include <QTime>
#include <QXmlStreamWriter>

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

QByteArray GpsTrack::ToGpx() const {
    QByteArray out;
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
        bool lonOk = false;
        bool latOk = false;
        const double lon = longitude[i].trimmed().toDouble(&lonOk);
        const double lat = latitude[i].trimmed().toDouble(&latOk);
        // The schema's ranges: latitude -90..90, longitude -180 up to (not including) 180.
        if (!lonOk || !latOk || lat < -90 || lat > 90 || lon < -180 || lon >= 180)
            continue;
        xml.writeStartElement(ns, QStringLiteral("trkpt"));
        xml.writeAttribute(QStringLiteral("lat"), QString::asprintf("%.6f", lat));
        xml.writeAttribute(QStringLiteral("lon"), QString::asprintf("%.6f", lon));
        bool heightOk = false;
        const double ele = i < height.size() ? height[i].trimmed().toDouble(&heightOk) : 0;
        if (heightOk)
            xml.writeTextElement(ns, QStringLiteral("ele"), QString::number(ele, 'g', 10));
        if (i < time.size()) {
            const QDate date = QDate::fromString(time[i].left(10), QStringLiteral("yyyy-MM-dd"));
            const QTime clock = QTime::fromString(time[i].mid(11), QStringLiteral("HH:mm:ss"));
            if (time[i].size() == 19 && date.isValid() && clock.isValid())
                xml.writeTextElement(ns, QStringLiteral("time"),
                                     date.toString(Qt::ISODate) + u'T' +
                                         clock.toString(QStringLiteral("HH:mm:ss")) + u'Z');
        }
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}
