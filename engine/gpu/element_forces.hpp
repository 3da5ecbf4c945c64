#pragma once
// The internal forces of a solid family on a device: each element's nodal forces, from the
// family's own force body (the stress rotated to the current axes, the linear hexahedron's
// mean stress averaged over the element), go into the element's force slots at their sorted
// positions (slot k of an element takes its node k; spare slots keep their zeros); then every
// node sums its contiguous slot range in sorted order onto the device's nodal force array. No
// atomics, so the nodal forces do not depend on the thread split, and a host device gives the
// bits of the CPU force pass and its gather, also at nodes the families share when they run
// in the CPU pass order.

#include <cstdint>

namespace tervane::gpu {

struct ForceArrays {
    std::uint64_t elements = 0, points = 0;
    std::uint64_t stride = 0; // of the component-major inverse
    const std::int32_t* codes = nullptr;
    const std::int32_t* rigid = nullptr;
    const double* volume = nullptr;
    const double* stress = nullptr;  // unrotated, six per point
    const double* inverse = nullptr; // component-major
    const double* rmat = nullptr;    // nine per point
    const std::int32_t* slotPositions = nullptr;
    double* slotForces = nullptr; // three per slot, at the slot's sorted position
    // Set on a host device that runs the elements one after another in order, for a family
    // without spare slots: each element subtracts its forces straight from the nodes it names
    // (connectivity, from 1) in nodal, in the order the node sums would add the slots, and the
    // slots and the sums are skipped.
    const std::int32_t* connectivity = nullptr;
    double* nodal = nullptr;
};

// True for the families whose device force body is built.
bool element_forces_built(std::uint32_t family);

// Slot forces of every element: minus its nodal forces, zeros for an element that is rigid or
// has a positive code. Checks the launch.
void launch_compute_forces(std::uint32_t family, const ForceArrays& a);

// For each of the m device nodes its slots [start, end) added in sorted order onto its three
// entries of nodal, one after another. Checks the launch.
void launch_sum_forces(const std::int32_t* start, const std::int32_t* end,
                       const std::uint32_t* keys, const double* slotForces, double* nodal,
                       std::uint64_t m);

} // namespace tervane::gpu
