/*
 * Runs per-item steps over polygons, faces, nodes and sorted keys, on the device when
 * cuda_launches() says so and otherwise on host threads. The floating-point passes over nodes,
 * faces and polygons work in blocks of eight lanes with a single-item form for the remainder, and
 * the two forms must give the same numbers. Results pass from step to step through the caller's
 * arrays: normals with areas and face allowances feed the polygon allowances, and these feed the
 * bounding boxes. Launchers that take a stream return without waiting for it, while the others end
 * with a device synchronize. The host width table is the only data kept here between calls, apart
 * from the cached CPU checks.
 */
#include "gpu/kernel_contact_setup.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"

#include <algorithm>
#include <cstring>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/contact_cuda.hpp"
// Expands to an if whose open else takes the statement written after the macro as the host path. A
// semicolon after the macro would close that else and run the host statement on the device path
// too. The launcher must have a variable called n in scope; with n of 0 the device call is skipped
// and the host statement does not run either.
#define TERVANE_CONTACT_CUDA(call)                                                                 \
    if (cuda_launches()) {                                                                         \
        if (n > 0) cuda_launch::call;                                                              \
    } else
#else
// Without CUDA nothing is left of the macro, its arguments included, so the host statement stands
// alone. That is why the launchers mark stream as used with a void cast.
#define TERVANE_CONTACT_CUDA(call)
#endif

