#pragma once

#include <cstdint>
#include <functional>

// Where playback takes its time from: a millisecond tick count that wraps at 2^32 and a sleep.
// Tests give a clock whose sleep moves time on, so waits of seconds take no time at all.
struct PlaybackClock {
    std::function<uint32_t()> tickCount;
    std::function<void(uint32_t ms)> sleep;
    // How often a playing recording looks at the pause and stop requests.
    uint32_t pollMs = 20;

    // The steady clock and a real sleep.
    static PlaybackClock System();
};
