#pragma once

class QWidget;

// One control of a dialog template: its id, kind, built-in text and position in dialog units.
struct ControlTemplate {
    enum class Kind {
        Group,
        Button,
        Label,
        ReadOnlyEdit,
        Check,
        Date,
        Time,
        Combo,
        DigitsEdit,
        List
    };
    int id;
    Kind kind;
    const char* text; // UTF-8 built-in text
    int x, y, w, h;
};

// Creates the control of a template entry as a child of parent, tagged with its id and placed at
// its position (a drop-down list's template height is that of its open list; the closed control
// gets the height of a picker). Buttons never become the default button.
QWidget* CreateTemplateControl(const ControlTemplate& c, QWidget* parent);
