#include "UsbDfuLibrary.h"

#include <libusb.h>

#include <cstdio>
#include <sstream>
#include <strings.h>

namespace {

constexpr uint8_t kDfuClass = 0xFE;
constexpr uint8_t kDfuSubclass = 0x01;
constexpr uint8_t kDfuModeProtocol = 0x02;

// "USB-BBB-P.P.P": bus and port chain, stable while the radio stays in the same socket.
std::string DevicePath(libusb_device* device) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    char bus[16];
    std::snprintf(bus, sizeof bus, "USB-%03u-", unsigned(libusb_get_bus_number(device)));
    std::string path = bus;
    for (int i = 0; i < n; ++i) {
        if (i)
            path += '.';
        path += std::to_string(ports[i]);
    }
    if (n <= 0)
        path += std::to_string(libusb_get_device_address(device));
    return path;
}

// The DFU interface of a device, if it has one: its number and protocol.
bool FindDfuInterface(libusb_device* device, uint8_t& number, uint8_t& protocol) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = config->interface[i];
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = itf.altsetting[a];
            if (d.bInterfaceClass == kDfuClass && d.bInterfaceSubClass == kDfuSubclass) {
                number = d.bInterfaceNumber;
                protocol = d.bInterfaceProtocol;
                found = true;
                break;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

std::string OpenErrorText(int error) {
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        return "No permission to use the radio's USB device. Install the udev rule "
               "packaging/70-quorvane-dfu.rules (see the README), then unplug and reconnect the "
               "radio.";
    case LIBUSB_ERROR_BUSY:
        return "The radio's USB interface is in use by another program. Close it and try again.";
    case LIBUSB_ERROR_NO_DEVICE:
        return "The radio was disconnected.";
    default:
        return std::string("USB error: ") + libusb_strerror(error);
    }
}

} // namespace

UsbDfuLibrary::UsbDfuLibrary(std::vector<std::pair<uint16_t, uint16_t>> allowed)
    : m_allowed(std::move(allowed)) {
    if (libusb_init(&m_context) != 0)
        m_context = nullptr;
    m_transfer = [](libusb_device_handle* h, uint8_t type, uint8_t request, uint16_t value,
                    uint16_t index, uint8_t* data, uint16_t length, unsigned timeout) {
        return libusb_control_transfer(h, type, request, value, index, data, length, timeout);
    };
}

UsbDfuLibrary::~UsbDfuLibrary() {
    for (auto& [path, device] : m_byPath) {
        libusb_release_interface(device->usb, device->interfaceNumber);
        libusb_close(device->usb);
    }
    if (m_context)
        libusb_exit(m_context);
}

std::vector<std::pair<uint16_t, uint16_t>>
UsbDfuLibrary::ParseDeviceFilter(const std::string& text) {
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    std::string normalized = text;
    for (char& c : normalized) {
        if (c == ',' || c == ';')
            c = ' ';
    }
    std::istringstream in(normalized);
    std::string item;
    while (in >> item) {
        unsigned vid = 0, pid = 0;
        char tail = 0;
        if (std::sscanf(item.c_str(), "%x:%x%c", &vid, &pid, &tail) == 2 && vid <= 0xFFFF &&
            pid <= 0xFFFF)
            pairs.emplace_back(uint16_t(vid), uint16_t(pid));
    }
    return pairs;
}

std::vector<UsbDfuLibrary::Radio> UsbDfuLibrary::ListRadios() {
    std::vector<Radio> runtime, dfu;
    if (!m_context)
        return {};
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc;
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        if (!m_allowed.empty()) {
            bool allowed = false;
            for (const auto& [vid, pid] : m_allowed)
                allowed = allowed || (vid == desc.idVendor && pid == desc.idProduct);
            if (!allowed)
                continue;
        }
        uint8_t number = 0, protocol = 0;
        if (!FindDfuInterface(list[i], number, protocol))
            continue;
        const bool dfuMode = protocol == kDfuModeProtocol;
        const std::string path = DevicePath(list[i]);
        if (!m_chosenPath.empty() && strcasecmp(path.c_str(), m_chosenPath.c_str()) != 0)
            continue;
        (dfuMode ? dfu : runtime).push_back({path, dfuMode});
    }
    if (list)
        libusb_free_device_list(list, 1);
    runtime.insert(runtime.end(), dfu.begin(), dfu.end());
    return runtime;
}

