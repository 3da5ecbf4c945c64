/*
 * Finds which polygons lie near each contact point on the GPU, in two stages. A grid-based broad
 * search fills a candidate list per point, and a fine search turns the candidates into pair lists
 * that are copied to the host. The calls run in the order allocate, initialise, runPre, runSearch,
 * wait, with release at the end. The broad search runs only while the polygon module's
 * rebuildPending flag is set; other steps reuse the earlier candidates. The same module holds the
 * search margin and velocity factor, which runSearch adjusts to how full the lists became.
 */
#include "gpu/contact_search_module.hpp"

#include "core/gpu_api.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/kernel_contact_search.hpp"
#include "gpu/kernel_contact_setup.hpp"
#include "gpu/reductions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>

namespace tervane::gpu {

namespace {

// Phase indices for the timers; a start and its stop must name the same one.
constexpr int kCompute = 0, kSend = 1, kReceive = 2;

// The caller's line number is passed through, so an allocation is recorded where it was requested
// and not at this helper. The element size comes from T, so n counts elements, not bytes.
template <class T> T* device_array(std::uint64_t n, int line) {
    return static_cast<T*>(device_alloc(n, static_cast<std::int32_t>(sizeof(T)), __FILE__, line));
}
// Takes the pointer by reference and nulls it, so releasing the same member twice frees it once.
template <class T> void device_release(T*& p, int line) {
    if (p) device_free(p, __FILE__, line);
    p = nullptr;
}

// Negative counts become 0 here; a plain cast would turn -1 into a huge unsigned size.
std::uint64_t u(std::int64_t n) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
}

// What the point set reads of the record: arrays 3 (face of each polygon), 4 (face table),
// 5 (point offsets of the polygons), 6 (point local coordinates) and 7 (point thicknesses).
ContactPointRecord point_record(const ContactSetupParam& r) {
    ContactPointRecord p;
    p.pointCount = std::max(r.entry, 0);
    p.polygonCount = std::max(r.values[3], 0);
    p.faceCount = std::max(r.values[2], 0);
    p.polygonFace = static_cast<const std::int32_t*>(r.arrays[3]);
    p.faceTable = static_cast<const std::int32_t*>(r.arrays[4]);
    p.pointIndex = static_cast<const std::int32_t*>(r.arrays[5]);
    p.localCoordinates = static_cast<const double*>(r.arrays[6]);
    p.thickness = static_cast<const float*>(r.arrays[7]);
    return p;
}

// Keeps the trailing slash, so a file name can be appended directly: "out/run.txt" gives "out/". A
// path without a slash gives an empty string, which places the files in the working directory.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const std::string kRule(50, '-');

// The floor of a cell count; one past the 4-byte range (a box width tiny beside the extent)
// saturates, and the rescale brings it down.
std::uint32_t count_of(float q) {
    constexpr float kMost = 4294967040.0f; // the largest float below 2^32
    const float f = std::floor(q);
    // Written as a negated comparison so that NaN also lands here, as happens when a zero extent
    // meets an infinite inverse width. The caller turns 0 into one cell.
    if (!(f >= 1.0f)) return 0;
    return f < kMost ? static_cast<std::uint32_t>(f) : static_cast<std::uint32_t>(kMost);
}

} // namespace

// Copies counts out of the record and prepares the debug files; the module's own device arrays
// wait for allocate. The record's arrays are used through their pointers, so they must still exist
// when initialise reads the corners.
ContactModule::ContactModule(const ContactSetupParam& record, std::int32_t debugOptions,
                             std::int32_t modelOption, bool writeReports, std::string reportPath)
    : record_(record), debugOptions_(debugOptions), reportPath_(reportPath),
      setupTimer_(reportPath), sortTimer_(reportPath), broadTimer_(reportPath),
      fineTimer_(reportPath), asciiTimer_(reportPath) {
    pointSet_ = std::make_unique<ContactPointSet>(point_record(record), debugOptions, modelOption,
                                                  writeReports, reportPath);
    polygonCount_ = std::max(record.values[3], 0);
    // Upper bound on grid cells, ten per polygon: 500 polygons allow 5000 cells. buildGrid
    // coarsens the grid until it fits.
    cellLimit_ = 10 * polygonCount_;
    nodeCount_ = std::max(record.values[1], 0);
    points_ = u(record.entry);
    capacity_ = record.p6;
    debugFiles_ = (debugOptions & kDebugLog) != 0;
    if (!debugFiles_) return;
    asciiTimer_.start(kCompute);
    const std::string folder = folder_of(reportPath_);
    collisionsPath_ = folder + "contact_max_colls.txt";
    infoPath_ = folder + "contact_gpu_info.txt";
    // Mode "w" empties both files once per module; later writes open them in append mode, and
    // runSearch must keep the column order of this header.
    if (std::FILE* f = std::fopen(collisionsPath_.c_str(), "w")) {
        std::fputs("broad\tfine\tforce\trsearch\tfac\ttol\tpene\n", f);
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen(infoPath_.c_str(), "w")) {
        std::fprintf(f, "%s\n Contact information\n%s\n", kRule.c_str(), kRule.c_str());
        std::fprintf(f, " Points:   %zu\n", static_cast<std::size_t>(points_));
        std::fprintf(f, " Polygons: %d\n", polygonCount_);
        std::fprintf(f, " Multiple: %d\n\n", capacity_);
        std::fclose(f);
    }
    asciiTimer_.stop(kCompute);
}

