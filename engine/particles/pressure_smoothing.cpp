/*
 * Turns element stresses into smoothed nodal pressures and writes them back as element history.
 * node_pressure_smoothing() drives it: each call adds corner traces and counts to the nodal
 * accumulator, and when the countdown is at zero it also averages them, interpolates the result to
 * the integration points and clears the accumulator. The same buffer holds sums first and
 * pressures later, so accumulate, average, distribute and clear must run in that order.
 * Interpolation weights are tabulated once per family, while the part roles that decide who gives
 * and who takes are worked out anew on each pass.
 */
#include "particles/pressure_smoothing.hpp"

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tervane {

std::int32_t pressure_smoothing_countdown = 0;

void pressure_smoothing_reset() {
    pressure_smoothing_countdown = 0;
}

namespace {

constexpr std::int32_t kMetal = 3;
constexpr std::int32_t kType50 = 50;
// The weight tables have a fixed size, so a family in kTaking may have at most this many points.
constexpr std::int32_t kMaxPoints = 64;
constexpr std::int32_t kMaxCorners = 8;

// The families that take part, in the order they are processed.
constexpr std::int32_t kTaking[] = {kHexLinear,   kHexQuadratic,   kHexCubic,
                                    kPrismLinear, kPrismQuadratic, kPrismCubic};

bool taking(std::int32_t family) {
    return std::find(std::begin(kTaking), std::end(kTaking), family) != std::end(kTaking);
}

// The receiving history variable of a material type; 0 for one that neither gives nor takes.
std::int32_t receiving_variable(std::int32_t material_type) {
    if (material_type == kMetal) return 31;
    if (material_type == kType50) return 25;
    return 0;
}

// The linear pentahedron's first points lie nearest the corners 1, 5, 2 below and 4, 6, 3
// above (its volume coordinate c belongs to nodes 1, 4, a to 5, 6, b to 2, 3), so corner j takes
// the point nearest it rather than point j; the other families number their first points as
// their corners.
constexpr std::int32_t kPrismLinearCornerPoint[6] = {1, 3, 6, 4, 2, 5};

// Point q's weights start at 8 (q - 1) for every family; the pentahedra fill six of them and leave
// the last two at zero.
struct WeightTable {
    std::array<double, kMaxPoints * kMaxCorners> w{};
};

// Corner weights of every point: the hexahedra trilinear in (xi, eta, zeta) (the linear one the
// plain mean), the pentahedra one volume coordinate times the level factor of the corner's
// triangle.
WeightTable make_weights(std::int32_t family) {
    // The weights of a point sum to 1, so a uniform nodal pressure comes back unchanged at every
    // point.
    WeightTable t;
    const std::int32_t points = element_point_count(family);
    constexpr int kSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Which volume coordinate belongs to each pentahedron corner, and its level (-1 below).
    constexpr int kPrismLinearCoord[6] = {2, 1, 1, 2, 0, 0};
    constexpr int kPrismHigherCoord[6] = {0, 1, 1, 0, 2, 2};
    constexpr int kPrismLevel[6] = {-1, -1, 1, 1, -1, 1};
    for (std::int32_t q = 1; q <= points; ++q) {
        double* w = t.w.data() + static_cast<std::size_t>(q - 1) * kMaxCorners;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        ip_natural_coord(family, q, s);
        if (family == kHexLinear) {
            std::fill_n(w, 8, 0.125);
        } else if (family == kHexQuadratic || family == kHexCubic) {
            // At natural coordinates (0.5, 0.5, 0.5), corner 7 gets 1.5^3 / 8 = 0.421875 and
            // corner 1 gets 0.5^3 / 8 = 0.015625.
            for (int j = 0; j < 8; ++j)
                w[j] = (1.0 + kSign[j][0] * s[0]) * (1.0 + kSign[j][1] * s[1]) *
                       (1.0 + kSign[j][2] * s[2]) / 8.0;
        } else {
            const int* coord = family == kPrismLinear ? kPrismLinearCoord : kPrismHigherCoord;
            double c[3] = {s[0], s[1], s[2]};
            // The linear pentahedron's shapes take c as 1 - a - b.
            if (family == kPrismLinear) c[2] = 1.0 - s[0] - s[1];
            // Each volume coordinate serves one lower and one upper corner. In the linear family,
            // a = 0.2, b = 0.3 and level 0 give c = 0.5, so corners 1 and 4 get 0.25, 2 and 3 get
            // 0.15, and 5 and 6 get 0.1.
            for (int j = 0; j < 6; ++j)
                w[j] = c[coord[j]] * (1.0 + kPrismLevel[j] * s[3]) / 2.0;
        }
    }
    return t;
}

const WeightTable& weights(std::int32_t family) {
    // Built on the first call and constant afterwards. Families outside kTaking keep an all-zero
    // table, so asking for one yields zero pressures rather than an error.
    static const std::array<WeightTable, kSolidFamilyCount> tables = [] {
        std::array<WeightTable, kSolidFamilyCount> all{};
        for (std::int32_t f : kTaking)
            all[static_cast<std::size_t>(f - 1)] = make_weights(f);
        return all;
    }();
    return tables[static_cast<std::size_t>(family - 1)];
}

// The roles of every part, refreshed per call; the table only grows.
const PsmoothRole* part_roles(const double* mat_parm) {
    // One table serves both passes, and each call overwrites it. The pointer returned holds until
    // a later call has to grow the table, so callers fetch it afresh. Entry 0 keeps the default
    // role, which neither gives nor takes.
    static std::vector<PsmoothRole> roles;
    const std::int32_t n = part_total;
    if (roles.size() < static_cast<std::size_t>(n) + 1)
        roles.resize(static_cast<std::size_t>(n) + 1);
    for (std::int32_t p = 1; p <= n; ++p)
        roles[static_cast<std::size_t>(p)] = psmooth_part_role(p, mat_parm);
    return roles.data();
}

} // namespace

const double* psmooth_point_weights(std::int32_t family, std::int32_t q) {
    if (!taking(family) || q < 1 || q > element_point_count(family)) return nullptr;
    return weights(family).w.data() + static_cast<std::size_t>(q - 1) * kMaxCorners;
}

// j is not checked and must be a corner number from 1. For the linear pentahedron, corner 3 reads
// point 6.
std::int32_t psmooth_corner_point(std::int32_t family, std::int32_t j) {
    return family == kPrismLinear ? kPrismLinearCornerPoint[j - 1] : j;
}

PsmoothRole psmooth_part_role(std::int32_t part, const double* mat_parm) {
    PsmoothRole r;
    const std::int32_t type = part_mat_type(part);
    const std::int32_t m = part_mat(part);
    r.give = receiving_variable(type);
    r.stride = material_type_entry(material_type_table.history_count, type);
    // The tests run left to right, so a null table or a part without a material never reaches the
    // lookup. The row offset is computed in 64 bits.
    const bool asks =
        mat_parm != nullptr && m >= 1 && mat_parm[std::int64_t{m - 1} * kMatParmWords + 104] != 0.0;
    // A material with fewer history variables than the receiving number takes nothing: variable 31
    // with a stride of 20 would land in the next point's values.
    r.take = asks && r.stride >= r.give ? r.give : 0;
    return r;
}

// On a cache line of its own: with its start on some other offsets within a line, as code
// placed before it grew or shrank, its loop ran a third slower.
[[gnu::aligned(64)]] void psmooth_element_distribute(const double* p, std::int32_t family,
                                                     std::int32_t k_ip, std::int32_t corners,
                                                     double* history, std::int32_t stride,
                                                     std::int32_t k) {
    static_assert(kMaxCorners == 8, "psmooth_interpolate reads 8 weights per point");
    psmooth_interpolate(weights(family).w.data(), p, k_ip, corners, history, stride, k);
}

void psmooth_accumulate(const double* stress, double* psmooth, const std::int32_t* node,
                        std::int32_t k_ip, std::int32_t k_n, std::int32_t family) {
    if (!taking(family)) return;
    const std::int32_t count = element_count(family);
    const std::int32_t corners = solid_descriptor(family).corners;
    const std::int32_t* pid = ptr(solid_family(family).pid) - 1;
    // Giving depends on the material type alone, so no parameters are needed; take is 0 in all
    // these roles, and the distribution has to refresh them.
    const PsmoothRole* roles = part_roles(nullptr);
    for (std::int64_t e = 1; e <= count; ++e) {
        if (roles[pid[e]].give == 0) continue;
        const std::int32_t* en = node + (e - 1) * k_n;
        const double* es = stress + (e - 1) * 6 * std::int64_t{k_ip};
        for (std::int32_t j = 1; j <= corners; ++j) {
            double* p = psmooth + 2 * std::int64_t{en[j - 1] - 1};
            // Values are added to what is already there, so sums and counts build up over elements
            // and cycles alike, and the later division averages over both.
            p[0] += psmooth_corner_trace(es, family, j);
            p[1] += 1.0;
        }
    }
}

void psmooth_nodal_average(double* psmooth, const std::int32_t* n2m, std::int32_t nodes) {
    const auto master = [&](std::int32_t n) -> std::int32_t {
        if (n2m == nullptr) return 0;
        const std::int32_t m = n2m[n - 1];
        // A node that is its own master, or whose entry is out of range, counts as unsplit. The
        // map is followed one step only, not along chains.
        return m > 0 && m != n && m <= nodes ? m : 0;
    };
    if (n2m != nullptr)
        for (std::int32_t n = 1; n <= nodes; ++n)
            if (const std::int32_t m = master(n); m != 0) {
                // Sums and counts are gathered before any division, so every contribution weighs
                // the same: a master with -600 from 2 and a split node with -300 from 1 both end
                // at 900 / 9 = 100.
                psmooth[2 * std::int64_t{m - 1}] += psmooth[2 * std::int64_t{n - 1}];
                psmooth[2 * std::int64_t{m - 1} + 1] += psmooth[2 * std::int64_t{n - 1} + 1];
            }
    for (std::int64_t n = 0; n < nodes; ++n)
        psmooth[2 * n] = psmooth_node_pressure(psmooth[2 * n], psmooth[2 * n + 1]);
    if (n2m != nullptr)
        for (std::int32_t n = 1; n <= nodes; ++n)
            if (const std::int32_t m = master(n); m != 0) {
                psmooth[2 * std::int64_t{n - 1}] = psmooth[2 * std::int64_t{m - 1}];
                psmooth[2 * std::int64_t{n - 1} + 1] = psmooth[2 * std::int64_t{m - 1} + 1];
            }
}

void psmooth_distribute(const double* psmooth, const std::int32_t* node, const double* mat_parm,
                        std::int32_t k_ip, std::int32_t k_n, std::int32_t family) {
    if (!taking(family)) return;
    const std::int32_t count = element_count(family);
    // A pentahedron with more than 6 nodes also loads two non-corner values here, but their
    // weights are zero.
    const std::int32_t corners = std::min(k_n, kMaxCorners);
    const std::int32_t* pid = ptr(solid_family(family).pid) - 1;
    const PsmoothRole* roles = part_roles(mat_parm);
    const SolidFamilyArrays& arrays = solid_family(family);
    // Without a history location for every element the family is left untouched.
    if (room(arrays.lochis) < count) return;
    const std::int64_t* lochis = ptr(arrays.lochis) - 1;
    double* all_history = ptr(arrays.history);
    double p[kMaxCorners];
    for (std::int64_t e = 1; e <= count; ++e) {
        const PsmoothRole& role = roles[pid[e]];
        const std::int32_t k = role.take, stride = role.stride;
        // Locations count from 1, so a smaller value means the element has no history to write to.
        if (k == 0 || lochis[e] < 1) continue;
        double* history = all_history + (lochis[e] - 1);
        const std::int32_t* en = node + (e - 1) * k_n;
        for (std::int32_t j = 0; j < corners; ++j)
            p[j] = psmooth[2 * std::int64_t{en[j] - 1}];
        // With a stride of 40 and variable 31, the second point's pressure lands at offset 40 + 31
        // - 1 = 70.
        psmooth_element_distribute(p, family, k_ip, corners, history, stride, k);
    }
}

void node_pressure_smoothing() {
    const std::int32_t nodes = node_total;
    if (nodes <= 0 || room(ip_node_psmooth) < 2 * std::int64_t{nodes}) return;
    double* ps = ptr(ip_node_psmooth);
    for (std::int32_t f : kTaking)
        if (element_count(f) != 0) {
            const SolidFamilyArrays& a = solid_family(f);
            psmooth_accumulate(ptr(a.stress), ps, ptr(a.node), element_point_count(f),
                               solid_descriptor(f).nodes, f);
        }
    // On cycles in between, the sums stay in the accumulator and wait for the distribution.
    if (pressure_smoothing_countdown != 0) {
        --pressure_smoothing_countdown;
        return;
    }
    // With the decrement at the end, an interval of 3 leaves 2 here, then 1, then 0, so every
    // third call distributes. The interval must be positive, since 0 would leave -1, which only
    // counts further down.
    pressure_smoothing_countdown = pressure_smoothing;
    // The split map is used only if it covers all nodes, because the average looks up every one.
    const bool split = node_split_switch == 1 && room(ip_split_n2m) >= nodes;
    psmooth_nodal_average(ps, split ? ptr(ip_split_n2m) : nullptr, nodes);
    for (std::int32_t f : kTaking)
        if (element_count(f) != 0)
            psmooth_distribute(ps, ptr(solid_family(f).node), ptr(ip_mat_parm),
                               element_point_count(f), solid_descriptor(f).nodes, f);
    // The buffer now holds pressures, which would corrupt the next interval's sums if they stayed.
    std::fill_n(ps, 2 * std::int64_t{nodes}, 0.0);
    --pressure_smoothing_countdown;
}

} // namespace tervane
