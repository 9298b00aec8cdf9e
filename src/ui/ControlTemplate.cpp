#include "ControlTemplate.h"

#include "DialogUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTimeEdit>

QWidget* CreateTemplateControl(const ControlTemplate& c, QWidget* parent) {
    using Kind = ControlTemplate::Kind;
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    int height = c.h;
    switch (c.kind) {
    case Kind::Group:
        w = new QGroupBox(text, parent);
        break;
    case Kind::Button: {
        auto* b = new QPushButton(text, parent);
        b->setAutoDefault(false);
        w = b;
        break;
    }
    case Kind::Label:
        w = new QLabel(text, parent);
        break;
    case Kind::ReadOnlyEdit: {
        auto* e = new QLineEdit(parent);
        e->setReadOnly(true);
        w = e;
        break;
    }
    case Kind::DigitsEdit: {
        auto* e = new QLineEdit(parent);
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        w = e;
        break;
    }
    case Kind::Check:
        w = new QCheckBox(text, parent);
        break;
    case Kind::Date: {
        auto* d = new QDateEdit(QDate::currentDate(), parent);
        d->setCalendarPopup(true);
        w = d;
        break;
    }
    case Kind::Time: {
        auto* t = new QTimeEdit(QTime::currentTime(), parent);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        w = t;
        break;
    }
    case Kind::Combo:
        w = new QComboBox(parent);
        height = 12;
        break;
    case Kind::List: {
        auto* view = new QTableView(parent);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setShowGrid(true);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        view->setWordWrap(false);
        view->setFrameShadow(QFrame::Sunken);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        w = view;
        break;
    }
    }
    DialogUnits(parent).Place(w, c.id, c.x, c.y, c.w, height);
    return w;
}
