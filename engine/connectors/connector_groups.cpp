/*
 * Ties each side of a connector to the mesh: by a group of part nodes near the axis or, when too
 * few qualify, by one hexahedron that the axis crosses. Set-up takes the axis from a coordinate
 * system, selects the group for each side, and then stores nodes, weights and side element in the
 * family's arrays, which must happen in connector order because each call starts where the
 * previous one ended. Later evaluation takes a view of those arrays and rebuilds points, gap and
 * normals from the node coordinates. A side element number of 0 marks a node group throughout.
 */
#include "connectors/connector_groups.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "fracture/order_constraints.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Hexahedra are the solids whose three natural coordinates all run from face to face, so that
// one of them crosses a thin part and is 0 half way.
bool hexahedron(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}

void point_on_axis(const ConnectorAxis& a, double s, double* x) {
    for (int k = 0; k < 3; ++k)
        x[k] = a.p[k] + s * a.e1[k];
}

// The crossing of the axis segment P -/+ h e1 through hexahedron e (Part order of the tests:
// the segment must cross the through coordinate's mid-plane, the crossing's other two
// coordinates lie inside, and the refined crossing lie inside within 1 %).
bool element_crossing(std::int32_t e, std::int32_t t, const ConnectorAxis& axis, double h,
                      SideElement& side) {
    double a[3], b[3], sa[4] = {}, sb[4] = {};
    point_on_axis(axis, -h, a);
    point_on_axis(axis, h, b);
    solid_inverse_map(e, t, a, sa, 0.0);
    solid_inverse_map(e, t, b, sb, 0.0);
    double m[3], span = 0.0;
    // The largest change in natural coordinate between the segment's ends picks the through
    // direction c. A brick 2 thick along the axis with h = 10 gives a span of 20.
    for (int k = 0; k < 3; ++k) {
        m[k] = 0.5 * (sa[k] + sb[k]);
        span = std::max(span, std::fabs(sa[k] - sb[k]));
    }
    // A segment that maps to one point crosses nothing.
    if (!(span > 0.0)) return false;
    int c = 2;
    // The exact comparison is sound because span is the maximum of these same expressions; a tie
    // goes to the lowest coordinate.
    if (std::fabs(sa[0] - sb[0]) == span)
        c = 0;
    else if (std::fabs(sa[1] - sb[1]) == span)
        c = 1;
    // Both ends on the same side of the mid-plane means no crossing; an end lying exactly on it
    // gives a product of 0 and passes.
    if (sa[c] * sb[c] > 0.0) return false;
    m[c] = 0.0;
    // Written as a negated "less than" so that a coordinate that is not a number is rejected too.
    for (int k = 0; k < 3; ++k)
        if (k != c && !(std::fabs(m[k]) < 1.0)) return false;

    // The second pass uses a shorter segment, whose length covers about two natural units. With h
    // = 10 and span 20, u = 1, so a brick 2 thick centred on P is sampled from face to face.
    const double u = 2.0 * h / span;
    double a2[3], b2[3], sa2[4] = {}, sb2[4] = {};
    point_on_axis(axis, -u, a2);
    point_on_axis(axis, u, b2);
    solid_inverse_map(e, t, a2, sa2, 0.0);
    solid_inverse_map(e, t, b2, sb2, 0.0);
    const double weight = std::fabs(sa2[c]) + std::fabs(sb2[c]);
    // Linear interpolation to the mid-plane: natural values of -1.5 and 0.5 give f = 1.5 / 2 =
    // 0.75, three quarters of the way from a2 to b2.
    const double f = weight > 0.0 ? std::fabs(sa2[c]) / weight : 0.5;
    double x[3], sx[4] = {};
    for (int k = 0; k < 3; ++k)
        x[k] = a2[k] + f * (b2[k] - a2[k]);
    solid_inverse_map(e, t, x, sx, 0.0);
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(sx[k]) <= 1.01)) return false;
    // The kept point is put exactly on the mid-plane. The side is written from here on, so a
    // rejected element leaves the caller's side untouched.
    sx[c] = 0.0;
    side.element = e;
    side.type = t;
    side.direction = c + 1;
    std::copy(sx, sx + 4, side.xi);
    return true;
}

// Walks the slots of the element map, where word 1 equal to 0 is an empty slot, and takes the
// first hexahedron of the part that is crossed. With several candidates the slot order decides,
// not the distance from the axis point.
bool element_search(std::int32_t part, const ConnectorAxis& axis, double h, SideElement& side) {
    const IdMap& map = element_u2i_map;
    for (std::int64_t s = 1; s <= map.slots(); ++s) {
        const std::int32_t e = map.word(s, 1), t = map.word(s, 3);
        if (e == 0 || !hexahedron(t) || element_part(e, t) != part) continue;
        if (element_crossing(e, t, axis, h, side)) return true;
    }
    return false;
}

} // namespace

