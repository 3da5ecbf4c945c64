/*
 * Sets initial damage, stress, plastic strain, state variables, strain and density by evaluating
 * user functions at integration points or element centres. Each routine reads its commands from
 * stored words, resolves function ids, selects elements and writes the results. Damage, plastic
 * strain, state variable and strain commands select through node marks and marked_points; stress
 * uses a part list and density uses element flags. Evaluations go through value_at, which writes
 * the position into the shared eval_context, so they must run one at a time. Commands run in
 * stored order, a later one meeting the values an earlier one left.
 */
#include "components/function_states.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kStressFunction = 105;
constexpr std::int32_t kDamageFunction = 114;
constexpr std::int32_t kPlasticStrainFunction = 176;
constexpr std::int32_t kStrainFunction = 232;
constexpr std::int32_t kStateFunction = 233;
constexpr std::int32_t kDensity = 244;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidGeometrySet = 89;
constexpr std::int32_t kMsgInvalidFunction = 143;

constexpr std::int32_t kTitleLength = 160;
// The material table has 200 words per material; density, shear modulus and bulk modulus sit at
// the words below, counted from 1.
constexpr std::int64_t kMatParmWords = 200;
constexpr std::int32_t kWordDensity = 1, kWordShear = 197, kWordBulk = 198;
// Density variation reaches only elements of this material type and is kept in this history slot.
constexpr std::int32_t kDensityType = 71;
constexpr std::int32_t kDensitySlot = 16;

void block_title(std::string_view title) {
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();
}

// Both positions in the context get the same x, so a function sees one point whichever of them it
// reads.
void point_context_set(const double* x) {
    for (std::size_t c = 0; c < 3; ++c) {
        eval_context[kContextPoint + c] = x[c];
        eval_context[kContextPoint0 + c] = x[c];
    }
}

// f at the point's current position; evaluated anew, the position changing between calls.
double value_at(std::int32_t f, const double* x) {
    // The position reaches the function through the context alone, the curve argument being a
    // constant 0, so the context must be set first.
    point_context_set(x);
    return curve_value_fresh(f, 0.0);
}

// Both arguments count from 1: word 197 of material 3 is entry 200 * 2 + 197 = 597.
double mat_parm(std::int32_t m, std::int32_t word) {
    return at(ip_mat_parm, kMatParmWords * (m - 1) + word);
}

// A negative node_total is taken as 0 before the cast, which would turn it into a huge size.
std::vector<std::int32_t> node_marks() {
    return std::vector<std::int32_t>(static_cast<std::size_t>(std::max(node_total, 0)), 0);
}

// Elements whose corner nodes (the first 4, 8 or 6, whatever the order) are all marked.
bool corners_marked(const std::vector<std::int32_t>& marks, std::int32_t e, std::int32_t t) {
    std::int32_t nodes[kMaxElementNodes] = {};
    element_nodes_(e, t, nodes);
    // Nodes beyond the corners need no mark, and a node number outside the marks excludes the
    // element. As the test goes by nodes, an element outside the entity is taken too when all its
    // corners are marked.
    for (std::int32_t k = 0; k < element_corner_count(t); ++k) {
        const std::int32_t n = nodes[k];
        if (n < 1 || n > static_cast<std::int32_t>(marks.size()) || marks[n - 1] == 0) return false;
    }
    return true;
}

// Calls fn(e, t, q, x) for every point of every solid element whose corners are marked.
template <class Fn> void marked_points(const std::vector<std::int32_t>& marks, Fn&& fn) {
    // t, e and q count from 1. x is a local of the loop, so fn may use it only during the call.
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!corners_marked(marks, e, t)) continue;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                double x[3];
                ip_coord_(e, t, q, x);
                fn(e, t, q, x);
            }
        }
}

// The commands with a title: its text and whether one was given (their data lines then count
// from 2).
struct Titled {
    std::string title;
    std::int32_t line = 1;
};

Titled title_of(std::int32_t keyword, std::int32_t k) {
    std::int32_t has = 0;
    Titled r;
    // Titles lie end to end, counted from 1: the title of command 3 starts at character 321.
    r.title =
        title_normalize(cmd::text(keyword, std::int64_t{kTitleLength} * (k - 1) + 1, kTitleLength),
                        kTitleLength, has);
    r.line = has != 0 ? 2 : 1;
    return r;
}

