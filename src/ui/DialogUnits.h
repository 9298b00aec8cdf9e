#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

// Converts dialog-template units to pixels from the font's average character size, as the
// dialog templates were laid out, and places controls tagged with their numeric ids.
class DialogUnits {
  public:
    explicit DialogUnits(const QWidget* widget);
    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
    QSize Size(int w, int h) const { return QSize(X(w), Y(h)); }
    void Place(QWidget* control, int id, int x, int y, int w, int h) const;

  private:
    int m_baseX;
    int m_baseY;
};
