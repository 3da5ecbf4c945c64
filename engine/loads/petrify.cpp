// *PETRIFY: input and echo, the state changes with their regrouping, and the rigid motion of
// the groups.
#include "loads/petrify.hpp"
#include "loads/teleport.hpp"

#include "model/command_instance.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "fracture/fragment_analysis.hpp"
#include "loads/load_commands.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tervane {

// Rewritten by each petrify_update that has sets: 1 when at least one of them switched on or off
// in that call, otherwise 0.
std::int32_t petrify_changed = 0;

namespace {

constexpr std::int32_t kReals = 2;
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidFunction = 143;
constexpr std::int32_t kNoPartSet = 277;

// Taken from the command count by petrify_input; while it is 0, petrify_update returns at once.
std::int32_t set_count = 0;
// True while column 0 holds groups.
bool groups_exist = false;
// Node mask and fragment numbers of a regrouping, and the fill ends of the group lists; kept
// so that regrouping allocates nothing once the run is going.
std::vector<std::int32_t> fragment_of;
std::vector<std::int32_t> fill;
// Nodes listed in column 0.
std::int32_t listed = 0;

// Points one word before the record of set k, so words count from 1 and index 0 lies outside the
// record. rdata does the same for the reals.
std::int32_t* idata(std::int32_t k) {
    return ptr(ip_petrify_idata) + std::int64_t{kPetrifyWords} * (k - 1) - 1;
}
double* rdata(std::int32_t k) {
    return ptr(ip_petrify_rdata) + std::int64_t{kPetrifyWords} * (k - 1) - 1;
}
// Each column has node_total entries. Column 0 holds the node lists of the current groups, written
// by regroup; columns 1 to set_count hold the node marks of the sets, written by petrify_input.
std::int32_t* column(std::int32_t k) {
    return ptr(ip_petrify_node) + std::int64_t{node_total} * k;
}

// A positive result is the ID of the function given in real field j in place of a time.
std::int32_t function_marker(std::int32_t k, std::int32_t j) {
    return load_function_marker(kPetrifyKeyword, kReals, k, j);
}

// The function IDs are passed in because the record keeps only the curve indices they resolve to.
// The section title is written before the first set only.
void echo_command(std::int32_t k, const std::string& title, std::int32_t act_id,
                  std::int32_t deact_id) {
    if (k == 1) {
        constexpr std::string_view kTitle = "[ PETRIFY ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    const std::int32_t* iw = idata(k);
    const double* rw = rdata(k);
    echo_title(load_echo_label("COMMAND ID"), iw[petrify_word::id], 30, 1);
    echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
    echo_string(load_echo_label("Entity type"), entity_type_name(iw[petrify_word::entity_type]), 30,
                20);
    echo_title(load_echo_label("Entity ID"), iw[petrify_word::entity_id], 30, 1);
    if (act_id != 0)
        echo_title(load_echo_label("Activation function ID"), act_id, 30, 1);
    else
        echo_real(load_echo_label("Activation time"), rw[petrify_word::activation_time], 30);
    if (deact_id != 0)
        echo_title(load_echo_label("Deactivation function ID"), deact_id, 30, 1);
    else
        echo_real(load_echo_label("Deactivation time"), rw[petrify_word::deactivation_time], 30);
    echo_blank();
}

void state_line(std::int32_t k, std::string_view what, double t) {
    const std::string text = " Petrify ID " + std::to_string(idata(k)[petrify_word::id]) +
                             std::string(what) + std::string(text::trim(ffmt::E(t, 10, 3)));
    // The line is cut to 55 characters; it always goes to standard output, and to the echo only
    // when that is enabled.
    const std::string line = text.substr(0, 55);
    std::cout << line << '\n';
    if (echo_enabled != 0) echo_write_line(line);
}

void activate(std::int32_t k, double t) {
    std::int32_t* iw = idata(k);
    state_line(k, " activated at time ", t);
    ++iw[petrify_word::changes];
    // The step in use at activation is kept so that deactivate can return to it.
    if (t >= time_start) rdata(k)[petrify_word::saved_step] = time_data[kTimeStep];
    iw[petrify_word::state] = 1;
}

void deactivate(std::int32_t k, double t) {
    std::int32_t* iw = idata(k);
    state_line(k, " deactivated at time ", t);
    // The step goes back to the saved one unless it is already smaller: with 1e-6 saved, 5e-6
    // becomes 1e-6 while 4e-7 stays.
    time_data[kTimeStep] = std::min(time_data[kTimeStep], rdata(k)[petrify_word::saved_step]);
    iw[petrify_word::state] = 0;
    ++iw[petrify_word::changes];
}

// True when set k changed state.
bool state_update(std::int32_t k, double t) {
    std::int32_t* iw = idata(k);
    const double* rw = rdata(k);
    std::int32_t& request = iw[petrify_word::request];
    // A set switches on and off once by itself; after these two changes only an explicit request
    // can move it again.
    if (iw[petrify_word::changes] >= 2 && request == 0) return false;
    // Requests come before functions and times, and are cleared first so that each acts once.
    if (request == 1) {
        request = 0;
        activate(k, t);
        return true;
    }
    if (request == -1) {
        request = 0;
        deactivate(k, t);
        return true;
    }
    if (iw[petrify_word::state] == 1) {
        const std::int32_t g = iw[petrify_word::deactivation_function];
        const double f = rw[petrify_word::deactivation_time];
        // A function takes precedence over the time. A deactivation time of 0 means the set does
        // not switch off by time, and the comparison is strict: with 0.002 the set is still active
        // at t = 0.002 and ends in the first later update.
        if (g != 0 ? curve_value(g, t) > 0.0 : f > 0.0 && t > f) {
            deactivate(k, t);
            return true;
        }
        return false;
    }
    const std::int32_t g = iw[petrify_word::activation_function];
    const double e = rw[petrify_word::activation_time];
    // An activation time of 0 acts only in an update at exactly time_start, while a positive one
    // acts in the first update past it.
    const bool on =
        g != 0 ? curve_value(g, t) > 0.0 : (e == 0.0 && t == time_start) || (e > 0.0 && e < t);
    if (on) activate(k, t);
    return on;
}

// Joins the fragments of nodes tied to a face through that face's first corner.
void merge_join(std::int32_t n) {
    // Without tie tables that cover all nodes there is nothing to join, and the fragments stay as
    // they were found.
    if (room(ip_node_merge_face) < n || room(ip_merge_n2f) < n || room(ip_merge_type) < n) return;
    const std::int32_t* face_of = ptr(ip_node_merge_face);
    const std::int32_t* n2f = ptr(ip_merge_n2f);
    const std::int32_t* type = ptr(ip_merge_type);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t a = fragment_of[static_cast<std::size_t>(j)];
        const std::int32_t f = face_of[j];
        if (a <= 0 || f <= 0 || f > face_total || n2f[j] < 0 || type[j] == 2) continue;
        const std::int32_t c = at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
        if (c < 1 || c > n) continue;
        const std::int32_t b = fragment_of[static_cast<std::size_t>(c - 1)];
        if (b <= 0 || b == a) continue;
        const std::int32_t lo = std::min(a, b), hi = std::max(a, b);
        // The higher number is replaced in the whole list, so later nodes of the loop already see
        // the joined fragment. The number given up becomes an empty fragment, which regroup passes
        // over when it writes the starts.
        for (std::int32_t& v : fragment_of)
            if (v == hi) v = lo;
    }
}

void regroup() {
    const std::int32_t n = node_total;
    // The element flags are cleared before the early return below, so none stays set once the last
    // active set has been switched off.
    for (std::int32_t t = 1; t <= 9; ++t) {
        const auto flags = sub(ip_petrify_solid, t);
        if (room(flags) > 0) std::fill_n(ptr(flags), room(flags), 0);
    }
    std::int32_t* list = column(0);
    std::int32_t* start = ptr(ip_petrify_ptr);
    std::fill_n(list, n, 0);
    std::fill_n(start, n, 0);

    const std::int32_t* free_flag = room(ip_node_free) >= n ? ptr(ip_node_free) : nullptr;
    // The array goes into the fragment analysis as a mask, 0 for nodes of active sets and 1 for
    // the others. Afterwards it is read as fragment numbers, positive for nodes that belong to a
    // group.
    fragment_of.assign(static_cast<std::size_t>(n), 1);
    bool any = false;
    for (std::int32_t k = 1; k <= set_count; ++k) {
        if (idata(k)[petrify_word::state] != 1) continue;
        const std::int32_t* marks = column(k);
        // Sets may overlap: a node marked by several active sets is simply cleared again. Nodes
        // with a free flag of 1 stay out of the groups.
        for (std::int32_t j = 0; j < n; ++j)
            if (marks[j] != 0 && !(free_flag && free_flag[j] == 1)) {
                fragment_of[static_cast<std::size_t>(j)] = 0;
                any = true;
            }
    }
    // Reset before the return, so that with no petrified node left group_motion,
    // petrify_solid_flags and petrify_coordinates_copy all do nothing.
    groups_exist = false;
    listed = 0;
    if (!any) return;
    const std::int32_t fragments = fragment_analysis(kFragmentNodeNumbering, fragment_of);
    merge_join(n);

    // Counting sort by fragment number; each fragment's nodes fill its range from the end, so
    // they stand in decreasing node order.
    fill.assign(static_cast<std::size_t>(fragments) + 1, 0);
    for (const std::int32_t v : fragment_of)
        if (v > 0) ++fill[static_cast<std::size_t>(v)];
    // The running sum turns sizes into range ends: sizes 2, 0 and 3 give ends 2, 2 and 5. Placing
    // the nodes then lowers each end to one less than its range's start, here 0, 2 and 2.
    for (std::int32_t g = 1; g <= fragments; ++g)
        fill[static_cast<std::size_t>(g)] += fill[static_cast<std::size_t>(g - 1)];
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t v = fragment_of[static_cast<std::size_t>(j - 1)];
        if (v <= 0) continue;
        list[fill[static_cast<std::size_t>(v)] - 1] = j;
        --fill[static_cast<std::size_t>(v)];
    }
    // Starts of the non-empty fragments, then one past the last entry; the zeros after it end
    // the sequence.
    listed = 0;
    for (const std::int32_t v : fragment_of)
        listed += v > 0 ? 1 : 0;
    std::int32_t groups = 0;
    // Continuing with sizes 2, 0 and 3, the candidates are 1, 3 and 3. The repeated 3 is dropped,
    // leaving starts 1 and 3 and the closing entry 6. An empty fragment at the end would start
    // beyond listed and is dropped too.
    for (std::int32_t g = 1; g <= fragments; ++g) {
        const std::int32_t s = fill[static_cast<std::size_t>(g)] + 1;
        if (s <= listed && (groups == 0 || s > start[groups - 1])) start[groups++] = s;
    }
    // With as many groups as nodes there is no room for the closing entry; group_motion then takes
    // listed + 1 as the end of the last group.
    if (groups < n) start[groups] = listed + 1;
    groups_exist = groups > 0;

