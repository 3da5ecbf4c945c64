// Physics checks of the cable and fabric isotropic models on one integration point, with the
// stretch U given: the cable fibre law with its transition, cap, damage and failure, and the
// fabric's crimp law, pressure and viscous filter.

#include "materials/mat_cable.hpp"
#include "materials/mat_fabric_isotropic.hpp"

#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tervane;
using Six = std::array<double, 6>;

constexpr double kDt = 1.0e-6;

// Same bits (a -0.0 for 0.0 counts as a difference).
void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a[k]), std::bit_cast<std::uint64_t>(b[k]))
            << "value " << k << ": " << a[k] << " vs " << b[k];
}

// A general stretch (distinct principal values off the axes) and the unstretched state.
constexpr Six kTurned{1.05, 0.97, 1.01, 0.02, -0.01, 0.015};
constexpr Six kUnit{1, 1, 1, 0, 0, 0};

// ---- Cable ------------------------------------------------------------------------------------

class CablePoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        using namespace cable_slot;
        // A matrix without stiffness: the point's stress is the fibres'.
        slot(kE0) = 1.0e9;
        slot(kE2) = 50.0e9;
        slot(kEt) = 5.0e9; // reached at e = 0.5 (5 - 1) / 50 = 0.04
        slot(kMaxStress) = 0.2e9;
        slot(kFailureStrain) = 0.2;
        h.assign(cable_history::kCount, 0.0);
        double g = 0.0, k = 0.0;
        mat_cable_init(P.data(), g, k);
    }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    // Stretch lambda along y with the lateral stretches 1: the fibre strain is ln lambda.
    void stretch_y(double lambda) {
        U = {1, lambda, 1, 0, 0, 0};
        strain = {0, std::log(lambda), 0, 0, 0, 0};
        failed = 0;
        mat_cable_update(strain.data(), U.data(), stress.data(), failed, h.data(), P.data(), g, k);
    }
    std::array<double, 200> P{};
    std::vector<double> h;
    Six strain{}, U{}, stress{};
    std::int32_t failed = 0;
    double g = 0.0, k = 0.0;
};

TEST_F(CablePoint, InitDerivesTransitionCapAndOnset) {
    using namespace cable_slot;
    EXPECT_DOUBLE_EQ(slot(kTransitionStrain), 0.04);
    const double st = 1.0e9 * 0.04 + 50.0e9 * 0.04 * 0.04; // 0.12 GPa
    EXPECT_DOUBLE_EQ(slot(kTransitionStress), st);
    EXPECT_DOUBLE_EQ(slot(kOnsetStrain), (0.2e9 - st) / 5.0e9 + 0.04);

    // Slots 9 to 11 left at 0: quadratic without limit, never failing.
    std::array<double, 200> Q{};
    Q[kE0 - 1] = 1.0e9;
    Q[kE2 - 1] = 50.0e9;
    double gq = 0.0, kq = 0.0;
    mat_cable_init(Q.data(), gq, kq);
    EXPECT_EQ(Q[kFailureStrain - 1], 1.0e20);
    EXPECT_EQ(Q[kMaxStress - 1], 1.0e20);
    EXPECT_EQ(Q[kTransitionStrain - 1], 1.0e20);
    EXPECT_DOUBLE_EQ(cable_fibre_stress(Q.data(), 0.3), 1.0e9 * 0.3 + 50.0e9 * 0.09);
    // Calling it again changes nothing.
    const std::array<double, 200> once = Q;
    mat_cable_init(Q.data(), gq, kq);
    EXPECT_EQ(Q, once);
}

