/*
 * Integrates a metal whose elastic constants, flow stress, damage and state variables can all be
 * user functions of the point's current state. Those functions take their arguments from the
 * shared eval_context array, so the update first publishes the state left by the previous cycle
 * and refreshes some entries while it iterates. It forms a trial stress from stored elastic
 * strains, scales the deviator back until it meets the flow stress, then accumulates damage and
 * stores the state for the next cycle. Set-up must run before this, since it supplies a default
 * exponent, the initial state variables and the element length.
 */
#include "materials/mat_zenno.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/slot_integer.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace hz = zenno_history;

enum ZennoSlot : int {
    kDensity = 1,
    kE = 2,
    kNu = 3,
    kFlow = 7,           // 7..10
    kDamageF = 11,       // 11..14
    kStateFunction = 15, // 15..22
    kStateType = 23,     // 23..30
    kBeta = 31,
    kEvolMin = 32,
    kEvolMax = 33,
    kExponent = 34,
    kErodeDmg2 = 35,
    kErodeDmg3 = 36,
    kDamageHistory = 37,
    kPrincipalFollow = 38,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kThermalStrainCurve = 77,
    kHeatCapacityCurve = 78,
};

// The function context the model publishes: the evaluator's element of each name.
enum ZennoContext : int {
    // These indices address eval_context. The first seven follow the evaluator's own constants,
    // while the numbers below are fixed here and must agree with the evaluator's names. hist(1) to
    // hist(8) occupy 221..228, clear of the invariants from 232 on.
    kCxPressure = kContextPressure,
    kCxPlasticStrain = kContextPlasticStrain,
    kCxTimeStep = kContextTimeStep,
    kCxTime = kContextTime,
    kCxTemperature = kContextTemperature,
    kCxRate = kContextStrainRate,
    kCxDamage = kContextDamage,
    kCxPlasticVolume = 202, // "epsv"
    kCxEffective = 211,     // "sig_eff"
    kCxHist = 220,          // + k: "hist(k)"
    kCxI1 = 232,
    kCxJ2 = 233,
    kCxJ3 = 234,
    kCxSig1 = 235, // 235..237
    kCxLength = 239,
    kCxLode = 240,
    kCxTriax = 241,
};

// The return may stop at this cap without converging; it then goes on with the values of the last
// pass and raises no error.
constexpr std::int32_t kReturnPasses = 100;
// Relative to the largest of the scaled stress, the flow stress and the trial stress.
constexpr double kReturnTolerance = 1.0e-5;
constexpr double kTiny = 1.0e-20;
// Lower bound of the failure strain that divides the plastic increment, so a damage function
// returning zero or less cannot cause a division by zero or negative damage.
constexpr double kDamageStrainFloor = 1.0e-9;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return slot_integer(x);
}

// The function number of slot k lies 100 slots higher: flow factor 7 has its function in slot 107.
// Zero means no function, and the caller falls back on the slot's value.
std::int32_t function_of(const double* P, int k) {
    return nearest(P[100 + k - 1]);
}

// A factor: its function when given, else the slot value with 0 read as 1.
double factor(const double* P, int k) {
    const std::int32_t f = function_of(P, k);
    if (f != 0) return function_value_disc(f);
    const double v = slot(P, k);
    return v != 0.0 ? v : 1.0;
}

// The flow stress, a product of four factors: the plain factors are read once per point and
// only the function factors are evaluated again at each use.
struct FlowProduct {
    // When plain is true, value[0] holds the whole product and the other entries are no longer
    // used.
    double value[4];
    std::int32_t function[4];
    bool plain = true;

