#include "solver/time_step.hpp"
#include "loads/petrify.hpp"

#include "cfd/apollo_coupling.hpp"
#include "cfd/cfd_domain.hpp"
#include "connectors/springs.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/keep_if_same.hpp"
#include "core/named_arrays.hpp"
#include "elements/element_sizes.hpp"
#include "elements/energy_sums.hpp"
#include "thermal/thermal.hpp"
#include "elements/solid_support.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "functions/function_eval.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "model/smallest_steps.hpp"
#include "model/user_exports.hpp"
#include "core/result_files.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "model/material_type_table.hpp"
#include "elements/erosion.hpp"
#include "model/part_reals.hpp"
#include "core/smp.hpp"
#include "shells/rebar_setup.hpp"
#include "shells/shell_time_step.hpp"
#include "particles/pdomain_run.hpp"
#include "solver/frequency_cutoff.hpp"
#include "solver/sms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <limits>
#include <utility>
#include <vector>

namespace tervane {

StepBounds step_bounds;
TimeStepState time_step_state;

namespace {

constexpr double kNone = 1.0e20;


double material_slot(std::int32_t m, std::int32_t w) {
    const std::int64_t j = std::int64_t{m - 1} * kMatParmWords + w;
    return m >= 1 && j <= room(ip_mat_parm) ? at(ip_mat_parm, j) : 0.0;
}

double shown(double v) {
    return v == kNone ? 0.0 : v;
}

// Threshold below which an element is mass scaled: the minimum allowed step, the particle step
// and the largest step the growth rule can still produce.
double mass_scaling_threshold() {
    const auto& td = time_data;
    double f = std::min(td[kAllowedStepMin], td[kParticleStep]);
    if (td[kTimeStep] != 1.0e-20) f = std::min(f, 1.1 * td[kTimeStep] / td[kStepScale]);
    return f;
}

// A step that is not positive and finite would never advance the time: the run stops naming
// the bound that gave it.
[[noreturn]] void step_stop(double dt) {
    const auto& td = time_data;
    const TimeStepState& st = time_step_state;
    std::string bound;
    if (!(td[kAllowedStepMax] > 0.0) || std::isnan(td[kAllowedStepMax])) {
        bound = "the maximum time step";
    } else if (!(td[kStepScale] > 0.0) || std::isnan(td[kStepScale])) {
        bound = "the time step scale factor";
    } else if (st.smallest_element > 0 && !(st.smallest > 0.0 && std::isfinite(st.smallest))) {
        bound = "the critical time step of element " +
                std::to_string(element_i2u_(st.smallest_element, st.smallest_type));
    } else {
        const std::pair<const char*, double> bounds[] = {
            {"the contact time step", step_bounds.contact},
            {"the spring time step", td[kSpringStep]},
            {"the rebar time step", step_bounds.rebar},
            {"the damper time step", step_bounds.damper},
            {"the particle contact time step", step_bounds.particle_contact},
            {"the discrete particle time step", td[kParticleStep]},
            {"the surface SPH time step", td[kSphStep]},
            {"the rigid body joint time step", step_bounds.rigid_joint},
            {"the CFD time step", step_bounds.cfd},
            {"the thermal time step", step_bounds.thermal}};
        bound = "the critical time step of the model";
        for (const auto& [name, value] : bounds)
            if (value == td[kCriticalStep] || std::isnan(value)) {
                bound = name;
                break;
            }
    }
    const std::string lines[] = {"",
                                 " Error: Time step" + ffmt::ld_real(dt) + " at time" +
                                     ffmt::ld_real(td[kCurrentTime]) +
                                     " does not advance the simulation",
                                 " It is limited by " + bound, ""};
    for (const std::string& line : lines) {
        std::cout << line << '\n';
        if (echo_enabled != 0) echo_write_line(line);
    }
    program_exit_(1);
    std::abort();
}

} // namespace

void time_step_reset() {
    element_sizes_reset();
    step_bounds = StepBounds{};
    time_step_state = TimeStepState{};
}

void time_step_start() {
    TimeStepState& st = time_step_state;
    st.step_count = 0;
    std::fill(std::begin(st.compared), std::end(st.compared), 1.0e-20);
    st.first_cycle = 1;
    step_bounds.thermal = kNone;
    step_bounds.rigid_joint = kNone;
    // Particle and spring phases publish their steps each cycle; none until they do, except
    // the springs' step as set up, which bounds the first cycle (it comes before their forces).
    time_data[kParticleStep] = time_data[kSphStep] = kNone;
    time_data[kSpringStep] = spring_setup_step;
    // The particle domain's bound as set up likewise: its first update comes after this step.
    time_data[kParticleStep] = pdomain_start_step();
}

double mass_scaling_weight(std::int32_t type, std::int32_t k) {
    return is_solid_type(type) ? run_share(solid_descriptor(type).scaling_shares, k) : 0.0;
}

namespace {

// Element matrix buffers of the scaled-system updates (main thread: these updates run in the
// one-range loop).
std::int32_t sms_nodes[kMaxElementNodes];
float sms_matrix[64 * 64];

// Takes an element's couplings out of the scaled system before it erodes. Its couplings stand
// at the factor they were last assembled with (factor 2, at least the 1 of the set-up).
void sms_element_remove(std::int32_t e, std::int32_t type, double y, double mu, const double* ms) {
    if (room(ip_sms_row) < std::int64_t{node_total} + 1) return;
    time_step_state.sms_system_changed = 1;
    sms_matrix_changed();
    double s = y, r = mu;
    const double zero = 0.0, assembled = std::max(ms[1], 1.0);
    sms_element_matrix(e, type, s, r, zero, assembled, sms_nodes, sms_matrix);
    sms_element_assemble(type, sms_nodes, sms_matrix, true, 1);
}

// A mass-scaling factor that left the band [0.8 A, A] around the assembled factor A is
// assembled as the increment (new - A) of the couplings; a rising factor gets a 20 % margin.
void sms_factor_update(std::int32_t e, std::int32_t type, double* ms) {
    double phi = std::max(ms[0], 1.0);
    const double a = std::max(ms[1], 1.0);
    if (!(phi > a) && !(phi < 0.8 * a)) return;
    if (phi > a) phi = mass_scale_overshoot(phi);
    ms[0] = ms[1] = phi;
    time_step_state.sms_system_changed = 1;
    sms_matrix_changed();
    double s = (phi - a) * element_sms_sf(e, type), r = 1.0;
    const double one = 1.0, zero = 0.0;
    sms_element_matrix(e, type, s, r, one, zero, sms_nodes, sms_matrix);
    sms_element_assemble(type, sms_nodes, sms_matrix, true, 1);
}


// What one range of a family's elements leaves for the cycle's bounds, combined range after
// range in element order: minima keep the first element that reaches them, as the one-thread
// loop's strict comparisons do. One cache line each: the threads write theirs at the same time.
struct alignas(64) StepPartial {
    double smallest = kNone;
    std::int32_t smallest_element = 0;
    // The parts the range met lie in part_first..part_last: only those of its part partials
    // are set, and only those are combined (none while part_first > part_last).
    std::int32_t part_first = 1;
    double critical = 0.0;
    double thermal = kNone;
    double previous = 0.0;
    std::int32_t part_last = 0;
    bool any_previous = false;
    // Some element of the range has a mass-scaling factor above 1 after the pass.
    bool scaled = false;
    std::int64_t from = 0, to = 0;
};
static_assert(sizeof(StepPartial) == 64);

// A part's smallest step and largest mass-scaling factor within one range (0 id: none).
struct PartPartial {
    double smallest;
    double smallest_id;
    double largest;
    double largest_id;
};

std::vector<StepPartial> step_partials;
std::vector<PartPartial> part_partials; // part_total + 1 per range

// The element ranges of each solid family whose mass-scaling factors may add nodal mass, as the
// family's last step pass left them: the added-mass pass visits only these. Valid from that pass
// to the added-mass pass after it, for the element count of then.
struct ScaledRanges {
    bool valid = false;
    std::int32_t elements = 0;
    std::vector<std::int64_t> bounds; // from, to of each range, in element order
};
ScaledRanges scaled_ranges[10];

// Fewest elements per range of the split step pass.
constexpr std::int64_t kStepRangeElements = 64;

constexpr PartPartial kPartUntouched{std::numeric_limits<double>::infinity(), 0.0,
                                     -std::numeric_limits<double>::infinity(), 0.0};

// Room for the part partials of `slots` ranges. A range sets the partials of the parts it
// meets as it meets them (part_window_widen): with many parts and many ranges, clearing every
// part of every range and combining them all would cost more than the ranges' elements.
void part_partials_room(std::int32_t slots) {
    const std::size_t per = static_cast<std::size_t>(part_total) + 1;
    if (part_partials.size() < per * slots) part_partials.resize(per * slots);
}

// Widens the window first..last of parts a range has met (empty while first > last) to take
// in part p, each part newly inside it untouched.
void part_window_widen(PartPartial* parts, std::int32_t p, std::int32_t& first,
                       std::int32_t& last) {
    if (first > last) {
        first = last = p;
        parts[p] = kPartUntouched;
        return;
    }
    while (p < first)
        parts[--first] = kPartUntouched;
    while (p > last)
        parts[++last] = kPartUntouched;
}

// The elements from..to-1 of one family. In the one-range call (a range of the whole family)
// the part values could as well be updated directly; the partials give the same result.
void step_range(std::int32_t type, std::int64_t from, std::int64_t to, StepPartial& out,
                PartPartial* parts, bool record_smallest) {
    // Worked on in a local copy: its fields change at every element.
    StepPartial r = out;
    r.from = from;
    r.to = to;
    auto& td = time_data;
    const SolidFamilyArrays& fa = solid_family(type);
    const std::int32_t n = element_count(type);
    const std::int32_t* fail = ptr(fa.fail);
    const std::int32_t* pid = ptr(fa.pid);
    const double* esize = ptr(fa.esize);
    const double* stiff = ptr(fa.stiffness);
    double* mscale = ptr(fa.mscale);
    float* dt = ptr(fa.dt);
    // Thermal step factors exist only with thermal analysis.
    const double* tstiff = room(fa.tstiff) >= n ? ptr(fa.tstiff) : nullptr;
    const double f_min = mass_scaling_threshold();
    const double phi_max = run_settings.mass_scaling_max;
    const bool sms = sms_mode != 0;
    const bool cutoff = frequency_cutoff_count() > 0;
    // Elements inside a petrified group move rigidly and do not bound the step.
    const std::int32_t* petrified = petrify_solid_flags(type);
    const auto candidate = [&](std::int32_t e, std::int32_t p, double s) {
        if (s < r.smallest) {
            r.smallest = s;
            r.smallest_element = e;
        }
        PartPartial& pp = parts[p];
        if (s < pp.smallest) {
            pp.smallest = s;
            pp.smallest_id = element_i2u_(e, type);
        }
    };
    double g0 = 0.0, k0 = 0.0, rho0 = 0.0, a0 = 0.0, mu0 = 1.0, c0 = 0.0;
    // Part and material of the previous element: elements of one part come in runs.
    std::int32_t p_last = 0, m = 0, mt = 0;
    double rho_mat = 0.0;
    for (std::int64_t j = from; j < to; ++j) {
        const auto e = static_cast<std::int32_t>(j + 1);
        if (fail[e - 1] == 1 || (petrified && petrified[e - 1] == 1)) continue;
        const std::int32_t p = pid[e - 1];
        if (p != p_last) {
            p_last = p;
            part_window_widen(parts, p, r.part_first, r.part_last);
            m = part_mat(p);
            mt = mat_type(m);
            rho_mat = material_slot(m, 1);
        }
        const double h = esize[e - 1];
        double* ms = mscale + 2 * std::int64_t{e - 1};
        if (mt == kRigidMaterial) {
            if (thermal_analysis == 0) continue;
            const double tau = tstiff ? tstiff[e - 1] : 0.0;
            if (tau == 0.0) continue;
            r.thermal = std::min(r.thermal, 0.3 * h * h * tau);
            const double s = r.thermal;
            candidate(e, p, s);
            r.previous = std::max(s, f_min);
            r.any_previous = true;
            r.critical = std::min(r.critical, r.previous);
            continue;
        }
        const double y = sms ? element_sms_sf(e, type) : 0.0;
        const double mu = sms ? element_mass_scale(e, type) : 1.0;
        const double rho = mt == kFieldJohnsonCookMaterial ? element_density(e, type) : rho_mat;
        const double* st = stiff + 6 * std::int64_t{e - 1};
        const double g = st[0], k = st[1], d = st[2], chi = st[3];
        const double tau = tstiff ? tstiff[e - 1] : 0.0;
        if (!(g > 0.0) && !(k > 0.0)) continue;
        double s;
        // The last element's factor serves the next one of the same stiffness and density
        // (and mass scale: the factor depends on it).
        if (g == g0 && k == k0 && rho == rho0 && mu == mu0 && y == 0.0) {
            s = h * a0;
        } else {
            const double f = g <= 0.0 ? 2.0 : std::min(std::max(0.2 * k / g, 1.0), 2.0);
            const double c = std::sqrt((f * k + 1.333333 * g) / rho);
            const double a = std::pow(0.9 * y + 1.0, 0.48) * std::sqrt(mu) / c;
            s = h * a;
            a0 = a;
            c0 = c;
            g0 = g, k0 = k, rho0 = rho, mu0 = mu;
        }
        const double q = h != 0.0 ? d / h : 0.0;
        if (q != 0.0) {
            const double xi = (1.0 - chi) * q;
            s *= std::sqrt(xi * xi + 1.0) - xi;
        }
        if (record_smallest) smallest_time_step_record(e, type, s);
        if (tau != 0.0) {
            r.thermal = std::min(r.thermal, 0.3 * h * h * tau);
            s = std::min(s, r.thermal);
        }
        dt[e - 1] = static_cast<float>(s);
        if (td[kCurrentTime] > time_start && s < part_real(p, PartReal::erosion_time_step)) {
            if (sms_mode == 1 && y != 0.0) sms_element_remove(e, type, y, mu, ms);
            solid_erode(e, type, kErodeTimeStep);
            continue;
        }
        candidate(e, p, s);
        double step = s;
        if (f_min > s && cutoff && frequency_cutoff_unscaled(e, type)) {
            // The cut-off region asked to stay out of mass scaling.
            ms[1] = std::max(ms[0], ms[1]);
            ms[0] = 0.0;
        } else if (f_min > s) {
            ms[1] = std::max(ms[0], ms[1]);
            double phi = (f_min / s) * (f_min / s);
            ms[0] = phi;
            step = f_min;
            if (phi > phi_max) {
                ms[0] = phi_max;
                step = std::sqrt(phi_max / phi) * f_min;
                phi = phi_max;
            }
            PartPartial& pp = parts[p];
            if (phi > pp.largest) {
                pp.largest = phi;
                pp.largest_id = element_i2u_(e, type);
            }
        } else {
            ms[0] = 0.0;
        }
        if (cutoff) frequency_cutoff_element(e, type, step, c0, ms[0]);
        r.previous = step;
        r.any_previous = true;
        r.critical = std::min(r.critical, step);
    }
    // Every element of the range, the skipped ones too: they keep the factor they had.
    bool scaled = room(fa.mscale) < 2 * std::int64_t{n};
    if (!scaled)
        for (std::int64_t j = from; j < to; ++j)
            scaled |= mscale[2 * j] > 1.0;
    r.scaled = scaled;
    out = r;
}

} // namespace

void solid_time_step(std::int32_t type) {
    // Sizes left to this pass: each range computes its own before it reads them.
    const bool sizes = element_sizes_deferred(type);
    const std::int32_t n = element_count(type);
    if (n <= 0) return;
    const PoolGuard guard("the solid time step");
    auto& td = time_data;
    TimeStepState& st = time_step_state;
    const bool start = td[kCurrentTime] == time_start;
    // The first cycle fills the list of smallest steps, the thermal bound of one element
    // bounds the next ones and selective mass scaling reads shared matrices: these run on the
    // main thread in one range.
    const bool one_range = smp_threads() <= 1 || start || thermal_analysis != 0 ||
                           sms_mode != 0 || frequency_cutoff_count() > 0;
    const std::int32_t slots = one_range ? 1 : smp_range_slots();
    const std::size_t per = static_cast<std::size_t>(part_total) + 1;
    if (step_partials.size() < static_cast<std::size_t>(slots))
        step_partials.resize(static_cast<std::size_t>(slots));
    part_partials_room(slots);
    StepPartial fresh;
    fresh.critical = td[kCriticalStep];
    fresh.thermal = step_bounds.thermal;
    std::fill_n(step_partials.begin(), slots, fresh);
    if (one_range) {
        if (sizes) element_sizes_range(type, 0, n);
        step_range(type, 0, n, step_partials[0], part_partials.data(), start);
    } else {
        // An element's step is a few operations: ranges of at least kStepRangeElements keep
        // the main thread's combining, one partial per range, short beside the pass itself.
        smp_for(n, kStepRangeElements, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
            if (sizes) element_sizes_range(type, from, to);
            step_range(type, from, to, step_partials[static_cast<std::size_t>(k)],
                       part_partials.data() + per * static_cast<std::size_t>(k), false);
        });
    }
    ScaledRanges& scaled = scaled_ranges[type];
    if (scaled.bounds.capacity() < 2 * static_cast<std::size_t>(kSmpMaxRanges))
        scaled.bounds.reserve(2 * static_cast<std::size_t>(kSmpMaxRanges));
    scaled.bounds.clear();
    scaled.valid = true;
    scaled.elements = n;
    // Range after range, as the one-thread loop meets their elements.
    for (std::int32_t k = 0; k < slots; ++k) {
        const StepPartial& r = step_partials[static_cast<std::size_t>(k)];
        if (r.scaled) {
            scaled.bounds.push_back(r.from);
            scaled.bounds.push_back(r.to);
        }
        if (r.smallest < st.smallest) {
            st.smallest = r.smallest;
            st.smallest_element = r.smallest_element;
            st.smallest_type = type;
        }
        td[kCriticalStep] = std::min(td[kCriticalStep], r.critical);
        step_bounds.thermal = std::min(step_bounds.thermal, r.thermal);
        if (r.any_previous) td[kPreviousStep] = r.previous;
        const PartPartial* parts = part_partials.data() + per * static_cast<std::size_t>(k);
        for (std::int32_t p = r.part_first; p <= r.part_last; ++p) {
            const PartPartial& pp = parts[p];
            if (pp.smallest < part_real(p, PartReal::smallest_step)) {
                part_real(p, PartReal::smallest_step_element) = pp.smallest_id;
                part_real(p, PartReal::smallest_step) = pp.smallest;
            }
            if (pp.largest > part_real(p, PartReal::largest_mass_scaling)) {
                part_real(p, PartReal::largest_mass_scaling) = pp.largest;
                part_real(p, PartReal::largest_mass_scaling_element) = pp.largest_id;
            }
        }
    }
}

