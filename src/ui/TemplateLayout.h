#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QVBoxLayout;

// Lays out the controls of a dialog template in Qt layouts: the template gives the controls,
// their grouping and their order; the layouts give them the room their texts need in the
// language and font in use, so nothing is cut and nothing lies beyond a small screen's edge.
class TemplateLayout {
  public:
    using Lookup = std::function<QWidget*(int id)>;
    explicit TemplateLayout(Lookup control) : m_control(std::move(control)) {}

    QWidget* Control(int id) const { return m_control(id); }
    // A group box holding its controls in one column, in the given order; the free room goes
    // below them.
    QVBoxLayout* Column(int group, std::initializer_list<int> ids) const;
    // A group box with a grid of its own; the caller fills it.
    QGridLayout* Grid(int group) const;
    // The radio information: five labels, each beside its read-only field (and its buddy, so
    // the field carries the label's text as its accessible name).
    QGridLayout* RadioInformation(int group, std::initializer_list<int> labels,
                                  std::initializer_list<int> fields) const;
    // The select-all boxes above the folder and record lists, the progress text and its stop
    // button in their place while an activity runs, and the two lists, which take every pixel
    // the window has to spare (the record list the width, both the height).
    QGridLayout* Lists(int selectFolders, int selectRecords, int progressText, int progressStop,
                       int folderList, int recordList) const;
    // The time filter in columns 0 to 2 of a filter grid: its check box, a row of label, date
    // and time for each bound, and the refresh buttons below; column 3 keeps it apart from
    // what the caller puts further right. The date and time of each bound get names of their
    // own ("Start date", "Start time").
    void TimeRange(QGridLayout* grid, int check, std::initializer_list<int> start,
                   std::initializer_list<int> end, std::initializer_list<int> buttons) const;
    // Ties a label to the control it names (the keyboard mnemonic goes there).
    void Buddy(int label, int field) const;
    // Names every labelled control on a page after its label, for screen readers; after the
    // texts are translated. A control already named keeps its name.
    static void NameFields(const QWidget* page);
    // Names a control after the text of another (a check box, a group) that says what it holds.
    void NameAfter(int field, int namer) const;
    // The order in which Tab visits the controls.
    void TabOrder(std::initializer_list<int> ids) const;

    // A control's text as a name: without mnemonic marks and the colon that ends a label.
    static QString NameText(QString text);

  private:
    Lookup m_control;
};

// A list of one column as wide as that column and its scroll bar: the folder list keeps its
// width while the record list takes the rest.
void FitListToColumn(QWidget* list);

// The page layout of a window: the groups in a row at the top (they keep their size; a larger
// window gives its room to the lists), the lists below; margins as designed, 15 pixels at the
// right and bottom edge that the lists reach (their last pixel 15 from the page edge).
QVBoxLayout* PageLayout(QWidget* page, QBoxLayout*& groups);

// A window's first size: what its layout needs, grown towards the size designed, but no larger
// than the screen it opens on can show, frame and title bar included.
QSize FirstWindowSize(const QWidget* window, QSize designed);