std::vector<std::string> UsbDfuLibrary::EnumerateDevices(int pass) {
    // Pass 0: devices in run-time mode; pass 1: devices in DFU mode.
    std::vector<std::string> paths;
    for (const Radio& radio : ListRadios()) {
        if (radio.dfuMode == (pass == 1))
            paths.push_back(radio.path);
    }
    return paths;
}

void UsbDfuLibrary::SetError(std::string text, bool disconnected) {
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
    m_disconnected = disconnected;
}

std::string UsbDfuLibrary::errorString() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool UsbDfuLibrary::DeviceDisconnected() const {
    std::lock_guard lock(m_mutex);
    return m_disconnected;
}

UsbDfuLibrary::Handle UsbDfuLibrary::AddHandle(std::shared_ptr<SharedDevice> device) {
    std::lock_guard lock(m_mutex);
    const uintptr_t id = m_nextId++;
    m_open[id] = std::move(device);
    return reinterpret_cast<Handle>(id);
}

uint32_t UsbDfuLibrary::Open(const char* path, Handle* handle) {
    SetError({}, false);
    if (!m_context || !path || !*path) {
        SetError(m_context ? "No radio was found on USB." : "USB is not available.", false);
        return kFailure;
    }
    {
        // Another channel of this process holds the radio already: share its claim.
        std::unique_lock lock(m_mutex);
        const auto it = m_byPath.find(path);
        if (it != m_byPath.end() && !it->second->gone) {
            std::shared_ptr<SharedDevice> device = it->second;
            ++device->opens;
            lock.unlock();
            *handle = AddHandle(std::move(device));
            return kSuccess;
        }
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    libusb_device* match = nullptr;
    for (ssize_t i = 0; i < count && !match; ++i) {
        if (DevicePath(list[i]) == path)
            match = list[i];
    }
    uint32_t result = kFailure;
    uint8_t number = 0, protocol = 0;
    if (!match || !FindDfuInterface(match, number, protocol)) {
        SetError("The radio is no longer connected.", true);
    } else {
        libusb_device_handle* usb = nullptr;
        int rc = libusb_open(match, &usb);
        if (rc == 0) {
            libusb_set_auto_detach_kernel_driver(usb, 1);
            // The kernel refuses to claim an interface of a device that has no configuration
            // yet (a radio just plugged in, before anything chose one): choose the first.
            int active = -1;
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_configuration(usb, &active) == 0 && active == 0 &&
                libusb_get_config_descriptor(match, 0, &config) == 0) {
                rc = libusb_set_configuration(usb, config->bConfigurationValue);
                libusb_free_config_descriptor(config);
            }
            if (rc == 0)
                rc = libusb_claim_interface(usb, number);
            if (rc != 0)
                libusb_close(usb);
        }
        if (rc == 0) {
            auto device = std::make_shared<SharedDevice>();
            device->path = path;
            device->usb = usb;
            device->interfaceNumber = number;
            device->opens = 1;
            {
                std::lock_guard lock(m_mutex);
                m_byPath[path] = device;
            }
            *handle = AddHandle(std::move(device));
            result = kSuccess;
        } else {
            SetError(OpenErrorText(rc), rc == LIBUSB_ERROR_NO_DEVICE);
        }
    }
    if (list)
        libusb_free_device_list(list, 1);
    return result;
}

std::shared_ptr<UsbDfuLibrary::SharedDevice> UsbDfuLibrary::Find(Handle* handle) {
    if (!handle)
        return nullptr;
    std::lock_guard lock(m_mutex);
    const auto it = m_open.find(reinterpret_cast<uintptr_t>(*handle));
    return it == m_open.end() ? nullptr : it->second;
}

