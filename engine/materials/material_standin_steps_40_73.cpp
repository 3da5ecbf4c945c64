// The parameter processing of material types 40 to 73 whose models are not built yet: the
// derivations, checks and notes their stand-in rows name. Where a derivation needs a routine
// of a model that does not exist yet, the material stops with a line naming its command.
#include "materials/material_standin_steps.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "materials/material_blocks.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace tervane::standin_steps {

namespace {

constexpr std::int32_t kP0TooSmall = 190;
constexpr std::int32_t kThermalMissing = 203;
constexpr std::int32_t kInconsistentElastic = 220;
constexpr std::int32_t kFtFc = 224;
constexpr std::int32_t kLockingStrain = 230;
constexpr std::int32_t kFailureStrain = 231;
constexpr std::int32_t kFillFractionsZero = 247;
constexpr std::int32_t kFillFractionsAboveOne = 248;
constexpr std::int32_t kNoCompactionCurve = 266;
constexpr std::int32_t kXiP0 = 268;
constexpr std::int32_t kModulusTooSmall = 284;
constexpr std::int32_t kActivateGpu = 306;
constexpr std::int32_t kWeibull = 336;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kNoteTag = 15;
constexpr double kDegree = 0.017453292519943295;
// The gas constant in SI units and the Celsius offset as the single-precision value.
constexpr double kGasConstant = 8.3144598;
constexpr double kCelsiusOffset = static_cast<double>(273.15f);
// Passes of the tensile-pressure iteration of the concrete type before it gives up: a pass
// count without a bound could hang the set-up.
constexpr int kConcretePasses = 1000;

bool gpu_host_noticed = false;
// The notice held back until the element modules have said whether they take the update.
std::string gpu_host_notice_pending;

// A relation that divides by eta needs a positive, finite eta.
bool usable_eta(double eta) {
    return eta > 0.0 && std::isfinite(eta);
}

std::string command_text(const MaterialWork& m) {
    const std::string_view name = keyword_lookup(m.family()).name;
    return (name.empty() ? "*MAT (type " + std::to_string(m.type) + ")" : "*" + std::string(name)) +
           " (material " + std::to_string(m.id) + ", command " + std::to_string(m.command) + ")";
}

// Types that take their heat from a thermal property cannot run without one.
void thermal_required(MaterialWork& m) {
    if (material_slot_integer(m.slot(5), false) == 0 || m.slot(120) == 0.0)
        msg_error(m.family(), -1, 1 + m.t, 6, kThermalMissing, 1);
}

// The compaction curve of slot 9 (an index by now): the pressure at 0, its largest pressure
// and where it reaches it, into three consecutive slots from `first`.
void compaction_points(MaterialWork& m, std::int32_t first) {
    const std::int32_t n = material_slot_integer(m.slot(9), false);
    m.slot(first) = curve_value(n, 0.0);
    m.slot(first + 1) = curve_y_max(n);
    double x = 0.0;
    curve_inverse_tab(n, m.slot(first + 1), x);
    m.slot(first + 2) = x;
}

void suspicious_bulk_note(const MaterialWork& m, std::string_view note, double initial,
                          double compacted) {
    attn_begin(kNoteTag);
    attn_add_string("note", note);
    attn_add_int("material_id", m.id);
    attn_add_real("initial_bulk_modulus", initial);
    attn_add_real("compacted_bulk_modulus", compacted);
    attn_end();
}

// The gas constant and, in a Celsius model, the temperature offset the hot-forming laws add.
void gas_constant_and_offset(MaterialWork& m) {
    m.slot(103) = unit_convert(kGasConstant, 31, 1);
    if (temperature_unit_mode == 1) {
        // Slot 104 also holds the split increment of a node-splitting damage property: the
        // offset would replace it and the splitting would go wrong without a word.
        const double failure = m.slot(81);
        if (m.slot(80) != 0.0 && (failure == 2.0 || failure == 3.0 || failure == 4.0))
            material_unavailable_stop(
                m,
                "a node-splitting damage property in a Celsius model (the temperature offset "
                "and the split increment share a slot) is",
                1 + m.t, 5);
        m.slot(104) = kCelsiusOffset;
    }
}

// The shear-side meridian of the concrete-internal model at pressure p for the Lode factor
// L (1 on the tensile meridian), at full hardening and without damage.
double concrete_internal_meridian(const double* P, double L, double p) {
    const auto s = [P](int k) { return P[k - 1]; };
    const double fc = s(11), gamma = s(14), xi = s(12), lambda = s(13);
    const double p0 = s(35), ps = s(38), eta = s(39), sig_ymax = s(30);
    const double M = L * eta / (2.0 - gamma);
    const double third = fc / 3.0;
    const double sig_c = M * (third - ps);
    const double p_top = std::min(xi * p0, (sig_ymax - sig_c) / (M * lambda) + third);
    if (p < third) return std::max(0.0, M * (p - ps));
    if (!(p_top > third) || p >= p_top) return sig_c + M * lambda * std::max(p_top - third, 0.0);
    const double u = 1.0 - (p - third) / (p_top - third);
    return sig_c + (1.0 - std::pow(u, 1.0 / lambda)) * M * lambda * (p_top - third);
}

} // namespace

