/*
 * Keeps the device copy of a polygon surface current from cycle to cycle and sorts its polygons by
 * box size into groups for a contact search. After allocate and upload, runPre brings in new
 * coordinates and decides on a rebuild, update refreshes the curvatures, and buildGroups makes the
 * boxes and returns the groups. The methods share the search margin, which runPre uses up and
 * refills and the boxes are widened by, and two streams, on which the order of the launches
 * carries the dependencies. Work that reads host memory asynchronously is waited for before the
 * public method that started it returns.
 */
#include "gpu/polygon_module.hpp"

#include "core/gpu_api.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/kernel_contact_setup.hpp"
#include "gpu/reductions.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tervane::gpu {

namespace {

constexpr std::int32_t kRigidType = 4;
constexpr int kCompute = 0, kSend = 1;
// Counted from 0 in contactRealData; runPre stores the search distance of one step there.
constexpr std::size_t kSearchDistanceWord = 98;

// The caller's line is handed on so that an allocation is reported under the place that asked for
// it and not under this helper.
template <class T> T* device_array(std::uint64_t n, int line) {
    return static_cast<T*>(device_alloc(n, static_cast<std::int32_t>(sizeof(T)), __FILE__, line));
}
// Takes the pointer by reference and nulls it, so releasing the same array again does nothing.
template <class T> void device_release(T*& p, int line) {
    if (p) device_free(p, __FILE__, line);
    p = nullptr;
}

// Clamps before the cast: a count of -1 would otherwise turn into a size near 2^64.
std::uint64_t u(std::int64_t n) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}

// A face's node list ends at its first 0 or at kFaceNodesMax entries: {7, 8, 9, 0} gives 3.
std::int32_t leading_nodes(const std::int32_t* nodes) {
    std::int32_t k = 0;
    while (k < kFaceNodesMax && nodes[k] != 0)
        ++k;
    return k;
}

// Process-wide: a caller array is registered once, whichever module sees it first.
bool registered_pre = false, registered_update = false, registered_active = false;

// The flag is set whatever becomes of the arrays, so later calls pin nothing, even with other
// addresses. Null, empty and already registered arrays are passed over.
void pin_once(bool& flag, std::initializer_list<std::pair<void*, std::uint64_t>> arrays) {
    if (flag) return;
    flag = true;
    for (const auto& [p, bytes] : arrays)
        if (p && bytes > 0 && !is_host_registered(p))
            pin_host_memory(p, bytes, 1, __FILE__, __LINE__);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Four __attribute__((vector_size(16)));
typedef std::int32_t IntFour __attribute__((vector_size(16)));
typedef double DoubleFour __attribute__((vector_size(32)));

// Four nodes' coordinates (12 doubles from x) rounded to floats as load_float rounds them: the
// float at k is axis k % 3 of node k / 3.
[[gnu::always_inline]] inline void load_twelve(const double* x, Four (&f)[3]) {
#pragma GCC unroll 3
    // Copied with memcpy because x need not have the alignment of a 32-byte vector.
    for (int k = 0; k < 3; ++k) {
        DoubleFour d;
        std::memcpy(&d, x + 4 * k, sizeof d);
        f[k] = __builtin_convertvector(d, Four);
    }
}

// The box of the coordinates (as floats) of the nodes flagged 1 (min x, max x, min y, ...) as a
// running min and max from -+1e20 over the nodes in order leaves it: a value replaces a bound
// only when strictly beyond it. The bounds are the same values in any order; of equal values
// only zeros differ in their bits, so a zero bound is the first flagged zero, as the running
// form keeps it.
[[gnu::always_inline]] inline void flagged_node_box_body(const std::int32_t* flags,
                                                         const double* x, std::int32_t nodes,
                                                         float* box) {
    for (int a = 0; a < 3; ++a) {
        box[2 * a] = 1.0e20f;
        box[2 * a + 1] = -1.0e20f;
    }
    Four lo[3], hi[3];
    // The axis of float k of a group of three Fours (see load_twelve), lo[k] for the minima.
    static constexpr int kAxis[3][4] = {{0, 1, 2, 0}, {1, 2, 0, 1}, {2, 0, 1, 2}};
    // Every lane starts from the bound of its own axis, so a lane that never meets a flagged node
    // leaves the bound unchanged when the lanes are merged.
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q) {
            lo[k][q] = box[2 * kAxis[k][q]];
            hi[k][q] = box[2 * kAxis[k][q] + 1];
        }
    std::int32_t n = 0;
    // Takes four nodes, that is twelve coordinates, per turn; the up to three nodes left over go
    // through the scalar loop further down.
    for (; n + 4 <= nodes; n += 4) {
        IntFour f;
        std::memcpy(&f, flags + n, sizeof f);
        // Only the value 1 counts as flagged. The comparison gives all bits set or none per lane,
        // which lets it serve as a mask.
        const IntFour on = f == 1;
        if (!(on[0] | on[1] | on[2] | on[3])) continue;
        // Spreads the four node masks over the twelve floats: x, y and z of node 0 and x of node 1
        // fill the first vector, hence 0, 0, 0, 1.
        const IntFour use[3] = {__builtin_shufflevector(on, on, 0, 0, 0, 1),
                                __builtin_shufflevector(on, on, 1, 1, 2, 2),
                                __builtin_shufflevector(on, on, 2, 3, 3, 3)};
        Four v[3];
        load_twelve(x + 3 * std::int64_t{n}, v);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            // The strict comparison keeps the old bound on equal values, and a NaN coordinate
            // compares false and is ignored.
            lo[k] = (use[k] & (v[k] < lo[k])) ? v[k] : lo[k];
            hi[k] = (use[k] & (hi[k] < v[k])) ? v[k] : hi[k];
        }
    }
    // Each axis is spread over four of the twelve lanes; x for example sits in lanes 0 and 3 of
    // the first vector, 2 of the second and 1 of the third. Their extremes are folded into one
    // bound here.
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q) {
            const int a = kAxis[k][q];
            box[2 * a] = std::min(box[2 * a], lo[k][q]);
            box[2 * a + 1] = std::max(box[2 * a + 1], hi[k][q]);
        }
    for (; n < nodes; ++n) {
        if (flags[n] != 1) continue;
        float c[3];
        contact::load_float(x, n, c);
        for (int a = 0; a < 3; ++a) {
            box[2 * a] = std::min(box[2 * a], c[a]);
            box[2 * a + 1] = std::max(box[2 * a + 1], c[a]);
        }
    }
    // Settles the sign of a zero bound, which the lane order may have changed. The nodes are
    // scanned again only for a bound that is zero; b / 2 is its axis, so bounds 2 and 3 look at y.
    for (int b = 0; b < 6; ++b) {
        if (box[b] != 0.0f) continue;
        for (std::int32_t m = 0; m < nodes; ++m) {
            const auto c = static_cast<float>(x[3 * std::int64_t{m} + b / 2]);
            if (flags[m] == 1 && c == 0.0f) {
                box[b] = c;
                break;
            }
        }
    }
}

