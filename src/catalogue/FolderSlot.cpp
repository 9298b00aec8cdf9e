/*
 * Turns a folder index into the numbers of its slots that are in use with a nonzero order key,
 * sorted by that key.
 */
#include "FolderSlot.h"

#include <algorithm>

std::vector<uint32_t> ListedFolderSlots(std::span<const uint8_t> index, uint32_t slotCount,
                                        uint32_t clusters) {
    std::vector<uint32_t> listed;
    for (uint32_t s = 0; s < slotCount; ++s) {
        const FolderSlot slot = FolderSlot::At(index, s);
        if (slot.InUse(clusters) && slot.OrderKey() != 0)
            listed.push_back(s);
    }
    // Stable, so slots that share an order key stay in ascending slot order.
    std::stable_sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) {
        return FolderSlot::At(index, a).OrderKey() < FolderSlot::At(index, b).OrderKey();
    });
    return listed;
}