namespace tervane::gpu::contact {

namespace {

// The width table of the host launch (the CUDA launch keeps its own in constant memory).
float host_width_table[kWidthTableSize];

// The items of one range with the per-item body in line: a body called out of line per
// item costs more than the small ones do.
template <class Item> [[gnu::flatten]] void run_range(std::int64_t first, std::int64_t end,
                                                      const Item& item) {
    // The range is half open: end itself belongs to the next range.
    for (std::int64_t i = first; i < end; ++i)
        item(static_cast<std::uint64_t>(i));
}
// The same where the CPU has the fused multiply-add instruction: std::fma is then that
// instruction in line instead of a library call (one rounding either way). Nothing else
// changes: the build keeps every other product and sum separate.
template <class Item>
[[gnu::target("fma"), gnu::flatten]] void run_range_fma(std::int64_t first, std::int64_t end,
                                                        const Item& item) {
    // Compiled for a CPU with the instruction, so this loop may be entered only after
    // cpu_has_fma() returned true; elsewhere it could stop on an illegal instruction.
    for (std::int64_t i = first; i < end; ++i)
        item(static_cast<std::uint64_t>(i));
}

// The CPU is asked once, on the first call; later calls read the stored answer. The language makes
// the first initialisation of a local static thread-safe.
bool cpu_has_fma() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}

// Over the *SMP threads from the main thread, alone on a device worker (as host_launch).
template <class Range> void run_ranges(std::uint64_t n, const Range& range) {
    // The range functions passed in capture by reference, so they hold good only until this call
    // returns to the launcher.
    host_launch_ranges(n, range);
    platform::host_device_note_launch();
}

// Blocks of kFloatLanes items side by side, the items left at a range's end one by one (the
// lanes give every item the numbers of its single form).
template <class Block, class Item>
[[gnu::flatten]] void run_range_lanes(std::int64_t first, std::int64_t end, const Block& block,
                                      const Item& item) {
    // For the range 3 to 22 the blocks start at 3 and 11, and items 19, 20 and 21 go one by one. A
    // block can start at any index, not just a multiple of eight, so block code must not assume
    // aligned addresses.
    std::int64_t i = first;
    for (; i + kFloatLanes <= end; i += kFloatLanes)
        block(static_cast<std::uint64_t>(i));
    for (; i < end; ++i)
        item(static_cast<std::uint64_t>(i));
}
// The same in eight-float registers where the CPU has them.
template <class Block, class Item>
[[gnu::target("avx2"), gnu::flatten]] void
run_range_lanes_avx2(std::int64_t first, std::int64_t end, const Block& block, const Item& item) {
    // The loop has to be repeated here and not shared with run_range_lanes, since the target
    // attribute applies to the function that carries it and to what is flattened into it.
    std::int64_t i = first;
    for (; i + kFloatLanes <= end; i += kFloatLanes)
        block(static_cast<std::uint64_t>(i));
    for (; i < end; ++i)
        item(static_cast<std::uint64_t>(i));
}

// Guards the entry to run_range_lanes_avx2, in the same way as cpu_has_fma() guards the fused
// form.
bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Here block(i) handles items i to i + 7 and item(i) handles one. How the items are divided into
// ranges decides which of the two an item gets, so a change to one form must be made in the other
// as well, or results would depend on the division.
template <class Block, class Item>
void run_lanes(std::uint64_t n, const Block& block, const Item& item) {
    if (cpu_has_avx2())
        run_ranges(n, [&](std::int64_t first, std::int64_t end) {
            run_range_lanes_avx2(first, end, block, item);
        });
    else
        run_ranges(n, [&](std::int64_t first, std::int64_t end) {
            run_range_lanes(first, end, block, item);
        });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Lane q of every lane vector from get(q).
template <class Get> [[gnu::always_inline]] inline FloatLanes float_lanes(const Get& get) {
    return FloatLanes{get(0), get(1), get(2), get(3), get(4), get(5), get(6), get(7)};
}
static_assert(kFloatLanes == 8, "float_lanes fills eight lanes");

// Four floats in 16 bytes, the size in which one node record is loaded and written.
typedef float Four __attribute__((vector_size(16)));
// Integer lanes of the same width as FloatLanes, so that a comparison of floats gives a mask that
// can be combined with one made from flags.
typedef std::int32_t IntLanes __attribute__((vector_size(4 * kFloatLanes)));

// The memcpy allows any alignment and avoids reading records through a pointer of another type. It
// reads sizeof(V) bytes whatever T is: a 32-byte vector takes eight floats or four Float2 records,
// and all of them must exist.
template <class T, class V> [[gnu::always_inline]] inline V load_vector(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Writes the whole vector, so a 32-byte one covers two Float4 or four Float2 records from p on.
template <class T, class V> [[gnu::always_inline]] inline void store_vector(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Whether any or every lane of a mask (-1 or 0 per lane) is set.
[[gnu::always_inline]] inline bool any_lane(const IntLanes& m) {
    std::int32_t r = 0;
#pragma GCC unroll 8
    for (int q = 0; q < kFloatLanes; ++q)
        r |= m[q];
    return r != 0;
}
// Relies on lanes being exactly -1 or 0. The AND then stays -1 only if no lane is 0; lanes of 1
// and 2, though both nonzero, would give 0.
[[gnu::always_inline]] inline bool all_lanes(const IntLanes& m) {
    std::int32_t r = -1;
#pragma GCC unroll 8
    for (int q = 0; q < kFloatLanes; ++q)
        r &= m[q];
    return r != 0;
}

// Eight consecutive Float4 records from four lane vectors (record q: a[q], b[q], c[q], d[q]),
// transposed in registers and stored in four 32-byte writes.
[[gnu::always_inline]] inline void store_float4_lanes(Float4* out, FloatLanes a, FloatLanes b,
                                                      FloatLanes c, FloatLanes d) {
    // The first step pairs up neighbours: t0 becomes a0 b0 a1 b1 a4 b4 a5 b5 and t2 the same of c
    // and d, while t1 and t3 take lanes 2, 3, 6 and 7. Index 8 and up picks from the second
    // operand.
    const FloatLanes t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const FloatLanes t1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const FloatLanes t2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const FloatLanes t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    // Joining pairs of t0 and t2 gives a0 b0 c0 d0 a1 b1 c1 d1, which is records 0 and 1. Records
    // 4 and 5 come from the upper halves of the same two vectors, hence the order of the stores.
    store_vector(out, __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 2, 3, 10, 11));
    store_vector(out + 2, __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 2, 3, 10, 11));
    store_vector(out + 4, __builtin_shufflevector(t0, t2, 4, 5, 12, 13, 6, 7, 14, 15));
    store_vector(out + 6, __builtin_shufflevector(t1, t3, 4, 5, 12, 13, 6, 7, 14, 15));
}

// Eight consecutive Float2 records from two lane vectors, and back.
[[gnu::always_inline]] inline void store_float2_lanes(Float2* out, FloatLanes a, FloatLanes b) {
    // Interleaves to a0 b0 a1 b1 a2 b2 a3 b3 for records 0 to 3; the second store does the same
    // with lanes 4 to 7.
    store_vector(out, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
    store_vector(out + 4, __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
}
[[gnu::always_inline]] inline void load_float2_lanes(const Float2* in, FloatLanes& a,
                                                     FloatLanes& b) {
    const auto v0 = load_vector<Float2, FloatLanes>(in);
    const auto v1 = load_vector<Float2, FloatLanes>(in + 4);
    // The even positions of the two loads are the first members of the records and the odd ones
    // the second, so lane q of both results belongs to record q.
    a = __builtin_shufflevector(v0, v1, 0, 2, 4, 6, 8, 10, 12, 14);
    b = __builtin_shufflevector(v0, v1, 1, 3, 5, 7, 9, 11, 13, 15);
}

// Nodes i to i + 7 in floats: 24 doubles rounded four at a time (as one by one), then moved
// into place with the fourth float 0.
[[gnu::always_inline]] inline void convert_block(std::uint64_t i, const double* x, Float4* out) {
    typedef double DoubleFour __attribute__((vector_size(32)));
    // Nodes are packed as three doubles without padding, so node i starts at 3 * i and the block
    // reads up to 3 * i + 23.
    const double* q = x + 3 * i;
    const Four zero{};
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        // Each half takes twelve doubles, four nodes. They arrive as x0 y0 z0 x1, then y1 z1 x2
        // y2, then z2 x3 y3 z3, so nodes 1 and 2 straddle two vectors.
        Four f[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            f[k] = __builtin_convertvector(load_vector<double, DoubleFour>(q + 12 * h + 4 * k),
                                           Four);
        Float4* o = out + i + 4 * static_cast<std::uint64_t>(h);
        store_vector(o, __builtin_shufflevector(f[0], zero, 0, 1, 2, 4));
        // Node 1 needs x1 from the end of f[0] and y1 z1 from the start of f[1]. The inner shuffle
        // gathers them with a filler in the last place, which the outer one replaces by 0.
        store_vector(o + 1, __builtin_shufflevector(
                                __builtin_shufflevector(f[0], f[1], 3, 4, 5, 5), zero, 0, 1, 2, 4));
        store_vector(o + 2, __builtin_shufflevector(
                                __builtin_shufflevector(f[1], f[2], 2, 3, 4, 4), zero, 0, 1, 2, 4));
        store_vector(o + 3, __builtin_shufflevector(f[2], zero, 1, 2, 3, 4));
    }
}

// Coordinates of eight nodes as x, y and z lanes: one 16-byte load per node, then shuffles (the
// same floats as loaded one by one).
[[gnu::always_inline]] inline void
node_lanes(const Float4* x, const std::int32_t (&node)[kFloatLanes], FloatLanes (&p)[3]) {
    typedef float Four __attribute__((vector_size(16)));
    Four lo[3], hi[3];
#pragma GCC unroll 8
    // Each pass transposes four nodes, lanes 0 to 3 into lo and then lanes 4 to 7 into hi.
    for (int h = 0; h < 2; ++h) {
        Four r[4];
#pragma GCC unroll 8
        for (int q = 0; q < 4; ++q)
            std::memcpy(&r[q], &x[node[4 * h + q]], sizeof(Four));
        const Four a = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5); // x0 x1 y0 y1
        const Four b = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5); // x2 x3 y2 y3
        const Four c = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7); // z0 z1 w0 w1
        const Four d = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7); // z2 z3 w2 w3
        Four* out = h == 0 ? lo : hi;
        out[0] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
        // Only the z half of c and d is taken; the fourth float of the nodes is loaded but never
        // reaches a lane.
        out[2] = __builtin_shufflevector(c, d, 0, 1, 4, 5);
    }
#pragma GCC unroll 8
    for (int a = 0; a < 3; ++a)
        p[a] = __builtin_shufflevector(lo[a], hi[a], 0, 1, 2, 3, 4, 5, 6, 7);
}

