#pragma once
// Material type 65, function hyperelastic: the strain energy W(I1bar, I2bar, J) is a user
// function of the context values "I1" (I1bar), "I2" (I2bar) and "J"; the stress follows from
// forward differences of W.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 7 the energy function's curve-table index.
// History: 20 reals per point, not used by the model.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_function_hyper_model;

namespace function_hyper_slot {
inline constexpr std::int32_t kEnergyFunction = 7;
} // namespace function_hyper_slot

// Forward-difference step of the energy derivatives.
inline constexpr double kFunctionHyperStep = 1.0e-6;

// One point: the stress is overwritten from F (nine reals, rows f1..f9). A point whose F has
// no positive determinant (inverted or collapsed) keeps its old stress and is counted in
// failed.
void mat_function_hyper_update(const double* F, double* stress, const double* P,
                               std::int32_t& failed);
// The same with the view of the energy function (function_eval_view of P's slot 7) taken
// beforehand, for a loop over the points of one material.
struct EvalSlotView;
void mat_function_hyper_update(const EvalSlotView& energy, const double* F, double* stress,
                               const double* P, std::int32_t& failed);

// Initial shear modulus G0 and bulk estimate K0 from the energy at the undeformed state.
void mat_function_hyper_init(const double* P, double& G0, double& K0);

} // namespace tervane