void gpu_host_notice_reset() {
    gpu_host_noticed = false;
    gpu_host_notice_pending.clear();
}

void gpu_host_notice_settle(bool host_update) {
    if (host_update) std::cout << gpu_host_notice_pending;
    gpu_host_notice_pending.clear();
}

// ---- E and nu, G and K ----------------------------------------------------------------------

void bulk_from_slot2(MaterialWork& m) {
    m.K = m.slot(2);
}

void cam_clay_elastic(MaterialWork& m) {
    m.E = m.slot(2);
    m.nu = m.slot(2);
    m.slot(3) = m.slot(2);
}

void k_slot7_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(7));
}

void k_slot15_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(15));
}

void mhjc_elastic(MaterialWork& m) {
    from_g_k(m, m.slot(2), m.slot(18) / m.slot(19));
}

// ---- Failure settings -----------------------------------------------------------------------

void bergstrom_boyce_legacy_failure(MaterialWork& m) {
    m.slot(81) = m.slot(27);
}

void glass_failure(MaterialWork& m) {
    m.slot(80) = 8.0;
    m.slot(81) = 5.0;
    m.slot(83) = m.slot(10);
    m.slot(84) = m.slot(11);
    m.slot(85) = m.slot(12);
    m.damage_array_flag = 1;
}

void concrete_2018_failure(MaterialWork& m) {
    if (m.slot(27) == 0.0) m.slot(81) = 3.0;
    if (m.slot(23) != 0.0) {
        m.slot(80) = 8.0;
        m.slot(82) = 1.0e20;
        m.slot(83) = m.slot(23);
        m.slot(84) = 0.0;
        m.slot(85) = 0.0;
    }
}

void mm_ceramic_failure(MaterialWork& m) {
    if (m.slot(23) == 1.0) {
        m.slot(80) = 0.0;
        m.slot(81) = 3.0;
        m.damage_array_flag = 1;
    }
}

void mm_vel_ceramic_failure(MaterialWork& m) {
    if (m.slot(26) >= 1.0) {
        m.slot(80) = 0.0;
        m.slot(81) = m.slot(26) + 2.0;
        m.damage_array_flag = 1;
    }
}

void concrete_failure(MaterialWork& m) {
    if (m.slot(30) == 1.0) m.slot(81) = 2.0;
}

void mm_concrete_failure(MaterialWork& m) {
    if (m.slot(34) == 1.0) m.slot(81) = 3.0;
    if (m.slot(34) == 2.0) m.slot(81) = 1.0;
}

void concrete_internal_failure(MaterialWork& m) {
    if (m.slot(34) == 1.0) m.slot(81) = 3.0;
}

void icoce_failure(MaterialWork& m) {
    if (m.slot(20) == 1.0) m.slot(81) = 3.0;
}

// ---- Before the echo ------------------------------------------------------------------------

void bergstrom_boyce_legacy_before_echo(MaterialWork&) {
    attn_begin(kNoteTag);
    attn_add_string("note",
                    "*MAT_BERGSTROM_BOYCE is obsolete (it is recommended to shift to *MAT_BB)");
    attn_end();
}

