/*
 * Inverts the finished face and edge tables into lookups from nodes, edges and places in space
 * back to faces, and finds the face on the other side of each face edge. Input and output live in
 * global named arrays counted from 1, so the functions communicate through those arrays and return
 * only entry counts. The list builders run twice: pass 1 yields the size, the caller provides
 * room, and pass 2 fills, with the node lists and buckets consuming the pointers pass 1 left
 * behind. The neighbour searches go from a face edge to a global edge, then to the elements owning
 * that edge, then to their faces. Faces and edges must not change between the steps.
 */
#include "model/face_incidence.hpp"

#include "core/named_arrays.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/faces_edges.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tervane {

namespace {

// Record strides of ip_face_1 and ip_edge_1. Only the leading words are read here: four corners of
// a face, two end nodes of an edge.
constexpr std::int32_t kFaceWords = 6;
constexpr std::int32_t kEdgeWords = 6;

// Zero passes through unmapped, so a missing fourth corner stays recognisable and the table is not
// read at index 0.
inline std::int32_t split_master(std::int32_t n) {
    if (n == 0 || node_split_switch != 1) return n;
    return at(ip_split_n2m, n);
}

// A table shorter than f counts as "no neighbour", the same answer as with splitting off.
inline std::int32_t split_face_neighbour(std::int32_t f) {
    if (node_split_switch != 1 || room(ip_split_face_neigh) < f) return 0;
    return at(ip_split_face_neigh, f);
}

// Faces count from 1, so face 3 starts 12 words into the array. The pointer is into the named
// array itself, not a copy.
inline const std::int32_t* face_record(std::int32_t f) {
    return ptr(ip_face_1) + static_cast<std::int64_t>(f - 1) * kFaceWords;
}

// Zero for other element types makes the loops over local faces pass over such owners without a
// separate test.
inline std::int32_t faces_per_element(std::int32_t t) {
    return is_solid_type(t) || t == kShellList ? element_face_count(t) : 0;
}

inline std::int32_t edges_per_element(std::int32_t t) {
    return is_solid_type(t) || t == kShellList ? element_edge_count(t) : 0;
}

// Split-master corners of face f and their number (3 for a triangle, also when the fourth
// repeats the third).
std::int32_t master_corners(std::int32_t f, std::int32_t* c) {
    const std::int32_t* r = face_record(f);
    for (int k = 0; k < 4; ++k)
        c[k] = split_master(r[k]);
    // The comparison is made after mapping to masters, so corners 5, 6, 7, 7 count as 3, and so
    // does a quadrilateral whose last two corners share one master.
    return c[3] == 0 || c[3] == c[2] ? 3 : 4;
}

// Expects u and v as nonzero split masters; a zero would match the blank fourth corner of a
// triangle. Order and direction of the two nodes play no part.
bool corners_hold(std::int32_t g, std::int32_t u, std::int32_t v) {
    std::int32_t c[4];
    master_corners(g, c);
    const bool hu = std::find(c, c + 4, u) != c + 4;
    const bool hv = std::find(c, c + 4, v) != c + 4;
    return hu && hv;
}

// Global edge B of face edge (u, v) among the local edges of the face's first owner; 0 when
// none (the last match wins).
std::int32_t face_edge_global(std::int32_t f, std::int32_t u, std::int32_t v) {
    // ip_face_2 gives the face's first owner entry j, and ip_face_3 stores owners as pairs of
    // element and type: entry 5 is read from words 9 and 10.
    const std::int32_t j = at(ip_face_2, f);
    const std::int32_t e = at(ip_face_3, 2 * static_cast<std::int64_t>(j) - 1);
    const std::int32_t t = at(ip_face_3, 2 * static_cast<std::int64_t>(j));
    std::int32_t b = 0;
    for (std::int32_t l = 1; l <= edges_per_element(t); ++l) {
        const std::int32_t d = element_edge_index(l, e, t);
        if (d == 0) continue;
        const std::int32_t* r = ptr(ip_edge_1) + static_cast<std::int64_t>(d - 1) * kEdgeWords;
        const std::int32_t p = split_master(r[0]), q = split_master(r[1]);
        // Both directions are tried because the edge record may run opposite to the walk around
        // the face.
        if ((p == u && q == v) || (p == v && q == u)) b = d;
    }
    return b;
}

// Searches the owners of edge d for a face accepted by the test; first: stop at the first
// accepted face, else keep the last one (one per owner).
template <class Accept>
std::int32_t search_edge(std::int32_t d, std::int32_t f, std::int32_t u, std::int32_t v, bool first,
                         std::int32_t found, Accept accept) {
    // Owners of edge d are entries ip_edge_2(d) up to, but not including, ip_edge_2(d + 1). The
    // incoming found is returned unchanged when no owner offers an acceptable face, which lets a
    // caller chain several edges into one search.
    for (std::int32_t j = at(ip_edge_2, d); j < at(ip_edge_2, static_cast<std::int64_t>(d) + 1);
         ++j) {
        const std::int32_t e = at(ip_edge_3, 2 * static_cast<std::int64_t>(j) - 1);
        const std::int32_t t = at(ip_edge_3, 2 * static_cast<std::int64_t>(j));
        for (std::int32_t lf = 1; lf <= faces_per_element(t); ++lf) {
            const std::int32_t g = element_face_index(lf, e, t);
            if (g == 0 || g == f || !accept(g) || !corners_hold(g, u, v)) continue;
            if (first) return g;
            found = g;
            break; // next owner
        }
    }
    return found;
}

// Split neighbours of edge d: first and one past the last entry of ip_split_edge_neigh.
void split_edge_range(std::int32_t d, std::int64_t& first, std::int64_t& end) {
    // Equal bounds give the caller an empty loop. The size test demands an entry d + 1 as well,
    // because the range end is read from there.
    first = end = 0;
    if (node_split_switch != 1 || room(ip_split_edge_ptr) <= d) return;
    first = at(ip_split_edge_ptr, d);
    end = at(ip_split_edge_ptr, static_cast<std::int64_t>(d) + 1);
}

// Shared search behind both neighbour tables: select picks the faces to process, accept the faces
// that may be their neighbours. A slot is written only for a selected face whose edge has a global
// number. Other slots, including the fourth of a triangle, keep what the caller put there.
template <class Select, class Accept>
void face_neighbours(NamedArray<Pool::i> out, bool first, Select select, Accept accept) {
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (!select(f)) continue;
        std::int32_t c[4];
        const std::int32_t n = master_corners(f, c);
        for (std::int32_t i = 0; i < n; ++i) {
            // The modulus closes the loop: for a triangle the third edge joins corner 3 back to
            // corner 1.
            const std::int32_t u = c[i], v = c[(i + 1) % n];
            const std::int32_t b = face_edge_global(f, u, v);
            if (b == 0) continue;
            std::int32_t found = search_edge(b, f, u, v, first, 0, accept);
            // With first set, a hit on the edge itself ends the search. Otherwise the split
            // neighbours are searched too, and a face found there replaces the earlier one.
            if (!(first && found != 0)) {
                std::int64_t s = 0, s_end = 0;
                split_edge_range(b, s, s_end);
                for (std::int64_t k = s; k < s_end; ++k) {
                    found = search_edge(at(ip_split_edge_neigh, k), f, u, v, first, found, accept);
                    if (first && found != 0) break;
                }
            }
            // Four slots per face: the second edge of face 3 goes to slot 10. Zero is stored when
            // the search found nothing.
            at(out, 4 * static_cast<std::int64_t>(f - 1) + i + 1) = found;
        }
    }
}

} // namespace

