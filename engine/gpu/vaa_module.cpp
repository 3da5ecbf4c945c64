/*
 * Drives the host side of a VAA run on the GPU: it takes the solver's records, derives the buffer
 * sizes, allocates device memory and copies the model across. Set-up copies the counts and fixed
 * tables into the module, prepareHostTables adds the per-family element tables, and
 * allocateBuffers sizes device memory from both. uploadStaticModel then sends the fixed tables and
 * empties some of them, so sizing has to come before it. uploadRun sends the state of the current
 * run, and gridRecords packs the device addresses and capacities into one record. Model numbers
 * for elements, faces and nodes start at 1, while the C++ arrays start at 0.
 */
#include "gpu/vaa_module.hpp"

#include "core/gpu_api.hpp"
#include "core/run_state.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <unordered_map>

namespace tervane::gpu {

namespace {

// Both tables are indexed by element type minus 1, for types 1 to 9. They fix the stride of the
// per-family arrays: 1000 elements of type 2 take 6 * 1000 = 6000 face entries and 8 * 1000 = 8000
// point entries. An entry that disagrees with the model's own layout would shift the data of the
// elements after the first.
constexpr std::int32_t kFacesPerElement[9] = {4, 6, 4, 6, 4, 6, 5, 5, 5};
constexpr std::int32_t kPointsPerElement[9] = {1, 8, 4, 27, 10, 64, 6, 9, 28};
// Starting capacity in pairs, not integers: the scratch array holds two integers per pair, so it
// begins with 2000.
constexpr std::size_t kFirstNeighbourPairs = 1000;

// Gives an untyped address of a record its element type. Nothing checks the type, so the caller
// has to name the one the solver stored there.
template <class T> const T* field(const void* p) {
    return static_cast<const T*>(p);
}

// An address field of the run record, numbered from 0 as the run numbers them: fields 0-32,
// 34-37 and 38 (the masking flags); 33 and 39-42 are values.
void*& run_address(VaaRunParam& r, int k) {
    // Returns a reference, so prepareRun can redirect the field in place. Field 35, for example,
    // is arrays2[1]. Numbers outside both ranges, 33 included, fall through to f39, so callers
    // must pass only address fields.
    if (k <= 32) return r.arrays1[k];
    if (k >= 34 && k <= 37) return r.arrays2[k - 34];
    return r.f39;
}

// A null reason stands for an exception of unknown type. Because the function is marked noreturn,
// program_exit_ must not come back to it.
[[noreturn]] void setup_failed(const char* reason) {
    if (reason)
        std::fprintf(stderr, " VAA initialization failed: %s\n", reason);
    else
        std::fprintf(stderr, " VAA initialization failed with an unknown exception\n");
    std::fflush(stderr);
    program_exit_(1);
}

// Runs a set-up stage under the one handler: any failure ends the program.
template <class F> void guarded(F&& stage) {
    // The stage runs on the caller's stack, so lambdas passed in may capture locals by reference.
    // No exception leaves this function, which spares callers from handling a half-finished stage.
    try {
        stage();
    } catch (const std::exception& e) {
        setup_failed(e.what());
    } catch (...) {
        setup_failed(nullptr);
    }
}

} // namespace

// Only names the fields of the set-up record; no table is copied here. The pointers in the result
// still refer to the solver's memory and must stay valid until setUp has copied what the module
// keeps.
VaaModuleSetup vaa_module_setup(const VaaSetupParam& r) {
    VaaModuleSetup s;
    s.countsRecord = static_cast<std::int32_t*>(r.arrays1[0]);
    s.geometryRecord = static_cast<float*>(r.arrays1[1]);
    s.curveRecords = field<std::int32_t>(r.arrays1[2]);
    s.curveValues = field<double>(r.arrays1[3]);
    // Addresses 4 to 12 hold one face table per element type, so type 1 is at 4 and type 9 at 12;
    // the shell table follows at 13.
    for (std::size_t t = 0; t < 9; ++t)
        s.familyFaces[t] = field<std::int32_t>(r.arrays1[4 + t]);
    s.shellFaces = field<std::int32_t>(r.arrays1[13]);
    s.faceFlags = field<std::int32_t>(r.arrays1[14]);
    s.solidCounts = field<std::int32_t>(r.arrays1[15]);
    s.shellCount = r.values[0];
    s.nodeCount = r.values[1];
    s.faceCount = r.values[2];
    s.curveCount = r.values[3];
    s.materialCount = r.values[4];
    s.cellFaceEntries = r.values[5];
    s.vitalVolumes = r.values[6];
    s.partSlots = r.p24Plus1;
    s.masking = r.p25Positive;
    s.spall = r.p26Positive;
    return s;
}

// The two unnamed integers and the unnamed flag are accepted for the caller's sake and have no
// effect here.
VaaModule::VaaModule(const VaaSetupParam& record, std::int32_t, std::int32_t,
                     std::int32_t* terminateFlag, bool, std::string reportPath)
    : VaaModule(vaa_module_setup(record), terminateFlag, std::move(reportPath)) {}

VaaModule::VaaModule(const VaaModuleSetup& setup, std::int32_t* terminateFlag,
                     std::string reportPath)
    : checkTimer_(reportPath), runTimer_(reportPath),
      // No command fields: the builder stays unbuilt and the solver core's arrays serve.
      initializer_(VaaInitParam{}, checkTimer_, inputs_), terminate_(terminateFlag) {
    // A failure inside setUp ends the program through guarded, so it does not reach the caller as
    // an exception. Failures in the member initialisers above lie outside that handler.
    guarded([&] { setUp(setup); });
}

VaaModule::~VaaModule() {
    // A module the solver never released still owns its streams and their record.
    releaseDevice();
}

// Works out every size the later stages rely on and copies the solver tables that must outlive the
// set-up record. The order matters: the counts come first, the constant record is filled from
// them, and the slice sizes are then taken from the constant record.
void VaaModule::setUp(const VaaModuleSetup& s) {
    VaaGridCounts counts;
    VaaGridGeometry geometry;
    // With a built initializer the grid comes from the module and is written back to the solver's
    // records where those exist. Otherwise the solver's records are the source, and lacking either
    // one is an error that guarded reports.
    if (initializer_.isBuilt()) {
        counts = *initializer_.gridCounts();
        geometry = *initializer_.gridGeometry();
        if (s.countsRecord) std::copy(counts.w.begin(), counts.w.end(), s.countsRecord);
        if (s.geometryRecord) std::copy(geometry.w.begin(), geometry.w.end(), s.geometryRecord);
        cellFaceEntries_ = static_cast<std::uint64_t>(initializer_.cellFaceCount());
    } else {
        if (!s.countsRecord || !s.geometryRecord)
            throw std::invalid_argument("missing VAA grid count or geometry record");
        std::copy_n(s.countsRecord, kVaaGridCountWords, counts.w.begin());
        std::copy_n(s.geometryRecord, kVaaGridGeometryWords, geometry.w.begin());
        cellFaceEntries_ = static_cast<std::uint64_t>(std::max(s.cellFaceEntries, 0));
    }
    const auto& c = counts.w;
    cellElementEntries_ = static_cast<std::uint64_t>(std::int64_t{c[8]});
    elements_ = static_cast<std::uint64_t>(std::int64_t{c[9]});
    // The first factor is widened so that the product is taken in 64 bits: 2000 * 2000 * 1000
    // cells is 4,000,000,000, more than a 32-bit signed integer holds.
    cells_ = static_cast<std::uint64_t>(std::int64_t{c[5]} * c[6] * c[7]);
    frames_ = c[14];
    nodes_ = static_cast<std::uint64_t>(std::max(s.nodeCount, 0));
    faces_ = static_cast<std::uint64_t>(std::max(s.faceCount, 0));
    vitalVolumes_ = s.vitalVolumes;
    // At least one volume is kept even when the model has no vital volumes, so the per-volume
    // buffers never shrink to nothing. Code that needs to know whether there are real volumes
    // tests vitalVolumes_ instead.
    deviceVolumes_ = s.vitalVolumes > 0 ? static_cast<std::uint64_t>(s.vitalVolumes) : 1;
    // One bit per volume, rounded up to whole 32-bit words: 32 volumes give 63 / 32 = 1 word and
    // 33 give 64 / 32 = 2.
    maskWords_ = (deviceVolumes_ + 31) / 32;
    partSlots_ = s.partSlots;
    maskingOn_ = s.masking != 0;
    spallOn_ = s.spall != 0;

    params_ = vaa::fillConstantRecord(counts, geometry);
    rowMultiple_ = 1;
    // sliceCounts reads params_.lines, so it has to follow fillConstantRecord. One row per slice
    // is the starting size until setRowMultiple changes it.
    sliceCounts(1);

    curveCount_ = s.curveCount;
    if (curveCount_ > 0 && s.curveRecords) {
        curveIntegers_ = 10 * static_cast<std::uint64_t>(curveCount_);
        // A curve record has ten integers, and the third integer of the last record is taken as
        // the number of value pairs over all curves. With 3 curves it is read at index 10 * 2 + 2
        // = 22; a 40 there means 80 values. A negative number counts as 0.
        curveReals_ = 2 * static_cast<std::uint64_t>(std::max(
                              s.curveRecords[10 * (curveCount_ - 1) + 2], std::int32_t{0}));
        curveRecords_.assign(s.curveRecords, s.curveRecords + curveIntegers_);
        curveValues_.resize(curveReals_);
        for (std::uint64_t k = 0; k < curveReals_; ++k)
            curveValues_[k] = static_cast<float>(s.curveValues[k]);
    }
    materials_ = static_cast<std::uint64_t>(std::max(s.materialCount, 0));

    faceNodeEntries_ = 0;
    // Adds up the nodes of all faces to size faceNodeList. The 16 slots are filled from the front
    // and end at the first 0, or are all used when there is none. uploadRun applies the same rule
    // when it builds the list, so list and buffer agree.
    for (std::int32_t f = 1; f <= static_cast<std::int32_t>(faces_); ++f) {
        std::int32_t slots[16]{};
        face_nodes(f, slots);
        const auto n = std::find(slots, slots + 16, 0) - slots;
        faceNodeEntries_ += static_cast<std::uint64_t>(n);
    }
    for (std::size_t t = 0; t < 9; ++t) {
        // A missing count table makes each family empty, and the loops over elements then skip it.
        // The face table is copied with a 64-bit length so that a large family cannot overflow the
        // product.
        solidCounts_[t] = s.solidCounts ? s.solidCounts[t] : 0;
        if (solidCounts_[t] > 0 && s.familyFaces[t])
            faceTables_[t].assign(s.familyFaces[t],
                                  s.familyFaces[t] +
                                      std::int64_t{solidCounts_[t]} * kFacesPerElement[t]);
    }
    if (s.shellCount > 0 && s.shellFaces)
        shellFaces_.assign(s.shellFaces, s.shellFaces + s.shellCount);
    if (faces_ > 0 && s.faceFlags) faceFlags_.assign(s.faceFlags, s.faceFlags + faces_);
}

// Recomputes the sizes that depend on how many rows of lines one slice covers. With 256 lines per
// row and 2 rows, a slice has 512 lines and 5120 layer slots, ten per line; with 3 volumes it has
// 1536 volume lines and 15360 volume layer slots. linesPerFrame_ does not depend on the rows, and
// its square is taken in 32 bits, which holds for up to 65535 lines.
void VaaModule::sliceCounts(std::uint64_t rows) {
    const std::uint32_t n = params_.lines;
    linesPerSlice_ = std::uint64_t{n} * rows;
    linesPerFrame_ = std::uint32_t{n * n};
    samplesPerSlice_ = linesPerSlice_ * params_.steps;
    layerSlots_ = 10 * linesPerSlice_;
    volumeLines_ = deviceVolumes_ * linesPerSlice_;
    volumeLayerSlots_ = deviceVolumes_ * 10 * linesPerSlice_;
}

// Values below 2, negative ones included, mean one row. Buffers are sized from these counts, so
// call this before allocateBuffers(true) or allocate again afterwards.
std::int32_t VaaModule::setRowMultiple(std::int64_t rows) {
    rowMultiple_ = rows >= 2 ? static_cast<std::uint64_t>(rows) : 1;
    sliceCounts(rowMultiple_);
    return 0;
}

// Does the work once; later calls return at once. The flag also stays set after uploadStaticModel
// has emptied the tables, so they are not rebuilt from the model a second time.
void VaaModule::prepareHostTables() {
    if (hostTablesReady_) return;
    guarded([&] { fillHostTables(); });
    hostTablesReady_ = true;
}

// Creates the streams, then reads neighbours, point coordinates and damage from the model into one
// flat array per element family. Families without elements keep empty arrays, which later uploads
// skip.
void VaaModule::fillHostTables() {
    if (!streams_) {
        streams_ = static_cast<platform::GpuStream*>(
            host_alloc(kVaaStreams * sizeof(platform::GpuStream), __FILE__, __LINE__));
        if (!streams_) throw std::bad_alloc();
        for (int k = 0; k < kVaaStreams; ++k)
            platform::gpu_runtime().streamCreate(streams_[k]);
    }
    // An element may have any number of neighbours: the scratch grows until the list fits.
    std::vector<std::int32_t> scratch(2 * kFirstNeighbourPairs);
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t n = solidCounts_[static_cast<std::size_t>(t - 1)];
        auto& list = neighbours_[static_cast<std::size_t>(t - 1)];
        auto& offsets = offsets_[static_cast<std::size_t>(t - 1)];
        list.clear();
        offsets.clear();
        if (n < 1) continue;
        // One offset more than there are elements, so that the neighbours of element e lie between
        // entries e - 1 and e. Offsets count pairs, not integers: neighbour counts 3, 0 and 2 give
        // 0, 3, 3, 5, and pair p starts at list[2 * p].
        offsets.reserve(static_cast<std::size_t>(n) + 1);
        std::int32_t pairs = 0;
        for (std::int32_t e = 1; e <= n; ++e) {
            offsets.push_back(pairs);
            std::int32_t k = 0;
            // A false result means the pairs did not fit. The scratch is doubled, from 1000 to
            // 2000 pairs and so on, and the same element is asked for again. The larger size is
            // kept for the elements that follow.
            while (!element_neighbor_list_bounded(e, t, scratch.data(),
                                                  static_cast<std::int32_t>(scratch.size() / 2), k))
                scratch.resize(2 * scratch.size());
            list.insert(list.end(), scratch.begin(), scratch.begin() + 2 * k);
            pairs += k;
        }
        offsets.push_back(pairs);
    }
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::size_t i = static_cast<std::size_t>(t - 1);
        const std::int32_t n = solidCounts_[i];
        points_[i].clear();
        damage_[i].clear();
        if (n < 1) continue;
        // Both arrays run element by element, then point by point. In family 2, with 8 points,
        // point 5 of element 3 has position 2 * 8 + 4 = 20, so its damage is entry 20 and its
        // coordinates start at entry 60.
        points_[i].reserve(3 * static_cast<std::size_t>(n) * kPointsPerElement[i]);
        damage_[i].reserve(static_cast<std::size_t>(n) * kPointsPerElement[i]);
        for (std::int32_t e = 1; e <= n; ++e)
            for (std::int32_t q = 1; q <= kPointsPerElement[i]; ++q) {
                double xyz[3]{};
                ip_coord_(e, t, q, xyz);
                for (double x : xyz)
                    points_[i].push_back(static_cast<float>(x));
            }
        for (std::int32_t e = 1; e <= n; ++e)
            for (std::int32_t q = 1; q <= kPointsPerElement[i]; ++q)
                damage_[i].push_back(static_cast<float>(ip_damage(e, t, q)));
    }
}

