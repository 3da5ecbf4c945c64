#include "gpu/kernel_contact_search.hpp"

#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "gpu/host_launch.hpp"

#include <cstddef>
#include <cstring>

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

// The fine search on a host device: blocks of points whose candidates go through the triangle
// tests W side by side (masks in place of branches, the survivors kept in order); those left are
// projected side by side, W of one face code at a time, through the same templates as the single
// projection (each lane rounds as the float alone), then accepted and selected point by point in
// slot order. The lanes are filled by loads and register transposes of the records of four
// floats. The lists are the per-point body's bit for bit, whatever the width.

// A candidate waiting for its projection, then its result.
struct FineJob {
    FineCandidate c;
    FineProjection x;
    std::uint32_t point; // in the block's point table
    bool kept;
};

// Candidates and points a block holds before it tests them; a point with more candidates than
// the block holds runs the per-point body.
inline constexpr std::uint32_t kBlockJobs = 512;
inline constexpr std::uint32_t kBlockPoints = 128;
inline constexpr std::uint32_t kRowPad = 8; // room for the last row's repeated lanes

struct FineBlock {
    // The block's candidates in point and slot order, compacted in place to those that pass the
    // first test (with their barycentric coordinates in lam).
    std::int32_t candidate[kBlockJobs + kRowPad];
    std::uint16_t owner[kBlockJobs + kRowPad];
    float lam[kBlockJobs + kRowPad + 1][3]; // a row of four read from the last
    FineJob jobs[kBlockJobs];
    FinePoint points[kBlockPoints];
    std::uint64_t ids[kBlockPoints];
    std::uint32_t start[kBlockPoints + 1];
    std::uint16_t byCode[6][kBlockJobs];
    std::uint32_t codeCount[6];
    std::uint32_t candidateCount;
    std::uint32_t jobCount;
    std::uint32_t pointCount;
};

// Four floats from p, which need not be aligned.
typedef float FourFloats __attribute__((vector_size(16)));
[[gnu::always_inline]] inline FourFloats four_at(const float* p) {
    FourFloats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The four floats at src[q] (q < W) turned into four rows of W lanes: out[d] lane q holds
// src[q][d]. Loads and register shuffles only, no lane built through memory.
template <int W>
[[gnu::always_inline]] inline void transpose_four(const float* const* src, FloatRow<W>* out) {
    if constexpr (W == 4) {
        const FourFloats r0 = four_at(src[0]), r1 = four_at(src[1]), r2 = four_at(src[2]),
                         r3 = four_at(src[3]);
        const FourFloats t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
        const FourFloats t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
        const FourFloats t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
        const FourFloats t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
        out[0].v = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        out[1].v = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        out[2].v = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        out[3].v = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    } else {
        static_assert(W == 8, "rows of four or eight lanes");
        // Row q holds source q in its low half and source q + 4 in its high half, so that the
        // shuffles within each half give the lanes in source order.
        using V = typename FloatRow<8>::V;
        V r[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            r[q] = __builtin_shufflevector(four_at(src[q]), four_at(src[q + 4]), 0, 1, 2, 3, 4, 5,
                                           6, 7);
        const V t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const V t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const V t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const V t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
        out[0].v = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        out[1].v = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        out[2].v = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        out[3].v = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
}

// fine_within_widest over the block's candidates W at a time; keeps those it passes, in order.
template <int W>
[[gnu::always_inline]] inline void first_tests(const FineArrays& a, FineBlock& b) {
    using F = FloatRow<W>;
    static_assert(offsetof(TriangleFrame, e) == 0 && offsetof(TriangleFrame, h) == 36 &&
                      offsetof(TriangleFrame, c) == 48,
                  "the frame's rows of four floats");
    const std::uint32_t m = b.candidateCount;
    for (std::uint32_t k = m; k % W != 0; ++k) {
        b.candidate[k] = b.candidate[m - 1];
        b.owner[k] = b.owner[m - 1];
    }
    std::uint32_t kept = 0;
    for (std::uint32_t k = 0; k < m; k += W) {
        const float* frame[W];
        const float* point[W];
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q) {
            frame[q] = &a.frames[b.candidate[k + static_cast<std::uint32_t>(q)]].e[0][0];
            point[q] = b.points[b.owner[k + static_cast<std::uint32_t>(q)]].P;
        }
        // Floats 0-3 of a frame: e0 and e1.x; 4-7: e1.y, e1.z; 8-11: h0, h1; 12-15: C.
        F r[4], t[4], lam[3];
        transpose_four<W>(point, r);
        const float* at[W];
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q)
            at[q] = frame[q] + 12;
        transpose_four<W>(at, t);
        // As triangle_barycentric and fine_within_widest, lane by lane.
        vec_sub(r, t, r);
        transpose_four<W>(frame, t);
        const F e0[3] = {t[0], t[1], t[2]};
        F e1[3];
        e1[0] = t[3];
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q)
            at[q] = frame[q] + 4;
        transpose_four<W>(at, t);
        e1[1] = t[0];
        e1[2] = t[1];
        lam[0] = vec_dot(r, e0);
        lam[1] = vec_dot(r, e1);
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q)
            at[q] = frame[q] + 8;
        transpose_four<W>(at, t);
        lam[0] = lam[0] / t[1];
        lam[1] = lam[1] / t[2];
        lam[2] = F(1.0f) - lam[0] - lam[1];
        constexpr float kWidest = -(1.0f + 0.1f);
        const typename F::M out =
            (lam[0].v < kWidest) | (lam[1].v < kWidest) | (lam[2].v < kWidest);
        const std::uint32_t rowEnd = m - k < W ? m - k : W;
#pragma GCC unroll 8
        for (std::uint32_t q = 0; q < W; ++q) {
            if (q >= rowEnd) break;
            const std::int32_t j = b.candidate[k + q];
            const std::uint16_t o = b.owner[k + q];
            b.candidate[kept] = j;
            b.owner[kept] = o;
            b.lam[kept][0] = lam[0].v[q];
            b.lam[kept][1] = lam[1].v[q];
            b.lam[kept][2] = lam[2].v[q];
            kept += out[q] == 0 ? 1u : 0u;
        }
    }
    b.candidateCount = kept;
}

