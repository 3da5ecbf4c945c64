/*
 * Checks how INITIAL_VELOCITY commands become nodal velocities and echo text, and how velocities
 * of dependent nodes are fitted to their weight lists. The fixture fills the global model arrays
 * with a two-hexahedron mesh, a helper stores commands in the same input arrays that the reader
 * works on, and one call to the reader then handles the stored commands. Results are read back
 * from the nodal velocity array and from the echo. Because arrays and counters are global, a test
 * that runs several cases in one process has to clear commands and velocities between them.
 */
#include "model/curve_fixture.hpp"

#include "core/command_source.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "components/initial_velocity.hpp"
#include "model/model_counts.hpp"
#include "core/result_files.hpp"

#include <gmock/gmock.h>

#include <array>
#include <vector>

using namespace tervane;
using ::testing::HasSubstr;

namespace {

using V3 = std::array<double, 3>;

// Makes the array exactly as long as the list, then copies the values in. The database arrays
// count from 1, so values[0] lands at position 1.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    // The last argument is a change in length, not a new length: with room for 5 and 3 values it
    // is -2, so refilling with a shorter list leaves no old tail behind.
    db_resize(a, 0, static_cast<std::int64_t>(values.size()) - room(a));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Two unit hexahedra side by side on a 3 x 2 x 2 grid of nodes: node n = 1 + i + 3j + 6k at
// (i, j, k), user id 100 + n. Hexahedron 1 (x 0..1) belongs to part 1 (user id 1), hexahedron
// 2 (x 1..2) to part 2 (user id 2); each weighs 8, so every node of a hexahedron gets 1 from
// it and the four nodes on x = 1 are shared by parts of equal mass.
class InitialVelocity : public modeltest::CurveFixture {
  protected:
    // Builds the mesh directly in the global arrays. The base fixture has to be set up first, and
    // counts such as node_total must agree with the array lengths filled here.
    void SetUp() override {
        CurveFixture::SetUp();
        // The threadsafe style runs each death test in a freshly started process that goes through
        // this setup again, so the child sees the same model.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        input_file_add("model.k");
        echo_open();

        std::vector<double> x;
        // The table from user id to node number is indexed by the id itself, so it needs an entry
        // for each id up to the largest, 112. Ids that no node has keep 0, which is how id 77 is
        // found to be invalid.
        std::vector<std::int32_t> i2u, u2i(120, 0);
        for (int n = 0; n < 12; ++n) {
            // Node 8 has n = 7, which gives 7 % 3 = 1, 7 / 3 % 2 = 0 and 7 / 6 = 1, so it lies at
            // (1, 0, 1).
            x.insert(x.end(), {double(n % 3), double(n / 3 % 2), double(n / 6)});
            i2u.push_back(101 + n);
            u2i[static_cast<std::size_t>(100 + n)] = n + 1;
        }
        fill(ip_node_coord, x);
        fill(ip_node_i2u, i2u);
        fill(ip_node_u2i, u2i);
        node_total = 12;
        node_id_max = 112;

        // This count array starts at 0 while families count from 1, so family 2 has its count at
        // index 1.
        element_counts.solid[1] = 2;
        const SolidFamilyArrays& hex = solid_family(2);
        // Eight nodes per element, the z = 0 face first and then the z = 1 face in the same
        // turning sense. Nodes 2, 5, 8 and 11 appear in both elements; they are the shared ones.
        fill(hex.node, {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11});
        fill(hex.pid, {1, 2});
        fill(hex.i2u, {1, 2});
        fill(hex.fail, {0, 0});
        fill(hex.mass, {8.0, 8.0});
        // Parts use the same numbers for user id and internal index, unlike nodes, where user id
        // 101 is node 1.
        fill(ip_part_i2u, {1, 2});
        fill(ip_part_matid, {1, 1});
        part_total = 2;
        fill(ip_mat_i2u, {1});
        material_total = 1;
    }

