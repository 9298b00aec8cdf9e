#pragma once

#include "ui/Prompter.h"
#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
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
    QString GetSaveFileName(const QString&, const QString&, const QString& = {}) override {
        return {};
    }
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

// This thread's time on a core and time spent ready to run but waiting for one, in ms.
struct ThreadTimes {
    double cpuMs = 0, waitMs = 0;
    static ThreadTimes Now() {
        ThreadTimes t;
        if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2)
                t = {double(run) / 1e6, double(wait) / 1e6};
            std::fclose(f);
        }
        return t;
    }
};

// How the event loop answered while RunUntil ran.
struct EventLoopLag {
    qint64 worstMs = 0;     // the longest gap between two ticks
    double worstCpuMs = 0;  // within that gap: the window thread's time on a core
    double worstWaitMs = 0; // and its time ready to run while no core was free
    int over100Ms = 0;      // gaps longer than 100 ms
};

// Runs the event loop until done() holds; returns the longest gap between two ticks of a 10 ms
// timer, which is how long the window could not answer. The loop sleeps while nothing is due, as
// the application's does, so it takes no core away from the work it watches. A gap mostly spent
// waiting for a core comes from the machine's load, not from the window's own work.
inline qint64 RunUntil(const std::function<bool()>& done, EventLoopLag* lag = nullptr) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    EventLoopLag seen;
    ThreadTimes atTick = ThreadTimes::Now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        const ThreadTimes now = ThreadTimes::Now();
        if (gap > seen.worstMs) {
            seen.worstMs = gap;
            seen.worstCpuMs = now.cpuMs - atTick.cpuMs;
            seen.worstWaitMs = now.waitMs - atTick.waitMs;
        }
        seen.over100Ms += gap > 100 ? 1 : 0;
        atTick = now;
    });
    tick.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (lag)
        *lag = seen;
    return seen.worstMs;
}