void concrete_2018_before_echo(MaterialWork& m) {
    const double p0 = m.slot(9), ft = m.slot(13), fc = m.slot(14), gamma = m.slot(26);
    if (m.slot(21) == 0.0) m.slot(21) = fc / (2.0 * p0);
    if (fc > 2.1 * p0) msg_error(m.family(), -1, 2 + m.t, 3, kP0TooSmall, 1);
    const double eta = 3.0 * (fc / (2.0 - gamma) - ft) / (ft + fc);
    if (!usable_eta(eta)) msg_error(m.family(), -1, 2 + m.t, 3, kFtFc, 1);
    m.slot(31) = (gamma - 3.0) * ft * fc / ((2.0 - gamma) * (ft + fc) * eta);
    m.slot(32) = eta;
}

// Types whose update is written for the GPU and has a host form: without a GPU request they
// stop; with one but no device the host form runs, and the console says so once.
void gpu_host_before_echo(MaterialWork& m) {
    if (gpu_phases_requested == 0 && gpu_phase_switches[kGpuElements] == 0)
        msg_error(m.family(), -1, -1, -1, kActivateGpu, 1);
    if (m.type == 68 || m.type == 71 || m.type == 72) explosive_present = 1;
    if (gpu_host_noticed) return;
    gpu_host_noticed = true;
    const std::string line = " No GPU device: " + command_text(m) + " runs its host update\n";
    // With the element phases on a device, the element modules decide only later whether they
    // take the type's update: the notice waits for gpu_host_notice_settle.
    if (gpu_phase_switches[kGpuElements] > 0)
        gpu_host_notice_pending = line;
    else
        std::cout << line;
}

void mhjc_before_echo(MaterialWork& m) {
    m.slot(27) = (m.slot(20) - m.slot(18)) / (m.slot(21) - m.slot(19));
}

void concrete_before_echo(MaterialWork& m) {
    m.slot(16) = 1.0 / m.given[16] - 1.0;
    if (m.slot(17) == 0.0) m.slot(17) = m.slot(14) / (2.0 * m.slot(9));
}

void mm_concrete_before_echo(MaterialWork& m) {
    const double ft = m.slot(10), fc = m.slot(11), a = 1.0 / (2.0 - m.slot(14));
    const double ps = ft * fc * (1.0 + a) / (3.0 * (ft - fc * a));
    const double eta1 = fc / (fc / 3.0 - ps);
    if (!usable_eta(eta1)) msg_error(m.family(), -1, 2 + m.t, 3, kFtFc, 1);
    if (m.slot(9) == 0.0) msg_error(m.family(), -1, 2 + m.t, 3, kNoCompactionCurve, 1);
    m.slot(40) = ps;
    m.slot(41) = eta1;
}

void bergstrom_boyce_before_echo(MaterialWork& m) {
    if (m.slot(21) == 0.0) m.slot(21) = unit_convert(1.0, 12, 1);
}

void concrete_internal_before_echo(MaterialWork& m) {
    const double fbt = m.slot(10), fc = m.slot(11);
    const double ps = fc * fbt / (fbt - fc);
    const double eta = 3.0 * (fc - fbt) / (2.0 * fbt + fc);
    if (!usable_eta(eta)) msg_error(m.family(), -1, 2 + m.t, 3, kFtFc, 1);
    if (m.slot(9) == 0.0) msg_error(m.family(), -1, 2 + m.t, 3, kNoCompactionCurve, 1);
    m.slot(38) = ps;
    m.slot(39) = eta;
}

// A loading curve steeper than the elastic modulus would give a stable time step too long.
void viscous_foam_before_echo(MaterialWork& m) {
    const std::int32_t n = material_slot_integer(m.slot(8), false);
    if (curve_max_slope(n) > m.slot(2)) msg_error(m.family(), -1, 1 + m.t, 3, kModulusTooSmall, 1);
}

// ---- Before the echo, after the defaults ----------------------------------------------------

void fabric_after_defaults(MaterialWork& m) {
    if (m.slot(8) > m.slot(9)) msg_error(m.family(), -1, 2 + m.t, 3, kLockingStrain, 1);
    if (m.slot(9) > m.slot(10)) msg_error(m.family(), -1, 2 + m.t, 4, kFailureStrain, 1);
}

