#include "ControlTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableView>
#include <QTimeEdit>
#include <algorithm>

namespace {

// A list of whole rows that are read, never edited in place.
QTableView* NewList(QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->setWordWrap(false);
    view->setFrameShadow(QFrame::Sunken);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A list takes the room its window has; a few rows are enough when the room is short.
    view->setMinimumSize(120, 4 * view->verticalHeader()->defaultSectionSize());
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return view;
}

} // namespace

QWidget* CreateTemplateControl(const ControlTemplate& c, QWidget* parent) {
    using Kind = ControlTemplate::Kind;
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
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
        // A model name, a serial number or a DMR device ID (prefix, "00" and number) whole.
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 13 + 4);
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
        // Four-digit years in either language, and a calendar that opens on the date shown.
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        // Room for the whole date beside the calendar button, which the style's own size
        // leaves short.
        d->setMinimumWidth(
            std::max(d->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) +
                         d->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16,
                     d->sizeHint().width()));
        w = d;
        break;
    }
    case Kind::Time: {
        auto* t = new QTimeEdit(QTime::currentTime(), parent);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        // The style's own size for the widest time, buttons and frame included.
        t->setMinimumWidth(std::max(t->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) +
                                        t->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4,
                                    t->sizeHint().width()));
        w = t;
        break;
    }
    case Kind::Combo:
        w = new QComboBox(parent);
        break;
    case Kind::List:
        w = NewList(parent);
        break;
    }
    TagControl(w, c.id);
    return w;
}

void TagControl(QWidget* control, int id) {
    control->setProperty("ctrlId", id);
    control->setObjectName(QStringLiteral("ctrl%1").arg(id));
}
