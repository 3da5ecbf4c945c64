#pragma once
// Self-piercing rivets (*CONNECTOR_SPR): a point connector between a slave and a master part
// at the origin of a coordinate system whose x axis is the rivet axis. Its normal and shear
// forces rise to a peak and soften to zero as a damage variable grows with a mixed-mode
// measure of the separation of the two weighted end points; once the damage reaches 1 it
// carries nothing. The force goes to the slave group, the opposite force and a couple that
// balances the shear force's moment to the master group.
//
// Named arrays (n connectors; entries of connector k: ptr(k) .. ptr(k + 1) - 1, from 1):
//   ip_spr_idata   50 per connector (spr_int::)   ip_spr_rdata   60 per connector (spr_real::)
//   ip_spr_ptr_snode / ip_spr_snode / ip_spr_sfun / ip_spr_sforce   slave group: pointers (n + 1),
//       nodes, weights, the force applied to each entry in this cycle (3 single-precision reals)
//   ip_spr_ptr_mnode / ip_spr_mnode / ip_spr_mfun / ip_spr_mforce   the same for the master group
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSprKeyword = 55;
inline constexpr std::int32_t kSprIntWords = 50;
inline constexpr std::int32_t kSprRealWords = 60;

// Words of the SprRecord, counted from 1.
// Words 3-8 and 51-56 hold the side elements and crossings (connectors/connector_groups.hpp).
namespace spr_int {
inline constexpr int id = 1;
} // namespace spr_int
namespace spr_real {
inline constexpr int half_mass = 10;
inline constexpr int rest_length = 15; // L0
inline constexpr int law = 20;         // Fn, Ft, dn, dt, xin, xit, a1, a2, a3
inline constexpr int damage = 29;
inline constexpr int height = 30;
inline constexpr int drawing = 31; // slave point -/+ h/2 n, master point -/+ h/2 n
inline constexpr int radius = 43;  // and 44
inline constexpr int damage_shown = 45;
inline constexpr int energy = 50;       // energy taken from the structure
inline constexpr int slave_point = 51;  // natural point of the slave crossing
inline constexpr int master_point = 54; // of the master crossing
} // namespace spr_real

// The force law's parameters in record order.
struct SprLaw {
    double fn, ft, dn, dt, xin, xit, a1, a2, a3;
};

// One evaluation of the law for the separation delta = d - L0 n_m of the two points, the master
// normal n_m and the damage before the cycle.
struct SprState {
    double force[3];   // on the slave side
    double shear[3];   // its shear part
    double damage;     // after the cycle: never below the damage before, at most 1
    double normal_gap; // delta . n_m
    double normal_opening, shear_opening; // |normal part|, |shear part| of delta
};
SprState spr_law(const SprLaw& law, const double* delta, const double* nm, double damage);

// Model initialisation, KeywordId 55: the arrays sized and both passes of spr_input.
void spr_setup();

// One pass over the commands. Pass 1 checks them and counts the group entries of each side;
// pass 2 stores the groups, weights and records and writes "[ SPR CONNECTORS ]". Stops the
// run with messages 13, 1 and 21 naming the command, instance, line and field, and on law
// parameters that would divide by zero (dn, dt or a mixed-mode factor not above 0, a peak
// fraction outside (0, 1)).
void spr_input(std::int32_t pass, std::int64_t& slave_entries, std::int64_t& master_entries);

// Once per cycle: the forces of every connector into ip_node_force, their damage and the
// drawing points, and the spr.out rows at text-output times. The first cycle of a run at its
// start time only takes the rest lengths.
void spr_forces();

// Work of the connectors' forces over half a step, with the velocities of the moment; called
// before the velocity update and after the coordinate update, so that the two calls make a
// trapezoidal estimate. Adds each connector's share to its energy and returns the total.
double spr_energy_step();

} // namespace tervane
