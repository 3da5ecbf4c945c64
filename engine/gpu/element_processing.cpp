/*
 * Sizes, fills and frees the host and device arrays of one solid element family, and launches its
 * kinematics phase once per cycle. The constructor works out the counts, buildMaterialBlocks scans
 * the elements and sets the flags that decide which optional arrays exist, allocate takes the
 * memory, and distributeElements copies the record in and builds the force-assembly index; they
 * have to run in that order. runStrainsRotations then only hands the array pointers to the
 * launcher. A module whose record has no arrays takes a different path: it holds one plain block
 * of memory of a tabulated size and its fill and phases return at once.
 */
#include "gpu/element_processing.hpp"

#include "gpu/gpu_material_registry.hpp"

#include "core/gpu_api.hpp"
#include "elements/solid_support.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/element_kinematics.hpp"
#include "gpu/force_key_index.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"
#include "model/element_connectivity.hpp"
#include "model/model_counts.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace tervane::gpu {

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kIndexLimit = static_cast<std::uint64_t>(INT32_MAX);

template <class T> T* alloc(std::uint64_t count) {
    return static_cast<T*>(device_alloc(count, sizeof(T), __FILE__, __LINE__));
}
// A missing host table, an array that was not allocated or a zero count is skipped without an
// error, so callers pass optional record arrays untested. The device array then keeps whatever it
// held.
template <class T> void put(const void* host, T* dev, std::uint64_t count) {
    if (host && dev && count > 0)
        copy_host_to_device(count, sizeof(T), host, dev, __FILE__, __LINE__);
}
// The count is in elements, not bytes; null arrays and empty counts are skipped as in put.
template <class T> void zero(T* dev, std::uint64_t count) {
    if (dev && count > 0) device_memset(0, count, sizeof(T), dev, __FILE__, __LINE__);
}
// Takes the pointer by reference and clears it, so arrays that were never allocated, or were freed
// before, cost nothing. That lets release list every optional array without repeating the
// conditions of its allocation.
template <class T> void free_array(T*& p) {
    if (p) device_free(p, __FILE__, __LINE__);
    p = nullptr;
}
// For memory from host_alloc only; page-locked buffers from pinned_alloc have to go through
// free_pinned.
template <class T> void free_host(T*& p) {
    if (p) host_free(p, __FILE__, __LINE__);
    p = nullptr;
}
template <class T> void free_pinned(T*& p) {
    if (p) pinned_free(p, __FILE__, __LINE__);
    p = nullptr;
}
// A comparison involving a value that is not a number counts as different.
bool same(double a, double b) {
    // Used to group elements by their part's limits: a part with a limit that is not a number
    // never matches its neighbour, so each of its elements opens a block of its own.
    return a == b;
}

} // namespace

const char* solid_family_tag(std::uint32_t family) {
    static const char* const tags[10] = {"",     "ltet", "lhex", "qtet", "qhex",
                                         "ctet", "chex", "lpri", "qpri", "cpri"};
    // The bound keeps a family number above 9 from reading past the table.
    return family < 10 ? tags[family] : "";
}

// The count of derivative directions sizes the derivative table and the inverses, which have 3
// times this many components: 12 for the families listed, 9 for the rest. Family 7 takes the
// default, unlike the other two pentahedra, 8 and 9.
std::int32_t derivative_columns(std::uint32_t family) {
    switch (family) {
    case 1:
    case 3:
    case 5:
    case 8:
    case 9:
        return 4;
    default:
        return 3;
    }
}

// Multiplied by the element count this gives K_, the length of the smoothing arrays. The
// tetrahedra get 8 as well: 100 elements of family 1 take 800 slots, 100 of family 7 take 600.
std::int32_t smoothing_slots_per_element(std::uint32_t family) {
    return family >= 7 && family <= 9 ? 6 : 8;
}

// For a caller that has only the setup record: the element count comes from standin_figures, with
// entry 0 standing in for a family out of range, and the other constructor does the rest.
ElementProcessingModule::ElementProcessingModule(std::uint32_t family, std::int32_t shareCount,
                                                 const ElementSetupParam& record,
                                                 const NodeBufferRecord& buffers,
                                                 std::string userMaterialLibrary,
                                                 std::string reportPath)
    : ElementProcessingModule(
          family, shareCount,
          ElementRuntimeRecord{record, 0, standin_figures.elementCount[family < 10 ? family : 0]},
          buffers, std::move(userMaterialLibrary), std::move(reportPath)) {}

