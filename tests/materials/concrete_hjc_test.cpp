// Holmquist-Johnson-Cook and MHJC concrete on one integration point: the pressure-volume law
// from elastic through crushing to the fully dense polynomial, the strength surface with its
// cap and rate factor, the tension cut-off with damage, erosion, and the init's random values.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_hjc_concrete.hpp"
#include "materials/mat_mhjc_concrete.hpp"
#include "model/curve_fixture.hpp"
#include "model/curves.hpp"
#include "point_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;

namespace hh = hjc_history;
namespace mh = mhjc_history;

constexpr double kG = 1.486e10, kFc = 48e6, kT = 4e6, kPc = 16e6, kUc = 0.001, kPl = 800e6,
                 kUl = 0.1, kK1 = 85e9, kK2 = -171e9, kK3 = 208e9, kA = 0.79, kB = 1.6, kN = 0.61,
                 kDt = 1e-7;
constexpr double kKe = kPc / kUc;

double mean_pressure(const PointState& s) {
    return -(s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
}

double von_mises(const PointState& s) {
    const double p = mean_pressure(s);
    const double d[6] = {s.stress[0] + p, s.stress[1] + p, s.stress[2] + p,
                         s.stress[3],     s.stress[4],     s.stress[5]};
    return sym3_von_mises(d);
}

// The published parameters of a 48 MPa concrete.
struct HjcPoint : PointDriver {
    HjcPoint()
        : PointDriver(hh::kCount, [](PointState& s) {
              mat_hjc_concrete_update(s.strain.data(), s.deps.data(), s.stress.data(), s.flag,
                                      s.history.data(), s.parm.data(), s.k);
          }) {
        const double values[][2] = {{7, kA},   {8, kB},   {9, kN},    {10, 0.007}, {11, kFc},
                                    {12, kT},  {13, 1.0}, {14, 0.01}, {15, 7.0},   {16, kPc},
                                    {17, kUc}, {18, kPl}, {19, kUl},  {20, 0.04},  {21, 1.0},
                                    {22, kK1}, {23, kK2}, {24, kK3},  {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
    void init(double V = 1.0) { mat_hjc_concrete_init(parm.data(), history.data(), V); }
    // Equal strain on the three axes giving a volumetric strain change of dv (log strain).
    void squeeze(double dv, int steps) {
        path({dv / 3.0, dv / 3.0, dv / 3.0, 0, 0, 0}, steps, kDt);
    }
    // The volumetric strain as the model forms it: the strain sum and its exponential in
    // single precision.
    double mu() const {
        const float trace = static_cast<float>(strain[0] + strain[1] + strain[2]);
        return 1.0 - static_cast<double>(std::exp(trace));
    }
};

class ConcreteHjc : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(ConcreteHjc, InitDerivesTheCrushingSlopeAndDefaults) {
    HjcPoint p;
    p.slot(13) = 0.0;
    p.slot(20) = p.slot(21) = 0.0;
    p.init();
    EXPECT_EQ(p.slot(13), 1.0);
    EXPECT_EQ(p.slot(20), 1.0e20);
    EXPECT_DOUBLE_EQ(p.slot(27), (kPl - kPc) / (kUl - kUc));
    EXPECT_EQ(p.slot(28), 0.0);
}

// Loading: p = Ke mu up to (uc, pc); then the crushing line, on which the pressure rises
// from pc to pl as the plastic volumetric strain goes from 0 to ul (taken from the step
// before); beyond the lock the polynomial in mu - ul, whose slope is the reported bulk
// modulus.
TEST_F(ConcreteHjc, HydrostaticCompressionFollowsThePressureVolumeLaw) {
    HjcPoint p;
    p.init();
    int elastic = 0, crushing = 0, dense = 0;
    double last = 0.0;
    for (int n = 0; n < 4000; ++n) {
        const double h3 = p.h(hh::kCompaction);
        p.squeeze(-1e-4, 1);
        const double mu = p.mu(), pr = mean_pressure(p);
        EXPECT_EQ(p.h(hh::kVolumetricStrain), mu);
        if (h3 < kUl) {
            EXPECT_GE(pr, last);
        }
        last = pr;
        if (mu <= kUc) {
            ++elastic;
            EXPECT_NEAR(pr / (kKe * mu), 1.0, 1e-9) << mu;
            EXPECT_EQ(p.h(hh::kCompaction), 0.0);
        } else if (h3 < kUl) {
            ++crushing;
            EXPECT_NEAR(pr / (kPc + (kPl - kPc) * h3 / kUl), 1.0, 1e-9) << mu;
            EXPECT_GT(p.h(hh::kCompaction), h3);
        } else {
            ++dense;
            const double mb = mu - kUl;
            EXPECT_NEAR(pr / (kK1 * mb + kK2 * mb * mb + kK3 * mb * mb * mb), 1.0, 1e-9) << mu;
            EXPECT_NEAR(p.k / (kK1 + 2 * kK2 * mb + 3 * kK3 * mb * mb), 1.0, 1e-9);
        }
    }
    EXPECT_GE(elastic, 5);
    EXPECT_GE(crushing, 500);
    EXPECT_GE(dense, 100);
}

TEST_F(ConcreteHjc, UnloadingFromTheCrushingLineUsesTheInterpolatedModulus) {
    HjcPoint p;
    p.init();
    p.squeeze(-0.03, 300);
    const double h3 = p.h(hh::kCompaction), f = h3 / kUl;
    ASSERT_GT(f, 0.1);
    ASSERT_LT(f, 1.0);
    const double p0 = mean_pressure(p), mu0 = p.mu();
    p.squeeze(0.002, 4);
    const double K = f * kK1 + (1.0 - f) * kKe;
    EXPECT_NEAR((p0 - mean_pressure(p)) / (K * (mu0 - p.mu())), 1.0, 1e-9);
    EXPECT_EQ(p.h(hh::kCompaction), h3);
}

// The strength fc ((1 - D) A + B P*^n)(1 + C ln rate*) at a pressure on the elastic branch,
// without and with a rate above the reference rate, and the cap sfmax fc.
TEST_F(ConcreteHjc, ShearAtFixedPressureEndsOnTheStrengthSurface) {
    struct Case {
        const char* name;
        double rate; // engineering shear rate of the step
        double sfmax;
        bool capped;
    };
    const Case cases[] = {
        {"quasi-static", 0.5, 7.0, false},
        {"rate above eps0", 5e3, 7.0, false},
        {"capped", 0.5, 1.2, true},
    };
    for (const Case& c : cases) {
        HjcPoint p;
        p.slot(15) = c.sfmax;
        p.init();
        p.squeeze(-0.5 * kUc, 10); // p = 8 MPa
        const double pr = mean_pressure(p);
        const double gamma = 4e-3;
        const double dt = gamma / c.rate;
        p.step({0, 0, 0, gamma, 0, 0}, dt);
        EXPECT_NEAR(mean_pressure(p) / pr, 1.0, 1e-12) << c.name;
        const double D = p.h(hh::kDamage);
        EXPECT_GT(D, 0.0) << c.name;
        const double de = gamma / std::sqrt(3.0);
        const double R = 1.0 + 0.007 * std::log(std::max(de / dt, 1.0));
        const double surface = kFc * ((1.0 - D) * kA * R + kB * R * std::pow(pr / kFc, kN));
        const double q = von_mises(p);
        if (c.capped)
            EXPECT_NEAR(q / (1.2 * kFc), 1.0, 1e-6) << c.name;
        else
            EXPECT_NEAR(q / surface, 1.0, 1e-6) << c.name;
        EXPECT_GT(p.h(hh::kPlasticStrain), 0.0) << c.name;
    }
}

// Tension is cut at -T (1 - D): with erode 0 the tensile crushing damages the point and the
// cut-off shrinks step by step; with erode 2 it books tensile damage and D stays 0.
TEST_F(ConcreteHjc, TensionIsCutAtTheDamagedTensileLimit) {
    for (const double erode : {0.0, 2.0}) {
        HjcPoint p;
        p.slot(25) = erode;
        p.init();
        for (int n = 0; n < 40; ++n) {
            const double D = p.h(hh::kDamage);
            p.squeeze(1e-4, 1);
            if (p.mu() * kKe < -kT * (1.0 - D)) {
                EXPECT_NEAR(mean_pressure(p), -kT * (1.0 - D), 1e-6);
            }
        }
        if (erode == 0.0) {
            EXPECT_GT(p.h(hh::kDamage), 0.05);
            EXPECT_EQ(p.h(hh::kTensileDamage), 0.0);
        } else {
            EXPECT_EQ(p.h(hh::kDamage), 0.0);
            EXPECT_GT(p.h(hh::kTensileDamage), 0.05);
            EXPECT_NEAR(mean_pressure(p), -kT, 1e-6);
        }
    }
}

TEST_F(ConcreteHjc, FullDamageErodesOnlyWithErodeOne) {
    for (const double erode : {0.0, 1.0}) {
        HjcPoint p;
        p.slot(25) = erode;
        p.slot(14) = 1e-4; // efmin
        p.slot(20) = 1e-4; // D1
        p.init();
        for (int n = 0; n < 200 && p.h(hh::kDamage) < 1.0; ++n)
            p.step({0, 0, 0, 2e-4, 0, 0}, kDt);
        ASSERT_EQ(p.h(hh::kDamage), 1.0);
        if (erode == 1.0) {
            EXPECT_EQ(p.flag, 1);
            for (double s : p.stress)
                EXPECT_EQ(s, 0.0);
        } else {
            EXPECT_EQ(p.flag, 0);
            // A fully damaged point keeps no cohesion but still carries pressure and the
            // pressure hardening term.
            p.squeeze(-2e-4, 1);
            p.step({0, 0, 0, 2e-3, 0, 0}, kDt);
            const double pr = mean_pressure(p);
            EXPECT_GT(pr, 0.0);
            const double R = 1.0 + 0.007 * std::log(2e-3 / std::sqrt(3.0) / kDt);
            EXPECT_NEAR(von_mises(p) / (kB * R * kFc * std::pow(pr / kFc, kN)), 1.0, 1e-6);
        }
    }
}

// Per-point random values: a single-precision draw scaled by exp(-V/Vr), none without Vr.
TEST_F(ConcreteHjc, InitDrawsTheRandomPointValues) {
    HjcPoint p;
    p.slot(31) = 2.0;
    p.slot(32) = -3.0;
    p.slot(33) = 0.5;
    random_seed_fill(17);
    const double u = static_cast<double>(random_draw_single());
    random_seed_fill(17);
    p.init(0.25);
    const double w = u * std::exp(-0.5);
    EXPECT_DOUBLE_EQ(p.h(hh::kRandom1), 2.0 * w);
    EXPECT_DOUBLE_EQ(p.h(hh::kRandom2), -3.0 * w);

    HjcPoint off;
    off.slot(31) = 2.0;
    random_seed_fill(17);
    off.init(0.25);
    EXPECT_EQ(off.h(hh::kRandom1), 0.0);
    EXPECT_EQ(static_cast<double>(random_draw_single()), u); // nothing drawn
}

// A pressure curve replaces the crushing line by max(pc, curve(mu)) and, beyond the mu at
// which the curve reaches pl, the fully dense law by the curve itself, its slope over 0.001
// giving the bulk modulus.
class ConcreteHjcCurve : public modeltest::CurveFixture {};

TEST_F(ConcreteHjcCurve, PressureCurveGivesTheCrushingAndDenseBranches) {
    HjcPoint p;
    const std::int32_t curve =
        add_pairs(5, {{0.0, 0.0}, {kUc, kPc}, {0.05, 200e6}, {0.12, kPl}, {0.3, 3000e6}});
    p.slot(26) = curve;
    p.init();
    EXPECT_NEAR(p.slot(28), 0.12, 1e-12);                // mu at which the curve reaches pl
    EXPECT_NEAR(p.slot(22), kPl / (0.12 - kUl), 1e-3); // K1 of the dense branch
    int crushing = 0, dense = 0;
    for (int n = 0; n < 1800; ++n) {
        const double h3 = p.h(hh::kCompaction);
        p.squeeze(-1e-4, 1);
        const double mu = p.mu(), pr = mean_pressure(p);
        if (mu > kUc && h3 < kUl && p.h(hh::kCompaction) > h3) {
            ++crushing;
            EXPECT_NEAR(pr / std::max(kPc, curve_value(curve, mu)), 1.0, 1e-9) << mu;
        } else if (h3 >= kUl && mu >= 0.12) {
            ++dense;
            EXPECT_NEAR(pr / curve_value(curve, mu), 1.0, 1e-9) << mu;
            EXPECT_NEAR(p.k / ((3000e6 - kPl) / (0.3 - 0.12)), 1.0, 1e-6) << mu;
        }
    }
    EXPECT_GE(crushing, 300);
    EXPECT_GE(dense, 100);
}

// ---- MHJC ----------------------------------------------------------------------------------

constexpr double kMB = 1.6, kMN = 0.61, kFt = 4e6, kMK1 = 17.4e9, kMK2 = 38.8e9, kMK3 = 29.8e9;

struct MhjcPoint : PointDriver {
    MhjcPoint()
        : PointDriver(mh::kCount, [](PointState& s) {
              mat_mhjc_concrete_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                       s.history.data(), s.parm.data(), s.k);
          }) {
        const double values[][2] = {{7, kMB},   {8, kMN},   {9, 0.0},   {10, 7.0},  {11, kFc},
                                    {12, kFt},  {13, 1.0},  {14, 0.6},  {15, 0.04}, {16, 1.0},
                                    {17, 0.01}, {18, kPc},  {19, kUc},  {20, kPl},  {21, kUl},
                                    {23, kMK1}, {24, kMK2}, {25, kMK3}, {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        slot(27) = (kPl - kPc) / (kUl - kUc);
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
    void squeeze(double dv, int steps) {
        path({dv / 3.0, dv / 3.0, dv / 3.0, 0, 0, 0}, steps, kDt);
    }
    double mu() const { return 1.0 - std::exp(strain[0] + strain[1] + strain[2]); }
};

using ConcreteMhjc = ConcreteHjc;

TEST_F(ConcreteMhjc, TensionBeyondTheLimitIsHeldAndGrowsCompactionDamage) {
    MhjcPoint p;
    double Dc = 0.0;
    for (int n = 0; n < 30; ++n) {
        const double limit =
            -kFt * std::sqrt((1.0 - p.h(mh::kCompactionDamage)) * (1.0 - p.h(mh::kShearDamage)));
        p.squeeze(1e-4, 1);
        if (p.mu() * kKe < limit) {
            EXPECT_NEAR(mean_pressure(p), limit, 1e-6);
            EXPECT_GT(p.h(mh::kCompactionDamage), Dc);
        }
        Dc = p.h(mh::kCompactionDamage);
    }
    EXPECT_GT(Dc, 0.01);
    EXPECT_NEAR(p.h(mh::kDamage), 1.0 - std::sqrt(1.0 - Dc), 1e-12);
}

TEST_F(ConcreteMhjc, CompactedPointFollowsTheCubicAndReportsItsTangent) {
    MhjcPoint p;
    p.squeeze(-0.25, 2500);
    ASSERT_GE(p.h(mh::kCompaction), kUl);
    for (int n = 0; n < 5; ++n) {
        p.squeeze(-1e-3, 1);
        const double mb = p.mu() - kUl;
        EXPECT_NEAR(mean_pressure(p) / (kMK1 * mb + kMK2 * mb * mb + kMK3 * mb * mb * mb), 1.0,
                    1e-12);
        EXPECT_NEAR(p.k / (kMK1 + 2 * kMK2 * mb + 3 * kMK3 * mb * mb), 1.0, 1e-12);
    }
}

// With no rate term the returned stress lies on B fc r (P* + H T*)^N: r = 1 on the
// compressive meridian (and for any section with e = 1), r = e on the tensile one.
TEST_F(ConcreteMhjc, PlasticReturnEndsOnTheSectionOfTheStrengthSurface) {
    struct Case {
        const char* name;
        double e0;
        Six inc; // deviatoric step
        bool tensile;
    };
    const double d = 2e-3;
    const Case cases[] = {
        {"compressive meridian", 0.6, {-d, 0.5 * d, 0.5 * d, 0, 0, 0}, false},
        {"tensile meridian", 0.6, {d, -0.5 * d, -0.5 * d, 0, 0, 0}, true},
        {"circular section", 1.0, {d, -0.5 * d, -0.5 * d, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        MhjcPoint p;
        p.slot(14) = c.e0;
        p.squeeze(-0.5 * kUc, 10); // p = 8 MPa, P* = 1/6
        const double pr = mean_pressure(p);
        p.step(c.inc, kDt);
        ASSERT_NEAR(mean_pressure(p) / pr, 1.0, 1e-12) << c.name;
        const double Ds = p.h(mh::kShearDamage);
        EXPECT_GT(Ds, 0.0) << c.name;
        const double H = std::sqrt(1.0 - Ds);
        // The eccentricity grows from e0 at zero pressure to 1 at P* = 10.
        const double e = c.e0 + (1.0 - c.e0) * 0.1 * pr / kFc;
        const double r = c.tensile ? e : 1.0;
        const double surface = kMB * kFc * r * std::pow(pr / kFc + H * kFt / kFc, kMN);
        EXPECT_NEAR(von_mises(p) / surface, 1.0, 2e-5) << c.name;
        EXPECT_NEAR(p.h(mh::kDamage), 1.0 - H, 1e-12) << c.name;
        EXPECT_GT(p.h(mh::kPlasticStrain), 0.0) << c.name;
    }
}

// With the rate exponent C the bisection's last trial scales the strength by
// R = ((lo + hi)/(3 edot_0 dt) + 1)^C, lo + hi being twice the returned increment.
TEST_F(ConcreteMhjc, RateFactorRaisesTheReturnedStrength) {
    const double C = 0.005, dt = 1e-6;
    MhjcPoint p;
    p.slot(9) = C;
    p.slot(13) = 2.0; // edot_0
    p.squeeze(-0.5 * kUc, 10);
    const double pr = mean_pressure(p);
    const double d = 2e-3;
    p.step({-d, 0.5 * d, 0.5 * d, 0, 0, 0}, dt);
    const double dep = p.h(mh::kPlasticStrain);
    ASSERT_GT(dep, 0.0);
    const double H = std::sqrt(1.0 - p.h(mh::kShearDamage));
    const double R = std::pow(2.0 * dep / (3.0 * 2.0 * dt) + 1.0, C);
    ASSERT_GT(R, 1.02);
    const double surface = kMB * kFc * std::pow(pr / kFc + H * kFt / kFc, kMN);
    EXPECT_NEAR(von_mises(p) / (R * surface), 1.0, 2e-5);
}

// The return's bisection written with its two powers as such, trial for trial.
MhjcReturn literal_mhjc_return(double q, double G, double Ds, double Dc, double ef, double Pn,
                               double Tn, double N, double B, double fc, double r, double cap,
                               double rate_scale, double C) {
    MhjcReturn ret{0.0, Ds, 1.0, q, 0};
    double lo = 0.0, hi = q / (3.0 * G), x = 0.5 * (lo + hi), R = 1.0;
    for (int trial = 0; trial < 100; ++trial) {
        ret.shear_damage = Ds + x / ef;
        ret.H = ret.shear_damage > 1.0 ? 0.0 : std::sqrt((1.0 - ret.shear_damage) * (1.0 - Dc));
        ret.Q = q - 3.0 * G * x;
        const double base = ret.H * Tn + Pn;
        const double sigma = base > 0.0 ? std::min(R * B * fc * r * std::pow(base, N), cap) : 0.0;
        const double g = (ret.Q - sigma) / q;
        ret.dep = x;
        ++ret.trials;
        if (std::abs(g) <= 1e-5) break;
        (g > 0.0 ? lo : hi) = x;
        R = rate_scale > 0.0 ? std::pow((lo + hi) / rate_scale + 1.0, C) : 1.0;
        x = 0.5 * (lo + hi);
    }
    return ret;
}

// Random points over damage, pressure (tension to well above f_c), section, cap and rate:
// the same trials and the same increment, damage and stress within last-digit rounding.
TEST(MhjcPlasticReturn, MatchesTheLiteralBisectionTrialForTrial) {
    std::mt19937_64 gen(59);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::int32_t capped = 0, rated = 0, broken = 0;
    for (int k = 0; k < 20000; ++k) {
        const double G = 1e10 + 2e10 * u(gen), fc = 30e6 + 50e6 * u(gen), ft = 0.1 * fc * u(gen);
        const double Tn = ft / fc, Pn = -Tn + 3.0 * u(gen), N = 0.4 + 0.6 * u(gen);
        const double B = 1.0 + u(gen), r = 0.5 + 0.5 * u(gen), cap = (2.0 + 6.0 * u(gen)) * fc;
        const double Ds = u(gen) < 0.2 ? 0.0 : 0.99 * u(gen), Dc = 0.5 * u(gen);
        const double ef = 0.001 + 0.05 * u(gen);
        const double C = u(gen) < 0.2 ? 0.0 : 0.05 * u(gen);
        const double rate_scale = u(gen) < 0.1 ? 0.0 : 3.0 * 1e-7 * (0.1 + 10.0 * u(gen));
        const double H = std::sqrt((1.0 - Ds) * (1.0 - Dc));
        const double sy =
            Pn + H * Tn > 0.0 ? std::min(B * fc * r * std::pow(Pn + H * Tn, N), cap) : 0.0;
        const double q = sy + fc * (1e-4 + u(gen));
        const MhjcReturn want =
            literal_mhjc_return(q, G, Ds, Dc, ef, Pn, Tn, N, B, fc, r, cap, rate_scale, C);
        const MhjcReturn got =
            mhjc_plastic_return(q, G, Ds, Dc, ef, Pn, Tn, N, B * fc * r, cap, rate_scale, C);
        ASSERT_EQ(got.trials, want.trials) << k;
        EXPECT_NEAR(got.dep, want.dep, 1e-12 * want.dep) << k;
        EXPECT_NEAR(got.shear_damage, want.shear_damage, 1e-12 * want.shear_damage) << k;
        EXPECT_NEAR(got.H, want.H, 1e-12 * want.H) << k;
        EXPECT_NEAR(got.Q, want.Q, 1e-12 * q) << k;
        capped += B * fc * r * std::pow(std::max(Pn + want.H * Tn, 0.0), N) > cap ? 1 : 0;
        rated += C > 0.0 && rate_scale > 0.0 ? 1 : 0;
        broken += want.shear_damage > 1.0 ? 1 : 0;
    }
    EXPECT_GT(capped, 100);
    EXPECT_GT(rated, 10000);
    EXPECT_GT(broken, 100);
}

} // namespace
} // namespace tervane
