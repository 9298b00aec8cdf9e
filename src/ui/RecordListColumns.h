#pragma once

#include <QStringList>

class QTableView;

// Sizes the record list's columns: each is as wide as designed (pixels for a 6-pixel average
// character, scaled to the font in use), or as its title and the widest text it can show in the
// language in use need, whichever is wider, so no title or cell is cut in any language.
void SizeRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent);