// The function index of a user id; an unknown (or missing) id stops the run with message 143.
std::int32_t function_or_stop(std::int32_t id, std::int32_t keyword, std::int32_t k,
                              std::int32_t line, std::int32_t field) {
    // Id 0 skips the lookup and is treated like an id not found.
    const std::int32_t f = id != 0 ? curve_index(id, 0) : 0;
    if (f == 0) msg_error_entity(keyword, k, line, field, kMsgInvalidFunction, 1, id, 0, 0);
    return f;
}

void mark_entity(std::vector<std::int32_t>& marks, std::int32_t type, std::int32_t id) {
    // Cleared first, because callers reuse one vector for all their commands and leftover marks
    // would widen the selection. type and id are copied since entity_node_flags may change its
    // arguments.
    std::fill(marks.begin(), marks.end(), 0);
    std::int32_t t = type, i = id;
    entity_node_flags(marks, t, i, 0);
}

std::int32_t echoed_id(std::int32_t id) {
    return id == kAllPartsWithMaterial ? 0 : id;
}

} // namespace

// ---- INITIAL_DAMAGE_FUNCTION --------------------------------------------------------------

void initial_damage_function_input() {
    const std::int32_t commands = cmd::count(kDamageFunction);
    // Without commands nothing is echoed, not even the heading, which goes out with the first
    // command.
    if (commands == 0) return;
    std::vector<std::int32_t> marks = node_marks();
    for (std::int32_t k = 1; k <= commands; ++k) {
        // Four integers per command: entity type, entity id, function id and history variable.
        const std::int64_t iw = 4 * std::int64_t{k - 1};
        const std::int32_t type = cmd::int_word(kDamageFunction, iw + 1);
        const std::int32_t id = cmd::int_word(kDamageFunction, iw + 2);
        const std::int32_t fid = cmd::int_word(kDamageFunction, iw + 3);
        const std::int32_t did = cmd::int_word(kDamageFunction, iw + 4);
        // The function is field 3; a missing one has nothing to evaluate.
        const std::int32_t f = fid != 0 ? curve_index(fid, 0) : 0;
        if (f == 0) msg_error_entity(kDamageFunction, k, 1, 3, kMsgInvalidCurve, 1, fid, 0, 0);
        if (type != entity_material && type != entity_part && type != entity_part_set &&
            type != entity_geometry_set && type != entity_geometry)
            msg_error(kDamageFunction, k, 1, 1, kMsgInvalidEntityType, 1);
        std::fill(marks.begin(), marks.end(), 0);
        // Copies, because an unknown entity is reported by i becoming -1; id keeps the user's
        // number for the message and the echo.
        std::int32_t t = type, i = id;
        entity_node_flags(marks, t, i, 0);
        if (i == -1) {
            const std::int32_t number = type == entity_part           ? kMsgInvalidPart
                                        : type == entity_part_set     ? kMsgInvalidPartSet
                                        : type == entity_geometry_set ? kMsgInvalidGeometrySet
                                                                      : kMsgInvalidGeometry;
            msg_error_entity(kDamageFunction, k, 1, 2, number, 1, id, 0, 0);
        }
        marked_points(marks, [&](std::int32_t e, std::int32_t et, std::int32_t q, const double* x) {
            ip_history_add(e, et, q, value_at(f, x), did);
        });
        if (k == 1) block_title("[ INITIAL DAMAGE FUNCTION ]");
        echo_title(echo_label("  COMMAND ID"), k, 30, 1);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), id, 30, 1);
        echo_title(echo_label("  fid"), fid, 30, 1);
        echo_blank();
    }
}

// ---- INITIAL_STRESS_FUNCTION --------------------------------------------------------------

namespace {

// Joins a stored value with a function value. For current -5 and value 3, mode 1 gives -2, mode 2
// keeps -5 as the larger magnitude, and other modes give 3. A tie in mode 2 keeps the current
// value.
double combine(std::int32_t mode, double current, double value) {
    if (mode == 1) return current + value;
    if (mode == 2) return std::abs(current) >= std::abs(value) ? current : value;
    return value;
}

} // namespace

