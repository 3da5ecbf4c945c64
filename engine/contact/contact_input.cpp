// *CONTACT commands into contact records, the part-pair matrix, the automatic penalty
// stiffness, the contact faces and triangles and the contact nodes; the echo and the title
// table of contact.out.
#include "contact/contact.hpp"
#include "contact/contact_faces.hpp"
#include "contact/penetration_relax.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "input/field_reader.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace tervane {

// Turns the *CONTACT commands and the contact of a coupled particle domain into contact arrays, in
// two passes of contact_input. Pass 1 checks the IDs, writes the records and the automatic
// stiffness and counts triangles and nodes; pass 2 repeats the selection, fills the triangle and
// node lists and writes the echo. Within a pass the contacts are taken in order of ID, and each
// goes from its part lists to the part-pair matrix, the node flags and the face flags. The face
// flags gather over the contacts in one Work, from which triangulate builds the triangles.
std::int32_t contact_triangle_count = 0;
std::int32_t contact_external_triangle_count = 0;
std::int32_t contact_node_count = 0;
std::int64_t contact_point_count = 0;
std::int32_t contact_friction_heat = 0;
std::int32_t contact_force_set_count = 0;
std::int32_t contact_output_face_count = 0;
std::int32_t contact_region_switch = 0;

// Returns the shared counters and switches to zero and has the pass and relaxation code reset as
// well. contact_input sets contact_friction_heat to 1 but does not clear it, so the clearing here
// matters between runs.
void contact_reset() {
    contact_triangle_count = 0;
    contact_external_triangle_count = 0;
    contact_node_count = 0;
    contact_point_count = 0;
    contact_friction_heat = 0;
    contact_force_set_count = 0;
    contact_output_face_count = 0;
    contact_region_switch = 0;
    contact_damping_sum = 0.0;
    contact_pass_reset();
    contact_relax_reset();
}

namespace {

constexpr std::int32_t kKeyword = kContactKeyword;
constexpr std::int32_t kParticleDomain = 132;
constexpr std::int32_t kTitleLength = 80;
constexpr std::int32_t kLabelWidth = 30;
constexpr std::int32_t kRigid = 4;
constexpr std::int32_t kLargestId = 1000000000;
// A time far past any practical run, used for a deactivation left at 0 and for times that a
// function replaces.
constexpr double kUnset = 1.0e20;

namespace msg {
constexpr std::int32_t invalid_part = 1, invalid_geometry = 5, invalid_function = 10,
                       invalid_entity = 141, invalid_value = 171, no_unit_system = 172,
                       missing_id = 246, missing_set = 277, no_coupling_parts = 312,
                       dummy_part = 320, no_parts = 324, duplicate_id = 166;
} // namespace msg

// One *CONTACT command: 15 integers (line 1 fields 1-3, line 2 fields 1-4, line 3 fields 1, 3,
// 4, line 4 fields 1-3, 5, 6), 11 reals (line 2 fields 5-8, line 3 fields 2, 5-7, line 4
// fields 4, 7, 8), an 80-character title and function markers on the reals.
struct ContactCommand {
    std::int32_t n;
    std::int32_t integer(std::int64_t j) const {
        // Fields sit record after record: with 15 integers per record, field 3 of instance 2 is
        // word 18. A field past the record width or past the stored words reads as 0, which
        // read_contact takes as not given where a default exists.
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].ints;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::int_length(kKeyword) ? cmd::int_word(kKeyword, p) : 0;
    }
    double real(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].reals;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::real_length(kKeyword) ? cmd::real_word(kKeyword, p) : 0.0;
    }
    // The function ID a real was written as; 0 for a number.
    std::int32_t function(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[kKeyword - 1].reals;
        const std::int64_t p = w * (n - 1) + j;
        const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
        // The markers may be shorter than the reals or empty; a real without a marker counts as a
        // plain number.
        if (j > w || room(markers) < p) return 0;
        return static_cast<std::int32_t>(std::lround(at(markers, p)));
    }
    std::string title() const {
        return cmd::text(kKeyword, std::int64_t{kTitleLength} * (n - 1) + 1, kTitleLength);
    }
    std::int32_t id() const { return integer(1); }
};

// The fields of one contact after the defaults.
struct Contact {
    std::int32_t instance = 0;
    std::int32_t id = 0;
    std::int32_t accuracy = 2, sharp = 0;
    std::int32_t type[2] = {}, entity[2] = {};
    std::int32_t merged = 0, geometry_initial = 0, geometry_fly = 0;
    std::int32_t wear[2] = {}, thermal = 0, one_way = 0, internal = 0;
    double friction = 0, stiffness = 0, activation = 0, deactivation = kUnset;
    std::int32_t function[4] = {}; // friction, stiffness, activation, deactivation (user IDs)
    double damping = 0.2, initial_offset = 0, max_initial_penetration = 0,
           max_penetration_offset = 0, edge_angle = 20, sticking = 0, heat = 0;
    std::string title;
    std::int32_t offset = 0; // 1 when the title line is there
    bool particle = false;   // the contact a particle domain asks for
};

