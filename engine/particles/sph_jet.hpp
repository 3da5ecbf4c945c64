#pragma once
// The jet analysis of an SPH sub-domain (*PARTICLE_SPH_JET) and the sheet variant
// (*PARTICLE_SPH_JET_LSC).
//
// The jet is measured along its axis from x_1 towards x_2: stations 0 .. nb along the occupied
// length, particle counts, fragments (runs of stations with at least five counts), the tip, the
// outer radius from the surface particles (ip_cfd_sph_vec: outward normal and a surface
// measure per particle), the local centre and eccentricity, mean velocity, strain rates and
// mass, momentum and energy per station. An optional correction pushes surface particles
// towards their station's mean radius. The sheet variant collects the particles of a slab on a
// grid and damps the sheet's drift off its mid-plane.
//
// Records (both allocated with 1000 words in every model):
//   ip_pdomain_ijet  1 sub-domain position (0: nothing to do), 2-3 first and last particle,
//                    4 fragments (jet) or nx (sheet), 5 ny (sheet), 6 surface refresh interval,
//                    7 its countdown, 8 particles ahead of the SPH ones, 9 first-output flag
//   ip_pdomain_rjet  jet: 1-3 x_1, 4-6 x_2, 7 R, 9 v_min, 10 particle volume, 11 correction
//                    impulse, 12 tip displacement, 13 tip reference, 15 mf_min, 16 eccentricity
//                    flag, 17 1000 m/s, 19 tend_ecc, 21 tip velocity, 22 eps, 23 1e10 Pa,
//                    24 1e4 1/s, 25 axial and 26 radial momentum, 27 its maximum, 28 its time;
//                    sheet: 1-9 x_1, x_2, x_3, 10 w, 11 xi, 12 tau, 13 particle volume,
//                    14 impulse
//   ip_pdomain_gjet  sheet grid, 4 reals per node (weight, offset, normal velocity, change)
//
// The passes over the jet's particles run on the *SMP threads in fixed blocks of particles,
// each block into its own stations, combined in block order: the same bits for any thread
// count. Main thread.

#include <cstdint>
#include <vector>

