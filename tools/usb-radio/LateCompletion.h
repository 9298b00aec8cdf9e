#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

// Completes ioctls of a radio a while after they were handled, from a thread of its own. The
// test bed handles the ioctls of every radio on one thread: a radio whose transfers take their
// time (a real radio's latency) would hold up every other radio if it slept there, and radios
// are independent devices on the bus.
class LateCompletion {
  public:
    LateCompletion();
    ~LateCompletion(); // completes what is still due at once
    LateCompletion(const LateCompletion&) = delete;
    LateCompletion& operator=(const LateCompletion&) = delete;

    // The client's ioctl returns result (and errno error) after delay; the client blocks until
    // then, as a program's thread waits for its transfer.
    void Add(UMockdevIoctlClient* client, long result, int error, std::chrono::microseconds delay);

  private:
    struct Due {
        UMockdevIoctlClient* client;
        long result;
        int error;
        std::chrono::steady_clock::time_point at;
    };
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Due> m_due; // in the order added, so each due time is no earlier than the last
    bool m_quit = false;
    std::thread m_thread;
};
