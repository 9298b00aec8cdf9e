#pragma once

#include "DecodeResult.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

inline constexpr int kWavHeaderSize = 44;
// The header of an 8 kHz, 16-bit mono PCM WAV file with dataLength bytes of samples. Lengths
// too large for the 32-bit fields are stored as FFFFFF00 hex, so the RIFF size cannot wrap.
std::array<uint8_t, kWavHeaderSize> WavHeader(uint64_t dataLength);

// Writes the samples of samplesPath (raw 16-bit 8 kHz mono PCM) as the WAV file wavPath, header
// first. The file is written beside its name and renamed over it once complete and on the disk,
// so a stop (stop is polled between chunks) or a failure (a full disk) leaves the file that was
// there as it was.
DecodeResult WriteWavFile(const QString& samplesPath, const QString& wavPath,
                          const std::function<bool()>& stop);
