#pragma once

#include <QElapsedTimer>
#include <QWebEnginePage>

// The GPS window's page: it stays on the map from the program's resources. A link the operator
// clicks on the map (the service's logo, the map data's copyright) opens in the desktop's
// browser instead of replacing the map, also one meant for a new window; nothing else leads the
// page away. The page's scripts (one comes from the map service) open no windows of their own,
// hand nothing to the desktop and read no local files.
class MapWebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    MapWebPage(QWebEngineProfile* profile, QObject* parent);

    // Opens a web address in the desktop's browser if the operator has just clicked (or pressed
    // a key) in the page's view; one click opens one address.
    bool OpenForOperator(const QUrl& url);

  signals:
    // The page was kept from leaving the map for url; opened tells whether the address went to
    // the desktop's browser instead.
    void NavigationRefused(const QUrl& url, bool opened);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QElapsedTimer m_sinceInput; // invalid until the operator's input, and again once used
};
