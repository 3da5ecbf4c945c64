// The quadratic tetrahedron and the three pentahedra, one element each, on a straight and on a
// curved reference shape: set-up volumes, patch tests (a homogeneous deformation gives the
// exact F at every point, a rigid motion no strain, any stress self-equilibrated nodal forces
// that do the work of the stress), and their treatment of failed, inverted and collapsing
// elements.
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "elements/priq.hpp"
#include "elements/tetq.hpp"

#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_shapes.hpp"
#include "solid_fixture.hpp"
#include "solid_nodes_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace solidtest;

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

std::vector<std::array<std::int32_t, 3>> erosions;
void record_erosion(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (at(solid_family(t).fail, e) == 1) return;
    erosions.push_back({e, t, code});
    at(solid_family(t).fail, e) = 1;
}

constexpr std::int32_t kFamilies[] = {kTetQuadratic, kPrismLinear, kPrismQuadratic, kPrismCubic};

class SolidHigher : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        erosions.clear();
        solid_erosion_hook = record_erosion;
        solid_shape_tables();
    }
    // One element of family t on the reference shape, set up.
    void one_element(std::int32_t t, bool curved = false) {
        const std::vector<Xyz> xyz = element_nodes(t, curved);
        for (std::int32_t& count : element_counts.solid) // the element of an earlier case goes
            count = 0;
        erosions.clear();
        set_nodes(xyz);
        set_parts({{1, 1000.0}});
        std::vector<std::int32_t> nodes;
        for (std::int32_t n = 1; n <= static_cast<std::int32_t>(xyz.size()); ++n)
            nodes.push_back(n);
        set_family(t, nodes, {1});
        solid_reference_setup();
    }
    static std::int64_t points(std::int32_t t) { return element_point_count(t); }
    double volume_sum(std::int32_t t, NamedArray<Pool::r> a) {
        double v = 0.0;
        for (std::int64_t q = 1; q <= points(t); ++q)
            v += at(a, q);
        return v;
    }
    void cycle_kinematics(std::int32_t t) {
        solid_kernels(t).defgrad(ptr(ip_node_coord), false);
        solid_kernels(t).strain_update();
    }
    void expect_fmat(std::int32_t t, const Matrix& a, double tolerance) {
        const SolidFamilyArrays& f = solid_family(t);
        for (std::int64_t q = 0; q < points(t); ++q)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(at(f.fmat, 9 * q + i + 3 * j + 1), a[i][j], tolerance)
                        << "point " << q + 1 << " F(" << i + 1 << "," << j + 1 << ")";
    }
};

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

const Matrix kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

TEST_F(SolidHigher, ReferenceShapesAtSetUp) {
    const struct {
        std::int32_t type;
        double volume, first_point;
    } cases[] = {
        {kTetQuadratic, 1.0 / 6.0, 1.0 / 24.0},
        {kPrismLinear, 0.5, 1.0 / 12.0},
        {kPrismQuadratic, 0.499998, 0.5 * 0.09178400039672852},
        {kPrismCubic, 0.4999993, 0.01095212},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        one_element(c.type);
        const SolidFamilyArrays& f = solid_family(c.type);
        EXPECT_NEAR(volume_sum(c.type, f.inivol), c.volume, 5e-8);
        EXPECT_NEAR(at(f.volume, 1), c.first_point, 5e-9);
        expect_fmat(c.type, kIdentity, 1e-13);
        EXPECT_TRUE(erosions.empty());
    }
    // The doubled table of the linear pentahedron: J^ = diag(2, 2, 1) at every point.
    for (std::int64_t q = 0; q < 6; ++q)
        for (int k = 0; k < 9; ++k) {
            const double expected = k == 0 || k == 4 ? 0.5 : (k == 8 ? 1.0 : 0.0);
            EXPECT_NEAR(at(ip_pril_dxi_dy, 9 * q + k + 1), expected, 1e-15) << q << " " << k;
        }
}

