// *LOAD_THERMAL_SURFACE: input, echo, the title table of load_thermal_surface.out, shadowing and
// the per-step heat input.
//
//   ip_load_itsurf       10 per command: id, shadowing system (index), update interval, first
//                        and last entry, cycle of the last shadowing update
//   ip_load_rtsurf       10 per command: heat put in so far, smallest negative and largest
//                        positive flux of the last thermal step
//   ip_load_therm_iface  10 per entry: face, element, type, curve, temperature index, local
//                        face position, command, lit flag
//   ip_load_therm_rface  10 per entry: scale factor, start and end time, face temperature of
//                        the last heating
#include "thermal/thermal.hpp"
#include "thermal/thermal_shared.hpp"

#include "connectors/merge_failure.hpp"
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
#include "loads/load_face_geometry.hpp"
#include "materials/material_blocks.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace tervane {

using namespace thermal_shared;

namespace {

// Keyword number under which the stored words of this command are fetched and its messages are
// raised.
constexpr std::int32_t kKeyword = 33;
// The title rows and the result lines are written to this unit, while title_table_open names the
// file by its OutputFile value, so the two must stand for the same file.
constexpr int kUnit = 141;
// Length of one record in each of the four arrays. The accessors below multiply by it, so a wider
// record also needs more room wherever those arrays are sized.
constexpr std::int32_t kWords = 10;
constexpr std::int32_t kTripMaterial = 48;
// Position of the heat capacity among the point history values of kTripMaterial. The other
// materials take it from the element's property block instead.
constexpr std::int32_t kTripCapacityVariable = 9;
// This slot and the next are counted from 1 and hold curve numbers as reals. They are read at slot
// - 1 and rounded, and 0 means that the constant property applies.
constexpr std::int32_t kSlotExpansionCurve = 77;
constexpr std::int32_t kSlotHeatCapacityCurve = 78;

constexpr std::int32_t kInvalidFaceSet = 8;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidType = 11;
constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kReversedWindow = 53;
constexpr std::int32_t kInvalidGeometrySet = 89;
constexpr std::int32_t kInvalidGeometry = 5;
constexpr std::int32_t kInvalidLogical = 47;

// Counts left behind by the input passes for the per-step routines. While entries is 0 no heat is
// applied, and while commands is 0 no result lines are written.
struct SurfaceState {
    std::int32_t commands = 0;
    std::int32_t entries = 0;
    std::vector<std::int32_t> shadow_faces; // reused by the shadowing updates
    std::vector<std::int32_t> shadow_entries;
};
SurfaceState ss;

// One command as the user gave it, with the defaults already filled in. Its ids are user numbers;
// the input routine turns the curve and the shadowing system into internal indices.
struct Command {
    std::int32_t id = 0, type = 0, entity = 0, function_id = 0, erosion = 0, system_id = 0,
                 interval = 0;
    double scale = 1.0, start = 0.0, end = 1.0e20;
    std::string title;
    bool has_title = false;
    std::int32_t line() const { return 1 + (has_title ? 1 : 0); }
};

// Picks command h, counted from 1, out of the packed input words, 7 integers and 3 reals per
// command. For h = 3 the offsets are 14 and 6, so the id is integer word 15 and the scale is real
// word 7.
Command command_read(std::int32_t h) {
    constexpr std::int32_t kInts = 7, kReals = 3, kTitle = 160;
    Command c;
    const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
    c.id = cmd::int_word(kKeyword, iw + 1);
    c.type = cmd::int_word(kKeyword, iw + 2);
    c.entity = cmd::int_word(kKeyword, iw + 3);
    c.function_id = cmd::int_word(kKeyword, iw + 4);
    c.erosion = cmd::int_word(kKeyword, iw + 5);
    c.system_id = cmd::int_word(kKeyword, iw + 6);
    c.interval = cmd::int_word(kKeyword, iw + 7);
    c.scale = cmd::real_word(kKeyword, rw + 1);
    // A zero scale counts as not given and becomes 1, so a load cannot be switched off by entering
    // 0 here.
    if (c.scale == 0.0) c.scale = 1.0;
    c.start = cmd::real_word(kKeyword, rw + 2);
    c.end = cmd::real_word(kKeyword, rw + 3);
    // A zero end time means no end. The replacement has to happen before the window check, or a
    // start of 0.5 with a blank end would be refused as reversed.
    if (c.end == 0.0) c.end = 1.0e20;
    c.title = command_title(kKeyword, h, kTitle, c.has_title);
    return c;
}

// Start of the integer record of command n, counted from 1. Words are then indexed from 0, so r[3]
// is the first entry and r[4] the last; command 2 begins 10 words in.
std::int32_t* record_i(std::int32_t n) {
    return ptr(ip_load_itsurf) + std::int64_t{kWords} * (n - 1);
}
double* record_r(std::int32_t n) {
    return ptr(ip_load_rtsurf) + std::int64_t{kWords} * (n - 1);
}
// Start of the integer record of entry k. The entries of one command are contiguous, and those of
// all commands follow each other in command order.
std::int32_t* entry_i(std::int32_t k) {
    return ptr(ip_load_therm_iface) + std::int64_t{kWords} * (k - 1);
}
double* entry_r(std::int32_t k) {
    return ptr(ip_load_therm_rface) + std::int64_t{kWords} * (k - 1);
}

// Owner entry j (of ip_face_3) of face f: element and type.
void owner_of(std::int64_t j, std::int32_t& e, std::int32_t& t) {
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}

// The faces a command heats, in face order, a face listed once per owner side taken.
std::vector<std::int32_t> faces_select(const Command& c, std::int32_t h,
                                       std::span<const std::int32_t> merged) {
    std::vector<std::int32_t> list;
    const std::int32_t line = c.line();
    // The extra element keeps the vector from being empty in a model without faces. The span
    // handed to the selection routines covers exactly face_total flags, with face f at f - 1.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)) + 1, 0);
    const std::span<std::int32_t> face_marks(marks.data(), static_cast<std::size_t>(face_total));
    const bool all_owners = c.erosion == 1;
    // ip_face_2 gives the first owner entry of each face, and the next face's value closes the
    // range. With 7 for f and 9 for f + 1 the owners are entries 7 and 8; without the erosion
    // option just entry 7 is taken.
    const auto owners = [&](std::int32_t f, std::int32_t& first, std::int32_t& last) {
        first = at(ip_face_2, f);
        last = all_owners ? at(ip_face_2, static_cast<std::int64_t>(f) + 1) - 1 : first;
    };
    std::int32_t type = c.type, id = c.entity;
    if (type == entity_face_set) {
        set_member_flags(id, 13, face_marks);
        // The selection call reports an unknown set by changing id to -1, so the test has to
        // follow it.
        if (id == -1) msg_error(kKeyword, h, line, 3, kInvalidFaceSet, 1);
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (face_marks[static_cast<std::size_t>(f - 1)] != 0 && at(ip_face_ext, f) != 0)
                list.push_back(f);
    } else if (type == entity_part || type == entity_part_set || type == entity_all) {
        const std::vector<std::int32_t> parts = listed_parts(kKeyword, h, line, 2, type, id);
        std::vector<char> in(static_cast<std::size_t>(part_total) + 1, 0);
        for (const std::int32_t p : parts)
            in[static_cast<std::size_t>(p)] = 1;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            // Interior faces are kept when the surface follows erosion, because they may become
            // external later. The heating step tests ip_face_ext again on each call, so until then
            // they take no heat.
            if (at(ip_face_ext, f) == 0 && !all_owners) continue;
            std::int32_t first = 0, last = 0;
            owners(f, first, last);
            for (std::int32_t j = first; j <= last; ++j) {
                // The part is tested for each owner, so a face between two selected parts is
                // listed twice in a row. The input routine relies on such repeats being adjacent.
                const std::int32_t p = face_owner_part(j);
                if (p >= 1 && p <= part_total && in[static_cast<std::size_t>(p)] != 0)
                    list.push_back(f);
            }
        }
    } else if (type == entity_geometry_set || type == entity_geometry || type == entity_logical) {
        // These selections flag faces rather than parts, so each owner taken is listed without a
        // part test. Here too id comes back as -1 when the entity does not exist.
        entity_face_flags(face_marks, type, id, 0);
        if (id == -1)
            msg_error(kKeyword, h, line, 3,
                      type == entity_geometry_set ? kInvalidGeometrySet
                      : type == entity_geometry   ? kInvalidGeometry
                                                  : kInvalidLogical,
                      1);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (face_marks[static_cast<std::size_t>(f - 1)] == 0) continue;
            if (at(ip_face_ext, f) == 0 && !all_owners) continue;
            std::int32_t first = 0, last = 0;
            owners(f, first, last);
            for (std::int32_t j = first; j <= last; ++j)
                list.push_back(f);
        }
    } else {
        msg_error(kKeyword, h, line, 2, kInvalidType, 1);
    }
    // Faces lying wholly on tied nodes belong to the tie, not to the surface.
    if (!merged.empty())
        std::erase_if(list, [&](std::int32_t f) { return face_corners_marked(merged, f); });
    return list;
}