// One list of buffers serves two purposes. With true it frees what the module holds and allocates
// anew; with false it walks the same list in estimate mode, so the estimate cannot drift from the
// real allocation. An estimate overwrites the pointers and then clears them, so it belongs before
// the real allocation. The host tables must still be filled, since their lengths give the sizes.
void VaaModule::allocateBuffers(bool allocate) {
    if (!allocate) set_memory_estimate_mode(true);
    if (allocate) freeBuffers();
    const auto get = [](std::uint64_t count, int line) {
        return device_alloc(count, 4, __FILE__, line);
    };
    using B = VaaBuffer;
    // Counts are in 4-byte entries. A buffer whose condition is false stays null, and the upload
    // code tests for that before it sends anything.
    const auto run = [&](B b, std::uint64_t count, bool condition = true) {
        dRun_[static_cast<std::size_t>(b)] = condition ? get(count, __LINE__) : nullptr;
    };
    const std::uint64_t E = elements_, C = cells_, F = faces_, Ls = linesPerSlice_;
    const std::uint64_t S = samplesPerSlice_, Vd = deviceVolumes_, W = maskWords_;
    // Sizes are unsigned from here on, so a negative part or volume count is cut to 0 first
    // instead of turning into a huge number.
    const auto P = static_cast<std::uint64_t>(std::max<std::int64_t>(partSlots_, 0));
    const auto V = static_cast<std::uint64_t>(std::max<std::int64_t>(vitalVolumes_, 0));
    // The part of each element is needed both for assigning it to volumes and for masking, so
    // either switch brings this buffer in. uploadRun uses the same condition.
    const bool parts = vitalVolumes_ > 0 || maskingOn_;
    run(B::nodePositions, 4 * nodes_);
    run(B::cellElementStarts, C + 1);
    run(B::cellElements, cellElementEntries_);
    run(B::cellFaceStarts, C + 1);
    run(B::cellFaces, cellFaceEntries_);
    run(B::faceMaterials, F);
    if (curveCount_ > 0) {
        dCurveRecords_ = get(curveRecords_.size(), __LINE__);
        dCurveValues_ = get(curveValues_.size(), __LINE__);
    }
    run(B::elementIndices, E);
    run(B::elementTypes, E);
    run(B::elementCorners, 8 * E);
    run(B::elementRecords, 4 * E);
    run(B::elementParts, E, parts);
    run(B::maskingPartFlags, P, maskingOn_);
    run(B::armourPartFlags, P, spallOn_);
    run(B::elementCapacities, E);
    for (std::size_t t = 0; t < 9; ++t) {
        dNeighbours_[t] = get(neighbours_[t].size(), __LINE__);
        dOffsets_[t] = get(offsets_[t].size(), __LINE__);
        dPoints_[t] = get(points_[t].size(), __LINE__);
        dDamage_[t] = get(damage_[t].size(), __LINE__);
        dFaceTables_[t] = get(faceTables_[t].size(), __LINE__);
    }
    dShellFaces_ = get(shellFaces_.size(), __LINE__);
    dFaceFlags_ = get(F, __LINE__);
    run(B::faceNodeList, faceNodeEntries_);
    run(B::faceNodeStarts, F);
    run(B::faceKinds, F);
    run(B::faceFragments, F);
    run(B::faceOwners, F, spallOn_);
    run(B::faceEdges, 2 * F);
    run(B::faceNormals, 3 * F, spallOn_);
    run(B::faceCentres, 3 * F, spallOn_);
    run(B::faceAreas, F, spallOn_);
    run(B::sampleElements, S);
    // Membership takes W words per sample because a sample can carry a bit for each volume. With
    // 40 volumes, W is 2 and the buffer has twice as many entries as there are samples.
    run(B::sampleMembership, W * S);
    run(B::sampleMasking, S, maskingOn_);
    run(B::sampleEdgeFactors, S);
    run(B::sampleFaceCosines, S);
    run(B::lineHits, Ls);
    run(B::layerCounts, Vd * Ls);
    run(B::compactedStarts, Vd * Ls);
    run(B::vitalPartBits, W * P, vitalVolumes_ > 0);
    run(B::reachedVolumes, W * Ls);
    run(B::layerSlots, Vd * Ls);
    for (B b : {B::slotCounters, B::recordTotals, B::overflowFlags})
        run(b, Vd);
    // Ten entries for each pair of volume and line: 40 volumes and 512 lines give 204,800 entries,
    // or 819,200 bytes, for one such buffer. These buffers make memory grow with the row multiple,
    // and gridRecords passes this same count on as the node capacity.
    run(B::nodeLinks, 10 * Vd * Ls);
    run(B::nodeCounter, 1);
    run(B::sharedOverflow, 1);
    for (B b : {B::layerNodes, B::compacted1, B::compacted2, B::compacted3, B::compacted4})
        run(b, 10 * Vd * Ls);
    run(B::damageRatios, Vd * Ls);
    run(B::fragmentHits, Vd * Ls, spallOn_);
    run(B::impactPoints, 3 * Vd * Ls);
    run(B::vitalSensitivities, V, spallOn_);
    for (B b :
         {B::layerRecords, B::layerRecords1, B::layerRecords2, B::layerRecords3, B::layerRecords4})
        run(b, 10 * Vd * Ls);
    run(B::materialTable, 10 * materials_);
    if (!allocate) {
        set_memory_estimate_mode(false);
        // Nothing was allocated: forget the null placeholders.
        dRun_ = {};
        dNeighbours_ = dOffsets_ = dPoints_ = dDamage_ = dFaceTables_ = {};
        dShellFaces_ = dFaceFlags_ = dCurveRecords_ = dCurveValues_ = nullptr;
    }
}

