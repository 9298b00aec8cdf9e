/*
 * Answers for two columns of a list from per-row flags and any passing text.
 */
#include "ConvertedMarks.h"

#include <QBrush>
#include <QColor>

QVariant ConvertedMarks::Data(int row, int column, int role) const {
    if (role == Qt::DisplayRole && column == m_convertedColumn) {
        // A passing text covers the flag until Update forgets it.
        if (const QString* passing = m_passing.Find(row))
            return *passing;
        return IsConverted(row) ? m_convertedText : m_notConvertedText;
    }
    if (role == Qt::DisplayRole && column == m_viewColumn)
        return m_viewPathText;
    if (role == Qt::ForegroundRole && column == m_viewColumn)
        return QBrush(IsConverted(row) ? QColor(Qt::black) : QColor(192, 192, 192));
    return {};
}
