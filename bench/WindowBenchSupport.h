#pragma once

#include "ui/Prompter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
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
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Runs the event loop until done() holds; returns the longest gap between two ticks of a 10 ms
// timer, which is how long the window could not answer. The loop sleeps while nothing is due, as
// the application's does, so it takes no core away from the work it watches.
inline qint64 RunUntil(const std::function<bool()>& done) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 worst = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { worst = std::max(worst, sinceTick.restart()); });
    tick.start(10);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return worst;
}
