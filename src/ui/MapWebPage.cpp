#include "MapWebPage.h"

#include <QDesktopServices>
#include <QWebEngineSettings>

namespace {

// Whether the address left the program: only web addresses do, anything else a page might name
// stays unopened.
bool OpenOutside(const QUrl& url) {
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

// Receives the address a page meant for a new window, hands it on and goes away.
class ForwardingPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        OpenOutside(url);
        deleteLater();
        return false;
    }
};

} // namespace

MapWebPage::MapWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // A window opens only from the operator's click; a script that opens them would otherwise
    // start the desktop's browser as often as it likes.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The page comes from the program's resources, which count as local content.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The map service may use frames of its own; the page itself stays the program's.
    if (!isMainFrame || url.scheme() == QLatin1String("qrc"))
        return true;
    const bool opened = type == NavigationTypeLinkClicked && OpenOutside(url);
    emit NavigationRefused(url, opened);
    return false;
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    return new ForwardingPage(profile(), this);
}
