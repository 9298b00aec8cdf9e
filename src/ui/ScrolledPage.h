#pragma once

#include <QWidget>

class QScrollArea;

// The client area of a window: a page in a frameless scroll area. The page's layout grows with
// the window; below the size its controls need the page keeps that size and the area scrolls,
// so a screen smaller than any the window was made for still reaches every control instead of
// the window refusing to shrink.
class ScrolledPage : public QWidget {
  public:
    explicit ScrolledPage(QWidget* window);
    QScrollArea* Area() const { return m_area; }

  private:
    QScrollArea* m_area;
};