// Uses the current slice size and the host tables as they stand. Before prepareHostTables has run,
// the neighbour and point tables are empty and add nothing to the figure.
std::int64_t VaaModule::minimumEstimate() {
    allocateBuffers(false);
    return estimated_memory_mb(__FILE__);
}

// Entry r - 1 is the estimate for a slice of r rows, from one row up to a full frame. The host
// tables are filled first because their lengths are part of each estimate.
std::vector<std::int64_t> VaaModule::estimateTable() {
    prepareHostTables();
    std::vector<std::int64_t> table;
    const std::uint32_t n = params_.lines;
    table.reserve(n);
    for (std::uint32_t r = 1; r <= n; ++r) {
        sliceCounts(r);
        allocateBuffers(false);
        table.push_back(estimated_memory_mb(__FILE__));
    }
    // The loop leaves the counts at n rows. They are put back to the chosen multiple so that a
    // later allocation does not use the size of a full frame.
    sliceCounts(rowMultiple_);
    return table;
}

// Must follow the real allocation: a table whose device buffer is null is skipped without a
// message. The neighbour, offset, point and damage tables are emptied after the copy, so a second
// call sends only the face tables, flags and curves.
std::int32_t VaaModule::uploadStaticModel() {
    runTimer_.start(1);
    const auto send = [](const auto& table, void* dst) {
        if (!table.empty() && dst)
            copy_host_to_device(table.size(), 4, table.data(), dst, __FILE__, __LINE__);
    };
    for (std::size_t t = 0; t < 9; ++t) {
        send(neighbours_[t], dNeighbours_[t]);
        send(offsets_[t], dOffsets_[t]);
        send(points_[t], dPoints_[t]);
        send(damage_[t], dDamage_[t]);
    }
    // Only the device keeps the per-family tables.
    for (std::size_t t = 0; t < 9; ++t) {
        neighbours_[t] = {};
        offsets_[t] = {};
        points_[t] = {};
        damage_[t] = {};
    }
    for (std::size_t t = 0; t < 9; ++t)
        send(faceTables_[t], dFaceTables_[t]);
    send(shellFaces_, dShellFaces_);
    // The host copy of the face flags stays filled, because spallFaces reads it to choose the
    // owner of a face.
    send(faceFlags_, dFaceFlags_);
    if (curveCount_ > 0) {
        send(curveRecords_, dCurveRecords_);
        send(curveValues_, dCurveValues_);
    }
    runTimer_.stop(1);
    return 0;
}

