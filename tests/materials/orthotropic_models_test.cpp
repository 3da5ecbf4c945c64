// Physics checks of the orthotropic and composite models on one integration point: the
// orthotropic elastic solid in a rotated frame with its failure indices and viscous filter,
// the fibre composite's mixture, fibre failure and hexahedron fibre direction, and the
// multi-layer ply strain limit.

#include "materials/mat_orthotropic.hpp"
#include "materials/material_init.hpp"
#include "model/curve_fixture.hpp"

#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;
using Nine = std::array<double, 9>;

constexpr double kDt = 1.0e-6;

// Material axes turned by 30 degrees about z, as three rows (axis 1, axis 2, axis 3).
const double kC30 = std::cos(0.5235987755982988), kS30 = std::sin(0.5235987755982988);
const Nine kAxes30{kC30, kS30, 0.0, -kS30, kC30, 0.0, 0.0, 0.0, 1.0};

// Tensor components of a strain or stress given in material axes, turned into global ones
// (t = sum a_i a_j^T t_ij); shear stays tensor.
Six to_global(const Six& m, const Nine& axes) {
    const double t[3][3] = {{m[0], m[3], m[5]}, {m[3], m[1], m[4]}, {m[5], m[4], m[2]}};
    double g[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    g[k][l] += t[i][j] * axes[static_cast<std::size_t>(3 * i + k)] *
                               axes[static_cast<std::size_t>(3 * j + l)];
    return {g[0][0], g[1][1], g[2][2], g[0][1], g[1][2], g[2][0]};
}
Six to_material(const Six& g, const Nine& axes) {
    const double t[3][3] = {{g[0], g[3], g[5]}, {g[3], g[1], g[4]}, {g[5], g[4], g[2]}};
    double m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    m[i][j] += t[k][l] * axes[static_cast<std::size_t>(3 * i + k)] *
                               axes[static_cast<std::size_t>(3 * j + l)];
    return {m[0][0], m[1][1], m[2][2], m[0][1], m[1][2], m[2][0]};
}
// Tensor shear to engineering shear.
Six engineering(Six t) {
    t[3] *= 2.0;
    t[4] *= 2.0;
    t[5] *= 2.0;
    return t;
}

class OrthotropicPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        time_data[kTimeStep] = kDt;
        using namespace ortho9_slot;
        slot(1) = 1600.0;
        slot(kE1) = 140.0e9;
        slot(kE2) = 10.0e9;
        slot(kG12) = 5.0e9;
        slot(kPr12) = 0.3;
        slot(kPr23) = 0.4;
        slot(kResidual) = 0.1;
        h.assign(ortho9_history::kCount, 0.0);
        for (int k = 0; k < 9; ++k)
            h[static_cast<std::size_t>(ortho9_history::kAxes - 1 + k)] =
                kAxes30[static_cast<std::size_t>(k)];
    }
    void TearDown() override { run_phase_reset(); }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    double& var(int k) { return h[static_cast<std::size_t>(k - 1)]; }
    void init() {
        double stiffness = 0.0, damping = 0.0;
        mat_orthotropic_elastic_init(P.data(), h.data(), stiffness, damping);
    }
    // Total strain given in material axes (tensor shear), applied as one step from zero.
    void load_material(const Six& e_material, const Six& deps_global = {}) {
        strain = engineering(to_global(e_material, kAxes30));
        deps = deps_global;
        mat_orthotropic_elastic_update(strain.data(), deps.data(), stress.data(), flag, h.data(),
                                       P.data(), decay);
    }

    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    std::int32_t flag = 0;
    double decay = -1.0;
};

