// The per-type part of material property processing: derivations before the echo, the
// defaults and echo lines of the block table, checks and derivations after the echo. The same
// work runs with the echo off; only the lines are left out.
#include "materials/material_blocks.hpp"
#include "materials/material_properties.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "model/curves.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace tervane {
namespace {

constexpr std::int32_t kPhelInconsistent = 205;
constexpr std::int32_t kTemperatureOrder = 80;
constexpr std::int32_t kP0TooSmall = 190;
constexpr std::int32_t kFtFc = 224;
constexpr std::int32_t kInconsistentElastic = 220;
constexpr std::int32_t kNoteTag = 15;
constexpr double kDegree = 0.017453292519943295;

// A slot value as an integer: nearest or truncated; 0 for a value no integer holds.
std::int32_t slot_integer(double v, bool truncate) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(v >= lo && v <= hi)) return 0;
    return static_cast<std::int32_t>(truncate ? std::trunc(v) : std::nearbyint(v));
}

// The slot ids of types 3, 6, 21, 22 and 38 are truncated, as the reference step takes them.
bool id_truncated(std::int32_t type, std::int32_t slot) {
    return type == 3 || type == 6 || type == 21 || type == 22 || type == 38 ||
           (type == 39 && slot == 11);
}

void set_node_split(bool history, bool defgrad, bool rotation) {
    if (history) node_split_switches[0] = 1;
    if (defgrad) node_split_switches[1] = 1;
    if (rotation) node_split_switches[2] = 1;
}

// The pressure at the Hugoniot elastic limit of type 20 from its polynomial equation of state.
void hugoniot_pressure(MaterialWork& m) {
    const double G = m.given[2];
    const double hel = m.slot(15);
    double phel = m.slot(16);
    const double k1 = m.slot(20), k2 = m.slot(21), k3 = m.slot(22);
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
    if (phel == 0.0)
        phel = best_pressure;
    else if (std::fabs(best_pressure - phel) / phel > 0.05)
        msg_error(m.family(), -1, 3, 2, kPhelInconsistent, 1);
    m.slot(16) = phel;
    m.slot(28) = 1.5 * (hel - phel);
}

void before_echo(MaterialWork& m) {
    switch (m.type) {
    case 20:
        hugoniot_pressure(m);
        break;
    case 21:
        if (m.slot(20) == 0.0 && m.slot(21) == 0.0) m.slot(20) = 1.0e20;
        m.slot(27) = (m.slot(18) - m.slot(16)) / (m.slot(19) - m.slot(17));
        break;
    case 25:
        m.slot(15) = static_cast<double>(
            static_cast<float>(curve_index(slot_integer(m.slot(15), true), m.family())));
        break;
    case 26:
        m.slot(12) = std::fabs(m.slot(12));
        m.slot(13) = -std::fabs(m.slot(13));
        break;
    case 31:
        if (m.slot(12) == 0.0) m.slot(12) = 0.5 * m.slot(7);
        break;
    case 34: {
        const double p0 = m.slot(9), ft = m.slot(13), fc = m.slot(14);
        if (m.slot(21) == 0.0) m.slot(21) = fc / (2.0 * p0);
        if (fc > 2.1 * p0) msg_error(m.family(), -1, 2, 3, kP0TooSmall, 1);
        const double eta = 3.0 * (0.5 * fc - ft) / (ft + fc);
        if (eta < 0.0) msg_error(m.family(), -1, 2, 3, kFtFc, 1);
        m.slot(31) = -3.0 * fc * ft / (2.0 * (ft + fc) * eta);
        m.slot(32) = eta;
        break;
    }
    default:
        break;
    }
}

// The flow-curve values the notes of types 3 and 6 judge.
void yield_from_curve(MaterialWork& m) {
    const std::int32_t n = slot_integer(m.slot(7), false);
    m.yield = curve_value(n, 0.0);
    double ymax = 0.0;
    curve_y_range_in(n, 0.0, 1.0e20, m.softening, ymax);
}

