#pragma once
// The SPH particles of one particle step, written once per item: the neighbour list of a
// particle, its density and half velocity gradient, the rotation of its deviatoric stress and
// its strain increment, the material updates of the fluid, Johnson-Cook and metal models, the
// position shift and the SPH forces of the velocity update. Each body reads what it needs of
// its neighbours and writes only its own particle's entries, so that a loop over the particles
// gives the same bits on any number of threads.
//
// Indices: I, J are SPH-local (0 .. S - 1); the particle number of I is first + I + 1 in the
// domain's arrays (first = air + explosive + soil particles). Per-particle SPH arrays are
// particle-major (stress and strain increments 6 per particle: xx, yy, zz, xy, yz, zx, tensor
// shear; the half gradient 9 per particle, G[3a + b] = half of dv_a/dx_b); the history is
// component-major as the domain stores it, slot k of I at k S + I. Data are 4-byte; sums and
// roots are double where noted.

#include "particles/sph_mat_classic.hpp"

#include <cstdint>

namespace tervane {

// One SPH sub-domain of the domain (the particles of one material).
struct SphSubPart {
    std::int32_t first = 0, last = 0; // SPH-local range first .. last
    std::int32_t material_index = 0;  // internal material number (1 ..)
    std::int32_t material_type = 0;
    std::int32_t option = 1;      // shift and isolation option
    std::int32_t kernel_type = 0; // 0 cubic spline, 1 Wendland C2, else Wendland C4
    float material_density = 0.0f, fluid_viscosity = 0.0f, shear_modulus = 0.0f;
    float bulk_modulus = 0.0f, wave_speed = 0.0f, reference_density = 0.0f;
};

// The SPH arrays of one step.
struct SphField {
    std::int64_t S = 0;
    std::int64_t first = 0;                    // particles before the first SPH particle
    const float* coord = nullptr;              // domain positions, 8 per particle (x, y, z, radius)
    const float* velo = nullptr;               // domain velocities, 8 per particle (v, mass)
    const std::int32_t* leak = nullptr;        // domain out-of-play flags
    const float* h = nullptr;                  // smoothing lengths
    float* pressure = nullptr;                 // positive in compression
    float* hist = nullptr;                     // 23 slots, component-major
    float* stress = nullptr;                   // deviatoric, 6 per particle
    float* grad = nullptr;                     // half velocity gradient, 9 per particle
    float *density = nullptr, *dvol = nullptr; // density; previous over current, minus 1
    float* dstrain = nullptr;                  // deviatoric strain increment, 6 per particle
    float* fluid_aux = nullptr;                // accumulated deviatoric strain, 6 per particle
    float *aux_a = nullptr, *aux_b = nullptr;  // pair-impulse records, 4 per particle
    float* shift = nullptr;                    // position shift, 4 per particle
    float* overlap = nullptr;       // the force pass's new slot 16, copied in after the pass
    std::int32_t* status = nullptr; // 0 in play; 1 out (isolated or left)
    const std::int32_t* neighbours = nullptr; // K per particle, SPH-local, ascending
    const std::int32_t* counts = nullptr;     // list lengths
    std::int32_t K = 0;
    const SphSubPart* parts = nullptr;
    std::int32_t R = 0;
    const std::int32_t* part_of = nullptr; // sub-part of each particle (0 .. R - 1)
    std::int32_t symmetry = 0;             // planes met by mirror images: 1 x = 0, 2 y = 0, 4 z = 0
    // Optional (sph_pair_flags): what the gradient tests of each neighbour in one word, read
    // once per pair instead of three. Valid only while the values it is made of stand.
    const std::int32_t* pair_flags = nullptr;