// The same operations in the registers of the CPU's wider instruction set where it has it.
[[gnu::target("avx2"), gnu::flatten]] void flagged_node_box_avx2(const std::int32_t* flags,
                                                                 const double* x,
                                                                 std::int32_t nodes, float* box) {
    // The body is inlined here and so compiled for AVX2; a plain call would run the baseline
    // version instead.
    flagged_node_box_body(flags, x, nodes, box);
}
[[gnu::flatten]] void flagged_node_box(const std::int32_t* flags, const double* x,
                                       std::int32_t nodes, float* box) {
    // The CPU is asked once, on the first call; processors without AVX2 must never enter the other
    // function.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return flagged_node_box_avx2(flags, x, nodes, box);
    flagged_node_box_body(flags, x, nodes, box);
}
#pragma GCC diagnostic pop

} // namespace

// Shifts the inner bounds of the size groups bin by bin until neighbours cost about the same.
// bounds holds groups + 1 ascending entries, of which the first and last stay put; groups must not
// be 0. On return cost matches the final bounds, which regroup uses to spot empty groups.
void balance_group_bounds(const std::int32_t* count, std::int32_t bins, std::int32_t groups,
                          std::int32_t* bounds, float* cost) {
    // A polygon weighs more the further its bin lies below the group's upper bound. Counts 5, 2, 1
    // in one group of three bins cost 5*3 + 2*2 + 1*1 = 20; a group without bins costs 0.
    const auto group_cost = [&](std::int32_t g) {
        float c = 0.0f;
        for (std::int32_t b = bounds[g]; b < bounds[g + 1]; ++b)
            c += static_cast<float>(count[b]) * static_cast<float>(bounds[g + 1] - b);
        return c;
    };
    float previous = 1.0e20f, previous2 = 1.0e20f;
    for (std::int32_t pass = 0; pass < bins / groups; ++pass) {
        float total = 0.0f;
        for (std::int32_t g = 0; g < groups; ++g) {
            cost[g] = group_cost(g);
            total += cost[g];
        }
        // Stops an oscillation at its cheaper state: with totals 90, 100, 90 the third pass sees
        // the total of two passes ago after a dearer one. Equal totals in a row do not stop the
        // loop, the pass limit does.
        if (previous > total && total == previous2) break;
        for (std::int32_t j = 0; j + 1 < groups; ++j) {
            const float L = cost[j], R = cost[j + 1];
            std::int32_t& b = bounds[j + 1];
            // The costlier side gives one bin to its neighbour, but only beyond a 10 percent
            // difference; without that band the bounds would keep jumping to and fro.
            if (L > 1.1f * R)
                b = std::max(b - 1, 0);
            else if (R > 1.1f * L)
                b = std::min(b + 1, bins);
            else
                continue;
            // Only the two groups sharing the moved bound change. They are costed again at once
            // because the next pair of this pass compares cost[j + 1].
            cost[j] = group_cost(j);
            cost[j + 1] = group_cost(j + 1);
        }
        previous2 = previous;
        previous = total;
    }
}

// Takes the sizes from the record and scans its host tables once, without touching the device. The
// unnamed parameters are not used; without a face node source the model's own face_nodes serves.
PolygonModule::PolygonModule(const PolygonSetupParam& record, std::int32_t, std::int32_t, bool,
                             std::string reportPath, FaceNodeSource faceNodes)
    : record_(record), reportPath_(reportPath),
      faceNodes_(faceNodes ? faceNodes : &tervane::face_nodes), setupTimer_(reportPath),
      groupTimer_(reportPath) {
    nodes_ = std::max(record.values[1], 0);
    faces_ = std::max(record.values[2], 0);
    polygons_ = std::max(record.values[3], 0);
    // Formed in 64 bits: ten times 300 million polygons would not fit in 32.
    binCapacity_ = std::max<std::int64_t>(10 * std::int64_t{polygons_}, faces_);
    if (polygons_ >= kLargeModel) {
        minGroups_ = 6;
        maxGroups_ = 15;
    }
    groupCount_[0] = groupCount_[1] = minGroups_;
    const auto* thickness = static_cast<const float*>(record.arrays[8]);
    if (thickness)
        for (std::int32_t p = 0; p < polygons_; ++p)
            thicknessMax_ = std::max(thicknessMax_, thickness[p]);
    const auto* part = static_cast<const std::int32_t*>(record.arrays[2]);
    const auto* partMat = static_cast<const std::int32_t*>(record.arrays[5]);
    const auto* matType = static_cast<const std::int32_t*>(record.arrays[6]);
    // One polygon that is not rigid decides the matter and ends the scan. The result lets
    // buildGroups skip the regular regrouping.
    if (part && partMat && matType)
        for (std::int32_t p = 0; p < polygons_ && allRigid_; ++p) {
            // A polygon without a part (0) is not known to be rigid.
            const std::int32_t mat = part[p] > 0 ? partMat[part[p] - 1] : 0;
            if (mat <= 0 || matType[mat - 1] != kRigidType) allRigid_ = false;
        }
    // The total length of the node lists has to be known before allocateDevice sizes the flattened
    // list. faceNodes_ is called with face numbers from 1.
    std::int32_t buffer[kFaceNodesMax];
    if (faces_ > 0 && record.arrays[4])
        for (std::int32_t f = 1; f <= faces_; ++f) {
            faceNodes_(f, buffer);
            faceNodeTotal_ += leading_nodes(buffer);
        }
}

