#pragma once

#include <cstdint>
#include <vector>

// Which vocoder decodes which recordings when several share a conversion. Handing the longest
// out first to whichever vocoder is free leaves some time on the table: twelve recordings of 180
// seconds in all end at 92 s on two vocoders that way, where 90 s each is possible. So the rows
// are dealt longest first to the vocoder with the least to do, then recordings are moved or
// swapped between the busiest vocoder and another while that ends the conversion sooner. Each
// vocoder's list is longest first, so that what a vocoder with nothing left takes from another
// (its last, shortest row) upsets that one's plan least.
struct WavConverterPlan {
    // rows: the rows to plan; sizes: each row's recording size, by row number.
    static std::vector<std::vector<int>> Make(const std::vector<int>& rows,
                                              const std::vector<int64_t>& sizes, int lanes);
};
