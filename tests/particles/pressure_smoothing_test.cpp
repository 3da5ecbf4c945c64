// Smoothed nodal pressure of metal solids: a two-hexahedron block under compression smoothed
// every third cycle, which elements give and take, node splitting, the corner weights of every
// family and a model of cubic hexahedra and pentahedra.
#include "elements/solid_fixture.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/point_location.hpp"
#include "particles/pressure_smoothing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using namespace tervane;
using solidtest::sized;

namespace {

constexpr std::int32_t kMetal = 3;

class PressureSmoothing : public solidtest::SolidModel {
  protected:
    // Hexahedra 1 and 2 of parts 1 and 2 side by side along x, sharing nodes 2, 3, 6, 7.
    void block(std::int32_t type1, std::int32_t type2) {
        std::vector<solidtest::Xyz> xyz;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i)
                    xyz.push_back({double(i), double(j), double(k)});
        set_nodes(xyz);
        set_parts({{type1, 7800.0}, {type2, 7800.0}});
        // Node of (i, j, k) is 1 + i + 3 j + 6 k.
        set_family(kHexLinear, {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11}, {1, 2});
        histories(kHexLinear, 2);
        receive(1, true);
        receive(2, true);
        sized(ip_node_psmooth, 2 * std::int64_t{node_total});
    }
    void histories(std::int32_t t, std::int32_t elements) {
        material_type_tables();
        const std::int32_t h = 31; // room for both receiving variables
        for (std::int32_t m : {1, 3, 50})
            material_type_table.history_count[static_cast<std::size_t>(m)] = h;
        const std::int32_t p = element_point_count(t);
        sized(solid_family(t).lochis, elements);
        for (std::int32_t e = 1; e <= elements; ++e)
            at(solid_family(t).lochis, e) = 1 + std::int64_t{e - 1} * p * h;
        sized(solid_family(t).history, std::int64_t{elements} * p * h);
    }
    void receive(std::int32_t m, bool on) {
        at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 105) = on ? 1.0 : 0.0;
    }
    // Every point of element e under a hydrostatic pressure p.
    void press(std::int32_t e, std::int32_t t, double p) {
        const double s[6] = {-p, -p, -p, 0.0, 0.0, 0.0};
        for (std::int32_t q = 1; q <= element_point_count(t); ++q)
            ip_stress_set(e, t, q, s);
    }
    void TearDown() override {
        material_type_table_reset();
        pressure_smoothing = 0;
        pressure_smoothing_reset();
        node_split_switch = 0;
        SolidModel::TearDown();
    }
};

TEST_F(PressureSmoothing, EveryThirdCycleTheMeanOfTheCyclesSinceTheLastReachesEveryPoint) {
    block(kMetal, kMetal);
    pressure_smoothing = 3;
    // Cycle c presses element 1 with 10 c and element 2 with 100 + c.
    std::vector<double> p1, p2;
    double last1 = -1.0, last2 = -1.0;
    for (int c = 1; c <= 7; ++c) {
        p1.push_back(10.0 * c);
        p2.push_back(100.0 + c);
        press(1, kHexLinear, p1.back());
        press(2, kHexLinear, p2.back());
        node_pressure_smoothing();
        const bool due = c == 1 || c == 4 || c == 7;
        if (due) {
            const std::size_t from = c == 1 ? 0 : static_cast<std::size_t>(c - 3);
            const auto mean = [&](const std::vector<double>& v) {
                return std::accumulate(v.begin() + static_cast<long>(from), v.end(), 0.0) /
                       static_cast<double>(v.size() - from);
            };
            const double a = mean(p1), b = mean(p2);
            // Four own corners and four shared ones (the mean of both elements).
            last1 = (4.0 * a + 4.0 * (a + b) / 2.0) / 8.0;
            last2 = (4.0 * b + 4.0 * (a + b) / 2.0) / 8.0;
        }
        for (std::int32_t q = 1; q <= 8; ++q) {
            const double h1 = ip_history_get(1, kHexLinear, q, 31);
            const double h2 = ip_history_get(2, kHexLinear, q, 31);
            if (last1 < 0.0) continue;
            EXPECT_NEAR(h1, last1, 1e-12 * last1) << "cycle " << c << " point " << q;
            EXPECT_NEAR(h2, last2, 1e-12 * last2) << "cycle " << c << " point " << q;
        }
        // Cleared after every distribution, summed otherwise.
        const double count = at(ip_node_psmooth, 2 * 2);
        EXPECT_EQ(count, due ? 0.0 : 2.0 * ((c - 1) % 3)) << "cycle " << c;
    }
    EXPECT_GT(last1, 0.0);
}

