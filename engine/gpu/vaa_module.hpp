#pragma once
// VaaModule: the device side of one assessment. It takes the solver core's records at set-up
// (touching no device), makes its streams and the per-family host tables when the solver plans
// device memory, sizes its buffers by shot-grid rows per slice, uploads the static model once
// and releases everything at the end. Every device figure is 4 bytes wide.
//
// Set-up and host-table failures print " VAA initialization failed: <reason>" on standard error
// and end the program with exit code 1. Main thread only; not copied.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_grid_records.hpp"
#include "gpu/vaa_initializer.hpp"
#include "platform/gpu_runtime.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct VaaDeviceLaunches;

// The fields of the set-up record that the module reads (the solver core owns the arrays).
struct VaaModuleSetup {
    std::int32_t* countsRecord = nullptr;             // 24 words, VaaGridCounts layout
    float* geometryRecord = nullptr;                  // 29 words, VaaGridGeometry layout
    const std::int32_t* curveRecords = nullptr;       // 10 per curve
    const double* curveValues = nullptr;              // (x, y) pairs of all curves
    std::array<const std::int32_t*, 9> familyFaces{}; // face numbers per element, types 1..9
    const std::int32_t* shellFaces = nullptr;         // one per shell
    const std::int32_t* faceFlags = nullptr;          // one per face
    const std::int32_t* solidCounts = nullptr;        // 9
    std::int32_t shellCount = 0, nodeCount = 0, faceCount = 0, curveCount = 0;
    std::int32_t materialCount = 0, cellFaceEntries = 0, vitalVolumes = 0, partSlots = 0;
    std::int32_t masking = 0, spall = 0;
};

// The record as the entry packs it: addresses 1-16, values 17-23, parts + 1, the two switches.
VaaModuleSetup vaa_module_setup(const VaaSetupParam& record);

inline constexpr int kVaaStreams = 10;

// The per-run and per-slice device buffers, in allocation order (4-byte elements). A buffer
// whose condition does not hold for the model stays null.
enum class VaaBuffer : int {
    nodePositions,     // 4 per node (x, y, z, unused)
    cellElementStarts, // cells + 1
    cellElements,      // cell element entries
    cellFaceStarts,    // cells + 1
    cellFaces,         // cell face entries
    faceMaterials,     // faces
    elementIndices,    // listed elements
    elementTypes,      // listed elements
    elementCorners,    // 8 per listed element
    elementRecords,    // 4 per listed element: fragment, material, user material, user part
    elementParts,      // listed elements; vital volumes or masking
    maskingPartFlags,  // part slots; masking
    armourPartFlags,   // part slots; spall
    elementCapacities, // listed elements
    faceNodeList,      // face node entries, 0-based nodes
    faceNodeStarts,    // faces
    faceKinds,         // faces
    faceFragments,     // faces
    faceOwners,        // faces; spall
    faceEdges,         // 2 per face
    faceNormals,       // 3 per face; spall
    faceCentres,       // 3 per face; spall
    faceAreas,         // faces; spall
    sampleElements,    // samples per slice
    sampleMembership,  // mask words per sample
    sampleMasking,     // samples per slice; masking
    sampleEdgeFactors, // samples per slice
    sampleFaceCosines, // samples per slice
    lineHits,          // lines per slice
    layerCounts,       // volume lines per slice
    compactedStarts,   // volume lines per slice
    vitalPartBits,     // mask words per part slot; vital volumes
    reachedVolumes,    // mask words per line
    layerSlots,        // volume lines per slice
    slotCounters,      // device volumes
    recordTotals,      // device volumes
    overflowFlags,     // device volumes
    nodeLinks,         // volume layer slots per slice
    nodeCounter,       // 1
    sharedOverflow,    // 1
    layerNodes,        // then the four compacted record arrays: 5 x volume layer slots
    compacted1,
    compacted2,
    compacted3,
    compacted4,
    damageRatios,       // volume lines per slice
    fragmentHits,       // volume lines per slice; spall
    impactPoints,       // 3 x volume lines per slice
    vitalSensitivities, // vital volumes; spall
    layerRecords,       // then the four further uncompacted arrays: 5 x volume layer slots
    layerRecords1,
    layerRecords2,
    layerRecords3,
    layerRecords4,
    materialTable, // 10 per material
    count
};

