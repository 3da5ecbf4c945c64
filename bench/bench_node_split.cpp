// Node splitting on a block of 40 x 40 x 40 linear hexahedra whose nodes are all separated into
// element-private copies (512,000 copy nodes), no group pending: the per-cycle step (damage
// accumulation, piece recount, the copies of each piece moving as one node) and the copy
// normals, against the accelerations and nodal update on the same nodes. Counters per copy row
// and per node.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "fracture/split_run.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "solver/nodal_update.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

// With 40 elements a side there are 64,000 elements, and eight private nodes for each give 512,000
// nodes.
constexpr std::int32_t kSide = 40;
constexpr std::int32_t kElements = kSide * kSide * kSide;
constexpr std::int32_t kNodes = 8 * kElements;
// Number of copies that belong to a group, set at the end of set_up and used as the divisor of the
// per-row counters. It comes to 511,992, eight below kNodes, because the block's corner points
// have a single copy and form no group.
std::int32_t rows_in_use = 0;

// Builds the model once per process, so any of the three benchmarks can run first or alone. Later
// calls return at once and find the arrays as the preceding benchmark left them, not in their
// starting state.
void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    timers_init_(timer_values);
    part_total = material_total = 1;
    db_resize(ip_part_matid, 0, 1);
    at(ip_part_matid, 1) = 1;
    db_resize(ip_mat_type, 0, 1);
    at(ip_mat_type, 1) = 3;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    db_resize(ip_part_rdata, 0, kPartRealWords);
    element_counts = ElementCountTable{};
    // Element type numbers count from 1 while this table is indexed from 0.
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    db_resize(hex.fail, 0, kElements);
    db_resize(hex.pid, 0, kElements);
    db_resize(hex.node, 0, 8 * std::int64_t{kElements});
    node_total = kNodes;
    for (auto a : {ip_node_coord, ip_node_old_coord, ip_node_disp, ip_node_velo, ip_node_acc,
                   ip_node_force, ip_node_eforce, ip_node_norm})
        db_resize(a, 0, 3 * std::int64_t{kNodes});
    for (auto a : {ip_node_mass, ip_node_addmass, ip_node_addstat, ip_node_vabs})
        db_resize(a, 0, kNodes);
    for (auto a : {ip_node_bc, ip_node_free, ip_node_ext, ip_split_n2m})
        db_resize(a, 0, kNodes);

    // Copies of grid point (i, j, k) from the elements around it, element order; corner c of
    // element (a, b, d) sits at (a + dx, b + dy, d + dz).
    constexpr std::int32_t dx[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dy[8] = {0, 0, 1, 1, 0, 0, 1, 1},
                           dz[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const std::int32_t points = (kSide + 1) * (kSide + 1) * (kSide + 1);
    // Copies found at each grid point, indexed from 0 with x running fastest.
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(points));
    std::int32_t e = 0;
    for (std::int32_t d = 0; d < kSide; ++d)
        for (std::int32_t b = 0; b < kSide; ++b)
            for (std::int32_t a = 0; a < kSide; ++a) {
                ++e;
                at(hex.pid, e) = 1;
                for (std::int32_t c = 0; c < 8; ++c) {
                    const std::int32_t x = a + dx[c], y = b + dy[c], z = d + dz[c];
                    // Nodes are numbered element by element, so no two elements share one. Element
                    // 2, corner 0 gives node 9, and its coordinates take entries 25 to 27.
                    const std::int32_t n = 8 * (e - 1) + c + 1;
                    at(hex.node, n) = n;
                    at(ip_node_coord, 3 * n - 2) = x, at(ip_node_coord, 3 * n - 1) = y,
                                       at(ip_node_coord, 3 * n) = z;
                    at(ip_node_mass, n) = 1.0;
                    at(ip_node_force, 3 * n - 2) = 1.0;
                    at(ip_node_norm, 3 * n) = 1.0;
                    at(ip_split_n2m, n) = n;
                    const bool surface = x == 0 || y == 0 || z == 0 || x == kSide ||
                                         y == kSide || z == kSide;
                    at(ip_node_ext, n) = surface ? 1 : 0;
                    // Copies of one point meet here through their equal integer coordinates. Node
                    // 2 (element 1, corner 1) and node 9 (element 2, corner 0) both lie at (1, 0,
                    // 0) and land in entry 1.
                    members[static_cast<std::size_t>(x + (kSide + 1) * (y + (kSide + 1) * z))]
                        .push_back(n);
                }
            }
    std::int32_t groups = 0;
    // A point with one copy has nothing to be separated from. Of the 68,921 grid points only the 8
    // block corners drop out, leaving 68,913 groups.
    for (const auto& m : members) groups += m.size() > 1 ? 1 : 0;
    // One entry more than there are groups, so that the last group also has an end.
    db_resize(ip_split_ptr, 0, groups + 1);
    db_resize(ip_split_list, 0, 12 * std::int64_t{kNodes});
    db_resize(ip_split_idata, 0, 10 * std::int64_t{groups});
    db_resize(ip_split_rdata, 0, 15 * std::int64_t{groups});
    db_resize(ip_split_n2g, 0, 2 * std::int64_t{kNodes});
    db_resize(ip_split_dmg, 0, 2 * std::int64_t{kNodes});
    db_resize(ip_split_ndmg, 0, kNodes);
    db_resize(ip_split_ct_dmg, 0, kNodes);
    std::int32_t g = 0, r = 1;
    at(ip_split_ptr, 1) = 1;
    for (const auto& m : members) {
        // Must skip the same points as the count above, or the group number would run past the
        // arrays sized from it.
        if (m.size() < 2) continue;
        ++g;
        for (const std::int32_t n : m) {
            // Offset of the 12-word row r: 0 for row 1, 12 for row 2. The split_copy constants
            // select the word within it.
            const std::int64_t w = 12 * std::int64_t{r - 1};
            at(ip_split_list, w + split_copy::kNode) = n;
            at(ip_split_list, w + split_copy::kPiece) = 1;
            // Inverts the node numbering: node 9 gives element 2, and its damage point below
            // becomes 1; node 8 gives element 1 and point 8.
            at(ip_split_list, w + split_copy::kElement) = (n - 1) / 8 + 1;
            at(ip_split_list, w + split_copy::kElementType) = kHexLinear;
            at(ip_split_list, w + split_copy::kDamagePoint) = (n - 1) % 8 + 1;
            // Way back from a node to its row and group, held as a pair at 2n-1 and 2n.
            at(ip_split_n2g, 2 * std::int64_t{n} - 1) = r;
            at(ip_split_n2g, 2 * std::int64_t{n}) = g;
            ++r;
        }
        // Start of the next group and so the end of this one: group g owns rows ptr(g) to ptr(g+1)
        // - 1.
        at(ip_split_ptr, g + 1) = r;
        // One piece per group, in agreement with the piece number 1 given to all its rows.
        at(ip_split_idata, 10 * std::int64_t{g - 1} + split_group::kPieces) = 1;
        at(ip_split_idata, 10 * std::int64_t{g - 1} + split_group::kKind) = 2;
        at(ip_split_rdata, 15 * std::int64_t{g - 1} + split_group::kSplitIncrement) = 1.0;
    }
    // r already points one past the last row written.
    rows_in_use = r - 1;
    split_group_count = groups;
    node_split_switch = 1;
    auto& td = time_data;
    td[kEndTime] = 1.0e20;
    td[kCurrentTime] = 1.0e-6;
    td[kPreviousStep] = td[kTimeStep] = 1.0e-9;
}