Contact read_contact(std::int32_t k) {
    const ContactCommand c{k};
    Contact r;
    r.instance = k;
    r.id = c.id();
    r.accuracy = c.integer(2) == 0 ? 2 : c.integer(2);
    r.sharp = c.integer(3);
    r.type[0] = c.integer(4);
    r.entity[0] = c.integer(5);
    r.type[1] = c.integer(6);
    r.entity[1] = c.integer(7);
    r.merged = c.integer(8);
    r.geometry_initial = c.integer(9);
    r.geometry_fly = c.integer(10);
    r.wear[0] = c.integer(11);
    r.wear[1] = c.integer(12);
    r.thermal = c.integer(13);
    r.one_way = c.integer(14);
    r.internal = c.integer(15);
    for (int j = 0; j < 4; ++j)
        r.function[j] = c.function(j + 1);
    r.friction = c.real(1);
    r.stiffness = c.real(2);
    // When the field names a function, its number is not a time, so kUnset is stored in its place.
    r.activation = r.function[2] != 0 ? kUnset : c.real(3);
    // A deactivation of 0 counts as not given and becomes 1e20; taken literally it would end the
    // contact at time 0.
    r.deactivation = r.function[3] != 0 || c.real(4) == 0.0 ? kUnset : c.real(4);
    // A damping typed as 0 cannot be told from an empty field, so both give 0.2; the edge angle
    // below behaves alike with 20.
    r.damping = c.real(5) == 0.0 ? 0.2 : c.real(5);
    r.initial_offset = c.real(6);
    r.max_initial_penetration = c.real(7);
    r.max_penetration_offset = c.real(8);
    r.edge_angle = c.real(9) == 0.0 ? 20.0 : c.real(9);
    r.sticking = c.real(10);
    r.heat = c.real(11);
    r.title = c.title();
    // A blank title counts as no title line. This keeps the line numbers in messages right,
    // because stop adds the offset to the line it reports.
    r.offset = text::trim(r.title).empty() ? 0 : 1;
    return r;
}

// The contact a particle domain with structure coupling asks for: its entity on both sides.
Contact particle_contact() {
    // contact_input uses this contact for the part checks and the face selection; it gets no
    // record and no entry in the part-pair matrix.
    Contact r;
    r.particle = true;
    r.accuracy = 1;
    r.one_way = 1;
    r.type[0] = r.type[1] =
        cmd::int_length(kParticleDomain) >= 1 ? cmd::int_word(kParticleDomain, 1) : 0;
    r.entity[0] = r.entity[1] =
        cmd::int_length(kParticleDomain) >= 2 ? cmd::int_word(kParticleDomain, 2) : 0;
    return r;
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), kLabelWidth);
}

// Message at line l, field f of the contact's command.
[[noreturn]] void stop(const Contact& c, std::int32_t l, std::int32_t f, std::int32_t number,
                       std::int32_t value = 0, bool with_value = false) {
    if (with_value)
        msg_error_entity(kKeyword, c.instance, l + c.offset, f, number, 1, value, 0, 0);
    else
        msg_error(kKeyword, c.instance, l + c.offset, f, number, 1);
    std::abort(); // the stop flag ends the run
}

// The checks of the contact IDs that make a command count: ID 0 is missing, other IDs outside
// 1 .. 999,999,999 are invalid. Without them such a command would never be selected.
void contact_id_values_check() {
    for (std::int32_t k = 1; k <= cmd::count(kKeyword); ++k) {
        const Contact c = read_contact(k);
        if (c.id == 0) stop(c, 1, 1, msg::missing_id);
        if (c.id < 0 || c.id >= kLargestId) stop(c, 1, 1, msg::invalid_value, c.id, true);
    }
}

// Instances in increasing order of their IDs.
std::vector<std::int32_t> processing_order() {
    std::vector<std::int32_t> order(static_cast<std::size_t>(cmd::count(kKeyword)));
    std::iota(order.begin(), order.end(), 1);
    // IDs 30, 10 and 20 give the order 2, 3, 1. The order matters, since a later contact
    // overwrites the matrix entries of an earlier one for the same pair of parts, so the higher ID
    // wins.
    std::stable_sort(order.begin(), order.end(), [](std::int32_t a, std::int32_t b) {
        return ContactCommand{a}.id() < ContactCommand{b}.id();
    });
    return order;
}

int contact_out_unit() {
    return output_file_unit(OutputFile::ContactOut);
}

void table_header() {
    const int unit = contact_out_unit();
    if (!io::unit_is_open(unit)) return;
    // The rule and the heading both put 63 characters before the first bar, so a new column width
    // has to change in both.
    const std::string rule = "#" + std::string(62, '-') + "|--------|";
    io::unit_write(unit, rule);
    io::unit_write(unit,
                   "#" + std::string(28, ' ') + "title" + std::string(29, ' ') + "|   id   |");
    io::unit_write(unit, rule);
}

