#pragma once

#include "DockSession.h"
#include "RadioWatch.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The docking station: waits for radios and docks each one that is plugged in, several at once,
// each in its own session. A radio is served once per plugging in: after its last step, or a
// failure (a wrong password among them, which is never tried again while it stays plugged in),
// it is left alone until it has been pulled out; one that another program holds is tried again
// every few seconds. Radios beyond the most served at once wait their turn.
class DockStation {
  public:
    static constexpr std::chrono::seconds kBusyRetry{3};

    // usb: the library talks to USB radios (hotplug events can tell of them).
    DockStation(DfuLibrary& library, bool usb, DockContext context);
    ~DockStation(); // stops and waits
    DockStation(const DockStation&) = delete;
    DockStation& operator=(const DockStation&) = delete;

    void Start();
    // Every session in progress ends as a Stop ends an export; the station ends with them.
    void Stop();
    // Until the station has ended: after a Stop, or (once) when the radios present at the start
    // have all been served.
    void Wait();
    bool Running() const { return m_thread.joinable() && !m_ended; }

    // With once: whether every radio present at the start was docked with success (false when
    // there was none).
    bool AllSucceeded() const { return m_allSucceeded; }
    uint64_t RadiosAtStart() const { return m_atStart; }

  private:
    struct Radio {
        std::unique_ptr<DockSession> session;
        bool running = false;
        bool served = false;  // its session has ended; left alone until it is pulled out
        bool left = false;    // pulled out while its session ran
        bool atStart = false; // present when the station started
        bool busyReported = false;
        QString deviceId; // once a session has read it
        std::chrono::steady_clock::time_point retryAt{};
    };
    void Run();
    void Reap();
    void Scan(bool first);
    void StartWaiting();
    bool OnceFinished() const;
    std::chrono::milliseconds NextWait() const;
    void EmitLeft(const std::string& path, const Radio& radio) const;

    DfuLibrary& m_library;
    DockContext m_context;
    RadioWatch m_watch;
    std::map<std::string, Radio> m_radios; // the coordinator thread's only
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    bool m_allSucceeded = true;
    uint64_t m_atStart = 0;
    std::thread m_thread;
};
