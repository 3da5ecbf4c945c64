/*
 * Builds the shell arrays from the input records in steps that hand their results on through
 * shared maps and counters. The corner counts of shell_nodes_setup become the positions that
 * shell_incidence_fill uses up, so running sums have to be formed in between. shell_element_index
 * leaves the list mark in element_u2i_map by which shell_arrays_setup finds the shells in id
 * order, and shell_families_setup then replaces that mark with family numbers. The edge tables,
 * frames, reference volumes and edge records come last, since they work on the family arrays.
 */
#include "shells/shell_setup.hpp"

#include "core/array_copy.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/element_accessors.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"
#include "shells/shell_kinematics.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidPartId = 1;
constexpr std::int32_t kInvalidElementId = 9;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kDuplicateId = 27;
constexpr std::int32_t kShellMaterial = 338;
constexpr std::int32_t kEntityNode = 1;
constexpr std::int32_t kEntityElement = 2;
constexpr std::int32_t kEntityMaterial = 4;

std::int32_t records() {
    return element_record_count(kShellList);
}

// Fields count from 1: the element id, the part id, then the four node ids, so corner k, counted
// from 0, is read at k + 3.
std::int32_t& word(std::int32_t i, std::int32_t f) {
    return element_record_word(kShellList, i, f);
}

// The distinct corners of record i: three when the fourth node repeats the third.
std::int32_t corner_count(std::int32_t i) {
    return word(i, 5) == word(i, 6) ? 3 : 4;
}

bool shell_material_supported(std::int32_t type) {
    return type == 1 || type == 3 || type == kRigidMaterial || type == 28;
}

[[noreturn]] void thickness_stop(std::int32_t p, double t) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", t);
    const std::string line = "Error in command *PART: part ID=" + std::to_string(part_i2u(p)) +
                             " holds shells but its thickness is " + value +
                             "; a shell part needs a thickness above 0";
    std::cerr << line << '\n';
    echo_write_line(line);
    program_exit_(1);
    std::abort();
}

// Filled by position in family_refs, so the lists there must keep this member order: swapping two
// arrays of the same pool would still build and silently exchange their roles.
struct FamilyRefs {
    NamedArray<Pool::i> node, edge, edge_type;
    NamedArray<Pool::r> dxi_dx, lmat, deps, thick, thick0, ang, ang_prev, dang, mbend, mscale;
};

FamilyRefs family_refs(std::int32_t t) {
    if (t == kShellTri)
        return {ip_shellt_node,  ip_shellt_edge,     ip_shellt_edge_type, ip_shellt_dxi_dx,
                ip_shellt_lmat,  ip_shellt_deps,     ip_shellt_thick,     ip_shellt_thick0,
                ip_shellt_ang,   ip_shellt_ang_prev, ip_shellt_dang,      ip_shellt_mbend,
                ip_shellt_mscale};
    return {ip_shellq_node,  ip_shellq_edge,     ip_shellq_edge_type, ip_shellq_dxi_dx,
            ip_shellq_lmat,  ip_shellq_deps,     ip_shellq_thick,     ip_shellq_thick0,
            ip_shellq_ang,   ip_shellq_ang_prev, ip_shellq_dang,      ip_shellq_mbend,
            ip_shellq_mscale};
}