// Points the run record at the initializer's arrays when the module built the grid itself;
// otherwise the record is left as the solver filled it. A false result means the upload must not
// go on, and the reason has already been printed.
bool VaaModule::prepareRun(VaaRunParam& run) {
    if (!initializer_.isBuilt()) return true;
    auto* counts = static_cast<std::int32_t*>(run.arrays1[30]);
    auto* geometry = static_cast<float*>(run.arrays1[31]);
    if (!counts || !geometry) {
        std::fputs(" Missing VAA runtime parameter buffers\n", stderr);
        return false;
    }
    // These six count words must match between the record and the initializer, because the caller
    // sized its output arrays from its own values. A mismatch is rejected before anything in the
    // record has been changed.
    const auto& c = initializer_.gridCounts()->w;
    for (int k : {0, 1, 2, 3, 4, 14})
        if (counts[k] != c[static_cast<std::size_t>(k)]) {
            std::fputs(" VAA initialization and output allocation dimensions disagree\n", stderr);
            return false;
        }
    // Words 10 and 16 to 19 keep the caller's values; the others are overwritten. The write goes
    // through the record's pointer, so the caller sees it even though uploadRun works on its own
    // copy of the record.
    for (int k = 0; k < kVaaGridCountWords; ++k)
        if (k != 10 && (k < 16 || k > 19)) counts[k] = c[static_cast<std::size_t>(k)];
    const auto& g = initializer_.gridGeometry()->w;
    std::copy(g.begin(), g.end(), geometry);
    // The record has no const addresses, hence the cast. uploadRun only reads through the fields
    // redirected here, and that has to stay so, since the arrays belong to the initializer.
    const auto point = [&](int fieldNumber, const auto& span) {
        run_address(run, fieldNumber) = const_cast<void*>(static_cast<const void*>(span.data()));
    };
    point(32, initializer_.frameAngles());
    point(24, initializer_.elementIndex());
    point(25, initializer_.elementType());
    point(26, initializer_.elementCorners());
    point(27, initializer_.elementCapacity());
    point(12, initializer_.cellElementStart());
    point(13, initializer_.cellElements());
    point(28, initializer_.materialTable());
    point(29, initializer_.fragmentOfElement());
    point(35, initializer_.armourPart());
    point(38, initializer_.maskingPart());
    point(34, initializer_.vitalVolumePart());
    point(36, initializer_.vitalVolumeSensitivity());
    point(20, initializer_.cellFaceStart());
    point(21, initializer_.cellFaces());
    point(22, initializer_.faceMaterial());
    point(23, initializer_.faceEdge());
    run.f34 = initializer_.facePropertiesGiven() ? 1 : 0;
    return true;
}

