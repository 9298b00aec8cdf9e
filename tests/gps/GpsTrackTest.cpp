#include "gps/GpsTrack.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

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

namespace {

// The document as the XML stream writer makes it, from the same rules: the GPX is written by
// hand for speed and must stay byte for byte what the writer gave.
QByteArray StreamWriterGpx(const GpsTrack& t) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    const QString ns = "http://www.topografix.com/GPX/1/1";
    const QString xsi = "http://www.w3.org/2001/XMLSchema-instance";
    xml.writeDefaultNamespace(ns);
    xml.writeNamespace(xsi, "xsi");
    xml.writeStartElement(ns, "gpx");
    xml.writeAttribute("version", "1.1");
    xml.writeAttribute("creator", "Quorvane");
    xml.writeAttribute(xsi, "schemaLocation", ns + " http://www.topografix.com/GPX/1/1/gpx.xsd");
    xml.writeStartElement(ns, "trk");
    xml.writeStartElement(ns, "trkseg");
    static const QRegularExpression plain(R"(^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$)");
    auto number = [](const QString& text) -> std::optional<double> {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional(v) : std::nullopt;
    };
    auto written = [](const QString& text, double v) {
        return plain.match(text.trimmed()).hasMatch() ? text.trimmed() : GpsTrack::DecimalText(v);
    };
    for (size_t i = 0; i < t.Size(); ++i) {
        const auto lon = number(t.longitude[i]), lat = number(t.latitude[i]);
        if (!lon || !lat || *lat < -90 || *lat > 90 || *lon < -180 || *lon >= 180)
            continue;
        xml.writeStartElement(ns, "trkpt");
        xml.writeAttribute("lat", written(t.latitude[i], *lat));
        xml.writeAttribute("lon", written(t.longitude[i], *lon));
        if (const auto ele = number(t.height[i]))
            xml.writeTextElement(ns, "ele", written(t.height[i], *ele));
        const QDate date = QDate::fromString(t.time[i].left(10), "yyyy-MM-dd");
        const QTime clock = QTime::fromString(t.time[i].mid(11), "HH:mm:ss");
        if (t.time[i].size() == 19 && date.isValid() && clock.isValid())
            xml.writeTextElement(
                ns, "time", date.toString(Qt::ISODate) + 'T' + clock.toString("HH:mm:ss") + 'Z');
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

} // namespace

TEST(GpsTrack, GpxIsByteForByteWhatTheXmlStreamWriterWrote) {
    struct Case {
        std::vector<QString> time, lon, lat, height;
    };
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{"2017-10-18 13:35:15"}, {"113.944102"}, {"22.552609"}, {"35"}},
        // No height and no time: an element closed in itself.
        {{""}, {"1"}, {"2"}, {"x"}},
        {{"2017-02-30 10:00:00", "2017-10-18 24:00:00", "2017-10-18T13:35:15",
          "0999-01-02 03:04:05", "+017-10-18 13:35:15", "2017-10-18 13:35:15 "},
         {" 1.5 ", "+5", ".5", "5.", "1e1", "-0"},
         {"-90", "90", "0.000", "-0.0", "1E-3", "00012.50"},
         {"", "-7", "1e20", "2.", "x", "+1"}},
        {{"", "", "", ""},
         {"nan", "180", "179.9999999", "1,5"},
         {"1", "0", "89.9999999", "1"},
         {"1", "1", "-1e-07", "1"}},
    };
    for (const Case& c : cases) {
        GpsTrack t;
        t.time = c.time;
        t.longitude = c.lon;
        t.latitude = c.lat;
        t.height = c.height;
        EXPECT_EQ(t.ToGpx().toStdString(), StreamWriterGpx(t).toStdString());
    }
}
