#pragma once
// The metal point update (mat_metal_body.hpp) of N points side by side on the CPU: each lane
// does the single update's operations in its order, its branches (softening, void opening,
// yield, flow, the damage step, full damage) taken on lane masks. What goes through the run's
// one evaluator context (the yield curve and its context values) and the library's powers
// (thermal softening, the rate return) run lane after lane in point order with the single
// update's own routines, so that every width gives the bits of one point at a time and the
// evaluator sees the calls in the order the single update makes them. A yield curve that is a
// plain table (it reads no context) is interpolated inline instead, lane after lane, and the
// context and the curve's record are left as the evaluator leaves them after the last lane.
//
// A group runs in lanes only when metal_lanes_cover says so: a von Mises surface, a constant
// thermal expansion (no curve read before the point's context is set) and no field values.

#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/lane_any.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_metal_body.hpp"
#include "materials/material_update_loop.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curve_pairs.hpp"

#include <cstdint>

// Lane vectors pass only between inline functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tervane::metal_body {

// Whether the lane form covers a group of parameter block P; fields: the group's points carry
// field values.
inline bool metal_lanes_cover(const double* P, bool fields) {
    return hosford_exponent(P) == 0 && nearest(slot(P, kExpansionIntegral)) == 0 && !fields;
}

// The group's switch slots, rounded once per group: the rounding is a library call, which in a
// lane kernel also costs the spill of every lane register around it. With isotropic hardening,
// the yield curve as its pairs where it is a plain table.
struct MetalSwitches {
    std::int32_t curve;
    std::int32_t damage_type;
    std::int32_t failure_type;
    CurvePairs pairs;
};

inline MetalSwitches metal_switches(const double* P) {
    const std::int32_t curve = nearest(slot(P, kCurve));
    return {curve, nearest(P[kSlotDamageType - 1]), nearest(P[kSlotFailureType - 1]),
            slot(P, kXi) == 0.0 ? curve_pairs(curve) : CurvePairs{}};
}

// The history records of the points some calls after these N, asked of the cache now: a
// family's records lie one after another in element order, and left to the processor's own
// prefetching, an elastic update of points out of the caches spends most of its time waiting
// for their 31 words. The calls that follow one another cover the records between them. Only
// a hint: it moves no value and faults on no address, so records elsewhere cost time, never
// a bit.
template <int N> [[gnu::always_inline]] inline void prefetch_later_points(double* const* h) {
#if !defined(__CUDACC__)
    constexpr std::uintptr_t kRecord = sizeof(double) * mh::kCount;
    constexpr std::uintptr_t kAhead = 16 * kRecord; // about four 4-lane calls ahead
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(h[0]) + kAhead;
#pragma GCC unroll 32
    for (std::uintptr_t b = 0; b < N * kRecord; b += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(first + b), 0, 3);
#endif
}

