#pragma once

#include <QWidget>

class QDialog;
class QMenuBar;
class QScrollArea;

// The client area of a window: a page in a frameless scroll area. The page's layout grows with
// the window; below the size its controls need the page keeps that size and the area scrolls,
// so a screen smaller than any the window was made for still reaches every control instead of
// the window refusing to shrink.
class ScrolledPage : public QWidget {
  public:
    explicit ScrolledPage(QWidget* window);
    QScrollArea* Area() const { return m_area; }

    // Makes window a top-level window that can be resized, maximised and closed, whose whole
    // client area (below menuBar, where it has one) is a new page.
    static ScrolledPage* InWindow(QDialog* window, QMenuBar* menuBar = nullptr);
    // Once the page's controls are laid out: the page never gets smaller than they need (a
    // smaller window scrolls it), the window not below 160 x 100 dialog units, and its first
    // size is the one designed (in dialog units) where the screen has room, never beyond the
    // screen. extraHeight: what sits above the page, a menu bar.
    void FitWindow(QSize designedUnits, int extraHeight = 0);

  private:
    QScrollArea* m_area;
};
