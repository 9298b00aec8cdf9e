#include "TemplateLayout.h"

#include "app/LoadLanguage.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Inside a group box: its frame already sets the controls apart from the edge, and the pixels
// the style's wider margin would take are what a 1024-pixel screen lacks for whole texts.
constexpr int kGroupMargin = 5;

template <typename Layout> Layout* InGroup(QWidget* group) {
    auto* layout = new Layout(static_cast<QGroupBox*>(group));
    layout->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
    return layout;
}

} // namespace

QVBoxLayout* TemplateLayout::Column(int group, std::initializer_list<int> ids) const {
    auto* layout = InGroup<QVBoxLayout>(Control(group));
    for (int id : ids)
        layout->addWidget(Control(id));
    layout->addStretch(1);
    return layout;
}

QGridLayout* TemplateLayout::Grid(int group) const {
    return InGroup<QGridLayout>(Control(group));
}

QGridLayout* TemplateLayout::RadioInformation(int group, std::initializer_list<int> labels,
                                              std::initializer_list<int> fields) const {
    QGridLayout* grid = Grid(group);
    int row = 0;
    for (auto label = labels.begin(), field = fields.begin();
         label != labels.end() && field != fields.end(); ++label, ++field, ++row) {
        grid->addWidget(Control(*label), row, 0);
        grid->addWidget(Control(*field), row, 1);
        Buddy(*label, *field);
        // A value longer than its box (a dPMR device ID of 24 digits on a small screen) is
        // whole in its tooltip, and shows from its start, where it begins to differ.
        if (auto* edit = qobject_cast<QLineEdit*>(Control(*field)))
            QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
                edit->setToolTip(text);
                edit->setCursorPosition(0);
            });
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    // Given room, the group grows, and its fields with it up to a dPMR device ID (24 digits);
    // the labels keep their width.
    Control(group)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (int id : labels)
        Control(id)->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    for (int id : fields) {
        QWidget* field = Control(id);
        const int whole = field->fontMetrics().horizontalAdvance(QString(24, u'0')) + 16;
        field->setMaximumWidth(std::max(field->minimumWidth(), whole));
    }
    return grid;
}

QGridLayout* TemplateLayout::Lists(int selectFolders, int selectRecords, int progressText,
                                   int progressStop, int folderList, int recordList) const {
    auto* grid = new QGridLayout;
    grid->addWidget(Control(selectFolders), 0, 0);
    grid->addWidget(Control(selectRecords), 0, 1);
    // The progress row spans both lists, so a long progress text is never cut at the folder
    // list's edge; it shows only while the select-all boxes are hidden.
    auto* progress = new QHBoxLayout;
    progress->addWidget(Control(progressText), 1);
    progress->addWidget(Control(progressStop));
    grid->addLayout(progress, 0, 0, 1, 2);
    grid->addWidget(Control(folderList), 1, 0);
    grid->addWidget(Control(recordList), 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    return grid;
}

void TemplateLayout::TimeRange(QGridLayout* grid, int check, std::initializer_list<int> start,
                               std::initializer_list<int> end,
                               std::initializer_list<int> buttons) const {
    grid->addWidget(Control(check), 0, 0, 1, 3);
    int column = 0;
    for (int id : start)
        grid->addWidget(Control(id), 1, column++);
    column = 0;
    for (int id : end)
        grid->addWidget(Control(id), 2, column++);
    auto* row = new QHBoxLayout;
    for (int id : buttons)
        row->addWidget(Control(id));
    row->addStretch(1);
    grid->addLayout(row, 3, 0, 1, 3);
    grid->setColumnMinimumWidth(3, 8);
    grid->setHorizontalSpacing(4);
    grid->setRowStretch(4, 1);
    Buddy(*start.begin(), *(start.begin() + 1));
    Buddy(*end.begin(), *(end.begin() + 1));
    // The date and the time of a bound share its label, which names neither alone: a screen
    // reader would read the same name twice. Each gets its own.
    auto name = [this](std::initializer_list<int> bound, const char* dateKey, const char* timeKey) {
        if (bound.size() < 3)
            return;
        Control(*(bound.begin() + 1))
            ->setAccessibleName(theLanguage.GetString(QLatin1String(dateKey)));
        Control(*(bound.begin() + 2))
            ->setAccessibleName(theLanguage.GetString(QLatin1String(timeKey)));
    };
    name(start, "IDS_ACCESS_STARTDATE", "IDS_ACCESS_STARTTIME");
    name(end, "IDS_ACCESS_ENDDATE", "IDS_ACCESS_ENDTIME");
}

void TemplateLayout::Buddy(int label, int field) const {
    static_cast<QLabel*>(Control(label))->setBuddy(Control(field));
}

QString TemplateLayout::NameText(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    return text.trimmed();
}

void TemplateLayout::NameFields(const QWidget* page) {
    for (const QLabel* label : page->findChildren<QLabel*>())
        if (QWidget* field = label->buddy(); field && field->accessibleName().isEmpty())
            field->setAccessibleName(NameText(label->text()));
}

void TemplateLayout::NameAfter(int field, int namer) const {
    const QWidget* source = Control(namer);
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(source))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(source))
        text = button->text();
    else if (const auto* group = qobject_cast<const QGroupBox*>(source))
        text = group->title();
    Control(field)->setAccessibleName(NameText(text));
}

void TemplateLayout::TabOrder(std::initializer_list<int> ids) const {
    QWidget* previous = nullptr;
    for (int id : ids) {
        QWidget* w = Control(id);
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

void FitListToColumn(QWidget* list) {
    auto* view = static_cast<QTableView*>(list);
    const int frame = 2 * view->frameWidth();
    const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setFixedWidth(view->columnWidth(0) + bar + frame + 2);
}

QVBoxLayout* PageLayout(QWidget* page, QBoxLayout*& groups) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 14, 14);
    groups = new QHBoxLayout;
    groups->setSpacing(4); // the four groups fill a 1024-pixel screen; every pixel counts
    layout->addLayout(groups);
    return layout;
}

QSize FirstWindowSize(const QWidget* window, QSize designed) {
    const QSize needed = window->minimumSizeHint();
    QSize size = designed.expandedTo(needed);
    const QScreen* screen = window->screen();
    if (!screen)
        return size;
    // The frame is not known before the window is shown; a title bar and a border of the
    // style's size stand for it.
    const QStyle* style = window->style();
    const int border = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const QSize room = screen->availableSize() - QSize(border, border + titleBar);
    return size.boundedTo(room);
}
