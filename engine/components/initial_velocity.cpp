/*
 * Gives start velocities to structural nodes, particles or CFD cells, one kind of target per call
 * of initial_velocity_input. For each stored command, command_read unpacks the words,
 * command_resolve brings base velocity, spin and centre into global terms, and Command::velocity
 * evaluates the field at each selected point. Commands act in stored order on shared global
 * arrays, so a replacing command discards what earlier ones gave its targets. The structural path
 * needs the element masses beforehand, weights part selections through part_nodal_mass and ends
 * with dependent_velocity_fit. Split copies and nodal speeds come last because they read the
 * finished node velocities.
 */
#include "components/initial_velocity.hpp"

#include "cfd/cfd_domain.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "elements/element_masses.hpp"
#include "functions/function_eval.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/logical_nodes.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = kInitialVelocityKeyword;
// Words per command in the integer and real stores. command_read derives its offsets from these
// strides, so they have to match the layout in which the commands were stored.
constexpr std::int32_t kInts = 5;
constexpr std::int32_t kReals = 12;
constexpr std::int32_t kTitleLength = 160;
// Size of the fixed buffers in part_nodal_mass. The element calls that fill them are given no
// length, so an element family with more nodes would need a larger value here.
constexpr std::int32_t kMaxNodesPerElement = 64;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidNodeSet = 7;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidNode = 16;

// The dependent-velocity fit stops once its residual is this fraction of the largest speed, at
// the latest after its 100 sweeps. A residual is an error of the velocity field itself, which
// the first step turns into strain: relative to the speed, not to its variation, 1e-6 left a
// uniform stretch on a moving patch of cubic pentahedra with point stresses 1e-4 apart.
constexpr double kFitTolerance = 1.0e-12;

