/*
 * Initialises fluid points, passes them with the current time step to fluid_body::point and
 * describes the model to the engine. Initialisation must precede the first update, which reads the
 * volumetric offset from the history.
 */
#include "materials/mat_fluid.hpp"
#include "materials/mat_fluid_body.hpp"

#include "core/run_phase.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <cmath>

namespace tervane {

using namespace fluid_body;

void mat_fluid_update(const double* strain, const double* deps, double* stress, double* h,
                      const double* P) {
    fluid_body::point(strain, deps, stress, h, P, time_data[kTimeStep]);
}

void mat_fluid_init(const double* P, const double* stress, double* h, double element_volume) {
    const double K = slot(P, kBulk);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    // At zero strain and unchanged temperature the update then returns the initial mean stress,
    // unless the cut-off intervenes. With K = 100, mean -5 and no thermal strain, the offset is
    // -0.05 and the pressure 5. The temperature must already be in the history, and K must not be
    // zero.
    h[fh::kVolumeOffset - 1] =
        (mean + (h[fh::kTemperature - 1] - slot(P, kTref)) * slot(P, kExpansion) * K) / K;
    // A volume of 8 gives a size of 2.
    h[fh::kSize - 1] = std::cbrt(element_volume);
}

namespace {

void fluid_init(InitPoint& c) {
    mat_fluid_init(c.P, c.S, c.H, c.Vm * c.n);
}

constexpr DispatchFlags kFluidDispatch{.failure = Failure::None, .q_from_word3 = true, .eos = true};

void fluid_group(const FamilyView& v, const GroupCall& g) {
    update_group<kFluidDispatch>(
        v, g, [](PointArgs& a) { mat_fluid_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;

// The cut-off default of -1e20 leaves ordinary tension unlimited.
constexpr SlotLine kFluidLines[] = {
    R(8, 1, "Density"),
    R(8, 2, "Bulk modulus"),
    R(8, 3, "Viscosity"),
    R(8, 4, "Pressure cut-off", D::minus_1e20),
    R(8, 7, "Artificial shear stiffness"),
};

} // namespace

constinit const MaterialDescriptor mat_fluid_model{
    .facts = {8,
              "MAT_FLUID",
              "FLUID",
              "",
              "",
              {fh::kCount, 0, 0, 0, 0, 0, 0, fh::kTemperature, 0, 0, 0, 0, 0}},
    .type_name = "fluid",
    .block = kFluidLines,
    .parameters = {.eos_slot = 5, .moduli = standin_steps::fluid_moduli},
    .init = {.routine = fluid_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kFluidDispatch,
    .update = fluid_group,
};

} // namespace tervane
