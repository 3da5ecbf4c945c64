// Curve and function references of the material parameter blocks: each id a type takes as a
// curve or function becomes the index of its curve-table entry, so that the stress updates
// call curve_value with the index directly.
#include "materials/material_properties.hpp"

#include "model/feature_counts.hpp"
#include "core/messages.hpp"
#include "materials/material_blocks.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <limits>

namespace tervane {
namespace {

constexpr std::int32_t kInvalidCurve = 10;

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

struct Reference {
    std::int8_t type;
    Source source;
    std::int16_t k;      // slot k, or the ip_mat_fcn entry of slot k
    std::int16_t target; // slot receiving the index
    Need need;
    std::int8_t line, field;
    std::uint8_t flags;
};

constexpr Reference S(int t, int k, int target, Need need, int line, int field,
                      std::uint8_t flags) {
    return {static_cast<std::int8_t>(t),       Source::slot, static_cast<std::int16_t>(k),
            static_cast<std::int16_t>(target), need,         static_cast<std::int8_t>(line),
            static_cast<std::int8_t>(field),   flags};
}
constexpr Reference F(int t, int k, int target, Need need, int line, int field,
                      std::uint8_t flags) {
    return {static_cast<std::int8_t>(t),
            Source::function,
            static_cast<std::int16_t>(k),
            static_cast<std::int16_t>(target),
            need,
            static_cast<std::int8_t>(line),
            static_cast<std::int8_t>(field),
            flags};
}

constexpr Need opt = Need::optional, req = Need::required, match = Need::match_only;
constexpr std::uint8_t T_ = plus_t, G_ = gpu, X_ = cut_fraction, L_ = slot_line, Z_ = empty_target;

// clang-format off
// Types 41, 52, 54, 55, 56, 63, 65 and 66 report an id that names nothing at the slot's own
// position: a dropped reference would leave their models reading slot 0, and 65 and 66 use the
// slot as an index.
constexpr Reference kReferences[] = {
    S(3, 7, 7, req, 2, 1, T_ | X_),
    S(6, 7, 7, req, 2, 1, T_ | X_),
    S(7, 7, 7, req, 2, 1, T_), S(7, 8, 8, req, 2, 2, T_),
    S(7, 9, 9, opt, 2, 3, T_), S(7, 10, 10, opt, 2, 4, T_),
    S(21, 26, 26, opt, 4, 4, X_),
    S(22, 7, 7, req, 2, 1, T_ | X_),
    F(24, 2, 22, opt, 1, 3, G_), F(24, 3, 23, opt, 1, 4, G_),
    F(24, 7, 27, opt, 2, 1, G_), F(24, 8, 28, opt, 2, 2, G_), F(24, 9, 29, opt, 2, 3, G_),
    F(24, 10, 30, opt, 2, 4, G_), F(24, 11, 31, opt, 2, 5, G_), F(24, 12, 32, opt, 2, 6, G_),
    F(24, 13, 33, opt, 2, 7, G_),
    S(27, 7, 7, opt, 2, 1, G_), S(27, 8, 8, opt, 2, 2, G_),
    F(27, 2, 31, opt, 1, 3, G_), F(27, 3, 32, opt, 1, 4, G_),
    S(32, 12, 12, opt, 2, 6, none),
    S(33, 7, 7, req, 2, 1, G_),
    F(33, 8, 24, opt, 2, 2, G_), F(33, 9, 25, opt, 2, 3, G_), F(33, 10, 26, opt, 2, 4, G_),
    F(33, 11, 27, opt, 2, 5, G_),
    S(38, 7, 7, req, 2, 1, T_ | X_), F(38, 11, 14, opt, 1, 3, T_),
    F(39, 9, 20, opt, 2, 3, none), S(39, 11, 11, opt, 2, 5, X_), F(39, 14, 21, opt, 2, 8, none),
    F(41, 2, 31, opt, 0, 0, L_ | G_), F(41, 3, 32, opt, 0, 0, L_ | G_),
    S(45, 8, 8, req, 2, 2, T_), S(45, 9, 9, opt, 2, 3, T_),
    F(48, 2, 33, opt, 1, 3, T_ | G_), F(48, 3, 34, opt, 1, 4, T_ | G_),
    S(48, 27, 27, opt, 4, 4, T_ | G_),
    F(50, 2, 31, opt, 1, 3, T_ | G_), F(50, 3, 32, opt, 1, 4, T_ | G_),
    F(50, 7, 33, opt, 2, 1, T_ | G_), F(50, 8, 34, opt, 2, 2, T_ | G_),
    F(50, 9, 35, opt, 2, 3, T_ | G_), F(50, 10, 36, opt, 2, 4, T_ | G_),
    F(52, 2, 38, opt, 0, 0, L_ | exact), F(52, 3, 39, opt, 0, 0, L_ | exact),
    S(52, 28, 28, opt, 0, 0, L_),
    F(54, 2, 31, opt, 0, 0, L_ | G_), F(54, 3, 32, opt, 0, 0, L_ | G_),
    F(55, 13, 30, match, 0, 0, L_),
    F(56, 2, 101, opt, 0, 0, L_ | G_), F(56, 3, 102, opt, 0, 0, L_ | G_),
    S(61, 9, 9, opt, 4, 1, T_ | G_), S(61, 26, 26, opt, 4, 2, T_ | G_),
    S(61, 27, 27, opt, 4, 3, T_ | G_),
    F(63, 20, 29, match, 0, 0, L_),
    F(64, 2, 102, match, 1, 3, T_ | Z_), F(64, 3, 103, match, 1, 4, T_ | Z_),
    F(64, 7, 107, match, 2, 1, T_ | Z_), F(64, 8, 108, match, 2, 2, T_ | Z_),
    F(64, 9, 109, match, 2, 3, T_ | Z_), F(64, 10, 110, match, 2, 4, T_ | Z_),
    F(64, 11, 111, match, 2, 5, T_ | Z_), F(64, 12, 112, match, 2, 6, T_ | Z_),
    F(64, 13, 113, match, 2, 7, T_ | Z_), F(64, 14, 114, match, 2, 8, T_ | Z_),
    F(64, 15, 115, match, 3, 1, T_ | Z_), F(64, 16, 116, match, 3, 2, T_ | Z_),
    F(64, 17, 117, match, 3, 3, T_ | Z_), F(64, 18, 118, match, 3, 4, T_ | Z_),
    F(64, 19, 119, match, 3, 5, T_ | Z_), F(64, 20, 120, match, 3, 6, T_ | Z_),
    F(64, 21, 121, match, 3, 7, T_ | Z_), F(64, 22, 122, match, 3, 8, T_ | Z_),
    S(65, 7, 7, match, 0, 0, L_), S(66, 7, 7, match, 0, 0, L_),
    S(69, 9, 9, opt, 4, 1, T_ | G_), S(69, 26, 26, opt, 4, 2, T_ | G_),
    S(69, 27, 27, opt, 4, 3, T_ | G_),
    S(70, 11, 11, opt, 2, 5, X_), F(70, 14, 19, opt, 2, 8, none),
};
// clang-format on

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

// Types whose E and nu come from their functions when given so, and the two of them that
// also store the values in slots 2 and 3.
bool elastic_from_functions(std::int32_t t) {
    return t == 24 || t == 41 || t == 50 || t == 52 || t == 54 || t == 56;
}

} // namespace

void material_references(MaterialWork& m) {
    const std::int32_t T = m.type;
    const std::int32_t entries = curve_count + function_count;
    std::int32_t e_index = 0, nu_index = 0;
    for (const Reference& r : kReferences) {
        if (r.type != T) continue;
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
    if (T == 50) m.slot(37) = m.slot(38) = m.slot(39) = 0.0;
    if (T == 48) trip_switch = 1;
    if (!elastic_from_functions(T)) return;
    if (e_index != 0) m.E = curve_value(e_index, 0.0);
    if (nu_index != 0) m.nu = curve_value(nu_index, 0.0);
    if (T == 50 || T == 52) {
        m.slot(2) = m.E;
        m.slot(3) = m.nu;
    }
    material_moduli_from_e_nu(m);
}

} // namespace tervane