// Grows the array by the missing count and never shrinks it: with room for 9 entries and n = 12 it
// asks for 3 more, and with room for 12 or more it does nothing.
template <Pool P> void room_at_least(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

// One command as the velocity field needs it, its vectors in global terms.
struct Command {
    std::int32_t number = 0;
    std::int32_t type = 0;
    std::int32_t id = 0;
    std::int32_t csys_id = 0;
    std::int32_t replace = 0;
    std::int32_t include = 0;
    std::int32_t has_title = 0;
    std::string title;
    double given_v0[3] = {}; // as written (functions are evaluated from these)
    std::int32_t function_id[3] = {};
    std::int32_t function[3] = {}; // curve-table index, 0: a plain number
    bool any_function = false;
    bool csys = false;
    double frame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // columns: the system's axes
    // command_read leaves v0 at zero and stores spin and x0 as written; command_resolve then
    // brings these three into global terms. stretch stays as read and acts along the global axes.
    double v0[3] = {}, spin[3] = {}, x0[3] = {}, stretch[3] = {};

    std::int32_t line(std::int32_t d) const { return d + has_title; }

    // Turns local components into global ones in place. Each result mixes all three old
    // components, hence the copy taken before v is overwritten.
    void frame_apply(double v[3]) const {
        const double a[3] = {v[0], v[1], v[2]};
        for (int r = 0; r < 3; ++r)
            v[r] = frame[r] * a[0] + frame[3 + r] * a[1] + frame[6 + r] * a[2];
    }

    // v(x) = v0 + w x (x - x0) + g (x - x0), v0 evaluated at x when it holds functions.
    void velocity(const double x[3], std::int32_t mode, double v[3]) const {
        double base[3] = {v0[0], v0[1], v0[2]};
        // Functions yield components in the command's own axes, while v0 has already been turned.
        // The base is therefore rebuilt from given_v0, with function values replacing single
        // components, and turned again as a whole. The point goes to the functions through the
        // shared eval_context, which keeps these values after the call.
        if (any_function) {
            for (int c = 0; c < 3; ++c) {
                eval_context[kContextPoint + static_cast<std::size_t>(c)] = x[c];
                eval_context[kContextPoint0 + static_cast<std::size_t>(c)] = x[c];
                base[c] = given_v0[c];
            }
            eval_context[kContextTime] = 0.0;
            for (int c = 0; c < 3; ++c)
                if (function[c] != 0) base[c] = curve_value_fresh(function[c], 0.0);
            if (include != 0) include_vector_rotate(base, include);
            if (mode == 1 && csys) frame_apply(base);
        }
        // With spin (0, 0, 2), stretch (0.1, 0, 0) and a point one unit from x0 along x, d is (1,
        // 0, 0) and the base velocity gains (0.1, 2, 0): the stretch adds along x, the spin along
        // y.
        const double d[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
        v[0] = base[0] + spin[1] * d[2] - spin[2] * d[1] + stretch[0] * d[0];
        v[1] = base[1] + spin[2] * d[0] - spin[0] * d[2] + stretch[1] * d[1];
        v[2] = base[2] + spin[0] * d[1] - spin[1] * d[0] + stretch[2] * d[2];
    }
};

// Unpacks command c (counted from 1) without checking ids; until command_resolve has run, v0 and
// the curve indices are unset and velocity() gives no usable result.
Command command_read(std::int32_t c) {
    Command k;
    k.number = c;
    // Offsets of the words before this command's own. For command 3 they are 10 and 24, so its
    // integers are words 11 to 15 and its reals words 25 to 36.
    const std::int64_t iw = std::int64_t{kInts} * (c - 1);
    const std::int64_t rw = std::int64_t{kReals} * (c - 1);
    k.type = cmd::int_word(kKeyword, iw + 1);
    k.id = cmd::int_word(kKeyword, iw + 2);
    k.csys_id = cmd::int_word(kKeyword, iw + 3);
    k.replace = cmd::int_word(kKeyword, iw + 4);
    k.include = cmd::int_word(kKeyword, iw + 5);
    std::int32_t has_text = 0;
    k.title =
        title_normalize(cmd::text(kKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
                        kTitleLength, has_text);
    k.has_title = has_text != 0 ? 1 : 0;
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
    for (int j = 0; j < 3; ++j) {
        k.given_v0[j] = cmd::real_word(kKeyword, rw + 1 + j);
        k.spin[j] = cmd::real_word(kKeyword, rw + 4 + j);
        k.x0[j] = cmd::real_word(kKeyword, rw + 7 + j);
        k.stretch[j] = cmd::real_word(kKeyword, rw + 10 + j);
        // A function marker sits at the same position as the real it stands for. It is stored as a
        // real, hence the rounding; where the marker array is too short the id stays 0 and the
        // component counts as a plain number.
        const std::int64_t m = rw + 1 + j;
        if (room(markers) >= m)
            k.function_id[j] = static_cast<std::int32_t>(std::lround(at(markers, m)));
    }
    return k;
}

// Checks the command's system and functions and turns its vectors into global terms.
void command_resolve(Command& k) {
    if (k.csys_id != 0) {
        const std::int32_t s = csys_u2i(k.csys_id, 0);
        // Index 0 means the id is unknown. The record address below is formed with s - 1, so
        // execution must not pass this point with s at 0.
        if (s == 0)
            msg_error_entity(kKeyword, k.number, k.line(2), 7, kMsgInvalidCsys, 1, k.csys_id, 0, 0);
        // The first three reals of a system record are its origin, the next nine its axes, stored
        // one axis after the other as frame expects.
        const double* r = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (s - 1);
        k.csys = true;
        std::copy(r + 3, r + 12, k.frame);
        // The centre is a point, so it is turned and then shifted by the origin. With the origin
        // at (10, 0, 0) and the local x axis along global y, a centre written as (2, 0, 0) becomes
        // (10, 2, 0).
        double x0[3] = {k.x0[0], k.x0[1], k.x0[2]};
        k.frame_apply(x0);
        for (int c = 0; c < 3; ++c)
            k.x0[c] = r[c] + x0[c];
    }
    for (int j = 0; j < 3; ++j) {
        if (k.function_id[j] == 0) continue;
        k.function[j] = curve_index(k.function_id[j], 0);
        if (k.function[j] == 0)
            msg_error(kKeyword, k.number, k.line(1), 3 + j, kMsgInvalidCurve, 1);
        k.any_function = true;
    }
    // given_v0 keeps the values as written, because velocity() starts from them again when a
    // component is a function.
    std::copy(k.given_v0, k.given_v0 + 3, k.v0);
    // Directions are only rotated, whereas the centre x0 takes the full point transform of the
    // include. With a coordinate system the frame is used here instead of the include's transform.
    if (k.csys) {
        k.frame_apply(k.v0);
        k.frame_apply(k.spin);
    } else if (k.include != 0) {
        include_vector_rotate(k.v0, k.include);
        include_vector_rotate(k.spin, k.include);
        include_point_transform(k.x0, k.include);
    }
}

// Marks the nodes of internal part p and adds its nodal masses to the selected-part masses.
void part_select(std::int32_t p, std::span<std::int32_t> marks, std::span<double> mass) {
    // The flag routine takes the user's part number and the mass routine the internal index, hence
    // the conversion for the first call alone. Both accumulate, so a part set is built up by
    // calling this part by part.
    part_node_flags(part_i2u(p), marks);
    part_nodal_mass(p, mass);
}

// Components lie three per node, counted from 1: vy of node 5 is entry 14. With replace set the
// old value is dropped, yet scale still applies, so a node shared with other parts gets its mass
// share and not the full velocity.
void node_velocity_add(std::int32_t n, const double v[3], double scale, bool replace) {
    for (int c = 0; c < 3; ++c) {
        double& w = at(ip_node_velo, 3 * std::int64_t{n - 1} + c + 1);
        w = replace ? scale * v[c] : w + scale * v[c];
    }
}

// Echo labels fill a 30-character field.

// The echo of a run of single-node commands: minima and maxima of the velocities added.
struct NodeRun {
    std::int32_t first = 0;
    std::int32_t length = 0;
    double lo[3], hi[3];
    NodeRun() { reset(); }
    // The limits start far outside the expected speeds and the wrong way round, so the first
    // velocity added sets both minimum and maximum.
    void reset() {
        first = 0;
        length = 0;
        std::fill(lo, lo + 3, 1.0e20);
        std::fill(hi, hi + 3, -1.0e20);
    }
    // Takes the velocity of the command itself, not the sum stored at the node, so the echoed
    // extremes leave out what earlier commands gave the same node.
    void add(std::int32_t c, const double v[3]) {
        if (length++ == 0) first = c;
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], v[j]);
            hi[j] = std::max(hi[j], v[j]);
        }
    }
};

