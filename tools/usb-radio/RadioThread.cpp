/*
 * Runs posted work one piece at a time on a single thread, in the order of posting, which Post and
 * the destructor wake.
 */
#include "RadioThread.h"

RadioThread::RadioThread() : m_thread([this] { Run(); }) {}

RadioThread::~RadioThread() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_posted.notify_all();
    m_thread.join();
}

void RadioThread::Post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_posted.notify_all();
}

void RadioThread::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return m_quit || !m_work.empty(); });
        // Empty after the wait means quitting, so work already posted is done first.
        if (m_work.empty())
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Unlocked while working, so Post does not wait for a slow transfer.
        lock.unlock();
        work();
        lock.lock();
    }
}