// The closing summary is written before anything is released. The percentage is broad searches per
// fine search: 20 broad and 400 fine give 5.00, so a low figure means the candidate lists were
// reused often. The allocator is emptied last, after the arrays and sort storage are gone.
ContactModule::~ContactModule() {
    if (debugFiles_)
        if (std::FILE* f = std::fopen(infoPath_.c_str(), "a")) {
            const double share = fineSearches_ > 0 ? 100.0 * broadSearches_ / fineSearches_ : 0.0;
            std::fprintf(f, "%s\n\n", kRule.c_str());
            std::fprintf(f, " Maximum collisions: %7zu (%zu)\n",
                         static_cast<std::size_t>(largestSlots_),
                         static_cast<std::size_t>(largestBroad_));
            std::fprintf(f, " Num broad searches: %7d (%.2f)\n", broadSearches_, share);
            std::fprintf(f, " Num fine searches:  %7d\n", fineSearches_);
            std::fclose(f);
        }
    release();
    cub_.release();
    alloc_.freeAll();
}

// Shared by allocate and estimateMemory, so an array added here is counted in the estimate too; it
// also needs a matching line in release. Candidate lists hold capacity_ slots per point, pair
// lists a fixed kPairSlots.
void ContactModule::allocateDevice() {
    const std::uint64_t n = points_, P = u(polygonCount_), C = u(capacity_);
    d_.broadCount = device_array<std::uint32_t>(n, __LINE__);
    d_.pairCount = device_array<std::uint32_t>(n, __LINE__);
    d_.candidateList = device_array<std::uint32_t>(C * n, __LINE__);
    d_.pairList = device_array<std::int32_t>(contact::kPairSlots * n, __LINE__);
    d_.pairData = device_array<Float4>(contact::kPairSlots * n, __LINE__);
    d_.groupKey = device_array<std::uint32_t>(P, __LINE__);
    d_.groupPolygon = device_array<std::uint32_t>(P, __LINE__);
    d_.frames = device_array<contact::TriangleFrame>(P, __LINE__);
    // Reserves working space in the caching allocator, which the sort and the maximum reductions
    // receive. The size covers two words per polygon or per point, whichever is more numerous.
    reserve_cached_memory(2 * std::max(P, n), sizeof(std::uint32_t), alloc_, __FILE__, __LINE__);
}

// Runs the real allocation routine in estimate mode. That routine overwrites the pointers in d_,
// so they are saved first and put back afterwards; without this, an estimate taken after allocate
// would lose the live arrays. The previous mode is restored rather than simply switched off.
std::int64_t ContactModule::estimateMemory() {
    const DeviceArrays kept = d_;
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    allocateDevice();
    set_memory_estimate_mode(was);
    d_ = kept;
    return estimated_memory_mb(__FILE__) + pointSet_->estimateMemory();
}

// Repeated calls do nothing until release clears the flag. The grid parameters live in pinned host
// memory because their pointer is handed to the hash launch.
void ContactModule::allocate() {
    if (allocated_) return;
    grid_ = static_cast<ContactGridParams*>(
        pinned_alloc(1, sizeof(ContactGridParams), __FILE__, __LINE__));
    *grid_ = ContactGridParams{};
    for (GpuStream& s : streams_)
        check_cuda(platform::gpu_runtime().streamCreate(s), __FILE__, __LINE__);
    streamsCreated_ = true;
    allocateDevice();
    pointSet_->allocate();
    pending_.reserve(8);
    allocated_ = true;
}

