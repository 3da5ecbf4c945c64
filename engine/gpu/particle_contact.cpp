/*
 * Finds contacts between particles and structure faces and turns them into face impulses and node
 * forces. setFaces() cuts the faces into polygons and builds the lookup tables that run() needs. A
 * pass of run() updates the polygon shapes, sorts them into two size groups, hashes each group
 * into a grid, gathers candidate polygons per particle, resolves them in the fine search and sums
 * the results by face and node. Previous positions and contact memory carry over from pass to pass
 * and can be saved and resumed. On the device path the same steps run on mirrored copies of the
 * host arrays.
 */
#include "gpu/particle_contact.hpp"

#include "core/gpu_api.hpp"
#include "core/lane_width.hpp"
#include "core/run_state.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"
#include "gpu/particle_contact_polygons.hpp"
#include "gpu/particle_contact_polygons_avx2.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/particle_contact_cuda.hpp"
#endif

namespace tervane::gpu {

// The device copies of the pass's arrays, one per slot. A copy is sized on first use and grows
// only when its host array does, so passes after the first allocate nothing.
class ParticleContactMirror {
  public:
    enum Slot {
        kGroupPosition,
        kGroupFlags,
        kPolyHash,
        kPolyIndex,
        kPolyNodes,
        kPolyBulge,
        kPolyOffset,
        kPolyNormal,
        kPolySphere,
        kNodePos,
        kNodePrev,
        kNodeMass,
        kCellPolygon,
        kCellStart,
        kCellEnd,
        kCandidates,
        kCandidateCount,
        kOverflow,
        kInactive,
        kPositions,
        kPrevPos,
        kMaxDepth,
        kSkip,
        kVelocities,
        kAux,
        kForces,
        kContactRadius,
        kDissipated,
        kForceScale,
        kMemory,
        kTse,
        kContactFace,
        kSlotIndex,
        kContactForce,
        kFaceNodes,
        kPolyFaceStart,
        kPolyFace,
        kPolyFaceType,
        kCornerCoords,
        kFaceStart,
        kFaceEnd,
        kSortedSlot,
        kFaceType,
        kNodeSlotPosition,
        kNodeSlotForce,
        kFaceRow,
        kImpulse0,
        kImpulse1,
        kImpulse2,
        kImpulse3,
        kFaceMaxDepth,
        kNodeStart,
        kNodeEnd,
        kNodeForce,
        kFaceNodeStart,
        kSlotKey,
        kSlotValue,
        // The number of slots, not a slot itself: it sizes slots_, so a new slot has to go above
        // it.
        kSlots
    };

    // The mirror owns raw device pointers and frees them in its destructor. A copy would free the
    // same arrays a second time, so copying is deleted.
    ParticleContactMirror() = default;
    ParticleContactMirror(const ParticleContactMirror&) = delete;
    ParticleContactMirror& operator=(const ParticleContactMirror&) = delete;
    ~ParticleContactMirror() {
        for (Entry& e : slots_)
            if (e.p != nullptr) device_free(e.p, __FILE__, __LINE__);
    }

    // The slot's device array for count items, contents undefined.
    template <class T> T* at(Slot s, std::uint64_t count) {
        // Growing frees the old array first, so its contents are lost and a pointer handed out
        // earlier for this slot is dead. With 16-byte items, a call for 10 leaves 160 bytes; a
        // later call for 8 reuses them, while a call for 12 needs 192 and allocates anew.
        Entry& e = slots_[s];
        // A count of 0 still asks for one item, so that an empty array gets an allocation of its
        // own.
        const std::uint64_t items = std::max<std::uint64_t>(count, 1);
        if (items * sizeof(T) > e.bytes) {
            if (e.p != nullptr) device_free(e.p, __FILE__, __LINE__);
            e.p = device_alloc(items, static_cast<std::int32_t>(sizeof(T)), __FILE__, __LINE__);
            e.bytes = items * sizeof(T);
        }
        return static_cast<T*>(e.p);
    }
    // The slot's device array holding a copy of host[0, count); null for a null host array.
    template <class T> T* up(Slot s, const T* host, std::uint64_t count) {
        // Optional inputs of the step record stay null on the device too, so a body can test for
        // them as it does on the host. An empty vector may also give a null pointer here.
        if (host == nullptr) return nullptr;
        T* d = at<T>(s, count);
        if (count > 0)
            copy_host_to_device(count, static_cast<std::int32_t>(sizeof(T)), host, d, __FILE__,
                                __LINE__);
        return d;
    }
    template <class T> T* up(Slot s, const std::vector<T>& v) { return up(s, v.data(), v.size()); }
    // The slot's items [first, first + count) back into host[first, first + count).
    template <class T> void down(Slot s, T* host, std::uint64_t count, std::uint64_t first = 0) {
        // The slot must have been filled by at() or up() with at least first + count items, as
        // nothing here checks the size. The offset first applies to both sides, so a part of an
        // array lands at its own place on the host.
        if (host == nullptr || count == 0) return;
        copy_device_to_host(count, static_cast<std::int32_t>(sizeof(T)),
                            static_cast<const T*>(slots_[s].p) + first, host + first, __FILE__,
                            __LINE__);
    }
    template <class T> void down(Slot s, std::vector<T>& v) { down(s, v.data(), v.size()); }

  private:
    struct Entry {
        void* p = nullptr;
        // The capacity in bytes, not the size last asked for. It is kept in bytes because the item
        // type is known only to the caller of at().
        std::uint64_t bytes = 0;
    };
    std::array<Entry, kSlots> slots_{};
};

namespace {

using namespace particles_contact;

// Indices into timers_ and kTimerNames, so the two must keep the same order. printTiming() walks
// from kSort to kForce and treats kAscii apart.
constexpr int kSort = 0, kBroad = 1, kFine = 2, kForce = 3, kAscii = 4;
constexpr int kCompute = 0;
constexpr const char* kTimerNames[5] = {"ps sort", "ps broad", "ps fine", "ps force", "ps ascii"};
constexpr std::int32_t kAsciiTimerOption = 8;
// 2048 is 2 to the 11th, so two passes cover keys below 2048 * 2048 = 4194304.
constexpr std::uint32_t kRadixDigits = 2048; // per pass of the radix sort

// The launches of the contact bodies: the CUDA kernels under the CUDA backend (every array
// then device memory), else the same bodies item by item on the *SMP threads.
template <class Item> void on_host(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
}

// Hashes one size group: hash, index, positions and flags all start at the group's first polygon.
// The indices written are therefore counted from the group's start, and broadPhase() makes them
// global after the sort.
void launch_particle_contact_hash(const ParticleContactGridParams& c, std::uint32_t* hash,
                                  std::uint32_t* index, const Float4* positions,
                                  const std::int32_t* flags, std::uint64_t count) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::particle_contact_hash(c, hash, index, positions, flags, count, nullptr);
        check_kernel_launch("kernel_calculate_hash", __FILE__, __LINE__);
        return;
    }
#endif
    // Four at a time, the rest one by one.
    host_launch_ranges(count, [&](std::int64_t first, std::int64_t end) {
        // The four-wide loop runs within the range a thread was given, so each range has its own
        // remainder of up to three items.
        auto q = static_cast<std::uint64_t>(first);
        for (; q + 4 <= static_cast<std::uint64_t>(end); q += 4)
            calculate_hash4(q, c, hash, index, positions, flags);
        for (; q < static_cast<std::uint64_t>(end); ++q)
            calculate_hash(q, c, hash, index, positions, flags);
    });
}

// Writes one key and value for each of the 16 node slots of a face. A slot the face does not use
// gets the key fill, which setFaces() passes as the node count, one above the last real node.
void launch_particle_contact_forces_key_index(std::uint32_t* keys, std::uint32_t* values,
                                              const std::int32_t* nodes, const std::int32_t* starts,
                                              const std::uint32_t* types, std::uint32_t fill,
                                              std::uint64_t faces) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::particle_contact_key_index(keys, values, nodes, starts, types, fill, faces,
                                                nullptr);
        check_kernel_launch("kernel_forces_key_index", __FILE__, __LINE__);
        return;
    }
#endif
    on_host(faces, [&](std::uint64_t f) {
        forces_key_index(f, keys, values, nodes, starts, types, fill, faces);
    });
}

// Searches one size group for all n particles. run() resets the candidate lists once per pass and
// not per group, so the launches of the two groups add to the same lists.
void launch_particle_contact_collision(const ParticleContactGridParams& c, const BroadPolygons& P,
                                       const BroadGrid& G, const BroadParticles& A, std::uint32_t n,
                                       std::uint32_t most, float margin) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::particle_contact_broad(c, P, G, A, n, most, margin, nullptr);
        check_kernel_launch("kernel_collision", __FILE__, __LINE__);
        return;
    }
#endif
    on_host(n, [&](std::uint64_t i) { collision(i, c, P, G, A, n, most, margin); });
}

// The particles are ordered with the first gas entries taking the impulse treatment and the rest
// the penalty one. The impulse body counts from 0 to gas - 1; the penalty body counts from 0 to
// solids - 1 and is given gas to find its particle.
void launch_particle_contact_fine_search(const ParticleContactGridParams& c,
                                         const FineSearchParticlesArrays& A,
                                         const FineSearchPolygonsArrays& Q, float friction,
                                         float stiffness, std::uint32_t n, std::uint32_t gas,
                                         std::uint32_t solids) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::particle_contact_impulse(c, A, Q, n, gas, nullptr);
        check_kernel_launch("kernel_impulse_fine_search", __FILE__, __LINE__);
        cuda_launch::particle_contact_penalty(c, A, Q, friction, stiffness, n, gas, solids,
                                              nullptr);
        check_kernel_launch("kernel_penalty_fine_search", __FILE__, __LINE__);
        check_kernel_launch("kernel_fine_search", __FILE__, __LINE__);
        return;
    }
#endif
    on_host(gas, [&](std::uint64_t i) { impulse_fine_search(i, c, A, Q, n); });
    on_host(solids, [&](std::uint64_t i) {
        penalty_fine_search(i, c, A, Q, friction, stiffness, n, gas, solids);
    });
}

// Two steps that must stay in this order: face_force spreads the contact forces of a face over its
// node slots, and sum_force then adds up the slots of each node. The array in slot_force has to be
// the one fa writes to, or the sums would read something else.
void launch_particle_contact_release(const ParticleContactGridParams& c, const FaceForceArrays& fa,
                                     std::uint64_t n, std::uint64_t faces,
                                     const std::uint32_t* node_start, const std::uint32_t* node_end,
                                     const Float4* slot_force, double* node_force,
                                     std::uint64_t nodes) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        cuda_launch::particle_contact_face_force(c, fa, n, faces, nullptr);
        check_kernel_launch("kernel_face_force", __FILE__, __LINE__);
        cuda_launch::particle_contact_sum_force(node_start, node_end, slot_force, node_force, nodes,
                                                nullptr);
        check_kernel_launch("kernel_sum_force", __FILE__, __LINE__);
        return;
    }
#endif
    on_host(faces, [&](std::uint64_t f) { face_force(f, c, fa, n, faces); });
    on_host(nodes,
            [&](std::uint64_t k) { sum_force(k, node_start, node_end, slot_force, node_force); });
}

