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
    if (type == NavigationTypeLinkClicked && isMainFrame) {
        OpenOutside(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType) {
    return new ForwardingPage(profile(), this);
}
