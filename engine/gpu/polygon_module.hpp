#pragma once
// The contact surfaces of the model on one device: the solver core's contact triangles
// (polygons) with the faces they were cut from. Every cycle the module recomputes what the
// contact search needs of them (normals, areas, float coordinates, curvature allowances,
// bounding spheres and box sizes), keeps the adaptive search margin that decides when the
// search rebuilds its candidate lists, and sorts the polygons into size groups, each searched
// with its own cell size. It computes no forces.
//
// On host devices the launches run when issued; every body writes only its own entries, the
// sorts are stable and the counts, balancing and sums are formed in a fixed order, so the
// arrays are the same for any *SMP thread count.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "gpu/contact_setup_bodies.hpp"
#include "gpu/gpu_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

using platform::GpuStream;

// One non-empty size group of a consumer (slot 0: the structure contact search, slot 1:
// particle-structure contact).
struct PolygonGroup {
    std::int32_t group = 0; // 0 = the smallest boxes
    float nodeBox[6]{};     // min x, max x, min y, max y, min z, max z of the contact nodes
    float searchMargin = 0; // the module's margin at the call
    float cellSize = 0;     // the group's width, or the fallback size
    std::int32_t first = 0; // first sorted position
    std::int32_t count = 0; // polygons in the group
    std::uint32_t* indices = nullptr; // consumer's sorted indices from first on
    Float4* spheres = nullptr;        // sorted spheres from first on
    std::int32_t* flags = nullptr;    // sorted active flags from first on
};

// The solver core's face node list of face f (1-based): up to 16 node numbers, zero-filled.
using FaceNodeSource = void (*)(std::int32_t f, std::int32_t* nodes);

// The balancing of the size groups over the bin counts: bounds (groups + 1 entries, the bins
// each group starts at, then bins) move one bin per pass towards equal group costs, a bin
// costing its polygons times the bins left to its group's end. It stops after bins / groups
// passes, or when the totals alternate between two boundary sets, at the one of lower total.
// cost ends with the costs of the groups (groups entries) as last formed.
void balance_group_bounds(const std::int32_t* count, std::int32_t bins, std::int32_t groups,
                          std::int32_t* bounds, float* cost);

class PolygonModule {
  public:
    static constexpr std::int32_t kLargeModel = 22000;
    static constexpr std::int32_t kBinCount = 1000;
    static constexpr int kStreams = 6;

