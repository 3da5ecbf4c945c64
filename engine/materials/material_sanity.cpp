// Plausibility of a material's density and elastic constants: values no model can use stop
// the run, values far from those of engineering materials are noted in the suspicious-parameter
// log, judged in SI units whatever the model's unit system.
#include "materials/material_properties.hpp"

#include "materials/material_registry.hpp"

#include "core/attn_log.hpp"
#include "core/messages.hpp"
#include "core/units.hpp"
#include "model/material_type_table.hpp"

#include <cmath>

namespace tervane {
namespace {

constexpr std::int32_t kNoteTag = 15;
constexpr std::int32_t kDensityQuantity = 4;
constexpr std::int32_t kStressQuantity = 5;
constexpr std::int32_t kVelocityQuantity = 7;

// A model value in SI units: the factor is one SI unit expressed in model units.
double in_si(double value, std::int32_t quantity) {
    return value / current_unit_factors[static_cast<std::size_t>(quantity - 1)];
}

void note(std::string_view text, std::int32_t id, std::string_view key, double value) {
    attn_begin(kNoteTag);
    attn_add_string("note", text);
    attn_add_int("material_id", id);
    if (!key.empty()) attn_add_real(key, value);
    attn_end();
}

} // namespace

void material_sanity_notes(double density, double youngs_modulus, double poisson_ratio,
                           double yield_stress, double softening, std::int32_t id,
                           std::int32_t type) {
    const MaterialDescriptor* d = material_descriptor(type);
    const SanityRules rules = d != nullptr ? d->parameters.sanity : SanityRules{};
    if (!rules.checked) return;
    const std::int32_t family = 1000 + type;
    if (density <= 0.0) msg_error(family, -1, 1, 2, 36, 1);
    if (youngs_modulus <= 0.0) msg_error(family, -1, 1, 3, rules.youngs_message, 1);
    if (!rules.poisson_and_notes) return;
    if (poisson_ratio >= 0.5 || poisson_ratio < 0.0) msg_error(family, -1, 1, 4, 38, 1);
    if (current_unit_system == 0) return;
    const double rho_si = in_si(density, kDensityQuantity);
    if (rules.density_note && (rho_si < 500.0 || rho_si > 20000.0))
        note("Unusual density of material", id, "density", density);
    const double c = std::sqrt(youngs_modulus / ((3.0 - 6.0 * poisson_ratio) * density));
    const double c_si = in_si(c, kVelocityQuantity);
    if (c_si < 100.0 || c_si > 10000.0) note("Unusual speed-of-sound in material", id, "c", c);
    if (!rules.yield_notes) return;
    if (yield_stress == kNoYieldStress) return;
    const double yield_si = in_si(yield_stress, kStressQuantity);
    if (yield_si < 1.0e6 || yield_si > 3.0e9)
        note("Unusual yield stress in material", id, "yield_stress", yield_stress);
    if (0.5 * yield_stress > softening) note("Unusual softening in material", id, "", 0.0);
}

} // namespace tervane
