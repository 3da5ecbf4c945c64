// Eigenmode animation in a whole run: the run ends normally after its own last output, and the
// last states of the result database are the animation frames.

#include "output/trv_reader.hpp"
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

// Runs one deck as it stands and in edited copies, then judges each run by its exit code, its
// printed text and the state times read back from the result database. The copy without the
// eigenmode block supplies the baseline that the animated runs are measured against. The edits
// match literal deck text, so the deck and these strings must change together.
const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/eigenmode.k";

// The time is taken from the last four bytes of each chunk tagged 1000, so a payload must hold at
// least one float.
std::vector<float> state_times(const DeckRun& r) {
    const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");
    std::vector<float> times;
    for (const auto* c : trv_reader::chunksWithTag(db.chunks, 1000))
        times.push_back(trv_reader::f32At(c->payload, c->payload.size() - 4));
    return times;
}

} // namespace

TEST(EigenmodeRun, FramesFollowTheLastState) {
    DeckRun plain;
    run_deck_text(plain, replaced(slurp(kDeck), "*COMPUTE_EIGENMODE\n1\nP, 1, 1\n", ""));
    ASSERT_EQ(plain.res.exitCode, 0) << plain.res.out;
    const std::vector<float> base = state_times(plain);

    DeckRun r;
    run_deck_text(r, slurp(kDeck));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto energy = result_rows(r.file("energy.out"));
    // Without this check, two empty energy files would pass the comparison below.
    ASSERT_FALSE(energy.empty());
    EXPECT_EQ(r.file("energy.out"), plain.file("energy.out"));
    EXPECT_NE(r.res.out.find("Termination at time    2.0000000000000000E-003"), std::string::npos)
        << r.res.out;
    const std::vector<float> times = state_times(r);
    ASSERT_EQ(times.size(), base.size() + 19) << times.size();
    for (std::size_t k = 0; k < base.size(); ++k)
        EXPECT_EQ(times[k], base[k]) << k;
    // Frame times start over instead of continuing from the last state: frame 1 is at 5e-5 and
    // frame 19 at 9.5e-4, both below the termination time of 2e-3.
    for (int l = 1; l <= 19; ++l)
        EXPECT_FLOAT_EQ(times[base.size() + static_cast<std::size_t>(l) - 1],
                        static_cast<float>(l * 0.05 / 1000.0))
            << l;

    // Two frequencies: 20 frames for the first, 19 for the last.
    DeckRun two;
    run_deck_text(two, replaced(slurp(kDeck), "1, 1\n1000.0\n", "1, 1\n1000.0\n2000.0\n"));
    ASSERT_EQ(two.res.exitCode, 0) << two.res.out;
    EXPECT_EQ(state_times(two).size(), base.size() + 39);
}

TEST(EigenmodeRun, SetUpErrors) {
    struct Case {
        std::string from, to, text;
    };
    // 101 rows, 100.0 to 10100.0, are one more than the table may hold.
    std::string rows;
    for (int k = 1; k <= 101; ++k)
        rows += std::to_string(100 * k) + ".0\n";
    const std::vector<Case> cases = {
        {"P, 1, 1\n", "P, 1, 2\n", "Invalid table ID"},
        {"1, 1\n1000.0\n", "1, 1\n" + rows, "it must hold 1 to 100"},
        {"1, 1\n1000.0\n", "1, 1\n0.0\n", "not positive"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, replaced(slurp(kDeck), c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.to;
        EXPECT_NE(r.res.out.find(c.text), std::string::npos) << c.to << r.res.out;
    }
}
