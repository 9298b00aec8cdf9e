#include "UsbDfuLibrary.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <strings.h>
#include <thread>

// Where a device's DFU interface is: the configuration that holds it (the active one when it
// does, else the first that does), its number, protocol, alternate settings and the attributes
// and detach time of its functional descriptor.
struct DfuInterface {
    uint8_t configuration = 0; // bConfigurationValue
    uint8_t number = 0;
    uint8_t protocol = 0;
    std::vector<uint8_t> settings;
    uint8_t attributes = 0;
    uint16_t detachTimeoutMs = 1000;
};

namespace {

constexpr uint8_t kDfuClass = 0xFE;
constexpr uint8_t kDfuSubclass = 0x01;
constexpr uint8_t kDfuModeProtocol = 0x02;
constexpr uint8_t kDfuFunctional = 0x21;
constexpr uint8_t kWillDetach = 0x08; // bmAttributes: the device leaves the bus after DETACH
constexpr uint8_t kDetach = 0;
// How long a detached radio may take to come back in DFU mode.
constexpr int kReenumerationWaitMs = 5000;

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

// A DFU functional descriptor among the extra bytes of a descriptor, if there is one.
void ReadFunctional(const unsigned char* extra, int length, DfuInterface& found) {
    for (int at = 0; at + 2 <= length && extra[at] >= 2; at += extra[at]) {
        if (extra[at + 1] == kDfuFunctional && extra[at] >= 5 && at + 5 <= length) {
            found.attributes = extra[at + 2];
            found.detachTimeoutMs = uint16_t(extra[at + 3] | (extra[at + 4] << 8));
        }
    }
}

bool FindInConfiguration(const libusb_config_descriptor* config, DfuInterface& found) {
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        bool dfu = false;
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = itf.altsetting[a];
            if (d.bInterfaceClass != kDfuClass || d.bInterfaceSubClass != kDfuSubclass)
                continue;
            if (!dfu) {
                found = DfuInterface{};
                found.configuration = config->bConfigurationValue;
                found.number = d.bInterfaceNumber;
                found.protocol = d.bInterfaceProtocol;
                ReadFunctional(config->extra, config->extra_length, found);
                dfu = true;
            }
            found.settings.push_back(d.bAlternateSetting);
            ReadFunctional(d.extra, d.extra_length, found);
        }
        if (dfu)
            return true;
    }
    return false;
}

std::optional<DfuInterface> FindDfuInterface(libusb_device* device) {
    DfuInterface found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == 0) {
        const bool here = FindInConfiguration(config, found);
        libusb_free_config_descriptor(config);
        if (here)
            return found;
    }
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(device, &desc) != 0)
        return std::nullopt;
    for (uint8_t c = 0; c < desc.bNumConfigurations; ++c) {
        if (libusb_get_config_descriptor(device, c, &config) != 0)
            continue;
        const bool here = FindInConfiguration(config, found);
        libusb_free_config_descriptor(config);
        if (here)
            return found;
    }
    return std::nullopt;
}

std::string OpenErrorText(int error) {
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        // An installed copy has its rule in the system's rules folder; a build or a portable
        // copy carries it in packaging/.
        return "No permission to use the radio's USB device. Install the udev rule "
               "70-quorvane-dfu.rules (the package puts it in /usr/lib/udev/rules.d; a build "
               "carries it in packaging/), then unplug and reconnect the radio.";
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
        const std::optional<DfuInterface> dfuInterface = FindDfuInterface(list[i]);
        if (!dfuInterface)
            continue;
        const bool dfuMode = dfuInterface->protocol == kDfuModeProtocol;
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

void UsbDfuLibrary::SetError(std::string text, bool disconnected, ErrorReason reason) {
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
    m_reason = std::move(reason);
    m_disconnected = disconnected;
}

DfuLibrary::ErrorReason UsbDfuLibrary::errorReason() const {
    std::lock_guard lock(m_mutex);
    return m_reason;
}

std::string UsbDfuLibrary::errorString() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool UsbDfuLibrary::DeviceDisconnected() const {
    std::lock_guard lock(m_mutex);
    return m_disconnected;
}

bool UsbDfuLibrary::InUse(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [held, device] : m_byPath) {
        if (strcasecmp(held.c_str(), path.c_str()) == 0 && device->opens > 0 && !device->gone)
            return true;
    }
    return false;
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
    std::optional<DfuInterface> itf = InterfaceAt(path);
    if (itf && itf->protocol != kDfuModeProtocol) {
        // A radio in run-time mode is asked to switch to DFU mode, its transfer mode, and comes
        // back on the bus at the same port.
        if (!Detach(path, *itf) || !(itf = WaitForDfuMode(path))) {
            SetError("The radio is not in its USB transfer mode, and it did not switch to it when "
                     "asked. Switch the radio to its USB transfer mode (see the radio's manual), "
                     "then connect again.",
                     false, {"IDS_PROMPT_USBNOTDFUMODE", {}});
            return kFailure;
        }
    }
    if (!itf) {
        SetError("The radio is no longer connected.", true);
        return kFailure;
    }
    libusb_device_handle* usb = nullptr;
    const int rc = ClaimDfuInterface(path, *itf, &usb);
    if (rc != 0) {
        SetError(OpenErrorText(rc), rc == LIBUSB_ERROR_NO_DEVICE);
        return kFailure;
    }
    auto device = std::make_shared<SharedDevice>();
    device->path = path;
    device->usb = usb;
    device->configuration = itf->configuration;
    device->interfaceNumber = itf->number;
    device->settings = itf->settings;
    device->opens = 1;
    {
        std::lock_guard lock(m_mutex);
        m_byPath[path] = device;
    }
    *handle = AddHandle(std::move(device));
    return kSuccess;
}

