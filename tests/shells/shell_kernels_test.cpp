// The shell kernels on small hand-made models: point thicknesses and positions, volumes,
// erosion of a degenerate triangle, membrane forces, hinge angles, the critical step, the
// warping force cap and the elastic point update.

#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "app/engine_reset.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/curves.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_hinges.hpp"
#include "shells/shell_kinematics.hpp"
#include "shells/shell_materials.hpp"
#include "shells/shell_setup.hpp"
#include "shells/shell_time_step.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

using namespace tervane;

namespace {

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()) - room(a));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

using Xyz = std::array<double, 3>;
using Corners = std::array<std::int32_t, 4>; // node 4 = node 3 for a triangle

struct Material {
    double rho = 7850.0, E = 2.1e11, nu = 0.3;
    std::int32_t type = 1;
};

// One part of the given thickness holding the shells, element ids 1..n in list order.
class ShellModel : public pooltest::PoolFixture {
  protected:
    void build(const std::vector<Xyz>& x, const std::vector<Corners>& shells, double thickness,
               Material m = {}) {
        std::vector<double> coord, zero;
        for (const Xyz& p : x)
            for (double c : p) {
                coord.push_back(c);
                zero.push_back(0.0);
            }
        node_total = static_cast<std::int32_t>(x.size());
        fill(ip_node_coord, coord);
        fill(ip_node_velo, zero);
        fill(ip_node_force, zero);
        const auto n = static_cast<std::int32_t>(shells.size());
        std::vector<std::int32_t> nodes, ids, pids, faces;
        std::vector<double> areas;
        for (std::int32_t s = 0; s < n; ++s) {
            for (std::int32_t k : shells[static_cast<std::size_t>(s)])
                nodes.push_back(k);
            ids.push_back(s + 1);
            pids.push_back(1);
            faces.push_back(s + 1);
            areas.push_back(area(x, shells[static_cast<std::size_t>(s)]));
        }
        element_counts.shell = n;
        fill(ip_shell_node, nodes);
        fill(ip_shell_i2u, ids);
        fill(ip_shell_pid, pids);
        fill(ip_shell_face, faces);
        fill(ip_face_area, areas);
        element_u2i_map.build(ids);
        fill(ip_part_i2u, {1});
        fill(ip_part_matid, {1});
        fill(ip_mat_i2u, {1});
        fill(ip_mat_type, {m.type});
        part_total = 1;
        material_total = 1;
        fill(ip_part_rdata, std::vector<double>(kPartRealWords, 0.0));
        part_real(1, PartReal::shell_thickness) = thickness;
        part_real(1, PartReal::smallest_step) = 1.0e20;
        part_real(1, PartReal::strain_increment_limit) = 100.0;
        std::vector<double> parm(kMatParmWords, 0.0);
        parm[0] = m.rho;
        parm[1] = m.E;
        parm[2] = m.nu;
        parm[196] = m.E / (2.0 * (1.0 + m.nu));
        parm[197] = m.E / (3.0 * (1.0 - 2.0 * m.nu));
        fill(ip_mat_parm, parm);
        material_type_table.history_count[1] = elastic_history::kCount;
        shell_families_setup();
        shell_rmat_init();
        time_data[kCurrentTime] = time_start = 0.0;
        time_data[kTimeStep] = 1.0e-6;
        time_data[kCriticalStep] = 1.0e20;
        time_data[kAllowedStepMin] = 0.0;
    }

