/*
 * Answers questions about an element given as an index and a type code: its user id, its nodes,
 * its neighbours and the positions of its integration points. Each function first sorts the code
 * into solid, shell or truss and then reads that group's arrays, where shells of a family go
 * through the common shell list. Node lookup is the shared base: the neighbour search and both
 * position functions call it and then work on the node numbers it returns. Nothing is cached
 * between calls.
 */
#include "model/user_exports.hpp"

#include "core/named_arrays.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/shape_value_tables.hpp"

namespace tervane {
namespace {

// Index in the shell list of a shell of family 91 or 92.
std::int32_t shell_list_index(std::int32_t index, std::int32_t type) {
    return at(shell_family(type).to_shell, index);
}

// Appends (element, type) unless it is the element itself or already listed. False when the
// list is full and the pair would have been new.
bool add_neighbour(std::int32_t self_e, std::int32_t self_t, std::int32_t e, std::int32_t t,
                   std::int32_t* list, std::int32_t capacity, std::int32_t& count) {
    // The element turns up in the incidence of its own corner nodes, so it is dropped here and
    // counts as handled.
    if (e == self_e && t == self_t) return true;
    for (std::int32_t k = 0; k < count; ++k)
        if (list[2 * k] == e && list[2 * k + 1] == t) return true;
    // Tested after the duplicate scan, so a full list still accepts pairs it already holds and
    // reports false just for a new one.
    if (count >= capacity) return false;
    list[2 * count] = e;
    list[2 * count + 1] = t;
    ++count;
    return true;
}

// Sum over the nodes of the shape values times the nodal coordinates (three per node).
void interpolate(const std::int32_t* nodes, std::int32_t n, const double* values,
                 std::int32_t stride, const double* x, double* xyz) {
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double v = values[k * stride];
        // Node numbers start at 1 and are widened before use: node 5 has its coordinates at offset
        // 12.
        const double* p = x + 3 * (static_cast<std::int64_t>(nodes[k]) - 1);
        xyz[0] += v * p[0];
        xyz[1] += v * p[1];
        xyz[2] += v * p[2];
    }
}

// Position of point q of a solid element from the family's shape-value table.
void solid_point(std::int32_t e, std::int32_t t, std::int32_t q, NamedArray<Pool::r> coords,
                 double* xyz) {
    // Sized for the largest element, because the type is known just at run time.
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    // Point fastest: the values of point q stand p entries apart, one per node.
    const std::int32_t p = element_point_count(t);
    interpolate(nodes, element_node_count(t), shape_value_table(t) + (q - 1), p, ptr(coords), xyz);
}

} // namespace

bool element_neighbor_list_bounded(std::int32_t index, std::int32_t type, std::int32_t* list,
                                   std::int32_t capacity, std::int32_t& count) {
    count = 0;
    const std::int32_t e = index, t = type;
    // Family shells (91, 92) also end here with an empty list; a shell has to be passed by its
    // shell-list index and code 100.
    if (!is_solid_type(t) && t != kShellList) return true;
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    bool fits = true;
    for (std::int32_t c = 0; c < element_corner_count(t); ++c) {
        const std::int32_t n = nodes[c];
        const std::int32_t g = node_split_group(n);
        // A node in a split group takes its neighbours from the group's records instead of its
        // incidence list.
        if (g >= 1) {
            const std::int64_t first = at(ip_split_ptr, g);
            const std::int64_t end = at(ip_split_ptr, static_cast<std::int64_t>(g) + 1);
            for (std::int64_t j = first; j < end; ++j) {
                // Records are 12 words long and counted from 1, with the element in word 4 and its
                // type in word 5: j = 3 gives w = 24 and reads words 28 and 29.
                const std::int64_t w = (j - 1) * 12;
                // The &= does not short-circuit, so the search goes on after an overflow and fits
                // stays false once a pair was refused.
                fits &= add_neighbour(e, t, at(ip_split_list, w + 4), at(ip_split_list, w + 5),
                                      list, capacity, count);
            }
            continue;
        }
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        for (std::int64_t j = first; j < end; ++j) {
            std::int32_t ne = 0, nt = 0;
            node_incidence_entry(j, ne, nt);
            fits &= add_neighbour(e, t, ne, nt, list, capacity, count);
        }
    }
    return fits;
}