// Corners of the eight triangles from polygon i on, from the cycle's float4 copy: each corner
// one 16-byte load per lane, turned into coordinate lanes by shuffles (the same floats as
// loaded one by one). A lane that `use` leaves out reads node 0; its numbers are not kept.
[[gnu::always_inline]] inline void triangle_lanes(const Float4* x, const Int4* polys,
                                                  std::uint64_t i, const IntLanes& use,
                                                  FloatLanes (&p)[3][3]) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        std::int32_t node[kFloatLanes];
#pragma GCC unroll 8
        for (int q = 0; q < kFloatLanes; ++q) {
            const Int4& r = polys[i + static_cast<std::uint64_t>(q)];
            // ANDing with -1 keeps the index and with 0 makes it 0, so no branch is needed and the
            // index of an unused polygon is never followed. Node 0 must therefore exist even when
            // a lane is unused.
            node[q] = (k == 0 ? r.x : (k == 1 ? r.y : r.z)) & use[q];
        }
        node_lanes(x, node, p[k]);
    }
}

// Computes normal, area and altitude for eight polygons at once. A polygon counts as in use when
// bit 0 or bit 2 of its flags is set: 1, 4 and 5 qualify, 2 does not. Polygons that are unused or
// have no area keep the values already in normalArea and altitude.
void normal_area_block(std::uint64_t i, const std::int32_t* flags, const Int4* polys,
                       const Float4* x, Float4* normalArea, float* altitude) {
    // polygon_active of the eight polygons: -1 in use, else 0.
    const IntLanes use = (load_vector<std::int32_t, IntLanes>(flags + i) & 5) != 0;
    // With no lane in use there is nothing to write, so the node loads and square roots are saved.
    if (!any_lane(use)) return;
    FloatLanes p[3][3], N[3], n[3], h;
    triangle_lanes(x, polys, i, use, p);
    triangle_cross(p, N);
    const FloatLanes A2 = vec_length(N);
    normal_altitude(p, N, A2, n, h);
    // The comparison is false for a length of 0 and for NaN, so neither kind of lane overwrites
    // its old record.
    const IntLanes keep = use & (A2 > 0.0f);
    if (all_lanes(keep)) {
        store_float4_lanes(normalArea + i, n[0], n[1], n[2], 0.5f * A2);
        store_vector(altitude + i, h);
        return;
    }
    // Only the lanes with a normal keep theirs.
    Float4 record[kFloatLanes];
    // The eight records go to a local array first, because store_float4_lanes writes all of them
    // and would overwrite the entries that have to stay.
    store_float4_lanes(record, n[0], n[1], n[2], 0.5f * A2);
#pragma GCC unroll 8
    for (int q = 0; q < kFloatLanes; ++q) {
        if (!keep[q]) continue;
        const std::uint64_t j = i + static_cast<std::uint64_t>(q);
        normalArea[j] = record[q];
        altitude[j] = h[q];
    }
}