// The largest of four lanes, none of them NaN.
float lanes_max(__m128 m) {
    // The upper two lanes are folded onto the lower two, then lane 1 onto lane 0. Lanes (1, 5, 3,
    // 2) become (3, 5, 3, 2) and the result is 5.
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}

// Turns a signed index or count into an unsigned one. A negative number becomes 0 instead of
// wrapping to a huge value.
std::uint64_t u(std::int64_t n) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}

// Corner natural coordinates of a face type's first four nodes.
void corner_coords(std::uint32_t type, std::int32_t k, float& xi, float& eta) {
    // Even types are triangles and odd ones quadrilaterals, a rule setFaces() uses as well when it
    // cuts faces. For a triangle, k = 2 gives (0, 0), where N3 is 1.
    if (type % 2 == 0) { // triangles: N1 = xi, N2 = eta, N3 = 1 - xi - eta
        xi = k == 0 ? 1.0f : 0.0f;
        eta = k == 1 ? 1.0f : 0.0f;
        return;
    }
    // The corners run around the square in node order, so the cuts 1 2 3 and 1 3 4 keep the sense
    // of rotation of the face.
    constexpr float kSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    xi = kSign[k][0];
    eta = kSign[k][1];
}

// What the polygon pass reads and writes.
struct PolygonPass {
    const Int4* nodes;
    const Float4* x; // node positions
    // One entry per face, not per polygon, so it is read through face[k]. Null means that all
    // faces are active.
    const std::uint8_t* face_active;
    const std::uint32_t* face;
    const std::uint32_t* type;
    const std::int32_t* face_start;
    const std::int32_t* face_nodes;
    Float4* normal;
    Float4* sphere;
    std::int32_t* flags;
    Float2* bulge;
    bool curved; // some polygon's face is curved (type 2 and up)
};

// How far polygon k's curved face stands out above and below the flat polygon (its normal
// set).
inline Float2 polygon_bulge(const PolygonPass& s, std::uint64_t k) {
    // Heights are measured along the normal from the polygon's first corner. Both results start at
    // 0 and can only grow, so node heights of 0, 0.3 and -0.1 give 0.3 above and 0.1 below, and a
    // flat face gives 0 and 0.
    float above = 0.0f, below = 0.0f;
    const std::uint32_t t = s.type[k];
    if (t >= 2) {
        const V3 nn = v3(s.normal[k]), o = v3(s.x[u(s.nodes[k].x)]);
        const std::int32_t* fn = s.face_nodes + s.face_start[k];
        for (std::int32_t j = 0; j < face_type_nodes(t); ++j) {
            const float h = dot(nn, v3(s.x[u(fn[j])]) - o);
            above = fmax_of(above, h);
            below = fmax_of(below, -h);
        }
    }
    return {above, below};
}

// The polygon pass eight at a time from p while eight remain; returns the first polygon left.
// Each polygon is done as four at a time do it.
[[gnu::target("avx2"), gnu::flatten]] std::int64_t
polygons8_avx2(const PolygonPass& s, std::int64_t p, std::int64_t end) {
    const bool all_on = s.face_active == nullptr;
    for (; p + 8 <= end; p += 8) {
        const auto k0 = static_cast<std::uint64_t>(p);
        alignas(32) std::uint32_t node[8][4];
        corner_nodes8(&s.nodes[k0].x, node);
        const PolygonLanes8 r = polygon_shape_lanes8(
            node_lanes8(s.x, node, 0), node_lanes8(s.x, node, 1), node_lanes8(s.x, node, 2));
        __m256i on = _mm256_set1_epi32(-1);
        if (!all_on) {
            const std::uint32_t* f = s.face + k0;
            const std::uint8_t* act = s.face_active;
            // The set intrinsic takes the highest lane first, hence the order from 7 down to 0.
            // The compare marks the inactive faces, and the exclusive or below turns that into a
            // mask of the active ones.
            on = _mm256_cmpeq_epi32(_mm256_set_epi32(act[f[7]], act[f[6]], act[f[5]], act[f[4]],
                                                     act[f[3]], act[f[2]], act[f[1]], act[f[0]]),
                                    _mm256_setzero_si256());
            on = _mm256_xor_si256(on, _mm256_set1_epi32(-1));
        }
        // The ordered compare is false for NaN, so a polygon with a broken shape is left out just
        // like one without area. The scalar path gets the same with !(twice > 0).
        const __m256 ok = _mm256_and_ps(_mm256_castsi256_ps(on),
                                        _mm256_cmp_ps(r.twice, _mm256_setzero_ps(), _CMP_GT_OS));
        // The lanes left out take +0 throughout, as Float4{} has it.
        store_lanes8({_mm256_and_ps(ok, r.normal.x), _mm256_and_ps(ok, r.normal.y),
                      _mm256_and_ps(ok, r.normal.z), _mm256_and_ps(ok, r.normal.w)},
                     s.normal + k0);
        store_lanes8({_mm256_and_ps(ok, r.sphere.x), _mm256_and_ps(ok, r.sphere.y),
                      _mm256_and_ps(ok, r.sphere.z), _mm256_and_ps(ok, r.sphere.w)},
                     s.sphere + k0);
        // The flag is 4 for a polygon that takes part and 0 for one left out. The hash functions
        // read it to keep the latter out of the cells.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.flags + k0),
                            _mm256_and_si256(_mm256_castps_si256(ok), _mm256_set1_epi32(4)));
        // A flat face (types 0 and 1) bulges nowhere: its polygons' bulge is the +0 pair set
        // up with the faces and stored again whenever it is taken, so it is left as it is.
        if (!s.curved) continue;
        const __m256i types = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.type + k0));
        // One bit per lane that is both kept and of type 2 or up. Lanes outside it keep their old
        // bulge.
        const int todo = _mm256_movemask_ps(ok) &
                         _mm256_movemask_ps(
                             _mm256_castsi256_ps(_mm256_cmpgt_epi32(types, _mm256_set1_epi32(1))));
        for (int l = 0; l < 8; ++l)
            if ((todo >> l & 1) != 0) s.bulge[k0 + u(l)] = polygon_bulge(s, k0 + u(l));
    }
    return p;
}

// hashGroups' placing of polygons and their cells eight at a time while eight remain, from
// the first polygon; returns the first polygon left.
[[gnu::target("avx2"), gnu::flatten]] std::uint64_t
hash_groups8_avx2(const Float4* sphere, const std::int32_t* flags, std::uint64_t count, float half,
                  const ParticleContactGridParams* grids, std::uint32_t& fill0,
                  std::uint32_t& fill1, std::uint32_t* hashes, std::uint32_t* numbers) {
    const GridLanes8 lanes[2] = {grid_lanes8(grids[0]), grid_lanes8(grids[1])};
    const __m256 half8 = _mm256_set1_ps(half);
    // The fill positions live in locals during the loop and go back to the caller at the end, so
    // that the four-wide and scalar loops of hashGroups() carry on where this one stops.
    std::uint32_t f0 = fill0, f1 = fill1;
    std::uint64_t p = 0;
    for (; p + 8 <= count; p += 8) {
        const PointLanes8 x = point_lanes8_run(sphere + p);
        // This must be the very test updatePolygons() counted the groups with. If a polygon
        // changed sides here, the first group would run into the second or the second past the
        // end. A NaN radius compares false and goes to the first group.
        const __m256 second = _mm256_cmp_ps(x.w, half8, _CMP_GT_OS);
        const int mask = _mm256_movemask_ps(second);
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(flags + p));
        GridLanes8 mixed;
        if (mask != 0 && mask != 255) mixed = grid_lanes8_pick(second, lanes[1], lanes[0]);
        // When all eight polygons are in one group, that group's grid is used as it stands; only a
        // mixed block needs the lane-by-lane pick.
        const GridLanes8& g = mask == 0 ? lanes[0] : mask == 255 ? lanes[1] : mixed;
        const __m256i h = cell_hash8(x.x, x.y, x.z, f, g, grids, mask);
        // The lanes taken out in registers (see hashGroups).
        const __m128i lo = _mm256_castsi256_si128(h), hi = _mm256_extracti128_si256(h, 1);
        const std::uint32_t w[8] = {static_cast<std::uint32_t>(_mm_cvtsi128_si32(lo)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(lo, 1)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(lo, 2)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(lo, 3)),
                                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(hi)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(hi, 1)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(hi, 2)),
                                    static_cast<std::uint32_t>(_mm_extract_epi32(hi, 3))};
#pragma GCC unroll 8
        // Both fill positions are advanced without a branch, by 1 or 0. With f0 = 10, f1 = 50 and
        // only lane 2 in the second group, lanes 0, 1 and 3 go to 10, 11 and 12 and lane 2 goes to
        // 50. Taking the lanes in order keeps each group in ascending polygon order.
        for (int l = 0; l < 8; ++l) {
            const bool big = (mask >> l & 1) != 0;
            const std::uint32_t to = big ? f1 : f0;
            f1 += big ? 1u : 0u;
            f0 += big ? 0u : 1u;
            hashes[to] = w[l];
            numbers[to] = static_cast<std::uint32_t>(p + u(l));
        }
    }
    fill0 = f0;
    fill1 = f1;
    return p;
}

} // namespace

// A stable counting sort. Keys must be below bins, count needs room for bins + 1 words and is
// overwritten, and keysOut may be null when only the values matter. The cost follows n plus bins,
// which is why broadPhase() switches to the radix sort for sparse grids.
void counting_sort_pairs(const std::uint32_t* keys, const std::uint32_t* values, std::uint64_t n,
                         std::uint32_t bins, std::uint32_t* count, std::uint32_t* keysOut,
                         std::uint32_t* valuesOut) {
    // Key k is counted in word k + 1, so after the running sum word k holds the number of smaller
    // keys, the first place of k. Keys 2, 0, 2 with three bins count to 0, 1, 0, 2 and sum to 0,
    // 1, 1, 3: key 0 goes to place 0 and the two keys 2 to places 1 and 2.
    std::fill(count, count + bins + 1, 0u);
    for (std::uint64_t i = 0; i < n; ++i)
        ++count[keys[i] + 1];
    // The running sum held in a register: read back from the word just stored, each bin
    // would wait for the one before it. Four bins at a time, summed within the block by two
    // shifted adds (wrapping like the word adds they stand for); there are some ten bins a
    // polygon.
    std::uint32_t b = 1;
    __m128i run4 = _mm_set1_epi32(static_cast<int>(count[0]));
    for (; b + 3 <= bins; b += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + b));
        // Counts (1, 2, 3, 4) become (1, 3, 5, 7) after the first shifted add and (1, 3, 6, 10)
        // after the second. Adding run4 then brings in the total of all blocks before.
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi32(x, run4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(count + b), x);
        // Copies the top lane, the total so far, to all four lanes for the next block.
        run4 = _mm_shuffle_epi32(x, 0xFF);
    }
    auto run = static_cast<std::uint32_t>(_mm_cvtsi128_si32(run4));
    // Takes the up to three words left over. The loop includes word bins itself, which ends up as
    // n.
    for (; b <= bins; ++b) {
        run += count[b];
        count[b] = run;
    }
    // Going forward and raising the place after each item keeps equal keys in input order.
    // Afterwards count no longer holds the starts: each word has moved to the end of its key's
    // run.
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t at = count[keys[i]]++;
        valuesOut[at] = values[i];
        if (keysOut != nullptr) keysOut[at] = keys[i];
    }
}