// Quadratic up to et, linear with Et beyond, capped at smax from es; the damage grows
// linearly from es to ef, where the point fails and the fibre carries nothing from then on.
TEST_F(CablePoint, FibreLawCapDamageAndFailure) {
    const double st = 0.12e9, et = 0.04;
    const double es = (0.2e9 - st) / 5.0e9 + et; // 0.056
    struct Case {
        double e;
        double stress;
        double damage;
        std::int32_t failed;
    };
    const Case cases[] = {
        {0.02, 1.0e9 * 0.02 + 50.0e9 * 0.02 * 0.02, 0.0, 0},
        {0.05, st + 5.0e9 * (0.05 - et), 0.0, 0},
        {0.1, 0.2e9, (0.1 - es) / (0.2 - es), 0},
        {0.05, st + 5.0e9 * (0.05 - et), (0.1 - es) / (0.2 - es), 0}, // damage stays
        {0.21, 0.0, 1.0, 1},
        {0.02, 0.0, 1.0, 1}, // failed for good
    };
    for (const Case& c : cases) {
        stretch_y(std::exp(c.e));
        EXPECT_NEAR(stress[1], c.stress, 1e-9 * 0.2e9) << c.e;
        EXPECT_NEAR(stress[0], 0.0, 1e-9 * 0.2e9) << c.e;
        EXPECT_NEAR(h[cable_history::kDamage - 1], c.damage, 1e-12) << c.e;
        EXPECT_EQ(failed, c.failed) << c.e;
    }
    EXPECT_NEAR(h[cable_history::kExcess - 1], 0.21 - es, 1e-12);
}

// A fibre in compression carries nothing: a shortening along every axis, and a hydrostatic one
// where the matrix alone gives K times the volume strain.
TEST_F(CablePoint, CompressionCarriesNoFibreStress) {
    // Shortened along all three axes by different amounts (distinct principal values).
    U = {0.97, 0.95, 0.96, 0, 0, 0};
    strain = {std::log(0.97), std::log(0.95), std::log(0.96), 0, 0, 0};
    mat_cable_update(strain.data(), U.data(), stress.data(), failed, h.data(), P.data(), g, k);
    for (double v : stress)
        EXPECT_EQ(v, 0.0);

    slot(197) = 1.0e9;
    slot(198) = 3.0e9;
    const double l = 0.98, e = std::log(l);
    U = {l, l, l, 0, 0, 0};
    strain = {e, e, e, 0, 0, 0};
    mat_cable_update(strain.data(), U.data(), stress.data(), failed, h.data(), P.data(), g, k);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(stress[static_cast<std::size_t>(i)], 3.0e9 * 3.0 * e, 1e-9 * 3.0e9);
    EXPECT_DOUBLE_EQ(g, 1.0e9 + 0.5e9);
    EXPECT_DOUBLE_EQ(k, 3.0e9 + 1.0e9 / 3.0);
}

// Heating by dT above the reference lowers the volume strain by alpha dT.
TEST_F(CablePoint, ThermalStrainLowersTheVolumeStrain) {
    slot(198) = 3.0e9;
    slot(71) = 1.0e-5;
    slot(75) = 300.0;
    h[cable_history::kTemperature - 1] = 400.0;
    U = {1, 1, 1, 0, 0, 0};
    strain = {};
    mat_cable_update(strain.data(), U.data(), stress.data(), failed, h.data(), P.data(), g, k);
    EXPECT_NEAR(stress[0], 3.0e9 * -1.0e-3, 1e-6);
}

