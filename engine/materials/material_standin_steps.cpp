/*
 * Turns the input slots of a material into the elastic constants, failure settings and derived
 * values held in its MaterialWork, working on that block in place. The steps are grouped by stage:
 * elastic constants, moduli, failure settings, curve references, before the echo and after it.
 * Failure settings are gathered in slots 80 to 86. Order matters because several steps replace a
 * slot with a different quantity that later steps then read. Some steps also set run-wide
 * switches, which affect more than the one material.
 */
#include "materials/material_standin_steps.hpp"

#include "core/attn_log.hpp"
#include "core/messages.hpp"
#include "core/run_state.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::standin_steps {

namespace {

constexpr std::int32_t kPhelInconsistent = 205;
constexpr std::int32_t kP0TooSmall = 190;
constexpr std::int32_t kFtFc = 224;
constexpr std::int32_t kInconsistentElastic = 220;
constexpr std::int32_t kNoteTag = 15;
constexpr double kDegree = 0.017453292519943295;

// The flow-curve values the notes of the metal and forming types judge.
void yield_from_curve(MaterialWork& m) {
    const std::int32_t n = material_slot_integer(m.slot(7), false);
    m.yield = curve_value(n, 0.0);
    // Only the lower bound of the curve is kept, in m.softening; the upper bound goes to a local
    // and is dropped.
    double ymax = 0.0;
    curve_y_range_in(n, 0.0, 1.0e20, m.softening, ymax);
}

} // namespace

// Slot 2 holds the shear modulus for the callers here and is E afterwards, so a later step that
// needs G must not read it from there. For g = 30 and k = 50, nu = 90 / 360 = 0.25 and E = 60 *
// 1.25 = 75.
void from_g_k(MaterialWork& m, double g, double k) {
    m.nu = (3.0 * k - 2.0 * g) / (6.0 * k + 2.0 * g);
    m.E = 2.0 * g * (1.0 + m.nu);
    m.slot(2) = m.E;
    m.slot(3) = m.nu;
}

// ---- E and nu -------------------------------------------------------------------------------

void rigid_elastic(MaterialWork& m) {
    m.E = 1.0;
}
void orthotropic_elastic(MaterialWork& m) {
    m.nu = m.slot(5);
}
void jh_ceramic_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(20));
}
void hjc_concrete_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(22));
}
void composite_damage_elastic(MaterialWork& m) {
    m.nu = m.slot(2) * m.slot(5) / m.slot(3);
}
void multilayer_elastic(MaterialWork& m) {
    m.E = std::max({m.slot(2), m.slot(3), m.slot(7)});
    m.nu = m.slot(5);
}
void ceramic_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(15));
}
void concrete_2017_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(7));
}
void composite_elastic(MaterialWork& m) {
    m.nu = m.slot(2) * m.slot(7) / m.slot(3);
}

// ---- G and K --------------------------------------------------------------------------------

void fluid_moduli(MaterialWork& m) {
    m.K = m.slot(2);
    m.G = m.slot(7);
    m.nu = 0.0;
}
void mooney_rivlin_moduli(MaterialWork& m) {
    m.K = m.slot(2);
}
void tissue_moduli(MaterialWork& m) {
    m.K = m.slot(9);
}

// ---- Failure settings -----------------------------------------------------------------------

void orthotropic_failure(MaterialWork& m) {
    if (m.slot(15) >= 2.0) {
        m.slot(80) = 8.0;
        m.slot(81) = 3.0;
        m.slot(82) = m.slot(9);
        m.slot(83) = m.slot(17);
        m.slot(84) = m.slot(18);
        m.slot(85) = m.slot(19);
        m.damage_array_flag = 1;
    } else {
        m.slot(81) = m.slot(15);
    }
}

void jh_ceramic_failure(MaterialWork& m) {
    if (m.slot(23) > 0.0) {
        // This value lasts only until jh_ceramic_after_echo copies slot 23 over it.
        m.slot(81) = 3.0;
        m.damage_array_flag = 1;
    }
}

void hjc_concrete_failure(MaterialWork& m) {
    if (m.slot(25) == 2.0) {
        m.slot(86) = 1.0;
        if (m.slot(26) > 0.0) {
            m.slot(80) = 100.0;
            m.slot(83) = m.slot(26);
            m.slot(84) = 0.0;
            m.slot(85) = 0.0;
            fracture_energy_switch = 1;
        }
    }
}

void composite_damage_failure(MaterialWork& m) {
    if (m.slot(39) > 1.0) {
        m.slot(80) = 0.0;
        m.slot(81) = 3.0;
    }
}

