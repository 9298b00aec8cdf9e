#pragma once

#include "RadioInfo.h"
#include "RecordTable.h"
#include "RowFilter.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The five record filters of the refresh. A filter that is not set is not applied. Every
// comparison is exact: identifiers are compared with the list's texts (pass typed DMR
// identifiers through TypedIdText first), and the time bounds are inclusive.
struct RecordFilter {
    using TimeRange = TimeNameRange;
    std::optional<TimeRange> time;
    std::optional<QString> direction;
    std::optional<QString> callType;
    std::optional<QString> destinationId;
    std::optional<QString> sourceId;
};

// The identifier text an ID filter compares for what the operator typed. The list writes DMR
// identifiers as eight digits with leading zeros, so a DMR identifier typed with digits only is
// padded to eight ("2001" finds "00002001"); dPMR identifiers and anything else stay as typed.
QString TypedIdText(const QString& typed, RadioInfo::Family family);

// Indices of the records that pass every filter, in record order; std::nullopt when
// stopRequested answered true (it is asked before every record of every filter pass).
std::optional<std::vector<uint32_t>>
ApplyRecordFilter(const RecordTable& records, const RecordFilter& filter,
                  const std::function<bool()>& stopRequested = {});