void echo_run(const NodeRun& run) {
    echo_title(echo_label("  COMMAND ID"), run.first, 30, 1);
    echo_string(echo_label("  Entity type"), "Node", 30, 4);
    echo_title(echo_label("  Number of nodes"), run.length, 30, 1);
    echo_real(echo_label("  min vx"), run.lo[0], 30);
    echo_real(echo_label("  min vy"), run.lo[1], 30);
    echo_real(echo_label("  min vz"), run.lo[2], 30);
    echo_real(echo_label("  max vx"), run.hi[0], 30);
    echo_real(echo_label("  max vy"), run.hi[1], 30);
    echo_real(echo_label("  max vz"), run.hi[2], 30);
    echo_blank();
}

// given_type is the type as written: for a selection of everything k already holds the part set
// put in its place, so the id is echoed as 0. Vectors appear in global terms, since
// command_resolve ran before; a function component shows its function id instead of a value.
void echo_command(const Command& k, std::int32_t given_type) {
    const bool all = given_type == entity_all;
    echo_title(echo_label("  COMMAND ID"), k.number, 30, 1);
    echo_string(echo_label("  TITLE"), k.title, 30, kTitleLength);
    echo_string(echo_label("  Entity type"), entity_type_name(given_type), 30, 20);
    echo_title(echo_label("  Entity ID"), all ? 0 : k.id, 30, 1);
    echo_title(echo_label("  Coordinate system ID"), k.csys_id, 30, 1);
    constexpr const char* kV0[3] = {"  vx0", "  vy0", "  vz0"};
    for (int j = 0; j < 3; ++j) {
        if (k.function_id[j] != 0)
            echo_title(echo_label(std::string(kV0[j]) + " (function ID)"), k.function_id[j], 30, 1);
        else
            echo_real(echo_label(kV0[j]), k.v0[j], 30);
    }
    echo_real(echo_label("  spin_x"), k.spin[0], 30);
    echo_real(echo_label("  spin_y"), k.spin[1], 30);
    echo_real(echo_label("  spin_z"), k.spin[2], 30);
    echo_real(echo_label("  x0"), k.x0[0], 30);
    echo_real(echo_label("  y0"), k.x0[1], 30);
    echo_real(echo_label("  z0"), k.x0[2], 30);
    echo_real(echo_label("  dvx/dx"), k.stretch[0], 30);
    echo_real(echo_label("  dvy/dy"), k.stretch[1], 30);
    echo_real(echo_label("  dvz/dz"), k.stretch[2], 30);
    echo_blank();
}