TEST_F(PressureSmoothing, WhichElementsGiveAndWhichTake) {
    const struct {
        const char* name;
        std::int32_t type2;
        bool receives2;
        double point1; // element 1 (metal, receiving) under 10, element 2 under 30
        double point2;
    } cases[] = {
        // Both metal: shared nodes at 20.
        {"BothMetal", kMetal, true, 15.0, 25.0},
        // The second takes nothing but still gives.
        {"SecondDoesNotReceive", kMetal, false, 15.0, 0.0},
        // An elastic element neither gives nor takes: the shared nodes see element 1 alone.
        {"SecondElastic", 1, true, 10.0, 0.0},
        {"SecondType50", 50, true, 15.0, 25.0},
    };
    for (const auto& c : cases) {
        block(kMetal, c.type2);
        receive(2, c.receives2);
        pressure_smoothing = 1;
        pressure_smoothing_reset();
        press(1, kHexLinear, 10.0);
        press(2, kHexLinear, 30.0);
        node_pressure_smoothing();
        const std::int32_t k2 = c.type2 == 50 ? 25 : 31;
        for (std::int32_t q = 1; q <= 8; ++q) {
            EXPECT_NEAR(ip_history_get(1, kHexLinear, q, 31), c.point1, 1e-12) << c.name;
            EXPECT_NEAR(ip_history_get(2, kHexLinear, q, k2), c.point2, 1e-12) << c.name;
        }
    }
}

TEST_F(PressureSmoothing, NodesWithoutContributionGetZeroAndSplitNodesTheirMastersValue) {
    // Nodes 1..5: 1 and 4 split off 2 (its master), 3 has no contribution, 5 names itself.
    std::vector<double> ps = {6.0, 1.0, 12.0, 2.0, 0.0, 0.0, 3.0, 1.0, 9.0, 3.0};
    const std::vector<std::int32_t> n2m = {2, 0, 0, 2, 5};
    psmooth_nodal_average(ps.data(), n2m.data(), 5);
    // Node 2 gathers 6 + 12 + 3 over 1 + 2 + 1 contributions.
    const double master = -(6.0 + 12.0 + 3.0) / (3.0 * 4.0);
    const double expected[5][2] = {
        {master, 4.0}, {master, 4.0}, {0.0, 0.0}, {master, 4.0}, {-1.0, 3.0}};
    for (int n = 0; n < 5; ++n) {
        EXPECT_DOUBLE_EQ(ps[2 * n], expected[n][0]) << "node " << n + 1;
        EXPECT_DOUBLE_EQ(ps[2 * n + 1], expected[n][1]) << "node " << n + 1;
    }
    // Without splitting every node keeps its own mean.
    std::vector<double> plain = {6.0, 1.0, 12.0, 2.0};
    psmooth_nodal_average(plain.data(), nullptr, 2);
    EXPECT_DOUBLE_EQ(plain[0], -2.0);
    EXPECT_DOUBLE_EQ(plain[2], -2.0);
}

TEST_F(PressureSmoothing, SplitNodeAndMasterReportTheSameInARun) {
    block(kMetal, kMetal);
    // Element 2's corner 1 becomes a node of its own (13) split off node 2.
    std::vector<solidtest::Xyz> xyz;
    for (std::int32_t n = 1; n <= 12; ++n)
        xyz.push_back(
            {at(ip_node_coord, 3 * n - 2), at(ip_node_coord, 3 * n - 1), at(ip_node_coord, 3 * n)});
    xyz.push_back(xyz[1]);
    set_nodes(xyz);
    sized(ip_node_psmooth, 2 * 13);
    at(ip_hexl_node, 9) = 13;
    sized(ip_split_n2m, 13);
    at(ip_split_n2m, 13) = 2;
    node_split_switch = 1;
    pressure_smoothing = 1;
    press(1, kHexLinear, 10.0);
    press(2, kHexLinear, 30.0);
    node_pressure_smoothing();
    // Nodes 2 and 13 together see both elements: the same split as the shared nodes.
    for (std::int32_t q = 1; q <= 8; ++q) {
        EXPECT_NEAR(ip_history_get(1, kHexLinear, q, 31), 15.0, 1e-12);
        EXPECT_NEAR(ip_history_get(2, kHexLinear, q, 31), 25.0, 1e-12);
    }
}