// An empty family gets no arrays, so nothing may be read through their pointers when the count is
// 0. The sizes follow from k corners and p points per element: a quadrilateral with 5 layers of 4
// points has p = 20 and takes 6 x 20 = 120 stress words.
void family_arrays_create(std::int32_t t, std::int64_t n) {
    if (n == 0) return;
    const std::int64_t k = element_corner_count(t);
    const std::int64_t p = element_point_count(t);
    const std::int64_t jac = t == kShellTri ? 9 : 36;
    const ShellFamilyArrays& a = shell_family(t);
    const FamilyRefs f = family_refs(t);
    db_room_at_least(a.to_shell, n);
    db_room_at_least(f.node, k * n);
    db_room_at_least(a.pid, n);
    db_room_at_least(f.edge, k * n);
    db_room_at_least(f.edge_type, k * n);
    db_room_at_least(a.fail, n);
    db_room_at_least(f.dxi_dx, jac * n);
    db_room_at_least(f.lmat, jac * n);
    db_room_at_least(a.rmat, 9 * n);
    db_room_at_least(a.stress, 6 * p * n);
    db_room_at_least(a.strain, 6 * p * n);
    db_room_at_least(f.deps, 6 * p * n);
    db_room_at_least(a.volume, p * n);
    db_room_at_least(a.inivol, p * n);
    db_room_at_least(f.thick, p * n);
    db_room_at_least(f.thick0, p * n);
    db_room_at_least(a.zpos, p * n);
    db_room_at_least(a.eint, p * n);
    db_room_at_least(f.ang, k * n);
    db_room_at_least(f.ang_prev, 4 * k * n);
    db_room_at_least(f.dang, k * n);
    db_room_at_least(f.mbend, k * n);
    db_room_at_least(a.stiffness, 6 * n);
    db_room_at_least(a.lochis, n + 1);
    db_room_at_least(a.mass, n);
    db_room_at_least(f.mscale, 2 * n);
    if (t == kShellQuad) {
        db_room_at_least(ip_shellq_warp, n);
        db_room_at_least(ip_shellq_ewarp, n);
    }
}

// Pass 1 counts, pass 2 fills the family maps, nodes and parts.
void split_tri_quad(bool fill) {
    // Both passes restart from 0 and walk the shells in the same order, so the second gives out
    // the numbers the first one counted. The counters serve as the running family numbers, which
    // therefore rise with the shell number.
    element_counts.shellt = 0;
    element_counts.shellq = 0;
    const std::int32_t* node = ptr(ip_shell_node);
    for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
        const std::int32_t* n = node + 4 * std::int64_t{s - 1};
        const std::int32_t part = at(ip_shell_pid, s);
        if (n[2] == n[3]) {
            const std::int32_t t = ++element_counts.shellt;
            if (!fill) continue;
            // A shell gets an entry only in the map of its own family. With shells 1 and 3
            // triangles and shell 2 a quadrilateral, shell 3 becomes triangle 2 and shell 2
            // becomes quadrilateral 1.
            at(ip_shellt_to_shell, t) = s;
            at(ip_shell_to_shellt, s) = t;
            for (std::int32_t k = 0; k < 3; ++k)
                at(ip_shellt_node, 3 * std::int64_t{t - 1} + k + 1) = n[k];
            at(ip_shellt_pid, t) = part;
        } else {
            const std::int32_t q = ++element_counts.shellq;
            if (!fill) continue;
            at(ip_shellq_to_shell, q) = s;
            at(ip_shell_to_shellq, s) = q;
            for (std::int32_t k = 0; k < 4; ++k)
                at(ip_shellq_node, 4 * std::int64_t{q - 1} + k + 1) = n[k];
            at(ip_shellq_pid, q) = part;
        }
    }
}

void thickness_weights(std::int32_t t) {
    const std::int32_t n = element_count(t);
    const std::int32_t j_count = element_corner_count(t);
    const ShellFamilyArrays& a = shell_family(t);
    double* thick = ptr(family_refs(t).thick);
    for (std::int32_t e = 1; e <= n; ++e) {
        const double T = part_real(at(a.pid, e), PartReal::shell_thickness);
        // A row holds one element, layer by layer with the in-plane points innermost. With T = 2
        // the points of layer 1 get 0.1 and those of layer 3 get 0.71111; the five layers add up
        // to 1.99999, not to 2.
        double* row = thick + std::int64_t{e - 1} * 5 * j_count;
        for (std::int32_t L = 0; L < 5; ++L)
            for (std::int32_t j = 0; j < j_count; ++j)
                row[L * j_count + j] = kShellLayerWeight[L] * T;
    }
}

