#pragma once
// What one thread of the assessment's line kernels (gpu/cuda/kernel_vaa_frame.cu) reads and
// writes: the line body of gpu/vaa_line_body.hpp over the grid kernels' per-sample results and
// the module's 4-byte records. Host and device callable, so the host can run the same threads
// over a host device's buffers.

#include "core/device_callable.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_grid_records.hpp"
#include "gpu/vaa_line_body.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::gpu::vaa {

// The line kernels' arrays of one slice (capacity C lines per volume, V volumes).
struct LineArrays {
    vaa_line::Reach* reach = nullptr;  // V C
    vaa_line::Node* nodes = nullptr;   // C 10 V
    std::int32_t* nodeCount = nullptr; // C
    std::uint32_t* pathCut = nullptr;  // C
    float* ratio = nullptr;            // V C
    float* probability = nullptr;      // V C
    float* point = nullptr;            // 3 V C
    vaa_line::Records records;         // counts, offsets per (volume, line); 10 C per volume
    std::int64_t* kept = nullptr;      // V: records of the volume in the slice
    std::uint32_t* overflow = nullptr; // V: a line's records were dropped
    const std::int32_t* curveRecords = nullptr; // 10 per curve
    const float* curvePoints = nullptr;         // (x, y) pairs
    std::int32_t curves = 0, materials = 0;
};

// Integration points per element of solid code 1 .. 9.
TV_HD inline std::int32_t line_point_count(std::int32_t t) {
    switch (t) {
    case 1:
        return 1;
    case 2:
        return 8;
    case 3:
        return 4;
    case 4:
        return 27;
    case 5:
        return 10;
    case 6:
        return 64;
    case 7:
        return 6;
    case 8:
        return 9;
    case 9:
        return 28;
    default:
        return 0;
    }
}

// Curve n (from 1) of the 4-byte curve table at x: points a .. b (words 1 and 2 of its record,
// from 1), the segment whose upper end is the first point at or beyond x, else the last one,
// extended beyond either end. A curve of one point is that point's value.
TV_HD inline double record_curve(const std::int32_t* records, const float* points,
                                 std::int32_t curves, std::int32_t n, double x) {
    if (!records || !points || n < 1 || n > curves) return 0.0;
    const std::int32_t a = records[10 * static_cast<std::int64_t>(n - 1) + 1];
    const std::int32_t b = records[10 * static_cast<std::int64_t>(n - 1) + 2];
    if (a < 1 || b < a) return 0.0;
    if (b == a) return points[2 * static_cast<std::int64_t>(a - 1) + 1];
    std::int32_t j = a;
    while (j < b && static_cast<double>(points[2 * static_cast<std::int64_t>(j)]) < x)
        ++j;
    j = j < b - 1 ? j : b - 1;
    const float x0 = points[2 * static_cast<std::int64_t>(j - 1)];
    const float y0 = points[2 * static_cast<std::int64_t>(j - 1) + 1];
    const float x1 = points[2 * static_cast<std::int64_t>(j)];
    const float y1 = points[2 * static_cast<std::int64_t>(j) + 1];
    const double f = x0 == x1 ? 1.0
                              : (x - static_cast<double>(x0)) /
                                    (static_cast<double>(x1) - static_cast<double>(x0));
    const float fy1 = static_cast<float>(f) * y1;
    return (1.0 - f) * static_cast<double>(y0) + static_cast<double>(fy1);
}

// The line source of vaa_line::march over the records of one slice.
struct RecordLine {
    GridArrays g;
    ElementArrays e;
    dp_params c;
    VaaSampleModel m; // the cell grid of the records
    const LineArrays* a = nullptr;
    std::uint32_t words = 1;
    bool vital = false;

