// Kernels of the quadratic and cubic hexahedra and the cubic tetrahedron: tables against the
// shape routines and the mesh's node placement, the reference set-up, patch tests, force
// balance, masses, rigid elements, inverted points, and the cubic hexahedron's reset, quality
// and section values.

#include "elements/hexc.hpp"
#include "elements/hexq.hpp"
#include "elements/tetc.hpp"

#include "build/faces_edges_phase.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/element_masses.hpp"
#include "elements/erosion.hpp"
#include "elements/high_order_nodes.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_shapes.hpp"
#include "model/material_type_table.hpp"
#include "model/mesh_fixture.hpp"
#include "solid_fixture.hpp"
#include "solver/element_phases.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace solidtest;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

std::vector<std::array<std::int32_t, 3>> erosions;
// As the erosion entry: nothing for an element already failed, else the flag is set.
void record_erosion(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (at(solid_family(t).fail, e) == 1) return;
    erosions.push_back({e, t, code});
    at(solid_family(t).fail, e) = 1;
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

Matrix product(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

// Volume coordinates of the cubic tetrahedron's nodes.
std::array<double, 4> tetc_node_coordinates(int n) {
    constexpr double a = 2.0 / 3.0, b = 1.0 / 3.0;
    constexpr double table[20][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {a, b, 0, 0},
        {b, a, 0, 0}, {0, a, b, 0}, {0, b, a, 0}, {b, 0, a, 0}, {a, 0, b, 0},
        {0, a, 0, b}, {0, b, 0, a}, {0, 0, a, b}, {0, 0, b, a}, {a, 0, 0, b},
        {b, 0, 0, a}, {b, b, b, 0}, {b, b, 0, b}, {0, b, b, b}, {b, 0, b, b}};
    return {table[n][0], table[n][1], table[n][2], table[n][3]};
}

// Natural coordinates of node n: (xi, eta, zeta) for the hexahedra, (L2, L3, L4) for the
// tetrahedron.
Xyz natural_node(std::int32_t t, int n) {
    if (t == kHexQuadratic)
        return {double(hexq_node_position[n][0]), double(hexq_node_position[n][1]),
                double(hexq_node_position[n][2])};
    if (t == kHexCubic) {
        constexpr double v[4] = {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0};
        return {v[hexc_node_index(n + 1)[0] - 1], v[hexc_node_index(n + 1)[1] - 1],
                v[hexc_node_index(n + 1)[2] - 1]};
    }
    const auto l = tetc_node_coordinates(n);
    return {l[1], l[2], l[3]};
}

// Shape values at natural coordinates c (as natural_node gives them).
void shape_at(std::int32_t t, const Xyz& c, double* n) {
    if (t == kHexQuadratic) return hexq_shape(c[0], c[1], c[2], n);
    if (t == kHexCubic) return hexc_shape(c[0], c[1], c[2], n);
    const double l[4] = {1.0 - c[0] - c[1] - c[2], c[0], c[1], c[2]};
    tetc_shape(l, n);
}

struct FamilyCase {
    std::int32_t t;
    double volume_ratio; // sum of the point volumes over the element volume
};
// The weights as written: 7.9999 / 8, 7.9992 / 8 and 6 x 0.1666678.
const FamilyCase kFamilies[] = {
    {kHexQuadratic, 7.9999 / 8.0}, {kTetCubic, 1.0000068}, {kHexCubic, 7.9992 / 8.0}};

constexpr double kEdge = 0.02;

class HigherSolids : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        erosions.clear();
        solid_erosion_hook = record_erosion;
        hexq_shape_tables();
        tetc_shape_tables();
        hexc_shape_tables();
        time_data[kCurrentTime] = 0.0;
        time_start = 0.0;
    }
    void TearDown() override {
        time_data[kCurrentTime] = 0.0;
        time_start = 0.0;
        shape_value_tables_reset();
        SolidModel::TearDown();
    }

    // One element of family t of material type mt at its natural node positions on a cube of
    // edge kEdge (the tetrahedron on three of its edges), bent by `bend` off the straight shape.
    void one_element(std::int32_t t, std::int32_t mt = 1, double bend = 0.0, double rho = 1.0) {
        const std::int32_t n = element_node_count(t);
        element_counts.solid.fill(0); // no family left over from an element built before
        std::vector<Xyz> xyz;
        for (int k = 0; k < n; ++k) {
            Xyz c = natural_node(t, k);
            if (t != kTetCubic)
                for (double& v : c)
                    v = 0.5 * (1.0 + v);
            const Xyz b = {c[1] * c[2], c[0] * c[2] * c[2], c[0] * c[1]};
            for (int i = 0; i < 3; ++i)
                c[static_cast<std::size_t>(i)] =
                    kEdge * (c[static_cast<std::size_t>(i)] + bend * b[static_cast<std::size_t>(i)]);
            xyz.push_back(c);
        }
        set_nodes(xyz);
        set_parts({{mt, rho}});
        std::vector<std::int32_t> nodes(static_cast<std::size_t>(n));
        std::iota(nodes.begin(), nodes.end(), 1);
        set_family(t, nodes, {1});
        solid_reference_setup();
    }
    static double element_volume(std::int32_t t) {
        return t == kTetCubic ? kEdge * kEdge * kEdge / 6.0 : kEdge * kEdge * kEdge;
    }
    static std::int64_t points(std::int32_t t) { return element_point_count(t); }
    static std::int64_t gradient_width(std::int32_t t) { return t == kTetCubic ? 12 : 9; }
    void kinematics() {
        solid_strains_rotations();
        solid_strains_post();
    }
    // Uniform co-rotational stress s at every point.
    void uniform_stress(std::int32_t t, const std::array<double, 6>& s) {
        for (std::int64_t q = 0; q < points(t); ++q)
            for (int k = 0; k < 6; ++k)
                at(solid_family(t).stress, 6 * q + k + 1) = s[static_cast<std::size_t>(k)];
    }
    std::vector<double> node_forces() {
        std::vector<double> f;
        for (std::int64_t k = 1; k <= 3LL * node_total; ++k)
            f.push_back(at(ip_node_force, k));
        return f;
    }
};

