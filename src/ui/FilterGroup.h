#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>

// The filter group of a record window: what its check boxes switch on, and what Enter does in
// it. The windows differ in their filters, not in how a filter behaves.
namespace FilterGroup {

using Lookup = std::function<QWidget*(int id)>;

// A filter: its check box and the controls that hold its value.
struct Filter {
    int check;
    std::initializer_list<int> values;
};

// Each filter's values can be edited while its check box is ticked, and only then.
void EnableTicked(const Lookup& control, std::initializer_list<Filter> filters);

// True when Enter in the window should refresh the list: the focus is inside the filter group
// and the refresh button is usable. Enter never closes a record window.
bool EnterRefreshes(const QWidget* window, const QWidget* group, const QWidget* refresh);

} // namespace FilterGroup