// Takes the record by value, so the addresses prepareRun redirects change only this copy. Arrays
// that are missing or empty are skipped, and the rest is converted to the 4-byte layout of the
// device buffers.
void VaaModule::uploadRun(VaaRunParam run) {
    if (!prepareRun(run)) return;
    runTimer_.start(1);
    const platform::GpuStream s = stream();
    const auto lines =
        std::uint64_t{linesPerFrame_} * static_cast<std::uint64_t>(std::max(frames_, 0));
    // The output arrays span all frames and volumes. With 256 lines, 3 frames and 2 volumes this
    // is 65,536 * 3 * 2 = 393,216 entries, and fields 6 to 10 are ten times as long.
    const std::uint64_t a = lines * deviceVolumes_;
    const std::uint64_t E = elements_, C = cells_, F = faces_;
    if (firstRun_) {
        // Page-locked once, so that every run's copies back can overlap.
        const auto pin = [&](int k, std::uint64_t count, bool condition = true) {
            if (condition && count > 0 && run.arrays1[k])
                pin_host_memory(run.arrays1[k], count, 4, __FILE__, __LINE__);
        };
        pin(2, a);
        pin(3, a, spallOn_);
        pin(4, 3 * a);
        pin(5, a, vitalVolumes_ > 0);
        for (int k = 6; k <= 10; ++k)
            pin(k, 10 * a);
        // Cleared even when some addresses were null, so arrays that first appear in a later run
        // are not pinned.
        firstRun_ = false;
    }
    float* nodes = nullptr;
    if (nodes_ > 0 && buffer(VaaBuffer::nodePositions))
        nodes = static_cast<float*>(host_alloc(4 * nodes_ * sizeof(float), __FILE__, __LINE__));
    if (nodes) {
        // Coordinates are narrowed to float and spread from three to four values per node, the
        // fourth being 0. Node 2, at index 1, is read from x[3] to x[5] and written to nodes[4] to
        // nodes[7]. Without input coordinates the positions are sent as zeros.
        const auto* x = field<double>(run.arrays1[11]);
        for (std::uint64_t i = 0; i < nodes_; ++i) {
            for (std::uint64_t k = 0; k < 3; ++k)
                nodes[4 * i + k] = x ? static_cast<float>(x[3 * i + k]) : 0.0F;
            nodes[4 * i + 3] = 0.0F;
        }
        copy_host_to_device_async(4 * nodes_, 4, nodes, buffer(VaaBuffer::nodePositions), s,
                                  __FILE__, __LINE__);
    }
    // Sends a field that already has the device layout, with no conversion. The counts must equal
    // those used in allocateBuffers for the same buffer.
    const auto send = [&](int k, std::uint64_t count, VaaBuffer b) {
        if (count > 0 && run.arrays1[k] && buffer(b))
            copy_host_to_device_async(count, 4, run.arrays1[k], buffer(b), s, __FILE__, __LINE__);
    };
    send(12, C + 1, VaaBuffer::cellElementStarts);
    send(13, cellElementEntries_, VaaBuffer::cellElements);
    send(20, C + 1, VaaBuffer::cellFaceStarts);
    send(21, cellFaceEntries_, VaaBuffer::cellFaces);
    send(22, F, VaaBuffer::faceMaterials);
    send(23, 2 * F, VaaBuffer::faceEdges);
    send(24, E, VaaBuffer::elementIndices);
    send(25, E, VaaBuffer::elementTypes);
    send(26, 8 * E, VaaBuffer::elementCorners);
    send(27, E, VaaBuffer::elementCapacities);
    send(28, 10 * materials_, VaaBuffer::materialTable);

    const auto* index = field<std::int32_t>(run.arrays1[24]);
    const auto* type = field<std::int32_t>(run.arrays1[25]);
    const auto* fragmentOf = field<std::int32_t>(run.arrays1[29]);
    // The fragment of a user element; 0 for an element without one.
    const auto fragment = [&](std::int32_t e, std::int32_t t) {
        if (e == 0 || !fragmentOf) return 0;
        // The fragment table is ordered by the user's element number, so the internal number is
        // translated first. User numbers start at 1, hence the subtraction.
        const std::int32_t u = element_i2u_(e, t);
        return u > 0 ? fragmentOf[u - 1] : 0;
    };
    const bool parts = vitalVolumes_ > 0 || maskingOn_;
    if (E > 0 && index && type && buffer(VaaBuffer::elementRecords)) {
        // Four integers per listed element: fragment, internal material, user material and user
        // part. The part buffer keeps the internal part number instead, because it is used as a
        // slot in the part tables.
        std::vector<std::int32_t> records(4 * E, 0), elementParts(parts ? E : 0, 0);
        for (std::uint64_t i = 0; i < E; ++i) {
            // An index may carry a negative sign; the model functions need the plain element
            // number, so the sign is dropped.
            const std::int32_t e = std::abs(index[i]), t = type[i];
            if (e == 0) continue; // an empty entry that no kernel considers
            const std::int32_t part = element_part(e, t), m = element_mat(e, t);
            records[4 * i] = fragment(e, t);
            records[4 * i + 1] = m;
            records[4 * i + 2] = mat_i2u(m);
            records[4 * i + 3] = part_i2u(part);
            if (parts) elementParts[i] = part;
        }
        copy_host_to_device(4 * E, 4, records.data(), buffer(VaaBuffer::elementRecords), __FILE__,
                            __LINE__);
        if (parts)
            copy_host_to_device(E, 4, elementParts.data(), buffer(VaaBuffer::elementParts),
                                __FILE__, __LINE__);
    }

    const auto* faceNodes = field<std::int32_t>(run.arrays1[14]);
    const auto* ownerOffset = field<std::int32_t>(run.arrays1[15]);
    const auto* owners = field<std::int32_t>(run.arrays1[16]);
    if (F > 0) {
        std::vector<std::int32_t> nodeList, starts(F), kinds(F, 0), fragments(F, 0);
        nodeList.reserve(faceNodeEntries_);
        bool triangles = false, quadrilaterals = false;
        // Packs the nodes of all faces into one list and notes where each face starts. If face 1
        // has nodes 5, 9 and 7, the list begins 4, 8, 6 and face 2 starts at 3. Node numbers are
        // lowered by 1 to match the position buffer, which starts at 0.
        for (std::uint64_t f = 0; f < F; ++f) {
            starts[f] = static_cast<std::int32_t>(nodeList.size());
            std::int32_t slots[16]{};
            face_nodes(static_cast<std::int32_t>(f + 1), slots);
            for (std::int32_t n : slots) {
                if (n == 0) break;
                nodeList.push_back(n - 1);
            }
            if (faceNodes) {
                // The fifth of six integers per face gives its kind: odd counts as a triangle,
                // even as a quadrilateral.
                kinds[f] = faceNodes[6 * f + 4];
                (kinds[f] % 2 != 0 ? triangles : quadrilaterals) = true;
            }
            // An owner offset is a position among (element, type) pairs that starts at 1. Values
            // below 1 mean no owner, and the fragment stays 0.
            if (ownerOffset && owners && ownerOffset[f] >= 1) {
                const std::int64_t pair = ownerOffset[f] - 1;
                fragments[f] = fragment(owners[2 * pair], owners[2 * pair + 1]);
            }
        }
        // Bit 1 records triangles and bit 2 quadrilaterals, so a model with both gives 3. Bits are
        // only added, so a kind seen in an earlier run stays marked.
        if (triangles) polygonMask_ |= 1;
        if (quadrilaterals) polygonMask_ |= 2;
        const auto put = [&](const std::vector<std::int32_t>& v, VaaBuffer b) {
            if (!v.empty() && buffer(b))
                copy_host_to_device(v.size(), 4, v.data(), buffer(b), __FILE__, __LINE__);
        };
        put(nodeList, VaaBuffer::faceNodeList);
        put(starts, VaaBuffer::faceNodeStarts);
        put(kinds, VaaBuffer::faceKinds);
        put(fragments, VaaBuffer::faceFragments);
        if (spallOn_ && buffer(VaaBuffer::faceOwners)) spallFaces(run, index, type);
    }
    // These are positions, so they stand for element types 3, 4, 5, 6, 8 and 9. One element of
    // such a type is enough to set the flag.
    for (std::size_t t : {2, 3, 4, 5, 7, 8})
        if (solidCounts_[t] > 0) highOrder_ = 1;

    const std::uint64_t W = maskWords_;
    const auto P = static_cast<std::uint64_t>(std::max<std::int64_t>(partSlots_, 0));
    const auto V = static_cast<std::uint64_t>(std::max<std::int64_t>(vitalVolumes_, 0));
    const auto* membership = field<std::int32_t>(run.arrays2[0]);
    if (V > 0 && P > 0 && membership && buffer(VaaBuffer::vitalPartBits)) {
        // Turns the table of volumes by parts into one row of W words per part slot. The part in
        // column c of the input belongs to slot c + 1, which leaves slot 0 empty. Volume index 37
        // and slot 5 with W = 2 set bit 5 of word 5 * 2 + 1 = 11.
        std::vector<std::uint32_t> bits(P * W, 0);
        for (std::uint64_t i = 0; i < V; ++i)
            for (std::uint64_t slot = 1; slot < P; ++slot)
                if (membership[i * P + slot - 1] != 0)
                    bits[slot * W + i / 32] |= std::uint32_t{1} << (i % 32);
        copy_host_to_device_async(P * W, 4, bits.data(), buffer(VaaBuffer::vitalPartBits), s,
                                  __FILE__, __LINE__);
    }
    // Part flags by part slot: slot 0 is no part.
    const auto partFlags = [&](const void* from, VaaBuffer b) {
        if (P == 0 || !from || !buffer(b)) return;
        std::vector<std::int32_t> flags(P, 0);
        // The input starts with the first part, so it moves up by one: with P = 4, the three input
        // flags land in slots 1 to 3.
        std::copy_n(static_cast<const std::int32_t*>(from), P - 1, flags.begin() + 1);
        copy_host_to_device_async(P, 4, flags.data(), buffer(b), s, __FILE__, __LINE__);
    };
    if (maskingOn_) partFlags(run.f39, VaaBuffer::maskingPartFlags);
    if (spallOn_) {
        partFlags(run.arrays2[1], VaaBuffer::armourPartFlags);
        if (V > 0 && run.arrays2[2] && buffer(VaaBuffer::vitalSensitivities))
            copy_host_to_device_async(V, 4, run.arrays2[2], buffer(VaaBuffer::vitalSensitivities),
                                      s, __FILE__, __LINE__);
    }
    // The queued copy of the node positions still reads the host array, so the stream has to
    // finish before that array is freed. Waiting here also makes the timer cover the copies
    // themselves, not just their queuing.
    if (s) check_cuda(platform::gpu_runtime().streamSynchronize(s), __FILE__, __LINE__);
    if (nodes) host_free(nodes, __FILE__, __LINE__);
    runTimer_.stop(1);
}

