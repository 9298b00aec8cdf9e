#pragma once

#include <QWebEnginePage>

// The GPS window's page: it stays on the map from the program's resources. A link the operator
// follows on the map (the service's logo, the map data's copyright) opens in the desktop's
// browser instead of replacing the map, as does a link the operator clicks that is meant for a
// new window; nothing else leads the page away. The page's scripts (one comes from the map
// service) open no windows of their own and read no local files.
class MapWebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    MapWebPage(QWebEngineProfile* profile, QObject* parent);

  signals:
    // The page was kept from leaving the map for url; opened tells whether the address went to
    // the desktop's browser instead.
    void NavigationRefused(const QUrl& url, bool opened);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
