#include "EmulatedUsbRadio.h"

#include "catalogue/RadioInfo.h"

#include <umockdev.h>

#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <glib/gstdio.h>

namespace {

constexpr size_t kUrbSize = sizeof(usbdevfs_urb);
constexpr size_t kUrbBufferOffset = offsetof(usbdevfs_urb, buffer);

// Completes the client's request; the value and errno are what its ioctl() returns.
bool Complete(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}

// The memory a pointer argument points to, in the client's address space.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error)
        g_error_free(error);
    return resolved;
}

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer radio) {
    // Carried out on the radio's own thread; the client waits for the completion, which the
    // test bed takes from any thread, and nothing else touches the client meanwhile.
    static_cast<EmulatedUsbRadio*>(radio)->Post(client);
    return TRUE;
}

// A fresh device address for a radio plugged in again, past those the radios start with, as the
// kernel counts addresses on: never one another radio on the bus has.
int NextAddress() {
    static std::atomic<int> next{64};
    const int address = next++;
    return 64 + (address - 64) % 63;
}

std::string Text(unsigned value) {
    return std::to_string(value) + "\n";
}

} // namespace

EmulatedUsbRadio::EmulatedUsbRadio(UMockdevTestbed* testbed, SimRadioImage image, int port,
                                   UsbRadioFaults faults)
    : m_testbed(testbed), m_faults(faults), m_port(port), m_address(port + 1),
      m_radio(std::move(image)) {
    const std::array<uint8_t, 1024> info = m_radio.Image().InfoBlock();
    m_product = "Emulated radio " + RadioInfo::GetModelName(info).toStdString();
    m_serial = RadioInfo::GetSerialNumber(info).toStdString();
}

EmulatedUsbRadio::~EmulatedUsbRadio() {
    for (auto& [client, state] : m_clients)
        g_object_unref(client);
    for (UMockdevIoctlBase* handler : m_handlers)
        g_object_unref(handler);
}

std::string EmulatedUsbRadio::NodePath() const {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", m_address);
    return node;
}

UsbRadioCounts EmulatedUsbRadio::Counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

bool EmulatedUsbRadio::Runtime() const {
    return m_dfu ? m_dfu->Runtime() : m_faults.runtimeMode;
}

bool EmulatedUsbRadio::Plug(bool announce, std::string* error) {
    // The handler thread may be waiting for the lock while the test bed talks to that thread,
    // so the test bed is changed without it; the handler ignores the radio until it is present.
    const std::string node = NodePath();
    const std::string name = "1-" + std::to_string(m_port);
    const std::string dev = "189:" + std::to_string(m_address - 1);
    const unsigned configuration = m_faults.unconfigured ? 0 : DfuConfiguration();
    gchar* path = umockdev_testbed_add_device(
        m_testbed, "usb", name.c_str(), nullptr, "busnum", "1\n", "devnum",
        Text(unsigned(m_address)).c_str(), "speed", "12\n", "dev", dev.c_str(),
        "bConfigurationValue", configuration ? Text(configuration).c_str() : "", nullptr, "DEVNAME",
        node.c_str(), "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM",
        node.substr(node.size() - 3).c_str(), "PRODUCT", "483/df11/200", nullptr);
    if (!path) {
        *error = "cannot add the USB device to the test bed";
        return false;
    }
    const std::string sysPath = path;
    g_free(path);
    {
        // A strict radio starts from power-on: idle in the mode it is in, nothing pending.
        // Coming back from a detach it keeps its state machine, which knows it is in DFU mode.
        std::lock_guard lock(m_mutex);
        if (!m_faults.lenient) {
            if (m_reenumerating && m_dfu)
                m_dfu->Reenumerated();
            else
                m_dfu = std::make_unique<DfuDevice>(m_radio, m_faults.runtimeMode);
        }
        m_reenumerating = false;
    }
    std::vector<uint8_t> descriptors = Descriptors();
    umockdev_testbed_set_attribute_binary(m_testbed, sysPath.c_str(), "descriptors",
                                          descriptors.data(), int(descriptors.size()));
    for (const auto& [attribute, value] :
         {std::pair{"idVendor", "0483\n"},
          {"idProduct", "df11\n"},
          {"bNumConfigurations", m_faults.secondConfiguration ? "2\n" : "1\n"}})
        umockdev_testbed_set_attribute(m_testbed, sysPath.c_str(), attribute, value);

    // usbfs nodes are plain files in the test bed; their ioctls reach the handler.
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    const std::string file = std::string(root) + node;
    g_free(root);
    const std::string dir = file.substr(0, file.rfind('/'));
    g_mkdir_with_parents(dir.c_str(), 0755);
    if (!g_file_set_contents(file.c_str(), "", 0, nullptr)) {
        *error = "cannot create " + file;
        return false;
    }
    if (m_faults.noPermission) {
        // Owned by nobody and closed to everyone: a program without the udev rule's access.
        if (chown(file.c_str(), 65534, 65534) != 0 || chmod(file.c_str(), 0) != 0) {
            *error = "cannot take the permission away from " + file;
            return false;
        }
    }
    UMockdevIoctlBase* handler =
        UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, node.c_str(), handler, &gerror)) {
        *error = gerror ? gerror->message : "cannot attach the ioctl handler";
        if (gerror)
            g_error_free(gerror);
        g_object_unref(handler);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_handlers.push_back(handler); // a pulled-out radio's descriptors still reach its own
        m_sysPath = sysPath;
        m_handlerNode = node;
        m_configuration = configuration;
        // A plugged-in radio starts from power-on: idle, nothing pending.
        if (m_faults.lenient) {
            if (m_radioHandle)
                m_radio.Close(&m_radioHandle);
            m_radio.Open(SimulatedRadio::kDevicePath, &m_radioHandle);
        }
        m_present = true;
    }
    if (announce)
        umockdev_testbed_uevent(m_testbed, sysPath.c_str(), "add");
    return true;
}

