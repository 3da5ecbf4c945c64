#pragma once
// Eigenmode animation (*COMPUTE_EIGENMODE): the displacement of a set of nodes is projected
// onto sin(2 pi f t) for each frequency f of a table at every text-output step, and after the
// run's last output each projected shape is animated over one period as result states.
//
//   ip_eigen_idata  100 integers per command: 1 id; 2-3 first and last position in
//                   ip_eigen_list; 4 number of frequencies n
//   ip_eigen_rdata  100 reals per command: the n frequencies
//   ip_eigen_list   node indices, ascending within a command
//   ip_eigen_val    3 reals per node and frequency: one block per (command, frequency) in
//                   that order, each holding the command's nodes in list order
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kEigenmodeMostFrequencies = 100;
// Result states per frequency; the last frequency of a command writes one fewer.
inline constexpr std::int32_t kEigenmodeFrames = 20;

// Both passes of the set-up with the arrays sized in between; sets the command count.
void eigenmode_setup();

// At a text-output step: adds every node's displacement times sin(2 pi f t) to its vectors.
void eigenmode_accumulate();

// After the run's last output: the animation states of every command, written through the
// result database alone. The run's last coordinates, displacements and time are put back
// afterwards, so that the end of the run sees the model as it ended.
void eigenmode_animate();

// Commands set up (0 without any).
std::int32_t eigenmode_count();

} // namespace tervane
