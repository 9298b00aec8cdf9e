/*
 * Holds each ioctl result in a queue until its due time, when one worker thread hands it to the
 * waiting client. Add and the destructor change the queue or the quit flag under the mutex, then
 * wake the worker to look again.
 */
#include "LateCompletion.h"

#include <umockdev.h>

LateCompletion::LateCompletion() : m_thread([this] { Run(); }) {}

LateCompletion::~LateCompletion() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LateCompletion::Add(UMockdevIoctlClient* client, long result, int error,
                         std::chrono::microseconds delay) {
    // The queue holds its own reference, so the client outlives the delay; Run drops it after
    // completing.
    g_object_ref(client);
    {
        std::lock_guard lock(m_mutex);
        m_due.push_back({client, result, error, std::chrono::steady_clock::now() + delay});
    }
    m_changed.notify_all();
}

void LateCompletion::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_due.empty()) {
            if (m_quit)
                return;
            m_changed.wait(lock);
            continue;
        }
        const Due next = m_due.front();
        // Once quitting, the due time no longer counts, and the queue drains at once.
        if (!m_quit && std::chrono::steady_clock::now() < next.at) {
            m_changed.wait_until(lock, next.at);
            continue;
        }
        m_due.pop_front();
        // Unlocked during the completion, so Add can queue more meanwhile.
        lock.unlock();
        // The test bed takes a completion from any thread.
        umockdev_ioctl_client_complete(next.client, next.result, next.error);
        g_object_unref(next.client);
        lock.lock();
    }
}