// x = A X + b reaches every point of a curved element as F = A; the strain increments are the
// same at every point (the linear pentahedron's traces then being ln det A).
TEST_F(SolidHigher, HomogeneousDeformationIsExactAtEveryPoint) {
    const Matrix a = {{{1.05, 0.02, -0.03}, {0.01, 0.97, 0.04}, {-0.02, 0.03, 1.02}}};
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (const std::int32_t t : kFamilies) {
        SCOPED_TRACE(t);
        one_element(t, true);
        move_nodes(a, {0.3, -0.2, 0.1});
        cycle_kinematics(t);
        expect_fmat(t, a, 1e-12);
        const SolidFamilyArrays& f = solid_family(t);
        for (std::int64_t q = 1; q < points(t); ++q)
            for (int k = 1; k <= 6; ++k)
                EXPECT_NEAR(at(f.deps, 6 * q + k), at(f.deps, k), 1e-12) << q << " " << k;
        if (t == kPrismLinear) {
            for (std::int64_t q = 0; q < 6; ++q)
                EXPECT_NEAR(at(f.strain, 6 * q + 1) + at(f.strain, 6 * q + 2) +
                                at(f.strain, 6 * q + 3),
                            std::log(det), 1e-12);
        }
        EXPECT_TRUE(erosions.empty());
    }
}

TEST_F(SolidHigher, RigidMotionGivesNoStrainAndTheRotation) {
    const Matrix r = rotation(0.9, {0.3, -1.0, 2.0});
    for (const std::int32_t t : kFamilies) {
        SCOPED_TRACE(t);
        one_element(t, true);
        move_nodes(r, {5.0, -3.0, 1.0});
        cycle_kinematics(t);
        const SolidFamilyArrays& f = solid_family(t);
        for (std::int64_t q = 0; q < points(t); ++q) {
            for (int k = 1; k <= 6; ++k)
                EXPECT_NEAR(at(f.deps, 6 * q + k), 0.0, 1e-13) << q;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(at(f.rmat, 9 * q + i + 3 * j + 1), r[i][j], 1e-13) << q;
        }
        for (std::int64_t q = 0; q < points(t); ++q) // the volumes ride along unchanged
            EXPECT_NEAR(at(f.volume, q + 1), at(f.inivol, q + 1), 1e-14);
    }
}

// Any stress field gives nodal forces that sum to zero and whose work on a linear velocity
// field v = L x + c is the stress power -sum V sigma : L (for L antisymmetric: no moment).
TEST_F(SolidHigher, NodalForcesBalanceAndDoTheStressWork) {
    const Matrix l = {{{0.3, -0.7, 0.2}, {0.5, -0.1, 0.9}, {-0.4, 0.6, 0.25}}};
    const Matrix w = {{{0, 0.4, -0.3}, {-0.4, 0, 0.8}, {0.3, -0.8, 0}}};
    for (const std::int32_t t : kFamilies) {
        SCOPED_TRACE(t);
        one_element(t, true);
        cycle_kinematics(t); // current gradients on the initial shape
        const SolidFamilyArrays& f = solid_family(t);
        double stress_power = 0.0;
        for (std::int64_t q = 0; q < points(t); ++q) {
            // xx, yy, zz, xy, yz, zx, different at every point.
            const double s[6] = {100.0 + 7.0 * q, -50.0 + 3.0 * q * q, 20.0 - q,
                                 15.0 + 2.0 * q,  -30.0 + q,           8.0 * q};
            for (int k = 0; k < 6; ++k)
                at(f.stress, 6 * q + k + 1) = s[k];
            for (int k = 0; k < 9; ++k) // R = I, so the stored stress is the global one
                at(f.rmat, 9 * q + k + 1) = (k % 4 == 0) ? 1.0 : 0.0;
            const double sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    stress_power += at(f.volume, q + 1) * sig[i][j] * l[i][j];
        }
        std::fill_n(ptr(ip_node_force), 3 * node_total, 0.0);
        solid_kernels(t).forces();
        double sum[3] = {0, 0, 0}, work = 0.0, spin_work = 0.0, scale = 0.0;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            double x[3], fn[3];
            for (int i = 0; i < 3; ++i) {
                x[i] = at(ip_node_coord, 3 * n - 2 + i);
                fn[i] = at(ip_node_force, 3 * n - 2 + i);
                sum[i] += fn[i];
                scale = std::max(scale, std::fabs(fn[i]));
            }
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    work += fn[i] * l[i][j] * x[j];
                    spin_work += fn[i] * w[i][j] * x[j];
                }
        }
        EXPECT_GT(scale, 1.0);
        for (const double s : sum)
            EXPECT_NEAR(s, 0.0, 1e-12 * scale);
        EXPECT_NEAR(work, -stress_power, 1e-11 * std::fabs(stress_power));
        EXPECT_NEAR(spin_work, 0.0, 1e-11 * std::fabs(stress_power));
    }
}

