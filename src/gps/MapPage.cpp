#include "MapPage.h"

#include "app/IniFile.h"

MapPage MapPage::FromSettings(const QString& iniPath) {
    MapPage page;
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("gps");
    // Exact and case-sensitive, as every comparison of a setting with a fixed word.
    if (ini.GetString(section, QStringLiteral("map")).trimmed() == QLatin1String("osm"))
        page.provider = MapTrackScript::Provider::OpenStreetMap;
    const QString script = ini.GetString(section, QStringLiteral("mapscript")).trimmed();
    if (!script.isEmpty())
        page.scriptAddress = script;
    const QString tiles = ini.GetString(section, QStringLiteral("tiles")).trimmed();
    if (!tiles.isEmpty())
        page.tileAddress = tiles;
    return page;
}

QUrl MapPage::Address(const QString& offlineText) const {
    const bool osm = provider == MapTrackScript::Provider::OpenStreetMap;
    // Every value fully percent-encoded, so an address with its own query stays one value.
    auto item = [](const char* name, const QString& value) {
        return QString::fromLatin1(name) + u'=' +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QUrl url(osm ? QStringLiteral("qrc:/map/osm.html") : QStringLiteral("qrc:/map/baidu.html"));
    url.setQuery((osm ? item("tiles", tileAddress) : item("mapscript", scriptAddress)) + u'&' +
                     item("offline", offlineText),
                 QUrl::StrictMode);
    return url;
}
