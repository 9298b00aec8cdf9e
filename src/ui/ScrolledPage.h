#pragma once

#include <QWidget>
#include <functional>

class QScrollArea;

// The client area of a window whose controls sit at designed positions: a page in a frameless
// scroll area. The page grows with the window (onResize places what stretches); below its
// minimum size it keeps that size and the area scrolls, so a small screen can still reach every
// control instead of the window refusing to shrink.
class ScrolledPage : public QWidget {
  public:
    explicit ScrolledPage(QWidget* window);
    QScrollArea* Area() const { return m_area; }
    std::function<void(QSize)> onResize;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QScrollArea* m_area;
};

// A window's first size: as designed, but no larger than the screen it opens on can show, frame
// and title bar included.
QSize FitToScreen(const QWidget* window, QSize designed);
