/*
 * Builds and evaluates springs between two weighted node groups, plus springs between points
 * inside two elements. Command springs take the first numbers and tie springs follow, so
 * spring_input has to run before spring_face_tie_add and spring_setup, and spring_end_masses after
 * them, when the groups are complete. They share pointer arrays, entry lists with two weights
 * each, and one record per spring. Each cycle spring_forces gathers both ends, finds the force,
 * applies failure and spreads the result to the nodes, then hands over to spring_3d_forces, which
 * can lower the same step bound further.
 */
#include "connectors/springs.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Springs 1 to spring_input_count come from commands and the next merge_spring_count are ties. A
// spring's number alone decides which kind it is, so the two counts must stay in step with the
// arrays.
std::int32_t spring_input_count = 0;
std::int32_t merge_spring_count = 0;
// Starts huge because it is only ever lowered by taking minima.
double spring_setup_step = 1.0e20;
std::int32_t spring_3d_count = 0;
std::int32_t spring_3d_capacity = 0;

void springs_reset() {
    spring_input_count = 0;
    merge_spring_count = 0;
    spring_setup_step = 1.0e20;
    spring_3d_count = 0;
    spring_3d_capacity = 0;
}

namespace {

constexpr std::int32_t kKeyword = 64; // CONNECTOR_SPRING
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidFunction = 143;
constexpr std::int32_t kMsgDuplicateSpring = 232;
constexpr int kElongationSlot = 173; // "dnorm" of the function language

// One CONNECTOR_SPRING command: integers SPRING ID, Node 1, Node 2, Force direction flag;
// reals Mass, Stiffness, Damping, Failure force, free length.
struct SpringCommand {
    std::int32_t n;
    // Field j of command n sits at width * (n - 1) + j; with a width of 4, field 2 of the third
    // command is word 10. Fields past the record width or the stored data read as 0, which callers
    // treat as not given.
    std::int32_t integer(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].ints;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::int_length(kKeyword) ? cmd::int_word(kKeyword, p) : 0;
    }
    double real(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].reals;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::real_length(kKeyword) ? cmd::real_word(kKeyword, p) : 0.0;
    }
    // The function id a real field was written as; 0 for a plain number.
    std::int32_t function(std::int64_t j) const {
        // A parallel array marks the reals that were written as functions, laid out like the reals
        // themselves. The id is held as a real, hence the rounding.
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].reals;
        const std::int64_t p = w * (n - 1) + j;
        const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
        if (j > w || room(markers) < p) return 0;
        return static_cast<std::int32_t>(std::lround(at(markers, p)));
    }
};

// Word k (from 1) of the SpringRecord of spring i.
double& word(std::int32_t i, int k) {
    // Both numbers count from 1, so word 1 of spring 2 follows directly after the last word of
    // spring 1.
    return at(ip_spring_data, std::int64_t{kSpringWords} * (i - 1) + k);
}

void record_clear(std::int32_t i) {
    for (int k = 1; k <= kSpringWords; ++k)
        word(i, k) = 0.0;
}

std::int32_t function_of(const SpringCommand& c, std::int32_t real_field,
                         std::int32_t command_field, std::int32_t& id) {
    // The id goes back through the reference for echo and messages, while the return value is the
    // internal curve index. Zero means that the field held a plain number.
    id = c.function(real_field);
    if (id == 0) return 0;
    const std::int32_t index = curve_index(id, 0);
    if (index == 0)
        msg_error_entity(kKeyword, c.n, 1, command_field, kMsgInvalidFunction, 1, id, 0, 0);
    return index;
}

// The pointer entries of spring c + 1 behind groups of the given sizes.
void close_groups(std::int32_t c, std::int32_t slave_entries, std::int32_t master_entries) {
    // Pointers are running sums from 1, and a group ends where the next begins. Sizes 1 and 4 for
    // spring 1 give slave pointers 1, 2 and master pointers 1, 5. Springs must therefore be closed
    // in ascending order.
    if (c == 1) {
        at(ip_spring_ptr_sn, 1) = 1;
        at(ip_spring_ptr_mn, 1) = 1;
    }
    at(ip_spring_ptr_sn, c + 1) = at(ip_spring_ptr_sn, c) + slave_entries;
    at(ip_spring_ptr_mn, c + 1) = at(ip_spring_ptr_mn, c) + master_entries;
}

void set_entry(NamedArray<Pool::i> nodes, NamedArray<Pool::r> weights, std::int64_t e,
               std::int32_t node, double w, double v) {
    // Each entry has two weights: the odd word w serves position, mass and force, the even word v
    // serves velocity. Entry 3 uses words 5 and 6.
    at(nodes, e) = node;
    at(weights, 2 * e - 1) = w;
    at(weights, 2 * e) = v;
}

// Room for group entries 1..needed (and their weights) on one side.
void group_room(NamedArray<Pool::i> nodes, NamedArray<Pool::r> weights, std::int64_t needed) {
    // The arrays only grow here, by the shortfall, so a call with enough room changes nothing.
    // Growing a pool may move it, so raw pointers must not be held across this call.
    if (room(nodes) < needed) db_resize(nodes, 0, needed - room(nodes));
    if (room(weights) < 2 * needed) db_resize(weights, 0, 2 * needed - room(weights));
}

} // namespace