    FlowProduct(const double* P, int first) {
        for (int i = 0; i < 4; ++i) {
            function[i] = function_of(P, first + i);
            const double v = slot(P, first + i);
            // An unset factor counts as 1 and drops out: 300, 0, 1.2, 0 gives 360. With none of
            // the four set the flow stress is 1.
            value[i] = v != 0.0 ? v : 1.0;
            plain = plain && function[i] == 0;
        }
        if (plain) value[0] = value[0] * value[1] * value[2] * value[3];
    }
    // Functions read eval_context at the moment of the call, so pressure, strain and rate must be
    // published before each use.
    double operator()() const {
        if (plain) return value[0];
        double f[4];
        for (int i = 0; i < 4; ++i)
            f[i] = function[i] != 0 ? function_value_disc(function[i]) : value[i];
        return f[0] * f[1] * f[2] * f[3];
    }
};

// Unlike factor, a zero slot stays zero here, so E needs either a value or a function.
double elastic_value(const double* P, int k) {
    const std::int32_t f = function_of(P, k);
    return f != 0 ? function_value_disc(f) : slot(P, k);
}

// Deviatoric principal values, largest first.
void sorted_principal(const double* s, double* v) {
    // The library returns largest, smallest, middle; the last two are swapped to give a descending
    // order.
    double l[3];
    sym3_principal_values(s, l); // largest, smallest, middle
    v[0] = l[0];
    v[1] = l[2];
    v[2] = l[1];
}

// Equivalent stress of Hosford type from principal differences. Deviatoric values 200, -100, -100
// give differences 300, 0, 300 and a result of 300 for m = 2 and for other positive m. It is
// proportional to v, so scaling the deviator by r scales the result by r; the return relies on
// this. m must not be zero.
double hosford(const double* v, std::int32_t m) {
    const double a = std::abs(v[0] - v[1]), b = std::abs(v[1] - v[2]), c = std::abs(v[2] - v[0]);
    if (m == 2) return std::sqrt(0.5 * (a * a + b * b + c * c)); // von Mises, without pow
    return std::pow(0.5 * (std::pow(a, m) + std::pow(b, m) + std::pow(c, m)), 1.0 / m);
}

// "sig1".."sig3", "I1", "J2", "J3" of deviatoric principal values v (scaled by r) and p.
void publish_principal(const double* v, double r, double p) {
    // Pressure is positive in compression, hence the minus sign. J2 and J3 come from the deviator
    // alone and scale with r squared and r cubed.
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        eval_context[kCxSig1 + i] = r * v[i] - p;
        sum += r * v[i] - p;
    }
    eval_context[kCxI1] = sum;
    eval_context[kCxJ2] = r * r * 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    eval_context[kCxJ3] = r * r * r * v[0] * v[1] * v[2];
}

// Uniaxial tension of 300 has J3 = 2e6 and p = -100, giving a Lode value of 13.5 * 2e6 / 2.7e7 = 1
// and a triaxiality of 1/3. The floors prevent division by zero at an unstressed point, and the
// clamp keeps the Lode value in -1..1.
void publish_shape(double sig_eff, double J3, double p) {
    const double lode = 13.5 * J3 / std::max(sig_eff * sig_eff * sig_eff, kTiny);
    eval_context[kCxLode] = std::clamp(lode, -1.0, 1.0);
    eval_context[kCxTriax] = -p / std::max(sig_eff, kTiny);
}

// The use of a damage value by its erode switch: 0 capped at 1; 1 capped and failing the
// point; any other value feeding the crack damage.
void use_damage(double& d, std::int32_t erode, double& failing, double& crack) {
    if (erode == 0 || erode == 1) {
        d = std::min(d, 1.0);
        if (erode == 1) failing = std::max(failing, d);
    } else {
        crack = std::max(crack, d);
    }
}

const double kNoDirection[9] = {};
const std::int32_t kNoSwitch = 0;
const double kNoVolume = 0.0;

} // namespace

