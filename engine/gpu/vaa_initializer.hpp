#pragma once
// VaaInitializer: the device assessment's model from one *VAA command and the solver core's
// model, in 32-bit arrays: the frame angles, the cell and shooting grids, the binned elements,
// the material table, the edge faces with their cell lists, the part roles, the vital-volume
// membership and the fragment number of every element user ID. Every value is checked before
// it is stored; the first that does not fit stops the build with an exception whose text begins
// "VAA initializer: " (std::overflow_error for the size and range limits, std::invalid_argument
// for everything else). A build that throws leaves nothing behind.
//
// The inputs (and the VaaInitInputs record itself) are held by reference and never freed: they
// must outlive the builder. Reals are stored as 4-byte reals, counts
// and indices as signed 32-bit integers, so that the kernels index with 32 bits. Cell (ix, iy,
// iz), from 0, is ix + nx (iy + ny iz). Main thread only.

#include "core/gpu_errors.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tervane::gpu {

// The fields of the set-up record that the builder reads.
struct VaaInitParam {
    const std::int32_t* countsRecord = nullptr; // 24 words laid out as VaaGridCounts, or none
    const std::int32_t* faceExterior = nullptr; // one flag per face
    const std::int32_t* solidCounts = nullptr;  // 9: element counts of ElementType 1..9
    std::int32_t shellCount = 0;                // ElementType 100 (shells as read)
    std::int32_t nodeCount = 0;
    std::int32_t faceCount = 0;
    std::int32_t curveCount = 0;
    std::int32_t materialCount = 0;
    std::int32_t vitalVolumeCount = 0;
    std::int32_t partSlots = 0; // parts + 1
    std::int32_t maskingFlag = 0;
    std::int32_t spallFlag = 0;
    const float* sensitivities = nullptr; // per vital volume; cleared once taken over
};

// The model arrays the builder reads. Command fields are numbered from 1: integer j at
// commandIntegers[j - 1]. Absent arrays are null.
struct VaaInitInputs {
    const std::int32_t* commandIntegers = nullptr;
    const double* commandReals = nullptr;
    const double* nodeCoordinates = nullptr;       // 3 per node
    const double* materialParameters = nullptr;    // 200 per material, the density first
    const std::int32_t* tableRecords = nullptr;    // 100 per table: columns, rows, first value
    const double* tableValues = nullptr;           // row after row
    const std::int32_t* faceNodes = nullptr;       // 6 per face: 4 corners, kind, spare
    const std::int32_t* faceOwnerOffset = nullptr; // per face, 1-based pair position
    const std::int32_t* faceOwners = nullptr;      // (element index, ElementType) pairs
    const double* faceNormals = nullptr;           // 3 per face
    const double* faceCenters = nullptr;           // 3 per face
    const double* faceSizes = nullptr;
    const double* faceAreas = nullptr;             // needed with spall only
    const std::int32_t* splitNodeMaster = nullptr; // per node, or none
    const std::int32_t* legacySpallCount = nullptr;
    const std::int32_t* givenFragments = nullptr; // per element user ID, or none
    std::int32_t legacyFragmentCount = 0;
    const std::int32_t* legacyFragmentSizes = nullptr;
    const std::int32_t* legacyFragmentElements = nullptr;
};

inline constexpr int kVaaGridCountWords = 24;
inline constexpr int kVaaGridGeometryWords = 29;
inline constexpr int kVaaMaterialEntries = 10;

struct VaaGridCounts {
    std::array<std::int32_t, kVaaGridCountWords> w{};
};
struct VaaGridGeometry {
    std::array<float, kVaaGridGeometryWords> w{};
};

// nx ny nz in 64 bits; "array size overflow" when the product overflows, "32-bit buffer limit
// exceeded" when it reaches 2147483647 (both std::overflow_error).
std::int64_t vaaCellTotal(const std::int32_t* n);

class VaaInitializer {
  public:
    // Builds at once when the inputs carry the command's integer or real fields, with timer
    // accumulator 0 running around the build; else stays unbuilt.
    VaaInitializer(const VaaInitParam& param, GpuTimer& timer, const VaaInitInputs& inputs);

    // The build from the inputs as they stand now; nothing when built already.
    void build();

    bool isBuilt() const { return built_; }
    const VaaGridCounts* gridCounts() const { return built_ ? &counts_ : nullptr; }
    const VaaGridGeometry* gridGeometry() const { return built_ ? &geometry_ : nullptr; }