void table_row(const Contact& c) {
    const int unit = contact_out_unit();
    if (!io::unit_is_open(unit)) return;
    const std::string name = title_label(c.title, c.id, kTitleLength);
    io::unit_write(unit, "#%" + text::field(name, 60) + ffmt::I(c.id, 10));
}

// Work arrays of one pass, allocated once per call.
struct Work {
    // node_flags, inside and the part lists are overwritten from contact to contact, whereas
    // face_flags and face_geometry gather over the whole pass.
    std::vector<std::int32_t> node_flags, inside, face_flags, face_geometry, contact_nodes;
    std::vector<std::int32_t> parts[2];
};

std::int32_t owner_element(std::int32_t entry, std::int32_t& type) {
    // Two words per entry, the element and then its type: entry 4 is read from words 7 and 8.
    type = at(ip_face_3, 2 * std::int64_t{entry});
    return at(ip_face_3, 2 * std::int64_t{entry} - 1);
}

// Compares the longer diagonal with the root of the length of the diagonals' cross product. For
// diagonals of length 1 at a right angle that root is 1 and the face is kept; it counts as
// degenerate once the sine of the angle falls below 1e-6.
bool face_degenerate(std::int32_t f) {
    const std::int64_t base = 6 * std::int64_t{f - 1};
    std::int32_t corner[4];
    for (int k = 0; k < 4; ++k)
        corner[k] = at(ip_face_1, base + k + 1);
    // A triangle has 0 as its fourth corner. Repeating the third makes the second diagonal the
    // edge from corner 2 to corner 3 and avoids reading coordinates of a node 0.
    if (corner[3] == 0) corner[3] = corner[2];
    const double* x = ptr(ip_node_coord);
    double d1[3], d2[3];
    for (int c = 0; c < 3; ++c) {
        d1[c] = x[3 * std::int64_t{corner[2] - 1} + c] - x[3 * std::int64_t{corner[0] - 1} + c];
        d2[c] = x[3 * std::int64_t{corner[3] - 1} + c] - x[3 * std::int64_t{corner[1] - 1} + c];
    }
    const double n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                         d1[0] * d2[1] - d1[1] * d2[0]};
    const double l1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    const double l2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
    // The cross product grows as a length squared, so its root can be compared with a diagonal and
    // the test does not depend on the unit of length.
    const double area = std::sqrt(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    return std::max(l1, l2) * 0.001 > area;
}

// The faces of one contact: all corners on the contact's nodes, on the surface or (when the
// part of either owner can erode) inside; internal faces between rigid elements and degenerate
// faces left out.
void faces_select(const Contact& c, Work& w, std::span<std::int32_t> accuracy) {
    // Separate bits let a face belong to ordinary contacts and to the particle contact at once.
    const std::int32_t bit = c.particle ? 4 : 1;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (room(ip_face_refine) >= f && at(ip_face_refine, f) == 1) continue;
        if (!face_corners_marked(w.node_flags, f)) continue;
        // The owners of face f are the entries from ip_face_2(f) up to just before ip_face_2(f +
        // 1). With a single owner the first and last entry coincide, and the tests on both still
        // hold.
        const std::int32_t first_entry = at(ip_face_2, f);
        const std::int32_t last_entry = at(ip_face_2, f + 1) - 1;
        std::int32_t first_type = 0, last_type = 0;
        const std::int32_t first = owner_element(first_entry, first_type);
        const std::int32_t last = owner_element(last_entry, last_type);
        const std::int32_t ext = at(ip_face_ext, f);
        // Either owner: a layer that can erode lying on one that cannot exposes the faces
        // between them, and those must be in contact before the layer is gone.
        const bool erodible =
            c.internal != 1 && (part_erosion_possible(element_part(last, last_type)) != 0 ||
                                part_erosion_possible(element_part(first, first_type)) != 0);
        // Internal faces come in solely through possible erosion, and an internal setting of 1
        // shuts that off for the contact.
        if (ext == 0 && !erodible) continue;
        if (ext == 0 && element_mat_type(first, first_type) == kRigid &&
            element_mat_type(last, last_type) == kRigid)
            continue;
        if (face_degenerate(f)) continue;
        const auto i = static_cast<std::size_t>(f - 1);
        w.face_flags[i] = 1;
        at(ip_face_contact, f) |= bit;
        // Two entries per face, accuracy level and sharp edge level; a face shared by several
        // contacts keeps the highest of each. The span must therefore hold 2 * face_total values.
        accuracy[2 * i] = std::max(accuracy[2 * i], c.accuracy);
        accuracy[2 * i + 1] = std::max(accuracy[2 * i + 1], c.sharp);
        std::int32_t& g = w.face_geometry[i];
        // Here -1 means no geometry so far. Contacts with geometry 7 and 7 leave 7, while 7 and 9
        // leave 0, and that 0 then stays because own is -1 or a nonzero ID.
        const std::int32_t own = c.geometry_fly == 0 ? -1 : c.geometry_fly;
        if (g == -1)
            g = own;
        else if (g != own)
            g = 0;
    }
}