// The old stress serves just to publish a pressure. The new stress is rebuilt from the stored
// elastic strain and the total volume strain, so a change of E or nu acts on the whole elastic
// state and not merely on the increment.
void mat_zenno_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, const double* P, std::int32_t& failed_points, double& bulk) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
    double T = h[hz::kTemperature];

    // The context from the state the previous cycle left.
    const double p_old = -(stress[0] + stress[1] + stress[2]) / 3.0;
    eval_context[kCxPressure] = p_old;
    eval_context[kCxPlasticStrain] = h[hz::kPlasticStrain];
    eval_context[kCxTimeStep] = dt;
    eval_context[kCxTime] = time_data[kCurrentTime];
    eval_context[kCxTemperature] = T;
    eval_context[kCxRate] = h[hz::kPlasticRate];
    eval_context[kCxDamage] = h[hz::kDamageOut];
    // History counts plastic expansion as positive, while the functions see compaction as
    // positive.
    eval_context[kCxPlasticVolume] = -h[hz::kPlasticVolume];
    eval_context[kCxEffective] = h[hz::kEquivalentStress];
    for (int k = 1; k <= 8; ++k)
        eval_context[kCxHist + k] = h[hz::kState + k - 1];
    // The stored principal values were already scaled by the last return, hence the factor 1.
    publish_principal(h + hz::kPrincipal, 1.0, p_old);
    eval_context[kCxLength] = h[hz::kLength];
    // Must follow publish_principal, which has just written the J3 read here.
    publish_shape(h[hz::kEquivalentStress], eval_context[kCxJ3], p_old);

    // Evaluated after the context is complete, since both constants may depend on temperature,
    // pressure or damage.
    const double E = elastic_value(P, kE);
    const double nu = elastic_value(P, kNu);
    const std::int32_t c_curve = nearest(slot(P, kHeatCapacityCurve));
    const double c = c_curve != 0 ? curve_value(c_curve, T) : slot(P, kHeatCapacity);
    const double K = E / (3.0 - 6.0 * nu);
    const double G = E / (2.0 + 2.0 * nu);
    // Raised and never lowered, so a larger bulk modulus passed in by the caller survives.
    bulk = std::max(bulk, K);

    const double T0 = slot(P, kTref);
    const std::int32_t th_curve = nearest(slot(P, kThermalStrainCurve));
    // The curve holds linear strain, so its difference is tripled to a volume strain; the constant
    // coefficient is used as volumetric already. A coefficient of 3.6e-5 and 100 degrees of
    // heating give th = -0.0036, which raises the pressure.
    const double th = th_curve != 0 ? 3.0 * (curve_value(th_curve, T0) - curve_value(th_curve, T))
                                    : slot(P, kExpansion) * (T0 - T);
    const double ev = strain[0] + strain[1] + strain[2] + th;
    // With K = 100000, no plastic volume and ev = -0.001 the trial pressure is 100, positive in
    // compression.
    const double p_trial = K * (h[hz::kPlasticVolume] - ev);

    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = 2.0 * G * (h[hz::kElasticStrain + i] + strain_increment[i] - mean_e);
        // Shear increments are engineering strains and the stored elastic strains are tensor
        // components, hence the half.
        s[i + 3] = 2.0 * G * (h[hz::kElasticStrain + 3 + i] + 0.5 * strain_increment[i + 3]);
    }

    // Type 2 integrates the function as a rate, so 50 over a step of 0.001 adds 0.05; type 0
    // overwrites the variable; other types leave it alone. The hist(k) entries of the context are
    // not refreshed, so these functions and the flow stress below see the values from the start of
    // the cycle, whatever the order of k.
    for (int k = 1; k <= 8; ++k) {
        const std::int32_t f = function_of(P, kStateFunction + k - 1);
        if (f == 0) continue;
        const std::int32_t type = nearest(slot(P, kStateType + k - 1));
        if (type == 2)
            h[hz::kState + k - 1] += function_value_disc(f) * dt;
        else if (type == 0)
            h[hz::kState + k - 1] = function_value_disc(f);
    }

    const FlowProduct flow_stress(P, kFlow);
    double sigma_y = flow_stress();
    const double beta = slot(P, kBeta);
    double delta = 0.0, dsigma = 0.0;
    if (beta > 0.0) {
        // The pressure sensitivity of the flow stress, by a forward difference.
        delta = 0.001 * std::max(sigma_y, std::abs(p_trial));
        eval_context[kCxPressure] = p_trial + delta;
        dsigma = flow_stress() - sigma_y;
    }
    sigma_y = std::max(sigma_y, 0.0);

    // Set-up has replaced a zero exponent by 2, so hosford does not divide by zero.
    const std::int32_t m = nearest(slot(P, kExponent));
    double v[3];
    sorted_principal(s, v);
    const double q = hosford(v, m);
    // These values describe an elastic step. They stay when the point does not yield, and the code
    // after the return then needs no separate branch.
    double r = 1.0, dp = 0.0, dv = 0.0;
    if (q > sigma_y) {
        const double ep = h[hz::kPlasticStrain], evol = h[hz::kPlasticVolume];
        const bool follow = nearest(slot(P, kPrincipalFollow)) == 1;
        double lo = 0.0, hi = 1.0, effective = q;
        for (std::int32_t pass = 0; pass < kReturnPasses; ++pass) {
            // Narrows the bracket lo..hi around the scale factor. After a pass r equals one of the
            // ends, and the next trial lies a tenth of the bracket width inside it: from 1 it goes
            // to 0.9, then to 0.81 if 0.9 was too large or to 0.91 if it was too small.
            r = 0.1 * (lo + hi) + 0.8 * r;
            // Radial return: the stress removed, divided by 3G. With q = 400, G = 80000 and r =
            // 0.9 the plastic increment is 40 / 240000 = 1.67e-4.
            dp = (1.0 - r) * q / (3.0 * G);
            dv = 0.0;
            if (beta > 0.0) {
                // Delta is zero when flow stress and trial pressure both vanish, and the division
                // is then skipped.
                double a = delta != 0.0 ? 3.0 * G * dsigma / (delta * K) : 0.0;
                if (p_trial > 0.0) a = std::min(a, sigma_y / p_trial);
                dv = dp * beta * a;
                // Under compression a negative volume increment may lower the pressure by at most
                // a tenth of its trial value.
                if (p_trial > 0.0 && dv < 0.0) dv = std::max(dv, -0.1 * p_trial / K);
                // Applied last, so the total plastic volume strain ends within evol_min..evol_max
                // even against the limits above. With 0.02 stored and a maximum of 0.03, dv is at
                // most 0.01. The clamp requires evol_min <= evol_max; with both at zero a point
                // without plastic volume gets none.
                dv = std::clamp(dv, slot(P, kEvolMin) - evol, slot(P, kEvolMax) - evol);
            }
            const double p = p_trial + K * dv;
            eval_context[kCxRate] = dt > 0.0 ? dp / dt : 0.0;
            eval_context[kCxPressure] = p;
            eval_context[kCxPlasticStrain] = ep + dp;
            eval_context[kCxPlasticVolume] = -evol - dv;
            // The effective stress lags one pass behind, starting from the trial value q.
            eval_context[kCxEffective] = effective;
            // Without this switch the principal stresses and invariants seen by the functions stay
            // those of the previous cycle during the iteration. The Lode value and triaxiality do
            // so in either case.
            if (follow) publish_principal(v, r, p_trial);
            const double flow = flow_stress();
            effective = r * q;
            // Only the sign of the mismatch and whether it is within the tolerance matter:
            // outside twice the tolerance the numerator settles both, which keeps the
            // division out of the chain from one pass to the next.
            const double mismatch = r * q - flow, scale = std::max({r * q, flow, q});
            // A positive mismatch means the scaled stress still exceeds the flow stress, so r
            // becomes the upper end; a negative one makes it the lower end.
            if (std::abs(mismatch) > 2.0 * kReturnTolerance * scale) {
                if (mismatch < 0.0)
                    lo = r;
                else
                    hi = r;
                continue;
            }
            const double e = mismatch / scale;
            if (e <= 0.0)
                lo = r;
            else
                hi = r;
            // Leaving here keeps r, dp and dv from the same pass, so stress, plastic strain and
            // volume stay consistent.
            if (std::abs(e) <= kReturnTolerance) break;
        }
        for (double& x : s)
            x *= r;
        // Adiabatic heating by the plastic work of the step: dp = 0.01 at a stress of 400 with a
        // work fraction of 0.9 and c times density of 3.6 warms the point by 1 degree. A heat
        // capacity of zero turns it off. The functions see the new temperature from the next cycle
        // on.
        if (c > 0.0) T += dp * slot(P, kWorkFraction) * r * q / (c * slot(P, kDensity));
    }
    const double p = p_trial + K * dv;
    h[hz::kPlasticVolume] += dv;
    h[hz::kPlasticStrain] += dp;
    double rate = dt > 0.0 ? dp / dt : 0.0;
    h[hz::kPlasticRate] = rate;
    h[hz::kEquivalentStress] = r * q;

    double failing = 0.0, crack = 0.0;
    // A reference into the history, so the evaluator and the caps below change the stored damage
    // directly.
    double& D = h[hz::kDamage];
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    // Once damage has reached 1 it is no longer evaluated, except for failure types of 2 and
    // above.
    if (damage_type != 0 && (D < 1.0 || failure_type >= 2)) {
        // A copy, so the stored equivalent stress does not depend on what the evaluator does with
        // its argument.
        double qd = h[hz::kEquivalentStress];
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, D, h[hz::kFunctionDamage], s, qd, p, strain,
                      h[hz::kPlasticStrain], dp, rate, T, ev, kNoDirection, kNoSwitch, kNoVolume);
        // Failure types from 2 up feed the crack damage and are not capped here. Lower types are
        // capped at 1, and type 1 can also fail the point.
        if (failure_type >= 2) {
            crack = std::max(crack, std::max(D, 0.0));
        } else {
            D = std::min(D, 1.0);
            if (failure_type == 1) failing = std::max(failing, D);
        }
    }
    // Needs plastic flow and a first damage function; the other three factors default to 1. Since
    // dp > 0 implies that the return has run, the functions see the pressure, rate and plastic
    // strain of its last pass.
    if (dp > 0.0 && function_of(P, kDamageF) != 0) {
        const double ef =
            std::max(function_value_disc(function_of(P, kDamageF)) * factor(P, kDamageF + 1) *
                         factor(P, kDamageF + 2) * factor(P, kDamageF + 3),
                     kDamageStrainFloor);
        // Linear accumulation: a plastic increment of 0.01 against a failure strain of 0.5 adds
        // 0.02.
        h[hz::kFunctionDamage] += dp / ef;
        use_damage(h[hz::kFunctionDamage], nearest(slot(P, kErodeDmg2)), failing, crack);
    }
    // Set-up refuses numbers outside 0..30.
    const std::int32_t chosen = nearest(slot(P, kDamageHistory));
    // Zero switches this damage off, and the range test keeps the read inside the history.
    if (chosen >= 1 && chosen <= hz::kCount) {
        // A running maximum: values 0.4, 0.7, 0.5 leave 0.7. Entries written further down, such as
        // temperature and crack damage, still hold the previous cycle's value here.
        h[hz::kHistoryDamage] = std::max(h[hz::kHistoryDamage], h[chosen]);
        use_damage(h[hz::kHistoryDamage], nearest(slot(P, kErodeDmg3)), failing, crack);
    }
    // The largest failing damage decides, so a point that meets several criteria at once is
    // counted once in this call.
    if (failing >= 1.0) ++failed_points;
    // The functions read this maximum as the damage in the next cycle.
    h[hz::kDamageOut] = std::max({h[hz::kDamage], h[hz::kFunctionDamage], h[hz::kHistoryDamage]});
    h[hz::kCrackDamage] = crack;

    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - p;
        stress[i + 3] = s[i + 3];
    }
    // The return scales the deviator by r >= 0, and its principal values with it.
    for (int i = 0; i < 3; ++i)
        h[hz::kPrincipal + i] = r * v[i];
    // Stored as strain with the current G; the next cycle multiplies by its own 2G, which may
    // differ. G must not be zero.
    for (int i = 0; i < 6; ++i)
        h[hz::kElasticStrain + i] = s[i] / (2.0 * G);
    h[hz::kTemperature] = T;
}