// First history word of every element (lochis(e)) and one past the last (lochis(n + 1)).
std::int64_t history_pointers(std::int32_t t) {
    const std::int32_t n = element_count(t);
    if (n == 0) return 0;
    const ShellFamilyArrays& a = shell_family(t);
    const std::int32_t points = element_point_count(t);
    std::int64_t* lochis = ptr(a.lochis);
    // Positions count from 1. With 20 points and 2 history values per point, elements 1 and 2
    // start at 1 and 41, and the closing entry is 81.
    lochis[0] = 1;
    for (std::int32_t e = 1; e <= n; ++e) {
        const std::int32_t m = part_mat_type(at(a.pid, e));
        const std::int64_t h =
            m > 0 ? material_type_entry(material_type_table.history_count, m) : 0;
        lochis[e] = lochis[e - 1] + points * h;
    }
    // This is one more than the words in use, so the room asked for from it is at least 1 even
    // when no material keeps history.
    return lochis[n];
}

} // namespace

void shell_nodes_setup() {
    element_counts.shell = records();
    for (std::int32_t i = 1; i <= records(); ++i) {
        std::int32_t seen[4] = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < corner_count(i); ++k) {
            const std::int32_t id = word(i, k + 3);
            const std::int32_t n = node_u2i(id, 0);
            if (n == 0)
                msg_error_entity(kElementShellCommand, i, 1, k + 3, kInvalidNodeId, 1, id, 0,
                                 kEntityNode);
            seen[k] = n;
        }
        // The counter is raised on top of what is already there. A triangle with nodes 7, 8, 9, 9
        // adds one to each of three nodes, since corner_count leaves out the repeat.
        for (std::int32_t k = 0; k < corner_count(i); ++k)
            ++at(ip_node_ccon1, seen[k]);
    }
}

void shell_incidence_fill() {
    for (std::int32_t i = 1; i <= records(); ++i) {
        const std::int32_t id = word(i, 1);
        for (std::int32_t k = 0; k < corner_count(i); ++k) {
            const std::int32_t n = node_u2i(word(i, k + 3), 0);
            // The position is taken first and lowered afterwards: a node whose three entries end
            // at 7 gets them at 7, 6 and 5, and its counter is left at 4. Position 7 is the word
            // pair 13 and 14.
            const std::int32_t p = at(ip_node_ccon1, n)--;
            at(ip_node_ccon2, 2 * std::int64_t{p} - 1) = id;
            at(ip_node_ccon2, 2 * std::int64_t{p}) = 0;
        }
    }
}

void shell_element_index() {
    std::int32_t c = 0;
    for (std::int32_t i = 1; i <= records(); ++i) {
        const std::int32_t id = word(i, 1);
        const std::int64_t u = id >= 1 ? element_u2i_map.slot(id) : 0;
        if (u == 0) {
            msg_error_entity(kElementShellCommand, i, 1, 1, kInvalidElementId, 1, id, 0,
                             kEntityElement);
            continue;
        }
        // Word 1 stays 0 until an element claims the id, so a value here means that an earlier
        // shell or another element has it.
        if (element_u2i_map.word(u, 1) != 0) {
            msg_error_entity(kElementShellCommand, i, 1, 1, kDuplicateId, 1, id, 0, kEntityElement);
            continue;
        }
        ++c;
        element_u2i_map.word(u, 1) = c;
        element_u2i_map.word(u, 2) = kShellList;
        element_u2i_map.word(u, 3) = kShellList;
        const std::int64_t k = element_u2k_map.slot(id);
        element_u2k_map.word(k, 1) = i;
        element_u2k_map.word(k, 2) = kShellList;
    }
}

