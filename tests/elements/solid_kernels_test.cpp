#include "model/gpu_phases.hpp"
#include "solver/element_phases.hpp"
#include "elements/solid_phases.hpp"

#include "core/gpu_element_phases.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/lane_width.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "model/material_type_table.hpp"
#include "solid_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

using namespace solidtest;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Every erosion the kernels ask for: (element, type, code).
std::vector<std::array<std::int32_t, 3>> erosions;
// As the erosion entry: nothing for an element already failed, else the flag is set.
void record_erosion(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (at(solid_family(t).fail, e) == 1) return;
    erosions.push_back({e, t, code});
    at(solid_family(t).fail, e) = 1;
}

// The deformation passes over the model's named arrays.
void hexl_defgrad_named() {
    hexl_defgrad(ptr(ip_hexl_node), ptr(ip_node_coord), ptr(ip_hexl_dxi_dx), ptr(ip_hexl_dxi_dy),
                 ptr(ip_hexl_volume), ptr(ip_hexl_inivol), ptr(ip_hexl_fmat), ptr(ip_hexl_fail),
                 ptr(ip_hexl_inifmat_flg), ptr(ip_hexl_ini_fmat));
}
void tetl_defgrad_named() {
    tetl_defgrad(ptr(ip_tetl_node), ptr(ip_node_coord), ptr(ip_tetl_dxi_dx), ptr(ip_tetl_dxi_dy),
                 ptr(ip_tetl_volume), ptr(ip_tetl_fmat), ptr(ip_tetl_inifmat_flg),
                 ptr(ip_tetl_ini_fmat), ptr(ip_tetl_fail));
}

Matrix rotation(double angle, Xyz axis) {
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (double& a : axis)
        a /= len;
    const double c = std::cos(angle), s = std::sin(angle);
    const auto [x, y, z] = axis;
    return {{{c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
             {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
             {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}}};
}

class SolidKernels : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        erosions.clear();
        solid_erosion_hook = record_erosion;
        tetl_shape_tables();
        hexl_shape_tables();
    }
    // One cycle's kinematics.
    void kinematics() {
        solid_strains_rotations();
        solid_strains_post();
    }
    // A unit tetrahedron (element 1 of type 1) and a unit cube (type 2) of material type mt.
    void tet_and_cube(std::int32_t mt = 1) {
        std::vector<Xyz> xyz = kUnitCube;
        set_nodes(xyz);
        set_parts({{mt, 1.0}});
        set_family(1, {1, 2, 4, 5}, {1});
        set_family(2, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        solid_reference_setup();
    }
};

TEST_F(SolidKernels, UnitTetrahedronAndUnitCubeAtSetUp) {
    tet_and_cube();
    EXPECT_DOUBLE_EQ(at(ip_tetl_volume, 1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(at(ip_tetl_inivol, 1), 1.0 / 6.0);
    // dN1..4/dx, dN1..4/dy, dN1..4/dz
    const std::vector<double> grads = {-1, 1, 0, 0, -1, 0, 1, 0, -1, 0, 0, 1};
    for (std::int64_t k = 1; k <= 12; ++k)
        EXPECT_DOUBLE_EQ(at(ip_tetl_dxi_dy, k), grads[static_cast<std::size_t>(k - 1)]) << k;
    for (std::int64_t q = 0; q < 8; ++q) {
        EXPECT_NEAR(at(ip_hexl_volume, q + 1), 0.125, 1e-15);
        EXPECT_NEAR(at(ip_hexl_inivol, q + 1), 0.125, 1e-15);
        for (int k = 0; k < 9; ++k) {
            const double diagonal = (k % 4 == 0) ? 1.0 : 0.0;
            EXPECT_NEAR(at(ip_hexl_dxi_dy, 9 * q + k + 1), 2.0 * diagonal, 1e-14);
            EXPECT_NEAR(at(ip_hexl_fmat, 9 * q + k + 1), diagonal, 1e-14);
        }
    }
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(at(ip_tetl_fmat, k + 1), (k % 4 == 0) ? 1.0 : 0.0, 1e-15);
    EXPECT_TRUE(erosions.empty());
}

TEST_F(SolidKernels, ShapeTablesHoldTheTabulatedValues) {
    const double* values = shape_value_table(2);
    // Node 1 seen from points 1 (nearest), 2, 3 and 7 (farthest).
    EXPECT_NEAR(values[0], 0.49056236100504691, 1e-16);
    EXPECT_NEAR(values[1], 0.13144589461995312, 1e-16);
    EXPECT_NEAR(values[2], 0.035220849755046871, 1e-16);
    EXPECT_NEAR(values[6], 0.0094374058699531246, 1e-16);
    for (int n = 0; n < 8; ++n)
        for (int q = 0; q < 8; ++q)
            EXPECT_EQ(values[8 * n + q], values[8 * q + n]);
    const double* d = hexl_shape_derivative_table();
    EXPECT_NEAR(d[0], -0.3110041278125, 1e-13);  // node 1, point 1, d/dxi
    EXPECT_NEAR(d[24], 0.3110041278125, 1e-13);  // node 2, point 1, d/dxi
    EXPECT_NEAR(d[4], -0.0833333721875, 1e-13);  // node 1, point 2, d/deta
    EXPECT_NEAR(d[20], -0.0223291278125, 1e-13); // node 1, point 7, d/dzeta
    double n8[8];
    hexl_shape(2.0, 0.0, 0.0, n8); // outside the element: extrapolated, not clamped
    EXPECT_DOUBLE_EQ(n8[1], 0.375);
    EXPECT_DOUBLE_EQ(n8[0], -0.125);
    EXPECT_EQ(shape_value_table(1)[3], 0.25);
}

TEST_F(SolidKernels, SwappedTetrahedronNodesErodeAndLeaveItsArrays) {
    tet_and_cube();
    const double volume = at(ip_tetl_volume, 1);
    at(ip_tetl_node, 2) = 4;
    at(ip_tetl_node, 3) = 2;
    at(ip_node_coord, 1) = 0.01; // a moved node, so that the pass would change something
    solid_strains_rotations();
    ASSERT_EQ(erosions.size(), 1u);
    EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, 1, kErodeNegativeVolume}));
    EXPECT_EQ(at(ip_tetl_volume, 1), volume);
    EXPECT_EQ(at(ip_tetl_dxi_dx, 1), 0.0); // never written: the set-up wrote the reference only
    EXPECT_EQ(at(ip_tetl_fmat, 1), 1.0);
}