// The pointer array needs node_total + 1 words. Pass 2 moves the pointers as it fills, so it must
// follow pass 1 directly and run once for each count.
void node_face_lists(std::int32_t& total, std::int32_t pass) {
    const std::int32_t n = node_total;
    std::int32_t* p = ptr(ip_node_face_ptr); // p[k - 1] is the entry of node k
    std::int32_t nodes[kFaceNodesMax];
    if (pass == 1) {
        std::fill(p, p + n + 1, 0);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            face_nodes(f, nodes);
            for (std::int32_t k = 0; k < kFaceNodesMax; ++k)
                if (nodes[k] > 0) ++p[nodes[k] - 1];
        }
        // Running sums turn counts into list ends: counts 2, 0, 3 become 2, 2, 5, with the total 5
        // in the extra last word.
        for (std::int32_t k = 1; k <= n; ++k)
            p[k] += p[k - 1];
        total = p[n];
        return;
    }
    // Faces taken from the last down, each stored at its node's end pointer, so that every
    // node's list ends up increasing.
    std::int32_t* list = ptr(ip_node_face_list);
    for (std::int32_t f = face_total; f >= 1; --f) {
        face_nodes(f, nodes);
        for (std::int32_t k = 0; k < kFaceNodesMax; ++k)
            if (nodes[k] > 0) list[--p[nodes[k] - 1]] = f;
    }
    // Filling has moved each pointer down to the zero-based start of its list; adding one gives
    // positions from 1. In the example above the result is 1, 3, 3, 6, where the equal pair marks
    // the node without faces.
    for (std::int32_t k = 0; k <= n; ++k)
        ++p[k];
    total = p[n] - 1;
}

