// Mesh refinement through the program: a refined box keeps its mass and its flat faces, a
// tetrahedron becomes four hexahedra, bad commands stop naming their field, refined regions
// beside unrefined elements are tied to them with one interface record per coarse face, and
// an angle limit brings the new nodes of a faceted cylinder towards its curved surface.

#include "output/trv_reader.hpp"

#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string deck(const std::string& name) {
    return std::string(TERVANE_TEST_DECKS) + "/mesh/" + name;
}

void run_replaced(DeckRun& r, const std::string& name, const std::string& from,
                  const std::string& to) {
    const std::string path = r.dir.str() + "/source.k";
    std::ofstream(path) << tervane::testing::replaced(tervane::testing::slurp(deck(name)), from,
                                                      to);
    run_deck_with(r, path, "");
}

std::string echo_line(const std::string& info, const std::string& label) {
    const std::size_t p = info.find(label);
    if (p == std::string::npos) return "";
    return info.substr(p, info.find('\n', p) - p);
}

// Node coordinates of the first result state.
std::vector<std::array<double, 3>> state_coordinates(const DeckRun& r) {
    const std::string out = r.dir.str() + "/out/";
    const auto db = trv_reader::readDatabase(out + "tervane.trv");
    const auto state = trv_reader::readStateFile(out + "tervane_0000.trv", db.flags);
    for (const trv_reader::Chunk* c : trv_reader::chunksWithTag(state, 1007)) {
        if (trv_reader::i32At(c->payload, 8) != 2000) continue;
        const std::size_t first = 12 + 40;
        std::vector<std::array<double, 3>> x((c->payload.size() - first) / 24);
        for (std::size_t k = 0; k < x.size(); ++k)
            for (std::size_t j = 0; j < 3; ++j)
                x[k][j] = trv_reader::f64At(c->payload, first + 24 * k + 8 * j);
        return x;
    }
    return {};
}

} // namespace