TEST_F(SolidHigher, FailedElementsAreLeftAlone) {
    for (const std::int32_t t : kFamilies) {
        SCOPED_TRACE(t);
        one_element(t);
        const SolidFamilyArrays& f = solid_family(t);
        cycle_kinematics(t);
        for (std::int64_t k = 1; k <= 6 * points(t); ++k) {
            at(f.stress, k) = 1.0e6;
            at(f.deps, k) = 0.125; // a marker no pass may overwrite
        }
        at(f.fail, 1) = 1;
        move_nodes(rotation(0.5, {0, 0, 1}), {1, 2, 3});
        cycle_kinematics(t);
        std::fill_n(ptr(ip_node_force), 3 * node_total, 0.0);
        solid_kernels(t).forces();
        for (std::int64_t k = 1; k <= 6 * points(t); ++k)
            ASSERT_EQ(at(f.deps, k), 0.125) << k;
        for (std::int64_t k = 1; k <= 3 * node_total; ++k)
            ASSERT_EQ(at(ip_node_force, k), 0.0) << k;
        expect_fmat(t, kIdentity, 1e-13); // the last F, from before the failure
    }
}

// The linear pentahedron with its two triangles exchanged is inverted from the start: it is
// neither eroded nor allowed to turn ln(0 / 0) into its strains, and it pushes no node.
TEST_F(SolidHigher, InvertedLinearPentahedronStaysFinite) {
    std::vector<Xyz> xyz = element_nodes(kPrismLinear, false);
    std::swap(xyz[0], xyz[3]);
    std::swap(xyz[1], xyz[2]);
    std::swap(xyz[4], xyz[5]);
    set_nodes(xyz);
    set_parts({{1, 1000.0}});
    set_family(kPrismLinear, {1, 2, 3, 4, 5, 6}, {1});
    solid_reference_setup();
    EXPECT_EQ(volume_sum(kPrismLinear, ip_pril_inivol), 0.0);
    move_nodes({{{1.1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    cycle_kinematics(kPrismLinear);
    for (std::int64_t k = 1; k <= 36; ++k) {
        EXPECT_TRUE(std::isfinite(at(ip_pril_strain, k))) << k;
        at(ip_pril_stress, k) = 1.0e6;
    }
    for (std::int64_t k = 1; k <= 54; ++k)
        EXPECT_EQ(at(ip_pril_dxi_dx, k), 0.0);
    expect_fmat(kPrismLinear, kIdentity, 0.0);
    std::fill_n(ptr(ip_node_force), 3 * node_total, 0.0);
    solid_kernels(kPrismLinear).forces();
    for (std::int64_t k = 1; k <= 18; ++k)
        EXPECT_EQ(at(ip_node_force, k), 0.0);
    EXPECT_TRUE(erosions.empty());
}

// A quadratic or cubic pentahedron turned inside out: eroded once it happens after the start
// time, left to the set-up's mass check at the start time.
TEST_F(SolidHigher, InvertedHigherPentahedraErodeAfterTheStartTime) {
    for (const std::int32_t t : {kPrismQuadratic, kPrismCubic})
        for (const bool after_start : {false, true}) {
            SCOPED_TRACE(::testing::Message() << t << (after_start ? " after" : " at") << " start");
            erosions.clear();
            one_element(t);
            time_data[kCurrentTime] = after_start ? time_start + 1.0e-6 : time_start;
            move_nodes({{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}); // mirrored: every det J changes sign
            cycle_kinematics(t);
            EXPECT_LT(at(solid_family(t).volume, 1), 0.0);
            if (after_start) {
                ASSERT_EQ(erosions.size(), 1u);
                EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, t, kErodeNegativeVolume}));
            } else {
                EXPECT_TRUE(erosions.empty());
            }
        }
}

// A point falling to 0.1 % or less of its previous volume erodes the quadratic tetrahedron;
// its volume is clamped and the four are scaled back to the raw element volume.
TEST_F(SolidHigher, CollapsingQuadraticTetrahedronPointIsClampedAndRescaled) {
    one_element(kTetQuadratic);
    const double v = at(ip_tetq_volume, 1);
    at(ip_tetq_volume, 4) = 2000.0 * v; // as if point 4 had been 2000 times larger before
    cycle_kinematics(kTetQuadratic);
    ASSERT_EQ(erosions.size(), 1u);
    EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, kTetQuadratic, kErodeNegativeVolume}));
    // Raw volume S = 4 v, excess X = 2 v - v: scale 4 / 5.
    for (std::int64_t q = 1; q <= 3; ++q)
        EXPECT_DOUBLE_EQ(at(ip_tetq_volume, q), v * 0.8);
    EXPECT_DOUBLE_EQ(at(ip_tetq_volume, 4), 2.0 * v * 0.8);
    for (std::int64_t k = 37; k <= 48; ++k)
        EXPECT_EQ(at(ip_tetq_dxi_dx, k), 0.0);
    EXPECT_NEAR(volume_sum(kTetQuadratic, ip_tetq_volume), 4.0 * v, 1e-16);
}