void edge_face_lists(std::int32_t& total, std::int32_t pass) {
    edge_face_lists_fill(total, pass);
}

// Both passes make the same walk and rewrite the edge pointers; only pass 2 writes ip_edge_face,
// so pass 1 can run before that array has its size.
void edge_face_lists_fill(std::int32_t& total, std::int32_t pass) {
    // Holds for each face the last edge that examined it, so a face shared by two owners is
    // considered once per edge. Edge numbers start at 1, so the initial 0 means untouched and no
    // reset is needed between edges.
    std::vector<std::int32_t> marker(static_cast<std::size_t>(face_total) + 1, 0);
    std::int32_t entries = 0;
    for (std::int32_t d = 1; d <= edge_total; ++d) {
        at(ip_edge_fptr, d) = entries + 1;
        const std::int32_t* r = ptr(ip_edge_1) + static_cast<std::int64_t>(d - 1) * kEdgeWords;
        const std::int32_t a = split_master(r[0]), b = split_master(r[1]);
        for (std::int32_t j = at(ip_edge_2, d); j < at(ip_edge_2, static_cast<std::int64_t>(d) + 1);
             ++j) {
            const std::int32_t e = at(ip_edge_3, 2 * static_cast<std::int64_t>(j) - 1);
            const std::int32_t t = at(ip_edge_3, 2 * static_cast<std::int64_t>(j));
            std::int32_t faces[6], count = 0;
            element_faces(e, t, faces, count);
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int32_t g = faces[k];
                if (g <= 0 || marker[static_cast<std::size_t>(g)] == d) continue;
                marker[static_cast<std::size_t>(g)] = d;
                const std::int32_t* c = face_record(g);
                std::int32_t held = 0;
                for (int q = 0; q < 4; ++q) {
                    const std::int32_t m = split_master(c[q]);
                    if (m != 0 && (m == a || m == b)) ++held;
                }
                if (held != 2) continue;
                ++entries;
                if (pass == 2) at(ip_edge_face, entries) = g;
            }
        }
    }
    // The closing entry gives the last edge an end too, and makes an empty edge table yield a
    // single pointer of 1.
    at(ip_edge_fptr, static_cast<std::int64_t>(edge_total) + 1) = entries + 1;
    total = entries;
}

