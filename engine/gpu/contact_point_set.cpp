/*
 * Keeps the contact points on the device and recomputes their positions from the face nodes each
 * cycle. The calls run in order: allocate() makes the arrays, bind() uploads the per-point data
 * and sorts the polygons by face code, and run() then launches one kernel per group. bind() leaves
 * its result in groups_ and in two parallel arrays, point ids and face starts, which run() slices
 * by each group's offset. The current and previous positions are two buffers that trade places
 * every run, so a pointer taken from arrays() before a run names the other buffer afterwards.
 */
#include "gpu/contact_point_set.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/kernel_contact_setup.hpp"
#include "gpu/polygon_module.hpp"

#include <algorithm>
#include <utility>

namespace tervane::gpu {

namespace {

// Codes 0..5 by face code; every other code goes to a seventh range no group reads.
constexpr std::int32_t kCodes = 6;

// Clamps before the cast, since a count of -1 would otherwise become a huge unsigned size; u(-1)
// is 0.
std::uint64_t u(std::int64_t n) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}
template <class T> T* device_array(std::uint64_t n, int line) {
    return static_cast<T*>(device_alloc(n, static_cast<std::int32_t>(sizeof(T)), __FILE__, line));
}
// Takes the pointer by reference and nulls it, so releasing twice is harmless; the destructor
// relies on this after an explicit release().
template <class T> void device_release(T*& p, int line) {
    if (p) device_free(p, __FILE__, line);
    p = nullptr;
}

// One flag for the process, not per set: pinning is attempted only in the first run of whichever
// set runs first.
bool registered_run = false;

} // namespace

ContactPointSet::ContactPointSet(const ContactPointRecord& record, std::int32_t, std::int32_t, bool,
                                 std::string reportPath)
    : record_(record), reportPath_(std::move(reportPath)) {}

// release() frees just the device arrays; the cached sort memory in alloc_ outlives it and goes
// here.
ContactPointSet::~ContactPointSet() {
    release();
    cub_.release();
    alloc_.freeAll();
}

void ContactPointSet::allocateDevice() {
    const std::uint64_t n = u(record_.pointCount);
    d_.groupedPoints = device_array<std::int32_t>(n, __LINE__);
    d_.groupedFaceStarts = device_array<std::int32_t>(n, __LINE__);
    d_.pointPolygon = device_array<std::int32_t>(n, __LINE__);
    d_.local = device_array<Float2>(n, __LINE__);
    d_.thickness = device_array<float>(n, __LINE__);
    d_.current = device_array<Float4>(n, __LINE__);
    d_.previous = device_array<Float4>(n, __LINE__);
    d_.positions = device_array<double>(3 * n, __LINE__);
}

// Runs the real allocation code in estimate mode, so the estimate follows any array added there.
// allocateDevice() overwrites the pointers in d_, hence the copy put back afterwards; without it,
// arrays already allocated would be lost.
std::int64_t ContactPointSet::estimateMemory() {
    const DeviceArrays kept = d_;
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    allocateDevice();
    set_memory_estimate_mode(was);
    d_ = kept;
    return estimated_memory_mb(__FILE__);
}

void ContactPointSet::allocate() {
    if (allocated_) return;
    allocateDevice();
    // Room for sorting one key per polygon.
    reserve_cached_memory(u(record_.polygonCount), sizeof(std::uint32_t), alloc_, __FILE__,
                          __LINE__);
    allocated_ = true;
}

