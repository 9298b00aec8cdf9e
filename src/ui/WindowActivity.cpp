#include "WindowActivity.h"

#include <QCoreApplication>

bool WindowActivity::Begin(int state) {
    if (m_nTaskState != TASK_IDLE || m_bClosing)
        return false;
    Wait();
    // Something may have started, or the window closed, while the stopped worker was ending.
    if (m_nTaskState != TASK_IDLE || m_bClosing)
        return false;
    m_nTaskState = state;
    return true;
}

void WindowActivity::Start(std::function<void()> body) {
    m_worker.Start(std::move(body));
}

bool WindowActivity::Stop(int state) {
    int expected = state;
    return m_nTaskState.compare_exchange_strong(expected, TASK_IDLE);
}

void WindowActivity::Post(std::function<void()> f) {
    QMetaObject::invokeMethod(m_window, std::move(f), Qt::QueuedConnection);
}

void WindowActivity::Wait() {
    m_worker.Wait();
    // What the worker posted in its last moments is carried out now, so whoever waited sees
    // every row it produced.
    QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
}

bool WindowActivity::Close() {
    if (m_bClosing)
        return false;
    m_bClosing = true;
    m_nTaskState = TASK_IDLE;
    Wait();
    return true;
}