// Finds the owning element of each face and narrows the face geometry to float. Missing geometry
// arrays are sent as zeros. The index and type arrays are those of the element list, so an owner
// is stored as a position in that list, not as an element number.
void VaaModule::spallFaces(const VaaRunParam& run, const std::int32_t* index,
                           const std::int32_t* type) {
    const std::uint64_t F = faces_;
    const auto* ownerOffset = field<std::int32_t>(run.arrays1[15]);
    const auto* owners = field<std::int32_t>(run.arrays1[16]);
    const auto* normals = field<double>(run.arrays1[17]);
    const auto* centres = field<double>(run.arrays1[18]);
    const auto* areas = field<double>(run.arrays1[19]);
    // Position of every listed element by (element index, element type).
    std::unordered_map<std::int64_t, std::int32_t> position;
    // Element numbers repeat between types, so the type goes into the upper 32 bits: element 7 of
    // type 2 becomes 2 * 4,294,967,296 + 7 = 8,589,934,599.
    const auto key = [](std::int64_t e, std::int64_t t) { return (t << 32) | (e & 0xffffffff); };
    if (index && type)
        for (std::uint64_t i = 0; i < elements_; ++i)
            position.emplace(key(std::abs(index[i]), type[i]), static_cast<std::int32_t>(i));
    // -1 marks a face without an owner or with one that is not in the element list; 0 would not
    // do, as it is a valid position.
    std::vector<std::int32_t> owner(F, -1);
    std::vector<float> n(3 * F, 0.0F), c(3 * F, 0.0F), area(F, 0.0F);
    for (std::uint64_t j = 0; j < F; ++j) {
        if (ownerOffset && owners && ownerOffset[j] >= 1) {
            std::int64_t pair = ownerOffset[j] - 1;
            // A flag of -1 selects the pair after the first one. With an owner offset of 5, the
            // usual pair is at position 4 and the flagged face takes position 5.
            if (j < faceFlags_.size() && faceFlags_[j] == -1) pair = ownerOffset[j];
            const auto it = position.find(key(owners[2 * pair], owners[2 * pair + 1]));
            if (it != position.end()) owner[j] = it->second;
        }
        for (std::uint64_t k = 0; k < 3; ++k) {
            if (normals) n[3 * j + k] = static_cast<float>(normals[3 * j + k]);
            if (centres) c[3 * j + k] = static_cast<float>(centres[3 * j + k]);
        }
        if (areas) area[j] = static_cast<float>(areas[j]);
    }
    copy_host_to_device(F, 4, owner.data(), buffer(VaaBuffer::faceOwners), __FILE__, __LINE__);
    copy_host_to_device(3 * F, 4, n.data(), buffer(VaaBuffer::faceNormals), __FILE__, __LINE__);
    copy_host_to_device(3 * F, 4, c.data(), buffer(VaaBuffer::faceCentres), __FILE__, __LINE__);
    copy_host_to_device(F, 4, area.data(), buffer(VaaBuffer::faceAreas), __FILE__, __LINE__);
}

