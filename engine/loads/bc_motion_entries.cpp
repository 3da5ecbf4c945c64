// The entries of prescribed motion: the nodes and rigid bodies each command selects, one entry
// per prescribed or held DOF, the DOF-major pointers and the conflict check; and the motion
// of discrete particles inside geometries.
#include "loads/bc_motion.hpp"
#include "loads/bc_motion_internal.hpp"
#include "loads/symmetry_planes.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

namespace tervane {

using namespace bcm;

namespace {

// Turns each motion command into entries, one per prescribed or held DOF of a node or rigid body,
// in two passes over the same selection code. In the first pass command_entries only counts
// entries per item and DOF; pointers_sum turns the counts into positions, the second pass writes
// entries at those positions, and pointers_finish leaves each pointer at the first entry of its
// group. The conflict check needs these finished pointers. A vector of node marks carries the
// selection between the helpers, and the entry totals live in the shared state. Particle motion
// skips the entries and is written straight to the particle arrays.
constexpr std::int32_t kAttnTag = 1;
constexpr std::int32_t kSetNode = 12;
constexpr std::int32_t kGeometry = 54;
constexpr std::int32_t kSetGeometry = 91;
// Stride of one member record in ip_split_list; its first word, the node, is the one read here.
constexpr std::int32_t kSplitMemberWords = 12;

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidGeometry = 5;
constexpr std::int32_t kInvalidNodeSet = 7;
constexpr std::int32_t kInvalidEntityType = 11;
constexpr std::int32_t kConflictingParts = 12;
constexpr std::int32_t kConflictingNodes = 15;
constexpr std::int32_t kInvalidNode = 16;
constexpr std::int32_t kRigidSlavePart = 57;
constexpr std::int32_t kRotationalDeformable = 65;
constexpr std::int32_t kInvalidGeometrySet = 89;
constexpr std::int32_t kEmptyPart = 204;
constexpr std::int32_t kInvalidConnector = 307;

// Edge nodes that lead the higher-order list of a face, by FaceKind; interior nodes follow.
constexpr std::int32_t kFaceEdgeNodes[7] = {0, 0, 0, 3, 4, 6, 8};

// One entry as the selection makes it.
struct Entry {
    // Index of the curve, not its id. 0 makes the entry a constraint, and kind, function and scale
    // are then zero too.
    std::int32_t curve = 0;
    std::int32_t kind = 0;
    std::int32_t function = 0;
    std::int32_t system = 0;
    double scale = 0.0;
};

using Held = std::array<std::int32_t, 6>;

// Elements 0 to 2 of the result are the translations X, Y, Z and 3 to 5 the rotations. The mask
// keeps the table index within 0 to 7; command_check has already reported codes outside that
// range.
Held held_of_codes(std::int32_t translational, std::int32_t rotational) {
    const auto& t = kPlaneMembership[static_cast<std::size_t>(translational & 7)];
    const auto& r = kPlaneMembership[static_cast<std::size_t>(rotational & 7)];
    return {t[0], t[1], t[2], r[0], r[1], r[2]};
}

// Rows of six pointers, one row per item plus a closing row that gives the last item its end. 10
// items need 6 * 11 = 66 words. An array smaller than that counts as absent: the result is 0 and
// the callers then leave it alone.
std::int64_t pointer_rows(NamedArray<Pool::i> pointers, std::int32_t items) {
    return room(pointers) >= 6 * (std::int64_t{items} + 1) ? std::int64_t{items} + 1 : 0;
}

[[noreturn]] void internal_stop(const char* what) {
    std::cout << "\n Error: internal error in *BC_MOTION: " << what << std::endl;
    program_exit_(1);
}

// Pass 1 counts the entry at (item, DOF); pass 2 writes it at the counter and lowers the
// counter, so that the entries written last come first in their group.
std::int64_t entry_slot(NamedArray<Pool::i> pointers, std::int32_t item, std::int32_t dof,
                        std::int32_t pass, std::int32_t& total) {
    // Pointers are stored item by item with six DOFs each, counted from 1: item 3, DOF 2 is word 6
    // * 2 + 2 = 14. Only the entries they point to are grouped by DOF first.
    std::int32_t& counter = at(pointers, 6 * std::int64_t{item - 1} + dof);
    if (pass == 1) {
        ++counter;
        ++total;
        return 0;
    }
    // After pointers_sum the counter holds the last position of the group, so a group that ends at
    // 7 with two entries fills 7, then 6, and leaves the counter at 5. pointers_finish adds the
    // missing 1. This works only if pass 2 selects exactly what pass 1 counted.
    const std::int64_t k = counter--;
    if (k < 1) internal_stop("the second pass made more entries than the first");
    return k;
}

// The words of entry k in an integer and a real entry array, zeroed.
template <class IntArray, class RealArray>
std::pair<std::int32_t*, double*> entry_words(IntArray ints, RealArray reals, std::int64_t k,
                                              const char* no_room) {
    // Both arrays use the same number of words per entry, so entry k needs room for k whole
    // records in each. The test comes before any pointer is formed.
    if (room(ints) < kPrescribedEntryWords * k || room(reals) < kPrescribedEntryWords * k)
        internal_stop(no_room);
    std::int32_t* ir = ptr(ints) + kPrescribedEntryWords * (k - 1);
    double* rr = ptr(reals) + kPrescribedEntryWords * (k - 1);
    std::fill(ir, ir + kPrescribedEntryWords, 0);
    std::fill(rr, rr + kPrescribedEntryWords, 0.0);
    return {ir, rr};
}

// Integer words 1 to 6 are curve, kind, command number, system, node and function; real words are
// scale, start, end and the node's coordinates as they stand in pass 2. conflicts_check relies on
// the command number being word 3 here, whereas rigid_entry puts it in word 5.
void node_entry(std::int32_t pass, std::int32_t node, std::int32_t dof, const Command& c,
                const Entry& e) {
    const std::int64_t k = entry_slot(ip_node_ptr_pre, node, dof, pass, state.node_entries);
    if (k == 0) return;
    const auto [ir, rr] =
        entry_words(ip_node_ipresc, ip_node_rpresc, k, "the node entries have no room");
    ir[0] = e.curve;
    ir[1] = e.kind;
    ir[2] = c.number;
    ir[3] = e.system;
    ir[4] = node;
    ir[5] = e.function;
    rr[0] = e.scale;
    rr[1] = c.on;
    rr[2] = c.off;
    std::copy_n(ptr(ip_node_coord) + 3 * std::int64_t{node - 1}, 3, rr + 3);
}

void rigid_entry(std::int32_t pass, std::int32_t body, std::int32_t dof, const Command& c,
                 const Entry& e) {
    const std::int64_t k = entry_slot(ip_rigid_ptr_pre, body, dof, pass, state.rigid_entries);
    if (k == 0) return;
    const auto [ir, rr] =
        entry_words(ip_rigid_ipresc, ip_rigid_rpresc, k, "the rigid-body entries have no room");
    ir[0] = e.curve;
    ir[1] = e.kind;
    // The sign of the rotational system id would otherwise be lost, because systems_resolve looks
    // the system up by absolute value. This flag carries it on to the entry.
    ir[2] = c.rot_system_id < 0 ? 1 : 0;
    ir[3] = e.system;
    ir[4] = c.number;
    ir[5] = e.function;
    rr[0] = e.scale;
    rr[1] = c.on;
    rr[2] = c.off;
}

// The entries of one item: its slots with a DOF and a curve, then the constraint entries. Pass
// 2 writes them in this order, which puts the constraint first and slot 6 before slot 1.
template <class Make> void item_entries(const Command& c, const Held& held, Make make) {
    for (const Slot& s : c.slots) {
        // A slot with a direction but no curve makes no entry. If it did, its curve of 0 would
        // turn it into a constraint.
        if (s.dof == 0 || s.curve == 0) continue;
        // DOFs 1 to 3 use the translational system and 4 to 6 the rotational one; the same split
        // applies to the constraint entries below.
        make(s.dof,
             Entry{s.curve, s.kind, s.function, s.dof <= 3 ? c.system : c.rot_system, s.scale});
    }
    for (std::int32_t d = 1; d <= 6; ++d)
        if (held[static_cast<std::size_t>(d - 1)] != 0)
            make(d, Entry{0, 0, 0, d <= 3 ? c.system : c.rot_system, 0.0});
}

void body_entries(const Command& c, std::int32_t pass, std::int32_t body, const Held& held) {
    item_entries(c, held,
                 [&](std::int32_t d, const Entry& e) { rigid_entry(pass, body, d, c, e); });
}

// ip_rigid_nptr needs one word more than there are bodies, since the nodes of body b end where
// those of b + 1 begin. If either array is too short, the model is treated as having no rigid
// bodies, which keeps the loops over bodies from reading past them.
std::int32_t body_count() {
    return room(ip_rigid_nptr) > rigid_body_count && room(ip_rigid_pid) >= rigid_body_count
               ? rigid_body_count
               : 0;
}

// The body whose ip_rigid_pid is value; 0 when none.
std::int32_t body_of(std::int32_t value) {
    for (std::int32_t b = 1; b <= body_count(); ++b)
        if (at(ip_rigid_pid, b) == value) return b;
    return 0;
}

// With node splitting, the copies of a marked node are marked too.
void split_groups_complete(std::vector<std::int32_t>& marks) {
    const std::int64_t groups = room(ip_split_ptr) - 1;
    const std::int32_t n = static_cast<std::int32_t>(marks.size());
    if (node_split_switch != 1 || groups <= 0 || room(ip_split_n2g) < 2 * std::int64_t{n}) return;
    // The marked nodes are collected before any copy is marked, so the copies added below do not
    // start another walk through the same group.
    std::vector<std::int32_t> seeds;
    for (std::int32_t k = 1; k <= n; ++k)
        if (marks[static_cast<std::size_t>(k - 1)] == 1) seeds.push_back(k);
    for (std::int32_t k : seeds) {
        // The group is the second of the two words kept per node, so node 5 reads word 10. Its
        // sign is dropped, and a value outside 1 to groups means there is nothing to copy for this
        // node.
        const std::int32_t g = std::abs(at(ip_split_n2g, 2 * std::int64_t{k}));
        if (g < 1 || g > groups) continue;
        for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j) {
            const std::int32_t m = at(ip_split_list, kSplitMemberWords * std::int64_t{j - 1} + 1);
            if (m >= 1 && m <= n) marks[static_cast<std::size_t>(m - 1)] = 1;
        }
    }
}

// Higher-order nodes are selected only with the corner nodes around them.
void higher_order_complete(std::vector<std::int32_t>& marks) {
    const auto marked = [&marks](std::int32_t m) {
        return m > 0 && marks[static_cast<std::size_t>(m - 1)] == 1;
    };
    const std::int32_t* edge = ptr(ip_edge_1);
    for (std::int32_t e = 0; e < edge_total; ++e) {
        const std::int32_t* r = edge + 6 * std::int64_t{e};
        // Words 1 and 2 of an edge record are its end nodes, and words 3 and 4 its higher-order
        // nodes, 0 where there is none.
        const std::int32_t v = marked(r[0]) && marked(r[1]) ? 1 : 0;
        for (int w = 2; w < 4; ++w)
            if (r[w] > 0) marks[static_cast<std::size_t>(r[w] - 1)] = v;
    }
    // The test asks for more than face_total words because the list of face f ends where that of f
    // + 1 begins.
    if (face_total <= 0 || room(ip_face_4) <= face_total) return;
    const std::int32_t* rec = ptr(ip_face_1);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* r = rec + 6 * std::int64_t{f - 1};
        const std::int32_t kind = r[4];
        if (kind < 1 || kind > 6) continue;
        // A triangle has 0 as its fourth corner; repeating the third corner lets one test serve
        // both shapes.
        const std::int32_t d = r[3] != 0 ? r[3] : r[2];
        const std::int32_t v = marked(r[0]) && marked(r[1]) && marked(r[2]) && marked(d) ? 1 : 0;
        // The edge nodes at the head of the list were settled by the edge loop, so only the
        // interior nodes are handled here. For kind 5 the first 6 words are skipped.
        const std::int32_t first = at(ip_face_4, f) + kFaceEdgeNodes[kind];
        const std::int32_t end = at(ip_face_4, std::int64_t{f} + 1);
        for (std::int32_t j = first; j < end; ++j) {
            const std::int32_t m = at(ip_face_5, j);
            if (m > 0) marks[static_cast<std::size_t>(m - 1)] = v;
        }
    }
}