// Works out sizes and switches only; memory is taken later by allocate. Without arrays in the
// record it stops after the memory figure, and the counts keep their initial values.
ElementProcessingModule::ElementProcessingModule(std::uint32_t family, std::int32_t shareCount,
                                                 const ElementRuntimeRecord& record,
                                                 const NodeBufferRecord& buffers,
                                                 std::string userMaterialLibrary,
                                                 std::string reportPath)
    : family_(family), shareCount_(shareCount), record_(record), buffers_(buffers),
      userMaterialLibrary_(std::move(userMaterialLibrary)), strains_(reportPath),
      stress_(reportPath), forces_(reportPath) {
    if (!record_.hasArrays()) {
        // A share holds its part of the family's figure.
        const std::size_t f = family < 10 ? family : 0;
        const std::uint64_t whole = standin_figures.elementCount[f];
        const auto mb = static_cast<std::uint64_t>(standin_figures.elementMb[f]);
        // Multiplying before dividing keeps the integer result from dropping to zero: a family of
        // 1000 elements and 400 MB gives a share of 250 elements 400 * 250 / 1000 = 100 MB. A
        // family count of zero takes the whole figure instead of dividing by it.
        figureMb_ = static_cast<std::int64_t>(whole == 0 ? mb : mb * record_.elementCount / whole);
        return;
    }
    E_ = record_.elementCount;
    // The record's counts are signed. Without the clamp a negative one would turn into a huge
    // unsigned size and reach the allocations.
    N_ = static_cast<std::uint64_t>(std::max(record_.nodesPerElement, 0));
    P_ = static_cast<std::uint64_t>(std::max(record_.pointsPerElement, 0));
    M_ = static_cast<std::uint64_t>(std::max(record_.nodeCount, 0));
    H_ = static_cast<std::uint64_t>(std::max(record_.historyLength, 0));
    C_ = static_cast<std::uint64_t>(std::max(record_.curveCount, 0));
    nxi_ = derivative_columns(family);
    d_ = force_slots_per_point(static_cast<std::int32_t>(family));
    S_ = E_ * P_;
    // Component-major arrays keep their components a little more than S apart: at exactly S,
    // a block of a power-of-two-like size puts every component of a point into the same few
    // cache sets of a host device.
    stride_ = (S_ + 7) / 8 * 8 + 8;
    // Equals N_ * E_ only when no slot is spare; runForces tests exactly this before it lets a
    // host device add forces straight into the nodes.
    F_ = static_cast<std::uint64_t>(d_) * S_;
    K_ = static_cast<std::uint64_t>(smoothing_slots_per_element(family)) * E_;
    // The pairs up to the last one any entry names (a function entry names none).
    for (std::uint64_t c = 0; record_.lc_idat && c < C_; ++c)
        curveReals_ = std::max(
            curveReals_, 2 * static_cast<std::uint64_t>(std::max(record_.lc_idat[10 * c + 2], 0)));
    // History locations count from 1 over the family, so the first element's start is kept here
    // and taken off each block's offset. With lochis[0] = 501 this is 500, and a block whose first
    // element has 561 gets offset 60.
    firstHistory_ = record_.lochis && E_ > 0 ? record_.lochis[0] - 1 : 0;
    gpuStressUpdate_ = energyEnabled_ = record_.gpuStressUpdate != 0;
    stiffnessDamping_ = record_.stiffnessDamping != 0;
    separateFmatBuffer_ = record_.separateFmatBuffer != 0;
}

ElementProcessingModule::~ElementProcessingModule() {
    // Does nothing unless allocate succeeded, which also covers the probe of estimateMemory: it
    // never sets allocated_ and holds only null pointers.
    release();
}