// release leaves the working memory behind the sorts and reductions alone, so that is given back
// here.
PolygonModule::~PolygonModule() {
    release();
    cub_.release();
    alloc_.freeAll();
}

// Sizes all device arrays from the counts found by the constructor. estimateMemory runs it too, so
// an array added here enters the estimate by itself, but it also needs its line in release.
void PolygonModule::allocateDevice() {
    const std::uint64_t P = u(polygons_), N = u(nodes_), F = u(faces_);
    DeviceArrays& d = d_;
    d.polygons = device_array<Int4>(P, __LINE__);
    d.active = device_array<std::int32_t>(P, __LINE__);
    // Three Float2 per polygon, the six floats that upload and setActiveList copy.
    d.faceCoordinates = device_array<Float2>(3 * P, __LINE__);
    d.thickness = device_array<float>(P, __LINE__);
    d.penetrationOffset = device_array<float>(P, __LINE__);
    d.polygonPart = device_array<std::int32_t>(P, __LINE__);
    d.polygonFace = device_array<std::int32_t>(P, __LINE__);
    d.polygonFaceType = device_array<std::int32_t>(P, __LINE__);
    d.polygonFaceStart = device_array<std::int32_t>(P, __LINE__);
    d.normalArea = device_array<Float4>(P, __LINE__);
    d.altitude = device_array<float>(P, __LINE__);
    d.polygonCurvature = device_array<Float2>(P, __LINE__);
    d.sphere = device_array<Float4>(P, __LINE__);
    d.boxSize = device_array<float>(P, __LINE__);
    d.referenceSize = device_array<float>(P, __LINE__);
    d.sortedSphere = device_array<Float4>(P, __LINE__);
    d.sortedFlags = device_array<std::int32_t>(P, __LINE__);
    d.surfaceKeys = device_array<std::int32_t>(2 * P, __LINE__);
    for (void*& s : d.scratch)
        s = device_array<std::uint32_t>(P, __LINE__);
    d.current = device_array<Float4>(N, __LINE__);
    d.previous = device_array<Float4>(N, __LINE__);
    d.faceType = device_array<std::int32_t>(F, __LINE__);
    d.faceSign = device_array<std::int32_t>(F, __LINE__);
    d.faceCurvature = device_array<Float2>(F, __LINE__);
    d.faceStart = device_array<std::int32_t>(F, __LINE__);
    d.faceNodes = device_array<std::int32_t>(u(faceNodeTotal_), __LINE__);
    d.binStart = device_array<std::uint32_t>(u(binCapacity_) + 2, __LINE__);
    d.binEnd = device_array<std::uint32_t>(u(binCapacity_) + 2, __LINE__);
    d.binCounts = device_array<std::int32_t>(kBinCount, __LINE__);
    d.groupBounds = device_array<std::int32_t>(u(maxGroups_), __LINE__);
    d.groupWidths = device_array<float>(u(maxGroups_), __LINE__);
}

std::int64_t PolygonModule::estimateMemory() {
    // Estimate mode hands out null addresses: the real arrays are kept aside meanwhile.
    const DeviceArrays kept = d_;
    // The former mode is put back and not simply switched off, so that a caller already estimating
    // stays in that mode.
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    allocateDevice();
    set_memory_estimate_mode(was);
    d_ = kept;
    return estimated_memory_mb(__FILE__);
}

void PolygonModule::allocate() {
    // A second call does nothing; after release the arrays are made anew, and their contents then
    // have to be uploaded again.
    if (allocated_) return;
    const std::uint64_t P = u(polygons_);
    stagingPolygons_ = static_cast<Int4*>(pinned_alloc(P, sizeof(Int4), __FILE__, __LINE__));
    hostBinCounts_ = static_cast<std::int32_t*>(
        pinned_alloc(kBinCount, sizeof(std::int32_t), __FILE__, __LINE__));
    // One entry more than there are groups, because n groups have n + 1 bounds.
    hostBounds_ = static_cast<std::int32_t*>(
        pinned_alloc(u(maxGroups_) + 1, sizeof(std::int32_t), __FILE__, __LINE__));
    hostWidths_ = static_cast<float*>(pinned_alloc(kBinCount, sizeof(float), __FILE__, __LINE__));
    hostCosts_ =
        static_cast<float*>(pinned_alloc(u(maxGroups_), sizeof(float), __FILE__, __LINE__));
    minMax_ = static_cast<float*>(pinned_alloc(2, sizeof(float), __FILE__, __LINE__));
    consumerRecord_ = pinned_alloc(80, 1, __FILE__, __LINE__);
    hostGroupStart_ = static_cast<std::uint32_t*>(
        host_alloc_zeroed(kBinCount, sizeof(std::uint32_t), __FILE__, __LINE__));
    hostGroupEnd_ = static_cast<std::uint32_t*>(
        host_alloc_zeroed(kBinCount, sizeof(std::uint32_t), __FILE__, __LINE__));
    for (GpuStream& s : streams_)
        check_cuda(platform::gpu_runtime().streamCreate(s), __FILE__, __LINE__);
    streamsCreated_ = true;
    allocateDevice();
    boundaryList_.reserve(u(maxGroups_) + 1);
    groups_.reserve(u(maxGroups_) + 1);
    allocated_ = true;
}

