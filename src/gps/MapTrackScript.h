#pragma once

#include "GpsTrack.h"

#include <QString>
#include <QStringList>

class CLoadLanguage;

// The script the GPS window runs on its map page to draw a track: AddMarker for every
// position, then AddPolyline for every neighbouring pair (later point first), in that order.
// The calls come in batches so that a long track costs a few round trips to the page, not one
// per point.
struct MapTrackScript {
    enum class Provider {
        Baidu,        // draws in BD-09: positions are shifted first
        OpenStreetMap // draws WGS-84 as received
    };
    struct Labels {
        QString gpsTime, longitude, latitude; // "IDS_GPSTIME", "IDS_LONGITUDE", "IDS_LATITUDE"
        // How a label and its value make one line ("IDS_GPS_FIELD"): %1 the label, %2 the value.
        QString field = QStringLiteral("%1: %2");
        static Labels FromLanguage(const CLoadLanguage& language);
    };

    // Each entry is one piece of script; running them in order draws the track.
    static QStringList Build(const GpsTrack& track, const Labels& labels, Provider provider,
                             int callsPerBatch = 500);
    // The marker's information text: label and WGS-84 value per line, joined as the labels'
    // field text says, HTML-escaped because the values come from a log file the page would
    // otherwise run as markup.
    static QString MarkerText(const GpsTrack& track, size_t i, const Labels& labels);
    // A script string literal of any text.
    static QString Quote(const QString& text);
};
