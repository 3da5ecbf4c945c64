#pragma once
// Breakable *MERGE ties. Every face tie gets a record at set-up; at the end of each cycle the
// failure pass measures the force each intact tie carried, sums it per merge definition and
// releases the ties whose failure definition (MERGE_FAILURE_COHESIVE, _FORCE, _FUNCTION or the
// blind hole bolt) is met. Early in the next cycle the cohesive pass turns released cohesive ties
// into softening cohesive forces (ip_node_mforce, added by the acceleration phase), finishes the
// other released ties, writes the merge.out data lines and books the cohesive work as the merge
// interface energy. Main thread only.
//
//   ip_merge_ifail  10 per tie record (words below, from 1)
//   ip_merge_rfail  20 per tie record
//   ip_merge_data   50 per merge definition (MergeRecord)
//   ip_merge_n2f    per node: the record of its last tie with a failure type (its first tie
//                   when none has one); minus the record once released
// The record count is merge_tie_count (model/feature_counts.hpp).

#include "connectors/merges.hpp"

#include <cstdint>

namespace tervane {

inline constexpr int kMergeFailInts = 10;
inline constexpr int kMergeFailReals = 20;
inline constexpr int kMergeRecordWords = 50;

// Integer words of a tie record.
namespace merge_tie {
inline constexpr int node = 1;
inline constexpr int face = 2;  // 0: no master face, never evaluated
inline constexpr int state = 3; // 0 intact, 1 released, 2 separated
inline constexpr int definition = 4;
inline constexpr int type = 5; // 0 none, 1 cohesive, 2 force, 3 function, 4 blind hole bolt
inline constexpr int split_check1 = 6;
inline constexpr int split_check2 = 7;
inline constexpr int spring = 8; // penalty spring of the tie; 0 for a kinematic tie
} // namespace merge_tie

// Real words of a tie record.
namespace merge_tie_real {
inline constexpr int s = 1, t = 2; // the foot on the master face
inline constexpr int p1 = 3;       // p1 .. p6 at 3 .. 8
inline constexpr int p2 = 4, p3 = 5, p4 = 6, p5 = 7, p6 = 8;
inline constexpr int area = 9;
inline constexpr int own_force = 10; // 10 .. 12, written by the acceleration phase
inline constexpr int damage = 13;
inline constexpr int offset = 14;
inline constexpr int work = 15;
inline constexpr int failure_force = 16; // 16 .. 18
inline constexpr int mode_ratio = 19;
} // namespace merge_tie_real

// Words of a MergeRecord used at run time.
namespace merge_rec {
inline constexpr int force = 1;   // 1 .. 3
inline constexpr int normal = 4;  // positive in tension
inline constexpr int tangent = 5; // 5 .. 7
inline constexpr int failed = 8;  // 0 / 1, or the accumulated fraction of the failure time
inline constexpr int separated_area = 9;
inline constexpr int cohesive_work = 10;
inline constexpr int failed_before = 11;
inline constexpr int normal_stress = 12;
inline constexpr int shear_stress = 13;
inline constexpr int penalty_elastic = 14;
inline constexpr int penalty_damping = 15;
inline constexpr int bolt_normal = 21; // 21 .. 23
inline constexpr int bolt_axis = 24;   // 24 .. 26
} // namespace merge_rec

// Failure types.
inline constexpr std::int32_t kMergeCohesive = 1;
inline constexpr std::int32_t kMergeForce = 2;
inline constexpr std::int32_t kMergeFunction = 3;
inline constexpr std::int32_t kMergeBolt = 4;

// The tie records from the slots and tributary areas (ip_scratch_2 from entry 2n + 1), node
// by node and slot by slot; sets merge_tie_count and ip_merge_n2f. A function-type failure
// whose ID names no curve or function stops the run with message 143.
void merge_failure_setup(const MergeWork& work);

// Phase 1: the failure pass (end of the cycle); any other phase: the cohesive pass. Both under
// the external-forces timer.
void merge_forces(std::int32_t phase);

void merge_tie_failure();
void merge_cohesive_forces();

// The cohesive pass reads the type word of every tie on its way; it hands on whether all of
// them are cohesive to the failure pass later in the same cycle, whose sweep of the other types
// then has nothing to look at. Only the set-up writes the types. The failure pass takes the
// note once, and only for the same records (base, count, no growth of the integer pool since);
// set-up and reset drop it.
void merge_types_note(bool all_cohesive);

// The cohesive law of one released cohesive tie: d the gap from the foot to the slave node, n
// the face normal at the foot. It updates the damage and the work (and the fading failure
// force) and gives the force on the face without the damping term.
struct CohesiveTie {
    double sig_fail = 0.0, tau_fail = 0.0, gi = 0.0, gii = 0.0, h = 0.0;
    double offset = 0.0, area = 0.0, mode_ratio = 0.0;
    double damage = 0.0, work = 0.0;
    double failure_force[3] = {0.0, 0.0, 0.0};
};
enum class CohesiveResult {
    none,      // no force
    damped,    // force, with the damping term added
    fading,    // the fading failure force, without damping
    separated, // the law is exhausted
};
CohesiveResult merge_cohesive_law(const double* d, const double* n, CohesiveTie& tie,
                                  double* force);

// Merge interface energy of the run: the cohesive work booked on text-output cycles (saved
// with the continuation state; the energy balance adds it to the merge column).
extern double merge_interface_energy;

void merge_failure_reset();

} // namespace tervane