void node_point(std::int32_t n, double x[3]) {
    for (int c = 0; c < 3; ++c)
        x[c] = at(ip_node_coord, 3 * std::int64_t{n - 1} + c + 1);
}

// The lumped masses come from the element mass arrays, which the element property phase fills.
bool element_masses_present() {
    // A mass array shorter than its element count means the masses are not set up yet. Families
    // without elements are passed over, as their arrays may well be empty.
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0 && room(solid_family(t).mass) < element_count(t)) return false;
    return element_counts.shell == 0 || room(ip_shell_mass) >= element_counts.shell;
}

// Handles mode 1 in stored order: resolve the command, mark its nodes, apply the field to the
// marked nodes, echo. Single nodes skip the marking and are written directly.
void structural_nodes() {
    if (!element_masses_present())
        not_available("INITIAL_VELOCITY", "initial velocities need the element masses, which "
                                          "the model build does not set up yet");
    const std::int32_t commands = cmd::count(kKeyword);
    const std::size_t nodes = static_cast<std::size_t>(std::max(node_total, 0));
    std::vector<std::int32_t> marks(nodes, 0);
    std::vector<double> mass_all(nodes, 0.0), mass_selected(nodes, 0.0);
    // Part 0 collects the mass of all parts. This total is the denominator of the mass share and
    // does not depend on the command, so it is built once.
    part_nodal_mass(0, mass_all);
    NodeRun run;

    for (std::int32_t c = 1; c <= commands; ++c) {
        if (c == 1) {
            constexpr std::string_view kTitle = "[ INITIAL VELOCITIES ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        // Zero here means that no part was selected, which gives scale 1 further down. Masses left
        // from an earlier part command would wrongly scale a later node-set or geometry command.
        std::fill(mass_selected.begin(), mass_selected.end(), 0.0);
        Command k = command_read(c);
        command_resolve(k);
        // Kept for the echo, because a selection of everything is rewritten as a part set in the
        // next lines and then takes the part-set path, mass shares included.
        const std::int32_t given_type = k.type;
        if (k.type == entity_all) {
            k.type = entity_part_set;
            k.id = kAllPartsWithMaterial;
        }
        // A single-node command never reads the marks, so long runs of such commands avoid
        // clearing an array as long as the model has nodes.
        if (k.type != entity_node) std::fill(marks.begin(), marks.end(), 0);

        switch (k.type) {
        case entity_node: {
            const std::int32_t n = node_u2i(k.id, 0);
            if (n == 0)
                msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidNode, 1, k.id, k.include, 1);
            double x[3], v[3];
            node_point(n, x);
            k.velocity(x, 1, v);
            // A single node takes the full velocity, added to what it holds: neither the mass
            // share nor the replace flag has a say here.
            node_velocity_add(n, v, 1.0, false);
            run.add(c, v);
            break;
        }
        case entity_node_set: {
            // A copy goes in because the call reports failure by setting it to -1; k.id keeps the
            // number the user wrote. The part-set and geometry cases work the same way.
            std::int32_t id = k.id;
            set_member_flags(id, cmd::kSetNode, marks);
            if (id == -1) msg_error(kKeyword, c, k.line(1), 2, kMsgInvalidNodeSet, 1);
            node_flags_complete(marks);
            break;
        }
        case entity_part: {
            const std::int32_t p = part_u2i(k.id, 0);
            if (p == 0)
                msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidPart, 1, k.id, k.include, 3);
            part_select(p, marks, mass_selected);
            break;
        }
        case entity_part_set: {
            std::vector<std::int32_t> parts;
            std::int32_t id = k.id;
            part_set_parts(parts, id, 0);
            if (id == -1) msg_error(kKeyword, c, k.line(1), 2, kMsgInvalidPartSet, 1);
            // Masses of the set's parts add up in mass_selected, so a node between two selected
            // parts gets the share of both together.
            for (std::int32_t part_id : parts) {
                const std::int32_t p = part_u2i(part_id, 0);
                if (p == 0)
                    msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidPart, 1, part_id, 0, 0);
                part_select(p, marks, mass_selected);
            }
            break;
        }
        case entity_geometry: {
            std::int32_t id = k.id;
            geometry_node_flags(id, marks, 0);
            if (id == -1)
                msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidGeometry, 1, k.id, 0, 0);
            node_flags_complete(marks);
            break;
        }
        case entity_logical:
            // An unknown expression id is reported in this command's context.
            msg_context_set(kKeyword, c, k.line(1), 2);
            logical_node_flags(k.id, marks, kKeyword);
            msg_context_set(kKeyword, c, k.line(1), 2);
            node_flags_complete(marks);
            break;
        // These types mark no node, and the marks were cleared above, so the loop below changes
        // nothing for them; the command is still echoed.
        case entity_sph:
        case entity_discrete_particle:
        case entity_cfd:
            break; // particles and CFD cells: their own modes
        default:
            msg_error(kKeyword, c, k.line(1), 1, kMsgInvalidEntityType, 1);
        }

        if (k.type != entity_node) {
            node_flags_clear_extra_materials(marks);
            for (std::size_t i = 0; i < nodes; ++i) {
                if (marks[i] != 1) continue;
                const std::int32_t n = static_cast<std::int32_t>(i) + 1;
                // Share of the node's mass that belongs to the selected parts. A node with mass 4,
                // of which 1 comes from the selected part, takes a quarter: a velocity of 20
                // arrives as 5. Selections without parts, and nodes without mass, have a zero here
                // and take the full velocity.
                const double scale = mass_selected[i] != 0.0 && mass_all[i] != 0.0
                                         ? mass_selected[i] / mass_all[i]
                                         : 1.0;
                double x[3], v[3];
                node_point(n, x);
                k.velocity(x, 1, v);
                node_velocity_add(n, v, scale, k.replace != 0);
            }
        }

        // Single-node commands in a row are echoed together after the last of them.
        if (k.type == entity_node && c < commands &&
            cmd::int_word(kKeyword, std::int64_t{kInts} * c + 1) == entity_node)
            continue;
        // A run of one is echoed like an ordinary command, with all its data; from two on, just
        // the count and the extremes appear, under the id of the first.
        if (k.type == entity_node && run.length >= 2)
            echo_run(run);
        else
            echo_command(k, given_type);
        run.reset();
    }
}

} // namespace

