#include "elements/element_masses.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "model/model_counts.hpp"
#include "solid_fixture.hpp"
#include "support/run_program.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

using namespace solidtest;
using tervane::testing::slurp;

namespace {

class ElementMasses : public SolidModel {
  protected:
    // Element e of family t gets mass m and scaling factor s.
    void set_mass(std::int32_t t, std::int32_t e, double m, double s) {
        at(solid_family(t).mass, e) = m;
        at(solid_family(t).mscale, 2 * e - 1) = s;
    }
    // n nodes that are never read for geometry, one part.
    void plain_family(std::int32_t t) {
        const std::int32_t n = element_node_count(t);
        set_nodes(std::vector<Xyz>(static_cast<std::size_t>(n), Xyz{0, 0, 0}));
        set_parts({{1, 1.0}});
        std::vector<std::int32_t> nodes(static_cast<std::size_t>(n));
        std::iota(nodes.begin(), nodes.end(), 1);
        set_family(t, nodes, {1});
    }
    std::string attn_path() const { return dir_.string() + "/tervane.attn"; }
};

TEST_F(ElementMasses, SharesOfEveryTypeAtEachNodePosition) {
    struct Case {
        std::int32_t type;
        double mass, scale;
        std::vector<std::pair<std::int32_t, double>> nodal; // node position, nodal mass
    };
    const std::vector<Case> cases = {
        {2, 8.0, 1.5, {{1, 1.0}, {8, 1.0}}},
        {3, 32.0, 1.0, {{1, 5.0}, {4, 5.0}, {5, 2.0}, {10, 2.0}}},
        {6, 216.0, 1.0, {{1, 8.0}, {8, 8.0}, {9, 4.0}, {32, 4.0}, {33, 2.0}, {56, 2.0},
                         {57, 1.0}, {64, 1.0}}},
        {4, 1728.0, 1.0, {{8, 125.0}, {9, 50.0}, {26, 20.0}, {27, 8.0}}},
        // The cubic tetrahedron takes the set-up's shares, so that what erosion or the part sums
        // read is what the nodes received.
        {5, 1.0, 1.0, {{1, 0.095}, {5, 0.033778}, {16, 0.033778}, {17, 0.053667}}},
        {7, 6.0, 1.0, {{1, 1.0}, {6, 1.0}}},
        {8, 1.0, 1.0, {{6, 0.088235}, {7, 0.031372}, {15, 0.031372}, {16, 0.062745}}},
        {9, 1.0, 1.0, {{6, 0.055803571428571425}, {7, 5.0 / 224}, {9, 0.027901785714285712},
                       {12, 5.0 / 224}, {16, 25.0 / 896}, {17, 5.0 / 224}, {25, 5.0 / 448},
                       {37, 0.03198939732142857}, {40, 0.015994977937745194}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        plain_family(c.type);
        set_mass(c.type, 1, c.mass, c.scale);
        double nodal[64], extra[64];
        element_mass_lumping(1, c.type, nodal, extra);
        for (const auto& [k, m] : c.nodal) {
            EXPECT_DOUBLE_EQ(nodal[k - 1], m) << "node " << k;
            EXPECT_DOUBLE_EQ(extra[k - 1], (std::max(c.scale, 1.0) - 1.0) * m);
        }
    }
    // The stored shares do not all add up to 1; they are used as they are.
    const std::vector<std::pair<std::int32_t, double>> sums = {
        {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.000004}, {6, 1.0},
        {7, 1.0}, {8, 0.999993}, {9, 0.99998661}};
    for (const auto& [t, expected] : sums) {
        double sum = 0.0;
        for (std::int32_t k = 1; k <= element_node_count(t); ++k)
            sum += element_mass_share(t, k);
        EXPECT_NEAR(sum, expected, 1e-8) << "type " << t;
    }
}

TEST_F(ElementMasses, ScalingAtOrBelowOneAddsNothingAndUnknownCodesWriteNothing) {
    plain_family(2);
    set_mass(2, 1, 8.0, 0.5);
    double nodal[64], extra[64];
    element_mass_lumping(1, 2, nodal, extra);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(extra[k], 0.0);
    nodal[0] = extra[0] = -7.0;
    element_mass_lumping(1, 200, nodal, extra);
    EXPECT_EQ(nodal[0], -7.0);
    EXPECT_EQ(extra[0], -7.0);
}

TEST_F(ElementMasses, ShellListTriangleAndShellFamilies) {
    set_nodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    fill(ip_shell_node, {1, 2, 3, 3, 1, 2, 4, 3});
    fill(ip_shell_mass, {3.0, 8.0});
    fill(ip_shellq_mass, {8.0});
    fill(ip_shellq_mscale, {2.0, 0.0});
    fill(ip_shellq_to_shell, {2});
    double nodal[64], extra[64];
    element_mass_lumping(1, kShellList, nodal, extra);
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(nodal[k], k < 3 ? 1.0 : 0.0);
        EXPECT_EQ(extra[k], 0.0);
    }
    element_mass_lumping(2, kShellList, nodal, extra);
    EXPECT_DOUBLE_EQ(nodal[3], 2.0);
    element_mass_lumping(1, kShellQuad, nodal, extra);
    EXPECT_DOUBLE_EQ(nodal[0], 2.0);
    EXPECT_DOUBLE_EQ(extra[3], 2.0);
}

// A unit cube of density 2 and a node of no element; a linear tetrahedron sliver and a
// hexahedron with one inverted point are listed, and a hexahedron with the tetrahedron's
// face-to-volume proportion is not.
TEST_F(ElementMasses, SetupMassesRadiiFloorAndBadList) {
    std::vector<Xyz> xyz = kUnitCube;
    xyz.push_back({5, 5, 5}); // node 9: free
    set_nodes(xyz);
    set_parts({{1, 2.0}});
    set_family(2, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8},
               {1, 1, 1});
    set_family(1, {1, 2, 4, 5}, {1});
    for (std::int64_t q = 1; q <= 24; ++q)
        at(ip_hexl_volume, q) = 0.125;
    at(ip_hexl_volume, 8 + 3) = -0.01; // element 2, point 3
    at(ip_tetl_volume, 1) = 1.0;
    // Faces: 1 ordinary (area 1), 2 vast against a volume of 1 (area^1.5 = 1331).
    fill(ip_face_area, {1.0, 121.0});
    face_total = 2;
    fill(ip_hexl_face, std::vector<std::int32_t>(18, 1));
    at(ip_hexl_face, 12 + 1) = 2; // element 3 has the large face too
    fill(ip_tetl_face, {2, 1, 1, 1});
    attn_open(attn_path());
    element_mass_setup();

    const double share = 2.0 * 0.25; // the tetrahedron: density 2, volume 1, a quarter
    // Node 1 belongs to every element; nodes 6 and 7 to the hexahedra only.
    const double volume_at_6 = 0.125 * (1.0 + 0.865 + 1.0); // the three hexahedra
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 6), 2.0 * volume_at_6);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 1), 2.0 * volume_at_6 + share);
    EXPECT_NEAR(at(ip_node_rad, 3 * 6 - 2), 0.7 * std::cbrt(0.238732414637843 * volume_at_6),
                1e-15);
    EXPECT_DOUBLE_EQ(at(ip_hexl_mass, 1), 2.0);
    EXPECT_DOUBLE_EQ(at(ip_tetl_mass, 1), 2.0);
    const double largest = at(ip_node_mass, 1);
    EXPECT_DOUBLE_EQ(at(ip_node_mass, 9), 1e-20 * largest);
    EXPECT_EQ(at(ip_node_rad, 25), 0.0);
    // The inverted point fails its element; the run goes on.
    EXPECT_EQ(at(ip_hexl_fail, 1), 0);
    EXPECT_EQ(at(ip_hexl_fail, 2), 1);
    const std::string log = slurp(attn_path());
    EXPECT_NE(log.find("List of elements with bad aspect ratio or negative volume"),
              std::string::npos);
    EXPECT_NE(log.find("elements = [ [ 101, 202 ] ]"), std::string::npos) << log;
}

