#pragma once
// The kinematics of a solid family on a device, per element: point volumes and the current
// inverse Jacobian, the deformation gradient F, the polar split F = R U, the strain increments
// from the change of U and the strain accumulation with the family's volumetric correction.
// The per-point arithmetic is the CPU family's own (elements/hexl_bodies.hpp, tetl_bodies.hpp,
// core/polar_split.hpp), read through component-major views of the module's arrays, so a host
// device gives the CPU passes' bits.
//
// Per element: an element whose code is 1 (eroded) is skipped; a rigid one gets F = I and
// R = I and no increment (the cubic pentahedron's Jacobians are still computed); a point the
// family rejects writes code 5 where the family's CPU pass erodes, and the element then gets
// no increment in this phase.

#include <cstdint>

namespace tervane::gpu {

// Device arrays of one module. Component-major (component j of point s at j T + s, T the
// stride): the
// reference inverse, the current inverse, F0 and F; element-major: the rest.
struct KinematicsArrays {
    std::uint64_t elements = 0, points = 0;
    std::uint64_t stride = 0; // between components of the component-major arrays
    std::int32_t* codes = nullptr;
    const std::int32_t* rigid = nullptr;
    const std::int32_t* types = nullptr; // material type per element
    const std::int32_t* inifmatFlag = nullptr;
    const std::int32_t* connectivity = nullptr;
    const double* coordinates = nullptr; // three per node
    const double* refInverse = nullptr;
    double* inverse = nullptr;
    const double* fmat0 = nullptr;
    double* fmat = nullptr;
    double* rmat = nullptr;
    // U and U^-1, renewed in place: every family leaves its current ones here, which the data
    // exchange reads.
    double* umatOld = nullptr;
    double* uinvOld = nullptr;
    // Scratch of the linear tetrahedron's split.
    double* umatNew = nullptr;
    double* uinvNew = nullptr;
    double* deps = nullptr;
    // The increments of the cycle before when the module keeps two sets and swaps them (a
    // device stress update reads both): an element the phase passes over takes these, so its
    // increments stay its last ones, as on the host. Null: one set, renewed in place.
    const double* depsPrevious = nullptr;
    // The increments before the family's volumetric correction, for a stress update on the
    // host that applies the correction itself (null: not kept); on a host device the host's
    // own array, or none when no host array takes them. An element the phase passes over
    // writes its kept increments here.
    double* rawDeps = nullptr;
    double* strain = nullptr;
    double* volume = nullptr;
    const double* inivol = nullptr;
    double* esize = nullptr;             // 1 per element (the cubic hexahedron's is computed)
    const double* sizeFactors = nullptr; // 4 per element, the cubic hexahedron's
    bool startTime = false;              // the run's start time: the families' erosion rules
};

// True for the families whose device kinematics are built.
bool element_kinematics_built(std::uint32_t family);

// The host's per-element fail flags into the device codes.
void launch_upload_erosion_codes(const std::int32_t* hostFail, std::int32_t* codes,
                                 std::uint64_t elements);

// One strains-and-rotations phase of a family over all its elements; checks the launch.
void launch_strains_rotations(std::uint32_t family, const KinematicsArrays& a);

} // namespace tervane::gpu