// point() of N consecutive points (volume given in a), for a group metal_lanes_cover admits;
// sw is metal_switches(a.P); share as LaneUpdate's Shares has it.
template <int N, class Where = AnyCode, class Share = LaneShare<N>>
[[gnu::always_inline]] inline void lanes(LaneArgs<N>& a, double dt, const MetalSwitches& sw,
                                         const Share& share = {}) {
    using Real = Lanes<N>;
    const double* P = a.P;
    double* const* h = a.h;
    const auto hist = [&](int k) { return lanes_from<N>([&](int q) { return h[q][k - 1]; }); };
    const auto put = [&](int k, const Real& x) {
        lanes_to<N>(x, [&](int q, double value) { h[q][k - 1] = value; });
    };
    const auto splat = [](double c) { return lanes_splat<N>(c); };
    const double G = slot(P, kShear), K = slot(P, kBulk);
    const double xi = slot(P, kXi);
    const std::int32_t curve = sw.curve;

    // History words 1 to 8 of every lane in two rows of four, and words 29 and 30 (the void
    // strain and softening) as one pair; the update writes them back the same way, the words
    // it leaves alone (the volume offset) as they came. Nothing between reads or writes them.
    static_assert(mh::kPlasticStrain == 1 && mh::kFlowStress == 8 && mh::kVolumeOffset == 6 &&
                  mh::kSoftening == mh::kVoidStrain + 1);
    Real head[8], tail[2];
    rows_load4<N>(h, 0, head);
    rows_load4<N>(h, 4, head + 4);
    rows_load2<N>(h, mh::kVoidStrain - 1, tail);
    Real ep = head[mh::kPlasticStrain - 1];
    Real T = head[mh::kTemperature - 1];
    Real damage = head[mh::kDamage - 1];
    Real damage2 = head[mh::kDamage2 - 1];
    Real R = head[mh::kRadius - 1];
    Real rate = head[mh::kRate - 1];
    Real void_strain = tail[0];
    Real x = tail[1];
    // Read only where xi is not 0. Set vector by vector: cleared as a whole, the array took a
    // string store at every set.
    Real alpha[6];
    if (xi != 0.0)
        for (int i = 0; i < 6; ++i)
            alpha[i] = hist(mh::kBackStress + i);
    else
        for (int i = 0; i < 6; ++i)
            alpha[i] = splat(0.0);

    Real strain[4];
    {
        const double* rows[N];
        for (int q = 0; q < N; ++q)
            rows[q] = a.strain + 6 * q;
        rows_load4<N>(rows, 0, strain);
    }
    const Real l = (strain[0] + strain[1] + strain[2]) - slot(P, kExpansion) * (T - slot(P, kTref));

    // Damage softening and void opening; the opening changes the point's increment in place
    // before it is read below.
    const double s0 = slot(P, kS0);
    const auto softening = damage > s0;
    bool opened = false;
    if (lanes_any_in<N, Where>(softening)) {
        const Real x_new = lanes_fmin<N>((damage - s0) / (1.0 - s0), splat(1.0));
        if (slot(P, kVoid) > 0.0) {
            opened = true;
            for (int q = 0; q < N; ++q) {
                if (!lane_on<N>(softening, q)) continue;
                const double* stress = a.stress + 6 * q;
                double* deps = a.deps + 6 * q;
                double lambda[3];
                sym3_principal_values(stress, lambda);
                if (!(lambda[0] > 0.0)) continue;
                double frame[9];
                sym3_principal_directions(stress, lambda, frame);
                const double* n = frame;
                const double A = (lane<N>(x_new, q) - lane<N>(x, q)) * slot(P, kVoid);
                for (int i = 0; i < 3; ++i)
                    deps[i] += A / 3.0 - A * n[i] * n[i];
                deps[3] -= 2.0 * A * n[0] * n[1];
                deps[4] -= 2.0 * A * n[1] * n[2];
                deps[5] -= 2.0 * A * n[2] * n[0];
                set_lane<N>(void_strain, q, lane<N>(void_strain, q) + A);
            }
        }
        x = softening ? x_new : x;
    }

    // Elastic predictor of the deviator.
    // The shared records where the loop has read them (its increments are the records' before
    // any opening).
    Real read_stress[6], read_deps[6], s[6];
    const Real* stress = share.stress;
    if (stress == nullptr) {
        records_load<N, 6>(a.stress, read_stress);
        stress = read_stress;
    }
    const Real* deps = share.increments;
    if (deps == nullptr || opened) {
        records_load<N, 6>(a.deps, read_deps);
        deps = read_deps;
    }
    const Real mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const Real em = (deps[0] + deps[1] + deps[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean + 2.0 * G * (deps[i] - em);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }

    Real g = splat(1.0);
    if (slot(P, kThermalExponent) != 0.0)
        for (int q = 0; q < N; ++q)
            set_lane<N>(g, q, thermal_factor(P, lane<N>(T, q), 0.9999));
    Real H = g;
    if (lanes_any_in<N, Where>(softening)) H = softening ? g * (1.0 + (slot(P, kS1) - 1.0) * x) : g;
    if (xi != 0.0)
        for (int i = 0; i < 6; ++i)
            s[i] -= H * alpha[i];

    Real sigma_y = H * R;
    const auto spent = ep > slot(P, kStrainLimit);
    if (lanes_any_in<N, Where>(spent)) {
        sigma_y = spent ? splat(kUnset) : sigma_y;
        damage = spent ? lanes_fmax<N>(damage, splat(1.0)) : damage;
    }
    const Real pressure = K * (void_strain - head[mh::kVolumeOffset - 1] - l);

    // vm_yield_check
    Real q_eq = lanes_sqrt<N, Where>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    const auto yielded = q_eq > 1.00001 * sigma_y;
    // Where no lane softens, is spent or yields and no damage step follows, the history words
    // besides the flow stress keep what was read: the writes that would put the same bits back
    // are left out.
    const bool quiet =
        !lanes_any_in<N, Where>(softening | spent | yielded) && sw.damage_type == 0;
    // The back-stress measure is only handed back, or set where a lane yields: at four lanes
    // and more, read only where the words are written back. Nothing before here writes it.
    Real back_measure = N >= 4 && quiet ? splat(0.0) : hist(mh::kBackMeasure);
    Real dep = splat(0.0), hardening = splat(0.0);
    if (lanes_any_in<N, Where>(yielded)) {
        const Real dep_trial = (q_eq - sigma_y) / (3.0 * G);
        // The curve and its context, lane after lane: a function curve reads the context the
        // lane's own values have just set.
        Real sigma_y_end = splat(0.0);
        // The context's damage of every lane at once (std::fmin's value, without its call).
        const Real capped = lanes_fmin<N>(damage, splat(1.0));
        if (sw.pairs.f != 0) {
            // A plain table reads no context: lane after lane as the evaluator interpolates,
            // and the context and the curve's record left as the last yielding lane leaves
            // them.
            int last = -1;
            double last_y = 0.0, last_slope = 0.0;
            for (int q = 0; q < N; ++q) {
                if (!lane_on<N>(yielded, q)) continue;
                const double ep_q = lane<N>(ep, q), trial = lane<N>(dep_trial, q);
                double slope;
                const double sigma_c = curve_pairs_value(sw.pairs, ep_q + trial, slope);
                set_lane<N>(hardening, q, (sigma_c - lane<N>(R, q)) / trial);
                set_lane<N>(sigma_y_end, q, sigma_c * lane<N>(H, q));
                set_lane<N>(back_measure, q, 0.0);
                last = q;
                last_y = sigma_c;
                last_slope = slope;
            }
            yield_context_capped(lane<N>(pressure, last),
                                 lane<N>(ep, last) + lane<N>(dep_trial, last), h[last],
                                 lane<N>(capped, last));
            curve_pairs_record(sw.pairs, last_y, last_slope);
        } else {
            for (int q = 0; q < N; ++q) {
                if (!lane_on<N>(yielded, q)) continue;
                const double ep_q = lane<N>(ep, q), trial = lane<N>(dep_trial, q);
                const double R_q = lane<N>(R, q), H_q = lane<N>(H, q);
                yield_context_capped(lane<N>(pressure, q), ep_q + trial, h[q], lane<N>(capped, q));
                double hard = 0.0, end = 0.0, measure_back = 0.0;
                if (xi != 0.0) {
                    double qp[6], alpha_q[6];
                    for (int i = 0; i < 6; ++i) {
                        alpha_q[i] = lane<N>(alpha[i], q);
                        qp[i] = lane<N>(s[i], q) * (R_q / lane<N>(q_eq, q)) + alpha_q[i];
                    }
                    hard = RunCurve{}.inverse(curve, sym3_von_mises(qp), 0.001,
                                              kContextPlasticStrain, h[q][mh::kCurveStrain - 1]);
                    measure_back = sym3_von_mises(alpha_q);
                    end = hard * H_q * trial + lane<N>(sigma_y, q);
                } else {
                    const double sigma_c = RunCurve{}(curve, ep_q + trial);
                    hard = (sigma_c - R_q) / trial;
                    end = sigma_c * H_q;
                }
                set_lane<N>(hardening, q, hard);
                set_lane<N>(sigma_y_end, q, end);
                set_lane<N>(back_measure, q, measure_back);
            }
        }
        const double C = slot(P, kRateExponent);
        if (C == 0.0 || dt <= kSmallStep) {
            // radial_return
            const Real f = q_eq - sigma_y;
            const Real d = lanes_fmax<N>((sigma_y_end - sigma_y) + f, 0.5 * f);
            const Real ratio = f / d;
            dep = yielded ? dep_trial * ratio : dep;
            ep = yielded ? ep + dep : ep;
            const Real k = (q_eq - ratio * f) / q_eq;
            for (int i = 0; i < 6; ++i)
                s[i] = yielded ? s[i] * k : s[i];
            q_eq = yielded ? q_eq * k : q_eq;
            const Real flow_rate = dt > 0.0 ? dep / dt : splat(0.0);
            rate = yielded ? flow_rate : rate;
        } else {
            // The rate return's bisection calls the library's power at every pass.
            for (int q = 0; q < N; ++q) {
                if (!lane_on<N>(yielded, q)) continue;
                double s_q[6];
                for (int i = 0; i < 6; ++i)
                    s_q[i] = lane<N>(s[i], q);
                double q_q = lane<N>(q_eq, q), ep_q = lane<N>(ep, q), dep_q = 0.0;
                double rate_q = lane<N>(rate, q);
                plastic_return_rate(G, lane<N>(sigma_y, q), lane<N>(sigma_y_end, q), q_q, s_q,
                                    ep_q, dep_q, C, slot(P, kRate0), slot(P, kMu), dt, rate_q);
                for (int i = 0; i < 6; ++i)
                    set_lane<N>(s[i], q, s_q[i]);
                set_lane<N>(q_eq, q, q_q);
                set_lane<N>(ep, q, ep_q);
                set_lane<N>(dep, q, dep_q);
                set_lane<N>(rate, q, rate_q);
            }
        }
    }

    const auto flowing = dep > 0.0;
    if (lanes_any_in<N, Where>(flowing)) {
        R = flowing ? R + dep * (1.0 - xi) * hardening : R;
        const Real q_new = lanes_sqrt<N, Where>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                                                3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
        // After full softening the relative stress vanishes and gives the back stress no
        // direction to move in.
        if (xi != 0.0) {
            const auto moves = flowing & (q_new != 0.0);
            const Real f = xi * hardening * dep / q_new;
            for (int q = 0; q < N; ++q)
                if (lane_on<N>(moves, q))
                    for (int i = 0; i < 6; ++i)
                        h[q][mh::kBackStress - 1 + i] =
                            lane<N>(alpha[i], q) + lane<N>(f, q) * lane<N>(s[i], q);
        }
        if (const double cp = slot(P, kHeatCapacity); cp != 0.0) {
            const Real heated =
                T + q_new * slot(P, kWorkFraction) * dep / (cp * slot(P, kDensity));
            T = flowing ? heated : T;
        }
    }
    if (xi != 0.0)
        for (int i = 0; i < 6; ++i)
            s[i] += H * alpha[i];

    // The damage step, lane after lane, on the lane's own deviator and values.
    const std::int32_t damage_type = sw.damage_type;
    const std::int32_t failure_type = sw.failure_type;
    if (damage_type != 0) {
        const DamageByType damage_step{damage_type};
        for (int q = 0; q < N; ++q) {
            double damage_q = lane<N>(damage, q);
            if (!(damage_q < 1.0 || failure_type > 1)) continue;
            double s_q[6];
            for (int i = 0; i < 6; ++i)
                s_q[i] = lane<N>(s[i], q);
            double sigma_eq = sym3_von_mises(s_q);
            const std::int32_t flag =
                failure_type < 2 ? nearest(h[q][mh::kDamageFlag - 1]) : 0;
            const double p_damage = h[q][mh::kDamagePressure - 1] != 0.0
                                        ? h[q][mh::kDamagePressure - 1]
                                        : lane<N>(pressure, q);
            double damage2_q = lane<N>(damage2, q), rate_q = lane<N>(rate, q);
            const double ep_q = lane<N>(ep, q), dep_q = lane<N>(dep, q);
            const double T_q = lane<N>(T, q), l_q = lane<N>(l, q);
            damage_step(failure_type, P + kSlotDamageReferences - 1,
                        P + kSlotDamageParameters - 1, damage_q, damage2_q, s_q, sigma_eq,
                        p_damage, a.strain + 6 * q, ep_q, dep_q, rate_q, T_q, l_q,
                        h[q] + mh::kDirection - 1, flag, a.volume[q]);
            set_lane<N>(damage, q, damage_q);
            set_lane<N>(damage2, q, damage2_q);
            set_lane<N>(rate, q, rate_q);
        }
    }
    if (failure_type == 0 || failure_type == 1 || failure_type == 6) {
        const auto dead = damage >= 1.0;
        if (lanes_any_in<N, Where>(dead)) {
            for (int i = 0; i < 6; ++i)
                s[i] = dead ? splat(0.0) : s[i];
            if (failure_type == 1)
                for (int q = 0; q < N; ++q)
                    if (lane_on<N>(dead, q)) ++*a.failed[q];
        }
    }
    for (int c = 0; c < 3; ++c)
        s[c] = s[c] - pressure;
    records_store<N, 6>(a.stress, s);
    share.held.template operator()<N>(s, deps);

    if (quiet) {
        // Elastic points wait on memory where yielding ones compute: after a quiet group, the
        // records ahead.
        if constexpr (N >= 4) prefetch_later_points<N>(h);
        // The flow stress of an elastic point mostly keeps its bits, and a store of the same
        // bits still costs the line's write-back: at four lanes and more, only the lanes whose
        // bits change are stored (at two, the test and the lane moves cost more than it saves).
        const Real flow = H * R;
        if constexpr (N < 4) {
            put(mh::kFlowStress, flow);
        } else {
            const auto changed = reinterpret_cast<LaneBits<N>>(flow) !=
                                 reinterpret_cast<LaneBits<N>>(head[mh::kFlowStress - 1]);
            if (lanes_any_in<N, Where>(changed))
                for (int q = 0; q < N; ++q)
                    if (lane_on<N>(changed, q)) h[q][mh::kFlowStress - 1] = lane<N>(flow, q);
        }
        return;
    }
    head[mh::kPlasticStrain - 1] = ep;
    head[mh::kTemperature - 1] = T;
    head[mh::kDamage - 1] = damage;
    head[mh::kDamage2 - 1] = damage2;
    head[mh::kRadius - 1] = R;
    head[mh::kRate - 1] = rate;
    head[mh::kFlowStress - 1] = H * R;
    rows_store4<N>(h, 0, head);
    rows_store4<N>(h, 4, head + 4);
    put(mh::kBackMeasure, back_measure);
    tail[0] = void_strain;
    tail[1] = x;
    rows_store2<N>(h, mh::kVoidStrain - 1, tail);
}

} // namespace tervane::metal_body

#pragma GCC diagnostic pop