void geometry_select(const Command& c, std::vector<std::int32_t>& marks) {
    const bool set = c.type == entity_geometry_set;
    const std::int32_t message = set ? kInvalidGeometrySet : kInvalidGeometry;
    // Without any such definition the id names nothing.
    if (cmd::count(set ? kSetGeometry : kGeometry) == 0)
        msg_error(kKeyword, c.number, c.line(1), 2, message, 1);
    // Copies are passed because the call takes both by reference and reports an unknown id by
    // setting it to -1; the command itself must stay unchanged for pass 2 and the echo.
    std::int32_t type = c.type, id = c.entity;
    entity_node_flags(marks, type, id, kKeyword);
    if (id == -1) msg_error(kKeyword, c.number, c.line(1), 2, message, 1);
}

// Node sets, geometries and logical expressions: the nodes, and the rigid bodies that two or
// more of them stand for.
void node_group_select(const Command& c, std::int32_t pass, std::vector<std::int32_t>& marks,
                       Selected& s) {
    if (c.rotational != 0) msg_error(kKeyword, c.number, c.line(1), 4, kRotationalDeformable, 1);
    switch (c.type) {
    case entity_node_set: {
        std::int32_t id = c.entity;
        set_member_flags(id, kSetNode, marks);
        if (id == -1) msg_error(kKeyword, c.number, c.line(1), 2, kInvalidNodeSet, 1);
        break;
    }
    case entity_geometry_set:
    case entity_geometry:
        geometry_select(c, marks);
        break;
    case entity_logical: {
        std::int32_t type = c.type, id = c.entity;
        entity_node_flags(marks, type, id, kKeyword);
        break;
    }
    default:
        break; // face sets select nothing here
    }
    // The copies of split nodes must be marked before the bodies are examined, since the number of
    // marked nodes decides whether a body takes the motion as a whole.
    split_groups_complete(marks);
    const std::int32_t bodies = body_count();
    for (std::int32_t b = 1; b <= bodies; ++b) {
        Held held{};
        // With two or more marked nodes the body gets entries of its own, including rotations
        // worked out from where the nodes lie. With none or one it is passed over here.
        if (!bc_motion_rigid_dofs(b, marks, c.translational, c.rotational, held)) continue;
        body_entries(c, pass, b, held);
        s.rigid_applied = true;
    }
    // Nodes of rigid bodies leave the selection, except a body's only marked node.
    for (std::int32_t b = 1; b <= bodies; ++b)
        for (std::int32_t j = at(ip_rigid_nptr, b); j < at(ip_rigid_nptr, b + 1); ++j) {
            // bc_motion_rigid_dofs has set a body's only marked node to 2. That node becomes 1
            // again and later gets node entries; the others become 0, because their motion is
            // already prescribed through the body. Clearing waits for a second loop so that every
            // body is judged on the full marks.
            std::int32_t& m = marks[static_cast<std::size_t>(at(ip_rigid_node, j) - 1)];
            m = m == 2 ? 1 : 0;
        }
    higher_order_complete(marks);
}