// The stress in material axes, put back through the compliance of the material constants,
// gives the strain that was applied: the stiffness is the compliance's inverse, the frame is
// turned both ways.
TEST_F(OrthotropicPoint, RotatedFrameStressInvertsTheCompliance) {
    init();
    const Six e{1.0e-3, -2.0e-4, 3.0e-4, 4.0e-4, 0.0, -1.0e-4};
    load_material(e);
    const Six s = to_material(stress, kAxes30);
    const double E1 = 140.0e9, E2 = 10.0e9, n12 = 0.3, n23 = 0.4;
    const double back[3] = {s[0] / E1 - n12 / E1 * (s[1] + s[2]),
                            -n12 / E1 * s[0] + s[1] / E2 - n23 / E2 * s[2],
                            -n12 / E1 * s[0] - n23 / E2 * s[1] + s[2] / E2};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], e[static_cast<std::size_t>(i)], 1e-12) << i;
    EXPECT_NEAR(s[3], 2.0 * 5.0e9 * e[3], 1e-12 * 2.0 * 5.0e9 * std::abs(e[3]) + 1e-3);
    EXPECT_NEAR(s[5], 2.0 * 5.0e9 * e[5], 1e-12 * 2.0 * 5.0e9 * std::abs(e[5]) + 1e-3);
    EXPECT_EQ(decay, 0.0);
    EXPECT_EQ(flag, 0);
}

