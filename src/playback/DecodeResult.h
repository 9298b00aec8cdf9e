#pragma once

#include <QString>
#include <functional>

class DecodeStream;

// What one decode came to. A stop is a failure without a reason to show: the operator asked.
struct DecodeResult {
    bool ok = false;
    bool stopped = false;
    QString reason; // one line for the operator when the decode failed on its own
    // The decoder said its vocoder failed, not the recording: another vocoder may decode it.
    bool vocoderFailed = false;

    explicit operator bool() const { return ok; }

    static DecodeResult Done() { return {true, false, {}}; }
    static DecodeResult Failed(const QString& reason) { return {false, false, reason}; }
    static DecodeResult Stop() { return {false, true, {}}; }
};

// Decodes one recording into its WAV file, handing the samples to the stream as they come (it
// may also hand none and only write the WAV file). Runs on a thread of its own.
using DecodeRecording = std::function<DecodeResult(
    const QString& wavPath, const QString& recordingPath, const QString& timeName,
    const std::function<bool()>& stopRequested, DecodeStream& stream)>;