// Walks the elements once and groups neighbours with the same material index and the same six
// limits. The blocks cover all elements in order without gaps; a material that comes back later in
// the element order gets another block. It also collects the per-element lists that
// distributeElements uploads. Everything is reset first, so it may be called again.
void ElementProcessingModule::buildMaterialBlocks(const ElementRuntimeRecord& record) {
    blocks_.clear();
    rigidHost_.assign(E_, 0);
    typeHost_.assign(E_, 0);
    eosAfterHost_.assign(E_, 0);
    partHost_.assign(E_, 0);
    hasEos_ = needsElementData_ = groupsChecked_ = false;
    allRigid_ = true;
    // Without the part and material tables there are no blocks and allRigid_ stays true, which
    // makes the strains and forces phases return at once.
    if (!record.hasArrays() || !record.pid || !record.part_matid || !record.mat_type) return;
    // Made on the first call and kept, so building the blocks again does not load the user
    // material library a second time.
    if (!registry_) registry_ = std::make_unique<GpuMaterialRegistry>(userMaterialLibrary_.c_str());
    for (std::uint64_t i = 0; i < E_; ++i) {
        // A part outside the tables (0) has no material: type 0, as the CPU lookup gives.
        const std::int32_t l = record.pid[i];
        const std::int32_t m = l >= 1 ? record.part_matid[l - 1] : 0;
        const std::int32_t t = m >= 1 ? record.mat_type[m - 1] : 0;
        // Each part owns 1000 reals, so part 3 starts at 2000. The 64-bit index keeps the product
        // from overflowing with many parts.
        const double* rd = record.part_rdata && l >= 1
                               ? record.part_rdata + 1000 * static_cast<std::int64_t>(l - 1)
                               : nullptr;
        // The order here has to match both the comparison and the assignments below. Note that
        // entry 91 comes before entry 90: the damage limit is rd[91] and the increment limit is
        // rd[90].
        const double limits[6] = {rd ? rd[6] : 0.0,  rd ? rd[7] : 0.0,  rd ? rd[8] : 0.0,
                                  rd ? rd[89] : 0.0, rd ? rd[91] : 0.0, rd ? rd[90] : 0.0};
        const std::int32_t eos = record.part_eosid && l >= 1 ? record.part_eosid[l - 1] : 0;
        if (eos > 0) hasEos_ = true;
        // The kinematics read this flag and give such an element the identity for F and R instead
        // of computing them.
        rigidHost_[i] = t == 4 ? 1 : 0;
        typeHost_[i] = t;
        // The host update books such an element's new-stress work after its EOS pass.
        if (const MaterialDescriptor* d = material_descriptor(t);
            eos > 0 && d != nullptr && d->dispatch.eos)
            eosAfterHost_[i] = 1;
        partHost_[i] = l;
        bool open = blocks_.empty();
        if (!open) {
            const MaterialBlock& b = blocks_.back();
            open = m - 1 != b.materialIndex || !same(limits[0], b.strainLimit) ||
                   !same(limits[1], b.volumetricStrainLimit) ||
                   !same(limits[2], b.plasticStrainLimit) || !same(limits[3], b.temperatureLimit) ||
                   !same(limits[4], b.damageLimit) || !same(limits[5], b.incrementLimit);
        }
        if (!open) continue;
        const auto first = static_cast<std::int32_t>(i);
        // Each block is first taken to reach the last element and is cut when the next one opens.
        // With 10 elements and a change at element 6, the first block gets 10, is cut to 6 here,
        // and the second gets 10 - 6 = 4.
        if (!blocks_.empty()) blocks_.back().elementCount = first - blocks_.back().firstElement;
        MaterialBlock b;
        b.materialType = t;
        b.materialIndex = m - 1;
        b.firstElement = first;
        b.elementCount = static_cast<std::int32_t>(E_) - first;
        // The offset of the block's first element, relative to the module's own first history
        // entry.
        b.historyOffset =
            record.lochis ? static_cast<std::int32_t>(record.lochis[i] - 1 - firstHistory_) : 0;
        b.historyPerPoint = record.typeTables[0] && t >= 1 ? record.typeTables[0][t - 1] : 0;
        for (int j = 0; j < 5; ++j) {
            const std::int32_t* table = record.typeTables[static_cast<std::size_t>(j + 1)];
            // The tables count from 1, so the stored index counts from 0. A table entry of 0, a
            // missing table and type 0 all give -1, meaning no such variable.
            b.variableIndex[j] = table && t >= 1 ? table[t - 1] - 1 : -1;
        }
        b.eosId = eos;
        // 50 reals per equation of state: id 3 starts at 100. The offset 0 also stands for no
        // equation of state, so eosId has to be tested first.
        b.eosOffset = eos > 0 ? 50 * (eos - 1) : 0;
        b.strainLimit = limits[0];
        b.volumetricStrainLimit = limits[1];
        b.plasticStrainLimit = limits[2];
        b.temperatureLimit = limits[3];
        b.damageLimit = limits[4];
        b.incrementLimit = limits[5];
        b.part = l;
        // What the type declares for its device update. The equation-of-state pass writes
        // slots 1 and 2 of the element data itself, after the model's folds (a fold of its own
        // would wipe the viscous term a fluid's pass starts from), so the type's codes stay and
        // only the data comes back.
        const MatProperties declared = registry_->properties(t);
        // The copy below moves raw bytes between two separate declarations. If one of them changes
        // size, this stops the build before codes can be cut off or left unset.
        static_assert(sizeof declared == sizeof b.properties);
        std::memcpy(b.properties, &declared, sizeof b.properties);
        // Decides whether allocateDeviceArrays creates elementData_, so it has to be known before
        // allocate runs.
        if (b.properties[0] != 0 || eos > 0) needsElementData_ = true;
        if (m >= 1 && record.mat_i2u != nullptr) b.materialId = record.mat_i2u[m - 1];
        if (m >= 1 && record.mat_parm != nullptr) {
            // 200 parameters per material, counted from the 0-based material index.
            const double* P = record.mat_parm + 200 * static_cast<std::int64_t>(m - 1);
            b.damageFields = damage_uses_fields(P);
            // A CUDA unit looks its curves up in the module's copy of the table, where a
            // function has no pairs.
            if (cuda_launches())
                b.unreadableCurve =
                    gpu_material_unreadable_curve(t, P, record.lc_idat, record.curveCount);
        }
        blocks_.push_back(b);
    }
    // One block of another type is enough to keep the phases running. Elements without a material
    // have type 0 and count as not rigid.
    for (const MaterialBlock& b : blocks_)
        if (b.materialType != 4) allRigid_ = false;
}