void ContactPointSet::bind(PolygonModule& polygons, double* deviceNodeCoordinates) {
    polygons_ = &polygons;
    nodeCoordinates_ = deviceNodeCoordinates;
    const std::uint64_t n = u(record_.pointCount);
    // Both the record's index list and the polygon module's arrays are read up to P, so the
    // smaller count bounds them.
    const std::int32_t P = std::min(record_.polygonCount, polygons.polygonCount());
    for (void* a : {static_cast<void*>(d_.groupedPoints), static_cast<void*>(d_.groupedFaceStarts)})
        device_memset(0, n, sizeof(std::int32_t), a, __FILE__, __LINE__);
    device_memset(0, n, sizeof(Float4), d_.current, __FILE__, __LINE__);
    device_memset(0, n, sizeof(Float4), d_.previous, __FILE__, __LINE__);
    device_memset(0, 3 * n, sizeof(double), d_.positions, __FILE__, __LINE__);
    if (n > 0 && record_.thickness)
        copy_host_to_device(n, sizeof(float), record_.thickness, d_.thickness, __FILE__, __LINE__);
    // a. local coordinates as floats
    std::vector<Float2> local(n);
    for (std::uint64_t p = 0; p < n && record_.localCoordinates; ++p)
        local[p] = {static_cast<float>(record_.localCoordinates[3 * p]),
                    static_cast<float>(record_.localCoordinates[3 * p + 1])};
    if (n > 0) copy_host_to_device(n, sizeof(Float2), local.data(), d_.local, __FILE__, __LINE__);
    // b. faces from FaceKind (the same code the polygon module's own set-up took) and the
    // polygon of every point
    polygons.uploadFaces(4);
    // Points that no polygon's run covers keep polygon 0.
    std::vector<std::int32_t> pointPolygon(n, 0);
    const std::int32_t* list = record_.pointIndex;
    // The list is 1-based with an exclusive end: entries 1, 4, 6 give polygon 0 the points 0 to 2
    // and polygon 1 the points 3 and 4.
    for (std::int32_t q = 0; q < P && list; ++q)
        for (std::int32_t k = list[q] - 1; k < list[q + 1] - 1; ++k)
            if (k >= 0 && static_cast<std::uint64_t>(k) < n) pointPolygon[u(k)] = q;
    if (n > 0)
        copy_host_to_device(n, sizeof(std::int32_t), pointPolygon.data(), d_.pointPolygon, __FILE__,
                            __LINE__);
    // c. polygons sorted by face code
    groups_.clear();
    // With no polygons groups_ stays empty, so run() launches nothing.
    if (P <= 0) return;
    PolygonModule::DeviceArrays& pd = polygons.arrays();
    std::vector<std::int32_t> codes(u(P)), faceStart(u(P));
    copy_device_to_host(u(P), sizeof(std::int32_t), pd.polygonFaceType, codes.data(), __FILE__,
                        __LINE__);
    copy_device_to_host(u(P), sizeof(std::int32_t), pd.polygonFaceStart, faceStart.data(), __FILE__,
                        __LINE__);
    std::vector<std::uint32_t> keys(u(P)), order(u(P));
    for (std::int32_t q = 0; q < P; ++q) {
        const std::int32_t c = codes[u(q)];
        // The catch-all key 6 is the largest, so polygons with unknown codes sort behind all the
        // grouped ones.
        keys[u(q)] = static_cast<std::uint32_t>(c >= 0 && c < kCodes ? c : kCodes);
        order[u(q)] = static_cast<std::uint32_t>(q);
    }
    auto* dKeys = device_array<std::uint32_t>(u(P), __LINE__);
    auto* dOrder = device_array<std::uint32_t>(u(P), __LINE__);
    copy_host_to_device(u(P), sizeof(std::uint32_t), keys.data(), dKeys, __FILE__, __LINE__);
    copy_host_to_device(u(P), sizeof(std::uint32_t), order.data(), dOrder, __FILE__, __LINE__);
    smart_sort(dKeys, dOrder, u(P), alloc_, nullptr);
    // Borrows the polygon module's bin arrays for the result; they need room for seven entries,
    // one more than is read back below.
    contact::launch_find_start_end(pd.binStart, pd.binEnd, dKeys, kCodes + 1, u(P));
    std::uint32_t start[kCodes + 1], end[kCodes + 1];
    copy_device_to_host(u(P), sizeof(std::uint32_t), dOrder, order.data(), __FILE__, __LINE__);
    copy_device_to_host(kCodes, sizeof(std::uint32_t), pd.binStart, start, __FILE__, __LINE__);
    copy_device_to_host(kCodes, sizeof(std::uint32_t), pd.binEnd, end, __FILE__, __LINE__);
    device_release(dKeys, __LINE__);
    device_release(dOrder, __LINE__);
    // d, e. one group per code present, its points in sorted polygon order
    std::vector<std::int32_t> points, starts;
    points.reserve(n);
    starts.reserve(n);
    std::int32_t position = 0;
    // For codes 2, 0, 2 and point runs of 3, 2 and 3, code 0 gives a group with faceCode 1,
    // firstPolygon 0, firstPoint 0 and 2 points; code 2 gives faceCode 3, firstPolygon 1,
    // firstPoint 2 and 6 points.
    for (std::int32_t c = 0; c < kCodes; ++c) {
        if (end[c] <= start[c]) continue;
        ContactPointGroup g;
        g.faceCode = c + 1;
        g.firstPolygon = static_cast<std::int32_t>(start[c]);
        g.polygonCount = static_cast<std::int32_t>(end[c] - start[c]);
        points.clear();
        starts.clear();
        for (std::uint32_t s = start[c]; s < end[c]; ++s) {
            const std::uint32_t q = order[s];
            for (std::int32_t k = list[q] - 1; k < list[q + 1] - 1; ++k) {
                points.push_back(k);
                // Repeated for each point, so entry i of both arrays describes the same point and
                // the kernel needs no polygon lookup.
                starts.push_back(faceStart[q]);
            }
        }
        const auto count = static_cast<std::int32_t>(points.size());
        if (count > 0 && static_cast<std::uint64_t>(position + count) <= n) {
            copy_host_to_device(u(count), sizeof(std::int32_t), points.data(),
                                d_.groupedPoints + position, __FILE__, __LINE__);
            copy_host_to_device(u(count), sizeof(std::int32_t), starts.data(),
                                d_.groupedFaceStarts + position, __FILE__, __LINE__);
        }
        g.firstPoint = position;
        g.pointCount = count;
        position += count;
        groups_.push_back(g);
    }
}

