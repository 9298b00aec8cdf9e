#include "RecordDecoder.h"

#include "device/Bytes.h"

#include <cstdio>

RecordDecoder::RecordDecoder(RadioInfo::Family family, int type)
    : m_family(family), m_range(RadioInfo::GetStartRange(family, type)) {}

RecordDecoder::RecordDecoder(std::span<const uint8_t> radioInfo)
    : RecordDecoder(RadioInfo::GetFamily(radioInfo), RadioInfo::GetModelType(radioInfo)) {}

bool RecordDecoder::IsStartValid(uint32_t start) const {
    return start >= m_range.first && start <= m_range.last;
}

QString RecordDecoder::GetRecordText(std::span<const uint8_t> header) const {
    if (IsBlankName(header, 8))
        return {};
    return ReadUtf16Text(header, 8, 16);
}

QString FormatTimeName(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second) {
    // Built by hand: this runs once per record when a full catalogue is listed.
    char16_t text[2 + 6 * 10];
    size_t n = 0;
    text[n++] = u'2';
    text[n++] = u'0';
    for (unsigned v : {year, month, day, hour, minute, second}) {
        char16_t digits[10];
        size_t d = 0;
        do {
            digits[d++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v);
        if (d < 2)
            digits[d++] = u'0';
        while (d)
            text[n++] = digits[--d];
    }
    return QString(reinterpret_cast<const QChar*>(text), qsizetype(n));
}

QString RecordDecoder::GetTimeName(std::span<const uint8_t> header) const {
    if (!IsStartValid(ReadU32(header, 0)))
        return {};
    const unsigned hour = header[57] >> 3;
    const unsigned minute = (header[57] & 7u) * 8 + (header[56] >> 5);
    const unsigned second = header[60];
    const unsigned day = header[58] & 0x1Fu;
    const unsigned month = (header[59] & 1u) * 8 + (header[58] >> 5);
    const unsigned year = header[59] >> 1;
    return FormatTimeName(year, month, day, hour, minute, second);
}

QString RecordDecoder::GetDurationText(std::span<const uint8_t> header) const {
    const double length = double(ReadU32(header, 4));
    const double seconds = m_family == RadioInfo::Family::Dmr ? length / 27.0 * 60.0 / 1000.0
                                                              : length / 36.0 * 80.0 / 1000.0;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.2f", seconds);
    return QString::fromLatin1(text, n);
}

uint64_t RecordDecoder::GetRecordLength(std::span<const uint8_t> header) const {
    return ReadU32(header, 4);
}

int RecordDecoder::GetCallType(std::span<const uint8_t> header) const {
    return m_family == RadioInfo::Family::Dmr ? header[47] : header[44] >> 4;
}

QString RecordDecoder::DecodeId(std::span<const uint8_t> header, size_t at) const {
    if (m_family == RadioInfo::Family::Dmr) {
        const uint32_t v = header[at] | (header[at + 1] << 8) | (header[at + 2] << 16);
        if (v == 0)
            return {};
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%08u", v);
        return QString::fromLatin1(text, n);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(7);
    text += QLatin1Char(kHex[header[at] & 0x0F]);
    for (size_t i = 1; i < 4; ++i) {
        text += QLatin1Char(kHex[header[at + i] >> 4]);
        text += QLatin1Char(kHex[header[at + i] & 0x0F]);
    }
    return text;
}

QString RecordDecoder::GetDestinationId(std::span<const uint8_t> header) const {
    return DecodeId(header, 44);
}

QString RecordDecoder::GetSourceId(std::span<const uint8_t> header) const {
    return DecodeId(header, 48);
}

uint64_t HexToInt64(const QString& text) {
    uint64_t result = 0;
    uint64_t weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        uint64_t v = 0;
        if (c >= u'0' && c <= u'9')
            v = c - u'0';
        else if (c >= u'a' && c <= u'f')
            v = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            v = c - u'A' + 10;
        result += v * weight;
        weight *= 16;
    }
    return result;
}

void SortAscending(std::vector<int32_t>& values, int first, int last) {
    // Quicksort with the first element of each stretch as pivot, after swapping the middle
    // element there so that sorted and reverse-sorted input stay fast. Recursing into the smaller
    // part and looping on the larger keeps the stack depth logarithmic.
    while (first < last) {
        std::swap(values[size_t(first)], values[size_t(first + (last - first) / 2)]);
        const int32_t pivot = values[size_t(first)];
        int store = first;
        for (int i = first + 1; i <= last; ++i) {
            if (values[size_t(i)] < pivot) {
                ++store;
                std::swap(values[size_t(store)], values[size_t(i)]);
            }
        }
        std::swap(values[size_t(first)], values[size_t(store)]);
        if (store - first < last - store) {
            SortAscending(values, first, store - 1);
            first = store + 1;
        } else {
            SortAscending(values, store + 1, last);
            last = store - 1;
        }
    }
}
