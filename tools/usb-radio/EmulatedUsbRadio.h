#pragma once

#include "DfuDevice.h"
#include "RadioThread.h"
#include "sim/SimulatedRadio.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

// The faults a real radio or system shows, switched on per emulated radio.
struct UsbRadioFaults {
    uint64_t unplugAfter = 0; // pulled out when control transfer unplugAfter + 1 arrives; 0: never
    uint64_t stallAfter = 0;  // this control transfer (from 1) stalls; 0: none
    bool busy = false;        // another program holds the DFU interface
    bool noPermission = false;
    bool unconfigured = false; // no active configuration when plugged in
    bool runtimeMode = false;  // the interface speaks DFU run-time protocol (1), not DFU mode (2)
    bool secondConfiguration = false; // the DFU interface is in configuration 2 (active), not 1
    bool oneSetting = false;          // the DFU interface has alternate setting 0 only
    // The earlier answers: DFU requests go straight to the simulated radio, which is idle again
    // at once; no string descriptors; a run-time interface in two settings that stalls DETACH.
    bool lenient = false;
};

// Control transfers the emulated radio served, by DFU request.
struct UsbRadioCounts {
    uint64_t transfers = 0;
    uint64_t download = 0, upload = 0, getStatus = 0, clearStatus = 0, abort = 0, other = 0;
    uint64_t stalls = 0;     // requests the radio stalled (a strict radio's expected ones too)
    uint64_t recoveries = 0; // CLRSTATUS that took the strict radio from dfuERROR to dfuIDLE
    uint64_t detach = 0;
};

// A radio on the emulated USB bus: its sysfs device, its usbfs node and the handler of every
// usbfs ioctl a program makes on that node, answered by the simulated radio of an image. The
// handler runs on the testbed's thread; Plug and Replug come from the main thread.
class EmulatedUsbRadio {
  public:
    EmulatedUsbRadio(UMockdevTestbed* testbed, SimRadioImage image, int port,
                     UsbRadioFaults faults);
    ~EmulatedUsbRadio();
    EmulatedUsbRadio(const EmulatedUsbRadio&) = delete;
    EmulatedUsbRadio& operator=(const EmulatedUsbRadio&) = delete;

    // Adds the device to sysfs and /dev with the next device address; announce sends the
    // "add" event a running program's hotplug monitor waits for.
    bool Plug(bool announce, std::string* error);
    // Plugs a pulled-out radio back in (with a fresh address, as the kernel gives one).
    bool Replug(std::string* error);
    // Pulls the radio out, as from its socket (the control FIFO's "unplug N").
    void PullOut();
    // A radio that left the bus by itself to change its mode (DETACH, or the end of a
    // manifestation) comes back in DFU mode; nothing happens for any other radio.
    bool Reenumerate(std::string* error);

    // Told on the handler's thread when the radio has left the bus to come back in DFU mode;
    // whoever runs the bus then calls Reenumerate from its own thread.
    void SetReenumerationNotice(std::function<void()> notice) {
        m_reenumerationNotice = std::move(notice);
    }

    std::string NodePath() const;
    UsbRadioCounts Counts() const;

    // The usbfs ioctl of one client (one open() of the node).
    bool HandleIoctl(UMockdevIoctlClient* client);
    // The same, later, on the radio's own thread.
    void Post(UMockdevIoctlClient* client);

  private:
    // The interface number of the DFU interface, in whichever configuration holds it.
    static constexpr unsigned kDfuInterface = 0;

    struct Client {
        std::set<unsigned> claimed;
        std::vector<unsigned long> reapable; // URBs completed at submit, in order
    };
    int Submit(UMockdevIoctlClient* client, Client& state, int& error);
    int Claim(UMockdevIoctlClient* client, Client& state, unsigned interface, int errorIfNone);
    bool HeldByOther(UMockdevIoctlClient* client, unsigned interface);
    void Unplug();
    void LeaveToReenumerate();
    int Control(const uint8_t* setup, uint8_t* data, uint16_t length, int& status);
    int LenientControl(bool dfuOut, uint8_t request, uint16_t value, uint8_t* data, uint16_t length,
                       int& status);
    std::vector<uint8_t> Descriptors() const;
    int StringDescriptor(uint8_t index, uint8_t* data, uint16_t length) const;
    void SetConfiguration(unsigned value);
    bool Runtime() const;
    // The configuration whose interface 0 is the DFU interface.
    unsigned DfuConfiguration() const { return m_faults.secondConfiguration ? 2 : 1; }

    UMockdevTestbed* m_testbed;
    UsbRadioFaults m_faults;
    int m_port;
    int m_address;
    std::string m_sysPath; // empty while unplugged
    mutable std::mutex m_mutex;
    SimulatedRadio m_radio;
    std::string m_product, m_serial;            // what its string descriptors say
    DfuLibrary::Handle m_radioHandle = nullptr; // the lenient answers' handle
    std::unique_ptr<DfuDevice> m_dfu;           // the strict answers' state machine
    bool m_reenumerating = false;
    std::function<void()> m_reenumerationNotice;
    std::map<UMockdevIoctlClient*, Client> m_clients; // each holds a reference to its key
    std::vector<UMockdevIoctlBase*> m_handlers;
    std::string m_handlerNode;
    bool m_present = false;
    bool m_unplugged = false;
    unsigned m_configuration = 0;
    UsbRadioCounts m_counts;
    // Where its ioctls are carried out (the image's transfer delay included), so the test
    // bed's thread is free for the other radios meanwhile; last, so what was posted is done
    // before the rest goes.
    RadioThread m_thread;
};