bool EmulatedUsbRadio::Replug(std::string* error) {
    {
        std::lock_guard lock(m_mutex);
        if (m_present)
            return true;
        m_address = NextAddress();
        for (auto& [client, state] : m_clients)
            g_object_unref(client);
        m_clients.clear();
    }
    return Plug(true, error);
}

void EmulatedUsbRadio::Post(UMockdevIoctlClient* client) {
    g_object_ref(client);
    m_thread.Post([this, client] {
        HandleIoctl(client);
        g_object_unref(client);
    });
}

void EmulatedUsbRadio::PullOut() {
    std::string sysPath;
    {
        std::lock_guard lock(m_mutex);
        if (!m_present)
            return;
        m_present = false; // from now on every ioctl of its clients fails with ENODEV
        sysPath = m_sysPath;
    }
    // As Plug, the test bed is changed without the lock the handler thread may wait for.
    umockdev_testbed_uevent(m_testbed, sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, sysPath.c_str());
}

bool EmulatedUsbRadio::Reenumerate(std::string* error) {
    {
        std::lock_guard lock(m_mutex);
        if (m_present || !m_dfu || !m_dfu->WantsReenumeration())
            return true;
        m_reenumerating = true;
        m_address = NextAddress();
        for (auto& [client, state] : m_clients)
            g_object_unref(client);
        m_clients.clear();
    }
    return Plug(true, error);
}

void EmulatedUsbRadio::Unplug() {
    // The hotplug monitor of a running program hears of it as from the kernel, then the
    // device leaves sysfs and /dev; open descriptors only get ENODEV from now on.
    umockdev_testbed_uevent(m_testbed, m_sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, m_sysPath.c_str());
    m_present = false;
}

void EmulatedUsbRadio::SetConfiguration(unsigned value) {
    m_configuration = value;
    umockdev_testbed_set_attribute(m_testbed, m_sysPath.c_str(), "bConfigurationValue",
                                   value ? Text(value).c_str() : "");
}

bool EmulatedUsbRadio::HeldByOther(UMockdevIoctlClient* client, unsigned interface) {
    if (m_faults.busy && interface == kDfuInterface)
        return true;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // A holder whose descriptor was closed has let go (the vanished signal never comes).
        if (it->first != client && !umockdev_ioctl_client_get_connected(it->first)) {
            g_object_unref(it->first);
            it = m_clients.erase(it);
            continue;
        }
        if (it->first != client && it->second.claimed.count(interface))
            return true;
        ++it;
    }
    return false;
}

