#include "TextFit.h"

#include <QWidget>

void FitTexts(const QList<QWidget*>& controls, const QList<QWidget*>& neighbours) {
    for (QWidget* w : controls) {
        const int wanted = w->sizeHint().width();
        if (wanted <= w->width())
            continue;
        const QRect r = w->geometry();
        int limit = wanted;
        for (const QWidget* other : neighbours) {
            const QRect o = other->geometry();
            if (other == w || o.left() <= r.left() || o.bottom() < r.top() || o.top() > r.bottom())
                continue;
            limit = std::min(limit, o.left() - r.left() - 2);
        }
        if (limit > w->width())
            w->resize(limit, w->height());
    }
}