    TV_HD std::uint64_t index(std::int64_t t, std::int64_t s) const {
        const std::uint64_t y = static_cast<std::uint64_t>(t) / c.lines;
        const std::uint64_t z = static_cast<std::uint64_t>(t) - y * c.lines;
        return (static_cast<std::uint64_t>(s) * c.rows + y) * c.lines + z;
    }
    TV_HD bool line_hit(std::int64_t t) const { return g.lineHit[t] != 0; }
    TV_HD void point(std::int64_t t, std::int64_t s, double* x) const {
        const std::uint32_t y = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) / c.lines);
        const std::uint32_t z = static_cast<std::uint32_t>(t) - y * c.lines;
        float q[3];
        samplePoint(c, static_cast<std::uint32_t>(s), y, z, q);
        for (int k = 0; k < 3; ++k)
            x[k] = q[k];
    }
    // An element the sample is not in leaves no id: the kernels keep only the elements found.
    TV_HD vaa_line::Sample sample(std::int64_t t, std::int64_t s) const {
        vaa_line::Sample q;
        double x[3];
        point(t, s, x);
        q.cell = m.cell_of(x) != 0 ? 1 : 0;
        const std::uint64_t i = index(t, s);
        q.masked = g.masked && g.masked[i] != 0 ? 1 : 0;
        const std::int32_t k = g.element[i];
        if (k >= 0) {
            q.found = 1;
            q.entry = k + 1;
            q.id = e.index[k];
            q.type = e.type[k];
            const float r = e.capacity[k];
            q.r = vital || r > 0.0F ? r : 0.0F;
            q.edge = g.edgeFactor[i];
        } else if (!vital) {
            q.reached = g.membership[i] != 0 ? 1 : 0;
        }
        return q;
    }
    TV_HD const std::uint32_t* bits(std::int64_t t, std::int64_t s) const {
        return g.membership + index(t, s) * words;
    }
    TV_HD vaa_line::Ids ids(const vaa_line::Sample& q) const {
        const std::int32_t* r = e.record + 4 * static_cast<std::int64_t>(q.entry - 1);
        return {r[1], r[0], r[2], r[3]};
    }
    TV_HD bool has_row(std::int32_t mat) const { return mat >= 1 && mat <= a->materials; }
    TV_HD const float* row(std::int32_t mat) const {
        return e.materialTable + 10 * static_cast<std::int64_t>(mat - 1);
    }
    // |n . d| of the face the angle kernel chose for the sample, -1 without one.
    TV_HD double cosine(const vaa_line::Sample&, std::int64_t t, std::int64_t s, const double*,
                        const double*) const {
        const double v = g.faceCosine[index(t, s)];
        if (v != v) return -1.0;
        const double c1 = std::fabs(v);
        return c1 < 1.0 ? c1 : 1.0;
    }
    TV_HD double curve(std::int32_t n, double x) const {
        return record_curve(a->curveRecords, a->curvePoints, a->curves, n, x);
    }
    TV_HD double damaged(const vaa_line::Sample& q, double k, const double* x, double r) const {
        const std::int32_t t = q.type, n = line_point_count(t);
        if (k == 0.0 || n == 0 || q.id < 1) return r;
        const float* points = e.pointCoordinates[t - 1];
        const float* damage = e.pointDamage[t - 1];
        if (!points || !damage) return r;
        const std::int64_t first = static_cast<std::int64_t>(q.id - 1) * n;
        return vaa_body::damaged(
            n, k, x, r,
            [&](std::int32_t p, double* out) {
                for (int j = 0; j < 3; ++j)
                    out[j] = points[3 * (first + p - 1) + j];
            },
            [&](std::int32_t p) { return static_cast<double>(damage[first + p - 1]); });
    }
    // The fragment cones have no device form: a run with fragments does not reach this kernel.
    TV_HD void spall(const double*, const float*, std::int32_t, std::int32_t, float*,
                     std::int64_t) const {}
};

TV_HD inline RecordLine record_line(const GridRecords& r, const dp_params& c, const LineArrays& a) {
    RecordLine s;
    s.g = r.g;
    s.e = r.e;
    s.c = c;
    s.m = record_model(r.p, r.e, r.f, c, r.v, r.vp);
    s.a = &a;
    s.words = r.vp.words > 0 ? r.vp.words : 1;
    s.vital = r.vp.vitalSwitch != 0;
    return s;
}

// The line body's outputs over the line arrays.
TV_HD inline vaa_line::Out line_out(const LineArrays& a) {
    return {a.reach, a.ratio, a.probability, a.point, a.nodes, a.nodeCount, a.pathCut};
}

// One thread of the line kernel: line t of the slice.
TV_HD inline void compute_line(const RecordLine& src, const vaa_line::Shape& sh,
                               const LineArrays& a, std::int64_t t) {
    vaa_line::march(src, sh, line_out(a), t);
}

// One thread of the compaction: volume k's records of the slice in line order.
TV_HD inline void compact_volume(const LineArrays& a, const vaa_line::Shape& sh, std::int64_t lines,
                                 std::int64_t k) {
    bool cut = false;
    a.kept[k] = vaa_line::volume_records(k, lines, sh.capacity, sh.volumes, a.reach, a.nodes,
                                         a.records, cut);
    a.overflow[k] = cut ? 1U : 0U;
}

} // namespace tervane::gpu::vaa
