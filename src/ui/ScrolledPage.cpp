#include "ScrolledPage.h"

#include "DialogUnits.h"
#include "TemplateLayout.h"

#include <QDialog>
#include <QLayout>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

ScrolledPage::ScrolledPage(QWidget* window) : m_area(new QScrollArea(window)) {
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setWidget(this);
}

ScrolledPage* ScrolledPage::InWindow(QDialog* window, QMenuBar* menuBar) {
    window->setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->setSizeGripEnabled(true);
    auto* page = new ScrolledPage(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (menuBar)
        layout->setMenuBar(menuBar);
    layout->addWidget(page->Area());
    return page;
}

void ScrolledPage::FitWindow(QSize designedUnits, int extraHeight) {
    QWidget* window = m_area->parentWidget();
    setMinimumSize(layout()->minimumSize());
    const DialogUnits du(window);
    window->setMinimumSize(du.X(160), du.Y(100) + extraHeight);
    window->resize(FirstWindowSize(
        window, QSize(du.X(designedUnits.width()), du.Y(designedUnits.height()) + extraHeight)));
}
