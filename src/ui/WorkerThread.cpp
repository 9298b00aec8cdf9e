#include "WorkerThread.h"

#include <QCoreApplication>
#include <QThread>

void WorkerThread::Start(std::function<void()> body) {
    Wait();
    m_running = true;
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        m_taskState = 0;
        m_running = false;
    });
}

void WorkerThread::Wait() {
    while (m_running.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (m_thread.joinable())
        m_thread.join();
}