// Part list of entity s (0 or 1) as internal part indices; stops on what selects nothing.
void part_list(const Contact& c, std::int32_t s, std::vector<std::int32_t>& parts) {
    parts.clear();
    const std::int32_t field = s == 0 ? 2 : 4;
    std::int32_t type = c.type[s], id = c.entity[s];
    // All parts are handled as a special part set, so both cases share the checks below.
    if (type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
    if (type == entity_part_set) {
        std::vector<std::int32_t> users;
        // The lookup can turn its ID argument into -1 for an unknown set; working on a copy keeps
        // id for the message.
        std::int32_t probe = id;
        part_set_parts(users, probe, 0);
        if (probe == -1) {
            if (c.particle)
                msg_error_entity(kParticleDomain, 1, 1, 2, msg::missing_set, 1, id, 0, 0);
            stop(c, 2, field, msg::missing_set, id, true);
        }
        if (users.empty()) {
            if (c.particle) msg_error(kParticleDomain, 1, 1, 1, msg::no_coupling_parts, 1);
            if (id == kAllPartsWithMaterial) stop(c, 2, field, msg::no_parts);
            stop(c, 2, field, msg::no_parts, id, true);
        }
        for (std::int32_t u : users)
            parts.push_back(part_u2i(u, 0));
        return;
    }
    const std::int32_t p = part_u2i(id, 0);
    if (p == 0) {
        if (c.particle) msg_error_entity(kParticleDomain, 1, 1, 2, msg::invalid_part, 1, id, 0, 0);
        stop(c, 2, field, msg::invalid_part, id, true);
    }
    // A part whose material index lies past material_total is refused here as a dummy part, before
    // it can reach the stiffness or matrix steps.
    if (part_mat(p) > material_total) {
        if (c.particle) msg_error_entity(kParticleDomain, 1, 1, 2, msg::dummy_part, 1, id, 0, 0);
        stop(c, 2, field, msg::dummy_part, id, true);
    }
    parts.push_back(p);
}

// Automatic penalty stiffness of the parts of both lists: the stiffest element over its size,
// raised with the largest nodal speed; parts without elements get a fixed value.
void automatic_stiffness(const Contact& c, const Work& w) {
    // The speed and the fallback value are scaled by unit factors, so without a unit system the
    // automatic stiffness cannot be computed.
    if (current_unit_system == 0) stop(c, 2, 6, msg::no_unit_system);
    const auto factor = [](std::int32_t q) {
        return current_unit_factors[static_cast<std::size_t>(q - 1)];
    };
    constexpr std::int32_t kVelocity = 7, kLength = 2, kForce = 10;
    const double v = node_max_speed() * 0.01 / factor(kVelocity);
    // The raise is 1 at rest and grows with the square of the speed: v = 3 gives 10, and from v of
    // about 9.95 it stays at 100.
    const double f = std::min(v * v + 1.0, 100.0);
    const std::int64_t np = room(ip_csup_pstiff);
    // Elements are visited whatever their part, so parts outside this contact's lists get a value
    // too. It is the fallback further down that is limited to the lists.
    for (std::int32_t t : {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellTri, kShellQuad}) {
        const std::int32_t n = element_count(t);
        for (std::int32_t e = 1; e <= n; ++e) {
            const double h = std::cbrt(element_volume(e, t));
            // h is the edge of a cube of the same volume. A zero volume would divide by zero, so
            // the element is skipped and may leave its part to the fallback.
            if (h == 0.0) continue;
            const std::int32_t p = element_part(e, t);
            if (p < 1 || p > np) continue;
            float& k = at(ip_csup_pstiff, p);
            // The largest value wins, over elements and over contacts, since the array is cleared
            // just once at the start of pass 1. A stiffness of 200 with f = 1 and h = 2 gives 100,
            // which replaces 80 but not 150.
            k = static_cast<float>(std::max<double>(k, element_stiffness(e, t, 2) * f / h));
        }
    }
    const double fallback = 9.999999827968e12 * f * factor(kForce) / std::pow(factor(kLength), 3);
    // Runs after the elements, because a stiffness still at exactly 0 is the sign that no element
    // gave the part one.
    for (const auto& list : w.parts)
        for (std::int32_t p : list)
            if (p >= 1 && p <= np && at(ip_csup_pstiff, p) == 0.0f)
                at(ip_csup_pstiff, p) = static_cast<float>(fallback);
}

void matrix_fill(const Contact& c, std::int32_t k, const Work& w) {
    const std::int64_t parts = part_total;
    // Without room for the whole square matrix nothing is written; triangulate makes the same test
    // before reading it.
    if (room(ip_csup_p2p_cid) < parts * parts) return;
    for (std::int32_t p : w.parts[0])
        for (std::int32_t q : w.parts[1]) {
            // A rigid part cannot deform onto itself, so no contact is entered on its diagonal.
            if (p == q && part_mat_type(p) == kRigid) continue;
            // The cell in column q, row p gets the contact index, and the mirrored cell gets it
            // negated unless the contact is one-way. With 3 parts, p = 1, q = 2 and k = 5, word 4
            // becomes 5 and word 2 becomes -5. On the diagonal both writes hit one cell and -k
            // remains.
            at(ip_csup_p2p_cid, (q - 1) * parts + p) = k;
            if (c.one_way == 0) at(ip_csup_p2p_cid, (p - 1) * parts + q) = -k;
        }
}

// Nodes of both entities, limited to the initial geometry.
void node_flags(const Contact& c, Work& w) {
    // Cleared once before both sides, so that a face with corners from each entity can still be
    // selected.
    std::fill(w.node_flags.begin(), w.node_flags.end(), 0);
    for (std::int32_t s = 0; s < 2; ++s) {
        std::int32_t type = c.type[s], id = c.entity[s];
        if (type == entity_all) {
            type = entity_part_set;
            id = kAllPartsWithMaterial;
        }
        // An unknown entity shows as -1 in id or type after the call, so the ID asked for is saved
        // first for the message.
        const std::int32_t asked = id;
        entity_node_flags(w.node_flags, type, id, 0);
        if (id == -1 || type == -1) {
            if (c.particle)
                msg_error_entity(kParticleDomain, 1, 1, 2, msg::invalid_entity, 1, asked, 0, 0);
            stop(c, 2, s == 0 ? 2 : 4, msg::invalid_entity, asked, true);
        }
    }
    // No initial geometry means no limit. Otherwise the nodes outside it are cleared, and a face
    // with one such corner drops out, since faces_select wants all corners marked.
    if (c.geometry_initial == 0) return;
    std::fill(w.inside.begin(), w.inside.end(), 0);
    std::int32_t id = c.geometry_initial;
    geometry_node_flags(id, w.inside, 0);
    if (id == -1) stop(c, 3, 3, msg::invalid_geometry, c.geometry_initial, true);
    for (std::size_t n = 0; n < w.node_flags.size(); ++n)
        if (w.inside[n] == 0) w.node_flags[n] = 0;
}

std::int32_t function_index(const Contact& c, std::int32_t id, std::int32_t line,
                            std::int32_t field) {
    // An ID of 0 means that no function was given and stays 0; an ID without a curve stops the
    // run, so an index in the record is 0 or that of a curve.
    if (id == 0) return 0;
    const std::int32_t index = curve_index(id, 0);
    if (index == 0) stop(c, line, field, msg::invalid_function, id, true);
    return index;
}

void record_write(const Contact& c, std::int32_t k) {
    const std::int64_t base = std::int64_t{kContactRecordWords} * (k - 1);
    const auto iw = [base](std::int32_t w) -> std::int32_t& { return at(ip_csup_idat, base + w); };
    const auto rw = [base](std::int32_t w) -> double& { return at(ip_csup_rdat, base + w); };
    namespace cw = contact_word;
    // User IDs become curve indices here. The last two arguments are the input line and field for
    // the message and must follow the command layout.
    iw(cw::friction_function) = function_index(c, c.function[0], 2, 5);
    iw(cw::stiffness_function) = function_index(c, c.function[1], 2, 6);
    iw(cw::activation_function) = function_index(c, c.function[2], 2, 7);
    iw(cw::deactivation_function) = function_index(c, c.function[3], 2, 8);
    iw(cw::wear_function_1) = function_index(c, c.wear[0], 4, 1);
    iw(cw::wear_function_2) = function_index(c, c.wear[1], 4, 2);
    iw(cw::thermal_function) = function_index(c, c.thermal, 4, 3);
    iw(cw::search_density) = 20;
    iw(cw::merged_faces) = c.merged;
    iw(cw::one_way) = c.one_way;
    rw(cw::stiffness) = std::abs(c.stiffness);
    rw(cw::friction) = c.friction;
    rw(cw::edge_angle) = c.edge_angle;
    // The constants turn degrees into radians and shift by about a quarter turn, so the cosine
    // gives the sine of the angle: 20 degrees gives cos(1.2217), about 0.342.
    rw(cw::edge_sine) = std::cos(-0.017453 * c.edge_angle + 1.57077);
    rw(cw::max_initial_penetration) = c.max_initial_penetration;
    rw(cw::initial_offset) = c.initial_offset;
    rw(cw::damping) = c.damping;
    rw(cw::activation_time) = c.activation;
    rw(cw::deactivation_time) = c.deactivation;
    rw(cw::max_penetration_offset) = c.max_penetration_offset;
    rw(cw::sticking_strength) = c.sticking;
}

void echo_contact(const Contact& c, const std::string& type1, const std::string& type2) {
    echo_title(label("CONTACT ID"), c.id, kLabelWidth, 1);
    echo_string(label("TITLE"), c.title, kLabelWidth, kTitleLength);
    echo_title(label("Accuracy level"), c.accuracy, kLabelWidth, 1);
    echo_title(label("Sharp edge accuracy"), c.sharp, kLabelWidth, 1);
    echo_string(label("Entity type 1"), type1, kLabelWidth, 20);
    echo_title(label("Entity ID 1"), c.type[0] == entity_all ? 0 : c.entity[0], kLabelWidth, 1);
    echo_string(label("Entity type 2"), type2, kLabelWidth, 20);
    echo_title(label("Entity ID 2"), c.type[1] == entity_all ? 0 : c.entity[1], kLabelWidth, 1);
    const struct {
        const char* function;
        const char* value;
        double number;
    } reals[4] = {{"Friction function ID", "Friction coefficient", c.friction},
                  {"Penalty stiffness function", "Penalty stiffness", c.stiffness},
                  {"Activation function ID", "Activation time", c.activation},
                  {"Deactivation function ID", "Deactivation time", c.deactivation}};
    for (int j = 0; j < 4; ++j) {
        // The function ID is printed instead of the number, which for the two times holds kUnset
        // in that case.
        if (c.function[j] != 0)
            echo_title(label(reals[j].function), c.function[j], kLabelWidth, 1);
        else
            echo_real(label(reals[j].value), reals[j].number, kLabelWidth);
    }
    echo_string(label("Merged faces"), c.merged != 0 ? "active" : "inactive", kLabelWidth, 8);
    echo_real(label("Damping coefficient"), c.damping, kLabelWidth);
    echo_title(label("Geometry ID (initial)"), c.geometry_initial, kLabelWidth, 1);
    echo_title(label("Geometry ID (on-the-fly)"), c.geometry_fly, kLabelWidth, 1);
    echo_real(label("Initial penetration offset"), c.initial_offset, kLabelWidth);
    echo_real(label("Max initial penetration"), c.max_initial_penetration, kLabelWidth);
    echo_real(label("Max penetration offset"), c.max_penetration_offset, kLabelWidth);
    echo_title(label("Wear function ID 1"), c.wear[0], kLabelWidth, 1);
    echo_title(label("Wear function ID 2"), c.wear[1], kLabelWidth, 1);
    echo_title(label("Thermal function ID"), c.thermal, kLabelWidth, 1);
    echo_real(label("Edge angle"), c.edge_angle, kLabelWidth);
    echo_string(label("One-way contact"), c.one_way != 0 ? "yes" : "no", kLabelWidth, 3);
    // The field switches internal contact off, so the words are reversed: 1 prints no.
    echo_string(label("Internal contact"), c.internal != 0 ? "no" : "yes", kLabelWidth, 3);
    echo_real(label("Sticking strength"), c.sticking, kLabelWidth);
    echo_string(label("Friction work to heat"), c.heat != 0.0 ? "yes" : "no", kLabelWidth, 3);
    echo_blank();
}

void stiffness_echo() {
    const std::int64_t n = std::min<std::int64_t>(part_total, room(ip_csup_pstiff));
    bool any = false;
    for (std::int64_t p = 1; p <= n && !any; ++p)
        any = at(ip_csup_pstiff, p) != 0.0f;
    // If no part received an automatic value, the heading is left out too.
    if (!any) return;
    echo_title("[ AUTOMATIC CONTACT STIFFNESS ]", 0, 31, 0);
    echo_blank();
    if (echo_enabled != 0) {
        echo_write_line("  Part ID   Penalty stiffness  ");
        for (std::int64_t p = 1; p <= n; ++p) {
            const float k = at(ip_csup_pstiff, p);
            if (k == 0.0f) continue;
            echo_write_line(ffmt::I(part_i2u(static_cast<std::int32_t>(p)), 9) +
                            std::string(10, ' ') + ffmt::E(k, 10, 3));
        }
    }
    echo_blank();
}

// Pass 2: each face of a pair of opposite hexahedron faces that are both external names the
// other, so that contact between them (a plate one element thick) is not searched.
void opposite_faces() {
    const std::int64_t nf = std::min<std::int64_t>(face_total, room(ip_csup_exclude));
    std::fill_n(ptr(ip_csup_exclude), nf, 0);
    for (std::int32_t t : {2, 4, 6}) {
        const std::int32_t n = element_count(t);
        for (std::int32_t e = 1; e <= n; ++e) {
            std::int32_t faces[6] = {};
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            // The face list holds opposite faces next to each other, so indices 0 and 1, 2 and 3,
            // and 4 and 5 are the pairs.
            for (int j = 0; j + 1 < count; j += 2) {
                const std::int32_t a = faces[j], b = faces[j + 1];
                if (a < 1 || b < 1 || a > nf || b > nf) continue;
                // An internal face on either side means that another element lies there, so the
                // body is thicker than one element and the pair stays open to the search.
                if (at(ip_face_ext, a) != 1 || at(ip_face_ext, b) != 1) continue;
                at(ip_csup_exclude, a) = b;
                at(ip_csup_exclude, b) = a;
            }
        }
    }
}

// Every flagged face into its triangles; pass 2 fills the triangle lists and the node list.
void triangulate(std::int32_t pass, Work& w) {
    // Pass 2 writes the lists without testing their room, so they must already hold the counts of
    // pass 1, and both passes must accept the same triangles.
    std::int32_t t = 0, external = 0;
    std::fill(w.contact_nodes.begin(), w.contact_nodes.end(), 0);
    const std::int64_t parts = part_total;
    const bool matrix = room(ip_csup_p2p_cid) >= parts * parts;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const auto i = static_cast<std::size_t>(f - 1);
        if (w.face_flags[i] == 0) continue;
        const std::int64_t base = 6 * std::int64_t{f - 1};
        std::int32_t kind = at(ip_face_1, base + 5);
        // The smaller positive one of words 5 and 6 sets the face kind; a 0 in word 6 leaves word
        // 5 in force.
        const std::int32_t lowest = at(ip_face_1, base + 6);
        if (lowest > 0 && lowest < kind) kind = lowest;
        std::int32_t owner_type = 0;
        // The first owner gives the triangles their type and part, also for an internal face with
        // two owners.
        const std::int32_t owner = owner_element(at(ip_face_2, f), owner_type);
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        const FaceTriangles tris = contact_face_triangulate(kind, owner_type, nodes);
        const std::int32_t part = element_part(owner, owner_type);
        for (std::int32_t j = 0; j < tris.count; ++j) {
            const auto& c = tris.nodes[static_cast<std::size_t>(j)];
            const double* x = ptr(ip_node_coord);
            double a[3], b[3];
            for (int d = 0; d < 3; ++d) {
                a[d] = x[3 * std::int64_t{c[1] - 1} + d] - x[3 * std::int64_t{c[0] - 1} + d];
                b[d] = x[3 * std::int64_t{c[2] - 1} + d] - x[3 * std::int64_t{c[0] - 1} + d];
            }
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
            // A triangle with coinciding corners, or corners in a line, has no normal. It is
            // dropped before a counter or node mark changes, so it leaves no trace in either pass.
            if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] == 0.0) continue;
            for (std::int32_t node : c)
                w.contact_nodes[static_cast<std::size_t>(node - 1)] = 1;
            ++t;
            if (at(ip_face_ext, f) == 1) ++external;
            if (pass != 2) continue;
            for (int d = 0; d < 3; ++d)
                at(ip_csup_conn, 3 * std::int64_t{t - 1} + d + 1) = c[static_cast<std::size_t>(d)];
            at(ip_csup_face, t) = f;
            at(ip_csup_part, t) = part;
            for (int d = 0; d < 6; ++d)
                at(ip_csup_parloc, 6 * std::int64_t{t - 1} + d + 1) =
                    tris.coords[static_cast<std::size_t>(j)][static_cast<std::size_t>(d)];
            at(ip_csup_wtri, 2 * std::int64_t{t} - 1) = 1.0f;
            at(ip_csup_wtri, 2 * std::int64_t{t}) = 0.0f;
            at(ip_csup_idgeo, t) = w.face_geometry[i];
            // Self contact is read from the matrix diagonal, which matrix_fill has written by now;
            // without a matrix it counts as absent.
            const bool self = matrix && part >= 1 && part <= parts &&
                              at(ip_csup_p2p_cid, (part - 1) * parts + part) != 0;
            // The test groups as (rigid or no self contact) ? part : 0. A deformable part 3 with
            // -2 on its diagonal gives 0, and with 0 there it gives 3.
            at(ip_csup_gpu_part, t) = part_mat_type(part) == kRigid || !self ? part : 0;
        }
    }
    contact_triangle_count = t;
    contact_external_triangle_count = external;
    // The marks make a node shared by many triangles count once, and the scan leaves the list in
    // increasing node order.
    std::int32_t m = 0;
    for (std::size_t n = 0; n < w.contact_nodes.size(); ++n) {
        if (w.contact_nodes[n] == 0) continue;
        ++m;
        if (pass == 2) at(ip_csup_node, m) = static_cast<std::int32_t>(n + 1);
    }
    contact_node_count = m;
}

} // namespace

