// A later pair search of a radiation command that finds more pairs than its block holds: the
// extra pairs are counted but not stored, and every face's range stays within the stored pairs.
#include "support/in_process_run.hpp"

#include "core/named_arrays.hpp"
#include "thermal/thermal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// Two 3 x 3 plates of 1 mm hexahedra 2 mm apart, facing, radiating.
const std::string kPlates =
    "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
    "*COMPONENT_BOX\n1, 1, 3, 3, 1\n0, 0, 0, 0.003, 0.003, 0.001\n"
    "*COMPONENT_BOX\n2, 2, 3, 3, 1\n0, 0, 0.003, 0.003, 0.003, 0.004\n"
    "*PROP_THERMAL\n1, 0.0, 1000.0, 0.0, 0.9, 0.0, 0.8, 1\n"
    "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
    "*INITIAL_TEMPERATURE\n6, 1, 0, 1000.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
    "*LOAD_THERMAL_RADIATION\n1\n100, 0, 300.0\n*END\n";

std::int32_t* record(std::int32_t n) {
    return ptr(ip_radiation_idata) + 100 * std::int64_t{n - 1};
}

TEST(RadiationPairs, SearchBeyondTheBlockKeepsRangesWithinTheStoredPairs) {
    tervane::testing::InProcessRun run;
    run.build(kPlates);
    std::int32_t* r = record(1);
    const std::int32_t first = r[5], found = r[6] - (first - 1);
    ASSERT_GT(found, 20); // every facing pair of the two plates
    const std::int32_t* pair = ptr(ip_radiation_pair);
    const std::vector<std::int32_t> initial(pair + first - 1, pair + first - 1 + found);

    // The block holds half of what the search finds.
    const std::int32_t S = found / 2;
    r[7] = S;
    // What lies after the block belongs to no pair of this command: marked to show a write.
    std::int32_t* table = ptr(ip_radiation_pair);
    std::fill(table + first - 1 + S, table + first - 1 + found, -7);
    std::int32_t counter = first - 1;
    radiation_pair_search(1, counter, 3);
    EXPECT_EQ(counter - (first - 1), found);
    const std::int32_t last = first - 1 + S;
    std::int32_t stored = 0;
    for (std::int32_t k = r[1]; k <= r[2]; ++k) {
        const std::int32_t* e = ptr(ip_radiation_list1) + 10 * std::int64_t{k - 1};
        EXPECT_GE(e[5], first) << "entry " << k;
        EXPECT_LE(e[6], last) << "entry " << k;
        EXPECT_LE(e[5], e[6] + 1) << "entry " << k;
        if (e[6] >= e[5]) stored += e[6] - e[5] + 1;
    }
    EXPECT_EQ(stored, S);
    // The stored pairs are the first S of the search, as the initial search found them.
    EXPECT_EQ(std::vector<std::int32_t>(pair + first - 1, pair + last),
              std::vector<std::int32_t>(initial.begin(), initial.begin() + S));
    EXPECT_EQ(std::count(pair + last, pair + first - 1 + found, -7), found - S);
}

} // namespace