void PolygonModule::buildPolygonRecords(const std::int32_t* nodes, const std::int32_t* edges) {
    for (std::int32_t p = 0; p < polygons_; ++p) {
        const std::int32_t* n = nodes + 3 * std::int64_t{p};
        const std::int32_t* e = edges + 3 * std::int64_t{p};
        // Packs the three edge flags into the fourth component: flags {1, 0, 1} give 1 + 4 = 5. A
        // flag other than 1 counts as unset.
        const std::int32_t bits = (e[0] == 1 ? 1 : 0) | (e[1] == 1 ? 2 : 0) | (e[2] == 1 ? 4 : 0);
        stagingPolygons_[p] = {n[0] - 1, n[1] - 1, n[2] - 1, bits};
    }
    // The copy may still be reading the staging buffer when this returns, so callers must
    // synchronize streams_[0] before the records are built again.
    copy_host_to_device_async(u(polygons_), sizeof(Int4), stagingPolygons_, d_.polygons,
                              streams_[0], __FILE__, __LINE__);
}

// Flattens the node lists of all faces into one array with a start per face, then gives each
// polygon the type and start of its face. word picks the column, from 0, of the six-word face
// table that holds the type. Two faces of 3 and 4 nodes get starts 0 and 3.
void PolygonModule::uploadFaces(int word) {
    const auto* faceTable = static_cast<const std::int32_t*>(record_.arrays[4]);
    const auto* polygonFace = static_cast<const std::int32_t*>(record_.arrays[3]);
    std::vector<std::int32_t> nodes, starts(u(faces_)), types(u(faces_));
    nodes.reserve(u(faceNodeTotal_));
    std::int32_t buffer[kFaceNodesMax];
    for (std::int32_t f = 1; f <= faces_; ++f) {
        faceNodes_(f, buffer);
        starts[u(f - 1)] = static_cast<std::int32_t>(nodes.size());
        // The code must count the nodes of the list: both come from the same face kind.
        types[u(f - 1)] = faceTable ? faceTable[6 * std::int64_t{f - 1} + word] - 1 : -1;
        // Holds the list to the length counted by the constructor, which is all the device array
        // has room for.
        for (std::int32_t k = 0, n = leading_nodes(buffer); k < n; ++k)
            if (static_cast<std::int64_t>(nodes.size()) < faceNodeTotal_)
                nodes.push_back(buffer[k] - 1);
    }
    std::vector<std::int32_t> polyType(u(polygons_)), polyStart(u(polygons_));
    for (std::int32_t p = 0; p < polygons_; ++p) {
        const std::int32_t f = polygonFace ? polygonFace[p] - 1 : -1;
        // A polygon without a valid face gets type -1 and start 0, so the start alone does not
        // show that the face is missing.
        const bool known = f >= 0 && f < faces_;
        polyType[u(p)] = known ? types[u(f)] : -1;
        polyStart[u(p)] = known ? starts[u(f)] : 0;
    }
    copy_host_to_device(u(faces_), sizeof(std::int32_t), types.data(), d_.faceType, __FILE__,
                        __LINE__);
    copy_host_to_device(u(polygons_), sizeof(std::int32_t), polyType.data(), d_.polygonFaceType,
                        __FILE__, __LINE__);
    if (!nodes.empty()) {
        copy_host_to_device(nodes.size(), sizeof(std::int32_t), nodes.data(), d_.faceNodes,
                            __FILE__, __LINE__);
        copy_host_to_device(u(faces_), sizeof(std::int32_t), starts.data(), d_.faceStart, __FILE__,
                            __LINE__);
    }
    copy_host_to_device(u(polygons_), sizeof(std::int32_t), polyStart.data(), d_.polygonFaceStart,
                        __FILE__, __LINE__);
}

// Gives every array that is read before its first computed value a defined content, then copies
// the model data. Needs allocate first, as it writes to the device arrays and uses streams_[0].
void PolygonModule::upload(double* deviceNodeCoordinates) {
    const std::uint64_t P = u(polygons_), N = u(nodes_);
    device_memset(0, N, sizeof(Float4), d_.current, __FILE__, __LINE__);
    device_memset(0, N, sizeof(Float4), d_.previous, __FILE__, __LINE__);
    device_memset(0, P, sizeof(float), d_.boxSize, __FILE__, __LINE__);
    device_memset(0, P, sizeof(float), d_.referenceSize, __FILE__, __LINE__);
    device_memset(0, P, sizeof(std::int32_t), d_.polygonFaceStart, __FILE__, __LINE__);
    // Byte-wise 1: every flag has bit 0 set, so every polygon starts active.
    device_memset(1, P, sizeof(std::int32_t), d_.active, __FILE__, __LINE__);
    device_memset(0, u(faceNodeTotal_), sizeof(std::int32_t), d_.faceNodes, __FILE__, __LINE__);
    // The first cycle's boxes are built before its first curvature update.
    device_memset(0, P, sizeof(Float2), d_.polygonCurvature, __FILE__, __LINE__);
    device_memset(0, P, sizeof(float), d_.penetrationOffset, __FILE__, __LINE__);
    device_memset(0, u(faces_), sizeof(std::int32_t), d_.faceSign, __FILE__, __LINE__);
    // Polygons that are never active keep these as set here: the allowance and the grid read
    // them before the active flag is looked at.
    device_memset(0, P, sizeof(Float4), d_.normalArea, __FILE__, __LINE__);
    device_memset(0, P, sizeof(float), d_.altitude, __FILE__, __LINE__);
    device_memset(0, P, sizeof(Float4), d_.sphere, __FILE__, __LINE__);
    if (P > 0) {
        copy_host_to_device(6 * P, sizeof(float), record_.arrays[7], d_.faceCoordinates, __FILE__,
                            __LINE__);
        copy_host_to_device(P, sizeof(std::int32_t), record_.arrays[2], d_.polygonPart, __FILE__,
                            __LINE__);
        copy_host_to_device(P, sizeof(float), record_.arrays[8], d_.thickness, __FILE__, __LINE__);
        buildPolygonRecords(static_cast<const std::int32_t*>(record_.arrays[0]),
                            static_cast<const std::int32_t*>(record_.arrays[1]));
        // Ends the asynchronous record copy before anything else can refill its staging buffer.
        check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
        std::vector<std::int32_t> faces(P);
        const auto* polygonFace = static_cast<const std::int32_t*>(record_.arrays[3]);
        for (std::uint64_t p = 0; p < P; ++p)
            faces[p] = polygonFace[p] - 1;
        copy_host_to_device(P, sizeof(std::int32_t), faces.data(), d_.polygonFace, __FILE__,
                            __LINE__);
    }
    uploadFaces(4); // FaceKind, the fifth word
    // Only the address is kept: runPre reads the coordinates through it every cycle, and release
    // does not free it.
    nodeCoordinates_ = deviceNodeCoordinates;
}

