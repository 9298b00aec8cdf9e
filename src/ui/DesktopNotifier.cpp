#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool DesktopNotifier::Finished(const QWidget* window, const QString& summary, const QString& body) {
    if (!m_started.isValid())
        return false;
    const qint64 elapsed = m_started.elapsed();
    m_started.invalidate();
    const bool active = window && window->window()->isActiveWindow();
    return ShouldNotify(active, elapsed) && Notify(summary, body);
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry's name lets the service show the program's icon and group its messages.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.quorvane.quorvane")}};
    call << QStringLiteral("Quorvane") << uint(0) << QStringLiteral("quorvane") << summary << body
         << QStringList() << hints << int(-1);
    // Sent without waiting: a missing or slow service must not hold the window.
    return m_bus.send(call);
}