void ceramic_failure(MaterialWork& m) {
    // Both defaults must be filled in before the copies below: with slots 19, 22 and 23 all zero,
    // slot 81 becomes 3 and slot 83 becomes 1.0e20.
    if (m.slot(19) == 0.0) m.slot(19) = 1.0e20;
    if (m.slot(23) == 0.0) m.slot(23) = 3.0;
    m.slot(80) = 8.0;
    m.slot(81) = m.slot(22) != 0.0 ? m.slot(22) : m.slot(23);
    m.slot(82) = m.slot(7);
    m.slot(83) = m.slot(19);
    m.slot(84) = m.slot(13);
    m.slot(85) = m.slot(14);
    m.damage_array_flag = 1;
}

void concrete_2017_failure(MaterialWork& m) {
    m.slot(81) = 3.0;
    if (m.slot(23) != 0.0) {
        m.slot(80) = 8.0;
        m.slot(83) = m.slot(23);
        m.slot(84) = 0.0;
        m.slot(85) = 0.0;
    }
}

void composite_failure(MaterialWork& m) {
    if (m.slot(35) > 1.0) {
        m.slot(80) = 0.0;
        m.slot(81) = 3.0;
    }
}

// ---- After the curve references -------------------------------------------------------------

void trip_references(MaterialWork&) {
    trip_switch = 1;
}
void hss_references(MaterialWork& m) {
    m.slot(37) = m.slot(38) = m.slot(39) = 0.0;
}

// ---- Before the echo ------------------------------------------------------------------------

// The pressure at the Hugoniot elastic limit from the polynomial equation of state.
void jh_ceramic_before_echo(MaterialWork& m) {
    // jh_ceramic_elastic has overwritten slot 2 with E, so the shear modulus comes from the input
    // values.
    const double G = m.given[2];
    const double hel = m.slot(15);
    double phel = m.slot(16);
    const double k1 = m.slot(20), k2 = m.slot(21), k3 = m.slot(22);
    // mu0 is the linear estimate of the compression at the limit. The scan runs to ten times that
    // in steps of a thousandth, about 10000 passes, and keeps the pressure with the smallest
    // stress residual. With G = 75, k1 = 150, hel = 25 and k2 = k3 = 0, mu0 is 0.1, the best mu is
    // about 0.1039 and the pressure about 15.59.
    const double mu0 = hel / (4.0 / 3.0 * G + k1);
    const double mu_max = 10.0 * mu0;
    const double step = 0.001 * mu0;
    double best_pressure = phel;
    if (mu_max > 0.0) {
        double mu = 0.0;
        double best = 1.0e20;
        do {
            mu += step;
            const double p = k1 * mu + k2 * mu * mu + k3 * mu * mu * mu;
            const double r = std::fabs(4.0 / 3.0 * G * mu / (1.0 + mu) + p - hel);
            if (r < best) best_pressure = p;
            best = std::min(best, r);
        } while (mu_max > mu);
    }
    // A zero slot 16 takes the computed pressure; a positive given value is kept but reported when
    // it is more than 5 percent off.
    if (phel == 0.0)
        phel = best_pressure;
    else if (std::fabs(best_pressure - phel) / phel > 0.05)
        msg_error(m.family(), -1, 3, 2, kPhelInconsistent, 1);
    m.slot(16) = phel;
    m.slot(28) = 1.5 * (hel - phel);
}

void hjc_concrete_before_echo(MaterialWork& m) {
    if (m.slot(20) == 0.0 && m.slot(21) == 0.0) m.slot(20) = 1.0e20;
    // Slope of the line from point (slot 17, slot 16) to point (slot 19, slot 18), whose abscissas
    // must differ: (812 - 20) / (0.1 - 0.001) = 8000.
    m.slot(27) = (m.slot(18) - m.slot(16)) / (m.slot(19) - m.slot(17));
}

void fiber_composite_before_echo(MaterialWork& m) {
    // The slot holds the result of curve_index from here on, so this step must run only once. The
    // pass through float keeps whole numbers exact up to 16777216.
    m.slot(15) = static_cast<double>(
        static_cast<float>(curve_index(material_slot_integer(m.slot(15), true), m.family())));
}

void multilayer_before_echo(MaterialWork& m) {
    // The signs are forced whichever way the user entered them: 500 and 300 become 500 and -300.
    m.slot(12) = std::fabs(m.slot(12));
    m.slot(13) = -std::fabs(m.slot(13));
}

void ceramic_before_echo(MaterialWork& m) {
    if (m.slot(12) == 0.0) m.slot(12) = 0.5 * m.slot(7);
}