void PolygonModule::runPre(const ContactPreParam& p) {
    setupTimer_.start(kCompute);
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t P = u(polygons_), N = u(nodes_);
    pin_once(registered_pre,
             {{p.contactNormal, 4 * P * sizeof(float)}, {p.contactSlide, P * sizeof(float)}});
    // Last cycle's coordinates become the previous ones without a copy, and the older buffer is
    // overwritten by the conversion that follows.
    std::swap(d_.current, d_.previous);
    contact::launch_convert_coord_to_float(nodeCoordinates_, d_.current, N, streams_[1]);
    // From the float copy just made (the floats the doubles round to), after it on its stream.
    contact::launch_polygon_normal_area(d_.active, d_.polygons, d_.current, d_.normalArea,
                                        d_.altitude, P, streams_[1]);
    // On the first pass the exchanged buffer holds only zeros, which would look like a jump from
    // the origin; a copy of the current coordinates makes the first motion zero.
    if (!previousInitialised_) {
        copy_device_to_device_async(N, sizeof(Float4), d_.current, d_.previous, streams_[1],
                                    __FILE__, __LINE__);
        previousInitialised_ = true;
    }
    const auto speed = static_cast<float>(p.preBound);
    // Dampens a sudden leap in speed: from 0.001 to 50000 the ratio is 5e7, so the margin velocity
    // only doubles to 0.002 in this step. From 0 any speed is taken over directly.
    if (marginVelocity > 0.0f && speed / marginVelocity > 1.0e6f)
        marginVelocity *= 2.0f;
    else
        marginVelocity = speed;
    const double m = p.timeStep * static_cast<double>(marginVelocity * 1.1f);
    if (p.contactRealData) p.contactRealData[kSearchDistanceWord] = 2.0 * m;
    if (p.setupOutput) *p.setupOutput = m;
    // Each step uses up twice the distance m travelled at the margin velocity plus 10 percent.
    // Once nothing is left, the boxes no longer cover the motion and a rebuild is due.
    searchMargin -= static_cast<float>(2.0 * m);
    const bool forced = p.setupSwitch != 0;
    // Number of steps the new margin should last, 0 for no rebuild. A forced setup always gets a
    // margin for one step; a used-up margin or a rebuild still pending gets velocityFactor steps.
    std::int32_t factor = 0;
    if (searchMargin <= 0.0f)
        factor = forced ? 1 : velocityFactor;
    else if (forced)
        factor = 1;
    else if (rebuildPending)
        factor = velocityFactor;
    if (factor > 0) {
        // With m = 0.01 and a factor of 10 the margin becomes 0.2, and steps of 0.02 use it up in
        // about ten cycles. While rebuildPending stays set, each pre-pass refills it.
        searchMargin = static_cast<float>(2.0 * m * factor);
        if (p.setupCount) *p.setupCount = 1;
        rebuildPending = true;
    }
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    setupTimer_.stop(kCompute);
}

void PolygonModule::update(const std::int32_t* surfaceKeys, const std::int32_t* faceSigns,
                           const float* penetrationOffsets) {
    const std::uint64_t P = u(polygons_), F = u(faces_);
    pin_once(registered_update, {{const_cast<float*>(penetrationOffsets), P * sizeof(float)},
                                 {const_cast<std::int32_t*>(faceSigns), F * sizeof(std::int32_t)}});
    if (P > 0 && penetrationOffsets)
        copy_host_to_device_async(P, sizeof(float), penetrationOffsets, d_.penetrationOffset,
                                  streams_[0], __FILE__, __LINE__);
    if (F > 0 && faceSigns)
        copy_host_to_device_async(F, sizeof(std::int32_t), faceSigns, d_.faceSign, streams_[1],
                                  __FILE__, __LINE__);
    // Runs on the stream that carries the face signs and so after their copy; the polygon
    // curvature follows there as well, since it reads the face curvature.
    contact::launch_face_curvature(d_.current, d_.faceNodes, d_.faceStart, d_.faceSign, d_.faceType,
                                   d_.faceCurvature, F, streams_[1]);
    contact::launch_polygon_curvature(d_.polygonFace, d_.normalArea, d_.faceCurvature,
                                      d_.polygonCurvature, P, streams_[1]);
    // The surface keys are sent only while a rebuild is pending; otherwise the device keeps the
    // earlier ones.
    if (rebuildPending && P > 0 && surfaceKeys)
        copy_host_to_device_async(2 * P, sizeof(std::int32_t), surfaceKeys, d_.surfaceKeys,
                                  streams_[0], __FILE__, __LINE__);
    // Both streams may still be reading the caller's arrays, which the caller is free to change
    // once this returns.
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[1]), __FILE__, __LINE__);
}