double mass_scale_overshoot(double x) {
    return 1.2 * x;
}

void solid_mass_scaling_update() {
    if (node_total <= 0 || room(ip_node_addmass) < node_total) return;
    const PoolGuard guard("the solid mass scaling");
    double* added = ptr(ip_node_addmass);
    const double* stat = room(ip_node_addstat) >= node_total ? ptr(ip_node_addstat) : nullptr;
    if (stat)
        copy_unless_same(stat, added, node_total);
    else
        fill_unless_same(added, node_total, 0.0);
    // With selective mass scaling the factors change the scaled system, not the nodal mass.
    const bool sms = sms_mode == 1 && room(ip_sms_row) >= std::int64_t{node_total} + 1;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t n = element_count(t);
        ScaledRanges& scaled = scaled_ranges[t];
        const bool known = scaled.valid && scaled.elements == n && !sms;
        scaled.valid = false;
        if (n <= 0) continue;
        const SolidFamilyArrays& fa = solid_family(t);
        const std::int32_t* fail = ptr(fa.fail);
        const std::int32_t* node = ptr(fa.node);
        const double* mass = ptr(fa.mass);
        double* mscale = ptr(fa.mscale);
        const std::int32_t width = element_node_count(t);
        double weight[kMaxElementNodes];
        for (std::int32_t k = 0; k < width; ++k)
            weight[k] = mass_scaling_weight(t, k + 1);
        const auto visit = [&](std::int64_t from, std::int64_t to) {
            for (std::int64_t e = from; e < to; ++e) {
                if (fail[e] == 1) continue;
                if (sms) {
                    sms_factor_update(static_cast<std::int32_t>(e + 1), t, mscale + 2 * e);
                    continue;
                }
                const double phi = std::max(mscale[2 * e], 1.0);
                if (!(phi > 1.0)) continue;
                const double extra = (phi - 1.0) * mass[e];
                const std::int32_t* nodes = node + e * width;
                for (std::int32_t k = 0; k < width; ++k)
                    if (nodes[k] > 0) added[nodes[k] - 1] += extra * weight[k];
            }
        };
        // Elements of a range without a factor above 1 add nothing: only the others are
        // visited, in element order.
        if (known)
            for (std::size_t k = 0; k + 1 < scaled.bounds.size(); k += 2)
                visit(scaled.bounds[k], scaled.bounds[k + 1]);
        else
            visit(0, n);
    }
}

