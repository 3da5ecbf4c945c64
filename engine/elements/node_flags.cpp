/*
 * Rebuilds the outer surface of the mesh from the elements' failure flags, then carries crack-tip
 * marks into element histories. The flag pass walks the faces, counts surviving owners and marks
 * external faces, elements and nodes, then lowers edge orders and refills the free-node flags. The
 * corners it leaves as crack-tip candidates are thinned in place by the history pass, which
 * compares node and face normals, so flags and normals must be current before that runs. The split
 * pass fills the same history variable from the node-split records, for materials the first pass
 * skips.
 */
#include "elements/node_flags.hpp"

#include "model/feature_counts.hpp"
#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <cmath>

namespace tervane {

namespace {

// Non-corner nodes of a face by FaceKind.
constexpr std::int32_t kFurtherNodes[7] = {0, 0, 0, 3, 5, 7, 12};
constexpr std::int32_t kRebarRecord = 100;

// Types that are not solids count as linear, so their faces come out as kind 1 or 2.
std::int32_t owner_order(std::int32_t t) {
    return is_solid_type(t) ? element_order(t) : 1;
}

bool symmetry_active() {
    return symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
}

// m and w count from 1: material 2, word 81 is place kMatParmWords + 81. A material below 1 or a
// place past the array reads as 0.0, which fails the non-zero switch tests of the history passes.
double mat_slot(std::int32_t m, std::int32_t w) {
    const std::int64_t j = std::int64_t{m - 1} * kMatParmWords + w;
    if (m < 1 || j > room(ip_mat_parm)) return 0.0;
    return at(ip_mat_parm, j);
}

// Rounds rather than truncates, so a stored 1.9999 still compares as 2.
std::int32_t nearest_int(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// History variable of the crack-tip mark for the material type, 0 for other types.
std::int32_t crack_tip_variable(std::int32_t type) {
    return type == 50 ? 23 : type == 3 ? 27 : 0;
}

// Clears the flag, meaning something holds node n; ids outside 1..node_total, such as empty slots,
// are ignored.
void mark_free(std::int32_t n, std::int32_t* free_flag) {
    if (n >= 1 && n <= node_total) free_flag[n - 1] = 0;
}

} // namespace

std::uint64_t surface_flags_version = 0;

void node_flags_compute() {
    ++surface_flags_version;
    const std::int32_t nodes = node_total;
    std::int32_t* ctip = ptr(ip_node_ctip);
    std::int32_t* ext_node = ptr(ip_node_ext);
    std::int32_t* free_flag = ptr(ip_node_free);
    for (std::int32_t n = 0; n < nodes; ++n) ctip[n] = 0;
    element_ext_clear();

    const std::int32_t faces = face_total;
    std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face2 = ptr(ip_face_2);
    const std::int32_t* face3 = ptr(ip_face_3);
    const std::int32_t* face4 = ptr(ip_face_4);
    const std::int32_t* face5 = ptr(ip_face_5);
    std::int32_t* face_ext = ptr(ip_face_ext);
    // A neighbour array shorter than the face list counts as splitting off, so the null pointer
    // below is never read.
    const bool splitting = node_split_switch == 1 && room(ip_split_face_neigh) >= faces;
    const bool symmetry = symmetry_active() && room(ip_symm_plane_face) >= faces;
    const std::int32_t* split_neigh = splitting ? ptr(ip_split_face_neigh) : nullptr;
    const std::int32_t* symm_face = symmetry ? ptr(ip_symm_plane_face) : nullptr;
    for (std::int32_t f = 0; f < faces; ++f) {
        // With splitting on, an internal face that has a split neighbour stays internal whatever
        // its owners do.
        if (splitting && face_ext[f] == 0 && split_neigh[f] > 0) continue;
        face_ext[f] = 0;
        if (symmetry && symm_face[f] != 0) continue;
        std::int32_t* rec = face1 + 6 * std::int64_t{f};
        const std::int32_t first = face2[f];
        const std::int32_t end = face2[f + 1];
        std::int32_t r = end - first;
        std::int32_t live_e = 0, live_t = 0, kind = 0;
        for (std::int32_t j = first; j < end; ++j) {
            const std::int32_t e = face3[2 * (j - 1)];
            const std::int32_t t = face3[2 * (j - 1) + 1];
            // Two owners start at r = 2: losing the first gives 1, losing the second gives -1,
            // losing both gives -2. A single owner gives 1 alive and 0 failed. Only 1 and -1 pass
            // as external below.
            if (element_fail(e, t) == 1) {
                r -= j == first ? 1 : 3;
            } else {
                live_e = e;
                live_t = t;
                // The old kind's parity carries the face shape and is kept, while the order comes
                // from the live owner: order 2 gives 3 from an odd kind and 4 from an even one.
                kind = (rec[4] % 2 == 1) ? 2 * owner_order(t) - 1 : 2 * owner_order(t);
            }
        }
        if (r != 1 && r != -1) continue;
        element_ext_mark(live_e, live_t);
        face_ext[f] = r;
        rec[4] = kind;
        // Only faces with more than one recorded owner, exposed by a failure, yield crack-tip
        // candidates; the original boundary does not.
        const bool shared = end - first > 1;
        for (int c = 0; c < 4; ++c) {
            const std::int32_t n = rec[c];
            if (n == 0) continue;
            ext_node[n - 1] = 1;
            if (shared) ctip[n - 1] = 1;
        }
        const std::int32_t m = (kind >= 1 && kind <= 6) ? kFurtherNodes[kind] : 0;
        if (m > 0) {
            const std::int32_t start = face4[f];
            for (std::int32_t k = 0; k < m; ++k) {
                const std::int32_t n = face5[start - 1 + k];
                if (n > 0) ext_node[n - 1] = 1;
            }
        }
    }

    // Edge orders follow the free flags of the previous call.
    std::int32_t* edge1 = ptr(ip_edge_1);
    // Must run before the free flags are refilled below, so a node freed in this call lowers its
    // edge at the next one. Orders only go down: an edge of order 3 drops to 2 when the node in
    // rec[3] is free, or straight to 1 when the one in rec[2] is.
    for (std::int32_t g = 0; g < edge_total; ++g) {
        std::int32_t* rec = edge1 + 6 * std::int64_t{g};
        if (rec[4] <= 1) continue;
        if (rec[2] > 0 && free_flag[rec[2] - 1] == 1)
            rec[4] = 1;
        else if (rec[3] != 0 && free_flag[rec[3] - 1] == 1)
            rec[4] = 2;
    }

    // Every node starts free, and each holder found below clears its nodes.
    for (std::int32_t n = 0; n < nodes; ++n) free_flag[n] = 1;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        if (count <= 0) continue;
        const SolidFamilyArrays& fa = solid_family(t);
        const std::int32_t* fail = ptr(fa.fail);
        const std::int32_t* node = ptr(fa.node);
        const std::int32_t width = element_node_count(t);
        for (std::int32_t e = 0; e < count; ++e) {
            if (fail[e] == 1) continue;
            for (std::int32_t k = 0; k < width; ++k) mark_free(node[std::int64_t{e} * width + k], free_flag);
        }
    }
    const std::int32_t shells = element_counts.shell;
    if (shells > 0) {
        const std::int32_t* node = ptr(ip_shell_node);
        for (std::int64_t k = 0; k < 4 * std::int64_t{shells}; ++k) mark_free(node[k], free_flag);
    }
    for (auto [pointers, list] : {std::pair{ip_spring_ptr_sn, ip_spring_sn},
                                  std::pair{ip_spring_ptr_mn, ip_spring_mn}}) {
        const std::int64_t springs = room(pointers) - 1;
        if (springs <= 0) continue;
        const std::int32_t* p = ptr(pointers);
        const std::int32_t* l = ptr(list);
        // Offsets count from 1, and one sweep from the first to the last covers all the springs'
        // nodes.
        for (std::int64_t k = p[0]; k < p[springs]; ++k) mark_free(l[k - 1], free_flag);
    }
    const std::int32_t trusses = element_counts.rebar;
    if (trusses > 0) {
        const std::int32_t* itruss = ptr(ip_rebar_itruss);
        const double* rtruss = ptr(ip_rebar_rtruss);
        const std::int32_t* inode = ptr(ip_rebar_inode);
        for (std::int32_t k = 0; k < trusses; ++k) {
            const std::int64_t base = std::int64_t{k} * kRebarRecord;
            // Written as a negation so that a NaN also skips the truss.
            if (!(rtruss[base + 7] < 1.0)) continue;
            for (int w = 0; w < 2; ++w) {
                const std::int32_t r = itruss[base + w];
                // r is a record number from 1, with the node id in the record's second word: r = 3
                // reads inode[201].
                if (r > 0) mark_free(inode[std::int64_t{r - 1} * kRebarRecord + 1], free_flag);
            }
        }
    }
}

// Does nothing, and leaves the version unraised, while there are no nodes or the flag array is too
// short.
void node_flags_update() {
    if (node_total <= 0 || room(ip_node_free) < node_total) return;
    node_flags_compute();
}

void crack_tip_history_compute() {
    std::int32_t* ctip = ptr(ip_node_ctip);
    const double* node_norm = ptr(ip_node_norm);
    const double* face_norm = ptr(ip_face_norm);
    const std::int32_t* nf_ptr = ptr(ip_node_face_ptr);
    const std::int32_t* nf_list = ptr(ip_node_face_list);
    const std::int32_t* face2 = ptr(ip_face_2);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    for (std::int32_t i = 0; i < node_total; ++i) {
        if (ctip[i] == 0) continue;
        ctip[i] = 0;
        for (std::int32_t j = nf_ptr[i]; j < nf_ptr[i + 1]; ++j) {
            const std::int32_t f = nf_list[j - 1] - 1;
            if (face_ext[f] == 0 || face2[f + 1] - face2[f] <= 1) continue;
            const double* a = node_norm + 3 * std::int64_t{i};
            const double* b = face_norm + 3 * std::int64_t{f};
            // For unit normals 0.9 is about 26 degrees: one shared external face tilted further
            // than that from the node's normal keeps the mark.
            if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.9) {
                ctip[i] = 1;
                break;
            }
        }
    }
    std::int32_t corners[8];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t m = element_mat(e, t);
            const std::int32_t h = crack_tip_variable(element_mat_type(e, t));
            if (h == 0 || nearest_int(mat_slot(m, 81)) > 1 || nearest_int(mat_slot(m, 80)) != 2 ||
                mat_slot(m, 83) == 0.0)
                continue;
            element_corner_nodes(e, t, corners);
            // Written to every point even when 0, so a mark from an earlier call is cleared once
            // no corner is a candidate.
            double mark = 0.0;
            for (std::int32_t c = 0; c < element_corner_count(t); ++c)
                if (corners[c] > 0 && ctip[corners[c] - 1] == 1) mark = 1.0;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q) ip_history_set(e, t, q, h, mark);
        }
    }
}