// A stable sort in two passes of 11 bits. The scratch array needs 2 * n words, the first n for
// keys and the rest for values. It does the work of counting_sort_pairs() without a table as long
// as the key range.
void radix_sort_pairs(const std::uint32_t* keys, const std::uint32_t* values, std::uint64_t n,
                      std::uint32_t* scratch, std::uint32_t* keysOut, std::uint32_t* valuesOut) {
    // Each pass takes its input as four runs side by side, each with its own digit counts and
    // places (all places of a digit in run order): neighbouring keys mostly share their digit,
    // and with one table each count and place would wait on the store of the one before.
    constexpr std::uint32_t kMask = kRadixDigits - 1;
    // With n = 10, run is 2: the first three runs take items 0 to 5 and the last one the 4 items
    // from 6 to 9. Below n = 4 the last run takes everything.
    const std::uint64_t run = n / 4; // runs 0 to 2; run 3 also takes the remainder
    const std::uint64_t rest = n - 3 * run;
    // A digit's four places side by side: the running sum over digits then takes four at a
    // time, summed within the block by two shifted adds (wrapping like the word adds they
    // stand for).
    alignas(16) std::uint32_t place[kRadixDigits][4];
    const auto pass = [&](const std::uint32_t* kin, const std::uint32_t* vin, std::uint32_t* kout,
                          std::uint32_t* vout, int shift) {
        // The upper digit is not masked, so a key of 4194304 or more would index past the place
        // table. The caller has to keep keys below that, which broadPhase() does through its limit
        // on the number of bins.
        const auto digit = [&](std::uint32_t k) { return shift == 0 ? k & kMask : k >> 11; };
        std::memset(place, 0, sizeof place);
        const std::uint32_t* const k0 = kin;
        const std::uint32_t* const k1 = kin + run;
        const std::uint32_t* const k2 = kin + 2 * run;
        const std::uint32_t* const k3 = kin + 3 * run;
        for (std::uint64_t i = 0; i < run; ++i) {
            ++place[digit(k0[i])][0];
            ++place[digit(k1[i])][1];
            ++place[digit(k2[i])][2];
            ++place[digit(k3[i])][3];
        }
        for (std::uint64_t i = run; i < rest; ++i)
            ++place[digit(k3[i])][3];
        // Here at holds the number of keys with a smaller digit, in all four lanes.
        __m128i at = _mm_setzero_si128();
        for (std::uint32_t d = 0; d < kRadixDigits; ++d) {
            __m128i* const r = reinterpret_cast<__m128i*>(place[d]);
            const __m128i x = _mm_load_si128(r);
            // Taking x off the inclusive sum makes it exclusive, so each run starts behind the
            // runs before it. Counts (2, 0, 1, 3) sum to (2, 2, 3, 6), giving offsets (0, 2, 2,
            // 3), and at moves on by 6.
            __m128i sum = _mm_add_epi32(x, _mm_slli_si128(x, 4));
            sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
            _mm_store_si128(r, _mm_add_epi32(at, _mm_sub_epi32(sum, x)));
            at = _mm_shuffle_epi32(_mm_add_epi32(at, sum), 0xFF);
        }
        const auto put = [&](int r, const std::uint32_t* k, std::uint64_t i) {
            // The place is read and raised in the run's own column r, so the four runs can be
            // written in turns without disturbing each other's order. The position of the key in
            // the whole input, k - kin + i, finds its value.
            const std::uint32_t key = k[i], to = place[digit(key)][r]++;
            kout[to] = key;
            vout[to] = vin[static_cast<std::uint64_t>(k - kin) + i];
        };
        for (std::uint64_t i = 0; i < run; ++i) {
            put(0, k0, i);
            put(1, k1, i);
            put(2, k2, i);
            put(3, k3, i);
        }
        for (std::uint64_t i = run; i < rest; ++i)
            put(3, k3, i);
    };
    // Each pass keeps the order of equal digits, so the second leaves equal keys in input order.
    pass(keys, values, scratch, scratch + n, 0);
    pass(scratch, scratch + n, keysOut, valuesOut, 11);
}

// Particles come in four consecutive kinds, and starts_ holds the running sum of their counts.
// Counts of 10, 5, 20 and 30 give starts 0, 10, 15, 35 and 65, so n_ is 65, gas_ is 15 and solids_
// is 50. Arrays sized by particles are set up here once; those sized by faces and nodes follow in
// setFaces().
ParticlesContactModule::ParticlesContactModule(const std::array<std::uint64_t, 4>& counts,
                                               const double* domainBox, std::uint32_t maxCandidates,
                                               std::string report)
    : max_candidates_(std::max<std::uint32_t>(maxCandidates, 1)), report_(std::move(report)) {
    for (int k = 0; k < 4; ++k) {
        counts_[k] = counts[static_cast<std::size_t>(k)];
        starts_[k + 1] = starts_[k] + counts_[k];
    }
    n_ = starts_[4];
    gas_ = counts_[0] + counts_[1];
    solids_ = n_ - gas_;
    for (int a = 0; a < 6; ++a)
        box_[a] = static_cast<float>(domainBox[a]);
    for (GpuTimer& t : timers_)
        t = GpuTimer(report_);
    const std::uint64_t N = n_;
    // Candidate k of particle i sits at k * N + i, so the first candidates of all particles lie
    // side by side. The value -1 marks an empty place, and run() relies on this fill for places it
    // has not used yet.
    candidates_.assign(N * max_candidates_, -1);
    candidate_count_.assign(N, 0);
    inactive_.assign(N, 0);
    skip_.assign(N, 0);
    overflow_.assign(N, 0);
    prev_pos_.assign(N, Float4{});
    aux_.assign(N, Float4{});
    max_depth_.assign(N, 0.0f);
    // A huge value that stands for no limit on the time step; run() starts its minimum from the
    // same number.
    tse_.assign(N, 1e20f);
    // Arrays of length solids_ are indexed by particle number minus gas_, since the first gas_
    // particles have no entry in them.
    contact_radius_.assign(solids_, 0.0f);
    dissipated_e_.assign(solids_, 0.0f);
    force_scale_.assign(solids_, 0);
    // Eight 16-bit words per solid particle, which saveHistory() packs two by two into four 32-bit
    // words.
    memory_.assign(8 * solids_, 0);
    // Each particle has two contact slots, at i and at i + N, and the arrays of length 2 * N below
    // share this layout.
    contact_force_.assign(2 * N, Float4{});
    contact_face_.assign(2 * N, 0);
    slot_index_.assign(2 * N, 0);
    sorted_slot_.assign(2 * N, 0);
    sort_keys_.assign(2 * N, 0);
}

// Defined here, where ParticleContactMirror is a complete type, because the unique pointer to it
// needs the full class to delete it.
ParticlesContactModule::~ParticlesContactModule() = default;

// When true, the launches work on the mirror's copies, and setFaces() and run() copy arrays there
// and back. The member flag can switch this on without the CUDA backend.
bool ParticlesContactModule::deviceArrays() const {
    return device_arrays_ || cuda_launches();
}

// Returns the first face with a type above 5, counted from 0, or -1 if there is none. The message
// in setFaces() adds 1 to it.
std::int64_t ParticlesContactModule::badFace(const ParticleContactFaces& faces) {
    for (std::size_t f = 0; f < faces.type.size(); ++f)
        if (faces.type[f] > 5) return static_cast<std::int64_t>(f);
    return -1;
}

