/*
 * Keeps the radios in one vector, with each one's delay and due time at the same index in two
 * others. Start plugs in those without a delay and turns the other delays into due times, which
 * the caller's poll loop waits for and then hands to PlugArrivals. Control lines gather in a
 * buffer until their newline comes, then plug or pull out a radio by number.
 */
#include "RadioBus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

void RadioBus::Add(SimRadioImage image, UsbRadioFaults faults,
                   std::chrono::milliseconds arriveAfter) {
    // The port is the radio's number on the bus: the first added gets 1.
    const int port = int(m_radios.size()) + 1;
    m_radios.push_back(
        std::make_unique<EmulatedUsbRadio>(m_testbed, std::move(image), port, faults));
    m_after.push_back(arriveAfter);
    // Nothing is due before Start sets the time, however long the delay.
    m_arrivals.push_back(Clock::time_point::max());
}

bool RadioBus::Start(std::string* error) {
    const auto now = Clock::now();
    for (size_t i = 0; i < m_radios.size(); ++i) {
        if (m_after[i].count() > 0) {
            m_arrivals[i] = now + m_after[i];
            continue;
        }
        if (!m_radios[i]->Plug(false, error))
            return false;
    }
    return true;
}

int RadioBus::MillisecondsToNextArrival() const {
    auto next = Clock::time_point::max();
    for (const auto& at : m_arrivals)
        next = std::min(next, at);
    if (next == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    // The cast cuts off fractions, so one is added: with 0.4 ms left, poll gets 1 rather than 0
    // and does not spin until the time comes. An overdue arrival gives 0.
    return int(std::max<int64_t>(0, left.count() + 1));
}

void RadioBus::PlugArrivals() {
    const auto now = Clock::now();
    for (size_t i = 0; i < m_radios.size(); ++i) {
        if (m_arrivals[i] > now)
            continue;
        // Cleared before plugging, so a radio that fails to plug in is reported once and not tried
        // again at each wake.
        m_arrivals[i] = Clock::time_point::max();
        std::string error;
        if (!m_radios[i]->Plug(true, &error))
            std::fprintf(stderr, "quorvane-usb-radio: radio %zu: %s\n", i + 1, error.c_str());
    }
}

bool RadioBus::OpenControl(const std::string& path, std::string* error) {
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Read and write: the FIFO never reaches its end when a writer closes it, so each test
    // step may open, write and close it again.
    m_controlFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_controlFd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RadioBus::ReadControl() {
    char buffer[256];
    // The descriptor does not block, so the loop ends with a failed read once the FIFO is drained.
    for (;;) {
        const ssize_t n = ::read(m_controlFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_pending.append(buffer, size_t(n));
    }
    // Text after the last newline stays for the next read: "plug 1\nunpl" runs one command and
    // keeps "unpl".
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        Command(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
    }
}

void RadioBus::Command(const std::string& line) {
    char verb[16] = {};
    unsigned number = 0;
    char tail = 0;
    // The tail catches extra text: "plug 2" converts two items and passes, "plug 2 x" converts
    // three and is refused. Trailing blanks do no harm.
    const bool parsed = std::sscanf(line.c_str(), "%15s %u %c", verb, &number, &tail) == 2;
    const bool plug = parsed && std::strcmp(verb, "plug") == 0;
    const bool unplug = parsed && std::strcmp(verb, "unplug") == 0;
    if ((!plug && !unplug) || number < 1 || number > m_radios.size()) {
        std::fprintf(stderr,
                     "quorvane-usb-radio: control: \"%s\" is not plug N or unplug N (1 to %zu)\n",
                     line.c_str(), m_radios.size());
        return;
    }
    EmulatedUsbRadio& radio = *m_radios[number - 1];
    if (unplug) {
        radio.PullOut();
        return;
    }
    // Plugging in by hand replaces an arrival still due, so PlugArrivals does not plug the same
    // radio in again.
    m_arrivals[number - 1] = Clock::time_point::max();
    std::string error;
    if (!radio.Replug(&error))
        std::fprintf(stderr, "quorvane-usb-radio: radio %u: %s\n", number, error.c_str());
}
