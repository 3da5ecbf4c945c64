// *LOAD_THERMAL_BODY, *BC_TEMPERATURE and *INITIAL_TEMPERATURE: input, echo, the title tables of
// load_thermal_body.out and prescribed_thermal.out, and the per-step application.
//
//   ip_load_therm_idata  10 per body load: first and last entry, total power curve, id
//   ip_load_therm_rdata  10 per body load: heat put in so far, largest heat per volume of the
//                        last step
//   ip_load_itherm       5 per entry: load, element, type, heat curve, temperature index
//   ip_load_rtherm       5 per entry: scale factor, activation and deactivation time
//   ip_pre_temp_ptr      first record of each element type 1..9 (entry 10 one past the last)
//   ip_pre_temp_idata    10 per record: element, curve, temperature index, command, point
//                        (0 all)
//   ip_pre_temp_rdata    10 per record: start and end time, scale factor
//   ip_bc_rtherm         2 per command: heat put in, heat taken out
#include "thermal/thermal.hpp"
#include "thermal/thermal_shared.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/title_tables.hpp"
#include "functions/function_eval.hpp"
#include "materials/material_blocks.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

// The keyword numbers pick a command's data in the cmd:: calls and go along to the message calls,
// so an error names the command that raised it.
constexpr std::int32_t kBodyKeyword = 59;
constexpr std::int32_t kBcKeyword = 79;
constexpr std::int32_t kInitialKeyword = 81;
constexpr std::int32_t kParticleDomainKeyword = 132;
constexpr int kBodyUnit = 147;
constexpr int kBcUnit = 119;
// Materials of this type are excused from the heat capacity check in thermal_body_load_input.
constexpr std::int32_t kTripMaterial = 48;
// These two slots hold a curve index stored as a double, hence the lround before use. A 0 means
// there is no curve and the constant slot of the material block applies.
constexpr std::int32_t kSlotExpansionCurve = 77;
constexpr std::int32_t kSlotHeatCapacityCurve = 78;
// Word count per record in the load and prescribed-temperature tables, and per entry in the body
// load lists. The input and step routines compute their offsets from the same two values, so a
// change here must match the allocated sizes.
constexpr std::int32_t kRecordWords = 10;
constexpr std::int32_t kEntryWords = 5;

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidType = 11;
constexpr std::int32_t kInvalidNode = 16;
constexpr std::int32_t kReversedWindow = 53;
constexpr std::int32_t kNoHeatCapacity = 263;
constexpr std::int32_t kEntityPart = 3; // include-offset kind of msg_error_entity

// Points at the nodes of a face: point j sits at node j for j up to this count, by type 1..9.
constexpr std::int32_t kFaceNodePoints[9] = {1, 8, 4, 27, 4, 64, 6, 6, 6};
// Points paired with corner nodes for node-based initial temperatures, by type 1..9.
constexpr std::int32_t kCornerPoints[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};

// The input routines fill these counts, and the step and output routines test them first. With a
// command count of 0 those routines return before they touch the arrays.
ThermalLoadCounts tl;

} // namespace

namespace thermal_shared {

std::string name_label(std::string_view name) {
    return text::field(name, 30);
}

// Position of the temperature in a point's history for the element's material type. A 0 means the
// material carries no temperature, so callers must test for it before using the result as a
// history index.
std::int32_t temperature_index(std::int32_t e, std::int32_t t) {
    return material_type_entry(material_type_table.temperature, element_mat_type(e, t));
}

// Material numbers start at 1, so material 1 begins at the array's first word. The widening to 64
// bits comes before the multiplication, which keeps the offset from overflowing with many
// materials.
const double* element_block(std::int32_t e, std::int32_t t) {
    return ptr(ip_mat_parm) + static_cast<std::int64_t>(element_mat(e, t) - 1) * kMatParmWords;
}

// User part ids of a part (6), part set (7) or ALL (100, every part with a material); an
// undefined part or set stops the run with message 1 or 2 naming the command, and any other
// entity type with message 11. Internal indices come back, one per listed occurrence.
std::vector<std::int32_t> listed_parts(std::int32_t keyword, std::int32_t h, std::int32_t line,
                                       std::int32_t type_field, std::int32_t type,
                                       std::int32_t id) {
    std::vector<std::int32_t> parts;
    // ALL is rewritten as a part set with a reserved id, so the set branch below serves both
    // cases.
    if (type == entity_all) {
        type = entity_part_set;
        id = kAllPartsWithMaterial;
    }
    if (type == entity_part) {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) msg_error(keyword, h, line, type_field + 1, kInvalidPart, 1);
        parts.push_back(p);
    } else if (type == entity_part_set) {
        std::vector<std::int32_t> ids;
        part_set_parts(ids, id, 0);
        // part_set_parts reports an undefined set by changing id to -1, so this test has to follow
        // the call.
        if (id == -1) msg_error(keyword, h, line, type_field + 1, kInvalidPartSet, 1);
        // A member of a set that has no internal index is passed over quietly, whereas a single
        // undefined part raises a message. Repeated members stay in the list.
        for (const std::int32_t u : ids)
            if (const std::int32_t p = part_u2i(u, 0); p != 0) parts.push_back(p);
    } else {
        msg_error(keyword, h, line, type_field, kInvalidType, 1);
    }
    return parts;
}

} // namespace thermal_shared

