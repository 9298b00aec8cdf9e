#pragma once

#include <QStringList>
#include <vector>

class QTableView;

// One column of a list as designed: its width in pixels for a 6-pixel average character, the
// widest texts its cells can show in the language in use (none for free text, which keeps the
// designed width), and whether its cells carry the row's check box.
struct ListColumnDesign {
    int designedWidth;
    QStringList samples;
    bool checkBox = false;
};

// Sizes a list's columns: each is as wide as designed (scaled to the font in use), or as its
// title and the widest text it can show need, whichever is wider, so no title or cell is cut in
// any language.
void SizeListColumns(QTableView* view, const QStringList& titles,
                     const std::vector<ListColumnDesign>& columns, int designScalePercent);

// The main window's record list, the operation log window's record list and either window's
// folder list, with the texts of the language in use.
void SizeRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent);
void SizeLogRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent);
void SizeFolderListColumn(QTableView* view, const QString& title, int designScalePercent);
