#include "gps/MapPage.h"
#include "support/TestSupport.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

struct SettingsCase {
    const char* gps; // lines of section "gps"
    MapTrackScript::Provider provider;
    const char* page;
    const char* name;  // the query item the page reads
    const char* value; // its value, decoded
};

class MapPageSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MapPageSettings, ChoosesThePageAndPassesItsAddressWhole) {
    const SettingsCase c = GetParam();
    TestHome home(QStringLiteral("language=english\n[gps]\n") + QLatin1String(c.gps));
    const MapPage page = MapPage::FromSettings(home.File("setting.ini"));
    EXPECT_EQ(page.provider, c.provider);
    const QUrl url = page.Address(QStringLiteral("Offline & away: 无法加载地图"));
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QLatin1String(c.page));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue(c.name, QUrl::FullyDecoded), QLatin1String(c.value));
    EXPECT_EQ(query.queryItemValue("offline", QUrl::FullyDecoded),
              QStringLiteral("Offline & away: 无法加载地图"));
}

using P = MapTrackScript::Provider;
INSTANTIATE_TEST_SUITE_P(
    Cases, MapPageSettings,
    ::testing::Values(SettingsCase{"", P::Baidu, "qrc:/map/baidu.html", "mapscript",
                                   "https://api.map.baidu.com/api?v=1.3&s=1"},
                      SettingsCase{
                          "map=baidu\nmapscript=http://maps.example/api?v=1.3&ak=a+b%20c\n",
                          P::Baidu, "qrc:/map/baidu.html", "mapscript",
                          "http://maps.example/api?v=1.3&ak=a+b%20c"},
                      // Setting words compare exactly.
                      SettingsCase{"map=OSM\n", P::Baidu, "qrc:/map/baidu.html", "mapscript",
                                   "https://api.map.baidu.com/api?v=1.3&s=1"},
                      SettingsCase{"map=osm\n", P::OpenStreetMap, "qrc:/map/osm.html", "tiles",
                                   "https://tile.openstreetmap.org/{z}/{x}/{y}.png"},
                      SettingsCase{"map=osm\ntiles=http://tiles.local/{z}/{x}/{y}.png?k=1&m=2\n",
                                   P::OpenStreetMap, "qrc:/map/osm.html", "tiles",
                                   "http://tiles.local/{z}/{x}/{y}.png?k=1&m=2"}));

} // namespace