// Must follow allocate, since it clears the device arrays, and must run again after a release and
// new allocate. The polygon module and the coordinate array are kept as plain pointers and have to
// outlive the searches.
void ContactModule::initialise(PolygonModule& polygons, double* deviceNodeCoordinates) {
    polygons_ = &polygons;
    nodeCoordinates_ = deviceNodeCoordinates;
    const std::uint64_t n = points_, P = u(polygonCount_), C = u(capacity_);
    device_memset(0, C * n, sizeof(std::uint32_t), d_.candidateList, __FILE__, __LINE__);
    device_memset(0, contact::kPairSlots * n, sizeof(std::int32_t), d_.pairList, __FILE__,
                  __LINE__);
    device_memset(0, contact::kPairSlots * n, sizeof(Float4), d_.pairData, __FILE__, __LINE__);
    device_memset(0, n, sizeof(std::uint32_t), d_.broadCount, __FILE__, __LINE__);
    device_memset(0, n, sizeof(std::uint32_t), d_.pairCount, __FILE__, __LINE__);
    device_memset(0, P, sizeof(std::uint32_t), d_.groupKey, __FILE__, __LINE__);
    device_memset(0, P, sizeof(std::uint32_t), d_.groupPolygon, __FILE__, __LINE__);
    pointSet_->bind(polygons, deviceNodeCoordinates);
    // The grids span the contact nodes: the vertices of the polygons.
    nodeFlags_.assign(u(nodeCount_), 0);
    const auto* corners = static_cast<const std::int32_t*>(record_.arrays[0]);
    // Corner numbers start at 1, so corner 7 sets flag 6. Numbers outside 1 to nodeCount_ are
    // ignored, and a null corner array leaves every flag at 0.
    for (std::uint64_t k = 0; corners && k < 3 * P; ++k)
        if (corners[k] >= 1 && corners[k] <= nodeCount_) nodeFlags_[u(corners[k] - 1)] = 1;
}

// Updates the point set and arranges the copies of positions, normals and altitudes to the host.
// Null destinations skip their copy. When a broad search is due, the copies are queued and
// runSearch issues them alongside its kernels; otherwise they start at once.
void ContactModule::runPre(const ContactPreParam& p) {
    // Saved before the next search replaces slots_, so clearHostResults clears exactly as many
    // slots as the previous search filled.
    clearSlots_ = slots_;
    setupTimer_.start(kReceive);
    // The current device is a setting of the calling host thread, so entry points that touch the
    // device select it again.
    if (bound_) set_device(device_.deviceIndex);
    pointSet_->run(p, streams_[1]);
    if (!polygons_) {
        setupTimer_.stop(kReceive);
        return;
    }
    // Percentage by which the bound exceeds the velocity behind the margin, used for the report: a
    // bound of 12 against 10 gives 20. A zero velocity keeps the old value and avoids the
    // division.
    if (polygons_->marginVelocity != 0.0f)
        overshoot_ = static_cast<float>(p.preBound) * 100.0f / polygons_->marginVelocity - 100.0f;
    const std::uint64_t n = points_, P = u(polygonCount_);
    const PolygonModule::DeviceArrays& pa = polygons_->arrays();
    const double* positions = pointSet_->arrays().positions;
    if (polygons_->rebuildPending) {
        // The queue is taken from the back, so the altitudes go first and the first coordinate
        // axis last. Positions are stored as three runs of n doubles and queued per axis, which
        // gives smaller pieces to spread over the polygon groups.
        pending_.clear();
        for (std::uint64_t k = 0; k < 3 && p.setupReals1; ++k)
            pending_.push_back({n, sizeof(double), positions + k * n, p.setupReals1 + k * n});
        if (p.contactNormal)
            pending_.push_back({4 * P, sizeof(float), pa.normalArea, p.contactNormal});
        if (p.contactSlide) pending_.push_back({P, sizeof(float), pa.altitude, p.contactSlide});
    } else {
        if (p.contactSlide)
            copy_device_to_host_async(P, sizeof(float), pa.altitude, p.contactSlide, streams_[0],
                                      __FILE__, __LINE__);
        if (p.contactNormal)
            copy_device_to_host_async(4 * P, sizeof(float), pa.normalArea, p.contactNormal,
                                      streams_[0], __FILE__, __LINE__);
        // Uses the stream on which the point set ran, so the copy is ordered behind the work that
        // was queued there.
        if (p.setupReals1)
            copy_device_to_host_async(3 * n, sizeof(double), positions, p.setupReals1, streams_[1],
                                      __FILE__, __LINE__);
    }
    setupTimer_.stop(kReceive);
}

// The slot distances are cleared over points_ * clearSlots_ floats, the extent used by the last
// search: 1000 points with 3 slots clear 3000 values. The force array holds three floats per node.
void ContactModule::clearHostResults(float* force, float* slotDistances) const {
    if (force) std::fill_n(force, 3 * u(nodeCount_), 0.0f);
    if (slotDistances) std::fill_n(slotDistances, points_ * clearSlots_, 0.0f);
}

