#include "gpu/kernel_contact_search.hpp"

#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "gpu/host_launch.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/contact_search_cuda.hpp"
#endif

namespace tervane::gpu::contact {

namespace {

// The grid block of the host launches (the CUDA launches keep theirs in constant memory).
ContactGridParams host_grid{};

template <class Item> void run(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
    platform::host_device_note_launch();
}

// The fine search on a host device: blocks of points whose candidates past the triangle tests
// are projected side by side, W of one face code at a time, through the same templates as the
// single projection (each lane rounds as the float alone), then accepted and selected point by
// point in slot order. The lists are the per-point body's bit for bit, whatever the width.

// A candidate waiting for its projection, then its result.
struct FineJob {
    FineCandidate c;
    FineProjection x;
    std::uint32_t point; // in the block's point table
    bool kept;
};

// Jobs and points a block holds before it projects; a point with more candidates than the
// job table holds runs the per-point body.
inline constexpr std::uint32_t kBlockJobs = 256;
inline constexpr std::uint32_t kBlockPoints = 128;

struct FineBlock {
    FineJob jobs[kBlockJobs];
    FinePoint points[kBlockPoints];
    std::uint64_t ids[kBlockPoints];
    std::uint32_t start[kBlockPoints + 1];
    std::uint16_t byCode[6][kBlockJobs];
    std::uint32_t codeCount[6];
    std::uint32_t jobCount;
    std::uint32_t pointCount;
};

// Projects the jobs idx[0 .. m) (m <= W, all of face code Code); lanes past m repeat the last.
template <std::int32_t Code, int W>
[[gnu::always_inline]] inline void project_row(const FineArrays& a, FineBlock& b,
                                               const std::uint16_t* idx, std::uint32_t m) {
    using F = FloatRow<W>;
    constexpr std::int32_t count = face_code_nodes(Code);
    F y[count][3], lam[3], lx[3], ly[3], e0[3], e1[3], h0, h1, P[3], nrm[3];
    std::int32_t nodes[W][count];
    for (int q = 0; q < W; ++q) {
        const FineJob& jb = b.jobs[idx[static_cast<std::uint32_t>(q) < m ? q : m - 1]];
        const std::int32_t j = jb.c.j;
        const TriangleFrame& f = a.frames[j];
        const FinePoint& p = b.points[jb.point];
        float ux[3], uy[3];
        face_triangle_local(a, j, ux, uy);
        for (int d = 0; d < 3; ++d) {
            lam[d].v[q] = jb.c.lam[d];
            nrm[d].v[q] = jb.c.nrm[d];
            P[d].v[q] = p.P[d];
            lx[d].v[q] = ux[d];
            ly[d].v[q] = uy[d];
            e0[d].v[q] = f.e[0][d];
            e1[d].v[q] = f.e[1][d];
        }
        h0.v[q] = f.h[0];
        h1.v[q] = f.h[1];
        const std::int32_t* fn = a.faceNodes + a.faceStart[j];
        for (std::int32_t k = 0; k < count; ++k) {
            nodes[q][k] = fn[k];
            const Float4 u = a.nodes[fn[k]];
            y[k][0].v[q] = u.x;
            y[k][1].v[q] = u.y;
            y[k][2].v[q] = u.z;
        }
    }
    F nf[3];
    const F outside = face_steps<Code, F>(y, lx, ly, e0, e1, h0, h1, P, nrm, lam, nf);
    F y0[count][3];
    for (int q = 0; q < W; ++q)
        for (std::int32_t k = 0; k < count; ++k) {
            const Float4 u = a.previousNodes[nodes[q][k]];
            y0[k][0].v[q] = u.x;
            y0[k][1].v[q] = u.y;
            y0[k][2].v[q] = u.z;
        }
    F xi, eta, X[3], X0[3];
    face_points<Code, F>(y, y0, lx, ly, lam, xi, eta, X, X0);
    for (std::uint32_t q = 0; q < m; ++q) {
        FineJob& jb = b.jobs[idx[q]];
        jb.kept = !(outside.v[q] > 0.15f);
        for (int d = 0; d < 3; ++d) {
            jb.c.lam[d] = lam[d].v[q];
            jb.x.nf[d] = nf[d].v[q];
            jb.x.X[d] = X[d].v[q];
            jb.x.X0[d] = X0[d].v[q];
        }
        jb.x.xi = xi.v[q];
        jb.x.eta = eta.v[q];
    }
}

template <std::int32_t Code, int W>
[[gnu::always_inline]] inline void project_code(const FineArrays& a, FineBlock& b) {
    const std::uint32_t m = b.codeCount[Code];
    for (std::uint32_t k = 0; k < m; k += W)
        project_row<Code, W>(a, b, b.byCode[Code] + k, m - k < W ? m - k : W);
}

// Projects the block's jobs, then gives each of its points its pairs.
template <int W>
[[gnu::always_inline]] inline void finish_block(const FineArrays& a, FineBlock& b) {
    project_code<0, W>(a, b);
    project_code<1, W>(a, b);
    project_code<2, W>(a, b);
    project_code<3, W>(a, b);
    project_code<4, W>(a, b);
    project_code<5, W>(a, b);
    for (std::uint32_t p = 0; p < b.pointCount; ++p) {
        std::int32_t entry[kFineCapacity];
        float key[kFineCapacity];
        Float4 record[kFineCapacity];
        bool taken[kFineCapacity];
        std::uint32_t held = 0;
        for (std::uint32_t k = b.start[p]; k < b.start[p + 1] && held < kFineCapacity; ++k) {
            const FineJob& jb = b.jobs[k];
            if (!jb.kept) continue;
            if (fine_accept(b.points[p], a.frames[jb.c.j], jb.c, jb.x, a.margin, key[held],
                            record[held])) {
                entry[held] = jb.c.j + 1;
                ++held;
            }
        }
        fine_select(b.ids[p], a, entry, key, record, taken, held);
    }
    for (auto& c : b.codeCount)
        c = 0;
    b.jobCount = 0;
    b.pointCount = 0;
}

template <int W>
[[gnu::always_inline]] inline void fine_range(const FineArrays& a, std::int64_t first,
                                              std::int64_t end) {
    FineBlock b;
    for (auto& c : b.codeCount)
        c = 0;
    b.jobCount = 0;
    b.pointCount = 0;
    const std::uint64_t n = a.pointCount;
    for (std::int64_t e = first; e < end; ++e) {
        const auto i = static_cast<std::uint64_t>(e);
        const std::uint32_t c = a.broadCount[i];
        if (c == 0) continue;
        if (c > kBlockJobs) {
            fine_search<kFineCapacity>(i, a);
            continue;
        }
        if (b.jobCount + c > kBlockJobs || b.pointCount == kBlockPoints) finish_block<W>(a, b);
        const std::uint32_t p = b.pointCount++;
        b.points[p] = fine_point(i, a);
        b.ids[p] = i;
        b.start[p] = b.jobCount;
        for (std::uint32_t slot = 0; slot < c; ++slot) {
            const auto j = static_cast<std::int32_t>(a.candidateList[std::uint64_t{slot} * n + i]);
            const TriangleFrame& f = a.frames[j];
            float lam[3];
            if (!fine_within_widest(f, b.points[p].P, lam)) continue;
            FineJob& jb = b.jobs[b.jobCount];
            if (!fine_triangle_tests(a, b.points[p], j, f, lam, jb.c)) continue;
            const std::int32_t code = a.faceType[j];
            jb.point = p;
            jb.kept = false;
            if (code >= 0 && code < 6)
                b.byCode[code][b.codeCount[code]++] = static_cast<std::uint16_t>(b.jobCount);
            ++b.jobCount;
        }
        b.start[p + 1] = b.jobCount;
    }
    finish_block<W>(a, b);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::flatten]] void fine_range_generic(const FineArrays& a, std::int64_t first,
                                         std::int64_t end) {
    fine_range<4>(a, first, end);
}
[[gnu::target("avx2"), gnu::flatten]] void fine_range_avx2(const FineArrays& a, std::int64_t first,
                                                           std::int64_t end) {
    fine_range<8>(a, first, end);
}
#pragma GCC diagnostic pop

} // namespace

