#include "DialogUnits.h"

#include "ControlTemplate.h"

#include <QFontMetrics>

DialogUnits::DialogUnits(const QWidget* widget) {
    const QFontMetrics metrics(widget->font());
    // The average width of the 52 Latin letters, as the template units are defined.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = qMax(1, (width / 26 + 1) / 2);
    m_baseY = qMax(1, metrics.height());
}

void DialogUnits::Place(QWidget* control, int id, int x, int y, int w, int h) const {
    TagControl(control, id);
    control->setGeometry(Rect(x, y, w, h));
}
