#include "fracture/element_activation.hpp"

#include "cfd/cfd_erosion.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "elements/elastic_energy.hpp"
#include "elements/erosion.hpp"
#include "elements/node_flags.hpp"
#include "elements/solid_phases.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometry_queries.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

std::int32_t activation_record_count = 0;

namespace {

constexpr std::int32_t kCommandInts = 7;
constexpr std::int32_t kCommandReals = 3;
constexpr std::int32_t kTitleLength = 160;
constexpr double kNever = 1.0e20;

constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidEntityId = 141;

// The soft-inactive records, which the brackets visit ten times a cycle, as runs of
// consecutive elements of one family with one xi: family, first element offset, length, the
// run's first flag in `hidden` and xi. Rebuilt after the update changes a soft state (and
// after a reset or a continuation, which find the list dirty). An element of two records
// keeps its two entries in record order, in two runs.
struct SoftRun {
    std::int32_t t;
    std::int32_t first; // element index - 1
    std::int32_t count;
    std::int32_t flags; // index of the first entry in hidden
    double xi;
    // 1 while set_status(1) holds every flag of the run raised (none was raised before), so
    // that set_status(2) clears the run without reading `hidden`, which stays 0 meanwhile.
    std::int32_t whole;
};
std::vector<SoftRun> soft;
// Per soft entry: 1 while set_status(1) holds the element's flag raised.
std::vector<std::int32_t> hidden;
bool soft_dirty = true;
bool refreshed_in_run = false;

// When every record is a soft solid record without functions, a record changes state only
// once the time reaches its activation time (inactive, free to come back) or its de-activation
// time (present): before the earliest of these the update has nothing to do and skips the
// visit. -infinity: visit (after a reset, the input or a continuation, with any other kind
// of record, or while an activation time of 0 waits to become 1.0e20).
double quiet_until = -std::numeric_limits<double>::infinity();

// Soft records driven by functions of time (kinds 1 and 2) change only when a value turns
// positive. A visit that changed nothing and found every value that could change a record not
// positive keeps its evaluations here, in order; the next update makes the same evaluations
// (so the evaluation point is left as the visit would leave it) and skips the visit when they
// are still not positive. Empty when the quiet state needs no function.
struct QuietEval {
    std::int32_t f, e, t;
    double value;
    bool watched; // a value above 0 could change a record
};
std::vector<QuietEval> quiet_evals;
bool quiet_evals_full = false;
constexpr std::size_t kQuietEvals = 64; // beyond: functions of position, no gain in replaying


std::int32_t* ints(std::int32_t r) {
    return ptr(ip_activate_idata) + std::int64_t{kActivationInts} * (r - 1);
}
double* reals(std::int32_t r) {
    return ptr(ip_activate_rdata) + std::int64_t{kActivationReals} * (r - 1);
}

bool has_records() {
    return activation_record_count > 0 && room(ip_activate_idata) > 0;
}

void eval_point_set(std::int32_t e, std::int32_t t, double time) {
    double x[3], x0[3];
    element_center(e, t, x);
    element_ini_center(e, t, x0);
    for (int k = 0; k < 3; ++k) {
        eval_context[kContextPoint + k] = x[k];
        eval_context[kContextPoint0 + k] = x0[k];
    }
    eval_context[kContextTime] = time;
}

bool quiet_replay(double time) {
    for (const QuietEval& q : quiet_evals) {
        eval_point_set(q.e, q.t, time);
        if (curve_value_fresh(q.f, time) > 0.0 && q.watched) return false;
    }
    return true;
}

// One command as read, with its functions resolved.
struct Command {
    std::int32_t id = 0, type = 0, entity = 0, no_sph = 0, silent = 0, by_position = 0,
                 geometry = 0;
    double t_on = 0.0, t_off = 0.0, xi = 0.0;
    std::int32_t f_on = 0, f_off = 0; // function indices
    std::int32_t f_on_id = 0, f_off_id = 0;
    std::string title;
    std::int32_t line1 = 1;
};

Command command_read(std::int32_t c) {
    Command k;
    const std::int64_t iw = std::int64_t{kCommandInts} * (c - 1);
    const std::int64_t rw = std::int64_t{kCommandReals} * (c - 1);
    auto word = [&](std::int32_t j) { return cmd::int_word(kActivationKeyword, iw + j); };
    k.id = word(1);
    k.type = word(2);
    k.entity = word(3);
    k.no_sph = word(4);
    k.silent = word(5);
    k.by_position = word(6);
    k.geometry = word(7);
    k.t_on = cmd::real_word(kActivationKeyword, rw + 1);
    k.t_off = cmd::real_word(kActivationKeyword, rw + 2);
    k.xi = cmd::real_word(kActivationKeyword, rw + 3);
    if (k.t_off == 0.0) k.t_off = kNever;
    std::int32_t has_title = 0;
    k.title = title_normalize(
        cmd::text(kActivationKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
        kTitleLength, has_title);
    k.line1 = has_title != 0 ? 2 : 1;
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kActivationKeyword);
    auto marker = [&](std::int64_t j) {
        return room(markers) >= j ? static_cast<std::int32_t>(std::lround(at(markers, j))) : 0;
    };
    k.f_on_id = marker(rw + 1);
    k.f_off_id = marker(rw + 2);
    if (k.f_on_id != 0) {
        k.f_on = curve_index(k.f_on_id, 0);
        if (k.f_on == 0) msg_error(kActivationKeyword, c, k.line1, 4, kMsgInvalidCurve, 1);
    }
    if (k.f_off_id != 0) {
        k.f_off = curve_index(k.f_off_id, 0);
        if (k.f_off == 0) msg_error(kActivationKeyword, c, k.line1, 5, kMsgInvalidCurve, 1);
    }
    if (k.type == entity_all) {
        k.type = entity_part_set;
        k.entity = kAllPartsWithMaterial;
    }
    return k;
}

// The nodes the command selects: the entity's, narrowed by the geometry.
void command_flags(std::int32_t c, const Command& k, std::vector<std::int32_t>& flags) {
    flags.assign(static_cast<std::size_t>(node_total), 0);
    std::int32_t type = k.type, id = k.entity;
    entity_node_flags(flags, type, id, 0);
    if (type == -1) msg_error(kActivationKeyword, c, k.line1, 2, kMsgInvalidEntityType, 1);
    if (id == -1) msg_error(kActivationKeyword, c, k.line1, 3, kMsgInvalidEntityId, 1);
    if (k.geometry == 0) return;
    std::vector<std::int32_t> inside(flags.size(), 0);
    std::int32_t g = k.geometry;
    geometry_node_flags(g, inside, 0);
    if (g == -1) msg_error(kActivationKeyword, c, k.line1 + 1, 2, kMsgInvalidGeometry, 1);
    for (std::size_t n = 0; n < flags.size(); ++n)
        if (inside[n] == 0) flags[n] = 0;
}

bool all_flagged(std::int32_t e, std::int32_t t, const std::vector<std::int32_t>& flags) {
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const std::int32_t count = element_node_count(t);
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int32_t n = nodes[j];
        if (n < 1 || n > node_total || flags[static_cast<std::size_t>(n - 1)] == 0) return false;
    }
    return true;
}