// The pair update gives each point what its single update gives it, for points in different
// states (quadratic, capped and damaging, failing, compressed, turned, unstretched, failed
// before), with failed, G and K shared (two points of one element) or not (two one-point
// elements).
TEST_F(CablePoint, PairUpdateMatchesTwoSingleUpdates) {
    slot(197) = 1.0e9;
    slot(198) = 3.0e9;
    slot(71) = 1.0e-5;
    slot(75) = 300.0;
    struct State {
        Six U;
        std::array<double, 3> h; // excess, damage, temperature
    };
    const auto along_y = [](double e, double D) {
        return State{{1, std::exp(e), 1, 0, 0, 0}, {0.0, D, 300.0}};
    };
    const State states[] = {along_y(0.02, 0.0),
                            along_y(0.1, 0.2),
                            along_y(0.25, 0.0),
                            {{0.97, 0.95, 0.96, 0, 0, 0}, {0.0, 0.0, 350.0}},
                            {kTurned, {0.01, 0.1, 280.0}},
                            {kUnit, {0.0, 0.0, 300.0}},
                            {along_y(0.02, 0.0).U, {0.3, 1.0, 300.0}}};
    const int pairs[][2] = {{0, 1}, {2, 3}, {4, 5}, {1, 2}, {4, 4}, {6, 0}, {5, 5}};
    // A second material for b (two elements of different parts next to each other).
    std::array<double, 200> Q = P;
    Q[196] = 2.0e9;
    Q[197] = 1.0e9;
    Q[cable_slot::kE2 - 1] = 20.0e9;
    // Stress, history, failed count and moduli of both points, from singles or from the pair.
    const auto run = [&](const State& sa, const State& sb, bool shared, bool paired,
                         const double* Pb) {
        struct Point {
            Six strain, stress;
            std::array<double, 3> h;
            std::int32_t failed = 0;
            double g = 0.5e9, k = 4.0e9;
        } a, b;
        for (const auto& [pt, st] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
            pt->h = st->h;
            for (int i = 0; i < 6; ++i)
                pt->strain[i] = i < 3 ? std::log(st->U[i]) : st->U[i];
        }
        Point& ob = shared ? a : b; // where b's failed count and moduli go
        const CableArgs pa{a.strain.data(),
                           sa.U.data(),
                           a.stress.data(),
                           a.failed,
                           a.h.data(),
                           P.data(),
                           a.g,
                           a.k};
        const CableArgs pb{
            b.strain.data(), sb.U.data(), b.stress.data(), ob.failed, b.h.data(), Pb, ob.g, ob.k};
        if (paired) {
            mat_cable_update_pair(pa, pb);
        } else {
            for (const CableArgs* c : {&pa, &pb})
                mat_cable_update(c->strain, c->U, c->stress, c->failed, c->h, c->P, c->G_eff,
                                 c->K_eff);
        }
        std::vector<double> out;
        for (const Point* pt : {&a, &b}) {
            out.insert(out.end(), pt->stress.begin(), pt->stress.end());
            out.insert(out.end(), pt->h.begin(), pt->h.end());
            out.insert(out.end(), {double(pt->failed), pt->g, pt->k});
        }
        return out;
    };
    for (const bool shared : {false, true})
        for (const double* Pb : {P.data(), Q.data()})
            for (const auto& pr : pairs) {
                SCOPED_TRACE(::testing::Message()
                             << "states " << pr[0] << ", " << pr[1]
                             << (shared ? " of one element" : "")
                             << (Pb == P.data() ? "" : ", b of another material"));
                const State& sa = states[pr[0]];
                const State& sb = states[pr[1]];
                expect_same_bits(run(sa, sb, shared, true, Pb), run(sa, sb, shared, false, Pb));
            }
}

// ---- Fabric isotropic --------------------------------------------------------------------------

class FabricIsotropicPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        run_phase_reset();
        time_data[kTimeStep] = kDt;
        using namespace fabric_isotropic_slot;
        slot(1) = 1000.0;
        slot(2) = 1.0e9;
        slot(kXi) = 0.2;
        slot(kTensionLimit) = 0.05;
        slot(kCompressionLimit) = 0.02; // held as -0.02
        slot(197) = kG;
        slot(198) = kK;
        h.assign(fabric_isotropic_history::kCount, 0.0);
        double g = 0.0, k = 0.0, v = 0.0;
        mat_fabric_isotropic_init(P.data(), g, k, v);
    }
    void TearDown() override { run_phase_reset(); }
    double& slot(int k) { return P[static_cast<std::size_t>(k - 1)]; }
    void update(const Six& u, const Six& d = {}) {
        U = u;
        deps = d;
        mat_fabric_isotropic_update(deps.data(), stress.data(), h.data(), P.data(), U.data(),
                                    volume, decay, failed);
    }
    static constexpr double kG = 0.4e9, kK = 1.0e9;
    std::array<double, 200> P{};
    std::vector<double> h;
    Six U{}, deps{}, stress{};
    double volume = 2.0, decay = 0.0;
    std::int32_t failed = 0;
};