namespace {

using namespace thermal_shared;

// Calls body(e, t) for each solid element in user-id order whose material carries a
// temperature, once per occurrence of its part in the list.
template <class Body> void elements_of_parts(const std::vector<std::int32_t>& parts, Body&& body) {
    if (parts.empty()) return;
    // Counts how often each part is listed, with one extra entry so that the 1-based part index
    // can be used directly. The list {3, 5, 3} gives times[3] = 2, so a body load on it enters the
    // elements of part 3 twice and heats them twice.
    std::vector<std::int32_t> times(static_cast<std::size_t>(part_total) + 1, 0);
    for (const std::int32_t p : parts)
        ++times[static_cast<std::size_t>(p)];
    const IdMap& map = element_u2i_map;
    const std::int64_t slots = allocated(map.array) ? map.slots() : 0;
    // Walking the map rather than the part list fixes the order of the elements. The two input
    // passes rely on meeting the same elements in the same order, as pass 1 counts what pass 2
    // stores.
    for (std::int64_t s = 1; s <= slots; ++s) {
        const std::int32_t e = map.word(s, 1), t = map.word(s, 3);
        // An element of 0 marks an unused slot. The type test must come before temperature_index,
        // which looks up the material as for a solid element.
        if (e == 0 || !is_solid_type(t) || temperature_index(e, t) == 0) continue;
        const std::int32_t p = element_part(e, t);
        if (p < 1 || p > part_total) continue;
        for (std::int32_t k = 0; k < times[static_cast<std::size_t>(p)]; ++k)
            body(e, t);
    }
}

} // namespace

namespace thermal_shared {

std::string command_title(std::int32_t keyword, std::int32_t h, std::int32_t length,
                          bool& has_title) {
    // Text positions start at 1, so with a length of 160 the title of command 2 begins at
    // character 161. The flag reports whether a title was given, which in turn decides the line
    // number used in messages.
    std::int32_t flag = 0;
    std::string title = title_normalize(
        cmd::text(keyword, std::int64_t{length} * (h - 1) + 1, length), length, flag);
    has_title = flag != 0;
    return title;
}

void curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id, double end) {
    // The curve has to last until the load ends or the run ends, whichever is earlier. With the
    // default end of 1.0e20, a run to 0.5 and a last curve point at 0.2, the note is written; with
    // a last point at 0.5 it is not.
    if (curve_id == 0 || !(curve_last_x(curve_id) < std::min(end, time_data[kEndTime]))) return;
    attn_begin(tag);
    attn_add_string("note",
                    "Curve is being used beyond its last data point in *" + std::string(command));
    attn_add_int("curve_id", curve_id);
    attn_end();
}

} // namespace thermal_shared

