/*
 * Groups mesh nodes into clusters from input commands and, at run time, blends each cluster's
 * nodal forces towards rigid-body motion so that relative motion gains inertia. At set-up,
 * sms_cluster_input selects nodes per command, lets sms_cluster_form grow the clusters, and stores
 * them as pointer, node-list and record arrays plus a node-to-cluster map. Elements lying wholly
 * in one command's clusters are then marked with the command index, from which
 * sms_cluster_element_factors writes their size factors. sms_cluster_step works on those shared
 * arrays, so it needs the input pass first; its pass 1 scales the added mass of merged nodes, and
 * any other pass changes the forces.
 */
#include "solver/sms_variants.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Total over all commands; sms_cluster_step does nothing while it is 0.
std::int32_t sms_cluster_count = 0;

namespace {

constexpr std::int32_t kClusterKeyword = 66;
// Words of one cluster record, counted from 0: 0 command index, 1 rotational factor, 2 inertia
// flag, 3 and 4 the kept mass and inverse inertia of flagged clusters, 5 to 7 the cluster
// velocity. Set-up writes the rest as 0.
constexpr std::int64_t kRecordWords = 20;
constexpr std::int32_t kFrontLimit = 100000;

// Message numbers. sms_cluster_form hands two of them back negated, so a negative result is an
// error and a result of 0 or more is a cluster count.
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidNodeSet = 7;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgOneCluster = 56;
constexpr std::int32_t kMsgFrontTooLarge = 111;
constexpr std::int32_t kMsgNoNodes = 130;

struct ClusterCommand {
    std::int32_t type = 0, id = 0, inertia = 0;
    double sf = 0.0, dist_max = 0.0, sf_rot = 0.0;
};

// Unpacks command k, counted from 1. The words of all commands lie one after another, so the
// stride is the stored length divided by the number of commands, and at least the three words read
// here.
ClusterCommand cluster_command(std::int32_t k) {
    const std::int32_t n = cmd::count(kClusterKeyword);
    const std::int64_t is = std::max<std::int64_t>(cmd::int_length(kClusterKeyword) / n, 3);
    const std::int64_t rs = std::max<std::int64_t>(cmd::real_length(kClusterKeyword) / n, 3);
    const std::int64_t iw = is * (k - 1), rw = rs * (k - 1);
    ClusterCommand c;
    c.type = cmd::int_word(kClusterKeyword, iw + 1);
    c.id = cmd::int_word(kClusterKeyword, iw + 2);
    c.inertia = cmd::int_word(kClusterKeyword, iw + 3);
    c.sf = cmd::real_word(kClusterKeyword, rw + 1);
    c.dist_max = cmd::real_word(kClusterKeyword, rw + 2);
    const double rot = cmd::real_word(kClusterKeyword, rw + 3);
    // A zero rotational factor means the default sf + 1: sf = 4 gives sf_rot = 5.
    c.sf_rot = rot == 0.0 ? c.sf + 1.0 : rot;
    return c;
}

// Flags the command's nodes (rigid nodes left out); errors end the run.
void cluster_node_flags(const ClusterCommand& c, std::int32_t k, std::span<std::int32_t> flag) {
    // The caller reuses one flag vector for all commands, so the previous selection has to go
    // first.
    std::fill(flag.begin(), flag.end(), 0);
    if (c.type == entity_node_set) {
        std::int32_t id = c.id;
        // The id goes in through a local variable because an unknown set is reported by turning it
        // into -1.
        set_member_flags(id, cmd::kSetNode, flag);
        if (id == -1) msg_error(kClusterKeyword, k, 1, 2, kMsgInvalidNodeSet, 1);
    } else if (c.type == entity_part) {
        if (part_u2i(c.id, 0) == 0) msg_error(kClusterKeyword, k, 1, 2, kMsgInvalidPart, 1);
        part_node_flags(c.id, flag);
    } else if (c.type == entity_part_set || c.type == entity_all) {
        std::int32_t id = c.type == entity_all ? kAllPartsWithMaterial : c.id;
        std::vector<std::int32_t> parts;
        part_set_parts(parts, id, 0);
        if (id == -1) msg_error(kClusterKeyword, k, 1, 2, kMsgInvalidPartSet, 1);
        for (const std::int32_t p : parts)
            part_node_flags(p, flag);
    } else {
        msg_error(kClusterKeyword, k, 1, 1, kMsgInvalidEntityType, 1);
    }
    // Runs after every kind of selection, so a rigid node stays out whichever way it was chosen. A
    // shorter array means there are no rigid marks to apply.
    if (room(ip_node_rigid) >= std::int64_t{node_total}) {
        const std::int32_t* rigid = ptr(ip_node_rigid);
        for (std::size_t n = 0; n < flag.size(); ++n)
            if (rigid[n] != 0) flag[n] = 0;
    }
}

// Command index of a node's cluster when it belongs to clusters c0 + 1 .. c1, else 0.
struct ClusterRange {
    // The lower end is excluded: with c0 = 3 and c1 = 5, clusters 4 and 5 belong to the command. A
    // node without a cluster has 0 and never passes, since c0 is at least 0.
    std::int32_t c0, c1;
    bool holds(std::int32_t c) const { return c > c0 && c <= c1; }
};

// Stores command k in the element's cluster ids for its direction code.
void sms_cluster_element_mark(std::int32_t e, const SolidFamily& d, std::int32_t code,
                              std::int32_t k) {
    // The ids stored are command indices, not cluster numbers, because the scale factor belongs to
    // the command.
    std::int32_t* id = ptr(d.arrays.cluster_id) + std::int64_t{e - 1} * d.cluster_ids;
    if (d.faces == 4) {
        if (code == 1) id[0] = k;
    } else if (d.faces == 6) {
        // Row = direction code, column = local direction; this is the inverse of kCode in
        // sms_cluster_direction_code, so the two tables must change together. Code 5 is {0, 1, 1}:
        // directions two and three get k, direction one gets 0.
        static constexpr std::int32_t kFlags[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                      {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
        if (code < 0 || code > 7) return;
        for (int j = 0; j < 3; ++j)
            id[j] = k * kFlags[code][j];
    } else {
        // Codes add up as bits: 1 sets the first id, 2 the second, 3 both.
        if (code == 1 || code == 3) id[0] = k;
        if (code == 2 || code == 3) id[1] = k;
    }
}

// Marks the elements whose nodes all lie in clusters of command k. The nodes may be in different
// clusters; which of them share one decides the directions. Must run after the command's part of
// the node-to-cluster map is filled.
void elements_mark(const ClusterRange& range, std::int32_t k) {
    const std::int32_t* n2c = ptr(ip_sms_cluster_n2c);
    for (const SolidFamily& d : kSolidFamilies) {
        const std::int32_t count = element_count(d.code);
        // Families without elements, or whose arrays were not given room, are passed over.
        if (count <= 0 || room(d.arrays.cluster_id) < std::int64_t{count} * d.cluster_ids ||
            room(d.arrays.node) < std::int64_t{count} * d.nodes)
            continue;
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t* node = ptr(d.arrays.node) + std::int64_t{e - 1} * d.nodes;
            // Cluster number of each local node; the loop stops at the first node outside the
            // range, so the array is complete only when inside is still true.
            std::array<std::int32_t, 64> c{};
            bool inside = true;
            for (std::int32_t j = 0; j < d.nodes && inside; ++j) {
                const std::int32_t n = node[j];
                c[static_cast<std::size_t>(j)] = n >= 1 && n <= node_total ? n2c[n - 1] : 0;
                inside = range.holds(c[static_cast<std::size_t>(j)]);
            }
            if (!inside) continue;
            sms_cluster_element_mark(e, d, sms_cluster_direction_code(d.code, c.data()), k);
        }
    }
}

void echo_command(std::int32_t k, const ClusterCommand& c, std::int32_t kept) {
    echo_title(echo_label("  COMMAND ID"), k, 30, 1);
    echo_real(echo_label("  dist_max"), c.dist_max, 30);
    echo_real(echo_label("  sf"), c.sf, 30);
    echo_real(echo_label("  sf_rot"), c.sf_rot, 30);
    echo_title(echo_label("  Inertia flag"), c.inertia, 30, 1);
    echo_title(echo_label("  Number of clusters"), kept, 30, 1);
    echo_blank();
}

} // namespace

// Tells along which local directions an element's nodes share clusters; c holds one cluster number
// per local node. A direction counts only if every edge along it has both ends in the same
// cluster, as such an edge is the one whose stretching gets the extra inertia.
std::int32_t sms_cluster_direction_code(std::int32_t family, const std::int32_t* c) {
    const SolidFamily& d = solid_descriptor(family);
    if (d.faces == 4) {
        // This shape has a single id, so it is all or nothing: one differing node gives 0.
        for (std::int32_t j = 1; j < d.nodes; ++j)
            if (c[j] != c[0]) return 0;
        return 1;
    }
    if (d.faces == 6) {
        // Each test compares the four edges of one direction, using the eight corner nodes only.
        // With nodes 0 to 3 in cluster 1 and 4 to 7 in cluster 2, first and second hold and third
        // does not, which gives code 4.
        const bool first = c[0] == c[1] && c[3] == c[2] && c[4] == c[5] && c[7] == c[6];
        const bool second = c[0] == c[3] && c[1] == c[2] && c[4] == c[7] && c[5] == c[6];
        const bool third = c[0] == c[4] && c[1] == c[5] && c[2] == c[6] && c[3] == c[7];
        static constexpr std::int32_t kCode[2][2][2] = {{{0, 3}, {2, 5}}, {{1, 6}, {4, 7}}};
        return kCode[first][second][third];
    }
    // plane asks that each triangle (0, 1, 4 and 3, 2, 5) lies in one cluster; thickness asks the
    // same of the three edges joining the triangles.
    const bool plane = c[0] == c[1] && c[1] == c[4] && c[2] == c[3] && c[3] == c[5];
    const bool thickness = c[0] == c[3] && c[1] == c[2] && c[4] == c[5];
    return (plane ? 1 : 0) + (thickness ? 2 : 0);
}

// Splits the flagged nodes into clusters and returns how many have at least two nodes, or a
// negated message number. cluster receives 1 to that count, and 0 for nodes outside. Two nodes end
// up together when a chain of steps shorter than dist_max joins them: with dist_max = 2, nodes at
// x = 0, 1.5 and 3 form one cluster although its ends are 3 apart.
std::int32_t sms_cluster_form(std::span<const double> coord, std::span<const std::int32_t> flag,
                              double dist_max, std::span<std::int32_t> cluster) {
    const auto nodes = static_cast<std::int32_t>(flag.size());
    std::fill(cluster.begin(), cluster.end(), 0);
    std::vector<std::int32_t> list;
    for (std::int32_t n = 0; n < nodes; ++n)
        if (flag[static_cast<std::size_t>(n)] != 0) list.push_back(n);
    const auto count = static_cast<std::int32_t>(list.size());
    std::int32_t formed = 0;
    // No distance means no search: all flagged nodes form one cluster. An empty selection gives 0
    // clusters here, whereas below it is an error.
    if (dist_max == 0.0) {
        for (const std::int32_t n : list)
            cluster[static_cast<std::size_t>(n)] = 1;
        formed = count > 0 ? 1 : 0;
    } else {
        if (count == 0) return -kMsgNoNodes;
        double lo[3], hi[3];
        for (int j = 0; j < 3; ++j)
            lo[j] = hi[j] = coord[3 * std::size_t(list[0]) + j];
        for (const std::int32_t n : list)
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], coord[3 * std::size_t(n) + j]);
                hi[j] = std::max(hi[j], coord[3 * std::size_t(n) + j]);
            }
        const double len[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        // Cell size of the search grid: the edge of a cube holding one node on average, but at
        // least dist_max. Cells no narrower than dist_max are what lets the search look only at a
        // node's own cell and its direct neighbours.
        const double h = std::max(std::cbrt(len[0] * len[1] * len[2] / count), dist_max);
        std::int64_t cells[3];
        for (int j = 0; j < 3; ++j) {
            // Rounding down keeps the real cell width at or above h: a length of 10 with h = 3
            // gives 3 cells of 3.33. Flat directions get one cell.
            const double r = std::trunc(len[j] / h);
            cells[j] = r < 2.0 ? 1 : static_cast<std::int64_t>(std::min(r, 1.0e9));
        }
        // A flat or thin node cloud can ask for far more cells than nodes. Lowering the largest
        // counts only widens cells, so the neighbour rule still holds: 4 x 4 x 1 cells for 10
        // nodes become 3 x 3 x 1. It ends at 1 x 1 x 1 at the latest, as count is at least 1.
        while (cells[0] * cells[1] * cells[2] > count) {
            const std::int64_t top = std::max({cells[0], cells[1], cells[2]});
            for (auto& c : cells)
                if (c == top) --c;
        }
        const auto axis = [&](std::int32_t n, int j) -> std::int64_t {
            if (!(len[j] > 0.0)) return 0;
            const double x = coord[3 * std::size_t(n) + j];
            const auto i = static_cast<std::int64_t>(std::trunc((x - lo[j]) * cells[j] / len[j]));
            // A node on the upper bound would get index cells[j], one past the last cell, so it is
            // pulled back.
            return std::clamp<std::int64_t>(i, 0, cells[j] - 1);
        };
        const std::int64_t total = cells[0] * cells[1] * cells[2];
        // Counting sort by cell, higher node numbers first within a cell.
        std::vector<std::int32_t> cell_of(static_cast<std::size_t>(nodes), 0);
        // Counts go in one place higher, so that after the running sum cell c occupies
        // sorted[start[c]] up to, but not including, sorted[start[c + 1]].
        std::vector<std::int32_t> start(static_cast<std::size_t>(total) + 1, 0);
        for (const std::int32_t n : list) {
            const std::int64_t c = axis(n, 0) + cells[0] * (axis(n, 1) + cells[1] * axis(n, 2));
            cell_of[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(c);
            ++start[static_cast<std::size_t>(c) + 1];
        }
        for (std::int64_t c = 0; c < total; ++c)
            start[static_cast<std::size_t>(c) + 1] += start[static_cast<std::size_t>(c)];
        std::vector<std::int32_t> sorted(list.size());
        // A separate write position per cell, because start is still needed unchanged by the
        // search.
        std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            sorted[static_cast<std::size_t>(
                fill[static_cast<std::size_t>(cell_of[static_cast<std::size_t>(*it)])]++)] = *it;

        std::vector<std::int32_t> front, next;
        front.reserve(kFrontLimit);
        next.reserve(kFrontLimit);
        const double limit2 = dist_max * dist_max;
        std::size_t lowest = 0; // position in list of the lowest node that may lack a cluster
        // The first seed is the highest node number in the first occupied cell; later seeds are
        // the lowest nodes left. This choice fixes the cluster numbering, not which nodes belong
        // together.
        std::int32_t seed = sorted[0];
        while (true) {
            ++formed;
            cluster[static_cast<std::size_t>(seed)] = formed;
            front.assign(1, seed);
            while (!front.empty()) {
                next.clear();
                for (const std::int32_t a : front) {
                    const double* xa = &coord[3 * std::size_t(a)];
                    const std::int64_t ia[3] = {axis(a, 0), axis(a, 1), axis(a, 2)};
                    for (std::int64_t z = std::max<std::int64_t>(ia[2] - 1, 0);
                         z <= std::min(ia[2] + 1, cells[2] - 1); ++z)
                        for (std::int64_t y = std::max<std::int64_t>(ia[1] - 1, 0);
                             y <= std::min(ia[1] + 1, cells[1] - 1); ++y)
                            for (std::int64_t x = std::max<std::int64_t>(ia[0] - 1, 0);
                                 x <= std::min(ia[0] + 1, cells[0] - 1); ++x) {
                                const auto c =
                                    static_cast<std::size_t>(x + cells[0] * (y + cells[1] * z));
                                for (std::int32_t j = start[c]; j < start[c + 1]; ++j) {
                                    const std::int32_t b = sorted[static_cast<std::size_t>(j)];
                                    // Cluster 0 means not yet reached. This test is what makes the
                                    // growth end, since each node can enter a front only once.
                                    if (b == a || cluster[static_cast<std::size_t>(b)] != 0)
                                        continue;
                                    const double* xb = &coord[3 * std::size_t(b)];
                                    const double d2 = (xa[0] - xb[0]) * (xa[0] - xb[0]) +
                                                      (xa[1] - xb[1]) * (xa[1] - xb[1]) +
                                                      (xa[2] - xb[2]) * (xa[2] - xb[2]);
                                    // Strictly less: nodes exactly dist_max apart are not joined.
                                    // The negated form also rejects a distance that is not a
                                    // number.
                                    if (!(d2 < limit2)) continue;
                                    if (next.size() >= static_cast<std::size_t>(kFrontLimit))
                                        return -kMsgFrontTooLarge;
                                    // Taken at once, so that a node reached from two front
                                    // nodes joins the next front only once.
                                    cluster[static_cast<std::size_t>(b)] = formed;
                                    next.push_back(b);
                                }
                            }
                }
                front.swap(next);
            }
            // lowest never moves back, because a node keeps its cluster once it has one; all
            // restarts together pass through the list once.
            while (lowest < list.size() && cluster[static_cast<std::size_t>(list[lowest])] != 0)
                ++lowest;
            if (lowest == list.size()) break;
            seed = list[lowest];
        }
    }
    // Clusters of one node are dropped; the rest keep their order.
    std::vector<std::int32_t> size(static_cast<std::size_t>(formed) + 1, 0);
    for (const std::int32_t n : list)
        ++size[static_cast<std::size_t>(cluster[std::size_t(n)])];
    std::vector<std::int32_t> renumber(size.size(), 0);
    std::int32_t kept = 0;
    // Sizes 3, 1, 2 give new numbers 1, 0, 2 and a result of 2; the single node returns to 0,
    // meaning no cluster.
    for (std::int32_t c = 1; c <= formed; ++c)
        if (size[static_cast<std::size_t>(c)] >= 2) renumber[static_cast<std::size_t>(c)] = ++kept;
    for (const std::int32_t n : list)
        cluster[std::size_t(n)] = renumber[static_cast<std::size_t>(cluster[std::size_t(n)])];
    return kept;
}