    // One INITIAL_VELOCITY command: type, id, v0, spin, centre, stretch, system, replace flag,
    // the function ids of v0 and the title.
    struct Cmd {
        // The defaults select part 1. The type codes used in these tests are 0 for a node, 1 for a
        // node set, 6 for a part, 7 for a part set and 100 for ALL, which is given with id 0.
        std::int32_t type = 6, id = 1;
        V3 v0{}, spin{}, x0{}, stretch{};
        std::int32_t csys = 0, replace = 0;
        std::array<std::int32_t, 3> functions{};
        std::string title{};
    };
    // Stores one command across the integer, real, text, function and position arrays. The five
    // must stay in step, since each command takes its own record in each of them.
    static void add(const Cmd& c) {
        std::vector<double> reals;
        // This order fixes the layout of the twelve reals: velocity at 1-3, spin at 4-6, centre at
        // 7-9 and stretch at 10-12.
        for (const V3* v : {&c.v0, &c.spin, &c.x0, &c.stretch})
            reals.insert(reals.end(), v->begin(), v->end());
        command(kInitialVelocityKeyword, {c.type, c.id, c.csys, c.replace, 0}, reals,
                field(c.title, 160));
        // One marker per real value, in the same order. A nonzero marker names the function that
        // supplies that value, so only the first three, those of v0, can be set here.
        std::vector<double> markers(12, 0.0);
        for (int j = 0; j < 3; ++j)
            markers[static_cast<std::size_t>(j)] = c.functions[static_cast<std::size_t>(j)];
        db_append(ip_rfcn, kInitialVelocityKeyword, markers.data(), 12);
        const std::int32_t k = keyword_counts[kInitialVelocityKeyword - 1];
        command_position_add(kInitialVelocityKeyword, 1, 10 * k);
    }
    // Drops every INITIAL_VELOCITY command and clears the velocities (cases in one test).
    static void restart() {
        // Appending a negative number of entries removes that many from the end, so taking off the
        // whole used length empties the keyword's section. An already empty section is skipped.
        const auto empty = [](auto a) {
            const std::int64_t used = used_length(sub(a, kInitialVelocityKeyword));
            if (used > 0)
                db_append(a, kInitialVelocityKeyword, nullptr, -static_cast<std::int32_t>(used));
        };
        empty(ip_ikey);
        empty(ip_rkey);
        empty(ip_rfcn);
        empty(ip_ckey);
        empty(ip_ipos);
        keyword_counts[kInitialVelocityKeyword - 1] = 0;
        // Without a replace flag commands add to what is there, so the 3 x 12 components must go
        // back to zero or one case would leak into the next.
        fill(ip_node_velo, std::vector<double>(36, 0.0));
    }
    // Node n occupies positions 3n - 2 to 3n, counted from 1; node 2 is at 4, 5 and 6.
    static V3 velocity(std::int32_t n) {
        return {at(ip_node_velo, 3 * n - 2), at(ip_node_velo, 3 * n - 1), at(ip_node_velo, 3 * n)};
    }
};

// Node 2 gets mass 1 from each part, so the command on part 1 gives it 884 * 1 / (1 + 1) = 442.
// The absolute velocity must be stored along with the components.
TEST_F(InitialVelocity, PartVelocityIsSharedByMassAtNodesOfOtherParts) {
    add({.type = 6, .id = 1, .v0 = {884, 0, 0}});
    initial_velocity_input(1);
    EXPECT_EQ(velocity(1), (V3{884, 0, 0})); // part 1 only
    EXPECT_EQ(velocity(2), (V3{442, 0, 0})); // shared with part 2
    EXPECT_EQ(velocity(12), (V3{0, 0, 0}));  // part 2 only
    EXPECT_DOUBLE_EQ(at(ip_node_vabs, 2), 442.0);
}

// At shared node 2 the part commands count by half: 100 / 2 + 200 / 2 = 150 when adding and 200 /
// 2 = 100 when replacing. ALL is not scaled by mass, hence 100 / 2 + 200 = 250.
TEST_F(InitialVelocity, ReplaceFlagDecidesBetweenAddingAndOverwriting) {
    const struct {
        std::int32_t second_type, second_replace;
        double node1, node2;
    } cases[] = {
        {6, 0, 300.0, 150.0},   // part 1 twice: the velocities add up
        {6, 1, 200.0, 100.0},   // the second replaces the first
        {100, 0, 300.0, 250.0}, // ALL adds everywhere, at shared nodes in full
    };
    for (const auto& c : cases) {
        // Folds both settings into one number for the failure message: type 6 with replace 1 shows
        // as 61, type 100 with replace 0 as 1000.
        SCOPED_TRACE(c.second_type * 10 + c.second_replace);
        restart();
        add({.type = 6, .id = 1, .v0 = {100, 0, 0}});
        add({.type = c.second_type,
             .id = c.second_type == 100 ? 0 : 1,
             .v0 = {200, 0, 0},
             .replace = c.second_replace});
        initial_velocity_input(1);
        EXPECT_DOUBLE_EQ(velocity(1)[0], c.node1);
        EXPECT_DOUBLE_EQ(velocity(2)[0], c.node2);
    }
}

// The expected values follow v0 + spin x (r - x0) + stretch * (r - x0), the last product taken per
// component. In the last case r = (0, 1, 1) and spin (1, 0, 0) give (0, -1, 1), which added to (1,
// 2, 3) makes (1, 1, 4).
TEST_F(InitialVelocity, SpinAndStretchAboutTheCentre) {
    const struct {
        Cmd cmd;
        std::int32_t node;
        V3 v;
    } cases[] = {
        {{.type = 100, .id = 0, .spin = {0, 0, 10}}, 2, {0, 10, 0}},  // (1, 0, 0)
        {{.type = 100, .id = 0, .spin = {0, 0, 10}}, 4, {-10, 0, 0}}, // (0, 1, 0)
        {{.type = 100, .id = 0, .spin = {0, 0, 10}, .x0 = {1, 0, 0}}, 2, {0, 0, 0}},
        {{.type = 100, .id = 0, .stretch = {5, 0, 0}}, 3, {10, 0, 0}}, // (2, 0, 0)
        {{.type = 100, .id = 0, .x0 = {2, 0, 0}, .stretch = {5, 0, 0}}, 3, {0, 0, 0}},
        {{.type = 0, .id = 110, .v0 = {1, 2, 3}, .spin = {1, 0, 0}}, 10, {1, 1, 4}}, // (0, 1, 1)
    };
    for (const auto& c : cases) {
        restart();
        add(c.cmd);
        initial_velocity_input(1);
        const V3 v = velocity(c.node);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[static_cast<std::size_t>(k)], c.v[static_cast<std::size_t>(k)], 1e-12)
                << c.node << " " << k;
    }
}