    std::span<const std::int32_t> elementIndex() const { return view(elementIndex_); }
    std::span<const std::int32_t> elementType() const { return view(elementType_); }
    std::span<const std::int32_t> elementCorners() const { return view(elementCorners_); }
    std::span<const float> elementCapacity() const { return view(elementCapacity_); }
    std::span<const std::int32_t> cellElementStart() const { return view(cellElementStart_); }
    std::span<const std::int32_t> cellElements() const { return view(cellElements_); }
    std::span<const float> frameAngles() const { return view(frameAngles_); }
    std::span<const float> materialTable() const { return view(materialTable_); }
    std::span<const std::int32_t> fragmentOfElement() const { return view(fragmentOfElement_); }
    std::span<const std::int32_t> armourPart() const { return view(armourPart_); }
    std::span<const std::int32_t> maskingPart() const { return view(maskingPart_); }
    std::span<const std::int32_t> vitalVolumePart() const { return view(vitalVolumePart_); }
    std::span<const float> vitalVolumeSensitivity() const { return view(sensitivity_); }
    std::span<const std::int32_t> cellFaceStart() const { return view(cellFaceStart_); }
    std::span<const std::int32_t> cellFaces() const { return view(cellFaces_); }
    std::span<const std::int32_t> faceMaterial() const { return view(faceMaterial_); }
    std::span<const float> faceEdge() const { return view(faceEdge_); }

    std::int32_t cellFaceCount() const;
    bool facePropertiesGiven() const;

  private:
    template <class T> std::span<const T> view(const std::vector<T>& v) const {
        return built_ ? std::span<const T>(v) : std::span<const T>();
    }

    void clearAll();
    void checkInputs();
    void markParts();
    void buildGrid();
    void buildFrameAngles();
    void binElements();
    void buildMaterials();
    void assignFragments();
    void binFaces();
    void estimateThickness(const std::vector<std::int32_t>& candidate,
                           const std::vector<std::int32_t>& facePart, double h);

    // Lookups, cached for the build.
    const std::vector<std::int32_t>& partsOfEntity(std::int32_t type, std::int32_t id);
    std::int32_t materialIndex(std::int32_t id);
    std::int32_t curveIndex(std::int32_t id);
    std::int32_t tableIndex(std::int32_t id);
    struct TableView {
        const double* first = nullptr;
        std::int32_t rows = 0, columns = 0;
        double at(std::int32_t r, std::int32_t k) const {
            return first[std::int64_t{r} * columns + k];
        }
    };
    TableView tableData(std::int32_t t, std::int32_t leastColumns) const;

    std::int32_t ci(std::int32_t j) const { return in_.commandIntegers[j - 1]; }
    double cr(std::int32_t j) const { return in_.commandReals[j - 1]; }
    const double* node(std::int32_t k) const {
        return in_.nodeCoordinates + 3 * std::int64_t{k - 1};
    }
    void faceOwner(std::int32_t f, std::int32_t& e, std::int32_t& t) const;
    std::int32_t elementCount(std::int32_t t) const;
    void cellEdges(double* d) const;

    VaaInitParam param_;
    GpuTimer& timer_;
    const VaaInitInputs& in_;
    bool built_ = false;

    VaaGridCounts counts_;
    VaaGridGeometry geometry_;
    std::vector<std::int32_t> elementIndex_, elementType_, elementCorners_;
    std::vector<float> elementCapacity_;
    std::vector<std::int32_t> cellElementStart_, cellElements_;
    std::vector<float> frameAngles_, materialTable_;
    std::vector<std::int32_t> fragmentOfElement_, armourPart_, maskingPart_, vitalVolumePart_;
    std::vector<float> sensitivity_;
    std::vector<std::int32_t> cellFaceStart_, cellFaces_, faceMaterial_;
    std::vector<float> faceEdge_;

    // Scratch of the build.
    std::vector<std::int32_t> partRole_, maskingNode_, domainNode_;
    std::vector<double> nodeThickness_; // 4 per node: direction and thickness
    std::int64_t partListLength_ = 0;
    double edgeWidthMax_ = 0.0;

    std::unordered_map<std::int32_t, std::vector<std::int32_t>> partSetCache_;
    std::unordered_map<std::int32_t, std::int32_t> materialCache_, curveCache_, tableCache_;
    std::vector<std::int32_t> singlePart_;
};

} // namespace tervane::gpu
