#include "ScrolledPage.h"

#include <QScrollArea>

ScrolledPage::ScrolledPage(QWidget* window) : m_area(new QScrollArea(window)) {
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setWidget(this);
}
