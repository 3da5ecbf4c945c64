// The SPH particle models of the steels, ceramics, concretes and granular soil on one particle:
// the edge cases of each model's strength, pressure and damage rules, and the dispatch table.
#include "particles/sph_mat_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tervane {
namespace {

using namespace sph_models;

// One particle: stress and strain increment six components, history slot k at hist[k].
struct One {
    float stress[6] = {}, de[6] = {}, pressure = 0.0f, dv = 0.0f, radius = 0.01f;
    float hist[23] = {};
    Item item() { return {stress, 1, de, 1, &pressure, dv, hist, 1, radius}; }
    float q() const { return mises(stress); }
};

std::vector<double> block() {
    return std::vector<double>(200, 0.0);
}

// Tabulated curves for the bodies: index 0 and 1 as lines y = a + b x.
struct Lines {
    double a[4] = {}, b[4] = {};
    double operator()(std::int32_t c, double x) const { return a[c] + b[c] * x; }
};

// Uniaxial-like deviatoric increment of size e (xx, yy, zz = e, -e/2, -e/2).
void pull(One& o, float e) {
    o.de[0] = e;
    o.de[1] = o.de[2] = -0.5f * e;
}

TEST(SphMatTable, TypesAndLaunchNames) {
    const struct {
        std::int32_t type;
        Model model;
    } cases[] = {{2, Model::jc},
                 {3, Model::metal},
                 {8, Model::fluid},
                 {20, Model::jh_ceramic},
                 {21, Model::hjc_concrete},
                 {27, Model::granular_cap},
                 {41, Model::za},
                 {50, Model::hss},
                 {53, Model::mm_ceramic},
                 {55, Model::mm_vel_ceramic},
                 {61, Model::mm_concrete},
                 {73, Model::ceramic_icoce},
                 {1, Model::none},
                 {24, Model::none},
                 {0, Model::none}};
    for (const auto& c : cases)
        EXPECT_EQ(model_of(c.type), c.model) << c.type;
    EXPECT_STREQ(kTable[7].name, "hss");
}

// HSS with constant A, B, n: the plastic return lands on A + B ep^n of the updated strain.
TEST(SphMatHss, YieldsOnItsHardeningCurve) {
    auto P = block();
    P[0] = 7800;
    P[1] = 2.0e11;
    P[2] = 0.3;
    P[6] = 4.0e8;
    P[7] = 6.0e8;
    P[8] = 0.3;
    const HssParams c = hss_params(P.data(), 1e-7);
    One o;
    float ep_yield = -1.0f;
    for (int step = 0; step < 100; ++step) {
        pull(o, 2.0e-4f);
        hss_update(o.item(), c, NoCurve{});
        if (o.hist[0] > 0.0f && ep_yield < 0.0f) ep_yield = o.hist[0];
    }
    ASSERT_GT(o.hist[0], 0.01f);
    const double expect = 4.0e8 + 6.0e8 * std::pow(double(o.hist[0]), 0.3);
    EXPECT_NEAR(o.hist[1], expect, 0.01 * expect);
    EXPECT_NEAR(o.hist[4], expect, 0.01 * expect);
    EXPECT_GT(o.hist[11], 0.0f);
}

// E below 1e-20 is replaced before the moduli are formed: finite, (almost) no stress.
TEST(SphMatHss, VanishingModulusStaysFinite) {
    auto P = block();
    P[0] = 7800;
    P[1] = 0.0;
    P[2] = 0.3;
    P[6] = 4.0e8;
    const HssParams c = hss_params(P.data(), 1e-7);
    One o;
    pull(o, 1e-3f);
    o.dv = -1e-3f;
    hss_update(o.item(), c, NoCurve{});
    for (float s : o.stress) {
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_LT(std::fabs(s), 1e-10f);
    }
    EXPECT_TRUE(std::isfinite(o.pressure));
    EXPECT_EQ(o.hist[0], 0.0f);
}

// A curve index takes E at the temperature of slot 3; -1 takes the constant.
TEST(SphMatHss, CurveAtSlotTemperature) {
    auto P = block();
    P[0] = 7800;
    P[1] = 2.0e11;
    P[2] = 0.3;
    P[6] = 1.0e12; // no yielding
    P[30] = 1;     // E curve 1
    const HssParams c = hss_params(P.data(), 1e-7);
    Lines L;
    L.a[0] = 1.0e11;
    L.b[0] = 1.0e8; // E(T) = 1e11 + 1e8 T
    One o;
    o.hist[3] = 500.0f;
    pull(o, 1e-5f);
    hss_update(o.item(), c, L);
    const double G = (1.0e11 + 1.0e8 * 500.0) / 2.6;
    EXPECT_NEAR(o.stress[0], 2.0 * G * 1e-5, 1e-4 * 2.0 * G * 1e-5);
}

// Zerilli-Armstrong: with slot 4 still 0 the first step is plastic, and the flow stress is set
// before the return.
TEST(SphMatZa, FirstPlasticStepSetsTheFlowStress) {
    auto P = block();
    P[0] = 7800;
    P[1] = 2.0e11;
    P[2] = 0.3;
    P[9] = 2.0e8;  // K
    P[10] = 0.5;   // n
    P[11] = 1.0e9; // B
    P[12] = 0.0;
    P[16] = 0.003; // beta_0
    P[18] = 1.0;   // e0
    P[29] = 5.0e7; // athermal
    P[196] = 2.0e11 / 2.6;
    const ZaParams c = za_params(P.data(), 1e-7);
    One o;
    o.hist[3] = 300.0f;
    pull(o, 1e-6f); // far below any flow stress
    za_update(o.item(), c, NoCurve{});
    const double sf0 = 1.0e9 * std::exp(-0.003 * 300.0) + 5.0e7;
    EXPECT_GT(o.hist[0], 0.0f);
    EXPECT_GE(o.hist[4], 0.999 * sf0);
    EXPECT_TRUE(std::isfinite(o.q()));
    EXPECT_LE(o.q(), 1.01 * 2.0 * 2.0e11 / 2.6 * 1.5e-6);

    // A second small step is elastic against the flow stress now set.
    const float sf = o.hist[4], ep = o.hist[0];
    pull(o, 1e-6f);
    za_update(o.item(), c, NoCurve{});
    EXPECT_EQ(o.hist[0], ep);
    EXPECT_EQ(o.hist[4], sf);
}

std::vector<double> jh_block() {
    auto P = block();
    P[6] = 0.93;   // A
    P[7] = 0.31;   // B
    P[8] = 0.0;    // C
    P[9] = 0.6;    // m
    P[10] = 0.6;   // n
    P[11] = 1.0;   // eps0
    P[12] = 0.2e9; // T
    P[15] = 1.46e9;
    P[16] = 1.0; // beta
    P[17] = 0.005;
    P[18] = 1.0;
    P[19] = 1.3e11; // K1
    P[23] = 1e20;
    P[24] = 0.2e9 * 1.5; // Smax_f (bounded fractured strength)
    P[27] = 1.5 * (2.79e9 - 1.46e9);
    P[196] = 9.0e10;
    return P;
}

// JH ceramic: elastic below the intact strength; a formulation other than 0 and 1 writes nothing.
TEST(SphMatJh, FormulationsAndElasticRange) {
    for (double form : {0.0, 1.0, 2.0}) {
        auto P = jh_block();
        P[26] = form;
        const JhParams c = jh_params(P.data(), 1e-7);
        One o;
        o.stress[0] = 1.0f;
        o.hist[7] = -1e-3f;
        pull(o, 1e-5f);
        o.dv = -1e-4f;
        jh_ceramic_update(o.item(), c);
        if (form == 2.0) {
            EXPECT_EQ(o.stress[0], 1.0f);
            EXPECT_EQ(o.pressure, 0.0f);
            EXPECT_EQ(o.hist[7], -1e-3f);
            continue;
        }
        EXPECT_FLOAT_EQ(o.stress[0], 1.0f + 2.0f * 9.0e10f * 1e-5f) << form;
        EXPECT_EQ(o.hist[0], 0.0f);
        EXPECT_FLOAT_EQ(o.hist[7], -1.1e-3f);
        EXPECT_NEAR(o.pressure, 1.3e11 * (std::exp(1.1e-3) - 1.0), 2e5);
    }
}

// JH ceramic formulation 0 at damage 1: the stress returns to the fractured strength and keeps
// no tension.
TEST(SphMatJh, FailedParticleOnFracturedStrength) {
    auto P = jh_block();
    const JhParams c = jh_params(P.data(), 1e-7);
    One o;
    o.hist[2] = 1.0f;
    o.hist[7] = -2e-3f; // compressed
    pull(o, 5e-3f);
    o.dv = 0.0f;
    jh_ceramic_update(o.item(), c);
    const double mu0 = std::exp(2e-3) - 1.0;
    const double Ps = 1.3e11 * mu0 / 1.46e9;
    const double sf = std::min(P[27] * 0.31 * std::pow(Ps, 0.6), P[24]);
    EXPECT_NEAR(o.q(), sf, 1e-3 * sf);

    One t;
    t.hist[2] = 1.0f;
    t.dv = 1e-3f; // tension
    jh_ceramic_update(t.item(), c);
    EXPECT_EQ(t.pressure, 0.0f);
}

// JH ceramic formulation 0 crushing, intact and failed: the return dissipates the plastic strain
// it adds times the stress it returns to, so the work the forces did on the particle stays in
// slot 11 (it was left unchanged, and a crushing target lost that work from the energy sum).
TEST(SphMatJh, CrushingBooksItsPlasticWork) {
    const JhParams c = jh_params(jh_block().data(), 1e-7);
    for (float D : {0.0f, 1.0f}) {
        One o;
        o.hist[2] = D;
        o.hist[7] = -2e-3f;
        pull(o, 5e-3f);
        o.dv = 0.0f;
        jh_ceramic_update(o.item(), c);
        ASSERT_GT(o.hist[0], 0.0f) << D;
        const double w = double(o.hist[0]) * o.q();
        EXPECT_NEAR(o.hist[11], w, 1e-4 * w) << D;
    }
}

std::vector<double> hjc_block() {
    auto P = block();
    P[6] = 0.79;
    P[7] = 1.6;
    P[8] = 0.61;
    P[9] = 0.007;
    P[10] = 48e6;  // fc
    P[11] = 4e6;   // T
    P[12] = 1.0;   // eps0
    P[13] = 0.01;  // efmin
    P[14] = 7.0;   // sfmax
    P[15] = 16e6;  // pc
    P[16] = 0.001; // uc
    P[17] = 800e6; // pl
    P[18] = 0.1;   // ul
    P[19] = 0.04;
    P[20] = 1.0;
    P[21] = 85e9;
    P[22] = -171e9;
    P[23] = 208e9;
    P[196] = 14.86e9;
    return P;
}

// HJC: below the crush strain the pressure is Ku (mu - mp) and mp stays; beyond it the
// particle crushes and mp grows.
TEST(SphMatHjc, ElasticAndCrushingPressure) {
    const HjcParams c = hjc_params(hjc_block().data(), 1e-7);
    const float Ke = 16e6f / 0.001f;
    const struct {
        float ev, mp;
        bool crush;
    } cases[] = {{-5e-4f, 0.0f, false}, {-2e-4f, 1e-4f, false}, {-3e-3f, 0.0f, true}};
    for (const auto& k : cases) {
        One o;
        o.hist[7] = k.ev;
        o.hist[15] = k.mp;
        o.pressure = 1.0e6f;
        o.hist[14] = 1.0e6f;
        hjc_concrete_update(o.item(), c);
        const float mu = 1.0f - std::exp(k.ev);
        if (!k.crush) {
            const float x = k.mp / 0.1f;
            const float Ku = Ke * (1.0f - x) + 85e9f * x;
            EXPECT_FLOAT_EQ(o.pressure, Ku * (mu - k.mp)) << k.ev;
            EXPECT_EQ(o.hist[15], k.mp);
        } else {
            EXPECT_GT(o.hist[15], k.mp);
            EXPECT_LT(o.pressure, Ke * mu);
            EXPECT_FLOAT_EQ(o.pressure, 16e6f); // on the crush pressure
        }
    }
}

// HJC tension: the pressure stops at the damaged tensile limit.
TEST(SphMatHjc, TensionLimit) {
    const HjcParams c = hjc_params(hjc_block().data(), 1e-7);
    One o;
    o.hist[2] = 0.5f;
    o.hist[7] = 1e-3f; // stretched
    o.pressure = o.hist[14] = -3e6f;
    hjc_concrete_update(o.item(), c);
    EXPECT_FLOAT_EQ(o.pressure, -0.5f * 4e6f);
}

std::vector<double> cap_block() {
    auto P = block();
    P[1] = 1.0e8;
    P[2] = 0.25;
    P[6] = 1;   // compaction curve 1
    P[7] = 2;   // cohesion curve 2
    P[8] = 0.5; // xi
    P[9] = 0.8; // eta
    P[10] = 1e9;
    P[11] = 0.01; // B0
    return P;
}

// Granular cap: a particle exactly at the cap start is treated by the cap (compaction, no
// shear damage); just below it the shear line damages it.
TEST(SphMatGranularCap, CapStartBelongsToTheCap) {
    const GranularCapParams c = granular_cap_params(cap_block().data(), 1e-7);
    Lines L;
    L.a[0] = 2.0e6; // pc
    L.a[1] = 1.0e5; // cohesion
    const float pm = 0.5f * 2.0e6f;
    for (float z : {1.0f, 0.98f}) {
        One o;
        o.hist[2] = 0.5f;
        o.pressure = z * pm;
        o.stress[0] = 2.0e6f; // well above any strength
        o.stress[1] = o.stress[2] = -1.0e6f;
        granular_cap_update(o.item(), c, L);
        const float a = 0.8f * 2.0e6f + 1.0e5f;
        if (z == 1.0f) {
            EXPECT_EQ(o.hist[2], 0.5f);
            EXPECT_EQ(o.hist[4], a);
            EXPECT_NEAR(o.q(), a, 0.002 * a);
        } else {
            EXPECT_GT(o.hist[2], 0.5f);
            EXPECT_NEAR(o.hist[4], 0.8f * 2.0e6f * z + 1.0e5f, 1.0f);
        }
    }
}

// Granular cap: xi = 0 gives the cohesion as strength; tension without cohesion carries no
// deviatoric stress; tension beyond the cohesion fails at once.
TEST(SphMatGranularCap, ShearLineCases) {
    Lines L;
    L.a[0] = 2.0e6;
    L.a[1] = 1.0e5;
    {
        auto P = cap_block();
        P[8] = 0.0;
        const GranularCapParams c = granular_cap_params(P.data(), 1e-7);
        One o;
        o.pressure = 5.0e5f;
        o.stress[0] = 2.0e6f;
        o.stress[1] = o.stress[2] = -1.0e6f;
        granular_cap_update(o.item(), c, L);
        EXPECT_NEAR(o.q(), 1.0e5f, 10.0f);
    }
    {
        auto P = cap_block();
        P[7] = 0;
        const GranularCapParams c = granular_cap_params(P.data(), 1e-7);
        One o;
        o.pressure = -1.0e4f;
        o.stress[0] = 2.0e4f;
        o.stress[1] = o.stress[2] = -1.0e4f;
        granular_cap_update(o.item(), c, L);
        EXPECT_EQ(o.q(), 0.0f);
        EXPECT_EQ(o.hist[2], 1.0f);
        EXPECT_EQ(o.pressure, 0.0f);
    }
}

std::vector<double> mmc_block() {
    auto P = block();
    P[6] = 10e9;   // K_0
    P[7] = 20e9;   // K_L
    P[8] = 1;      // crush curve 1
    P[9] = 3e6;    // f_t
    P[10] = 40e6;  // f_c
    P[11] = 0.5;   // xi
    P[12] = 0.5;   // lambda
    P[13] = 1.0;   // gamma
    P[14] = 1.0;   // xi_y
    P[15] = 0.3;   // xi_r
    P[16] = 0.001; // epsp_u0
    P[17] = 0.01;  // epsp_r0
    P[22] = 1.0;   // m
    P[29] = 500e6; // sig_ymax
    P[36] = 20e6;  // p_0
    P[37] = 400e6; // p_L
    P[38] = 0.1;   // eps_L
    const double g = P[13], fc = P[10], ft = P[9];
    P[39] = fc * ft * (1.0 + 1.0 / (2.0 - g)) / (3.0 * (ft - fc / (2.0 - g)));
    P[40] = fc / (fc / 3.0 - P[39]);
    P[196] = 12e9;
    return P;
}

// Two trial stresses of one von Mises stress and pressure but different Lode angles.
void lode_pair(One& a, One& b, float q) {
    a.stress[0] = 2.0f / 3.0f * q; // axial compression or tension shape
    a.stress[1] = a.stress[2] = -q / 3.0f;
    const float t = q / std::sqrt(3.0f); // pure shear
    b.stress[0] = t;
    b.stress[1] = -t;
}

// MM concrete: gamma = 1 removes the Lode dependence; another gamma keeps it.
TEST(SphMatMmConcrete, LodeFactor) {
    Lines L;
    L.a[0] = 20e6;
    L.b[0] = 3.8e9;
    for (double gamma : {1.0, 0.7}) {
        auto P = mmc_block();
        P[13] = gamma;
        const double fc = P[10], ft = P[9];
        P[39] = fc * ft * (1.0 + 1.0 / (2.0 - gamma)) / (3.0 * (ft - fc / (2.0 - gamma)));
        P[40] = fc / (fc / 3.0 - P[39]);
        const MmConcreteParams c = mm_concrete_params(P.data(), 1e-7);
        One a, b;
        lode_pair(a, b, 200e6f);
        a.hist[7] = b.hist[7] = -0.5e-3f; // p = 5 MPa, on the shear line
        a.hist[15] = b.hist[15] = 1.0f;   // hardened
        mm_concrete_update(a.item(), c, L);
        mm_concrete_update(b.item(), c, L);
        EXPECT_GT(a.hist[4], 0.0f);
        if (gamma == 1.0)
            EXPECT_FLOAT_EQ(a.hist[4], b.hist[4]);
        else
            EXPECT_GT(std::fabs(a.hist[4] - b.hist[4]), 0.01f * a.hist[4]);
    }
}

// MM concrete without rate curves: one radial return to the yield strength.
TEST(SphMatMmConcrete, PlainReturnWithoutRateCurves) {
    Lines L;
    L.a[0] = 20e6;
    L.b[0] = 3.8e9;
    const MmConcreteParams c = mm_concrete_params(mmc_block().data(), 1e-7);
    One o, b;
    lode_pair(o, b, 200e6f);
    o.hist[7] = -0.5e-3f;
    o.hist[15] = 1.0f;
    mm_concrete_update(o.item(), c, L);
    EXPECT_NEAR(o.q(), o.hist[4], 1e-4 * o.hist[4]);
    EXPECT_LT(o.hist[4], 200e6f);
    EXPECT_GT(o.hist[17], 0.0f);
    EXPECT_NEAR(o.hist[1], 200e6f, 200.0f);
}

std::vector<double> icoce_block() {
    auto P = block();
    P[6] = 200e9;  // K1
    P[9] = 2.5e9;  // sig_c_bar
    P[10] = 0.3e9; // sig_t_bar
    P[11] = 6e9;   // sig_cap
    P[12] = 0.5;   // alpha
    P[13] = 0.01;  // t_s
    P[30] = 3.0;
    P[31] = 0.0;
    P[32] = 3.0 / (6e9 - 2.5e9);
    P[33] = std::log(1.0 - 2.5 / 6.0) + 2.5e9 * P[32] / 3.0;
    P[196] = 150e9;
    return P;
}

// Ceramic ICOCE with both strength factors 1: the intact strength at zero pressure is that of
// the mean strengths, 2 sc st/(sc + st).
TEST(SphMatCeramicIcoce, MeanStrengthsAtUnitFactors) {
    const CeramicIcoceParams c = ceramic_icoce_params(icoce_block().data(), 1e-7);
    One o;
    o.hist[17] = o.hist[18] = 1.0f;
    o.stress[0] = 4.0e9f;
    o.stress[1] = o.stress[2] = -2.0e9f;
    ceramic_icoce_update(o.item(), c);
    const double e0 = 2.0 * 2.5e9 * 0.3e9 / (2.8e9);
    EXPECT_NEAR(o.q(), e0, 1e-4 * e0);
    EXPECT_GT(o.hist[2], 0.0f);
    EXPECT_EQ(o.hist[1], 6.0e9f);

    // A weaker tensile factor lowers the strength.
    One w = {};
    w.hist[17] = 0.5f;
    w.hist[18] = 1.0f;
    w.stress[0] = 4.0e9f;
    w.stress[1] = w.stress[2] = -2.0e9f;
    ceramic_icoce_update(w.item(), c);
    EXPECT_LT(w.q(), o.q());
}

std::vector<double> mmv_block() {
    auto P = block();
    P[6] = 3e9;    // sig_c
    P[8] = 0.5e9;  // p_x
    P[9] = 6e9;    // cap_0
    P[10] = 0.5;   // c1_f
    P[11] = 2e9;   // cap_f
    P[12] = 0.01;  // epsp_f
    P[13] = 0.0;   // soft
    P[14] = 200e9; // K1
    P[18] = 0.0;   // beta
    P[30] = 1.5;   // c1_0
    P[31] = 0.3e9; // c2_0
    P[32] = 1e-9;  // c3_0
    P[33] = 0.0;   // c4_0
    P[34] = 1e-9;
    P[35] = 0.0;
    P[37] = 5e9; // p_f
    P[196] = 150e9;
    return P;
}

// MM-Vel ceramic with soft = 0: the intact constants hold until the damage reaches 1, then the
// fractured ones.
TEST(SphMatMmVelCeramic, SoftZeroSwitchesAtFullDamage) {
    const MmVelCeramicParams c = mm_vel_ceramic_params(mmv_block().data(), 1e-7);
    const float p = 0.5e9f;
    const struct {
        float D, expect;
    } cases[] = {{0.99f, 1.5f * (0.01f * 0.3e9f / 1.5f + p)}, {1.0f, 0.5f * p}};
    for (const auto& k : cases) {
        One o;
        o.hist[2] = k.D;
        o.hist[7] = -std::log1p(p / 200e9f);
        o.stress[0] = 4.0e9f;
        o.stress[1] = o.stress[2] = -2.0e9f;
        o.hist[21] = 1.0f; // no damage growth in the step
        mm_vel_ceramic_update(o.item(), c, NoCurve{});
        EXPECT_NEAR(o.q(), k.expect, 2e-3 * k.expect) << k.D;
    }
}

// MM-Vel ceramic: with epsv_max = 0 the plastic volumetric strain cannot rise.
TEST(SphMatMmVelCeramic, VolumetricStrainBoundedAtZero) {
    auto P = mmv_block();
    P[18] = 0.5;
    const MmVelCeramicParams c = mm_vel_ceramic_params(P.data(), 1e-7);
    One o;
    o.hist[7] = -2e-3f;
    o.stress[0] = 2.0e9f;
    o.stress[1] = o.stress[2] = -1.0e9f;
    mm_vel_ceramic_update(o.item(), c, NoCurve{});
    EXPECT_LE(o.hist[15], 0.0f);
    EXPECT_GT(o.hist[0], 0.0f);
}

std::vector<double> mm_ceramic_block() {
    auto P = block();
    P[6] = 3e9;    // sig_c
    P[8] = 0.5e9;  // pressure_x
    P[9] = 4e9;    // cap
    P[10] = 0.5;   // alpha
    P[11] = 0.01;  // epsp_f
    P[14] = 200e9; // K
    P[15] = 0.5;   // beta
    P[22] = 1.5;   // c1
    P[23] = 0.3e9; // c2
    P[24] = 1e-9;  // c3
    P[25] = 0.0;   // c4
    P[196] = 150e9;
    return P;
}

// MM ceramic on the cap branch (p = 1.5 GPa): below g cap (r > 0) flow dilates; at or past it
// (r <= 0) the return is radial and the volumetric strain and pressure stay. Slot 21 blocks
// damage growth.
TEST(SphMatMmCeramic, DilatancyAndRadialReturn) {
    const MmCeramicParams c = mm_ceramic_params(mm_ceramic_block().data(), 1e-7);
    const struct {
        float q;
        bool dilates;
        float block;
    } cases[] = {{3.5e9f, true, 0.0f}, {5.0e9f, false, 0.0f}, {5.0e9f, false, 1.0f}};
    for (const auto& k : cases) {
        One o;
        o.hist[7] = -std::log1p(1.5e9f / 200e9f);
        o.hist[21] = k.block;
        o.stress[0] = 2.0f / 3.0f * k.q;
        o.stress[1] = o.stress[2] = -k.q / 3.0f;
        mm_ceramic_update(o.item(), c);
        EXPECT_GT(o.hist[0], 0.0f);
        if (k.dilates) {
            EXPECT_GT(o.hist[15], 0.0f);
            EXPECT_GT(o.pressure, 1.5e9f);
        } else {
            EXPECT_EQ(o.hist[15], 0.0f);
            EXPECT_NEAR(o.pressure, 1.5e9f, 2e4f); // the float rounding of slot 7
            const float sy = 4e9f * (1.0f - std::exp(-1.5e9f * 1e-9f));
            EXPECT_NEAR(o.q(), sy, 1e-3f * sy);
        }
        if (k.block != 0.0f)
            EXPECT_EQ(o.hist[2], 0.0f);
        else
            EXPECT_GT(o.hist[2], 0.0f);
    }
}

} // namespace
} // namespace tervane
