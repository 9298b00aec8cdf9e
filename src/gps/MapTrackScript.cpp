#include "MapTrackScript.h"

#include "Bd09Conversion.h"
#include "app/LoadLanguage.h"

namespace {

struct PagePoint {
    QString lat, lon;
};

PagePoint ToPage(const GpsTrack& track, size_t i, MapTrackScript::Provider provider) {
    if (provider == MapTrackScript::Provider::OpenStreetMap)
        return {track.latitude[i], track.longitude[i]};
    const Bd09Position p = ConvertToBd09(track.longitude[i], track.latitude[i]);
    return {p.bdLatText, p.bdLonText};
}

} // namespace

MapTrackScript::Labels MapTrackScript::Labels::FromLanguage(const CLoadLanguage& language) {
    Labels labels{language.GetString(QStringLiteral("IDS_GPSTIME")),
                  language.GetString(QStringLiteral("IDS_LONGITUDE")),
                  language.GetString(QStringLiteral("IDS_LATITUDE"))};
    // A language file without both places would drop the label or the value.
    const QString field = language.GetString(QStringLiteral("IDS_GPS_FIELD"));
    if (field.contains(QLatin1String("%1")) && field.contains(QLatin1String("%2")))
        labels.field = field;
    return labels;
}

QString MapTrackScript::Quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\')
            out += u'\\', out += c;
        else if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == u'<' || u == u'>')
            // Also keeps "</script>" out of a page that inlines the call.
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
    return out;
}

QString MapTrackScript::MarkerText(const GpsTrack& track, size_t i, const Labels& labels) {
    const QString field = labels.field.toHtmlEscaped();
    auto line = [&field](const QString& label, const QString& value) {
        // One call for both: a label or value that holds "%2" stays as it is.
        return field.arg(label.toHtmlEscaped(), value.toHtmlEscaped());
    };
    return line(labels.gpsTime, track.time[i]) + QStringLiteral("<br/>") +
           line(labels.longitude, track.longitude[i]) + QStringLiteral("<br/>") +
           line(labels.latitude, track.latitude[i]);
}

QStringList MapTrackScript::Build(const GpsTrack& track, const Labels& labels, Provider provider,
                                  int callsPerBatch) {
    QStringList batches;
    QString batch;
    int calls = 0;
    auto add = [&](const QString& call) {
        batch += call;
        batch += u'\n';
        if (++calls >= callsPerBatch) {
            batches << batch;
            batch.clear();
            calls = 0;
        }
    };
    const size_t n = track.Size();
    std::vector<PagePoint> points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        points.push_back(ToPage(track, i, provider));
        add(QStringLiteral("AddMarker(%1, %2, %3);")
                .arg(Quote(MarkerText(track, i, labels)), Quote(points[i].lat),
                     Quote(points[i].lon)));
    }
    for (size_t i = 0; i + 1 < n; ++i)
        add(QStringLiteral("AddPolyline(%1, %2, %3, %4);")
                .arg(Quote(points[i + 1].lat), Quote(points[i + 1].lon), Quote(points[i].lat),
                     Quote(points[i].lon)));
    if (!batch.isEmpty())
        batches << batch;
    return batches;
}
