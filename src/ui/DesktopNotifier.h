#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QString>

class QWidget;

// Tells the desktop that long work (an export, a conversion, a log read, a docking run) ended
// while its window was not in front, through the freedesktop notification service on the
// session bus. Without a bus or a service nothing is shown and nothing waits: the window's own
// message box says the same.
class DesktopNotifier {
  public:
    // Work shorter than this ends while the user still looks at the window.
    static constexpr qint64 kLongWorkMs = 10'000;

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    // Call when the work starts.
    void Start() { m_started.start(); }
    // Call when it ends: notifies when it ran long and window is not the active window.
    // True when a notification was sent.
    bool Finished(const QWidget* window, const QString& summary, const QString& body);

    static bool ShouldNotify(bool windowActive, qint64 elapsedMs) {
        return !windowActive && elapsedMs >= kLongWorkMs;
    }
    // Sends one notification now; false without a bus.
    bool Notify(const QString& summary, const QString& body);

  private:
    QDBusConnection m_bus;
    QElapsedTimer m_started;
};
