#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

// Little-endian field access on byte buffers read from the radio or from files. Fields are
// decoded byte by byte, never by casting a structure over the buffer.
inline uint16_t ReadU16(std::span<const uint8_t> b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}
inline uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}
inline void WriteU16(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void WriteU32(std::span<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A UTF-16LE text of at most maxUnits code units, ending at the first NUL.
inline QString ReadUtf16Text(std::span<const uint8_t> b, size_t at, size_t maxUnits) {
    QString text;
    text.reserve(qsizetype(maxUnits));
    for (size_t i = 0; i < maxUnits; ++i) {
        const char16_t unit = char16_t(b[at + 2 * i] | (b[at + 2 * i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// The radio's names are empty when their first code unit is 0xFFFF or 0x0000.
inline bool IsBlankName(std::span<const uint8_t> b, size_t at) {
    return (b[at] == 0xFF && b[at + 1] == 0xFF) || (b[at] == 0x00 && b[at + 1] == 0x00);
}
