#pragma once

#include <QApplication>
#include <QElapsedTimer>

// Runs the event loop until the window's worker has ended and everything it posted is shown.
// Works for every window with a task state and one worker (idle is 0 in each).
template <typename Window> void Settle(Window& dlg) {
    QElapsedTimer timer;
    timer.start();
    while ((dlg.IsWorkerRunning() || dlg.TaskState() != 0) && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    dlg.WaitForWorker();
    QApplication::processEvents();
}

// Starts the window's connection (it runs on the window's worker) and waits for its end: false
// when it could not start.
template <typename Window> bool ConnectAndSettle(Window& dlg) {
    if (!dlg.ConnectRadio())
        return false;
    Settle(dlg);
    return true;
}
