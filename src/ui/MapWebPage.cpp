#include "MapWebPage.h"

#include <QDesktopServices>

namespace {

void OpenOutside(const QUrl& url) {
    // Only web addresses leave the program; anything else a page might name stays unopened.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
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

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The map service may use frames of its own; the page itself stays the program's.
    if (!isMainFrame || url.scheme() == QLatin1String("qrc"))
        return true;
    if (type == NavigationTypeLinkClicked)
        OpenOutside(url);
    return false;
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    return new ForwardingPage(profile(), this);
}