void launch_contact_calculate_hash(std::uint32_t* hash, std::uint32_t* id, const Float4* positions,
                                   const std::int32_t* flags, const ContactGridParams* grid,
                                   std::uint64_t n, GpuStream stream) {
    host_grid = *grid;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        check_cuda(cuda_launch::contact_search_set_grid(grid, stream), __FILE__, __LINE__);
        if (n > 0) cuda_launch::contact_calculate_hash(hash, id, positions, flags, n, stream);
        check_kernel_launch("kernel_calculate_hash", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    const ContactGridParams g = host_grid;
    run(n, [=](std::uint64_t i) { calculate_hash(i, hash, id, positions, flags, g); });
    check_kernel_launch("kernel_calculate_hash", __FILE__, __LINE__);
}

void launch_contact_polygon_frames(TriangleFrame* frames, const Int4* polygons,
                                   const Float4* normalArea, const Float4* nodes,
                                   std::uint64_t count, GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (count > 0)
            cuda_launch::contact_polygon_frames(frames, polygons, normalArea, nodes, count, stream);
        check_kernel_launch("kernel_polygon_frames", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    run(count, [=](std::uint64_t j) { polygon_frame(j, polygons, normalArea, nodes, frames); });
    check_kernel_launch("kernel_polygon_frames", __FILE__, __LINE__);
}

void launch_contact_collision(const CollisionArrays& arrays, GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (arrays.pointCount > 0) cuda_launch::contact_collision(arrays, stream);
        check_kernel_launch("kernel_collision", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    const ContactGridParams g = host_grid;
    const CollisionArrays a = arrays;
    run(a.pointCount, [&a, &g](std::uint64_t i) { collision(i, a, g); });
    check_kernel_launch("kernel_collision", __FILE__, __LINE__);
}

void launch_contact_fine_search(const FineArrays& arrays, std::uint64_t broadMax,
                                GpuStream stream) {
    if (broadMax == 0 || broadMax > kFineCapacity) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (arrays.pointCount > 0)
            cuda_launch::contact_fine_search(arrays, static_cast<std::uint32_t>(broadMax), stream);
        check_kernel_launch("kernel_fine_search", __FILE__, __LINE__);
        return;
    }
#endif
    (void)stream;
    // The largest capacity: the accepted lists are the same as any instance's that holds the
    // broad maximum.
    const FineArrays a = arrays;
    const std::int32_t width = lane_width();
    if (a.pointCount > 0)
        host_launch_ranges(a.pointCount, [&a, width](std::int64_t first, std::int64_t end) {
            // Eight floats also where the CPU offers sixteen: sixteen lanes measured slower.
            if (width >= 4)
                fine_range_avx2(a, first, end);
            else
                fine_range_generic(a, first, end);
        });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_fine_search", __FILE__, __LINE__);
}

} // namespace tervane::gpu::contact
