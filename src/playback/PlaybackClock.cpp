#include "PlaybackClock.h"

#include <chrono>
#include <thread>

PlaybackClock PlaybackClock::System() {
    PlaybackClock clock;
    clock.tickCount = [] {
        using namespace std::chrono;
        return uint32_t(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    clock.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return clock;
}