void split_damage_history_compute() {
    const std::int32_t* n2g = ptr(ip_split_n2g);
    const std::int32_t* list = ptr(ip_split_list);
    std::int32_t corners[8];
    for (std::int32_t t = 2; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t m = element_mat(e, t);
            const std::int32_t h = crack_tip_variable(element_mat_type(e, t));
            // Word 81 must round to 2 or more here and to 1 or less in the crack-tip pass, so the
            // two never write the same element.
            if (h == 0 || nearest_int(mat_slot(m, 81)) < 2 || nearest_int(mat_slot(m, 80)) != 12 ||
                mat_slot(m, 93) == 0.0)
                continue;
            element_corner_nodes(e, t, corners);
            for (std::int32_t c = 0; c < element_corner_count(t); ++c) {
                const std::int32_t g = corners[c] > 0 ? n2g[2 * std::int64_t{corners[c] - 1}] : 0;
                if (g <= 0) continue;
                // Passing through float rounds integers beyond 2^24: 16777217 becomes 16777216.
                const float v = static_cast<float>(list[12 * std::int64_t{g - 1} + 9]);
                // Corner c feeds point c + 1; a corner without a split record leaves its point's
                // value as it was.
                ip_history_set(e, t, c + 1, h, static_cast<double>(v));
            }
        }
    }
}

void crack_tip_history_update() {
    if (crack_tip_switch == 0) return;
    // The stress update runs on the host here, so the history arrays are current.
    crack_tip_history_compute();
    if (node_split_switch == 1) split_damage_history_compute();
}

} // namespace tervane