// Points src[q] (q < W) moved on by step floats.
template <int W> [[gnu::always_inline]] inline void step_all(const float** src, int step) {
#pragma GCC unroll 8
    for (int q = 0; q < W; ++q)
        src[q] += step;
}

// min_of lane by lane, with its NaN rule.
template <int W> [[gnu::always_inline]] inline FloatRow<W> min_row(FloatRow<W> a, FloatRow<W> b) {
    typename FloatRow<W>::V r = a.v < b.v ? a.v : b.v;
    r = b.v != b.v ? a.v : r;
    r = a.v != a.v ? b.v : r;
    return FloatRow<W>(r);
}

// W lanes of a row of ints or floats gathered one by one: for the few per-polygon words that sit
// in no record of four.
template <class V, class T, int W> [[gnu::always_inline]] inline V lanes_from(const T (&x)[W]) {
    static_assert(sizeof(V) == sizeof x, "one lane per value");
    V v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

// fine_triangle_tests over the candidates left by the first test, W at a time: those that pass
// become the block's jobs, in order, listed per face code, with each point's first job.
template <int W>
[[gnu::always_inline]] inline void other_tests(const FineArrays& a, FineBlock& b) {
    using F = FloatRow<W>;
    using M = typename F::M;
    static_assert(offsetof(FinePoint, tp) == 24, "the point's thickness at float 6");
    const std::uint32_t m = b.candidateCount;
    std::uint32_t kept = 0;
    if (m > 0) {
        for (std::uint32_t k = m; k % W != 0; ++k) {
            b.candidate[k] = b.candidate[m - 1];
            b.owner[k] = b.owner[m - 1];
    #pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
                b.lam[k][d] = b.lam[m - 1][d];
        }
    }
    const bool timed = a.time > 0.0f;
    for (std::uint32_t k = 0; k < m; k += W) {
        const float *vA[W], *vB[W], *frame[W], *normal[W], *point[W], *lamAt[W];
        std::int32_t sided[W], edges[W];
        float thick[W];
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q) {
            const std::uint32_t e = k + static_cast<std::uint32_t>(q);
            const std::int32_t j = b.candidate[e];
            const Int4 v = a.polygons[j];
            vA[q] = &a.nodes[v.x].x;
            vB[q] = &a.nodes[v.y].x;
            edges[q] = v.w;
            frame[q] = &a.frames[j].h[0];
            normal[q] = &a.normalArea[j].x;
            point[q] = b.points[b.owner[e]].P;
            lamAt[q] = b.lam[e];
            sided[q] = two_sided(a.surfaceKeys, j) ? -1 : 0;
            thick[q] = a.polygonThickness[j];
        }
        F t[4], lam[3], Q[3], nrm[3], h[3];
        transpose_four<W>(lamAt, t);
        lam[0] = t[0];
        lam[1] = t[1];
        lam[2] = t[2];
        transpose_four<W>(vA, t);
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
            Q[d] = lam[0] * t[d];
        transpose_four<W>(vB, t);
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
            Q[d] = Q[d] + lam[1] * t[d];
        // The frame from h: h0, h1, h2 (then C at float 12).
        transpose_four<W>(frame, t);
        h[0] = t[0];
        h[1] = t[1];
        h[2] = t[2];
        step_all<W>(frame, 3);
        transpose_four<W>(frame, t);
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
            Q[d] = Q[d] + lam[2] * t[d];
        transpose_four<W>(point, t);
        F r[3];
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
            r[d] = Q[d] - t[d];
        step_all<W>(point, 4);
        transpose_four<W>(point, t);
        const F tp = t[2];
        transpose_four<W>(normal, t);
        nrm[0] = t[0];
        nrm[1] = t[1];
        nrm[2] = t[2];
        F s = vec_dot(nrm, r);
        // Two-sided polygons turn to the point's side.
        const M flip = lanes_from<M>(sided) & (s.v > 0.0f);
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d)
            nrm[d].v = flip ? -nrm[d].v : nrm[d].v;
        s.v = flip ? -s.v : s.v;
        const F tj(lanes_from<typename F::V>(thick));
        const F qq = tp + tj + s;
        const M positive = qq.v > 0.0f;
        F mk[3];
        M out = M{} != M{};
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d) {
            mk[d] = F(0.1f);
            if (timed) mk[d].v = positive ? (min_row(F(1.0f), qq / h[d]) + F(0.1f)).v : mk[d].v;
            out |= lam[d].v < -mk[d].v;
        }
        const M flags = lanes_from<M>(edges);
        M edgeOut = M{} != M{};