// Rebuilds everything that depends on the faces: the part order, the polygons, the cell tables and
// the index from nodes to face slots. It has to run before run(), and again whenever the faces
// change. Particle state such as previous positions and contact memory is left alone.
void ParticlesContactModule::setFaces(const ParticleContactFaces& faces) {
    const std::int64_t bad = badFace(faces);
    if (bad >= 0) {
        std::fprintf(stderr,
                     " Internal error: contact face %lld of the device particle contact has face "
                     "type %u (only 0 to 5 exist)\n",
                     static_cast<long long>(bad + 1), faces.type[static_cast<std::size_t>(bad)]);
        std::fflush(stderr);
        program_exit_(1);
    }
    faces_ = static_cast<std::int32_t>(faces.type.size());
    nodes_ = faces.node_count;
    const std::uint64_t F = u(faces_), M = u(nodes_);
    face_type_ = faces.type;
    face_node_start_ = faces.node_start;
    face_nodes_ = faces.nodes;
    face_part_ = faces.part;
    // Faces without a part number of their own get part 0, which belongs to no part row.
    face_part_.resize(F, 0);

    // Rows in part order (stable), and each part's first row.
    const std::int32_t parts = std::max(faces.part_count, 0);
    std::vector<std::uint32_t> keys(F), values(F), rows(F);
    for (std::uint64_t f = 0; f < F; ++f) {
        const std::int32_t p = face_part_[f];
        // Part numbers outside 1 to parts share key 0 and so come first. With two parts, faces of
        // parts 2, 1, 0, 2 are put in the order 2, 1, 0, 3.
        keys[f] = p >= 1 && p <= parts ? static_cast<std::uint32_t>(p) : 0u;
        values[f] = static_cast<std::uint32_t>(f);
    }
    counting_.assign(std::max<std::uint64_t>({F, 2 * n_, 16 * F, M}) + 2, 0);
    std::vector<std::uint32_t> sorted_keys(F);
    counting_sort_pairs(keys.data(), values.data(), F, static_cast<std::uint32_t>(parts) + 1,
                        counting_.data(), sorted_keys.data(), rows.data());
    face_row_.assign(F, 0);
    row_face_.assign(F, 0);
    // The two tables are inverse to each other: face_row_ goes from face to row and row_face_ from
    // row to face. Impulses and depths are stored by row, contact ranges by face.
    for (std::uint64_t q = 0; q < F; ++q) {
        face_row_[rows[q]] = static_cast<std::uint32_t>(q);
        row_face_[q] = static_cast<std::int32_t>(rows[q]);
    }
    row_parts_.clear();
    // The part number of each stretch of rows, with repeats in a row dropped. It takes the
    // original numbers, so the rows under key 0 may give several entries. addPartSums() uses it
    // when there are no results.
    for (std::uint64_t q = 0; q < F; ++q) {
        const std::int32_t p = face_part_[rows[q]];
        if (row_parts_.empty() || row_parts_.back() != p) row_parts_.push_back(p);
    }
    // Walking the rows backwards leaves each part with its lowest row, and a part without faces
    // keeps F for now. The extra last entry stays F and closes the last part.
    part_first_row_.assign(static_cast<std::size_t>(parts) + 2, static_cast<std::int32_t>(F));
    for (std::int64_t q = static_cast<std::int64_t>(F) - 1; q >= 0; --q)
        part_first_row_[sorted_keys[static_cast<std::size_t>(q)]] = static_cast<std::int32_t>(q);
    // A part without faces takes the first row of the next one, so the rows of part p run from
    // entry p up to entry p + 1. Sorted keys 1, 1, 3 with three parts give 0, 0, 2, 2, 3, and part
    // 2 is the empty range from 2 to 2.
    for (std::int32_t p = parts; p >= 0; --p)
        part_first_row_[static_cast<std::size_t>(p)] =
            std::min(part_first_row_[static_cast<std::size_t>(p)],
                     part_first_row_[static_cast<std::size_t>(p) + 1]);

    // Polygons: a triangle face gives one, a quadrilateral face two (corners 1 2 3, 1 3 4).
    poly_nodes_.clear();
    poly_face_.clear();
    poly_face_type_.clear();
    poly_face_start_.clear();
    poly_corner_coords_.clear();
    for (std::uint64_t f = 0; f < F; ++f) {
        const std::uint32_t t = face_type_[f];
        const std::int32_t s = face_node_start_[f];
        const int cuts[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int c = 0; c < (t % 2 == 0 ? 1 : 2); ++c) {
            Int4 q{face_nodes_[static_cast<std::size_t>(s + cuts[c][0])],
                   face_nodes_[static_cast<std::size_t>(s + cuts[c][1])],
                   face_nodes_[static_cast<std::size_t>(s + cuts[c][2])], 0};
            // The polygon arrays grow in step, so one index addresses a polygon in all of them. A
            // face of type 1 with corners 7, 8, 9, 10 adds polygons (7, 8, 9) and (7, 9, 10), both
            // naming the same face.
            poly_nodes_.push_back(q);
            poly_face_.push_back(static_cast<std::uint32_t>(f));
            poly_face_type_.push_back(t);
            poly_face_start_.push_back(s);
            // Three corner coordinates per polygon, so corner k of polygon p is at 3 * p + k. They
            // place the polygon within its face, which lets a point on either half of a
            // quadrilateral be given in face coordinates.
            for (int k = 0; k < 3; ++k) {
                Float2 x{};
                corner_coords(t, cuts[c][k], x.x, x.y);
                poly_corner_coords_.push_back(x);
            }
        }
    }
    const std::uint64_t P = poly_nodes_.size();
    curved_faces_ = std::any_of(poly_face_type_.begin(), poly_face_type_.end(),
                                [](std::uint32_t t) { return t >= 2; });
    poly_flags_.assign(P, 0);
    poly_bulge_.assign(P, Float2{});
    poly_offset_.assign(P, 0.0f);
    poly_normal_.assign(P, Float4{});
    poly_sphere_.assign(P, Float4{});
    group_order_.assign(P, 0);
    group_position_.assign(P, Float4{});
    group_flags_.assign(P, 0);
    poly_hash_.assign(P, 0);
    sorted_hash_.assign(P, 0);
    poly_index_.assign(P, 0);
    cell_polygon_.assign(P, 0);
    // Room for the keys and the values of one radix sort.
    radix_scratch_.assign(2 * P, 0);
    group_first_.assign(kMaxGroups + 1, 0);
    group_count_of_.assign(kMaxGroups, 0);
    group_cell_.assign(kMaxGroups, 0.0f);
    // Ten cells per polygon at most. computeGroupGrid() coarsens any grid that would exceed this,
    // so the tables below fit every grid. The upper bound keeps max_cells_ + 3 within 31 bits.
    max_cells_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(10 * P, 0x7FFFFFF0u));
    // The cell tables are all 0 from here on, so no range of old keys is left for broadPhase() to
    // clear.
    filled_first_ = filled_count_ = 0;
    // One entry past the keys (below max_cells_ + 2) takes the stores broadPhase drops.
    cell_start_.assign(u(max_cells_) + 3, 0);
    cell_end_.assign(u(max_cells_) + 3, 0);
    // Enlarged now that max_cells_ is known. A sort needs one word more than its bins, and the
    // largest of the later ones has cells + 2 bins in broadPhase() or F + 1 in run().
    counting_.assign(std::max<std::uint64_t>({F + 2, 2 * n_, 16 * F, M, u(max_cells_) + 2}) + 2, 0);
    // Faces handed again over the same nodes (re-oriented after erosion) keep the last pass's
    // node positions, so the next pass still sees how far the faces moved.
    const bool same_nodes = node_pos_.size() == M && !first_;
    if (!same_nodes) {
        node_pos_.assign(M, Float4{});
        node_prev_.assign(M, Float4{});
    }
    node_force_.assign(3 * M, 0.0);

    // The face-node key index: 16 slots per face sorted by node, unused slots behind all nodes.
    std::vector<std::uint32_t> slot_key(16 * F), slot_value(16 * F), sorted_key(16 * F),
        sorted_value(16 * F);
    // The key index is computed where the arrays live. In both cases the keys and values end up on
    // the host, where the sort below takes place.
    if (!deviceArrays()) {
        launch_particle_contact_forces_key_index(
            slot_key.data(), slot_value.data(), face_nodes_.data(), face_node_start_.data(),
            face_type_.data(), static_cast<std::uint32_t>(nodes_), F);
    } else {
        using D = ParticleContactMirror;
        // The mirror is made on first use, here or in run(), whichever comes first.
        if (mirror_ == nullptr) mirror_ = std::make_unique<ParticleContactMirror>();
        D& m = *mirror_;
        launch_particle_contact_forces_key_index(
            m.at<std::uint32_t>(D::kSlotKey, 16 * F), m.at<std::uint32_t>(D::kSlotValue, 16 * F),
            m.up(D::kFaceNodes, face_nodes_), m.up(D::kFaceNodeStart, face_node_start_),
            m.up(D::kFaceType, face_type_), static_cast<std::uint32_t>(nodes_), F);
        m.down(D::kSlotKey, slot_key);
        m.down(D::kSlotValue, slot_value);
    }
    // One bin more than there are nodes, for the unused slots, whose key is the node count. They
    // gather behind the slots of all real nodes.
    counting_sort_pairs(slot_key.data(), slot_value.data(), 16 * F,
                        static_cast<std::uint32_t>(nodes_) + 1, counting_.data(), sorted_key.data(),
                        sorted_value.data());
    // The extra entry takes the range of the unused slots, so that find_key_range() has somewhere
    // to put it.
    node_start_.assign(M + 1, 0);
    node_end_.assign(M + 1, 0);
    node_slot_position_.assign(16 * F, 0);
    for (std::uint64_t q = 0; q < 16 * F; ++q) {
        find_key_range(q, node_start_.data(), node_end_.data(), sorted_key.data(), 16 * F);
        // The inverse of the sort: it tells a face's node slot where its force belongs in node
        // order. The forces on one node then lie next to each other, from node_start_ to
        // node_end_, and can be summed without searching.
        node_slot_position_[sorted_value[q]] = static_cast<std::uint32_t>(q);
    }
    node_slot_force_.assign(16 * F, Float4{});
    face_start_.assign(F + 1, 0);
    face_end_.assign(F + 1, 0);
    for (auto& a : impulse_)
        a.assign(F, Float4{});
    face_max_depth_.assign(F, 0.0f);
    // The result arrays have just been filled with zeros, so the next run() need not clear them.
    results_clear_ = true;
    // With new nodes the next pass counts as a first one and takes the current positions as the
    // previous ones. With the same nodes the motion since the last pass is kept.
    first_ = !same_nodes;
}

// Divides the widened domain box into cells of about cellEdge. The result depends on the
// arguments, the box and max_cells_ alone, so two calls with the same margin and edge give the
// same cells. run() relies on that to hash polygons and search them with separately built grids.
ParticleContactGridParams ParticlesContactModule::computeGroupGrid(float margin, float cellEdge,
                                                                   float dt, float time,
                                                                   bool kinds) const {
    ParticleContactGridParams c{};
    float L[3];
    std::uint32_t n[3];
    for (int a = 0; a < 3; ++a) {
        c.box_min[a] = box_[a] - margin;
        c.box_max[a] = box_[3 + a] + margin;
        L[a] = c.box_max[a] - c.box_min[a];
        c.box_extent[a] = L[a];
        // Rounding down makes the cells no smaller than asked for: a length of 10 with an edge of
        // 3 gives 3 cells of 3.33. An edge of 0 or less, or a box shorter than the edge, gives one
        // cell, and the cap keeps the conversion to an integer in range.
        const float k = cellEdge > 0.0f ? std::floor(L[a] / cellEdge) : 1.0f;
        n[a] = k >= 1.0f ? static_cast<std::uint32_t>(std::min(k, 1.0e9f)) : 1u;
        // A direction with a single cell has no neighbour to look into, so its search range is 0.
        c.search_range[a] = n[a] >= 2 ? 1u : 0u;
    }
    // The cell count is computed in double because the product of three 32-bit numbers can
    // overflow long before it is compared with the limit.
    const double limit = std::max<double>(max_cells_, 1.0);
    const auto cells = [&] { return static_cast<double>(n[0]) * n[1] * n[2]; };
    if (cells() > limit) {
        // Starts again from the edge of a cube that would fill the box with just limit cells. A
        // thin box still overshoots, because a direction cannot go below one cell: 100 by 100 by 1
        // with a limit of 1000 has an edge of 2.15 and 46 * 46 * 1 = 2116 cells.
        const double edge = std::cbrt(double{L[0]} * L[1] * L[2] / limit);
        for (int a = 0; a < 3; ++a) {
            const double k = edge > 0.0 ? std::floor(L[a] / edge) : 1.0;
            n[a] = k >= 1.0 ? static_cast<std::uint32_t>(k) : 1u;
        }
        // Takes one cell at a time off the longest directions, all of them together when they are
        // equal. The 46 by 46 by 1 of the example ends at 31 * 31 = 961. The break stops the loop
        // once all directions are down to one cell.
        while (cells() > limit) {
            const std::uint32_t top = std::max({n[0], n[1], n[2]});
            if (top <= 1) break;
            for (std::uint32_t& k : n)
                if (k == top) --k;
        }
    }
    for (int a = 0; a < 3; ++a) {
        c.dims[a] = n[a];
        c.cell_size[a] = L[a] / static_cast<float>(n[a]);
    }
    c.dt = dt;
    c.edge_option = time;
    // The bounds between the particle kinds are needed by the searches alone. The grids made for
    // hashing leave them at 0.
    if (kinds) {
        c.kind_begin = starts_[0];
        c.air_end = starts_[1];
        c.he_end = starts_[2];
        c.soil_end = starts_[3];
    }
    return c;
}

