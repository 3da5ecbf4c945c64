// Return kernels of the elastic-plastic models: yield tests, the radial returns with and
// without rate terms, and the Hosford returns on principal stresses.

#include "materials/plasticity.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace tervane {
namespace {

constexpr double kG = 80000.0;

// Uniaxial deviator of a tension sigma along x: (2, -1, -1) sigma / 3.
void uniaxial(double sigma, double* s) {
    s[0] = 2.0 * sigma / 3.0;
    s[1] = s[2] = -sigma / 3.0;
    s[3] = s[4] = s[5] = 0.0;
}

double trace(const double* s) {
    return s[0] + s[1] + s[2];
}

TEST(VmYieldCheck, ToleranceAndTrialIncrement) {
    struct Case {
        double q;
        std::int32_t yielded;
    };
    const double sigma_y = 300.0;
    for (const Case c :
         {Case{1.00001 * 300.0, 0}, Case{299.0, 0}, Case{300.0 * 1.0000101, 1}, Case{450.0, 1}}) {
        double s[6];
        uniaxial(c.q, s);
        double q = 0.0, dep_trial = -1.0;
        std::int32_t flag = -1;
        vm_yield_check(kG, sigma_y, q, s, dep_trial, flag);
        EXPECT_NEAR(q, c.q, 1e-12 * c.q);
        EXPECT_EQ(flag, c.yielded) << c.q;
        if (c.yielded == 1)
            EXPECT_DOUBLE_EQ(dep_trial, (q - sigma_y) / (3.0 * kG));
        else
            EXPECT_EQ(dep_trial, -1.0); // not written
    }
}

TEST(RadialReturn, PerfectLinearAndSofteningCases) {
    // Perfect plasticity returns exactly onto sigma_y; linear hardening H gives the consistent
    // increment f / (3G + H); softening stronger than half the excess doubles the increment.
    const double sigma_y = 300.0, q0 = 420.0, f = q0 - sigma_y;
    const double dep_trial = f / (3.0 * kG);
    struct Case {
        double sigma_y_star;
        double dep;
        double q;
    };
    const double H = 20000.0;
    const Case cases[] = {
        {sigma_y, dep_trial, sigma_y},
        {sigma_y + H * dep_trial, f / (3.0 * kG + H), sigma_y + H * f / (3.0 * kG + H)},
        {sigma_y - 0.9 * f, 2.0 * dep_trial, q0 - 2.0 * f},
    };
    for (const Case& c : cases) {
        double s[6];
        uniaxial(q0, s);
        double q = q0, ep = 0.05, dep = 0.0;
        radial_return(sigma_y, c.sigma_y_star, q, s, dep_trial, ep, dep);
        EXPECT_NEAR(dep, c.dep, 1e-15);
        EXPECT_NEAR(ep, 0.05 + c.dep, 1e-15);
        EXPECT_NEAR(q, c.q, 1e-9);
        EXPECT_NEAR(sym3_von_mises(s), c.q, 1e-9);
        EXPECT_NEAR(trace(s), 0.0, 1e-12);
    }
}

TEST(PlasticReturnRate, LargeRateConstantActsAsRadialReturn) {
    const double sigma_y = 300.0, q0 = 420.0, H = 20000.0, dt = 1e-6;
    const double dep_trial = (q0 - sigma_y) / (3.0 * kG);
    double s1[6], s2[6];
    uniaxial(q0, s1);
    uniaxial(q0, s2);
    double q1 = q0, ep1 = 0.0, dep1 = 0.0;
    radial_return(sigma_y, sigma_y + H * dep_trial, q1, s1, dep_trial, ep1, dep1);
    double q2 = q0, ep2 = 0.0, dep2 = 0.0, rate = 0.0;
    plastic_return_rate(kG, sigma_y, sigma_y + H * dep_trial, q2, s2, ep2, dep2, 0.2, 1e30, 0.0, dt,
                        rate);
    EXPECT_NEAR(dep2, dep1, 1e-6 * dep1);
    EXPECT_NEAR(q2, q1, 1e-6 * q1);
    EXPECT_NEAR(ep2, ep1, 1e-6 * dep1);
}

TEST(PlasticReturnRate, MultiplicativeAndAdditiveLawsAreMet) {
    // Perfect plasticity: the returned q equals the dynamic yield stress at the rate of the
    // step, dep / dt, within the iteration's tolerance.
    const double sigma_y = 300.0, q0 = 600.0, dt = 1e-6, C = 40.0, P = 0.2;
    for (const double start_rate : {0.0, 1e3, 1e9}) {
        double s[6];
        uniaxial(q0, s);
        double q = q0, ep = 0.0, dep = 0.0, rate = start_rate;
        plastic_return_rate(kG, sigma_y, sigma_y, q, s, ep, dep, P, C, 0.0, dt, rate);
        const double dynamic = sigma_y * std::pow(1.0 + dep / dt / C, P);
        EXPECT_GT(dep, 0.0);
        EXPECT_NEAR(q, dynamic, 2e-3 * dynamic) << start_rate;
        EXPECT_NEAR(sym3_von_mises(s), q, 1e-9 * q);
        EXPECT_NEAR(ep, dep, 1e-18);
    }
    {
        const double D = 50.0;
        double s[6];
        uniaxial(q0, s);
        double q = q0, ep = 0.0, dep = 0.0, rate = 0.0;
        plastic_return_rate(kG, sigma_y, sigma_y, q, s, ep, dep, P, C, D, dt, rate);
        const double dynamic = sigma_y + D * std::pow(dep / dt / C, P);
        EXPECT_NEAR(q, dynamic, 5e-3 * dynamic);
    }
}

TEST(PlasticReturnRate, NoFlowingPassLeavesZeroIncrement) {
    // Additive form with a constant rate term above the excess: no pass ever flows.
    const double sigma_y = 300.0, q0 = 320.0;
    double s[6], s0[6];
    uniaxial(q0, s);
    uniaxial(q0, s0);
    double q = q0, ep = 0.1, dep = 123.0, rate = 5.0;
    plastic_return_rate(kG, sigma_y, sigma_y, q, s, ep, dep, 0.0, 1.0, 50.0, 1e-6, rate);
    EXPECT_EQ(dep, 0.0);
    EXPECT_EQ(ep, 0.1);
    EXPECT_EQ(q, q0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s[i], s0[i]);
}

TEST(PlasticRateSolve, RateTermIsMetAtTheStepRate) {
    // sigma_y = c0 + c1 exp(L) with T = 1, a3 = 1, a2 = 0 and no hardening: the returned q is
    // c0 + c1 max(rate/rate0, 1) at rate = dep/dt.
    const double c0 = 300.0, c1 = 0.01, rate0 = 1.0, dt = 1e-6, q0 = 600.0;
    double s[6];
    uniaxial(q0, s);
    double q = q0, ep = 0.0, dep = 0.0;
    double estimate = (q0 - c0) / (3.0 * kG);
    plastic_rate_solve(kG, s, q, c0, c1, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, rate0, 1.0, ep,
                       estimate, dep, dt);
    const double law = c0 + c1 * std::fmax(dep / dt / rate0, 1.0);
    EXPECT_GT(dep, 0.0);
    EXPECT_NEAR(q, law, 5e-3 * law);
    EXPECT_NEAR(ep, dep, 1e-15);
    EXPECT_NEAR(sym3_von_mises(s), q, 1e-9 * q);
}

// The rate iteration written out literally: the whole law at every evaluation and every pass
// to the pass limit. passes counts the passes, stalled those that changed nothing.
struct LiteralRateSolve {
    double c0, c1, c2, c3, n, b2, b3, a2, a3, rate0, T;
    std::int32_t passes = 0, stalled = 0;