void part_select(const Command& c, std::int32_t pass, std::vector<std::int32_t>& marks,
                 Selected& s) {
    std::vector<std::int32_t> parts;
    if (c.type == entity_part) {
        if (part_u2i(c.entity, 0) == 0)
            msg_error_entity(kKeyword, c.number, c.line(1), 2, kInvalidPart, 1, c.entity, 0, 0);
        parts.push_back(c.entity);
    } else {
        std::int32_t id = c.entity;
        part_set_parts(parts, id, 0);
        if (id == -1) msg_error(kKeyword, c.number, c.line(1), 2, kInvalidPartSet, 1);
    }
    for (std::int32_t part_id : parts) {
        const std::int32_t p = part_u2i(part_id, 0);
        if (p == 0)
            msg_error_entity(kKeyword, c.number, c.line(1), 2, kInvalidPart, 1, part_id, 0, 0);
        // A rigid part moves as a body and leaves no node marks, so command_entries makes no node
        // entries for it. A part set may mix both kinds, which is why the rotational check below
        // applies to each deformable part and not to the whole set.
        if (part_mat_type(p) == kRigidMaterial) {
            // A rigid part without a body of its own is either empty or, as the message name has
            // it, a slave part; the message differs accordingly.
            const std::int32_t b = body_of(p);
            if (b == 0)
                msg_error(kKeyword, c.number, c.line(1), 2,
                          part_is_empty(p) != 0 ? kEmptyPart : kRigidSlavePart, 1);
            body_entries(c, pass, b, held_of_codes(c.translational, c.rotational));
            s.rigid_applied = true;
            continue;
        }
        if (c.rotational != 0)
            msg_error(kKeyword, c.number, c.line(1), 4, kRotationalDeformable, 1);
        // Marks add up over the parts of a set, so a node shared by two parts still gets its
        // entries once.
        part_node_flags(part_id, marks);
        split_groups_complete(marks);
        // Both passes come through here; testing for pass 1 keeps the note from being logged
        // twice.
        if (pass == 1 && echo_enabled != 0) {
            attn_begin(kAttnTag);
            attn_add_string("note", "*BC_MOTION applied to a deformable part");
            attn_add_int("part_id", part_id);
            attn_end();
        }
    }
}