// Called in the second pass, once the face list is known. The number of faces counts list entries,
// so a face taken from both sides counts twice.
void command_echo(const Command& c, std::int32_t n, std::int32_t faces, double area) {
    echo_title(name_label("  DEFINITION"), n, 30, 1);
    if (c.id != 0)
        echo_title(name_label("  COMMAND ID"), c.id, 30, 1);
    else
        echo_string(name_label("  COMMAND ID"), "not defined", 30, 11);
    if (c.has_title)
        echo_string(name_label("  TITLE"), text::trim(c.title), 30, 160);
    else
        echo_string(name_label("  TITLE"), "not defined", 30, 11);
    if (c.type == entity_face_set) echo_title(name_label("  Face set ID"), c.entity, 30, 1);
    if (c.type == entity_geometry_set) echo_title(name_label("  Geometry set ID"), c.entity, 30, 1);
    if (c.type == entity_geometry) echo_title(name_label("  Geometry ID"), c.entity, 30, 1);
    echo_title(name_label("  Number of faces"), faces, 30, 1);
    echo_title(name_label("  Function ID"), c.function_id, 30, 1);
    echo_real(name_label("  Function scale factor"), c.scale, 30);
    echo_real(name_label("  Start time"), c.start, 30);
    echo_real(name_label("  End time"), c.end, 30);
    echo_real(name_label("  Initial area"), area, 30);
    echo_string(name_label("  Update surface at erosion"), c.erosion == 1 ? "yes" : "no", 30, 3);
    if (c.system_id != 0) {
        echo_title(name_label("  Shadowing ID"), c.system_id, 30, 1);
        echo_title(name_label("  Shadowing update interval"), c.interval, 30, 1);
    } else {
        echo_string(name_label("  Shadowing ID"), "not active", 30, 10);
    }
    echo_blank();
}