// Here raw node numbers are compared, not split masters, since a face is matched against the nodes
// of its own owners. An entry whose owner is neither a shell nor a solid, or matches no local
// face, keeps its previous value.
void face_owner_local_faces() {
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* c = face_record(f);
        for (std::int32_t j = at(ip_face_2, f); j < at(ip_face_2, static_cast<std::int64_t>(f) + 1);
             ++j) {
            const std::int32_t e = at(ip_face_3, 2 * static_cast<std::int64_t>(j) - 1);
            const std::int32_t t = at(ip_face_3, 2 * static_cast<std::int64_t>(j));
            if (t == kShellList) {
                at(ip_face_7, j) = 1;
                continue;
            }
            if (!is_solid_type(t)) continue;
            std::int32_t nodes[kMaxElementNodes];
            element_nodes_(e, t, nodes);
            for (std::int32_t lf = 1; lf <= element_face_count(t); ++lf) {
                std::int32_t lc[4];
                local_face_corners(t, lf, lc);
                std::int32_t l[4] = {};
                for (int k = 0; k < 4; ++k)
                    l[k] = lc[k] != 0 ? nodes[lc[k] - 1] : 0;
                // Three corners found in any order identify the local face, so triangles and
                // quadrilaterals share the test. The nonzero check matters because l holds 0 for a
                // missing corner, which a blank corner would otherwise match.
                bool all = true;
                for (int k = 0; k < 3 && all; ++k)
                    all = c[k] != 0 && std::find(l, l + 4, c[k]) != l + 4;
                if (all) at(ip_face_7, j) = lf;
            }
        }
    }
}

// The flags for all faces must stand before the search starts, because it asks about faces with
// higher numbers too. ip_scratch_1 needs face_total words and loses its earlier contents.
void free_face_neighbours() {
    std::int32_t* flag = ptr(ip_scratch_1);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // One owner means the next face's pointer lies exactly one entry further on.
        const bool one_owner =
            at(ip_face_2, static_cast<std::int64_t>(f) + 1) == at(ip_face_2, f) + 1;
        flag[f - 1] = split_face_neighbour(f) < 1 && one_owner ? 1 : 0;
    }
    face_neighbours(
        ip_face_6, true, [](std::int32_t f) { return at(ip_scratch_1, f) == 1; },
        [](std::int32_t g) { return at(ip_scratch_1, g) == 1; });
}

// Reads ip_face_ext, which must be filled beforehand. Any nonzero flag counts, both for the face
// itself and for its neighbour.
void external_face_neighbours() {
    const auto external = [](std::int32_t f) { return at(ip_face_ext, f) != 0; };
    face_neighbours(ip_face_neigh, false, external, external);
}