// Chooses elements by part and not by node marks, so a neighbour sharing nodes is not touched.
// After the stress is stored, state that has to match it is derived from the new stress for the
// material types handled below.
void initial_stress_function_setup() {
    const std::int32_t commands = cmd::count(kStressFunction);
    for (std::int32_t k = 1; k <= commands; ++k) {
        // Nine integers per command: entity type, entity id, six function ids and the combination
        // mode.
        const std::int64_t iw = 9 * std::int64_t{k - 1};
        const std::int32_t type = cmd::int_word(kStressFunction, iw + 1);
        const std::int32_t id = cmd::int_word(kStressFunction, iw + 2);
        const std::int32_t mode = cmd::int_word(kStressFunction, iw + 9);
        if (type != entity_part && type != entity_part_set) continue;
        msg_context_set(kStressFunction, k, 1, 0);
        std::int32_t f[6] = {};
        for (std::int64_t j = 0; j < 6; ++j) {
            // Id 0 leaves f[j] at 0, and that stress component then keeps its current value.
            const std::int32_t fid = cmd::int_word(kStressFunction, iw + 3 + j);
            if (fid != 0) f[j] = curve_index(fid, kStressFunction);
        }
        // The part list grows with the set.
        std::vector<std::int32_t> parts;
        // parts holds internal indices. User ids that part_u2i cannot resolve are dropped, and
        // with an empty list no element matches.
        if (type == entity_part) {
            const std::int32_t p = part_u2i(id, 0);
            if (p != 0) parts.push_back(p);
        } else {
            std::vector<std::int32_t> users;
            std::int32_t sid = id;
            part_set_parts(users, sid, 0);
            for (const std::int32_t u : users)
                if (const std::int32_t p = part_u2i(u, 0); p != 0) parts.push_back(p);
        }
        const auto listed = [&](std::int32_t p) {
            return std::find(parts.begin(), parts.end(), p) != parts.end();
        };
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                if (!listed(element_part(e, t))) continue;
                const std::int32_t m = element_mat(e, t);
                const std::int32_t mt = element_mat_type(e, t);
                for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                    double x[3], s[6];
                    ip_coord_(e, t, q, x);
                    ip_stress(e, t, q, s);
                    for (int j = 0; j < 6; ++j)
                        if (f[j] != 0) s[j] = combine(mode, s[j], value_at(f[j], x));
                    // Mean stress after the functions were applied, because the values derived
                    // below must agree with the stress being stored.
                    const double sm = (s[0] + s[1] + s[2]) / 3.0;
                    ip_stress_set(e, t, q, s);
                    // Without a material there are no moduli to derive from, so only the stress is
                    // set.
                    if (m < 1) continue;
                    const double g = mat_parm(m, kWordShear), bulk = mat_parm(m, kWordBulk);
                    if (mt == 2 || mt == 3 || mt == 55) {
                        // These types keep the elastic volume strain, mean stress over bulk
                        // modulus, in a slot that depends on the type. Mean stress 100 and bulk
                        // modulus 2000 store 0.05.
                        const std::int32_t slot = mt == 2 ? 8 : mt == 3 ? 6 : 14;
                        ip_history_set(e, t, q, slot, sm / bulk);
                    } else if (mt == 1) {
                        // Inverts Hooke's law: deviator over 2g plus mean stress over 3 bulk. For
                        // s = (300, 0, 0), g = 1000 and bulk = 2000, sm is 100, xx becomes 0.1 +
                        // 0.0167 = 0.1167, and yy and zz become -0.0333. Shear is s / g, an
                        // engineering strain.
                        double strain[6];
                        for (int j = 0; j < 3; ++j)
                            strain[j] = (s[j] - sm) / (2.0 * g) + sm / (3.0 * bulk);
                        for (int j = 3; j < 6; ++j)
                            strain[j] = s[j] / g;
                        ip_strain_set(e, t, q, strain);
                        // Takes the strains as logarithmic, so their sum is ln(V / V0) and the
                        // initial volume is V * exp(-sum). The sum 0.05 from the example gives
                        // 0.9512 V. Strain and initial volume must change together to stay
                        // consistent.
                        ip_ini_volume_set(e, t, q,
                                          ip_volume(e, t, q) *
                                              std::exp(-(strain[0] + strain[1] + strain[2])));
                    }
                }
            }
        // Rebar trusses of the parts take the xx function at their midpoint; without one there
        // is nothing to evaluate.
        if (f[0] == 0) continue;
        for (std::int32_t r = 1; r <= element_counts.rebar; ++r) {
            // For rebar trusses element_part is translated from a user id first, while the solid
            // loop compares its result directly with the internal indices.
            if (!listed(part_u2i(element_part(r, kRebarTruss), 0))) continue;
            double x[3];
            element_center(r, kRebarTruss, x);
            // A reference into the record of rebar r, so the assignment below stores the result in
            // place.
            double& s = at(ip_rebar_rtruss, std::int64_t{kRebarTrussRecordSize} * (r - 1) + 11);
            s = combine(mode, s, value_at(f[0], x));
        }
    }
    // Clears the context set per command, so that later messages do not name the last stress
    // command.
    msg_context_set(0, 0, 0, 0);
}

