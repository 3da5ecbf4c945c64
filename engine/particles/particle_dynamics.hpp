#pragma once
// The discrete particles of one cycle on the host: gas particles (air, high explosive) fly
// freely and exchange momentum and energy in binary collisions, soil grains push on each other
// through spring-dashpot contacts with friction, SPH particles only collide and meet the walls.
// Also the bucket statistics of the gas (flow velocity, mass and pressure per cell) and the
// energies of the particle result file.
//
// Particles are numbered from 1: air, high explosive, soil, SPH; particle p sits at index p - 1
// of every per-particle array. The routines see the arrays through ParticleView so that they
// allocate nothing per cycle and can run on arrays of a test as on the domain's own. Main
// thread; the passes run on the *SMP threads and give the same bits for any thread count:
// bucket sums and cell lists by counting sort, each soil grain gathering its own contact
// forces in the order of its cell walk, integration and walls per particle, and energy sums
// in fixed blocks combined in block order. The collision pass depends on its visiting order
// (a pair sees earlier collisions): it runs over blocks of cells in a fixed colouring that
// the one-thread run uses too, each block's particles in ascending number.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kParticleCoordStride = 8; // x, y, z, radius, 4 more
inline constexpr std::int32_t kParticleVeloStride = 8;  // vx, vy, vz, mass, 4 more
inline constexpr std::int32_t kParticleForceStride = 4; // fx, fy, fz, 1 more

struct ParticleView {
    std::int32_t n_air = 0, n_he = 0, n_soil = 0, n_sph = 0;
    float *coord = nullptr, *velo = nullptr; // strides above
    float *mass = nullptr, *rad = nullptr, *eint = nullptr, *xi = nullptr, *tdet = nullptr;
    float *edet = nullptr, *cinit = nullptr;    // 5 per particle
    float* force = nullptr;                     // 4 per particle
    float *fforce = nullptr, *dforce = nullptr; // 3 per particle
    std::int32_t *leak = nullptr, *active = nullptr, *collide = nullptr;
    // Soil contact history: capacity partners per particle, a tangential displacement and a
    // carried triple per partner (partner 0: free slot).
    std::int32_t capacity = 0;
    std::int32_t* clist = nullptr;
    float *cdisp = nullptr, *mdisp = nullptr;
    float* cmat_soil = nullptr; // kn, mu, c, cap: column k of soil row r at (k - 1) soil_dim + r
    std::int32_t soil_dim = 1;
    // Scratch for one particle's old contacts: capacity ints and 6 capacity floats.
    std::int32_t* old_list = nullptr;
    float* old_disp = nullptr;
    // Cell lists: cell_start n_tot + 1 words, cell_list n_tot words.
    std::int32_t *cell_start = nullptr, *cell_list = nullptr;
    // Bucket statistics over the bucket grid nb: mass 2, velocity 4 and pressure 1 per cell.
    float *bukmass = nullptr, *bukvelo = nullptr, *bukpres = nullptr;
    std::int32_t nb[3] = {1, 1, 1};
    double box[6] = {};         // domain box x0, y0, z0, x1, y1, z1
    double bucket_box[7] = {};  // the second box and its growth speed
    std::int32_t walls[6] = {}; // 1 reflecting, else outflow: x0, y0, z0, x1, y1, z1

    std::int32_t n_gas() const { return n_air + n_he; }
    std::int32_t n_dp() const { return n_air + n_he + n_soil; }
    std::int32_t n_tot() const { return n_air + n_he + n_soil + n_sph; }
};

struct ParticleStepTimes {
    double t = 0.0, dt = 0.0, dt_prev = 0.0, dt_mid = 0.0;
    // The first cycle of a run that starts new particles beside particles an earlier run saved:
    // the top `loaded[g]` particles of group g (air, explosive, soil, SPH) go on with the saving
    // run's leapfrog and move their velocities by these steps, the new ones by the fresh start's.
    std::array<std::int32_t, 4> loaded{};
    double dt_prev_loaded = 0.0, dt_mid_loaded = 0.0;
};

// What one cycle of the dynamics hands to the result file. The running works and the
// collision count carry over from cycle to cycle; the rest is summed anew.
struct ParticleEnergies {
    double flow_air = 0.0, flow_he = 0.0;       // kinetic energy of the bucket-averaged flow
    double kinetic_air = 0.0, kinetic_he = 0.0; // total kinetic energy
    double eint_air = 0.0, eint_he = 0.0;
    double wche = 0.0, wes = 0.0, wks = 0.0, wksph = 0.0;
    double wcont = 0.0;                       // added to, never cleared here
    double w_damping = 0.0, w_friction = 0.0; // running soil works
    std::int64_t collisions = 0;              // running collision count
    std::int64_t bad_particle = 0;            // first particle with a non-finite state, 0 none
};

// Cell list of the particles first..last (leak not 1): box corners, cell edges and counts
// returned; cell c (from 1) holds list positions cell_start(c) .. cell_start(c + 1) - 1 (from
// 1), its particles in descending number. cell_start needs last - first + 2 words.
void pdomain_cell_list_build(std::int32_t first, std::int32_t last, const float* coord,
                             std::int32_t* cell_start, std::int32_t* list, const std::int32_t* leak,
                             double* lower, double* upper, double* d, std::int32_t* n);

// Force of one soil contact between i and j (from 1): n the unit vector i to j, v_rel = v_j -
// v_i; s the contact's tangential displacement (updated); energy the elastic energy sum.
void soil_contact_force(std::int32_t i, std::int32_t j, double r_i, double r_j, const double* n,
                        const double* v_rel, double dist, double kn, double mu, double c,
                        double cap, double dt_prev, float* force, float* fforce, float* dforce,
                        double* s, double& energy);

// One binary collision at contact time tau in the frame of the flow velocity u: positions,
// velocities and internal energies change in place, the total of kinetic and internal energy
// is kept. collided is 1 when the particles changed.
void particle_pair_collision(float* x_i, float* x_j, float* v_i, float* v_j, double m_i, double m_j,
                             float& e_i, float& e_j, double g_i, double g_j, const double* u,
                             double tau, std::int32_t& collided);

// Local temperature test of particle p (from 1) over the all-particle cell list: hot 1 when
// the random motion within five radii is hotter than its ignition temperature.
void pdomain_ignition_check(std::int32_t p, const std::int32_t* n, const double* lower,
                            const double* d, std::int32_t& hot, const std::int32_t* cell_start,
                            const std::int32_t* list, const float* coord, const float* velo,
                            const float* mass, const float* rad, const float* cinit);

// Half-step work of the soil friction and damping forces (mode 1 with dt_prev before the
// velocity update, any other mode with dt after it; mode 2 then clears both forces of the
// soil and SPH particles).
void soil_dissipation_work(const ParticleView& v, double dt_prev, double dt, double& w_friction,
                           double& w_damping, std::int32_t mode);

// The bucket statistics of the gas at time t: every cell's air and explosive mass, mean
// velocity and pressure rewritten; the mass-weighted kinetic energy of the cell velocities
// added to e.flow_air and e.flow_he.
void pdomain_bucket_statistics(const ParticleView& v, double t, ParticleEnergies& e);

// How the collision pass of a large domain orders its blocks: in waves that keep what they read
// in the caches (true, the default) or in one sweep of the whole domain per colour. Both give
// the same bits; tests compare them.
void pdomain_collision_waves(bool on);

// The whole cycle: bucket statistics, soil contacts, collisions, integration and walls.
void pdomain_cpu_dynamics(const ParticleView& v, const ParticleStepTimes& times,
                          ParticleEnergies& e);

} // namespace tervane
