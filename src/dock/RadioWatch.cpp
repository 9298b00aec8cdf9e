#include "RadioWatch.h"

#include "device/DfuLibrary.h"

#include <libusb.h>

#include <algorithm>
#include <strings.h>

namespace {

int OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* watch) {
    static_cast<RadioWatch*>(watch)->Wake();
    return 0; // stay registered
}

} // namespace

RadioWatch::RadioWatch(DfuLibrary& library, bool usb) : m_library(library) {
    if (!usb || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return;
    if (libusb_init(&m_context) != 0) {
        m_context = nullptr;
        return;
    }
    if (libusb_hotplug_register_callback(m_context,
                                         libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                                         libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                         &OnHotplug, this, &m_callback) != LIBUSB_SUCCESS) {
        libusb_exit(m_context);
        m_context = nullptr;
        return;
    }
    m_thread = std::thread([this] { Events(); });
}

RadioWatch::~RadioWatch() {
    if (!m_context)
        return;
    m_quit = 1;
    libusb_hotplug_deregister_callback(m_context, m_callback);
    m_thread.join();
    libusb_exit(m_context);
}

void RadioWatch::Events() {
    // A bounded wait, so the thread sees the end even when no event comes.
    timeval tick{0, 200 * 1000};
    int completed = 0;
    while (!m_quit) {
        libusb_handle_events_timeout_completed(m_context, &tick, &completed);
    }
}

void RadioWatch::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_changed.notify_all();
}

void RadioWatch::Wait(std::chrono::milliseconds longest) {
    const auto wait = m_context ? longest : std::min(longest, kScanInterval);
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [this] { return m_pending; });
    m_pending = false;
}

std::vector<std::string> RadioWatch::Present() {
    std::vector<std::string> paths;
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& path : m_library.EnumerateDevices(pass)) {
            const bool known = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
                return strcasecmp(p.c_str(), path.c_str()) == 0;
            });
            if (!known)
                paths.push_back(path);
        }
    }
    return paths;
}