namespace {

// Prescribed-temperature lines come only at the regular text-output times, not again at the
// termination time.
bool text_interval_due() {
    return time_data[kSinceText] >= time_data[kTextInterval];
}

// ---- Thermal body loads ----------------------------------------------------------------------

struct BodyCommand {
    std::int32_t id = 0, type = 0, entity = 0, curve_id = 0, power_id = 0;
    double scale = 1.0, start = 0.0, end = 1.0e20;
    std::string title;
    bool has_title = false;
    std::int32_t line() const { return 1 + (has_title ? 1 : 0); }
};

BodyCommand body_read(std::int32_t h) {
    constexpr std::int32_t kInts = 5, kReals = 3, kTitle = 160;
    BodyCommand c;
    // Offsets of the command's words in the packed input: command 2 has integers 6 to 10 and reals
    // 4 to 6. The counts 5 and 3 must agree with the way the reader stores this command.
    const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
    c.id = cmd::int_word(kBodyKeyword, iw + 1);
    c.type = cmd::int_word(kBodyKeyword, iw + 2);
    c.entity = cmd::int_word(kBodyKeyword, iw + 3);
    c.curve_id = cmd::int_word(kBodyKeyword, iw + 4);
    c.power_id = cmd::int_word(kBodyKeyword, iw + 5);
    c.scale = cmd::real_word(kBodyKeyword, rw + 1);
    // A zero scale factor counts as not given and becomes 1, so a load cannot be turned off this
    // way. A zero end time likewise becomes 1.0e20, which leaves the load on without a practical
    // limit.
    if (c.scale == 0.0) c.scale = 1.0;
    c.start = cmd::real_word(kBodyKeyword, rw + 2);
    c.end = cmd::real_word(kBodyKeyword, rw + 3);
    if (c.end == 0.0) c.end = 1.0e20;
    c.title = command_title(kBodyKeyword, h, kTitle, c.has_title);
    return c;
}

void body_echo(const BodyCommand& c, std::int32_t h) {
    if (h == 1) {
        constexpr std::string_view kTitle = "[ THERMAL BODY LOAD ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_title(name_label("  COMMAND ID"), c.id, 30, 1);
    echo_string(name_label("  TITLE"), text::trim(c.title), 30, 160);
    echo_string(name_label("  Entity type"), text::trim(entity_type_name(c.type)), 30, 20);
    echo_title(name_label("  Entity ID"), c.entity, 30, 1);
    echo_title(name_label("  Heat distribution function"), c.curve_id, 30, 1);
    echo_real(name_label("  Function scale factor"), c.scale, 30);
    echo_real(name_label("  Activation time"), c.start, 30);
    echo_real(name_label("  Deactivation time"), c.end, 30);
    echo_title(name_label("  Total power function"), c.power_id, 30, 1);
    echo_blank();
}

} // namespace

void thermal_body_load_lines() {
    if (tl.body_commands == 0 || !io::unit_is_open(kBodyUnit)) return;
    if (!text_cycle_due()) return;
    const auto& td = time_data;
    std::string line;
    for (std::int32_t n = 1; n <= tl.body_commands; ++n) {
        const std::int64_t w = std::int64_t{kRecordWords} * (n - 1);
        // The first heat value is a running total, the second belongs to the latest call of
        // thermal_body_load_apply. Both are read as that routine left them.
        line = ffmt::E(td[kCurrentTime], 13, 6) + ffmt::I(at(ip_load_therm_idata, w + 4), 10) +
               ffmt::E(at(ip_load_therm_rdata, w + 1), 13, 5) +
               ffmt::E(at(ip_load_therm_rdata, w + 2), 13, 5);
        result_line_write(kBodyUnit, line);
    }
}

namespace {

// ---- Prescribed temperatures -----------------------------------------------------------------

struct BcCommand {
    std::int32_t type = 0, entity = 0, curve_id = 0;
    double scale = 1.0, start = 0.0, end = 1.0e20;
    std::string title;
    bool has_title = false;
    std::int32_t line() const { return 1 + (has_title ? 1 : 0); }
};

BcCommand bc_read(std::int32_t h) {
    constexpr std::int32_t kInts = 3, kReals = 3, kTitle = 80;
    BcCommand c;
    // Same packing as the body loads but with three integers per command, so command 2 has
    // integers 4 to 6 and reals 4 to 6.
    const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
    c.type = cmd::int_word(kBcKeyword, iw + 1);
    c.entity = cmd::int_word(kBcKeyword, iw + 2);
    c.curve_id = cmd::int_word(kBcKeyword, iw + 3);
    c.scale = cmd::real_word(kBcKeyword, rw + 1);
    if (c.scale == 0.0) c.scale = 1.0;
    c.start = cmd::real_word(kBcKeyword, rw + 2);
    c.end = cmd::real_word(kBcKeyword, rw + 3);
    if (c.end == 0.0) c.end = 1.0e20;
    c.title = command_title(kBcKeyword, h, kTitle, c.has_title);
    return c;
}

void bc_echo(const BcCommand& c, std::int32_t h) {
    if (h == 1) {
        constexpr std::string_view kTitle = "[ BC TEMPERATURE ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    if (c.has_title)
        echo_string(name_label("  TITLE"), text::trim(c.title), 30, 80);
    else
        echo_string(name_label("  TITLE"), "not defined", 30, 11);
    echo_string(name_label("  Entity type"), text::trim(entity_type_name(c.type)), 30, 20);
    echo_title(name_label("  Entity ID"), c.entity, 30, 1);
    echo_title(name_label("  Curve ID"), c.curve_id, 30, 1);
    echo_real(name_label("  Curve scale factor"), c.scale, 30);
    echo_real(name_label("  Start time"), c.start, 30);
    echo_real(name_label("  End time"), c.end, 30);
    echo_blank();
}

// (element, type, point) selections of one face-based command, by type, element and point.
void bc_face_points(const BcCommand& c, std::int32_t h,
                    std::vector<std::array<std::int32_t, 3>>& out) {
    out.clear();
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    // Entity types that select faces, and the message for an id that names nothing.
    static constexpr std::pair<std::int32_t, std::int32_t> kFaceEntities[] = {
        {entity_node_set, 7},
        {entity_face_set, 8},
        {entity_geometry_set, 89},
        {entity_geometry, 5}};
    // The table serves two purposes: it tells whether the entity type can select faces at all, and
    // which message applies if the id turns out to be undefined. A value still 0 after the search
    // means the type is not accepted.
    std::int32_t missing = 0;
    for (const auto& [type, message] : kFaceEntities)
        if (type == c.type) missing = message;
    if (missing == 0) msg_error(kBcKeyword, h, c.line(), 1, kInvalidType, 1);
    std::int32_t id = c.entity;
    entity_face_flags(marks, c.type, id, 0);
    // entity_face_flags sets id to -1 for an unknown entity, which is why a local copy of c.entity
    // is passed and tested afterwards.
    if (id == -1) msg_error(kBcKeyword, h, c.line(), 2, missing, 1);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (marks[static_cast<std::size_t>(f - 1)] == 0) continue;
        std::int32_t fn[kFaceNodesMax];
        face_nodes(f, fn);
        // ip_face_2 leads from the face to a pair in ip_face_3 that holds element and type. For j
        // = 5 the pair is words 9 and 10. One element is taken per face.
        const std::int32_t j = at(ip_face_2, f);
        const std::int32_t e = at(ip_face_3, 2 * std::int64_t{j} - 1);
        const std::int32_t t = at(ip_face_3, 2 * std::int64_t{j});
        if (!is_solid_type(t)) continue;
        std::int32_t nodes[kMaxElementNodes];
        element_nodes_(e, t, nodes);
        // Point q is compared with node q, so the loop may not run past the points that have a
        // node of the same number, nor past the points the element really has.
        const std::int32_t limit = std::min(kFaceNodePoints[t - 1], element_point_count(t));
        // A node number of 0 is passed over, so an empty node entry cannot match a zero among the
        // face nodes.
        for (std::int32_t q = 1; q <= limit; ++q)
            if (nodes[q - 1] > 0 &&
                std::find(fn, fn + kFaceNodesMax, nodes[q - 1]) != fn + kFaceNodesMax)
                out.push_back({t, e, q});
    }
    // A point on the edge between two selected faces of one element is found twice. std::unique
    // removes neighbouring duplicates only, so the sort has to come first; without both steps such
    // a point would get two records.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

} // namespace

// Puts the counts back to their initial values, after which the step and output routines do
// nothing until the input has been read again.
void thermal_loads_reset() {
    tl = ThermalLoadCounts{};
}

ThermalLoadCounts& thermal_load_counts() {
    return tl;
}

void thermal_body_load_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t n = cmd::count(kBodyKeyword);
    // Pass 1 checks, echoes and counts; pass 2 repeats the checks and stores the entries. The
    // per-command table ip_load_therm_idata is written in both passes and must exist before pass
    // 1, while the entry lists need the size that pass 1 returns in entries.
    tl.body_commands = n;
    const bool table = pass == 1 && echo_enabled != 0 && n > 0;
    if (table) title_table_open(OutputFile::LoadThermalBodyOut, 102);
    std::int32_t count = 0;
    for (std::int32_t h = 1; h <= n; ++h) {
        const BodyCommand c = body_read(h);
        const std::int32_t line = c.line();
        msg_context_set(kBodyKeyword, h, line, 0);
        if (pass == 1) {
            curve_note(13, "LOAD_THERMAL_BODY", c.curve_id, c.end);
            curve_note(13, "LOAD_THERMAL_BODY", c.power_id, c.end);
        }
        if (table)
            title_table_row(kBodyUnit, title_label(c.title, c.id, 160).substr(0, 100), 100, c.id);
        if (pass == 1) body_echo(c, h);
        const std::int64_t w = std::int64_t{kRecordWords} * (h - 1);
        // The command's entries run from here to the count after its elements were visited. If
        // command 1 has three entries and command 2 none, command 2 gets first 4 and last 3, and
        // the loop in thermal_body_load_apply does not run for it.
        at(ip_load_therm_idata, w + 1) = count + 1;
        if (c.start > c.end) msg_error(kBodyKeyword, h, line, 6, kReversedWindow, 1);
        const std::int32_t curve = curve_index(c.curve_id, 0);
        if (curve == 0) msg_error(kBodyKeyword, h, line, 4, kInvalidCurve, 1);
        std::int32_t power = 0;
        // The total power curve is optional: 0 is kept as no curve, but an id that is given must
        // exist.
        if (c.power_id != 0) {
            power = curve_index(c.power_id, 0);
            if (power == 0) msg_error(kBodyKeyword, h, line, 8, kInvalidCurve, 1);
        }
        const std::vector<std::int32_t> parts =
            listed_parts(kBodyKeyword, h, line, 2, c.type, c.entity);
        for (const std::int32_t p : parts) {
            // Parts without a valid material have no material block to read, so they are left out
            // of the check.
            const std::int32_t m = part_mat(p);
            if (m < 1 || m > material_total) continue;
            const double* P = ptr(ip_mat_parm) + static_cast<std::int64_t>(m - 1) * kMatParmWords;
            // The heat capacity later divides the applied heat, so a zero is reported here, with
            // the user id of the part, before the run starts.
            if (mat_type(m) != kTripMaterial && slot_of(P, mat_slot::kHeatCapacity) == 0.0)
                msg_error_entity(kBodyKeyword, h, line, 3, kNoHeatCapacity, 1, part_i2u(p), 0,
                                 kEntityPart);
        }
        elements_of_parts(parts, [&](std::int32_t e, std::int32_t t) {
            if (pass == 2) {
                // count is still the number of entries stored so far, so the third entry, with
                // count = 2, fills words 11 to 15 of both lists.
                const std::int64_t k = std::int64_t{kEntryWords} * count;
                at(ip_load_itherm, k + 1) = h;
                at(ip_load_itherm, k + 2) = e;
                at(ip_load_itherm, k + 3) = t;
                at(ip_load_itherm, k + 4) = curve;
                at(ip_load_itherm, k + 5) = temperature_index(e, t);
                at(ip_load_rtherm, k + 1) = c.scale;
                at(ip_load_rtherm, k + 2) = c.start;
                at(ip_load_rtherm, k + 3) = c.end;
            }
            // Raised in both passes. The total from pass 1 has to equal the number of entries that
            // pass 2 writes, or the lists would be overrun.
            ++count;
        });
        at(ip_load_therm_idata, w + 2) = count;
        at(ip_load_therm_idata, w + 3) = power;
        at(ip_load_therm_idata, w + 4) = c.id;
    }
    if (table) title_table_close(kBodyUnit);
    entries = count;
}

void thermal_body_load_apply() {
    if (tl.body_commands == 0) return;
    // Each command is handled in one pass, or in two if it has a total power curve. The first of
    // the two only measures the heat the distribution would give; the second scales it to the
    // wanted power and applies it.
    const double t_now = time_data[kCurrentTime], dt = thermal_control.step_time;
    auto& ctx = eval_context;
    double* part_rdata = ptr(ip_part_rdata);
    for (std::int32_t n = 1; n <= tl.body_commands; ++n) {
        const std::int64_t w = std::int64_t{kRecordWords} * (n - 1);
        const std::int32_t first = at(ip_load_therm_idata, w + 1);
        const std::int32_t last = at(ip_load_therm_idata, w + 2);
        const std::int32_t power = at(ip_load_therm_idata, w + 3);
        // The power curve gives heat per time, so the heat due in this step is its value times the
        // step: 500 with a step of 0.001 gives 0.5.
        const double target = power != 0 ? curve_value(power, t_now) * dt : 0.0;
        const int passes = power != 0 ? 2 : 1;
        double S = 0.0, S1 = 0.0, v = -1.0e20;
        for (int pass = 1; pass <= passes; ++pass) {
            // The temperature rise is proportional to s, so one correction is enough. If the trial
            // pass gave 2.0 and the target is 0.5, s becomes 0.25. A trial sum of 0 offers nothing
            // to scale, and s stays 1.
            const double s = pass == 1 ? 1.0 : (S1 != 0.0 ? target / S1 : 1.0);
            const bool last_pass = pass == passes;
            // Both results start afresh in each pass, so that the heat of the trial pass does not
            // enter the stored totals.
            S = 0.0;
            v = -1.0e20;
            for (std::int32_t k = first; k <= last; ++k) {
                const std::int64_t o = std::int64_t{kEntryWords} * (k - 1);
                const std::int32_t e = at(ip_load_itherm, o + 2), t = at(ip_load_itherm, o + 3);
                const std::int32_t curve = at(ip_load_itherm, o + 4);
                const std::int32_t h = at(ip_load_itherm, o + 5);
                // Failed elements take no heat. The time window includes both of its ends.
                if (element_fail(e, t) == 1 || t_now < at(ip_load_rtherm, o + 2) ||
                    t_now > at(ip_load_rtherm, o + 3))
                    continue;
                const std::int32_t points = element_point_count(t);
                // Weighted mean temperature of the element. Dividing by the sum of the weights
                // means they need not add up to 1.
                double sum_tw = 0.0, sum_w = 0.0;
                for (std::int32_t q = 1; q <= points; ++q) {
                    const double wq = ip_weight(q, t);
                    sum_tw += ip_history_get(e, t, q, h) * wq;
                    sum_w += wq;
                }
                const double Te = sum_w != 0.0 ? sum_tw / sum_w : 0.0;
                double centre[3], centre0[3];
                element_center(e, t, centre);
                element_ini_center(e, t, centre0);
                // A field function takes its position from the shared evaluation context, so the
                // context must hold this element's current and initial centre before the curve is
                // evaluated.
                for (int j = 0; j < 3; ++j) {
                    ctx[kContextPoint + j] = centre[j];
                    ctx[kContextPoint0 + j] = centre0[j];
                }
                ctx[kContextTime] = t_now;
                ctx[kContextTemperature] = Te;
                // The curve is read at the element temperature if its abscissa is of kind 3, and
                // at the current time otherwise. The first two cases differ from element to
                // element, so they ask for a fresh value; a plain time curve gives the same value
                // for the whole step.
                const double f = curve_abscissa_kind(curve) == 3
                                     ? curve_value_fresh(curve, Te)
                                     : (curve_kind(curve) == kCurveFieldFunction
                                            ? curve_value_fresh(curve, t_now)
                                            : curve_value(curve, t_now));
                if (f == 0.0) continue;
                const double* P = element_block(e, t);
                const double rho = element_density(e, t), m = element_mass(e, t);
                const auto c_curve =
                    static_cast<std::int32_t>(std::lround(slot_of(P, kSlotHeatCapacityCurve)));
                const double c =
                    c_curve != 0 ? curve_value(c_curve, Te) : slot_of(P, mat_slot::kHeatCapacity);
                // A heat capacity of 0 (a curve reaching 0) would divide by zero: no rise.
                if (rho * c == 0.0) continue;
                // The curve gives heat per volume and time, so dividing by density times heat
                // capacity yields the temperature rise. With f = 1.0e6, scale 1, step 0.001,
                // density 8000 and heat capacity 500 the rise is 1000 / 4.0e6 = 0.00025.
                const double dT = s * at(ip_load_rtherm, o + 1) * f * dt / (rho * c);
                double alpha = slot_of(P, mat_slot::kExpansion);
                const auto x_curve =
                    static_cast<std::int32_t>(std::lround(slot_of(P, kSlotExpansionCurve)));
                // The curve gives linear thermal strain against temperature. Its secant slope over
                // the rise, times 3, is the volumetric coefficient: a strain going from 0.0010 to
                // 0.0012 over 10 degrees gives 3 * 0.0002 / 10 = 6.0e-5. The test on dT prevents a
                // division by zero.
                if (x_curve != 0 && dT != 0.0)
                    alpha = 3.0 * (curve_value(x_curve, Te + dT) - curve_value(x_curve, Te)) / dT;
                const double E = c * dT * m;
                S += E;
                // Heat per volume is the element's heat divided by m / rho. The very low starting
                // value of v lets a negative heat, from a cooling load, be recorded as the largest
                // too.
                if (m != 0.0) v = std::max(v, rho * E / m);
                // The trial pass must end here, ahead of the first change of state. Otherwise the
                // temperatures and energies would be raised twice.
                if (!last_pass) continue;
                const double K = slot_of(P, mat_slot::kBulkModulus);
                double& internal =
                    part_reals(part_rdata, element_part(e, t))[PartReal::internal_work];
                // The same rise is added at all points, so differences in temperature within the
                // element are kept.
                for (std::int32_t q = 1; q <= points; ++q) {
                    ip_history_set(e, t, q, h, ip_history_get(e, t, q, h) + dT);
                    // Work of the thermal expansion against the pressure. The pressure itself
                    // grows by K * alpha * dT during the step, so half of that is added as the
                    // mean. With volume 1, alpha * dT = 0.001, pressure 100 and K = 2.0e5 this
                    // gives 0.001 * (100 + 100) = 0.2.
                    const double W = ip_volume(e, t, q) * alpha * dT *
                                     (ip_pressure(e, t, q) + 0.5 * K * alpha * dT);
                    ip_eint_add(e, t, q, W);
                    // The part's total takes the same amount as the points, which keeps the two
                    // energy sums in step.
                    internal += W;
                }
                thermal_control.external_work += E;
            }
            // Keeps the unscaled heat for the factor s of the second pass. Without a power curve
            // the value is not used.
            if (pass == 1) S1 = S;
        }
        // Heat put in adds up over the run, while the largest heat per volume is replaced at each
        // step.
        at(ip_load_therm_rdata, w + 1) += S;
        at(ip_load_therm_rdata, w + 2) = v;
    }
}

void bc_temperature_input(std::int32_t pass, std::int32_t& records) {
    const std::int32_t n = cmd::count(kBcKeyword);
    tl.bc_commands = n;
    std::int32_t* type_ptr = ptr(ip_pre_temp_ptr);
    // Pass 1 uses the table as one counter per element type, so it must start from zero. Pass 2
    // needs the running totals left by pass 1 and must not clear it.
    if (pass == 1) std::fill_n(type_ptr, 101, 0);
    const bool table = pass == 1 && echo_enabled != 0 && n > 0;
    if (table) title_table_open(OutputFile::PrescribedThermalOut, 42);
    // Pass 2 fills each type's range from its top: the running totals of pass 1 count down.
    std::vector<std::array<std::int32_t, 3>> points;
    for (std::int32_t h = 1; h <= n; ++h) {
        const BcCommand c = bc_read(h);
        const std::int32_t line = c.line();
        msg_context_set(kBcKeyword, h, line, 0);
        // A reversed window would leave a command that never acts: stop, as the loads do.
        if (c.end < c.start) msg_error(kBcKeyword, h, line, 6, kReversedWindow, 1);
        if (pass == 1) {
            curve_note(2, "BC_THERMAL", c.curve_id, c.end);
            bc_echo(c, h);
            if (table) title_table_row(kBcUnit, text::field(c.title, 40), 40, h);
        }
        const std::int32_t curve = curve_index(c.curve_id, 0);
        if (curve == 0) msg_error(kBcKeyword, h, line, 3, kInvalidCurve, 1);
        // Called once per record in both passes: pass 1 only counts it under its type, pass 2
        // writes it.
        const auto add = [&](std::int32_t e, std::int32_t t, std::int32_t q) {
            if (pass == 1) {
                ++type_ptr[t - 1];
                return;
            }
            // Filling from the top places later commands in lower records. bc_temperature_step
            // goes upwards, so where two active commands hold the same point, the one given first
            // in the input is applied last and sets the final temperature.
            const std::int32_t r = type_ptr[t - 1]--;
            std::int32_t* ir = ptr(ip_pre_temp_idata) + std::int64_t{kRecordWords} * (r - 1);
            double* rr = ptr(ip_pre_temp_rdata) + std::int64_t{kRecordWords} * (r - 1);
            // Not all ten words are assigned below, so the record is cleared first to leave the
            // rest defined.
            std::fill_n(ir, kRecordWords, 0);
            std::fill_n(rr, kRecordWords, 0.0);
            ir[0] = e;
            ir[1] = curve;
            ir[2] = temperature_index(e, t);
            ir[3] = h;
            ir[4] = q;
            rr[0] = c.start;
            rr[1] = c.end;
            rr[2] = c.scale;
        };
        // Part-based commands need one record per element, with point 0 standing for all points.
        // Face-based commands need one record per selected point.
        if (c.type == entity_part || c.type == entity_part_set || c.type == entity_all) {
            elements_of_parts(listed_parts(kBcKeyword, h, line, 1, c.type, c.entity),
                              [&](std::int32_t e, std::int32_t t) { add(e, t, 0); });
        } else {
            bc_face_points(c, h, points);
            // The face search does not look at the material, so elements without a temperature are
            // dropped here; elements_of_parts already does this for the other branch.
            for (const auto& [t, e, q] : points)
                if (temperature_index(e, t) != 0) add(e, t, q);
        }
    }
    if (table) title_table_close(kBcUnit);
    if (pass == 1) {
        // Running totals: entry k the last record of type k.
        for (std::int32_t k = 1; k < 101; ++k)
            type_ptr[k] += type_ptr[k - 1];
        // Entries above the element types in use add nothing, so the last running total is the
        // number of records, which the caller needs to size the tables for pass 2.
        records = type_ptr[100];
        tl.bc_records = records;
    } else {
        // Each entry has counted down to one below the type's first record.
        for (std::int32_t k = 0; k < 101; ++k)
            ++type_ptr[k];
    }
}

void bc_temperature_step() {
    if (tl.bc_commands == 0) return;
    const double t_now = time_data[kCurrentTime];
    auto& ctx = eval_context;
    const std::int32_t* type_ptr = ptr(ip_pre_temp_ptr);
    double* heat = ptr(ip_bc_rtherm);
    // The value of a plain time curve is kept while successive records use the same curve. 0
    // cannot be a valid curve index, as the input rejects it, so the first record forces an
    // evaluation.
    std::int32_t last_curve = 0;
    double value = 0.0;
    static std::vector<double> fields; // grows once to the field count
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t points = element_point_count(t);
        // The range stops before the next type's first record, so a type without records has equal
        // bounds and is skipped.
        for (std::int32_t r = type_ptr[t - 1]; r < type_ptr[t]; ++r) {
            const std::int32_t* ir = ptr(ip_pre_temp_idata) + std::int64_t{kRecordWords} * (r - 1);
            const double* rr = ptr(ip_pre_temp_rdata) + std::int64_t{kRecordWords} * (r - 1);
            if (t_now < rr[0] || t_now > rr[1]) continue;
            const std::int32_t e = ir[0], curve = ir[1], h = ir[2], command = ir[3];
            const bool field = curve_kind(curve) == kCurveFieldFunction;
            const double c = slot_of(element_block(e, t), mat_slot::kHeatCapacity);
            const double m = element_mass(e, t);
            // A point number of 0 widens the loop to all points of the element; any other number
            // limits it to that point.
            const std::int32_t q_first = ir[4] == 0 ? 1 : ir[4];
            const std::int32_t q_last = ir[4] == 0 ? points : ir[4];
            for (std::int32_t q = q_first; q <= q_last; ++q) {
                if (field) {
                    double x[3], x0[3];
                    ip_coord_(e, t, q, x);
                    ip_coord_initial(e, t, q, x0);
                    for (int j = 0; j < 3; ++j) {
                        ctx[kContextPoint + j] = x[j];
                        ctx[kContextPoint0 + j] = x0[j];
                    }
                    if (field_total > 0) {
                        // The number of fields copied is cut to the room left in the context after
                        // its base entry, so a model with many fields cannot write past the end.
                        // The buffer itself holds them all, since ip_fields fills the full set.
                        const std::int32_t count =
                            std::min(field_total, kEvalContextSize - kContextFieldBase - 1);
                        fields.resize(static_cast<std::size_t>(field_total));
                        ip_fields(e, t, q, fields.data());
                        std::copy_n(fields.data(), count, ctx.begin() + kContextFieldBase + 1);
                    }
                    value = curve_value_fresh(curve, t_now);
                    // value now belongs to this point alone, so the remembered curve is dropped to
                    // make the next plain curve evaluate again.
                    last_curve = 0;
                } else if (curve != last_curve) {
                    value = curve_value(curve, t_now);
                    last_curve = curve;
                }
                const double target = value * (rr[2] == 0.0 ? 1.0 : rr[2]);
                // Heat needed to bring this point's share of the mass to the target, so the old
                // temperature must be read before it is overwritten below. With weight 0.125, mass
                // 0.08, heat capacity 500 and a rise from 300 to 320, Q = 0.125 * 20 * 0.08 * 500
                // = 100.
                const double Q = ip_weight(q, t) * (target - ip_history_get(e, t, q, h)) * m * c;
                thermal_control.external_work += Q;
                // Heat put in goes to the first word of the command's pair and heat taken out to
                // the second, where it adds up as a negative number. For command 2 these are
                // heat[2] and heat[3].
                heat[2 * (command - 1) + (Q > 0.0 ? 0 : 1)] += Q;
                ip_history_set(e, t, q, h, target);
            }
        }
    }
}