// The reference: the same nodes without node splitting (the accelerations would run the split
// step themselves).
void BM_nodal_update_copies(benchmark::State& state) {
    set_up();
    // Read after set_up, which fills the count on its first call. Zero during the loop keeps the
    // split step out of the accelerations.
    const std::int32_t groups = split_group_count;
    split_group_count = 0;
    for (auto _ : state) {
        accelerations();
        time_integration_step();
    }
    // The split benchmarks need the count back, since set_up will not build it again.
    split_group_count = groups;
    // The two flags turn the count into time per node per iteration: 5.12 ms for 512,000 nodes
    // reads as 10 ns.
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_nodal_update_copies)->Unit(benchmark::kMicrosecond);

void BM_node_split_step(benchmark::State& state) {
    set_up();
    for (auto _ : state) node_split_step(1);
    // Divides by the grouped rows and not by kNodes, as the eight ungrouped corner nodes have no
    // row.
    state.counters["ns/row"] = benchmark::Counter(
        rows_in_use, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_node_split_step)->Unit(benchmark::kMicrosecond);

void BM_split_copy_normals(benchmark::State& state) {
    set_up();
    for (auto _ : state) split_copy_normals();
    state.counters["ns/row"] = benchmark::Counter(
        rows_in_use, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_split_copy_normals)->Unit(benchmark::kMicrosecond);

} // namespace