// Node 7 pushed through the element: the points next to it invert. With an ordinary material
// the element is eroded once and its inverted points get the fallback values; a powder-burn
// point keeps its F and takes the non-positive determinant as its volume.
TEST_F(SolidKernels, InvertedHexahedronPoints) {
    for (const std::int32_t mt : {1, kPowderBurnMaterial}) {
        SCOPED_TRACE(mt);
        erosions.clear();
        tet_and_cube(mt);
        at(ip_node_coord, 3 * 7 - 2) = -1.5;
        at(ip_node_coord, 3 * 7 - 1) = -1.5;
        at(ip_node_coord, 3 * 7) = -1.5;
        at(ip_hexl_fmat, 9 * 6 + 2) = 0.25; // a marker in the stored F of point 7
        solid_strains_rotations();
        EXPECT_EQ(erosions.size(), mt == kPowderBurnMaterial ? 0u : 1u);
        double changed = 0.0;
        for (int q = 0; q < 8; ++q) {
            const double v = at(ip_hexl_volume, q + 1);
            if (q == 6) {
                if (mt == kPowderBurnMaterial) {
                    EXPECT_LE(v, 0.0);
                    EXPECT_EQ(at(ip_hexl_fmat, 9 * 6 + 2), 0.25);
                } else {
                    EXPECT_DOUBLE_EQ(v, 0.125 * 1e-12);
                    EXPECT_EQ(at(ip_hexl_dxi_dx, 9 * 6 + 1), 0.0);
                    EXPECT_EQ(at(ip_hexl_fmat, 9 * 6 + 1), 1.0);
                    EXPECT_EQ(at(ip_hexl_fmat, 9 * 6 + 2), 0.0);
                }
            }
            if (q == 0) changed = v - 0.125; // point 1 lies far from node 7 and is updated
        }
        EXPECT_NE(changed, 0.0);
        EXPECT_GT(at(ip_hexl_volume, 1), 0.0);
    }
}

TEST_F(SolidKernels, RigidRotationGivesNoStrainIncrement) {
    tet_and_cube();
    const Matrix r = rotation(0.7, {1.0, -2.0, 0.5});
    move_nodes(r, {3.0, -1.0, 2.0});
    kinematics();
    std::vector<std::pair<NamedArray<Pool::r>, std::int64_t>> arrays = {
        {ip_tetl_deps, 6}, {ip_hexl_deps, 48}};
    for (const auto& [a, n] : arrays)
        for (std::int64_t k = 1; k <= n; ++k)
            EXPECT_NEAR(at(a, k), 0.0, 1e-14) << k;
    for (std::int64_t q = 0; q < 9; ++q) { // the tetrahedron's point and the cube's eight
        const NamedArray<Pool::r> rm = q == 0 ? ip_tetl_rmat : ip_hexl_rmat;
        const std::int64_t base = q == 0 ? 0 : 9 * (q - 1);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(at(rm, base + i + 3 * j + 1), r[i][j], 1e-14);
    }
}