// Box and bucket counts are computed afresh in both passes, so coordinates and external flags must
// stay the same between them; otherwise pass 2 would fill by a different grid than was counted.
void external_face_buckets(std::int32_t& total, std::int32_t pass) {
    // Box of all nodes, widened by a millionth of its largest extent.
    double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
    const double* x = ptr(ip_node_coord);
    for (std::int64_t n = 0; n < node_total; ++n)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], x[3 * n + k]);
            hi[k] = std::max(hi[k], x[3 * n + k]);
        }
    if (node_total == 0)
        for (int k = 0; k < 3; ++k)
            lo[k] = hi[k] = 0.0;
    // The margin also gives a flat model some thickness: a 10 by 4 by 0 box gets 0.00001 on each
    // side, so its volume is not zero.
    const double d = 1e-6 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    double len[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] -= d;
        hi[k] += d;
        len[k] = hi[k] - lo[k];
        at(ip_face_ext_bound, k + 1) = lo[k];
        at(ip_face_ext_bound, k + 4) = hi[k];
    }

    // 2-3. Bucket counts: about one external face per bucket, never more buckets than faces.
    std::int32_t external = 0;
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (at(ip_face_ext, f) == 1) ++external;
    const float n = static_cast<float>(external);
    std::int64_t nb[3] = {1, 1, 1};
    const double volume = len[0] * len[1] * len[2];
    if (volume > 0.0) {
        // A box without volume (one node, coincident nodes) keeps the single bucket.
        const double c = std::cbrt(static_cast<double>(n) / volume);
        for (int k = 0; k < 3; ++k) {
            nb[k] = std::lround(c * len[k]);
            if (nb[k] < 2) nb[k] = 1;
        }
        // All directions sharing the largest count shrink together. With 50 faces in a cube, 4 by
        // 4 by 4 gives 64 buckets, which is too many, and the next step is 3 by 3 by 3, or 27.
        while (nb[0] * nb[1] * nb[2] > external) {
            const std::int64_t m = std::max({nb[0], nb[1], nb[2]});
            for (auto& v : nb)
                if (v == m) --v;
        }
        // Without external faces the loop above runs down to zero buckets; this restores the
        // single bucket the code below relies on.
        for (auto& v : nb)
            if (v < 2) v = 1;
    }
    for (int k = 0; k < 3; ++k)
        at(ip_face_ext_nbuk, k + 1) = static_cast<std::int32_t>(nb[k]);
    const std::int64_t buckets = nb[0] * nb[1] * nb[2];

    // 4-5. Buckets of each face's box.
    double s[3];
    // Buckets per unit of length. Zero for an axis without length sends every coordinate to bucket
    // 1 there.
    for (int k = 0; k < 3; ++k)
        s[k] = len[k] > 0.0 ? static_cast<float>(nb[k]) / len[k] : 0.0;
    std::int32_t* p = ptr(ip_face_ext_ptr); // p[b - 1] is the entry of bucket b
    // Visits the buckets overlapped by the box of the face's corners, not just those its surface
    // crosses. A face spanning 2 by 3 by 1 cells is visited six times, so the entry count can
    // exceed the number of faces.
    const auto for_each_bucket = [&](std::int32_t f, auto&& visit) {
        const std::int32_t* c = face_record(f);
        double flo[3] = {1e20, 1e20, 1e20}, fhi[3] = {-1e20, -1e20, -1e20};
        for (int q = 0; q < 4; ++q) {
            if (c[q] == 0) continue;
            for (int k = 0; k < 3; ++k) {
                flo[k] = std::min(flo[k], x[3 * (c[q] - 1) + k]);
                fhi[k] = std::max(fhi[k], x[3 * (c[q] - 1) + k]);
            }
        }
        std::int64_t i1[3], i2[3];
        for (int k = 0; k < 3; ++k) {
            const auto cell = [&](double v) {
                // Cells count from 1: with the box starting at 0, length 10 and 5 buckets, 4.2
                // gives 3.1 and so cell 3, while 10 gives 6 and is capped to 5.
                const double r = (v - lo[k]) * s[k] + 1.0;
                // Outside any sensible range the face cannot lie in the grid.
                const double bounded = std::clamp(r, -1.0e9, 1.0e9);
                std::int64_t i = static_cast<std::int64_t>(bounded);
                i = std::min<std::int64_t>(nb[k], i);
                return i < 1 ? std::int64_t{1} : i;
            };
            i1[k] = cell(flo[k]);
            i2[k] = cell(fhi[k]);
            if (i1[k] > i2[k]) return;
        }
        for (std::int64_t iz = i1[2]; iz <= i2[2]; ++iz)
            for (std::int64_t iy = i1[1]; iy <= i2[1]; ++iy)
                for (std::int64_t ix = i1[0]; ix <= i2[0]; ++ix)
                    visit(ix + nb[0] * (iy - 1) + nb[0] * nb[1] * (iz - 1));
    };

    // Unlike the node lists, nothing is cleared here: the counts add to what ip_face_ext_ptr
    // holds, so it must arrive zeroed, with one word more than there are buckets.
    if (pass == 1) {
        std::int64_t count = 0;
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (at(ip_face_ext, f) != 0)
                for_each_bucket(f, [&](std::int64_t b) {
                    ++p[b - 1];
                    ++count;
                });
        for (std::int64_t b = 1; b <= buckets; ++b)
            p[b] += p[b - 1];
        // The extra word has no bucket of its own and must equal the end of the last list,
        // whatever it held before.
        p[buckets] = p[buckets - 1];
        total = static_cast<std::int32_t>(count);
        return;
    }
    // Faces from the last down, each stored at its bucket's end pointer: increasing lists.
    std::int32_t* list = ptr(ip_face_ext_buk);
    for (std::int32_t f = face_total; f >= 1; --f)
        if (at(ip_face_ext, f) != 0)
            for_each_bucket(f, [&](std::int64_t b) { list[--p[b - 1]] = f; });
    // As with the node lists, the shift turns zero-based starts into positions from 1, and the
    // closing word then lies one past the last entry.
    for (std::int64_t b = 0; b <= buckets; ++b)
        ++p[b];
    total = p[buckets] - 1;
}

} // namespace tervane