    // Global edges between the listed node pairs, with every shell that has the pair as one of
    // its local edges, in shell order; then the shells' edge words.
    void edges(const std::vector<std::pair<int, int>>& pairs) {
        std::vector<std::int32_t> e1, e2{1}, e3;
        for (auto [a, b] : pairs) {
            e1.insert(e1.end(), {a, b, 0, 0, 0, 0});
            for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
                const std::int32_t* c = ptr(ip_shell_node) + 4 * (s - 1);
                const int k = c[2] == c[3] ? 3 : 4;
                for (int j = 0; j < k; ++j) {
                    const int p = c[j], q = c[(j + 1) % k];
                    if ((p == a && q == b) || (p == b && q == a)) {
                        e3.insert(e3.end(), {s, kShellList});
                        break;
                    }
                }
            }
            e2.push_back(static_cast<std::int32_t>(e3.size() / 2) + 1);
        }
        edge_total = static_cast<std::int32_t>(pairs.size());
        fill(ip_edge_1, e1);
        fill(ip_edge_2, e2);
        fill(ip_edge_3, e3);
        shell_edge_tables();
    }

    static double area(const std::vector<Xyz>& x, const Corners& c) {
        const Xyz& a = x[static_cast<std::size_t>(c[0] - 1)];
        const Xyz& b = x[static_cast<std::size_t>(c[1] - 1)];
        const Xyz& p = x[static_cast<std::size_t>(c[2] - 1)];
        const Xyz& q = x[static_cast<std::size_t>(c[3] - 1)];
        const double d1[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        const double d2[3] = {q[0] - b[0], q[1] - b[1], q[2] - b[2]};
        const double n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                             d1[0] * d2[1] - d1[1] * d2[0]};
        return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }

    static double& coord(std::int32_t node, int c) {
        return at(ip_node_coord, 3 * std::int64_t{node - 1} + c + 1);
    }
    static double force(std::int32_t node, int c) {
        return at(ip_node_force, 3 * std::int64_t{node - 1} + c + 1);
    }
};

TEST_F(ShellModel, LayersTakeTheirSinglePrecisionShareOfThePartThickness) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 2.0);
    const double expected[5] = {0.1000000015, 0.5444399714, 0.7111099958, 0.5444399714,
                                0.1000000015};
    double sum = 0.0;
    for (int L = 0; L < 5; ++L)
        for (int p = 1; p <= 4; ++p) {
            const double t = at(ip_shellq_thick, 4 * L + p);
            EXPECT_NEAR(t, expected[L], 1e-10) << L;
            sum += t / 4.0;
        }
    // The weights sum to 0.999995 (to single precision), and that is kept.
    EXPECT_NEAR(sum, 2.0 * 0.999995, 1e-7);
}

TEST_F(ShellModel, UnitTriangleVolumesAndPositions) {
    build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3, 3}}, 1.0);
    shell_strains_rotations();
    double sum = 0.0;
    for (int q = 1; q <= 15; ++q)
        sum += at(ip_shellt_volume, q);
    // Twice the element volume: the force kernels take half.
    EXPECT_NEAR(sum, 0.999995, 1e-7);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_NEAR(at(ip_shellt_volume, j), 0.0166666669, 1e-9);
        EXPECT_NEAR(at(ip_shellt_zpos, j), -0.4749975, 1e-7);
        EXPECT_NEAR(at(ip_shellt_zpos, 12 + j), 0.4749975, 1e-7);
        EXPECT_NEAR(at(ip_shellt_zpos, 6 + j), 0.0, 1e-12);
    }
    const double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_DOUBLE_EQ(at(ip_shellt_rmat, k + 1), frame[k]);
}

TEST_F(ShellModel, UnitSquareSitsAtTheLobattoPositions) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 1.0);
    shell_strains_rotations();
    const double z[5] = {-0.4999975, -0.3273251, 0.0, 0.3273251, 0.4999975};
    for (int L = 0; L < 5; ++L)
        for (int p = 1; p <= 4; ++p) {
            EXPECT_NEAR(at(ip_shellq_zpos, 4 * L + p), z[L], 1e-7) << L;
            EXPECT_NEAR(at(ip_shellq_volume, 4 * L + p), 0.25 * at(ip_shellq_thick, 4 * L + p),
                        1e-12);
        }
    EXPECT_EQ(at(ip_shellq_fail, 1), 0);
}

