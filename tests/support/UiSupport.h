#pragma once

#include "ui/QuorvaneDlg.h"

#include <QApplication>
#include <QElapsedTimer>

// Runs the event loop until the window's worker has ended and everything it posted is shown.
inline void Settle(CQuorvaneDlg& dlg) {
    QElapsedTimer timer;
    timer.start();
    while ((dlg.IsWorkerRunning() || dlg.TaskState() != CQuorvaneDlg::TASK_IDLE) &&
           timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    dlg.WaitForWorker();
    QApplication::processEvents();
}