// With lastOnly set, one entry is removed per call, and an entry of zero length counts as that
// one. Otherwise the queue is drained. The copies are asynchronous, so the caller has to
// synchronise before the destinations are read.
void ContactModule::issuePending(bool lastOnly, GpuStream stream) {
    while (!pending_.empty()) {
        const PendingCopy c = pending_.back();
        pending_.pop_back();
        if (c.count > 0)
            copy_device_to_host_async(c.count, c.size, c.source, c.destination, stream, __FILE__,
                                      __LINE__);
        if (lastOnly) return;
    }
}

// Gives the next smaller factor after an overflow: 5 goes to 3, then to 1, and 2 goes to 1. The
// result 0 means the factor cannot shrink further and the retry loop must stop.
std::int32_t ContactModule::retryFactor(std::int32_t factor) {
    if (factor < 2) return 0;
    return factor == 2 ? 1 : factor - 2;
}

// Tunes the factor from B, the fullest candidate list. With capacity 100, a maximum of 85 lowers
// it by 2 and 65 by 1, both requesting a new broad search; 30 changes nothing. An empty result
// raises it by 2 while it is below F: f = 4 with F = 5 becomes 6 and is clamped to 5. The result
// stays within 1 and F, or is 1 when F is smaller.
std::int32_t ContactModule::adaptFactor(std::int32_t f, std::int32_t F, std::uint64_t B,
                                        std::int32_t capacity, bool& rebuild) {
    const double b = static_cast<double>(B), c = static_cast<double>(capacity);
    if (B != 0) {
        if (b >= 0.8 * c) {
            f -= 2;
            rebuild = true;
        } else if (b >= 0.6 * c) {
            f -= 1;
            rebuild = true;
        }
    } else if (capacity > 0 && f < F) {
        f += 2;
    } else if (f == 1) {
        f = 2;
    }
    return std::clamp(f, 1, std::max(F, 1));
}

// Reads the polygon module's present margin and factor, so it describes the state at the moment of
// the call. Precision is set back to 6 after the percentage because the setting sticks to the
// stream.
void ContactModule::searchBlock(std::ostringstream& out, double time, double timeStep) const {
    const std::array<float, 3> box = polygons_->boxSizeSummary();
    out << kRule << "\n";
    out << " time:        " << time << "\n";
    out << std::fixed;
    out << " width:       " << box[2] << " > " << box[0] << " > " << box[1] << "\n";
    out << " tolerance:   " << polygons_->searchMargin << "\n";
    out << " max_vel:     " << polygons_->marginVelocity << " (" << std::setprecision(4)
        << overshoot_ << " %)\n"
        << std::setprecision(6);
    out << " timestep:    " << std::scientific << timeStep << "\n" << std::fixed;
    out << " vel factor:  " << polygons_->velocityFactor << "\n";
    out << kRule << "\n";
}

