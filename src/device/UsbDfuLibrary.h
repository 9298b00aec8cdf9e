#pragma once

#include "DfuLibrary.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

struct libusb_context;
struct libusb_device_handle;

// The DFU transfers on libusb-1.0: DFU class requests on the radio's DFU-class interface.
class UsbDfuLibrary : public DfuLibrary {
  public:
    // One control transfer; returns the bytes transferred or a negative libusb error.
    using ControlTransfer = std::function<int(libusb_device_handle*, uint8_t requestType,
                                              uint8_t request, uint16_t value, uint16_t index,
                                              uint8_t* data, uint16_t length, unsigned timeoutMs)>;

    static constexpr uint8_t kRequestOut = 0x21; // class request, interface recipient, host->device
    static constexpr uint8_t kRequestIn = 0xA1;
    static constexpr uint8_t kDnload = 1, kUpload = 2, kGetStatus = 3, kClrStatus = 4, kAbort = 6;
    static constexpr unsigned kTransferTimeoutMs = 5000;
    static constexpr unsigned kStatusTimeoutMs = 2000;

    // allowed: VID:PID pairs discovery is limited to; empty allows every DFU-class device.
    explicit UsbDfuLibrary(std::vector<std::pair<uint16_t, uint16_t>> allowed = {});
    ~UsbDfuLibrary() override;

    // Parses the "usbdevice" setting: VID:PID pairs in hexadecimal, separated by commas or blanks.
    static std::vector<std::pair<uint16_t, uint16_t>> ParseDeviceFilter(const std::string& text);

    std::vector<std::string> EnumerateDevices(int pass) override;
    uint32_t Open(const char* path, Handle* handle) override;
    uint32_t SelectCurrentConfiguration(Handle* handle, int configIndex, int interfaceIndex,
                                        int alternateSetting) override;
    uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override;
    uint32_t Upload(Handle* handle, uint8_t* buffer, uint32_t count, uint16_t blockNumber) override;
    uint32_t Getstatus(Handle* handle, DfuStatus* status) override;
    uint32_t Clrstatus(Handle* handle) override;
    uint32_t Abort(Handle* handle) override;
    uint32_t Close(Handle* handle) override;
    std::string LastErrorText() const override { return m_lastError; }

    // For tests of the request encoding: route transfers to a fake and register a handle that
    // stands for an opened device with the given DFU interface number.
    void SetControlTransfer(ControlTransfer transfer) { m_transfer = std::move(transfer); }
    Handle AdoptForTest(uint8_t interfaceNumber);

  private:
    struct OpenDevice {
        libusb_device_handle* usb = nullptr;
        uint8_t interfaceNumber = 0;
        bool claimed = false;
    };
    OpenDevice* Find(Handle* handle);
    uint32_t Request(Handle* handle, uint8_t type, uint8_t request, uint16_t value, uint8_t* data,
                     uint16_t length, unsigned timeout);

    libusb_context* m_context = nullptr;
    std::vector<std::pair<uint16_t, uint16_t>> m_allowed;
    ControlTransfer m_transfer;
    std::mutex m_mutex;
    std::map<uintptr_t, OpenDevice> m_open; // handles are ids, so a stale one is harmless
    uintptr_t m_nextId = 1;
    std::string m_lastError;
};
