#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DfuLibrary;
struct libusb_context;

// Which radios are plugged in, and a wake-up when that may have changed: libusb's hotplug
// events where the platform has them (on a context of its own, so the library's transfers are
// never held up), else a scan every second.
class RadioWatch {
  public:
    static constexpr std::chrono::milliseconds kScanInterval{1000};

    // usb: the library talks to USB radios, so hotplug events can tell of them.
    RadioWatch(DfuLibrary& library, bool usb);
    ~RadioWatch();
    RadioWatch(const RadioWatch&) = delete;
    RadioWatch& operator=(const RadioWatch&) = delete;

    // The radios discovery sees now, in its order, each path once.
    std::vector<std::string> Present();

    // Returns when a device arrived or left, Wake() was called, or the scan interval (without
    // hotplug) or the longest wait given has passed.
    void Wait(std::chrono::milliseconds longest);
    void Wake();

  private:
    void Events();

    DfuLibrary& m_library;
    libusb_context* m_context = nullptr;
    int m_callback = 0;
    std::atomic<int> m_quit{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false;
};