// Brings node positions and polygon shapes up to date, then splits the polygons into two size
// groups. It sets group_split_, group_first_ and group_cell_, which the hashing and the grids use,
// so it has to come first in a pass.
void ParticlesContactModule::updatePolygons(const ParticleContactStepRecord& r) {
    const std::uint64_t M = u(nodes_), P = poly_nodes_.size();
    host_launch(M, [&](std::uint64_t k) {
        const double* x = r.node_coord + 3 * k;
        node_pos_[k] = {static_cast<float>(x[0]), static_cast<float>(x[1]),
                        static_cast<float>(x[2]), 0.0f};
        // In a first pass there is no earlier position, so the nodes count as not having moved and
        // node_travel comes out as 0.
        if (first_) node_prev_[k] = node_pos_[k];
    });
    // What depends on the polygon's face: a face inside the structure has no outside to push
    // towards, so its polygons, like degenerate ones, are never hashed; the bulge of a curved
    // face.
    const auto polygon_finish = [&](std::uint64_t p, float twice, const Float4& normal,
                                    const Float4& sphere) __attribute__((always_inline)) {
        const bool off = r.face_active != nullptr && r.face_active[poly_face_[p]] == 0;
        // Written as a negated compare so that NaN is left out as well. Such a polygon still has a
        // place in its group, with radius 0 and flag 0, which keeps the polygon numbering without
        // gaps.
        if (off || !(twice > 0.0f)) {
            poly_flags_[p] = 0;
            poly_normal_[p] = Float4{};
            poly_sphere_[p] = Float4{};
            return;
        }
        poly_normal_[p] = normal;
        poly_sphere_[p] = sphere;
        // How far the curved face stands out above and below the flat polygon.
        float above = 0.0f, below = 0.0f;
        const std::uint32_t t = poly_face_type_[p];
        if (t >= 2) {
            const V3 nn = v3(normal), a = v3(node_pos_[u(poly_nodes_[p].x)]);
            const std::int32_t* fn = face_nodes_.data() + poly_face_start_[p];
            for (std::int32_t j = 0; j < face_type_nodes(t); ++j) {
                const float h = dot(nn, v3(node_pos_[u(fn[j])]) - a);
                above = fmax_of(above, h);
                below = fmax_of(below, -h);
            }
        }
        poly_bulge_[p] = {above, below};
        poly_flags_[p] = 4;
    };
    // In ranges: the body is then part of the loop rather than a call per polygon.
    const auto polygon = [&](std::uint64_t p) __attribute__((always_inline)) {
        const Int4 q = poly_nodes_[p];
        Float4 normal, sphere;
        const float twice = polygon_shape(v3(node_pos_[u(q.x)]), v3(node_pos_[u(q.y)]),
                                          v3(node_pos_[u(q.z)]), normal, sphere);
        polygon_finish(p, twice, normal, sphere);
    };
    // Four polygons side by side, finished in lanes but for a curved face's bulge.
    const auto polygons4 = [&](std::uint64_t p) __attribute__((always_inline)) {
        const Int4* q = poly_nodes_.data() + p;
        const Float4* x = node_pos_.data();
        const Float4* a[4] = {x + u(q[0].x), x + u(q[1].x), x + u(q[2].x), x + u(q[3].x)};
        const Float4* b[4] = {x + u(q[0].y), x + u(q[1].y), x + u(q[2].y), x + u(q[3].y)};
        const Float4* c[4] = {x + u(q[0].z), x + u(q[1].z), x + u(q[2].z), x + u(q[3].z)};
        const PolygonLanes s = polygon_shape_lanes(a, b, c);
        // Gives -1 or 0 so that the integer serves as a full mask for its lane.
        const auto on = [&](int l) {
            return r.face_active == nullptr || r.face_active[poly_face_[p + u(l)]] != 0 ? -1 : 0;
        };
        const __m128 ok = _mm_and_ps(_mm_castsi128_ps(_mm_set_epi32(on(3), on(2), on(1), on(0))),
                                     _mm_cmpgt_ps(s.twice, _mm_setzero_ps()));
        // The lanes left out take +0 throughout, as Float4{} has it.
        const auto keep = [&](PointLanes v) {
            return PointLanes{_mm_and_ps(ok, v.x), _mm_and_ps(ok, v.y), _mm_and_ps(ok, v.z),
                              _mm_and_ps(ok, v.w)};
        };
        store_lanes(keep(s.normal), poly_normal_.data() + p);
        store_lanes(keep(s.sphere), poly_sphere_.data() + p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(poly_flags_.data() + p),
                         _mm_and_si128(_mm_castps_si128(ok), _mm_set1_epi32(4)));
        const int kept = _mm_movemask_ps(ok);
        const __m128i types =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&poly_face_type_[p]));
        // Types 0 and 1 (flat faces) bulge nowhere.
        const bool flat = _mm_movemask_epi8(_mm_cmpgt_epi32(types, _mm_set1_epi32(1))) == 0;
        // Four bulges of two floats are 32 bytes, written as two blocks of 16. The shortcut needs
        // all four lanes kept, because a polygon left out must not have its bulge touched, as in
        // the scalar path.
        if (kept == 15 && flat) {
            const __m128 zero = _mm_setzero_ps();
            std::memcpy(&poly_bulge_[p], &zero, 16);
            std::memcpy(&poly_bulge_[p + 2], &zero, 16);
            return;
        }
        for (int l = 0; l < 4; ++l) {
            // A polygon left out already has its normal, sphere and flag at 0 from the stores
            // above, and its bulge stays as it was.
            if ((kept >> l & 1) == 0) continue;
            const std::uint64_t k = p + u(l);
            float above = 0.0f, below = 0.0f;
            const std::uint32_t t = poly_face_type_[k];
            if (t >= 2) {
                const V3 nn = v3(poly_normal_[k]), o = v3(node_pos_[u(poly_nodes_[k].x)]);
                const std::int32_t* fn = face_nodes_.data() + poly_face_start_[k];
                for (std::int32_t j = 0; j < face_type_nodes(t); ++j) {
                    const float h = dot(nn, v3(node_pos_[u(fn[j])]) - o);
                    above = fmax_of(above, h);
                    below = fmax_of(below, -h);
                }
            }
            poly_bulge_[k] = {above, below};
        }
    };
    // Eight at a time where the run's lanes are AVX2 wide.
    const bool wide = lane_width() >= 4;
    const PolygonPass pass{poly_nodes_.data(), node_pos_.data(),       r.face_active,
                           poly_face_.data(),  poly_face_type_.data(), poly_face_start_.data(),
                           face_nodes_.data(), poly_normal_.data(),    poly_sphere_.data(),
                           poly_flags_.data(), poly_bulge_.data(),     curved_faces_};
    host_launch_ranges(P, [&](std::int64_t first, std::int64_t end) {
        std::int64_t p = first;
        // Each loop hands the first polygon it did not take to the next narrower one. Which loop a
        // polygon falls into depends on where the thread's range begins, so the three ways must
        // give the same bits for it.
        if (wide) p = polygons8_avx2(pass, p, end);
        for (; p + 4 <= end; p += 4)
            polygons4(static_cast<std::uint64_t>(p));
        for (; p < end; ++p)
            polygon(static_cast<std::uint64_t>(p));
    });
    // Size groups: polygons larger than half the largest in the second group. Every radius is
    // +0, above it or NaN, and fmax_of passes over the NaNs: the largest, the counts and the
    // groups' radii do not depend on the order the radii are taken in, so they are taken four
    // lanes at a time.
    const auto radius4 = [&](std::uint64_t p) {
        const Float4* s = poly_sphere_.data() + p;
        return _mm_set_ps(s[3].w, s[2].w, s[1].w, s[0].w);
    };
    std::uint64_t p = 0;
    __m128 top = _mm_setzero_ps();
    for (; p + 4 <= P; p += 4) {
        const __m128 w = radius4(p);
        // A NaN lane is masked to 0 before the maximum, because _mm_max_ps returns its second
        // operand when either one is NaN and the outcome would then depend on the order.
        top = _mm_max_ps(top, _mm_and_ps(_mm_cmpord_ps(w, w), w));
    }
    float largest = lanes_max(top);
    for (; p < P; ++p)
        largest = fmax_of(largest, poly_sphere_[p].w);
    const float half = 0.5f * largest;
    // Kept for fillGroups() and hashGroups(), which must split the polygons exactly as they are
    // counted below.
    group_split_ = half;
    const __m128 half4 = _mm_set1_ps(half);
    __m128 top0 = _mm_setzero_ps(), top1 = _mm_setzero_ps();
    __m128i big4 = _mm_setzero_si128();
    for (p = 0; p + 4 <= P; p += 4) {
        const __m128 w = radius4(p);
        const __m128 second = _mm_cmpgt_ps(w, half4);
        // A lane that compares true is -1 as an integer, so subtracting the mask counts it.
        big4 = _mm_sub_epi32(big4, _mm_castps_si128(second));
        top1 = _mm_max_ps(top1, _mm_and_ps(second, w));
        // The first group's lanes are those that are not in the second and not NaN.
        top0 = _mm_max_ps(top0, _mm_and_ps(_mm_andnot_ps(second, _mm_cmpord_ps(w, w)), w));
    }
    alignas(16) std::uint32_t bigs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bigs), big4);
    std::uint32_t big = bigs[0] + bigs[1] + bigs[2] + bigs[3];
    float radius[kMaxGroups] = {lanes_max(top0), lanes_max(top1)};
    for (; p < P; ++p) {
        const float w = poly_sphere_[p].w;
        const bool second = w > half;
        big += second ? 1u : 0u;
        if (second)
            radius[1] = fmax_of(radius[1], w);
        else
            radius[0] = fmax_of(radius[0], w);
    }
    // NaN radii are counted in the first group but do not enter its radius. Radii 1, 2, 5 and 3
    // give a split of 2.5, so 1 and 2 form the first group and 5 and 3 the second, with
    // group_first_ at 0, 2 and 4. If all radii are equal and above 0, the first group is empty.
    const std::uint32_t count[kMaxGroups] = {static_cast<std::uint32_t>(P) - big, big};
    group_first_[0] = 0;
    group_first_[1] = count[0];
    group_first_[2] = count[0] + count[1];
    group_count_of_[0] = count[0];
    group_count_of_[1] = count[1];
    group_count_ = (count[0] > 0 ? 1 : 0) + (count[1] > 0 ? 1 : 0);
    // The cell edge starts at the largest diameter in the group plus one percent. Separate groups
    // keep a few large polygons from forcing large cells on the many small ones.
    for (int g = 0; g < kMaxGroups; ++g)
        group_cell_[static_cast<std::size_t>(g)] = 2.02f * radius[g];
}

// The device path's counterpart of the placing in hashGroups(): it lines up spheres and flags by
// group for the hash launch. group_order_ remembers which polygon went where, as the hash launch
// numbers them from the group's start.
void ParticlesContactModule::fillGroups() {
    const std::uint64_t P = poly_nodes_.size();
    const float half = group_split_;
    // The places in registers: in an array indexed by the group, each polygon would wait on
    // the store of the one before.
    std::uint32_t fill0 = 0, fill1 = group_first_[1];
    for (std::uint64_t p = 0; p < P; ++p) {
        const Float4 sphere = poly_sphere_[p];
        // The same strict compare that updatePolygons() counted with, so each group exactly fills
        // its range.
        const bool second = sphere.w > half;
        const std::uint32_t at = second ? fill1 : fill0;
        fill1 += second ? 1u : 0u;
        fill0 += second ? 0u : 1u;
        group_order_[at] = static_cast<std::uint32_t>(p);
        group_position_[at] = sphere;
        group_flags_[at] = poly_flags_[p];
    }
}

