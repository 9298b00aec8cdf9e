#include "FilterGroup.h"

#include <QCheckBox>

namespace FilterGroup {

void EnableTicked(const Lookup& control, std::initializer_list<Filter> filters) {
    for (const Filter& filter : filters) {
        const bool ticked = static_cast<QCheckBox*>(control(filter.check))->isChecked();
        for (int id : filter.values)
            control(id)->setEnabled(ticked);
    }
}

bool EnterRefreshes(const QWidget* window, const QWidget* group, const QWidget* refresh) {
    const QWidget* focus = window->focusWidget();
    return focus && group->isAncestorOf(focus) && refresh->isEnabled();
}

} // namespace FilterGroup
