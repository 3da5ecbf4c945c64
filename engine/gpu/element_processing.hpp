#pragma once
// One solid family (or one device's share of it) on one device: the device copies of its
// per-element and per-point arrays, the index that assembles its nodal forces without atomics,
// the material blocks through which its stress update is launched, and the timers of its
// phases. The solver object constructs one module per family at hand-over (for the memory
// plan) and one per device and family when it spreads the elements; the module then builds
// its blocks, allocates and is filled.
//
// Arrays the kinematics read by component (the reference inverse, F0, F and the current
// inverse) are component-major on the device (component j of point s at j T + s, T a little
// above S, componentStride()); the others
// are element-major as in the solver core. The bodies read both through point views.
//
// A record without arrays (the hand-over of the family's arrays is not wired yet) gives a
// module that holds only its counts; its memory figure then comes from standin_figures.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "gpu/gpu_module_standins.hpp"
#include "gpu/gpu_records.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

class GpuMaterialRegistry;

// The device buffers and settings an element module works with on its device.
struct NodeBufferRecord {
    double* nodeVector = nullptr; // coordinates, three per node
    double* nodeForces = nullptr;
    std::int32_t* nodeInts = nullptr;
    std::int32_t* nodeIntResults = nullptr;
    GpuTimer* getSetTimer = nullptr;
    std::int32_t debugOptions = 0;
    std::int32_t modelOption = 0;
};

// What the module takes of its family. Array pointers address the module's first element,
// point or history position; node numbers count from 1.
struct ElementRuntimeRecord {
    ElementSetupParam setup{};
    std::uint64_t firstElement = 0; // within the family
    std::uint64_t elementCount = 0;

    const std::int32_t* node = nullptr;        // N per element
    const double* dxi_dy = nullptr;            // 3 n_xi per point, reference inverse
    const double* ini_fmat = nullptr;          // 9 per point, F0
    const std::int32_t* inifmat_flg = nullptr; // 1 per element: F0 applies
    const double* uinv = nullptr;              // 6 per point
    const double* inivol = nullptr;            // 1 per point
    const double* derivativeTable = nullptr;   // P x N x n_xi
    const double* pointCoordinates = nullptr;  // 3 per point (4 for the pentahedra), P points
    const double* pointWeights = nullptr;      // P
    const double* umat = nullptr;              // 6 per point
    const double* stress = nullptr;            // 6 per point
    const double* strain = nullptr;            // 6 per point
    const double* size_sf = nullptr;           // 4 per element (cubic hexahedron)
    const double* esize = nullptr;             // 1 per element
    const double* stiffness = nullptr;         // 6 per element
    const double* history = nullptr;
    const float* damp_data = nullptr;      // 2 per element
    const float* damp_stress = nullptr;    // 6 per point
    const std::int32_t* lc_idat = nullptr; // 10 per curve
    const double* lc_rdat = nullptr;
    const double* lc_val = nullptr;
    const std::int32_t* pid = nullptr; // 1 per element, parts from 1
    // By material type (from 1): history reals per point, then five variable indices (from 1).
    std::array<const std::int32_t*, 6> typeTables{};
    const std::int32_t* part_matid = nullptr;
    const std::int32_t* mat_type = nullptr;
    const double* part_rdata = nullptr; // 1000 per part
    const double* mat_parm = nullptr;   // 200 per material
    const std::int32_t* mat_i2u = nullptr; // material user ids
    const std::int32_t* part_eosid = nullptr;
    const std::int64_t* lochis = nullptr; // first history position per element, from 1
    std::int32_t historyLength = 0;
    std::int32_t gpuStressUpdate = 0;
    std::int32_t nodesPerElement = 0;
    std::int32_t pointsPerElement = 0;
    std::int32_t nodeCount = 0;
    std::int32_t curveCount = 0;
    std::int32_t stiffnessDamping = 0;
    std::int32_t separateFmatBuffer = 0;
    std::int32_t splitNodes = 0; // 1: split nodes average their pressures over the split map