// Hashes and places the polygons in one walk for the host path, with grids[0] for the first group
// and grids[1] for the second. poly_index_ receives global polygon numbers, so broadPhase() has
// nothing to translate afterwards.
void ParticlesContactModule::hashGroups(const ParticleContactGridParams* grids) {
    const std::uint64_t P = poly_nodes_.size();
    const float half = group_split_;
    std::uint32_t fill0 = 0, fill1 = group_first_[1];
    std::uint32_t* const hashes = poly_hash_.data();
    std::uint32_t* const numbers = poly_index_.data();
    const auto place = [&](std::uint64_t p, bool second, std::uint32_t hash)
        __attribute__((always_inline)) {
        // Called in ascending polygon order, which keeps each group ascending, and the stable sort
        // in broadPhase() then keeps it so within a cell.
        const std::uint32_t at = second ? fill1 : fill0;
        fill1 += second ? 1u : 0u;
        fill0 += second ? 0u : 1u;
        hashes[at] = hash;
        numbers[at] = static_cast<std::uint32_t>(p);
    };
    std::uint64_t p = 0;
    if (lane_width() >= 4)
        p = hash_groups8_avx2(poly_sphere_.data(), poly_flags_.data(), P, half, grids, fill0, fill1,
                              hashes, numbers);
    const GridLanes lanes[kMaxGroups] = {grid_lanes(grids[0]), grid_lanes(grids[1])};
    const __m128 half4 = _mm_set1_ps(half);
    for (; p + 4 <= P; p += 4) {
        const Float4* at[4] = {&poly_sphere_[p], &poly_sphere_[p + 1], &poly_sphere_[p + 2],
                               &poly_sphere_[p + 3]};
        const PointLanes x = point_lanes(at);
        const __m128 second = _mm_cmpgt_ps(x.w, half4);
        const int mask = _mm_movemask_ps(second);
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(poly_flags_.data() + p));
        GridLanes mixed;
        if (mask != 0 && mask != 15)
            mixed = grid_lanes_pick(_mm_castps_si128(second), lanes[1], lanes[0]);
        const GridLanes& g = mask == 0 ? lanes[0] : mask == 15 ? lanes[1] : mixed;
        // The lanes taken out in registers: read back from a stored vector, each word would
        // wait for the store to complete.
        const __m128i h = cell_hash4(x.x, x.y, x.z, f, g, grids, mask);
        const auto lane = [](__m128i v) {
            return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        };
        place(p, (mask & 1) != 0, lane(h));
        place(p + 1, (mask & 2) != 0, lane(_mm_shuffle_epi32(h, 1)));
        place(p + 2, (mask & 4) != 0, lane(_mm_shuffle_epi32(h, 2)));
        place(p + 3, (mask & 8) != 0, lane(_mm_shuffle_epi32(h, 3)));
    }
    for (; p < P; ++p) {
        const bool second = poly_sphere_[p].w > half;
        std::uint32_t hash = 0, index = 0;
        // The arrays are passed from polygon p on, so the item number is 0. The index written is
        // dropped, because place() stores p itself.
        calculate_hash(0, grids[second ? 1 : 0], &hash, &index, poly_sphere_.data() + p,
                       poly_flags_.data() + p);
        place(p, second, hash);
    }
}

// Sorts one group by cell, builds the cell ranges and searches them for all particles. The group
// must not be empty, since the first and last sorted keys are read without a check; run() skips
// empty groups. The grid c must have the cells the group was hashed with.
void ParticlesContactModule::broadPhase(std::int32_t g, const ParticleContactGridParams& c,
                                        float margin) {
    const std::uint32_t first = group_first_[u(g)], count = group_count_of_[u(g)];
    const std::uint32_t cells = c.dims[0] * c.dims[1] * c.dims[2];
    timers_[kSort].start(kCompute);
    // The cell tables hold only the ranges of the group filled last: those cells are cleared
    // (every other cell is still 0 and 0), so a pass touches no more cells than polygons.
    std::uint32_t* const start = cell_start_.data();
    std::uint32_t* const end = cell_end_.data();
    const std::uint32_t* const keys = sorted_hash_.data();
    // This must come before the sort, because the keys that tell which cells to clear are those
    // sorted_hash_ still holds from the group filled last, and the sort may overwrite them.
    for (std::uint32_t q = filled_first_, last = filled_first_ + filled_count_; q < last; ++q) {
        const std::uint32_t k = keys[q];
        start[k] = end[k] = 0u;
    }
    filled_first_ = first;
    filled_count_ = count;
    // Sorted by cell: the cell ranges over the sorted keys, then the group's polygon numbers
    // made global.
    // On the host the values are the polygons' global numbers already.
    const bool host = !deviceArrays();
    // The counting sort walks all cells, so it is slow when cells far outnumber polygons: 1000
    // polygons in 100000 cells would sum 100000 words to place 1000. Above four cells per polygon
    // the radix sort takes over, provided the keys fit its two digits. Both are stable and give
    // the same order.
    if (cells + 2 <= kRadixSortBins && cells > 4 * count)
        radix_sort_pairs(poly_hash_.data() + first, poly_index_.data() + first, count,
                         radix_scratch_.data(), sorted_hash_.data() + first,
                         cell_polygon_.data() + first);
    else
        counting_sort_pairs(poly_hash_.data() + first, poly_index_.data() + first, count,
                            cells + 2, counting_.data(), sorted_hash_.data() + first,
                            cell_polygon_.data() + first);
    // find_key_range over the sorted keys, with the stores of an unchanged key sent to the
    // spare entry behind every cell instead of branched around: the keys change at random.
    const std::uint32_t* const sorted = keys + first;
    // The last entry of the cell tables. Sorted keys are below cells + 2 and cells does not exceed
    // max_cells_, so no key reaches it.
    const std::uint32_t spare = max_cells_ + 2;
    // Sorted keys 3, 3, 7 give start[3] = 0, then at q = 2 start[7] = 2 and end[3] = 2, and after
    // the loop end[7] = 3. A cell without polygons keeps 0 and 0, an empty range.
    start[sorted[0]] = 0u;
    for (std::uint32_t q = 1; q < count; ++q) {
        const std::uint32_t k = sorted[q], before = sorted[q - 1];
        const bool changed = k != before;
        start[changed ? k : spare] = q;
        end[changed ? before : spare] = q;
    }
    // The last key has no change behind it, so its end is set here.
    end[sorted[count - 1]] = count;
    // On the device path the sorted values count from the group's start, and group_order_ turns
    // them into polygon numbers. On the host the condition ends the loop at once.
    for (std::uint32_t q = 0; q < count && !host; ++q)
        cell_polygon_[first + q] = group_order_[first + cell_polygon_[first + q]];
    // The starts are group-local positions; the broad search reads from the group's first.
    timers_[kSort].stop(kCompute);
    timers_[kBroad].start(kCompute);
    BroadPolygons P{poly_nodes_.data(),  poly_bulge_.data(),  poly_offset_.data(),
                    poly_normal_.data(), poly_sphere_.data(), node_pos_.data()};
    BroadGrid G{cell_polygon_.data() + first, cell_start_.data(), cell_end_.data()};
    BroadParticles A{candidates_.data(), candidate_count_.data(), overflow_.data(),
                     inactive_.data(),   positions_view_,         prev_pos_.data(),
                     max_depth_.data()};
    const auto n = static_cast<std::uint32_t>(n_);
    if (!deviceArrays()) {
        launch_particle_contact_collision(c, P, G, A, n, max_candidates_, margin);
        timers_[kBroad].stop(kCompute);
        return;
    }
    using D = ParticleContactMirror;
    D& m = *mirror_;
    P = {m.up(D::kPolyNodes, poly_nodes_),   m.up(D::kPolyBulge, poly_bulge_),
         m.up(D::kPolyOffset, poly_offset_), m.up(D::kPolyNormal, poly_normal_),
         m.up(D::kPolySphere, poly_sphere_), m.up(D::kNodePos, node_pos_)};
    G = {m.up(D::kCellPolygon, cell_polygon_) + first, m.up(D::kCellStart, cell_start_),
         m.up(D::kCellEnd, cell_end_)};
    // The candidates, counts and overflow marks go up with their contents, because they may
    // already hold what the first group's search found.
    A = {m.up(D::kCandidates, candidates_),
         m.up(D::kCandidateCount, candidate_count_),
         m.up(D::kOverflow, overflow_),
         m.up(D::kInactive, inactive_),
         m.up(D::kPositions, positions_view_, n_),
         m.up(D::kPrevPos, prev_pos_),
         m.up(D::kMaxDepth, max_depth_)};
    launch_particle_contact_collision(c, P, G, A, n, max_candidates_, margin);
    // Brought back after each group, so that the next group's upload starts from the lists as they
    // now stand and run() can check the counts on the host.
    m.down(D::kCandidates, candidates_);
    m.down(D::kCandidateCount, candidate_count_);
    m.down(D::kOverflow, overflow_);
    timers_[kBroad].stop(kCompute);
}