// The strain pass splits the eight points of an element side by side; each point must get
// exactly the numbers of the point-by-point split on every path of it: a general gradient,
// the identity and a shear too faint to split (no deviator), an isotropic stretch, a
// rotation, a stretch below 0.1 (sums over the directions) and rotated shears.
TEST_F(SolidKernels, EightPointPolarSplitGivesThePointByPointNumbers) {
    tet_and_cube();
    const Matrix rot = rotation(0.7, {1.0, 2.0, 3.0});
    const Matrix general = {{{1.02, 0.03, -0.011}, {-0.01, 0.99, 0.02}, {0.015, 0.004, 1.01}}};
    const Matrix identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Matrix isotropic = {{{1.1, 0, 0}, {0, 1.1, 0}, {0, 0, 1.1}}};
    const Matrix crushed = {{{0.05, 0.01, 0}, {0, 1.2, 0}, {0, 0, 0.9}}};
    const Matrix shear = {{{1, 0.4, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Matrix faint = {{{1, 1e-30, 0}, {0, 1, 0}, {0, 0, 1}}}; // deviator below 1e-50
    const auto product = [](const Matrix& a, const Matrix& b) {
        Matrix c{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
        return c;
    };
    const Matrix f[8] = {general, identity,   isotropic,           rot,
                         crushed, product(rot, shear), product(rot, general), faint};
    for (std::int64_t q = 0; q < 8; ++q)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) at(ip_hexl_fmat, 9 * q + i + 3 * j + 1) = f[q][i][j];
    hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat), ptr(ip_hexl_uinv),
                       ptr(ip_hexl_strain), ptr(ip_hexl_deps), ptr(ip_hexl_volume),
                       ptr(ip_hexl_inivol), ptr(ip_hexl_invflg), ptr(ip_hexl_fail));
    for (std::int64_t q = 0; q < 8; ++q) {
        double r[9], u[6], ui[6];
        defgrad_polar_decompose<1>(ptr(ip_hexl_fmat) + 9 * q, r, u, ui);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(at(ip_hexl_rmat, 9 * q + k + 1), r[k]) << q << " " << k;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(at(ip_hexl_umat, 6 * q + k + 1), u[k]) << q << " " << k;
            EXPECT_EQ(at(ip_hexl_uinv, 6 * q + k + 1), ui[k]) << q << " " << k;
        }
    }
}

// The points of an element are split in sets side by side; a stretch below 0.1 at any one of
// the eight points sends that point alone to the sums over the directions, at every width,
// and each of the others keeps the numbers of its own split.
TEST_F(SolidKernels, SmallStretchAtAnyPointIsSplitAloneAtEveryWidth) {
    tet_and_cube();
    const Matrix crushed = {{{0.05, 0.01, 0}, {0, 1.2, 0}, {0, 0, 0.9}}};
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        lane_width_select(width);
        for (int small = 0; small < 8; ++small) {
            SCOPED_TRACE(::testing::Message() << "width " << width << " point " << small);
            for (std::int64_t q = 0; q < 8; ++q)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        at(ip_hexl_fmat, 9 * q + i + 3 * j + 1) =
                            q == small
                                ? crushed[i][j]
                                : (i == j ? 1.0 : 0.0) + 0.02 * std::sin(1.0 + q + 3 * i + 5 * j);
            hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat),
                               ptr(ip_hexl_uinv), ptr(ip_hexl_strain), ptr(ip_hexl_deps),
                               ptr(ip_hexl_volume), ptr(ip_hexl_inivol), ptr(ip_hexl_invflg),
                               ptr(ip_hexl_fail));
            for (std::int64_t q = 0; q < 8; ++q) {
                double r[9], u[6], ui[6];
                defgrad_polar_decompose<1>(ptr(ip_hexl_fmat) + 9 * q, r, u, ui);
                for (int k = 0; k < 9; ++k)
                    ASSERT_EQ(at(ip_hexl_rmat, 9 * q + k + 1), r[k]) << q << " " << k;
                for (int k = 0; k < 6; ++k) {
                    ASSERT_EQ(at(ip_hexl_umat, 6 * q + k + 1), u[k]) << q << " " << k;
                    ASSERT_EQ(at(ip_hexl_uinv, 6 * q + k + 1), ui[k]) << q << " " << k;
                }
            }
        }
    }
    lane_width_select(0);
}

// Tetrahedra are split eight at a time where none of the eight is rigid: eleven elements with
// the third rigid take both paths (one by one, then a batch); every split element gets the
// numbers of the one-element split, and the rigid one is left alone.
TEST_F(SolidKernels, TetrahedraSplitInBatchesGiveTheOneByOneNumbers) {
    set_nodes(kUnitCube);
    set_parts({{1, 1.0}, {4, 1.0}});
    std::vector<std::int32_t> nodes, parts;
    for (int e = 1; e <= 11; ++e) {
        nodes.insert(nodes.end(), {1, 2, 4, 5});
        parts.push_back(e == 3 ? 2 : 1);
    }
    set_family(1, nodes, parts);
    for (std::int64_t e = 0; e < 11; ++e)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                at(ip_tetl_fmat, 9 * e + i + 3 * j + 1) =
                    (i == j ? 1.0 : 0.0) + 0.01 * std::sin(1.0 + e + 3.0 * i + 7.0 * j);
    const std::vector<double> rigid_r(ptr(ip_tetl_rmat) + 18, ptr(ip_tetl_rmat) + 27);
    const std::vector<double> rigid_u(ptr(ip_tetl_umat) + 12, ptr(ip_tetl_umat) + 18);
    tetl_strain_update(ptr(ip_tetl_fmat), ptr(ip_tetl_rmat), ptr(ip_tetl_umat),
                       ptr(ip_tetl_uinv), ptr(ip_tetl_strain), ptr(ip_tetl_deps));
    EXPECT_EQ(rigid_r, std::vector<double>(ptr(ip_tetl_rmat) + 18, ptr(ip_tetl_rmat) + 27));
    EXPECT_EQ(rigid_u, std::vector<double>(ptr(ip_tetl_umat) + 12, ptr(ip_tetl_umat) + 18));
    for (std::int64_t e = 0; e < 11; ++e) {
        if (e == 2) continue;
        double r[9], u[6], ui[6];
        defgrad_polar_decompose<1>(ptr(ip_tetl_fmat) + 9 * e, r, u, ui);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(at(ip_tetl_rmat, 9 * e + k + 1), r[k]) << e << " " << k;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(at(ip_tetl_umat, 6 * e + k + 1), u[k]) << e << " " << k;
            EXPECT_EQ(at(ip_tetl_uinv, 6 * e + k + 1), ui[k]) << e << " " << k;
        }
    }
}

