#pragma once

#include <QString>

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
