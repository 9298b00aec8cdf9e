#pragma once

#include "RecordTable.h"
#include "RowFilter.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The five record filters of the refresh. A filter that is not set is not applied. Every
// comparison is exact: identifiers must be typed as the list writes them (eight digits with
// leading zeros for DMR), and the time bounds are inclusive.
struct RecordFilter {
    using TimeRange = TimeNameRange;
    std::optional<TimeRange> time;
    std::optional<QString> direction;
    std::optional<QString> callType;
    std::optional<QString> destinationId;
    std::optional<QString> sourceId;
};

// Indices of the records that pass every filter, in record order; std::nullopt when
// stopRequested answered true (it is asked before every record of every filter pass).
std::optional<std::vector<uint32_t>>
ApplyRecordFilter(const RecordTable& records, const RecordFilter& filter,
                  const std::function<bool()>& stopRequested = {});