// The linear passes at every width the CPU runs give the one-lane bits, batch by batch and in
// what is left over: a row of three distorted cubes as 3 hexahedra and as 18 tetrahedra, some
// carrying an initial deformation, a rigid tetrahedron in the middle of a batch and one turned
// inside out by the motion (it erodes; its batch goes element by element). The forces go
// through both paths: onto the nodes and into the per-element store.
TEST_F(SolidKernels, LinearPassesAtEveryWidthGiveTheOneLaneBits) {
    struct Result {
        std::vector<std::vector<double>> arrays;
        std::vector<std::array<std::int32_t, 3>> erosions;
    };
    const auto run = [&](std::int32_t width) {
        lane_width_select(width);
        erosions.clear();
        std::vector<Xyz> xyz;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 4; ++i)
                    xyz.push_back({i + 0.1 * std::sin(1.0 + i + 3 * j + 5 * k),
                                   j + 0.1 * std::sin(2.0 + 2 * i + j + 7 * k),
                                   k + 0.1 * std::sin(3.0 + i + 4 * j + k)});
        set_nodes(xyz);
        set_parts({{1, 1.0}, {kRigidMaterial, 1.0}});
        const auto id = [](int i, int j, int k) { return 1 + i + 4 * (j + 2 * k); };
        std::vector<std::int32_t> hexes, tets, tet_parts;
        const int corner[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                  {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
        for (int i = 0; i < 3; ++i) {
            const std::int32_t c[8] = {id(i, 0, 0),     id(i + 1, 0, 0), id(i + 1, 1, 0),
                                       id(i, 1, 0),     id(i, 0, 1),     id(i + 1, 0, 1),
                                       id(i + 1, 1, 1), id(i, 1, 1)};
            hexes.insert(hexes.end(), c, c + 8);
            for (const auto& t : corner) {
                for (int v : t)
                    tets.push_back(c[v]);
                tet_parts.push_back(tets.size() / 4 == 3 ? 2 : 1);
            }
        }
        set_family(kHexLinear, hexes, {1, 1, 1});
        set_family(kTetLinear, tets, tet_parts);
        solid_reference_setup();
        for (const std::int32_t t : {kHexLinear, kTetLinear}) {
            const SolidFamilyArrays& f = solid_family(t);
            const std::int64_t points = element_count(t) * element_point_count(t);
            for (std::int64_t k = 1; k <= 6 * points; ++k)
                at(f.stress, k) = 100.0 * std::sin(0.7 * k) + (k % 6 < 3 ? 40.0 : 0.0);
            // An initial deformation on tetrahedra 5..10 and on the second hexahedron.
            for (std::int64_t e = 1; e <= element_count(t); ++e) {
                const bool f0 = t == kTetLinear ? e >= 5 && e <= 10 : e == 2;
                at(f.inifmat_flg, e) = f0 ? 1 : 0;
                for (std::int64_t q = 0; q < element_point_count(t) && f0; ++q)
                    for (int k = 0; k < 9; ++k)
                        at(f.ini_fmat, 9 * ((e - 1) * element_point_count(t) + q) + k + 1) =
                            (k % 4 == 0 ? 1.0 : 0.0) + 0.01 * std::cos(1.0 + k + q + e);
            }
        }
        move_nodes({{{1.02, 0.03, 0.0}, {-0.01, 0.99, 0.02}, {0.015, 0.0, 1.01}}});
        // Node (3, 1, 1) pushed through the cube below it: some of the last tetrahedra turn over.
        at(ip_node_coord, 3 * id(3, 1, 1)) = -1.5;
        Result r;
        for (const std::int32_t t : {kHexLinear, kTetLinear}) {
            const bool hex = t == kHexLinear;
            if (hex) {
                hexl_defgrad_named();
                hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat),
                                   ptr(ip_hexl_uinv), ptr(ip_hexl_strain), ptr(ip_hexl_deps),
                                   ptr(ip_hexl_volume), ptr(ip_hexl_inivol), ptr(ip_hexl_invflg),
                                   ptr(ip_hexl_fail));
            } else {
                tetl_defgrad_named();
                tetl_strain_update(ptr(ip_tetl_fmat), ptr(ip_tetl_rmat), ptr(ip_tetl_umat),
                                   ptr(ip_tetl_uinv), ptr(ip_tetl_strain), ptr(ip_tetl_deps));
            }
            const std::int64_t nodes_per = element_node_count(t);
            std::vector<double> store(3 * nodes_per * element_count(t), -7.0);
            std::fill_n(ptr(ip_node_force), 3 * std::int64_t{node_total}, 0.0);
            if (hex) {
                hexl_forces(ptr(ip_hexl_node), ptr(ip_hexl_volume), ptr(ip_hexl_stress),
                            ptr(ip_hexl_dxi_dx), ptr(ip_hexl_rmat), ptr(ip_hexl_fail),
                            ptr(ip_node_force));
                hexl_forces(ptr(ip_hexl_node), ptr(ip_hexl_volume), ptr(ip_hexl_stress),
                            ptr(ip_hexl_dxi_dx), ptr(ip_hexl_rmat), ptr(ip_hexl_fail),
                            ptr(ip_node_force), store.data());
            } else {
                tetl_forces(ptr(ip_tetl_node), ptr(ip_tetl_volume), ptr(ip_tetl_stress),
                            ptr(ip_tetl_dxi_dx), ptr(ip_tetl_rmat), ptr(ip_node_force));
                tetl_forces(ptr(ip_tetl_node), ptr(ip_tetl_volume), ptr(ip_tetl_stress),
                            ptr(ip_tetl_dxi_dx), ptr(ip_tetl_rmat), ptr(ip_node_force),
                            store.data());
            }
            const SolidFamilyArrays& f = solid_family(t);
            for (const auto a : {f.volume, f.dxi_dx, f.fmat, f.rmat, f.umat, f.uinv, f.strain,
                                 f.deps, ip_node_force})
                r.arrays.emplace_back(ptr(a), ptr(a) + room(a));
            r.arrays.push_back(store);
        }
        r.erosions = erosions;
        return r;
    };
    const Result one = run(1);
    ASSERT_FALSE(one.erosions.empty()); // the turned-over tetrahedra took the one-by-one path
    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        const Result r = run(width);
        EXPECT_EQ(r.erosions, one.erosions);
        ASSERT_EQ(r.arrays.size(), one.arrays.size());
        for (std::size_t a = 0; a < one.arrays.size(); ++a) {
            ASSERT_EQ(r.arrays[a].size(), one.arrays[a].size()) << a;
            for (std::size_t k = 0; k < one.arrays[a].size(); ++k)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(r.arrays[a][k]),
                          std::bit_cast<std::uint64_t>(one.arrays[a][k]))
                    << "array " << a << " value " << k;
        }
    }
    lane_width_select(0);
}

