#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// An inclusive range of fourteen-digit YYYYMMDDhhmmss numbers ("20" century included), as the
// time filters of the lists compare them.
struct TimeNameRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// The decimal number at the start of a time text, as the time filters compare it; a text that
// does not start with a digit is 0.
uint64_t TimeNameValue(QStringView text);

// One condition on one column of a text table: the column's time text lies in a range, or the
// column's text equals a text exactly (case-sensitive).
struct RowCondition {
    int column = 0;
    std::optional<TimeNameRange> time;
    QString text;
    bool Matches(QStringView value) const;
};

// The text of a row's column, as FilterRows reads it.
using RowText = std::function<QStringView(uint32_t row, int column)>;

// Indices of the rows (of rowCount) that pass every condition, in row order. Each condition is one
// pass over what the previous ones kept; stopRequested is asked before every row of every pass, and
// a stop gives std::nullopt.
std::optional<std::vector<uint32_t>> FilterRows(size_t rowCount, const RowText& text,
                                                std::span<const RowCondition> conditions,
                                                const std::function<bool()>& stopRequested = {});