void mat_zenno_init(double* P, double* history, const double* coords, double element_volume,
                    double& G, double& K) {
    double* h = history - 1;
    // Writes the default into the block itself, so an unset exponent means von Mises from here on.
    if (nearest(slot(P, kExponent)) == 0) P[kExponent - 1] = 2.0;
    // The starting functions may depend on damage, position and state variables, so these entries
    // are published before the first evaluation.
    eval_context[kCxDamage] = 0.0;
    for (int i = 0; i < 3; ++i)
        eval_context[kContextPoint + i] = coords[i];
    for (int k = 1; k <= 8; ++k)
        eval_context[kCxHist + k] = h[hz::kState + k - 1];
    for (int k = 1; k <= 8; ++k) {
        // A variable that already has a nonzero value keeps it, and the function supplies the
        // start value otherwise.
        const std::int32_t f = function_of(P, kStateFunction + k - 1);
        if (f == 0) continue;
        // Each point evaluates anew at its own coordinates.
        if (h[hz::kState + k - 1] == 0.0) h[hz::kState + k - 1] = function_eval_value(f, 2);
        // A function whose ordinate is of kind 1 is switched to type 2, which the update
        // integrates over time. The index is slot kStateType + k - 1, counted from zero.
        if (curve_ordinate_kind(f) == 1) P[kStateType + k - 2] = 2.0;
    }
    // The edge of a cube of equal volume, so a volume of 8 gives a length of 2. The update
    // publishes it to the functions each cycle.
    h[hz::kLength] = std::cbrt(element_volume);
    // Functions of E and nu are read here as curves at abscissa 0, unlike in the update, where
    // they are evaluated from the context.
    const std::int32_t fe = function_of(P, kE), fn = function_of(P, kNu);
    const double E = fe != 0 ? curve_value(fe, 0.0) : slot(P, kE);
    const double nu = fn != 0 ? curve_value(fn, 0.0) : slot(P, kNu);
    G = E / (2.0 + 2.0 * nu);
    K = E / (3.0 - 6.0 * nu);
}

