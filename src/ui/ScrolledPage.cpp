#include "ScrolledPage.h"

#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

ScrolledPage::ScrolledPage(QWidget* window) : m_area(new QScrollArea(window)) {
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setWidget(this);
}

void ScrolledPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onResize)
        onResize(event->size());
}

QSize FitToScreen(const QWidget* window, QSize designed) {
    const QScreen* screen = window->screen();
    if (!screen)
        return designed;
    // The frame is not known before the window is shown; a title bar and a border of the
    // style's size stand for it.
    const QStyle* style = window->style();
    const int border = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const QSize room = screen->availableSize() - QSize(border, border + titleBar);
    return designed.boundedTo(room);
}