    bool hasArrays() const { return node != nullptr; }
};

// A run of consecutive elements with one material and one set of erosion limits.
struct MaterialBlock {
    std::int32_t materialType = 0;
    std::int32_t materialIndex = 0; // from 0
    std::int32_t firstElement = 0;  // module-local
    std::int32_t elementCount = 0;
    std::int32_t historyOffset = 0;
    std::int32_t historyPerPoint = 0;
    std::int32_t variableIndex[5] = {-1, -1, -1, -1, -1}; // from 0, -1 none; 3 = temperature
    std::int32_t eosId = 0;
    std::int32_t eosOffset = 0;
    double strainLimit = 0, volumetricStrainLimit = 0, plasticStrainLimit = 0, temperatureLimit = 0,
           damageLimit = 0;    // part reals 7, 8, 9, 90, 92
    double incrementLimit = 0; // part real 91
    std::int32_t part = 0;     // from 1
    // The registry's MatProperties of the type ([0] its stiffness codes, which also switch the
    // per-element data on), 40 more with an equation of state.
    std::int32_t properties[8] = {};
    std::int32_t materialId = 0; // the user id, 0 when unknown
    // What keeps the group on the host update: a curve-table entry (from 1) of its block that
    // the type's CUDA unit cannot read (0 none), damage parameters given as fields, whose
    // point values only the host update loads.
    std::int32_t unreadableCurve = 0;
    bool damageFields = false;
};

// Family tags and per-family constants.
const char* solid_family_tag(std::uint32_t family);
std::int32_t derivative_columns(std::uint32_t family); // n_xi
std::int32_t smoothing_slots_per_element(std::uint32_t family);

