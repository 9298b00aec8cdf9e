/*
 * Puts a 44-byte WAV header in front of raw decoder samples and saves the two as a new file. The
 * header's length comes from the source's size at the time of opening, so the decode must have
 * finished writing by then. After that the samples are copied in chunks, and the commit at the end
 * is what gives the file its name; the early returns leave without it.
 */
#include "WavFile.h"

#include "app/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kCopyChunk = 64 * 1024;

// Least significant byte first whatever the host's order, as RIFF wants: 36 is stored as 24 00 00
// 00 hex.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

std::array<uint8_t, kWavHeaderSize> WavHeader(uint64_t dataLength) {
    constexpr uint64_t kLargest = 0xFFFFFF00u;
    const uint32_t len = uint32_t(std::min(dataLength, kLargest));
    std::array<uint8_t, kWavHeaderSize> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // 36 is the 44 header bytes less the 8 taken by the RIFF tag and this field.
    PutU32(h.data() + 4, len + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    PutU32(h.data() + 16, 16);
    h[20] = 1; // PCM
    h[22] = 1; // one channel
    PutU32(h.data() + 24, 8000);
    PutU32(h.data() + 28, 16000);
    h[32] = 2;
    h[34] = 16;
    std::memcpy(h.data() + 36, "data", 4);
    PutU32(h.data() + 40, len);
    return h;
}

DecodeResult WriteWavFile(const QString& synPath, const QString& wavPath,
                          const std::function<bool()>& stop) {
    QFile syn(synPath);
    if (!syn.open(QIODevice::ReadOnly))
        return DecodeResult::Failed(
            QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
    AtomicFile wav(wavPath);
    const auto cannotWrite = [&] {
        return DecodeResult::Failed(QStringLiteral("cannot write %1: %2")
                                        .arg(QDir::toNativeSeparators(wavPath), wav.errorString()));
    };
    if (!wav.open())
        return cannotWrite();
    const auto header = WavHeader(uint64_t(syn.size()));
    if (wav.write(reinterpret_cast<const char*>(header.data()), kWavHeaderSize) != kWavHeaderSize)
        return cannotWrite();
    std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
    for (;;) {
        const qint64 n = syn.read(chunk.data(), kCopyChunk);
        if (n < 0)
            return DecodeResult::Failed(
                QStringLiteral("cannot read the decoder output: %1").arg(syn.errorString()));
        if (n == 0)
            break;
        if (wav.write(chunk.data(), n) != n)
            return cannotWrite();
        // Polled after the last chunk too, so a stop arriving then still gives up the file.
        if (stop())
            return DecodeResult::Stop();
    }
    if (!wav.commit())
        return cannotWrite();
    return DecodeResult::Done();
}
