#include "RecordFilter.h"

#include <limits>

uint64_t TimeNameValue(QStringView text) {
    uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        const uint64_t digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::numeric_limits<uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::vector<uint32_t>> ApplyRecordFilter(const RecordTable& records,
                                                       const RecordFilter& filter,
                                                       const std::function<bool()>& stopRequested) {
    std::vector<uint32_t> kept(records.Size());
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = uint32_t(i);

    // Each filter is one pass over what the previous ones kept, so a stop can land between or
    // inside passes exactly as the record-by-record walk allows.
    auto pass = [&](auto matches) -> bool {
        size_t out = 0;
        for (uint32_t r : kept) {
            if (stopRequested && stopRequested())
                return false;
            if (matches(r))
                kept[out++] = r;
        }
        kept.resize(out);
        return true;
    };
    auto equalPass = [&](const std::optional<QString>& wanted, int column) {
        if (!wanted || kept.empty())
            return true;
        return pass([&](uint32_t r) { return records.Text(r, column) == *wanted; });
    };

    if (filter.time && !kept.empty()) {
        const auto range = *filter.time;
        if (!pass([&](uint32_t r) {
                const uint64_t t = TimeNameValue(records.Text(r, RecordTable::ColTimeName));
                return range.start <= t && t <= range.end;
            }))
            return std::nullopt;
    }
    if (!equalPass(filter.direction, RecordTable::ColDirection) ||
        !equalPass(filter.callType, RecordTable::ColCallType) ||
        !equalPass(filter.destinationId, RecordTable::ColDestination) ||
        !equalPass(filter.sourceId, RecordTable::ColSource))
        return std::nullopt;
    return kept;
}
