// The blast of a particle domain on a free steel plate, exported as load cards and replayed on
// the bare plate: the included pulses give the plate about the momentum the particles gave it.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kPlate = TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k";

// z-momentum of part 1 on the last line of part.out.
double plate_momentum(const DeckRun& r) {
    double momentum = 0.0;
    for (const std::string& l : data_lines(r.file("part.out"))) {
        std::istringstream in(l);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        if (v.size() > 17 && v[1] == 1) momentum = v[17];
    }
    return momentum;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(BlastExportRun, ReplayedPulsesGiveTheBarePlateItsMomentum) {
    DeckRun blast;
    run_deck_text(blast, tervane::testing::with_before_end(
                             slurp(kPlate), "*EXPORT_PRESSURE\n100, 0, 1, 0, 0, 0\n"));
    ASSERT_EQ(blast.res.exitCode, 0) << blast.res.out << blast.res.err;
    const double first = plate_momentum(blast);
    ASSERT_GT(std::abs(first), 0.0);
    const std::string inc = slurp(blast.dir.str() + "/blast_export.inc");
    ASSERT_EQ(inc.rfind("*LOAD_PRESSURE\n", 0), 0u) << inc.substr(0, 200);
    const std::size_t groups = occurrences(inc, "*LOAD_PRESSURE\n");
    EXPECT_GE(groups, 1u);
    EXPECT_EQ(occurrences(inc, "*SET_FACE\n"), groups);
    EXPECT_EQ(occurrences(inc, "*CURVE\n"), groups);
    ASSERT_GE(inc.size(), 5u);
    EXPECT_EQ(inc.substr(inc.size() - 5), "*END\n");

    // The bare plate: the deck without its particle domain, the export included.
    std::string bare = slurp(kPlate);
    bare.erase(bare.find("*PARTICLE_DOMAIN"), bare.find("*END") - bare.find("*PARTICLE_DOMAIN"));
    DeckRun replay;
    std::filesystem::create_directories(replay.dir.path());
    std::ofstream(replay.dir.path() / "blast_export.inc") << inc;
    run_deck_text(replay, tervane::testing::with_before_end(bare, "*INCLUDE\nblast_export.inc\n"));
    ASSERT_EQ(replay.res.exitCode, 0) << replay.res.out << replay.res.err;
    const double second = plate_momentum(replay);
    EXPECT_NEAR(second, first, 0.1 * std::abs(first)) << "groups " << groups;
}

} // namespace