// Handles eight faces with the same number of nodes. Count is a compile-time constant so that the
// node loop has a fixed length and node k of all eight faces can share one set of lanes.
template <int Count>
void face_curvature_block(std::uint64_t i, std::int32_t code, const Float4* x,
                          const std::int32_t* faceNodes, const std::int32_t* faceStart,
                          const std::int32_t* faceSign, Float2* out) {
    FloatLanes p[Count][3];
#pragma GCC unroll 8
    for (int k = 0; k < Count; ++k) {
        std::int32_t node[kFloatLanes];
#pragma GCC unroll 8
        // Each face finds its nodes through its own faceStart offset, so the eight faces need not
        // lie next to each other in faceNodes.
        for (int q = 0; q < kFloatLanes; ++q)
            node[q] = faceNodes[faceStart[i + static_cast<std::uint64_t>(q)] + k];
        node_lanes(x, node, p[k]);
    }
    const FloatLanes sign =
        __builtin_convertvector(load_vector<std::int32_t, IntLanes>(faceSign + i), FloatLanes);
    FloatLanes up, down;
    // The odd codes 1, 3 and 5 are the ones with 4, 9 and 16 nodes, the even codes those with 3, 6
    // and 10. The low bit is thus enough to tell face_allowance which family it has.
    face_allowance<Count>(p, (code & 1) != 0, sign, up, down);
    store_float2_lanes(out + i, up, down);
}

// Eight faces of one code side by side; a block of mixed codes goes face by face.
void face_curvature_lanes(std::uint64_t i, const Float4* x, const std::int32_t* faceNodes,
                          const std::int32_t* faceStart, const std::int32_t* faceSign,
                          const std::int32_t* faceType, Float2* out) {
    const std::int32_t code = faceType[i];
    bool same = true;
#pragma GCC unroll 8
    for (int q = 1; q < kFloatLanes; ++q)
        same &= faceType[i + static_cast<std::uint64_t>(q)] == code;
    // Lanes can only share a block when their node counts agree. Codes outside 0 to 5 have no
    // block instance and are left to face_curvature, which gets the whole type array and reads the
    // code itself.
    if (!same || code < 0 || code > 5) {
#pragma GCC unroll 8
        for (int q = 0; q < kFloatLanes; ++q)
            face_curvature(i + static_cast<std::uint64_t>(q), x, faceNodes, faceStart, faceSign,
                           faceType, out);
        return;
    }
    switch (code) {
    case 0:
        return face_curvature_block<3>(i, code, x, faceNodes, faceStart, faceSign, out);
    case 1:
        return face_curvature_block<4>(i, code, x, faceNodes, faceStart, faceSign, out);
    case 2:
        return face_curvature_block<6>(i, code, x, faceNodes, faceStart, faceSign, out);
    case 3:
        return face_curvature_block<9>(i, code, x, faceNodes, faceStart, faceSign, out);
    case 4:
        return face_curvature_block<10>(i, code, x, faceNodes, faceStart, faceSign, out);
    // Only code 5 arrives here, since the check above has sent every other value elsewhere.
    default:
        return face_curvature_block<16>(i, code, x, faceNodes, faceStart, faceSign, out);
    }
}

