#pragma once

#include "ui/Prompter.h"
#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <ctime>
#include <functional>

// Answers every dialog the same way and shows no message, so a window runs unattended.
class SilentPrompter : public Prompter {
  public:
    QString path;
    void ShowMessage(const QString&, const QString&, Icon) override {}
    bool AskYesNo(const QString&, const QString&) override { return false; }
    QString GetOpenFileName(const QString&, const QString&, const QString&) override {
        return path;
    }
    QString GetSaveFileName(const QString&, const QString&) override { return {}; }
    bool AskPassword(QString&) override { return false; }
};

// The one application object of the benchmark process, made on first use.
inline void EnsureApplication() {
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        PrepareWebEngine();
        return new QApplication(argc, argv);
    }();
    (void)app;
}

inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// How the event loop answered while RunUntil ran.
struct EventLoopLag {
    qint64 worstMs = 0;    // the longest gap between two ticks
    double worstCpuMs = 0; // CPU time of the window's thread within that gap
    int over100Ms = 0;     // gaps longer than 100 ms
};

// Runs the event loop until done() holds; returns the longest gap between two ticks of a 10 ms
// timer, which is how long the window could not answer. The loop sleeps while nothing is due, as
// the application's does, so it takes no core away from the work it watches. A gap whose CPU
// time is far below its length was spent waiting for a core, not in the window's own work.
inline qint64 RunUntil(const std::function<bool()>& done, EventLoopLag* lag = nullptr) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    EventLoopLag seen;
    double cpuAtTick = ThreadCpuMs();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        const double cpu = ThreadCpuMs();
        if (gap > seen.worstMs) {
            seen.worstMs = gap;
            seen.worstCpuMs = cpu - cpuAtTick;
        }
        seen.over100Ms += gap > 100 ? 1 : 0;
        cpuAtTick = cpu;
    });
    tick.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (lag)
        *lag = seen;
    return seen.worstMs;
}