#pragma GCC unroll 3
        for (int d = 0; d < 3; ++d) {
            const F mm = min_row(F(0.2f) * mk[d], F(0.4f) * qq / h[d]);
            const M held = (flags & (1 << d)) != 0;
            edgeOut |= lam[d].v < -(held ? F(0.0f).v : mm.v);
        }
        out |= positive & edgeOut;
        const std::uint32_t rowEnd = m - k < W ? m - k : W;
#pragma GCC unroll 8
        for (std::uint32_t q = 0; q < W; ++q) {
            if (q >= rowEnd) break;
            const std::uint32_t e = k + q;
            FineJob& jb = b.jobs[kept];
            jb.c.j = b.candidate[e];
    #pragma GCC unroll 3
        for (int d = 0; d < 3; ++d) {
                jb.c.lam[d] = lam[d].v[q];
                jb.c.nrm[d] = nrm[d].v[q];
            }
            jb.c.tj = tj.v[q];
            jb.point = b.owner[e];
            jb.kept = false;
            kept += out[q] == 0 ? 1u : 0u;
        }
    }
    b.jobCount = kept;
    std::uint32_t e = 0;
    for (std::uint32_t p = 0; p < b.pointCount; ++p) {
        b.start[p] = e;
        for (; e < kept && b.jobs[e].point == p; ++e) {
            const std::int32_t code = a.faceType[b.jobs[e].c.j];
            if (code >= 0 && code < 6)
                b.byCode[code][b.codeCount[code]++] = static_cast<std::uint16_t>(e);
        }
    }
    b.start[b.pointCount] = kept;
}