void ContactPointSet::run(const ContactPreParam& p, platform::GpuStream stream) {
    const std::uint64_t n = u(record_.pointCount);
    if (!registered_run) {
        registered_run = true;
        for (double* a : {p.setupReals1, p.setupReals2})
            if (a && n > 0 && !is_host_registered(a))
                pin_host_memory(a, 3 * n, sizeof(double), __FILE__, __LINE__);
    }
    // Swaps pointers instead of copying: the last cycle's positions become the previous ones and
    // the launches overwrite the older buffer. It must precede the launches, which write to
    // d_.current.
    std::swap(d_.current, d_.previous);
    if (polygons_)
        for (const ContactPointGroup& g : groups_) {
            if (g.pointCount == 0) continue;
            // Only the grouped arrays are shifted to the group's first point; the local
            // coordinates and outputs are passed whole.
            contact::launch_point(d_.groupedPoints + g.firstPoint, d_.local,
                                  d_.groupedFaceStarts + g.firstPoint,
                                  polygons_->arrays().faceNodes, nodeCoordinates_, d_.current,
                                  d_.positions, u(g.pointCount), g.faceCode, stream);
        }
    // The first run seeds the previous positions and hands the host its positions; later
    // ones reach the host through the search's downloads.
    if (firstRun_) {
        firstRun_ = false;
        // On the first run the swapped-in buffer holds no earlier cycle, only bind()'s zeros.
        // Copying the new positions over it makes the first motion, current minus previous, zero.
        // The copy uses the launches' stream so that it follows them.
        copy_device_to_device_async(n, sizeof(Float4), d_.current, d_.previous, stream, __FILE__,
                                    __LINE__);
        if (p.setupReals2)
            copy_device_to_host_async(3 * n, sizeof(double), d_.positions, p.setupReals2, stream,
                                      __FILE__, __LINE__);
    }
}

// Clears allocated_ so that allocate() can build the arrays again; their contents are gone, so
// bind() has to follow before the next run.
void ContactPointSet::release() {
    device_release(d_.groupedPoints, __LINE__);
    device_release(d_.groupedFaceStarts, __LINE__);
    device_release(d_.pointPolygon, __LINE__);
    device_release(d_.local, __LINE__);
    device_release(d_.thickness, __LINE__);
    device_release(d_.current, __LINE__);
    device_release(d_.previous, __LINE__);
    device_release(d_.positions, __LINE__);
    allocated_ = false;
}

} // namespace tervane::gpu