// A class outside 1 to 13 gets the neutral factor 1. The single-precision entries matter to the
// last digits: 0.1f widened is about 0.1000000015, so class 2 is not equal to class 13.
double node_class_mass_factor(std::int32_t node_class) {
    // Classes 2..5, 7 and 8 hold single-precision values.
    static const double factors[13] = {1.0,
                                       static_cast<double>(0.1f),
                                       static_cast<double>(3.498f),
                                       static_cast<double>(0.1f),
                                       static_cast<double>(0.15f),
                                       16.0,
                                       static_cast<double>(0.3556f),
                                       static_cast<double>(2.3542f),
                                       7.0625,
                                       0.1406,
                                       0.8438,
                                       5.0625,
                                       0.1};
    return node_class >= 1 && node_class <= 13 ? factors[node_class - 1] : 1.0;
}

void spring_input() {
    const std::int32_t count = cmd::count(kKeyword);
    spring_input_count = count;
    if (count <= 0) return;
    echo_title("[ SPRING CONNECTORS ]", 0, 21, 0);
    echo_blank();

    // The duplicate table is indexed by id, so its size follows the largest id; starting from 1
    // keeps it valid when no id is positive.
    std::int32_t largest = 1;
    for (std::int32_t i = 1; i <= count; ++i)
        largest = std::max(largest, SpringCommand{i}.integer(1));
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(largest) + 1, 0);
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t id = SpringCommand{i}.integer(1);
        // Ids below 1 cannot index the table and take no part in the duplicate test.
        if (id < 1) continue;
        auto& flag = seen[static_cast<std::size_t>(id)];
        if (flag != 0) msg_error_entity(kKeyword, i, 1, 1, kMsgDuplicateSpring, 1, id, 0, 0);
        flag = 1;
    }
    seen = {};

    double& step_bound = spring_setup_step;
    for (std::int32_t i = 1; i <= count; ++i) {
        const SpringCommand c{i};
        const std::int32_t node1 = node_u2i(c.integer(2), 0);
        if (node1 == 0) msg_error_entity(kKeyword, i, 1, 2, kMsgInvalidNode, 1, c.integer(2), 0, 0);
        const std::int32_t node2 = node_u2i(c.integer(3), 0);
        if (node2 == 0) msg_error_entity(kKeyword, i, 1, 3, kMsgInvalidNode, 1, c.integer(3), 0, 0);
        const double mass = c.real(1);
        double stiffness = c.real(2);
        double damping = c.real(3);
        double fail_force = c.real(4);
        // A blank failure force becomes a bound that no ordinary force reaches.
        if (fail_force == 0.0) fail_force = 1.0e20;
        double free_length = c.real(5);
        const std::int32_t direction = c.integer(4);

        std::int32_t stiffness_id = 0, damping_id = 0;
        const std::int32_t stiffness_fn = function_of(c, 2, 5, stiffness_id);
        if (stiffness_fn != 0) {
            // The initial slope, as the function language sees the elongation.
            eval_context[kElongationSlot] = 0.0;
            const double f0 = curve_value(stiffness_fn, 0.0);
            eval_context[kElongationSlot] = 1.0e-9;
            const double f1 = curve_value(stiffness_fn, 1.0e-9);
            // Forward difference over 1e-9. A function 500 * e gives a difference of 5e-7 and a
            // stiffness of 500.
            stiffness = (f1 - f0) * 999999999.9999999;
        }
        const std::int32_t damping_fn = function_of(c, 3, 6, damping_id);
        // With a damping function there is no constant ratio, so the step estimate and the record
        // use 0.
        if (damping_fn != 0) damping = 0.0;

        // Stable step of the spring with half its mass at each end. Mass 2, stiffness 100 and no
        // damping give 0.1; a damping ratio of 0.75 adds the factor 1.25 - 0.75 and gives 0.05. A
        // stiffness not above zero sets no practical bound.
        const double dt = stiffness > 0.0 ? (std::sqrt(damping * damping + 1.0) - damping) *
                                                std::sqrt(0.5 * mass / stiffness)
                                          : 1.0e10;
        step_bound = std::min(step_bound, dt);

        echo_title(echo_label("  SPRING ID"), c.integer(1), 30, 1);
        echo_title(echo_label("  Node 1"), c.integer(2), 30, 1);
        echo_title(echo_label("  Node 2"), c.integer(3), 30, 1);
        echo_real(echo_label("  Mass"), mass, 30);
        if (stiffness_fn != 0)
            echo_title(echo_label("  Stiffness function ID"), stiffness_id, 30, 1);
        else
            echo_real(echo_label("  Stiffness"), stiffness, 30);
        if (damping_fn != 0)
            echo_title(echo_label("  Damping function ID"), damping_id, 30, 1);
        else
            echo_real(echo_label("  Damping"), damping, 30);
        echo_real(echo_label("  Failure force"), fail_force, 30);
        echo_title(echo_label("  Force direction flag"), direction, 30, 1);
        echo_blank();

        at(ip_spring_i2u, i) = c.integer(1);
        // For the first spring the pointers are not written yet, so entry 1 is taken directly;
        // close_groups fills them in afterwards.
        const std::int64_t es = i == 1 ? 1 : at(ip_spring_ptr_sn, i);
        const std::int64_t em = i == 1 ? 1 : at(ip_spring_ptr_mn, i);
        set_entry(ip_spring_sn, ip_spring_ssf, es, node1, 1.0, 1.0);
        set_entry(ip_spring_mn, ip_spring_msf, em, node2, 1.0, 1.0);
        close_groups(i, 1, 1);
        // The spring's mass becomes part of the nodes, half at either end.
        at(ip_node_mass, node1) += 0.5 * mass;
        at(ip_node_mass, node2) += 0.5 * mass;

        // A free length of 0 means that the spring is unstretched in the starting geometry.
        if (free_length == 0.0) {
            double d2 = 0.0;
            for (int k = 1; k <= 3; ++k) {
                const double d = at(ip_node_coord, 3 * std::int64_t{node2} - 3 + k) -
                                 at(ip_node_coord, 3 * std::int64_t{node1} - 3 + k);
                d2 += d * d;
            }
            free_length = std::sqrt(d2);
        }
        record_clear(i);
        word(i, spring_word::mass) = 0.5 * mass;
        word(i, spring_word::free_length) = free_length;
        // The sign is a marker: spring_forces takes a negative word as a given stiffness, and a
        // word of zero or above, without functions, as one it sets from the masses and the step.
        word(i, spring_word::stiffness) = -stiffness;
        word(i, spring_word::damping) = damping;
        word(i, spring_word::fail_force) = fail_force;
        word(i, spring_word::direction) = direction;
        // The index passes through single precision, which is exact for integers up to 16777216,
        // and the force loop casts it back.
        word(i, spring_word::stiffness_fn) = static_cast<float>(stiffness_fn);
        word(i, spring_word::damping_fn) = static_cast<float>(damping_fn);
    }
    echo_blank();
}