int EmulatedUsbRadio::Claim(UMockdevIoctlClient* client, Client& state, unsigned interface,
                            int errorIfNone) {
    if (m_configuration == 0 || interface != kDfuInterface)
        return errorIfNone;
    if (HeldByOther(client, interface))
        return EBUSY;
    state.claimed.insert(interface);
    return 0;
}

bool EmulatedUsbRadio::HandleIoctl(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const char* devnode = umockdev_ioctl_client_get_devnode(client);
    if (!devnode || m_handlerNode != devnode)
        return Complete(client, -1, ENODEV); // a descriptor of a radio pulled out before
    auto [it, added] = m_clients.try_emplace(client);
    if (added)
        g_object_ref(client);
    Client& state = it->second;
    // Pulled out: what had completed can still be reaped, everything else fails as the
    // kernel's usbfs fails on a disconnected device.
    const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
    if (!m_present && !(reap && !state.reapable.empty()))
        return Complete(client, -1, ENODEV);

    auto argument = [&](size_t length) -> UMockdevIoctlData* { return Resolve(arg, 0, length); };
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = argument(4);
        if (!caps)
            return Complete(client, -1, EFAULT);
        const uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        std::memcpy(caps->data, &value, 4);
        return Complete(client, 0, 0);
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData* claim = argument(sizeof(usbdevfs_disconnect_claim));
        if (!claim)
            return Complete(client, -1, EFAULT);
        unsigned interface = 0;
        std::memcpy(&interface, claim->data, sizeof interface);
        const int error = Claim(client, state, interface, EINVAL);
        return Complete(client, error ? -1 : 0, error);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* number = argument(sizeof(unsigned));
        if (!number)
            return Complete(client, -1, EFAULT);
        unsigned interface = 0;
        std::memcpy(&interface, number->data, sizeof interface);
        if (request == USBDEVFS_RELEASEINTERFACE) {
            const bool held = state.claimed.erase(interface) > 0;
            return Complete(client, held ? 0 : -1, held ? 0 : EINVAL);
        }
        const int error = Claim(client, state, interface, ENOENT);
        return Complete(client, error ? -1 : 0, error);
    }
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* setting = argument(sizeof(usbdevfs_setinterface));
        if (!setting)
            return Complete(client, -1, EFAULT);
        usbdevfs_setinterface value{};
        std::memcpy(&value, setting->data, sizeof value);
        // The vendor interface of the other configuration has setting 0 only, as has a
        // run-time interface or one made with --one-setting.
        const bool dfu = m_configuration == DfuConfiguration();
        const unsigned settings =
            dfu && !((!m_faults.lenient && Runtime()) || m_faults.oneSetting) ? 2 : 1;
        if (m_configuration == 0 || value.interface != kDfuInterface ||
            value.altsetting >= settings)
            return Complete(client, -1, EINVAL);
        if (!state.claimed.count(value.interface)) {
            const int error = Claim(client, state, value.interface, EINVAL);
            if (error)
                return Complete(client, -1, error);
        }
        return Complete(client, 0, 0);
    }
    case USBDEVFS_SETCONFIGURATION: {
        UMockdevIoctlData* number = argument(sizeof(unsigned));
        if (!number)
            return Complete(client, -1, EFAULT);
        int value = 0;
        std::memcpy(&value, number->data, sizeof value);
        const unsigned configurations = m_faults.secondConfiguration ? 2 : 1;
        if (value < -1 || value > int(configurations))
            return Complete(client, -1, EINVAL);
        if (HeldByOther(client, kDfuInterface))
            return Complete(client, -1, EBUSY);
        SetConfiguration(value > 0 ? unsigned(value) : 0);
        if (!m_configuration)
            state.claimed.clear();
        return Complete(client, 0, 0);
    }
    case USBDEVFS_GETDRIVER:
        return Complete(client, -1, ENODATA); // no kernel driver is bound to the radio
    case USBDEVFS_RESET:
        // A reset is what a detached radio waits for to come back in DFU mode.
        if (m_dfu) {
            m_dfu->Reset();
            if (m_dfu->WantsReenumeration()) {
                LeaveToReenumerate();
                return Complete(client, -1, ENODEV);
            }
        }
        return Complete(client, 0, 0);
    case USBDEVFS_IOCTL:
    case USBDEVFS_CLEAR_HALT:
        return Complete(client, 0, 0);
    case USBDEVFS_SUBMITURB: {
        int error = 0;
        const int result = Submit(client, state, error);
        return Complete(client, result, error);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        if (state.reapable.empty())
            return Complete(client, -1, EAGAIN);
        UMockdevIoctlData* out = argument(sizeof(void*));
        if (!out)
            return Complete(client, -1, EFAULT);
        const unsigned long urb = state.reapable.front();
        state.reapable.erase(state.reapable.begin());
        std::memcpy(out->data, &urb, sizeof urb);
        return Complete(client, 0, 0);
    }
    case USBDEVFS_DISCARDURB:
        return Complete(client, -1, EINVAL); // every URB completed when it was submitted
    default:
        return Complete(client, -1, ENOTTY);
    }
}

