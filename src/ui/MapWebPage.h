#pragma once

#include <QWebEnginePage>

// The GPS window's page: it stays on the map from the program's resources. A link the operator
// follows on the map (the service's logo, the map data's copyright) opens in the desktop's
// browser instead of replacing the map, as does a link meant for a new window; nothing else
// leads the page away.
class MapWebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