void PolygonModule::update(PolygonUpdateParam p) {
    update(static_cast<const std::int32_t*>(p.arrays[0]),
           static_cast<const std::int32_t*>(p.arrays[1]), static_cast<const float*>(p.arrays[2]));
}

void PolygonModule::setActiveList(const std::int32_t* active, const std::int32_t* polygonNodes,
                                  const std::int32_t* edgeFlags, const float* faceCoordinates) {
    setupTimer_.start(kSend);
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t P = u(polygons_);
    pin_once(registered_active,
             {{const_cast<float*>(faceCoordinates), 6 * P * sizeof(float)},
              {const_cast<std::int32_t*>(edgeFlags), 3 * P * sizeof(std::int32_t)},
              {const_cast<std::int32_t*>(active), P * sizeof(std::int32_t)}});
    if (P > 0) {
        copy_host_to_device_async(6 * P, sizeof(float), faceCoordinates, d_.faceCoordinates,
                                  streams_[0], __FILE__, __LINE__);
        copy_host_to_device_async(P, sizeof(std::int32_t), active, d_.active, streams_[0], __FILE__,
                                  __LINE__);
        // Goes out on the same stream as the two copies above, so the one wait below covers the
        // caller's arrays and the staging buffer.
        buildPolygonRecords(polygonNodes, edgeFlags);
    }
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    setupTimer_.stop(kSend);
}

void PolygonModule::setPreviousCoordinates(const double* coordinates) {
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t N = u(nodes_);
    // Made on first use, as only a run that resets coordinates needs it; release frees it with the
    // other pinned buffers.
    if (!stagingPrevious_)
        stagingPrevious_ =
            static_cast<Float4*>(pinned_alloc(N, sizeof(Float4), __FILE__, __LINE__));
    for (std::uint64_t n = 0; n < N; ++n) {
        stagingPrevious_[n].x = static_cast<float>(coordinates[3 * n]);
        stagingPrevious_[n].y = static_cast<float>(coordinates[3 * n + 1]);
        stagingPrevious_[n].z = static_cast<float>(coordinates[3 * n + 2]);
    }
    // Into the buffer that the next pre-pass's exchange makes the previous one: a teleport comes
    // after the cycle's pre-pass, and a write into the previous buffer would be exchanged into
    // the current one and overwritten, the jump seen as motion all the same.
    copy_host_to_device(N, sizeof(Float4), stagingPrevious_, d_.current, __FILE__, __LINE__);
}

void PolygonModule::prepareBoxes(const std::int32_t* activePolygons, const std::int32_t* nodeFlags,
                                 const double* nodeCoordinates, double timeKey, std::int32_t slot) {
    // The boxes depend on the time and not on the slot, so a second call with the same key reuses
    // them. A caller that changes the coordinates has to pass a new key.
    if (timeKey == timeKey_) return;
    setupTimer_.start(kCompute);
    const std::uint64_t P = u(polygons_);
    const auto* nodes = static_cast<const std::int32_t*>(record_.arrays[0]);
    // Looks for a default box size: the longest side of the first active polygon that passes the
    // tests, plus the margin. It stays 0 when none does.
    float found = 0.0f;
    for (std::int32_t p = 0; p < polygons_ && activePolygons && nodes; ++p) {
        if (activePolygons[p] <= 0) continue;
        float x[3][3];
        for (int k = 0; k < 3; ++k)
            contact::load_float(nodeCoordinates, nodes[3 * std::int64_t{p} + k] - 1, x[k]);
        // The cross product of two edges has twice the area as its length; a polygon collapsed to
        // a line or point is passed over. The test is left out for time keys of 0 or below.
        if (timeKey > 0.0) {
            float a[3], b[3], c[3];
            contact::vec_sub(x[0], x[1], a);
            contact::vec_sub(x[0], x[2], b);
            vec_cross(a, b, c);
            if (contact::vec_length(c) < 1.0e-20f) continue;
        }
        float size = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float lo = std::min({x[0][a], x[1][a], x[2][a]});
            const float hi = std::max({x[0][a], x[1][a], x[2][a]});
            size = std::max(size, hi - lo);
        }
        size += searchMargin;
        // A size more than a million times the last default is taken for a runaway polygon, and
        // the next one is tried.
        if (defaultBox_ > 0.0f && size / defaultBox_ > 1.0e6f) continue;
        found = size;
        break;
    }
    defaultBox_ = found;
    // Each box gets half the margin, so two facing boxes cover the whole of it between them.
    contact::launch_polygon_bounding_box(d_.active, d_.penetrationOffset, d_.thickness, d_.polygons,
                                         d_.current, d_.sphere, d_.boxSize, d_.referenceSize,
                                         d_.polygonCurvature, defaultBox_, 0.5f * searchMargin,
                                         thicknessMax_, P, streams_[0]);
    // The extremes serve the grouping, so a rigid model with no regrouping pending keeps the
    // former ones.
    const bool extremes = !(allRigid_ && !regroupPending_[slot]) && P > 0;
    if (extremes) minmax_float_on_device(d_.referenceSize, minMax_, P, alloc_, streams_[0]);
    // The host works out the node box while the device is busy with the polygon boxes; minMax_
    // must not be read before the wait below.
    if (nodeFlags) {
        flagged_node_box(nodeFlags, nodeCoordinates, nodes_, nodeBox_);
    } else {
        // Without flags the box is left inverted, minimum above maximum, and thus contains no
        // point.
        for (int a = 0; a < 3; ++a) {
            nodeBox_[2 * a] = 1.0e20f;
            nodeBox_[2 * a + 1] = -1.0e20f;
        }
    }
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    if (extremes) {
        minBox_ = minMax_[0];
        maxBox_ = minMax_[1];
    }
    timeKey_ = timeKey;
    setupTimer_.stop(kCompute);
}