// Walks over all elements of the model on every call and filters by part, so the cost per selected
// part grows with the model and not with the part. Results are added to mass, which the caller has
// to clear beforehand.
void part_nodal_mass(std::int32_t p, std::span<double> mass) {
    std::array<double, kMaxNodesPerElement> m{}, extra{};
    std::array<std::int32_t, kMaxNodesPerElement> nodes{};
    const auto add = [&](std::int32_t e, std::int32_t t, std::int32_t count) {
        if (p != 0 && element_part(e, t) != p) return;
        element_mass_lumping(e, t, m.data(), extra.data());
        element_nodes_(e, t, nodes.data());
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t n = nodes[static_cast<std::size_t>(k)];
            // Node numbers outside 1 to the length of mass are passed over, so empty connectivity
            // slots and a shorter span do no harm.
            if (n >= 1 && static_cast<std::size_t>(n) <= mass.size())
                mass[static_cast<std::size_t>(n - 1)] += m[static_cast<std::size_t>(k)];
        }
    };
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            add(e, t, element_node_count(t));
    // Shells are outside the nine solid families and are lumped onto four nodes each.
    for (std::int32_t s = 1; s <= element_counts.shell; ++s)
        add(s, kShellList, 4);
}

// Solves for W by damped sweeps, each computed entirely from the values of the sweep before, so
// the order of the nodes does not matter even where a dependent node's list names other dependent
// nodes. The input velocities stay the target throughout; nodes of type 1 are independent and keep
// theirs.
void dependent_velocity_fit(std::span<double> velocity) {
    const std::int64_t n_nodes = static_cast<std::int64_t>(velocity.size() / 3);
    // The lists need one more offset than there are nodes, since node n's entries run from
    // first[n] up to, but not including, first[n + 1].
    if (n_nodes == 0 || room(ip_node_type) < n_nodes || room(ip_icon1) < n_nodes + 1) return;
    const std::int32_t* type = ptr(ip_node_type);
    const std::int32_t* first = ptr(ip_icon1);
    const std::int32_t* list = ptr(ip_icon2);
    const double* weight = ptr(ip_rcon2);
    if (std::all_of(type, type + n_nodes, [](std::int32_t t) { return t == 1; })) return;

    const std::vector<double> given(velocity.begin(), velocity.end());
    std::vector<double> w = given, target(given.size());
    const auto sq = [](const double* a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        for (std::int64_t n = 0; n < n_nodes; ++n) {
            double* t = &target[static_cast<std::size_t>(3 * n)];
            const double* v = &given[static_cast<std::size_t>(3 * n)];
            if (type[n] == 1) {
                std::copy(v, v + 3, t);
                continue;
            }
            // self is the node's weight in its own list, and stays 1 if the list does not name it.
            // Its own term is kept out of s so that the equation can be solved for it. Offsets and
            // node numbers count from 1, hence the subtractions.
            double self = 1.0, s[3] = {0.0, 0.0, 0.0};
            for (std::int32_t k = first[n]; k < first[n + 1]; ++k) {
                const std::int64_t m = list[k - 1] - 1;
                if (m == n) {
                    self = weight[k - 1];
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    s[c] += weight[k - 1] * w[static_cast<std::size_t>(3 * m + c)];
            }
            // Solves self * W + s = v for the node's own value. A weight near zero or negative
            // would blow the quotient up, so such a node aims at its given velocity instead.
            for (int c = 0; c < 3; ++c)
                t[c] = self > 1.0e-6 ? (v[c] - s[c]) / self : v[c];
        }
        // Going half the way damps the sweeps. Take weights 0.5 for the node and 0.5 for an
        // independent one at speed 4, with 3 given: the target is (3 - 2) / 0.5 = 2, and W goes 3,
        // 2.5, 2.25 towards 2, the residual halving each sweep.
        for (std::size_t j = 0; j < w.size(); ++j)
            w[j] = 0.5 * (w[j] + target[j]);
        // A dependent node never gets faster than the fastest node of its list.
        for (std::int64_t n = 0; n < n_nodes; ++n) {
            if (type[n] == 1) continue;
            double e2 = 0.0;
            for (std::int32_t k = first[n]; k < first[n + 1]; ++k)
                e2 = std::max(e2, sq(&given[static_cast<std::size_t>(3 * (list[k - 1] - 1))]));
            double* wn = &w[static_cast<std::size_t>(3 * n)];
            const double w2 = sq(wn);
            if (w2 > e2)
                for (int c = 0; c < 3; ++c)
                    wn[c] *= e2 / w2;
        }
        // Squares of the largest residual and the largest given speed. The residual is taken after
        // damping and limiting, with the node's own term included, so it measures the values that
        // would actually be returned.
        double r2 = 0.0, t2 = 0.0;
        for (std::int64_t n = 0; n < n_nodes; ++n) {
            const double* v = &given[static_cast<std::size_t>(3 * n)];
            t2 = std::max(t2, sq(v));
            if (type[n] == 1) continue;
            double s[3] = {0.0, 0.0, 0.0};
            for (std::int32_t k = first[n]; k < first[n + 1]; ++k)
                for (int c = 0; c < 3; ++c)
                    s[c] += weight[k - 1] * w[static_cast<std::size_t>(3 * (list[k - 1] - 1) + c)];
            const double d[3] = {v[0] - s[0], v[1] - s[1], v[2] - s[2]};
            r2 = std::max(r2, sq(d));
        }
        // With all given velocities zero there is nothing to fit, and leaving first avoids
        // dividing by zero. In the example above the limit is 4e-12, reached after 37 sweeps. If
        // 100 sweeps do not get there, the last values are used without a message.
        if (t2 == 0.0 || std::sqrt(r2 / t2) <= kFitTolerance) break;
    }
    std::copy(w.begin(), w.end(), velocity.begin());
}

// The CFD cells whose centre lies in the geometry of the CFD region a command names.
void cfd_cell_velocities() {
    const std::int32_t commands = cmd::count(kKeyword);
    // The grid counts are multiplied in 64 bits: 2000 x 2000 x 1000 cells make 4,000,000,000, more
    // than a 32-bit integer holds.
    const std::int64_t cells =
        std::int64_t{at(ip_cfd_idata, 2)} * at(ip_cfd_idata, 3) * at(ip_cfd_idata, 4);
    for (std::int32_t c = 1; c <= commands; ++c) {
        Command k = command_read(c);
        // Runs before the type is looked at, so a bad coordinate system or function id is reported
        // here for commands of other types too.
        command_resolve(k);
        if (k.type != entity_cfd) continue;
        std::int32_t geometry = cfd_gas_geometry_id(k.id), kind = 0;
        GeometryShape shape{};
        // geometry_fetch can turn its id argument negative to report a failure, so the number for
        // the message is saved first.
        const std::int32_t given = geometry;
        // A region without a geometry (or an unknown region) selects no cell.
        if (geometry == 0) continue;
        geometry_fetch(geometry, kind, shape, 0);
        if (geometry < 0)
            msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidGeometry, 1, given, 0, 0);
        for (std::int64_t n = 1; n <= cells; ++n) {
            double x[3], v[3];
            cfd_cell_centre(n, x);
            std::int32_t inside = 0;
            geometry_contains(x, shape, kind, inside, 0.0);
            if (inside != 1) continue;
            k.velocity(x, 3, v);
            for (int j = 0; j < 3; ++j) {
                // Each cell has four floats, of which the first three are the velocity; the fourth
                // is left alone.
                float& w = at(ip_cfd_velo, 4 * (n - 1) + j + 1);
                w = static_cast<float>(k.replace != 0 ? v[j] : w + v[j]);
            }
        }
    }
}

