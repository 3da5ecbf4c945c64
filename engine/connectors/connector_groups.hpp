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

#include "core/named_arrays.hpp"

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

// The record words that rivets and dampers share (from 1).
namespace connector_word {
inline constexpr int slave_element = 3;  // integer words: element, ElementType, direction
inline constexpr int master_element = 6; // the same
inline constexpr int slave_point = 51;   // real words: natural point of the crossing
inline constexpr int master_point = 54;  // the same
} // namespace connector_word

// The named arrays of one family of connectors: records and the two node groups (entries of
// connector k: ptr(k) .. ptr(k + 1) - 1, from 1).
struct ConnectorFamily {
    NamedArray<Pool::i> idata;
    std::int32_t int_words;
    NamedArray<Pool::r> rdata;
    std::int32_t real_words;
    NamedArray<Pool::i> slave_ptr, slave_nodes, master_ptr, master_nodes;
    NamedArray<Pool::r> slave_weights, master_weights;
};

// Grows a named array to hold at least n elements.
template <Pool P> void connector_array_size(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// Set-up, pass 2 of connector k (from 1), after connector k - 1: its groups stored behind the
// groups before, its record cleared with its side elements written, the weights of both
// groups from in-plane axes square to the master side's through direction. Gives the end
// points and that direction.
void connector_groups_store(const ConnectorFamily& family, std::int32_t k,
                            const ConnectorAxis& axis, const std::vector<std::int32_t>& slave_nodes,
                            const SideElement& slave, const std::vector<std::int32_t>& master_nodes,
                            const SideElement& master, double* slave_point, double* master_point,
                            double* normal);

// A family's arrays for one cycle; valid while no pool grows.
struct ConnectorGroupView {
    const std::int32_t *idata, *slave_ptr, *slave_nodes, *master_ptr, *master_nodes;
    double* rdata;
    const double *slave_weights, *master_weights;
    std::int32_t int_words, real_words;
};
ConnectorGroupView connector_view(const ConnectorFamily& family);

// Connector k (from 0) in the current configuration: its entry ranges (from 0, end excluded),
// its slave and master points, the gap from the one to the other, and the side normals turned
// along the gap.
struct ConnectorEnds {
    std::int64_t s0, s1, m0, m1;
    double slave[3], master[3], gap[3], slave_normal[3], master_normal[3];
};
void connector_ends(const ConnectorGroupView& g, std::int32_t k, ConnectorEnds& e);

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

// Work of the entry forces (sf, mf: three per entry of the slave and master groups) over half
// a step of every connector, with the velocities of the moment: added to real word
// `work_word` of each record; returns the total.
template <class Real>
double connector_work_step(const ConnectorGroupView& g, std::int32_t n, const Real* sf,
                           const Real* mf, int work_word, double dt, const double* v,
                           const DependencyMap& map) {
    double total = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t s0 = g.slave_ptr[k] - 1, m0 = g.master_ptr[k] - 1;
        const double power = connector_group_power(g.slave_nodes + s0, sf + 3 * s0,
                                                   g.slave_ptr[k + 1] - 1 - s0, v, map) +
                             connector_group_power(g.master_nodes + m0, mf + 3 * m0,
                                                   g.master_ptr[k + 1] - 1 - m0, v, map);
        const double e = -0.5 * dt * power;
        g.rdata[std::int64_t{g.real_words} * k + work_word - 1] += e;
        total += e;
    }
    return total;
}

} // namespace tervane
