#pragma once
// What the solver object hands to each element device: the device's run of a family's
// elements (its count from the device's memory share) and, every cycle, the phase records
// moved to the run's first element. The family's arrays stay whole in the solver core; each
// device reaches its run through these copies, so that no two devices write the same entries.

#include "gpu/element_processing.hpp"
#include "gpu/gpu_records.hpp"

#include <cstdint>
#include <vector>

namespace tervane::gpu {

// Element counts of a family of E elements over devices with these fractions, in device
// order: each the rounded product in 4-byte reals (all E when E is at most the device count),
// the last at least what the others leave. Counts may pass the family's end; the run's record
// clamps them.
std::vector<std::uint64_t> element_share_counts(std::uint64_t elements,
                                                const std::vector<float>& fractions);

// The record of run [f, f + n) of a family record (clamped to the family; empty at or past
// its end), with the run's history length and firstElement f.
ElementRuntimeRecord slice_element_record(const ElementRuntimeRecord& record, std::uint32_t family,
                                          std::uint64_t f, std::uint64_t n);

// The phase records of a run from element f with P points per element.
DefgradRuntimeParam slice_defgrad_param(DefgradRuntimeParam d, std::uint32_t family,
                                        std::uint64_t f, std::uint64_t points);
StressParam slice_stress_param(StressParam s, std::uint64_t f, std::uint64_t points);
InternalForcesParam slice_forces_param(InternalForcesParam p, std::uint64_t f,
                                       std::uint64_t points);

} // namespace tervane::gpu