// One contact pass. Returns the largest number of candidates a particle has, or 0 if no particle
// has one or there is nothing to search. On return the record's positions, velocities and forces
// include what the fine search changed, and the face and node results can be read until the next
// pass.
std::uint32_t ParticlesContactModule::run(const ParticleContactStepRecord& r) {
    const std::uint64_t N = n_, F = u(faces_), M = u(nodes_), P = poly_nodes_.size();
    time_step_ = 1e20f;
    dissipated_ = 0.0;
    dt_ = r.dt;
    // A pass without contact leaves no face or node result behind.
    if (!results_clear_) {
        std::fill(node_force_.begin(), node_force_.end(), 0.0);
        std::fill(face_start_.begin(), face_start_.end(), 0u);
        std::fill(face_end_.begin(), face_end_.end(), 0u);
        for (auto& a : impulse_)
            std::fill(a.begin(), a.end(), Float4{});
        std::fill(face_max_depth_.begin(), face_max_depth_.end(), 0.0f);
        results_clear_ = true;
    }
    // Returns before updatePolygons(), so the previous positions and first_ stay as they are, and
    // the results have been cleared above.
    if (N == 0 || P == 0 || r.positions == nullptr) return 0;
    positions_view_ = r.positions;
    if (deviceArrays() && mirror_ == nullptr) mirror_ = std::make_unique<ParticleContactMirror>();
    const auto n = static_cast<std::uint32_t>(N);

    timers_[kSort].start(kCompute);
    updatePolygons(r);
    // The pass's resets, and what the pass reads of the host.
    float reach = 0.0f, node_travel = 0.0f;
    {
        // Every length is +0, above it or NaN, which fmax_of passes over: the largest does not
        // depend on the order the lengths are taken in, so four lanes take them at a time.
        std::uint64_t k = 0;
        __m128 top = _mm_setzero_ps();
        for (; k + 4 <= M; k += 4) {
            const Float4* x = node_pos_.data() + k;
            const Float4* y = node_prev_.data() + k;
            const Float4* a[4] = {x, x + 1, x + 2, x + 3};
            const Float4* b[4] = {y, y + 1, y + 2, y + 3};
            const PointLanes p = point_lanes(a), q = point_lanes(b);
            const __m128 dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            // The distance each node moved since the last pass. The vector operators on __m128
            // work lane by lane, so four nodes are done at once.
            const __m128 l = _mm_sqrt_ps(dx * dx + dy * dy + dz * dz);
            top = _mm_max_ps(top, _mm_and_ps(_mm_cmpord_ps(l, l), l));
        }
        node_travel = lanes_max(top);
        for (; k < M; ++k)
            node_travel = fmax_of(node_travel, length(v3(node_pos_[k]) - v3(node_prev_[k])));
    }
    host_launch(N, [&](std::uint64_t i) {
        // A missing inactive array means that all particles take part.
        inactive_[i] = r.inactive != nullptr ? r.inactive[i] : 0u;
        if (first_) prev_pos_[i] = r.positions[i];
        // Slots past the last pass's count still hold -1 from the set-up fill.
        for (std::uint32_t k = 0; k < candidate_count_[i]; ++k)
            candidates_[static_cast<std::uint64_t>(k) * N + i] = -1;
        candidate_count_[i] = 0;
        overflow_[i] = 0;
        skip_[i] = 0;
        // Visits the particle's two slots, i and i + N. The face number F, one past the last face,
        // means no contact and sorts behind all real faces.
        for (std::uint64_t q = i; q < 2 * N; q += N) {
            contact_force_[q] = Float4{};
            contact_face_[q] = static_cast<std::uint32_t>(F);
            slot_index_[q] = static_cast<std::uint32_t>(q);
        }
        // From here on the particle has an entry in the arrays for solids. The dissipated energy
        // starts at 0 in each pass because run() adds it up below.
        if (i >= gas_) {
            dissipated_e_[i - gas_] = 0.0f;
            force_scale_[i - gas_] =
                r.force_scale_flag != nullptr ? r.force_scale_flag[i - gas_] : 0u;
        }
    });
    // How far a particle may reach: the cell edge covers it, so one neighbour cell suffices.
    for (std::uint64_t i = 0; i < N; ++i) {
        // An inactive particle must not widen the reach, as that would make the cells larger for
        // all.
        if (inactive_[i] != 0) continue;
        const Float4 p = r.positions[i];
        // The first gas_ particles count with a fifth of p.w, the others with all of it. Twice the
        // distance moved since the last pass and the last depth come on top. With p.w = 2, a move
        // of 0.5 and a depth of 0.1, a solid reaches 2 + 1 + 0.1 = 3.1 and a gas particle 0.4 + 1
        // + 0.1 = 1.5.
        const float w = i < gas_ ? 0.2f : 1.0f;
        const float s = p.w * w + 2.0f * length(v3(p) - v3(prev_pos_[i]));
        reach = fmax_of(reach, s + max_depth_[i]);
    }
    // Slightly more than twice the farthest node movement. Half of it widens the box and serves as
    // the search margin of broadPhase(), which is therefore 1.1 times that movement.
    const float margin = 2.2f * node_travel; // the groups' search margin
    const auto dt = static_cast<float>(r.dt), time = static_cast<float>(r.time);
    ParticleContactGridParams grids[kMaxGroups];
    for (std::int32_t g = 0; g < kMaxGroups; ++g) {
        // With a group cell of 4.04, a reach of 3.1 and a margin of 0.22 the edge is 4.04 + 6.2 +
        // 0.22 = 10.46. A polygon and a particle that can touch it are then at most one cell
        // apart.
        const float edge = group_cell_[u(g)] + 2.0f * reach + margin;
        // The margin and the edge must match those of the search grid built further down, or the
        // particles would look in other cells than the polygons were hashed into.
        grids[g] = computeGroupGrid(0.5f * margin, edge, 0.0f, 0.0f, false);
    }
    // On the host the cells are taken as the polygons are placed in their groups.
    if (!deviceArrays())
        hashGroups(grids);
    else
        fillGroups();
    // Device path only: each group is hashed with its own grid. The pointers are moved on by
    // first, so the launch sees the group as an array of its own.
    for (std::int32_t g = 0; g < kMaxGroups && deviceArrays(); ++g) {
        const std::uint32_t first = group_first_[u(g)], count = group_count_of_[u(g)];
        if (count == 0) continue;
        const ParticleContactGridParams& c = grids[g];
        using D = ParticleContactMirror;
        D& m = *mirror_;
        std::uint32_t* hash = m.at<std::uint32_t>(D::kPolyHash, P);
        std::uint32_t* index = m.at<std::uint32_t>(D::kPolyIndex, P);
        launch_particle_contact_hash(c, hash + first, index + first,
                                     m.up(D::kGroupPosition, group_position_) + first,
                                     m.up(D::kGroupFlags, group_flags_) + first, count);
        // Brings back just this group's part, to the same place on the host, where broadPhase()
        // sorts it.
        m.down(D::kPolyHash, poly_hash_.data(), count, first);
        m.down(D::kPolyIndex, poly_index_.data(), count, first);
    }
    timers_[kSort].stop(kCompute);
    for (std::int32_t g = 0; g < kMaxGroups; ++g) {
        if (group_count_of_[u(g)] == 0) continue;
        const float edge = group_cell_[u(g)] + 2.0f * reach + margin;
        // The same cells as the hash grid of this group, now with the time values and the bounds
        // of the particle kinds filled in.
        const ParticleContactGridParams c = computeGroupGrid(0.5f * margin, edge, dt, time, true);
        broadPhase(g, c, 0.5f * margin);
    }

    timers_[kFine].start(kCompute);
    std::uint32_t most = 0;
    // N stands for no overflow; otherwise this ends as the first particle whose list was full. The
    // loop also finds the longest list for the return value.
    std::uint64_t overflowed = N;
    for (std::uint64_t i = 0; i < N; ++i) {
        most = std::max(most, candidate_count_[i]);
        if (overflow_[i] != 0 && overflowed == N) overflowed = i;
    }
    if (overflowed < N) {
        std::fprintf(stderr,
                     " Error: particle %llu meets more than %u structure polygons in the device "
                     "particle contact (the candidate limit); its contacts would be lost\n",
                     static_cast<unsigned long long>(overflowed + 1), max_candidates_);
        std::fflush(stderr);
        program_exit_(1);
    }
    // Hands this pass's positions on as the previous ones of the next. It must come after the last
    // use of the old positions, and both ways out below call it, or the next pass would see the
    // movement of two steps.
    const auto finish = [&] {
        host_launch(N, [&](std::uint64_t i) { prev_pos_[i] = r.positions[i]; });
        // The next pass sets every node position before it reads one.
        std::swap(node_prev_, node_pos_);
        first_ = false;
    };
    // Without a candidate there is nothing to resolve. The result arrays have not been written in
    // this pass, so results_clear_ stays true.
    if (most == 0) {
        timers_[kFine].stop(kCompute);
        finish();
        return 0;
    }
    // The fine search works from the candidate lists and gets no cell table, so the margin of 0
    // and the edge of 1 need not match any hashing. What counts here is the step, the time and the
    // bounds of the particle kinds.
    const ParticleContactGridParams c = computeGroupGrid(0.0f, 1.0f, dt, time, true);
    FineSearchParticlesArrays A{
        candidates_.data(), candidate_count_.data(), inactive_.data(),     skip_.data(),
        r.positions,        prev_pos_.data(),        r.velocities,         aux_.data(),
        r.forces,           contact_radius_.data(),  dissipated_e_.data(), force_scale_.data(),
        max_depth_.data(),  memory_.data(),          tse_.data(),          contact_face_.data(),
        slot_index_.data(), contact_force_.data()};
    FineSearchPolygonsArrays Q{face_nodes_.data(),     poly_face_start_.data(),
                               poly_nodes_.data(),     poly_face_.data(),
                               poly_face_type_.data(), poly_corner_coords_.data(),
                               poly_normal_.data(),    node_pos_.data(),
                               node_prev_.data(),      r.node_mass};
    // The number of gas particles is also the index of the first solid one.
    const auto first_solid = static_cast<std::uint32_t>(gas_);
    const auto solids = static_cast<std::uint32_t>(solids_);
    if (!deviceArrays()) {
        launch_particle_contact_fine_search(c, A, Q, r.contact_friction, r.penalty_stiffness, n,
                                            first_solid, solids);
    } else {
        using D = ParticleContactMirror;
        D& m = *mirror_;
        A = {m.up(D::kCandidates, candidates_),
             m.up(D::kCandidateCount, candidate_count_),
             m.up(D::kInactive, inactive_),
             m.up(D::kSkip, skip_),
             m.up(D::kPositions, r.positions, N),
             m.up(D::kPrevPos, prev_pos_),
             m.up(D::kVelocities, r.velocities, N),
             m.up(D::kAux, aux_),
             m.up(D::kForces, r.forces, N),
             m.up(D::kContactRadius, contact_radius_),
             m.up(D::kDissipated, dissipated_e_),
             m.up(D::kForceScale, force_scale_),
             m.up(D::kMaxDepth, max_depth_),
             m.up(D::kMemory, memory_),
             m.up(D::kTse, tse_),
             m.up(D::kContactFace, contact_face_),
             m.up(D::kSlotIndex, slot_index_),
             m.up(D::kContactForce, contact_force_)};
        Q = {m.up(D::kFaceNodes, face_nodes_),        m.up(D::kPolyFaceStart, poly_face_start_),
             m.up(D::kPolyNodes, poly_nodes_),        m.up(D::kPolyFace, poly_face_),
             m.up(D::kPolyFaceType, poly_face_type_), m.up(D::kCornerCoords, poly_corner_coords_),
             m.up(D::kPolyNormal, poly_normal_),      m.up(D::kNodePos, node_pos_),
             m.up(D::kNodePrev, node_prev_),          m.up(D::kNodeMass, r.node_mass, M)};
        launch_particle_contact_fine_search(c, A, Q, r.contact_friction, r.penalty_stiffness, n,
                                            first_solid, solids);
        // The record's own arrays are written back, so the caller sees the changed particles just
        // as on the host path. The depths, contact radii and contact memory return too, because
        // they carry over to later passes and into the saved history.
        m.down(D::kPositions, r.positions, N);
        m.down(D::kVelocities, r.velocities, N);
        m.down(D::kForces, r.forces, N);
        m.down(D::kSkip, skip_);
        m.down(D::kContactRadius, contact_radius_);
        m.down(D::kDissipated, dissipated_e_);
        m.down(D::kMaxDepth, max_depth_);
        m.down(D::kMemory, memory_);
        m.down(D::kTse, tse_);
        m.down(D::kContactFace, contact_face_);
        m.down(D::kContactForce, contact_force_);
    }
    for (std::uint64_t i = gas_; i < N; ++i) {
        // tse_ is not reset per pass, so a particle that was not searched may still hold an old
        // value. Skipping it keeps that out of the minimum.
        if (candidate_count_[i] == 0 || inactive_[i] != 0) continue;
        // std::fmin passes over a NaN, so one bad value does not wipe out the time step found so
        // far.
        time_step_ = std::fmin(time_step_, tse_[i]);
        dissipated_ += dissipated_e_[i - gas_];
    }
    timers_[kFine].stop(kCompute);

    // Slots by face (slots without a face fall behind all faces), then face and node sums.
    timers_[kSort].start(kCompute);
    // F + 1 bins, the last one for slots without a contact. Their range goes into the extra entry
    // at the end of face_start_ and face_end_.
    counting_sort_pairs(contact_face_.data(), slot_index_.data(), 2 * N,
                        static_cast<std::uint32_t>(F) + 1, counting_.data(), sort_keys_.data(),
                        sorted_slot_.data());
    timers_[kSort].stop(kCompute);
    timers_[kForce].start(kCompute);
    // Set before the results are written, so that the next run() clears them. The ranges below
    // need this too: a face without contacts gets no store and must find 0 and 0 there.
    results_clear_ = false;
    for (std::uint64_t q = 0; q < 2 * N; ++q)
        find_key_range(q, face_start_.data(), face_end_.data(), sort_keys_.data(), 2 * N);
    // The node sums run over whole ranges of slots, so a slot that gets no force in this pass has
    // to be 0 and not hold the last pass's value.
    std::fill(node_slot_force_.begin(), node_slot_force_.end(), Float4{});
    FaceForceArrays fa{
        face_start_.data(),
        face_end_.data(),
        sorted_slot_.data(),
        face_type_.data(),
        node_slot_position_.data(),
        node_slot_force_.data(),
        contact_force_.data(),
        max_depth_.data(),
        face_row_.data(),
        {impulse_[0].data(), impulse_[1].data(), impulse_[2].data(), impulse_[3].data()},
        face_max_depth_.data()};
    if (!deviceArrays()) {
        launch_particle_contact_release(c, fa, N, F, node_start_.data(), node_end_.data(),
                                        node_slot_force_.data(), node_force_.data(), M);
    } else {
        using D = ParticleContactMirror;
        D& m = *mirror_;
        // Uploaded once and used in both places below, because face_force writes this array and
        // sum_force reads it.
        Float4* slot_force = m.up(D::kNodeSlotForce, node_slot_force_);
        fa = {m.up(D::kFaceStart, face_start_),
              m.up(D::kFaceEnd, face_end_),
              m.up(D::kSortedSlot, sorted_slot_),
              m.up(D::kFaceType, face_type_),
              m.up(D::kNodeSlotPosition, node_slot_position_),
              slot_force,
              m.up(D::kContactForce, contact_force_),
              m.up(D::kMaxDepth, max_depth_),
              m.up(D::kFaceRow, face_row_),
              {m.up(D::kImpulse0, impulse_[0]), m.up(D::kImpulse1, impulse_[1]),
               m.up(D::kImpulse2, impulse_[2]), m.up(D::kImpulse3, impulse_[3])},
              m.up(D::kFaceMaxDepth, face_max_depth_)};
        launch_particle_contact_release(c, fa, N, F, m.up(D::kNodeStart, node_start_),
                                        m.up(D::kNodeEnd, node_end_), slot_force,
                                        m.up(D::kNodeForce, node_force_), M);
        m.down(D::kNodeSlotForce, node_slot_force_);
        m.down(D::kImpulse0, impulse_[0]);
        m.down(D::kImpulse1, impulse_[1]);
        m.down(D::kImpulse2, impulse_[2]);
        m.down(D::kImpulse3, impulse_[3]);
        m.down(D::kFaceMaxDepth, face_max_depth_);
        m.down(D::kNodeForce, node_force_);
    }
    timers_[kForce].stop(kCompute);
    finish();
    return most;
}

