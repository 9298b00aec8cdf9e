#pragma once

#include <cstddef>
#include <cstdint>

class CPublicUsb;
class CatalogueImage;

// What the connected radio holds: the folders it lists and the recordings in their catalogues.
struct RecordingCount {
    size_t folders = 0;
    uint64_t recordings = 0;
};

// Reads the catalogues of the listed folders from the connected radio and counts the
// recordings an export would save. False when a transfer failed; the connection has then been
// ended. The image's current record header is left alone.
bool CountRecordings(CPublicUsb& usb, const CatalogueImage& image, RecordingCount& count);
