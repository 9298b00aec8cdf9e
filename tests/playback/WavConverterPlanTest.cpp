#include "playback/WavConverterPlan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace {

int64_t Load(const std::vector<int>& lane, const std::vector<int64_t>& sizes) {
    int64_t load = 0;
    for (int row : lane)
        load += sizes[size_t(row)];
    return load;
}

} // namespace

// Every planned row once, each lane longest first (list order among equals), and the lanes as
// even as the lengths allow where dealing longest first to the least busy does not find it.
TEST(WavConverterPlan, SharesTheRowsOutSoThatTheLanesEndTogether) {
    const struct {
        std::vector<int64_t> sizes;
        std::vector<int> rows;
        int lanes;
        int64_t longest; // the busiest lane's load
    } cases[] = {
        // Longest first to whoever is free ends at 92 of 180.
        {{8, 12, 10, 16, 6, 24, 14, 18, 4, 20, 12, 36},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         2,
         90},
        {{8, 12, 10, 16, 6, 24, 14, 18, 4, 20, 12, 36},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         4,
         46},
        {{5, 5, 4, 3, 3}, {0, 1, 2, 3, 4}, 2, 10}, // dealt: 5+4 against 5+3+3
        {{13, 99, 12, 10}, {0, 2, 3}, 2, 22},      // row 1 is not planned
        {{7}, {0}, 3, 7},
        {{0, 0, 0}, {2, 0, 1}, 2, 0},
        {{}, {}, 2, 0},
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<int>> plan = WavConverterPlan::Make(c.rows, c.sizes, c.lanes);
        ASSERT_EQ(plan.size(), size_t(c.lanes));
        std::vector<int> all;
        int64_t busiest = 0;
        for (const std::vector<int>& lane : plan) {
            all.insert(all.end(), lane.begin(), lane.end());
            busiest = std::max(busiest, Load(lane, c.sizes));
            EXPECT_TRUE(std::is_sorted(lane.begin(), lane.end(), [&](int a, int b) {
                return c.sizes[size_t(a)] > c.sizes[size_t(b)] ||
                       (c.sizes[size_t(a)] == c.sizes[size_t(b)] && a < b);
            }));
        }
        std::vector<int> expected = c.rows;
        std::sort(all.begin(), all.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(all, expected);
        EXPECT_EQ(busiest, c.longest) << c.sizes.size() << " rows on " << c.lanes;
    }
}

// A large catalogue is planned too (moves only past a thousand rows), every row once.
TEST(WavConverterPlan, PlansACatalogueOfThousandsOfRows) {
    std::vector<int64_t> sizes(5000);
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = int64_t((i * 7919) % 997 + 1);
    std::vector<int> rows(sizes.size());
    std::iota(rows.begin(), rows.end(), 0);
    const std::vector<std::vector<int>> plan = WavConverterPlan::Make(rows, sizes, 3);
    int64_t most = 0, least = INT64_MAX;
    size_t count = 0;
    for (const std::vector<int>& lane : plan) {
        most = std::max(most, Load(lane, sizes));
        least = std::min(least, Load(lane, sizes));
        count += lane.size();
    }
    EXPECT_EQ(count, rows.size());
    EXPECT_LE(most - least, 997); // no further apart than one recording
}