TEST_F(ElementMasses, SingleHexahedronGivesAQuarterToEachNode) {
    set_nodes(kUnitCube);
    set_parts({{1, 2.0}});
    set_family(2, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
    for (std::int64_t q = 1; q <= 8; ++q)
        at(ip_hexl_volume, q) = 0.125;
    element_mass_setup();
    for (std::int64_t n = 1; n <= 8; ++n) {
        EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 0.25);
        EXPECT_DOUBLE_EQ(at(ip_node_rad, 3 * n - 2), 0.7 * std::cbrt(0.238732414637843 * 0.125));
    }
}

TEST_F(ElementMasses, TriangularShellAndEchoOffLogsNothing) {
    set_nodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    set_parts({{1, 3.0}});
    part_real(1, PartReal::shell_thickness) = 0.1;
    element_counts.shell = 1;
    element_counts.shellt = 1;
    element_id_max = 9;
    fill(ip_shell_node, {1, 2, 3, 3});
    fill(ip_shell_pid, {1});
    fill(ip_shell_i2u, {9});
    fill(ip_shell_to_shellt, {1});
    fill(ip_shell_to_shellq, {0});
    fill(ip_shell_face, {1});
    fill(ip_face_area, {0.0}); // a collapsed face would be listed
    db_resize(ip_shell_mass, 0, 1);
    db_resize(ip_shell_volume, 0, 1);
    db_resize(ip_shellt_mass, 0, 1);
    echo_enabled = 0;
    attn_open(attn_path());
    element_mass_setup();
    EXPECT_DOUBLE_EQ(at(ip_shell_volume, 1), 0.05);
    EXPECT_DOUBLE_EQ(at(ip_shell_mass, 1), 0.15);
    EXPECT_DOUBLE_EQ(at(ip_shellt_mass, 1), 0.15);
    for (std::int64_t n = 1; n <= 3; ++n)
        EXPECT_DOUBLE_EQ(at(ip_node_mass, n), 0.05);
    EXPECT_EQ(slurp(attn_path()).find("bad aspect ratio"), std::string::npos);
}

TEST_F(ElementMasses, CollapsedQuadraticTetrahedronStopsNamingItsCommand) {
    std::vector<Xyz> xyz(10, Xyz{0, 0, 0});
    set_nodes(xyz);
    set_parts({{1, 1.0}});
    set_family(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1});
    fill(ip_element_u2k, std::vector<std::int32_t>(2 * 301, 0));
    at(ip_element_u2k, 2 * 301 - 1) = 1; // first record of an ELEMENT_QTET command
    at(ip_element_u2k, 2 * 301) = 3;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            element_mass_setup();
        },
        ::testing::ExitedWithCode(1), "Zero or negative Jacobian");
}

} // namespace
