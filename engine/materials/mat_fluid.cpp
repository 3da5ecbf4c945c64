#include "materials/mat_fluid.hpp"

#include "core/run_phase.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <cmath>

namespace tervane {

namespace {

namespace fh = fluid_history;

constexpr double kSmallStep = 1e-20;

enum FluidSlot : int {
    kBulkInput = 2,
    kViscosity = 3,
    kCutoff = 4,
    kShearInput = 7,
    kExpansion = 71,
    kTref = 75,
    kShear = 197,
    kBulk = 198,
};

inline double slot(const double* P, int k) {
    return P[k - 1];
}

} // namespace

void mat_fluid_update(const double* strain, const double* deps, double* stress, double* h,
                      const double* P) {
    const double dt = time_data[kTimeStep];
    const double mu = slot(P, kViscosity);
    if (mu != 0.0 && dt > kSmallStep) {
        for (int i = 0; i < 3; ++i) {
            stress[i] = mu * deps[i] / dt;
            stress[i + 3] = 0.5 * mu * deps[i + 3] / dt;
        }
    } else {
        for (int i = 0; i < 6; ++i)
            stress[i] = 0.0;
    }
    const double volumetric = strain[0] + strain[1] + strain[2];
    if (const double Ga = slot(P, kShear); Ga != 0.0) {
        const double em = volumetric / 3.0;
        for (int i = 0; i < 3; ++i) {
            stress[i] += 2.0 * Ga * (strain[i] - em);
            stress[i + 3] += Ga * strain[i + 3];
        }
    }
    double p = slot(P, kBulk) * (slot(P, kExpansion) * (h[fh::kTemperature - 1] - slot(P, kTref)) -
                                 h[fh::kVolumeOffset - 1] - volumetric);
    if (const double cut = slot(P, kCutoff); cut != 0.0) p = std::fmax(p, cut);
    for (int i = 0; i < 3; ++i)
        stress[i] -= p;
}

void mat_fluid_init(const double* P, const double* stress, double* h, double element_volume) {
    const double K = slot(P, kBulk);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    h[fh::kVolumeOffset - 1] =
        (mean + (h[fh::kTemperature - 1] - slot(P, kTref)) * slot(P, kExpansion) * K) / K;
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

constexpr SlotLine kFluidLines[] = {
    R(8, 1, "Density"),
    R(8, 2, "Bulk modulus"),
    R(8, 3, "Viscosity"),
    R(8, 4, "Pressure cut-off", D::minus_1e20),
    R(8, 7, "Artificial shear stiffness"),
};

} // namespace

constinit const MaterialDescriptor mat_fluid_model{
    .facts = {8, "MAT_FLUID", "FLUID", "", "", {fh::kCount, 0, 0, 0, 0, 0, 0, fh::kTemperature,
                                                  0, 0, 0, 0, 0}},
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
