#include "gps/MapTrackScript.h"
#include "gps/Bd09Conversion.h"

#include <gtest/gtest.h>

namespace {

GpsTrack Track(size_t n) {
    GpsTrack t;
    for (size_t i = 0; i < n; ++i) {
        t.time.push_back(QStringLiteral("2017-10-18 13:35:1%1").arg(i));
        t.longitude.push_back(QStringLiteral("113.94410%1").arg(i));
        t.latitude.push_back(QStringLiteral("22.55260%1").arg(i));
        t.height.push_back(QStringLiteral("30"));
    }
    return t;
}

const MapTrackScript::Labels kLabels{"GPS time", "Longitude", "Latitude"};

QString Calls(const QStringList& batches) {
    return batches.join(QString());
}

TEST(MapTrackScript, ZeroOneAndThreePoints) {
    using P = MapTrackScript::Provider;
    EXPECT_TRUE(MapTrackScript::Build(Track(0), kLabels, P::Baidu).isEmpty());

    const Bd09Position first = ConvertToBd09("113.944100", "22.552600");
    EXPECT_EQ(MapTrackScript::MarkerText(Track(1), 0, kLabels),
              "GPS time: 2017-10-18 13:35:10<br/>Longitude: 113.944100<br/>Latitude: 22.552600");
    EXPECT_EQ(Calls(MapTrackScript::Build(Track(1), kLabels, P::Baidu)),
              QStringLiteral("AddMarker(\"GPS time: 2017-10-18 13:35:10\\u003cbr/\\u003eLongitude: "
                             "113.944100\\u003cbr/\\u003eLatitude: 22.552600\", \"%1\", \"%2\");\n")
                  .arg(first.bdLatText, first.bdLonText));

    // Three markers, then the two lines: later point first, each as latitude then longitude.
    const QStringList lines = Calls(MapTrackScript::Build(Track(3), kLabels, P::OpenStreetMap))
                                  .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].startsWith("AddMarker(") &&
                    lines[i].endsWith(QStringLiteral("\"22.55260%1\", \"113.94410%1\");").arg(i)))
            << lines[i].toStdString();
    EXPECT_EQ(lines[3],
              "AddPolyline(\"22.552601\", \"113.944101\", \"22.552600\", \"113.944100\");");
    EXPECT_EQ(lines[4],
              "AddPolyline(\"22.552602\", \"113.944102\", \"22.552601\", \"113.944101\");");
}

TEST(MapTrackScript, MarkerLinesJoinLabelAndValueAsTheLanguageSays) {
    // Chinese joins with the full-width colon; a label or value holding "%2" stays as it is.
    const MapTrackScript::Labels chinese{QString::fromUtf8("GPS时间 %2"), QString::fromUtf8("经度"),
                                         QString::fromUtf8("纬度"), QString::fromUtf8("%1：%2")};
    GpsTrack t = Track(1);
    t.time[0] = QStringLiteral("%1 & %2");
    EXPECT_EQ(
        MapTrackScript::MarkerText(t, 0, chinese),
        QString::fromUtf8("GPS时间 %2：%1 &amp; %2<br/>经度：113.944100<br/>纬度：22.552600"));
}

TEST(MapTrackScript, BatchesKeepTheOrderAndValuesCannotBreakOut) {
    const GpsTrack t = Track(7);
    const QStringList batches =
        MapTrackScript::Build(t, kLabels, MapTrackScript::Provider::Baidu, 3);
    EXPECT_EQ(batches.size(), 5); // 7 markers and 6 lines in batches of three
    EXPECT_EQ(Calls(batches),
              Calls(MapTrackScript::Build(t, kLabels, MapTrackScript::Provider::Baidu)));

    GpsTrack hostile = Track(1);
    hostile.time[0] = QStringLiteral("\"); alert(1); (\"<img src=x onerror=alert(2)>");
    const QString call =
        Calls(MapTrackScript::Build(hostile, kLabels, MapTrackScript::Provider::OpenStreetMap));
    EXPECT_FALSE(call.contains("<img"));
    EXPECT_FALSE(call.contains("\"); alert"));
    EXPECT_TRUE(call.contains("&quot;); alert(1)")); // shown as text in the marker
}

} // namespace