void shell_mass_scaling_update() {
    if (node_total <= 0 || room(ip_node_addmass) < node_total) return;
    const PoolGuard guard("the shell mass scaling");
    double* added = ptr(ip_node_addmass);
    for (auto [t, corners] : {std::pair{kShellTri, 3}, std::pair{kShellQuad, 4}}) {
        const std::int32_t n = element_count(t);
        if (n <= 0) continue;
        const ShellFamilyArrays& fa = shell_family(t);
        const std::int32_t* fail = ptr(fa.fail);
        const std::int32_t* node = ptr(t == kShellTri ? ip_shellt_node : ip_shellq_node);
        const double* mass = ptr(fa.mass);
        const double* mscale = ptr(t == kShellTri ? ip_shellt_mscale : ip_shellq_mscale);
        for (std::int32_t e = 0; e < n; ++e) {
            if (fail[e] == 1) continue;
            const double phi = std::max(mscale[2 * std::int64_t{e}], 1.0);
            if (!(phi > 1.0)) continue;
            const double share = (phi - 1.0) / corners * mass[e];
            for (int k = 0; k < corners; ++k) {
                const std::int32_t j = node[std::int64_t{e} * corners + k];
                if (j > 0) added[j - 1] += share;
            }
        }
    }
}

void contact_step_bound() {
    const double previous = step_bounds.contact;
    double bound = kNone;
    // The records the contact pass works on, not the array's room: records beyond them hold
    // what the array held before (or never written reals).
    const std::int64_t records =
        std::min<std::int64_t>(contact_extra_tasks, room(ip_cont_rdata) / 50);
    for (std::int64_t r = 0; r < records; ++r) bound = std::min(bound, at(ip_cont_rdata, 50 * r + 7));
    if (contact_count > 0 && room(ip_csup_rdat) >= 100 * std::int64_t{contact_count}) {
        for (std::int32_t c = 0; c < contact_count; ++c)
            bound = std::min(bound, at(ip_csup_rdat, 100 * std::int64_t{c} + 3));
        if (time_data[kCurrentTime] == time_start) bound = std::min(bound, at(ip_csup_rdat, 34));
    }
    if (step_bounds.particle_contact != 0.0) bound = std::min(bound, step_bounds.particle_contact);
    if (bound != kNone && previous != kNone) bound = std::min(bound, 0.99 * previous + 0.01 * bound);
    step_bounds.contact = bound;
}