uint32_t UsbDfuLibrary::SelectCurrentConfiguration(Handle* handle, int configIndex,
                                                   int interfaceIndex, int alternateSetting) {
    const std::shared_ptr<SharedDevice> device = Find(handle);
    if (!device || !device->usb)
        return kFailure;
    // The configuration is an index into the device's configurations (0 is the first), never
    // a bConfigurationValue: set_configuration(0) would unconfigure the device.
    libusb_device* dev = libusb_get_device(device->usb);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(dev, uint8_t(configIndex), &config) != 0)
        return kFailure;
    const int wanted = config->bConfigurationValue;
    libusb_free_config_descriptor(config);
    int active = -1;
    if (libusb_get_configuration(device->usb, &active) != 0)
        return kFailure;
    if (active != wanted) {
        libusb_release_interface(device->usb, device->interfaceNumber);
        if (libusb_set_configuration(device->usb, wanted) != 0 ||
            libusb_claim_interface(device->usb, device->interfaceNumber) != 0)
            return kFailure;
    }
    (void)interfaceIndex; // the DFU interface claimed at open
    return libusb_set_interface_alt_setting(device->usb, device->interfaceNumber,
                                            alternateSetting) == 0
               ? kSuccess
               : kFailure;
}

UsbDfuLibrary::Handle UsbDfuLibrary::AdoptForTest(uint8_t interfaceNumber) {
    auto device = std::make_shared<SharedDevice>();
    device->interfaceNumber = interfaceNumber;
    device->opens = 1;
    return AddHandle(std::move(device));
}

uint32_t UsbDfuLibrary::Request(Handle* handle, uint8_t type, uint8_t request, uint16_t value,
                                uint8_t* data, uint16_t length, unsigned timeout) {
    const std::shared_ptr<SharedDevice> device = Find(handle);
    if (!device)
        return kFailure;
    const int rc = m_transfer(device->usb, type, request, value, device->interfaceNumber, data,
                              length, timeout);
    if (rc == LIBUSB_ERROR_NO_DEVICE) {
        // Pulled out (or switched off): said so, and never shared with a later open.
        {
            std::lock_guard lock(m_mutex);
            device->gone = true;
        }
        SetError(OpenErrorText(rc), true);
    }
    return rc == int(length) ? kSuccess : kFailure;
}

uint32_t UsbDfuLibrary::Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                               uint16_t blockNumber) {
    if (count > 0xFFFF)
        return kFailure;
    return Request(handle, kRequestOut, kDnload, blockNumber, const_cast<uint8_t*>(buffer),
                   uint16_t(count), kTransferTimeoutMs);
}

uint32_t UsbDfuLibrary::Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                               uint16_t blockNumber) {
    if (count > 0xFFFF)
        return kFailure;
    return Request(handle, kRequestIn, kUpload, blockNumber, buffer, uint16_t(count),
                   kTransferTimeoutMs);
}

uint32_t UsbDfuLibrary::Getstatus(Handle* handle, DfuStatus* status) {
    uint8_t raw[6] = {};
    const uint32_t rc = Request(handle, kRequestIn, kGetStatus, 0, raw, 6, kStatusTimeoutMs);
    if (rc == kSuccess && status) {
        status->bStatus = raw[0];
        status->bwPollTimeout[0] = raw[1];
        status->bwPollTimeout[1] = raw[2];
        status->bwPollTimeout[2] = raw[3];
        status->bState = raw[4];
        status->iString = raw[5];
    }
    return rc;
}

uint32_t UsbDfuLibrary::Clrstatus(Handle* handle) {
    return Request(handle, kRequestOut, kClrStatus, 0, nullptr, 0, kStatusTimeoutMs);
}

uint32_t UsbDfuLibrary::Abort(Handle* handle) {
    return Request(handle, kRequestOut, kAbort, 0, nullptr, 0, kStatusTimeoutMs);
}

uint32_t UsbDfuLibrary::Close(Handle* handle) {
    if (!handle)
        return kFailure;
    std::shared_ptr<SharedDevice> last;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_open.find(reinterpret_cast<uintptr_t>(*handle));
        if (it == m_open.end())
            return kSuccess; // closing twice is harmless
        std::shared_ptr<SharedDevice> device = it->second;
        m_open.erase(it);
        if (--device->opens > 0 || !device->usb)
            return kSuccess;
        const auto shared = m_byPath.find(device->path);
        if (shared != m_byPath.end() && shared->second == device)
            m_byPath.erase(shared);
        last = std::move(device);
    }
    libusb_release_interface(last->usb, last->interfaceNumber);
    libusb_close(last->usb);
    return kSuccess;
}
