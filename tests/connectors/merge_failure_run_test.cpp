// Whole runs with breakable *MERGE ties: the pulled tied bar whose ties break by force, by a
// function of the definition's forces and by a cohesive law that softens to separation, and a
// function-type failure naming no function.

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::replaced;
using tervane::testing::slurp;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

struct PullRun : tervane::testing::DeckRun {
    explicit PullRun(const std::string& deck) { tervane::testing::run_deck_text(*this, deck); }
};

std::string pull_deck() {
    return slurp(kDecks + "/connectors/merge_pull.k");
}

std::string with_failure(const std::string& command) {
    return replaced(pull_deck(), "*MERGE_FAILURE_FORCE\n1, 1000.0\n", command);
}

// The "Releasing merged node" lines of the echo: the node ids and the times as written.
struct Releases {
    std::vector<int> nodes;
    std::set<std::string> times;
};
Releases releases(const std::string& echo) {
    Releases r;
    const std::string label = "Releasing merged node ";
    std::istringstream in(echo);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label, 0) != 0) continue;
        EXPECT_EQ(line.size(), 50u) << line;
        r.nodes.push_back(std::stoi(line.substr(22, 8)));
        EXPECT_EQ(line.substr(30, 9), " at time ");
        r.times.insert(line.substr(39));
    }
    return r;
}

// The force breaks all four ties in one pass: one release time, no total line with one
// definition, and no force on the definition once the lines have passed that pass.
TEST(MergeFailureRun, ForceFailureReleasesTheDefinitionAtOnce) {
    PullRun r(pull_deck());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const Releases rel = releases(r.file("tervane.info"));
    EXPECT_EQ(rel.nodes, (std::vector<int>{6, 12, 18, 24}));
    ASSERT_EQ(rel.times.size(), 1u);
    const double released = std::stod(*rel.times.begin());
    EXPECT_GT(released, 0.0);

    const std::string listing = r.file("merge.out");
    EXPECT_THAT(listing, Not(HasSubstr("TOTAL")));
    const auto rows = result_rows(listing);
    ASSERT_GE(rows.size(), 20u);
    // A line shows the sums of the failure pass before it: the pass at the release time is
    // the last with a force, and it carried more than the 1000 N that broke the ties.
    std::size_t after = 0;
    double largest = 0.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[1], 1.0);
        if (row[0] <= released * 1.001) continue;
        if (after++ == 0) {
            largest = row[5];
            continue;
        }
        for (int c : {2, 3, 4, 5})
            EXPECT_EQ(row[static_cast<std::size_t>(c)], 0.0) << "time " << row[0];
    }
    EXPECT_GE(largest, 1000.0);
    EXPECT_GE(after, 10u);
}

// Failure by a function of the definition's normal force: fnorm / 1000 reaching 1 is the
// force criterion of 1000 N in tension, so the ties go in the same pass.
TEST(MergeFailureRun, FunctionOfTheNormalForceFailsWithIt) {
    PullRun force(pull_deck());
    PullRun function(with_failure("*MERGE_FAILURE_FUNCTION\n1, 5\n*FUNCTION\n5\nfnorm/1000\n"));
    ASSERT_EQ(function.res.exitCode, 0) << function.res.out << function.res.err;
    const Releases a = releases(force.file("tervane.info"));
    const Releases b = releases(function.file("tervane.info"));
    EXPECT_EQ(b.nodes.size(), 4u);
    EXPECT_EQ(a.times, b.times);
}

// A cohesive tie (h = 0, both strengths 1 MPa, both energies 100 J/m^2) softens after its
// release until it separates: the four ties then have absorbed GI times their 0.01 m^2, which
// merge.out shows as the cohesive work and energy.out as the merge interface energy.
TEST(MergeFailureRun, CohesiveTiesAbsorbTheirFractureEnergy) {
    std::string deck = with_failure("*MERGE_FAILURE_COHESIVE\n1, 1.0e6, 1.0e6, 100, 100, 0, 0\n");
    deck = replaced(deck, "*TIME\n4.0e-4\n", "*TIME\n6.0e-4\n");
    PullRun r(deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(releases(r.file("tervane.info")).times.size(), 1u);
    const auto rows = result_rows(r.file("merge.out"));
    ASSERT_FALSE(rows.empty());
    // Separated: the whole area delaminated, no force, the work GI A (to the 5 digits shown).
    const auto& last = rows.back();
    EXPECT_EQ(last[6], 0.01);
    EXPECT_EQ(last[7], 1.0);
    EXPECT_EQ(last[5], 0.0);
    // The softening shows on the way: work between 0 and GI A with force still carried.
    bool softening = false;
    for (const auto& row : rows)
        softening = softening || (row[7] > 0.1 && row[7] < 0.9 && row[5] > 0.0);
    EXPECT_TRUE(softening);
    const auto energies = result_rows(r.file("energy.out"));
    ASSERT_FALSE(energies.empty());
    EXPECT_EQ(energies.back()[21], 1.0); // merge interface energy
    EXPECT_EQ(energies.front()[21], 0.0);
}

TEST(MergeFailureRun, FunctionFailureNamingNoFunctionStops) {
    PullRun r(with_failure("*MERGE_FAILURE_FUNCTION\n1, 77\n"));
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_THAT(r.res.out,
                HasSubstr("Error in command *MERGE_FAILURE_FUNCTION at line 24,2 in file deck.k"));
    EXPECT_THAT(r.res.out, HasSubstr("Invalid function ID (77)"));
}

} // namespace
