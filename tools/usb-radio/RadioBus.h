#pragma once

#include "EmulatedUsbRadio.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The emulated radios on one test bed, numbered from 1 in the order given: those that are
// there when the command starts, those that arrive a while later, and what a control FIFO
// asks for ("plug N", "unplug N", one a line), so tests dock radios that come and go.
class RadioBus {
  public:
    explicit RadioBus(UMockdevTestbed* testbed) : m_testbed(testbed) {}

    // arriveAfter: plugged in that long after Start (0: there from the start).
    void Add(SimRadioImage image, UsbRadioFaults faults, std::chrono::milliseconds arriveAfter);
    // Plugs in the radios that are there from the start, without hotplug events.
    bool Start(std::string* error);

    // Creates the FIFO at path (or takes the one there) and reads commands from it.
    bool OpenControl(const std::string& path, std::string* error);
    int ControlFd() const { return m_controlFd; }
    void ReadControl();

    // How long until the next radio is due to arrive, for poll(); -1 when none is.
    int MillisecondsToNextArrival() const;
    void PlugArrivals();

    std::vector<std::unique_ptr<EmulatedUsbRadio>>& Radios() { return m_radios; }

  private:
    void Command(const std::string& line);

    UMockdevTestbed* m_testbed;
    std::vector<std::unique_ptr<EmulatedUsbRadio>> m_radios;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals; // per radio; max: none due
    std::vector<std::chrono::milliseconds> m_after;
    int m_controlFd = -1;
    std::string m_pending; // a command line not yet ended
};
