#pragma once

#include "CatalogueFixtures.h"
#include "sim/RadioBuilder.h"
#include "sim/SimRadioImage.h"

#include <QString>
#include <array>
#include <cstdint>

// An empty simulated radio of a model, and the bytes tests place in it by hand: folder slots and
// cluster table entries at the builder's addresses.
inline SimRadioImage Blank(RadioBuildOptions::Model model) {
    SimRadioImage image;
    RadioBuildOptions o;
    o.model = model;
    o.folders = 0;
    BuildRadioImage(o, image, nullptr);
    return image;
}

inline void PutSlotBytes(SimRadioImage& image, int slot, uint32_t first, uint16_t key,
                         const QString& name) {
    std::array<uint8_t, 32> s;
    s.fill(0);
    WriteU32(s, 0, first);
    WriteU16(s, 12, key);
    PutUtf16(s, 14, name, 9);
    image.Write(RadioLayout::kIndexAddress + uint32_t(slot) * 32, s.data(), 32);
}

inline void PutEntry(SimRadioImage& image, uint32_t tableEntry, uint32_t width, uint32_t value) {
    uint8_t b[4];
    WriteU32(std::span(b), 0, value);
    image.Write(RadioLayout::kTableAddress + tableEntry * width, b, width);
}