void VaaModule::printFrameProgress(std::int32_t frame, std::int32_t frames,
                                   float milliseconds) const {
    std::fputs(vaaFrameProgressLine(frame, frames, milliseconds).c_str(), stdout);
    // Flushed at once so that progress shows while the run goes on, even when standard output is
    // buffered.
    std::fflush(stdout);
}

// Each pointer is cleared after its release, so the same address is not released twice when
// allocateBuffers or the destructor comes here again. Buffers left out by a condition reach
// device_free as null.
void VaaModule::freeBuffers() {
    for (void*& p : dRun_) {
        device_free(p, __FILE__, __LINE__);
        p = nullptr;
    }
    for (auto* table : {&dNeighbours_, &dOffsets_, &dPoints_, &dDamage_, &dFaceTables_})
        for (void*& p : *table) {
            device_free(p, __FILE__, __LINE__);
            p = nullptr;
        }
    for (void** p : {&dShellFaces_, &dFaceFlags_, &dCurveRecords_, &dCurveValues_}) {
        device_free(*p, __FILE__, __LINE__);
        *p = nullptr;
    }
}

// Can be called again, as the destructor does after an explicit release: a null streams_ skips the
// first part. The streams are destroyed before the array that holds them is freed.
// prepareHostTables does not create them anew once its flag is set.
std::int32_t VaaModule::releaseDevice() {
    if (streams_) {
        for (int k = 0; k < kVaaStreams; ++k)
            platform::gpu_runtime().streamDestroy(streams_[k]);
        host_free(streams_, __FILE__, __LINE__);
        streams_ = nullptr;
    }
    freeBuffers();
    return 0;
}