namespace tervane {

// 0 no jet analysis, 1 *PARTICLE_SPH_JET, 2 *PARTICLE_SPH_JET_LSC.
extern std::int32_t sph_jet_mode;

// The curve-file writer the jet results go through, installed at engine start by the output
// layer. Without one the curve files are not written.
struct SphJetCurveWriter {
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
void sph_jet_curve_writer_install(const SphJetCurveWriter& writer);

// Set-up of the single *PARTICLE_SPH_JET (KeywordId 180) into the two records: echo,
// "sph_jet.out" opened, stale numbered files removed. Message 271 stops the run for a
// sub-domain id that names no SPH sub-domain. Returns n_sph.
std::int32_t sph_jet_echo();

// Set-up of the single *PARTICLE_SPH_JET_LSC (KeywordId 195); nx and ny of its grid out.
// Returns n_sph.
std::int32_t sph_jet_lsc_echo(std::int32_t& nx, std::int32_t& ny);

// Start values (a new run; tests).
void sph_jet_reset();

// A continued run starts its curve files again from their first output.
void sph_jet_continuation_setup();

// Once per particle step, before the particle dynamics.
void sph_jet_update();

// The value the expression function "sph_jet" reads: option k (0, 1 tip displacement, 2 tip
// velocity, 3 axial, 4 radial momentum, 5 its maximum, 6 time since that maximum less d); 0
// without a jet analysis or for another option.
double sph_jet_value(std::int32_t k, double d);
// The same for the jet of the SPH sub-domain with that user id; 0 for another id.
double sph_jet_of(std::int32_t subdomain, std::int32_t k, double d);

// Whether the measurement runs at this particle step. The surface is refreshed every
// interval-th step (refresh set, from the first step on). With the particles on a device the
// steps between measure only at text outputs and the start time; on the host every step
// measures.
bool sph_jet_schedule(std::int32_t* ijet, bool device_particles, bool text_due, bool at_start,
                      bool& refresh);

// ---- The measurement over arrays (tests and benchmarks call it directly) ----------------------

// What one measurement reads. Particles first..last (global numbers, from 1) whose leak flag
// is not 1; SPH-local number p - ahead indexes the smoothing lengths.
struct SphJetInput {
    const float* coord = nullptr; // 8 per particle: x, y, z, radius, ...
    float* velo = nullptr;        // 8 per particle: vx, vy, vz, mass, ...; corrected in place
    const std::int32_t* leak = nullptr;
    const float* smoothing = nullptr; // per SPH-local particle
    const float* surface = nullptr;   // 4 per particle (normal, measure); nullptr: none
    std::int32_t first = 1, last = 0, ahead = 0;
    double x1[3] = {}, x2[3] = {};
    double R = 0.0, volume = 0.0, mf_min = 0.0, eps = 0.0;
    double v_ref = 1000.0; // 1000 m/s in model units
    double g0 = 1e10;      // 1e10 Pa in model units
    double rate_tol = 1e4; // 1e4 1/s in model units
    double dt = 0.0;
    std::int32_t symmetry[3] = {0, 0, 0}; // planes x = 0, y = 0, z = 0
    std::int32_t ecc = 0;                 // 1: radii from the smoothed local centre
    bool count = true;                    // station counting, fragments and tip from fragments
};

// The profile of one measurement: nb + 1 stations (0 .. nb).
struct SphJetProfile {
    std::int32_t nb = 0, n_f = 0, n_sm = 0;
    double s0 = 0.0, Lj = 0.0, Lp = 0.0, ds = 0.0, hp = 0.0;
    double x_tip = 0.0, v_tip = 0.0, s_all = -1e20;
    double P_a = 0.0, P_r = 0.0;
    double impulse = 0.0; // of the correction in this measurement
    double d[3] = {}, e1[3] = {}, e2[3] = {};
    std::int32_t c1 = 0, c2 = 0;
    // Per station.
    std::vector<std::int32_t> cnt, F, K;
    std::vector<double> M, S, V, Q, Mf, Rmin, R1, R, Rmin2;
    std::vector<double> C0, C1, C2, Cs0, Cs1, Cs2, U0, U1, U2, Er, Ea, W, Ms, Is, Ks, Ecc, Y1, Y2;
    // Block partials: blocks x quantities x stations, and blocks x scalars.
    std::vector<double> part, part_scalar;
};

// One measurement: frame, stations, counts, fragments and tip, radii, centre, velocities,
// strain rates, station sums and, with eps > 0, the correction of the particle velocities.
// The profile's arrays are sized once and reused.
void sph_jet_measure(const SphJetInput& in, SphJetProfile& p);

// The surface normal n of a particle at x with smoothing length h on the symmetry planes whose
// flags are set (x = 0, y = 0, z = 0): within h of a plane it keeps only its part in the plane;
// false (the particle is no jet surface) when it points through the plane.
bool sph_jet_filter_normal(const std::int32_t* symmetry, const double* x, double* n, double h);

// Length of jet faster than v_min from the station velocities and the cumulative length.
double sph_jet_length_above(const SphJetProfile& p, double v_min);

// Jet mass over axial velocity, 1000 rows (velocity, cumulative mass) from the fast end, from
// stations 0 .. nb - 1 (before the station sums are made cumulative).
void sph_jet_mass_velocity_distribution(const SphJetProfile& p, double* rows);

// The sheet's correction over arrays: the grid (4 nx ny reals) is rebuilt, velocities of the
// slab's particles corrected; returns the impulse of this step.
struct SphJetSheetInput {
    const float* coord = nullptr;
    float* velo = nullptr;
    const std::int32_t* leak = nullptr;
    std::int32_t first = 1, last = 0, nx = 2, ny = 2;
    double x1[3] = {}, x2[3] = {}, x3[3] = {};
    double w = 0.0, tau = 0.0, dt = 0.0;
};
double sph_jet_sheet_step(const SphJetSheetInput& in, float* grid);

} // namespace tervane
