#pragma once
// The one-dimensional blast of *CFD_BLAST_1D: a spherical charge in a sphere of gas followed on
// a radial grid before the first explicit cycle, with its text files, curve file and the
// *CFD_BLAST_1D_MAPPING keyword file; and the mapping of such a file into a later CFD grid.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kBlast1dKeyword = 224, kBlast1dMappingKeyword = 226;

// The fields of one *CFD_BLAST_1D instance.
struct Blast1dCommand {
    std::int32_t command_id = 0, simulation_type = 0, gas_id = 0, explosive_id = 0;
    std::int32_t cell_count = 0, status_print_count = 0, bout_interval = 0;
    double explosive_mass = 0, charge_inner_radius = 0, outer_radius = 0, termination_radius = 0;
    double detonation_time = 0, initiation_radius = 0, switch_density = 0, courant_number = 0;
};

// The gas and explosive values the solver works with.
struct Blast1dMaterial {
    double rho_e = 0, A = 0, B = 0, R1 = 0, R2 = 0, omega = 0, E0 = 0, D = 0, cv_e = 0;
    double rho_a = 0, gamma = 0, e_a = 0, cv_a = 0, b = 0;
};

// The curve-file writer of the "_2D.bout" file, installed at engine start by the output layer.
// Without one the curve file is not written.
struct Blast1dCurveWriter {
    void (*remove)(const char* file) = nullptr;
    void (*create)(const char* file, const char* units) = nullptr;
    void (*add_attribute)(const char* file, std::int32_t type, const char* name,
                          const char* quantity, const char* unit) = nullptr;
    void (*append)(const char* file, std::int32_t& status) = nullptr;
    void (*begin_time_block)(const char* file, double time) = nullptr;
    void (*begin_id_block)(const char* file, std::int32_t id, const double* values,
                           std::int32_t per_row, std::int32_t rows) = nullptr;
    void (*end_time_block)(const char* file) = nullptr;
};
void blast_1d_curve_writer_install(const Blast1dCurveWriter& writer);

// Reads instance k of *CFD_BLAST_1D and its gas and explosive; stops the run naming the command
// when either names no instance of its kind.
void cfd_blast_1d_params(std::int32_t k, Blast1dCommand& c, Blast1dMaterial& m);

// Checks every *CFD_BLAST_1D and *CFD_BLAST_1D_MAPPING at set-up (exit 1 naming the command).
void cfd_blast_1d_check();

// Runs the whole one-dimensional calculation of instance k; on return the current time holds
// the time it reached.
void cfd_blast_1d_step(std::int32_t k);

// Numerics, on states of four values (rho, rho u, E, rho Y).
struct Blast1dEos {
    double gamma = 1.4, switch_density = 0, rho_e = 0, A = 0, B = 0, R1 = 0, R2 = 0, omega = 0;
};
double cfd_blast_1d_pressure(const double* u, const Blast1dEos& eos);

// One calculation on caller-owned arrays laid out as the named arrays: cells 1..n, U and P
// with the ghosts 0 and n+1 in slots 0..n+1, r the n+1 face radii.
struct Blast1dRun {
    Blast1dCommand c;
    Blast1dMaterial m;
    Blast1dEos eos;
    std::int32_t n = 0;
    double *r = nullptr, *P = nullptr, *U = nullptr, *Q = nullptr, *F = nullptr, *vol = nullptr;
    double *pos = nullptr, *neg = nullptr, *duration = nullptr, *peak = nullptr;
    double *impulse = nullptr, *shock = nullptr;
    // Derived and run values.
    double M = 0, r_c = 0, dr = 0, p_a = 0, courant = 0.5;
    double t = 0, t_end = 0, dt = 0, s_max = 0;
    std::int32_t steps = 0, s_max_cell = 0, charge_cell = 0, termination_cell = 0;
    std::int32_t front_cell = 0, negative_phase_cell = 0, end_cell = 0;
};
// Derived values, grid, initial state, pressures and temperatures (c, m and the arrays set).
void blast_1d_setup(Blast1dRun& run);
// One step: wave speed, burn and step size, update, pressures and temperatures; the air-blast
// detection is left to blast_1d_detect. Returns the time at the start of the step.
void blast_1d_step_size(Blast1dRun& run);
void blast_1d_advance(Blast1dRun& run);
void blast_1d_detect(Blast1dRun& run);
// After the loop: shock velocities and the last air-blast row.
void blast_1d_finish(Blast1dRun& run);
void cfd_blast_1d_hll_flux(const double* left, const double* right, double p_left, double p_right,
                           double gamma, double* flux);
// One conservative update of cells 1..n (slots 1..n of u, 0 and n+1 the ghosts) with the
// pressures p of the state before it; face radii r(1..n+1) at r[0..n], fluxes into flux
// (4(n+1) values).
void cfd_blast_1d_update(double* u, const double* p, const double* r, double dt, double dr,
                         std::int32_t n, double gamma, double* flux, std::int32_t simulation_type);

// Refuses a mapping profile of fewer than two rows or of no radial span (exit 1).
void cfd_blast_1d_mapping_check();
// Maps every *CFD_BLAST_1D_MAPPING into the CFD cells (set-up, after the cell fill).
void cfd_blast_1d_map();

} // namespace tervane
