#include "CliInterrupt.h"

#include <atomic>

namespace {

// A lock-free atomic store is all a signal handler may safely do here.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
    g_requested = true;
}

} // namespace

CliInterrupt::CliInterrupt() {
    g_requested = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
}

CliInterrupt::~CliInterrupt() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

bool CliInterrupt::Requested() {
    return g_requested.load();
}