TEST_F(InitialVelocity, CoordinateSystemTurnsVelocityAndCentre) {
    // System 4 (fixed cartesian), origin (0, 0, 0), axes turned 90 degrees about z.
    fill(ip_csys_idat,
         std::vector<std::int32_t>{4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The axes are stored as three vectors in a row from index 3 on; whatever is not set below
    // stays zero, including the origin.
    std::vector<double> r(100, 0.0);
    r[3] = 0, r[4] = 1, r[5] = 0;  // a1
    r[6] = -1, r[7] = 0, r[8] = 0; // a2
    r[11] = 1;                     // a3
    fill(ip_csys_rdat, r);
    csys_total = 1;
    // Spin about the system's z axis through its point (1, 0, 0), that is global (0, 1, 0):
    // node 5 at (1, 1, 0) lies at +x of the centre.
    add({.type = 100, .id = 0, .v0 = {1, 0, 0}, .spin = {0, 0, 10}, .x0 = {1, 0, 0}, .csys = 4});
    // The system's x axis is global y, so v0 turns into (0, 1, 0). The spin adds 10 * 1 along y at
    // distance 1 from the centre, 11 in total.
    initial_velocity_input(1);
    const V3 v = velocity(5);
    EXPECT_NEAR(v[0], 0.0, 1e-12);
    EXPECT_NEAR(v[1], 1.0 + 10.0, 1e-12);
    EXPECT_NEAR(v[2], 0.0, 1e-12);
    // The echo prints the centre in global coordinates, (0, 1, 0), not the (1, 0, 0) that was
    // entered.
    EXPECT_THAT(echo_text(), HasSubstr("  x0                          0.0\n"
                                       "  y0                          1.0\n"));
}

TEST_F(InitialVelocity, VelocityFunctionIsEvaluatedAtEachNode) {
    const std::int32_t f = add_function(7, "100*x + z", tervane::kCurveScalarFunction);
    (void)f;
    // Only vx comes from function 7; vy and vz keep their constants. The function's value is
    // scaled by mass at shared nodes just as a constant is.
    add({.type = 6, .id = 1, .v0 = {0, 0, -1}, .functions = {7, 0, 0}});
    initial_velocity_input(1);
    EXPECT_NEAR(velocity(1)[0], 0.0, 1e-12);  // (0, 0, 0)
    EXPECT_NEAR(velocity(7)[0], 1.0, 1e-12);  // (0, 0, 1)
    EXPECT_NEAR(velocity(8)[0], 50.5, 1e-12); // (1, 0, 1), shared: half of 101
    EXPECT_DOUBLE_EQ(velocity(7)[2], -1.0);
    // A component driven by a function is echoed with the function's id in place of a number.
    EXPECT_THAT(echo_text(), HasSubstr("  vx0 (function ID)           7\n"
                                       "  vy0                         0.0\n"
                                       "  vz0                        -1.0\n"));
}

TEST_F(InitialVelocity, PartCommandEchoesInFull) {
    // Compares the whole echo, so spacing and order count too. The empty title must come out as
    // "-no title-".
    add({.type = 6, .id = 1, .v0 = {0, 0, -200}});
    initial_velocity_input(1);
    EXPECT_EQ(echo_text(), "[ INITIAL VELOCITIES ]\n"
                           "\n"
                           "  COMMAND ID                  1\n"
                           "  TITLE                       -no title-\n"
                           "  Entity type                 Part\n"
                           "  Entity ID                   1\n"
                           "  Coordinate system ID        0\n"
                           "  vx0                         0.0\n"
                           "  vy0                         0.0\n"
                           "  vz0                        -200.0\n"
                           "  spin_x                      0.0\n"
                           "  spin_y                      0.0\n"
                           "  spin_z                      0.0\n"
                           "  x0                          0.0\n"
                           "  y0                          0.0\n"
                           "  z0                          0.0\n"
                           "  dvx/dx                      0.0\n"
                           "  dvy/dy                      0.0\n"
                           "  dvz/dz                      0.0\n"
                           "\n");
}

// The first four commands form one run, reported under the id of its first command. The run counts
// commands, not distinct nodes, so node 102 given twice still makes 4, and a title does not break
// it.
TEST_F(InitialVelocity, NodeCommandsInARowEchoAsOneBlock) {
    add({.type = 0, .id = 101, .v0 = {1, -2, 3}});
    add({.type = 0, .id = 102, .v0 = {4, 5, -6}});
    add({.type = 0, .id = 102, .v0 = {-1, 0, 0}});
    add({.type = 0, .id = 103, .v0 = {7, 0, 0}, .title = "Alone"});
    // ALL with zero velocity changes no node but ends the run, which leaves command 6 on its own.
    add({.type = 100, .id = 0});
    add({.type = 0, .id = 104, .v0 = {8, 0, 0}});
    initial_velocity_input(1);
    // (4, 5, -6) plus (-1, 0, 0). Node 2 lies on both parts, yet no mass share is applied.
    EXPECT_EQ(velocity(2), (V3{3, 5, -6})); // node commands add, unscaled
    const std::string echo = echo_text();
    EXPECT_THAT(echo, HasSubstr("  COMMAND ID                  1\n"
                                "  Entity type                 Node\n"
                                "  Number of nodes             4\n"
                                "  min vx                     -1.0\n"
                                "  min vy                     -2.0\n"
                                "  min vz                     -6.0\n"
                                "  max vx                      7.0\n"
                                "  max vy                      5.0\n"
                                "  max vz                      3.0\n\n"
                                "  COMMAND ID                  5\n"
                                "  TITLE                       -no title-\n"
                                "  Entity type                 ALL\n"
                                "  Entity ID                   0\n"));
    // The last node command stands alone and is echoed in full.
    EXPECT_THAT(echo, HasSubstr("  COMMAND ID                  6\n"
                                "  TITLE                       -no title-\n"
                                "  Entity type                 Node\n"
                                "  Entity ID                   104\n"));
}

// Node 2 also belongs to hexahedron 1, but touching the excluded element is enough to keep it at
// zero rather than at a shared 5 or the full 10.
TEST_F(InitialVelocity, ElementsOfPartsWithoutMaterialAreLeftOut) {
    at(ip_part_matid, 2) = 2; // beyond the one material
    add({.type = 6, .id = 1, .v0 = {10, 0, 0}});
    initial_velocity_input(1);
    EXPECT_EQ(velocity(1)[0], 10.0);
    EXPECT_EQ(velocity(2)[0], 0.0); // a node of the excluded element
}

// Each message names the line and field at fault: 10,1 is the type, 10,2 the id and 10,5 the third
// velocity component. The messages are regular expressions, so literal brackets and the star are
// escaped.
TEST_F(InitialVelocity, BadCommandsStopWithTheirMessage) {
    const struct {
        Cmd cmd;
        const char* message;
    } cases[] = {
        {{.type = 0, .id = 77}, "line 10,2 in file model.k\n Invalid node ID \\(77\\)"},
        {{.type = 6, .id = 9}, "line 10,2 in file model.k\n Invalid part ID \\(9\\)"},
        {{.type = 7, .id = 9}, "line 10,2 in file model.k\n Invalid part set ID"},
        {{.type = 1, .id = 9}, "line 10,2 in file model.k\n Invalid node set ID"},
        {{.type = 2, .id = 1}, "line 10,1 in file model.k\n Invalid entity type"},
        {{.type = 6, .id = 1, .csys = 3, .title = "T"},
         "line 12,7 in file model.k\n Invalid coordinate system ID \\(3\\)"},
        {{.type = 6, .id = 1, .functions = {0, 0, 44}},
         "line 10,5 in file model.k\n Invalid curve/function ID"},
    };
    // No restart is needed between cases: the command is added inside the child process, which
    // exits, so the parent's arrays stay empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The death test matches only what the child writes to stderr, so stdout has to be
        // redirected before the reader runs.
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                add(c.cmd);
                initial_velocity_input(1);
            },
            ::testing::ExitedWithCode(1),
            std::string("Error in command \\*INITIAL_VELOCITY at ") + c.message);
    }
}

