// Mesh edits of the set-up through the program: merged boxes (echo, node count, the tolerance
// check), nodes moved by *INITIAL_DISPLACEMENT and *RELOCATE_NODE as node.out shows them at the
// start, and the unknown node of *RELOCATE_NODE.

#include "support/deck_run.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::kClassicReader;
using tervane::testing::run_deck_text;
using tervane::testing::run_deck_with;
using tervane::testing::with_before_end;
using ::testing::HasSubstr;

namespace {

std::string deck(const std::string& name) {
    return std::string(TERVANE_TEST_DECKS) + "/mesh/" + name;
}

// The deck with texts replaced, each at its first place.
void run_edited(DeckRun& r, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& edits,
                const std::vector<std::string>& extra = {}) {
    std::string text = tervane::testing::slurp(deck(name));
    for (const auto& [from, to] : edits)
        text.replace(text.find(from), from.size(), to);
    run_deck_text(r, with_before_end(text, ""), extra);
}

void run_replaced(DeckRun& r, const std::string& name, const std::string& from,
                  const std::string& to) {
    run_edited(r, name, {{from, to}});
}

// Node rows at t = 0 of node.out by id: x, y, z, dx, dy, dz.
std::map<int, std::vector<double>> first_rows(const DeckRun& r) {
    std::map<int, std::vector<double>> rows;
    for (const std::string& line : data_lines(r.file("node.out"))) {
        std::istringstream in(line);
        double t = 0;
        int id = 0;
        in >> t >> id;
        std::vector<double> v(6);
        for (double& x : v)
            in >> x;
        if (t == 0.0) rows[id] = v;
    }
    return rows;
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
    auto first = first_rows(r);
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

TEST(MeshEditRun, TransformsApplyInIdOrder) {
    // The cylindrical turn (id 2) about x before the cartesian shift (id 5).
    DeckRun r;
    run_deck_with(r, deck("transform.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    auto rows = first_rows(r);
    EXPECT_THAT(rows[1], ::testing::ElementsAre(1.0, 0.0, 0.0, 0.0, 0.0, 0.0));
    ASSERT_EQ(rows[7].size(), 6u);
    EXPECT_EQ(rows[7][0], 1.0);
    EXPECT_NEAR(rows[7][1], 0.0, 1e-12);
    EXPECT_EQ(rows[7][2], 1.0);
    const std::string info = r.file("tervane.info");
    EXPECT_LT(info.find("  Type                        cylindrical"),
              info.find("  Type                        cartesian"));

    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case bad[] = {
        {"2, P, 1, 20,", "2, P, 1, 0,",
         "*TRANSFORM_MESH_CYLINDRICAL at line 20,4 in file deck.k\n Invalid coordinate system ID"},
        {"2, P, 1, 20,", "5, P, 1, 20,",
         "*TRANSFORM_MESH_CARTESIAN at line 18,1 in file deck.k\n Multiply defined transformation "
         "ID"},
        {"5, P, 1, 0, 1", "5, P, 1, 0, 9",
         "*TRANSFORM_MESH_CARTESIAN at line 18,5 in file deck.k\n Invalid curve/function ID"},
    };
    for (const Case& c : bad) {
        DeckRun b;
        run_replaced(b, "transform.k", c.from, c.to);
        EXPECT_EQ(b.res.exitCode, 1) << c.message;
        EXPECT_THAT(b.res.out, HasSubstr(c.message));
    }
    // Id 0: neither applied nor echoed.
    DeckRun zero;
    run_replaced(zero, "transform.k", "5, P, 1, 0, 1", "0, P, 1, 0, 1");
    ASSERT_EQ(zero.res.exitCode, 0) << zero.res.out;
    EXPECT_EQ(first_rows(zero)[1][0], 0.0);
    EXPECT_EQ(zero.file("tervane.info").find("  Type                        cartesian"),
              std::string::npos);
}

TEST(MeshEditRun, CylindricalTransformMovesBoreAndSkinApart) {
    // Bore 1 -> 0.5, skin 2 -> 2.5, the middle ring stays: the eight-sided ring's volume
    // follows. With fid1 = fid2 every node moves, the middle ring included.
    const auto volume = [](const DeckRun& r) {
        for (const std::string& line : data_lines(r.file("part.out"))) {
            std::istringstream in(line);
            double t = 0, v = 0;
            int id = 0;
            in >> t >> id >> v;
            if (t == 0.0 && id == 1) return v;
        }
        return 0.0;
    };
    const double octagon = 4.0 * std::sin(M_PI / 4.0);
    DeckRun r;
    run_deck_with(r, deck("tube_transform.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_NEAR(volume(r), (2.5 * 2.5 - 0.5 * 0.5) * octagon, 1e-4); // six digits in part.out
    DeckRun same;
    run_replaced(same, "tube_transform.k", "1, P, 1, 30, 1, 2", "1, P, 1, 30, 2, 2");
    ASSERT_EQ(same.res.exitCode, 0) << same.res.out;
    EXPECT_NEAR(volume(same), (2.5 * 2.5 - 1.5 * 1.5) * octagon, 1e-4); // six digits in part.out
}

TEST(MeshEditRun, RedistributionGradesTowardsTheCentre) {
    DeckRun r;
    run_deck_with(r, deck("redistribute.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // Power law c_1 = 2 from x = 0: the node at 0.5 goes to 0.25.
    EXPECT_EQ(first_rows(r)[3][0], 0.25);
    EXPECT_THAT(r.file("tervane.info"), HasSubstr("  Number of nodes             20\n"));

    // A system whose x axis is the global y axis grades along y in its own frame: the node
    // at y = 0.5 goes to 0.25 and keeps its x and z.
    DeckRun turned;
    run_edited(turned, "redistribute.k",
               {{"1, 1, 4, 1, 1", "1, 1, 1, 4, 1"},
                {"P, 1, 1, 2.0, 0, 0, 0, 0", "P, 1, 1, 2.0, 0, 0, 0, 31"},
                {"*MAT_ELASTIC", "*COORDINATE_SYSTEM_VECTOR\n31\n0, 1, 0\n*MAT_ELASTIC"},
                {"0, 3\n", "0, 5\n"}});
    ASSERT_EQ(turned.res.exitCode, 0) << turned.res.out;
    const auto node5 = first_rows(turned)[5];
    ASSERT_EQ(node5.size(), 6u);
    EXPECT_NEAR(node5[0], 0.0, 1e-12);
    EXPECT_NEAR(node5[1], 0.25, 1e-12);
    EXPECT_NEAR(node5[2], 0.0, 1e-12);

    DeckRun bad;
    run_replaced(bad, "redistribute.k", "P, 1, 1, 2.0, 0, 0, 0, 0", "P, 1, 1, 0, 0, 4.0, 1.0, 0");
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_THAT(bad.res.out, HasSubstr("at line 10,7 in file deck.k\n Invalid value"));
}

// Physical masses (after the volume in part.out) at t = 0 by part id; id 0 the whole model.
std::map<int, double> part_masses(const DeckRun& r) {
    std::map<int, double> m;
    for (const std::string& line : data_lines(r.file("part.out"))) {
        std::istringstream in(line);
        double t = 0, volume = 0, mass = 0;
        int id = 0;
        in >> t >> id >> volume >> mass;
        if (t == 0.0) m[id] = mass;
    }
    return m;
}

TEST(MeshEditRun, SubdividedPlateKeepsItsMass) {
    // Two rows of two sub-layers: every hexahedron becomes four.
    DeckRun r;
    run_deck_with(r, deck("subdivide_plate.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    EXPECT_THAT(info, HasSubstr("  Number of layers            2\n"
                                "  Number of added elements    48\n"
                                "  Number of added nodes       100\n"));
    EXPECT_THAT(info, HasSubstr("  Linear hexahedra            64\n"));
    auto m = part_masses(r);
    EXPECT_NEAR(m[0], 1000 * 0.1, 1e-12 * 100);
    EXPECT_NEAR(m[2], 50.0, 1e-12 * 50);
    EXPECT_NEAR(m[3], 50.0, 1e-12 * 50);

    struct Case {
        const char* name;
        std::string from, to;
        const char* echo;
        double part2;
    };
    const Case variants[] = {
        // Shared interface: one plane less.
        {"shared", "2, 0.5, 2, 0, 0", "2, 0.5, 2, 1, 0", "  Number of added nodes       75\n",
         50.0},
        // A last layer sharing with nothing but a gap closes on the element's own far nodes.
        {"closing", "3, 0.5, 2, 0, 0", "0, 0.5, 2, 0, 0\n", "  Number of added elements    16\n",
         100.0},
    };
    for (const Case& c : variants) {
        DeckRun v;
        std::string from = c.from, to = c.to;
        if (std::string(c.name) == "closing") {
            from = "2, 0.5, 2, 0, 0\n3, 0.5, 2, 0, 0";
            to = "2, 0.5, 2, 1, 0\n0, 0.5, 2, 0, 0";
        }
        run_replaced(v, "subdivide_plate.k", from, to);
        ASSERT_EQ(v.res.exitCode, 0) << c.name << v.res.out;
        EXPECT_THAT(v.file("tervane.info"), HasSubstr(c.echo)) << c.name;
        EXPECT_NEAR(part_masses(v)[2], c.part2, 1e-12 * c.part2) << c.name;
        EXPECT_NEAR(part_masses(v)[0], 100.0, 1e-12 * 100) << c.name;
    }

    // Lengths: a row of thickness 0 takes what the others leave.
    DeckRun lengths;
    run_edited(lengths, "subdivide_plate.k",
               {{"2, 0.5, 2, 0, 0\n3, 0.5, 2, 0, 0", "2, 0.03, 1, 0, 0\n3, 0.0, 1, 0, 0"},
                {"1.0, 0\n", "1.0, 1\n"}});
    ASSERT_EQ(lengths.res.exitCode, 0) << lengths.res.out;
    EXPECT_NEAR(part_masses(lengths)[2], 30.0, 1e-9);
    EXPECT_NEAR(part_masses(lengths)[3], 70.0, 1e-9);

    // Pentahedra split the same way.
    DeckRun wedges;
    run_deck_with(wedges, deck("subdivide_wedges.k"), "");
    ASSERT_EQ(wedges.res.exitCode, 0) << wedges.res.out;
    EXPECT_THAT(wedges.file("tervane.info"), HasSubstr("  Number of added elements    6\n"
                                                       "  Number of added nodes       16\n"));
    EXPECT_THAT(wedges.file("tervane.info"), HasSubstr("  Linear pentahedra           8\n"));
    EXPECT_NEAR(part_masses(wedges)[2], 50.0, 1e-12 * 50);
    EXPECT_NEAR(part_masses(wedges)[3], 50.0, 1e-12 * 50);

    // An unknown node: the newer parser's model check stops the run before the build; the
    // classic reader's build finds it in the subdivision.
    DeckRun missing;
    run_replaced(missing, "subdivide_wedges.k", "2, 1, 2, 4, 8, 6, 3, 7",
                 "2, 1, 2, 4, 8, 6, 99, 7");
    EXPECT_EQ(missing.res.exitCode, 1);
    EXPECT_THAT(missing.res.err, HasSubstr("Error at line 16,1 in file deck.k\n"
                                           "Missing NODE id 99 referenced by element id 2\n"));
    DeckRun classic;
    run_edited(classic, "subdivide_wedges.k",
               {{"2, 1, 2, 4, 8, 6, 3, 7", "2, 1, 2, 4, 8, 6, 99, 7"}}, {kClassicReader});
    EXPECT_EQ(classic.res.exitCode, 1);
    EXPECT_THAT(classic.res.out, HasSubstr("*SUBDIVIDE_PART_THICKNESS at line 23,1 in file deck.k\n"
                                           " Invalid node ID (99)"));

    // A second command on a layer the first made is counted on the mesh it finds.
    DeckRun chained;
    run_deck_with(chained, deck("subdivide_plate.k"),
                  "*TABLE\n11, 5\n3, 0.5, 2, 0, 0\n*SUBDIVIDE_PART_THICKNESS\n2\n"
                  "3, 11, 0.5, 0.5, -1.0, 0\n");
    ASSERT_EQ(chained.res.exitCode, 0) << chained.res.out;
    EXPECT_NEAR(part_masses(chained)[0], 100.0, 1e-12 * 100);

    DeckRun bad;
    run_replaced(bad, "subdivide_plate.k", "10, 5\n", "10, 4\n");
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_THAT(bad.res.out, HasSubstr("*SUBDIVIDE_PART_THICKNESS at line 14,2 in file deck.k\n"
                                       " Table must have 5 columns (10)"));
}

TEST(MeshEditRun, TrimmedHoleTakesItsVolumeOut) {
    DeckRun r;
    run_deck_with(r, deck("trim_hole.k"), "");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_THAT(r.file("tervane.info"), HasSubstr("  Hole diameter               0.03\n"));
    const double expected = 7800 * (0.01 - M_PI * 0.015 * 0.015) * 0.01;
    EXPECT_NEAR(part_masses(r)[1], expected, 0.005 * expected);

    // The same hole from the other table layouts: no direction or a zero one takes the inward
    // surface normal; seven columns skip the first.
    for (const char* table :
         {"20, 6\n0.05, 0.05, 0.01, 0, 0, 0", "20, 6\n0.05, 0.05, 0.01, 0, 0, -2",
          "20, 7\n9, 0.05, 0.05, 0.01, 0, 0, -1"}) {
        DeckRun v;
        run_replaced(v, "trim_hole.k", "20, 3\n0.05, 0.05, 0.01", table);
        ASSERT_EQ(v.res.exitCode, 0) << table << v.res.out;
        EXPECT_DOUBLE_EQ(part_masses(v)[1], part_masses(r)[1]) << table;
    }

    // Five nodes in the hole: the hexahedra left with one edge off the wall become wedges.
    DeckRun wedges;
    run_replaced(wedges, "trim_hole.k", "P, 1, 20, 0.03,", "P, 1, 20, 0.024,");
    ASSERT_EQ(wedges.res.exitCode, 0) << wedges.res.out;
    EXPECT_THAT(wedges.file("tervane.info"), HasSubstr("  Linear pentahedra           8\n"
                                                       "  Linear hexahedra            168\n"));
    const double wedge_mass = 7800 * (0.01 - M_PI * 0.012 * 0.012) * 0.01;
    EXPECT_NEAR(part_masses(wedges)[1], wedge_mass, 0.005 * wedge_mass);

    // Narrower than the elements: the two pierced along the axis go.
    DeckRun narrow;
    run_edited(
        narrow, "trim_hole.k",
        {{"P, 1, 20, 0.03,", "P, 1, 20, 0.005,"}, {"0.05, 0.05, 0.01", "0.055, 0.055, 0.01"}});
    ASSERT_EQ(narrow.res.exitCode, 0) << narrow.res.out;
    EXPECT_THAT(narrow.file("tervane.info"), HasSubstr("  Linear hexahedra            198\n"));

    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case bad[] = {
        {"0.05, 0.05, 0.01\n", "0.05, 0.05, 0.01\n0.051, 0.05, 0.01\n",
         "*TRIM_HOLE at line 14,3 in file deck.k\n Intersecting holes"},
        {"0.03, 0.01, 0.0", "0.0, 0.01, 0.0",
         "*TRIM_HOLE at line 13,4 in file deck.k\n Value must be larger than 0"},
        {"20, 3\n0.05, 0.05, 0.01", "20, 2\n0.05, 0.05", " Invalid number of data columns (2)"},
        {"P, 1, 20,", "P, 1, 21,", "*TRIM_HOLE at line 13,3 in file deck.k\n Invalid table ID"},
    };
    for (const Case& c : bad) {
        DeckRun b;
        run_replaced(b, "trim_hole.k", c.from, c.to);
        EXPECT_EQ(b.res.exitCode, 1) << c.message;
        EXPECT_THAT(b.res.out, HasSubstr(c.message));
    }
}

} // namespace