// The volumetric increments of the quadratic tetrahedron's points are pulled towards their
// volume-weighted mean by c = 1 at r >= 0.8, else max(r + 0.2, 0)^0.01, r being the smallest
// ratio of current to initial point volume.
TEST_F(SolidHigher, QuadraticTetrahedronVolumetricAveraging) {
    const struct {
        double r, c;
    } cases[] = {{0.8, 1.0},
                 {0.5, std::pow(0.7, 0.01)},
                 {0.0, std::pow(0.2, 0.01)},
                 {-0.2, 0.0},
                 {-0.5, 0.0}};
    const double stretch[4] = {1.01, 1.02, 0.99, 1.03};
    const double volume[4] = {1.0, 2.0, 3.0, 4.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        one_element(kTetQuadratic);
        for (std::int64_t q = 0; q < 4; ++q) {
            for (int k = 0; k < 9; ++k)
                at(ip_tetq_fmat, 9 * q + k + 1) = k % 4 == 0 ? stretch[q] : 0.0;
            at(ip_tetq_volume, q + 1) = volume[q];
            at(ip_tetq_inivol, q + 1) = q == 0 ? volume[q] / c.r : volume[q];
        }
        if (c.r <= 0.0) at(ip_tetq_volume, 1) = c.r; // r itself: a point gone flat or inverted
        if (c.r <= 0.0) at(ip_tetq_inivol, 1) = 1.0;
        solid_kernels(kTetQuadratic).strain_update();
        double trace[4], weighted = 0.0, total = 0.0;
        for (std::int64_t q = 0; q < 4; ++q) {
            // The point's own increment of an isotropic stretch from 1 to s.
            const double s = stretch[q];
            trace[q] = 3.0 * 0.5 * (1.0 / s + 1.0) * (s - 1.0);
            const double vq = at(ip_tetq_volume, q + 1);
            weighted += trace[q] * vq;
            total += vq;
        }
        const double mean = weighted / total;
        for (std::int64_t q = 0; q < 4; ++q) {
            const double got = at(ip_tetq_deps, 6 * q + 1) + at(ip_tetq_deps, 6 * q + 2) +
                               at(ip_tetq_deps, 6 * q + 3);
            EXPECT_NEAR(got, (1.0 - c.c) * trace[q] + c.c * mean, 1e-14) << q;
            EXPECT_DOUBLE_EQ(at(ip_tetq_strain, 6 * q + 1), at(ip_tetq_deps, 6 * q + 1));
        }
    }
}