void bc_temperature_lines() {
    // The heats printed below are totals since the start of the run, so the choice of output times
    // does not affect them.
    if (tl.bc_commands == 0 || !io::unit_is_open(kBcUnit) || !text_interval_due()) return;
    const double t_now = time_data[kCurrentTime];
    const double* heat = ptr(ip_bc_rtherm);
    for (std::int32_t h = 1; h <= tl.bc_commands; ++h)
        result_line_write(kBcUnit, ffmt::E(t_now, 13, 6) + ffmt::I(h, 10) +
                                       ffmt::E(heat[2 * (h - 1)], 13, 5) +
                                       ffmt::E(heat[2 * (h - 1) + 1], 13, 5));
}

namespace {

// Block 4 of the SPH history of the particles of SPH sub-domain id: the temperature.
void sph_initial_temperature(std::int32_t h, std::int32_t id, std::int32_t function, double value) {
    constexpr std::int32_t kInvalidEntity = 141, kNoFieldFunction = 323, kNoTemperature = 322;
    constexpr std::int64_t kRecordWordsPart = 10, kSphWords = 100;
    // The number of records follows from the size of the array. A missing particle domain with no
    // room gives 0 records, and the search below ends with nothing found.
    const std::int64_t records = room(ip_pdomain_ipart) / kRecordWordsPart;
    std::int32_t sph = 0, found = 0;
    for (std::int64_t r = 0; r < records && found == 0; ++r) {
        const std::int32_t* w = ptr(ip_pdomain_ipart) + kRecordWordsPart * r;
        // Records whose second word is below 4000 are not counted as SPH sub-domains. found is the
        // position among the counted ones: if the second words are 100, 4000 and 4001 and the
        // third record has the id, found is 2.
        if (w[1] < 4000) continue;
        ++sph;
        if (w[0] == id) found = sph;
    }
    // Must come before rec is formed: it catches an unknown id as well as an SPH table too short
    // to hold the block for it.
    if (found == 0 || room(ip_pdomain_isph) < kSphWords * found)
        msg_error_entity(kInitialKeyword, h, 1, 2, kInvalidEntity, 1, id, 0, 0);
    const std::int32_t* rec = ptr(ip_pdomain_isph) + kSphWords * (found - 1);
    const std::int32_t type = rec[1];
    // Other material types are refused with a message that names the material by its user id.
    if (type != 2 && type != 3 && type != 41 && type != 50)
        msg_error_entity(kInitialKeyword, h, 1, 1, kNoTemperature, 1, mat_i2u(rec[0]), 0, 0);
    // Particles take a single uniform value here, so a function id is an error and is not silently
    // ignored.
    if (function != 0) msg_error(kInitialKeyword, h, 1, 3, kNoFieldFunction, 1);
    const std::int64_t n = at(ip_pdomain_idata, 4);
    float* hist = ptr(ip_pdomain_hist);
    // The history is stored block by block with one value per particle, so block 4 starts at 3 *
    // n: with n = 1000, particle 1 is at index 3000. The bounds test keeps a particle range that
    // exceeds the count from writing outside the block.
    for (std::int64_t p = rec[2]; p <= rec[3]; ++p)
        if (p >= 1 && p <= n) hist[3 * n + p - 1] = static_cast<float>(value);
}

} // namespace