void record_write(std::int32_t e, std::int32_t t, const Command& k) {
    const std::int32_t r = activation_record_count;
    std::int32_t* w = ints(r);
    double* x = reals(r);
    const bool solid = t != kRebarTruss;
    w[0] = e;
    w[1] = t;
    w[2] = 0;
    w[3] = k.f_on;
    w[4] = k.f_off;
    w[6] = solid ? k.no_sph : 0;
    w[7] = solid ? k.silent : 0;
    x[0] = k.t_on;
    x[1] = k.t_off;
    x[2] = k.xi;
    if (solid && k.by_position == 1) {
        // Position-dependent times: each function once, at the element's centre, at time 0.
        double centre[3];
        element_center(e, t, centre);
        for (int j = 0; j < 3; ++j)
            eval_context[kContextPoint + j] = centre[j];
        if (k.f_on != 0) x[0] = curve_value(k.f_on, 0.0);
        if (k.f_off != 0) x[1] = curve_value(k.f_off, 0.0);
        w[3] = w[4] = 0;
    }
}

void command_echo(const Command& k, std::int32_t selected) {
    echo_title(echo_label("  COMMAND ID"), k.id, 30, 1);
    echo_string(echo_label("  TITLE"), k.title, 30, kTitleLength);
    const char* type = k.type == entity_part       ? "Part"
                       : k.type == entity_part_set ? "Part set"
                       : k.type == entity_geometry ? "Geometry"
                                                   : nullptr;
    if (type != nullptr) echo_string(echo_label("  Entity type"), type, 30, 20);
    echo_title(echo_label("  Entity ID"), k.entity, 30, 1);
    echo_title(echo_label("  Number of elements"), selected, 30, 1);
    if (k.f_on != 0)
        echo_title(echo_label("  Activation function"), k.f_on_id, 30, 1);
    else
        echo_real(echo_label("  Activation time"), k.t_on, 30);
    if (k.f_off != 0)
        echo_title(echo_label("  De-activation function"), k.f_off_id, 30, 1);
    else
        echo_real(echo_label("  De-activation time"), k.t_off, 30);
    echo_real(echo_label("  xi"), k.xi, 30);
    echo_string(echo_label("  Allow E2S"), k.no_sph != 0 ? "no" : "yes", 30, 3);
    echo_title(echo_label("  Geometry ID"), k.geometry, 30, 1);
    echo_blank();
}