// Impulses are stored by row, in part order, so the face number has to go through face_row_. The
// kind must be from 0 to 3.
Float4 ParticlesContactModule::faceImpulse(std::int32_t face, int kind) const {
    return impulse_[kind][face_row_[u(face)]];
}

// The number of contact slots on the face, looked up by face and not by row. After a pass without
// contact both ends are 0 and so is the result.
std::uint32_t ParticlesContactModule::faceContacts(std::int32_t face) const {
    return face_end_[u(face)] - face_start_[u(face)];
}

// Takes part numbers from 0 up to one past the last part, where it gives the number of faces. The
// rows of a part end where those of the next part begin.
std::int32_t ParticlesContactModule::partFirstRow(std::int32_t part) const {
    return part_first_row_[u(part)];
}

// Adds the last pass's face results to rows of 20 words per part. Words 1 to 12 are the impulses
// of the four kinds and word 13 the number of contacts, all added to what is there. Word 14 is the
// largest depth and words 15 to 20 are forces; these are set anew in each call.
void ParticlesContactModule::addPartSums(double* rows, std::int32_t partCount) const {
    constexpr int kWords = 20;
    // Clears words 14 to 20 of each part, also for parts without a face.
    for (std::int32_t p = 1; p <= partCount; ++p)
        std::fill_n(rows + kWords * (p - 1) + 13, 7, 0.0);
    // In row order (faces by part), so each part's sums run in one fixed order. The row of
    // the part in hand is summed in locals and written back when the part changes: summed in
    // place, each face's additions would wait on the stores of the face before.
    double sum[kWords];
    double* held = nullptr;
    if (results_clear_) {
        // Every face adds +0 to words 1 to 13 and takes the larger of word 14 and +0: the
        // same as doing so once per part, since neither changes a word a second time. The
        // rows' parts with repeats in a row dropped stand for the faces.
        for (const std::int32_t p : row_parts_) {
            // Part numbers outside the caller's rows are passed over, here as in the full loop, so
            // faces without a part count nowhere.
            if (p < 1 || p > partCount) continue;
            double* const w = rows + kWords * (p - 1);
            if (w == held) continue;
            held = w;
            // Adding +0 looks idle but turns a -0 into +0, as the full loop would, so both ways
            // leave the same bits.
            for (int k = 0; k < 13; ++k)
                w[k] += 0.0;
            w[13] = std::max(w[13], 0.0);
        }
        return;
    }
    for (std::int32_t q = 0; q < faces_; ++q) {
        const std::int32_t f = row_face_[u(q)];
        const std::int32_t p = face_part_[u(f)];
        if (p < 1 || p > partCount) continue;
        double* const w = rows + kWords * (p - 1);
        // The part in hand changes: its sums go back to its row, and the next row is loaded with
        // what it already holds so that the additions continue from there.
        if (w != held) {
            if (held != nullptr) std::copy_n(sum, kWords, held);
            held = w;
            std::copy_n(w, kWords, sum);
        }
        for (int k = 0; k < 4; ++k) {
            const Float4 j = impulse_[k][u(q)];
            sum[3 * k] += j.x, sum[3 * k + 1] += j.y, sum[3 * k + 2] += j.z;
            // Words 15 to 20 start at +0 above, so they never hold -0 and adding a zero of
            // either sign leaves them as they are: a face without impulse skips the divisions.
            if (k < 2 || (j.x == 0.0f && j.y == 0.0f && j.z == 0.0f)) continue;
            // The impulse divided by the step is the mean force over it. Kind 2 goes to words 15
            // to 17 and kind 3 to words 18 to 20; an impulse of 0.5 over a step of 0.001 adds 500.
            // With a step of 0 the forces stay 0.
            if (dt_ > 0.0) {
                const int base = k == 2 ? 14 : 17;
                sum[base] += j.x / dt_, sum[base + 1] += j.y / dt_, sum[base + 2] += j.z / dt_;
            }
        }
        // The contact count goes by face number f, while the impulses and the depth go by row q.
        sum[12] += faceContacts(f);
        sum[13] = std::max(sum[13], double{face_max_depth_[u(q)]});
    }
    // The last part has no change of part behind it, so its sums are written here. Without any
    // matching face held is still null.
    if (held != nullptr) std::copy_n(sum, kWords, held);
}

// Four floats of previous position and one depth per particle, one contact radius per solid and
// three coordinates per node. With 10 particles, 6 of them solid, and 8 nodes this is 50 + 6 + 24
// = 80.
std::uint64_t ParticlesContactModule::historyReals() const {
    return 5 * n_ + solids_ + 3 * u(nodes_);
}

// Writes historyReals() floats in the order positions, depths, radii, nodes, and four words per
// solid particle. resumeHistory() reads the same layout, so a change in one has to be made in
// both.
void ParticlesContactModule::saveHistory(float* reals, std::uint32_t* words) const {
    const std::uint64_t N = n_, S = solids_, M = u(nodes_);
    float* depth = reals + 4 * N;
    float* radius = depth + N;
    float* nodes = radius + S;
    host_launch(N, [&](std::uint64_t i) {
        const Float4 p = prev_pos_[i];
        reals[4 * i] = p.x, reals[4 * i + 1] = p.y, reals[4 * i + 2] = p.z, reals[4 * i + 3] = p.w;
        depth[i] = max_depth_[i];
        // The solids' radii are written in the same loop; there are no more solids than particles,
        // so i reaches all of them.
        if (i < S) radius[i] = contact_radius_[i];
    });
    host_launch(M, [&](std::uint64_t k) {
        // finish() has swapped the node arrays, so after a pass node_prev_ holds that pass's
        // positions.
        const Float4 x = node_prev_[k];
        nodes[3 * k] = x.x, nodes[3 * k + 1] = x.y, nodes[3 * k + 2] = x.z;
    });
    host_launch(4 * S, [&](std::uint64_t j) {
        // The even entry goes into the low half and the odd one into the high half: 0x1234 and
        // 0xABCD become 0xABCD1234.
        words[j] = std::uint32_t{memory_[2 * j]} | std::uint32_t{memory_[2 * j + 1]} << 16;
    });
}

// Restores what saveHistory() wrote. The node count shapes the layout, so setFaces() must have run
// with the same nodes, and the particle counts must match as well.
void ParticlesContactModule::resumeHistory(const float* reals, const std::uint32_t* words) {
    const std::uint64_t N = n_, S = solids_, M = u(nodes_);
    const float* depth = reals + 4 * N;
    const float* radius = depth + N;
    const float* nodes = radius + S;
    for (std::uint64_t i = 0; i < N; ++i) {
        prev_pos_[i] = {reals[4 * i], reals[4 * i + 1], reals[4 * i + 2], reals[4 * i + 3]};
        max_depth_[i] = depth[i];
    }
    std::copy_n(radius, S, contact_radius_.begin());
    // The faces' nodes stand where the last pass saw them (the re-orientation keeps those too).
    node_prev_.assign(M, Float4{});
    for (std::uint64_t k = 0; k < M; ++k)
        node_prev_[k] = {nodes[3 * k], nodes[3 * k + 1], nodes[3 * k + 2], 0.0f};
    // Gives node_pos_ the full length too, so that a later setFaces() over as many nodes
    // recognises them and keeps these positions.
    node_pos_ = node_prev_;
    for (std::uint64_t j = 0; j < 4 * S; ++j) {
        memory_[2 * j] = static_cast<std::uint16_t>(words[j] & 0xffffu);
        memory_[2 * j + 1] = static_cast<std::uint16_t>(words[j] >> 16);
    }
    // Otherwise the next pass would count as a first one and overwrite the restored positions with
    // the current ones, losing the movement in between.
    first_ = false;
}

// Sums all five timers, including the one that printTiming() shows only on request.
float ParticlesContactModule::totalTime() const {
    float t = 0.0f;
    for (const GpuTimer& g : timers_)
        t += g.total();
    return t;
}

void ParticlesContactModule::printTiming() const {
    for (int k = kSort; k <= kForce; ++k)
        timers_[k].printRow(true, kTimerNames[k]);
    // The last row is printed only when its bit is set in the debug options.
    if ((debug_options() & kAsciiTimerOption) != 0)
        timers_[kAscii].printRow(true, kTimerNames[kAscii]);
}

} // namespace tervane::gpu
