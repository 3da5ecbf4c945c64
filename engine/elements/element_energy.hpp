#pragma once
// The energy account of the elements: stress work booked into the integration points and the
// parts, and the pressure-volume work booked into the equation-of-state energy.

#include <cstdint>

namespace tervane {

// n consecutive points (6 stresses, 6 strain increments, 1 volume and 1 energy each):
// b = 0.5 V (sigma . deps, six terms as stored) is added to the point's energy and the sum of
// all b to part_work. A point whose xx stress or xx strain increment is NaN is skipped.
// Called once with the old and once with the new stress of a cycle, so that the two calls
// together book V (sigma_old + sigma_new) / 2 . deps.
void internal_energy_increment(const double* stress, const double* deps, const double* volume,
                               float* energy, double& part_work, std::int64_t n);
// The same, returning the sum instead of adding it to a part (part_work += of the result is
// internal_energy_increment).
double internal_energy_booked(const double* stress, const double* deps, const double* volume,
                              float* energy, std::int64_t n);

// The same for the 15 points of one triangular shell (five layers of three; points 7..9 are the
// mid-surface). With dm the mean strain increment of points 7..9, each point books
// b = 0.5 V (2.1 (deps - dm) . sigma + 0.5 dm . sigma): the bending part about the mid-surface
// and the membrane part weighted as the shell's through-thickness rule needs.
void shell_internal_energy_increment(const double* stress, const double* deps, const double* volume,
                                     float* energy, double& part_work);

// Over n points of a family: EOS energy (plane 2 of eosdata, at n + i) -= 0.5 * EOS pressure
// (plane 1, at i) * (deps_xx + deps_yy + deps_zz) * V. Called before and after the stress
// update, so that the pair takes the mean pressure's work. Nothing while no part has an
// equation of state (eos_in_use).
void energy_volume_correction(const double* deps, const double* volume, double* eosdata,
                              std::int64_t n);
// The same for points first..end-1 of the n.
void energy_volume_correction_range(const double* deps, const double* volume, double* eosdata,
                                    std::int64_t n, std::int64_t first, std::int64_t end);

} // namespace tervane
