#include "StopSignal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Lock-free atomics and write() are what a signal handler may touch.
std::atomic<bool> g_requested{false};
std::atomic<int> g_signals{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
int g_wake[2] = {-1, -1};

std::mutex g_mutex; // guards what follows
StopSignal* g_listener = nullptr;
std::function<void()>* g_onStop = nullptr;
bool g_listenerWoken = false;
std::vector<StopSignal::ExitHook*> g_hooks;

void OnSignal(int) {
    const int saved = errno;
    g_requested = true;
    // A hook that hangs must not keep the program from ending.
    if (g_signals.fetch_add(1) >= 2)
        std::_Exit(130);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
}

[[noreturn]] void EndProgram() {
    for (auto hook = g_hooks.rbegin(); hook != g_hooks.rend(); ++hook) {
        if ((*hook)->run)
            (*hook)->run();
    }
    std::fflush(stdout);
    std::fputs("quorvane-cli: stopped\n", stderr);
    std::fflush(stderr);
    std::_Exit(130);
}

void Watch() {
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(g_wake[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::unique_lock lock(g_mutex);
        if (!g_listener || g_listenerWoken)
            EndProgram();
        g_listenerWoken = true;
        if (g_onStop && *g_onStop)
            (*g_onStop)();
    }
}

} // namespace

void StopSignal::Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(g_wake, O_CLOEXEC) != 0)
            return; // the default action stays: a signal ends the program at once
        std::thread(Watch).detach();
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

StopSignal::StopSignal(std::function<void()> onStop) {
    const std::lock_guard lock(g_mutex);
    m_onStop = std::move(onStop);
    m_previous = g_listener;
    m_previousOnStop = g_onStop;
    g_listener = this;
    g_onStop = &m_onStop;
    // A signal that came before this command listened has ended the program or is about to.
    if (!g_listenerWoken) {
        g_requested = false;
        g_signals = 0;
    }
}

StopSignal::~StopSignal() {
    const std::lock_guard lock(g_mutex);
    g_listener = m_previous;
    g_onStop = m_previousOnStop;
}

bool StopSignal::Requested() {
    return g_requested.load();
}

StopSignal::ExitHook::ExitHook(std::function<void()> f) : run(std::move(f)) {
    const std::lock_guard lock(g_mutex);
    g_hooks.push_back(this);
}

StopSignal::ExitHook::~ExitHook() {
    const std::lock_guard lock(g_mutex);
    g_hooks.erase(std::find(g_hooks.begin(), g_hooks.end(), this));
}