// The tables hold the derivatives of the shape routines (central differences) at every point,
// in both layouts the kernels and outside readers see, and the value tables their values.
TEST_F(HigherSolids, TablesHoldTheShapeRoutinesDerivatives) {
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        const int n = element_node_count(t), p = element_point_count(t);
        const int dirs = t == kTetCubic ? 4 : 3;
        const double* d = t == kHexQuadratic ? hexq_shape_derivative_table()
                          : t == kHexCubic   ? hexc_shape_derivative_table()
                                             : tetc_shape_derivative_table();
        const double* values = shape_value_table(t);
        for (int q = 0; q < p; ++q) {
            // Point coordinates: (xi, eta, zeta), or the four volume coordinates.
            double c[4];
            if (t == kTetCubic) {
                // L2, L3, L4 of the rule; L1 what they leave.
                for (int k = 1; k < 4; ++k)
                    c[k] = tetc_point_coordinates[q][k];
                c[0] = 1.0 - c[1] - c[2] - c[3];
            } else {
                const Xyz x = natural_node(t, q);
                const double a = t == kHexQuadratic ? kHexqGauss : kHexcOuter;
                for (int k = 0; k < 3; ++k)
                    c[k] = std::abs(x[static_cast<std::size_t>(k)]) == 1.0
                               ? a * x[static_cast<std::size_t>(k)]
                               : (x[static_cast<std::size_t>(k)] == 0.0
                                      ? 0.0
                                      : std::copysign(kHexcInner, x[static_cast<std::size_t>(k)]));
            }
            const auto eval = [&](const double* at_c, double* out) {
                if (t == kTetCubic)
                    tetc_shape(at_c, out);
                else if (t == kHexQuadratic)
                    hexq_shape(at_c[0], at_c[1], at_c[2], out);
                else
                    hexc_shape(at_c[0], at_c[1], at_c[2], out);
            };
            double n0[64];
            eval(c, n0);
            for (int a = 0; a < n; ++a)
                EXPECT_NEAR(values[p * a + q], n0[a], 1e-15) << q << " " << a;
            for (int m = 0; m < dirs; ++m) {
                const double h = 1e-6;
                double up[4], dn[4], nu[64], nd[64];
                std::copy(c, c + 4, up);
                std::copy(c, c + 4, dn);
                up[m] += h;
                dn[m] -= h;
                eval(up, nu);
                eval(dn, nd);
                for (int a = 0; a < n; ++a)
                    ASSERT_NEAR(d[m + dirs * (q + p * a)], (nu[a] - nd[a]) / (2 * h), 1e-8)
                        << "point " << q + 1 << " node " << a + 1 << " direction " << m + 1;
            }
        }
    }
    EXPECT_EQ(kHexqGauss, 0.7746000289916992);
    EXPECT_EQ(kHexcOuter, 0.86110001802444458);
    EXPECT_EQ(kHexcInner, 0.34000000357627869);
    EXPECT_EQ(hexc_weight(0), 0.042100001126527786);
    EXPECT_EQ(hexc_weight(63), 0.2773999869823456);
    double sum = 0.0;
    for (int q = 0; q < 27; ++q)
        sum += hexq_weight(q);
    EXPECT_NEAR(sum, 7.9999, 1e-13);
}

