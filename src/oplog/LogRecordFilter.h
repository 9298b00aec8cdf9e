#pragma once

#include "LogTable.h"
#include "catalogue/RowFilter.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The operation log refresh filters: the real-time-clock time within an inclusive range, then
// the operation status text, compared exactly as the list shows it (so a log read under one
// language file finds none of its statuses under the other). A filter that is not set is not
// applied.
struct LogRecordFilter {
    std::optional<TimeNameRange> rtcTime;
    std::optional<QString> status;
};

// Indices of the records that pass, in list order; std::nullopt when stopRequested answered
// true (it is asked before every record of every filter pass).
std::optional<std::vector<uint32_t>>
ApplyLogRecordFilter(const LogTable& records, const LogRecordFilter& filter,
                     const std::function<bool()>& stopRequested = {});
