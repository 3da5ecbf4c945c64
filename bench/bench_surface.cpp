// The per-cycle surface passes on a structured block of linear hexahedra: face geometry,
// element sizes and nodal normals. Faces are numbered straight from the grid (x faces, then
// y, then z), which is what the face tables of such a block hold up to ordering.

#include "app/engine_reset.hpp"
#include "solver/element_phases.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "elements/element_sizes.hpp"
#include "elements/external_faces.hpp"
#include "elements/node_normals.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

namespace {

using namespace tervane;

// The totals derived from this are stored in 32 bits, so the 3 · (kN + 1) · kN² faces must stay
// below 2³¹. At 100 there are 1,030,301 nodes, 3,030,000 faces and 1,000,000 elements.
constexpr std::int32_t kN = 100; // elements along each edge

// Counted up once by build_block() and used to scale the nodal normal figures: 6 · 100² = 60,000.
std::int64_t external_faces = 0;

// Node numbers count from 1, with i fastest and each index in 0 to kN: (1, 2, 3) gives 1 + 1 + 101
// · (2 + 101 · 3) = 30807.
std::int32_t node_of(std::int32_t i, std::int32_t j, std::int32_t k) {
    return 1 + i + (kN + 1) * (j + (kN + 1) * k);
}

// Fills the global model arrays with the block, once per process; the benches share it, so
// whichever runs first pays for the set-up outside its timed loop. A second build would reset the
// engine and count external_faces twice.
void build_block() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    const std::int32_t m = kN + 1;
    node_total = m * m * m;
    db_resize(ip_node_coord, 0, 3 * std::int64_t{node_total});
    db_resize(ip_node_velo, 0, 3 * std::int64_t{node_total});
    double* x = ptr(ip_node_coord);
    for (std::int32_t k = 0; k < m; ++k)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t i = 0; i < m; ++i) {
                double* p = x + 3 * std::int64_t{node_of(i, j, k) - 1};
                p[0] = 0.01 * i, p[1] = 0.01 * j, p[2] = 0.01 * k;
            }
    const std::int64_t per_dir = std::int64_t{m} * kN * kN;
    face_total = static_cast<std::int32_t>(3 * per_dir);
    db_resize(ip_face_1, 0, 6 * std::int64_t{face_total});
    db_resize(ip_face_4, 0, std::int64_t{face_total} + 1);
    db_resize(ip_face_5, 0, 1);
    db_resize(ip_face_ext, 0, face_total);
    db_resize(ip_face_static, 0, face_total);
    db_resize(ip_face_center, 0, 3 * std::int64_t{face_total});
    db_resize(ip_face_size, 0, face_total);
    db_resize(ip_face_area, 0, face_total);
    db_resize(ip_face_norm, 0, 3 * std::int64_t{face_total});
    db_resize(ip_face_padding, 0, face_total);
    db_resize(ip_face_vmax, 0, face_total);
    db_resize(ip_face_velo, 0, 6 * std::int64_t{face_total});
    std::int32_t* rec = ptr(ip_face_1);
    std::int32_t* ext = ptr(ip_face_ext);
    std::int32_t* f4 = ptr(ip_face_4);
    // The array has one entry more than there are faces, so the loop includes face_total.
    for (std::int64_t f = 0; f <= face_total; ++f) f4[f] = 1;
    // Face (dir, a, b, c): position a along dir, b and c along the other two.
    auto face_index = [&](int dir, std::int32_t a, std::int32_t b, std::int32_t c) {
        // Counts from 0, with a fastest: (2, 3, 4, 5) gives 2 · 1,010,000 + 3 + 101 · (4 + 100 ·
        // 5) = 2,070,907. One is added where the number is stored in an element's record.
        return dir * per_dir + a + std::int64_t{m} * (b + std::int64_t{kN} * c);
    };
    for (int dir = 0; dir < 3; ++dir)
        for (std::int32_t c = 0; c < kN; ++c)
            for (std::int32_t b = 0; b < kN; ++b)
                for (std::int32_t a = 0; a < m; ++a) {
                    // The other two axes follow dir cyclically, so b runs along y, z, x and c
                    // along z, x, y for dir 0, 1, 2. The element records below rely on this order.
                    auto node = [&](std::int32_t db, std::int32_t dc) {
                        std::int32_t ijk[3];
                        ijk[dir] = a;
                        ijk[(dir + 1) % 3] = b + db;
                        ijk[(dir + 2) % 3] = c + dc;
                        return node_of(ijk[0], ijk[1], ijk[2]);
                    };
                    std::int32_t* r = rec + 6 * face_index(dir, a, b, c);
                    // The corners go round the face so that its right-hand normal points along
                    // +dir. The first x face gets nodes 1, 102, 10303 and 10202.
                    r[0] = node(0, 0), r[1] = node(1, 0), r[2] = node(1, 1), r[3] = node(0, 1);
                    r[4] = r[5] = 2;
                    const bool outside = a == 0 || a == kN;
                    // The sign turns the +dir normal outwards: -1 on the side at a = 0, +1 on the
                    // side at a = kN, and 0 for a face between two elements.
                    ext[face_index(dir, a, b, c)] = outside ? (a == 0 ? -1 : 1) : 0;
                    if (outside) ++external_faces;
                }
    element_counts = ElementCountTable{};
    // Element type numbers count from 1, the table from 0.
    element_counts.solid[kHexLinear - 1] = kN * kN * kN;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    const std::int64_t ne = std::int64_t{kN} * kN * kN;
    db_resize(hex.face, 0, 6 * ne);
    db_resize(hex.volume, 0, 8 * ne);
    db_resize(hex.esize, 0, ne);
    db_resize(ip_hexl_size_sf, 0, 4 * ne);
    std::int32_t* ef = ptr(hex.face);
    double* vol = ptr(hex.volume);
    double* sf = ptr(ip_hexl_size_sf);
    std::int64_t e = 0;
    for (std::int32_t k = 0; k < kN; ++k)
        for (std::int32_t j = 0; j < kN; ++j)
            for (std::int32_t i = 0; i < kN; ++i, ++e) {
                std::int32_t* g = ef + 6 * e;
                // The next six lines store opposite faces in pairs, one step apart along their
                // axis; the second of a pair is also the first of the next element along it.
                // Element (0, 0, 0) gets 1, 2, 1010001, 1010002, 2020001, 2020002.
                g[0] = static_cast<std::int32_t>(face_index(0, i, j, k) + 1);
                g[1] = static_cast<std::int32_t>(face_index(0, i + 1, j, k) + 1);
                // For y faces b runs along z and c along x, hence the order j, k, i; for z faces
                // below it is k, i, j.
                g[2] = static_cast<std::int32_t>(face_index(1, j, k, i) + 1);
                g[3] = static_cast<std::int32_t>(face_index(1, j + 1, k, i) + 1);
                g[4] = static_cast<std::int32_t>(face_index(2, k, i, j) + 1);
                g[5] = static_cast<std::int32_t>(face_index(2, k + 1, i, j) + 1);
                // An element of edge 0.01 has volume 1e-6, shared equally by its eight entries:
                // 1.25e-7 each.
                for (int p = 0; p < 8; ++p) vol[8 * e + p] = 1.25e-7;
                sf[4 * e + 3] = 1.0;
            }
    db_resize(ip_node_norm, 0, 3 * std::int64_t{node_total});
    db_resize(ip_node_area, 0, node_total);
    db_resize(ip_node_rad, 0, 3 * std::int64_t{node_total});
    db_resize(ip_node_free, 0, node_total);
    db_resize(ip_node_static, 0, node_total);
    // Comes last, when coordinates, face records and element faces are in place, so that the other
    // benches find the face data computed.
    external_faces_compute(0);
}