// Function values shared by consecutive records that name the same position-independent
// function. The kind is taken once per evaluation: no function changes during a visit.
struct ValueCache {
    std::int32_t function = 0;
    double value = 0.0;
    bool valid = false; // `value` is `function`'s, and that function ignores the position
    std::size_t entry = 0; // its entry in quiet_evals

    double get(std::int32_t f, std::int32_t e, std::int32_t t, double time) {
        if (valid && f == function) return value;
        eval_point_set(e, t, time);
        value = curve_value_fresh(f, time);
        function = f;
        const std::int32_t kind = curve_kind(f);
        valid = kind == kCurvePairs || kind == kCurveScalarFunction;
        entry = quiet_evals.size();
        if (entry < kQuietEvals)
            quiet_evals.push_back({f, e, t, value, false});
        else
            quiet_evals_full = true;
        return value;
    }
};

void ini_fmat_reset(std::int32_t e, std::int32_t t) {
    for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
        double f[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, inverse[9], det = 0.0;
        solid_defgrad_point(e, t, q, f, 0);
        mat3_inverse(f, inverse, det);
        ip_ini_fmat_set_checked(e, t, q, inverse);
    }
}

void hard_deactivate(std::int32_t e, std::int32_t t, const std::int32_t* w) {
    const std::int32_t p = element_part(e, t);
    if (p >= 1) {
        PartReals part = part_reals(p);
        part[PartReal::internal_work] -= element_elastic_energy(e, t);
        part[PartReal::rigid_element_status] = -1.0;
    }
    std::int32_t code = w[6] == 1 ? kErodeDeactivationNoSph : kErodeDeactivation;
    element_erode(e, t, code);
    std::int32_t faces[6], count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t j = 0; j < count; ++j)
        if (faces[j] >= 1 && at(ip_face_ext, faces[j]) != 0) at(ip_face_ext, faces[j]) = 0;
    ++surface_flags_version;
    // A part that carries a CFD fluid leaves gas or explosive where its element stood.
    std::int32_t flag = 0;
    if (p >= 1) cfd_activate_elements(e, t, p, flag);
}

void message(const char* verb, std::int32_t count, const std::string& time) {
    const std::string line = std::string(verb) + std::to_string(count) +
                             (count == 1 ? " element at time " : " elements at time ") + time;
    std::cout << '\n' << line << "\n\n";
    std::cout.flush();
    if (echo_enabled != 0) {
        echo_write_line("");
        echo_write_line(line);
        echo_write_line("");
        io::unit_flush(kEchoUnit);
    }
}

} // namespace