namespace {

void zenno_init(InitPoint& c) {
    double xyz[3] = {0.0, 0.0, 0.0};
    ip_coord_(c.e, c.t, c.p, xyz);
    mat_zenno_init(c.P, c.H, xyz, element_volume(c.e, c.t), c.o[0], c.o[1]);
}

// The K word is requested because the update raises the bulk modulus through a.K.
constexpr DispatchFlags kZennoDispatch{.failure = Failure::Count, .words = kWordK};

void zenno_group(const FamilyView& v, const GroupCall& g) {
    update_group<kZennoDispatch>(v, g, [](PointArgs& a) {
        mat_zenno_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kZennoLines[] = {
    R(64, 1, "Density"),
    FcnId(64, 2, "Young's modulus (function)"), Value(64, 2, "Young's modulus"),
    FcnId(64, 3, "Poisson's ratio (function)"), Value(64, 3, "Poisson's ratio"),
    Fcn(64, 7, "Flow stress function 1"), Fcn(64, 8, "Flow stress function 2"),
    Fcn(64, 9, "Flow stress function 3"), Fcn(64, 10, "Flow stress function 4"),
    Fcn(64, 11, "Damage function 1"), Fcn(64, 12, "Damage function 2"),
    Fcn(64, 13, "Damage function 3"), Fcn(64, 14, "Damage function 4"),
    Fcn(64, 15, "State variable function 1"), Fcn(64, 16, "State variable function 2"),
    Fcn(64, 17, "State variable function 3"), Fcn(64, 18, "State variable function 4"),
    Fcn(64, 19, "State variable function 5"), Fcn(64, 20, "State variable function 6"),
    Fcn(64, 21, "State variable function 7"), Fcn(64, 22, "State variable function 8"),
    Near(64, 23, "State variable type 1"), Near(64, 24, "State variable type 2"),
    Near(64, 25, "State variable type 3"), Near(64, 26, "State variable type 4"),
    Near(64, 27, "State variable type 5"), Near(64, 28, "State variable type 6"),
    Near(64, 29, "State variable type 7"), Near(64, 30, "State variable type 8"),
    R(64, 31, "beta"), R(64, 32, "evol_min"), R(64, 33, "evol_max"), Near(64, 34, "m"),
    Near(64, 35, "erode_dmg2"), Near(64, 36, "erode_dmg3"), Near(64, 37, "dmg3_his"),
};
// The third number of each row is the slot that function_of reads, 100 above the second; the two
// must change together.
constexpr CurveReference kZennoReferences[] = {
    F(64, 2, 102, match, 1, 3, T_ | Z_), F(64, 3, 103, match, 1, 4, T_ | Z_),
    F(64, 7, 107, match, 2, 1, T_ | Z_), F(64, 8, 108, match, 2, 2, T_ | Z_),
    F(64, 9, 109, match, 2, 3, T_ | Z_), F(64, 10, 110, match, 2, 4, T_ | Z_),
    F(64, 11, 111, match, 2, 5, T_ | Z_), F(64, 12, 112, match, 2, 6, T_ | Z_),
    F(64, 13, 113, match, 2, 7, T_ | Z_), F(64, 14, 114, match, 2, 8, T_ | Z_),
    F(64, 15, 115, match, 3, 1, T_ | Z_), F(64, 16, 116, match, 3, 2, T_ | Z_),
    F(64, 17, 117, match, 3, 3, T_ | Z_), F(64, 18, 118, match, 3, 4, T_ | Z_),
    F(64, 19, 119, match, 3, 5, T_ | Z_), F(64, 20, 120, match, 3, 6, T_ | Z_),
    F(64, 21, 121, match, 3, 7, T_ | Z_), F(64, 22, 122, match, 3, 8, T_ | Z_),
};
constexpr HistoryChannel kZennoChannels[] = {
    {64, 1, 9}, {64, 3, 10}, {64, 4, 14}, {64, 28, 15}, {64, 65, 16}, {64, 79, 1}, {64, 80, 2},
    {64, 81, 3}, {64, 82, 4}, {64, 83, 5}, {64, 84, 6}, {64, 85, 7}, {64, 86, 8}, {64, 87, 12},
};
// clang-format on

} // namespace

// The damage override names the maximum of the three damage measures, while the plain damage entry
// is the evaluator's own variable.
constinit const MaterialDescriptor mat_zenno_model{
    .facts = {.type = 64,
              .command = "MAT_ZENNO",
              .words = "FUNCTION_HYPO ZENNO",
              .history = {.count = hz::kCount,
                          .damage = hz::kDamage,
                          .damage_override = hz::kDamageOut,
                          .crack_damage = hz::kCrackDamage,
                          .increment_1 = hz::kDamage,
                          .increment_2 = hz::kFunctionDamage,
                          .plastic_strain = hz::kPlasticStrain,
                          .temperature = hz::kTemperature}},
    .type_name = "Zenno",
    .block = kZennoLines,
    .references = kZennoReferences,
    .channels = kZennoChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .after_echo = standin_steps::zenno_after_echo,
                   .sanity = {.checked = false}},
    .init = {.routine = zenno_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kZennoDispatch,
    .update = zenno_group,
};

} // namespace tervane
