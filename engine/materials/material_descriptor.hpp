#pragma once
// One material model type as data: everything the engine needs to know of a type, held in
// one place. A built model defines its descriptor beside its point update in its own
// mat_<name>.cpp and has one line in the registry (material_registry.hpp); the types whose
// model is not built yet have a stand-in row of the same kind. From the descriptors come the
// stress-update dispatch, the initialisation, the parameter processing and echo, the material
// type table, the history output map and the material rows of the command names, sub-type
// words and unit tags.

#include "core/material_type_facts.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_init.hpp"
#include "materials/material_properties.hpp"
#include "materials/material_update_loop.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

// A curve or function reference of the parameter block: the id in slot k (or the function-id
// entry of slot k) becomes the curve-table index in slot `target`.
struct CurveReference {
    enum class Source : std::uint8_t { slot, function };
    enum class Need : std::uint8_t {
        optional,   // an id of 0 is no reference; an id that names nothing is an error
        required,   // an index of 0 is an error, the id 0 included
        match_only, // as optional, but the target slot is written only on a match
    };
    enum Flag : std::uint8_t {
        none = 0,
        plus_t = 1,        // the message line counts the title line
        gpu = 2,           // an analytic function rules out the GPU stress update
        exact = 4,         // the index is stored without the single-precision rounding
        cut_fraction = 8,  // the slot's id is truncated, not rounded
        slot_line = 16,    // the message names the slot's own line and field (plus t)
        empty_target = 32, // the message comes when the target slot still holds 0 afterwards
    };
    std::int8_t type;
    Source source;
    std::int16_t k;
    std::int16_t target;
    Need need;
    std::int8_t line, field; // where message 10 points
    std::uint8_t flags;
};

// Writers of the references of type t: S for a slot holding the id, F for a function-id entry.
namespace curve_refs {
using Need = CurveReference::Need;
constexpr Need opt = Need::optional, req = Need::required, match = Need::match_only;
constexpr std::uint8_t T_ = CurveReference::plus_t, G_ = CurveReference::gpu,
                       X_ = CurveReference::cut_fraction, L_ = CurveReference::slot_line,
                       Z_ = CurveReference::empty_target, E_ = CurveReference::exact,
                       N_ = CurveReference::none;
constexpr CurveReference ref(CurveReference::Source source, int t, int k, int target, Need need,
                             int line, int field, std::uint8_t flags) {
    return {static_cast<std::int8_t>(t),       source, static_cast<std::int16_t>(k),
            static_cast<std::int16_t>(target), need,   static_cast<std::int8_t>(line),
            static_cast<std::int8_t>(field),   flags};
}
constexpr CurveReference S(int t, int k, int target, Need need, int line, int field,
                           std::uint8_t flags) {
    return ref(CurveReference::Source::slot, t, k, target, need, line, field, flags);
}
constexpr CurveReference F(int t, int k, int target, Need need, int line, int field,
                           std::uint8_t flags) {
    return ref(CurveReference::Source::function, t, k, target, need, line, field, flags);
}
} // namespace curve_refs

// Where a history quantity that the result files know by its channel number (0 density,
// 1 effective plastic strain, 3 temperature, 4 damage, ...) sits in the type's history.
struct HistoryChannel {
    std::int16_t type;
    std::int16_t channel;
    std::int16_t position; // from 1
};

// Which E and nu a type may take from the functions named for slots 2 and 3.
enum class ElasticFromFunctions : std::uint8_t {
    no,
    yes,
    stored, // and writes the values back into slots 2 and 3
};

// The plausibility checks of the density and elastic constants (material_sanity_notes).
struct SanityRules {
    bool checked = true;
    std::int16_t youngs_message = 37; // message of a modulus that is not positive
    bool poisson_and_notes = true;    // the Poisson check and the notes after it
    bool density_note = true;
    bool yield_notes = false; // the yield stress and softening notes
};

using MaterialStep = void (*)(MaterialWork& m);

// The type's part of the parameter processing (material_properties.hpp), in the order the
// steps run; a step left nullptr does nothing.
struct ParameterSteps {
    bool damage_slot = false;         // slot 4 may name a damage property
    bool thermal_slot = false;        // slot 5 may name a thermal property
    bool thermal_pair = false;        // slots 29 and 30 name two thermal properties
    std::int8_t eos_slot = 0;         // slot holding an equation-of-state id, 0 none
    bool notes = true;                // the plausibility notes are written
    bool curve_ids_truncated = false; // the echo shows curve ids truncated, not rounded
    ElasticFromFunctions elastic_from_functions = ElasticFromFunctions::no;
    MaterialStep elastic_input = nullptr;    // E and nu from the type's own constants
    MaterialStep moduli = nullptr;           // G and K where the type sets them itself
    MaterialStep failure = nullptr;          // failure settings among the type's parameters
    MaterialStep after_references = nullptr; // after the curve references are resolved
    MaterialStep before_echo = nullptr;
    MaterialStep after_defaults = nullptr; // before the echo, once the zero slots are filled
    MaterialStep after_echo = nullptr;
    SanityRules sanity{};
};

// Where a stiffness word comes from at initialisation: kept as it is, a modulus of the
// parameter block (G slot 197, K slot 198, or slot 22 + G), an output of the initialisation,
// or 0.
enum class StiffnessSource : std::uint8_t { kKeep, kG, kK, kGPlus22, kO1, kO2, kO3, kZero };

struct InitSteps {
    using W = StiffnessSource;
    InitRoutine routine = nullptr;
    bool required = false; // the type has an initialisation: without a routine it cannot run
    std::array<W, 2> before{W::kKeep, W::kKeep};          // words 1, 2 before the points
    std::array<W, 3> after{W::kKeep, W::kKeep, W::kKeep}; // words 1, 2, 3 after them
    std::int8_t zeroed = 0;        // outputs o1.. set to 0 before the element's first point
    bool once_per_element = false; // called for point 1 only

    // Whether the type has anything to do at initialisation.
    constexpr bool any() const {
        return routine != nullptr || required || before != std::array{W::kKeep, W::kKeep} ||
               after != std::array{W::kKeep, W::kKeep, W::kKeep};
    }
};

struct MaterialDescriptor {
    MaterialTypeFacts facts{};         // type, command name, words, unit tags, history layout
    std::string_view type_name{};      // the "  Type" line of the echo (40 characters at most)
    std::span<const SlotLine> block{}; // echo lines; empty: the block is not known
    std::span<const CurveReference> references{};
    std::span<const HistoryChannel> channels{}; // none: history variable 1 shows as channel 1
    ParameterSteps parameters{};
    InitSteps init{};
    DispatchFlags dispatch{};
    GroupUpdate update = nullptr;     // the stress update of a group, nullptr: none yet
    bool no_update_by_design = false; // rigid and the shell-only types: nothing to update
    // The point update writes nothing but its own point (no run-wide state, messages, curves
    // or functions; erosion and mesh_changed only through their marking entries), so that a
    // group may be cut into ranges on the *SMP threads. Without it groups of the type run on
    // the main thread.
    bool split_groups = false;
};

// The rows of `rows` that belong to type t, which stand together.
template <class Row> constexpr std::span<const Row> rows_of(std::span<const Row> rows, int t) {
    std::size_t first = 0;
    while (first < rows.size() && rows[first].type != t)
        ++first;
    std::size_t last = first;
    while (last < rows.size() && rows[last].type == t)
        ++last;
    return rows.subspan(first, last - first);
}

} // namespace tervane