// Re-basing on an unmoved shape changes nothing but F0, which takes the stored F; on a shape
// that has grown, the linear pentahedron's initial volumes grow with it, a point without
// volume before keeping its own, and the cubic one reports the ratio.
TEST_F(SolidHigher, GeometryResets) {
    one_element(kPrismLinear);
    move_nodes({{{1.2, 0.1, 0}, {0, 1, 0}, {0, 0, 1}}});
    cycle_kinematics(kPrismLinear);
    const std::vector<double> f(ptr(ip_pril_fmat), ptr(ip_pril_fmat) + 54);
    const std::vector<double> v(ptr(ip_pril_volume), ptr(ip_pril_volume) + 6);
    at(ip_pril_volume, 2) = 0.0;
    const double inivol2 = at(ip_pril_inivol, 2);
    move_nodes({{{1.2 * 1.1, 0.1, 0}, {0, 1, 0}, {0, 0, 1}}}); // another 10 % along x
    pril_geometry_reset(ptr(ip_pril_fmat), ptr(ip_pril_ini_fmat), ptr(ip_pril_dxi_dx),
                        ptr(ip_pril_dxi_dy), ptr(ip_pril_volume), ptr(ip_pril_inivol),
                        ptr(ip_pril_node), ptr(ip_pril_fail), ptr(ip_node_coord), 1);
    for (std::int64_t q = 0; q < 6; ++q) {
        EXPECT_NEAR(at(ip_pril_volume, q + 1), 1.1 * v[static_cast<std::size_t>(q)], 1e-15);
        EXPECT_NEAR(at(ip_pril_inivol, q + 1), q == 1 ? inivol2 : 1.1 / 12.0, 1e-15) << q;
    }
    EXPECT_EQ(at(ip_pril_inivol, 2), inivol2);
    // The next pass with F0 reproduces the stored F on the moved shape.
    at(ip_pril_inifmat_flg, 1) = 1;
    solid_kernels(kPrismLinear).defgrad(ptr(ip_node_coord), false);
    for (std::int64_t k = 0; k < 54; ++k)
        EXPECT_NEAR(at(ip_pril_fmat, k + 1), f[static_cast<std::size_t>(k)], 1e-14) << k;

    one_element(kPrismCubic);
    cycle_kinematics(kPrismCubic);
    double ratio = -1.0;
    pric_geometry_reset(1, ptr(ip_pric_fmat), ptr(ip_pric_ini_fmat), ptr(ip_pric_dxi_dx),
                        ptr(ip_pric_dxi_dy), ptr(ip_pric_volume), ptr(ip_pric_fail),
                        ptr(ip_node_coord), ratio);
    EXPECT_NEAR(ratio, 1.0, 1e-14);
    for (std::int64_t k = 0; k < 28; ++k)
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(at(ip_pric_ini_fmat, 9 * k + i + 1), i % 4 == 0 ? 1.0 : 0.0, 1e-13);
    move_nodes({{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    pric_geometry_reset(1, ptr(ip_pric_fmat), ptr(ip_pric_ini_fmat), ptr(ip_pric_dxi_dx),
                        ptr(ip_pric_dxi_dy), ptr(ip_pric_volume), ptr(ip_pric_fail),
                        ptr(ip_node_coord), ratio);
    EXPECT_NEAR(ratio, 2.0, 1e-13);
    std::fill_n(ptr(ip_pric_volume), 28, 0.0); // no old volume: the caller is told by 0
    pric_geometry_reset(1, ptr(ip_pric_fmat), ptr(ip_pric_ini_fmat), ptr(ip_pric_dxi_dx),
                        ptr(ip_pric_dxi_dy), ptr(ip_pric_volume), ptr(ip_pric_fail),
                        ptr(ip_node_coord), ratio);
    EXPECT_EQ(ratio, 0.0);
    at(ip_pric_fail, 1) = 1;
    ratio = -1.0;
    pric_geometry_reset(1, ptr(ip_pric_fmat), ptr(ip_pric_ini_fmat), ptr(ip_pric_dxi_dx),
                        ptr(ip_pric_dxi_dy), ptr(ip_pric_volume), ptr(ip_pric_fail),
                        ptr(ip_node_coord), ratio);
    EXPECT_EQ(ratio, -1.0);
}

TEST_F(SolidHigher, ShapeTablesHoldTheTabulatedValues) {
    // Quadratic tetrahedron, point 1: N1, N2..4, N5, N6.
    const double* tq = shape_value_table(kTetQuadratic);
    EXPECT_NEAR(tq[0], 0.09998632, 1e-12);
    EXPECT_NEAR(tq[4], -0.10000152, 1e-12);
    EXPECT_NEAR(tq[16], 0.32360912, 1e-12);
    EXPECT_NEAR(tq[20], 0.07639696, 1e-12);
    // Quadratic pentahedron, node 1 at point 1.
    const double* d = priq_shape_derivative_table();
    const double node1[4] = {0.229009, -0.916312, -0.916312, -0.283103};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(d[k], node1[k], 5e-7);
    EXPECT_EQ(priq_point_weights()[0], 0.09178400039672852);
    EXPECT_EQ(priq_point_weights()[8], 0.14976400136947632);
    double sum = 0.0;
    for (int q = 0; q < 28; ++q)
        sum += pric_point_weights()[q];
    EXPECT_NEAR(sum, 0.99999998882, 1e-11);
    // The linear pentahedron's values are products of 0.6 or 0.2 and (1 -/+ 0.57735) / 2.
    EXPECT_DOUBLE_EQ(shape_value_table(kPrismLinear)[0], 0.6 * 1.57735 / 2.0);
    // Every family's values sum to 1 at each point.
    for (const std::int32_t t : kFamilies) {
        const std::int32_t p = element_point_count(t), n = element_node_count(t);
        for (std::int32_t q = 0; q < p; ++q) {
            double s = 0.0;
            for (std::int32_t k = 0; k < n; ++k)
                s += shape_value_table(t)[k * p + q];
            EXPECT_NEAR(s, 1.0, 1e-6) << t << " " << q; // pric's points sum to 0.9999999
        }
    }
}

TEST_F(SolidHigher, CubicPentahedronBlendingWeights) {
    EXPECT_EQ(pric_node_shape(0.3, 0.3, 0.4, 0.2, 0), 0.0);
    EXPECT_EQ(pric_node_shape(0.3, 0.3, 0.4, 0.2, 41), 0.0);
    const double third = 1.0 / 3.0;
    double sum = 0.0;
    for (std::int32_t n = 1; n <= 40; ++n) {
        const double w = pric_node_shape(third, third, third, -third, n);
        EXPECT_GT(w, 0.0) << n;
        sum += w;
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_NEAR(pric_node_shape(third, third, third, -third, 37), 0.0987654, 1e-7);
    EXPECT_NEAR(pric_node_shape(third, third, third, -third, 39), 0.0658436, 1e-7);
    // The same weights as the shared nodal weights of the type.
    const double p[4] = {0.2, 0.5, 0.3, 0.6};
    double w[40];
    shape_weights(p, kPrismCubic, w);
    for (std::int32_t n = 1; n <= 40; ++n)
        EXPECT_NEAR(pric_node_shape(p[0], p[1], p[2], p[3], n), w[n - 1], 1e-15) << n;
}

} // namespace

namespace {

// Each of the four families' routine and the shared evaluation put 1 on the own node and 0 on
// every other one.
TEST_F(SolidHigher, ShapesInterpolateTheirNodes) {
    for (const std::int32_t t : kFamilies) {
        const std::vector<Natural> nodes = natural_nodes(t);
        ASSERT_EQ(static_cast<int>(nodes.size()), element_node_count(t));
        for (std::size_t m = 0; m < nodes.size(); ++m) {
            double own[40], shared[40];
            solid_shape(t, nodes[m].data(), own);
            shape_values(nodes[m].data(), t, shared);
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                EXPECT_NEAR(own[k], k == m ? 1.0 : 0.0, 1e-14) << t << " " << m << " " << k;
                EXPECT_NEAR(shared[k], k == m ? 1.0 : 0.0, 1e-14) << t << " " << m << " " << k;
            }
        }
    }
}

class SolidInverseMap : public SolidHigher {
  protected:
    // Element 1 of type t alone, bent (curved where the order allows it).
    void element(std::int32_t t, std::vector<Xyz> xyz = {}) {
        if (xyz.empty()) xyz = element_nodes(t, true);
        for (std::int32_t& count : element_counts.solid)
            count = 0;
        set_nodes(xyz);
        set_parts({{1, 1000.0}});
        std::vector<std::int32_t> nodes;
        for (std::int32_t n = 1; n <= static_cast<std::int32_t>(xyz.size()); ++n)
            nodes.push_back(n);
        set_family(t, nodes, {1});
    }
    static Xyz position(std::int32_t t, const double* s) {
        Xyz x{};
        element_point_coord(1, t, s, x.data());
        return x;
    }
};

// A point inside maps back to its natural coordinates and is inside; one plainly outside is
// reported outside.
TEST_F(SolidInverseMap, PointsComeBackToTheirNaturalCoordinates) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        SCOPED_TRACE(t);
        const bool tet = t == 1 || t == 3 || t == 5, hex = t == 2 || t == 4 || t == 6;
        const Natural in = tet ? Natural{0.2, 0.3, 0.1, 0.4}
                               : (hex ? Natural{0.3, -0.6, 0.5, 0} : Natural{0.5, 0.2, 0.3, 0.4});
        const Natural out = tet ? Natural{-0.6, 0.5, 0.6, 0.5}
                                : (hex ? Natural{1.6, 0.2, 0, 0} : Natural{0.3, 0.3, 0.4, 1.8});
        element(t);
        const Xyz x = position(t, in.data());
        double s[4] = {9, 9, 9, 9};
        solid_inverse_map(1, t, x.data(), s, 1e-16);
        for (int k = 0; k < (hex ? 3 : 4); ++k)
            EXPECT_NEAR(s[k], in[static_cast<std::size_t>(k)], 1e-6) << k;
        if (hex) {
            EXPECT_EQ(s[3], 0.0);
        }
        double d = -1.0;
        EXPECT_EQ(natural_outside_distance(s, t, 1e-6, d), 1);
        const Xyz y = position(t, out.data());
        solid_inverse_map(1, t, y.data(), s, 0.0);
        EXPECT_EQ(natural_outside_distance(s, t, 0.05, d), 0) << s[0] << " " << s[3];
        EXPECT_GT(d, 0.1);
    }
}

// A tolerance of 0 stands for 1e-6; one of 1 or more lets the iterations stop before their
// first pass.
TEST_F(SolidInverseMap, Tolerances) {
    element(kHexQuadratic);
    const double p[4] = {0.3, -0.6, 0.5, 0};
    const Xyz x = position(kHexQuadratic, p);
    double a[4], b[4];
    solid_inverse_map(1, kHexQuadratic, x.data(), a, 0.0);
    solid_inverse_map(1, kHexQuadratic, x.data(), b, 1e-6);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a[k], b[k]);
    EXPECT_NEAR(a[0], 0.3, 2e-3); // 1e-6 bounds the square of the step
    solid_inverse_map(1, kHexQuadratic, x.data(), a, 1.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a[k], 0.0);
    element(kPrismCubic);
    solid_inverse_map(1, kPrismCubic, x.data(), a, 2.0);
    const double start[4] = {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 0.0};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a[k], start[k]);
}

