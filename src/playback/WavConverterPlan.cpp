#include "WavConverterPlan.h"

#include <algorithm>

namespace {

// Swapping looks at every pair of rows of two lists; beyond this many rows only moves are tried,
// so that planning a catalogue of thousands stays far quicker than decoding it.
constexpr size_t kMostRowsForSwaps = 1024;
constexpr int kMostSteps = 256;

struct Lane {
    std::vector<int> rows;
    int64_t load = 0;
};

// One move or swap that lowers the busiest lane's load without raising the other lane's above
// it: the best of them (the lower of the two new loads' maximum), or false when there is none.
bool Improve(std::vector<Lane>& lanes, const std::vector<int64_t>& sizes, bool swaps) {
    const auto busiest = std::max_element(
        lanes.begin(), lanes.end(), [](const Lane& a, const Lane& b) { return a.load < b.load; });
    const int64_t top = busiest->load;
    int64_t best = top;
    Lane* to = nullptr;
    size_t from = 0, with = 0;
    bool swap = false;
    for (Lane& other : lanes) {
        if (&other == &*busiest)
            continue;
        for (size_t i = 0; i < busiest->rows.size(); ++i) {
            const int64_t a = sizes[size_t(busiest->rows[i])];
            if (const int64_t m = std::max(top - a, other.load + a); m < best) {
                best = m, to = &other, from = i, swap = false;
            }
            if (!swaps)
                continue;
            for (size_t j = 0; j < other.rows.size(); ++j) {
                const int64_t d = a - sizes[size_t(other.rows[j])];
                if (d <= 0)
                    continue;
                if (const int64_t m = std::max(top - d, other.load + d); m < best)
                    best = m, to = &other, from = i, with = j, swap = true;
            }
        }
    }
    if (!to)
        return false;
    const int row = busiest->rows[from];
    const int64_t a = sizes[size_t(row)];
    if (swap) {
        const int other = to->rows[with];
        const int64_t b = sizes[size_t(other)];
        busiest->rows[from] = other;
        to->rows[with] = row;
        busiest->load += b - a;
        to->load += a - b;
    } else {
        busiest->rows.erase(busiest->rows.begin() + std::ptrdiff_t(from));
        to->rows.push_back(row);
        busiest->load -= a;
        to->load += a;
    }
    return true;
}

} // namespace

std::vector<std::vector<int>> WavConverterPlan::Make(const std::vector<int>& rows,
                                                     const std::vector<int64_t>& sizes, int lanes) {
    std::vector<int> order = rows;
    // Longest first; list order among equals.
    const auto longer = [&](int a, int b) { return sizes[size_t(a)] > sizes[size_t(b)]; };
    std::stable_sort(order.begin(), order.end(), longer);
    std::vector<Lane> plan(size_t(std::max(lanes, 1)));
    for (int row : order) {
        Lane& least = *std::min_element(
            plan.begin(), plan.end(), [](const Lane& a, const Lane& b) { return a.load < b.load; });
        least.rows.push_back(row);
        least.load += sizes[size_t(row)];
    }
    // Each step lowers the sum of the squared loads, so the steps end; the bound only keeps a
    // large catalogue's planning short.
    const bool swaps = order.size() <= kMostRowsForSwaps;
    for (int step = 0; step < kMostSteps && plan.size() > 1 && Improve(plan, sizes, swaps);
         ++step) {
    }
    std::vector<std::vector<int>> lists;
    for (Lane& lane : plan) {
        std::stable_sort(lane.rows.begin(), lane.rows.end(),
                         [&](int a, int b) { return longer(a, b) || (!longer(b, a) && a < b); });
        lists.push_back(std::move(lane.rows));
    }
    return lists;
}