// Ties one node to a face. The number c counts over all springs, commands included, and the start
// of its group is read from the pointers, so the spring before it must already be closed.
void spring_face_tie_add(std::int32_t c, std::int32_t node, const std::int32_t* face_nodes,
                         const double* w, const double* v, std::int32_t kind, std::int32_t merge) {
    // An unknown face kind yields no nodes and so an empty master group.
    const std::int32_t n = kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 0;
    // A spring beyond those the build reserved still gets its pointers and record.
    db_room_at_least(ip_spring_ptr_sn, std::int64_t{c} + 1);
    db_room_at_least(ip_spring_ptr_mn, std::int64_t{c} + 1);
    db_room_at_least(ip_spring_data, std::int64_t{kSpringWords} * c);
    // Without this the first spring would read a start position that nobody has set. The end
    // pointers written here are replaced by the second call below.
    if (c == 1) close_groups(1, 0, 0); // the first pointers only
    const std::int64_t es = at(ip_spring_ptr_sn, c);
    const std::int64_t em = at(ip_spring_ptr_mn, c);
    group_room(ip_spring_sn, ip_spring_ssf, es);
    // The last entry needed: a group starting at 5 with 4 nodes fills entries 5 to 8.
    group_room(ip_spring_mn, ip_spring_msf, em + n - 1);
    set_entry(ip_spring_sn, ip_spring_ssf, es, node, 1.0, 1.0);
    for (std::int32_t j = 0; j < n; ++j)
        set_entry(ip_spring_mn, ip_spring_msf, em + j, face_nodes[j], w[j], v[j]);
    close_groups(c, 1, n);
    // Zeroed stiffness and function words send the tie into the automatic stiffness branch of
    // spring_forces.
    record_clear(c);
    word(c, spring_word::merge) = merge;
    // Taking the maximum keeps the count right when a tie below the highest one is written again.
    merge_spring_count = std::max(merge_spring_count, c - spring_input_count);
}

// Appends a tie spring for each node flagged 1 in the second half of the scratch array, built from
// that node's constraint lists. It continues after the springs already present.
void spring_setup() {
    const std::int64_t nodes = node_total;
    std::int32_t i = spring_input_count + merge_spring_count;
    // With no spring so far, the starting pointers have to be set here, before they are read as
    // group ends.
    if (i == 0) {
        at(ip_spring_ptr_sn, 1) = 1;
        at(ip_spring_ptr_mn, 1) = 1;
    }
    const bool marked = room(ip_scratch_1) >= 2 * nodes;
    if (!marked) return;
    // The constraint lists may be longer than the average room per spring: count first.
    std::int64_t slave_end = at(ip_spring_ptr_sn, i + 1) - 1;
    std::int64_t master_end = at(ip_spring_ptr_mn, i + 1) - 1;
    for (std::int64_t j = 1; j <= nodes; ++j) {
        // The test matches the one in the filling loop below; if the two differed, the counted
        // room would not fit the entries written.
        if (at(ip_scratch_1, nodes + j) != 1) continue;
        slave_end += at(ip_icon1, j + 1) - at(ip_icon1, j);
        // The master pointers are stored with a stride of two, so list j runs from word 2j - 1 to
        // just before word 2j + 1.
        master_end += at(ip_jcon1, 2 * j + 1) - at(ip_jcon1, 2 * j - 1);
    }
    group_room(ip_spring_sn, ip_spring_ssf, slave_end);
    group_room(ip_spring_mn, ip_spring_msf, master_end);

    for (std::int32_t j = 1; j <= nodes; ++j) {
        if (at(ip_scratch_1, nodes + j) != 1) continue;
        const std::int32_t c = i + 1;
        std::int64_t es = at(ip_spring_ptr_sn, c);
        const std::int32_t s0 = at(ip_icon1, j), s1 = at(ip_icon1, j + 1);
        for (std::int32_t e = s0; e < s1; ++e) {
            const std::int32_t node = at(ip_icon2, e);
            // On the slave side the node itself alone carries position, mass and force, while the
            // listed coefficients of all entries combine into the velocity.
            set_entry(ip_spring_sn, ip_spring_ssf, es++, node, node == j ? 1.0 : 0.0,
                      at(ip_rcon2, e));
        }
        std::int64_t em = at(ip_spring_ptr_mn, c);
        const std::int32_t m0 = at(ip_jcon1, 2 * j - 1), m1 = at(ip_jcon1, 2 * j + 1);
        // Each master entry has three reals, the second used as position weight and the first as
        // velocity weight. For e = 1 these are words 2 and 1.
        for (std::int32_t e = m0; e < m1; ++e)
            set_entry(ip_spring_mn, ip_spring_msf, em++, at(ip_jcon2, e),
                      at(ip_scon2, 3 * std::int64_t{e} - 1), at(ip_scon2, 3 * std::int64_t{e} - 2));
        at(ip_spring_ptr_sn, c + 1) = at(ip_spring_ptr_sn, c) + (s1 - s0);
        at(ip_spring_ptr_mn, c + 1) = at(ip_spring_ptr_mn, c) + (m1 - m0);
        record_clear(c);
        i = c;
    }
    merge_spring_count = i - spring_input_count;
}