void after_echo(MaterialWork& m) {
    switch (m.type) {
    case 2:
        if (m.slot(12) > m.slot(13)) msg_error(m.family(), -1, 2, 6, kTemperatureOrder, 1);
        m.yield = m.slot(7);
        m.softening = m.slot(8) >= 0.0 ? m.slot(7) : 0.0;
        break;
    case 3: {
        if (m.slot(12) > 10.0) {
            attn_begin(kNoteTag);
            attn_add_string("note", "Unusual thermal softening parameter of material");
            attn_add_int("material_id", m.id);
            attn_add_real("m", m.slot(12));
            attn_end();
        }
        for (std::int32_t i = 1; i <= field_total && 200 + i < 220; ++i)
            eval_context[static_cast<std::size_t>(kContextFieldBase + i)] = 0.0;
        const std::int32_t kind = curve_kind(slot_integer(m.slot(7), false));
        if (kind >= kCurveScalarFunction) gpu_element_switch = 0;
        if (kind <= kCurvePairs)
            yield_from_curve(m);
        else
            m.yield = kNoYieldStress;
        break;
    }
    case 6:
        yield_from_curve(m);
        break;
    case 20:
        m.slot(81) = m.slot(23);
        set_node_split(true, false, true);
        break;
    case 21:
        m.slot(81) = m.slot(25);
        if (m.slot(16) / m.slot(17) > m.slot(22)) {
            attn_begin(kNoteTag);
            attn_add_string("note", "Suspicious material parameters in *MAT_HJC_CONCRETE.");
            attn_add_int("material_id", m.id);
            attn_add_real("initial_bulk_modulus", m.slot(16) / m.slot(17));
            attn_add_real("compacted_bulk_modulus", m.slot(22));
            attn_end();
        }
        break;
    case 26:
        for (std::int32_t s = 16; s <= 22; ++s)
            m.slot(s) *= kDegree;
        m.slot(81) = m.slot(14);
        break;
    case 27:
        if (m.fcn(2) != 0) m.E = curve_value(slot_integer(m.slot(31), false), 0.0);
        if (m.fcn(3) != 0) m.nu = curve_value(slot_integer(m.slot(32), false), 0.0);
        m.G = 0.5 * m.E / (1.0 + m.nu);
        m.K = m.E / (3.0 * (1.0 - 2.0 * m.nu));
        break;
    case 28: {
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
        break;
    }
    case 29:
        m.slot(81) = m.slot(20);
        for (std::int32_t k = 1; k <= 19; ++k)
            if (m.fcn(k) != 0)
                if (const std::int32_t n = curve_index(m.fcn(k), 0); n != 0) m.fcn(k) = n;
        set_node_split(true, true, true);
        break;
    case 30:
        m.E = std::max(2.0 * m.slot(2), m.slot(18));
        m.nu = 0.0;
        m.G = m.E / 2.0;
        break;
    case 39: {
        const double e0 = m.slot(9), eta = m.slot(23);
        m.slot(9) = (1.0 - eta) * e0;
        m.slot(23) = eta * e0;
        explosive_present = 1;
        powder_burn_flag = 1;
        break;
    }
    default:
        break;
    }
}

void echo_slot_line(MaterialWork& m, const SlotLine& l) {
    switch (l.when) {
    case SlotWhen::nonzero:
        if (m.slot(l.slot) == 0.0) return;
        break;
    case SlotWhen::fcn_set:
        if (m.fcn(l.slot) == 0) return;
        break;
    case SlotWhen::fcn_unset:
        if (m.fcn(l.slot) != 0) return;
        break;
    default:
        break;
    }
    const std::string label = text::field("  " + std::string(l.name), l.width);
    switch (l.shown) {
    case SlotShown::real:
        echo_real(label, m.slot(l.slot), l.width);
        break;
    case SlotShown::nearest:
        echo_title(label, slot_integer(m.slot(l.slot), false), l.width, 1);
        break;
    case SlotShown::truncated:
        echo_title(label, slot_integer(m.slot(l.slot), true), l.width, 1);
        break;
    case SlotShown::curve_id:
        echo_title(
            label,
            slot_integer(m.given[static_cast<std::size_t>(l.slot)], id_truncated(m.type, l.slot)),
            l.width, 1);
        break;
    case SlotShown::fcn_id:
        echo_title(label, m.fcn(l.slot), l.width, 1);
        break;
    case SlotShown::given_shear:
        echo_real(label, m.given[2], l.width);
        break;
    }
}

// User types: after the three common lines one "cmat" line for each slot 7 to the last
// non-zero slot below 80 (79 when all are zero).
void user_lines(MaterialWork& m) {
    std::int32_t last = 79;
    while (last >= 1 && m.slot(last) == 0.0)
        --last;
    if (last == 0) last = 79;
    for (std::int32_t i = 7; i <= last; ++i)
        echo_real(text::field("  cmat" + std::to_string(i - 1), 30), m.slot(i), 30);
}

} // namespace

void material_block(MaterialWork& m) {
    before_echo(m);
    const auto lines = material_block_lines(m.type);
    for (const SlotLine& l : lines)
        if (l.zero != SlotDefault::none && l.slot > 0 && m.slot(l.slot) == 0.0)
            m.slot(l.slot) = slot_default_value(l.zero);
    echo_string(text::field("  Type", 30), material_type_name(m.type), 30, 40);
    for (const SlotLine& l : lines)
        echo_slot_line(m, l);
    if (m.type >= 10 && m.type <= 19) {
        user_lines(m);
        // The failure type and curve slots a user material declares come from its library.
        std::cerr << "tervane: *" << keyword_lookup(m.family()).name << " (material " << m.id
                  << ", command " << m.command
                  << "): the declarations of user material libraries are not available yet "
                     "in this build\n";
        program_exit_(1);
    }
    after_echo(m);
}

} // namespace tervane