// Elements turned inside out anywhere in a long row, alone or side by side, first and last
// included, erode in element order, hexahedra and tetrahedra, on one thread and on several
// (where the ranges that found one are the only ones looked at again); a second pass over
// other turned elements erodes those alone.
TEST_F(SolidKernels, TurnedElementsOfTheDeformationPassErodeInElementOrderOnAnyThreadCount) {
    constexpr std::int32_t kCubes = 400;
    const auto id = [](int i, int j, int k) { return 1 + i + (kCubes + 1) * (j + 2 * k); };
    const auto cube = [&](int i) {
        return std::array<std::int32_t, 8>{id(i, 0, 0),     id(i + 1, 0, 0), id(i + 1, 1, 0),
                                           id(i, 1, 0),     id(i, 0, 1),     id(i + 1, 0, 1),
                                           id(i + 1, 1, 1), id(i, 1, 1)};
    };
    // Hexahedron e mirrored (its faces swapped) or tetrahedron e (two nodes swapped), or back.
    const auto turn = [&](std::int32_t e, bool turned) {
        const auto c = cube(e - 1);
        for (int n = 0; n < 8; ++n)
            at(ip_hexl_node, 8 * (e - 1) + n + 1) = c[static_cast<std::size_t>(turned ? (n + 4) % 8 : n)];
        const std::int32_t t[4] = {c[0], c[1], c[3], c[4]};
        const int order[4] = {0, turned ? 2 : 1, turned ? 1 : 2, 3};
        for (int n = 0; n < 4; ++n)
            at(ip_tetl_node, 4 * (e - 1) + n + 1) = t[order[n]];
    };
    const auto pass = [&] {
        erosions.clear();
        hexl_defgrad_named();
        tetl_defgrad_named();
        return erosions;
    };
    const auto expected = [](const std::vector<std::int32_t>& turned) {
        std::vector<std::array<std::int32_t, 3>> r;
        for (const std::int32_t t : {kHexLinear, kTetLinear})
            for (const std::int32_t e : turned)
                r.push_back({e, t, kErodeNegativeVolume});
        return r;
    };
    const std::vector<std::int32_t> first_set = {1, 2, 33, 34, 200, 367, 399, 400};
    const std::vector<std::int32_t> second_set = {17, 250};
    for (const std::int32_t threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        smp_start(threads);
        std::vector<Xyz> xyz;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i <= kCubes; ++i)
                    xyz.push_back({static_cast<double>(i), static_cast<double>(j),
                                   static_cast<double>(k)});
        set_nodes(xyz);
        set_parts({{1, 1.0}});
        std::vector<std::int32_t> hexes, tets;
        for (int i = 0; i < kCubes; ++i) {
            const auto c = cube(i);
            hexes.insert(hexes.end(), c.begin(), c.end());
            tets.insert(tets.end(), {c[0], c[1], c[3], c[4]});
        }
        set_family(kHexLinear, hexes, std::vector<std::int32_t>(kCubes, 1));
        set_family(kTetLinear, tets, std::vector<std::int32_t>(kCubes, 1));
        solid_reference_setup();
        ASSERT_TRUE(pass().empty());
        for (const std::int32_t e : first_set)
            turn(e, true);
        EXPECT_EQ(pass(), expected(first_set));
        for (const std::int32_t e : first_set)
            turn(e, false);
        for (const std::int32_t e : second_set)
            turn(e, true);
        for (const std::int32_t t : {kHexLinear, kTetLinear})
            for (std::int32_t e = 1; e <= kCubes; ++e)
                at(solid_family(t).fail, e) = 0;
        EXPECT_EQ(pass(), expected(second_set));
    }
    smp_start(1);
}

