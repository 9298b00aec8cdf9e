#include "WindowActivity.h"

#include "Prompter.h"
#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"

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

void WindowActivity::Start(std::function<void()> body, std::function<void()> ended) {
    Wait();
    m_worker.Start([this, body = std::move(body), ended = std::move(ended)] {
        body();
        // Idle before the window looks at it, so it offers what now works.
        m_nTaskState = TASK_IDLE;
        if (ended)
            Post(ended);
    });
}

bool WindowActivity::Stop(int state) {
    int expected = state;
    return m_nTaskState.compare_exchange_strong(expected, TASK_IDLE);
}

void WindowActivity::Post(std::function<void()> f) {
    QueuedCall::Post(m_window, std::move(f));
}

void WindowActivity::Wait() {
    m_worker.Wait();
    // What the worker posted in its last moments is carried out now, so whoever waited sees
    // every row it produced.
    QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
}

void WindowActivity::RunAndWait(int state, std::function<void()> body) {
    Wait();
    m_nTaskState = state;
    m_worker.Start(std::move(body));
    Wait();
}

QString WindowActivity::RunningName() const {
    const int state = m_nTaskState.load();
    for (const auto& [named, key] : m_names)
        if (named == state)
            return theLanguage.GetString(QLatin1String(key));
    return {};
}

bool WindowActivity::MayStop(const char* questionKey) {
    const QString activity = RunningName();
    if (activity.isEmpty())
        return true;
    return m_prompter.AskYesNo(theLanguage.GetString(QLatin1String(questionKey)).arg(activity),
                               theLanguage.GetString(QStringLiteral("IDS_PROMPT")));
}

bool WindowActivity::Close(const char* questionKey) {
    if (m_bClosing || !MayStop(questionKey))
        return false;
    m_bClosing = true;
    m_nTaskState = TASK_IDLE;
    Wait();
    return true;
}
