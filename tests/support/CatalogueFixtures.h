#pragma once

#include "catalogue/CatalogueImage.h"
#include "device/Bytes.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// Small byte-level builders for information blocks, slotCount and headers.
inline std::array<uint8_t, 1024> MakeInfo(bool dpmr, uint8_t typeByte) {
    std::array<uint8_t, 1024> info;
    info.fill(0xFF);
    for (size_t i = 104; i <= 106; ++i)
        info[i] = dpmr ? 0x80 : 0x00;
    info[107] = typeByte;
    return info;
}

inline void PutUtf16(std::span<uint8_t> b, size_t at, const QString& text, size_t maxUnits) {
    const size_t n = std::min(maxUnits, size_t(text.size()));
    for (size_t i = 0; i < n; ++i)
        WriteU16(b, at + 2 * i, text[qsizetype(i)].unicode());
    if (n < maxUnits)
        WriteU16(b, at + 2 * n, 0); // terminator when shorter
}

inline void PutSlot(CatalogueImage& image, uint32_t slot, uint32_t first, uint16_t key,
                    const QString& name) {
    std::span<uint8_t> s(image.m_folderIndex.data() + slot * 32, 32);
    WriteU32(s, 0, first);
    WriteU16(s, 12, key);
    PutUtf16(s, 14, name, 9);
}

struct HeaderFields {
    uint32_t start = 1;
    uint32_t length = 2700;
    QString text;
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    // 2017-10-18 14:35:07
    unsigned year = 17, month = 10, day = 18, hour = 14, minute = 35, second = 7;
    uint8_t direction = 0;
};

inline std::array<uint8_t, 64> MakeHeader(const HeaderFields& h) {
    std::array<uint8_t, 64> b;
    b.fill(0);
    WriteU32(b, 0, h.start);
    WriteU32(b, 4, h.length);
    if (h.text.isEmpty())
        WriteU16(b, 8, 0xFFFF);
    else
        PutUtf16(b, 8, h.text, 16);
    WriteU32(b, 44, h.firstId);
    WriteU32(b, 48, h.secondId);
    WriteU16(b, 56, uint16_t((h.hour << 11) | (h.minute << 5)));
    WriteU16(b, 58, uint16_t((h.year << 9) | (h.month << 5) | h.day));
    b[60] = uint8_t(h.second);
    b[61] = h.direction;
    return b;
}