void mm_ceramic_after_defaults(MaterialWork& m) {
    const double sig_c = m.slot(7), sig_x = m.slot(8), p_x = m.slot(9), cap = m.slot(10);
    const double p_star = std::max(sig_c / 3.0, p_x);
    const double c1 = (sig_c - sig_x) / (sig_c / 3.0 - p_x);
    const double c2 = (1.0 - c1 / 3.0) * sig_c;
    const double c3 = c1 / (cap - (c1 * p_star + c2));
    m.slot(23) = c1;
    m.slot(24) = c2;
    m.slot(25) = c3;
    m.slot(26) = c3 * p_star + std::log(c1 / (cap * c3));
}

bool concrete_tensile_pressure(double ft, double fc, double p0, double xi, double k, int passes,
                               double& ps, double& eta) {
    ps = -0.5 * ft;
    eta = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
        const double r = (fc / 3.0 - ps) / (p0 * xi - ps);
        const double q = k * (r - 1.0) * (r - 1.0);
        eta = 3.0 * (fc / (1.0 + q) - ft) / (ft + fc);
        if (!usable_eta(eta)) return false;
        const double p_new = fc * ft * (-2.0 - q) / ((1.0 + q) * (ft + fc) * eta);
        const double change = std::fabs(ps - p_new) / ft;
        ps = 0.5 * (ps + p_new);
        if (change <= 1.0e-6) return true;
    }
    return false;
}

void concrete_after_defaults(MaterialWork& m) {
    const double p0 = m.slot(9), ft = m.slot(13), fc = m.slot(14), xi = m.slot(17);
    const std::int32_t line = 2 + m.t;
    if (fc > 3.0 * p0 * xi) msg_error(m.family(), -1, line, 3, kP0TooSmall, 1);
    double ps = 0.0, eta = 0.0;
    if (!concrete_tensile_pressure(ft, fc, p0, xi, m.slot(16), kConcretePasses, ps, eta))
        msg_error(m.family(), -1, line, 3, kFtFc, 1);
    m.slot(32) = ps;
    m.slot(33) = eta;
    m.slot(34) = unit_strain_rate(current_unit_system);
}

void mm_concrete_after_defaults(MaterialWork& m) {
    if (m.slot(13) < 0.001) m.slot(13) = 0.001;
    if (m.slot(15) == 1.0) m.slot(17) = m.slot(21) = 0.0;
    compaction_points(m, 37);
    if (m.slot(11) / 3.0 > m.slot(37) * m.slot(12)) msg_error(m.family(), -1, 2 + m.t, 3, kXiP0, 1);
}

void concrete_internal_after_defaults(MaterialWork& m) {
    if (m.slot(13) < 0.001) m.slot(13) = 0.001;
    if (m.slot(24) > 1.0) m.slot(24) = 1.0;
    compaction_points(m, 35);
    if (m.slot(11) / 3.0 > m.slot(35) * m.slot(12)) msg_error(m.family(), -1, 2 + m.t, 3, kXiP0, 1);
}

void icoce_after_defaults(MaterialWork& m) {
    const double k = m.slot(18);
    // k is the fourth field of line 3 (slots 15 to 20); field 5 would point the user at V_eff.
    if (k != 0.0 && k < 1.0) msg_error(m.family(), -1, 3 + m.t, 4, kWeibull, 1);
}

// ---- After the echo -------------------------------------------------------------------------

void bergstrom_boyce_legacy_after_echo(MaterialWork& m) {
    m.G = m.slot(7);
    m.E = 3.0 * m.G;
    m.nu = 0.49;
    m.slot(2) = m.E;
    m.slot(3) = m.nu;
}

void za_after_echo(MaterialWork& m) {
    const double sig_g = m.slot(7), k_h = m.slot(8), l = m.slot(9);
    m.slot(30) = l > 0.0 ? sig_g + k_h / std::sqrt(l) : sig_g;
    thermal_required(m);
}

// The history variable whose largest value becomes the point's history damage must be one of
// the point's 30; 0 chooses none.
void zenno_after_echo(MaterialWork& m) {
    constexpr std::int32_t kDamageHistory = 37, kHistoryCount = 30;
    // The values that round to 0..30; the negated test refuses NaN as well.
    const double v = m.slot(kDamageHistory);
    if (!(v > -0.5 && v < kHistoryCount + 0.5))
        msg_error(m.family(), -1, 5 + m.t, 7, kInvalidValue, 1);
}

// A point that starts fully transformed leaves no austenite for the model to transform.
void trip_after_echo(MaterialWork& m) {
    constexpr std::int32_t kInitialMartensite = 31;
    if (!(m.slot(kInitialMartensite) < 1.0))
        msg_error(m.family(), -1, 5 + m.t, 1, kInvalidValue, 1);
}

