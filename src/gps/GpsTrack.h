#pragma once

#include "oplog/LogTable.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <vector>

// The positions of a GPS replay, as the operation log shows them: WGS-84 texts with their
// display time and height, in the order of the log rows.
struct GpsTrack {
    std::vector<QString> time; // YYYY-MM-DD hh:mm:ss
    std::vector<QString> longitude;
    std::vector<QString> latitude;
    std::vector<QString> height;

    size_t Size() const { return latitude.size(); }

    // The ticked rows whose longitude, latitude and height all differ from the "no value" text.
    static GpsTrack FromRows(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                             const QString& noneText);

    // A GPX 1.1 document with one track segment of these points (WGS-84, times as UTC,
    // elevation from the height). A point whose position is not a finite number within GPX's
    // ranges (latitude -90 to 90, longitude -180 up to but not including 180) is left out, a
    // time or height that does not read as a finite number is left off its point. Numbers are
    // plain decimals (no exponent), as short as reads back to the same value, never rounded
    // into another one. written (when given) is the number of points in the document.
    QByteArray ToGpx(size_t* written = nullptr) const;

    // FromRows and ToGpx in one, the document written to out a piece at a time without the
    // track in between; false when out refused a piece.
    static bool WriteGpx(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                         const QString& noneText, QIODevice& out, size_t* written = nullptr);

    // A number as GPX writes it: the shortest plain decimal that reads back as the value.
    static QString DecimalText(double value);
};
