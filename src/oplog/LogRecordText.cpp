#include "LogRecordText.h"

#include "LogFileSyntax.h"
#include "app/LoadLanguage.h"
#include "device/Bytes.h"

#include <charconv>

namespace LogRecord {

namespace {

// "%02d": at least two digits; a value above 99 keeps all of its digits.
void AppendTwoDigits(QString& text, unsigned value) {
    if (value < 10)
        text += QLatin1Char('0');
    text += QString::number(value);
}

QString TimeText(std::span<const uint8_t> r, size_t secondAt, size_t timeAt, size_t dateAt) {
    const unsigned s = r[secondAt];
    const unsigned t = ReadU16(r, timeAt);
    const unsigned d = ReadU16(r, dateAt);
    QString text;
    text.reserve(16);
    text += QLatin1String("20");
    for (unsigned v : {d >> 9, (d >> 5) & 15u, d & 31u, t >> 11, (t >> 5) & 63u, s})
        AppendTwoDigits(text, v);
    return text;
}

QString KnobText(uint8_t v, const Texts& texts) {
    return v >= 1 && v <= 128 ? QString::number(v) : texts.none;
}

QString VolumeText(uint8_t v, const Texts& texts) {
    return v <= 9 ? QString::number(v) : texts.none;
}

// Degrees and decimal minutes (degrees x 1,000,000 + minutes x 10,000) as signed decimal
// degrees; the hemisphere bit set means north or east.
QString PositionText(std::span<const uint8_t> r, size_t at, uint8_t hemisphereBit,
                     const Texts& texts) {
    const uint32_t v = ReadU32(r, at);
    if (v == 0 || v == 0xFFFFFFFF)
        return texts.none;
    const double degrees = double(v % 1000000) / 10000.0 / 60.0 + double(v / 1000000);
    const QString number = QString::number(degrees, 'f', 6);
    return (r[34] & hemisphereBit) ? number : QLatin1Char('-') + number;
}

} // namespace

Texts Texts::FromLanguage(const CLoadLanguage& language) {
    Texts t;
    for (size_t i = 0; i < t.status.size(); ++i)
        t.status[i] = language.GetIndexedText(QStringLiteral("OperationStatus"), int(i));
    for (size_t i = 0; i < t.callOperation.size(); ++i)
        t.callOperation[i] = language.GetIndexedText(QStringLiteral("CallOperation"), int(i));
    for (size_t i = 0; i < t.battery.size(); ++i)
        t.battery[i] = language.GetIndexedText(QStringLiteral("Battery"), int(i));
    t.none = language.GetString(QStringLiteral("IDS_NONE"));
    return t;
}

QString GetRtcTimeText(std::span<const uint8_t> r) {
    return TimeText(r, 7, 8, 10);
}
QString GetGpsTimeText(std::span<const uint8_t> r) {
    return TimeText(r, 33, 24, 26);
}
QString GetOldRtcTimeText(std::span<const uint8_t> r) {
    return TimeText(r, 32, 28, 30);
}

QString GetOperationStatusText(std::span<const uint8_t> r, const Texts& texts) {
    return texts.status[r[1] >= 1 && r[1] <= 9 ? r[1] : 0];
}

QString GetCallOperationText(std::span<const uint8_t> r, const Texts& texts) {
    return texts.callOperation[r[2] >= 1 && r[2] <= 5 ? r[2] : 0];
}

QString GetBatteryText(std::span<const uint8_t> r, const Texts& texts) {
    return texts.battery[r[4] <= 4 ? r[4] : 5];
}

QString GetKnobPositionText(std::span<const uint8_t> r, const Texts& texts) {
    return KnobText(r[0], texts);
}

QString GetOldKnobPositionText(std::span<const uint8_t> r, const Texts& texts) {
    return KnobText(r[6], texts);
}

QString GetVolumeText(std::span<const uint8_t> r, const Texts& texts) {
    return VolumeText(r[3], texts);
}

QString GetOldVolumeText(std::span<const uint8_t> r, const Texts& texts) {
    return VolumeText(r[5], texts);
}

QString GetLongitudeText(std::span<const uint8_t> r, const Texts& texts) {
    return PositionText(r, 12, 0x02, texts);
}

QString GetLatitudeText(std::span<const uint8_t> r, const Texts& texts) {
    return PositionText(r, 16, 0x01, texts);
}

QString GetHeightText(std::span<const uint8_t> r, const Texts& texts) {
    const uint32_t v = ReadU32(r, 20);
    if (v == 0 || v == 0xFFFFFFFF)
        return texts.none;
    return QString::number(int32_t(v));
}

std::array<QString, LogTable::kRecordTexts> RecordTexts(std::span<const uint8_t> r,
                                                        const Texts& texts) {
    return {GetRtcTimeText(r),
            GetOperationStatusText(r, texts),
            GetGpsTimeText(r),
            GetKnobPositionText(r, texts),
            GetCallOperationText(r, texts),
            GetVolumeText(r, texts),
            GetBatteryText(r, texts),
            GetLongitudeText(r, texts),
            GetLatitudeText(r, texts),
            GetHeightText(r, texts),
            GetOldVolumeText(r, texts),
            GetOldKnobPositionText(r, texts),
            GetOldRtcTimeText(r)};
}

namespace {

// "%02d" into out: at least two digits.
char* TwoDigits(char* out, unsigned value) {
    if (value < 10)
        *out++ = '0';
    return std::to_chars(out, out + 8, value).ptr;
}

char* TimeDigits(char* out, std::span<const uint8_t> r, size_t secondAt, size_t timeAt,
                 size_t dateAt) {
    const unsigned s = r[secondAt];
    const unsigned t = ReadU16(r, timeAt);
    const unsigned d = ReadU16(r, dateAt);
    *out++ = '2';
    *out++ = '0';
    for (unsigned v : {d >> 9, (d >> 5) & 15u, d & 31u, t >> 11, (t >> 5) & 63u, s})
        out = TwoDigits(out, v);
    return out;
}

} // namespace

Cells::Cells(const Texts& texts) {
    for (const QString& t : texts.status)
        m_shown.push_back(t);
    for (const QString& t : texts.callOperation)
        m_shown.push_back(t);
    for (const QString& t : texts.battery)
        m_shown.push_back(t);
    m_shown.push_back(texts.none);
    for (const QString& t : m_shown)
        m_safe.push_back(LogFileSyntax::SafeValue(t));
}

void Cells::Decode(std::span<const uint8_t> r) {
    char* out = m_digits.data();
    size_t cell = 0;
    auto language = [&](int index) {
        m_language[cell] = index;
        m_values[cell++] = m_safe[size_t(index)];
    };
    auto number = [&](char* end) {
        m_language[cell] = -1;
        m_values[cell++] = QByteArrayView(out, end - out);
        out = end;
    };
    auto small = [&](unsigned v, bool shown) {
        if (shown)
            number(std::to_chars(out, out + 8, v).ptr);
        else
            language(kNone);
    };
    auto position = [&](size_t at, uint8_t hemisphereBit) {
        const uint32_t v = ReadU32(r, at);
        if (v == 0 || v == 0xFFFFFFFF)
            return language(kNone);
        // As PositionText: the same double, to six decimals.
        const double degrees = double(v % 1000000) / 10000.0 / 60.0 + double(v / 1000000);
        char* p = out;
        if (!(r[34] & hemisphereBit))
            *p++ = '-';
        number(std::to_chars(p, p + 32, degrees, std::chars_format::fixed, 6).ptr);
    };
    number(TimeDigits(out, r, 7, 8, 10));
    language(r[1] >= 1 && r[1] <= 9 ? r[1] : 0);
    number(TimeDigits(out, r, 33, 24, 26));
    small(r[0], r[0] >= 1 && r[0] <= 128);
    language(kCall + (r[2] >= 1 && r[2] <= 5 ? r[2] : 0));
    small(r[3], r[3] <= 9);
    language(kBattery + (r[4] <= 4 ? r[4] : 5));
    position(12, 0x02);
    position(16, 0x01);
    const uint32_t height = ReadU32(r, 20);
    if (height == 0 || height == 0xFFFFFFFF)
        language(kNone);
    else
        number(std::to_chars(out, out + 16, int32_t(height)).ptr);
    small(r[5], r[5] <= 9);
    small(r[6], r[6] >= 1 && r[6] <= 128);
    number(TimeDigits(out, r, 32, 28, 30));
}

void Cells::AppendRow(LogTable& rows, const QString& folderName) const {
    rows.AppendCell(folderName);
    for (size_t c = 0; c < m_values.size(); ++c) {
        if (m_language[c] >= 0)
            rows.AppendCell(m_shown[size_t(m_language[c])]);
        else
            rows.AppendLatin1Cell(m_values[c]);
    }
}

} // namespace LogRecord

void AddRecordRow(LogTable& rows, const QString& folderName, std::span<const uint8_t> record,
                  const LogRecord::Texts& texts) {
    AddRecordRow(rows, folderName, LogRecord::RecordTexts(record, texts));
}

void AddRecordRow(LogTable& rows, const QString& folderName,
                  const std::array<QString, LogTable::kRecordTexts>& texts) {
    rows.AppendCell(folderName);
    for (const QString& text : texts)
        rows.AppendCell(text);
}
