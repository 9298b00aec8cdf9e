#include "RecordFilter.h"

QString TypedIdText(const QString& typed, RadioInfo::Family family) {
    constexpr qsizetype kDmrIdDigits = 8;
    if (family != RadioInfo::Family::Dmr || typed.isEmpty() || typed.size() >= kDmrIdDigits)
        return typed;
    for (QChar c : typed) {
        if (c < u'0' || c > u'9')
            return typed;
    }
    return typed.rightJustified(kDmrIdDigits, u'0');
}

std::optional<std::vector<uint32_t>> ApplyRecordFilter(const RecordTable& records,
                                                       const RecordFilter& filter,
                                                       const std::function<bool()>& stopRequested) {
    std::vector<RowCondition> conditions;
    if (filter.time)
        conditions.push_back({RecordTable::ColTimeName, filter.time, {}});
    auto equal = [&](const std::optional<QString>& wanted, int column) {
        if (wanted)
            conditions.push_back({column, std::nullopt, *wanted});
    };
    equal(filter.direction, RecordTable::ColDirection);
    equal(filter.callType, RecordTable::ColCallType);
    equal(filter.destinationId, RecordTable::ColDestination);
    equal(filter.sourceId, RecordTable::ColSource);
    return FilterRows(
        records.Size(), [&records](uint32_t r, int column) { return records.Text(r, column); },
        conditions, stopRequested);
}
