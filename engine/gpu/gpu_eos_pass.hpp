#pragma once
// The equation-of-state pass of one element of a device group, for the host launcher and the
// CUDA unit alike: the CPU loop's point step (eos_body.hpp) over the element's points in
// order, the element's largest tangent bulk modulus into slot 1 of its record and the viscous
// term into slot 2 (from slot 2's value when q_from_slot2). A failed element keeps its state.
// And the energy update of one point of an element module, the host correction's point body.

#include "core/device_callable.hpp"
#include "core/run_phase.hpp"
#include "elements/eos_energy_body.hpp"
#include "gpu/gpu_material_records.hpp"
#include "materials/eos_body.hpp"

#include <cstdint>

namespace tervane::gpu {

// The run values as the CPU step reads them from the run state, taken on the host at launch;
// the curves are the group's copy of the curve table.
inline eos_body::EosRun eos_run_of(const MatArray& a) {
    eos_body::EosRun run;
    run.damped = time_data[kCurrentTime] != time_start;
    run.dt = time_data[kTimeStep];
    run.curve_records = a.curve_records;
    run.curve_pairs = a.curve_pairs;
    return run;
}

// eos and P are the group's EOS and material blocks as the caller reaches them (the host
// copies, or a unit's constant blocks).
TV_HD inline void eos_element(const MatArray& a, const MatParam& p, std::uint64_t e,
                              const double* eos, const double* P, bool q_from_slot2,
                              const eos_body::EosRun& run) {
    if (a.element_status[e] > 0) return;
    const std::uint64_t ppe = p.points_per_element;
    double* w = a.stiffness_record + 6 * e;
    double bulk = 0.0;
    double viscous = q_from_slot2 ? w[2] : 0.0;
    double length = a.element_scalar[e];
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i)
        eos_body::update(a.stress + 6 * i, a.strain_increment + 6 * i, a.point_data_16[i],
                         a.point_data_17[i], eos, P, a.eos_pressure[i],
                         a.eos_pressure[p.soa_stride + i], bulk, viscous, length, run);
    w[1] = bulk;
    w[2] = viscous;
}

// Point i of a module's energy update: the host correction's half of the pressure work (every
// point, a failed element's too, as the host correction books it); with store, the point's
// volume change is kept in dvol as well. eos: pressure at i, energy at plane + i.
TV_HD inline void eos_energy_update(std::uint64_t i, const double* deps, double* dvol,
                                    const double* volume, double* eos, std::uint64_t plane,
                                    bool store) {
    const double dv = eos_energy_point(deps, volume, eos, static_cast<std::int64_t>(plane),
                                       static_cast<std::int64_t>(i));
    if (store) dvol[i] = dv;
}

} // namespace tervane::gpu