// Projects the jobs idx[0 .. m) (m <= W, all of face code Code); lanes past m repeat the last.
template <std::int32_t Code, int W>
[[gnu::always_inline]] inline void project_row(const FineArrays& a, FineBlock& b,
                                               const std::uint16_t* idx, std::uint32_t m) {
    using F = FloatRow<W>;
    static_assert(offsetof(FineCandidate, lam) == 4 && offsetof(FineCandidate, nrm) == 16 &&
                      offsetof(FineJob, x) >= 32,
                  "the candidate's rows of four floats");
    constexpr std::int32_t count = face_code_nodes(Code);
    F y[count][3], lam[3], lx[3], ly[3], e0[3], e1[3], h0, h1, P[3], nrm[3], t[4];
    const FineJob* job[W];
    const std::int32_t* fn[W];
    const float* src[W];
    const float* frame[W];
    const float* local[W];
#pragma GCC unroll 8
    for (int q = 0; q < W; ++q) {
        job[q] = &b.jobs[idx[static_cast<std::uint32_t>(q) < m ? q : m - 1]];
        const std::int32_t j = job[q]->c.j;
        fn[q] = a.faceNodes + a.faceStart[j];
        frame[q] = &a.frames[j].e[0][0];
        local[q] = &a.faceCoordinates[3 * std::int64_t{j}].x;
        src[q] = job[q]->c.lam;
    }
    // The candidate: lam, nrm.x; then nrm.y, nrm.z (and two floats not used).
    transpose_four<W>(src, t);
    lam[0] = t[0];
    lam[1] = t[1];
    lam[2] = t[2];
    nrm[0] = t[3];
    step_all<W>(src, 4);
    transpose_four<W>(src, t);
    nrm[1] = t[0];
    nrm[2] = t[1];
#pragma GCC unroll 8
    for (int q = 0; q < W; ++q)
        src[q] = b.points[job[q]->point].P;
    transpose_four<W>(src, t);
    P[0] = t[0];
    P[1] = t[1];
    P[2] = t[2];
    // The frame: e0, e1.x; e1.y, e1.z; h0, h1 at floats 9 and 10.
    transpose_four<W>(frame, t);
    e0[0] = t[0];
    e0[1] = t[1];
    e0[2] = t[2];
    e1[0] = t[3];
    step_all<W>(frame, 4);
    transpose_four<W>(frame, t);
    e1[1] = t[0];
    e1[2] = t[1];
    step_all<W>(frame, 4);
    transpose_four<W>(frame, t);
    h0 = t[1];
    h1 = t[2];
    // The triangle vertices' local coordinates: x0, y0, x1, y1, then x1, y1, x2, y2.
    transpose_four<W>(local, t);
    lx[0] = t[0];
    ly[0] = t[1];
    lx[1] = t[2];
    ly[1] = t[3];
    step_all<W>(local, 2);
    transpose_four<W>(local, t);
    lx[2] = t[2];
    ly[2] = t[3];
#pragma GCC unroll 16
    for (std::int32_t k = 0; k < count; ++k) {
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q)
            src[q] = &a.nodes[fn[q][k]].x;
        transpose_four<W>(src, t);
        y[k][0] = t[0];
        y[k][1] = t[1];
        y[k][2] = t[2];
    }
    F nf[3];
    const F outside = face_steps<Code, F>(y, lx, ly, e0, e1, h0, h1, P, nrm, lam, nf);
    F y0[count][3];
#pragma GCC unroll 16
    for (std::int32_t k = 0; k < count; ++k) {
#pragma GCC unroll 8
        for (int q = 0; q < W; ++q)
            src[q] = &a.previousNodes[fn[q][k]].x;
        transpose_four<W>(src, t);
        y0[k][0] = t[0];
        y0[k][1] = t[1];
        y0[k][2] = t[2];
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
    if (b.pointCount == 0) return;
    first_tests<W>(a, b);
    other_tests<W>(a, b);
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
    b.candidateCount = 0;
    b.jobCount = 0;
    b.pointCount = 0;
}

template <int W>
[[gnu::always_inline]] inline void fine_range(const FineArrays& a, std::int64_t first,
                                              std::int64_t end) {
    FineBlock b;
    for (auto& c : b.codeCount)
        c = 0;
    b.candidateCount = 0;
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
        if (b.candidateCount + c > kBlockJobs || b.pointCount == kBlockPoints)
            finish_block<W>(a, b);
        const std::uint32_t p = b.pointCount++;
        b.points[p] = fine_point(i, a);
        b.ids[p] = i;
        for (std::uint32_t slot = 0; slot < c; ++slot) {
            b.candidate[b.candidateCount] =
                static_cast<std::int32_t>(a.candidateList[std::uint64_t{slot} * n + i]);
            b.owner[b.candidateCount] = static_cast<std::uint16_t>(p);
            ++b.candidateCount;
        }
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
