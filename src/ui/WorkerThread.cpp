#include "WorkerThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

void WorkerThread::Start(std::function<void()> body) {
    Wait();
    // The thread that starts the worker is the one that waits for it.
    m_waiter = QAbstractEventDispatcher::instance();
    m_running = true;
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        m_taskState = 0;
        m_running = false;
        // A Wait asleep in its event loop wakes up (wakeUp is thread-safe, and one that comes
        // before that loop sleeps makes it return at once).
        if (m_waiter)
            m_waiter->wakeUp();
    });
}

void WorkerThread::Wait() {
    // The waiting thread sleeps until an event comes (a prompt or rows the worker posts, a
    // timer, input) or the worker ends; it does not poll.
    while (m_running.load()) {
        if (m_waiter)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(1);
    }
    if (m_thread.joinable())
        m_thread.join();
}