// Opens and closes the file on each call, so text already written is on disk even if a later step
// aborts.
void ContactModule::appendInfo(const std::string& text) const {
    if (!debugFiles_) return;
    if (std::FILE* f = std::fopen(infoPath_.c_str(), "a")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// Runs one search step: refresh the triangle frames, redo the broad search if due, run the fine
// search, then start the downloads. It returns while those copies may still be running, so wait
// must be called before the host reads the pair buffers.
void ContactModule::runSearch(ContactSearchParam p) {
    if (bound_) set_device(device_.deviceIndex);
    if (!polygons_) return;
    const std::uint64_t n = points_, P = u(polygonCount_);
    auto* pairDest = static_cast<std::int32_t*>(p.arrays1[0]);
    auto* dataDest = static_cast<float*>(p.arrays1[1]);
    auto* slotRef = static_cast<std::int32_t*>(p.arrays2[0]);
    // Pinning happens on the first search alone, for the buffers passed then, and buffers already
    // registered are left as they are. The pinned sizes cover kPairSlots per point, so the host
    // arrays must be that large even if fewer slots are filled.
    if (firstSearch_) {
        firstSearch_ = false;
        if (pairDest && n > 0 && !is_host_registered(pairDest))
            pin_host_memory(pairDest, contact::kPairSlots * n, sizeof(std::int32_t), __FILE__,
                            __LINE__);
        if (dataDest && n > 0 && !is_host_registered(dataDest))
            pin_host_memory(dataDest, 4 * contact::kPairSlots * n, sizeof(float), __FILE__,
                            __LINE__);
        if (p.arrays1[7] && P > 0 && !is_host_registered(p.arrays1[7]))
            pin_host_memory(p.arrays1[7], 2 * P, sizeof(std::int32_t), __FILE__, __LINE__);
        if (p.arrays1[5] && nodeCoordinates_ && nodeCount_ > 0)
            copy_host_to_device(3 * u(nodeCount_), sizeof(double), p.arrays1[5], nodeCoordinates_,
                                __FILE__, __LINE__);
    }
    setupTimer_.start(kCompute);
    device_memset_async(0, contact::kPairSlots * n, sizeof(std::int32_t), d_.pairList, streams_[2],
                        __FILE__, __LINE__);
    device_memset_async(0, n, sizeof(std::uint32_t), d_.pairCount, streams_[2], __FILE__, __LINE__);
    const PolygonModule::DeviceArrays& polys = polygons_->arrays();
    contact::launch_contact_polygon_frames(d_.frames, polys.polygons, polys.normalArea,
                                           polys.current, P, streams_[2]);
    // The frames are built on stream 2 but the broad search reads them on stream 0. Separate
    // streams have no order between them, so the host waits here.
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[2]), __FILE__, __LINE__);
    setupTimer_.stop(kCompute);
    const double dt = p.p13, time = p.p14;
    retries_ = 0;
    if (polygons_->rebuildPending) {
        std::ostringstream block;
        // Written before the broad search, so it shows the margin and factor from before any
        // retry.
        if (debugFiles_) searchBlock(block, time, dt);
        broadMax_ = broadSearch(p);
        // A fullest list equal to the capacity is treated as an overflow. Each retry shrinks the
        // factor, and with it the margin, so fewer polygons qualify; from 7 the three retries use
        // 5, 3 and 1. If the list is still full after that, the search goes on with what was
        // found.
        while (broadMax_ == u(capacity_) && retries_ < 3) {
            const std::int32_t f = retryFactor(polygons_->velocityFactor);
            if (f == 0) break;
            polygons_->velocityFactor = f;
            ++retries_;
            // Drops the grid text of the failed attempt, so the report describes the final one.
            text_.str("");
            // The margin is twice the distance covered at marginVelocity over f time steps: a step
            // of 0.001, velocity 10 and factor 3 give 0.06.
            polygons_->searchMargin =
                static_cast<float>(dt) * 2.0f * polygons_->marginVelocity * static_cast<float>(f);
            broadMax_ = broadSearch(p);
        }
        polygons_->rebuildPending = false;
        if (debugFiles_) {
            asciiTimer_.start(kSend);
            appendInfo(block.str() + text_.str());
            asciiTimer_.stop(kSend);
        }
        text_.str("");
        largestBroad_ = std::max(largestBroad_, broadMax_);
        bool rebuild = false;
        // Runs after the flag was cleared above, so a rebuild requested here survives to the next
        // step. The current candidates are still used now.
        polygons_->velocityFactor = adaptFactor(
            polygons_->velocityFactor, polygons_->velocityFactorMax, broadMax_, capacity_, rebuild);
        if (rebuild) polygons_->rebuildPending = true;
    }
    std::uint64_t M = 0;
    // Without a new broad search, broadMax_ is the value of the last one, matching the candidate
    // lists still on the device.
    if (broadMax_ != 0) {
        fineTimer_.start(kCompute);
        const PolygonModule::DeviceArrays& pa = polygons_->arrays();
        const ContactPointSet::DeviceArrays& pt = pointSet_->arrays();
        // Initialised by position, so the order must match the struct; swapping two pointers of
        // the same type would compile without complaint.
        contact::FineArrays a{d_.candidateList,
                              d_.pairList,
                              d_.pairData,
                              d_.broadCount,
                              d_.pairCount,
                              pt.pointPolygon,
                              pa.faceNodes,
                              pa.polygonFaceStart,
                              pa.polygons,
                              pa.surfaceKeys,
                              pa.polygonFaceType,
                              pa.altitude,
                              pa.penetrationOffset,
                              pt.thickness,
                              pa.thickness,
                              pa.faceCoordinates,
                              pa.normalArea,
                              pa.current,
                              pa.previous,
                              pt.current,
                              pt.previous,
                              d_.frames,
                              polygons_->searchMargin,
                              n,
                              static_cast<float>(time)};
        contact::launch_contact_fine_search(a, broadMax_, streams_[2]);
        // Queued copies that no polygon group took go out here and overlap the fine search on
        // another stream. The device-wide wait below covers both.
        issuePending(false, streams_[0]);
        check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
        fineTimer_.stop(kCompute);
        fineTimer_.start(kSend);
        // Small models assume all pair slots may be in use. Above kLargePointCount the true
        // maximum is read back, which costs a reduction but shortens the download: a broad maximum
        // of 9 and a pair maximum of 4 give M = 4.
        std::uint64_t slots = contact::kPairSlots;
        if (n > kLargePointCount)
            slots = u(device_extremum_to_host(reinterpret_cast<const int*>(d_.pairCount), n, alloc_,
                                              streams_[1]));
        M = std::min(broadMax_, slots);
        slots_ = M;
        largestSlots_ = std::max(largestSlots_, M);
        if (slotRef) *slotRef = static_cast<std::int32_t>(M);
        ++fineSearches_;
        fineTimer_.stop(kSend);
    } else {
        // With no candidates there is nothing for the fine search, but the queued copies must
        // still reach the host.
        issuePending(false, streams_[0]);
        if (slotRef) *slotRef = 0;
        slots_ = 0;
    }
    if (debugFiles_) {
        asciiTimer_.start(kReceive);
        const float pene =
            P > 0 ? max_float_on_device(polygons_->arrays().penetrationOffset, P, alloc_, nullptr)
                  : 0.0f;
        if (std::FILE* f = std::fopen(collisionsPath_.c_str(), "a")) {
            std::fprintf(f, "%2zu\t%2zu\t%2d\t%2d\t%2d\t%e\t%e\n",
                         static_cast<std::size_t>(broadMax_), static_cast<std::size_t>(M), p.p12,
                         retries_, polygons_->velocityFactor,
                         static_cast<double>(polygons_->searchMargin), static_cast<double>(pene));
            std::fclose(f);
        }
        asciiTimer_.stop(kReceive);
    }
    fineTimer_.start(kReceive);
    if (M != 0) {
        // Copies only the first M * n entries, which relies on the lists being stored slot by
        // slot, with n points in each slot.
        if (pairDest)
            copy_device_to_host_async(M * n, sizeof(std::int32_t), d_.pairList, pairDest,
                                      streams_[0], __FILE__, __LINE__);
        if (dataDest)
            copy_device_to_host_async(M * n, sizeof(Float4), d_.pairData, dataDest, streams_[0],
                                      __FILE__, __LINE__);
        downloadState_ = 1;
    }
    fineTimer_.stop(kReceive);
}

