#pragma once
// The contact points of the contact search on its device: points fixed on the contact faces
// by their local coordinates, a run of them per polygon, whose positions are interpolated
// every cycle from the face's nodes with the face's shape functions. The points are grouped by
// face code, so that each launch runs one face kind.

#include "core/gpu_scratch.hpp"
#include "gpu/contact_setup_bodies.hpp"
#include "gpu/gpu_records.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

class PolygonModule;

// What the point set reads of the contact search's set-up record (host arrays of the solver
// core).
struct ContactPointRecord {
    std::int32_t pointCount = 0;
    std::int32_t polygonCount = 0;
    std::int32_t faceCount = 0;
    const std::int32_t* polygonFace = nullptr; // 1-based face of each polygon
    const std::int32_t* faceTable = nullptr;   // six words per face
    const std::int32_t* pointIndex = nullptr;  // 1-based, polygon count + 1 entries
    const double* localCoordinates = nullptr;  // three per point: xi, eta, unused
    const float* thickness = nullptr;          // per point
};

// The points of one face code present, in ascending code order.
struct ContactPointGroup {
    std::int32_t faceCode = 0;     // 1..6: the model's face kind
    std::int32_t firstPolygon = 0; // in the code-sorted polygon order
    std::int32_t firstPoint = 0;   // in the grouped point arrays
    std::int32_t polygonCount = 0;
    std::int32_t pointCount = 0;
};

class ContactPointSet {
  public:
    ContactPointSet(const ContactPointRecord& record, std::int32_t debugOptions,
                    std::int32_t modelOption, bool writeReports, std::string reportPath);
    ~ContactPointSet();
    ContactPointSet(const ContactPointSet&) = delete;
    ContactPointSet& operator=(const ContactPointSet&) = delete;

    std::int64_t estimateMemory();
    void allocate();
    // After the polygon module's upload: clears the outputs, uploads the thicknesses and
    // groups the points by face code (the polygon module's face codes are set from FaceKind).
    void bind(PolygonModule& polygons, double* deviceNodeCoordinates);
    // Positions of every point for the cycle; the first run also hands the 8-byte positions to
    // the host (the second per-point array of the record).
    void run(const ContactPreParam& p, platform::GpuStream stream);
    void release();

    const std::vector<ContactPointGroup>& groups() const { return groups_; }
    struct DeviceArrays {
        std::int32_t* groupedPoints = nullptr;
        std::int32_t* groupedFaceStarts = nullptr;
        std::int32_t* pointPolygon = nullptr;
        Float2* local = nullptr;
        float* thickness = nullptr;
        Float4* current = nullptr;
        Float4* previous = nullptr;
        double* positions = nullptr; // three per point
    };
    const DeviceArrays& arrays() const { return d_; }

  private:
    void allocateDevice();

    ContactPointRecord record_;
    std::string reportPath_;
    DeviceArrays d_;
    PolygonModule* polygons_ = nullptr;
    double* nodeCoordinates_ = nullptr;
    std::vector<ContactPointGroup> groups_;
    bool allocated_ = false;
    bool firstRun_ = true;
    CachedAllocator alloc_;
    CubStorage cub_;
};

} // namespace tervane::gpu