// polygon_curvature of eight polygons: the square roots in float lanes, the sums in doubles.
void polygon_curvature_block(std::uint64_t i, const std::int32_t* polygonFace,
                             const Float4* normalArea, const Float2* faceCurvature, Float2* out) {
    typedef double DoubleFour __attribute__((vector_size(32)));
    // Takes the root of the fourth component of normalArea, where normal_area_block puts half the
    // cross product's length. The root is rounded to float before it is widened below.
    const FloatLanes root = lane_sqrt(float_lanes(
        [&](int q) { return normalArea[i + static_cast<std::uint64_t>(q)].w; }));
    const auto face = [&](int q) {
        // Several polygons may belong to one face, so the pair is looked up per lane and not
        // loaded as a run.
        return faceCurvature[polygonFace[i + static_cast<std::uint64_t>(q)]];
    };
    const FloatLanes fx = float_lanes([&](int q) { return face(q).x; });
    const FloatLanes fy = float_lanes([&](int q) { return face(q).y; });
    // Widens lanes 0 to 3 or 4 to 7 to doubles, as a 32-byte vector holds only four of them.
    const auto half = [](const FloatLanes& v, int h) {
        return h == 0 ? __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3),
                                                DoubleFour)
                      : __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7),
                                                DoubleFour);
    };
    Four x[2], y[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        // The constants are doubles and the sum is rounded to float once, at the end. With a face
        // value of 0.2 and an area of 4 the root is 2 and the result 1.5 * 0.2 + 2 * 1.0e-6 =
        // 0.300002.
        const DoubleFour t = half(root, h) * 1.0e-6;
        x[h] = __builtin_convertvector(1.5 * half(fx, h) + t, Four);
        y[h] = __builtin_convertvector(1.5 * half(fy, h) + t, Four);
    }
    store_float2_lanes(out + i, __builtin_shufflevector(x[0], x[1], 0, 1, 2, 3, 4, 5, 6, 7),
                       __builtin_shufflevector(y[0], y[1], 0, 1, 2, 3, 4, 5, 6, 7));
}

// Builds sphere and box size for eight polygons from their corners and the allowance on each side.
// It also compares each new size with the one remembered in referenceSize, then replaces that
// reference, so the outcome depends on the previous run over the same arrays.
void bounding_box_block(std::uint64_t i, std::int32_t* flags, const float* penetrationOffset,
                        const float* thickness, const Int4* polys, const Float4* x,
                        Float4* sphere, float* boxSize, float* referenceSize,
                        const Float2* curvature, float defaultSize, float halfMargin,
                        float thicknessMax) {
    // The vector comparison yields -1 for a polygon with bit 0 or bit 2 set and 0 otherwise. The
    // flags are read here, before this block changes them below.
    const IntLanes use = (load_vector<std::int32_t, IntLanes>(flags + i) & 5) != 0;
    FloatLanes p[3][3], N[3], centre[3], radius, size;
    triangle_lanes(x, polys, i, use, p);
    triangle_cross(p, N);
    const FloatLanes len = vec_length(N);
    // polygon_clearance of the eight polygons, in its order of sums.
    FloatLanes cx, cy;
    load_float2_lanes(curvature + i, cx, cy);
    const auto offset = load_vector<float, FloatLanes>(penetrationOffset + i);
    const FloatLanes wall = load_vector<float, FloatLanes>(thickness + i) + thicknessMax;
    // The first member of the curvature pair widens the front, the second the back; the other
    // terms are common to both. Float sums depend on their order, so regrouping these could make a
    // block differ from the single form in the last bit.
    const FloatLanes front = cx + halfMargin + offset + wall;
    const FloatLanes back = cy + halfMargin + offset + wall;
    prism_box(p, N, len, front, back, halfMargin, centre, radius, size);
    // Neither inactive nor collinear (collinear_length, compared in doubles as there).
    typedef double DoubleFour __attribute__((vector_size(32)));
    typedef std::int64_t LongFour __attribute__((vector_size(32)));
    typedef std::int32_t IntFour __attribute__((vector_size(16)));
    // Lanes are widened because 1.0e-20 as a float is a slightly different number, and a length
    // right at the limit could fall on the other side. The comparison gives 64-bit masks, which
    // are narrowed below to match the 32-bit lanes.
    const LongFour shortLo =
        __builtin_convertvector(__builtin_shufflevector(len, len, 0, 1, 2, 3), DoubleFour) < 1.0e-20;
    const LongFour shortHi =
        __builtin_convertvector(__builtin_shufflevector(len, len, 4, 5, 6, 7), DoubleFour) < 1.0e-20;
    const IntLanes collinear =
        __builtin_shufflevector(__builtin_convertvector(shortLo, IntFour),
                                __builtin_convertvector(shortHi, IntFour), 0, 1, 2, 3, 4, 5, 6, 7);
    const IntLanes keep = use & ~collinear;
    // store_box of the eight polygons, clear_box where a lane has no box.
    const auto reference = load_vector<float, FloatLanes>(referenceSize + i);
    // Marks a box more than 1000 times its reference. With a reference of 0.5 a size of 600 gives
    // 1200 and is marked, while 400 gives 800 and is not. The division runs in every lane, also
    // where the reference is 0, and the test on reference discards that result.
    const IntLanes jump = keep & (reference > 0.0f) & (size / reference > 1000.0f);
    // Adding a scalar to a zero vector copies it to all lanes. A marked polygon gets the default
    // size in place of its computed one.
    const FloatLanes kept = jump ? FloatLanes{} + defaultSize : size;
    // Flips bit 0 of the marked polygons, for example 5 to 4 or 1 to 0, and writes the other flags
    // back unchanged. Since all eight are rewritten, nothing else may change them while the block
    // runs.
    store_vector(flags + i, load_vector<std::int32_t, IntLanes>(flags + i) ^ (jump & 1));
    // A polygon without a box gets size 0, but its reference becomes the default size, so the next
    // run has a positive reference to compare with if defaultSize is positive.
    store_vector(boxSize + i, keep ? kept : FloatLanes{});
    store_vector(referenceSize + i, keep ? kept : FloatLanes{} + defaultSize);
    // Spheres are written only for polygons that have a box; the others keep their previous
    // sphere, as in the lane-by-lane loop below.
    if (all_lanes(keep)) return store_float4_lanes(sphere + i, centre[0], centre[1], centre[2], radius);
    Float4 record[kFloatLanes];
    store_float4_lanes(record, centre[0], centre[1], centre[2], radius);
#pragma GCC unroll 8
    for (int q = 0; q < kFloatLanes; ++q)
        if (keep[q]) sphere[i + static_cast<std::uint64_t>(q)] = record[q];
}
#pragma GCC diagnostic pop