// Entries of one group (item, DOF) compared pairwise; k comes from the same or a later
// command than l.
bool windows_overlap(const double* k, const double* l) {
    // Words 2 and 3 of an entry are its start and end. Windows that only touch do not overlap: 0
    // to 5 and 5 to 10 fail the strict test. Equal starts count as overlap even when one window
    // has no length, as with 3 to 3 and 3 to 8.
    return (k[1] < l[2] && l[1] < k[2]) || k[1] == l[1];
}

// Each group is the run of entries from its own pointer up to the pointer of the same DOF in the
// next row. The cost grows with the square of the group size, but groups hold only the entries of
// one item and DOF. command_word is the 1-based place of the command number in the integer record.
template <class Conflict>
void groups_check(NamedArray<Pool::i> pointers, NamedArray<Pool::i> ints, NamedArray<Pool::r> reals,
                  std::int32_t items, std::int32_t command_word, std::int32_t message,
                  Conflict conflict) {
    if (pointer_rows(pointers, items) == 0) return;
    const std::int32_t* p = ptr(pointers);
    const std::int32_t* iw = ptr(ints);
    const double* rw = ptr(reals);
    for (std::int32_t i = 0; i < items; ++i)
        for (std::int32_t d = 0; d < 6; ++d) {
            const std::int32_t first = p[6 * i + d], end = p[6 * (i + 1) + d];
            for (std::int32_t k = first; k < end; ++k)
                for (std::int32_t l = k + 1; l < end; ++l) {
                    const std::int32_t* ik = iw + kPrescribedEntryWords * std::int64_t{k - 1};
                    const std::int32_t* il = iw + kPrescribedEntryWords * std::int64_t{l - 1};
                    const double* rk = rw + kPrescribedEntryWords * std::int64_t{k - 1};
                    const double* rl = rw + kPrescribedEntryWords * std::int64_t{l - 1};
                    if (!conflict(ik, il) || !windows_overlap(rk, rl)) continue;
                    // The message is tied to the later of the two commands, whatever their order
                    // in the group.
                    const std::int32_t instance =
                        std::max(ik[command_word - 1], il[command_word - 1]);
                    msg_error(kKeyword, instance, 0, 0, message, 1);
                }
        }
}

} // namespace