TEST_F(ShellModel, CollapsedTriangleIsErodedAndKeepsNoGradient) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3, 3}, {1, 2, 4, 4}}, 1.0);
    at(ip_node_velo, 4) = 3.0; // node 2 moves: the live triangle stretches, the other erodes
    shell_strains_rotations();
    EXPECT_EQ(at(ip_shellt_fail, 1), 1);
    EXPECT_EQ(at(ip_shellt_fail, 2), 0);
    for (int k = 1; k <= 9; ++k) {
        EXPECT_EQ(at(ip_shellt_lmat, k), 0.0);
        EXPECT_EQ(at(ip_shellt_dxi_dx, k), 0.0);
    }
    EXPECT_NEAR(at(ip_shellt_lmat, 9 + 1), 3.0, 1e-12); // dv_x / dx of the live one
}

TEST_F(ShellModel, UniformMembraneStressGivesTheConstantStrainTriangleForces) {
    build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3, 3}}, 1.0);
    edges({});
    shell_strains_rotations();
    for (int q = 0; q < 15; ++q)
        at(ip_shellt_stress, 6 * q + 1) = 1.0;
    shell_forces();
    const double V = 0.5 * 0.999995;
    const double fx[3] = {V, -V, 0.0};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NEAR(force(n, 0), fx[n - 1], 1e-7) << n;
        EXPECT_NEAR(force(n, 1), 0.0, 1e-12) << n;
        EXPECT_NEAR(force(n, 2), 0.0, 1e-12) << n;
    }
    // The same stress through the thickness bends nothing.
    for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(at(ip_shellt_mbend, j), 0.0, 1e-12);
}

// Two triangles on the edge 2-3, met with opposite orientations; node 4 turned about the edge.
class ShellHinge : public ShellModel {
  protected:
    void SetUp() override {
        ShellModel::SetUp();
        build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3, 3}, {2, 4, 3, 3}}, 0.01);
        edges({{2, 3}});
        shell_strains_rotations();
        shell_edge_angles(1);
    }
    // Turns node 4 by angle b about the line through nodes 2 and 3.
    void fold(double b) {
        const double c = 0.5 * (1.0 - std::cos(b)), s = std::sin(b) / std::sqrt(2.0);
        // Node 4 sits 1/sqrt(2) from the edge along (1, 1, 0)/sqrt(2).
        coord(4, 0) = 1.0 - c;
        coord(4, 1) = 1.0 - c;
        coord(4, 2) = s;
    }
};

TEST_F(ShellHinge, EdgeWordsCarryTheOrientation) {
    EXPECT_EQ(at(ip_shellt_edge, 2), 1);  // triangle 1, local edge 2: 2 -> 3
    EXPECT_EQ(at(ip_shellt_edge, 6), -1); // triangle 2, local edge 3: 3 -> 2
    EXPECT_EQ(at(ip_shellt_edge_type, 2), 2);
    EXPECT_EQ(at(ip_shellt_edge_type, 6), 2);
    EXPECT_EQ(at(ip_shellt_edge, 1), 0); // edges listed nowhere stay unset
}

TEST_F(ShellHinge, EachSideTakesHalfTheFold) {
    const double b = 1.0e-3;
    fold(b);
    shell_strains_rotations();
    shell_edge_angles(0);
    const double d1 = at(ip_shellt_dang, 2), d2 = at(ip_shellt_dang, 6);
    EXPECT_NEAR(std::abs(d1), 0.5 * b, 1e-9);
    EXPECT_NEAR(std::abs(d2), 0.5 * b, 1e-9);
    // The free edges have no neighbour and no increment.
    for (int k : {1, 3, 4, 5})
        EXPECT_EQ(at(ip_shellt_dang, k), 0.0) << k;
}

TEST_F(ShellHinge, ALoneShellStopsBendingWhenItsNeighbourErodes) {
    fold(1.0e-3);
    shell_strains_rotations();
    shell_edge_angles(0);
    ASSERT_NE(at(ip_shellt_dang, 2), 0.0);
    at(ip_shellt_fail, 2) = 1;
    shell_edge_angles(0);
    EXPECT_EQ(at(ip_shellt_dang, 2), 0.0);
}