    double law(double ep, double rate) const {
        const double L = std::log(std::fmax(rate / rate0, 1.0));
        return c0 + c1 * std::exp((a3 * L - a2) * T) + c3 * std::pow(ep, n) +
               c2 * std::sqrt(ep) * std::exp((b3 * L - b2) * T);
    }
    void solve(double G, double* s, double& q, double& ep, double& estimate, double& dep,
               double dt) {
        double rate = estimate / dt, hi = rate, lo = 1e-20, w = 0.0, ratio = 0.0, f = 0.0;
        double increment = estimate, measure = 0.0;
        dep = estimate;
        passes = stalled = 0;
        do {
            const double before[5] = {rate, lo, hi, w, increment};
            const double sigma_y = law(ep, rate);
            if (sigma_y >= q) {
                hi = std::fmin(hi, rate);
                rate = 0.9 * lo + 0.1 * hi;
                measure = 1.0;
            } else {
                f = q - sigma_y;
                estimate = f / (3.0 * G);
                const double d = std::fmax((law(ep + increment, rate) - sigma_y) + f, 0.5 * f);
                ratio = f / d;
                const double rate_new = f / (3.0 * G) * ratio / dt;
                if (rate_new > rate) {
                    lo = std::fmax(lo, rate);
                    hi = std::fmin(hi, rate_new);
                    w = 0.1;
                } else if (rate_new < rate) {
                    lo = std::fmax(lo, rate_new);
                    hi = std::fmin(hi, rate);
                    w = 0.9;
                }
                measure = std::fabs(rate_new / rate - 1.0);
                rate = w * lo + (1.0 - w) * hi;
                increment = rate * dt;
                dep = increment;
            }
            ++passes;
            const double after[5] = {rate, lo, hi, w, increment};
            bool same = true;
            for (int k = 0; k < 5; ++k)
                same = same && after[k] == before[k];
            if (same) ++stalled;
        } while (measure > 0.001 && passes < 100);
        const double k = (q - std::fmax(ratio, 0.0) * f) / q;
        q *= k;
        for (int i = 0; i < 6; ++i)
            s[i] *= k;
        ep += increment;
    }
};

TEST(PlasticRateSolve, MatchesTheLiteralIterationBitForBit) {
    // Random laws and trial states around those of the metal that uses this return: hardening
    // from zero strain on, rates below and far above rate0, cold and hot, small and large
    // steps. Every output must equal the literal iteration's, including points whose bracket
    // stalls and runs to the pass limit.
    std::mt19937_64 gen(20261217);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto log_uniform = [&](double a, double b) { return a * std::pow(b / a, u(gen)); };
    std::int32_t at_limit = 0, stalled = 0, below_rate0 = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        LiteralRateSolve ref{};
        ref.c0 = log_uniform(1e7, 3e8);
        ref.c1 = log_uniform(1e8, 2e9);
        ref.c2 = u(gen) < 0.3 ? 0.0 : log_uniform(1e8, 1e9);
        ref.c3 = log_uniform(1e7, 1e9);
        ref.n = 0.1 + 0.8 * u(gen);
        ref.b2 = log_uniform(1e-4, 1e-2);
        ref.b3 = u(gen) < 0.2 ? 0.0 : log_uniform(1e-5, 1e-3);
        ref.a2 = log_uniform(1e-4, 1e-2);
        ref.a3 = u(gen) < 0.2 ? 0.0 : log_uniform(1e-5, 1e-3);
        ref.rate0 = log_uniform(1e-3, 1e4);
        ref.T = 100.0 + 900.0 * u(gen);
        const double G = 8e10, dt = log_uniform(1e-9, 1e-5);
        const double ep0 = u(gen) < 0.1 ? 0.0 : log_uniform(1e-5, 0.5);
        const double sigma_y = ref.law(ep0, 0.0);
        const double q0 = sigma_y * (1.0 + log_uniform(1e-4, 0.5));
        double s_ref[6], s_new[6];
        uniaxial(q0, s_ref);
        uniaxial(q0, s_new);
        double q_ref = q0, ep_ref = ep0, est_ref = (q0 - sigma_y) / (3.0 * G), dep_ref = 0.0;
        double q_new = q0, ep_new = ep0, est_new = est_ref, dep_new = 0.0;
        ref.solve(G, s_ref, q_ref, ep_ref, est_ref, dep_ref, dt);
        plastic_rate_solve(G, s_new, q_new, ref.c0, ref.c1, ref.c2, ref.c3, ref.n, ref.b2, ref.b3,
                           ref.a2, ref.a3, ref.rate0, ref.T, ep_new, est_new, dep_new, dt);
        ASSERT_EQ(q_new, q_ref) << trial;
        ASSERT_EQ(ep_new, ep_ref) << trial;
        ASSERT_EQ(est_new, est_ref) << trial;
        ASSERT_EQ(dep_new, dep_ref) << trial;
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(s_new[i], s_ref[i]) << trial;
        at_limit += ref.passes == 100 ? 1 : 0;
        stalled += ref.stalled > 0 ? 1 : 0;
        below_rate0 += dep_ref / dt < ref.rate0 ? 1 : 0;
    }
    // The set reaches the paths that matter: stalled brackets and rates below rate0.
    EXPECT_GT(stalled, 0);
    EXPECT_GT(at_limit, 0);
    EXPECT_GT(below_rate0, 0);
}

