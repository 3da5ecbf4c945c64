// Bolt node groups and their geometry: the connected solids of a part, each with its centre of
// gravity, axis, length and the number of symmetry images it stands for.
#include "connectors/bolts.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kThreePlanes = 82;

// Corner nodes of an element code, taken first in its node list.
std::int32_t corner_count(std::int32_t t) {
    // The largest entry is 8, which is what the eight-entry corners buffer in bolt_node_groups
    // relies on. An element code outside this function gives 0, and the group search then passes
    // over that element.
    static constexpr std::int32_t kSolid[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};
    if (t >= 1 && t <= 9) return kSolid[t - 1];
    if (t == 91) return 3;
    if (t == 92 || t == 100) return 4;
    if (t == 101 || t == 200) return 2;
    return 0;
}

// Node plane flags of a code 0..6, bit j for plane j + 1.
std::int32_t plane_flags(std::int32_t code) {
    // Codes 1 to 3 name a single plane, 4 to 6 a pair and 7 all three. Code 5, for example, gives
    // 6, binary 110, so planes 2 and 3. The mask keeps the index inside the table for other
    // values.
    static constexpr std::int32_t kFlags[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    return kFlags[code & 7];
}

} // namespace

// Grows each group breadth first from the lowest node not yet taken, so groups come out ordered by
// their first node. The flags array doubles as the visited set: a nonzero entry is a node still
// free, and clearing it claims the node for one group. A candidate with no usable element becomes
// a group of its own.
void bolt_node_groups(std::span<std::int32_t> flags, BoltGroups& groups, std::int32_t keyword,
                      std::int32_t instance) {
    groups.count = 0;
    // The pointers count from 1 and the list holds one entry more than there are groups. Two
    // groups of 8 and 6 nodes give 1, 9, 15, so first(2) is 9 and end(2) is 15, one past the last
    // member.
    groups.ptr.assign(1, 1);
    groups.members.clear();
    const std::int32_t n = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::ssize(flags), std::int64_t{node_total}));
    const std::int32_t* type = ptr(ip_node_type);
    // Candidates in node order; flags become their positions, 0 once taken.
    std::vector<std::int32_t> candidates;
    for (std::int32_t k = 1; k <= n; ++k) {
        // The old flag has to be read before the next statement clears it, because the same entry
        // then receives the candidate position. Flagged nodes whose type is not 1 drop out here.
        const bool corner = flags[static_cast<std::size_t>(k - 1)] != 0 && type[k - 1] == 1;
        flags[static_cast<std::size_t>(k - 1)] = 0;
        if (corner) {
            candidates.push_back(k);
            flags[static_cast<std::size_t>(k - 1)] = static_cast<std::int32_t>(candidates.size());
        }
    }
    const auto candidate = [&](std::int32_t k) {
        return flags[static_cast<std::size_t>(k - 1)] != 0;
    };
    std::vector<std::int32_t> frontier, reached;
    std::int32_t copies[64];
    std::int32_t corners[8];
    std::size_t cursor = 0;
    for (;;) {
        // The cursor never needs to move back, since an entry that has been cleared is not set
        // again during the search.
        while (cursor < candidates.size() && !candidate(candidates[cursor]))
            ++cursor;
        if (cursor == candidates.size()) break;
        // The test comes after a further seed has been found, so a part with exactly
        // kBoltGroupsMax groups still passes.
        if (groups.count == kBoltGroupsMax)
            command_stop(keyword, instance, 1, 2,
                         "The part holds more than " + std::to_string(kBoltGroupsMax) +
                             " separate solids");
        const std::int32_t seed = candidates[cursor];
        groups.members.push_back(seed);
        flags[static_cast<std::size_t>(seed - 1)] = 0;
        frontier.assign(1, seed);
        while (!frontier.empty()) {
            reached.clear();
            const auto reach = [&](std::int32_t k) {
                // Nodes outside the flag range are rejected before the lookup. Nodes of other
                // parts were never candidates, so the search cannot cross into them through a
                // shared element list.
                if (k < 1 || k > n || !candidate(k)) return;
                reached.push_back(k);
                // Clearing the flag at once keeps a node shared by several elements of the same
                // wave from entering the group twice.
                flags[static_cast<std::size_t>(k - 1)] = 0;
            };
            for (const std::int32_t node : frontier) {
                std::int32_t c = 0;
                if (node_split_group(node) > 0) {
                    node_split_copies(node, c, copies, 64);
                    // The count is capped at 64, the size of the copies buffer.
                    for (std::int32_t j = 0; j < std::min(c, 64); ++j)
                        reach(copies[j]);
                }
                std::int64_t first = 0, end = 0;
                node_incidence_range(node, first, end);
                for (std::int64_t j = first; j < end; ++j) {
                    std::int32_t e = 0, t = 0;
                    node_incidence_entry(j, e, t);
                    const std::int32_t nc = corner_count(t);
                    if (nc == 0) continue;
                    element_corner_nodes(e, t, corners);
                    for (std::int32_t i = 0; i < nc; ++i)
                        reach(corners[i]);
                }
            }
            // The wave joins in candidate order, which is node order.
            std::sort(reached.begin(), reached.end());
            groups.members.insert(groups.members.end(), reached.begin(), reached.end());
            // The nodes just reached become the next frontier; the search of this group ends when
            // a wave reaches nothing new.
            frontier.swap(reached);
        }
        ++groups.count;
        // Stores the start of the next group, which is also the end of this one.
        groups.ptr.push_back(static_cast<std::int32_t>(groups.members.size()) + 1);
    }
}