// Builds the cluster arrays in two passes: the first forms all clusters to learn the counts, then
// room is made, and the second fills the arrays. Cluster numbers run on across commands, while
// sms_cluster_form counts from 1 for each command.
void sms_cluster_input() {
    sms_cluster_count = 0;
    const std::int32_t commands = cmd::count(kClusterKeyword);
    if (commands <= 0) return;
    const std::int32_t nodes = node_total;
    const auto size = static_cast<std::size_t>(std::max(nodes, 0));
    db_room_at_least(ip_sms_cluster_sf, commands);
    std::span<const double> coord(ptr(ip_node_coord), 3 * size);

    // Counting pass: every command's clusters, with the errors of the selection and growth.
    std::vector<std::vector<std::int32_t>> clusters(static_cast<std::size_t>(commands));
    std::vector<std::int32_t> kept(static_cast<std::size_t>(commands), 0);
    std::vector<std::int32_t> flag(size, 0);
    std::int64_t members = 0;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const ClusterCommand c = cluster_command(k);
        at(ip_sms_cluster_sf, k) = c.sf;
        cluster_node_flags(c, k, flag);
        auto& cl = clusters[static_cast<std::size_t>(k - 1)];
        cl.assign(size, 0);
        const std::int32_t r = sms_cluster_form(coord, flag, c.dist_max, cl);
        if (r == -kMsgNoNodes) msg_error(kClusterKeyword, k, 1, 2, kMsgNoNodes, 1);
        if (r == -kMsgFrontTooLarge) msg_error(kClusterKeyword, k, 0, 0, kMsgFrontTooLarge, 1);
        if (r < 0) return;
        kept[static_cast<std::size_t>(k - 1)] = r;
        sms_cluster_count += r;
        for (const std::int32_t x : cl)
            members += x != 0 ? 1 : 0;
    }

    // One entry more than clusters, so that the last cluster also has an end.
    db_room_at_least(ip_sms_cluster_ptr, std::int64_t{sms_cluster_count} + 1);
    db_room_at_least(ip_sms_cluster_data, kRecordWords * sms_cluster_count);
    db_room_at_least(ip_sms_cluster_node, members);
    db_room_at_least(ip_sms_cluster_n2c, nodes);

    // Filling pass.
    constexpr std::string_view kTitle = "[ SMS CLUSTER ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    std::int32_t* ptr_c = ptr(ip_sms_cluster_ptr);
    std::int32_t* list = ptr(ip_sms_cluster_node);
    std::int32_t* n2c = ptr(ip_sms_cluster_n2c);
    // c0 is the number of clusters of the earlier commands; next is the next free place in the
    // node list, counted from 1.
    std::int32_t c0 = 0;
    std::int32_t next = 1;
    ptr_c[0] = 1;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const ClusterCommand c = cluster_command(k);
        const auto& cl = clusters[static_cast<std::size_t>(k - 1)];
        const std::int32_t m = kept[static_cast<std::size_t>(k - 1)];
        for (std::int32_t j = 1; j <= m; ++j) {
            for (std::int32_t n = nodes; n >= 1; --n) {
                if (cl[static_cast<std::size_t>(n - 1)] != j) continue;
                // A node may belong to one cluster in the whole model. Forces are changed in place
                // per cluster, so a shared node would be blended twice.
                if (n2c[n - 1] != 0) msg_error(kClusterKeyword, k, 0, 0, kMsgOneCluster, 1);
                n2c[n - 1] = c0 + j;
                list[next++ - 1] = n;
            }
            // End of this cluster and start of the next: clusters of 3 and 2 nodes give the
            // pointers 1, 4, 6.
            ptr_c[c0 + j] = next;
            double* g = ptr(ip_sms_cluster_data) + kRecordWords * (c0 + j - 1);
            std::fill(g, g + kRecordWords, 0.0);
            // The command index is kept as a real in the record; the step converts it back to find
            // the factor.
            g[0] = k;
            g[1] = c.sf_rot;
            g[2] = c.inertia;
        }
        echo_command(k, c, m);
        // c0 must still be the count before this command here, hence it grows only afterwards.
        elements_mark({c0, c0 + m}, k);
        c0 += m;
    }
    sms_cluster_element_factors();
}