TEST_F(ShellHinge, WithoutStiffnessTheMomentCorrectionIsZero) {
    at(ip_mat_parm, 2) = 0.0; // modulus 0
    at(ip_shellt_mbend, 2) = 5.0;
    fold(1.0e-3);
    shell_strains_rotations();
    shell_edge_angles(0);
    EXPECT_TRUE(std::isfinite(at(ip_shellt_dang, 2)));
    EXPECT_NEAR(std::abs(at(ip_shellt_dang, 2)), 0.5e-3, 1e-9);
}

TEST_F(ShellModel, AFifthShellOnAnEdgeLeavesTheOtherEdgesSlotsAlone) {
    // Five triangles fanned about the edge 1-2 (the x axis).
    std::vector<Xyz> x = {{0, 0, 0}, {1, 0, 0}};
    std::vector<Corners> shells;
    for (int k = 0; k < 5; ++k) {
        const double a = 2.0 * M_PI * k / 5.0 + 0.1;
        x.push_back({0.5, std::cos(a), std::sin(a)});
        shells.push_back({1, 2, k + 3, k + 3});
    }
    build(x, shells, 0.01);
    edges({{1, 2}});
    shell_strains_rotations();
    shell_edge_angles(1);
    coord(3, 2) += 1.0e-3;
    shell_strains_rotations();
    shell_edge_angles(0);
    for (int t = 0; t < 5; ++t) {
        for (int w = 5; w <= 12; ++w) // slots of local edges 2 and 3
            EXPECT_EQ(at(ip_shellt_ang_prev, 12 * t + w), 0.0) << t << " " << w;
        EXPECT_TRUE(std::isfinite(at(ip_shellt_dang, 3 * t + 1))) << t;
    }
}

TEST_F(ShellModel, CriticalStepOfThinAndRegularShapes) {
    const Material m;
    const double c = std::sqrt(m.E / ((1.0 - m.nu * m.nu) * m.rho));
    const auto step = [c](double T, double h) {
        return 1.0 / std::sqrt(std::pow(T * c / (h * h), 2) + std::pow(c / h, 2));
    };
    const double r3 = std::sqrt(3.0);
    const struct {
        std::vector<Xyz> x;
        Corners shell;
        double h;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, 2, 3, 4}, 1.0},
        {{{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}, {1, 2, 3, 4}, 1.0},
        {{{0, 0, 0}, {10, 0, 0}, {10, 0.1, 0}, {0, 0.1, 0}}, {1, 2, 3, 4}, 0.1},
        {{{0, 0, 0}, {1, 0, 0}, {0.5, r3 / 2, 0}}, {1, 2, 3, 3}, r3 / 2},
    };
    for (const auto& k : cases) {
        SetUp();
        build(k.x, {k.shell}, 0.01 / 0.999995, m);
        shell_strains_rotations();
        double smallest = 1.0e20;
        std::int32_t element = 0, type = 0;
        shell_time_step(smallest, element, type);
        EXPECT_NEAR(smallest, step(0.01, k.h), 1e-6 * step(0.01, k.h)) << k.h;
        EXPECT_EQ(element, 1);
        EXPECT_EQ(type, k.shell[2] == k.shell[3] ? kShellTri : kShellQuad);
        EXPECT_DOUBLE_EQ(time_data[kCriticalStep], smallest);
        EXPECT_DOUBLE_EQ(part_real(1, PartReal::smallest_step), smallest);
        EXPECT_EQ(part_real(1, PartReal::smallest_step_element), 1.0);
    }
}

TEST_F(ShellModel, MassScalingRaisesTheStepToTheAllowedMinimum) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 0.01);
    shell_strains_rotations();
    double dt = 1.0e20;
    std::int32_t element = 0, type = 0;
    shell_time_step(dt, element, type);
    time_data[kAllowedStepMin] = 2.0 * dt;
    time_data[kCriticalStep] = 1.0e20;
    double again = 1.0e20;
    shell_time_step(again, element, type);
    EXPECT_DOUBLE_EQ(again, dt); // the caller's minimum is the unscaled step
    EXPECT_NEAR(at(ip_shellq_mscale, 1), 4.0, 1e-12);
    EXPECT_NEAR(time_data[kCriticalStep], 2.0 * dt, 1e-12 * dt);
    EXPECT_NEAR(part_real(1, PartReal::largest_mass_scaling), 4.0, 1e-12);
}