// An unknown coordinate system id returns false and leaves the axis unchanged. The first 12 reals
// of the record are the origin followed by the three directions.
bool connector_axis(std::int32_t id, ConnectorAxis& axis) {
    const std::int32_t c = csys_u2i(id, 0);
    if (c == 0) return false;
    const double* r = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (c - 1);
    for (int k = 0; k < 3; ++k) {
        axis.p[k] = r[k];
        axis.e1[k] = r[3 + k];
        axis.e2[k] = r[6 + k];
        axis.e3[k] = r[9 + k];
    }
    return true;
}

// On success either side.element is 0 and nodes holds at least four nodes, or side names a
// hexahedron and nodes holds that element's nodes. On failure nodes is empty and side is reset.
// Nodes are gathered in descending order.
bool connector_side_group(std::int32_t part_id, const ConnectorAxis& axis, double radius,
                          double half_height, NodeSelection selection,
                          std::vector<std::int32_t>& nodes, SideElement& side) {
    side = SideElement{};
    nodes.clear();
    std::vector<std::int32_t> flags(static_cast<std::size_t>(node_total), 0);
    part_node_flags(part_id, flags);
    const double* x = ptr(ip_node_coord);
    const double* normal = selection == NodeSelection::Facing ? ptr(ip_node_norm) : nullptr;
    std::vector<std::int32_t> tilted;
    for (std::int32_t n = node_total; n >= 1; --n) {
        if (flags[static_cast<std::size_t>(n - 1)] == 0) continue;
        const double* xn = x + 3 * std::int64_t{n - 1};
        const double d[3] = {xn[0] - axis.p[0], xn[1] - axis.p[1], xn[2] - axis.p[2]};
        const double* nu = normal != nullptr ? normal + 3 * std::int64_t{n - 1} : nullptr;
        // When facing nodes are asked for, a node whose normal points away from the axis point is
        // dropped, which removes the far skin of a sheet.
        if (nu != nullptr && vec_dot(d, nu) > 0.0) continue;
        const double a = vec_dot(d, axis.e1);
        // Distance from the axis by Pythagoras, for a unit e1: d = (3, 4, 0) with e1 = (1, 0, 0)
        // gives a = 3 and rho = 4. The max keeps rounding from handing sqrt a negative number for
        // a node on the axis.
        const double rho = std::sqrt(std::max(vec_dot(d, d) - a * a, 0.0));
        if (!(rho < radius && std::fabs(a) < half_height)) continue;
        // A cosine below 0.99 is a tilt of more than about 8 degrees from the axis, in either
        // sense; such nodes are held back as a reserve.
        if (nu != nullptr && std::fabs(vec_dot(axis.e1, nu)) < 0.99)
            tilted.push_back(n);
        else
            nodes.push_back(n);
    }
    if (selection == NodeSelection::Facing && nodes.size() < 5) {
        // Too few untilted nodes: all of them, in the same descending order.
        nodes.insert(nodes.end(), tilted.begin(), tilted.end());
        std::sort(nodes.rbegin(), nodes.rend());
    }
    if (nodes.size() >= 4) return true;
    nodes.clear();
    const std::int32_t part = part_u2i(part_id, 0);
    // The fallback tests the axis segment of half_height to either side of the origin; the radius
    // plays no part in it.
    if (part == 0 || !element_search(part, axis, half_height, side)) return false;
    nodes.resize(static_cast<std::size_t>(element_node_count(side.type)));
    element_nodes_(side.element, side.type, nodes.data());
    return true;
}