void shell_arrays_setup() {
    const std::int32_t n = records();
    element_counts.shell = n;
    if (n == 0) return;
    db_room_at_least(ip_shell_i2u, n);
    db_room_at_least(ip_shell_node, 4 * std::int64_t{n});
    db_room_at_least(ip_shell_pid, n);
    db_room_at_least(ip_shell_volume, n);
    db_room_at_least(ip_shell_mass, n);
    std::int32_t s = 0;
    // Walking the slots instead of the records gives the increasing id order: records with ids 30,
    // 10, 20 become shells 3, 1, 2.
    for (std::int64_t u = 1; u <= element_u2i_map.slots(); ++u) {
        if (element_u2i_map.word(u, 3) != kShellList) continue;
        ++s;
        element_u2i_map.word(u, 1) = s;
        element_u2i_map.word(u, 2) = kShellList;
        at(ip_shell_i2u, s) = element_u2i_map.slot_id(u);
        // The slot found in one map is used in the other, so both maps must hold the same ids in
        // the same slots.
        const std::int32_t i = element_u2k_map.word(u, 1);
        msg_context_set(kElementShellCommand, i, 1, 1);
        // All four nodes are kept, so a triangle still shows its repeated third node, the test
        // that later tells the families apart.
        for (std::int32_t k = 0; k < 4; ++k)
            at(ip_shell_node, 4 * std::int64_t{s - 1} + k + 1) = node_u2i(word(i, k + 3), 0);
        std::int32_t p = part_u2i(word(i, 2), 0);
        if (p == 0) {
            msg_error(kElementShellCommand, i, 1, 2, kInvalidPartId, 1);
            // A check run goes on: the shell takes part 1, as the solids do.
            p = 1;
        }
        at(ip_shell_pid, s) = p;
        const std::int32_t m = part_mat(p);
        if (!shell_material_supported(m > 0 ? mat_type(m) : 0))
            msg_error_entity(kElementShellCommand, i, 1, 2, kShellMaterial, 1,
                             m > 0 ? mat_i2u(m) : 0, 0, kEntityMaterial);
        // A shell without thickness has no stiffness to divide by.
        const double thickness = part_real(p, PartReal::shell_thickness);
        // The negated comparison also stops a thickness that is not a number, which a plain test
        // for 0 or below would let through.
        if (!(thickness > 0.0)) thickness_stop(p, thickness);
    }
}

void shell_families_setup() {
    if (element_counts.shell == 0) return;
    split_tri_quad(false);
    const std::int64_t nt = element_counts.shellt, nq = element_counts.shellq;
    db_room_at_least(ip_shell_to_shellt, element_counts.shell);
    db_room_at_least(ip_shell_to_shellq, element_counts.shell);
    family_arrays_create(kShellTri, nt);
    family_arrays_create(kShellQuad, nq);
    split_tri_quad(true);
    // Eight reals per local edge, triangles first: 2 triangles and 1 quadrilateral have 10 edges
    // and need 80.
    db_room_at_least(ip_shell_edge_cyl, 8 * (3 * nt + 4 * nq));
    thickness_weights(kShellTri);
    thickness_weights(kShellQuad);
    const std::int64_t ht = history_pointers(kShellTri);
    const std::int64_t hq = history_pointers(kShellQuad);
    // From here on an id leads to the family number instead of the list number. The list mark goes
    // as well, so shell_arrays_setup would no longer find these shells.
    for (std::int32_t t = 1; t <= nt; ++t) {
        const std::int64_t u = element_u2i_map.slot(element_i2u_(t, kShellTri));
        element_u2i_map.word(u, 1) = t;
        element_u2i_map.word(u, 2) = kShellTri;
        element_u2i_map.word(u, 3) = kShellTri;
    }
    for (std::int32_t q = 1; q <= nq; ++q) {
        const std::int64_t u = element_u2i_map.slot(element_i2u_(q, kShellQuad));
        element_u2i_map.word(u, 1) = q;
        element_u2i_map.word(u, 2) = kShellQuad;
        element_u2i_map.word(u, 3) = kShellQuad;
    }
    if (nt > 0) db_room_at_least(ip_shellt_history, ht);
    if (nq > 0) db_room_at_least(ip_shellq_history, hq);
    // The integration-point queries turn quadrilateral results into each point's own frame.
    if (nq > 0) shellq_local_to_global = shellq_point_frame;
}