// For every taking family: the weights of a point sum to 1, the point that gives corner j its
// trace weighs corner j most, and a linear nodal field comes back exactly at the points of an
// undistorted element.
TEST(PressureSmoothingWeights, ConsistentWithTheCornerNumberingOfEveryFamily) {
    const std::int32_t families[] = {kHexQuadratic, kHexCubic, kPrismLinear, kPrismQuadratic,
                                     kPrismCubic};
    // Corner positions in natural terms: hexahedra (xi, eta, zeta); pentahedra (x, y, zeta) of
    // a right triangle with corners 1 at (0, 0), 2 at (1, 0), 5 at (0, 1) (linear: 1, 2, 3 is
    // (0,0), (1,0), (0,1) with c on 1, 4, b on 2, 3 and a on 5, 6).
    const double hex[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const auto field = [](const double* x) { return 2.0 + 3.0 * x[0] - 5.0 * x[1] + 7.0 * x[2]; };
    for (std::int32_t f : families) {
        const bool prism = f >= kPrismLinear;
        const std::int32_t corners = prism ? 6 : 8;
        // Corner positions: pentahedra in (u, v, zeta) with u, v the weights of two corners.
        double cx[8][3];
        for (std::int32_t j = 0; j < corners; ++j) {
            if (!prism) {
                std::copy_n(hex[j], 3, cx[j]);
                continue;
            }
            // Volume coordinate of each corner: (first, second, third) as the family reads them.
            static const int lin[6] = {2, 1, 1, 2, 0, 0}, hi[6] = {0, 1, 1, 0, 2, 2};
            const int which = (f == kPrismLinear ? lin : hi)[j];
            cx[j][0] = which == 0 ? 1.0 : 0.0;
            cx[j][1] = which == 1 ? 1.0 : 0.0;
            cx[j][2] = (j == 0 || j == 1 || j == 4) ? -1.0 : 1.0;
        }
        double corner_values[8];
        for (std::int32_t j = 0; j < corners; ++j)
            corner_values[j] = field(cx[j]);
        for (std::int32_t q = 1; q <= element_point_count(f); ++q) {
            const double* w = psmooth_point_weights(f, q);
            ASSERT_NE(w, nullptr);
            double s[4] = {0, 0, 0, 0};
            ip_natural_coord(f, q, s);
            double x[3];
            if (prism) {
                x[0] = s[0];
                x[1] = s[1];
                x[2] = s[3];
            } else {
                std::copy_n(s, 3, x);
            }
            double sum = 0.0, v = 0.0;
            for (std::int32_t j = 0; j < corners; ++j) {
                sum += w[j];
                v += w[j] * corner_values[j];
            }
            EXPECT_NEAR(sum, 1.0, 1e-6) << "family " << f << " point " << q;
            EXPECT_NEAR(v, field(x), 1e-5) << "family " << f << " point " << q;
        }
        for (std::int32_t j = 1; j <= corners; ++j) {
            const double* w = psmooth_point_weights(f, psmooth_corner_point(f, j));
            const double* top = std::max_element(w, w + corners);
            EXPECT_EQ(top - w, j - 1) << "family " << f << " corner " << j;
        }
    }
    EXPECT_EQ(psmooth_point_weights(kTetLinear, 1), nullptr);
    EXPECT_EQ(psmooth_point_weights(kTetQuadratic, 1), nullptr);
}

TEST_F(PressureSmoothing, CubicHexahedraAndPentahedraBothReceive) {
    std::vector<solidtest::Xyz> xyz(70, {0.0, 0.0, 0.0});
    set_nodes(xyz);
    set_parts({{kMetal, 7800.0}});
    std::vector<std::int32_t> hexc(64), pril = {1, 2, 3, 65, 66, 67};
    std::iota(hexc.begin(), hexc.end(), 1);
    set_family(kHexCubic, hexc, {1});
    set_family(kPrismLinear, pril, {1});
    histories(kHexCubic, 1);
    histories(kPrismLinear, 1);
    receive(1, true);
    sized(ip_node_psmooth, 2 * 70);
    pressure_smoothing = 2;
    press(1, kHexCubic, 40.0);
    press(1, kPrismLinear, 40.0);
    node_pressure_smoothing();
    for (std::int32_t q = 1; q <= 64; ++q)
        EXPECT_NEAR(ip_history_get(1, kHexCubic, q, 31), 40.0, 1e-9) << q;
    for (std::int32_t q = 1; q <= 6; ++q)
        EXPECT_NEAR(ip_history_get(1, kPrismLinear, q, 31), 40.0, 1e-9) << q;
}

} // namespace
