#include "CliContext.h"

std::vector<bool> ParseRows(const QString& rowList, int rowCount, QString* error) {
    std::vector<bool> ticked(size_t(rowCount), false);
    for (const QString& part : rowList.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool okFirst = false, okLast = false;
        const int first = ends.value(0).trimmed().toInt(&okFirst);
        const int last = ends.size() == 2 ? ends[1].trimmed().toInt(&okLast) : first;
        if (!okFirst || (ends.size() == 2 && !okLast) || ends.size() > 2 || first < 1 ||
            last < first) {
            *error = QStringLiteral("--rows takes row numbers and ranges such as 1,4-6, not \"%1\"")
                         .arg(rowList);
            return {};
        }
        if (last > rowCount) {
            *error = QStringLiteral("row %1 is not in the catalogue, which has %2 rows")
                         .arg(last)
                         .arg(rowCount);
            return {};
        }
        for (int r = first; r <= last; ++r)
            ticked[size_t(r - 1)] = true;
    }
    return ticked;
}
