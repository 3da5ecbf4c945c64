#pragma once
// Initial point values given at nodes: six values per node are carried to the integration
// points of the solid elements whose corner nodes all hold values, interpolated from the
// corners only (mid-side, face and interior nodes are neither needed nor read). The weld
// simulation state (INITIAL_STATE_WELDSIM, KeywordId 75), nodal stresses (INITIAL_STRESS_NODE,
// 77) and nodal material directions (96) share the walk.
//
// The mapping points are fixed short decimals, not the exact quadrature abscissae: the cubic
// tetrahedron's first four rows sum to 0.99999 and are used as they stand. Set-up only, main
// thread.

#include "model/element_types.hpp"
#include "model/user_exports.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

// Six reals per internal node (node n at 6 (n - 1)) and a mark per node; only a mark of
// exactly 1 lets a node's values be used.
struct NodalFieldBuffer {
    std::vector<double> values;
    std::vector<std::int32_t> marks;
    explicit NodalFieldBuffer(std::int32_t nodes);
    void set(std::int32_t n, const double* v, std::int32_t mark);
    const double* at(std::int32_t n) const { return values.data() + 6 * std::size_t(n - 1); }
};

// Rows of a solid family's mapping points, four numbers per row: hexahedra (xi, eta, zeta, 0),
// tetrahedra four corner weights, pentahedra (L1, L2, L3, zeta). Empty outside 1..9.
std::span<const double> mapping_point_rows(std::int32_t t);

// Six interpolated values at one mapping point from the corner nodes of the node list.
void hex8_interpolate(const double* p, const std::int32_t* nodes, const NodalFieldBuffer& b,
                      double* out);
void tet4_interpolate(const double* w, const std::int32_t* nodes, const NodalFieldBuffer& b,
                      double* out);
void prism6_interpolate(const double* p, const std::int32_t* nodes, const NodalFieldBuffer& b,
                        double* out);

// Calls action(e, t, q, values) for every point of every solid element whose corners all carry
// the mark 1, families 1..9, elements and points in index order.
template <class Action> void nodal_mapping_walk(const NodalFieldBuffer& b, Action&& action);

// The weld-state pair of a point of material type 2, 3, 33 or 50: the larger damage and the
// smaller yield stress are kept, a stored yield stress of 0 counting as unset. Other types are
// left as they are.
void haz_state_store(std::int32_t e, std::int32_t t, std::int32_t q, double yield, double damage);

// INITIAL_STATE_WELDSIM: column 1 yield stress, column 2 damage into haz_state_store.
void initial_history_from_nodes();

// INITIAL_STRESS_NODE: the stress of type-3 points and the matching elastic volumetric strain
// in history variable 16. Stops naming the material when its bulk modulus is 0.
void initial_stress_from_nodes();
void initial_stress_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* s);

// ---- implementation of the walk ---------------------------------------------------------

bool nodal_corners_marked(const NodalFieldBuffer& b, const std::int32_t* nodes, std::int32_t t);
void nodal_interpolate(std::int32_t t, const double* row, const std::int32_t* nodes,
                       const NodalFieldBuffer& b, double* out);

template <class Action> void nodal_mapping_walk(const NodalFieldBuffer& b, Action&& action) {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::span<const double> rows = mapping_point_rows(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            std::int32_t nodes[kMaxElementNodes] = {};
            element_nodes_(e, t, nodes);
            if (!nodal_corners_marked(b, nodes, t)) continue;
            for (std::size_t r = 0; r < rows.size() / 4; ++r) {
                double v[6];
                nodal_interpolate(t, rows.data() + 4 * r, nodes, b, v);
                action(e, t, static_cast<std::int32_t>(r + 1), v);
            }
        }
    }
}

} // namespace tervane
