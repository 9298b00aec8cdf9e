#pragma once

#include <QString>
#include <utility>

class QWidget;

// The earliest and latest 14-digit time name (20YYMMDDhhmmss) in a column of a list; both
// empty when the column holds none.
template <typename Table> std::pair<QString, QString> TimeSpan(const Table& rows, int column) {
    QString first, last;
    for (size_t r = 0; r < rows.Size(); ++r) {
        const auto text = rows.Text(r, column);
        if (text.size() != 14)
            continue;
        if (first.isEmpty() || text < first)
            first = text.toString();
        if (last.isEmpty() || text > last)
            last = text.toString();
    }
    return {first, last};
}

// Sets a time filter's start and end pickers (date and time of each) to a span of time names,
// so the filter starts by keeping every row; pickers stay as they are for a name that is no
// time.
void SetTimeRange(QWidget* startDate, QWidget* startTime, QWidget* endDate, QWidget* endTime,
                  const std::pair<QString, QString>& span);