// Equal stretches: the pressure is -K ln J and there is no deviator.
TEST_F(FabricIsotropicPoint, VolumeChangeGivesPressureOnly) {
    EXPECT_EQ(slot(fabric_isotropic_slot::kCompressionLimit), -0.02);
    for (const double l : {0.9, 1.0, 1.05}) {
        update({l, l, l, 0, 0, 0});
        const double p = kK * std::log(l * l * l);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(stress[static_cast<std::size_t>(i)], p, 1e-12 * kK) << l;
        for (int i = 3; i < 6; ++i)
            EXPECT_EQ(stress[static_cast<std::size_t>(i)], 0.0);
    }
}

// The crimp law: initial slope 2 G xi, full slope 2 G past the limits, continuous at both
// switches; xi = 1 makes it linear.
TEST_F(FabricIsotropicPoint, CrimpLawSwitches) {
    const double G2 = 2.0 * kG, lt = 0.05, lc = -0.02, xi = 0.2;
    EXPECT_DOUBLE_EQ(fabric_isotropic_stress(P.data(), lt), G2 * lt * (1.0 + xi) / 2.0);
    for (const double limit : {lt, lc}) {
        const double below = fabric_isotropic_stress(P.data(), std::nextafter(limit, 0.0));
        const double above = fabric_isotropic_stress(P.data(), std::nextafter(limit, 2 * limit));
        EXPECT_NEAR(below, above, 1e-9 * G2 * std::abs(limit)) << limit;
    }
    const double h = 1e-7;
    EXPECT_NEAR(fabric_isotropic_stress(P.data(), h) / h, G2 * xi, 1e-5 * G2);
    EXPECT_NEAR((fabric_isotropic_stress(P.data(), 0.2) - fabric_isotropic_stress(P.data(), 0.1)) /
                    0.1,
                G2, 1e-9 * G2);
    slot(fabric_isotropic_slot::kXi) = 1.0;
    for (const double e : {-0.1, -0.01, 0.03, 0.3})
        EXPECT_NEAR(fabric_isotropic_stress(P.data(), e), G2 * e, 1e-9 * G2) << e;

    // Uniaxial stretch: the principal stress of the isochoric strain along x, plus -K ln J.
    const double l = 1.1, J = l;
    update({l, 1, 1, 0, 0, 0});
    const double ex = std::log(l) - std::log(J) / 3.0, ey = -std::log(J) / 3.0;
    EXPECT_NEAR(stress[0], G2 * ex + kK * std::log(J), 1e-9 * kK);
    EXPECT_NEAR(stress[1], G2 * ey + kK * std::log(J), 1e-9 * kK);
}

// The viscous stress: (2 - 2f) c / dt times the deviatoric increment plus f times the old one;
// none at time 0 or with c = 0, where the decay factor stays as it was.
TEST_F(FabricIsotropicPoint, FilteredViscousStress) {
    using namespace fabric_isotropic_slot;
    const Six d{3.0e-6, 0, 0, 2.0e-6, 0, 0};
    slot(kViscosity) = 100.0;
    slot(kDecay) = 1.0e-6;
    update({1, 1, 1, 0, 0, 0}, d); // time 0
    EXPECT_EQ(stress[0], 0.0);
    EXPECT_EQ(decay, 0.0);

    time_data[kCurrentTime] = kDt;
    const double f = std::exp(-1.0), k = (2.0 - 2.0 * f) * 100.0 / kDt;
    update({1, 1, 1, 0, 0, 0}, d);
    EXPECT_DOUBLE_EQ(decay, f);
    const double t1xx = k * 2.0e-6, t1xy = 0.5 * k * 2.0e-6;
    EXPECT_NEAR(stress[0], t1xx, 1e-9 * t1xx);
    EXPECT_NEAR(stress[1], -k * 1.0e-6, 1e-9 * t1xx);
    EXPECT_NEAR(stress[3], t1xy, 1e-9 * t1xx);
    const double w1 = 0.5 * (t1xx * 3.0e-6 + t1xy * 2.0e-6);
    EXPECT_NEAR(h[0], w1 * volume, 1e-9 * w1 * volume);

    update({1, 1, 1, 0, 0, 0}); // no increment: the old stress decays
    EXPECT_NEAR(stress[0], f * t1xx, 1e-9 * t1xx);
    EXPECT_NEAR(h[0], w1 * volume, 1e-9 * w1 * volume); // no work without an increment

    slot(kViscosity) = 0.0;
    decay = 0.0;
    update({1, 1, 1, 0, 0, 0}, d);
    EXPECT_EQ(stress[0], 0.0);
    EXPECT_EQ(decay, 0.0);
}

