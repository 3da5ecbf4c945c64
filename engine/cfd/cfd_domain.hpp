#pragma once
// The CFD blast domain at model initialisation: the *CFD_DOMAIN command and its companions
// (*CFD_GAS, *CFD_HE, *CFD_DETONATION, *CFD_WIND_TUNNEL, *CFD_STRUCTURE_INTERACTION), the two
// domain records and the per-cell arrays, the fill with air, gases and explosives, the lighting
// times and the first CFD step.
//
//   ip_cfd_idata   100 4-byte integers, ip_cfd_rdata 100 4-byte reals: the domain records,
//                  words counted from 1
//   ip_cfd_<cell>  one entry per cell, cells from 1 with x fastest:
//                  cell = ix + nx((iy - 1) + ny(iz - 1)); ip_cfd_prop component c of cell j at
//                  (c - 1)n + j, ip_cfd_velo 4 values cell by cell
//   ip_cfd_idet, ip_cfd_rdet   100 integers / 100 4-byte reals per detonation point
//   ip_cfd_sint_idata, ip_cfd_sint_rdata   100 words per structure interaction (count + 1)
//
// Main thread only, at set-up.

#include <cstdint>

namespace tervane {

// The step's module values (the CFD step owns them at run time).
extern std::int32_t cfd_domain_present;
extern double cfd_dt, cfd_dt_candidate;
extern double cfd_internal_energy, cfd_kinetic_energy, cfd_undetonated_energy, cfd_boundary_energy,
    cfd_heat_transfer_energy;

// Back to the values before any set-up.
void cfd_domain_reset();

// The whole set-up of a deck with exactly one *CFD_DOMAIN: records, pass 1, the cell and
// coupling arrays, pass 2.
void cfd_domain_build();

// One pass (1 counts, 2 fills). Returns the cell count, the coupled element and face counts
// and the input FSI blocking value.
void cfd_domain_setup(std::int32_t pass, std::int64_t& cells, std::int32_t& elements,
                      std::int32_t& faces, std::int32_t& fsi_blocking);

// The grid of the stored records.
struct CfdGrid {
    std::int32_t n[3] = {1, 1, 1};
    double lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0}, d[3] = {1, 1, 1};
    std::int64_t cells() const { return std::int64_t{n[0]} * n[1] * n[2]; }
    // Cell number from 1-based indices.
    std::int64_t cell(std::int32_t ix, std::int32_t iy, std::int32_t iz) const {
        return ix + std::int64_t{n[0]} * ((iy - 1) + std::int64_t{n[1]} * (iz - 1));
    }
    double centre(std::int32_t axis, std::int32_t i) const {
        return lower[axis] + (i - 0.5) * d[axis];
    }
};
CfdGrid cfd_grid();

// The gas of one cell, mixed with a fraction of explosive by the fill.
struct CfdCellGas {
    double densg = 0, enrg = 0, pres = 0, ohm = 0;
};
// Mixes fraction f of an explosive (rho0, omega) at ambient pressure p0 into the cell; returns
// the mass fraction eta of unreacted explosive.
double cfd_explosive_mix(CfdCellGas& c, double f, double rho0, double omega, double p0);

// Fraction of the cell (centre c, sizes d) inside a region: n^3 sub-cell centres, or, for n above
// 100 (a region far smaller than the cell), 100^3 points over the part of the region's box
// [bmin, bmax] inside the cell, scaled by that part's volume.
template <class Inside>
double cfd_cell_fraction(const Inside& inside, const double* c, const double* d, std::int64_t n,
                         const float* bmin, const float* bmax);

// Cells along an axis of extent e for the cell size h: max(1, e/h), halves away from zero.
std::int32_t cfd_cells_along(double extent, double h);

// Centre of cell k (from 1), from the corners of the domain record.
void cfd_cell_centre(std::int64_t k, double* centre);

// JWL pressure of cell k of n from its density, energy per unit volume, omega and material
// record.
double cfd_jwl_pressure(std::int64_t k, std::int64_t n, const float* density, const float* energy,
                        const float* omega, const float* prop);

// Lighting times from one detonation point (mode 1 at set-up with the cells' own velocities,
// mode 2 at run time with velocity D). Stops with message 288 at time 0 when no cell is seeded.
void cfd_detonate_cells(float* tdet, const float* eta, const float* vdet, std::int32_t* block,
                        std::int32_t point, const double* p, double t0, float D,
                        std::int32_t geometry, const CfdGrid& grid, std::int32_t mode);

// Marks the cells covered by the blocking SPH particles and stores their mean size.
void cfd_block_particles();

// Geometry ID of the first *CFD_GAS / *CFD_HE whose command ID is id; 0 when none.
std::int32_t cfd_gas_geometry_id(std::int32_t id);

// Part real 131 of the parts whose explosive feeds the domain.
void part_cfd_explosive_flags();

namespace detail {
template <class Inside>
double sampled_fraction(const Inside& inside, const double* c, const double* d, std::int32_t n) {
    std::int64_t k = 0;
    double p[3];
    for (std::int32_t iz = 1; iz <= n; ++iz) {
        p[2] = c[2] + ((iz - (n + 1) * 0.5) / n) * d[2];
        for (std::int32_t iy = 1; iy <= n; ++iy) {
            p[1] = c[1] + ((iy - (n + 1) * 0.5) / n) * d[1];
            for (std::int32_t ix = 1; ix <= n; ++ix) {
                p[0] = c[0] + ((ix - (n + 1) * 0.5) / n) * d[0];
                if (inside(p)) ++k;
            }
        }
    }
    return static_cast<double>(k) / (static_cast<double>(n) * n * n);
}
} // namespace detail

template <class Inside>
double cfd_cell_fraction(const Inside& inside, const double* c, const double* d, std::int64_t n,
                         const float* bmin, const float* bmax) {
    constexpr std::int32_t kCap = 100;
    if (n <= kCap) return detail::sampled_fraction(inside, c, d, static_cast<std::int32_t>(n));
    // Refining the whole cell without bound would cost n^3 tests: sample the cut box instead.
    double lo[3], hi[3], mid[3], size[3], vol = 1.0;
    for (int a = 0; a < 3; ++a) {
        lo[a] = c[a] - 0.5 * d[a] > bmin[a] ? c[a] - 0.5 * d[a] : static_cast<double>(bmin[a]);
        hi[a] = c[a] + 0.5 * d[a] < bmax[a] ? c[a] + 0.5 * d[a] : static_cast<double>(bmax[a]);
        if (!(hi[a] > lo[a])) return 0.0;
        vol *= (hi[a] - lo[a]) / d[a];
        mid[a] = 0.5 * (lo[a] + hi[a]);
        size[a] = hi[a] - lo[a];
    }
    return vol * detail::sampled_fraction(inside, mid, size, kCap);
}

} // namespace tervane