// Uniaxial strain along axis 1 of the turned frame: sigma_11 = C11 eps in material axes, and
// the fibre tension index (beta = 0) reaches 1 exactly when sigma_11 reaches Xt; from there the
// stress is cut to the residual strength, and with failure type 1 the element is flagged.
TEST_F(OrthotropicPoint, UniaxialStrainAndFibreTensionIndex) {
    init();
    const double eps = 1.0e-3;
    load_material({eps, 0, 0, 0, 0, 0});
    const double C11 = slot(ortho9_slot::kC11);
    const double s11 = to_material(stress, kAxes30)[0];
    EXPECT_NEAR(s11, C11 * eps, 1e-12 * C11 * eps);
    EXPECT_GT(C11, 140.0e9); // the lateral restraint stiffens the axis

    struct Case {
        double fraction; // of the strain that reaches Xt
        int failure_type;
        double index;
        double factor; // on sigma_11
        std::int32_t flag;
    };
    const Case cases[] = {{0.99, 0, 0.99 * 0.99, 1.0, 0},
                          {1.0, 0, 1.0, 0.1, 0},
                          {1.0, 1, 1.0, 0.1, 1},
                          {1.0, 2, 1.0, 1.0, 0}};
    for (const Case& c : cases) {
        SetUp();
        // Just below: the rotations round the stress that was read back.
        slot(ortho9_slot::kXt) = s11 * (1.0 - 1e-12);
        slot(ortho9_slot::kFailureType) = c.failure_type;
        init();
        flag = 0;
        load_material({c.fraction * eps, 0, 0, 0, 0, 0});
        EXPECT_NEAR(var(ortho9_history::kFibreTension), c.index, 1e-10) << c.fraction;
        EXPECT_NEAR(var(ortho9_history::kLargest), c.index, 1e-10);
        EXPECT_NEAR(to_material(stress, kAxes30)[0], c.factor * c.fraction * s11, 1e-6 * s11)
            << c.fraction << " type " << c.failure_type;
        EXPECT_EQ(flag, c.flag);
    }
    // An index never falls back.
    load_material({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(var(ortho9_history::kFibreTension), 1.0);
}

// c > 0 with cdec = 0: the viscous stress is c times this step's rate, without memory; with a
// decay time the rate is filtered and the decay factor is handed out.
TEST_F(OrthotropicPoint, ViscousFilter) {
    material_init_reset();
    init();
    EXPECT_EQ(orthotropic_damping_used, 0); // no filter, no flag
    slot(ortho9_slot::kDamping) = 1.0e3;
    init();
    EXPECT_EQ(orthotropic_damping_used, 1); // the run keeps that a filter is on
    material_init_reset();
    const Six d1 = engineering(to_global({2.0e-6, 0, 0, 0, 0, 0}, kAxes30));
    load_material({}, d1);
    EXPECT_NEAR(to_material(stress, kAxes30)[0], 1.0e3 * 2.0e-6 / kDt, 1e-9);
    load_material({}, Six{});
    EXPECT_NEAR(to_material(stress, kAxes30)[0], 0.0, 1e-9);
    EXPECT_EQ(decay, 0.0);

    SetUp();
    slot(ortho9_slot::kDamping) = 1.0e3;
    slot(ortho9_slot::kDecay) = 2.0e-6;
    init();
    const double k = std::exp(-0.5);
    load_material({}, d1);
    EXPECT_NEAR(decay, k, 1e-15);
    const double r1 = (1.0 - k) * 2.0;
    EXPECT_NEAR(to_material(stress, kAxes30)[0], 1.0e3 * r1, 1e-9);
    load_material({}, Six{});
    EXPECT_NEAR(to_material(stress, kAxes30)[0], 1.0e3 * r1 * k, 1e-9);
}

// ---- Fibre composite -------------------------------------------------------------------------

class FiberPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        time_data[kTimeStep] = kDt;
        using namespace fiber25_slot;
        // A matrix that stays elastic here: yield stress 1 GPa.
        const std::int32_t n = add_pairs(1, {{0.0, 1.0e9}, {1.0, 1.0e9}});
        slot(kYieldCurve) = n;
        slot(kEf) = 200.0e9;
        slot(kFraction) = 0.4;
        slot(kFailureStress) = 1.0e9;
        slot(197) = kG;
        slot(198) = kK;
        h.assign(fiber25_history::kCount, 0.0);
        h[fiber25_history::kFibre - 1] = 1.0; // along x
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        CurveFixture::TearDown();
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    // A stretch lambda along x at fixed lateral size, from the undeformed state.
    void stretch_x(double lambda) {
        const Nine F{lambda, 0, 0, 0, 1, 0, 0, 0, 1};
        deps = {std::log(lambda) - strain[0], 0, 0, 0, 0, 0};
        strain[0] = std::log(lambda);
        mat_orthotropic_fiber_update(strain.data(), deps.data(), stress.data(), h.data(), F.data(),
                                     failed, P.data());
    }

    static constexpr double kG = 1.0e9, kK = 3.0e9;
    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    std::int32_t failed = 0;
};

// The fibre carries (lambda - 1) Ef along itself, and the point is the volume mixture of it
// and the elastic matrix; past sig_fail the fibre is gone for good.
TEST_F(FiberPoint, MixtureAndFibreFailure) {
    const double lambda = 1.003;
    stretch_x(lambda);
    const double e = std::log(lambda);
    const double matrix_xx = kK * e + 2.0 * kG * (e - e / 3.0);
    const double matrix_yy = kK * e + 2.0 * kG * (-e / 3.0);
    const double fibre = (lambda - 1.0) * 200.0e9;
    EXPECT_NEAR(stress[0], 0.6 * matrix_xx + 0.4 * fibre, 1e-9 * std::abs(stress[0]));
    EXPECT_NEAR(stress[1], 0.6 * matrix_yy, 1e-9 * std::abs(stress[1]));
    EXPECT_NEAR(h[fiber25_history::kMatrixStress - 1], matrix_xx, 1e-9 * matrix_xx);
    EXPECT_EQ(h[fiber25_history::kFibreFailed - 1], 0.0);

    // 1.006 gives 1.2 GPa > sig_fail: fails in that step and stays failed when unloaded.
    for (const double l : {1.006, 1.003}) {
        stretch_x(l);
        EXPECT_EQ(h[fiber25_history::kFibreFailed - 1], 1.0) << l;
        const double el = std::log(l);
        EXPECT_NEAR(stress[0], 0.6 * (kK * el + 2.0 * kG * (2.0 * el / 3.0)),
                    1e-9 * std::abs(stress[0]));
    }
    EXPECT_EQ(failed, 0);
}

// A hexahedron flat in z: the largest faces are the z faces, the first of them (corners
// 1, 4, 3, 2) is kept and its normal turned away from the reference point below. The fibre
// lies at alpha from the reference direction's in-plane part.
TEST(FiberDirection, HexahedronFaceSearchAndAngle) {
    const double corners[24] = {0, 0, 0,   2, 0, 0,   2, 2, 0,   0, 2, 0,
                                0, 0, 0.1, 2, 0, 0.1, 2, 2, 0.1, 0, 2, 0.1};
    std::array<double, 200> P{};
    P[fiber25_slot::kReferencePoint - 1 + 2] = -5.0; // below the element
    P[fiber25_slot::kDirection - 1] = 3.0;           // x, not of unit length
    struct Case {
        double alpha;
        std::array<double, 3> direction;
    };
    const double c90 = std::cos(90.0 * 0.017453292500000002);
    const Case cases[] = {{0.0, {1.0, 0.0, 0.0}}, {90.0, {c90, -1.0, 0.0}}};
    for (const Case& c : cases) {
        P[fiber25_slot::kAngle - 1] = c.alpha;
        double d[3];
        fiber_direction_hexahedron(P.data(), corners, d);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(d[i], c.direction[static_cast<std::size_t>(i)], 1e-15)
                << c.alpha << " " << i;
    }
    // The reference point above the element turns the normal, and the fibre with it.
    P[fiber25_slot::kReferencePoint - 1 + 2] = 5.0;
    double d[3];
    fiber_direction_hexahedron(P.data(), corners, d);
    EXPECT_NEAR(d[1], 1.0, 1e-15);
}

// ---- Multi-layer orthotropic ---------------------------------------------------------------

class MultilayerPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        time_data[kTimeStep] = kDt;
        using namespace ml26_slot;
        slot(1) = 1600.0;
        slot(kE1) = 100.0e9;
        slot(kE2) = 20.0e9;
        slot(kE3) = 10.0e9;
        slot(kG12) = 5.0e9;
        slot(kG13) = 4.0e9;
        slot(kPr12) = 0.25;
        slot(kPr13) = 0.2;
        slot(kPr23) = 0.3;
        slot(kTensionLimit) = 0.01;
        slot(kPlyCount) = 1;
        h.assign(ml26_history::kCount, 0.0);
        h[ml26_history::kAxes - 1] = 1.0;
        h[ml26_history::kAxes + 3] = 1.0;
        h[ml26_history::kAxes + 7] = 1.0;
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    void init() {
        double damping = 0.0;
        mat_ml_ortho_init(P.data(), h.data(), damping);
    }
    void load(double exx) {
        deps = {exx - strain[0], 0, 0, 0, 0, 0};
        strain = {exx, 0, 0, 0, 0, 0};
        mat_ml_ortho_update(strain.data(), deps.data(), stress.data(), failed, h.data(), P.data());
    }
    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, deps{}, stress{};
    std::int32_t failed = 0;
};