class VaaModule {
  public:
    VaaModule(const VaaSetupParam& record, std::int32_t debugOptions, std::int32_t modelOption,
              std::int32_t* terminateFlag, bool writeReports, std::string reportPath);
    VaaModule(const VaaModuleSetup& setup, std::int32_t* terminateFlag, std::string reportPath);
    ~VaaModule();
    VaaModule(const VaaModule&) = delete;
    VaaModule& operator=(const VaaModule&) = delete;

    // Device memory plan, in the solver's order.
    std::int64_t minimumEstimate();
    std::vector<std::int64_t> estimateTable(); // entry r - 1 for r rows per slice
    void bindDevice(const GpuDeviceInfo& device) { device_ = device; }
    std::int32_t setRowMultiple(std::int64_t rows);
    void allocateBuffers(bool allocate);
    std::int32_t uploadStaticModel();
    std::int32_t releaseDevice();

    // Streams and the per-family neighbour, point-coordinate and damage tables (made once).
    void prepareHostTables();
    // A run record against the built model; a model the builder did not make accepts any.
    bool prepareRun(VaaRunParam& run);
    // The run record's model arrays to the device (on a copy: the caller's record keeps its
    // fields); the result arrays are page-locked at the first run only.
    void uploadRun(VaaRunParam run);
    // The progress line after a frame, on standard output, ended by a carriage return.
    void printFrameProgress(std::int32_t frame, std::int32_t frames, float milliseconds) const;
    // The frame run over a prepared record (engine/gpu/vaa_frame.cpp): 0 when every frame ran.
    // Under the CUDA backend the slices run on the device kernels, else on the host bodies.
    std::int32_t run(VaaRunParam record);
    // Later runs take their slices through these launches over the module's buffers (null: the
    // backend's choice), and append each slice's steps to trace when given.
    void driveSlices(const VaaDeviceLaunches* launches, std::vector<std::string>* trace) {
        launches_ = launches;
        trace_ = trace;
    }

    float timingTotal() const { return checkTimer_.total() + runTimer_.total(); }
    void printTimingRows() const;
    void getModelData(float* angles, std::int32_t* elementIndex, std::int32_t* elementType,
                      std::int32_t* cellStarts, std::int32_t* cellElements,
                      std::int32_t* armourFlags, std::int32_t full) const;