void element_activation_reset() {
    activation_record_count = 0;
    soft.clear();
    hidden.clear();
    soft_dirty = true;
    refreshed_in_run = false;
    quiet_until = -std::numeric_limits<double>::infinity();
    quiet_evals.clear();
}

void element_activation_input(std::int32_t pass) {
    activation_record_count = 0;
    const std::int32_t commands = cmd::count(kActivationKeyword);
    std::vector<std::int32_t> flags;
    for (std::int32_t c = 1; c <= commands; ++c) {
        const Command k = command_read(c);
        command_flags(c, k, flags);
        std::int32_t selected = 0;
        auto take = [&](std::int32_t e, std::int32_t t) {
            ++activation_record_count;
            ++selected;
            if (pass == 2) record_write(e, t, k);
        };
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e)
                if (all_flagged(e, t, flags)) take(e, t);
        for (std::int32_t e = 1; e <= element_count(kRebarTruss); ++e)
            if (all_flagged(e, kRebarTruss, flags)) take(e, kRebarTruss);
        if (pass != 2) continue;
        if (c == 1) {
            constexpr std::string_view kTitle = "[ ELEMENT ACTIVATION CRITERIA ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        }
        command_echo(k, selected);
    }
    soft_dirty = true;
    quiet_until = -std::numeric_limits<double>::infinity();
}

