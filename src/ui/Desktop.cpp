#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool QtDesktop::Open(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDesktop::Reveal(const QString& path, std::function<void(bool shown)> done) {
    // Where no file manager answers on the session bus, the folder that holds the file.
    auto showFolder = [folder = QFileInfo(path).absolutePath(), done] {
        done(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting: a file manager that is still being started must not freeze the
    // window. One that takes longer than this is taken as absent; D-Bus's own 25 s would open
    // the folder long after the click, out of nowhere.
    constexpr int kRevealTimeoutMs = 5000;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRevealTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [showFolder, done](QDBusPendingCallWatcher* answer) {
                         if (answer->isError())
                             showFolder();
                         else
                             done(true);
                         answer->deleteLater();
                     });
}
