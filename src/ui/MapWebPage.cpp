#include "MapWebPage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// How long after the operator's click or key press a navigation still counts as theirs. The
// engine reports a script's navigations as followed links too, so only this tells them apart.
constexpr qint64 kInputValidMs = 1000;

// Receives the address a page meant for a new window, hands it on and goes away.
class ForwardingPage : public QWebEnginePage {
  public:
    ForwardingPage(QWebEngineProfile* profile, MapWebPage* map)
        : QWebEnginePage(profile, map), m_map(map) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        m_map->OpenForOperator(url);
        deleteLater();
        return false;
    }

  private:
    MapWebPage* m_map;
};

} // namespace

MapWebPage::MapWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // A window opens only from the operator's click; a script that opens them would otherwise
    // start the desktop's browser as often as it likes.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The page comes from the program's resources, which count as local content.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // The view's input goes to a widget the engine makes and replaces as it likes.
    qApp->installEventFilter(this);
}

bool MapWebPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* view = QWebEngineView::forPage(this);
        if (widget && view && (widget == view || view->isAncestorOf(widget)))
            m_sinceInput.start();
    }
    return false;
}

bool MapWebPage::OpenForOperator(const QUrl& url) {
    // Only web addresses leave the program; anything else a page might name stays unopened.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    if (!m_sinceInput.isValid() || m_sinceInput.elapsed() > kInputValidMs)
        return false;
    m_sinceInput.invalidate();
    QDesktopServices::openUrl(url);
    return true;
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The map service may use frames of its own; the page itself stays the program's.
    if (!isMainFrame || url.scheme() == QLatin1String("qrc"))
        return true;
    const bool opened = type == NavigationTypeLinkClicked && OpenForOperator(url);
    emit NavigationRefused(url, opened);
    return false;
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    return new ForwardingPage(profile(), this);
}
