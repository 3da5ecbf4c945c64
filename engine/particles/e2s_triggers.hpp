#pragma once
// *EROSION_CRITERION_SPH_DRIVEN: SPH particles of a sub-domain that are damaged or plastically
// strained beyond a threshold ("trigger" particles) erode the solid elements of one part whose
// centre has enough of them within a distance. One record of 20 integers (ip_e2s_itrig: 1 the
// command id, 2 the cycle counter, 3 the interval, 4-5 the run in ip_e2s_elist, 6-7 the
// sub-domain's particle range) and 20 reals (ip_e2s_rtrig: 1 D_trig, 2 epsp_trig, 3 dist_trig,
// 4 xi_trig) per command; ip_e2s_elist holds (element, type) pairs. Only models with an SPH
// sub-domain that takes converted elements have any. Main thread.

#include <cstdint>

namespace tervane {

// Pass 1 counts the list entries (entries) and fills the records; pass 2 also fills the list
// and writes the echo. size returns the grid's list length, n_sph + 1.
void e2s_trigger_echo(std::int32_t pass, std::int32_t& entries, std::int32_t& size);

// The set-up of the model build: sizes the arrays around the two passes.
void e2s_trigger_setup();

// The per-cycle check after the stress update: elements with at least xi_trig trigger
// particles within dist_trig of their centre erode with code 6.
void e2s_trigger_step();

// The largest square whose rounded root is within the distance d (a float's value), so that
// sqrt(s) > d exactly when s > e2s_reach_square(d), for every s but NaN (which neither form
// puts beyond reach): NaN for a NaN d (nothing beyond), -inf for a negative one (all beyond),
// d itself when infinite (nothing beyond).
double e2s_reach_square(double d);

// The least count n >= 0 (below 2^33) whose float is xi or more, so that float(n) >= xi
// exactly when n >= e2s_least_count(xi): 0 for xi of 0 or less, INT64_MAX where no such count
// reaches it (NaN, or xi beyond 2^34).
std::int64_t e2s_least_count(float xi);

// Criteria set up (0 without any).
std::int32_t e2s_trigger_count();

} // namespace tervane
