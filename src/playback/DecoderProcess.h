#pragma once

#include "DecodeResult.h"

#include <QString>
#include <functional>

class DecodeStream;

// The decoder's output: 160 samples of 16 bits per 20 ms frame.
inline constexpr int kSynBytesPerFrame = 320;

// The decoder program: `[decoder] program=` of appDir/setting.ini (a relative name is taken
// from appDir), otherwise "Convert" in appDir, otherwise "Convert" beside this executable.
QString DecoderProgram(const QString& appDir);

// Runs the decoder program of appDir as `PROGRAM -dec BITFILE SYNFILE` (no shell, in appDir,
// with the thread's vocoder if it holds one) until it ends; its last line on stderr becomes the
// reason when it fails. stopRequested is polled at least every 10 ms; a stop kills the decoder.
// With a stream, the decoder's "partial" and "frames" reports on its standard output attach and
// grow the stream as the samples come.
DecodeResult RunDecoderProcess(const QString& appDir, const QString& bitPath,
                               const QString& synPath, const std::function<bool()>& stop,
                               DecodeStream* stream);
