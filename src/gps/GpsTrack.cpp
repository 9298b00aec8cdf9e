#include "GpsTrack.h"

#include "oplog/OperationRecordText.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Calls f(time, longitude, latitude, height) for each ticked row with a position: its
// longitude, latitude and height all differ from the "no value" text.
template <typename F>
void ForEachPosition(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                     const QString& noneText, F&& f) {
    for (size_t r = 0; r < rows.Size(); ++r) {
        if (!ticked(r))
            continue;
        const QStringView lon = rows.Text(r, LogTable::ColLongitude);
        const QStringView lat = rows.Text(r, LogTable::ColLatitude);
        const QStringView height = rows.Text(r, LogTable::ColHeight);
        if (lon == noneText || lat == noneText || height == noneText)
            continue;
        f(OperationRecordText::DisplayTime(rows.Text(r, LogTable::ColGpsTime).toString()), lon, lat,
          height);
    }
}

} // namespace

GpsTrack GpsTrack::FromRows(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                            const QString& noneText) {
    GpsTrack track;
    ForEachPosition(rows, ticked, noneText,
                    [&](QString time, QStringView lon, QStringView lat, QStringView height) {
                        track.time.push_back(std::move(time));
                        track.longitude.push_back(lon.toString());
                        track.latitude.push_back(lat.toString());
                        track.height.push_back(height.toString());
                    });
    return track;
}

QString GpsTrack::DecimalText(double value) {
    // Fixed notation: xsd:decimal has no exponent, and 179.9999999 must not become 180.
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    return QString::fromLatin1(text, int(end - text));
}

namespace {

// A plain decimal: an optional sign, digits with at most one point, at least one digit.
bool IsPlainDecimal(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= u'0' && t[i] <= u'9')
            digits = true;
        else if (t[i] == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// A number of the track as the GPX document writes it, or nothing when the text does not read
// whole as a finite number: a plain decimal stays as it is written (the log's own six decimals),
// any other number becomes the shortest plain decimal of its value.
struct GpxValue {
    double value = 0;
    QString text;
};
std::optional<GpxValue> ReadNumber(QStringView text) {
    const QStringView trimmed = text.trimmed();
    double value = 0;
    bool ok = false;
    const bool plain = IsPlainDecimal(trimmed);
    if (plain && trimmed.size() < 64) {
        // The log's texts are all short plain decimals: read without the locale machinery.
        char ascii[64];
        qsizetype n = 0;
        for (QChar c : trimmed)
            if (c != u'+')
                ascii[n++] = char(c.unicode());
        const auto [end, ec] = std::from_chars(ascii, ascii + n, value);
        ok = ec == std::errc() && end == ascii + n;
    } else {
        value = trimmed.toDouble(&ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return GpxValue{value, plain ? trimmed.toString() : GpsTrack::DecimalText(value)};
}

// "YYYY-MM-DD hh:mm:ss" of a real date and time as GPX's UTC time, or empty.
QString GpxTime(QStringView t) {
    if (t.size() != 19)
        return {};
    auto number = [&](qsizetype at, qsizetype digits) {
        int v = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return -1;
            v = v * 10 + (t[i].unicode() - '0');
        }
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const bool plain = t[4] == u'-' && t[7] == u'-' && t[13] == u':' && t[16] == u':' &&
                       std::min({year, month, day, hour, minute, second}) >= 0;
    if (plain) {
        if (!QDate(year, month, day).isValid() || !QTime(hour, minute, second).isValid())
            return {};
        QString out = t.toString();
        out[10] = u'T';
        return out + u'Z';
    }
    // Anything else as the date and time parsers read it.
    const QDate date = QDate::fromString(t.left(10).toString(), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(t.mid(11).toString(), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !clock.isValid())
        return {};
    return date.toString(Qt::ISODate) + u'T' + clock.toString(QStringLiteral("HH:mm:ss")) + u'Z';
}

// Written as the XML stream writer indents (four spaces a level, an element without children
// closed in itself); every text and attribute is a number or a time, which need no escaping. The
// document goes to flush a piece at a time.
class GpxDocument {
  public:
    explicit GpxDocument(std::function<bool(const QByteArray&)> flush) : m_flush(std::move(flush)) {
        m_out.reserve(kPiece + 1024);
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.1\" "
                 "creator=\"Quorvane\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                 "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
                 "    <trk>\n";
    }
    // A point, unless its position does not read as one within GPX's ranges.
    void Point(QStringView time, QStringView longitude, QStringView latitude, QStringView height) {
        const std::optional<GpxValue> lon = ReadNumber(longitude);
        const std::optional<GpxValue> lat = ReadNumber(latitude);
        if (!lon.has_value() || !lat.has_value())
            return;
        const double x = lon->value, y = lat->value;
        if (y < -90 || y > 90 || x < -180 || x >= 180)
            return;
        const std::optional<GpxValue> ele = ReadNumber(height);
        const QString when = GpxTime(time);
        if (m_points++ == 0)
            m_out += "        <trkseg>\n";
        m_out += "            <trkpt lat=\"";
        m_out += lat->text.toLatin1();
        m_out += "\" lon=\"";
        m_out += lon->text.toLatin1();
        if (!ele && when.isEmpty()) {
            m_out += "\"/>\n";
        } else {
            m_out += "\">\n";
            if (ele)
                m_out += "                <ele>" + ele->text.toLatin1() + "</ele>\n";
            if (!when.isEmpty())
                m_out += "                <time>" + when.toLatin1() + "</time>\n";
            m_out += "            </trkpt>\n";
        }
        if (m_out.size() >= kPiece)
            Flush();
    }
    // Ends the document; false when a piece could not be written.
    bool Finish(size_t* written) {
        m_out += m_points == 0 ? "        <trkseg/>\n" : "        </trkseg>\n";
        m_out += "    </trk>\n</gpx>\n";
        Flush();
        if (written)
            *written = m_points;
        return m_ok;
    }

  private:
    static constexpr qsizetype kPiece = 1 << 20;
    void Flush() {
        m_ok = m_ok && m_flush(m_out);
        m_out.resize(0);
    }
    std::function<bool(const QByteArray&)> m_flush;
    QByteArray m_out;
    size_t m_points = 0;
    bool m_ok = true;
};

} // namespace

QByteArray GpsTrack::ToGpx(size_t* written) const {
    QByteArray document;
    GpxDocument gpx([&](const QByteArray& piece) {
        document += piece;
        return true;
    });
    for (size_t i = 0; i < Size() && i < longitude.size(); ++i)
        gpx.Point(i < time.size() ? QStringView(time[i]) : QStringView(), longitude[i], latitude[i],
                  i < height.size() ? QStringView(height[i]) : QStringView());
    gpx.Finish(written);
    return document;
}

bool GpsTrack::WriteGpx(const LogTable& rows, const std::function<bool(size_t)>& ticked,
                        const QString& noneText, QIODevice& out, size_t* written) {
    GpxDocument gpx([&](const QByteArray& piece) { return out.write(piece) == piece.size(); });
    ForEachPosition(rows, ticked, noneText,
                    [&](const QString& time, QStringView lon, QStringView lat, QStringView height) {
                        gpx.Point(time, lon, lat, height);
                    });
    return gpx.Finish(written);
}
