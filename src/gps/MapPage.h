#pragma once

#include "MapTrackScript.h"

#include <QString>
#include <QUrl>

// Which map the GPS window shows and where its page finds the map service, from section "gps"
// of setting.ini, read each time the window opens:
//   map=osm          OpenStreetMap through the Leaflet script carried in the program;
//                    any other value (or none) the Baidu map
//   mapscript=URL    the Baidu map script
//   tiles=URL        the OpenStreetMap tile address, {z}/{x}/{y} as Leaflet expects them
// An empty value means the default.
struct MapPage {
    static constexpr const char* kDefaultScript = "https://api.map.baidu.com/api?v=1.3&s=1";
    static constexpr const char* kDefaultTiles = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

    MapTrackScript::Provider provider = MapTrackScript::Provider::Baidu;
    QString scriptAddress = QString::fromLatin1(kDefaultScript);
    QString tileAddress = QString::fromLatin1(kDefaultTiles);

    static MapPage FromSettings(const QString& iniPath);

    // The page in the program's resources, given the service's address and the text it shows
    // when the map cannot load.
    QUrl Address(const QString& offlineText) const;
};
