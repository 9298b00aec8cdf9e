#include "LogRecordFilter.h"

std::optional<std::vector<uint32_t>>
ApplyLogRecordFilter(const LogTable& records, const LogRecordFilter& filter,
                     const std::function<bool()>& stopRequested) {
    std::vector<RowCondition> conditions;
    if (filter.rtcTime)
        conditions.push_back({LogTable::ColRtcTime, filter.rtcTime, {}});
    if (filter.status)
        conditions.push_back({LogTable::ColOperationStatus, std::nullopt, *filter.status});
    return FilterRows(
        records.Size(), [&records](uint32_t r, int column) { return records.Text(r, column); },
        conditions, stopRequested);
}