// The pair update gives each point what its single update gives it: different stretches
// (uniaxial in the crimp and past the limits, compressed, turned, unstretched), increments,
// old viscous stresses and volumes, a shared decay word or two, with the viscous stress
// running or not (time 0).
TEST_F(FabricIsotropicPoint, PairUpdateMatchesTwoSingleUpdates) {
    using namespace fabric_isotropic_slot;
    slot(kViscosity) = 100.0;
    slot(kDecay) = 1.0e-6;
    struct State {
        Six U, deps;
        double viscous, V;
    };
    const State states[] = {{{1.02, 1, 1, 0, 0, 0}, {3e-6, 0, 0, 2e-6, 0, 0}, 50.0, 2.0},
                            {{1.2, 0.95, 0.95, 0, 0, 0}, {-1e-6, 2e-6, 0, 0, 1e-6, 0}, -20.0, 1.5},
                            {{0.9, 0.92, 0.91, 0, 0, 0}, {}, 0.0, 1.0},
                            {kTurned, {1e-6, -1e-6, 5e-7, 1e-7, -2e-7, 3e-7}, 10.0, 0.5},
                            {kUnit, {0, 0, 0, 4e-6, 0, 0}, 0.0, 2.0}};
    const int pairs[][2] = {{0, 1}, {2, 3}, {3, 4}, {4, 0}, {1, 1}};
    // A second material for b, without a viscous stress (two elements of different parts
    // next to each other: one point's viscous stress runs, the other's not).
    std::array<double, 200> Q = P;
    Q[kViscosity - 1] = 0.0;
    Q[kXi - 1] = 0.5;
    Q[198 - 1] = 2.0 * kK;
    const auto run = [&](const State& sa, const State& sb, bool shared, bool paired,
                         const double* Pb) {
        struct Point {
            Six stress;
            std::vector<double> h;
            double decay = 0.25;
            std::int32_t failed = 0;
        } a, b;
        for (const auto& [pt, st] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
            pt->h.assign(fabric_isotropic_history::kCount, 0.0);
            pt->h[0] = 1.0;
            for (int i = 0; i < 6; ++i)
                pt->h[fabric_isotropic_history::kViscous - 1 + i] = st->viscous * (i + 1);
        }
        double& decay_b = shared ? a.decay : b.decay;
        const FabricIsotropicArgs pa{
            sa.deps.data(), a.stress.data(), a.h.data(), P.data(), sa.U.data(), sa.V, a.decay,
            a.failed};
        const FabricIsotropicArgs pb{sb.deps.data(), b.stress.data(), b.h.data(), Pb, sb.U.data(),
                                     sb.V,           decay_b,         b.failed};
        if (paired) {
            mat_fabric_isotropic_update_pair(pa, pb);
        } else {
            for (const FabricIsotropicArgs* c : {&pa, &pb})
                mat_fabric_isotropic_update(c->deps, c->stress, c->h, c->P, c->U, c->V, c->decay,
                                            c->failed);
        }
        std::vector<double> out;
        for (const Point* pt : {&a, &b}) {
            out.insert(out.end(), pt->stress.begin(), pt->stress.end());
            out.insert(out.end(), pt->h.begin(), pt->h.end());
            out.push_back(pt->decay);
        }
        return out;
    };
    for (const double now : {0.0, kDt})
        for (const bool shared : {false, true})
            for (const double* Pb : {P.data(), Q.data()})
                for (const auto& pr : pairs) {
                    time_data[kCurrentTime] = now;
                    SCOPED_TRACE(::testing::Message()
                                 << "states " << pr[0] << ", " << pr[1]
                                 << (shared ? " of one element" : "") << " at time " << now
                                 << (Pb == P.data() ? "" : ", b of another material"));
                    const State& sa = states[pr[0]];
                    const State& sb = states[pr[1]];
                    expect_same_bits(run(sa, sb, shared, true, Pb), run(sa, sb, shared, false, Pb));
                }
}

} // namespace