TEST(RefineRun, RefinedBoxKeepsItsMassAndFlatFaces) {
    DeckRun r;
    run_deck_with(r, deck("refine_box.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_THAT(info, HasSubstr("[ NUMBER OF NODES ]\n\n  125\n"));
    EXPECT_THAT(info, HasSubstr("  Linear hexahedra            64\n"));
    // Every node on the quarter lattice of the unit box: the faces stayed flat.
    const auto x = state_coordinates(r);
    ASSERT_EQ(x.size(), 125u);
    for (const auto& p : x)
        for (double v : p)
            EXPECT_EQ(v * 4.0, std::round(v * 4.0)) << v;

    // Level 1, level 0 and a region without elements change nothing; the mass is the
    // unrefined box's.
    for (const char* level :
         {"P, 1, 1\n", "P, 1, 0\n", "P, 1, 2, 1\n*GEOMETRY_BOX\n1\n5, 5, 5, 6, 6, 6\n"}) {
        DeckRun same;
        run_replaced(same, "refine_box.k", "P, 1, 2\n", level);
        ASSERT_EQ(same.res.exitCode, 0) << same.res.out;
        const std::string plain = same.file("tervane.info");
        EXPECT_THAT(plain, HasSubstr("[ NUMBER OF NODES ]\n\n  27\n"));
        EXPECT_EQ(echo_line(plain, "  Mass  "), echo_line(info, "  Mass  "));
    }
}

TEST(RefineRun, TetrahedronBecomesFourHexahedra) {
    DeckRun r;
    run_deck_with(r, deck("refine_tet.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_THAT(info, HasSubstr("[ NUMBER OF NODES ]\n\n  15\n"));
    EXPECT_THAT(info, HasSubstr("  Linear hexahedra            4\n"));
    EXPECT_THAT(info, HasSubstr("  Linear tetrahedra           0\n"));
    EXPECT_THAT(info, HasSubstr("  Mass                        166.667\n"));
}

TEST(RefineRun, BadCommandsStopNamingTheField) {
    struct Case {
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"P, 1, 3\n", "*REFINE at line 13,3 in file deck.k\n"
                      " Refine level must not exceed 2 for tetrahedra elements"},
        {"3, 1, 2\n", "*REFINE at line 13,1 in file deck.k\n Invalid entity type"},
        {"P, 7, 2\n", "*REFINE at line 13,2 in file deck.k\n Invalid part ID"},
        {"5, 7, 2\n", "*REFINE at line 13,2 in file deck.k\n Invalid element set ID"},
        {"P, 1, 2, 9\n", "*REFINE at line 13,4 in file deck.k\n Invalid geometry ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        DeckRun r;
        run_replaced(r, "refine_tet.k", "P, 1, 2\n", c.to);
        EXPECT_EQ(r.res.exitCode, 1);
        EXPECT_THAT(r.res.out, HasSubstr(c.message));
        EXPECT_EQ(r.file("node.out"), "");
    }
}

TEST(RefineRun, RefinedBoxIsTiedToItsUnrefinedNeighbour) {
    DeckRun r;
    run_deck_with(r, deck("refine_interface.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    // 45 merged nodes, 98 new ones of the refined box.
    EXPECT_THAT(info, HasSubstr("[ NUMBER OF NODES ]\n\n  143\n"));
    EXPECT_THAT(r.file("merge.out"), HasSubstr("#%refined region merged to base mesh (1)"));
    // One interface record per coarse face of the shared face, each with four fine faces.
    const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");
    const auto chunks = trv_reader::chunksWithTag(db.chunks, 1059);
    ASSERT_EQ(chunks.size(), 1u);
    const auto& b = chunks[0]->payload;
    ASSERT_EQ(trv_reader::i32At(b, 8), 4);
    std::size_t p = 12;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(trv_reader::i32At(b, p), 4);
        p += 4 * (5 * 4 + 6);
    }
    EXPECT_EQ(p, b.size());
}

TEST(RefineRun, NeighbourJoinedOnlyByTheLateMergeIsWarnedOf) {
    // Without the early flag the boxes still have separate nodes when the refinement runs: no
    // interface ties the fine nodes of the shared face, and the run says so.
    const std::string text = "The refined region touches elements that only the late "
                             "*MERGE_DUPLICATED_NODES joins to it: its fine nodes there stay "
                             "untied. Set the early-merge flag (field 6) of that command.";
    DeckRun late;
    run_replaced(late, "refine_interface.k", "1.0e-4, 1\n", "1.0e-4\n");
    ASSERT_EQ(late.res.exitCode, 0) << late.res.out << late.res.err;
    EXPECT_THAT(late.res.out,
                HasSubstr(" Warning in command *REFINE at line 14 in file deck.k\n " + text));
    EXPECT_THAT(late.file("tervane.err"), HasSubstr("#W#REFINE#deck.k#      14#" + text + "#"));

    // With the early flag, or with the neighbour apart from the refined box, nothing is said.
    DeckRun early;
    run_deck_with(early, deck("refine_interface.k"), "");
    DeckRun apart;
    const std::string path = apart.dir.str() + "/source.k";
    std::ofstream(path) << tervane::testing::replaced(
        tervane::testing::replaced(tervane::testing::slurp(deck("refine_interface.k")),
                                   "1.0e-4, 1\n", "1.0e-4\n"),
        "1, 0, 0, 2, 1, 1", "1.5, 0, 0, 2.5, 1, 1");
    run_deck_with(apart, path, "");
    for (DeckRun* r : {&early, &apart}) {
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
        EXPECT_THAT(r->res.out, Not(HasSubstr("Warning")));
        EXPECT_THAT(r->file("tervane.err"), Not(HasSubstr("#W#REFINE#")));
    }
}

TEST(RefineRun, OneElementOfABoxTiedToItsThreeNeighbours) {
    // The element at the origin, chosen by a geometry or by an element set, refined among
    // unrefined elements of its own part: one interface record per face it shares.
    const char* selections[] = {
        "P, 1, 2, 1\n*GEOMETRY_BOX\n1\n0, 0, 0, 0.5, 0.5, 0.5\n",
        "5, 3, 2\n*SET_ELEMENT\n\"corner\"\n3\n1\n",
    };
    for (const char* selection : selections) {
        SCOPED_TRACE(selection);
        DeckRun r;
        run_replaced(r, "refine_box.k", "P, 1, 2\n", selection);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const std::string info = r.file("tervane.info");
        EXPECT_THAT(info, HasSubstr("[ NUMBER OF NODES ]\n\n  46\n"));
        EXPECT_THAT(info, HasSubstr("  Linear hexahedra            15\n"));
        const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");
        const auto chunks = trv_reader::chunksWithTag(db.chunks, 1059);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(trv_reader::i32At(chunks[0]->payload, 8), 3);
    }
}

TEST(RefineRun, AngleLimitBringsNewNodesTowardsTheCurvedSurface) {
    // An octagonal cylinder of radius 1 (mass 2828.43 when its faces stay flat): with an angle
    // limit above the 45 degrees between its side faces the new nodes move out towards the
    // circle, and none goes beyond it.
    DeckRun r;
    run_deck_with(r, deck("refine_cylinder.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string mass = echo_line(r.file("tervane.info"), "  Mass  ");
    ASSERT_FALSE(mass.empty());
    const double m = std::stod(mass.substr(mass.find_last_of(' ') + 1));
    EXPECT_GT(m, 3080.0);
    EXPECT_LT(m, 1000.0 * M_PI);
    double largest = 0.0;
    for (const auto& p : state_coordinates(r))
        largest = std::max(largest, std::hypot(p[0], p[1]));
    EXPECT_LE(largest, 1.0 + 1e-12);

    DeckRun flat;
    run_replaced(flat, "refine_cylinder.k", "0.0, 50.0", "0.0, 0.0");
    ASSERT_EQ(flat.res.exitCode, 0) << flat.res.out;
    EXPECT_EQ(echo_line(flat.file("tervane.info"), "  Mass  "),
              "  Mass                        2828.43");
}