TEST_F(SolidKernels, UniformStretchGivesThreeLogLambdaAtEveryPoint) {
    for (const double lambda : {1.001, 1.3, 0.6}) {
        SCOPED_TRACE(lambda);
        tet_and_cube();
        for (std::int64_t k = 1; k <= 48; ++k)
            at(ip_hexl_strain, k) = 0.0;
        move_nodes({{{lambda, 0, 0}, {0, lambda, 0}, {0, 0, lambda}}});
        kinematics();
        for (std::int64_t q = 0; q < 8; ++q) {
            const double trace = at(ip_hexl_strain, 6 * q + 1) + at(ip_hexl_strain, 6 * q + 2) +
                                 at(ip_hexl_strain, 6 * q + 3);
            EXPECT_NEAR(trace, 3.0 * std::log(lambda), 1e-14);
            // The increment of the cycle is the whole strain here.
            EXPECT_NEAR(at(ip_hexl_deps, 6 * q + 1), std::log(lambda), 1e-14);
        }
    }
}

TEST_F(SolidKernels, InitialDeformationGradientAtInitialCoordinates) {
    set_nodes(kUnitCube);
    set_parts({{1, 1.0}});
    set_family(1, {1, 2, 4, 5}, {1});
    set_family(2, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
    const double f0[9] = {1.1, 0.02, 0.0, -0.03, 0.95, 0.01, 0.0, 0.04, 1.02};
    at(ip_tetl_inifmat_flg, 1) = 1;
    at(ip_hexl_inifmat_flg, 1) = 1;
    for (int k = 0; k < 9; ++k) {
        at(ip_tetl_ini_fmat, k + 1) = f0[k];
        for (int q = 0; q < 8; ++q)
            at(ip_hexl_ini_fmat, 9 * q + k + 1) = f0[k];
    }
    solid_reference_setup();
    solid_strains_rotations();
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(at(ip_tetl_fmat, k + 1), f0[k], 1e-15);
        EXPECT_NEAR(at(ip_hexl_fmat, 9 * 5 + k + 1), f0[k], 1e-15);
    }
    // The point routine applies F0 only when asked (and never for the tetrahedron).
    double f[9];
    solid_defgrad_point(1, 2, 6, f, 1);
    EXPECT_NEAR(f[1], f0[1], 1e-15);
    solid_defgrad_point(1, 2, 6, f, 0);
    EXPECT_NEAR(f[1], 0.0, 1e-15);
    EXPECT_NEAR(at(ip_hexl_inivol, 6), 0.125, 1e-15); // the point routine writes det J there
    solid_defgrad_point(1, 1, 1, f, 1);
    EXPECT_NEAR(f[0], 1.0, 1e-15);
    f[0] = 7.0;
    solid_defgrad_point(1, 12, 1, f, 1); // no solid family: F stays
    EXPECT_EQ(f[0], 7.0);
}

