#pragma once

#include "LateCompletion.h"
#include "sim/SimulatedRadio.h"

#include <chrono>
#include <cstdint>
#include <map>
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
};

// Control transfers the emulated radio served, by DFU request.
struct UsbRadioCounts {
    uint64_t transfers = 0;
    uint64_t download = 0, upload = 0, getStatus = 0, clearStatus = 0, abort = 0, other = 0;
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

    std::string NodePath() const;
    UsbRadioCounts Counts() const;

    // The usbfs ioctl of one client (one open() of the node).
    bool HandleIoctl(UMockdevIoctlClient* client);

  private:
    struct Client {
        std::set<unsigned> claimed;
        std::vector<unsigned long> reapable; // URBs completed at submit, in order
    };
    int Submit(UMockdevIoctlClient* client, Client& state, int& error);
    int Claim(UMockdevIoctlClient* client, Client& state, unsigned interface, int errorIfNone);
    bool HeldByOther(UMockdevIoctlClient* client, unsigned interface);
    void Unplug();
    int Control(const uint8_t* setup, uint8_t* data, uint16_t length, int& status);
    std::vector<uint8_t> Descriptors() const;
    void SetConfiguration(unsigned value);

    UMockdevTestbed* m_testbed;
    UsbRadioFaults m_faults;
    int m_port;
    int m_address;
    std::string m_sysPath; // empty while unplugged
    mutable std::mutex m_mutex;
    SimulatedRadio m_radio;
    DfuLibrary::Handle m_radioHandle = nullptr;
    std::map<UMockdevIoctlClient*, Client> m_clients; // each holds a reference to its key
    std::vector<UMockdevIoctlBase*> m_handlers;
    std::string m_handlerNode;
    bool m_present = false;
    bool m_unplugged = false;
    unsigned m_configuration = 0;
    UsbRadioCounts m_counts;
    // The image's transfer delay, kept out of the simulated radio: downloads and uploads are
    // completed that much later by m_late, so the test bed's thread serves the other radios
    // meanwhile.
    std::chrono::microseconds m_transferDelay{0};
    bool m_lateNext = false; // the URB just submitted was a download or an upload
    LateCompletion m_late;   // last: what is still due is completed before the rest goes
};