// The products are formed in 64 bits, so they can be compared with the limit before any launch
// narrows them. 6 S_ alone allows 357,913,941 points; with 8 force slots per point 3 F_ is 24 S_
// and the bound falls to 89,478,485. Too large a model ends the program, since a wrapped index
// would reach wrong memory.
void ElementProcessingModule::checkIndexRange() const {
    // The launches index points, nodes of elements and force components with 32-bit integers.
    const std::uint64_t worst = std::max({S_, E_ * N_, 3 * F_, 6 * S_});
    if (worst <= kIndexLimit) return;
    std::cout << " GPU memory allocation error: the " << solid_family_tag(family_)
              << " family holds " << E_ << " elements, " << S_ << " integration points and " << F_
              << " force slots, more than a device module indexes with 32-bit integers"
              << std::endl;
    std::exit(1);
}

void ElementProcessingModule::allocateHostBuffers() {
    // Components of the inverse per point: 3 times the derivative directions, so 9 or 12.
    const std::uint64_t g = 3 * static_cast<std::uint64_t>(nxi_);
    // As long as the device arrays they are sent to, the gap after each component included,
    // because distributeElements copies g * stride_ entries in one go.
    transposeInverse_ =
        static_cast<double*>(host_alloc(g * stride_ * sizeof(double), __FILE__, __LINE__));
    transposeF_ =
        static_cast<double*>(host_alloc(9 * stride_ * sizeof(double), __FILE__, __LINE__));
    elementValues_ = static_cast<float*>(pinned_alloc(P_, sizeof(float), __FILE__, __LINE__));
    temperatureStage_ = static_cast<double*>(pinned_alloc(S_, sizeof(double), __FILE__, __LINE__));
    // Room for 4 coordinates per point, which families 7 to 9 use; the others fill only the first
    // 3 P_ entries.
    pointCoordinates_ =
        static_cast<double*>(pinned_alloc(4 * P_, sizeof(double), __FILE__, __LINE__));
    pointWeights_ = static_cast<double*>(pinned_alloc(P_, sizeof(double), __FILE__, __LINE__));
}