TEST_F(ShellModel, StepBelowThePartLimitErodesOnceTheRunHasStarted) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 0.01);
    shell_strains_rotations();
    part_real(1, PartReal::erosion_time_step) = 1.0;
    double dt = 1.0e20;
    std::int32_t element = 0, type = 0;
    shell_time_step(dt, element, type);
    EXPECT_EQ(at(ip_shellq_fail, 1), 0); // not in the first cycle
    time_data[kCurrentTime] = 1.0e-6;
    shell_time_step(dt, element, type);
    EXPECT_EQ(at(ip_shellq_fail, 1), 1);
}

TEST_F(ShellModel, WarpingForceIsCutAtItsCap) {
    // Corners 1 and 3 raised, 2 and 4 lowered: a pure warp of the unit square.
    const double z = 0.01;
    build({{0, 0, z}, {1, 0, -z}, {1, 1, z}, {0, 1, -z}}, {{1, 2, 3, 4}}, 1.0);
    edges({});
    shell_strains_rotations();
    shell_forces(); // the first cycle takes the warp as reference
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(force(n, 2), 0.0);
    at(ip_shellq_warp, 1) = 0.0;
    time_data[kCurrentTime] = 1.0e-6;
    shell_forces();
    const double cap = 0.0001 * Material{}.E * at(ip_face_area, 1);
    const double sign[4] = {-1.0, 1.0, -1.0, 1.0};
    for (int n = 1; n <= 4; ++n)
        EXPECT_NEAR(force(n, 2), sign[n - 1] * cap, 1e-6 * cap) << n;
}

// A run that starts later than time 0 takes its reference warp in its own first cycle: the
// warped quadrilateral at rest feels no warping force then or after.
TEST_F(ShellModel, LateStartTakesTheWarpOfItsFirstCycleAsReference) {
    const double z = 0.01;
    build({{0, 0, z}, {1, 0, -z}, {1, 1, z}, {0, 1, -z}}, {{1, 2, 3, 4}}, 1.0);
    edges({});
    time_data[kCurrentTime] = time_start = 0.5;
    shell_strains_rotations();
    for (const double t : {0.5, 0.5 + 1.0e-6}) {
        time_data[kCurrentTime] = t;
        shell_forces();
        EXPECT_NEAR(at(ip_shellq_warp, 1), 4.0 * z, 1e-15) << t;
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(force(n, 2), 0.0) << t << " " << n;
    }
}

TEST_F(ShellModel, ElasticPointsFollowTheMembraneStretch) {
    build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 0.01);
    edges({});
    shell_material_init();
    // Nodes 2 and 3 move apart along x: a uniform stretch rate of 1 / s.
    at(ip_node_velo, 4) = 1.0;
    at(ip_node_velo, 7) = 1.0;
    shell_strains_rotations();
    shell_strains_post();
    shell_stress_update();
    const double dt = time_data[kTimeStep];
    for (int q = 0; q < 20; ++q) {
        EXPECT_NEAR(at(ip_shellq_deps, 6 * q + 1), dt, 1e-15) << q;
        EXPECT_GT(at(ip_shellq_stress, 6 * q + 1), 0.0) << q;
    }
    // Stress work was booked into the part.
    EXPECT_GT(part_real(1, PartReal::internal_work), 0.0);
    EXPECT_GT(at(ip_shellq_stiffness, 1), 0.0);
}

