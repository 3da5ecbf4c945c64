// Curve and function references of the material parameter blocks: each id a type takes as a
// curve or function becomes the index of its curve-table entry, so that the stress updates
// call curve_value with the index directly.
#include "materials/material_properties.hpp"

#include "model/feature_counts.hpp"
#include "core/messages.hpp"
#include "materials/material_registry.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <limits>

namespace tervane {
namespace {

constexpr std::int32_t kInvalidCurve = 10;

using Source = CurveReference::Source;
using Need = CurveReference::Need;
// The flags by their own names (not through "using enum", on which clang 14, the compiler of
// the fuzz targets, crashes).
constexpr auto plus_t = CurveReference::plus_t;
constexpr auto gpu = CurveReference::gpu;
constexpr auto exact = CurveReference::exact;
constexpr auto cut_fraction = CurveReference::cut_fraction;
constexpr auto slot_line = CurveReference::slot_line;
constexpr auto empty_target = CurveReference::empty_target;

// The command line (counted with the material id line as 1) and field of slot s.
void slot_position(std::int32_t s, std::int32_t& line, std::int32_t& field) {
    line = (s + 1) / 8 + 1;
    field = s <= 6 ? s + 1 : (s + 1) % 8 + 1;
}

std::int32_t slot_id(double value, bool truncate_it) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(value >= lo && value <= hi)) return 0; // no curve has such an id
    return static_cast<std::int32_t>(truncate_it ? std::trunc(value) : std::nearbyint(value));
}

} // namespace

void material_references(MaterialWork& m) {
    const std::int32_t T = m.type;
    const std::int32_t entries = curve_count + function_count;
    std::int32_t e_index = 0, nu_index = 0;
    const MaterialDescriptor* d = material_descriptor(T);
    if (d == nullptr) return;
    for (const CurveReference& r : d->references) {
        const std::int32_t id = r.source == Source::slot
                                    ? slot_id(m.slot(r.k), (r.flags & cut_fraction) != 0)
                                    : m.fcn(r.k);
        std::int32_t index = id != 0 && entries > 0 ? curve_index(id, 0) : 0;
        if (index > entries) index = 0; // the integral copies are no reference
        if (r.need != Need::match_only || index != 0)
            m.slot(r.target) = (r.flags & exact) != 0
                                   ? static_cast<double>(index)
                                   : static_cast<double>(static_cast<float>(index));
        bool error = r.need == Need::required ? index == 0 : (id != 0 && index == 0);
        if ((r.flags & empty_target) != 0) error = id != 0 && m.slot(r.target) == 0.0;
        if (error) {
            std::int32_t line = r.line, field = r.field;
            if ((r.flags & slot_line) != 0) slot_position(r.k, line, field);
            if ((r.flags & (plus_t | slot_line)) != 0) line += m.t;
            msg_error(m.family(), -1, line, field, kInvalidCurve, 1);
        }
        if (index != 0 && (r.flags & gpu) != 0 && curve_kind(index) >= kCurveScalarFunction)
            gpu_element_switch = 0;
        if (r.source == Source::function && r.k == 2) e_index = index;
        if (r.source == Source::function && r.k == 3) nu_index = index;
    }
    const ParameterSteps& steps = d->parameters;
    if (steps.after_references != nullptr) steps.after_references(m);
    if (steps.elastic_from_functions == ElasticFromFunctions::no) return;
    if (e_index != 0) m.E = curve_value(e_index, 0.0);
    if (nu_index != 0) m.nu = curve_value(nu_index, 0.0);
    if (steps.elastic_from_functions == ElasticFromFunctions::stored) {
        m.slot(2) = m.E;
        m.slot(3) = m.nu;
    }
    material_moduli_from_e_nu(m);
}

} // namespace tervane