namespace {

// Mode 2: the particles inside a geometry or of a particle sub-domain (SPH or discrete).
void domain_particles() {
    constexpr std::int32_t kMsgInvalidEntity = 141;
    if (room(ip_pdomain_idata) < 4) return;
    const std::int32_t* counts = ptr(ip_pdomain_idata);
    // The four counts share one consecutive numbering, which the ranges further down refer to.
    // Each particle takes eight floats in the velocity and coordinate arrays, so a shorter
    // velocity array ends the whole step.
    const std::int64_t total = std::int64_t{counts[0]} + counts[1] + counts[2] + counts[3];
    if (total == 0 || room(ip_pdomain_velo) < 8 * total) return;
    const std::int32_t commands = cmd::count(kKeyword);
    for (std::int32_t c = 1; c <= commands; ++c) {
        Command k = command_read(c);
        // The type is tested on the command as written: a selection of everything is not turned
        // into anything here and so reaches no particle.
        if (k.type != entity_geometry && k.type != entity_sph && k.type != entity_discrete_particle)
            continue;
        command_resolve(k);
        // A geometry is tested against all particles, while a sub-domain narrows this range to its
        // own.
        std::int64_t first = 1, last = total;
        std::int32_t kind = 0;
        GeometryShape shape{};
        if (k.type == entity_geometry) {
            std::int32_t id = k.id;
            msg_context_set(kKeyword, c, k.line(1), 2);
            geometry_fetch(id, kind, shape, kKeyword);
        } else {
            const std::int64_t ranges = room(ip_pdomain_isub) / 100;
            bool found = false;
            for (std::int64_t r = 0; r < ranges && !found; ++r) {
                const std::int32_t* w = ptr(ip_pdomain_isub) + 100 * r;
                // In a range record of 100 words, the seventh is the id and the fifth and sixth
                // are the first and last particle; a record whose second word is 0 is passed over.
                // The first match ends the search, so of two records with one id the earlier
                // counts.
                if (w[6] != k.id || w[1] == 0) continue;
                found = true;
                first = w[4];
                last = w[5];
            }
            if (!found)
                msg_error_entity(kKeyword, c, k.line(1), 2, kMsgInvalidEntity, 1, k.id, 0, 0);
        }
        // The range is cut to the existing particles, so a record reaching past the total does not
        // index beyond the arrays; an empty range simply runs no pass.
        for (std::int64_t a = std::max<std::int64_t>(first, 1); a <= std::min(last, total); ++a) {
            const float* xp = ptr(ip_pdomain_coord) + 8 * (a - 1);
            const double x[3] = {xp[0], xp[1], xp[2]};
            if (k.type == entity_geometry) {
                std::int32_t in = 0;
                geometry_contains(x, shape, kind, in, 0.0);
                if (in == 0) continue;
            }
            double v[3];
            k.velocity(x, 2, v);
            float* vp = ptr(ip_pdomain_velo) + 8 * (a - 1);
            // Sums are formed in double and rounded once on storing.
            for (int j = 0; j < 3; ++j)
                vp[j] = static_cast<float>(k.replace != 0 ? v[j] : double(vp[j]) + v[j]);
        }
    }
}

} // namespace