// ---- INITIAL_PLASTIC_STRAIN_FUNCTION, INITIAL_STATE_FUNCTION, INITIAL_STRAIN_FUNCTION --------

void initial_plastic_strain_function_input() {
    // The heading is written even when no command follows.
    block_title("[ INITIAL PLASTIC STRAIN FUNCTION ]");
    std::vector<std::int32_t> marks = node_marks();
    for (std::int32_t k = 1; k <= cmd::count(kPlasticStrainFunction); ++k) {
        const std::int64_t iw = 5 * std::int64_t{k - 1};
        const std::int32_t command_id = cmd::int_word(kPlasticStrainFunction, iw + 1);
        const std::int32_t type = cmd::int_word(kPlasticStrainFunction, iw + 2);
        const std::int32_t id = cmd::int_word(kPlasticStrainFunction, iw + 3);
        const std::int32_t fid = cmd::int_word(kPlasticStrainFunction, iw + 4);
        const std::int32_t multi = cmd::int_word(kPlasticStrainFunction, iw + 5);
        // Skipped before the function lookup, so particle entities are neither checked nor echoed
        // here.
        if (type == entity_discrete_particle) continue;
        const Titled title = title_of(kPlasticStrainFunction, k);
        const std::int32_t f = function_or_stop(fid, kPlasticStrainFunction, k, title.line, 4);
        mark_entity(marks, type, id);
        echo_title(echo_label("  COMMAND ID"), command_id, 30, 1);
        echo_string(echo_label("  TITLE"), title.title, 30, kTitleLength);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), echoed_id(id), 30, 1);
        echo_title(echo_label("  Function ID"), fid, 30, 1);
        echo_title(echo_label("  multi"), multi, 30, 1);
        echo_blank();
        marked_points(marks, [&](std::int32_t e, std::int32_t t, std::int32_t q, const double* x) {
            // multi = 1 adds the function value to the stored plastic strain; other values of
            // multi replace it.
            double v = value_at(f, x);
            if (multi == 1) v += ip_plastic_strain_cpu(e, t, q);
            ip_plastic_strain_set(e, t, q, v);
        });
    }
}

void initial_state_variable_function_input() {
    block_title("[ INITIAL STATE VARIABLE FUNCTION ]");
    std::vector<std::int32_t> marks = node_marks();
    for (std::int32_t k = 1; k <= cmd::count(kStateFunction); ++k) {
        const std::int64_t iw = 5 * std::int64_t{k - 1};
        const std::int32_t command_id = cmd::int_word(kStateFunction, iw + 1);
        const std::int32_t type = cmd::int_word(kStateFunction, iw + 2);
        const std::int32_t id = cmd::int_word(kStateFunction, iw + 3);
        const std::int32_t variable = cmd::int_word(kStateFunction, iw + 4);
        const std::int32_t fid = cmd::int_word(kStateFunction, iw + 5);
        if (type == entity_discrete_particle) continue;
        const Titled title = title_of(kStateFunction, k);
        // The variable number takes field 4 in this command, which moves the function to field 5.
        const std::int32_t f = function_or_stop(fid, kStateFunction, k, title.line, 5);
        mark_entity(marks, type, id);
        echo_title(echo_label("  COMMAND ID"), command_id, 30, 1);
        echo_string(echo_label("  TITLE"), title.title, 30, kTitleLength);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), echoed_id(id), 30, 1);
        echo_title(echo_label("  Variable ID"), variable, 30, 1);
        echo_title(echo_label("  Function ID"), fid, 30, 1);
        echo_blank();
        marked_points(marks, [&](std::int32_t e, std::int32_t t, std::int32_t q, const double* x) {
            // The value replaces the stored one, so of two commands for the same variable and
            // point the later wins.
            ip_history_set(e, t, q, variable, value_at(f, x));
        });
    }
}