int EmulatedUsbRadio::Submit(UMockdevIoctlClient* client, Client& state, int& error) {
    UMockdevIoctlData* urbData = Resolve(umockdev_ioctl_client_get_arg(client), 0, kUrbSize);
    if (!urbData) {
        error = EFAULT;
        return -1;
    }
    usbdevfs_urb urb;
    std::memcpy(&urb, urbData->data, kUrbSize);
    if (urb.type != USBDEVFS_URB_TYPE_CONTROL || (urb.endpoint & 0x7F) != 0 ||
        urb.buffer_length < 8) {
        error = EINVAL;
        return -1;
    }
    UMockdevIoctlData* buffer = Resolve(urbData, kUrbBufferOffset, size_t(urb.buffer_length));
    if (!buffer) {
        error = EFAULT;
        return -1;
    }
    uint8_t* setup = buffer->data;
    const uint16_t length = uint16_t(setup[6] | (setup[7] << 8));
    if (size_t(length) + 8 > size_t(urb.buffer_length)) {
        error = EINVAL;
        return -1;
    }
    // Requests to an interface need it claimed; the kernel claims a free one on the fly.
    if ((setup[0] & 0x1F) == 0x01 && !state.claimed.count(setup[4])) {
        const int claim = Claim(client, state, setup[4], ENOENT);
        if (claim) {
            error = claim;
            return -1;
        }
    }

    int status = 0;
    int actual = 0;
    ++m_counts.transfers;
    if (m_faults.unplugAfter && !m_unplugged && m_counts.transfers > m_faults.unplugAfter) {
        --m_counts.transfers; // never reached the radio
        m_unplugged = true;   // once: plugged in again, it stays
        status = -ESHUTDOWN;
        Unplug();
    } else if (m_faults.stallAfter && m_counts.transfers == m_faults.stallAfter) {
        status = -EPIPE;
        ++m_counts.stalls;
        if (m_dfu && (setup[0] & 0x60) == 0x20)
            m_dfu->Stalled(); // the class request broke off: the radio is in dfuERROR now
    } else {
        actual = Control(setup, setup + 8, length, status);
        if (status == -EPIPE)
            ++m_counts.stalls;
    }
    // Completed at once: the node is a plain file, always ready to poll, so a held URB would
    // only make the program spin until its timeout.
    std::memcpy(urbData->data + offsetof(usbdevfs_urb, status), &status, sizeof status);
    std::memcpy(urbData->data + offsetof(usbdevfs_urb, actual_length), &actual, sizeof actual);
    state.reapable.push_back(urbData->client_addr);
    if (m_dfu && m_dfu->WantsReenumeration())
        LeaveToReenumerate(); // the answer is in; then the radio leaves the bus
    return 0;
}

void EmulatedUsbRadio::LeaveToReenumerate() {
    if (m_present)
        Unplug();
    if (m_reenumerationNotice)
        m_reenumerationNotice();
}