// A straight-sided linear tetrahedron is solved exactly in one step, also far outside.
TEST_F(SolidInverseMap, LinearTetrahedronIsExact) {
    element(kTetLinear);
    const double p[4] = {-3.0, 2.5, 0.25, 1.25};
    const Xyz x = position(kTetLinear, p);
    double s[4];
    solid_inverse_map(1, kTetLinear, x.data(), s, 1.0e-30);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(s[k], p[k], 1e-14);
}

// Degenerate elements give the markers instead of positions that would read as inside.
TEST_F(SolidInverseMap, DegenerateElementsGiveTheirMarkers) {
    const Xyz inside{0.1, 0.1, 0.1};
    double s[4], d = 0.0;
    // Three corners and the fourth in one plane.
    element(kTetLinear, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    solid_inverse_map(1, kTetLinear, inside.data(), s, 0.0);
    for (const double v : s)
        EXPECT_EQ(v, kInverseFlatTet);
    // A hexahedron pressed flat: its centre Jacobian is singular.
    std::vector<Xyz> flat = element_nodes(kHexLinear, false);
    for (Xyz& x : flat)
        x[2] = 0.0;
    element(kHexLinear, flat);
    solid_inverse_map(1, kHexLinear, inside.data(), s, 0.0);
    EXPECT_EQ(s[0], kInverseHexStalled);
    EXPECT_EQ(s[1], -kInverseHexStalled);
    EXPECT_EQ(natural_outside_distance(s, kHexLinear, 0.0, d), 0);
    // A pentahedron whose edge 5-6 lies in the face 1-2-3-4: no height over that face.
    std::vector<Xyz> squashed = element_nodes(kPrismLinear, false);
    squashed[4] = {0, 0.5, 0};
    squashed[5] = {0, 0.5, 1};
    element(kPrismLinear, squashed);
    solid_inverse_map(1, kPrismLinear, inside.data(), s, 0.0);
    for (const double v : s)
        EXPECT_EQ(v, kInversePrismFailed);
    EXPECT_EQ(natural_outside_distance(s, kPrismLinear, 0.0, d), 0);
}

} // namespace