// Runs for the module itself and, in estimate mode, for the probe of estimateMemory. Nothing here
// may read or write an array it has just obtained, and each size or condition may depend only on
// members the probe has too. An array added here needs its line in release.
void ElementProcessingModule::allocateDeviceArrays() {
    const std::uint64_t g = 3 * static_cast<std::uint64_t>(nxi_);
    connectivity_ = alloc<std::int32_t>(N_ * E_);
    codes_ = alloc<std::int32_t>(E_);
    rigid_ = alloc<std::int32_t>(E_);
    inifmatFlag_ = alloc<std::int32_t>(E_);
    types_ = alloc<std::int32_t>(E_);
    esize_ = alloc<double>(E_);
    if (family_ == 6) sizeFactors_ = alloc<double>(4 * E_);
    derivatives_ = alloc<double>(P_ * N_ * static_cast<std::uint64_t>(nxi_));
    refInverse_ = alloc<double>(g * stride_);
    inverse_ = alloc<double>(g * stride_);
    fmat0_ = alloc<double>(9 * stride_);
    fmat_ = alloc<double>(9 * stride_);
    rmat_ = alloc<double>(9 * S_);
    umat_ = alloc<double>(6 * S_);
    umatNew_ = alloc<double>(6 * S_);
    uinvNew_ = alloc<double>(6 * S_);
    uinvPrev_ = alloc<double>(6 * S_);
    // Two sets, of which current_ names the one being written. They change places each cycle only
    // with the device stress update; otherwise set 0 or 1 stays in use and is renewed in place.
    deps_[0] = alloc<double>(6 * S_);
    deps_[1] = alloc<double>(6 * S_);
    strain_ = alloc<double>(6 * S_);
    // The linear hexahedron's host update corrects the increments itself.
    if (!gpuStressUpdate_ && family_ == 2) rawDeps_ = alloc<double>(6 * S_);
    stress_a_ = alloc<double>(6 * S_);
    volume_ = alloc<double>(S_);
    inivol_ = alloc<double>(S_);
    energy_ = alloc<float>(S_);
    elementEnergy_ = alloc<float>(E_);
    work_ = alloc<double>(12 * S_);
    if (separateFmatBuffer_) fmatElement_ = alloc<double>(g * S_);
    slotKeys_ = alloc<std::uint32_t>(F_);
    slotValues_ = alloc<std::uint32_t>(F_);
    slotPositions_ = alloc<std::int32_t>(F_);
    nodeStart_ = alloc<std::int32_t>(M_);
    nodeEnd_ = alloc<std::int32_t>(M_);
    slotForces_ = alloc<double>(3 * F_);
    smoothKeys_ = alloc<std::uint32_t>(K_);
    smoothValues_ = alloc<std::uint32_t>(K_);
    smoothPositions_ = alloc<std::uint32_t>(K_);
    smoothStart_ = alloc<std::uint32_t>(M_);
    smoothEnd_ = alloc<std::uint32_t>(M_);
    cornerPressures_ = alloc<float>(K_);
    // The smoothing passes read parts, roles and nodal pressures from device memory.
    smoothPart_ = alloc<std::int32_t>(E_);
    // smoothPart_ holds part numbers from 1, and 0 for an element without a part, so entries 0 to
    // part_total are needed. The clamp keeps a negative total from becoming a huge count.
    smoothGiveDevice_ =
        alloc<std::int32_t>(static_cast<std::uint64_t>(std::max(part_total, 0)) + 1);
    smoothNodalDevice_ = alloc<double>(2 * M_);
    // The split nodes' map, kept on the device for the nodal average.
    if (record_.splitNodes == 1 && family_ != 1 && family_ != 3 && family_ != 5) {
        splitMaster_ = alloc<std::int32_t>(M_);
        splitStart_ = alloc<std::uint32_t>(M_ + 1);
        splitNodes_ = alloc<std::uint32_t>(M_);
    }
    // runForces takes the damping as switched on only when dampData_ and dampWork_ exist as well,
    // so these arrays belong together.
    if (stiffnessDamping_) {
        dampData_ = alloc<float>(2 * E_);
        dampStress_ = alloc<float>(6 * S_);
        dampEnergy_ = alloc<float>(S_);
        dampWork_ = alloc<double>(S_);
    }
    if (gpuStressUpdate_) {
        if (hasEos_) {
            eosData_ = alloc<double>(stride_ + S_);
            eosAfter_ = alloc<std::int32_t>(E_);
        }
        if (needsElementData_) elementData_ = alloc<double>(6 * E_);
        pointFlags_ = alloc<std::int32_t>(S_);
        elementFlags_ = alloc<std::int32_t>(E_);
        codesBeforeDevice_ = alloc<std::int32_t>(E_);
        plasticStrain_ = alloc<float>(S_);
        damage_ = alloc<float>(S_);
        smoothedPressure_ = alloc<float>(S_);
        temperature_ = alloc<double>(S_);
        elementWork_ = alloc<double>(E_);
        if (H_ > 0) history_ = alloc<double>(H_);
        if (C_ > 0) {
            curveRecords_ = alloc<std::int32_t>(10 * C_);
            // Two reals per pair, up to the highest last pair among the curve entries: entries
            // ending at pairs 5 and 12 need 24 reals. Function entries name no pairs and add
            // nothing.
            curveData_ = alloc<double>(curveReals_);
        }
    }
    // The sort of the force slots finds its scratch here.
    reserve_cached_memory(2 * F_, 4, cache_, __FILE__, __LINE__);
}

// The flags of buildMaterialBlocks change the result, so an estimate taken before it leaves out
// the equation-of-state and element data arrays.
std::int64_t ElementProcessingModule::estimateMemory() const {
    if (!record_.hasArrays()) return figureMb_;
    if (E_ == 0) return 0;
    // A probe of the same counts and switches runs the allocation in estimate mode, which
    // hands out null pointers: this module's arrays stay as they are.
    ElementProcessingModule probe(family_, shareCount_, record_, buffers_, {}, {});
    // The constructor does not set these two flags; without the copies the probe would skip the
    // arrays that depend on them.
    probe.hasEos_ = hasEos_;
    probe.needsElementData_ = needsElementData_;
    // The earlier mode is put back rather than switched off, so a caller already estimating stays
    // in that mode.
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    probe.allocateDeviceArrays();
    set_memory_estimate_mode(was);
    return estimated_memory_mb(__FILE__);
}