std::string dt_out_line(const double* v, std::int32_t element_id, std::int32_t steps,
                        double clock) {
    return ffmt::format("(1p,12e15.7,2i10,1p,e13.5)",
                        {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                         std::int64_t{element_id}, std::int64_t{steps}, clock});
}

void time_step() {
    auto& td = time_data;
    TimeStepState& st = time_step_state;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        if (part_real(p, PartReal::rebar_step_marker) == 1.0) continue;
        part_real(p, PartReal::smallest_step_element) = 0.0;
        part_real(p, PartReal::smallest_step) = kNone;
    }
    st.sms_system_changed = 0;

    const RunSettings& rs = run_settings;
    if (rs.dt_min_function != 0 || rs.dt_max_function != 0) {
        eval_context[kContextTimeStep] = td[kTimeStep];
        eval_context[kContextTime] = td[kCurrentTime];
        eval_context[kContextKineticEnergy] = kinetic_energy_total(1);
        eval_context[kContextAddedKineticEnergy] = kinetic_energy_total(2);
        if (rs.dt_min_function != 0)
            td[kAllowedStepMin] = curve_value(rs.dt_min_function, td[kCurrentTime]);
        if (rs.dt_max_function != 0)
            td[kAllowedStepMax] = curve_value(rs.dt_max_function, td[kCurrentTime]);
    }

    step_bounds.particle_contact = pdomain_contact_step();
    contact_step_bound();
    step_bounds.rebar = rebar_dt_min;
    step_bounds.cfd = cfd_dt_candidate;
    const double m = td[kAllowedStepMin];
    td[kCriticalStep] = std::min({std::max(m, td[kSpringStep]), std::max(m, step_bounds.contact),
                                  std::max(m, step_bounds.rebar), step_bounds.damper});
    if (step_bounds.particle_contact != 0.0)
        td[kCriticalStep] = std::min(td[kCriticalStep], step_bounds.particle_contact);
    td[kCriticalStep] = std::min({td[kCriticalStep], td[kParticleStep], td[kSphStep],
                                  step_bounds.rigid_joint, step_bounds.cfd});
    td[kCriticalStep] = std::min(td[kCriticalStep], apollo_step_cap());
    // A cut-off region lets the other bounds stretch by the factor its hooks left last cycle.
    if (frequency_cutoff_count() > 0) {
        td[kCriticalStep] /= std::sqrt(frequency_cutoff_factor());
        frequency_cutoff_update(2);
    }

    st.smallest = kNone;
    st.smallest_element = st.smallest_type = 0;
    step_bounds.thermal = kNone;
    for (std::int32_t t : {1, 2, 3, 4, 5, 6, 7, 8, 9}) solid_time_step(t);
    thermal_control.critical_step = step_bounds.thermal;
    shell_time_step(st.smallest, st.smallest_element, st.smallest_type);
    erosion_commit(); // elements whose step fell below their part's limit
    solid_mass_scaling_update();
    shell_mass_scaling_update();
    if (st.first_cycle == 1) {
        smallest_time_step_report();
        st.first_cycle = 0;
    }

    // The step rule; an upper limit set by a command is one more bound.
    const double dt_old = td[kTimeStep];
    td[kPreviousStep] = dt_old;
    // A springback phase goes on past the end time: there no time is left to bound the step.
    const bool springing_back = springback_monitor != 0 && td[kCurrentTime] >= td[kEndTime];
    const double remaining =
        springing_back ? 1.0e20 : 1.00001 * (td[kEndTime] - td[kCurrentTime]);
    const double cap = std::min({td[kAllowedStepMax], remaining, dt_upper_limit});
    double dt = std::min(td[kCriticalStep] * td[kStepScale], cap);
    if (dt_old != 1.0e-20) dt = std::min(dt, 1.1 * dt_old);
    // At the termination time a zero step ends the loop anyway.
    if (!std::isfinite(dt) || (!(dt > 0.0) && td[kCurrentTime] < td[kEndTime])) step_stop(dt);
    td[kTimeStep] = dt;
    td[kSmallestElementStep] = st.smallest;
    ++st.step_count;

    const double values[12] = {td[kCurrentTime],
                               dt,
                               shown(st.smallest),
                               shown(td[kSphStep]),
                               td[kParticleStep] >= 9.9e19 ? 0.0 : td[kParticleStep],
                               shown(step_bounds.contact),
                               shown(td[kSpringStep]),
                               shown(step_bounds.thermal),
                               shown(step_bounds.rigid_joint),
                               shown(step_bounds.rebar),
                               shown(step_bounds.damper),
                               shown(step_bounds.cfd)};
    const double* p = st.compared;
    const double change = std::max({std::abs(dt - p[0]) / p[0], (values[3] - p[1]) / p[1],
                                    (values[4] - p[2]) / p[2], (values[5] - p[3]) / p[3]});
    const bool quiet =
        td[kSinceText] < td[kTextInterval] && td[kCurrentTime] < td[kEndTime] && change <= 0.01;
    if (!quiet) {
        if (td[kCurrentTime] == time_start) {
            echo_title("[ SIMULATION OUTPUT ]", 0, 21, 0);
            echo_blank();
        }
        if (echo_enabled != 0) {
            const std::int32_t id =
                st.smallest_element > 0 ? element_i2u_(st.smallest_element, st.smallest_type) : 0;
            result_line_write(kDtOutUnit, dt_out_line(values, id, st.step_count,
                                                   timer_values[kTimerCycle - 1]));
        }
    }
    const double seen[4] = {dt, values[3], values[4], values[5]};
    for (int k = 0; k < 4; ++k) st.compared[k] = std::max(seen[k], 1.0e-20);
    timer_stop_(kTimerTimeStep);
}

} // namespace tervane