TEST(HosfordStress, ExponentTwoIsVonMisesAndEvenExponentsKeepUniaxial) {
    const double s[6] = {120.0, -40.0, -80.0, 35.0, -12.0, 60.0};
    double p[3], q = 0.0, dep = 0.0;
    std::int32_t flag = 0;
    hosford_stress(2, kG, 1e6, q, s, p, dep, flag);
    EXPECT_NEAR(q, sym3_von_mises(s), 1e-9 * q);
    EXPECT_EQ(flag, 0);
    for (const std::int32_t a : {2, 4, 6, 8, 12}) {
        double u[6];
        uniaxial(250.0, u);
        hosford_stress(a, kG, 100.0, q, u, p, dep, flag);
        EXPECT_NEAR(q, 250.0, 1e-9) << a;
        EXPECT_EQ(flag, 1);
        EXPECT_DOUBLE_EQ(dep, (q - 100.0) / (3.0 * kG));
    }
}

TEST(HosfordStress, PureShearYieldsAtTheExponentEightRatio) {
    // (|2 tau|^8 + 2 tau^8) / 2 = 129 tau^8: shear yield at sigma_y / 129^(1/8).
    const double sigma_y = 500.0;
    const double tau_y = sigma_y / 1.8357;
    EXPECT_NEAR(std::pow(129.0, 0.125), 1.8357, 1e-4);
    double p[3], q = 0.0, dep = 0.0;
    std::int32_t flag = 0;
    const double below[6] = {0.0, 0.0, 0.0, 0.9999 * tau_y, 0.0, 0.0};
    hosford_stress(8, kG, sigma_y, q, below, p, dep, flag);
    EXPECT_EQ(flag, 0);
    EXPECT_NEAR(q / sigma_y, 0.9999, 1e-4);
    const double above[6] = {0.0, 0.0, 0.0, 1.0001 * tau_y, 0.0, 0.0};
    hosford_stress(8, kG, sigma_y, q, above, p, dep, flag);
    EXPECT_EQ(flag, 1);
}