void element_activation_update() {
    if (!has_records()) return;
    const double time = time_data[kCurrentTime];
    const bool at_start = time == time_start;
    if (!at_start && time < quiet_until && quiet_replay(time)) {
        if (cfd_domain_count != 0) cfd_fsi_update();
        return;
    }
    ValueCache on, off;
    std::int32_t activated = 0, deactivated = 0;
    bool any = false;
    // The next time a record of the quiet kind can change, and whether all are of that kind.
    double next = std::numeric_limits<double>::infinity();
    bool timed = true, changed = false, positional = false;
    quiet_evals.clear();
    quiet_evals_full = false;
    for (std::int32_t r = 1; r <= activation_record_count; ++r) {
        std::int32_t* w = ints(r);
        double* x = reals(r);
        const std::int32_t e = w[0], t = w[1];
        if (x[0] == 0.0 && cycle_counter >= 2) x[0] = kNever;
        const bool soft = x[2] != 0.0;
        // A soft solid goes by its own flag, not by the failure flag.
        const std::int32_t fail = soft && is_solid_type(t) ? 0 : element_fail(e, t);
        std::int32_t s = soft ? w[5] : fail;
        double on_value = 0.0;
        if (w[3] != 0)
            on_value = on.get(w[3], e, t, time);
        else
            on.valid = false;
        if (w[4] == 0) off.valid = false;
        if (at_start) {
            if (w[3] != 0 ? on_value <= 0.0 : x[0] > 0.0) s = 1;
        }
        auto off_condition = [&]() -> std::int32_t {
            if (w[4] != 0) return off.get(w[4], e, t, time) > 0.0 ? 1 : 0;
            return time >= x[1] ? 1 : 0;
        };
        std::int32_t b = s;
        if (s == 1 && w[2] == 0) {
            const bool on_now = w[3] != 0 ? on_value > 0.0 : time >= x[0];
            b = on_now ? off_condition() : 1;
        } else if (s == 0) {
            b = off_condition();
        }
        const bool counted = w[7] == 0;
        if (!soft || !is_solid_type(t)) timed = false;
        if (is_solid_type(t) && !soft) {
            if (fail == 0 && b == 1) {
                hard_deactivate(e, t, w);
                w[2] = 0;
                contact_update_request = 1;
                any = true;
                if (counted) ++deactivated;
            } else if (fail == 1 && b == 0) {
                element_reactivate(e, t);
                const std::int32_t p = element_part(e, t);
                if (p >= 1) part_reals(p)[PartReal::rigid_element_status] = 0.0;
                ini_fmat_reset(e, t);
                w[2] = 1;
                contact_update_request = 1;
                if (counted) ++activated;
            }
        } else if (is_solid_type(t)) {
            if (w[5] == 0 && b == 1) {
                w[5] = 1;
                changed = true;
                soft_dirty = true;
                if (!at_start) w[2] = 2;
                contact_update_request = 1;
                if (counted) ++deactivated;
            } else if (w[5] == 1 && b == 0) {
                w[5] = 0;
                changed = true;
                soft_dirty = true;
                w[2] = 1;
                contact_update_request = 1;
                element_reactivate(e, t);
                ini_fmat_reset(e, t);
                element_stress_scale(e, t, x[2]);
                if (counted) ++activated;
            }
            // The same tests as above on the state as it now stands (NaN times never pass).
            if (x[0] == 0.0) {
                timed = false;
            } else if (w[5] == 1 && w[2] == 0) {
                if (w[3] == 0) {
                    if (x[0] < next) next = x[0];
                } else if (on.valid && on.entry < kQuietEvals) {
                    quiet_evals[on.entry].watched = true;
                } else {
                    positional = true;
                }
            } else if (w[5] == 0) {
                if (w[4] == 0) {
                    if (x[1] < next) next = x[1];
                } else if (off.valid && off.function == w[4] && off.entry < kQuietEvals) {
                    quiet_evals[off.entry].watched = true;
                } else {
                    positional = true;
                }
            }
        } else if (t == kRebarTruss) {
            if (fail == 0 && b == 1) {
                std::int32_t code = kErodeDeactivation;
                element_erode(e, t, code);
                w[2] = 0;
                contact_update_request = 1;
                any = true;
                ++deactivated;
            } else if (fail == 1 && b == 0) {
                element_reactivate(e, t);
                w[2] = 1;
                contact_update_request = 1;
                ++activated;
            }
        }
    }
    // With functions the visit must have changed nothing and found no watched value positive,
    // so that the next visit, on the same states, makes the same evaluations.
    bool quiet = timed && !positional;
    if (quiet && !quiet_evals.empty()) {
        quiet = !changed && !at_start && !quiet_evals_full;
        for (const QuietEval& q : quiet_evals)
            if (q.watched && q.value > 0.0) quiet = false;
    }
    if (!quiet) quiet_evals.clear();
    quiet_until = quiet ? next : -std::numeric_limits<double>::infinity();
    if (any) erosion_commit();
    if (!at_start) {
        if (activated > 0)
            message("Activating ", activated, std::string(text::trim(ffmt::ld_real(time))));
        if (deactivated > 0)
            message("Deactivating ", deactivated, std::string(text::trim(ffmt::E(time, 12, 5))));
    }
    // No device here: the reference maps stay on the host, and without a CFD domain there are
    // no cells to hand the removed elements to.
    if (cfd_domain_count != 0) cfd_fsi_update();
}

namespace {

// Loops over one run; the default build's vectoriser cost model leaves loops of unknown length
// scalar, these may use vector code (each element is treated alone, in the same operations).
#define TERVANE_VECTOR_LOOP __attribute__((optimize("vect-cost-model=dynamic")))

TERVANE_VECTOR_LOOP void flags_hide(std::int32_t* __restrict f, std::int32_t* __restrict h,
                                    std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t v = f[k];
        f[k] = v == 0 ? 1 : v;
        h[k] |= v == 0 ? 1 : 0;
    }
}

TERVANE_VECTOR_LOOP void flags_show(std::int32_t* __restrict f, std::int32_t* __restrict h,
                                    std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
        f[k] = h[k] != 0 ? 0 : f[k];
        h[k] = 0;
    }
}

TERVANE_VECTOR_LOOP std::int32_t flags_any(const std::int32_t* __restrict f, std::int32_t n) {
    std::int32_t any = 0;
    for (std::int32_t k = 0; k < n; ++k)
        any |= f[k];
    return any;
}