// A quadrilateral of the given material stretched along x for a number of cycles; returns the
// part's stress work and keeps the stresses of every cycle's start in `before`.
class ShellRows : public ShellModel {
  protected:
    void stretch_model(std::int32_t type) {
        material_type_table.history_count[28] = mooney_rivlin_history::kCount;
        material_type_table.history_count[3] = metal_history::kCount;
        Material m;
        m.type = type;
        build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3, 4}}, 0.01, m);
        edges({});
        // Mooney-Rivlin constants of a soft rubber; the reference temperature for its start.
        at(ip_mat_parm, 2) = 6.0e6;
        at(ip_mat_parm, 3) = 0.49;
        at(ip_mat_parm, mooney_rivlin_slot::kC1) = 0.8e6;
        at(ip_mat_parm, mooney_rivlin_slot::kC2) = 0.2e6;
        at(ip_mat_parm, 197) = 2.0e6;
        at(ip_mat_parm, 198) = 1.0e8;
        at(ip_mat_parm, 75) = 293.0;
        at(ip_node_velo, 4) = 50.0;
        at(ip_node_velo, 7) = 50.0;
        if (type == 3) {
            // Steel's proportions: the through-thickness relaxation (0.5 / E of the normal
            // stress) settles only for a compressible metal.
            at(ip_mat_parm, 3) = 0.3;
            at(ip_mat_parm, 197) = 6.0e6 / 2.6;
            at(ip_mat_parm, 198) = 6.0e6 / 1.2;
            yield_curve(kMetalYield);
            at(ip_mat_parm, 7) = 1.0;
            at(ip_mat_parm, 22) = 1.0e20; // no plastic strain limit
        }
    }
    static constexpr double kMetalYield = 1.0e4;
    // Curve 1, flat at the given stress: the metal's yield curve.
    static void yield_curve(double stress) {
        db_resize(ip_lc_val, 0, 4 - room(ip_lc_val));
        const double pairs[4] = {0.0, stress, 1.0, stress};
        for (int k = 0; k < 4; ++k)
            at(ip_lc_val, k + 1) = pairs[k];
        curve_entry_count = curve_count = 1;
        eval_record_reserve(1);
        eval_record_int(1, 1) = 1;
        eval_record_int(1, 2) = 1;
        eval_record_int(1, 3) = 2;
        eval_record_int(1, 4) = kCurvePairs;
    }
    // Sum over the points of 0.5 V (a + b) . deps.
    static double work_of(const double* a, const double* b) {
        double w = 0.0;
        for (int q = 0; q < 20; ++q)
            for (int c = 0; c < 6; ++c)
                w += 0.5 * at(ip_shellq_volume, q + 1) * (a[6 * q + c] + b[6 * q + c]) *
                     at(ip_shellq_deps, 6 * q + c + 1);
        return w;
    }
    double cycle(double expected_before) {
        shell_strains_rotations();
        shell_strains_post();
        std::array<double, 120> old{};
        for (int c = 0; c < 120; ++c)
            old[static_cast<std::size_t>(c)] = at(ip_shellq_stress, c + 1);
        shell_stress_update();
        return expected_before + work_of(old.data(), ptr(ip_shellq_stress));
    }
};

TEST_F(ShellRows, MooneyRivlinPointsStartFromTheReferenceStateUnlessGivenOne) {
    namespace mh = mooney_rivlin_history;
    stretch_model(28);
    ASSERT_GT(room(ip_shellq_history), 0);
    // Point 2 carries an initial temperature and stretch, as an initial state would set them.
    double* h2 = ptr(ip_shellq_history) + (at(ip_shellq_lochis, 1) - 1) + mh::kCount;
    h2[mh::kTemperature - 1] = 400.0;
    h2[mh::kShellB - 1] = 1.1;
    shell_material_init();
    for (int q = 1; q <= 20; ++q) {
        const double* h = ptr(ip_shellq_history) + (at(ip_shellq_lochis, 1) - 1) +
                          std::int64_t{q - 1} * mh::kCount;
        const bool given = q == 2;
        EXPECT_EQ(h[mh::kTemperature - 1], given ? 400.0 : 293.0) << q;
        const double b0[6] = {given ? 1.1 : 1.0, given ? 0.0 : 1.0, given ? 0.0 : 1.0, 0, 0, 0};
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(h[mh::kShellB - 1 + c], b0[c]) << q << " " << c;
    }
    EXPECT_EQ(at(ip_shellq_stiffness, 1), 2.0e6);
    EXPECT_EQ(at(ip_shellq_stiffness, 2), 1.0e8);
}