TEST(HosfordReturnPlain, LandsOnTheHardenedSurface) {
    const double sigma_y = 300.0, H = 5000.0;
    for (const std::int32_t a : {2, 6, 8}) {
        double s[6] = {400.0, -100.0, -300.0, 150.0, -50.0, 80.0};
        const double mean = trace(s) / 3.0;
        for (int i = 0; i < 3; ++i)
            s[i] -= mean;
        double p[3], q = 0.0, dep_trial = 0.0;
        std::int32_t flag = 0, passes = 0;
        hosford_stress(a, kG, sigma_y, q, s, p, dep_trial, flag);
        ASSERT_EQ(flag, 1);
        const double p_sum = p[0] + p[1] + p[2];
        double ep = 0.02, dep = 0.0;
        hosford_return_plain(a, kG, sigma_y, H, q, s, p, ep, dep, passes);
        EXPECT_GT(dep, 0.0);
        EXPECT_NEAR(ep, 0.02 + dep, 1e-15);
        EXPECT_NEAR(q, sigma_y + H * dep, 1e-5 * q) << a;
        EXPECT_NEAR(p[0] + p[1] + p[2], p_sum, 1e-9);
        EXPECT_NEAR(trace(s), 0.0, 1e-9);
        EXPECT_GE(passes, 1);
        EXPECT_LE(passes, kHosfordPassLimit);
        double check[3], q_check = 0.0, unused = 0.0;
        hosford_stress(a, kG, sigma_y, q_check, s, check, unused, flag);
        EXPECT_NEAR(q_check, q, 1e-6 * q); // s rebuilt from the returned principal stresses
        if (a == 2) {
            // von Mises: the classical return, f / (3G + H).
            double s2[6] = {400.0, -100.0, -300.0, 150.0, -50.0, 80.0};
            for (int i = 0; i < 3; ++i)
                s2[i] -= mean;
            const double f = sym3_von_mises(s2) - sigma_y;
            EXPECT_NEAR(dep, f / (3.0 * kG + H), 1e-6 * dep);
        }
    }
}

