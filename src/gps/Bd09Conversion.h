#pragma once

#include <QString>

// The map service draws in BD-09 while the radio reports WGS-84, so every position is shifted
// through GCJ-02 before it reaches the page. There is deliberately no "inside China" test: the
// service shifts back whatever it is given, so every position is converted the same way.
struct Bd09Position {
    double gcjLon = 0;
    double gcjLat = 0;
    double bdLon = 0;
    double bdLat = 0;
    // "%.6f" of bdLon and bdLat, the form the page is called with.
    QString bdLonText;
    QString bdLatText;
};

// Both texts are decimal degrees as the operation log shows them; a text that does not start
// with a number reads as 0. The arithmetic follows a fixed operation order in double precision
// so that results match other implementations of the same polynomials to the last decimal.
Bd09Position ConvertToBd09(const QString& longitudeText, const QString& latitudeText);

// The published offset polynomials, around longitude 105 and latitude 35.
double TransformLat(double x, double y);
double TransformLon(double x, double y);

// Leading blanks and an optional sign, then as much of a decimal number as there is; 0 when
// nothing numeric starts the text. Independent of the process locale.
double ReadLeadingNumber(const QString& text);