    // The grid kernels' records over this module's buffers (allocated: allocateBuffers(true));
    // hitFlag is the one word the element kernel sets.
    vaa::GridRecords gridRecords(std::int32_t* hitFlag) const;
    const vaa::dp_params& constantRecord() const { return params_; }
    const VaaInitializer& initializer() const { return initializer_; }
    std::uint64_t rowMultiple() const { return rowMultiple_; }
    std::uint64_t linesPerSlice() const { return linesPerSlice_; }
    std::uint64_t linesPerFrame() const { return linesPerFrame_; }
    std::uint64_t samplesPerSlice() const { return samplesPerSlice_; }
    std::uint64_t volumeLayerSlotsPerSlice() const { return volumeLayerSlots_; }
    std::uint64_t deviceVolumes() const { return deviceVolumes_; }
    std::uint64_t maskWords() const { return maskWords_; }
    std::uint64_t faceNodeEntries() const { return faceNodeEntries_; }
    std::int32_t polygonMask() const { return polygonMask_; }
    std::int32_t highOrder() const { return highOrder_; }
    bool streamsMade() const { return streams_ != nullptr; }
    platform::GpuStream stream() const { return streams_ ? streams_[0] : nullptr; }
    void* buffer(VaaBuffer b) const { return dRun_[static_cast<std::size_t>(b)]; }
    bool firstRun() const { return firstRun_; }
    std::int32_t frames() const { return frames_; }
    std::int64_t vitalVolumes() const { return vitalVolumes_; }
    std::int64_t partSlots() const { return partSlots_; }
    bool maskingOn() const { return maskingOn_; }
    bool spallOn() const { return spallOn_; }
    const std::vector<std::int32_t>& neighbourList(int t) const { return neighbours_[t - 1]; }
    const std::vector<std::int32_t>& neighbourOffsets(int t) const { return offsets_[t - 1]; }
    const std::vector<float>& pointCoordinates(int t) const { return points_[t - 1]; }
    const std::vector<float>& pointDamage(int t) const { return damage_[t - 1]; }
    const std::vector<float>& curveValueTable() const { return curveValues_; }
    const std::vector<std::int32_t>& curveRecordTable() const { return curveRecords_; }
    const void* curveRecordBuffer() const { return dCurveRecords_; }
    const void* curveValueBuffer() const { return dCurveValues_; }
    std::int64_t curveCount() const { return curveCount_; }
    std::uint64_t materialCount() const { return materials_; }
    std::int32_t exactDistance() const { return exactDistance_; }

  private:
    void setUp(const VaaModuleSetup& s);
    void sliceCounts(std::uint64_t rows);
    void fillHostTables();
    void freeBuffers();
    void spallFaces(const VaaRunParam& run, const std::int32_t* index, const std::int32_t* type);

    GpuTimer checkTimer_, runTimer_;
    VaaInitInputs inputs_{};
    VaaInitializer initializer_;
    GpuDeviceInfo device_{};
    vaa::dp_params params_{};
    std::int32_t* terminate_ = nullptr;
    const VaaDeviceLaunches* launches_ = nullptr;
    std::vector<std::string>* trace_ = nullptr;
    platform::GpuStream* streams_ = nullptr;
    bool hostTablesReady_ = false;
    bool firstRun_ = true;

    std::uint64_t elements_ = 0, nodes_ = 0, faces_ = 0, faceNodeEntries_ = 0;
    std::uint64_t cellElementEntries_ = 0, cells_ = 0, samplesPerSlice_ = 0, linesPerFrame_ = 0;
    std::uint64_t linesPerSlice_ = 0, curveIntegers_ = 0, curveReals_ = 0, layerSlots_ = 0;
    std::uint64_t rowMultiple_ = 1, cellFaceEntries_ = 0, volumeLines_ = 0, volumeLayerSlots_ = 0;
    std::uint64_t materials_ = 0, deviceVolumes_ = 1, maskWords_ = 1;
    std::int64_t curveCount_ = 0, vitalVolumes_ = 0, partSlots_ = 0;
    bool maskingOn_ = false, spallOn_ = false;
    std::int32_t frames_ = 0, polygonMask_ = 0, highOrder_ = 0, exactDistance_ = 0;
    std::array<std::int32_t, 9> solidCounts_{};

    std::array<std::vector<std::int32_t>, 9> neighbours_, offsets_, faceTables_;
    std::array<std::vector<float>, 9> points_, damage_;
    std::vector<std::int32_t> shellFaces_, faceFlags_, curveRecords_;
    std::vector<float> curveValues_;

    // Device buffers: the static ones by family, every other one by its slot.
    std::array<void*, 9> dNeighbours_{}, dOffsets_{}, dPoints_{}, dDamage_{}, dFaceTables_{};
    void *dShellFaces_ = nullptr, *dFaceFlags_ = nullptr, *dCurveRecords_ = nullptr,
         *dCurveValues_ = nullptr;
    std::array<void*, static_cast<std::size_t>(VaaBuffer::count)> dRun_{};
};

} // namespace tervane::gpu