TEST_F(InitialVelocity, DependentNodesAreFittedToTheirLists) {
    // Node 3 stands for 0.25 node 1 + 0.25 node 2 + 0.5 of its own value.
    std::vector<std::int32_t> type(12, 1);
    // Marks node 3 as dependent; the other nodes have type 1 and are expected to keep their
    // velocity.
    type[2] = 2;
    fill(ip_node_type, type);
    // Node n owns the list entries from first(n) up to, but not including, first(n + 1), so 12
    // nodes need 13 offsets. Node 3 owns entries 1 to 3 and the other lists are empty.
    std::vector<std::int32_t> first(13, 1);
    for (int n = 3; n < 13; ++n)
        first[static_cast<std::size_t>(n)] = 4;
    fill(ip_icon1, first);
    fill(ip_icon2, {1, 2, 3});
    fill(ip_rcon2, {0.25, 0.25, 0.5});
    std::vector<double> v(36, 0.0);
    v[0] = 1.0, v[3] = 3.0, v[6] = 2.5;
    // Works in place: on entry v holds the velocities wanted at the nodes, on return the values
    // whose weighted lists give them.
    dependent_velocity_fit(v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[3], 3.0);
    EXPECT_NEAR(v[6], 3.0, 1e-5); // 0.25 + 0.75 + 0.5 * 3 = 2.5
}

