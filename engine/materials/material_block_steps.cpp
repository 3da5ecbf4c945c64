// The per-type part of material property processing: derivations before the echo, the
// defaults and echo lines of the block table, checks and derivations after the echo. The same
// work runs with the echo off; only the lines are left out.
#include "materials/material_properties.hpp"
#include "materials/material_registry.hpp"
#include "materials/damage.hpp"
#include "materials/user_material_host.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"
#include "model/curves.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace tervane {

std::int32_t material_slot_integer(double v, bool truncate) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(v >= lo && v <= hi)) return 0;
    return static_cast<std::int32_t>(truncate ? std::trunc(v) : std::nearbyint(v));
}

void material_node_split_set(bool history, bool defgrad, bool rotation) {
    if (history) node_split_switches[0] = 1;
    if (defgrad) node_split_switches[1] = 1;
    if (rotation) node_split_switches[2] = 1;
}

namespace {

void echo_slot_line(MaterialWork& m, const SlotLine& l, bool ids_truncated) {
    if (l.gate > 0 && !(m.slot(l.gate) > 0.0)) return;
    if (l.gate < 0 && m.slot(-l.gate) > 0.0) return;
    switch (l.when) {
    case SlotWhen::nonzero:
        if (m.slot(l.slot) == 0.0) return;
        break;
    case SlotWhen::fcn_set:
        if (m.fcn(l.slot) == 0) return;
        break;
    case SlotWhen::fcn_unset:
        if (m.fcn(l.slot) != 0) return;
        break;
    default:
        break;
    }
    const std::string label = text::field("  " + std::string(l.name), l.width);
    switch (l.shown) {
    case SlotShown::real:
        echo_real(label, m.slot(l.slot), l.width);
        break;
    case SlotShown::nearest:
        echo_title(label, material_slot_integer(m.slot(l.slot), false), l.width, 1);
        break;
    case SlotShown::truncated:
        echo_title(label, material_slot_integer(m.slot(l.slot), true), l.width, 1);
        break;
    case SlotShown::curve_id:
        echo_title(label,
                   material_slot_integer(m.given[static_cast<std::size_t>(l.slot)], ids_truncated),
                   l.width, 1);
        break;
    case SlotShown::fcn_id:
        echo_title(label, m.fcn(l.slot), l.width, 1);
        break;
    case SlotShown::given_shear:
        echo_real(label, m.given[2], l.width);
        break;
    case SlotShown::given:
        echo_real(label, m.given[static_cast<std::size_t>(l.slot)], l.width);
        break;
    case SlotShown::bulk:
        echo_real(label, m.K, l.width);
        break;
    case SlotShown::label_only:
        echo_title(label, 0, l.width, 0);
        break;
    }
}

// User types: after the three common lines one "cmat" line for each slot 7 to the last
// non-zero slot below 80 (79 when all are zero).
void user_lines(MaterialWork& m) {
    std::int32_t last = 79;
    while (last >= 1 && m.slot(last) == 0.0)
        --last;
    if (last == 0) last = 79;
    for (std::int32_t i = 7; i <= last; ++i)
        echo_real(text::field("  cmat" + std::to_string(i - 1), 30), m.slot(i), 30);
}

// The failure type and the curve slots a user material's library declares: slot 81 from the
// declared failure type or from the parameter that holds it; each declared curve slot's id
// replaced by the curve's table index counted from 0, for the library's curve look-ups.
void user_declarations_apply(MaterialWork& m) {
    const std::int32_t n = m.type - 9;
    const std::int32_t source = user_material_failure_source(n);
    m.slot(kSlotFailureType) = source >= 0 ? source : m.slot(-source);
    for (std::int32_t k = 1; k <= 25; ++k) {
        const std::int32_t s = user_material_curve_slot(n, k);
        if (s == 0) break;
        const auto id = static_cast<std::int32_t>(std::lround(m.slot(s)));
        if (id == 0) continue;
        const std::int32_t index = curve_u2i_map.value(id);
        if (index <= 0) {
            std::cout << " Error: *" << keyword_lookup(m.family()).name << " (material " << m.id
                      << "): parameter " << s << " names curve " << id
                      << ", which does not exist\n";
            std::cout.flush();
            program_exit_(1);
        }
        m.slot(s) = index - 1;
    }
}

} // namespace

void material_block(MaterialWork& m) {
    static constexpr MaterialDescriptor kUnknown{};
    const MaterialDescriptor* found = material_descriptor(m.type);
    const MaterialDescriptor& d = found != nullptr ? *found : kUnknown;
    const ParameterSteps& steps = d.parameters;
    if (steps.before_echo != nullptr) steps.before_echo(m);
    const std::span<const SlotLine> lines = d.block;
    for (const SlotLine& l : lines)
        if (l.zero != SlotDefault::none && l.slot > 0 && m.slot(l.slot) == 0.0)
            m.slot(l.slot) = slot_default_value(l.zero);
    if (steps.after_defaults != nullptr) steps.after_defaults(m);
    echo_string(text::field("  Type", 30), d.type_name, 30, 40);
    for (const SlotLine& l : lines)
        echo_slot_line(m, l, steps.curve_ids_truncated);
    if (m.type >= 10 && m.type <= 19) {
        user_lines(m);
        user_declarations_apply(m);
    }
    if (steps.after_echo != nullptr) steps.after_echo(m);
}

} // namespace tervane