std::optional<DfuInterface> UsbDfuLibrary::InterfaceAt(const std::string& path) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    std::optional<DfuInterface> found;
    for (ssize_t i = 0; i < count; ++i) {
        if (DevicePath(list[i]) == path) {
            found = FindDfuInterface(list[i]);
            break;
        }
    }
    if (list)
        libusb_free_device_list(list, 1);
    return found;
}

int UsbDfuLibrary::ClaimDfuInterface(const std::string& path, const DfuInterface& itf,
                                     libusb_device_handle** out) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    libusb_device* match = nullptr;
    for (ssize_t i = 0; i < count && !match; ++i) {
        if (DevicePath(list[i]) == path)
            match = list[i];
    }
    libusb_device_handle* usb = nullptr;
    int rc = match ? libusb_open(match, &usb) : LIBUSB_ERROR_NO_DEVICE;
    if (list)
        libusb_free_device_list(list, 1);
    if (rc != 0)
        return rc;
    libusb_set_auto_detach_kernel_driver(usb, 1);
    // The kernel claims only an interface of the active configuration: a radio just plugged in
    // has none yet, a composite one may have another active. Choose the one with the DFU
    // interface.
    int active = -1;
    rc = libusb_get_configuration(usb, &active);
    if (rc == 0 && active != itf.configuration)
        rc = libusb_set_configuration(usb, itf.configuration);
    if (rc == 0)
        rc = libusb_claim_interface(usb, itf.number);
    if (rc != 0) {
        libusb_close(usb);
        return rc;
    }
    *out = usb;
    return 0;
}

bool UsbDfuLibrary::Detach(const std::string& path, const DfuInterface& itf) {
    libusb_device_handle* usb = nullptr;
    if (ClaimDfuInterface(path, itf, &usb) != 0)
        return false;
    const int rc =
        m_transfer(usb, kRequestOut, kDetach, std::min<uint16_t>(itf.detachTimeoutMs, 1000),
                   itf.number, nullptr, 0, kStatusTimeoutMs);
    // A device that does not leave the bus by itself waits for a reset within its timeout.
    if (rc == 0 && !(itf.attributes & kWillDetach))
        libusb_reset_device(usb);
    libusb_release_interface(usb, itf.number);
    libusb_close(usb);
    return rc == 0;
}

std::optional<DfuInterface> UsbDfuLibrary::WaitForDfuMode(const std::string& path) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReenumerationWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::optional<DfuInterface> itf = InterfaceAt(path);
        if (itf && itf->protocol == kDfuModeProtocol)
            return itf;
    }
    return std::nullopt;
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
    // The indices count the radio's DFU configurations and DFU interfaces, as the vendor
    // library sees the device: 0 and 0 are the DFU interface found at open, in the
    // configuration that holds it. Another configuration index (a raw one, 0 for the first)
    // could switch to a configuration without it, and leave the radio there.
    if (configIndex != 0 || interfaceIndex != 0)
        return kFailure;
    int active = -1;
    if (libusb_get_configuration(device->usb, &active) != 0)
        return kFailure;
    if (active != device->configuration) {
        libusb_release_interface(device->usb, device->interfaceNumber);
        if (libusb_set_configuration(device->usb, device->configuration) != 0 ||
            libusb_claim_interface(device->usb, device->interfaceNumber) != 0)
            return kFailure;
    }
    if (std::find(device->settings.begin(), device->settings.end(), alternateSetting) ==
        device->settings.end()) {
        std::string offered;
        for (uint8_t setting : device->settings)
            offered += (offered.empty() ? "" : ", ") + std::to_string(setting);
        SetError("The radio's USB transfer interface has no alternate setting " +
                     std::to_string(alternateSetting) + " (it offers " + offered +
                     "), which the program talks to the radio on: this radio is not one it "
                     "knows.",
                 false,
                 {"IDS_PROMPT_USBNOALTSETTING", {std::to_string(alternateSetting), offered}});
        return kFailure;
    }
    return libusb_set_interface_alt_setting(device->usb, device->interfaceNumber,
                                            alternateSetting) == 0
               ? kSuccess
               : kFailure;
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