namespace {

// Seven elements of a family, each on its own nodes and bent and sheared its own way, strained
// and loaded: the passes give the very same numbers on one thread and on three, whose ranges
// cut the runs of points that are split eight at a time.
TEST_F(SolidHigher, ResultsDoNotDependOnTheThreadCount) {
    for (const std::int32_t t : kFamilies) {
        SCOPED_TRACE(t);
        std::vector<std::vector<double>> results;
        for (const std::int32_t threads : {1, 3}) {
            smp_start(threads);
            for (std::int32_t& count : element_counts.solid)
                count = 0;
            std::vector<Xyz> xyz;
            std::vector<std::int32_t> nodes, parts;
            for (int e = 0; e < 7; ++e) {
                for (Xyz x : element_nodes(t, true)) {
                    xyz.push_back({x[0] + 0.05 * e * x[1] + 2.0 * e, x[1] - 0.03 * e * x[2],
                                   x[2] * (1.0 + 0.02 * e)});
                    nodes.push_back(static_cast<std::int32_t>(xyz.size()));
                }
                parts.push_back(1);
            }
            set_nodes(xyz);
            set_parts({{1, 1000.0}});
            set_family(t, nodes, parts);
            solid_reference_setup();
            move_nodes({{{1.03, 0.02, -0.01}, {0.01, 0.98, 0.03}, {-0.02, 0.01, 1.01}}});
            for (std::int32_t n = 1; n <= node_total; ++n) // and a ripple, different per node
                at(ip_node_coord, 3 * n - 1) += 1e-3 * std::sin(1.7 * n);
            cycle_kinematics(t);
            const SolidFamilyArrays& f = solid_family(t);
            for (std::int64_t k = 1; k <= room(f.stress); ++k)
                at(f.stress, k) = 1.0e6 * std::cos(0.3 * k);
            solid_force_passes();
            std::vector<double> r;
            for (const NamedArray<Pool::r> a : {f.fmat, f.deps, f.strain, f.volume, f.rmat})
                r.insert(r.end(), ptr(a), ptr(a) + room(a));
            r.insert(r.end(), ptr(ip_node_force), ptr(ip_node_force) + 3 * node_total);
            results.push_back(r);
        }
        smp_start(1);
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t k = 0; k < results[0].size(); ++k)
            ASSERT_EQ(results[0][k], results[1][k]) << k;
    }
}

} // namespace