// A second call changes nothing. With no elements allocated_ stays false, and the fill, the phases
// and release then return early.
void ElementProcessingModule::allocate() {
    if (allocated_) return;
    if (!record_.hasArrays()) {
        if (figureMb_ > 0)
            work_ = static_cast<double*>(
                device_alloc(static_cast<std::uint64_t>(figureMb_) * kMiB, 1, __FILE__, __LINE__));
        allocated_ = work_ != nullptr;
        return;
    }
    if (E_ == 0) return;
    // Comes before any memory is taken, so a model that cannot be indexed stops with its own
    // message and not with a failed allocation.
    checkIndexRange();
    if (bound_) set_device(device_.deviceIndex);
    allocateHostBuffers();
    allocateDeviceArrays();
    allocated_ = true;
}

// Links each node to the force slots that add to it. The launch writes a key and a value per slot,
// the sort brings equal keys together, and only then can one pass find where each node's run
// starts and ends. It reads connectivity_ on the device, so the nodes have to be uploaded first.
void ElementProcessingModule::buildKeyIndex() {
    zero(slotKeys_, F_);
    zero(slotValues_, F_);
    zero(slotPositions_, F_);
    zero(nodeStart_, M_);
    zero(nodeEnd_, M_);
    launch_key_index(connectivity_, slotKeys_, slotValues_, static_cast<std::uint32_t>(M_), S_,
                     static_cast<std::int32_t>(family_), static_cast<std::int32_t>(N_),
                     static_cast<std::int32_t>(P_));
    smart_sort(slotKeys_, slotValues_, F_, cache_, nullptr);
    // The same bits read as signed numbers; both readings agree below 2^31.
    launch_find_node_start(nodeStart_, nodeEnd_, reinterpret_cast<const std::int32_t*>(slotKeys_),
                           reinterpret_cast<const std::int32_t*>(slotValues_), slotPositions_, F_);
    zero(slotForces_, 3 * F_);
}

