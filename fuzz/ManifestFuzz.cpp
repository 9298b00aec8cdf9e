// Fuzz target for radio images: any bytes as manifest.json of an image directory that also
// holds a small region file, loaded as `--radio sim:DIR` loads it.
#include "FuzzSupport.h"
#include "sim/SimRadioImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString dir = [] {
        const QString d = FuzzScratch().filePath(QStringLiteral("image"));
        QDir().mkpath(d);
        const uint8_t region[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        WriteFuzzFile(d + QStringLiteral("/r.bin"), region, sizeof region);
        WriteFuzzFile(d + QStringLiteral("/empty.bin"), region, 0);
        return d;
    }();
    WriteFuzzFile(dir + QStringLiteral("/manifest.json"), data, size);
    SimRadioImage image;
    QString error;
    if (SimRadioImage::Load(dir, image, &error)) {
        (void)image.InfoBlock();
        (void)image.InfoBlock(true);
        uint8_t bytes[64];
        for (const auto& [base, region] : image.regions)
            image.Read(base, bytes, sizeof bytes);
    } else if (error.isEmpty()) {
        __builtin_trap(); // every refusal says why
    }
    return 0;
}