TEST_F(SolidKernels, RigidElementsMoveOnlyAtTheStartTime) {
    tet_and_cube(4);
    move_nodes({{{1.2, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    for (std::int64_t k = 1; k <= 6; ++k)
        at(ip_tetl_stress, k) = 1.0;
    time_data[kCurrentTime] = time_start + 1e-6;
    kinematics();
    solid_forces();
    EXPECT_DOUBLE_EQ(at(ip_tetl_volume, 1), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(at(ip_hexl_fmat, 1), 1.0);
    for (std::int64_t k = 1; k <= 24; ++k)
        EXPECT_EQ(at(ip_node_force, k), 0.0);
    time_data[kCurrentTime] = time_start;
    kinematics();
    EXPECT_DOUBLE_EQ(at(ip_tetl_volume, 1), 1.2 / 6.0);
    EXPECT_NEAR(at(ip_hexl_fmat, 1), 1.2, 1e-14);
    EXPECT_EQ(at(ip_hexl_strain, 1), 0.0); // the strain pass skips rigid elements always
}

// A 2 x 2 x 2 block of hexahedra with its centre node and mid-face nodes moved off the grid
// under one constant stress: the forces on the interior node cancel and all forces sum to
// zero. The five-decimal Gauss rule integrates the distorted elements with an error of order
// 1e-7 of a boundary force, which bounds the interior residue.
TEST_F(SolidKernels, ConstantStressPatchOfDistortedHexahedra) {
    std::vector<Xyz> xyz;
    auto id = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                Xyz p = {double(i), double(j), double(k)};
                const int inner = (i == 1) + (j == 1) + (k == 1);
                if (inner == 3) p = {1.17, 0.91, 1.08};
                if (inner == 2) {
                    for (int c = 0; c < 3; ++c)
                        if (p[static_cast<std::size_t>(c)] == 1.0)
                            p[static_cast<std::size_t>(c)] += 0.07 * (c + 1) - 0.1;
                }
                xyz.push_back(p);
            }
    set_nodes(xyz);
    set_parts({{1, 1.0}});
    std::vector<std::int32_t> nodes;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                for (const auto& s : {std::array{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
                    nodes.push_back(id(i + s[0], j + s[1], k + s[2]));
    set_family(2, nodes, std::vector<std::int32_t>(8, 1));
    solid_reference_setup();
    solid_strains_rotations();
    const double sigma[6] = {100.0, -40.0, 25.0, 30.0, -12.0, 8.0};
    for (std::int64_t p = 0; p < 64; ++p)
        for (int c = 0; c < 6; ++c)
            at(ip_hexl_stress, 6 * p + c + 1) = sigma[c];
    solid_forces();
    const std::int64_t centre = id(1, 1, 1);
    double total[3] = {0, 0, 0}, largest = 0.0;
    for (std::int64_t n = 1; n <= 27; ++n)
        for (int c = 0; c < 3; ++c) {
            total[c] += at(ip_node_force, 3 * n - 2 + c);
            largest = std::max(largest, std::fabs(at(ip_node_force, 3 * n - 2 + c)));
        }
    EXPECT_GT(largest, 10.0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at(ip_node_force, 3 * centre - 2 + c), 0.0, 1e-6 * largest) << c;
        EXPECT_NEAR(total[c], 0.0, 1e-12 * largest);
    }
    // The section forces of an element are its force-pass contribution with the other sign.
    double section[24];
    hexl_section_values(1, section);
    at(ip_hexl_fail, 2) = at(ip_hexl_fail, 3) = at(ip_hexl_fail, 4) = 1;
    for (std::int64_t e = 5; e <= 8; ++e)
        at(ip_hexl_fail, e) = 1;
    solid_forces();
    for (int n = 0; n < 8; ++n)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(section[3 * n + c],
                        -at(ip_node_force, 3 * std::int64_t{at(ip_hexl_node, n + 1)} - 2 + c),
                        1e-12);
    hexl_section_values(2, section);
    EXPECT_EQ(section[0], 0.0);
}

TEST_F(SolidKernels, MeanStressIsVolumeWeightedOverTheElement) {
    tet_and_cube();
    // Point 1 alone carries pressure: every point acts with the element mean, so the forces
    // equal those of a uniform hydrostatic stress of an eighth of it.
    for (int c = 0; c < 3; ++c)
        at(ip_hexl_stress, c + 1) = -80.0;
    solid_strains_rotations();
    solid_forces();
    // Uniform -10 on the unit cube: each node pushed outward by 10 x a quarter of each face.
    for (std::int64_t n = 1; n <= 8; ++n) {
        const Xyz& x = kUnitCube[static_cast<std::size_t>(n - 1)];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(at(ip_node_force, 3 * n - 2 + c), (x[c] == 0.0 ? -1 : 1) * 2.5, 1e-12)
                << n << " " << c;
    }
}

TEST_F(SolidKernels, GeometryResetOfAnUnchangedElementKeepsEverything) {
    tet_and_cube();
    move_nodes({{{1.1, 0.2, 0}, {0, 0.9, 0}, {0.1, 0, 1.05}}});
    solid_strains_rotations();
    std::vector<double> before_f, before_v;
    for (std::int64_t k = 1; k <= 72; ++k)
        before_f.push_back(at(ip_hexl_fmat, k));
    for (std::int64_t k = 1; k <= 8; ++k)
        before_v.push_back(at(ip_hexl_volume, k));
    double ratio = 0.0;
    hexl_geometry_reset(ptr(ip_hexl_fmat), ptr(ip_hexl_ini_fmat), ptr(ip_hexl_dxi_dx),
                        ptr(ip_hexl_dxi_dy), ptr(ip_hexl_volume), ptr(ip_hexl_inivol),
                        ptr(ip_hexl_esize), ptr(ip_hexl_node), ptr(ip_hexl_fail),
                        ptr(ip_node_coord), ratio, 1);
    EXPECT_NEAR(ratio, 1.0, 1e-15);
    EXPECT_GT(at(ip_hexl_esize, 1), 0.0);
    at(ip_hexl_inifmat_flg, 1) = 1;
    solid_strains_rotations();
    for (std::int64_t k = 1; k <= 72; ++k)
        EXPECT_NEAR(at(ip_hexl_fmat, k), before_f[static_cast<std::size_t>(k - 1)], 1e-14);
    for (std::int64_t k = 1; k <= 8; ++k) {
        EXPECT_NEAR(at(ip_hexl_volume, k), before_v[static_cast<std::size_t>(k - 1)], 1e-15);
        EXPECT_NEAR(at(ip_hexl_inivol, k), 0.125, 1e-15);
    }
    at(ip_hexl_fail, 1) = 1;
    ratio = -1.0;
    hexl_geometry_reset(ptr(ip_hexl_fmat), ptr(ip_hexl_ini_fmat), ptr(ip_hexl_dxi_dx),
                        ptr(ip_hexl_dxi_dy), ptr(ip_hexl_volume), ptr(ip_hexl_inivol),
                        ptr(ip_hexl_esize), ptr(ip_hexl_node), ptr(ip_hexl_fail),
                        ptr(ip_node_coord), ratio, 1);
    EXPECT_EQ(ratio, -1.0);
}

TEST_F(SolidKernels, PhasesWithoutSolidsClearForcesAndCountRuns) {
    set_nodes({{0, 0, 0}, {1, 0, 0}});
    at(ip_node_force, 4) = 5.0;
    phase_run_counter = 10;
    kinematics();
    solid_forces();
    EXPECT_EQ(at(ip_node_force, 4), 0.0);
    EXPECT_EQ(phase_run_counter, 11);
}

// The GPU entries as a recording fake: a solver object exists, the kinematics deliver an
// increment of 0.001 in every component and the forces are only counted.
std::vector<std::int32_t> gpu_calls; // family codes; 0 clear, -1 gather
void fake_strains(std::int32_t t, std::int32_t*, double*, double*, double*, double*, double* deps,
                  double*) {
    gpu_calls.push_back(t);
    const std::int64_t n = 6 * element_point_count(t) * std::int64_t{element_count(t)};
    for (std::int64_t k = 0; k < n; ++k)
        deps[k] = 0.001;
}
void fake_init_force() { gpu_calls.push_back(0); }
void fake_forces(std::int32_t t, double*, double*, double*, double*, double*, double, double,
                 double) {
    gpu_calls.push_back(t);
}
void fake_gather(double*, double&) { gpu_calls.push_back(-1); }
void no_destroy(gpu::TervaneSolver*) {}

TEST_F(SolidKernels, GpuPathLeavesTheHostTheStrainAccumulation) {
    int object = 0;
    gpu::gpu_solver_adopt(reinterpret_cast<gpu::TervaneSolver*>(&object), no_destroy);
    gpu::ElementPhaseRoutines fake;
    fake.strains_rotations = fake_strains;
    fake.init_force = fake_init_force;
    fake.forces = fake_forces;
    fake.get_node_forces = fake_gather;
    gpu::gpu_element_phases_install(fake);
    for (const std::int32_t stress_on_gpu : {0, 1}) {
        SCOPED_TRACE(stress_on_gpu);
        gpu_calls.clear();
        tet_and_cube();
        gpu_phase_switches[kGpuElements] = 1;
        gpu_element_switch = stress_on_gpu;
        at(ip_hexl_invflg, 1) = 1;
        move_nodes({{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); // the host must not see this
        at(ip_node_force, 1) = 9.0;
        kinematics();
        solid_forces();
        EXPECT_EQ(at(ip_hexl_invflg, 1), 0);
        EXPECT_DOUBLE_EQ(at(ip_tetl_volume, 1), 1.0 / 6.0);
        const double tet = stress_on_gpu ? 0.0 : 0.001;
        for (std::int64_t k = 1; k <= 6; ++k)
            EXPECT_DOUBLE_EQ(at(ip_tetl_strain, k), tet);
        for (std::int64_t q = 0; q < 8; ++q) {
            // Normal parts corrected to the trace ln(V/V0) = 0; shear parts accumulated.
            EXPECT_NEAR(at(ip_hexl_strain, 6 * q + 1), 0.0, 1e-18);
            EXPECT_NEAR(at(ip_hexl_deps, 6 * q + 1), stress_on_gpu ? 0.001 : 0.0, 1e-18);
            EXPECT_DOUBLE_EQ(at(ip_hexl_strain, 6 * q + 4), stress_on_gpu ? 0.0 : 0.001);
        }
        EXPECT_EQ(at(ip_node_force, 1), 9.0); // the device vectors hold the forces
        EXPECT_EQ(gpu_calls, (std::vector<std::int32_t>{1, 2, 0, 1, 2, -1}));
    }
    gpu::gpu_element_phases_install({});
    gpu::gpu_solver_destroy_();
}

} // namespace