// Needs allocate and a preceding buildMaterialBlocks, whose host lists it uploads. Record arrays
// that are absent are skipped or replaced by zeros.
void ElementProcessingModule::distributeElements() {
    if (!allocated_ || !record_.hasArrays() || E_ == 0) return;
    if (bound_) set_device(device_.deviceIndex);
    const ElementRuntimeRecord& r = record_;
    const std::uint64_t g = 3 * static_cast<std::uint64_t>(nxi_);
    // 1. Point coordinates and weights into their page-locked buffers.
    const std::uint64_t pc = (family_ >= 7 && family_ <= 9 ? 4 : 3) * P_;
    if (r.pointCoordinates) std::memcpy(pointCoordinates_, r.pointCoordinates, pc * sizeof(double));
    if (r.pointWeights) std::memcpy(pointWeights_, r.pointWeights, P_ * sizeof(double));
    // 2. Whether F0 is the identity everywhere (on average).
    if (r.ini_fmat) {
        double diagonal = 0.0, off = 0.0;
        for (std::uint64_t s = 0; s < S_; ++s) {
            const double* f = r.ini_fmat + 9 * s;
            diagonal += f[0] + f[4] + f[8];
            off += f[1] + f[2] + f[3] + f[5] + f[6] + f[7];
        }
        const auto n = static_cast<double>(S_);
        // Written as a negated test so that an average that is not a number counts as an initial
        // F. One point in 1000 with a trace of 3.001 shifts the average by 1e-6, which is above
        // the bound and sets the flag.
        hasInitialF_ = !(std::abs(diagonal / n - 3.0) < 1.0e-9 && std::abs(off / n) < 1.0e-9);
    }
    // 3. Reference inverse and F0 transposed to component-major; F starts as F0.
    const auto transpose = [&](const double* src, double* dst, std::uint64_t comps) {
        // Component j of point s moves from s * comps + j to j * stride_ + s. With 9 components
        // and a stride of 1008, component 2 of point 5 goes from 47 to 2021.
        for (std::uint64_t s = 0; s < S_; ++s)
            for (std::uint64_t j = 0; j < comps; ++j)
                dst[j * stride_ + s] = src[s * comps + j];
    };
    if (r.dxi_dy) {
        transpose(r.dxi_dy, transposeInverse_, g);
        put(transposeInverse_, refInverse_, g * stride_);
    }
    if (r.ini_fmat) {
        transpose(r.ini_fmat, transposeF_, 9);
        put(transposeF_, fmat0_, 9 * stride_);
        copy_device_to_device(9 * stride_, sizeof(double), fmat0_, fmat_, __FILE__, __LINE__);
    }
    // 4. Tables, connectivity, stretches, stress, strain and volumes.
    put(r.derivativeTable, derivatives_, P_ * N_ * static_cast<std::uint64_t>(nxi_));
    put(r.node, connectivity_, N_ * E_);
    put(r.umat, umat_, 6 * S_);
    put(r.uinv, uinvNew_, 6 * S_);
    // This copy is the old inverse stretch that the first kinematics phase reads; uinvNew_ starts
    // equal to it.
    put(r.uinv, uinvPrev_, 6 * S_);
    put(r.stress, stress_a_, 6 * S_);
    put(r.strain, strain_, 6 * S_);
    if (r.inivol) {
        put(r.inivol, inivol_, S_);
        // Current volumes start as the reference ones, so the volume ratio is 1 until the first
        // kinematics phase.
        copy_device_to_device(S_, sizeof(double), inivol_, volume_, __FILE__, __LINE__);
    }
    // Both sets start at zero because an element skipped in the first cycle takes its increments
    // from the other set.
    zero(deps_[0], 6 * S_);
    zero(deps_[1], 6 * S_);
    if (r.inifmat_flg)
        put(r.inifmat_flg, inifmatFlag_, E_);
    else
        zero(inifmatFlag_, E_);
    // 5. Damping, size factors, sizes, energies, rigid flags and material types.
    if (stiffnessDamping_) {
        put(r.damp_data, dampData_, 2 * E_);
        put(r.damp_stress, dampStress_, 6 * S_);
        zero(dampEnergy_, S_);
    }
    if (family_ == 6) put(r.size_sf, sizeFactors_, 4 * E_);
    put(r.esize, esize_, E_);
    zero(energy_, S_);
    zero(elementEnergy_, E_);
    // The size test tells whether buildMaterialBlocks has run; if not, all elements are taken as
    // deformable and of type 0. It covers typeHost_ too, as both lists are sized together.
    if (rigidHost_.size() == E_) {
        put(rigidHost_.data(), rigid_, E_);
        put(typeHost_.data(), types_, E_);
    } else {
        zero(rigid_, E_);
        zero(types_, E_);
    }
    // The list is freed once it is on the device. Another fill therefore needs buildMaterialBlocks
    // first, or the branch above would clear the rigid flags and types.
    rigidHost_.clear();
    rigidHost_.shrink_to_fit();
    if (partHost_.size() == E_)
        put(partHost_.data(), smoothPart_, E_);
    else
        zero(smoothPart_, E_);
    // Cleared at fill time: the first strains phase uploads them.
    zero(codes_, E_);
    // 6. The stress update's arrays.
    if (gpuStressUpdate_) {
        if (hasEos_) {
            zero(eosData_, stride_ + S_);
            if (eosAfterHost_.size() == E_)
                put(eosAfterHost_.data(), eosAfter_, E_);
            else
                zero(eosAfter_, E_);
        }
        eosLoaded_ = false;
        if (needsElementData_) {
            put(r.stiffness, elementData_, 6 * E_);
            zero(work_ + S_, 4 * S_);
        }
        if (H_ > 0) put(r.history, history_, H_);
        zero(plasticStrain_, S_);
        zero(damage_, S_);
        zero(pointFlags_, S_);
        zero(elementFlags_, E_);
        if (C_ > 0) {
            put(r.lc_idat, curveRecords_, 10 * C_);
            put(r.lc_val, curveData_, curveReals_);
        }
    }
    // 7. The force-assembly index.
    buildKeyIndex();
    exit_on_gpu_error();
}

// Returns false only when the family has no built device kinematics, before anything is changed.
// With nothing to do (no memory, no elements, all rigid) it returns true.
bool ElementProcessingModule::runStrainsRotations(const std::int32_t* hostFail,
                                                  double* hostRawIncrements) {
    if (!allocated_ || !record_.hasArrays() || E_ == 0 || allRigid_) return true;
    if (!element_kinematics_built(family_)) return false;
    if (bound_) set_device(device_.deviceIndex);
    strains_.start(0);
    // Only an element the host has eroded is skipped; codes waiting to be applied are not.
    launch_upload_erosion_codes(hostFail, codes_, E_);
    // Only the device stress update reads the increments of the cycle before; without it one
    // set, renewed in place, keeps the memory the phase goes through smaller.
    if (gpuStressUpdate_) current_ ^= 1;
    KinematicsArrays a;
    a.elements = E_;
    a.points = S_;
    a.stride = stride_;
    a.codes = codes_;
    a.rigid = rigid_;
    a.types = types_;
    a.inifmatFlag = inifmatFlag_;
    a.connectivity = connectivity_;
    // The node coordinates come from the shared node buffers; the module neither owns nor frees
    // them.
    a.coordinates = buffers_.nodeVector;
    a.refInverse = refInverse_;
    a.inverse = inverse_;
    a.fmat0 = fmat0_;
    a.fmat = fmat_;
    a.rmat = rmat_;
    // The linear tetrahedron writes the new stretches and then copies them over the old ones; the
    // other families update the old arrays in place. After the phase the old arrays are therefore
    // the up-to-date ones for each family.
    a.umatOld = umat_;
    a.umatNew = umatNew_;
    a.uinvOld = uinvPrev_;
    a.uinvNew = uinvNew_;
    a.deps = deps_[current_];
    // After the flip current_ ^ 1 is last cycle's set, from which a skipped element copies its
    // increments. Null means there is one set only, where those increments are already in place.
    a.depsPrevious = gpuStressUpdate_ ? deps_[current_ ^ 1] : nullptr;
    // A host device hands the raw increments only to a host array (none: nobody reads them);
    // the module's own array is the copy source of a CUDA launch alone.
    if (cuda_launches())
        a.rawDeps = rawDeps_;
    else
        a.rawDeps = rawDeps_ ? hostRawIncrements : nullptr;
    a.strain = strain_;
    a.volume = volume_;
    a.inivol = inivol_;
    a.esize = esize_;
    a.sizeFactors = sizeFactors_;
    // While this is true, an inverted point does not reject an element of the quadratic or cubic
    // pentahedron or of the cubic hexahedron.
    a.startTime = at_start_time();
    launch_strains_rotations(family_, a);
    strains_.stop(0);
    exit_on_gpu_error();
    return true;
}