// Gives the ties their mass, free length and failure force, and adds their mass to the nodes. It
// reads the finished groups, so ties added later would be left without these values.
void spring_end_masses() {
    spring_total = spring_input_count + merge_spring_count;
    const std::int32_t first = spring_input_count + 1;
    const std::int32_t last = spring_input_count + merge_spring_count;
    if (last < first) return;
    // A copy of the masses before any addition. Nodes shared by several ties thus count with the
    // same mass each time, and the result does not depend on the order of the springs.
    const std::vector<double> m0(ptr(ip_node_mass), ptr(ip_node_mass) + node_total);
    const bool classes = room(ip_node_type2) >= node_total;
    const auto factor = [&](std::int32_t n) {
        // Without a table of node classes, class 1 applies, whose factor is 1.
        return node_class_mass_factor(classes ? at(ip_node_type2, n) : 1);
    };
    for (std::int32_t c = first; c <= last; ++c) {
        double centre[2][3] = {{0, 0, 0}, {0, 0, 0}}, mass[2] = {0, 0};
        const NamedArray<Pool::i> pointers[2] = {ip_spring_ptr_sn, ip_spring_ptr_mn};
        const NamedArray<Pool::i> nodes[2] = {ip_spring_sn, ip_spring_mn};
        const NamedArray<Pool::r> weights[2] = {ip_spring_ssf, ip_spring_msf};
        for (int side = 0; side < 2; ++side) {
            for (std::int64_t e = at(pointers[side], c); e < at(pointers[side], c + 1); ++e) {
                const std::int32_t n = at(nodes[side], e);
                if (n == 0) continue;
                const double w = at(weights[side], 2 * e - 1);
                for (int k = 0; k < 3; ++k)
                    centre[side][k] += w * at(ip_node_coord, 3 * std::int64_t{n} - 2 + k);
                // Negative weights would reduce the mass of the group, so they are left out of the
                // sum, though they do count in the centre.
                if (w > 0.0) mass[side] += w * factor(n) * m0[static_cast<std::size_t>(n - 1)];
            }
        }
        // The lighter side governs. A slave node of mass 2 against master nodes of mass 3 and 5
        // with weights 0.5, all with factor 1, gives min(2, 4) = 2.
        const double m = std::min(mass[0], mass[1]);
        word(c, spring_word::mass) = m;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (centre[1][k] - centre[0][k]) * (centre[1][k] - centre[0][k]);
        word(c, spring_word::free_length) = std::sqrt(d2);
        word(c, spring_word::fail_force) = kTieSpringNoFailure;
        for (int side = 0; side < 2; ++side)
            for (std::int64_t e = at(pointers[side], c); e < at(pointers[side], c + 1); ++e) {
                const std::int32_t n = at(nodes[side], e);
                // The absolute weight keeps each addition from being negative. In the example
                // above the slave node gains 2 and each master node 1.
                if (n != 0) at(ip_node_mass, n) += std::abs(at(weights[side], 2 * e - 1)) * m;
            }
    }
}

} // namespace tervane

// ---------------------------------------------------------------- forces