// For bodies without a lane form: items run one at a time within each range.
template <class Item> void run(std::uint64_t n, const Item& item) {
    run_ranges(n, [&](std::int64_t first, std::int64_t end) { run_range(first, end, item); });
}
// Falls back to run() where the instruction is missing; the item is the same, so only the speed
// changes.
template <class Item> void run_fma(std::uint64_t n, const Item& item) {
    if (!cpu_has_fma()) return run(n, item);
    run_ranges(n, [&](std::int64_t first, std::int64_t end) { run_range_fma(first, end, item); });
}

// Blocks until the device has finished its pending work and checks the status that comes back. It
// is called on the host path too.
void wait() {
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
}

} // namespace

// The lambdas copy the pointers, not the data, so the arrays must live until the work is done. On
// the device path that can be after this function returns, and a reader has to order itself behind
// the stream.
void launch_polygon_normal_area(const std::int32_t* flags, const Int4* polys, const Float4* x,
                                Float4* normalArea, float* altitude, std::uint64_t n,
                                GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_normal_area(flags, polys, x, normalArea, altitude, n, stream))
    run_lanes(
        n, [=](std::uint64_t i) { normal_area_block(i, flags, polys, x, normalArea, altitude); },
        [=](std::uint64_t i) { polygon_normal_area(i, flags, polys, x, normalArea, altitude); });
    // The check follows whichever path ran, so both report under one label.
    check_kernel_launch("kernel_normal_area", __FILE__, __LINE__);
}

void launch_convert_coord_to_float(const double* x, Float4* out, std::uint64_t n,
                                   GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_convert_coord(x, out, n, stream))
    run_lanes(
        n, [=](std::uint64_t i) { convert_block(i, x, out); },
        [=](std::uint64_t i) { convert_coord_to_float(i, x, out); });
    check_kernel_launch("kernel_convert_coord_to_float", __FILE__, __LINE__);
}

// n counts faces, and out receives one pair per face, in face order.
void launch_face_curvature(const Float4* x, const std::int32_t* faceNodes,
                           const std::int32_t* faceStart, const std::int32_t* faceSign,
                           const std::int32_t* faceType, Float2* out, std::uint64_t n,
                           GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_face_curvature(x, faceNodes, faceStart, faceSign, faceType, out, n, stream))
    run_lanes(
        n,
        [=](std::uint64_t i) {
            face_curvature_lanes(i, x, faceNodes, faceStart, faceSign, faceType, out);
        },
        [=](std::uint64_t i) {
            face_curvature(i, x, faceNodes, faceStart, faceSign, faceType, out);
        });
    check_kernel_launch("kernel_face_curvature", __FILE__, __LINE__);
}