namespace bcm {

// Must choose the same items for the same command in both passes, or the entries will not fit the
// counts. The marks are scratch space that is cleared for every command; the caller sizes them to
// one word per node. Rigid bodies get their entries during selection, nodes in the loop at the
// end.
Selected command_entries(const Command& c, std::int32_t pass, std::vector<std::int32_t>& marks) {
    Selected s;
    std::fill(marks.begin(), marks.end(), 0);
    switch (c.type) {
    case entity_node: {
        const std::int32_t node = node_u2i(c.entity, 0);
        if (node == 0) msg_error(kKeyword, c.number, c.line(1), 2, kInvalidNode, 1);
        marks[static_cast<std::size_t>(node - 1)] = 1;
        break;
    }
    case entity_node_set:
    case entity_face_set:
    case entity_geometry_set:
    case entity_geometry:
    case entity_logical:
        node_group_select(c, pass, marks, s);
        break;
    case entity_part:
    case entity_part_set:
        part_select(c, pass, marks, s);
        break;
    case 41: {
        // Connectors are stored in ip_rigid_pid under their negated id, hence the sign.
        const std::int32_t b = body_of(-c.entity);
        if (b == 0) msg_error(kKeyword, c.number, c.line(1), 2, kInvalidConnector, 1);
        body_entries(c, pass, b, held_of_codes(c.translational, c.rotational));
        s.rigid_applied = true;
        break;
    }
    default:
        msg_error(kKeyword, c.number, c.line(1), 1, kInvalidEntityType, 1);
    }
    const Held held = held_of_codes(c.translational, c.rotational);
    for (std::int32_t k = 1; k <= static_cast<std::int32_t>(marks.size()); ++k) {
        // Runs through the nodes in ascending order, each at most once, so a node reached in
        // several ways by one command gets a single set of entries.
        if (marks[static_cast<std::size_t>(k - 1)] != 1) continue;
        ++s.node_count;
        item_entries(c, held,
                     [&](std::int32_t d, const Entry& e) { node_entry(pass, k, d, c, e); });
    }
    return s;
}

// Has to run before the first command is counted, as entry_slot adds to whatever the pointers
// hold. The closing row is cleared too, since it must stay 0 through the counting.
void pointers_clear() {
    state.node_entries = state.rigid_entries = 0;
    for (auto [pointers, items] :
         {std::pair{ip_node_ptr_pre, node_total}, std::pair{ip_rigid_ptr_pre, body_count()}}) {
        const std::int64_t rows = pointer_rows(pointers, items);
        if (rows > 0) std::fill(ptr(pointers), ptr(pointers) + 6 * rows, 0);
    }
}

void pointers_sum() {
    for (auto [pointers, items] :
         {std::pair{ip_node_ptr_pre, node_total}, std::pair{ip_rigid_ptr_pre, body_count()}}) {
        const std::int64_t rows = pointer_rows(pointers, items);
        std::int32_t* p = rows > 0 ? ptr(pointers) : nullptr;
        std::int32_t sum = 0;
        // The sum runs over all items for DOF 1, then over all items for DOF 2, and so on, which
        // groups the entries by DOF. With counts 2 and 1 for two nodes in DOF 1, the three rows
        // become 2, 3, 3: the last position of each group, with the closing row repeating the
        // total so far.
        for (std::int32_t d = 0; d < 6 && p; ++d)
            for (std::int64_t r = 0; r < rows; ++r) {
                sum += p[6 * r + d];
                p[6 * r + d] = sum;
            }
    }
}

// Pass 2 has lowered each counter to one before the first entry of its group. In the example of
// counts 2 and 1 the rows then hold 0, 2, 3 and become 1, 3, 4, so node 1 owns entries 1 and 2,
// and node 2 owns entry 3. The closing row was never lowered and ends up one past the last entry.
void pointers_finish() {
    for (auto [pointers, items] :
         {std::pair{ip_node_ptr_pre, node_total}, std::pair{ip_rigid_ptr_pre, body_count()}}) {
        const std::int64_t rows = pointer_rows(pointers, items);
        if (rows > 0)
            for (std::int32_t* p = ptr(pointers); p < ptr(pointers) + 6 * rows; ++p)
                ++*p;
    }
}

// Two entries of one DOF conflict while both windows are open, unless both are constraints
// (nodes) or both follow the same curve in the same way (rigid bodies).
void conflicts_check() {
    groups_check(ip_rigid_ptr_pre, ip_rigid_ipresc, ip_rigid_rpresc, body_count(), 5,
                 kConflictingParts, [](const std::int32_t* k, const std::int32_t* l) {
                     // Two constraints have curve and kind 0 and so agree. The scale is not
                     // compared: the same curve and kind with different factors pass.
                     return !(k[0] == l[0] && k[1] == l[1]);
                 });
    groups_check(
        ip_node_ptr_pre, ip_node_ipresc, ip_node_rpresc, node_total, 3, kConflictingNodes,
        [](const std::int32_t* k, const std::int32_t* l) { return k[0] != 0 || l[0] != 0; });
}

} // namespace bcm

