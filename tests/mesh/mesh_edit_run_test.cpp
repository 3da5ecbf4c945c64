// Mesh edits of the set-up through the program: merged boxes (echo, node count, the tolerance
// check), nodes moved by *INITIAL_DISPLACEMENT and *RELOCATE_NODE as node.out shows them at the
// start, and the unknown node of *RELOCATE_NODE.

#include "support/deck_run.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using ::testing::HasSubstr;

namespace {

std::string deck(const std::string& name) {
    return std::string(TERVANE_TEST_DECKS) + "/mesh/" + name;
}

// The deck with one line replaced.
void run_replaced(DeckRun& r, const std::string& name, const std::string& from,
                  const std::string& to) {
    std::string text = tervane::testing::slurp(deck(name));
    text.replace(text.find(from), from.size(), to);
    const std::string path = r.dir.str() + "/source.k";
    std::ofstream(path) << text;
    run_deck_with(r, path, "");
}

TEST(MeshEditRun, SideBySideBoxesShareTheirFace) {
    DeckRun r;
    run_deck_with(r, deck("merge_cubes.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_THAT(info, HasSubstr("[ MERGE DUPLICATED NODES ]\n\n"));
    EXPECT_THAT(info, HasSubstr("  Number of merged nodes      9\n"));
    EXPECT_THAT(info, HasSubstr("[ NUMBER OF NODES ]\n\n  45\n"));

    DeckRun bad;
    run_replaced(bad, "merge_cubes.k", "P, 2, P, 1, 1.0e-4", "P, 2, P, 1, 1.0");
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_THAT(bad.res.out, HasSubstr("*MERGE_DUPLICATED_NODES at line 12,5 in file deck.k\n"
                                       " Too large distance tolerance"));
}

TEST(MeshEditRun, MovedNodesStartWithoutDisplacement) {
    DeckRun r;
    run_deck_with(r, deck("node_moves.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // time, id, x, y, z, dx, dy, dz of the first state.
    std::map<int, std::vector<double>> first;
    for (const std::string& line : data_lines(r.file("node.out"))) {
        std::istringstream in(line);
        double t = 0;
        int id = 0;
        in >> t >> id;
        std::vector<double> v(6);
        for (double& x : v)
            in >> x;
        if (t == 0.0) first[id] = v;
    }
    ASSERT_EQ(first.size(), 2u);
    // Node 14 (the box centre) moved with its part and then relocated; node 1 with its part.
    EXPECT_THAT(first[14], ::testing::ElementsAre(0.6, 0.7, 0.5, 0.0, 0.0, 0.0));
    EXPECT_THAT(first[1], ::testing::ElementsAre(0.1, 0.0, 0.0, 0.0, 0.0, 0.0));

    DeckRun bad;
    run_replaced(bad, "node_moves.k", "14, 0.0, 0.2, 0.0", "99, 0.0, 0.2, 0.0");
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_THAT(bad.res.out, HasSubstr("*RELOCATE_NODE at line 11,1 in file deck.k\n"
                                       " Invalid node ID (99)"));
}

} // namespace