void contact_id_copy() {
    const std::int32_t n = cmd::count(kKeyword);
    // Stops at the last record that fits, so an array without room is left untouched.
    for (std::int32_t k = 1; k <= n && std::int64_t{kContactRecordWords} * k <= room(ip_csup_idat);
         ++k)
        at(ip_csup_idat, std::int64_t{kContactRecordWords} * (k - 1) + 1) = ContactCommand{k}.id();
}

// Pass 1 has to come first: pass 2 leaves the records and the stiffness as they were written,
// while the matrix entries, flags and triangles are built again. Both passes return triangles and
// candidate_slots.
void contact_input(std::int32_t pass, std::span<std::int32_t> accuracy, std::int32_t coupling,
                   std::int32_t& triangles, std::int32_t& candidate_slots) {
    const std::int32_t count = cmd::count(kKeyword);
    contact_count = count;
    contact_triangle_count = 0;
    contact_external_triangle_count = 0;
    contact_wear_flag = 0;
    const bool output = echo_enabled != 0;

    Work w;
    w.node_flags.assign(static_cast<std::size_t>(node_total), 0);
    w.inside.assign(static_cast<std::size_t>(node_total), 0);
    w.contact_nodes.assign(static_cast<std::size_t>(node_total), 0);
    w.face_flags.assign(static_cast<std::size_t>(face_total), 0);
    // A start of -1 marks a face that no geometry has claimed yet; 0 would read as a conflict in
    // faces_select.
    w.face_geometry.assign(static_cast<std::size_t>(face_total), -1);

    if (pass == 1) {
        // The IDs are checked over all commands before a contact writes to the matrix or the
        // records.
        contact_id_values_check();
        contact_ids_check();
        const std::int64_t parts = part_total;
        if (room(ip_csup_p2p_cid) >= parts * parts && parts > 0)
            std::fill_n(ptr(ip_csup_p2p_cid), parts * parts, 0);
        if (const std::int64_t n = std::min<std::int64_t>(parts, room(ip_csup_pstiff)); n > 0)
            std::fill_n(ptr(ip_csup_pstiff), n, 0.0f);
        if (output && count > 0) {
            const int unit = contact_out_unit();
            if (io::unit_open(unit, output_file_path(OutputFile::ContactOut),
                              io::OpenMode::Replace))
                write_unit_system_line(unit);
        }
    } else {
        if (count > 0) {
            echo_title("[ CONTACT DEFINITIONS ]", 0, 23, 0);
            echo_blank();
        }
        opposite_faces();
    }

    const std::vector<std::int32_t> order = processing_order();
    for (std::size_t j = 0; j < order.size(); ++j) {
        const std::int32_t k = order[j];
        const Contact c = read_contact(k);
        if (c.type[0] == 0) stop(c, 1, 1, msg::missing_id);
        if (pass == 1 && output) {
            if (j == 0) table_header();
            table_row(c);
        }
        const std::string type1 = entity_type_name(c.type[0]);
        const std::string type2 = entity_type_name(c.type[1]);
        part_list(c, 0, w.parts[0]);
        part_list(c, 1, w.parts[1]);
        // Automatic stiffness is for a contact with neither a number nor a function. Pass 1 alone
        // computes it, and pass 2 finds it kept in ip_csup_pstiff for the echo.
        if (pass == 1 && c.stiffness == 0.0 && c.function[1] == 0) automatic_stiffness(c, w);
        matrix_fill(c, k, w);
        node_flags(c, w);
        if (c.geometry_fly != 0) {
            std::int32_t id = c.geometry_fly, kind = 0;
            GeometryShape shape{};
            // The fetched shape is not used; the call serves to check that the geometry exists.
            geometry_fetch(id, kind, shape, 0);
            if (id == -1) stop(c, 3, 4, msg::invalid_geometry, c.geometry_fly, true);
        }
        faces_select(c, w, accuracy);
        if (c.heat > 0.0) {
            contact_friction_heat = 1;
            // face_flags holds the faces of the contacts taken so far, so those of earlier
            // contacts are zeroed as well.
            for (std::int32_t f = 1; f <= face_total; ++f)
                if (w.face_flags[static_cast<std::size_t>(f - 1)] != 0) at(ip_face_dq, f) = 0.0;
        }
        if (c.wear[0] != 0 || c.wear[1] != 0) contact_wear_flag = 1;
        if (pass == 1)
            record_write(c, k);
        else
            echo_contact(c, type1, type2);
    }
    if (pass == 1 && output && count > 0 && rebar_element_count == 0 &&
        io::unit_is_open(contact_out_unit()))
        io::unit_write(contact_out_unit(), "#");

    // Comes after the commands, so the particle faces join those already flagged, and a shared
    // face is still triangulated once.
    if (coupling != 0 && cmd::count(kParticleDomain) > 0 && part_total > 0) {
        const Contact c = particle_contact();
        if (c.type[0] != 0 || c.entity[0] != 0) {
            part_list(c, 0, w.parts[0]);
            part_list(c, 1, w.parts[1]);
            node_flags(c, w);
            faces_select(c, w, accuracy);
        }
    }

    // Needs the finished face flags and the matrix diagonal, so it follows the last contact.
    triangulate(pass, w);
    if (pass == 2 && output && count > 0) stiffness_echo();
    triangles = contact_triangle_count;
    candidate_slots = count > 0 || coupling != 0 ? kContactCandidateSlots : 0;
}

void contact_ids_check() {
    const std::int32_t n = cmd::count(kKeyword);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::int32_t k = 1; k <= n; ++k)
        ids[static_cast<std::size_t>(k - 1)] = ContactCommand{k}.id();
    // Each pair is compared at most once, and the later instance is reported: IDs 5, 7, 5 stop at
    // instance 3. The run ends at the first match.
    for (std::int32_t k = 1; k <= n; ++k)
        for (std::int32_t l = k + 1; l <= n; ++l)
            if (ids[static_cast<std::size_t>(k - 1)] == ids[static_cast<std::size_t>(l - 1)]) {
                const Contact c = read_contact(l);
                stop(c, 1, 1, msg::duplicate_id, c.id, true);
            }
}

} // namespace tervane