// Straight element at its natural node positions: F = I, point volumes adding up to the
// rule's share of the element volume, the reference gradients those of the straight shape;
// the cubic hexahedron sizes itself at 0.7 h with size factors (0, 0, 0, 1).
TEST_F(HigherSolids, ReferenceSetUpOfAStraightElement) {
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        one_element(t);
        const SolidFamilyArrays& f = solid_family(t);
        double sum = 0.0;
        for (std::int64_t q = 0; q < points(t); ++q) {
            sum += at(f.volume, q + 1);
            EXPECT_EQ(at(f.inivol, q + 1), at(f.volume, q + 1));
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(at(f.fmat, 9 * q + k + 1), k % 4 == 0 ? 1.0 : 0.0, 1e-12);
        }
        EXPECT_NEAR(sum / element_volume(t), fc.volume_ratio, 1e-7);
        if (t == kHexQuadratic) {
            EXPECT_NEAR(at(f.volume, 1), 0.1715 * kEdge * kEdge * kEdge / 8, 1e-19);
        }
        if (t == kHexCubic) {
            EXPECT_NEAR(at(f.esize, 1), 0.7 * kEdge, 1e-15);
        }
        // d xi / dx = 2 / h on the cube; dL2 / dx = 1 / h on the tetrahedron.
        EXPECT_NEAR(at(f.dxi_dy, 1), t == kTetCubic ? -1.0 / kEdge : 2.0 / kEdge, 1e-9);
        EXPECT_NEAR(at(f.dxi_dy, 2), t == kTetCubic ? 1.0 / kEdge : 0.0, 1e-9);
        EXPECT_TRUE(erosions.empty());
    }
}

// A homogeneous stretch with rotation of a bent element: F = A, R and U its polar factors,
// the same strain increment at every point; a rigid motion gives no strain increment.
TEST_F(HigherSolids, PatchTestStretchWithRotationAndRigidMotion) {
    const Matrix r = rotation(0.6, {1.0, -2.0, 0.5});
    const Matrix u = {{{1.02, 0.004, -0.003}, {0.004, 0.99, 0.002}, {-0.003, 0.002, 1.01}}};
    const Matrix identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const FamilyCase& fc : kFamilies)
        for (const bool rigid : {false, true}) {
            const std::int32_t t = fc.t;
            SCOPED_TRACE(::testing::Message() << t << (rigid ? " rigid" : " stretched"));
            one_element(t, 1, 0.2);
            const Matrix a = product(r, rigid ? identity : u);
            move_nodes(a, {0.3, -0.1, 0.2});
            kinematics();
            const SolidFamilyArrays& f = solid_family(t);
            for (std::int64_t q = 0; q < points(t); ++q)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const std::int64_t k = 9 * q + i + 3 * j + 1;
                        ASSERT_NEAR(at(f.fmat, k), a[i][j], 1e-12) << "point " << q + 1;
                        ASSERT_NEAR(at(f.rmat, k), r[i][j], 1e-12) << "point " << q + 1;
                    }
            for (std::int64_t q = 0; q < points(t); ++q) {
                const double want[6] = {u[0][0], u[1][1], u[2][2], u[0][1], u[1][2], u[0][2]};
                for (int k = 0; k < 6; ++k) {
                    EXPECT_NEAR(at(f.umat, 6 * q + k + 1), rigid ? (k < 3 ? 1.0 : 0.0) : want[k],
                                1e-12);
                    const double de = at(f.deps, 6 * q + k + 1);
                    if (rigid)
                        EXPECT_NEAR(de, 0.0, 1e-12);
                    else
                        EXPECT_NEAR(de, at(f.deps, k + 1), 1e-13) << "point " << q + 1;
                }
            }
            if (!rigid) {
                EXPECT_GT(at(f.deps, 1), 0.015);
            }
            EXPECT_TRUE(erosions.empty());
        }
}