TERVANE_VECTOR_LOOP void flags_fill(std::int32_t* __restrict f, std::int32_t n, std::int32_t v) {
    for (std::int32_t k = 0; k < n; ++k)
        f[k] = v;
}

// A plain loop (a lane kernel that left zero blocks unwritten measured 2.5 times slower on
// loaded stresses), in blocks of eight that fetch 4 KiB ahead: the hardware prefetcher stops at
// every page boundary, and a pass over a stress array larger than the caches ran about a
// fifth faster with the fetch.
TERVANE_VECTOR_LOOP void values_scale(double* __restrict v, std::int64_t n, double f) {
    constexpr std::int64_t kBlock = 8, kAhead = 512;
    std::int64_t k = 0;
    for (; k + kAhead + kBlock <= n; k += kBlock) {
        __builtin_prefetch(v + k + kAhead, 1);
        for (std::int64_t j = 0; j < kBlock; ++j)
            v[k + j] *= f;
    }
    for (; k < n; ++k)
        v[k] *= f;
}

#undef TERVANE_VECTOR_LOOP

void soft_refresh() {
    if (!soft_dirty) return;
    soft.clear();
    const std::int32_t* w = ptr(ip_activate_idata);
    const double* x = ptr(ip_activate_rdata);
    std::int32_t entries = 0;
    for (std::int32_t r = 0; r < activation_record_count; ++r, w += kActivationInts) {
        const double xi = x[kActivationReals * r + 2];
        if (w[5] != 1 || xi == 0.0 || !is_solid_type(w[1])) continue;
        const std::int32_t t = w[1], offset = w[0] - 1;
        if (!soft.empty()) {
            SoftRun& last = soft.back();
            if (last.t == t && last.xi == xi && last.first + last.count == offset) {
                ++last.count;
                ++entries;
                continue;
            }
        }
        soft.push_back({t, offset, 1, entries, xi, 0});
        ++entries;
    }
    hidden.assign(static_cast<std::size_t>(entries), 0);
    // A dump is written inside a bracket, so a continued run starts with the soft-inactive
    // elements still hidden: the first list of the run takes their raised flags as its own.
    if (continuation_run != 0 && !refreshed_in_run)
        for (const SoftRun& run : soft)
            for (std::int32_t k = 0; k < run.count; ++k)
                hidden[static_cast<std::size_t>(run.flags + k)] =
                    element_fail_guarded(run.first + k + 1, run.t) == 1 ? 1 : 0;
    refreshed_in_run = true;
    soft_dirty = false;
}

} // namespace

void element_activation_set_status(std::int32_t mode) {
    if (!has_records()) return;
    soft_refresh();
    if (soft.empty()) return;
    std::int32_t* fail[10] = {};
    for (std::int32_t t = 1; t <= 9; ++t)
        if (allocated(solid_family(t).fail)) fail[t] = ptr(solid_family(t).fail);
    std::int32_t* h = hidden.data();
    for (SoftRun& run : soft) {
        std::int32_t* f = fail[run.t];
        if (f == nullptr) continue; // nothing raised, nothing to clear
        f += run.first;
        if (mode == 1) {
            if (run.whole != 0) continue; // raised already
            if (flags_any(f, run.count) == 0) {
                flags_fill(f, run.count, 1);
                run.whole = 1;
            } else {
                flags_hide(f, h + run.flags, run.count);
            }
        } else if (run.whole != 0) {
            flags_fill(f, run.count, 0);
            run.whole = 0;
        } else {
            flags_show(f, h + run.flags, run.count);
        }
    }
}

void element_activation_factor(std::int32_t mode) {
    if (!has_records()) return;
    soft_refresh();
    double* stress[10] = {};
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) stress[t] = ptr(solid_family(t).stress);
    for (const SoftRun& run : soft) {
        if (stress[run.t] == nullptr) continue;
        const double f = mode == 1 ? run.xi : 1.0 / run.xi;
        const std::int64_t n = 6 * std::int64_t{element_point_count(run.t)};
        values_scale(stress[run.t] + n * run.first, n * run.count, f);
    }
}

} // namespace tervane