    // faceNodes: where the face node lists come from (null: the solver core's faces).
    PolygonModule(const PolygonSetupParam& record, std::int32_t debugOptions,
                  std::int32_t modelOption, bool writeReports, std::string reportPath,
                  FaceNodeSource faceNodes = nullptr);
    ~PolygonModule();
    PolygonModule(const PolygonModule&) = delete;
    PolygonModule& operator=(const PolygonModule&) = delete;

    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }

    std::int64_t estimateMemory();
    void allocate();
    bool allocated() const { return allocated_; }
    // Clears and fills the device arrays from the set-up record.
    void upload(double* deviceNodeCoordinates);
    void initialise(double* deviceNodeCoordinates) { upload(deviceNodeCoordinates); }

    // The pre-pass of a cycle: normals, float coordinates and the search margin.
    void runPre(const ContactPreParam& p);
    // Curvature of faces and polygons for the next cycle (host arrays: 2 keys per polygon, a
    // sign per face, an offset per polygon).
    void update(const std::int32_t* surfaceKeys, const std::int32_t* faceSigns,
                const float* penetrationOffsets);
    void update(PolygonUpdateParam p);
    void setActiveList(const std::int32_t* active, const std::int32_t* polygonNodes,
                       const std::int32_t* edgeFlags, const float* faceCoordinates);
    void setPreviousCoordinates(const double* coordinates);

    // The size groups of one consumer (see the file head); keys and indices are the
    // consumer's device arrays of at least the polygon count, kept between calls.
    const std::vector<PolygonGroup>& buildGroups(const std::int32_t* activePolygons,
                                                 const std::int32_t* nodeFlags,
                                                 const double* nodeCoordinates,
                                                 std::uint32_t* indices, std::uint32_t* keys,
                                                 double timeKey, std::int32_t cycle,
                                                 std::int32_t slot, std::int32_t requestedGroups);
    std::array<float, 3> boxSizeSummary() const { return {defaultBox_, minBox_, maxBox_}; }

    PolygonSetupParam setupRecord() const { return record_; }
    std::int32_t polygonCount() const { return polygons_; }
    std::int32_t faceCount() const { return faces_; }
    std::int32_t nodeCount() const { return nodes_; }
    std::int64_t faceNodeTotal() const { return faceNodeTotal_; }
    std::int64_t binCapacity() const { return binCapacity_; }
    std::int32_t minGroups() const { return minGroups_; }
    std::int32_t maxGroups() const { return maxGroups_; }
    std::int32_t groupCount(int slot) const { return groupCount_[slot]; }
    bool allRigid() const { return allRigid_; }
    float thicknessMax() const { return thicknessMax_; }
    GpuStream stream(int k) const { return streams_[k]; }

    float totalTime() const { return setupTimer_.total() + groupTimer_.total(); }
    void printTiming(bool toFile) const;
    void printTimes() const { printTiming(true); }
    void release();

    // Margin schedule (read and written by the contact search).
    float searchMargin = 0.0f;
    bool rebuildPending = true;
    std::int32_t velocityFactor = 1;
    std::int32_t velocityFactorMax = 8;
    float marginVelocity = 0.0f;

    // Device arrays the consumers read.
    struct DeviceArrays {
        Int4* polygons = nullptr;
        std::int32_t* active = nullptr;
        Float2* faceCoordinates = nullptr; // 3 per polygon
        float* thickness = nullptr;
        float* penetrationOffset = nullptr;
        std::int32_t* polygonPart = nullptr;
        std::int32_t* polygonFace = nullptr;
        std::int32_t* polygonFaceType = nullptr;
        std::int32_t* polygonFaceStart = nullptr;
        Float4* normalArea = nullptr;
        float* altitude = nullptr;
        Float2* polygonCurvature = nullptr;
        Float4* sphere = nullptr;
        float* boxSize = nullptr;
        float* referenceSize = nullptr;
        Float4* sortedSphere = nullptr;
        std::int32_t* sortedFlags = nullptr;
        std::int32_t* surfaceKeys = nullptr; // 2 per polygon
        void* scratch[4]{};                  // consumers' 4-byte scratch, per polygon each
        Float4* current = nullptr;           // per node
        Float4* previous = nullptr;
        std::int32_t* faceType = nullptr; // per face
        std::int32_t* faceSign = nullptr;
        Float2* faceCurvature = nullptr;
        std::int32_t* faceStart = nullptr;
        std::int32_t* faceNodes = nullptr; // face-node total
        std::uint32_t* binStart = nullptr; // bin capacity + 2
        std::uint32_t* binEnd = nullptr;
        std::int32_t* binCounts = nullptr; // 1000
        std::int32_t* groupBounds = nullptr;
        float* groupWidths = nullptr;
    };
    const DeviceArrays& arrays() const { return d_; }
    DeviceArrays& arrays() { return d_; }
    double* nodeCoordinates() const { return nodeCoordinates_; }
    CachedAllocator& allocator() { return alloc_; }

    // The first module's face set-up, also used by the contact point set: per face its code
    // (from the face record's word `word`, minus 1), its start and its 0-based nodes, and per
    // polygon its face's code and start; written to the device arrays.
    void uploadFaces(int word);

  private:
    void allocateDevice();
    void buildPolygonRecords(const std::int32_t* nodes, const std::int32_t* edges);
    void prepareBoxes(const std::int32_t* activePolygons, const std::int32_t* nodeFlags,
                      const double* nodeCoordinates, double timeKey, std::int32_t slot);
    void regroup(std::uint32_t* indices, std::uint32_t* keys, std::int32_t slot,
                 std::int32_t requestedGroups);

    PolygonSetupParam record_;
    std::string reportPath_;
    FaceNodeSource faceNodes_;
    std::int32_t nodes_ = 0, faces_ = 0, polygons_ = 0;
    std::int64_t faceNodeTotal_ = 0;
    std::int64_t binCapacity_ = 0;
    std::int32_t minGroups_ = 2, maxGroups_ = 3;
    std::int32_t groupCount_[2] = {2, 2};
    std::int32_t bins_ = kBinCount;
    bool allRigid_ = true;
    float thicknessMax_ = 0.0f;
    bool regroupPending_[2] = {true, true};
    bool previousInitialised_ = false;

    float defaultBox_ = 0.0f, minBox_ = 0.0f, maxBox_ = 0.0f;
    float nodeBox_[6]{};
    double timeKey_ = -1.0e20;

    GpuDeviceInfo device_{};
    bool bound_ = false;
    bool allocated_ = false;
    double* nodeCoordinates_ = nullptr;
    DeviceArrays d_;

    // Host buffers.
    Int4* stagingPolygons_ = nullptr; // page-locked
    std::int32_t* hostBinCounts_ = nullptr;
    std::int32_t* hostBounds_ = nullptr;
    float* hostWidths_ = nullptr;
    float* hostCosts_ = nullptr;
    float* minMax_ = nullptr;
    void* consumerRecord_ = nullptr; // 80 bytes
    Float4* stagingPrevious_ = nullptr;
    std::uint32_t* hostGroupStart_ = nullptr;
    std::uint32_t* hostGroupEnd_ = nullptr;
    std::vector<std::int32_t> boundaryList_;
    std::vector<PolygonGroup> groups_;

    GpuStream streams_[kStreams]{};
    bool streamsCreated_ = false;

    CachedAllocator alloc_;
    CubStorage cub_;
    GpuTimer setupTimer_, groupTimer_;
};

} // namespace tervane::gpu
