#include "RowFilter.h"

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

bool RowCondition::Matches(QStringView value) const {
    if (time) {
        const uint64_t t = TimeNameValue(value);
        return time->start <= t && t <= time->end;
    }
    return value == text;
}

std::optional<std::vector<uint32_t>> FilterRows(size_t rowCount, const RowText& text,
                                                std::span<const RowCondition> conditions,
                                                const std::function<bool()>& stopRequested) {
    std::vector<uint32_t> kept(rowCount);
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = uint32_t(i);
    for (const RowCondition& condition : conditions) {
        if (kept.empty())
            break;
        size_t out = 0;
        for (uint32_t r : kept) {
            if (stopRequested && stopRequested())
                return std::nullopt;
            if (condition.Matches(text(r, condition.column)))
                kept[out++] = r;
        }
        kept.resize(out);
    }
    return kept;
}