// Position (from 1) of face f among the element's faces; 0 when it is not one of them.
std::int32_t local_face(std::int32_t e, std::int32_t t, std::int32_t f) {
    std::int32_t faces[6], count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t j = 0; j < count; ++j)
        if (faces[j] == f) return j + 1;
    return 0;
}

} // namespace

// Clears the counts and the shadowing work lists. The command and entry arrays are left as they
// are, so the input passes must run again before loads are applied.
void thermal_surface_loads_reset() {
    ss = SurfaceState{};
}

// Decides again which entries of command n are lit from its shadowing system. The result goes into
// word 7 of each entry, which both loops of the heating step test.
void surface_shadow_update(std::int32_t n) {
    std::int32_t* r = record_i(n);
    // A command without faces has its last entry before its first, for example 5 and 4, and is
    // left alone. So is a command without a shadowing system, whose entries keep the lit flag set
    // at input.
    if (r[1] == 0 || r[3] <= 0 || r[4] < r[3]) return;
    auto& faces = ss.shadow_faces;
    auto& entries = ss.shadow_entries;
    faces.clear();
    entries.clear();
    for (std::int32_t k = r[3]; k <= r[4]; ++k) {
        std::int32_t* ie = entry_i(k);
        // Each entry starts as unlit, so a face that is interior now stays dark until a later
        // update finds it external and in view.
        ie[7] = 0;
        if (at(ip_face_ext, ie[0]) == 0) continue;
        faces.push_back(ie[0]);
        // Kept in step with faces, so that the answer for position i can be written back to its
        // entry.
        entries.push_back(k);
    }
    if (!faces.empty()) {
        double source[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 0.0}, nearest = 0.0;
        // The list is handed over to be changed in place: an index that is still positive
        // afterwards counts as lit. The two lists must therefore not be reordered between here and
        // the loop below.
        load_face_geometry(r[1], source, faces, nearest, 0, source, axis, 0.0, 0.0);
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i] > 0) entry_i(entries[i])[7] = 1;
    }
    // The cycle is recorded even if no face was external, so the next try waits for a full
    // interval.
    r[5] = cycle_counter;
}