    // An element counts as petrified only when all its nodes are in groups; one node outside, or a
    // node number below 1, leaves its flag at 0.
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        const auto flags = sub(ip_petrify_solid, t);
        if (count <= 0 || room(flags) < count) continue;
        std::int32_t* out = ptr(flags);
        std::int32_t nodes[64];
        for (std::int32_t e = 1; e <= count; ++e) {
            element_nodes_(e, t, nodes);
            bool all = true;
            for (std::int32_t j = 0; j < element_node_count(t) && all; ++j)
                all = nodes[j] >= 1 && fragment_of[static_cast<std::size_t>(nodes[j] - 1)] != 0;
            out[e - 1] = all ? 1 : 0;
        }
    }
}

// Moves each group as one rigid body: its mass centre and mean velocity first, then inertia,
// angular momentum, force and torque about that centre, and from these the new position of each
// moving node. The results go to the target array by list position; node coordinates stay
// unchanged until petrify_coordinates_copy.
void group_motion() {
    if (!groups_exist) return;
    const std::int32_t n = node_total;
    // The mean of the previous and the current step, for example 1.1e-6 from 1.0e-6 and 1.2e-6. It
    // advances the positions and also divides the displacement into a velocity, so the two agree.
    const double dt = 0.5 * (time_data[kPreviousStep] + time_data[kTimeStep]);
    time_data[kCriticalStep] = dt;
    const std::int32_t* list = column(0);
    const std::int32_t* start = ptr(ip_petrify_ptr);
    const std::int32_t* free_flag = room(ip_node_free) >= n ? ptr(ip_node_free) : nullptr;
    const double* mass = ptr(ip_node_mass);
    const double* added = room(ip_node_addmass) >= n ? ptr(ip_node_addmass) : nullptr;
    const double* x = ptr(ip_node_coord);
    double* v = ptr(ip_node_velo);
    double* acc = ptr(ip_node_acc);
    const double* force = ptr(ip_node_force);
    double* target = ptr(ip_petrify_coord);
    // Any nonzero free flag excludes a node here, whereas regroup leaves out only those with flag
    // 1. A group can therefore list nodes that neither contribute to its motion nor follow it.
    const auto moves = [&](std::int32_t node) { return !(free_flag && free_flag[node - 1] != 0); };
    for (std::int32_t g = 0; g < n; ++g) {
        const std::int32_t first = start[g];
        // The sequence ends at a zero or at a start that does not increase. Starts 1, 3, 6, 0 give
        // the ranges 1-2 and 3-5; at 6 the next entry is 0, so the range is empty and the loop
        // stops.
        if (first <= 0 || (g > 0 && first <= start[g - 1])) break;
        const std::int32_t end = g + 1 < n ? start[g + 1] : listed + 1;
        if (end <= first) break; // the entry after the last group
        // Nodes the motion leaves alone keep the coordinates of their own update.
        for (std::int32_t p = first; p < end; ++p)
            target[3 * std::int64_t{p - 1}] = kPetrifyNoTarget;
        double m_sum = 0.0, c[3] = {}, vm[3] = {};
        for (std::int32_t p = first; p < end; ++p) {
            const std::int32_t j = list[p - 1];
            if (!moves(j)) continue;
            const double m = mass[j - 1] + (added ? added[j - 1] : 0.0);
            m_sum += m;
            for (int i = 0; i < 3; ++i) {
                c[i] += m * x[3 * (j - 1) + i];
                vm[i] += m * v[3 * (j - 1) + i];
            }
        }
        // A group without mass, or whose nodes are all excluded, has no centre to divide for. Its
        // targets keep the marker set above, so the copy leaves these nodes alone.
        if (m_sum == 0.0) continue;
        for (int i = 0; i < 3; ++i) {
            c[i] /= m_sum;
            vm[i] /= m_sum;
        }
        // Everything here is taken relative to the mass centre and its velocity, which is why the
        // loop above must be complete first. Only one of each symmetric pair of products of
        // inertia is summed; the other is filled in afterwards.
        double inertia[9] = {}, h[3] = {}, f[3] = {}, torque[3] = {};
        for (std::int32_t p = first; p < end; ++p) {
            const std::int32_t j = list[p - 1];
            if (!moves(j)) continue;
            const double m = mass[j - 1] + (added ? added[j - 1] : 0.0);
            const double* xj = x + 3 * (j - 1);
            const double* vj = v + 3 * (j - 1);
            const double* fj = force + 3 * (j - 1);
            const double d[3] = {xj[0] - c[0], xj[1] - c[1], xj[2] - c[2]};
            const double u[3] = {vj[0] - vm[0], vj[1] - vm[1], vj[2] - vm[2]};
            inertia[0] += m * (d[1] * d[1] + d[2] * d[2]);
            inertia[4] += m * (d[0] * d[0] + d[2] * d[2]);
            inertia[8] += m * (d[0] * d[0] + d[1] * d[1]);
            inertia[1] -= m * d[0] * d[1];
            inertia[5] -= m * d[1] * d[2];
            inertia[2] -= m * d[2] * d[0];
            double du[3], df[3];
            vec_cross(d, u, du);
            vec_cross(d, fj, df);
            for (int i = 0; i < 3; ++i) {
                h[i] += m * du[i];
                f[i] += fj[i];
                torque[i] += df[i];
            }
        }
        inertia[3] = inertia[1];
        inertia[7] = inertia[5];
        inertia[6] = inertia[2];
        double inverse[9], det = 0.0;
        mat3_inverse(inertia, inverse, det);
        double w[3], r[3], rot[9];
        for (int i = 0; i < 3; ++i) {
            const double b[3] = {h[0] + 0.5 * dt * torque[0], h[1] + 0.5 * dt * torque[1],
                                 h[2] + 0.5 * dt * torque[2]};
            w[i] = inverse[3 * i] * b[0] + inverse[3 * i + 1] * b[1] + inverse[3 * i + 2] * b[2];
        }
        for (int i = 0; i < 3; ++i)
            r[i] = w[i] * dt;
        rotation_from_vector(r, rot);
        // The centre moves with the mean velocity after the group's total force has acted on its
        // total mass for dt.
        double c_new[3];
        for (int i = 0; i < 3; ++i)
            c_new[i] = c[i] + dt * (vm[i] + dt * f[i] / m_sum);
        for (std::int32_t p = first; p < end; ++p) {
            const std::int32_t j = list[p - 1];
            if (!moves(j)) continue;
            const double* xj = x + 3 * (j - 1);
            const double d[3] = {xj[0] - c[0], xj[1] - c[1], xj[2] - c[2]};
            double* xt = target + 3 * std::int64_t{p - 1};
            for (int i = 0; i < 3; ++i) {
                // Each node is placed from its rotated offset to the old centre, so distances
                // within the group are kept whatever the separate nodal forces were.
                xt[i] =
                    c_new[i] + rot[3 * i] * d[0] + rot[3 * i + 1] * d[1] + rot[3 * i + 2] * d[2];
                // The velocity follows from the displacement and so contains both translation and
                // rotation. The acceleration is zeroed because the forces have already entered
                // through the motion of the group.
                v[3 * (j - 1) + i] = (xt[i] - xj[i]) / dt;
                acc[3 * (j - 1) + i] = 0.0;
            }
        }
    }
}

} // namespace