// n counts polygons here, and polygonFace leads from each to its entry in faceCurvature. The
// normal and area launch has to come first, since the area is read from normalArea.
void launch_polygon_curvature(const std::int32_t* polygonFace, const Float4* normalArea,
                              const Float2* faceCurvature, Float2* out, std::uint64_t n,
                              GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_polygon_curvature(polygonFace, normalArea, faceCurvature, out, n, stream))
    run_lanes(
        n,
        [=](std::uint64_t i) {
            polygon_curvature_block(i, polygonFace, normalArea, faceCurvature, out);
        },
        [=](std::uint64_t i) {
            polygon_curvature(i, polygonFace, normalArea, faceCurvature, out);
        });
    check_kernel_launch("kernel_polygon_curvature", __FILE__, __LINE__);
}

// Both flags and referenceSize are read and written, so a repeated launch on unchanged geometry
// need not give the same result: a size replaced the first time is compared with the default the
// second time.
void launch_polygon_bounding_box(std::int32_t* flags, const float* penetrationOffset,
                                 const float* thickness, const Int4* polys, const Float4* x,
                                 Float4* sphere, float* boxSize, float* referenceSize,
                                 const Float2* curvature, float defaultSize, float halfMargin,
                                 float thicknessMax, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_bounding_box(flags, penetrationOffset, thickness, polys, x, sphere,
                                              boxSize, referenceSize, curvature, defaultSize,
                                              halfMargin, thicknessMax, n, stream))
    run_lanes(
        n,
        [=](std::uint64_t i) {
            bounding_box_block(i, flags, penetrationOffset, thickness, polys, x, sphere, boxSize,
                               referenceSize, curvature, defaultSize, halfMargin, thicknessMax);
        },
        [=](std::uint64_t i) {
            polygon_bounding_box(i, flags, penetrationOffset, thickness, polys, x, sphere,
                                 boxSize, referenceSize, curvature, defaultSize, halfMargin,
                                 thicknessMax);
        });
    check_kernel_launch("kernel_polygon_bounding_box", __FILE__, __LINE__);
}

// Has no stream parameter and waits at the end, so indices and keys are complete when it returns.
void launch_set_box_size_order_even(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                                    float w, std::int32_t bins, std::uint64_t n) {
    TERVANE_CONTACT_CUDA(contact_box_size_order_even(size, indices, keys, w, bins, n))
    run(n, [=](std::uint64_t i) { set_box_size_order_even(i, size, indices, keys, w, bins); });
    check_kernel_launch("kernel_set_box_size_order_even", __FILE__, __LINE__);
    wait();
}

// Gives for each key k the half-open range start[k] to end[k] of its positions in keys. The keys
// must already be sorted in ascending order, as the binary search below depends on it.
void launch_find_start_end(std::uint32_t* start, std::uint32_t* end, const std::uint32_t* keys,
                           std::uint64_t ranges, std::uint64_t n) {
    // Only keys that occur are written later, so clearing both arrays is what gives an absent key
    // the empty range 0 to 0 and removes ranges of an earlier call.
    device_memset(0, ranges, sizeof(std::uint32_t), start, __FILE__, __LINE__);
    device_memset(0, ranges, sizeof(std::uint32_t), end, __FILE__, __LINE__);
    TERVANE_CONTACT_CUDA(contact_find_start_end(start, end, keys, n)) {
        // Ten ranges take the binary search from 640 keys on; with fewer keys each item is visited
        // instead.
        if (ranges * 64 <= n) {
            // Few ranges over many keys (the size groups): the ends of each present key by
            // binary search over the sorted keys, what the item-by-item pass sets.
            std::uint64_t lo = 0;
            // With keys 0 0 2 2 2, key 0 gets 0 to 2, key 1 finds nothing and stays 0 to 0, and
            // key 2 gets 2 to 5. Each search starts where the last ended, and the loop stops early
            // once all keys are used up.
            for (std::uint64_t k = 0; k < ranges && lo < n; ++k) {
                const auto key = static_cast<std::uint32_t>(k);
                lo = static_cast<std::uint64_t>(std::lower_bound(keys + lo, keys + n, key) - keys);
                const auto hi =
                    static_cast<std::uint64_t>(std::upper_bound(keys + lo, keys + n, key) - keys);
                if (hi > lo) {
                    start[k] = static_cast<std::uint32_t>(lo);
                    end[k] = static_cast<std::uint32_t>(hi);
                }
                lo = hi;
            }
        } else {
            // find_key_range is not passed the number of ranges, so it cannot check a key against
            // the length of start and end.
            run(n, [=](std::uint64_t i) { find_key_range(i, start, end, keys, n); });
        }
    }
    check_kernel_launch("kernel_find_start_end", __FILE__, __LINE__);
    wait();
}

