#include "materials/mat_function_hyper.hpp"

#include "functions/function_eval.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

std::int32_t energy_function(const double* P) {
    return static_cast<std::int32_t>(std::lround(P[function_hyper_slot::kEnergyFunction - 1]));
}

// W at (I1bar, I2bar, J); each call evaluates the function anew, since only the context
// values change between the calls of one time.
double energy(const EvalSlotView& w, double I1, double I2, double J) {
    eval_context[kContextIsochoricI1] = I1;
    eval_context[kContextIsochoricI2] = I2;
    eval_context[kContextVolumeRatio] = J;
    return curve_value_fresh(w, 0.0);
}

} // namespace

void mat_function_hyper_update(const double* F, double* stress, const double* P,
                               std::int32_t& failed) {
    mat_function_hyper_update(function_eval_view(energy_function(P)), F, stress, P, failed);
}

void mat_function_hyper_update(const EvalSlotView& w, const double* F, double* stress,
                               const double* P, std::int32_t& failed) {
    const double c11 = F[0] * F[0] + F[1] * F[1] + F[2] * F[2];
    const double c22 = F[3] * F[3] + F[4] * F[4] + F[5] * F[5];
    const double c33 = F[6] * F[6] + F[7] * F[7] + F[8] * F[8];
    const double c12 = F[0] * F[3] + F[1] * F[4] + F[2] * F[5];
    const double c23 = F[3] * F[6] + F[4] * F[7] + F[5] * F[8];
    const double c13 = F[0] * F[6] + F[1] * F[7] + F[2] * F[8];
    const double det = c11 * (c22 * c33 - c23 * c23) - c12 * (c12 * c33 - c23 * c13) +
                       c13 * (c12 * c23 - c22 * c13);
    // det c = (det F)^2 cannot tell an inverted point from a sound one: det F decides.
    const double det_F = F[0] * (F[4] * F[8] - F[5] * F[7]) - F[1] * (F[3] * F[8] - F[5] * F[6]) +
                         F[2] * (F[3] * F[7] - F[4] * F[6]);
    if (!(det > 0.0) || !(det_F > 0.0)) {
        // No J to evaluate the energy at: the old stress stays and the point counts as failed.
        ++failed;
        return;
    }
    const double J = std::sqrt(det);
    const double j23 = std::pow(J, -2.0 / 3.0);
    const double I1 = j23 * (c11 + c22 + c33);
    const double I2 =
        j23 * j23 * (c11 * c22 + c11 * c33 + c22 * c33 - c12 * c12 - c23 * c23 - c13 * c13);
    const double h = kFunctionHyperStep;
    const double W0 = energy(w, I1, I2, J);
    const double W1 = (energy(w, I1 + h, I2, J) - W0) / h;
    const double W2 = (energy(w, I1, I2 + h, J) - W0) / h;
    const double WJ = (energy(w, I1, I2, J + h) - W0) / h;
    eval_context[kContextVolumeRatio] = J; // the raised J is not left behind

    const double p = WJ - 2.0 / (3.0 * J) * (W1 * I1 + 2.0 * W2 * I2);
    const double a = 2.0 / J * j23 * (W1 + W2 * I1);
    const double b = 2.0 / J * j23 * j23 * W2;
    // c c of the symmetric c.
    const double cc11 = c11 * c11 + c12 * c12 + c13 * c13;
    const double cc22 = c12 * c12 + c22 * c22 + c23 * c23;
    const double cc33 = c13 * c13 + c23 * c23 + c33 * c33;
    const double cc12 = c11 * c12 + c12 * c22 + c13 * c23;
    const double cc23 = c12 * c13 + c22 * c23 + c23 * c33;
    const double cc13 = c11 * c13 + c12 * c23 + c13 * c33;
    stress[0] = a * c11 - b * cc11 + p;
    stress[1] = a * c22 - b * cc22 + p;
    stress[2] = a * c33 - b * cc33 + p;
    stress[3] = a * c12 - b * cc12;
    stress[4] = a * c23 - b * cc23;
    stress[5] = a * c13 - b * cc13;
}

void mat_function_hyper_init(const double* P, double& G0, double& K0) {
    const EvalSlotView w = function_eval_view(energy_function(P));
    const double h = kFunctionHyperStep;
    const double W0 = energy(w, 3.0, 3.0, 1.0);
    const double d1 = energy(w, 3.0 + h, 3.0, 1.0) - W0;
    const double d2 = energy(w, 3.0, 3.0 + h, 1.0) - W0;
    G0 = 2.0 * (d1 + d2) / h;
    // On a volume change from the undeformed state I1bar and I2bar stay 3 and the mean stress
    // is dW/dJ, so the bulk modulus is d2W/dJ2 at J = 1: a central second difference, with a
    // step large enough that the energy's own rounding does not swamp it.
    const double k = 1.0e-4;
    K0 = (energy(w, 3.0, 3.0, 1.0 + k) - 2.0 * W0 + energy(w, 3.0, 3.0, 1.0 - k)) / (k * k);
}

namespace {

void function_hyper_init(InitPoint& c) {
    mat_function_hyper_init(c.P, c.o[0], c.o[1]);
    // The block has no moduli of its own; the features that read the common shear and bulk
    // slots (the elastic energy among them) take the initial ones instead of dividing by 0.
    if (slot_of(c.P, mat_slot::kShearModulus) == 0.0)
        slot_of(c.P, mat_slot::kShearModulus) = c.o[0];
    if (slot_of(c.P, mat_slot::kBulkModulus) == 0.0) slot_of(c.P, mat_slot::kBulkModulus) = c.o[1];
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void function_hyper_group(const FamilyView& v, const GroupCall& g) {
    // The energy function's view, taken once for the points of the group that share it.
    EvalSlotView w;
    update_group<kDispatch>(v, g, [&w](PointArgs& a) {
        if (w.slot != energy_function(a.P)) w = function_eval_view(energy_function(a.P));
        mat_function_hyper_update(w, a.F, a.stress, a.P, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

constexpr SlotLine kLines[] = {R(65, 1, "Density"), Curve(65, 7, "Energy function")};
constexpr CurveReference kReferences[] = {S(65, 7, 7, match, 0, 0, L_)};

} // namespace

// Not split: the energy is evaluated through the function evaluator (main thread only).
constinit const MaterialDescriptor mat_function_hyper_model{
    .facts = {65,
              "MAT_FUNCTION_HYPER",
              "FUNCTION_HYPER",
              "",
              "",
              {20, 11, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "function hyper",
    .block = kLines,
    .references = kReferences,
    .parameters = {.damage_slot = true, .thermal_slot = true, .sanity = {.checked = false}},
    .init = {.routine = function_hyper_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = function_hyper_group,
};

} // namespace tervane