// Adds to what ip_node_velo already holds, so a second call with mode 1 would apply adding
// commands again, and the fit would take already fitted values as its target. The steps after the
// mode-specific part run for every mode.
void initial_velocity_input(std::int32_t mode) {
    const std::int64_t nodes = std::max(node_total, 0);
    room_at_least(ip_node_velo, 3 * nodes);
    room_at_least(ip_node_vabs, nodes);
    if (mode == 2) domain_particles();
    if (mode == 3 && cfd_domain_present == 1) cfd_cell_velocities();
    if (mode == 1) {
        structural_nodes();
        // The fit needs the sum of all commands, so it follows the complete command loop. The
        // address of the first entry is taken only when there are nodes.
        if (nodes > 0) dependent_velocity_fit(std::span<double>(&at(ip_node_velo, 1), 3 * nodes));
    }
    if (nodes == 0) return;
    // Comes after the fit so that a copy receives its master's fitted value. An entry of 0 or the
    // node's own number means that the node is not a copy.
    if (node_split_switch == 1 && room(ip_split_n2m) >= nodes) {
        for (std::int64_t n = 1; n <= nodes; ++n) {
            const std::int32_t m = at(ip_split_n2m, n);
            if (m == 0 || m == n) continue;
            for (int c = 0; c < 3; ++c)
                at(ip_node_velo, 3 * (n - 1) + c + 1) =
                    at(ip_node_velo, 3 * std::int64_t{m - 1} + c + 1);
        }
    }
    // Last step, since fitting and copying both change the components from which the speeds are
    // formed.
    for (std::int64_t n = 1; n <= nodes; ++n) {
        const double* v = &at(ip_node_velo, 3 * (n - 1) + 1);
        at(ip_node_vabs, n) = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
}

} // namespace tervane