void concrete_2017_before_echo(MaterialWork& m) {
    const double p0 = m.slot(9), ft = m.slot(13), fc = m.slot(14);
    if (m.slot(21) == 0.0) m.slot(21) = fc / (2.0 * p0);
    if (fc > 2.1 * p0) msg_error(m.family(), -1, 2, 3, kP0TooSmall, 1);
    // With fc = 40 and ft = 4, eta = 3 * 16 / 44 = 1.091 and slot 31 = -480 / (88 * 1.091) = -5.
    // An ft above half of fc makes eta negative and is reported.
    const double eta = 3.0 * (0.5 * fc - ft) / (ft + fc);
    if (eta < 0.0) msg_error(m.family(), -1, 2, 3, kFtFc, 1);
    m.slot(31) = -3.0 * fc * ft / (2.0 * (ft + fc) * eta);
    m.slot(32) = eta;
}

// ---- After the echo -------------------------------------------------------------------------

void metal_after_echo(MaterialWork& m) {
    if (m.slot(12) > 10.0) {
        attn_begin(kNoteTag);
        attn_add_string("note", "Unusual thermal softening parameter of material");
        attn_add_int("material_id", m.id);
        attn_add_real("m", m.slot(12));
        attn_end();
    }
    // Clears entries 201 to 219 at most, however large field_total is.
    for (std::int32_t i = 1; i <= field_total && 200 + i < 220; ++i)
        eval_context[static_cast<std::size_t>(200 + i)] = 0.0;
    const std::int32_t kind = curve_kind(material_slot_integer(m.slot(7), false));
    if (kind >= kCurveScalarFunction) gpu_element_switch = 0;
    if (kind <= kCurvePairs)
        yield_from_curve(m);
    else
        m.yield = kNoYieldStress;
}

void forming_after_echo(MaterialWork& m) {
    yield_from_curve(m);
}

void jh_ceramic_after_echo(MaterialWork& m) {
    m.slot(81) = m.slot(23);
    material_node_split_set(true, false, true);
}

void hjc_concrete_after_echo(MaterialWork& m) {
    m.slot(81) = m.slot(25);
    if (m.slot(16) / m.slot(17) > m.slot(22)) {
        attn_begin(kNoteTag);
        attn_add_string("note", "Suspicious material parameters in *MAT_HJC_CONCRETE.");
        attn_add_int("material_id", m.id);
        attn_add_real("initial_bulk_modulus", m.slot(16) / m.slot(17));
        attn_add_real("compacted_bulk_modulus", m.slot(22));
        attn_end();
    }
}

void multilayer_after_echo(MaterialWork& m) {
    // Degrees become radians in place, so a second run would scale the angles again; 45 becomes
    // 0.7854.
    for (std::int32_t s = 16; s <= 22; ++s)
        m.slot(s) *= kDegree;
    m.slot(81) = m.slot(14);
}

// A curve value at zero replaces E or nu only where its fcn entry is set. G and K follow last so
// that they match the final pair: E = 100 and nu = 0.25 give G = 40 and K = 66.7.
void granular_cap_after_echo(MaterialWork& m) {
    if (m.fcn(2) != 0) m.E = curve_value(material_slot_integer(m.slot(31), false), 0.0);
    if (m.fcn(3) != 0) m.nu = curve_value(material_slot_integer(m.slot(32), false), 0.0);
    m.G = 0.5 * m.E / (1.0 + m.nu);
    m.K = m.E / (3.0 * (1.0 - 2.0 * m.nu));
}

// Slot 2 enters as the bulk modulus and leaves as E, so this must run once and after
// mooney_rivlin_moduli. K = 1000 with slots 7 and 8 at 0.5 gives E = 6 and nu = 0.499; for
// positive K, an E above 3 K makes nu negative and is reported.
void mooney_rivlin_after_echo(MaterialWork& m) {
    const double K = m.slot(2);
    const double E = 6.0 * (m.slot(7) + m.slot(8));
    const double nu = (3.0 * K - E) / (6.0 * K);
    if (nu < 0.0 || nu > 0.5)
        msg_error_entity(m.family(), -1, -1, -1, kInconsistentElastic, 1, m.id, 0, 0);
    m.E = E;
    m.nu = nu;
    m.G = E / (2.0 + 2.0 * nu);
    m.K = K;
    m.slot(2) = E;
    m.slot(3) = nu;
}

// K stays as tissue_moduli set it; only E, nu and G are replaced here.
void tissue_after_echo(MaterialWork& m) {
    m.E = std::max(2.0 * m.slot(2), m.slot(18));
    m.nu = 0.0;
    m.G = m.E / 2.0;
}

void powder_burn_after_echo(MaterialWork& m) {
    // Both inputs are read first because both slots are overwritten with the two shares of e0: 4
    // and 0.25 become 3 and 1, which still add up to 4.
    const double e0 = m.slot(9), eta = m.slot(23);
    m.slot(9) = (1.0 - eta) * e0;
    m.slot(23) = eta * e0;
    explosive_present = 1;
    powder_burn_flag = 1;
    powder_burn_material_present[0] = 1;
}

} // namespace tervane::standin_steps
