#pragma once
// What the result writers read of the model: small records of counts and switches with
// pointers that borrow the solver core's arrays for one call of the output manager. The
// writers never free or keep these pointers. Element k (from 1) of a per-entity array sits at
// position k - 1; m values per entity lie together, entity after entity.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {
struct MaterialTypeTable;
}

namespace trv_output {

// Element type code of the result database; shells are 91 and 92 in format version 5.
enum class ElementType : std::int32_t {
    LinearTetrahedron = 1,
    LinearHexahedron = 2,
    LinearPentahedron = 3,
    QuadraticTetrahedron = 4,
    QuadraticHexahedron = 5,
    CubicTetrahedron = 6,
    CubicHexahedron = 7,
    CubicPentahedron = 8,
    QuadraticPentahedron = 9,
    TriangularShell = 91,
    QuadrilateralShell = 92,
    CombinedShell = 100, // other format versions only; never written here
};

// The solver core's element type code for a database code; 0 for any other code.
std::int32_t solverElementType(ElementType code);

// Nodes per element of a database code; 0 for any other code.
std::int32_t nodesPerElement(ElementType code);

struct NodeView {
    std::int32_t nodeCount = 0;
    std::int32_t thicknessSwitch = 0; // forming thickness fields written when nonzero
    std::int32_t frictionSwitch = 0;  // friction energy written when nonzero
    std::int32_t nodeSplit = 0;       // nonzero: connectivity through splitMap, with every state
    const double* accelerations = nullptr;      // 3 per node
    const double* velocities = nullptr;         // 3 per node
    const double* coordinates = nullptr;        // 3 per node, current
    const double* initialCoordinates = nullptr; // 3 per node
    const double* masses = nullptr;
    const float* contactPenetration = nullptr;
    const float* thicknessReduction = nullptr; // 2n values past the start of ip_forming_thick
    const float* thickness = nullptr;
    const float* impulseIntensity = nullptr;
    const float* frictionEnergy = nullptr;
    const float* addedMass = nullptr;        // percent
    const std::int32_t* freeNodes = nullptr; // 1 for a free node
    const std::int32_t* splitMap = nullptr;  // per node the node it was split from, 0 for none
    const double* contactForces = nullptr;   // 3 per node
};

// One element family. Per-point arrays: element, point, component.
struct ElementView {
    std::int32_t elementCount = 0; // 0: the family is skipped
    std::int32_t partCount = 0;
    std::int32_t nodesPerElement = 0;
    std::int32_t cornerNodes = 0;
    std::int32_t integrationPoints = 0;
    const double* history = nullptr;
    const std::int64_t* historyStarts = nullptr; // 1-based position of each element's first value
    const std::int32_t* connectivity = nullptr;  // nodesPerElement internal node indices each
    const std::int32_t* partIndex = nullptr;     // internal part index (from 1)
    const std::int32_t* erosionFlags = nullptr;  // nonzero: eroded
    const double* orientation = nullptr;         // rotation matrix per element
    const double* strain = nullptr;              // 6 per point
    const double* strainIncrement = nullptr;     // 6 per point
    const double* stress = nullptr;              // 6 per point
    const double* volume = nullptr;              // per point
    const double* thickness = nullptr;           // shells only
};

// Database code, nodes per element, corner nodes and integration points of one family view.
struct FamilyConstants {
    ElementType code;
    std::int32_t nodes;
    std::int32_t corners;
    std::int32_t points;
};
const FamilyConstants& familyConstants(ElementType code);

inline constexpr int kUserOutputSlots = 500;
inline constexpr int kUserOutputNameWidth = 40;

struct MaterialView {
    const std::int32_t* materialTypes = nullptr;            // per material (from 1)
    const tervane::MaterialTypeTable* typeTables = nullptr; // history counts per material type
    const std::int32_t* partMaterials = nullptr;
    const double* materialParameters = nullptr;       // 200 per material
    const std::int32_t* userOutputSwitches = nullptr; // 500 entries
    const char* userOutputNames = nullptr;            // 500 blank-padded fields of 40 characters
};

struct PdomainView {
    std::int32_t particleCount = 0;
    std::int32_t subdomainCount = 0;
    std::int32_t impulseSwitch = 0; // nonzero: the nodal impulse-intensity field is written
    const std::int32_t* subdomains = nullptr; // 10 per sub-domain
    const std::int32_t* removed = nullptr;
    const std::int32_t* particleElements = nullptr;
    const std::int32_t* sphCommands = nullptr; // 100 per SPH sub-domain command
    std::int32_t coordinateStride = 4;         // values per particle of coordinates
    std::int32_t initialStride = 4;            // values per particle of initialCoordinates
    const float* initialCoordinates = nullptr; // initialStride per particle
    const float* coordinates = nullptr;        // coordinateStride per particle: x, y, z, ...
    const float* velocities = nullptr;         // 4 per particle
    const float* sphMaterials = nullptr;
    const float* surfacePressure = nullptr;
    const float* surfaceDetection = nullptr; // 4 per particle
    const float* temperature = nullptr;
    const float* sphHistory = nullptr;
    const float* sphStress = nullptr;
    const float* burnFraction = nullptr;
};

struct CfdView {
    std::int32_t domainCount = 0;
    std::int32_t outputWord = 0;                  // results written only when 0
    const std::int32_t* gridDimensions = nullptr; // cells in x, y, z
    const float* gridBlockA = nullptr;
    const float* gridBlockB = nullptr;
    const float* pressure = nullptr;
    const float* velocity = nullptr;
    const float* material = nullptr;
    const float* gasDensity = nullptr;
    const float* temperature = nullptr;
    const float* properties = nullptr;
};

struct SpringView {
    std::int32_t count = 0;
    const std::int32_t* userIds = nullptr;
    const std::int32_t* slaveNodes = nullptr;
    const std::int32_t* masterNodes = nullptr;
    const std::int32_t* failed = nullptr;
};

struct SprView {
    std::int32_t count = 0;
    const std::int32_t* idata = nullptr; // 50 per connector
    const double* rdata = nullptr;       // 60 per connector
};

struct RebarView {
    std::int32_t count = 0;
    const std::int32_t* itruss = nullptr;
    const double* rtruss = nullptr;
};

struct GlueView {
    std::int32_t count = 0;
    const std::int32_t* lines = nullptr; // 100 per glue line
    const double* points = nullptr;      // 20 per glue point
};

struct SpotWeldView {
    std::int32_t count = 0;
    const std::int32_t* lists = nullptr; // 100 per list
    const std::int32_t* welds = nullptr; // 20 per weld
    const double* listReals = nullptr;   // 100 per list
    const double* weldReals = nullptr;   // 20 per weld
};

inline constexpr int kFaceValueBlocks = 13;

struct FaceView {
    std::int32_t count = 0;
    const std::int32_t* exterior = nullptr;
    const std::int32_t* faceNodes = nullptr;
    const std::int32_t* elementIds = nullptr;
    const std::int32_t* partIds = nullptr;
    const float* values = nullptr;               // 13 blocks of one value per face
    const char* valueNames = nullptr;            // 13 fields of 40 characters
    const std::int32_t* valueSwitches = nullptr; // 13
};

struct RefinementView {
    std::int32_t count = 0;
    const std::int32_t* interfaces = nullptr;
};

struct VaaView {
    std::int32_t runFlag = 0;
    std::int32_t vitalVolumeCount = 0;
    const std::int32_t* settings = nullptr;
    const float* realSettings = nullptr;
    const float* frameAngles = nullptr;     // 2 per frame
    const float* frameOrigins = nullptr;    // 3 per frame
    const float* frameDirections = nullptr; // 6 per frame
    const float* damage = nullptr;
    const float* fragmentDamage = nullptr;
    const std::int32_t* layerPointers = nullptr;
    const std::int32_t* layerMaterials = nullptr;
    const std::int32_t* layerParts = nullptr;
    const float* layerThicknesses = nullptr;
    const float* layerAngles = nullptr;
    const float* layerLineOfFire = nullptr;
    const float* hitPoints = nullptr;           // 3 per cell
    const std::int32_t* vitalVolumes = nullptr; // 3 per vital volume
};

// Failing merge ties: 10 integers each; word 1 (from 1) the node, word 3 the status.
struct MergeFailureView {
    std::int32_t count = 0;
    const std::int32_t* ties = nullptr;
};

struct MaterialDirectionView {
    std::int32_t count = 0;
    const std::int32_t* directionCounts = nullptr;
    const std::int32_t* elementOffsets = nullptr;
    const std::int32_t* directionOffsets = nullptr;
    const std::int32_t* elementIds = nullptr;
    const double* directions = nullptr; // 3 per direction
    const std::int32_t* materialIds = nullptr;
};

// Meta entries: key and value i are NUL-terminated texts at offset 100 i of their blocks.
inline constexpr int kMetaFieldWidth = 100;
struct MetaEntries {
    std::int32_t count = 0;
    const char* keys = nullptr;
    const char* values = nullptr;
};

// The value range of one quantity over one owner and layer.
struct MinMax {
    std::string name;
    float minimum = 0.0f;
    float maximum = 0.0f;
    std::int32_t category = 0;  // 1 element and face, 8 rebar, 16 rivets, 32 particles, 64 CFD
    std::int32_t attribute = 0; // attribute index of the attribute table
    std::int32_t quantity = 0;  // unit-selecting quantity code
    std::int32_t location = 0;  // 2 element and face, 5 rebar, 6 rivets, 7 particles, 8 CFD
    std::int32_t owner = 0;
    std::int32_t layer = 1;
};

// Slot F holds the records of owner F + 1.
using RangeTable = std::vector<std::vector<MinMax>>;

} // namespace trv_output