// Sorts the polygons in two rounds: first into many even size bins to find balanced group limits,
// then by the group each falls into. indices and keys end up ordered by group and are reused by
// buildGroups until the next regrouping.
void PolygonModule::regroup(std::uint32_t* indices, std::uint32_t* keys, std::int32_t slot,
                            std::int32_t requestedGroups) {
    const std::uint64_t P = u(polygons_);
    const float mean =
        P > 0 ? sum_float_on_device(d_.boxSize, P, alloc_, nullptr) / static_cast<float>(P) : 0.0f;
    const auto ratio = [](float a, float b) { return b > 0.0f ? a / b : 0.0f; };
    // The wider the sizes spread on both sides of the mean, the more groups. A large model with
    // maximum 20, mean 2 and minimum 0.1 has ratios 10 and 20, so k = 10 and 9 groups; the limits
    // there are 6 and 15. A zero minimum gives k = 0 and the lower limit.
    const auto k =
        static_cast<std::int32_t>(std::floor(std::min(ratio(maxBox_, mean), ratio(mean, minBox_))));
    std::int32_t groups = k <= minGroups_ ? minGroups_ : k - 1;
    groups = std::min(groups, maxGroups_);
    if (requestedGroups > 0) groups = std::min(groups, requestedGroups);
    // No positive box (every polygon inactive or degenerate): bins of width 0 would turn the
    // sizes into NaN bin numbers, so one group takes them all.
    if (!(maxBox_ > 0.0f)) groups = 1;
    groupCount_[slot] = groups;
    // Bounded by both the count array and the start and end arrays.
    const std::int32_t bins =
        static_cast<std::int32_t>(std::min<std::int64_t>(kBinCount, binCapacity_));
    if (groups < 2) {
        hostWidths_[0] = maxBox_;
    } else {
        const float w = maxBox_ / static_cast<float>(bins);
        contact::launch_set_box_size_order_even(d_.referenceSize, indices, keys, w, bins, P);
        smart_sort(keys, indices, P, alloc_, nullptr);
        contact::launch_find_start_end(d_.binStart, d_.binEnd, keys, u(bins), P);
        contact::launch_calc_num_per_cell(d_.binCounts, d_.binStart, d_.binEnd, u(bins),
                                          streams_[0]);
        copy_device_to_host_async(u(bins), sizeof(std::int32_t), d_.binCounts, hostBinCounts_,
                                  streams_[0], __FILE__, __LINE__);
        std::int32_t* bounds = hostBounds_;
        // Starts from equal shares: 100 bins in 6 groups give bounds 0, 16, 33, 50, 66, 83, 100.
        for (std::int32_t g = 0; g < groups; ++g)
            bounds[g] = g * bins / groups;
        bounds[groups] = bins;
        // The bin counts are still on their way to the host until here, and the balancing reads
        // them next.
        check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
        float* cost = hostCosts_;
        balance_group_bounds(hostBinCounts_, bins, groups, bounds, cost);
        // Turns the counts into running sums in place, 4, 0, 3 into 4, 4, 7, so the balancing,
        // which needs the plain counts, has to come first.
        std::int32_t* prefix = hostBinCounts_;
        for (std::int32_t b = 1; b < bins; ++b)
            prefix[b] += prefix[b - 1];
        boundaryList_.clear();
        for (std::int32_t g = 1; g <= groups; ++g) {
            // A bound that opens an empty group is dropped, since it would only repeat a limit.
            if (g < groups && cost[g] == 0.0f) continue;
            const std::int32_t kb = bounds[g];
            // Converts a bin bound into a position in the sorted polygon list. For kb = 5 the sum
            // up to bin 3 is taken; if that is 40, the entry is 39. The clamps keep bin and
            // position from going below 0.
            const std::int32_t i = std::max(kb >= 2 ? kb - 2 : kb - 1, 0);
            boundaryList_.push_back(std::max(prefix[i], 1) - 1);
        }
        // The last entry must be the largest polygon, or sizes above the final width would have no
        // group. With the list already full it replaces the last entry, which keeps within
        // groupBounds.
        if (static_cast<std::int32_t>(boundaryList_.size()) >= maxGroups_)
            boundaryList_.back() = prefix[bins - 1] - 1;
        else
            boundaryList_.push_back(prefix[bins - 1] - 1);
        groups = static_cast<std::int32_t>(boundaryList_.size());
        groupCount_[slot] = groups;
        copy_host_to_device(u(groups), sizeof(std::int32_t), boundaryList_.data(), d_.groupBounds,
                            __FILE__, __LINE__);
        // Reads the bin numbers at the chosen positions, so it has to run before the keys are
        // overwritten with group numbers below.
        contact::launch_get_width(d_.groupWidths, keys, d_.groupBounds, w, u(groups));
        copy_device_to_host(u(groups), sizeof(float), d_.groupWidths, hostWidths_, __FILE__,
                            __LINE__);
    }
    contact::launch_set_box_size_order(d_.boxSize, indices, keys, hostWidths_, groups, P);
    // Brings the polygons of a group together, so that one start and one end describe it.
    smart_sort(keys, indices, P, alloc_, nullptr);
    regroupPending_[slot] = false;
}