// Decides whether the marked nodes of a body stand for the body itself and, if so, which DOFs are
// held. It returns false with nothing held for fewer than two marked nodes. A single marked node
// is set to 2 in marks, which the caller must turn back.
bool bc_motion_rigid_dofs(std::int32_t body, std::span<std::int32_t> marks,
                          std::int32_t translational, std::int32_t rotational, Held& held) {
    held = {};
    std::vector<std::int32_t> on;
    for (std::int32_t j = at(ip_rigid_nptr, body); j < at(ip_rigid_nptr, body + 1); ++j) {
        const std::int32_t m = at(ip_rigid_node, j);
        if (m >= 1 && static_cast<std::size_t>(m) <= marks.size() &&
            marks[static_cast<std::size_t>(m - 1)] == 1)
            on.push_back(m);
    }
    if (on.size() == 1) marks[static_cast<std::size_t>(on[0] - 1)] = 2;
    if (on.size() < 2) return false;

    const double* x = ptr(ip_node_coord);
    const auto position = [x](std::int32_t m) { return x + 3 * std::int64_t{m - 1}; };
    const double* a = position(on[0]);
    const double* b = position(on[1]);
    // A local frame is built at the first marked node A: e1 points to the second node B, e2 lies
    // across it towards the node farthest off that line in angle, and e3 is normal to both.
    double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {0, 0, 0}, e3[3] = {0, 0, 0};
    double length = 0.0;
    vec_normalize(e1, length);
    // A cosine cannot exceed 1 in size, so starting at 2 makes the first node with a direction a
    // candidate even when it lies on the line.
    double best = 2.0;
    double u_best[3] = {0, 0, 0};
    bool found = false;
    for (std::size_t j = 1; j < on.size(); ++j) {
        const double* p = position(on[j]);
        double u[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        vec_normalize(u, length);
        if (length == 0.0) continue; // on top of the first node: no direction
        const double c = std::abs(vec_dot(u, e1));
        if (c < best) {
            best = c;
            std::copy(u, u + 3, u_best);
            found = true;
        }
    }
    if (found) {
        const double c = vec_dot(u_best, e1);
        // Taking away the part along e1 leaves the direction across the line. For e1 = (1, 0, 0)
        // and u = (0.6, 0.8, 0) this gives (0, 0.8, 0), which is then normalized to (0, 1, 0).
        for (int k = 0; k < 3; ++k)
            e2[k] = u_best[k] - c * e1[k];
        vec_normalize(e2, length);
        // Nodes on the line through A and B leave only rounding noise, which must not be taken
        // for a direction across the line: that would hold rotations the body still has.
        if (length < 1.0e-9) std::fill(e2, e2 + 3, 0.0);
        vec_cross(e1, e2, e3);
    }
    // The extent of the marked nodes along each local axis. When e2 was zeroed, e3 is zero as well
    // and both of those extents are 0.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (std::int32_t m : on) {
        const double* p = position(m);
        const double q[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        const double s[3] = {vec_dot(q, e1), vec_dot(q, e2), vec_dot(q, e3)};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], s[k]);
            hi[k] = std::max(hi[k], s[k]);
        }
    }
    held = held_of_codes(translational, rotational);
    const Held t = held;
    const double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // The threshold is relative, so it does not depend on the unit of length. Nodes along a length
    // of 10 that stray sideways by 0.0005 stay below 10 * 1.0e-4 = 0.001 and count as a line.
    const bool spread = extent[1] > 1.0e-4 * std::max({extent[0], extent[1], extent[2]});
    // A held translation of several points of a body holds the rotations it cannot make
    // without moving one of them.
    const auto add = [&held](std::size_t r1, std::size_t r2) { held[r1] = held[r2] = 1; };
    if (spread) {
        if (t[0]) add(4, 5);
        if (t[1]) add(3, 5);
        if (t[2]) add(3, 4);
    } else if (std::abs(e1[0]) > 0.999) {
        if (t[0]) add(4, 5);
    } else if (std::abs(e1[1]) > 0.999) {
        if (t[1]) add(3, 5);
    } else if (std::abs(e1[2]) > 0.999) {
        if (t[2]) add(3, 4);
    }
    return true;
}

