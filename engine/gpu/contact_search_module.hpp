#pragma once
// The contact search on its device: which polygons of the contact surfaces each contact point
// touches or penetrates. A broad phase, run only while the polygon module has a rebuild
// pending, hashes every size group's polygons into a grid and gives each point its candidate
// polygons within the search margin; a fine phase, run at every search, projects each point on
// the curved faces of its candidates and keeps up to four pairs per point. The host computes the
// forces from the pairs.
//
// The velocity factor of the polygon module's margin is adapted here to how full the candidate
// lists get, and a broad phase whose lists overflow is repeated with a smaller margin.
//
// On host devices the launches run when issued; results in the host destinations are valid
// after wait().

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "gpu/contact_point_set.hpp"
#include "gpu/contact_search_bodies.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/polygon_module.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tervane::gpu {

class ContactModule {
  public:
    static constexpr int kStreams = 6;
    // Above this many points the downloaded slots follow the largest pair count.
    static constexpr std::uint64_t kLargePointCount = 59999;

    ContactModule(const ContactSetupParam& record, std::int32_t debugOptions,
                  std::int32_t modelOption, bool writeReports, std::string reportPath);
    ~ContactModule();
    ContactModule(const ContactModule&) = delete;
    ContactModule& operator=(const ContactModule&) = delete;

    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }

    std::int64_t estimateMemory();
    void allocate();
    bool allocated() const { return allocated_; }
    // Binds the polygon module and the device nodal coordinates; clears the search arrays.
    void initialise(PolygonModule& polygons, double* deviceNodeCoordinates);
    PolygonModule* polygons() const { return polygons_; }

    // The pre-pass of a cycle: the point positions, and the downloads of polygon normals,
    // altitudes and point coordinates (deferred into the search while a rebuild is due).
    void runPre(const ContactPreParam& p);
    // Zeroes 3 x nodes of force and points x slots of the slot distances of the last search
    // before the latest runPre. It runs on a worker while the next search goes on, so it reads
    // only what runPre fixed.
    void clearHostResults(float* force, float* slotDistances) const;
    void runSearch(ContactSearchParam p);
    void wait();

    float totalTime() const;
    void printTiming() const;
    void printTimes() const { printTiming(); }
    void release();

    // One broad phase: the candidate lists of every point; returns the largest count.
    std::uint64_t broadSearch(const ContactSearchParam& p);
    // The grid of one group (box: min x, max x, min y, max y, min z, max z).
    ContactGridParams buildGrid(const float* box, float padding, float boxWidth, float timeStep,
                                float time, std::int32_t polygonCount, std::int32_t group);

    // The velocity factor of a retry after a full list (0: no retry).
    static std::int32_t retryFactor(std::int32_t factor);
    // The velocity factor after a broad phase whose largest count is broadMax; rebuild is set
    // when the next search must rebuild.
    static std::int32_t adaptFactor(std::int32_t factor, std::int32_t factorMax,
                                    std::uint64_t broadMax, std::int32_t capacity, bool& rebuild);

    std::int32_t capacity() const { return capacity_; }
    std::int32_t cellLimit() const { return cellLimit_; }
    std::uint64_t pointCount() const { return points_; }
    std::uint64_t slotsDownloaded() const { return slots_; }
    std::uint64_t broadMax() const { return broadMax_; }
    std::int32_t lastRetries() const { return retries_; }
    std::int32_t broadSearches() const { return broadSearches_; }
    std::int32_t fineSearches() const { return fineSearches_; }
    const ContactPointSet& pointSet() const { return *pointSet_; }

    struct DeviceArrays {
        std::uint32_t* broadCount = nullptr;
        std::uint32_t* pairCount = nullptr;
        std::uint32_t* candidateList = nullptr;
        std::int32_t* pairList = nullptr;
        Float4* pairData = nullptr;
        std::uint32_t* groupKey = nullptr;
        std::uint32_t* groupPolygon = nullptr;
        contact::TriangleFrame* frames = nullptr; // per polygon, formed once per search
    };
    const DeviceArrays& arrays() const { return d_; }

  private:
    struct PendingCopy {
        std::uint64_t count = 0;
        std::int32_t size = 0;
        const void* source = nullptr;
        void* destination = nullptr;
    };

    void allocateDevice();
    void searchGroup(const PolygonGroup& g, const ContactSearchParam& p);
    void issuePending(bool lastOnly, GpuStream stream);
    void searchBlock(std::ostringstream& out, double time, double timeStep) const;
    void appendInfo(const std::string& text) const;

    ContactSetupParam record_;
    std::int32_t debugOptions_ = 0;
    bool debugFiles_ = false;
    std::string reportPath_, collisionsPath_, infoPath_;
    GpuDeviceInfo device_{};
    bool bound_ = false;
    bool allocated_ = false;
    PolygonModule* polygons_ = nullptr;
    double* nodeCoordinates_ = nullptr;
    std::unique_ptr<ContactPointSet> pointSet_;
    GpuTimer setupTimer_, sortTimer_, broadTimer_, fineTimer_, asciiTimer_;

    std::int32_t polygonCount_ = 0, cellLimit_ = 0, nodeCount_ = 0;
    std::uint64_t points_ = 0;
    std::uint64_t slots_ = 0;
    std::uint64_t clearSlots_ = 0; // slots_ as runPre found it: what clearHostResults zeroes
    std::uint64_t broadMax_ = 0;
    std::int32_t capacity_ = 0;
    float overshoot_ = 0.0f;
    std::uint64_t largestSlots_ = 0, largestBroad_ = 0;
    std::int32_t broadSearches_ = 0, fineSearches_ = 0;
    std::int32_t retries_ = 0;
    std::int32_t downloadState_ = 0;
    bool firstSearch_ = true;

    ContactGridParams* grid_ = nullptr; // pinned
    std::vector<PendingCopy> pending_;
    std::vector<std::int32_t> nodeFlags_; // contact nodes: the vertices of the polygons
    DeviceArrays d_;
    GpuStream streams_[kStreams]{};
    bool streamsCreated_ = false;
    std::ostringstream text_;
    CachedAllocator alloc_;
    CubStorage cub_;
};

} // namespace tervane::gpu
