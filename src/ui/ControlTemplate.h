#pragma once

class QWidget;

// One control of a dialog template: its id, kind, built-in text and designed position in dialog
// units (which places it among the others; the window's layouts give it its size).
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

// Creates the control of a template entry as a child of parent, tagged with its id. Buttons never
// become the default button.
QWidget* CreateTemplateControl(const ControlTemplate& c, QWidget* parent);

// Tags a control with its numeric id (property "ctrlId", object name "ctrl<id>"), by which the
// language files translate it and tests find it.
void TagControl(QWidget* control, int id);