// Gives the weights that place a side's point. For a side element they are its shape values at the
// stored natural point; for a node group they are a linear correction of equal weights, chosen so
// that the weighted mean of the nodes falls on p along u and v. Across that plane the point takes
// the nodes' own weighted height.
void connector_node_weights(const std::int32_t* nodes, double* w, std::int32_t count,
                            const double* p, const double* u, const double* v,
                            const SideElement& side, double* point) {
    const double* x = ptr(ip_node_coord);
    if (side.element != 0) {
        double shape[kMaxElementNodes] = {};
        shape_values(side.xi, side.type, shape);
        std::copy(shape, shape + count, w);
    } else {
        double s1 = 0.0, s2 = 0.0, s11 = 0.0, s22 = 0.0, s12 = 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            const double* xi = x + 3 * std::int64_t{nodes[i] - 1};
            const double d[3] = {xi[0] - p[0], xi[1] - p[1], xi[2] - p[2]};
            const double a = vec_dot(d, u), b = vec_dot(d, v);
            s1 += a;
            s2 += b;
            s11 += a * a;
            s22 += b * b;
            s12 += a * b;
        }
        // Solves sum w a = 0 and sum w b = 0 for w = 1 + alpha a + beta b. Nodes at (-1, -1), (-1,
        // 1), (3, -1), (3, 1) give s1 = 4, s11 = 20, s22 = 4, det = 80 and alpha = -0.2, so the
        // weights 1.2 and 0.4 become 0.375 and 0.125, and the mean of a is 0.
        const double det = s11 * s22 - s12 * s12;
        double alpha = 0.0, beta = 0.0;
        // For nearly collinear nodes the system has no usable solution; alpha and beta stay 0, the
        // weights are equal and the point is the plain mean of the nodes.
        if (det > 1.0e-4 * std::max(s11, s22)) {
            alpha = -(s22 * s1 - s2 * s12) / det;
            beta = -(s11 * s2 - s1 * s12) / det;
        }
        double sum = 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            const double* xi = x + 3 * std::int64_t{nodes[i] - 1};
            const double d[3] = {xi[0] - p[0], xi[1] - p[1], xi[2] - p[2]};
            // A weight can come out negative, for instance when all nodes lie to one side of p.
            w[i] = 1.0 + alpha * vec_dot(d, u) + beta * vec_dot(d, v);
            sum += w[i];
        }
        for (std::int32_t i = 0; i < count; ++i)
            w[i] /= sum;
    }
    connector_group_point(nodes, w, count, x, point);
}

// Unit normal of a side, turned towards the reference. A side element gives the line through its
// stored point from the face at -1 to the face at +1 of the through direction; a node group gives
// the sum of its node normals.
void connector_side_normal(const SideElement& side, const std::int32_t* nodes, std::int32_t count,
                           const double* reference, double* n) {
    if (side.element != 0) {
        double lo[4], hi[4], x1[3] = {}, x2[3] = {};
        std::copy(side.xi, side.xi + 4, lo);
        std::copy(side.xi, side.xi + 4, hi);
        lo[side.direction - 1] = -1.0;
        hi[side.direction - 1] = 1.0;
        element_point_coord(side.element, side.type, lo, x1);
        element_point_coord(side.element, side.type, hi, x2);
        for (int k = 0; k < 3; ++k)
            n[k] = x2[k] - x1[k];
        double length = 0.0;
        vec_normalize(n, length);
        if (vec_dot(n, reference) < 0.0)
            for (int k = 0; k < 3; ++k)
                n[k] = -n[k];
        return;
    }
    const double* normal = ptr(ip_node_norm);
    double s[3] = {0.0, 0.0, 0.0};
    for (std::int32_t j = 0; j < count; ++j) {
        const double* nu = normal + 3 * std::int64_t{nodes[j] - 1};
        // Each normal is turned before it is summed, so that nodes on opposite skins of a sheet
        // reinforce instead of cancelling.
        const double sign = vec_dot(nu, reference) < 0.0 ? -1.0 : 1.0;
        for (int k = 0; k < 3; ++k)
            s[k] += sign * nu[k];
    }
    double length = 0.0;
    vec_normalize(s, length);
    std::copy(s, s + 3, n);
}

// Writes connector k (from 1) and returns its two points and the master side's normal. Call it for
// k = 1, 2, 3 and so on, with the node, weight and pointer arrays already large enough, the
// pointer arrays having one entry more than there are connectors.
void connector_groups_store(const ConnectorFamily& f, std::int32_t k, const ConnectorAxis& axis,
                            const std::vector<std::int32_t>& slave_nodes, const SideElement& slave,
                            const std::vector<std::int32_t>& master_nodes,
                            const SideElement& master, double* slave_point, double* master_point,
                            double* normal) {
    if (k == 1) {
        at(f.slave_ptr, 1) = 1;
        at(f.master_ptr, 1) = 1;
    }
    const auto ns = static_cast<std::int32_t>(slave_nodes.size());
    const auto nm = static_cast<std::int32_t>(master_nodes.size());
    const std::int64_t s0 = at(f.slave_ptr, k), m0 = at(f.master_ptr, k);
    // The start of the next connector doubles as the end of this one: five slave nodes at k = 1
    // set entry 1 to 1 and entry 2 to 6.
    at(f.slave_ptr, k + 1) = static_cast<std::int32_t>(s0 + ns);
    at(f.master_ptr, k + 1) = static_cast<std::int32_t>(m0 + nm);
    std::int32_t* sn = ptr(f.slave_nodes) + s0 - 1;
    std::int32_t* mn = ptr(f.master_nodes) + m0 - 1;
    std::copy(slave_nodes.begin(), slave_nodes.end(), sn);
    std::copy(master_nodes.begin(), master_nodes.end(), mn);

    std::int32_t* iw = ptr(f.idata) + std::int64_t{f.int_words} * (k - 1);
    double* rw = ptr(f.rdata) + std::int64_t{f.real_words} * (k - 1);
    std::fill(iw, iw + f.int_words, 0);
    std::fill(rw, rw + f.real_words, 0.0);
    // Three integers and three reals per side; side_element_of reads them back in the same order.
    const auto store = [iw, rw](int int_word, int real_word, const SideElement& side) {
        iw[int_word - 1] = side.element;
        iw[int_word] = side.type;
        iw[int_word + 1] = side.direction;
        std::copy(side.xi, side.xi + 3, rw + real_word - 1);
    };
    store(connector_word::slave_element, connector_word::slave_point, slave);
    store(connector_word::master_element, connector_word::master_point, master);

    double e3[3], e2[3], length = 0.0;
    connector_side_normal(master, mn, nm, axis.e1, normal);
    // Builds e2 and e3 in the plane across the master normal, e2 being the axis's e2 projected
    // onto it, so axis.e2 must not be parallel to that normal. Both sides are weighted in this one
    // plane, which lines their points up along the normal.
    vec_cross(normal, axis.e2, e3);
    vec_normalize(e3, length);
    vec_cross(e3, normal, e2);
    vec_normalize(e2, length);
    connector_node_weights(sn, ptr(f.slave_weights) + s0 - 1, ns, axis.p, e2, e3, slave,
                           slave_point);
    connector_node_weights(mn, ptr(f.master_weights) + m0 - 1, nm, axis.p, e2, e3, master,
                           master_point);
}

