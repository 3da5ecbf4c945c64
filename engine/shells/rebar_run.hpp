#pragma once
// Reinforcing bars in the cycle. The records are those of the set-up (shells/rebar_setup.hpp);
// the cycle adds, per node: 5-7 unit bar direction, 8 bond surface, 9 bond strength, 10-12
// axial force excess of a slipping node, 13-15 its axial velocity, 16 bond stress, 30 largest
// live radius, 31-33 contact history (penetration, stiffness, clearance), 34-36 host point and
// 37-39 node position of the last coupling step, 44 accumulated slip, 45 bond-strength curve,
// 51 particle kernel-weight sum; per truss: 8 damage, 9 plastic strain, 11 stress, 12 force,
// 16 plastic strain rate, 18 largest end bond stress.
//
// Where each routine runs in the cycle:
//   rebar_contact           start of the cycle, before the contact set-up
//   rebar_forces            nodal-force phase, after the shell forces
//   rebar_particle_coupling inside the particle-domain step
//   rebar_coupling_forces   acceleration phase, before the accelerations are formed
//   rebar_contact_forces_add  acceleration phase, right after the coupling
//   rebar_time_integration  nodal velocity update, after the velocities are advanced
//   rebar_sensor_output, rebar_part_output  every text output
// Main thread only.

#include <cstdint>
#include <string>

namespace tervane {

// Run totals: kinetic energy of the rebar nodes and elastic energy of the trusses (both of the
// current cycle), plastic work and bond-slip dissipation (accumulated).
extern double rebar_kinetic_energy;
extern double rebar_elastic_energy;
extern double rebar_plastic_work;
extern double rebar_slip_energy;

// The frequency cut-off of a truss's step (in/out); installed at engine start, null without.
using RebarStepHook = void (*)(std::int32_t truss, double& dt);
void rebar_step_hook_install(RebarStepHook hook);

void rebar_run_reset();

// ---- Truss forces, bending and failure ---------------------------------------------------

// Axial elasto-plastic force with hardening, rate factor and damage of every truss, the
// critical steps (rebar_dt_min, mass scaling, erosion by time step), the node words the bond
// and the contact need, and the bending moments at the nodes with two linked neighbours.
void rebar_forces();

// One plastic increment of the rate-dependent return: dp0 the rate-independent excess strain,
// sy and sy2 the curve at ep and ep + dp0, s_abs the trial stress magnitude.
double rebar_rate_increment(double s_abs, double sy, double sy2, double dp0, double young, double c,
                            double eps0, double dt);

// ---- Bond, host following ----------------------------------------------------------------

// Hands the force and mass of every hosted rebar node to its host nodes through the bond-slip
// law; slipping nodes are relocated in the concrete.
void rebar_coupling_forces();

// The cycle keeps the node words that change every step (5-8, 10-12, 16, 33, 34-39) in a
// contiguous copy (shells/rebar_lines.hpp); this brings the records up to date. Called before
// the text output and the continuation database read the records; a caller that reads those
// words straight after a cycle routine calls it too.
void rebar_node_records_write();
// Forgets the copy, which is built again from the records by the next cycle routine: after the
// records were written outside the cycle routines (set-up, a restored database). Words not yet
// written back are lost.
void rebar_node_lines_reset();

// Shape values of a host at natural coordinates s (the linear families inline).
void rebar_host_shape(std::int32_t type, const double* s, double* n);

// The rebar-contact forces that the coupling did not take over join the nodal forces.
void rebar_contact_forces_add();

// Hosted rebar nodes take the velocity of their host point (slipping ones keep their axial
// velocity); the kinetic energy of all rebar nodes per part.
void rebar_time_integration();

// ---- Contact with solid faces ------------------------------------------------------------

// Penalty contact of the rebar nodes (spheres of the bar radius) with the external faces of
// the solids of other parts, when *CONTACT_REBAR switched it on.
void rebar_contact();

// Projection of point p onto a face of `kind` (1, 3, 5 triangles; 2, 4, 6 quadrilaterals) whose
// nodes (corners first) index `coordinates` (3 reals per node, 1-based): the face is offset along
// the nodal normals (3 reals per node, nullptr: the face's own normal) until it passes through
// p. Outputs the natural coordinates a (area coordinates of a triangle, (xi, eta) of a
// quadrilateral), the offset g and the shape values; returns the distance from p to the foot on
// the face itself. A failed projection gives distance and g 1.0e10; a triangle too far off for
// the iteration keeps its flat estimate with a distance that grows beyond its corners.
double rebar_tri_face_project(const double* coordinates, const double* p, const double* normals,
                              const std::int32_t* nodes, std::int32_t kind, double* a, double& g,
                              double* shape);
// As above for a quadrilateral: always 50 steps from the centre; with use_face_normal the face
// moves along face_normal instead and may turn.
double rebar_quad_face_project(const double* coordinates, const double* p, const double* normals,
                               const std::int32_t* nodes, std::int32_t kind,
                               const double* face_normal, std::int32_t use_face_normal, double* a,
                               double& g, double* shape);
// The triangle or the quadrilateral routine by kind, without an imposed normal.
double rebar_face_project(const double* coordinates, const double* p, const double* normals,
                          const std::int32_t* nodes, std::int32_t kind, double* a, double& g,
                          double* shape);

// Forgets the face grid (a new model).
void rebar_contact_reset();

// ---- Output ------------------------------------------------------------------------------

void rebar_sensor_output();
void rebar_part_output();

// The data lines: time, id, then the values (5 for rebar.out, 14 for sensor_rebar.out).
std::string rebar_out_line(double time, std::int32_t id, const double* values, int count);

// ---- Particle concrete -------------------------------------------------------------------

// Cubic-spline weight of a particle at distance d for support h (not divided by h^3).
double rebar_spline_kernel(double support, double distance);

// The particle arrays one coupling pass works on (particle numbers from 1, 4-byte reals).
struct RebarParticleArrays {
    std::int32_t first = 0, count = 0; // the SPH particles are first + 1 .. first + count
    const float* box = nullptr;        // lower and upper corner of the domain
    const float* coord = nullptr;      // 3 per particle
    float* velo = nullptr;             // 4 per particle: velocity and own mass
    float* mass = nullptr;             // current mass
    float* force = nullptr;            // 3 per particle
    const std::int32_t* leak = nullptr;
    const float* smoothing = nullptr; // h of SPH particle k at k (from 1)
};

// Rebuild (when due) and force transfer of the rebar nodes without a solid host. Stops with
// a message naming the rebar node when the support would have to shrink below 1 %.
void rebar_particle_coupling_in(const RebarParticleArrays& a, bool rebuild);
// Velocities of the particle-coupled nodes.
void rebar_particle_velocity_in(const RebarParticleArrays& a);

// The particle-domain step's entry (inert without an SPH particle domain).
void rebar_particle_coupling();
void rebar_particle_velocity();

} // namespace tervane
