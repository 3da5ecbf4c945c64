#pragma once
// The kernels of one solid family behind one entry, so that the cycle's passes, the set-up and
// the point routine reach every family alike. A family's counts, widths and arrays are its
// model descriptor (model/solid_families.hpp); this is its code. Each entry is defined beside
// its family's kernels (elements/tetl.cpp, elements/hexl.cpp, ...).
//
// Every routine runs over all elements of its family, so an entry costs one indirect call per
// family and pass; the element loops stay inside the kernels, which split them over the *SMP
// threads (core/smp.hpp). Called from the main thread; nothing allocates.

#include <cstdint>

namespace tervane {

struct SolidFamilyKernels {
    std::int32_t code;
    // False for a stand-in: a deck with elements of the family stops at the model build.
    bool built;
    // Shape value and derivative tables of the family's points (model build and continuation).
    void (*shape_tables)();
    // Deformation gradients, point volumes and current shape gradients from coord. reference:
    // the set-up call, with the reference gradients (and volumes) in the places of the current
    // ones.
    void (*defgrad)(const double* coord, bool reference);
    // Polar split and strain increments.
    void (*strain_update)();
    // Internal forces, taken off ip_node_force; or, while the force pass gathers
    // (solid_force_store gives the family a block), each element's nodal forces into that block.
    void (*forces)();
    // F of point q of element e from the current coordinates; F0 applied where apply is 1 and
    // the family applies it.
    void (*defgrad_point)(std::int32_t e, std::int32_t q, double* f, std::int32_t apply);
    // True when the family's strain update adds the increments the GPU delivers to the strains
    // itself (before a correction of its own); otherwise the strain passes add them.
    bool adds_gpu_increments;
    // True when the forces routine writes the block of the gathered force pass; a model with
    // elements of a family without it runs the force pass on the main thread.
    bool forces_to_store = false;
    // Shape values at a natural point (solid_shape); installed into the model layer at engine
    // start.
    void (*shape)(const double* p, double* n) = nullptr;
};

// Order of the families in the passes: tetrahedra, hexahedra, pentahedra, each from the lowest
// order up; also the order in which the nodes receive the element forces.
inline constexpr std::int32_t kSolidPassOrder[9] = {1, 3, 5, 2, 4, 6, 7, 8, 9};

extern const SolidFamilyKernels tetl_kernels;
extern const SolidFamilyKernels hexl_kernels;
extern const SolidFamilyKernels tetq_kernels;
extern const SolidFamilyKernels hexq_kernels;
extern const SolidFamilyKernels tetc_kernels;
extern const SolidFamilyKernels hexc_kernels;
extern const SolidFamilyKernels pril_kernels;
extern const SolidFamilyKernels priq_kernels;
extern const SolidFamilyKernels pric_kernels;

// Entry of solid family t (1..9).
const SolidFamilyKernels& solid_kernels(std::int32_t t);

} // namespace tervane