// Needs count, ptr and members as bolt_node_groups leaves them. For each group it sums mass
// moments over the members and their mirror images, takes the axis from the principal directions
// of inertia, and repeats this until the axis agrees with the symmetry planes in use. Length and
// axis sense come last, from the final centre and axis.
void bolt_group_geometry(std::int32_t keyword, std::int32_t instance, BoltGroups& groups) {
    const std::size_t ng = static_cast<std::size_t>(groups.count);
    groups.cog.assign(3 * ng, 0.0);
    groups.axis.assign(3 * ng, 0.0);
    groups.length.assign(ng, 0.0);
    groups.mirror.assign(ng, 1.0);
    if (ng == 0) return;
    const bool symmetry =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    const std::int64_t nodes = node_total;
    const double* mass = ptr(ip_node_mass);
    const double* x = ptr(ip_node_coord);
    // An array with fewer entries than there are nodes is treated as absent, so the lookups by
    // node below stay within it.
    const std::int32_t* merge = room(ip_node_merge) >= nodes ? ptr(ip_node_merge) : nullptr;
    const std::int32_t* code =
        symmetry && room(ip_symm_plane_node) >= nodes ? ptr(ip_symm_plane_node) : nullptr;
    const double* plane_point = ptr(ip_symm_plane_coord);
    const double* plane_normal = ptr(ip_symm_plane_dir);
    for (std::int32_t g = 1; g <= groups.count; ++g) {
        const std::int32_t first = groups.first(g), end = groups.end(g);
        const auto member = [&](std::int32_t m) {
            return groups.members[static_cast<std::size_t>(m - 1)];
        };
        std::int32_t planes = 0;
        if (code != nullptr)
            for (std::int32_t m = first; m < end; ++m) {
                const std::int32_t c = code[member(m) - 1];
                if (c == 7) msg_error(keyword, instance, 1, 0, kThreePlanes, 1);
                // The group collects the planes of all its members: one node on plane 1 and
                // another on plane 3 give flags 5, hence four images.
                planes |= plane_flags(c);
            }
        double* cog = &groups.cog[3 * static_cast<std::size_t>(g - 1)];
        double* axis = &groups.axis[3 * static_cast<std::size_t>(g - 1)];
        std::int32_t images = 1;
        // Each repeat has cleared at least one of three planes, so the loop runs at most four
        // times.
        for (;;) {
            // Sums over every image of every member.
            double w_sum = 0.0, first_moment[3] = {}, second[6] = {}; // xx yy zz xy yz zx
            images = 1;
            for (int j = 0; j < 3; ++j)
                if ((planes >> j) & 1) images *= 2;
            for (std::int32_t m = first; m < end; ++m) {
                const std::int32_t k = member(m);
                double w = mass[k - 1];
                // A node with a positive merge entry counts with twice its mass in the sums; the
                // stored nodal mass is not changed.
                if (merge != nullptr && merge[k - 1] > 0) w *= 2.0;
                double img[8][3];
                int count = 1;
                for (int i = 0; i < 3; ++i)
                    img[0][i] = x[3 * std::int64_t{k - 1} + i];
                for (int j = 0; j < 3; ++j) {
                    if (((planes >> j) & 1) == 0) continue;
                    const double* p = plane_point + 3 * j;
                    const double* nrm = plane_normal + 3 * j;
                    for (int i = 0; i < count; ++i) {
                        // Reflects the point through the plane by taking off twice its distance
                        // along the normal, which requires normals of unit length. With the plane
                        // x = 0 and normal (1, 0, 0), the point (3, 1, 0) gives (-3, 1, 0).
                        const double d[3] = {img[i][0] - p[0], img[i][1] - p[1], img[i][2] - p[2]};
                        const double s = 2.0 * vec_dot(d, nrm);
                        for (int c = 0; c < 3; ++c)
                            img[count + i][c] = img[i][c] - s * nrm[c];
                    }
                    // The next plane reflects the images made so far as well as the original, so
                    // two planes give 4 points and three give 8, the size of img.
                    count *= 2;
                }
                for (int i = 0; i < count; ++i) {
                    const double* q = img[i];
                    w_sum += w;
                    for (int c = 0; c < 3; ++c)
                        first_moment[c] += w * q[c];
                    second[0] += w * q[0] * q[0];
                    second[1] += w * q[1] * q[1];
                    second[2] += w * q[2] * q[2];
                    second[3] += w * q[0] * q[1];
                    second[4] += w * q[1] * q[2];
                    second[5] += w * q[2] * q[0];
                }
            }
            for (int c = 0; c < 3; ++c)
                cog[c] = w_sum != 0.0 ? first_moment[c] / w_sum : 0.0;
            const double M = w_sum;
            // Second moments about the origin are moved to the centre of gravity by the parallel
            // axis theorem. The order is xx, yy, zz, xy, yz, zx, with the products of inertia
            // negated.
            double inertia[6] = {second[1] + second[2] - M * (cog[1] * cog[1] + cog[2] * cog[2]),
                                 second[0] + second[2] - M * (cog[0] * cog[0] + cog[2] * cog[2]),
                                 second[0] + second[1] - M * (cog[0] * cog[0] + cog[1] * cog[1]),
                                 -(second[3] - M * cog[0] * cog[1]),
                                 -(second[4] - M * cog[1] * cog[2]),
                                 -(second[5] - M * cog[2] * cog[0])};
            double moment[3];
            sym3_principal_values(inertia, moment);
            // Directions of the tensor scaled to moments near 1, which keeps the cofactor
            // threshold meaningful for any unit system.
            const double product = moment[0] * moment[1] * moment[2];
            // The cube root of the product is the geometric mean of the moments. Moments 8, 1000
            // and 1000 give a scale of 200 and scaled values 0.04, 5 and 5. A product that is
            // zero, negative or not finite leaves the tensor unscaled.
            const double scale = product > 0.0 && std::isfinite(product) ? std::cbrt(product) : 1.0;
            for (double& v : inertia)
                v /= scale;
            double scaled[3] = {moment[0] / scale, moment[1] / scale, moment[2] / scale};
            double frame[9];
            sym3_principal_directions(inertia, scaled, frame);
            // The direction whose moment stands farthest from the other two; ties go to the
            // later in the order largest, smallest, middle.
            double separation[3];
            // Moments 10, 2 and 9 have separations 1, 7 and 1, so the direction of the smallest is
            // picked, as for a long shank. A flat piece with 10, 5 and 5.5 has 4.5, 0.5 and 0.5
            // and picks the largest.
            for (int i = 0; i < 3; ++i)
                separation[i] = std::min(std::fabs(moment[i] - moment[(i + 1) % 3]),
                                         std::fabs(moment[i] - moment[(i + 2) % 3]));
            int pick = 0;
            for (int i = 1; i < 3; ++i)
                if (separation[i] >= separation[pick]) pick = i;
            for (int c = 0; c < 3; ++c)
                axis[c] = frame[3 * pick + c];
            // A plane that crosses the piece rather than running along its axis is no mirror.
            bool cleared = false;
            for (int j = 0; j < 3; ++j)
                if (((planes >> j) & 1) && std::fabs(vec_dot(axis, plane_normal + 3 * j)) > 0.1) {
                    // The limit of 0.1 lets the axis lean up to about 5.7 degrees out of the
                    // plane. Dropping a plane changes the image set, so centre, inertia and axis
                    // must all be formed again.
                    planes &= ~(1 << j);
                    cleared = true;
                }
            if (!cleared) break;
        }
        // The last pass cleared no plane, so images belongs to the same plane set as the centre
        // and axis.
        groups.mirror[static_cast<std::size_t>(g - 1)] = images;
        // Starting from zero means the range always includes the centre of gravity. Only the
        // members are projected, not their images: the planes that remain run nearly along the
        // axis, so a reflection hardly moves a point along it.
        double pmax = 0.0, pmin = 0.0, qmax = 0.0, qmin = 0.0;
        for (std::int32_t m = first; m < end; ++m) {
            const std::int32_t k = member(m);
            const double d[3] = {x[3 * std::int64_t{k - 1}] - cog[0],
                                 x[3 * std::int64_t{k - 1} + 1] - cog[1],
                                 x[3 * std::int64_t{k - 1} + 2] - cog[2]};
            const double p = vec_dot(d, axis);
            // Nodes with a nonzero merge entry are stretched by a tenth for the choice of sense
            // only; the length uses the plain projection.
            const double q = merge != nullptr && merge[k - 1] != 0 ? 1.1 * p : p;
            pmax = std::max(pmax, p);
            pmin = std::min(pmin, p);
            qmax = std::max(qmax, q);
            qmin = std::min(qmin, q);
        }
        groups.length[static_cast<std::size_t>(g - 1)] = std::fabs(pmax - pmin);
        // Turns the axis towards the end with the larger stretched reach. With ends at 5 and -5
        // and merged nodes at the negative end, the reaches are 5 and 5.5, so the axis flips.
        // Equal reaches leave it as it is.
        if (qmax < std::fabs(qmin))
            for (int c = 0; c < 3; ++c)
                axis[c] = -axis[c];
    }
}

void bolt_part_groups(std::int32_t part_id, BoltGroups& groups, std::int32_t keyword,
                      std::int32_t instance) {
    // The flags start at zero with one entry per node, as bolt_node_groups indexes them by node.
    // Grouping must precede the geometry, which reads the finished member lists.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(node_total), 0);
    part_node_flags(part_id, flags);
    bolt_node_groups(flags, groups, keyword, instance);
    bolt_group_geometry(keyword, instance, groups);
}

} // namespace tervane