// Needs bc_motion_input to have run, because state.commands comes from there. It reads the raw
// command words again, with the same offsets as command_read, and tests the geometry against every
// active particle. Where several commands cover a particle, the later one overwrites the earlier.
void bc_motion_setup(GeometryPointTest inside) {
    const std::int32_t particles = particle_count;
    if (particles <= 0 || state.commands <= 0) return;
    if (room(ip_pdomain_ibc) < 3 * std::int64_t{particles} ||
        room(ip_pdomain_rbc) < 5 * std::int64_t{particles})
        internal_stop("the particle motion arrays have no room");
    const float* x = ptr(ip_pdomain_coord);
    const std::int32_t* active = ptr(ip_pdomain_active);
    std::int32_t* ibc = ptr(ip_pdomain_ibc);
    float* rbc = ptr(ip_pdomain_rbc);
    bool any = false;
    for (std::int32_t n = 1; n <= state.commands; ++n) {
        const std::int64_t iw = std::int64_t{kInts} * (n - 1);
        const std::int64_t rw = std::int64_t{kReals} * (n - 1);
        // Other entity types do not reach particles.
        if (cmd::int_word(kKeyword, iw + 2) != entity_geometry) continue;
        const std::int32_t geometry = cmd::int_word(kKeyword, iw + 3);
        const std::int32_t code = cmd::int_word(kKeyword, iw + 4);
        const double on = cmd::real_word(kKeyword, rw + 1);
        const double off = cmd::real_word(kKeyword, rw + 2);
        for (std::int32_t q = 0; q < particles; ++q) {
            if (active[q] == 0) continue;
            const float* c = x + kParticleCoordStride * std::int64_t{q};
            const double point[3] = {c[0], c[1], c[2]};
            if (!inside(geometry, point)) continue;
            any = true;
            // Three integers per particle, one per translation, where the sign parts a held
            // direction from a curve index; and five reals, the three scale factors followed by
            // start and end time.
            std::int32_t* b = ibc + 3 * std::int64_t{q};
            float* r = rbc + 5 * std::int64_t{q};
            r[3] = static_cast<float>(on);
            r[4] = static_cast<float>(off == 0.0 ? kNever : off);
            for (int k = 0; k < 3; ++k)
                b[k] = -kPlaneMembership[static_cast<std::size_t>(code & 7)]
                                        [static_cast<std::size_t>(k)];
            // Slots come after the constraint code because they write to the same words, so a
            // curve replaces a hold in its direction. Rotational DOFs 4 to 6 are passed over.
            for (std::int32_t s = 0; s < kSlots; ++s) {
                const std::int32_t dof = cmd::int_word(kKeyword, iw + 9 + 4 * s);
                if (dof < 1 || dof > 3) continue;
                const std::int32_t curve_id = cmd::int_word(kKeyword, iw + 10 + 4 * s);
                const double scale = cmd::real_word(kKeyword, rw + 3 + s);
                b[dof - 1] = curve_id != 0 ? curve_index(curve_id, 0) : 0;
                r[dof - 1] = static_cast<float>(scale == 0.0 ? 1.0 : scale);
            }
        }
    }
    // The word is only ever raised here; when no active particle lies inside a geometry it keeps
    // its value.
    if (any && room(ip_pdomain_idata) >= 70) at(ip_pdomain_idata, 70) = 1;
}

} // namespace tervane
