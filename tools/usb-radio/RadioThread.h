#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of one emulated radio that carries out its ioctls in the order they came. The test
// bed hands the ioctls of every radio to one thread of its own: a radio that takes its time over
// a transfer (a real radio's latency) would hold up every other radio there, and the radios on a
// bus are independent devices.
class RadioThread {
  public:
    RadioThread();
    ~RadioThread(); // carries out what was posted, then ends
    RadioThread(const RadioThread&) = delete;
    RadioThread& operator=(const RadioThread&) = delete;

    void Post(std::function<void()> work);

  private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_work;
    bool m_quit = false;
    std::thread m_thread;
};