TEST(HosfordReturnPlain, PassLimitEndsAReturnThatDoesNotSettle) {
    // A huge exponent makes the surface nearly a hexagon; from a far trial point the fixed
    // flow direction overshoots back and forth. The return ends at the pass limit with
    // finite values.
    double s[6] = {9000.0, -1000.0, -8000.0, 0.0, 0.0, 0.0};
    double p[3], q = 0.0, dep_trial = 0.0;
    std::int32_t flag = 0, passes = 0;
    hosford_stress(60, kG, 100.0, q, s, p, dep_trial, flag);
    ASSERT_EQ(flag, 1);
    double ep = 0.0, dep = 0.0;
    hosford_return_plain(60, kG, 100.0, 0.0, q, s, p, ep, dep, passes);
    EXPECT_EQ(passes, kHosfordPassLimit);
    EXPECT_TRUE(std::isfinite(q));
    EXPECT_TRUE(std::isfinite(dep));
    for (double v : s)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(HosfordReturn, RateFactorActsOnTheYieldStress) {
    // One linearised step along the trial flow direction, with the rate of the step found by
    // bisection. For a = 2 the step is exact: q comes back as the dynamic yield stress at
    // dep / dt, and a huge rate constant gives the radial return.
    const double sigma_y = 300.0, dt = 1e-6, C = 100.0, P = 0.1;
    const double s0[6] = {500.0, -150.0, -350.0, 120.0, 0.0, 0.0};
    for (const double c : {C, 1e30}) {
        double s[6], p[3], q = 0.0, dep_trial = 0.0;
        std::int32_t flag = 0, passes = 0;
        std::copy(s0, s0 + 6, s);
        hosford_stress(2, kG, sigma_y, q, s, p, dep_trial, flag);
        const double q0 = q;
        double ep = 0.0, dep = 0.0, rate = 0.0;
        hosford_return(2, kG, sigma_y, 0.0, q, s, p, dep_trial, ep, dep, P, c, dt, rate, passes);
        const double dynamic = sigma_y * std::pow(1.0 + dep / dt / c, P);
        EXPECT_NEAR(q, dynamic, 2e-3 * dynamic) << c;
        EXPECT_NEAR(q, q0 - 3.0 * kG * dep, 1e-9 * q0);
        EXPECT_NEAR(sym3_von_mises(s), q, 1e-9 * q);
        EXPECT_LE(passes, 100);
        EXPECT_NEAR(ep, dep, 1e-18);
    }
    // a = 8: the increment solves dep = w c (q0 - R(dep/dt) sigma_y) along the trial
    // direction; the mean stress is kept.
    {
        double s[6], p[3], q = 0.0, dep_trial = 0.0;
        std::int32_t flag = 0, passes = 0;
        std::copy(s0, s0 + 6, s);
        hosford_stress(8, kG, sigma_y, q, s, p, dep_trial, flag);
        const double p_sum = p[0] + p[1] + p[2];
        const double q0 = q;
        double ep = 0.0, dep = 0.0, rate = 0.0;
        hosford_return(8, kG, sigma_y, 0.0, q, s, p, dep_trial, ep, dep, P, C, dt, rate, passes);
        EXPECT_NEAR(p[0] + p[1] + p[2], p_sum, 1e-9);
        EXPECT_LT(q, q0);
        EXPECT_GT(q, sigma_y);
        // Same step with the rate held at the converged one: same increment.
        double s2[6], p2[3], q2 = 0.0, unused = 0.0;
        std::copy(s0, s0 + 6, s2);
        hosford_stress(8, kG, sigma_y, q2, s2, p2, unused, flag);
        const double factor = std::pow(1.0 + dep / dt / C, P);
        double ep2 = 0.0, dep2 = 0.0;
        hosford_return_plain(8, kG, factor * sigma_y, 0.0, q2, s2, p2, ep2, dep2, passes);
        EXPECT_GT(dep2, dep); // the plain return iterates onto the surface, the rate one steps once
        EXPECT_NEAR(dep, dep2, 0.1 * dep2);
    }
}

} // namespace
} // namespace tervane