int EmulatedUsbRadio::Control(const uint8_t* setup, uint8_t* data, uint16_t length, int& status) {
    const uint8_t type = setup[0], request = setup[1];
    const uint16_t value = uint16_t(setup[2] | (setup[3] << 8));
    const bool dfuOut = type == 0x21, dfuIn = type == 0xA1;
    auto stall = [&] {
        status = -EPIPE;
        return 0;
    };
    if (dfuOut || dfuIn) {
        switch (request) {
        case DfuDevice::DNLOAD:
            ++m_counts.download;
            break;
        case DfuDevice::UPLOAD:
            ++m_counts.upload;
            break;
        case DfuDevice::GETSTATUS:
            ++m_counts.getStatus;
            break;
        case DfuDevice::CLRSTATUS:
            ++m_counts.clearStatus;
            break;
        case DfuDevice::ABORT:
            ++m_counts.abort;
            break;
        case DfuDevice::DETACH:
            ++m_counts.detach;
            break;
        default:
            ++m_counts.other;
        }
        // Only the DFU interface of the configuration that holds it takes DFU requests.
        if (setup[4] != kDfuInterface || m_configuration != DfuConfiguration())
            return stall();
        if (m_dfu) {
            const uint64_t recoveries = m_dfu->Recoveries();
            const int n = m_dfu->Handle(request, value, data, length);
            m_counts.recoveries += m_dfu->Recoveries() - recoveries;
            return n < 0 ? stall() : n;
        }
        return LenientControl(dfuOut, request, value, data, length, status);
    }
    ++m_counts.other;
    if (type == 0x80 && request == 6) { // GET_DESCRIPTOR
        const uint8_t kind = uint8_t(value >> 8), index = uint8_t(value);
        if (kind == 1 || kind == 2) { // the device, or a configuration with all it holds
            const std::vector<uint8_t> d = Descriptors();
            size_t from = 0, size = 18;
            if (kind == 2) {
                from = 18;
                for (unsigned i = 0; i < index && from < d.size(); ++i)
                    from += size_t(d[from + 2] | (d[from + 3] << 8));
                if (from >= d.size())
                    return stall();
                size = size_t(d[from + 2] | (d[from + 3] << 8));
            }
            const size_t n = std::min<size_t>(length, size);
            std::memcpy(data, d.data() + from, n);
            return int(n);
        }
        if (kind == 3 && !m_faults.lenient) {
            const int n = StringDescriptor(index, data, length);
            return n < 0 ? stall() : n;
        }
    }
    return stall();
}

int EmulatedUsbRadio::LenientControl(bool dfuOut, uint8_t request, uint16_t value, uint8_t* data,
                                     uint16_t length, int& status) {
    const bool dfuIn = !dfuOut;
    auto stall = [&] {
        status = -EPIPE;
        return 0;
    };
    // A radio in run-time mode knows only the run-time requests: its status says appIDLE.
    if (m_faults.runtimeMode && request != 3)
        return stall();
    if (dfuOut && request == 1) // DNLOAD
        return m_radio.Dnload(&m_radioHandle, data, length, value) == DfuLibrary::kSuccess
                   ? length
                   : stall();
    if (dfuIn && request == 2) // UPLOAD
        return m_radio.Upload(&m_radioHandle, data, length, value) == DfuLibrary::kSuccess
                   ? length
                   : stall();
    if (dfuIn && request == 3 && length >= 6) { // GETSTATUS
        DfuStatus s;
        if (m_faults.runtimeMode) {
            s = DfuStatus{};
            s.bStatus = 0;
            s.bState = 0; // appIDLE
        } else if (m_radio.Getstatus(&m_radioHandle, &s) != DfuLibrary::kSuccess) {
            return stall();
        }
        const uint8_t raw[6] = {s.bStatus,          s.bwPollTimeout[0], s.bwPollTimeout[1],
                                s.bwPollTimeout[2], s.bState,           s.iString};
        std::memcpy(data, raw, 6);
        return 6;
    }
    if (dfuOut && request == 4) { // CLRSTATUS
        m_radio.Clrstatus(&m_radioHandle);
        return 0;
    }
    if (dfuOut && request == 6) { // ABORT
        m_radio.Abort(&m_radioHandle);
        return 0;
    }
    return stall();
}