// Rebuilds the candidate lists from all polygon groups and returns the length of the fullest one.
// Clearing is limited to the slots reported by the previous search, whose number the caller's
// slotRef still holds; a null slotRef counts as 0.
std::uint64_t ContactModule::broadSearch(const ContactSearchParam& p) {
    const std::uint64_t n = points_;
    const auto* slotRef = static_cast<const std::int32_t*>(p.arrays2[0]);
    const std::uint64_t M = slotRef ? u(*slotRef) : 0;
    device_memset_async(0, std::min(M, u(capacity_)) * n, sizeof(std::uint32_t), d_.candidateList,
                        streams_[1], __FILE__, __LINE__);
    device_memset_async(0, std::min<std::uint64_t>(M, contact::kPairSlots) * n, sizeof(Float4),
                        d_.pairData, streams_[2], __FILE__, __LINE__);
    // Cleared once here and not per group, because the groups write to the same lists and counts.
    device_memset_async(0, n, sizeof(std::uint32_t), d_.broadCount, streams_[3], __FILE__,
                        __LINE__);
    const std::vector<PolygonGroup>& groups =
        polygons_->buildGroups(static_cast<const std::int32_t*>(p.arrays1[2]), nodeFlags_.data(),
                               static_cast<const double*>(p.arrays1[5]), d_.groupPolygon,
                               d_.groupKey, p.p14, broadSearches_, 0, 0);
    for (const PolygonGroup& g : groups)
        if (g.count >= 2) searchGroup(g, p);
    // The collision launches are asynchronous, so the counts are final only after this wait.
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    sortTimer_.start(kReceive);
    const std::uint64_t most =
        n > 0 ? u(device_extremum_to_host(reinterpret_cast<const int*>(d_.broadCount), n, alloc_,
                                          nullptr))
              : 0;
    sortTimer_.stop(kReceive);
    ++broadSearches_;
    return most;
}