void ElementProcessingModule::printTimes() const {
    const std::string tag = solid_family_tag(family_);
    const std::string strains = "-" + tag + " strains", stress = "-" + tag + " stress",
                      forces = "-" + tag + " forces";
    strains_.printRow(true, strains.c_str());
    // With the stress update on the host this timer has nothing to show, so its row is left out.
    if (gpuStressUpdate_ || !record_.hasArrays()) stress_.printRow(true, stress.c_str());
    forces_.printRow(true, forces.c_str());
}

void ElementProcessingModule::release() {
    if (!allocated_) return;
    // Cleared first, so a later call, the destructor's included, returns at once and allocate may
    // run again.
    allocated_ = false;
    if (!record_.hasArrays()) {
        // In this mode work_ is the only memory allocate took.
        free_array(work_);
        return;
    }
    // The arrays belong to the bound device, which has to be the current one before they are
    // freed.
    if (bound_) set_device(device_.deviceIndex);
    free_host(transposeInverse_);
    free_host(transposeF_);
    free_pinned(elementValues_);
    free_pinned(temperatureStage_);
    free_pinned(pointCoordinates_);
    free_pinned(pointWeights_);
    free_array(connectivity_);
    free_array(codes_);
    free_array(rigid_);
    free_array(inifmatFlag_);
    free_array(types_);
    free_array(esize_);
    free_array(sizeFactors_);
    free_array(derivatives_);
    free_array(refInverse_);
    free_array(inverse_);
    free_array(fmat0_);
    free_array(fmat_);
    free_array(rmat_);
    free_array(umat_);
    free_array(umatNew_);
    free_array(uinvNew_);
    free_array(uinvPrev_);
    free_array(deps_[0]);
    free_array(deps_[1]);
    free_array(strain_);
    free_array(rawDeps_);
    free_array(stress_a_);
    free_array(volume_);
    free_array(inivol_);
    free_array(energy_);
    free_array(elementEnergy_);
    free_array(work_);
    free_array(fmatElement_);
    free_array(slotKeys_);
    free_array(slotValues_);
    free_array(slotPositions_);
    free_array(nodeStart_);
    free_array(nodeEnd_);
    free_array(slotForces_);
    free_array(smoothKeys_);
    free_array(smoothValues_);
    free_array(smoothPositions_);
    free_array(smoothStart_);
    free_array(smoothEnd_);
    free_array(cornerPressures_);
    free_array(smoothPart_);
    free_array(smoothGiveDevice_);
    free_array(smoothNodalDevice_);
    free_array(splitMaster_);
    free_array(splitStart_);
    free_array(splitNodes_);
    // The map's arrays are gone, so the flag must not claim they are filled after a new allocate.
    splitMapLoaded_ = false;
    free_array(dampData_);
    free_array(dampStress_);
    free_array(dampEnergy_);
    free_array(dampWork_);
    free_array(eosData_);
    free_array(eosAfter_);
    free_array(elementData_);
    free_array(pointFlags_);
    free_array(elementFlags_);
    free_array(codesBeforeDevice_);
    free_array(plasticStrain_);
    free_array(damage_);
    free_array(smoothedPressure_);
    free_array(temperature_);
    free_array(elementWork_);
    free_array(history_);
    free_array(curveRecords_);
    free_array(curveData_);
    // Gives back the sort's scratch, which allocateDeviceArrays reserved in the cache and which no
    // pointer above covers.
    cache_.freeAll();
}

} // namespace tervane::gpu