// Forces: any stress field leaves the element in balance (force and moment); a uniform stress
// turned with a rigid rotation gives the rotated nodal forces; on the hexahedra a uniform
// sigma_xx pulls the face x = h with sigma_xx h^2 (within the rule's four digits).
TEST_F(HigherSolids, NodalForcesBalanceTurnWithTheElementAndLoadTheFace) {
    const std::array<double, 6> s = {2.0e8, -0.5e8, 0.7e8, 0.3e8, -0.2e8, 0.1e8};
    const Matrix r = rotation(0.9, {0.3, 1.0, -0.4});
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        // A different stress at every point of a bent element.
        one_element(t, 1, 0.2);
        kinematics();
        for (std::int64_t k = 1; k <= 6 * points(t); ++k)
            at(solid_family(t).stress, k) = 1e8 * std::sin(0.37 * double(k));
        solid_force_passes();
        double sum[3] = {}, moment[3] = {}, largest = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            double x[3], g[3];
            for (int i = 0; i < 3; ++i) {
                x[i] = at(ip_node_coord, 3 * n - 2 + i);
                g[i] = at(ip_node_force, 3 * n - 2 + i);
                sum[i] += g[i];
                largest = std::max(largest, std::abs(g[i]));
            }
            moment[0] += x[1] * g[2] - x[2] * g[1];
            moment[1] += x[2] * g[0] - x[0] * g[2];
            moment[2] += x[0] * g[1] - x[1] * g[0];
        }
        ASSERT_GT(largest, 1e3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(sum[i], 0.0, 1e-11 * largest);
            // Symmetric point stresses: no net moment either.
            EXPECT_NEAR(moment[i], 0.0, 1e-11 * largest * kEdge);
        }

        // Objectivity: the same co-rotational stress after a rigid rotation.
        one_element(t, 1, 0.2);
        kinematics();
        uniform_stress(t, s);
        solid_force_passes();
        const std::vector<double> before = node_forces();
        move_nodes(r, {1.0, 2.0, 3.0});
        kinematics();
        uniform_stress(t, s);
        solid_force_passes();
        const std::vector<double> after = node_forces();
        for (std::int32_t n = 0; n < node_total; ++n)
            for (int i = 0; i < 3; ++i) {
                double turned = 0.0;
                for (int j = 0; j < 3; ++j)
                    turned += r[i][j] * before[3 * static_cast<std::size_t>(n) + j];
                ASSERT_NEAR(after[3 * static_cast<std::size_t>(n) + i], turned, 1e-9 * largest)
                    << "node " << n + 1;
            }
        if (t == kTetCubic) continue;

        one_element(t);
        kinematics();
        uniform_stress(t, {1.0e8, 0, 0, 0, 0, 0});
        solid_force_passes();
        double face = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (std::abs(at(ip_node_coord, 3 * n - 2) - kEdge) < 1e-12)
                face += at(ip_node_force, 3 * n - 2);
        EXPECT_NEAR(face / (-1.0e8 * kEdge * kEdge), 1.0, 2e-4);
    }
}

// The element mass, spread by the family's shares, gives the nodes rho times the point volumes.
TEST_F(HigherSolids, NodalMassesAddUpToTheElementMass) {
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        one_element(t, 1, 0.0, 7850.0);
        element_mass_setup();
        double sum = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n)
            sum += at(ip_node_mass, n);
        EXPECT_NEAR(sum / (7850.0 * element_volume(t) * fc.volume_ratio), 1.0, 5e-6);
        EXPECT_NEAR(at(solid_family(t).mass, 1) / (7850.0 * element_volume(t) * fc.volume_ratio),
                    1.0, 1e-7);
    }
}