// Lays a grid over the padded node box with cells about one box width wide, coarsened when the
// count exceeds cellLimit_. boxWidth is divided by, so it should be positive.
ContactGridParams ContactModule::buildGrid(const float* box, float padding, float boxWidth,
                                           float timeStep, float time, std::int32_t polygonCount,
                                           std::int32_t group) {
    asciiTimer_.start(kCompute);
    ContactGridParams g{};
    float L[3];
    std::uint32_t raw[3], c[3];
    const float inv = 1.0f / boxWidth;
    for (int a = 0; a < 3; ++a) {
        g.lower[a] = box[2 * a] - padding;
        g.upper[a] = box[2 * a + 1] + padding;
        L[a] = g.upper[a] - g.lower[a];
        raw[a] = count_of(L[a] * inv);
        c[a] = raw[a] == 0 ? 1 : raw[a];
    }
    // In doubles: three 4-byte counts can overflow an 8-byte product and slip past the limit.
    const auto cells = [&c] {
        return static_cast<double>(c[0]) * static_cast<double>(c[1]) * static_cast<double>(c[2]);
    };
    const auto limit = static_cast<double>(cellLimit_);
    if (cells() > limit) {
        // s is the edge of a cube such that cellLimit_ cubes fill the volume. Extents 100, 100, 10
        // with width 1 want 100000 cells; for a limit of 1000, s is about 4.64 and the counts
        // become 21, 21, 2, or 882 cells.
        const float s = std::pow(L[0] * L[2] * L[1] / static_cast<float>(cellLimit_), 0.333333343f);
        for (int a = 0; a < 3; ++a) {
            const std::uint32_t k = count_of(L[a] * (1.0f / s));
            c[a] = k == 0 ? 1 : k;
        }
    }
    // Raising a thin axis to one cell can push the total over the limit again. Extents 100, 100, 1
    // with limit 1000 rescale to 46, 46, 1, or 2116 cells; the loop lowers the tied largest axes
    // together down to 31, 31, 1, or 961. It stops when all counts are 1.
    while (cells() > limit) {
        const std::uint32_t most = std::max({c[0], c[1], c[2]});
        if (most <= 1) break;
        for (std::uint32_t& k : c)
            if (k == most) --k;
    }
    for (int a = 0; a < 3; ++a) {
        // The cells are stretched to fill the extent exactly: length 10 and width 3 give 3 cells
        // of 3.33.
        g.cellSize[a] = L[a] / static_cast<float>(c[a]);
        g.extent[a] = L[a];
        g.count[a] = c[a];
        // Taken from the count before coarsening, so an axis shorter than two box widths gets 0.
        g.neighbour[a] = raw[a] > 1 ? 1u : 0u;
    }
    g.timeStep = timeStep;
    g.time = time;
    if (debugFiles_) {
        std::ostringstream& t = text_;
        t << std::fixed << std::setprecision(5);
        t << " " << std::setw(2) << group << " | grid_size: (" << g.extent[0] << ", " << g.extent[1]
          << ", " << g.extent[2] << ")\n";
        t << "    | cell size: (" << g.cellSize[0] << ", " << g.cellSize[1] << ", " << g.cellSize[2]
          << ")\n";
        t << "    | boxes:     (" << g.count[0] << ", " << g.count[1] << ", " << g.count[2]
          << ")\n";
        t << "    | bwidth:    " << boxWidth << "\n";
        t << "    | average:   " << static_cast<double>(polygonCount) / cells() << "\n";
        t << "    | tasks:     " << polygonCount << "\n";
        t << "    | padding:   " << padding << "\n\n";
    }
    asciiTimer_.stop(kCompute);
    return g;
}

