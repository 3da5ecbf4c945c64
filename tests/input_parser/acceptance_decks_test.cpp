// The shared directive and include decks read with the newer parser give the commands, files
// and ids that the classic reader gives for them (its results as its own tests state them).

#include "deck_support.hpp"

#include "input_parser/generic_command.hpp"
#include "input_parser/include_command.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;

namespace {

using Offsets = std::array<std::int64_t, 5>;

Offsets offsets(const ip::IncludeContext& c) {
    return {c.nodeOffset, c.elementOffset, c.partOffset, c.materialOffset, c.referenceOffset};
}

} // namespace

TEST(AcceptanceDecks, DirectivesDeck) {
    const std::string dir = std::string(TERVANE_TEST_DECKS) + "/directives/";
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, dir + "main.k");
    // The description written without its comma is the one thing this reader warns about.
    EXPECT_EQ(r.err, message("Warning", 5, dir + "main.k",
                             "Missing comma separation between value expression and "
                             "description:\nmode = 1 \"selects the branch\""));
    const auto* debug = find<ip::Generic>(parser, "OUTPUT_DEBUG");
    ASSERT_NE(debug, nullptr);
    struct Want {
        std::string file, text;
        Offsets offsets;
    };
    // The classic reader: part a under the offsets of its include, part b, the taken branch,
    // then the two passes of the loop with r1 = 1 and 2; nothing of the else branch or the
    // brace block.
    const std::vector<Want> want = {
        {"part_a.k", "\"inside part a\"", {100, 200, 300, 400, 500}},
        {"part_b.k", "\"inside part b\"", {}},
        {"main.k", "\"branch one with mode [%mode]\"", {}},
        {"main.k", "\"cycle [1] of [%n_rep]\"", {}},
        {"main.k", "\"cycle [2] of [%n_rep]\"", {}},
    };
    ASSERT_EQ(debug->instanceCount(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const ip::GenericInstance& in = debug->instance(k);
        EXPECT_EQ(in.src_file, dir + want[k].file) << k;
        EXPECT_EQ(std::get<std::string>(in.rows.at(0).at(0)), want[k].text) << k;
        EXPECT_EQ(offsets(in.include_context), want[k].offsets) << k;
    }
    EXPECT_DOUBLE_EQ(parser.engine().getScalar("p_n_rep"), 2.0);
    EXPECT_DOUBLE_EQ(parser.engine().getScalar("p_mode"), 1.0);
    EXPECT_NE(find(parser, "END"), nullptr);
}

TEST(AcceptanceDecks, IncludesDeck) {
    const std::string dir = std::string(TERVANE_TEST_DECKS) + "/includes/";
    ip::InputParser parser(2, 0, 100);
    const Read r = read(parser, dir + "main.k");
    // The files under the offsets the classic reader gives them: part.k under its include's
    // own offsets, x.k under those summed over both levels.
    std::vector<std::pair<std::string, Offsets>> files;
    for (const auto& c : parser.commands())
        if (const auto* inc = dynamic_cast<const ip::Include*>(c.get())) {
            Offsets o = offsets(inc->includeContext());
            const ip::IncludeTransform& t = inc->includeTransform();
            const Offsets own{t.nodeOffset, t.elementOffset, t.partOffset, t.materialOffset,
                              t.referenceOffset};
            for (std::size_t k = 0; k < 5; ++k)
                o[k] += own[k];
            files.emplace_back(inc->fileName(), o);
        }
    EXPECT_EQ(files, (std::vector<std::pair<std::string, Offsets>>{
                         {"sub/part.k", {1000, 2000, 3000, 4000, 5000}},
                         {"deeper\\x.k", {1001, 2001, 3001, 4001, 5001}},
                         {"mesh.tbm", {0, 0, 0, 0, 0}}}));
    // Only the binary mesh file that the deck names without shipping it is missing.
    EXPECT_NE(r.err.find("Error in file " + dir + "mesh.tbm\nCould not open file\n"),
              std::string::npos);
    EXPECT_EQ(parser.log().errors(), 1) << r.err;
    const auto* part = find<ip::Generic>(parser, "PART");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->instance(0).int_values.at(0), 1);
}