// Copies the command's factor into each marked direction of the elements; directions with id 0
// keep the value they have. It depends only on the ids and factors, so it can be repeated, and
// sms_cluster_step does so before each force pass.
void sms_cluster_element_factors() {
    if (room(ip_sms_cluster_sf) < 1) return;
    const double* sf = ptr(ip_sms_cluster_sf);
    const std::int64_t commands = room(ip_sms_cluster_sf);
    for (const SolidFamily& d : kSolidFamilies) {
        const std::int32_t count = element_count(d.code);
        if (count <= 0 || room(d.arrays.cluster_id) < std::int64_t{count} * d.cluster_ids ||
            room(d.arrays.size_sf) < std::int64_t{count} * d.size_factors)
            continue;
        const std::int32_t* id = ptr(d.arrays.cluster_id);
        double* slot = ptr(d.arrays.size_sf);
        // The contact reads the smallest direction factor of a hexahedron as its second
        // factor, where the element records of selective mass scaling exist.
        float* rms = d.faces == 6 && room(d.arrays.sms) >= 3 * std::int64_t{count}
                         ? ptr(d.arrays.sms)
                         : nullptr;
        for (std::int64_t e = 0; e < count; ++e) {
            const std::int32_t* ie = id + e * d.cluster_ids;
            double* se = slot + e * d.size_factors;
            for (std::int32_t j = 0; j < d.cluster_ids; ++j)
                if (ie[j] > 0 && ie[j] <= commands) se[j] = sf[ie[j] - 1];
            // Taken after the loop, so that the minimum sees the factors just written. The record
            // has three words per element.
            if (rms) rms[3 * e + 1] = static_cast<float>(std::min({se[0], se[1], se[2]}));
        }
    }
}