void initial_temperature_setup(std::int32_t mode) {
    constexpr std::int32_t kInts = 3, kReals = 1;
    const std::int32_t n = cmd::count(kInitialKeyword);
    auto& ctx = eval_context;
    // Commands are applied in input order and overwrite what is there, so where two of them cover
    // the same point the later one remains.
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int64_t iw = std::int64_t{kInts} * (h - 1);
        const std::int32_t type = cmd::int_word(kInitialKeyword, iw + 1);
        const std::int32_t id = cmd::int_word(kInitialKeyword, iw + 2);
        const std::int32_t function_id = cmd::int_word(kInitialKeyword, iw + 3);
        const double value = cmd::real_word(kInitialKeyword, std::int64_t{kReals} * (h - 1) + 1);
        msg_context_set(kInitialKeyword, h, 1, 0);
        if (mode == 1) {
            if (h == 1) {
                constexpr std::string_view kTitle = "[ INITIAL TEMPERATURE ]";
                echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
                echo_blank();
            }
            echo_string(name_label("  Entity type"), text::trim(entity_type_name(type)), 30, 20);
            echo_title(name_label("  Entity ID"), id, 30, 1);
            echo_title(name_label("  Function ID"), function_id, 30, 1);
            echo_real(name_label("  Temperature"), value, 30);
            echo_blank();
        }
        const std::int32_t function =
            function_id != 0 ? curve_index(function_id, kInitialKeyword) : 0;
        // SPH sub-domains get theirs in mode 2, once the particle domain is filled.
        if (type == entity_sph) {
            // Without a particle domain no sub-domain has the id: say so rather than drop it.
            if (mode == 2 || cmd::count(kParticleDomainKeyword) == 0)
                sph_initial_temperature(h, id, function, value);
            continue;
        }
        // Solid elements are set in mode 1 only; a second call in mode 2 must not reset their
        // temperatures or echo the commands again.
        if (mode != 1) continue;
        if (type == entity_node) {
            const std::int32_t node = node_u2i(id, 0);
            if (node == 0) msg_error_entity(kInitialKeyword, h, 1, 2, kInvalidNode, 1, id, 0, 1);
            // The elements around a node lie between its own start and the start of the next node,
            // with the end excluded. Each entry k is a pair of element and type at words 2k - 1
            // and 2k.
            const std::int32_t first = at(ip_node_ccon1, node);
            const std::int32_t end = at(ip_node_ccon1, static_cast<std::int64_t>(node) + 1);
            for (std::int32_t k = first; k < end; ++k) {
                const std::int32_t e = at(ip_node_ccon2, 2 * std::int64_t{k} - 1);
                const std::int32_t t = at(ip_node_ccon2, 2 * std::int64_t{k});
                if (!is_solid_type(t)) continue;
                const std::int32_t h_index = temperature_index(e, t);
                if (h_index == 0) continue;
                // With a single point there is no nearest corner to choose, so any node of the
                // element sets it. If its nodes are given 300 and then 350, the point ends at 350.
                if (t == 1) {
                    ip_history_set(e, t, 1, h_index, value);
                    continue;
                }
                std::int32_t nodes[kMaxElementNodes];
                element_nodes_(e, t, nodes);
                // Point j takes the value of corner node j. A node beyond the corner count in the
                // table matches no point and leaves the element unchanged.
                for (std::int32_t j = 1; j <= kCornerPoints[t - 1]; ++j)
                    if (nodes[j - 1] == node) ip_history_set(e, t, j, h_index, value);
            }
            continue;
        }
        if (type != entity_part && type != entity_part_set && type != entity_all)
            msg_error(kInitialKeyword, h, 1, 1, kInvalidType, 1);
        elements_of_parts(listed_parts(kInitialKeyword, h, 1, 1, type, id),
                          [&](std::int32_t e, std::int32_t t) {
                              const std::int32_t h_index = temperature_index(e, t);
                              for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                                  double T = value;
                                  // A given function replaces the constant value. It is evaluated
                                  // anew for each point, after the point's current and initial
                                  // coordinates are in the context, which allows the temperature
                                  // to vary in space.
                                  if (function != 0) {
                                      double x[3], x0[3];
                                      ip_coord_(e, t, q, x);
                                      ip_coord_initial(e, t, q, x0);
                                      for (int j = 0; j < 3; ++j) {
                                          ctx[kContextPoint + j] = x[j];
                                          ctx[kContextPoint0 + j] = x0[j];
                                      }
                                      T = curve_value_fresh(function, time_data[kCurrentTime]);
                                  }
                                  ip_history_set(e, t, q, h_index, T);
                              }
                          });
    }
}

} // namespace tervane