// Runs twice over the commands. Pass 1 checks them, writes the title table and counts entries;
// pass 2 repeats the selection, echoes and fills the entries. The entry arrays need room for the
// count returned in faces before pass 2, and the command records must exist before pass 1, as both
// passes write them.
void thermal_surface_load_input(std::int32_t pass, std::int32_t& faces) {
    const std::int32_t n = cmd::count(kKeyword);
    ss.commands = n;
    thermal_surface_load_count = n;
    // Nodes joined by a merge tie: the tied node and the corners of the face it is tied to. A
    // face whose corners are all joined lies inside the merged body and is not heated. The
    // merges' candidate lists would not do: they hold every node of a merged part.
    std::vector<std::int32_t> merged;
    // Without ties, or with too little room in the tie array, merged stays empty and faces_select
    // leaves its list unfiltered.
    if (merge_tie_count > 0 && node_total > 0 &&
        room(ip_merge_ifail) >= std::int64_t{kMergeFailInts} * merge_tie_count) {
        merged.assign(static_cast<std::size_t>(node_total), 0);
        const auto mark = [&](std::int32_t node) {
            // Ignores node numbers outside the model, such as a 0 in an unused corner.
            if (node >= 1 && node <= node_total) merged[static_cast<std::size_t>(node - 1)] = 1;
        };
        for (std::int32_t j = 1; j <= merge_tie_count; ++j) {
            const std::int32_t* tie = ptr(ip_merge_ifail) + std::int64_t{kMergeFailInts} * (j - 1);
            mark(tie[merge_tie::node - 1]);
            const std::int32_t f = tie[merge_tie::face - 1];
            if (f < 1 || f > face_total) continue;
            // ip_face_1 holds 6 words per face, of which the first four are read as corners. For
            // face 3 these are words 13 to 16.
            for (int c = 1; c <= 4; ++c)
                mark(at(ip_face_1, 6 * std::int64_t{f - 1} + c));
        }
    }
    std::int32_t count = 0;
    if (pass == 2 && n > 0) {
        constexpr std::string_view kTitle = "[ LOAD THERMAL SURFACE ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    const bool table = pass == 1 && echo_enabled != 0 && n > 0;
    if (table) title_table_open(OutputFile::LoadThermalSurfaceOut, 102);
    for (std::int32_t h = 1; h <= n; ++h) {
        const Command c = command_read(h);
        const std::int32_t line = c.line();
        msg_context_set(kKeyword, h, line, 0);
        std::int32_t* r = record_i(h);
        std::fill_n(r, kWords, 0);
        r[0] = c.id;
        r[2] = c.interval;
        // Marks that no shadowing update has taken place yet. The update at the end of pass 2
        // replaces it with the current cycle.
        r[5] = -1;
        if (pass == 1) curve_note(14, "LOAD_THERMAL_SURFACE", c.function_id, c.end);
        if (table)
            title_table_row(kUnit, title_label(c.title, c.id, 160).substr(0, 100), 100, c.id);
        const std::int32_t curve = curve_index(c.function_id, 0);
        if (curve == 0) msg_error(kKeyword, h, line, 4, kInvalidCurve, 1);
        if (c.start > c.end) msg_error(kKeyword, h, line, 6, kReversedWindow, 1);
        if (c.system_id != 0) {
            const std::int32_t system = csys_total > 0 ? csys_u2i(c.system_id, 0) : 0;
            // The shadowing system stands on the input line after the main one, hence line + 1.
            if (system == 0) msg_error(kKeyword, h, line + 1, 1, kInvalidSystem, 1);
            r[1] = system;
        }
        const std::vector<std::int32_t> list = faces_select(c, h, merged);
        if (pass == 2) {
            double area = 0.0;
            // The echoed initial area leaves out faces that are still interior, although the
            // number of faces includes them.
            for (const std::int32_t f : list)
                if (at(ip_face_ext, f) != 0) area += at(ip_face_area, f);
            command_echo(c, h, static_cast<std::int32_t>(list.size()), area);
        }
        // Entries are numbered through all commands. If the first command has 4 faces it owns
        // entries 1 to 4, and the second one starts at 5.
        r[3] = count + 1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ++count;
            if (pass != 2) continue;
            const std::int32_t f = list[i];
            // The second listing of a face is its other side.
            const bool repeat = i > 0 && list[i - 1] == f;
            const std::int32_t j =
                repeat ? at(ip_face_2, static_cast<std::int64_t>(f) + 1) - 1 : at(ip_face_2, f);
            std::int32_t e = 0, t = 0;
            owner_of(j, e, t);
            std::int32_t* ie = entry_i(count);
            double* re = entry_r(count);
            std::fill_n(ie, kWords, 0);
            std::fill_n(re, kWords, 0.0);
            ie[0] = f;
            ie[1] = e;
            ie[2] = t;
            ie[3] = curve;
            // Elements that are not solids get temperature index 0, and the heating step skips
            // such entries. They keep their place so that the numbering agrees with the count of
            // pass 1.
            ie[4] = is_solid_type(t) ? temperature_index(e, t) : 0;
            ie[5] = is_solid_type(t) ? local_face(e, t, f) : 0;
            ie[6] = h;
            // Entries start as lit. Without a shadowing system nothing changes this, so the whole
            // surface is heated.
            ie[7] = 1;
            re[0] = c.scale;
            re[1] = c.start;
            re[2] = c.end;
        }
        if (pass == 2) {
            r[4] = count;
            // Has to come after the entries are filled and r[4] is set, since the update walks
            // from r[3] to r[4] and reads the face of each entry.
            if (r[1] != 0) surface_shadow_update(h);
        }
    }
    if (table) title_table_close(kUnit);
    faces = count;
    ss.entries = count;
}