void fabric_after_echo(MaterialWork& m) {
    for (std::int32_t s = 15; s <= 18; ++s)
        m.slot(s) *= kDegree;
    const double sum = m.slot(19) + m.slot(20) + m.slot(21) + m.slot(22);
    if (sum <= 0.0) msg_error(m.family(), -1, 3 + m.t, 5, kFillFractionsZero, 1);
    if (sum > 1.0) msg_error(m.family(), -1, 3 + m.t, 5, kFillFractionsAboveOne, 1);
}

void hot_forming_after_echo(MaterialWork& m) {
    gas_constant_and_offset(m);
    thermal_required(m);
}

void mhjc_after_echo(MaterialWork& m) {
    const double initial = m.slot(18) / m.slot(19);
    if (initial > m.slot(23))
        suspicious_bulk_note(m, "Suspicious material parameters in *MAT_MHJC.", initial,
                             m.slot(23));
}

// The stress law takes the shear modulus as 2 C10.
void yeoh_after_echo(MaterialWork& m) {
    const double K = m.slot(2);
    const double G = 2.0 * m.slot(7);
    const double nu = (3.0 * K - 2.0 * G) / (6.0 * K + 2.0 * G);
    if (nu < 0.0 || nu > 0.5)
        msg_error_entity(m.family(), -1, -1, -1, kInconsistentElastic, 1, m.id, 0, 0);
    m.G = G;
    m.K = K;
    m.nu = nu;
    m.E = 2.0 * G * (1.0 + nu);
    m.slot(2) = m.E;
    m.slot(3) = nu;
    m.slot(81) = 1.0;
}

void bergstrom_boyce_after_echo(MaterialWork& m) {
    bergstrom_boyce_legacy_after_echo(m);
    m.slot(81) = m.slot(25);
}

void explosive_initiation_after_echo(MaterialWork& m) {
    m.slot(105) = 1.0;
}

void concrete_internal_after_echo(MaterialWork& m) {
    const ConcreteStrengths f = concrete_internal_strengths(m.slots);
    if (echo_enabled != 0 && echo_muted == 0) {
        echo_blank();
        echo_write_line("  Calculated strengths:");
    }
    echo_real(text::field("  p_s  (hydrostatic tension)", 30), m.slot(38), 30);
    echo_real(text::field("  f_t  (uniaxial tension)", 30), f.tension, 30);
    echo_real(text::field("  f_bc (biaxial compression)", 30), f.biaxial, 30);
    echo_real(text::field("  f_s  (pure shear)", 30), f.shear, 30);
}

ConcreteStrengths concrete_internal_strengths(const double* P) {
    const auto s = [P](int k) { return P[k - 1]; };
    const double gamma = s(14), ps = s(38), eta = s(39);
    ConcreteStrengths f;
    // Uniaxial tension lies on the tensile meridian (L = 1) at p = -f_t/3.
    const double a = 1.0 / (2.0 - gamma);
    f.tension = ps * eta * a / (-eta * a / 3.0 - 1.0);
    // Pure shear: p = 0, Lode factor at cos(pi/6), Q = sqrt(3) tau.
    const double c = std::sqrt(3.0) / 2.0;
    const double L = (1.0 - gamma) / (c + gamma + (2.0 * c - 3.0) * c * gamma) + gamma;
    f.shear = concrete_internal_meridian(P, L, 0.0) / std::sqrt(3.0);
    // Equibiaxial compression lies on the tensile meridian at p = 2 f/3: the f at which the
    // meridian reaches f, found by bisection between 0 (meridian above) and its flat top
    // (meridian at or below).
    double lo = 0.0, hi = concrete_internal_meridian(P, 1.0, 1.0e30);
    if (std::isfinite(hi) && hi > 0.0) {
        for (int pass = 0; pass < 200 && hi - lo > 1.0e-12 * hi; ++pass) {
            const double mid = 0.5 * (lo + hi);
            (concrete_internal_meridian(P, 1.0, 2.0 * mid / 3.0) > mid ? lo : hi) = mid;
        }
        f.biaxial = 0.5 * (lo + hi);
    }
    return f;
}

} // namespace tervane::standin_steps