// Mass, centre and inverse inertia of the nodes at list places first to last, both counted from 1
// and included. Entries below 1 are nodes taken out and are skipped. The inverse comes back
// already divided by sf_rot.
void sms_cluster_mass_properties(const std::int32_t* list, std::int64_t first, std::int64_t last,
                                 const double* mass, const double* coord, double sf_rot,
                                 double* inverse, double& total, double* centre,
                                 std::int32_t inertia_flag) {
    double m = 0.0, s[3] = {0.0, 0.0, 0.0}, q[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (std::int64_t j = first; j <= last; ++j) {
        const std::int32_t n = list[j - 1];
        if (n < 1) continue;
        const double w = mass[n - 1];
        const double* x = coord + 3 * std::int64_t{n - 1};
        m += w;
        for (int d = 0; d < 3; ++d)
            s[d] += w * x[d];
        // Second moments about the origin, gathered in the same loop as the mass; they are moved
        // to the centre below, once it is known.
        q[0] += w * x[0] * x[0];
        q[1] += w * x[1] * x[1];
        q[2] += w * x[2] * x[2];
        q[3] += w * x[0] * x[1];
        q[4] += w * x[0] * x[2];
        q[5] += w * x[1] * x[2];
    }
    total = m;
    std::fill(inverse, inverse + 9, 0.0);
    // Without mass there is no centre to divide out; zeros come back and the step passes the
    // cluster over.
    if (m == 0.0) {
        centre[0] = centre[1] = centre[2] = 0.0;
        return;
    }
    for (int d = 0; d < 3; ++d)
        centre[d] = s[d] / m;
    const double* c = centre;
    // Parallel-axis shift. Two unit masses at x = 1 and 3 have m = 2, centre 2 and q[0] = 10, so
    // iyy = izz = 10 - 2 * 4 = 2 and ixx = 0.
    const double ixx = q[1] + q[2] - m * (c[1] * c[1] + c[2] * c[2]);
    const double iyy = q[0] + q[2] - m * (c[0] * c[0] + c[2] * c[2]);
    const double izz = q[0] + q[1] - m * (c[0] * c[0] + c[1] * c[1]);
    const double ixy = -q[3] + m * c[0] * c[1];
    const double ixz = -q[4] + m * c[0] * c[2];
    const double iyz = -q[5] + m * c[1] * c[2];
    const double imax = std::max({ixx, iyy, izz});
    // All nodes at one point: the inverse stays 0 and the cluster gets no angular acceleration.
    if (imax == 0.0) return;
    double a[9];
    // With the flag, the inertia is that of a sphere with the largest moment, which does not
    // change under rotation; this is why the step may keep it.
    if (inertia_flag != 0) {
        a[0] = a[4] = a[8] = imax;
        a[1] = a[2] = a[3] = a[5] = a[6] = a[7] = 0.0;
    } else {
        // The 1 percent share of the largest moment keeps the matrix invertible for nodes on a
        // line: the moments 0, 2, 2 become 0.02, 2, 2.
        a[0] = 0.99 * ixx + 0.01 * imax;
        a[4] = 0.99 * iyy + 0.01 * imax;
        a[8] = 0.99 * izz + 0.01 * imax;
        a[1] = a[3] = ixy;
        a[2] = a[6] = ixz;
        a[5] = a[7] = iyz;
    }
    for (double& v : a)
        v *= sf_rot;
    double det = 0.0;
    mat3_inverse(a, inverse, det);
}

// Pass 1 changes only the added mass of merged nodes; any other pass replaces the nodal forces of
// the clusters in place. force holds three values per node, mass one.
void sms_cluster_step(double* force, const double* mass, std::int32_t pass) {
    if (sms_cluster_count <= 0) return;
    const std::int32_t nodes = node_total;
    const std::int32_t* ptr_c = ptr(ip_sms_cluster_ptr);
    std::int32_t* list = ptr(ip_sms_cluster_node);
    const double* sf = ptr(ip_sms_cluster_sf);
    const std::int32_t* merge = room(ip_node_merge) >= nodes ? ptr(ip_node_merge) : nullptr;
    if (pass == 1) {
        if (!merge || room(ip_node_addmass) < nodes) return;
        const double* m0 = ptr(ip_node_mass);
        double* added = ptr(ip_node_addmass);
        for (std::int32_t c = 0; c < sms_cluster_count; ++c) {
            const double s =
                sf[static_cast<std::int64_t>(at(ip_sms_cluster_data, kRecordWords * c + 1)) - 1];
            for (std::int32_t j = ptr_c[c]; j < ptr_c[c + 1]; ++j) {
                // A force pass may have negated the entry; merged nodes are among those, so the
                // sign has to be dropped here.
                const std::int32_t n = std::abs(list[j - 1]) - 1;
                // With m0 = 2, added = 1 and s = 4 the new added mass is 12. The old value goes
                // into the new one, so a repeat without fresh added mass would scale it again.
                if (merge[n] != 0) added[n] = (m0[n] + added[n]) * s;
            }
        }
        return;
    }
    sms_cluster_element_factors();
    const std::int32_t* rigid = room(ip_node_rigid) >= nodes ? ptr(ip_node_rigid) : nullptr;
    const double* coord = ptr(ip_node_coord);
    const double* velo = ptr(ip_node_velo);
    double* data = ptr(ip_sms_cluster_data);
    for (std::int32_t c = 0; c < sms_cluster_count; ++c) {
        double* g = data + kRecordWords * c;
        const double s = sf[static_cast<std::int64_t>(g[0]) - 1];
        const double sf_rot = g[1];
        const auto inertia = static_cast<std::int32_t>(g[2]);
        const std::int32_t p1 = ptr_c[c], p2 = ptr_c[c + 1] - 1;
        if (rigid || merge)
            for (std::int32_t j = p1; j <= p2; ++j) {
                // Rigid and merged nodes are taken out by negating their list entry, which keeps
                // the node number and the pointers intact. The mark is lasting: nothing here turns
                // an entry positive again.
                const std::int32_t n = list[j - 1];
                if (n > 0 && ((rigid && rigid[n - 1] != 0) || (merge && merge[n - 1] != 0)))
                    list[j - 1] = -n;
            }
        double inv[9], total = 0.0, xc[3];
        // A flagged cluster reuses the mass and inverse inertia of its first evaluation with mass;
        // only the centre is worked out anew, since the nodes move. A kept mass of 0 means not
        // evaluated yet.
        if (inertia != 0 && g[3] != 0.0) {
            total = g[3];
            std::fill(inv, inv + 9, 0.0);
            inv[0] = inv[4] = inv[8] = g[4];
            double m = 0.0, s3[3] = {0.0, 0.0, 0.0};
            for (std::int32_t j = p1; j <= p2; ++j) {
                const std::int32_t n = list[j - 1];
                if (n < 1) continue;
                m += mass[n - 1];
                for (int d = 0; d < 3; ++d)
                    s3[d] += mass[n - 1] * coord[3 * std::int64_t{n - 1} + d];
            }
            for (int d = 0; d < 3; ++d)
                xc[d] = m != 0.0 ? s3[d] / m : 0.0;
        } else {
            sms_cluster_mass_properties(list, p1, p2, mass, coord, sf_rot, inv, total, xc, inertia);
            if (inertia != 0) {
                g[3] = total;
                // One number is enough, because the flagged inertia has three equal diagonal terms
                // and no others.
                g[4] = inv[0];
            }
        }
        // Leaves the forces as they are and avoids dividing by zero.
        if (total == 0.0) continue;
        double p[3] = {0.0, 0.0, 0.0}, ft[3] = {0.0, 0.0, 0.0}, tm[3] = {0.0, 0.0, 0.0};
        for (std::int32_t j = p1; j <= p2; ++j) {
            const std::int32_t n = list[j - 1];
            if (n < 1) continue;
            const std::int64_t b = 3 * std::int64_t{n - 1};
            const double* f = force + b;
            const double r[3] = {coord[b] - xc[0], coord[b + 1] - xc[1], coord[b + 2] - xc[2]};
            for (int d = 0; d < 3; ++d) {
                p[d] += mass[n - 1] * velo[b + d];
                ft[d] += f[d];
            }
            // Moment of the nodal forces about the cluster centre, r x f.
            tm[0] += r[1] * f[2] - r[2] * f[1];
            tm[1] += r[2] * f[0] - r[0] * f[2];
            tm[2] += r[0] * f[1] - r[1] * f[0];
        }
        // Cluster velocity, momentum over mass, kept in the record; the force change below does
        // not use it.
        for (int d = 0; d < 3; ++d)
            g[5 + d] = p[d] / total;
        double alpha[3], ac[3];
        for (int d = 0; d < 3; ++d) {
            // Reads the inverse by columns, which gives the same as by rows because the matrix is
            // symmetric.
            alpha[d] = inv[d] * tm[0] + inv[3 + d] * tm[1] + inv[6 + d] * tm[2];
            ac[d] = ft[d] / total;
        }
        // keep is the share of its own force a node retains; the rest is replaced by the rigid
        // motion's share. For s = 3 they are 0.25 and 0.75. Two unit masses with forces 8 and 0
        // along their joining line have ac = 4 and end with 5 and 3: the sum stays 8, while their
        // relative acceleration falls from 8 to 2, a factor 1 + s.
        const double keep = 1.0 / (1.0 + s), rigid_share = 1.0 - keep;
        for (std::int32_t j = p1; j <= p2; ++j) {
            const std::int32_t n = list[j - 1];
            if (n < 1) continue;
            const std::int64_t b = 3 * std::int64_t{n - 1};
            const double r[3] = {coord[b] - xc[0], coord[b + 1] - xc[1], coord[b + 2] - xc[2]};
            // Rigid-body acceleration at the node: that of the centre plus alpha x r.
            const double a[3] = {ac[0] + alpha[1] * r[2] - alpha[2] * r[1],
                                 ac[1] + alpha[2] * r[0] - alpha[0] * r[2],
                                 ac[2] + alpha[0] * r[1] - alpha[1] * r[0]};
            const double m = mass[n - 1] * rigid_share;
            for (int d = 0; d < 3; ++d)
                force[b + d] = force[b + d] * keep + m * a[d];
        }
    }
}

// The cluster part of the answer is valid only after sms_cluster_input has run; the other two
// counts come straight from the commands.
bool sms_variants_present() {
    return sms_cluster_count > 0 || cmd::count(131) > 0 || cmd::count(164) > 0;
}

// Clears the count alone, which is enough to make sms_cluster_step return at once; the arrays are
// left as they are.
void sms_variants_reset() {
    sms_cluster_count = 0;
}

} // namespace tervane
