/*
 * Checks which finished work earns a desktop notification and what then arrives at the session
 * bus's notification service. The delivery test starts a private dbus-daemon and connects to it
 * twice: one connection exports a service object that records Notify calls, the other belongs to
 * the notifier. The service must own its name before the notifier sends, and the event loop must
 * run before the recorded calls can be read.
 */
#include "ui/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The desktop's notification service, as a session bus peer: it keeps what it was asked to show.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Shown> shown;

  public slots:
    // The parameter types and their order form the D-Bus signature that callers must match, so the
    // ignored ones have to stay. The returned id is the new count: 1 for the first call, never the
    // 0 the protocol rules out.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        (void)replaces, (void)actions, (void)timeout;
        shown.append({app, icon, summary, body, hints});
        return uint(shown.size());
    }
};

// A session bus of the test's own (dbus-daemon), so nothing reaches the user's desktop.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        // --nofork keeps the daemon as this object's own child, so the destructor's kill reaches
        // it; its first output line is the address.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        // Each wait is bounded, and if either fails the address stays empty, which the test
        // asserts on.
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// Gives up silently after five seconds, so callers must check the condition again afterwards.
void WaitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

TEST(DesktopNotifier, OnlyLongWorkThatEndsBehindOtherWindowsIsWorthANotification) {
    // The limit is inclusive: exactly kLongWorkMs counts as long, one millisecond less does not.
    const struct {
        bool active;
        qint64 elapsedMs;
        bool notify;
    } cases[] = {
        {false, DesktopNotifier::kLongWorkMs, true},
        {false, DesktopNotifier::kLongWorkMs - 1, false}, // the user is still looking
        {true, 10 * DesktopNotifier::kLongWorkMs, false}, // the window's own box says it
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopNotifier::ShouldNotify(c.active, c.elapsedMs), c.notify)
            << c.active << " " << c.elapsedMs;
}

TEST(DesktopNotifier, SendsTheSummaryAndBodyToTheNotificationServiceOfTheSessionBus) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
    QDBusConnection serviceSide = QDBusConnection::connectToBus(bus.address, QStringLiteral("svc"));
    ASSERT_TRUE(serviceSide.isConnected());
    NotificationService service;
    ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           &service, QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so a caller that finds the service also
    // finds the object.
    ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.Notifications")));

    QDBusConnection programSide = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    DesktopNotifier notifier(programSide);
    // A window that is not in front (an offscreen window is never the active one).
    QWidget window;
    window.show();
    notifier.Start();
    EXPECT_FALSE(notifier.Finished(&window, QStringLiteral("short"), QStringLiteral("work")))
        << "work that ended at once";
    EXPECT_TRUE(notifier.Notify(QStringLiteral("Export finished"),
                                QStringLiteral("12 recordings, 3 days, in /home/u/Quorvane/2001")));
    WaitFor([&] { return !service.shown.isEmpty(); });
    // Exactly one call also proves that the refused Finished above sent nothing.
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].app, "Quorvane");
    EXPECT_EQ(service.shown[0].icon, "quorvane");
    EXPECT_EQ(service.shown[0].summary, "Export finished");
    EXPECT_EQ(service.shown[0].body, "12 recordings, 3 days, in /home/u/Quorvane/2001");
    EXPECT_EQ(service.shown[0].hints.value("desktop-entry").toString(), "org.quorvane.quorvane");

    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    QDBusConnection::disconnectFromBus(QStringLiteral("svc"));
}

TEST(DesktopNotifier, WithoutASessionBusNothingIsSentAndNothingWaits) {
    // No socket exists at this path, so the connection object is made but not connected, and
    // Notify must report false.
    DesktopNotifier notifier(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
    EXPECT_FALSE(notifier.Notify(QStringLiteral("a"), QStringLiteral("b")));
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

#include "DesktopNotifierTest.moc"