namespace tervane {

namespace {

SpringEnergySink energy_sink = nullptr;

constexpr int kRateSlot = 158;          // "vnorm"
constexpr int kElongationMinSlot = 203; // "dnorm_min"
constexpr int kElongationMaxSlot = 204; // "dnorm_max"
constexpr int kMergeWords = 50;
constexpr int kSpringUnit = 113; // spring.out
constexpr int kMergeFailInts = 10;
constexpr int kMergeFailReals = 20;

// Looks up the user id by spring number, and spring_input fills that table for command springs, so
// callers invoke this for those alone.
void text_row(std::int32_t i, double e, double w, double damping_force) {
    std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(at(ip_spring_i2u, i), 10);
    line += ffmt::E(e, 13, 5) + ffmt::E(w, 13, 5) + ffmt::E(damping_force, 13, 5);
    result_line_write(kSpringUnit, line);
}

double& merge_word(std::int32_t k, int w) {
    return at(ip_merge_data, std::int64_t{kMergeWords} * (k - 1) + w);
}

// Weighted sums of one group: position, velocity and mass.
struct GroupSums {
    // All sums start at zero, so an empty group or one whose node entries are 0 yields a point at
    // the origin without mass.
    double x[3] = {0, 0, 0}, v[3] = {0, 0, 0}, m = 0.0;
    bool touches_free = false;
};

GroupSums group_sums(NamedArray<Pool::i> pointers, NamedArray<Pool::i> nodes,
                     NamedArray<Pool::r> weights, std::int32_t c, bool positive_mass,
                     const double* x, const double* v, const double* added,
                     const std::int32_t* free_flag) {
    GroupSums g;
    for (std::int64_t e = at(pointers, c); e < at(pointers, c + 1); ++e) {
        const std::int64_t n = at(nodes, e);
        if (n == 0) continue;
        const double w = at(weights, 2 * e - 1), u = at(weights, 2 * e);
        for (int k = 0; k < 3; ++k) {
            g.x[k] += w * x[3 * (n - 1) + k];
            g.v[k] += u * v[3 * (n - 1) + k];
        }
        // Depending on the side, negative weights are either dropped or counted. With weights 1.5
        // and -0.5 and masses of 2, the sum is 3 with positive_mass and 2 without.
        if (added != nullptr) g.m += (positive_mass ? std::max(w, 0.0) : w) * added[n - 1];
        if (free_flag != nullptr && free_flag[n - 1] == 1) g.touches_free = true;
    }
    return g;
}

void group_force(NamedArray<Pool::i> pointers, NamedArray<Pool::i> nodes,
                 NamedArray<Pool::r> weights, std::int32_t c, const double* f, double sign,
                 double* force) {
    // The force is shared out with the position weights, so it acts at the same weighted point
    // from which the elongation was measured.
    for (std::int64_t e = at(pointers, c); e < at(pointers, c + 1); ++e) {
        const std::int64_t n = at(nodes, e);
        if (n == 0) continue;
        const double w = sign * at(weights, 2 * e - 1);
        for (int k = 0; k < 3; ++k)
            force[3 * (n - 1) + k] += w * f[k];
    }
}

void failure_echo(std::int32_t i, double force) {
    if (echo_enabled == 0) return;
    echo_write_line("");
    echo_write_line(" Spring failure at time " + ffmt::E(time_data[kCurrentTime], 13, 5));
    // Ties have no user id, so 0 is printed and the internal number beside it identifies the
    // spring.
    const std::int32_t id = i <= spring_input_count ? at(ip_spring_i2u, i) : 0;
    echo_write_line("   ID:   " + ffmt::I(id, 10) + ffmt::I(i, 10));
    echo_write_line("   force:" + ffmt::E(force, 13, 5));
}

} // namespace

void spring_energy_sink_set(SpringEnergySink sink) {
    energy_sink = sink;
}

// One cycle of force evaluation. Forces are added to the nodal array, not assigned, so it must
// already hold the cycle's other contributions or zeros. The step bound is rebuilt from a huge
// value each time.
void spring_forces() {
    time_data[kSpringStep] = 1.0e20;
    double elastic = 0.0, kinetic = 0.0, dissipated = 0.0;
    const std::int32_t merges = static_cast<std::int32_t>(room(ip_merge_data) / kMergeWords);
    // Word 14 sums the elastic energy of a merge afresh in every cycle, except where word 20 is -7
    // and the old value is kept. Word 15 is not cleared and goes on accumulating.
    for (std::int32_t k = 1; k <= merges; ++k)
        if (merge_word(k, 20) != -7.0) merge_word(k, 14) = 0.0;
    const std::int32_t total = spring_input_count + merge_spring_count;
    // Without springs, or without state words for them, the loop is skipped, but the element
    // springs still have to act. The sink gets zeros when springs exist.
    if (total == 0 || room(ip_spring_fail) < total) {
        if (energy_sink != nullptr && total > 0) energy_sink(0.0, 0.0, 0.0);
        spring_3d_forces();
        return;
    }
    const bool row_due = text_cycle_due();
    const double t = time_data[kCurrentTime];
    const double dt = time_data[kTimeStep];
    const double dt_min = time_data[kAllowedStepMin];
    // No function evaluated below grows a pool once the curves are set up, so the node arrays
    // keep their places through the loop.
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    double* force = ptr(ip_node_force);
    // Both arrays are optional: without added masses the end mass is the record's mass word alone,
    // and without flags no tie is skipped.
    const double* added = room(ip_node_addmass) >= node_total ? ptr(ip_node_addmass) : nullptr;
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;

    for (std::int32_t i = 1; i <= total; ++i) {
        std::int32_t& state = at(ip_spring_fail, i);
        const bool input = i <= spring_input_count;
        // State 1 is final. A failed command spring still writes a row of zeros, so each output
        // time has the same number of rows.
        if (state == 1) {
            if (input && row_due) text_row(i, 0.0, 0.0, 0.0);
            continue;
        }
        // State 2 lasts a single cycle and is tested again from the current flags.
        if (state == 2) state = 0;
        const GroupSums s = group_sums(ip_spring_ptr_sn, ip_spring_sn, ip_spring_ssf, i, false, x,
                                       v, added, input ? nullptr : free_flag);
        const GroupSums m = group_sums(ip_spring_ptr_mn, ip_spring_mn, ip_spring_msf, i, true, x, v,
                                       added, input ? nullptr : free_flag);
        if (s.touches_free || m.touches_free) {
            state = 2; // a tie on a node no element holds: skipped for this cycle
            continue;
        }
        // The unit vector runs from slave to master, so a positive force along it pulls the slave
        // group towards the master group.
        double a[3] = {m.x[0] - s.x[0], m.x[1] - s.x[1], m.x[2] - s.x[2]};
        double length = 0.0;
        vec_normalize(a, length);
        const double w1 = word(i, spring_word::mass);
        const double w3 = word(i, spring_word::stiffness);
        const double w4 = word(i, spring_word::damping);
        const auto direction = static_cast<std::int32_t>(word(i, spring_word::direction));
        const auto stiffness_fn = static_cast<std::int32_t>(word(i, spring_word::stiffness_fn));
        const auto damping_fn = static_cast<std::int32_t>(word(i, spring_word::damping_fn));
        const double raw = length - word(i, spring_word::free_length);
        double e = raw;
        // Flag 1 makes the spring act in tension alone, flag 2 in compression alone. At a length
        // of 3.8 and a free length of 4, raw is -0.2: flag 1 gives e = 0, flag 2 keeps -0.2.
        if (direction == 1) e = std::max(raw, 0.0);
        if (direction == 2) e = std::min(raw, 0.0);
        // The extremes follow the raw elongation, so movement in the direction without force is
        // recorded as well.
        const double e_min = std::min(word(i, spring_word::elongation_min), raw);
        const double e_max = std::max(word(i, spring_word::elongation_max), raw);
        const double dv[3] = {m.v[0] - s.v[0], m.v[1] - s.v[1], m.v[2] - s.v[2]};
        const double rate = vec_dot(dv, a);
        eval_context[kRateSlot] = rate;
        eval_context[kElongationSlot] = e;
        eval_context[kElongationMinSlot] = e_min;
        eval_context[kElongationMaxSlot] = e_max;
        // The added mass of the lighter end plus the spring's own end mass; it sets both the
        // automatic stiffness and the step bound.
        const double end_mass = std::min(s.m, m.m) + w1;

        double k = 0.0, f[3];
        double magnitude = 0.0;
        if (stiffness_fn != 0) {
            // The force is the function value itself; the slope k serves damping, energy and step
            // size.
            const double f0 = curve_value(stiffness_fn, e);
            eval_context[kElongationSlot] = e + 1.0e-9;
            const double f1 = curve_value(stiffness_fn, e + 1.0e-9);
            k = (f1 - f0) * 999999999.9999999;
            magnitude = f0;
        } else if (w3 >= 0.0 && damping_fn == 0) {
            // Automatic stiffness from the end masses and the step; it never grows.
            const double step = std::max(dt_min, dt);
            // The start cycle has k = 0 and so no force. Later, an end mass of 2 and a step of 0.1
            // give 0.2 * 2 / 0.01 = 40.
            const double k_auto = t == time_start ? 0.0 : 0.2 * end_mass / (step * step);
            k = std::min(k_auto, w3);
            // A zero stiffness is stored as 1e20, so the next minimum takes the computed value
            // instead of sticking at zero. From then on a positive value can only fall: after 40,
            // a step of 0.2 gives 10, which stays when the step shrinks again.
            word(i, spring_word::stiffness) = k == 0.0 ? 1.0e20 : k;
            magnitude = k * e;
        } else {
            k = -w3;
            magnitude = k * e;
        }
        for (int j = 0; j < 3; ++j)
            f[j] = magnitude * a[j];

        double c = 0.0, z = w4;
        if (damping_fn != 0) {
            const double g = curve_value(damping_fn, rate);
            for (int j = 0; j < 3; ++j)
                f[j] += g * a[j];
            // The energy and step terms need an equivalent coefficient, and the quotient does not
            // exist at rate 0, where c stays 0.
            if (rate != 0.0) {
                c = g / rate;
                z = c / (2.0 * std::sqrt(k * w1));
            }
        } else {
            // The word is a ratio, turned into a coefficient with the current stiffness. A ratio
            // of 0.1, k = 100 and an end mass of 2 give 2.828 * 0.1 * 14.142 = 4. Springs with
            // automatic stiffness get no damping here.
            c = w3 < 0.0 ? 2.8284271247461903 * w4 * std::sqrt(k * w1) : 0.0;
            for (int j = 0; j < 3; ++j)
                f[j] += c * rate * a[j];
        }

        const auto merge = static_cast<std::int32_t>(word(i, spring_word::merge));
        if (!input && merge >= 1 && merge <= merges) {
            merge_word(merge, 14) += 0.5 * k * e * e;
            merge_word(merge, 15) += c * rate * dt;
        }
        // Automatic stiffness is derived from the step and therefore sets no bound on it.
        // Elsewhere the floor on k prevents a division by zero.
        if (w3 < 0.0) {
            const double dt_s =
                (std::sqrt(z * z + 1.0) - z) * std::sqrt(end_mass / std::max(k, 1.0e-20));
            time_data[kSpringStep] = std::min(time_data[kSpringStep], dt_s);
        }

        // Damage of a tie with a failure definition.
        double h = 0.0;
        const auto j = static_cast<std::int32_t>(word(i, spring_word::merge_fail));
        // The definition's number is used as an index, so it is checked against the room of both
        // parameter arrays first.
        const bool tie_failure = !input && j >= 1 &&
                                 room(ip_merge_ifail) >= std::int64_t{kMergeFailInts} * j &&
                                 room(ip_merge_rfail) >= std::int64_t{kMergeFailReals} * j;
        if (tie_failure) {
            const auto p = [j](int w) -> double& {
                return at(ip_merge_rfail, std::int64_t{kMergeFailReals} * (j - 1) + w);
            };
            const std::int32_t type =
                at(ip_merge_ifail, std::int64_t{kMergeFailInts} * (j - 1) + 5);
            const bool has_merge = merge >= 1 && merge <= merges;
            if (type == 1) {
                const double sf = std::min(p(3), p(4));
                if (sf > 0.0) {
                    // The force reaches its limit sf * area at e0 and then falls to zero over es,
                    // where the triangle 0.5 * sf * es equals g. With sf = 10, area = 2, g = 0.05
                    // and k = 1000, e0 is 0.02 and es is 0.01.
                    const double area = p(9), g = std::min(p(5), p(6));
                    const double e0 = sf * area / std::max(k, 1.0e-20);
                    const double es = 2.0 * g / sf;
                    if (e >= e0 + es) {
                        // Failure here does not leave the loop: the zero force passes the test
                        // against the zeroed failure force, and damage 1 is still recorded. The
                        // next cycle then skips the spring.
                        word(i, spring_word::fail_force) = 0.0;
                        state = 1;
                        if (has_merge) merge_word(merge, 9) += area;
                        f[0] = f[1] = f[2] = 0.0;
                        h = 1.0;
                    } else if (e > e0) {
                        // Cuts the force back to the limit; the factor 1 - h further down adds the
                        // softening. In the example, e = 0.025 gives 25, cut to 20, and with h =
                        // 0.5 a final force of 10.
                        for (double& q : f)
                            q *= e0 / e;
                        h = std::max((e - e0) / es, 0.0);
                    }
                    // The energy spent so far, which reaches g * area at h = 1. In the example, h
                    // = 0.5 gives 0.75 * 0.05 * 2 = 0.075 of 0.1.
                    p(15) = (2.0 - h) * h * g * area;
                }
                elastic += 0.5 * e * std::sqrt(vec_dot(f, f));
            } else if (type == 2 && has_merge) {
                // The damage belongs to the merge, so once it is complete the other springs of
                // that merge lose their force too.
                if (merge_word(merge, 8) == 1.0) {
                    h = 1.0;
                } else {
                    const double tangential =
                        std::sqrt(merge_word(merge, 5) * merge_word(merge, 5) +
                                  merge_word(merge, 6) * merge_word(merge, 6) +
                                  merge_word(merge, 7) * merge_word(merge, 7));
                    // Normal and tangential shares combine with their own exponents. Ratios of 0.9
                    // and 0.8 with exponents of 2 give the root of 1.45, about 1.2, which meets
                    // the criterion.
                    const double q = std::sqrt(std::pow(merge_word(merge, 4) / p(3), p(5)) +
                                               std::pow(tangential / p(4), p(6)));
                    // A negative normal term raised to a fractional exponent is NaN; the
                    // comparison is then false and the damage is reset.
                    if (q >= 1.0) {
                        if (p(7) == 0.0) {
                            merge_word(merge, 8) = 1.0;
                            h = 1.0;
                        } else {
                            // The sum starts from word 11, which this loop leaves alone, so
                            // several springs of one merge do not each add a time step. With word
                            // 11 at 0.3, dt = 0.01 and p(7) = 0.1 the damage is 0.4.
                            merge_word(merge, 8) = merge_word(merge, 11) + dt / p(7);
                            h = std::min(merge_word(merge, 8), 1.0);
                        }
                    } else { // below the criterion, or no number at all
                        merge_word(merge, 8) = 0.0;
                    }
                }
            }
            // From here on f is the damaged force, which is what the merge sums, the output and
            // the nodes receive.
            for (double& q : f)
                q *= 1.0 - h;
            if (has_merge && at(ip_merge_ifail, std::int64_t{kMergeFailInts} * (j - 1) + 3) != 0)
                for (int q = 0; q < 3; ++q)
                    merge_word(merge, 1 + q) += f[q];
            // The sign is turned, so the stored force is the one acting on the master group.
            for (int q = 0; q < 3; ++q)
                p(10 + q) = -f[q];
        }

        const double axial = vec_dot(f, a);
        if (input && row_due) text_row(i, e, axial, c * rate);
        // Tension alone can exceed a positive limit. Leaving the loop here means that the spring
        // applies no force and adds no energy in the cycle in which it breaks, though its row
        // shows the force that broke it.
        if (axial > word(i, spring_word::fail_force)) {
            failure_echo(i, word(i, spring_word::fail_force));
            word(i, spring_word::fail_force) = 0.0;
            state = 1;
            continue;
        }

        dissipated += c * rate * rate * dt;
        // Ties with a failure definition are excluded because their elastic share is counted in
        // the branch above, from the damaged force.
        if (!tie_failure) {
            if (stiffness_fn != 0) {
                // A function has no closed energy formula, so the work is summed by trapezoids.
                // Going from e = 0.1 with force 10 to 0.2 with force 20 adds 0.1 * 30 / 2 = 1.5.
                word(i, spring_word::elastic_energy) +=
                    (e - word(i, spring_word::elongation)) *
                    (word(i, spring_word::axial_force) + axial) / 2.0;
                elastic += word(i, spring_word::elastic_energy);
            } else {
                elastic += 0.5 * k * e * e;
            }
        }
        kinetic += 0.5 * w1 * (vec_dot(s.v, s.v) + vec_dot(m.v, m.v));
        word(i, spring_word::damage) = h;
        // Elongation and axial force are overwritten after the energy sum, which needs the values
        // of the previous cycle.
        word(i, spring_word::elongation) = e;
        word(i, spring_word::axial_force) = axial;
        word(i, spring_word::elongation_min) = e_min;
        word(i, spring_word::elongation_max) = e_max;

        // Equal and opposite forces on the two groups; with weights that sum to 1 on each side,
        // the spring adds no net force.
        group_force(ip_spring_ptr_sn, ip_spring_sn, ip_spring_ssf, i, f, 1.0, force);
        group_force(ip_spring_ptr_mn, ip_spring_mn, ip_spring_msf, i, f, -1.0, force);
    }
    if (energy_sink != nullptr) energy_sink(elastic, kinetic, dissipated);
    // Runs after the loop and lowers the same step bound, so calling it before the reset at the
    // top would lose its contribution.
    spring_3d_forces();
}

// ---------------------------------------------------------------- three-dimensional springs

namespace {

constexpr int k3dWords = 20;
constexpr std::int32_t k3dGrowth = 1000;

// Spring and word count from 1, with the same stride for integers and reals; word 1 of spring 2 is
// entry 21.
std::int32_t& idata(std::int32_t j, int w) {
    return at(ip_spring_3d_idata, std::int64_t{k3dWords} * (j - 1) + w);
}
double& rdata(std::int32_t j, int w) {
    return at(ip_spring_3d_rdata, std::int64_t{k3dWords} * (j - 1) + w);
}

double distance(const double* a, const double* b) {
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return std::sqrt(vec_dot(d, d));
}

// Adds scale x weight to the mass of every node of the element (list order, up to the first 0).
void spread_mass(std::int32_t e, std::int32_t t, const double* p, double mass) {
    // The arrays start zeroed, so the list ends at the first 0 even when the element has fewer
    // nodes than the maximum.
    std::int32_t nodes[kMaxElementNodes] = {};
    double w[kMaxElementNodes] = {};
    element_nodes_(e, t, nodes);
    shape_weights(p, t, w);
    for (int k = 0; k < kMaxElementNodes && nodes[k] != 0; ++k)
        at(ip_node_mass, nodes[k]) += mass * w[k];
}

void spread_force(std::int32_t e, std::int32_t t, const double* p, const double* f, double sign) {
    std::int32_t nodes[kMaxElementNodes] = {};
    double n[kMaxElementNodes] = {};
    // Forces use the shape values at the point, whereas spread_mass uses a separate set of
    // weights. Node 4 owns force words 10 to 12.
    element_nodes_(e, t, nodes);
    shape_values(p, t, n);
    for (int k = 0; k < kMaxElementNodes && nodes[k] != 0; ++k)
        for (int i = 0; i < 3; ++i)
            at(ip_node_force, 3 * std::int64_t{nodes[k]} - 2 + i) += sign * n[k] * f[i];
}

} // namespace

// Joins a point in element e1 to one in e2, each given by four local coordinates. The present
// distance becomes the rest length, so the spring starts without force.
bool spring_3d_add(std::int32_t e1, std::int32_t e2, std::int32_t t1, std::int32_t t2,
                   const double* p1, const double* p2, double stiffness, double mass,
                   std::int32_t step_flag) {
    // Element types without shape functions are refused before anything is stored or any mass is
    // added.
    if (!element_shapes_built(t1) || !element_shapes_built(t2)) return false;
    // Room grows in blocks of 1000 springs, so most calls need no resizing. Both arrays must grow
    // together because they share the spring number.
    if (spring_3d_count >= spring_3d_capacity) {
        spring_3d_capacity += k3dGrowth;
        db_resize(ip_spring_3d_idata, 0, std::int64_t{k3dWords} * k3dGrowth);
        db_resize(ip_spring_3d_rdata, 0, std::int64_t{k3dWords} * k3dGrowth);
    }
    const std::int32_t j = ++spring_3d_count;
    idata(j, 1) = j;
    idata(j, 2) = e1;
    idata(j, 3) = t1;
    idata(j, 4) = e2;
    idata(j, 5) = t2;
    double x1[3] = {0, 0, 0}, x2[3] = {0, 0, 0};
    element_point_coord(e1, t1, p1, x1);
    element_point_coord(e2, t2, p2, x2);
    for (int k = 0; k < 4; ++k) {
        rdata(j, 1 + k) = p1[k];
        rdata(j, 5 + k) = p2[k];
    }
    rdata(j, 9) = stiffness;
    rdata(j, 10) = distance(x1, x2);
    rdata(j, 11) = mass;
    // Zero marks a spring that sets no bound on the step. With the flag at 1, mass 4 and stiffness
    // 100 give 0.5 * 0.2 = 0.1.
    rdata(j, 12) = step_flag == 1 ? 0.5 * std::sqrt(mass / stiffness) : 0.0;
    spread_mass(e1, t1, p1, 0.5 * mass);
    spread_mass(e2, t2, p2, 0.5 * mass);
    return true;
}

void spring_3d_forces() {
    for (std::int32_t j = 1; j <= spring_3d_count; ++j) {
        const std::int32_t e1 = idata(j, 2), t1 = idata(j, 3), e2 = idata(j, 4), t2 = idata(j, 5);
        // If either element has failed, the spring is passed over entirely, so it neither pulls on
        // the other element nor limits the step.
        if (element_fail(e1, t1) != 0 || element_fail(e2, t2) != 0) continue;
        if (rdata(j, 12) != 0.0)
            time_data[kSpringStep] = std::min(time_data[kSpringStep], rdata(j, 12));
        const double p1[4] = {rdata(j, 1), rdata(j, 2), rdata(j, 3), rdata(j, 4)};
        const double p2[4] = {rdata(j, 5), rdata(j, 6), rdata(j, 7), rdata(j, 8)};
        double x1[3] = {0, 0, 0}, x2[3] = {0, 0, 0};
        element_point_coord(e1, t1, p1, x1);
        element_point_coord(e2, t2, p2, x2);
        double a[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
        double length = 0.0;
        vec_normalize(a, length);
        // Linear in the change of length: stiffness 50, rest length 2 and a present length of 2.1
        // give 5. Below the rest length the sign turns and the points are pushed apart.
        const double f = rdata(j, 9) * (length - rdata(j, 10));
        const double force[3] = {f * a[0], f * a[1], f * a[2]};
        // A stretched spring pulls the two points together.
        spread_force(e1, t1, p1, force, 1.0);
        spread_force(e2, t2, p2, force, -1.0);
    }
}

} // namespace tervane