void initial_strain_function_input() {
    block_title("[ INITIAL STRAIN FUNCTION ]");
    std::vector<std::int32_t> marks = node_marks();
    constexpr const char* kLabels[6] = {"  Function Strain XX", "  Function Strain YY",
                                        "  Function Strain ZZ", "  Function Strain XY",
                                        "  Function Strain YZ", "  Function Strain ZX"};
    for (std::int32_t k = 1; k <= cmd::count(kStrainFunction); ++k) {
        // Nine integers per command: command id, entity type, entity id, then six function ids at
        // fields 4 to 9 in the order of kLabels.
        const std::int64_t iw = 9 * std::int64_t{k - 1};
        const std::int32_t command_id = cmd::int_word(kStrainFunction, iw + 1);
        const std::int32_t type = cmd::int_word(kStrainFunction, iw + 2);
        const std::int32_t id = cmd::int_word(kStrainFunction, iw + 3);
        if (type == entity_discrete_particle) continue;
        const Titled title = title_of(kStrainFunction, k);
        std::int32_t fid[6] = {}, f[6] = {};
        for (std::int32_t j = 0; j < 6; ++j) {
            fid[j] = cmd::int_word(kStrainFunction, iw + 4 + j);
            // Id 0 is allowed here and means no function for this component; only a nonzero id
            // that cannot be found stops the run.
            if (fid[j] != 0) f[j] = function_or_stop(fid[j], kStrainFunction, k, title.line, 4 + j);
        }
        mark_entity(marks, type, id);
        echo_title(echo_label("  COMMAND ID"), command_id, 30, 1);
        echo_string(echo_label("  TITLE"), title.title, 30, kTitleLength);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), echoed_id(id), 30, 1);
        for (int j = 0; j < 6; ++j)
            echo_title(echo_label(kLabels[j]), fid[j], 30, 1);
        echo_blank();
        marked_points(marks, [&](std::int32_t e, std::int32_t t, std::int32_t q, const double* x) {
            double s[6];
            // Read first so that components without a function are written back unchanged; the
            // others are replaced, not added to.
            ip_strain(e, t, q, s);
            for (int j = 0; j < 6; ++j)
                if (f[j] != 0) s[j] = value_at(f[j], x);
            ip_strain_set(e, t, q, s);
        });
    }
}

// ---- INITIAL_DENSITY ----------------------------------------------------------------------

void initial_density_variation_input() {
    block_title("[ INITIAL DENSITY VARIATIONS ]");
    // Marks are per element here, so one buffer sized for the largest family serves all of them.
    std::int32_t largest = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        largest = std::max(largest, element_count(t));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(largest), 0);
    for (std::int32_t k = 1; k <= cmd::count(kDensity); ++k) {
        const std::int64_t iw = 4 * std::int64_t{k - 1};
        const std::int32_t command_id = cmd::int_word(kDensity, iw + 1);
        const std::int32_t type = cmd::int_word(kDensity, iw + 2);
        const std::int32_t id = cmd::int_word(kDensity, iw + 3);
        const std::int32_t fid = cmd::int_word(kDensity, iw + 4);
        const Titled title = title_of(kDensity, k);
        const std::int32_t f = function_or_stop(fid, kDensity, k, title.line, 4);
        // Start values for the range: a density below 1e20 lowers lo and one above 0 raises hi. If
        // no element matches, both are echoed as they stand, with a count of 0.
        double lo = 1.0e20, hi = 0.0;
        std::int32_t count = 0;
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t n = element_count(t);
            if (n == 0) continue;
            // Only the first n marks belong to this family, and they are cleared because the
            // buffer still holds flags of the previous family or command.
            std::span<std::int32_t> family(marks.data(), static_cast<std::size_t>(n));
            std::fill(family.begin(), family.end(), 0);
            entity_element_flags(type, id, t, family, 0);
            for (std::int32_t e = 1; e <= n; ++e) {
                if (family[static_cast<std::size_t>(e - 1)] == 0) continue;
                // Selected elements of other material types are passed over and left out of the
                // echoed count and range.
                if (element_mat_type(e, t) != kDensityType) continue;
                double c[3];
                // One evaluation at the centre serves all points of the element, so its density is
                // uniform.
                element_center(e, t, c);
                const double rho = value_at(f, c);
                hi = std::max(hi, rho);
                lo = std::min(lo, rho);
                ++count;
                // Stored relative to the material's density: a function value of 2400 with
                // material density 2000 gives 1.2.
                const double ratio = rho / mat_parm(element_mat(e, t), kWordDensity);
                for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                    ip_history_set(e, t, q, kDensitySlot, ratio);
            }
        }
        // Echoed last, as count and range are known only after the elements were visited.
        echo_title(echo_label("  Command ID"), command_id, 30, 1);
        echo_string(echo_label("  TITLE"), title.title, 30, kTitleLength);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), id, 30, 1);
        echo_title(echo_label("  Number of elements"), count, 30, 1);
        echo_real(echo_label("  Min density"), lo, 30);
        echo_real(echo_label("  Max density"), hi, 30);
        echo_blank();
    }
}

} // namespace tervane