// Returns the groups of one slot. indices and keys belong to the caller and must keep their
// contents between calls with the same slot, because cycles without a regrouping work from the old
// order.
const std::vector<PolygonGroup>&
PolygonModule::buildGroups(const std::int32_t* activePolygons, const std::int32_t* nodeFlags,
                           const double* nodeCoordinates, std::uint32_t* indices,
                           std::uint32_t* keys, double timeKey, std::int32_t cycle,
                           std::int32_t slot, std::int32_t requestedGroups) {
    // Anything other than 1 counts as slot 0, which keeps the index within the two entries per
    // slot.
    slot = slot == 1 ? 1 : 0;
    prepareBoxes(activePolygons, nodeFlags, nodeCoordinates, timeKey, slot);
    const std::uint64_t P = u(polygons_);
    groups_.clear();
    if (P == 0) return groups_;
    groupTimer_.start(kCompute);
    // A slot's first call always groups: its keys and indices hold nothing before.
    const bool due = allRigid_ ? regroupPending_[slot] : (cycle % 10 == 0 || regroupPending_[slot]);
    // A deforming model regroups on its slot's first call and in every tenth cycle, say 20 and 30
    // but not 21 to 29; a rigid one only while its slot is pending, as its box sizes do not
    // change.
    if (due) regroup(indices, keys, slot, requestedGroups);
    const std::int32_t groups = groupCount_[slot];
    // Repeated on every call, regrouped or not: the start and end arrays serve both slots, and the
    // spheres have moved since they were last put in order.
    contact::launch_find_start_end(d_.binStart, d_.binEnd, keys, u(groups), P);
    contact::launch_reorder_polygons(indices, d_.sphere, d_.active, d_.sortedSphere, d_.sortedFlags,
                                     P, nullptr);
    copy_device_to_host(u(groups), sizeof(std::uint32_t), d_.binStart, hostGroupStart_, __FILE__,
                        __LINE__);
    copy_device_to_host(u(groups), sizeof(std::uint32_t), d_.binEnd, hostGroupEnd_, __FILE__,
                        __LINE__);
    // A search cell needs a positive size, so a group of width 0 takes the largest box or, without
    // one, at least 1e-6.
    const float fallback =
        maxBox_ > 0.0f ? maxBox_ : std::max({minBox_, 0.5f * searchMargin, 1.0e-6f});
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::uint32_t s = hostGroupStart_[g], e = hostGroupEnd_[g];
        // Empty groups are left out, so an entry's place in the list can differ from its group
        // number.
        if (e <= s) continue;
        PolygonGroup r;
        r.group = g;
        std::copy(nodeBox_, nodeBox_ + 6, r.nodeBox);
        r.searchMargin = searchMargin;
        r.cellSize = hostWidths_[g] > 0.0f ? hostWidths_[g] : fallback;
        r.first = static_cast<std::int32_t>(s);
        r.count = static_cast<std::int32_t>(e - s);
        // These point into the caller's indices and the module's sorted arrays and own nothing.
        // The next buildGroups call, for either slot, refills the sorted arrays and the returned
        // list.
        r.indices = indices + s;
        r.spheres = d_.sortedSphere + s;
        r.flags = d_.sortedFlags + s;
        groups_.push_back(r);
    }
    groupTimer_.stop(kCompute);
    return groups_;
}

void PolygonModule::printTiming(bool toFile) const {
    setupTimer_.printRow(toFile, "setup");
    groupTimer_.printRow(toFile, "group");
}

// Frees what allocate made, and nulls each pointer so that the destructor may call it again after
// an explicit release.
void PolygonModule::release() {
    if (streamsCreated_) {
        for (GpuStream& s : streams_)
            if (s) check_cuda(platform::gpu_runtime().streamDestroy(s), __FILE__, __LINE__);
        std::fill(std::begin(streams_), std::end(streams_), nullptr);
        streamsCreated_ = false;
    }
    for (auto* p : {static_cast<void*>(stagingPolygons_), static_cast<void*>(hostBinCounts_),
                    static_cast<void*>(hostBounds_), static_cast<void*>(hostWidths_),
                    static_cast<void*>(hostCosts_), static_cast<void*>(minMax_), consumerRecord_,
                    static_cast<void*>(stagingPrevious_)})
        if (p) pinned_free(p, __FILE__, __LINE__);
    stagingPolygons_ = nullptr;
    hostBinCounts_ = hostBounds_ = nullptr;
    hostWidths_ = hostCosts_ = minMax_ = nullptr;
    consumerRecord_ = nullptr;
    stagingPrevious_ = nullptr;
    if (hostGroupStart_) host_free(hostGroupStart_, __FILE__, __LINE__);
    if (hostGroupEnd_) host_free(hostGroupEnd_, __FILE__, __LINE__);
    hostGroupStart_ = hostGroupEnd_ = nullptr;
    DeviceArrays& d = d_;
    device_release(d.polygons, __LINE__);
    device_release(d.active, __LINE__);
    device_release(d.faceCoordinates, __LINE__);
    device_release(d.thickness, __LINE__);
    device_release(d.penetrationOffset, __LINE__);
    device_release(d.polygonPart, __LINE__);
    device_release(d.polygonFace, __LINE__);
    device_release(d.polygonFaceType, __LINE__);
    device_release(d.polygonFaceStart, __LINE__);
    device_release(d.normalArea, __LINE__);
    device_release(d.altitude, __LINE__);
    device_release(d.polygonCurvature, __LINE__);
    device_release(d.sphere, __LINE__);
    device_release(d.boxSize, __LINE__);
    device_release(d.referenceSize, __LINE__);
    device_release(d.sortedSphere, __LINE__);
    device_release(d.sortedFlags, __LINE__);
    device_release(d.surfaceKeys, __LINE__);
    for (void*& s : d.scratch)
        device_release(s, __LINE__);
    device_release(d.current, __LINE__);
    device_release(d.previous, __LINE__);
    device_release(d.faceType, __LINE__);
    device_release(d.faceSign, __LINE__);
    device_release(d.faceCurvature, __LINE__);
    device_release(d.faceStart, __LINE__);
    device_release(d.faceNodes, __LINE__);
    device_release(d.binStart, __LINE__);
    device_release(d.binEnd, __LINE__);
    device_release(d.binCounts, __LINE__);
    device_release(d.groupBounds, __LINE__);
    device_release(d.groupWidths, __LINE__);
    // Lets allocate run again; without this it would return early and leave all pointers null.
    allocated_ = false;
}

} // namespace tervane::gpu
