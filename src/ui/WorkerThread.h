#pragma once

#include <atomic>
#include <functional>
#include <thread>

class QAbstractEventDispatcher;

// The one worker thread of a window. A task sets the window's task state, then starts its
// body here; when the body returns the state goes back to idle (0). Waiting keeps the window's
// events flowing, because a worker may itself be waiting for the window's thread (a message box,
// a file dialog, rows it posted).
class WorkerThread {
  public:
    explicit WorkerThread(std::atomic<int>& taskState) : m_taskState(taskState) {}
    ~WorkerThread() { Wait(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start(std::function<void()> body);
    void Wait();
    bool Running() const { return m_running.load(); }

  private:
    std::atomic<int>& m_taskState;
    std::atomic<bool> m_running{false};
    QAbstractEventDispatcher* m_waiter = nullptr; // the event loop of the thread that waits
    std::thread m_thread;
};