// The ply damage is the ply strain over eps_t and reaches 1 there; with erode 0 the failed
// point keeps a hydrostatic stress, with erode 1 it also counts, with erode 2 it keeps its
// elastic stress; without ply directions nothing accumulates.
TEST_F(MultilayerPoint, PlyStrainLimit) {
    struct Case {
        int erode;
        int plies;
        double damage;
        bool elastic;
        std::int32_t failed;
    };
    const Case cases[] = {
        {0, 1, 1.0, false, 0}, {1, 1, 1.0, false, 1}, {2, 1, 1.0, true, 0}, {0, 0, 0.0, true, 0}};
    for (const Case& c : cases) {
        SetUp();
        slot(ml26_slot::kErode) = c.erode;
        slot(ml26_slot::kPlyCount) = c.plies;
        init();
        load(0.005);
        EXPECT_NEAR(h[0], c.plies == 0 ? 0.0 : 0.5, 1e-12);
        const double C11 = slot(ml26_slot::kC11), C12 = slot(ml26_slot::kC12);
        EXPECT_NEAR(stress[0], C11 * 0.005, 1e-9 * C11 * 0.005);
        failed = 0;
        load(0.01);
        EXPECT_DOUBLE_EQ(h[0], c.damage) << c.erode;
        EXPECT_EQ(failed, c.failed) << c.erode;
        if (c.elastic) {
            EXPECT_NEAR(stress[0], C11 * 0.01, 1e-9 * C11 * 0.01);
            EXPECT_NEAR(stress[1], C12 * 0.01, 1e-9 * C11 * 0.01);
        } else {
            const double mean =
                std::min({C11, slot(ml26_slot::kC22), slot(ml26_slot::kC33)}) * 0.01 / 3.0;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(stress[static_cast<std::size_t>(i)], mean, 1e-9 * mean) << i;
        }
    }
}

// A strain-increment component above 1 fails the point outright.
TEST_F(MultilayerPoint, LargeIncrementFailsThePoint) {
    slot(ml26_slot::kErode) = 1;
    init();
    load(0.001);
    load(1.5);
    EXPECT_EQ(h[0], 1.0);
    EXPECT_EQ(failed, 1);
    for (double v : stress)
        EXPECT_EQ(v, 0.0);
}

} // namespace