    const float* x(std::int64_t I) const { return coord + 8 * (first + I); }
    const float* v(std::int64_t I) const { return velo + 8 * (first + I); }
    float& slot(std::int32_t k, std::int64_t I) const { return hist[k * S + I]; }
    const SphSubPart& part(std::int64_t I) const { return parts[part_of[I]]; }
};

// Kernel value W(q) and radial derivative dW/dr at distance r for support h, by kernel type;
// both 0 for q > 1, the values clamped at 0.
float sph_kernel_w(double q, double h, std::int32_t type);
float sph_kernel_dw(double r, double h, std::int32_t type);

// Neighbours of I within its smoothing length over the SPH bucket grid (cell pointers from 1,
// list of particle numbers), ascending; returns the count, or -1 when more than cap.
struct SphGrid {
    const std::int32_t *pointers = nullptr, *list = nullptr;
    std::int32_t n[3] = {1, 1, 1};
    float edge[3] = {}, lower[3] = {};
    // Optional copies of the list (sph_grid_order): each entry's SPH-local number and position
    // by axis, each cell's entries by ascending x, so that the candidates of a cell are read as
    // one run instead of gathered from the particles' records, and those too far along x to
    // be within h are passed over. Without them the list is gathered.
    const std::int32_t* local = nullptr;
    const float* pos[3] = {};
};
std::int32_t sph_neighbour_list(const SphField& f, const SphGrid& g, std::int64_t I,
                                std::int32_t* out, std::int32_t cap);

// The entries past the list's end that the copies hold (the scan reads whole groups of
// candidates), and the length the copies need.
inline constexpr std::int64_t kSphGridPad = 8;
std::int64_t sph_grid_order_length(const SphGrid& g);
std::int64_t sph_grid_cells(const SphGrid& g);

// The copies of cells first .. end - 1 (from 0), and of the padding when end is the last cell:
// an entry that is no SPH particle of f, and the padding, get number -1 and NaN positions,
// which no distance test passes; within a cell NaN positions go last.
void sph_grid_order(const SphField& f, const SphGrid& g, std::int64_t first, std::int64_t end,
                    std::int32_t* local, float* x, float* y, float* z);

// The pair flags of particles first .. end - 1: the sub-part, with kSphFlagRecord where the
// impulse record's weight (aux_a slot 3) is above 0 and kSphFlagDamaged where the damage
// (slot 2) is 1. Sub-parts are below kSphFlagRecord (R at most that).
inline constexpr std::int32_t kSphFlagRecord = 1 << 29, kSphFlagDamaged = 1 << 30;
inline constexpr std::int32_t kSphFlagPart = kSphFlagRecord - 1;
void sph_pair_flags(const SphField& f, std::int64_t first, std::int64_t end, std::int32_t* flags);

// Density at both separations, half gradient, impulse record, shift and isolation of I.
void sph_velgrad(const SphField& f, std::int64_t I, double dt);

// Variant 1 strain increment, 2 rotation, 3 both, 0 nothing; factor dt.
void sph_jaumann_dstrain(const SphField& f, std::int32_t variant, std::int64_t I, double dt);

// Material constants of one group, from the parameter block (positions from 1 at P[k - 1]).
SphFluidParams sph_fluid_params(const double* P, double dt);
bool sph_fluid_viscous(const SphFluidParams& c); // kernel variant 1
void sph_mat_fluid(const SphField& f, const SphFluidParams& c, std::int64_t I);

SphJcParams sph_jc_params(const double* P, double dt);
void sph_mat_jc(const SphField& f, const SphJcParams& c, std::int64_t I);

using SphCurve = double (*)(std::int32_t curve, double x); // curve from 1
SphMetalParams sph_metal_params(const double* P, double dt);
void sph_mat_metal(const SphField& f, const SphMetalParams& c, SphCurve curve, std::int64_t I);

// Free-surface detection, three passes over the in-play particles of the grid, each pass
// complete before the next starts. H = radius * support; only candidates of I's own
// sub-part count. Pass 0 writes I's record (g/|g|, |g|) with g the weighted mean offset from
// its neighbours over radius * scale; pass 1 sums the directions of I's neighbours that also
// passed the minimum magnitude into accum (N, c); the normalisation turns accum into the
// surface record (unit N, 7.84/(c - 0.5718)) when c > 0.6, else (0, 0, 0, 0). With symmetry
// planes the mirror images of the candidates and of I itself (position and normal mirrored)
// count in both passes as candidates do. Records are 4 floats per SPH particle (SPH-local);
// particles out of play keep the zeros they were given.
struct SphSurfaceParams {
    float support = 3.0f, min_magnitude = 0.5f, scale = 0.58445f;
};
void sph_surface_pass0(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, float* surface);
void sph_surface_pass1(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, const float* surface, float* accum);
void sph_surface_normalize(std::int64_t I, const float* accum, float* surface);

// Position shift of I applied and cleared.
void sph_smooth_coord(const SphField& f, std::int64_t I, float* coord);

// The SPH force on I (to be added to the particle's force, the sign of a force), its elastic
// energy and the viscous work of the pairs over dt2; writes I's slots 14, 16, 22 and aux_a.
// With symmetry planes, I also meets the mirror images of itself and of each listed neighbour
// that lie within the smoothing length.
struct SphForce {
    float f[3] = {};
    double elastic = 0.0, viscous = 0.0;
};
SphForce sph_force(const SphField& f, std::int64_t I, double dt2);

// The volume the energies I stores per unit volume are booked over: m rho / rho_ref^2, with rho
// its kernel-sum density and rho_ref the reference density its forces are weighed with (m over
// the material density without one).
double sph_work_volume(const SphField& f, std::int64_t I);

// What I stores per unit volume: the deviatoric elastic energy of its stress, and the internal
// energy and plastic work of slots 10 and 11. A change of its work volume moves these with it.
struct SphEnergyDensity {
    double elastic = 0.0, volumetric = 0.0, plastic = 0.0;
};
SphEnergyDensity sph_energy_density(const SphField& f, std::int64_t I);

} // namespace tervane