void VaaModule::printTimingRows() const {
    checkTimer_.printRow(true, "init");
    runTimer_.printRow(true, "vaa");
}

// Copies the initializer's arrays to the caller and does nothing when the solver supplied the
// grid. Null destinations are skipped; the others must be large enough, as no length is passed in.
// With full equal to 0 only the frame angles are given.
void VaaModule::getModelData(float* angles, std::int32_t* elementIndex, std::int32_t* elementType,
                             std::int32_t* cellStarts, std::int32_t* cellElements,
                             std::int32_t* armourFlags, std::int32_t full) const {
    if (!initializer_.isBuilt()) return;
    const auto give = [](const auto& span, auto* dst) {
        if (dst && !span.empty()) std::copy(span.begin(), span.end(), dst);
    };
    give(initializer_.frameAngles(), angles);
    if (full == 0) return;
    give(initializer_.elementIndex(), elementIndex);
    give(initializer_.elementType(), elementType);
    give(initializer_.cellElementStart(), cellStarts);
    give(initializer_.cellElements(), cellElements);
    give(initializer_.armourPart(), armourFlags);
}

} // namespace tervane::gpu

namespace tervane::gpu {

// Collects device addresses without owning them, so the record is stale after buffers are freed or
// allocated again and must be fetched anew. Buffers that a switch left out appear as null. The hit
// flag belongs to the caller and is passed through as is.
vaa::GridRecords VaaModule::gridRecords(std::int32_t* hitFlag) const {
    using B = VaaBuffer;
    const auto in = [&](B b) { return static_cast<const std::int32_t*>(buffer(b)); };
    const auto real = [&](B b) { return static_cast<const float*>(buffer(b)); };
    const auto word = [&](B b) { return static_cast<std::uint32_t*>(buffer(b)); };
    vaa::GridRecords r;
    r.g.edgeFactor = static_cast<float*>(buffer(B::sampleEdgeFactors));
    r.g.faceCosine = static_cast<float*>(buffer(B::sampleFaceCosines));
    r.g.element = static_cast<std::int32_t*>(buffer(B::sampleElements));
    r.g.membership = word(B::sampleMembership);
    r.g.masked = word(B::sampleMasking);
    r.g.layerCounts = word(B::layerCounts);
    r.g.lineHit = word(B::lineHits);
    r.p.cellElementStarts = in(B::cellElementStarts);
    r.p.cellElements = in(B::cellElements);
    r.p.cellFaceStarts = in(B::cellFaceStarts);
    r.p.cellFaces = in(B::cellFaces);
    r.e.nodes = real(B::nodePositions);
    r.e.index = in(B::elementIndices);
    r.e.type = in(B::elementTypes);
    r.e.record = in(B::elementRecords);
    r.e.corners = in(B::elementCorners);
    r.e.capacity = real(B::elementCapacities);
    r.e.materialTable = real(B::materialTable);
    for (std::size_t t = 0; t < 9; ++t) {
        r.e.neighbours[t] = static_cast<const std::int32_t*>(dNeighbours_[t]);
        r.e.neighbourStarts[t] = static_cast<const std::int32_t*>(dOffsets_[t]);
        r.e.pointCoordinates[t] = static_cast<const float*>(dPoints_[t]);
        r.e.pointDamage[t] = static_cast<const float*>(dDamage_[t]);
        r.f.faceTables[t] = static_cast<const std::int32_t*>(dFaceTables_[t]);
    }
    r.e.hitFlag = hitFlag;
    // The shell faces take the tenth place, after the nine solid families.
    r.f.faceTables[9] = static_cast<const std::int32_t*>(dShellFaces_);
    r.f.exterior = static_cast<const std::int32_t*>(dFaceFlags_);
    r.f.kind = in(B::faceKinds);
    r.f.fragment = in(B::faceFragments);
    r.f.owner = in(B::faceOwners);
    r.f.normal = real(B::faceNormals);
    r.f.centre = real(B::faceCentres);
    r.f.area = real(B::faceAreas);
    r.f.nodeStart = in(B::faceNodeStarts);
    r.f.nodeList = in(B::faceNodeList);
    r.f.material = in(B::faceMaterials);
    r.f.edge = real(B::faceEdges);
    r.v.elementPartSlot = in(B::elementParts);
    r.v.maskingFlag = word(B::maskingPartFlags);
    r.v.partBits = word(B::vitalPartBits);
    // The limits are narrowed to 32 bits and repeat the sizes used by allocateBuffers. With 512
    // lines and 2 volumes, the line capacity is 512, the segment stride 5120 and the node capacity
    // 10,240. A change to a buffer size there has to be matched here.
    r.vp.volumes = static_cast<std::uint32_t>(deviceVolumes_);
    r.vp.words = static_cast<std::uint32_t>(maskWords_);
    r.vp.partSlots = static_cast<std::uint32_t>(std::max<std::int64_t>(partSlots_, 0));
    r.vp.lineCapacity = static_cast<std::uint32_t>(linesPerSlice_);
    r.vp.segmentStride = static_cast<std::uint32_t>(10 * linesPerSlice_);
    r.vp.segmentCapacity = static_cast<std::uint32_t>(10 * linesPerSlice_);
    r.vp.nodeCapacity = static_cast<std::uint32_t>(volumeLayerSlots_);
    // The volume count cannot tell whether there are vital volumes, because it is 1 even without
    // them; the switch carries that.
    r.vp.vitalSwitch = vitalVolumes_ > 0 ? 1U : 0U;
    r.vp.maskingSwitch = maskingOn_ ? 1U : 0U;
    return r;
}

} // namespace tervane::gpu