// Works in two loops. The first evaluates the flux of each entry and gathers the heat per face;
// the second turns the heat of a face into temperature rises and energy at the points of one
// element behind it.
void thermal_surface_load_apply() {
    if (ss.entries == 0) return;
    const double t_now = time_data[kCurrentTime], dt = thermal_control.step_time;
    for (std::int32_t n = 1; n <= ss.commands; ++n) {
        const std::int32_t* r = record_i(n);
        // An interval of 0 keeps the shadowing found at input. With an interval of 50 and the last
        // update at cycle 100, the next one comes at cycle 150.
        if (r[1] != 0 && r[2] > 0 && cycle_counter - r[5] >= r[2]) surface_shadow_update(n);
    }
    const std::int32_t nf = face_total;
    double* heat = ptr(ip_scratch_2);
    // The scratch array serves as the sum per face, so it needs room for face_total values and
    // must start from zero on each call.
    std::fill_n(heat, nf, 0.0);
    for (std::int32_t n = 1; n <= ss.commands; ++n) {
        // The flux extremes belong to this step alone and start again, while word 0, the heat put
        // in so far, keeps adding up over the run.
        record_r(n)[1] = 0.0;
        record_r(n)[2] = 0.0;
    }
    const double* shield = ptr(ip_face_shield);
    const double* center = ptr(ip_face_center);
    const double* normal = ptr(ip_face_norm);
    const double* velocity = ptr(ip_node_velo);
    // Six values per face, stored one component after another: with 100 faces, component 2 of face
    // 3 is at index 102. If the array is too short, the field function sees zeros instead.
    const float* fval = room(ip_face_val) >= 6 * std::int64_t{nf} ? ptr(ip_face_val) : nullptr;
    const float* fini =
        room(ip_face_ini_val) >= 6 * std::int64_t{nf} ? ptr(ip_face_ini_val) : nullptr;
    double* part_rdata = ptr(ip_part_rdata);
    auto& ctx = eval_context;
    std::int32_t points[kFaceNodesMax];
    for (std::int32_t k = 1; k <= ss.entries; ++k) {
        const std::int32_t* ie = entry_i(k);
        double* re = entry_r(k);
        const std::int32_t f = ie[0], e = ie[1], t = ie[2], curve = ie[3], h = ie[4];
        // The state may have changed since input, so erosion and failure are tested anew. Both
        // ends of the time window are included.
        if (ie[7] == 0 || at(ip_face_ext, f) == 0 || element_fail(e, t) == 1 || t_now < re[1] ||
            t_now > re[2])
            continue;
        if (h == 0) continue;
        std::int32_t count = 0;
        face_integration_points(t, ie[5], points, count);
        const double sigma = shield[f - 1];
        // A face shielded by more than 99 percent takes no heat at all. Below that the shield
        // scales the heat, so 0.25 lets three quarters through.
        if (sigma > 0.99) continue;
        double sum_tw = 0.0, sum_w = 0.0;
        for (std::int32_t q = 0; q < count; ++q) {
            const double w = ip_weight(points[q], t);
            sum_tw += ip_history_get(e, t, points[q], h) * w;
            sum_w += w;
        }
        // Face temperature as the weighted mean over the points belonging to this face: 300 and
        // 320 with equal weights give 310. It can serve as curve abscissa and is kept for the heat
        // capacity.
        const double Tf = sum_w != 0.0 ? sum_tw / sum_w : 0.0;
        // A field function reads its arguments from the shared evaluation context. They differ
        // from face to face, so all of them are set before the curve is evaluated below.
        const bool field = curve_kind(curve) == kCurveFieldFunction;
        if (field) {
            const std::int64_t o = 3 * std::int64_t{f - 1};
            double v[3] = {0.0, 0.0, 0.0}, x0[3];
            std::int32_t corners = 0;
            for (int c = 1; c <= 4; ++c) {
                const std::int32_t node = at(ip_face_1, 6 * std::int64_t{f - 1} + c);
                // A corner without a node is left out of the mean, so a triangle stored with a 0
                // is averaged over three nodes.
                if (node <= 0) continue;
                ++corners;
                for (int j = 0; j < 3; ++j)
                    v[j] += velocity[3 * std::int64_t{node - 1} + j];
            }
            double vn = 0.0;
            for (int j = 0; j < 3; ++j) {
                v[j] /= std::max(corners, 1);
                // Adds up the component of the mean face velocity along the face normal, which is
                // passed on as a value of its own.
                vn += v[j] * normal[o + j];
            }
            face_ini_center(f, x0);
            for (int j = 0; j < 3; ++j) {
                ctx[kContextPoint + j] = center[o + j];
                ctx[kContextVelocity + j] = v[j];
                ctx[159 + j] = normal[o + j];
                ctx[kContextPoint0 + j] = x0[j];
            }
            ctx[158] = vn;
            ctx[kContextTime] = t_now;
            ctx[kContextTemperature] = Tf;
            for (int j = 1; j <= 6; ++j) {
                ctx[250 + j] = fini ? fini[(j - 1) * std::int64_t{nf} + f - 1] : 0.0;
                ctx[260 + j] = fval ? fval[(j - 1) * std::int64_t{nf} + f - 1] : 0.0;
            }
        }
        const double x = curve_abscissa_kind(curve) == 3 ? Tf : t_now;
        // curve_value_fresh is used where the result can differ between faces at the same time,
        // that is for field functions and temperature curves. The other curves see the same time
        // for each entry.
        const double H = field || curve_abscissa_kind(curve) == 3 ? curve_value_fresh(curve, x)
                                                                  : curve_value(curve, x);
        if (H == 0.0) continue;
        const double q = re[0] * H;
        // Heat in this step is open fraction times area times flux times step time. A shield of
        // 0.2, an area of 0.01, a flux of 5.0e4 and a step of 1.0e-3 give 0.4.
        const double Q = (1.0 - sigma) * at(ip_face_area, f) * q * dt;
        thermal_control.external_work += Q;
        heat[f - 1] += Q;
        part_reals(part_rdata, element_part(e, t))[PartReal::thermal_energy] += Q;
        double* rr = record_r(ie[6]);
        rr[0] += Q;
        // Kept for the second loop, which reads a heat capacity curve at this temperature.
        re[3] = Tf;
        // By the sign of the flux itself, so that a negative scale factor shows as cooling.
        if (q < 0.0) rr[1] = std::min(rr[1], q);
        if (q > 0.0) rr[2] = std::max(rr[2], q);
    }
    // Spread: the first entry of a face takes the heat of every load on it.
    for (std::int32_t k = 1; k <= ss.entries; ++k) {
        const std::int32_t* ie = entry_i(k);
        const std::int32_t f = ie[0], e = ie[1], t = ie[2], h = ie[4];
        // Unlit entries and failed elements are passed over before the heat is cleared, so a later
        // entry of the same face can still take it.
        if (ie[7] == 0 || element_fail(e, t) == 1) continue;
        const double Q = heat[f - 1];
        if (Q == 0.0) continue;
        // Clearing the sum keeps the heat from being spent twice. If two commands put 3 and 2 on
        // one face, its first usable entry spreads 5 and the next one finds 0.
        heat[f - 1] = 0.0;
        if (h == 0) continue;
        const double* P = element_block(e, t);
        const std::int32_t np = element_point_count(t);
        double c = 0.0;
        // This material carries its heat capacity as a point value, so the element value is the
        // volume-weighted mean over its points.
        if (element_mat_type(e, t) == kTripMaterial) {
            double sv = 0.0, sc = 0.0;
            for (std::int32_t q = 1; q <= np; ++q) {
                const double V = ip_volume(e, t, q);
                sc += V * ip_history_get(e, t, q, kTripCapacityVariable);
                sv += V;
            }
            c = sv != 0.0 ? sc / sv : 0.0;
        } else {
            const auto cc = static_cast<std::int32_t>(std::lround(P[kSlotHeatCapacityCurve - 1]));
            c = cc != 0 ? curve_value(cc, entry_r(k)[3]) : P[mat_slot::kHeatCapacity - 1];
        }
        const double m = element_mass(e, t);
        if (c == 0.0 || m == 0.0) continue;
        // Temperature rise if the heat were spread evenly over the element: 0.4 with a capacity of
        // 400 and a mass of 0.002 gives 0.5.
        const double mean = Q / (c * m);
        double sdv = 0.0, sv = 0.0, dmin = 1.0e20, dmax = -1.0e20;
        for (std::int32_t q = 1; q <= np; ++q) {
            const double d = ip_face_distance(t, q, ie[5]), V = ip_volume(e, t, q);
            sdv += d * V;
            sv += V;
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
        const double dbar = sv != 0.0 ? sdv / sv : 0.0;
        // The rise falls linearly with distance from the face and keeps its volume mean. With a
        // mean of 5 and two equal points at 0.2 and 0.8, the slope is 16.67 and the rises are 10
        // and 0. If all points are equally far away, as with a single point, the slope is 0 and
        // each gets the mean.
        const double slope = dmax != dmin ? 2.0 * mean / (dmax - dmin) : 0.0;
        const auto xc = static_cast<std::int32_t>(std::lround(P[kSlotExpansionCurve - 1]));
        const double K = P[mat_slot::kBulkModulus - 1];
        double& internal = part_reals(part_rdata, element_part(e, t))[PartReal::internal_work];
        for (std::int32_t q = 1; q <= np; ++q) {
            const double dT = mean + slope * (dbar - ip_face_distance(t, q, ie[5]));
            // The old temperature is read before it is overwritten below, because the expansion
            // curve is evaluated at both ends of the change.
            const double T = ip_history_get(e, t, q, h);
            double alpha = P[mat_slot::kExpansion - 1];
            if (xc != 0)
                alpha = dT != 0.0 ? 3.0 * (curve_value(xc, T + dT) - curve_value(xc, T)) / dT : 0.0;
            ip_history_set(e, t, q, h, T + dT);
            // Work of the thermal volume strain against the mean pressure during the change: the
            // pressure rises by K * alpha * dT, and half of that is added to the present value.
            // The result goes to the point and to the part total alike, which keeps the two in
            // step.
            const double W =
                ip_volume(e, t, q) * alpha * dT * (ip_pressure(e, t, q) + 0.5 * K * alpha * dT);
            ip_eint_add(e, t, q, W);
            internal += W;
        }
    }
}

// Writes one line per command at the text output cycles: time, id, heat so far and the flux
// extremes of the latest thermal step. Nothing is written while the unit is closed.
void thermal_surface_load_lines() {
    if (ss.commands == 0 || !io::unit_is_open(kUnit) || !text_cycle_due()) return;
    const double t_now = time_data[kCurrentTime];
    for (std::int32_t n = 1; n <= ss.commands; ++n) {
        const double* rr = record_r(n);
        result_line_write(kUnit, ffmt::E(t_now, 13, 6) + ffmt::I(record_i(n)[0], 10) +
                                     ffmt::E(rr[0], 13, 5) + ffmt::E(rr[1], 13, 5) +
                                     ffmt::E(rr[2], 13, 5));
    }
}

} // namespace tervane