// Bins one group's polygons by cell and launches the collision pass of the points against them.
// The hash, id and bin arrays are scratch shared by the groups, so groups are handled one after
// another.
void ContactModule::searchGroup(const PolygonGroup& g, const ContactSearchParam& p) {
    const float padding = 0.5f * g.searchMargin;
    *grid_ = buildGrid(g.nodeBox, padding, g.cellSize, static_cast<float>(p.p13),
                       static_cast<float>(p.p14), g.count, g.group);
    // The limit in buildGrid keeps this at or below ten per polygon, which also bounds the bin
    // arrays: 882 cells use 884 entries.
    const std::uint64_t cells = contact::cell_total(*grid_);
    const std::uint64_t count = u(g.count);
    PolygonModule::DeviceArrays& pa = polygons_->arrays();
    auto* hash = static_cast<std::uint32_t*>(pa.scratch[0]);
    auto* ids = static_cast<std::uint32_t*>(pa.scratch[1]);
    sortTimer_.start(kCompute);
    contact::launch_contact_calculate_hash(hash, ids, g.spheres, g.flags, grid_, count,
                                           streams_[0]);
    // Waiting here lets the hash pass finish with the pinned grid before the next group overwrites
    // it. On failure the grid text is written first, ahead of the error check.
    const int status = platform::gpu_runtime().streamSynchronize(streams_[0]);
    if (status != 0) appendInfo(std::string(37, '-') + "\n" + text_.str());
    check_cuda(status, __FILE__, __LINE__);
    // Sorting by hash puts polygons of one cell next to each other, which is what lets a single
    // start and end describe a cell.
    if (cuda_launches()) {
        smart_sort(hash, ids, count, alloc_, streams_[0]);
    } else {
        // The same stable passes with the polygon module's two spare arrays for the other
        // halves: no scratch to take from the allocator, whose bookkeeping allocates.
        DeviceDoubleBuffer<unsigned> keys(hash, static_cast<std::uint32_t*>(pa.scratch[2]));
        DeviceDoubleBuffer<unsigned> values(ids, static_cast<std::uint32_t*>(pa.scratch[3]));
        CubStorage unused; // a host device's passes need no temporary storage
        radix_sort_pairs(keys, values, unused, static_cast<std::int32_t>(count), streams_[0]);
    }
    if ((debugOptions_ & kDebugKernelSync) != 0)
        check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    // The excluded hash, one past the last cell plus one, gets its range too.
    contact::launch_find_start_end(pa.binStart, pa.binEnd, hash, cells + 2, count);
    contact::launch_set_correct_index(ids, g.indices, count, streams_[0]);
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    sortTimer_.stop(kCompute);
    broadTimer_.start(kCompute);
    const ContactPointSet::DeviceArrays& pt = pointSet_->arrays();
    // Twice the padding is the group's full search margin; a margin of 0.06 gives padding 0.03 and
    // a squared margin of 0.0036.
    const double margin = 2.0 * static_cast<double>(padding);
    contact::CollisionArrays a{d_.candidateList,
                               d_.broadCount,
                               pt.pointPolygon,
                               pa.active,
                               pa.polygonPart,
                               pa.surfaceKeys,
                               pa.polygons,
                               pa.penetrationOffset,
                               pt.thickness,
                               pa.thickness,
                               pa.polygonCurvature,
                               pa.normalArea,
                               pa.sphere,
                               pa.current,
                               pt.current,
                               d_.frames,
                               ids,
                               pa.binStart,
                               pa.binEnd,
                               points_,
                               static_cast<std::uint32_t>(std::max(capacity_, 0)),
                               padding,
                               static_cast<float>(std::pow(margin, 2.0))};
    contact::launch_contact_collision(a, streams_[0]);
    if ((debugOptions_ & kDebugKernelSync) != 0)
        check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
    // Sends one queued copy per group on stream 1 while the collision pass runs on stream 0, then
    // waits for both.
    if (!pending_.empty()) {
        issuePending(true, streams_[1]);
        check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    }
    broadTimer_.stop(kCompute);
}

// Completes the downloads started by runSearch. The state is reset, so a second call returns
// without synchronising.
void ContactModule::wait() {
    if (bound_) set_device(device_.deviceIndex);
    if (downloadState_ == 1) {
        fineTimer_.start(kReceive);
        check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
        fineTimer_.stop(kReceive);
    }
    downloadState_ = 0;
}

// Includes the ascii timer even when printTiming leaves its row out. buildGrid runs that timer
// regardless of the debug setting, so the total can exceed the printed rows.
float ContactModule::totalTime() const {
    return setupTimer_.total() + sortTimer_.total() + broadTimer_.total() + fineTimer_.total() +
           asciiTimer_.total();
}

void ContactModule::printTiming() const {
    setupTimer_.printRow(true, "setup");
    sortTimer_.printRow(true, "sort");
    broadTimer_.printRow(true, "broad");
    fineTimer_.printRow(true, "fine");
    if (debugFiles_) asciiTimer_.printRow(true, "ascii");
}

// Does nothing unless allocate completed, so an explicit call followed by the destructor is fine.
// The device is selected first because streams and arrays belong to it, and clearing allocated_ at
// the end lets allocate run again.
void ContactModule::release() {
    if (!allocated_) return;
    if (bound_) set_device(device_.deviceIndex);
    if (streamsCreated_)
        for (GpuStream& s : streams_)
            check_cuda(platform::gpu_runtime().streamDestroy(s), __FILE__, __LINE__);
    streamsCreated_ = false;
    if (grid_) pinned_free(grid_, __FILE__, __LINE__);
    grid_ = nullptr;
    device_release(d_.broadCount, __LINE__);
    device_release(d_.pairCount, __LINE__);
    device_release(d_.candidateList, __LINE__);
    device_release(d_.pairList, __LINE__);
    device_release(d_.pairData, __LINE__);
    device_release(d_.groupKey, __LINE__);
    device_release(d_.groupPolygon, __LINE__);
    device_release(d_.frames, __LINE__);
    pointSet_->release();
    allocated_ = false;
}

} // namespace tervane::gpu
