#include "DockStation.h"

#include <algorithm>
#include <set>

DockStation::DockStation(DfuLibrary& library, bool usb, DockContext context)
    : m_library(library), m_context(std::move(context)), m_watch(library, usb) {}

DockStation::~DockStation() {
    Stop();
    Wait();
}

void DockStation::Start() {
    m_thread = std::thread([this] {
        Run();
        m_ended = true;
    });
}

void DockStation::Stop() {
    m_stop = true;
    m_watch.Wake();
}

void DockStation::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void DockStation::EmitLeft(const std::string& path, const Radio& radio) const {
    DockEvent e;
    e.kind = DockEvent::Kind::Left;
    e.path = QString::fromStdString(path);
    e.deviceId = radio.deviceId;
    if (m_context.sink)
        m_context.sink->Event(e);
}

void DockStation::Run() {
    Scan(true);
    for (;;) {
        Reap();
        if (m_stop) {
            // Each session ends at its next stop check, as a Stop ends an export.
            for (auto& [path, radio] : m_radios) {
                if (radio.session)
                    radio.session->RequestStop();
            }
            for (auto& [path, radio] : m_radios)
                radio.session.reset();
            return;
        }
        Scan(false);
        StartWaiting();
        if (m_context.options.once && OnceFinished())
            return;
        m_watch.Wait(NextWait());
    }
}

void DockStation::Reap() {
    for (auto it = m_radios.begin(); it != m_radios.end();) {
        Radio& radio = it->second;
        if (!radio.running || radio.session->Result() == DockSession::End::Running) {
            ++it;
            continue;
        }
        const DockSession::End end = radio.session->Result();
        if (!radio.session->DeviceId().isEmpty())
            radio.deviceId = radio.session->DeviceId();
        radio.session.reset(); // joins its thread, which has ended
        radio.running = false;
        if (end == DockSession::End::Busy && !(m_context.options.once && radio.atStart)) {
            radio.busyReported = true;
            radio.retryAt = std::chrono::steady_clock::now() + kBusyRetry;
        } else {
            radio.served = true;
            if (radio.atStart && end != DockSession::End::Done)
                m_allSucceeded = false;
        }
        if (radio.left) {
            it = m_radios.erase(it);
            continue;
        }
        ++it;
    }
}

void DockStation::Scan(bool first) {
    const std::vector<std::string> present = m_watch.Present();
    const std::set<std::string> now(present.begin(), present.end());
    for (auto it = m_radios.begin(); it != m_radios.end();) {
        Radio& radio = it->second;
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        // Pulled out: said once; a session still running fails on its own and is reaped.
        if (radio.running && !radio.session->DeviceId().isEmpty())
            radio.deviceId = radio.session->DeviceId();
        if (!radio.left && (radio.running || radio.served))
            EmitLeft(it->first, radio);
        if (radio.running) {
            radio.left = true;
            ++it;
        } else {
            if (radio.atStart && !radio.served)
                m_allSucceeded = false; // waited for its turn and went
            it = m_radios.erase(it);
        }
    }
    for (const std::string& path : present) {
        if (m_radios.count(path))
            continue;
        // With once, a radio that arrives later waits for the next run.
        if (m_context.options.once && !first)
            continue;
        Radio& radio = m_radios[path];
        radio.atStart = first;
        if (first)
            ++m_atStart;
    }
    if (first && m_context.options.once && m_atStart == 0)
        m_allSucceeded = false;
}

void DockStation::StartWaiting() {
    const int limit = std::max(1, m_context.options.maxRadios);
    int running = 0;
    for (const auto& [path, radio] : m_radios)
        running += radio.running ? 1 : 0;
    const auto now = std::chrono::steady_clock::now();
    // In discovery's path order, which for one hub is its port order.
    for (auto& [path, radio] : m_radios) {
        if (running >= limit)
            break;
        if (radio.running || radio.served || radio.left || now < radio.retryAt)
            continue;
        radio.session = std::make_unique<DockSession>(
            m_library, path, m_context, [this] { m_watch.Wake(); }, !radio.busyReported);
        radio.running = true;
        radio.session->Start();
        ++running;
    }
}

std::chrono::milliseconds DockStation::NextWait() const {
    // Hotplug events wake the station; the wait only bounds a retry of a radio held elsewhere
    // (and, without hotplug, the watch scans every second whatever this says).
    auto wait = std::chrono::milliseconds(30000);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [path, radio] : m_radios) {
        if (!radio.running && !radio.served && radio.retryAt > now)
            wait = std::min(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(radio.retryAt - now) +
                          std::chrono::milliseconds(1));
    }
    return wait;
}

bool DockStation::OnceFinished() const {
    return std::none_of(m_radios.begin(), m_radios.end(), [](const auto& entry) {
        const Radio& r = entry.second;
        return r.atStart && !r.served;
    });
}
