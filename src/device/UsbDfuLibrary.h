#pragma once

#include "DfuLibrary.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct DfuInterface;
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

    // Limits discovery to the radio at one device path (as `quorvane-cli radios` lists it), for
    // a computer with more than one radio connected; letter case does not matter.
    void ChoosePath(std::string path) { m_chosenPath = std::move(path); }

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
    std::string errorString() const override;
    ErrorReason errorReason() const override;
    bool DeviceDisconnected() const override;
    bool InUse(const std::string& path) const override;

    // The radios present now, in discovery order (every run-time device, then every device in
    // DFU mode): the last one is the one discovery chooses.
    struct Radio {
        std::string path;
        bool dfuMode = false;
    };
    std::vector<Radio> ListRadios();

    // Where control transfers go: libusb, unless a fake stands in for the bus.
    void SetControlTransfer(ControlTransfer transfer) { m_transfer = std::move(transfer); }

  protected:
    // One claimed device, shared by every channel of this process that opened its path: the
    // kernel lets only one open claim the interface, and the log window connects while the
    // main window holds the radio. Released and closed with the last channel.
    struct SharedDevice {
        std::string path;
        libusb_device_handle* usb = nullptr;
        uint8_t configuration = 0; // bConfigurationValue of the one that holds the interface
        uint8_t interfaceNumber = 0;
        std::vector<uint8_t> settings; // its alternate settings
        int opens = 0;
        bool gone = false; // a transfer found the radio pulled out
    };
    Handle AddHandle(std::shared_ptr<SharedDevice> device);

  private:
    std::shared_ptr<SharedDevice> Find(Handle* handle);
    std::optional<DfuInterface> InterfaceAt(const std::string& path);
    int ClaimDfuInterface(const std::string& path, const DfuInterface& itf,
                          libusb_device_handle** out);
    // Asks a radio in run-time mode to switch to DFU mode (DFU_DETACH, and a reset where the
    // radio does not leave the bus by itself).
    bool Detach(const std::string& path, const DfuInterface& itf);
    std::optional<DfuInterface> WaitForDfuMode(const std::string& path);
    uint32_t Request(Handle* handle, uint8_t type, uint8_t request, uint16_t value, uint8_t* data,
                     uint16_t length, unsigned timeout);
    void SetError(std::string text, bool disconnected, ErrorReason reason = {});

    libusb_context* m_context = nullptr;
    std::vector<std::pair<uint16_t, uint16_t>> m_allowed;
    std::string m_chosenPath;
    ControlTransfer m_transfer;
    mutable std::mutex m_mutex;
    std::map<uintptr_t, std::shared_ptr<SharedDevice>> m_open; // ids: a stale one is harmless
    std::map<std::string, std::shared_ptr<SharedDevice>> m_byPath;
    uintptr_t m_nextId = 1;
    std::string m_lastError;
    ErrorReason m_reason;
    bool m_disconnected = false;
};