void ip_coord_initial(std::int32_t index, std::int32_t type, std::int32_t point, double* xyz) {
    if (!is_solid_type(type)) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    solid_point(index, type, point, ip_node_ini_coord, xyz);
}

} // namespace tervane

using namespace tervane;

extern "C" std::int32_t element_i2u_(const std::int32_t& index, const std::int32_t& type) {
    const std::int32_t e = index;
    const std::int32_t t = type;
    if (is_solid_type(t)) return at(solid_family(t).i2u, e);
    // The id is stored by shell-list position, so a family index is translated first; code 100
    // already is that position.
    if (is_shell_family(t)) return at(ip_shell_i2u, shell_list_index(e, t));
    if (t == kShellList) return at(ip_shell_i2u, e);
    if (t == kRebarTruss) return e;
    return 0;
}

extern "C" void element_nodes_(const std::int32_t& index, const std::int32_t& type,
                               std::int32_t* nodes) {
    const std::int32_t e = index;
    const std::int32_t t = type;
    if (is_solid_type(t)) {
        const std::int32_t n = element_node_count(t);
        const std::int32_t* block =
            ptr(solid_family(t).node) + static_cast<std::int64_t>(e - 1) * n;
        for (std::int32_t k = 0; k < n; ++k)
            nodes[k] = block[k];
        return;
    }
    if (is_shell_family(t) || t == kShellList) {
        const std::int32_t s = t == kShellList ? e : shell_list_index(e, t);
        const std::int32_t n = element_node_count(t);
        // Shell blocks are four words wide for triangles too: shell 5 starts at offset 16, and a
        // triangle reads just the first three words.
        const std::int32_t* block = ptr(ip_shell_node) + static_cast<std::int64_t>(s - 1) * 4;
        for (std::int32_t k = 0; k < n; ++k)
            nodes[k] = block[k];
        return;
    }
    if (t == kLine2 || t == kRebarTruss) {
        const std::int64_t base = static_cast<std::int64_t>(e - 1) * kRebarTrussRecordSize;
        nodes[0] = at(ip_rebar_itruss, base + kRebarWordNode1);
        nodes[1] = at(ip_rebar_itruss, base + kRebarWordNode2);
    }
}

extern "C" void element_neighbor_list_(const std::int32_t& index, const std::int32_t& type,
                                       std::int32_t* list, std::int32_t& count) {
    // The overflow result is dropped here; a caller that must know whether pairs were left out
    // uses the bounded function.
    element_neighbor_list_bounded(index, type, list, kNeighborListBound, count);
}

extern "C" void ip_coord_(const std::int32_t& index, const std::int32_t& type,
                          const std::int32_t& point, double* xyz) {
    const std::int32_t e = index, t = type, q = point;
    if (is_solid_type(t)) {
        solid_point(e, t, q, ip_node_coord, xyz);
        return;
    }
    if (!is_shell_family(t)) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    std::int32_t nodes[4];
    element_nodes_(e, t, nodes);
    const std::int32_t n = element_node_count(t); // 3 or 4 in-plane points as well
    double values[4];
    // The in-plane pattern repeats through the thickness: point 6 of a quadrilateral uses row (6 -
    // 1) % 4 = 1, the same as point 2.
    for (std::int32_t k = 0; k < n; ++k)
        values[k] = t == kShellTri ? kShellTriPointValues[(q - 1) % 3][k]
                                   : kShellQuadPointValues[(q - 1) % 4][k];
    interpolate(nodes, n, values, 1, ptr(ip_node_coord), xyz);
    const std::int64_t p = element_point_count(t);
    // Replaces the interpolated third coordinate, so it has to follow interpolate. zpos is indexed
    // by the family index e, not by the shell-list index: with p = 8, point 3 of element 2 is
    // entry 11.
    xyz[2] = at(shell_family(t).zpos, (static_cast<std::int64_t>(e) - 1) * p + q);
}
