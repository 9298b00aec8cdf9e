#pragma once

#include "DecodeResult.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

class DecodeStream;

// Turns one recording file (64-byte header, then coded voice) into a PCM WAV file at wavPath:
// the voice is expanded to one byte per bit, the decoder program turns that into raw 16-bit
// 8 kHz mono samples, and the samples get a 44-byte WAV header. The WAV's folder must exist.
//
// The decoder is DecoderProgram(appDir), started without a shell as
// `PROGRAM -dec BITFILE SYNFILE` in appDir; its last line on stderr becomes the reason when it
// fails. A worker that holds a ThreadVocoder gives the decoder that vocoder (QUORVANE_VOCODER in
// its environment) instead of the configured ones. Temporary files live in a private directory of
// this call, so decodes may run side by side (even of one time name), and nothing is left behind
// however the call ends.
//
// stopRequested is polled between chunks and at least every 10 ms while the decoder runs; when
// it answers true the decoder is killed, the partial files are deleted and the result is
// `stopped`. The WAV file is written whole at the end (header first), through a temporary file
// beside it: a stopped or failed decode leaves an earlier WAV file of that name as it was.
//
// The recording must be a regular file. The decoder dies with the thread that started it, and a
// temporary folder left by a process that died is removed by the next decode of any process.
//
// With a stream, the samples are handed over while they come: Convert writes them to a partial
// file and reports each step on its standard output (see tools/convert), and the stream is
// attached to that file and grown with every report. A decoder that reports nothing is fine; its
// samples are there once it has ended. The stream is not finished here: that is the caller's.
// Blocking; call it on a worker thread.
DecodeResult DecodeToWav(const QString& appDir, const QString& wavPath,
                         const QString& recordingPath, const QString& timeName,
                         const std::function<bool()>& stopRequested,
                         DecodeStream* stream = nullptr);

// Removes the temporary folders of decodes in tempDir whose process no longer runs (a crash, a
// kill -9); folders of running processes stay. Returns how many were removed.
int ClearStaleDecodeFolders(const QString& tempDir);

// Writes eight bytes per input byte, each 0 or 1, bit 7 first; out holds 8 * in.size() bytes.
void ExpandBits(std::span<const uint8_t> in, uint8_t* out);
