#include "RecordFilter.h"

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