class ElementProcessingModule {
  public:
    // The set-up module: the whole family (counts only, from standin_figures).
    ElementProcessingModule(std::uint32_t family, std::int32_t shareCount,
                            const ElementSetupParam& record, const NodeBufferRecord& buffers,
                            std::string userMaterialLibrary, std::string reportPath);
    ElementProcessingModule(std::uint32_t family, std::int32_t shareCount,
                            const ElementRuntimeRecord& record, const NodeBufferRecord& buffers,
                            std::string userMaterialLibrary, std::string reportPath);
    ~ElementProcessingModule();
    ElementProcessingModule(const ElementProcessingModule&) = delete;
    ElementProcessingModule& operator=(const ElementProcessingModule&) = delete;

    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }

    void buildMaterialBlocks(const ElementRuntimeRecord& record);
    // Device memory the module would allocate, in MiB (nothing is allocated).
    std::int64_t estimateMemory() const;
    // Host buffers and device arrays on the current device; nothing for E = 0. A count beyond
    // the 32-bit indices of the launches stops the run with a GPU allocation error.
    void allocate();
    // Fills the device arrays from the record and builds the force-assembly index.
    void distributeElements();
    void release();
    bool allocated() const { return allocated_; }

    // The strains-and-rotations phase: point volumes, current inverse, F, the polar split, the
    // strain increments and the strain accumulation, from the device coordinates. codes: the
    // host's per-element fail flags (1 = eroded), uploaded first; elements whose points are
    // rejected get ErosionCode 5 in the device codes. False (nothing done) for a family whose
    // device kinematics are not built. hostRawIncrements: on a host device, the host's array
    // that takes the increments kept for a host stress update (the linear hexahedron's raw
    // ones) in place of the module's own; without it a host device keeps none.
    bool runStrainsRotations(const std::int32_t* hostFail, double* hostRawIncrements = nullptr);
    // The phase as the solver drives it: the fetched marks cleared, the kinematics, then the
    // point volumes to the host and, with the stress update on the host, the increments and
    // the codes.
    bool runStrainsRotations(const DefgradRuntimeParam& d);
    // Internal forces: with the stress update on the host its stress is uploaded first; the
    // stiffness-damping stress enters the forces only; the element forces are added into the
    // device nodal force array. False for a family whose device force body is not built.
    bool runForces(const InternalForcesParam& f);
    // The stress update on the device (with gpuStressUpdate): the erosion criteria of every
    // block, the stress work of the old stress, the blocks' material updates in block order
    // through the registry, the work of the new stress, then the codes, the element data and
    // (when asked) damage and temperatures to the host. The record's arrays address the
    // module's run (the solver moves them to its first element).
    // False (nothing done) when the module cannot run it: no device stress update, an equation
    // of state, a block type without a model, or a plastic-strain, temperature or damage
    // criterion (their checks stay with the host update).
    bool runStressUpdate(const StressParam& s);
    bool stressUpdateRuns() const;
    // Nodal pressure smoothing of the hexahedra and pentahedra, in two passes around the sum
    // of every family's and device's contributions. The first adds the stress traces of the
    // corner points (elements of giving parts) into the device's nodal sums (nodeForces, one
    // per node) and counts (nodeIntResults), node by node through the corner index, which it
    // builds on first use or when reindex is positive. The second turns the summed vectors
    // into nodal pressures and writes each taking element's points their interpolated
    // pressure in the module's history. Both return at once for a module without elements
    // and for the tetrahedra.
    void smoothPressureAccumulate(std::int32_t reindex);
    void smoothPressureApply();
    // Adds the stress work of the last stress update to the parts (1000 reals per part from
    // partReals), element after element as the host update books it.
    void addStressWork(double* partReals) const;
    const double* elementWork() const { return elementWork_; }
    const float* pointEnergies() const { return energy_; }
    const double* history() const { return history_; }
    const double* elementData() const { return elementData_; }

    // Data exchange by quantity code (1 to 17); host arrays are the whole family's.
    void getElementValue(std::int32_t code, std::uint64_t element, double* values);
    void getElementData(std::int32_t code, double* host);
    void getElementDataFloat(std::int32_t code, float* host);
    void setElementData(std::int32_t code, const double* host);
    void setElementDataFloat(std::int32_t code, const float* host);
    bool fetched(std::int32_t code) const {
        return code >= 0 && code < 19 && fetched_[static_cast<std::size_t>(code)] != 0;
    }
    // The current step's increments; with a device stress update they flip between two
    // buffers each phase.
    const double* currentIncrements() const { return deps_[current_]; }

    std::uint64_t elementCount() const { return record_.elementCount; }
    std::uint32_t family() const { return family_; }
    std::int32_t shareCount() const { return shareCount_; }
    const NodeBufferRecord& buffers() const { return buffers_; }
    ElementRuntimeRecord copyRuntimeRecord() const { return record_; }
    const std::vector<MaterialBlock>& blocks() const { return blocks_; }
    bool allRigid() const { return allRigid_; }
    bool hasEos() const { return hasEos_; }
    bool needsElementData() const { return needsElementData_; }
    bool hasInitialF() const { return hasInitialF_; }
    std::int32_t slotsPerPoint() const { return d_; }
    std::uint64_t slotCount() const { return F_; }
    std::uint64_t pointCount() const { return S_; }
    // Component j of point s of a component-major array is at j x componentStride() + s.
    std::uint64_t componentStride() const { return stride_; }

    // Device arrays (for the phase drivers, the data exchange and tests).
    const std::int32_t* erosionCodes() const { return codes_; }
    const std::uint32_t* slotKeys() const { return slotKeys_; }
    const std::uint32_t* slotValues() const { return slotValues_; }
    const std::int32_t* slotPositions() const { return slotPositions_; }
    const std::int32_t* nodeStart() const { return nodeStart_; }
    const std::int32_t* nodeEnd() const { return nodeEnd_; }
    const double* pointVolumes() const { return volume_; }
    const double* inverse() const { return inverse_; } // component-major
    const double* defgrad() const { return fmat_; }    // component-major
    const double* rotation() const { return rmat_; }
    const double* stretch() const { return umat_; }
    const double* inverseStretch() const { return uinvPrev_; }
    const double* strain() const { return strain_; }
    const double* stress() const { return stress_a_; }
    const double* elementSizes() const { return esize_; }

    // The work of the cycle's damping stresses on the strain increments, added to sum.
    void addDampingEnergy(double& sum) const { sum += dampingEnergy_; }
    double dampingEnergy() const { return dampingEnergy_; }
    float totalTime() const { return strains_.total() + stress_.total() + forces_.total(); }
    void printTimes() const;

  private:
    void allocateHostBuffers();
    void sumElementEnergies();
    void uploadTemperature(const double* hostHistory);
    void runCriteria(const MaterialBlock& b, bool thermal);
    void accumulateEnergy(bool after);
    void updateEosEnergy(const StressParam& s, bool before);
    void runMaterialBlock(const StressParam& s, const MaterialBlock& b);
    void downloadBlockResults(const StressParam& s, const MaterialBlock& b);
    void stageTemperatures(const MaterialBlock& b, bool gather);
    void allocateDeviceArrays();
    void checkIndexRange() const;
    void buildKeyIndex();
    void buildSmoothingIndex();
    bool smoothing() const;
    // Brings the device's split map up to the host's; false when the device average cannot
    // read it (no room for it on the device, or chained masters).
    bool splitMapOnDevice();
    double sumDampingWork();

    std::uint32_t family_;
    std::int32_t shareCount_;
    ElementRuntimeRecord record_;
    NodeBufferRecord buffers_;
    std::string userMaterialLibrary_;
    GpuDeviceInfo device_{};
    bool bound_ = false;
    bool allocated_ = false;
    std::int64_t figureMb_ = 0; // a module without arrays

    // Counts.
    std::uint64_t E_ = 0, N_ = 0, P_ = 0, M_ = 0, H_ = 0, C_ = 0, S_ = 0, F_ = 0, K_ = 0;
    std::uint64_t stride_ = 0; // between the components of a component-major array
    std::int32_t nxi_ = 0, d_ = 0;
    std::uint64_t curveReals_ = 0;
    std::int64_t firstHistory_ = 0;

    bool gpuStressUpdate_ = false, energyEnabled_ = false;
    bool allRigid_ = true, hasInitialF_ = true;
    bool stiffnessDamping_ = false, separateFmatBuffer_ = false;
    bool hasEos_ = false, needsElementData_ = false;
    bool groupsChecked_ = false; // the groups passed gpu_material_group_check
    bool eosLoaded_ = false;     // eosData_ holds the host's planes
    bool fmatReordered_ = false;
    std::array<std::int32_t, 19> fetched_{};
    double* hostHistory_ = nullptr; // the family's, kept by the strains phase
    std::int32_t current_ = 0;
    double dampingEnergy_ = 0.0;
    bool smoothIndexBuilt_ = false;
    std::vector<double> smoothNodal_;      // (pressure, count) per node, the apply pass's own
    std::vector<double> smoothSums_;       // the node sums and counts fetched for it
    std::vector<std::int32_t> smoothCounts_;
    std::vector<double> dampWorkHost_; // dampWork_ fetched from a CUDA device
    std::vector<std::int32_t> smoothGive_; // per part from 1: its elements give their traces
    // The node splitting map as the nodal average reads it: per node its master (from 1, 0 when
    // it answers for itself), and per node the nodes it is master of, ascending, in
    // splitNodesHost_ from splitStartHost_[n] to splitStartHost_[n + 1] (from 0). Rebuilt when
    // the map changes; splitChained_ when some master has a master itself.
    std::vector<std::int32_t> splitMasterHost_;
    std::vector<std::uint32_t> splitStartHost_, splitNodesHost_;
    bool splitMapLoaded_ = false, splitChained_ = false;
    std::vector<MaterialBlock> blocks_;
    std::unique_ptr<GpuMaterialRegistry> registry_;
    std::vector<std::int32_t> rigidHost_;
    std::vector<std::int32_t> typeHost_; // material type per element (host)
    std::vector<std::int32_t> eosAfterHost_; // per element: its model's pass has an EOS (host)
    // Part per element, kept from the hand-over: the record's host arrays may move later.
    std::vector<std::int32_t> partHost_;

    GpuTimer strains_, stress_, forces_;
    CachedAllocator cache_;

    // Host buffers.
    double* transposeInverse_ = nullptr; // 3 n_xi S
    double* transposeF_ = nullptr;       // 9 S
    float* elementValues_ = nullptr;     // P
    double* temperatureStage_ = nullptr; // S
    double* pointCoordinates_ = nullptr; // 4 P
    double* pointWeights_ = nullptr;     // P

    // Device arrays.
    std::int32_t* connectivity_ = nullptr;
    std::int32_t* codes_ = nullptr;
    std::int32_t* rigid_ = nullptr;
    std::int32_t* inifmatFlag_ = nullptr;
    std::int32_t* types_ = nullptr;
    double* esize_ = nullptr;
    double* sizeFactors_ = nullptr;
    double* derivatives_ = nullptr;
    double* refInverse_ = nullptr;
    double* inverse_ = nullptr;
    double* fmat0_ = nullptr;
    double* fmat_ = nullptr;
    double* rmat_ = nullptr;
    double* umat_ = nullptr;
    double* umatNew_ = nullptr;
    double* uinvNew_ = nullptr;
    double* uinvPrev_ = nullptr;
    double* deps_[2] = {nullptr, nullptr};
    double* strain_ = nullptr;
    double* rawDeps_ = nullptr;
    double* stress_a_ = nullptr;
    // The host's stresses of the last force phase when a host device read them in place of
    // stress_a_ (null: stress_a_ holds the module's stresses).
    const double* stressOnHost_ = nullptr;
    double* volume_ = nullptr;
    double* inivol_ = nullptr;
    float* energy_ = nullptr;
    float* elementEnergy_ = nullptr;
    double* work_ = nullptr;
    double* fmatElement_ = nullptr; // own buffer with separateFmatBuffer
    std::uint32_t* slotKeys_ = nullptr;
    std::uint32_t* slotValues_ = nullptr;
    std::int32_t* slotPositions_ = nullptr;
    std::int32_t* nodeStart_ = nullptr;
    std::int32_t* nodeEnd_ = nullptr;
    double* slotForces_ = nullptr;
    std::uint32_t* smoothKeys_ = nullptr;
    std::uint32_t* smoothValues_ = nullptr;
    std::uint32_t* smoothPositions_ = nullptr;
    std::uint32_t* smoothStart_ = nullptr;
    std::uint32_t* smoothEnd_ = nullptr;
    float* cornerPressures_ = nullptr;
    std::int32_t* smoothPart_ = nullptr;       // part per element
    std::int32_t* smoothGiveDevice_ = nullptr; // smoothGive_ on the device
    double* smoothNodalDevice_ = nullptr;      // smoothNodal_ on the device
    std::int32_t* splitMaster_ = nullptr;      // splitMasterHost_ on the device
    std::uint32_t* splitStart_ = nullptr;      // splitStartHost_ on the device
    std::uint32_t* splitNodes_ = nullptr;      // splitNodesHost_ on the device
    float* dampData_ = nullptr;
    float* dampStress_ = nullptr;
    float* dampEnergy_ = nullptr;
    double* dampWork_ = nullptr; // per point, the damping work of the cycle
    double* eosData_ = nullptr;  // pressure of point i at i, its energy at stride_ + i
    std::int32_t* eosAfter_ = nullptr; // eosAfterHost_ on the device
    double* elementData_ = nullptr;
    std::int32_t* pointFlags_ = nullptr;
    std::int32_t* elementFlags_ = nullptr;
    std::int32_t* codesBeforeDevice_ = nullptr; // element codes before the material updates
    float* plasticStrain_ = nullptr;
    float* damage_ = nullptr;
    float* smoothedPressure_ = nullptr;
    double* temperature_ = nullptr;
    double* elementWork_ = nullptr; // stress work per element of the last stress update
    double* history_ = nullptr;
    std::int32_t* curveRecords_ = nullptr;
    double* curveData_ = nullptr;
};

} // namespace tervane::gpu