// Fills the records and node marks of all sets, which the per-cycle routines then rely on. The
// state, change count and request words are not written here.
void petrify_input() {
    set_count = cmd::count(kPetrifyKeyword);
    const std::int32_t n = node_total;
    const std::int32_t* rigid = room(ip_node_rigid) >= n ? ptr(ip_node_rigid) : nullptr;
    for (std::int32_t k = 1; k <= set_count; ++k) {
        const CommandInstance c{kPetrifyKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t* iw = idata(k);
        double* rw = rdata(k);
        iw[petrify_word::id] = c.integer(1);
        iw[petrify_word::entity_type] = c.integer(3);
        iw[petrify_word::entity_id] = c.integer(4);
        rw[petrify_word::activation_time] = c.real(1);
        rw[petrify_word::deactivation_time] = c.real(2);
        const std::int32_t line = c.line(2);
        const std::int32_t act_id = function_marker(k, 1), deact_id = function_marker(k, 2);
        for (const auto& [fid, word, field] :
             {std::tuple{act_id, petrify_word::activation_function, 3},
              std::tuple{deact_id, petrify_word::deactivation_function, 4}}) {
            // No function was given, so the index word is left alone; state_update uses the time
            // when that word is 0.
            if (fid <= 0) continue;
            // The user's function ID becomes an internal curve index, as curve_value is called
            // with it each cycle; an unknown ID gives 0 and stops the run.
            iw[word] = curve_index(fid, 0);
            if (iw[word] == 0)
                msg_error_entity(kPetrifyKeyword, k, line, field, kInvalidFunction, 1, fid, 0, 0);
        }
        // Copies, because the selection can overwrite the ID with -1 when the part or part set
        // does not exist; the messages still need the ID as entered.
        std::int32_t type = iw[petrify_word::entity_type], id = iw[petrify_word::entity_id];
        const std::span<std::int32_t> marks(column(k), static_cast<std::size_t>(n));
        if (type == entity_part || type == entity_part_set) {
            entity_node_flags(marks, type, id, 0);
            if (id == -1) {
                if (type == entity_part)
                    msg_error_entity(kPetrifyKeyword, k, line, 2, kInvalidPart, 1,
                                     iw[petrify_word::entity_id], 0, 3);
                msg_error_entity(kPetrifyKeyword, k, line, 2, kNoPartSet, 1,
                                 iw[petrify_word::entity_id], 0, 0);
            }
        } else {
            // Reported here; the model errors end the run before the first cycle.
            msg_error_entity(kPetrifyKeyword, k, line, 2, kNoPartSet, 0,
                             iw[petrify_word::entity_id], 0, 0);
        }
        // Done after the selection has written the marks: nodes of rigid bodies are taken out
        // again, so they cannot join a petrified group.
        if (rigid)
            for (std::int32_t j = 0; j < n; ++j)
                if (rigid[j] != 0) marks[static_cast<std::size_t>(j)] = 0;
        echo_command(k, title, act_id, deact_id);
    }
}

// Called once per cycle, after petrify_input. States are settled first, then the groups are
// rebuilt, and only then moved, so a set that switches on takes part in the motion of the same
// call.
void petrify_update() {
    if (set_count == 0) return;
    const double t = time_data[kCurrentTime];
    bool changed = false;
    for (std::int32_t k = 1; k <= set_count; ++k)
        changed = state_update(k, t) || changed;
    petrify_changed = changed ? 1 : 0;
    // Rebuilding runs over all nodes and elements, so it is done only on a change; the motion is
    // computed in each call from the lists that stand.
    if (changed) regroup();
    group_motion();
}

// Elements count from 1. A type whose flag array is missing or too short gives 0, not petrified.
std::int32_t petrify_element_flag(std::int32_t e, std::int32_t t) {
    const auto flags = sub(ip_petrify_solid, t);
    return room(flags) >= e ? at(flags, e) : 0;
}

// A null result lets a caller skip the test for the whole element type. Otherwise element e has
// its flag at e - 1.
const std::int32_t* petrify_solid_flags(std::int32_t t) {
    if (!groups_exist) return nullptr;
    const auto flags = sub(ip_petrify_solid, t);
    return room(flags) >= element_count(t) ? ptr(flags) : nullptr;
}

// Must follow group_motion, which fills the targets, with no regrouping in between, since targets
// are matched to nodes by their position in the list. It overwrites whatever coordinates the moved
// nodes have by then.
void petrify_coordinates_copy() {
    if (!groups_exist) return;
    const std::int32_t* list = column(0);
    const double* target = ptr(ip_petrify_coord);
    double* x = ptr(ip_node_coord);
    // The list ends at its first zero. The first component alone tells whether a target was set,
    // as the marker is written only there.
    for (std::int32_t p = 0; p < node_total && list[p] != 0; ++p)
        if (target[3 * std::int64_t{p}] != kPetrifyNoTarget)
            std::copy_n(target + 3 * std::int64_t{p}, 3, x + 3 * std::int64_t{list[p] - 1});
}

// Returns the module's own variables to their starting values; the named arrays are not touched.
// petrify_input has to run again before petrify_update does any work.
void petrify_reset() {
    petrify_changed = 0;
    set_count = 0;
    groups_exist = false;
    listed = 0;
    fragment_of.clear();
    fill.clear();
}

} // namespace tervane
