#include "gps/GpsTrack.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

LogTable Rows(const std::vector<std::array<const char*, 4>>& gpsTimeLonLatHeight) {
    LogTable rows;
    for (const auto& [time, lon, lat, height] : gpsTimeLonLatHeight) {
        LogTable::Row row;
        row[LogTable::ColGpsTime] = QString::fromLatin1(time);
        row[LogTable::ColLongitude] = QString::fromLatin1(lon);
        row[LogTable::ColLatitude] = QString::fromLatin1(lat);
        row[LogTable::ColHeight] = QString::fromLatin1(height);
        rows.Append(row);
    }
    return rows;
}

// The track points of a GPX document: lat, lon and the child elements in order as name=text.
struct Point {
    QString lat, lon;
    QStringList children;
};
std::vector<Point> TrackPoints(const QByteArray& gpx, QString* root = nullptr) {
    const QString ns = QStringLiteral("http://www.topografix.com/GPX/1/1");
    QXmlStreamReader xml(gpx);
    std::vector<Point> points;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"gpx" && root)
            *root = xml.namespaceUri().toString() + u' ' +
                    xml.attributes().value(QStringLiteral("version")).toString();
        if (xml.name() == u"trkpt" && xml.namespaceUri() == ns) {
            Point p{xml.attributes().value(QStringLiteral("lat")).toString(),
                    xml.attributes().value(QStringLiteral("lon")).toString(),
                    {}};
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                p.children << name + u'=' + xml.readElementText();
            }
            points.push_back(p);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return points;
}

TEST(GpsTrack, ReplayTakesTickedRowsWithAFixOnly) {
    const LogTable rows = Rows({{"20171018133515", "113.944102", "22.552609", "35"},
                                {"20171018133600", "None", "None", "None"},
                                {"20171018133700", "113.944200", "22.552700", "None"},
                                {"20171018133800", "113.944300", "22.552800", "36"}});
    // Two ticked rows, one without a fix: one point.
    GpsTrack t = GpsTrack::FromRows(
        rows, [](size_t r) { return r < 2; }, "None");
    ASSERT_EQ(t.Size(), 1u);
    EXPECT_EQ(t.time[0], "2017-10-18 13:35:15");
    EXPECT_EQ(t.longitude[0], "113.944102");
    EXPECT_EQ(t.latitude[0], "22.552609");
    EXPECT_EQ(t.height[0], "35");
    // A missing height alone is enough to leave a row out; the order stays the rows' order.
    t = GpsTrack::FromRows(
        rows, [](size_t) { return true; }, "None");
    ASSERT_EQ(t.Size(), 2u);
    EXPECT_EQ(t.height[1], "36");
}

TEST(GpsTrack, GpxHoldsOneTrackPointPerValidPosition) {
    GpsTrack t;
    t.time = {"2017-10-18 13:35:15", "", "2017-10-18 13:40:00"};
    t.longitude = {"-0.127800", "200.0", "113.944102"};
    t.latitude = {"51.507400", "10.0", "22.552609"};
    t.height = {"-12", "5", "x"};
    QString root;
    const std::vector<Point> points = TrackPoints(t.ToGpx(), &root);
    EXPECT_EQ(root, "http://www.topografix.com/GPX/1/1 1.1");
    ASSERT_EQ(points.size(), 2u); // a longitude out of range is no position
    EXPECT_EQ(points[0].lat, "51.507400");
    EXPECT_EQ(points[0].lon, "-0.127800");
    // ele comes before time, as the schema orders them.
    EXPECT_EQ(points[0].children, QStringList({"ele=-12", "time=2017-10-18T13:35:15Z"}));
    // A height that does not read is left off.
    EXPECT_EQ(points[1].children, QStringList({"time=2017-10-18T13:40:00Z"}));
}

TEST(GpsTrack, GpxWritesOnlyFiniteNumbersInRangeAsPlainDecimalsAndCountsThem) {
    GpsTrack t;
    t.time = {"", "", "", "", "", "", ""};
    t.longitude = {"nan", "179.9999999", "-180", "180", "inf", "10", "1e1"};
    t.latitude = {"1", "89.9999999", "-90", "0", "1", "NaN", "-1e-7"};
    t.height = {"1", "1e20", "-1e-07", "nan", "1", "1", "-inf"};
    size_t written = 0;
    const QByteArray gpx = t.ToGpx(&written);
    const std::vector<Point> points = TrackPoints(gpx);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(written, 3u);
    // Never rounded up to 180 (which GPX excludes), never an exponent.
    EXPECT_EQ(points[0].lon, "179.9999999");
    EXPECT_EQ(points[0].lat, "89.9999999");
    EXPECT_EQ(points[0].children, QStringList{"ele=100000000000000000000"});
    EXPECT_EQ(points[1].lon, "-180");
    EXPECT_EQ(points[1].children, QStringList{"ele=-0.0000001"});
    EXPECT_EQ(points[2].lat, "-0.0000001");
    EXPECT_TRUE(points[2].children.isEmpty());
    EXPECT_FALSE(gpx.toLower().contains("nan") || gpx.toLower().contains("inf") ||
                 gpx.contains("e+") || gpx.contains("e-"));
}

TEST(GpsTrack, EmptyTrackIsStillAValidDocument) {
    const QByteArray gpx = GpsTrack().ToGpx();
    EXPECT_TRUE(TrackPoints(gpx).empty());
    EXPECT_TRUE(gpx.contains("<trkseg/>") || gpx.contains("<trkseg></trkseg>"));
}

} // namespace
