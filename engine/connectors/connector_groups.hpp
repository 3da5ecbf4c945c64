#pragma once
// Node groups of the point connectors that join two parts at the origin of a coordinate system
// (self-piercing rivets and dampers). At set-up each side takes the nodes of its part around
// the connector axis, or, where too few lie there, the nodes of the solid element the axis
// passes through, and gives them weights whose weighted position stands for the connector end
// on that side. At run time the same weights give the two end points, and the side normals
// give the through-thickness direction of each side.
//
// A side without an element has element, type and direction 0 and its natural point unused.
// Group entries are internal node indices; a group from the node selection lists its nodes in
// descending index, one from an element in the element's node order.

#include <cstdint>
#include <vector>

namespace tervane {

// Origin and axes of the connector's coordinate system: p the connector point, e1 the axis.
struct ConnectorAxis {
    double p[3] = {}, e1[3] = {}, e2[3] = {}, e3[3] = {};
};

// The solid element of a side: its index, ElementType and the natural coordinate (1..3) that
// runs across the part, and the natural point of the axis crossing (that coordinate 0).
struct SideElement {
    std::int32_t element = 0, type = 0, direction = 0;
    double xi[4] = {};
};

enum class NodeSelection {
    Cylinder, // nodes strictly inside the cylinder of radius R and half-height h about the axis
    Facing,   // the same among the nodes whose surface normal does not point away from the
              // connector point, preferring those whose normal lies along the axis
};

// The coordinate system of user id `id`; false when there is none.
bool connector_axis(std::int32_t id, ConnectorAxis& axis);

// The group of one side on the part of user id part_id: the selected nodes when at least 4
// (Facing: at least 5 untilted ones, else all when 4 or more), else the nodes of the first
// hexahedron in ascending user element id whose crossing of the axis segment of half-length h
// lies inside it within 1 %. False when neither gives a group. Set-up only.
bool connector_side_group(std::int32_t part_id, const ConnectorAxis& axis, double radius,
                          double half_height, NodeSelection selection,
                          std::vector<std::int32_t>& nodes, SideElement& side);

// Weights w of a group: the shape values at the crossing for a side with an element, else the
// least-squares weights that put the weighted point on the line through p normal to the
// in-plane axes u and v (equal weights for a degenerate cloud; not clamped, so some may be
// negative). Returns the weighted point at the current coordinates.
void connector_node_weights(const std::int32_t* nodes, double* w, std::int32_t count,
                            const double* p, const double* u, const double* v,
                            const SideElement& side, double* point);

// Unit through-thickness direction n of a side, turned along the reference direction: across
// the element from face to face of its through coordinate, or the sum of the group's nodal
// normals each turned along the reference (a zero sum stays zero).
void connector_side_normal(const SideElement& side, const std::int32_t* nodes, std::int32_t count,
                           const double* reference, double* n);

// The side element held in a record: integer words ints[0..2] (element, type, direction) and
// real words reals[0..2] (the natural point).
SideElement side_element_of(const std::int32_t* ints, const double* reals);

// Weighted point sum w_j x_j over a group at the current coordinates x.
void connector_group_point(const std::int32_t* nodes, const double* w, std::int64_t count,
                           const double* x, double* point);

// The node dependency map through which a force on a node reaches the nodes that carry it;
// icon1 null when every node carries its own force.
struct DependencyMap {
    const std::int32_t* icon1 = nullptr;
    const std::int32_t* icon2 = nullptr;
    const double* rcon2 = nullptr;
};
DependencyMap dependency_map();

// Sum over a group of the entry forces (three per entry) dotted with the velocity that each
// entry's node has through the dependency map.
template <class Real>
double connector_group_power(const std::int32_t* nodes, const Real* f, std::int64_t count,
                             const double* v, const DependencyMap& map) {
    double s = 0.0;
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t m = nodes[j];
        const double fx = f[3 * j], fy = f[3 * j + 1], fz = f[3 * j + 2];
        if (map.icon1 == nullptr) {
            const double* vm = v + 3 * (m - 1);
            s += vm[0] * fx + vm[1] * fy + vm[2] * fz;
            continue;
        }
        for (std::int32_t l = map.icon1[m - 1]; l < map.icon1[m]; ++l) {
            const double* vm = v + 3 * std::int64_t{map.icon2[l - 1] - 1};
            s += map.rcon2[l - 1] * (vm[0] * fx + vm[1] * fy + vm[2] * fz);
        }
    }
    return s;
}

// True in a cycle whose text results are due.
bool connector_text_due();

} // namespace tervane
