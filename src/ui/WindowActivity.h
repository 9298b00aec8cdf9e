#pragma once

#include "WorkerThread.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class Prompter;

// What a window needs to run its activities, the same in both windows: the task state
// (m_nTaskState: which activity runs, TASK_IDLE when none), the one worker thread, the way
// results reach the window's thread, and the close protocol.
//
// A command claims the state with Begin and starts its body with Start; the body polls the
// state and ends when it finds TASK_IDLE, which Stop (the stop buttons, disconnecting, closing)
// stores; the state goes back to idle when the body returns. Workers never touch a widget: they
// Post to the window. Waiting for a worker keeps the window's events flowing, because a worker
// may itself be waiting for the window's thread (a prompt, rows it posted).
class WindowActivity {
  public:
    static constexpr int TASK_IDLE = 0;
    // The activities the operator is asked about before they are stopped: task state and the
    // language key of the activity's name. An activity not named here is stopped unasked.
    using Names = std::vector<std::pair<int, const char*>>;

    WindowActivity(QObject* window, Prompter& prompter, Names names)
        : m_window(window), m_prompter(prompter), m_names(std::move(names)) {}
    ~WindowActivity() { Wait(); }
    WindowActivity(const WindowActivity&) = delete;
    WindowActivity& operator=(const WindowActivity&) = delete;

    std::atomic<int>& TaskState() { return m_nTaskState; }
    int State() const { return m_nTaskState.load(); }
    bool StopRequested() const { return m_nTaskState.load() == TASK_IDLE; }
    bool Running() const { return m_worker.Running(); }
    bool Closing() const { return m_bClosing; }

    // Claims the task state for an activity: false when another runs or the window closes. A
    // worker that was told to stop but has not ended yet is waited for first, and what it posted
    // is carried out, so its end can neither clear the new state nor land after it.
    bool Begin(int state);
    // The same wait without claiming: true when the window may start something of its own
    // that sets the state itself (a playback, a conversion) or reads what the last one posted.
    bool Settle() { return Begin(TASK_IDLE); }
    // Runs body on the worker thread (after the last worker has ended); the state goes back to
    // idle when it returns, and then ended, when given, runs on the window's thread.
    void Start(std::function<void()> body, std::function<void()> ended = {});
    // Asks the running activity to stop; returns the state it had.
    int Stop() { return m_nTaskState.exchange(TASK_IDLE); }
    // Stops the activity only when it is this one; true when it was.
    bool Stop(int state);
    // Runs f on the window's thread (from a worker), after everything posted before.
    void Post(std::function<void()> f);
    // Waits for the worker while the window's events flow, then carries out what it posted.
    void Wait();
    // One exchange with the radio that the window's thread needs done before it goes on (the
    // end command of a disconnect or a close): on the worker, under state, which keeps the
    // other commands off, while the window's events flow; a slow radio never freezes the window.
    void RunAndWait(int state, std::function<void()> body);

    // The name of the running activity the operator would be asked about; empty when none.
    QString RunningName() const;
    // True when nothing named runs or the operator agrees to stop it; questionKey's text takes
    // the activity's name as %1.
    bool MayStop(const char* questionKey);
    // The close protocol, once: asks before stopping a named activity (questionKey, the name as
    // %1), then stops what runs and waits for it. False when the window stays (already closing,
    // or the operator said no).
    bool Close(const char* questionKey = "IDS_PROMPT_CLOSEBUSY");

  private:
    QObject* m_window;
    Prompter& m_prompter;
    const Names m_names;
    std::atomic<int> m_nTaskState{TASK_IDLE};
    WorkerThread m_worker{m_nTaskState};
    bool m_bClosing = false;
};