// The work booked over three cycles equals 0.5 V (old + new) . deps per cycle: once for the
// rubber (one booking with both stresses), in two halves for the elastic and metal rows, never
// more or less.
TEST_F(ShellRows, StressWorkIsBookedOncePerCycleForEveryUpdatedRow) {
    for (const std::int32_t type : {1, 3, 28}) {
        SCOPED_TRACE(type);
        engine_reset();
        stretch_model(type);
        shell_material_init();
        double expected = 0.0;
        for (int k = 0; k < 3; ++k)
            expected = cycle(expected);
        EXPECT_NE(at(ip_shellq_stress, 1), 0.0);
        EXPECT_GT(expected, 0.0);
        EXPECT_NEAR(part_real(1, PartReal::internal_work), expected, 1e-12 * expected);
        // The rubber and the metal take the moduli of their parameter block.
        if (type != 1) {
            EXPECT_EQ(at(ip_shellq_stiffness, 1), at(ip_mat_parm, 197));
            EXPECT_EQ(at(ip_shellq_stiffness, 2), at(ip_mat_parm, 198));
        }
    }
}

// The metal row starts every point from its yield curve and, stretched on, keeps each point on
// the yield surface while its plastic strain grows; the element keeps the metal's moduli.
TEST_F(ShellRows, MetalPointsStartAtTheirCurveAndFlowOnIt) {
    namespace mh = metal_history;
    stretch_model(3);
    ASSERT_GT(room(ip_shellq_history), 0);
    shell_material_init();
    const auto history = [](int q) {
        return ptr(ip_shellq_history) + (at(ip_shellq_lochis, 1) - 1) +
               std::int64_t{q - 1} * mh::kCount;
    };
    for (int q = 1; q <= 20; ++q) {
        EXPECT_EQ(history(q)[mh::kInitialYield - 1], kMetalYield) << q;
        EXPECT_EQ(history(q)[mh::kFlowStress - 1], kMetalYield) << q;
    }
    // The deviator grows by some 150 Pa a cycle: yield comes after about 70 cycles.
    double before = 0.0;
    for (int k = 0; k < 120; ++k) {
        if (k == 100) before = history(1)[mh::kPlasticStrain - 1];
        cycle(0.0);
    }
    EXPECT_EQ(at(ip_shellq_fail, 1), 0);
    for (int q = 1; q <= 20; ++q) {
        const double* s = ptr(ip_shellq_stress) + 6 * (q - 1);
        const double mean = (s[0] + s[1] + s[2]) / 3.0;
        const double d[6] = {s[0] - mean, s[1] - mean, s[2] - mean, s[3], s[4], s[5]};
        EXPECT_NEAR(sym3_von_mises(d), kMetalYield, 1e-6 * kMetalYield) << q;
        EXPECT_GT(history(q)[mh::kPlasticStrain - 1], 0.0) << q;
    }
    EXPECT_GT(history(1)[mh::kPlasticStrain - 1], before);
    EXPECT_EQ(at(ip_shellq_stiffness, 1), 6.0e6 / 2.6);
    EXPECT_EQ(at(ip_shellq_stiffness, 2), 6.0e6 / 1.2);
}

// A rigid shell is left alone: no strain-increment test even on a NaN, no work, no update. A
// type the shells do not update keeps its stress but still books its work.
TEST_F(ShellRows, RigidAndUnknownTypesAreNotUpdated) {
    const struct {
        std::int32_t type;
        bool books;
    } cases[] = {{4, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        engine_reset();
        stretch_model(c.type);
        shell_material_init();
        for (int k = 1; k <= 120; ++k)
            at(ip_shellq_stress, k) = k % 6 == 1 ? 1.0e6 : 0.0;
        shell_strains_rotations();
        shell_strains_post();
        if (c.type == 4) at(ip_shellq_deps, 2) = std::nan("");
        shell_stress_update();
        EXPECT_EQ(at(ip_shellq_fail, 1), 0);
        EXPECT_EQ(at(ip_shellq_stress, 1), 1.0e6);
        const double work = part_real(1, PartReal::internal_work);
        if (c.books) {
            EXPECT_GT(work, 0.0);
        } else {
            EXPECT_EQ(work, 0.0);
        }
    }
}

} // namespace