// Rigid hexahedra get their kinematics at the start time only, and never strain increments or
// forces; the cubic hexahedron zeroes the increments of a rigid or failed element.
TEST_F(HigherSolids, RigidAndFailedHexahedra) {
    for (const std::int32_t t : {kHexQuadratic, kHexCubic})
        for (const bool failed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << t << (failed ? " failed" : " rigid"));
            one_element(t, failed ? 1 : kRigidMaterial);
            const SolidFamilyArrays& f = solid_family(t);
            if (failed) at(f.fail, 1) = 1;
            for (std::int64_t k = 1; k <= 6 * points(t); ++k) {
                at(f.deps, k) = 0.5;
                at(f.stress, k) = 1e8;
            }
            move_nodes({{{1.1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
            kinematics();
            // At the start time a rigid element takes its new F.
            EXPECT_NEAR(at(f.fmat, 1), failed ? 1.0 : 1.1, 1e-12);
            time_data[kCurrentTime] = 1e-6;
            move_nodes({{{1.2, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
            kinematics();
            solid_force_passes();
            EXPECT_NEAR(at(f.fmat, 1), failed ? 1.0 : 1.1, 1e-12);
            for (std::int64_t k = 1; k <= 6 * points(t); ++k)
                ASSERT_EQ(at(f.deps, k), t == kHexCubic ? 0.0 : 0.5) << k;
            for (const double g : node_forces())
                ASSERT_EQ(g, 0.0);
            time_data[kCurrentTime] = 0.0;
        }
}

// Inverted points. The quadratic hexahedron erodes and goes on with its other points; the
// cubic one erodes after the start time only and ends its point loop at the inverted point;
// the cubic tetrahedron leaves through the erosion entry after the start time and by its flag
// at the start time, going on with its other points.
TEST_F(HigherSolids, InvertedPoints) {
    struct Case {
        std::int32_t t;
        bool after_start;
    };
    for (const Case c : {Case{kHexQuadratic, true}, Case{kHexQuadratic, false}, Case{kHexCubic, true},
                         Case{kHexCubic, false}, Case{kTetCubic, true}, Case{kTetCubic, false}}) {
        const std::int32_t t = c.t;
        SCOPED_TRACE(::testing::Message() << t << (c.after_start ? " after start" : " at start"));
        erosions.clear();
        one_element(t);
        const SolidFamilyArrays& f = solid_family(t);
        // An initial deformation gradient, so that the fallback F shows whether F0 is applied.
        at(f.inifmat_flg, 1) = 1;
        for (std::int64_t q = 0; q < points(t); ++q)
            for (int k : {0, 4, 8})
                at(f.ini_fmat, 9 * q + k + 1) = 1.05;
        const std::int64_t np = points(t), gw = gradient_width(t);
        std::vector<double> old_volume(static_cast<std::size_t>(np)),
            old_f(static_cast<std::size_t>(9 * np));
        for (std::int64_t q = 0; q < np; ++q) {
            at(f.volume, q + 1) = 7.0; // markers for the values a skipped point keeps
            old_volume[static_cast<std::size_t>(q)] = 7.0;
            for (int k = 0; k < 9; ++k) {
                at(f.fmat, 9 * q + k + 1) = 3.0;
                old_f[static_cast<std::size_t>(9 * q + k)] = 3.0;
            }
        }
        if (t == kHexCubic) at(f.esize, 1) = 5.0;
        // Corner 5 (4 on the tetrahedron) pulled through the opposite face turns the points
        // next to it inside out.
        const std::int32_t corner = t == kTetCubic ? 4 : 5;
        at(ip_node_coord, 3 * corner) = -0.6 * kEdge;
        if (c.after_start) time_data[kCurrentTime] = 1e-6;
        solid_strains_rotations();
        std::int64_t first_bad = -1;
        for (std::int64_t q = 0; q < np && first_bad < 0; ++q) {
            bool zero = true;
            for (std::int64_t k = 0; k < gw; ++k)
                zero = zero && at(f.dxi_dx, gw * q + k + 1) == 0.0;
            if (zero) first_bad = q;
        }
        ASSERT_GE(first_bad, 0) << "no point inverted";
        const bool eroded = t != kHexCubic || c.after_start;
        const bool recorded = t == kHexQuadratic || c.after_start;
        EXPECT_EQ(erosions.size(), recorded ? 1u : 0u);
        if (recorded) {
            EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, t, kErodeNegativeVolume}));
        }
        EXPECT_EQ(at(f.fail, 1), eroded ? 1 : 0);
        const std::int64_t b = first_bad;
        const double inivol = at(f.inivol, b + 1);
        if (t == kTetCubic) {
            EXPECT_EQ(at(f.volume, b + 1), 7.0); // left as it was
        } else {
            EXPECT_DOUBLE_EQ(at(f.volume, b + 1), 1e-12 * inivol);
        }
        if (t == kHexCubic) {
            // F of the inverted point unwritten; the later points untouched.
            EXPECT_EQ(at(f.fmat, 9 * b + 1), 3.0);
            for (std::int64_t q = b + 1; q < np; ++q) {
                ASSERT_EQ(at(f.volume, q + 1), 7.0) << q;
                ASSERT_EQ(at(f.fmat, 9 * q + 1), 3.0) << q;
            }
            EXPECT_NE(at(f.esize, 1), 5.0);
        } else {
            // F0 on the identity; the points after the inverted one are still updated.
            EXPECT_DOUBLE_EQ(at(f.fmat, 9 * b + 1), 1.05);
            EXPECT_EQ(at(f.fmat, 9 * b + 2), 0.0);
            bool later_updated = false;
            for (std::int64_t q = b + 1; q < np; ++q)
                later_updated = later_updated || at(f.volume, q + 1) != 7.0;
            EXPECT_TRUE(later_updated);
        }
        for (std::int64_t q = 0; q < b; ++q)
            ASSERT_NE(at(f.volume, q + 1), 7.0) << q;
        // A failed element takes no part in the following passes.
        if (!eroded) continue;
        for (std::int64_t k = 1; k <= 6 * np; ++k)
            at(f.stress, k) = 1e8;
        std::vector<double> deps_before;
        for (std::int64_t k = 1; k <= 6 * np; ++k)
            deps_before.push_back(at(f.deps, k));
        kinematics();
        solid_force_passes();
        for (const double g : node_forces())
            ASSERT_EQ(g, 0.0);
        if (t != kHexCubic) {
            for (std::int64_t k = 1; k <= 6 * np; ++k)
                ASSERT_EQ(at(f.deps, k), deps_before[static_cast<std::size_t>(k - 1)]);
        }
        time_data[kCurrentTime] = 0.0;
    }
}

// A family with no elements: no pass writes anything, the inversion flags included.
TEST_F(HigherSolids, EmptyFamiliesWriteNothing) {
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        one_element(t);
        const SolidFamilyArrays& f = solid_family(t);
        at(f.invflg, 1) = 1;
        at(f.volume, 1) = 7.0;
        element_counts.solid[static_cast<std::size_t>(t - 1)] = 0;
        move_nodes({{{1.1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        kinematics();
        solid_force_passes();
        EXPECT_EQ(at(f.invflg, 1), 1);
        EXPECT_EQ(at(f.volume, 1), 7.0);
        for (const double g : node_forces())
            ASSERT_EQ(g, 0.0);
    }
}

// Geometry reset and quality of the cubic hexahedron: unmoved, the ratio and the quality are 1,
// F0 becomes the previous F0 where one was set and the identity elsewhere, and the size 0.9 h;
// moved, both give the volume change, and F runs on unchanged through the next pass.
TEST_F(HigherSolids, CubicHexahedronResetAndQuality) {
    for (const bool with_f0 : {false, true}) {
        SCOPED_TRACE(with_f0);
        one_element(kHexCubic, 1, 0.1);
        if (with_f0) {
            at(ip_hexc_inifmat_flg, 1) = 1;
            for (std::int64_t q = 0; q < 64; ++q)
                for (int k = 0; k < 9; ++k)
                    at(ip_hexc_ini_fmat, 9 * q + k + 1) = k % 4 == 0 ? 1.0 : (k == 2 ? 0.02 : 0.0);
        }
        time_data[kCurrentTime] = 1e-6;
        kinematics();
        EXPECT_NEAR(hexc_quality(1), 1.0, 1e-14);
        double ratio = 0.0;
        hexc_geometry_reset(ptr(ip_hexc_fmat), ptr(ip_hexc_ini_fmat), ptr(ip_hexc_dxi_dx),
                            ptr(ip_hexc_dxi_dy), ptr(ip_hexc_volume), ptr(ip_hexc_esize),
                            ptr(ip_hexc_node), ptr(ip_hexc_fail), ptr(ip_node_coord), ratio, 1);
        EXPECT_NEAR(ratio, 1.0, 1e-14);
        for (std::int64_t q = 0; q < 64; ++q)
            for (int k = 0; k < 9; ++k)
                ASSERT_NEAR(at(ip_hexc_ini_fmat, 9 * q + k + 1),
                            (k % 4 == 0 ? 1.0 : 0.0) + (with_f0 && k == 2 ? 0.02 : 0.0), 1e-13);

        // Stretched by 1.1 in x: quality and ratio 1.1; F stays what it was before the reset.
        move_nodes({{{1.1, 0.05, 0}, {0, 1, 0}, {0, 0, 1}}});
        kinematics();
        std::vector<double> f_before;
        for (std::int64_t k = 1; k <= 9 * 64; ++k)
            f_before.push_back(at(ip_hexc_fmat, k));
        move_nodes({{{1.21, 0.05, 0}, {0, 1, 0.1}, {0, 0, 1}}});
        EXPECT_NEAR(hexc_quality(1), 1.1, 1e-12);
        hexc_geometry_reset(ptr(ip_hexc_fmat), ptr(ip_hexc_ini_fmat), ptr(ip_hexc_dxi_dx),
                            ptr(ip_hexc_dxi_dy), ptr(ip_hexc_volume), ptr(ip_hexc_esize),
                            ptr(ip_hexc_node), ptr(ip_hexc_fail), ptr(ip_node_coord), ratio, 1);
        EXPECT_NEAR(ratio, 1.1, 1e-12);
        at(ip_hexc_inifmat_flg, 1) = 1;
        kinematics();
        for (std::int64_t k = 1; k <= 9 * 64; ++k)
            ASSERT_NEAR(at(ip_hexc_fmat, k), f_before[static_cast<std::size_t>(k - 1)], 1e-12) << k;
        EXPECT_NEAR(hexc_quality(1), 1.0, 1e-13);
        time_data[kCurrentTime] = 0.0;
    }
    // Straight cube: the reset sizes it at 0.9 h, the pass at 0.7 h.
    one_element(kHexCubic);
    double ratio = 0.0;
    hexc_geometry_reset(ptr(ip_hexc_fmat), ptr(ip_hexc_ini_fmat), ptr(ip_hexc_dxi_dx),
                        ptr(ip_hexc_dxi_dy), ptr(ip_hexc_volume), ptr(ip_hexc_esize),
                        ptr(ip_hexc_node), ptr(ip_hexc_fail), ptr(ip_node_coord), ratio, 1);
    EXPECT_NEAR(at(ip_hexc_esize, 1), 0.9 * kEdge, 1e-15);
    // A failed element is left alone.
    at(ip_hexc_fail, 1) = 1;
    at(ip_hexc_esize, 1) = 5.0;
    ratio = -1.0;
    hexc_geometry_reset(ptr(ip_hexc_fmat), ptr(ip_hexc_ini_fmat), ptr(ip_hexc_dxi_dx),
                        ptr(ip_hexc_dxi_dy), ptr(ip_hexc_volume), ptr(ip_hexc_esize),
                        ptr(ip_hexc_node), ptr(ip_hexc_fail), ptr(ip_node_coord), ratio, 1);
    EXPECT_EQ(ratio, -1.0);
    EXPECT_EQ(at(ip_hexc_esize, 1), 5.0);
}

// Section values: the element's own internal forces, with the sign opposite to the force
// pass's; zeros for a failed element.
TEST_F(HigherSolids, SectionValuesAreTheForcePassSums) {
    for (const std::int32_t t : {kHexQuadratic, kHexCubic}) {
        SCOPED_TRACE(t);
        one_element(t, 1, 0.2);
        move_nodes(product(rotation(0.4, {1, 1, 0}),
                           {{{1.03, 0.01, 0}, {0.01, 0.98, 0}, {0, 0, 1.0}}}));
        kinematics();
        for (std::int64_t k = 1; k <= 6 * points(t); ++k)
            at(solid_family(t).stress, k) = 1e8 * std::cos(0.21 * double(k));
        solid_force_passes();
        const std::vector<double> pass = node_forces();
        std::vector<double> section(pass.size());
        if (t == kHexQuadratic)
            hexq_section_values(1, section.data());
        else
            hexc_section_values(1, section.data());
        double largest = 0.0;
        for (const double g : pass)
            largest = std::max(largest, std::abs(g));
        for (std::size_t k = 0; k < pass.size(); ++k)
            ASSERT_NEAR(section[k], -pass[k], 1e-12 * largest) << k;
        at(solid_family(t).fail, 1) = 1;
        if (t == kHexQuadratic)
            hexq_section_values(1, section.data());
        else
            hexc_section_values(1, section.data());
        for (const double g : section)
            ASSERT_EQ(g, 0.0);
    }
}

// The forces of many elements gathered on several threads are the numbers of the one-thread
// pass.
TEST_F(HigherSolids, ThreadedForcePassGivesTheOneThreadNumbers) {
    for (const FamilyCase& fc : kFamilies) {
        const std::int32_t t = fc.t;
        SCOPED_TRACE(t);
        one_element(t, 1, 0.2);
        // 80 copies of the element, side by side along x and sharing no nodes.
        const std::int32_t n = element_node_count(t), copies = 80;
        std::vector<Xyz> xyz;
        for (std::int32_t c = 0; c < copies; ++c)
            for (std::int32_t k = 1; k <= n; ++k)
                xyz.push_back({at(ip_node_coord, 3 * k - 2) + 2 * kEdge * c,
                               at(ip_node_coord, 3 * k - 1), at(ip_node_coord, 3 * k)});
        set_nodes(xyz);
        std::vector<std::int32_t> nodes(static_cast<std::size_t>(n * copies));
        std::iota(nodes.begin(), nodes.end(), 1);
        set_family(t, nodes, std::vector<std::int32_t>(static_cast<std::size_t>(copies), 1));
        solid_reference_setup();
        move_nodes(rotation(0.3, {0, 0, 1}));
        kinematics();
        const SolidFamilyArrays& f = solid_family(t);
        for (std::int64_t k = 1; k <= 6 * points(t) * copies; ++k)
            at(f.stress, k) = 1e8 * std::sin(0.37 * double(k));
        solid_force_passes();
        const std::vector<double> one = node_forces();
        smp_start(3);
        solid_force_passes();
        const std::vector<double> three = node_forces();
        EXPECT_EQ(one, three);
        // Failed elements now: the store still holds their forces of the pass before, and the
        // threaded pass must put zeros in their place. A copy shares no nodes, so a failed
        // copy's nodes carry no force at all.
        for (std::int32_t c = 1; c <= copies; c += 7)
            at(f.fail, c) = 1;
        solid_force_passes();
        const std::vector<double> three_failed = node_forces();
        smp_stop();
        solid_force_passes();
        EXPECT_EQ(node_forces(), three_failed);
        for (std::int32_t c = 1; c <= copies; c += 7)
            for (std::int32_t k = 3 * n * (c - 1); k < 3 * n * c; ++k)
                ASSERT_EQ(three_failed[static_cast<std::size_t>(k)], 0.0) << "copy " << c;
        EXPECT_NE(three_failed, three);
    }
}

} // namespace

namespace meshtest {
namespace {

class HigherSolidNodes : public MeshModel {};

// The nodes the mesh places for each family sit where the kernels' shape functions say: the
// functions take 1 at their own node and 0 at every other.
TEST_F(HigherSolidNodes, KernelsShapeFunctionsMatchThePlacedNodes) {
    for (const std::int32_t t : {kHexQuadratic, kTetCubic, kHexCubic}) {
        SCOPED_TRACE(t);
        coords.clear();
        family.clear();
        TearDown();
        SetUp();
        std::vector<std::int32_t> c;
        const std::vector<std::array<double, 3>> corners =
            t == kTetCubic ? std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                                               {0, 0, 1}}
                           : std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                               {0, 1, 0}, {0, 0, 1}, {1, 0, 1},
                                                               {1, 1, 1}, {0, 1, 1}};
        for (const auto& p : corners)
            c.push_back(node(p[0], p[1], p[2]));
        element(t, c);
        load();
        const std::int32_t n0 = faces_edges_tables();
        const std::int32_t added = node_total - n0;
        for (auto a : {ip_node_i2u, ip_node_u2i, ip_node_u2k, ip_node_bc})
            db_resize(a, 0, added);
        db_resize(ip_node_coord, 0, 3LL * node_total);
        db_resize(ip_node_ini_coord, 0, 3LL * node_total);
        high_order_nodes_place(n0, node_total, node_id_max);
        const std::int32_t nn = element_node_count(t);
        ASSERT_EQ(node_total, nn);
        for (std::int32_t b = 1; b <= nn; ++b) {
            const std::int32_t g = enode(t, 1, b);
            solidtest::Xyz x = {at(ip_node_coord, 3LL * g - 2), at(ip_node_coord, 3LL * g - 1),
                                at(ip_node_coord, 3LL * g)};
            if (t != kTetCubic)
                for (double& v : x)
                    v = 2.0 * v - 1.0;
            double values[64];
            shape_at(t, x, values);
            for (std::int32_t a = 0; a < nn; ++a)
                ASSERT_NEAR(values[a], a == b - 1 ? 1.0 : 0.0, 1e-12)
                    << "function " << a + 1 << " at node " << b;
        }
    }
}

} // namespace
} // namespace meshtest