void shell_edge_tables() {
    db_room_at_least(ip_edge_mbend, std::max<std::int64_t>(edge_total, 1));
    if (element_counts.shell == 0) return;
    for (std::int32_t g = 1; g <= edge_total; ++g) {
        const std::int32_t a = at(ip_edge_1, 6 * std::int64_t{g - 1} + 1);
        const std::int32_t b = at(ip_edge_1, 6 * std::int64_t{g - 1} + 2);
        const std::int32_t first = at(ip_edge_2, g), end = at(ip_edge_2, g + 1);
        // Every entry of the edge counts here, also those of other element types that the loop
        // skips: two shells and one solid on an edge give 3.
        const std::int32_t count = end - first;
        for (std::int32_t k = first; k < end; ++k) {
            if (at(ip_edge_3, 2 * std::int64_t{k}) != kShellList) continue;
            const std::int32_t s = at(ip_edge_3, 2 * std::int64_t{k} - 1);
            const std::int32_t* n = ptr(ip_shell_node) + 4 * std::int64_t{s - 1};
            const bool tri = n[2] == n[3];
            const std::int32_t corners = tri ? 3 : 4;
            const std::int32_t e = tri ? at(ip_shell_to_shellt, s) : at(ip_shell_to_shellq, s);
            const FamilyRefs f = family_refs(tri ? kShellTri : kShellQuad);
            for (std::int32_t j = 0; j < corners; ++j) {
                const std::int32_t p = n[j], r = n[(j + 1) % corners];
                // The sign tells whether the shell runs along the edge as stored. If edge 12 goes
                // from node 5 to 8, a shell that passes 5 then 8 stores 12, and a neighbour that
                // passes 8 then 5 stores -12.
                std::int32_t sign = 0;
                if (a == p && b == r)
                    sign = 1;
                else if (a == r && b == p)
                    sign = -1;
                if (sign == 0) continue;
                const std::int64_t w = std::int64_t{e - 1} * corners + j + 1;
                at(f.edge, w) = sign * g;
                at(f.edge_type, w) = count;
            }
        }
    }
}

void shell_rmat_init() {
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const std::int64_t n = element_count(t);
        if (n == 0) continue;
        double* r = ptr(shell_family(t).rmat);
        for (std::int64_t e = 0; e < n; ++e) {
            // Only the diagonal is written, so the six other words must already be 0.
            r[9 * e] = 1.0;
            r[9 * e + 4] = 1.0;
            r[9 * e + 8] = 1.0;
        }
    }
}

void shell_reference_setup() {
    if (element_counts.shell == 0) return;
    // Has to come first: the volumes copied below are those this pass leaves, and the copy keeps
    // them as the initial ones.
    shell_strains_rotations();
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const std::int64_t n = std::int64_t{element_count(t)} * element_point_count(t);
        const ShellFamilyArrays& a = shell_family(t);
        array_copy(ptr(a.volume), ptr(a.inivol), n);
    }
}

void shell_edge_cyl_update() {
    if (element_counts.shell == 0 || room(ip_shell_edge_cyl) == 0) return;
    const double* x = ptr(ip_node_coord);
    double* rec = ptr(ip_shell_edge_cyl);
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const std::int32_t n = element_count(t);
        const std::int32_t k = element_corner_count(t);
        if (n == 0) continue;
        const std::int32_t* node = ptr(family_refs(t).node);
        for (std::int32_t e = 0; e < n; ++e) {
            const std::int32_t* en = node + std::int64_t{e} * k;
            // The record pointer runs on from the triangles into the quadrilaterals, the order
            // that shell_edge_cyl_init also follows. Only the first six of the eight words are
            // written, which leaves the half thicknesses alone.
            for (std::int32_t j = 0; j < k; ++j, rec += 8) {
                const double* xa = x + 3 * std::int64_t{en[j] - 1};
                const double* xb = x + 3 * std::int64_t{en[(j + 1) % k] - 1};
                for (int c = 0; c < 3; ++c) {
                    rec[c] = xa[c];
                    rec[3 + c] = xb[c];
                }
            }
        }
    }
}

void shell_edge_cyl_init() {
    if (element_counts.shell == 0) return;
    shell_edge_cyl_update();
    double* rec = ptr(ip_shell_edge_cyl);
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const std::int32_t n = element_count(t);
        const std::int32_t k = element_corner_count(t);
        const ShellFamilyArrays& a = shell_family(t);
        for (std::int32_t e = 1; e <= n; ++e) {
            const double half = 0.5 * part_real(at(a.pid, e), PartReal::shell_thickness);
            for (std::int32_t j = 0; j < k; ++j, rec += 8) {
                rec[6] = half;
                rec[7] = half;
            }
        }
    }
}

} // namespace tervane