void launch_calc_num_per_cell(std::int32_t* count, const std::uint32_t* start,
                              const std::uint32_t* end, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_num_per_cell(count, start, end, n, stream))
    run(n, [=](std::uint64_t i) { calc_num_per_cell(i, count, start, end); });
    // This label differs from the launcher's name; look for this string when tracing a reported
    // failure.
    check_kernel_launch("kernel_set_polygon_list_per_boxes", __FILE__, __LINE__);
}

void launch_get_width(float* width, const std::uint32_t* keys, const std::int32_t* positions,
                      float w, std::uint64_t groups) {
    // The launch macro tests a variable called n, so the group count is given that name.
    const std::uint64_t n = groups;
    TERVANE_CONTACT_CUDA(contact_get_width(width, keys, positions, w, n))
    run(n, [=](std::uint64_t i) { get_width(i, width, keys, positions, w); });
    check_kernel_launch("kernel_get_width", __FILE__, __LINE__);
    wait();
}

void launch_set_box_size_order(const float* size, std::uint32_t* indices, std::uint32_t* keys,
                               const float* hostWidths, std::int32_t groups, std::uint64_t n) {
    // Must come before the table is filled, as it bounds both copies to the table's length. A
    // count of 0 or less becomes 1, so hostWidths needs at least one entry in any case.
    groups = std::clamp(groups, 1, kWidthTableSize);
#ifdef TERVANE_HAVE_CUDA
    // The copy's status shows at the launch check.
    if (cuda_launches()) (void)cuda_launch::contact_set_widths(hostWidths, groups);
#endif
    // There is one host table for the whole process, and the items read it directly while they
    // run. Launches with different widths must therefore not overlap.
    std::copy(hostWidths, hostWidths + groups, host_width_table);
    TERVANE_CONTACT_CUDA(contact_box_size_order(size, indices, keys, groups, n))
    run(n, [=](std::uint64_t i) {
        set_box_size_order(i, size, indices, keys, host_width_table, groups);
    });
    check_kernel_launch("kernel_set_box_size_order", __FILE__, __LINE__);
    // Also keeps the device's width table in use by one launch at a time: the kernel has finished
    // before a following call can refill it.
    wait();
}

void launch_set_correct_index(std::uint32_t* values, const std::uint32_t* map, std::uint64_t n,
                              GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(contact_correct_index(values, map, n, stream))
    run(n, [=](std::uint64_t i) { set_correct_index(i, values, map); });
    check_kernel_launch("kernel_set_correct_index", __FILE__, __LINE__);
}

void launch_reorder_polygons(const std::uint32_t* indices, const Float4* sphere,
                             const std::int32_t* flags, Float4* sortedSphere,
                             std::int32_t* sortedFlags, std::uint64_t n, GpuStream stream) {
    (void)stream;
    TERVANE_CONTACT_CUDA(
        contact_reorder(indices, sphere, flags, sortedSphere, sortedFlags, n, stream))
    run(n, [=](std::uint64_t i) {
        reorder_polygons(i, indices, sphere, flags, sortedSphere, sortedFlags);
    });
    check_kernel_launch("kernel_reorder_polygons", __FILE__, __LINE__);
}

namespace {
// Turns the pair K and N into compile-time constants for contact_point and runs it through the
// fused multiply-add path where the CPU has one.
template <unsigned K, unsigned N>
void host_points(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                 const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                 std::uint64_t n) {
    run_fma(n, [=](std::uint64_t i) {
        contact_point<K, N>(i, points, local, faceStarts, faceNodes, x, out4, out8);
    });
}
} // namespace

void launch_point(const std::int32_t* points, const Float2* local, const std::int32_t* faceStarts,
                  const std::int32_t* faceNodes, const double* x, Float4* out4, double* out8,
                  std::uint64_t n, std::int32_t K, GpuStream stream) {
    (void)stream;
    // Any other K leaves the outputs untouched and returns before the launch check.
    if (K < 1 || K > 6) return;
    TERVANE_CONTACT_CUDA(
        contact_point(points, local, faceStarts, faceNodes, x, out4, out8, n, K, stream))
    switch (K) {
    case 1:
        host_points<1u, 3u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 2:
        host_points<2u, 4u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 3:
        host_points<3u, 6u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 4:
        host_points<4u, 9u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    case 5:
        host_points<5u, 10u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    // Only K of 6 gets here, because the range was checked on entry.
    default:
        host_points<6u, 16u>(points, local, faceStarts, faceNodes, x, out4, out8, n);
        break;
    }
    check_kernel_launch("kernel_point", __FILE__, __LINE__);
}

} // namespace tervane::gpu::contact