// The view holds raw pointers, so take it again after the family's arrays have been reallocated.
ConnectorGroupView connector_view(const ConnectorFamily& f) {
    return {ptr(f.idata),        ptr(f.slave_ptr), ptr(f.slave_nodes),   ptr(f.master_ptr),
            ptr(f.master_nodes), ptr(f.rdata),     ptr(f.slave_weights), ptr(f.master_weights),
            f.int_words,         f.real_words};
}

// Here k counts from 0, unlike in connector_groups_store. The ranges become 0-based with an
// exclusive end, while the node numbers inside them still count from 1.
void connector_ends(const ConnectorGroupView& g, std::int32_t k, ConnectorEnds& e) {
    const std::int32_t* iw = g.idata + std::int64_t{g.int_words} * k;
    const double* rw = g.rdata + std::int64_t{g.real_words} * k;
    e.s0 = g.slave_ptr[k] - 1;
    e.s1 = g.slave_ptr[k + 1] - 1;
    e.m0 = g.master_ptr[k] - 1;
    e.m1 = g.master_ptr[k + 1] - 1;
    const double* x = ptr(ip_node_coord);
    connector_group_point(g.slave_nodes + e.s0, g.slave_weights + e.s0, e.s1 - e.s0, x, e.slave);
    connector_group_point(g.master_nodes + e.m0, g.master_weights + e.m0, e.m1 - e.m0, x, e.master);
    // The gap runs from slave to master and serves as reference for both normals, so both point
    // that way. For a zero gap no normal is turned.
    for (int q = 0; q < 3; ++q)
        e.gap[q] = e.master[q] - e.slave[q];
    connector_side_normal(side_element_of(iw + connector_word::slave_element - 1,
                                          rw + connector_word::slave_point - 1),
                          g.slave_nodes + e.s0, static_cast<std::int32_t>(e.s1 - e.s0), e.gap,
                          e.slave_normal);
    connector_side_normal(side_element_of(iw + connector_word::master_element - 1,
                                          rw + connector_word::master_point - 1),
                          g.master_nodes + e.m0, static_cast<std::int32_t>(e.m1 - e.m0), e.gap,
                          e.master_normal);
}

SideElement side_element_of(const std::int32_t* ints, const double* reals) {
    SideElement side;
    side.element = ints[0];
    side.type = ints[1];
    side.direction = ints[2];
    // Three coordinates are enough because side elements are hexahedra; the fourth entry keeps its
    // default.
    std::copy(reals, reals + 3, side.xi);
    return side;
}

// Plain weighted sum without division, so the weights must already add up to 1, as
// connector_node_weights makes them for a node group.
void connector_group_point(const std::int32_t* nodes, const double* w, std::int64_t count,
                           const double* x, double* point) {
    double s[3] = {0.0, 0.0, 0.0};
    for (std::int64_t j = 0; j < count; ++j) {
        const double* xj = x + 3 * std::int64_t{nodes[j] - 1};
        for (int k = 0; k < 3; ++k)
            s[k] += w[j] * xj[k];
    }
    std::copy(s, s + 3, point);
}

// Returns a default map when the constraint lists are inactive or ip_icon1 is too short for
// node_total + 1 entries, so callers must check for that before reading through it.
DependencyMap dependency_map() {
    if (!order_constraint_lists_active() || room(ip_icon1) < std::int64_t{node_total} + 1)
        return {};
    return {ptr(ip_icon1), ptr(ip_icon2), ptr(ip_rcon2)};
}

} // namespace tervane