void BM_external_faces_compute(benchmark::State& state) {
    build_block();
    // contact_count is global, so it is raised for this loop only and put back to 0 for the
    // benches that follow.
    contact_count = 1; // with the motion data contact reads
    for (auto _ : state) external_faces_compute(0);
    contact_count = 0;
    state.SetItemsProcessed(state.iterations() * face_total);
    // The flags give elapsed seconds divided by faces times iterations. The value is in seconds,
    // and the printed n prefix makes it nanoseconds.
    state.counters["ns/face"] = benchmark::Counter(
        static_cast<double>(face_total), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_external_faces_compute)->Unit(benchmark::kMillisecond);

void BM_element_sizes_update(benchmark::State& state) {
    build_block();
    for (auto _ : state) element_sizes_update();
    state.counters["ns/element"] = benchmark::Counter(
        static_cast<double>(element_count(kHexLinear)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_element_sizes_update)->Unit(benchmark::kMillisecond);

// Times the full pass, scaled by the external faces only and not by all 3,030,000.
void BM_node_normals_compute(benchmark::State& state) {
    build_block();
    for (auto _ : state) node_normals_compute();
    state.counters["ns/external face"] = benchmark::Counter(
        static_cast<double>(external_faces),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_node_normals_compute)->Unit(benchmark::kMillisecond);

// The pass as the cycle runs it (every third cycle on an unchanged mesh), after the set-up's
// full pass.
void BM_node_normals_refresh(benchmark::State& state) {
    build_block();
    node_normals_compute();
    // The loop does not advance the counter itself, so the calls are made at cycle 3, where the
    // refresh is due.
    cycle_counter = 3;
    for (auto _ : state) node_normals_update();
    state.counters["ns/external face"] = benchmark::Counter(
        static_cast<double>(external_faces),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_node_normals_refresh)->Unit(benchmark::kMillisecond);

} // namespace
