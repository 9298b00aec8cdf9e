#pragma once

#include <QList>

class QWidget;

// Widens labels and check boxes whose translated text needs more room than the template gave
// them, up to the next control to their right, so no text is cut in any language.
void FitTexts(const QList<QWidget*>& controls, const QList<QWidget*>& neighbours);