TEST_F(InitialVelocity, FitOfAMovingStretchKeepsItsVariation) {
    // A cubic edge from node 1 to node 2 with its inner nodes 3 (next to 1) and 4, which stand
    // for their weight lists; vx = 100 + s at s = 0, 1, 1/3, 2/3 along the edge. The fitted
    // values reproduce the stretch at the inner nodes to 1e-9 of its variation, not just to a
    // millionth of the 100 m/s of the translation.
    fill(ip_node_type, {1, 1, 3, 3});
    // Nodes 1 and 2 list only themselves with weight 1; node 3 owns entries 3 to 6 and node 4
    // entries 7 to 10. Since nodes 3 and 4 appear in each other's lists, their values have to be
    // solved together.
    fill(ip_icon1, {1, 2, 3, 7, 11});
    fill(ip_icon2, {1, 2, 3, 1, 2, 4, 4, 1, 2, 3});
    // Each inner node's weights add up to 1 (0.2963 + 0.44444 + 0.11111 + 0.14815), so the uniform
    // 100 passes through unchanged and only the variation along the edge needs fitting.
    fill(ip_rcon2,
         {1.0, 1.0, 0.2963, 0.44444, 0.11111, 0.14815, 0.2963, 0.11111, 0.44444, 0.14815});
    const double s[4] = {0.0, 1.0, 1.0 / 3.0, 2.0 / 3.0};
    std::vector<double> v(12, 0.0);
    for (int n = 0; n < 4; ++n)
        v[static_cast<std::size_t>(3 * n)] = 100.0 + s[n];
    // Keeps the wanted values, because the fit overwrites v.
    const std::vector<double> given = v;
    dependent_velocity_fit(v);
    EXPECT_EQ(v[0], 100.0);
    EXPECT_EQ(v[3], 101.0);
    const double w[4] = {v[0], v[3], v[6], v[9]};
    // Applies node 3's own list to the fitted values, which must return the vx asked for at s =
    // 1/3; the next check does the same for node 4.
    EXPECT_NEAR(0.2963 * w[2] + 0.44444 * w[0] + 0.11111 * w[1] + 0.14815 * w[3], given[6], 1e-9);
    EXPECT_NEAR(0.2963 * w[3] + 0.11111 * w[0] + 0.44444 * w[1] + 0.14815 * w[2], given[9], 1e-9);
}

} // namespace
