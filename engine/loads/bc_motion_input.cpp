// *BC_MOTION commands: reading, checks, the "[ BC MOTION ]" echo, the title table of
// prescribed.out and the notes of the suspicious-parameter log. The entries themselves are
// built in bc_motion_entries.cpp.
#include "loads/bc_motion.hpp"
#include "loads/bc_motion_internal.hpp"
#include "loads/load_commands.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

namespace tervane {

namespace bcm {
// Reads the motion commands in two passes and drives the building of their entries. For each
// command the words are read, checked and resolved from ids to indices, and only then are its
// nodes and bodies selected. Pass 1 also writes the echo and the title table and returns the entry
// totals; pass 2 stores the command identities, writes the entries and checks them for conflicts.
// The counters in this object are shared with the code that builds the entries and must last from
// one pass to the next.
BcMotionCounts state;
} // namespace bcm

using namespace bcm;

namespace {

constexpr int kPrescribedUnit = 103;
constexpr std::int32_t kAttnTag = 1;

constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kMixedIds = 68;
constexpr std::int32_t kWindow = 53;
constexpr std::int32_t kInvalidDirection = 135;
constexpr std::int32_t kInvalidTranslational = 136;
constexpr std::int32_t kInvalidRotational = 137;
constexpr std::int32_t kInvalidFunction = 143;
constexpr std::int32_t kInvalidValue = 171;

constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

// Labels of the constraint codes, 4 characters each.
constexpr std::string_view kCodeLabels = "noneX   Y   Z   XY  YZ  ZX  XYZ ";
constexpr std::string_view kAxisLabels[3] = {"X", "Y", "Z"};

std::string label(std::string_view name, std::size_t width = 30) {
    return text::field(std::string("  ") + std::string(name), width);
}

// The code has to be within 0 to 7, which command_check ensures before the echo. Code 4 starts at
// character 16 and gives XY.
std::string_view code_label(std::int32_t code) {
    return kCodeLabels.substr(4 * static_cast<std::size_t>(code), 4);
}

// The last coordinate system with the id; 0 when none.
std::int32_t system_index(std::int32_t id) {
    std::int32_t found = 0;
    // The loop does not stop at the first match, so of several systems with one id the last
    // defined is used.
    for (std::int32_t s = 1; s <= csys_total; ++s)
        if (at(ip_csys_idat, std::int64_t{kCsysRecordInts} * (s - 1) + 1) == id) found = s;
    return found;
}

Command command_read(std::int32_t n) {
    Command c;
    c.number = n;
    const std::int64_t iw = std::int64_t{kInts} * (n - 1);
    const std::int64_t rw = std::int64_t{kReals} * (n - 1);
    const auto word = [iw](std::int64_t j) { return cmd::int_word(kKeyword, iw + j); };
    c.id = word(1);
    c.type = c.given_type = word(2);
    c.entity = word(3);
    c.translational = word(4);
    c.rotational = word(5);
    c.system_id = word(6);
    c.rot_system_id = word(7);
    c.include = word(32);
    for (std::int32_t s = 0; s < kSlots; ++s) {
        Slot& slot = c.slots[static_cast<std::size_t>(s)];
        // Each slot takes four integer words from word 8 on, so s = 2 reads words 16 to 19. Its
        // scale factor is a single real word after the two times.
        slot.given_kind = word(8 + 4 * s);
        slot.dof = word(9 + 4 * s);
        slot.curve_id = word(10 + 4 * s);
        slot.function_id = word(11 + 4 * s);
        slot.scale = cmd::real_word(kKeyword, rw + 3 + s);
    }
    c.on = cmd::real_word(kKeyword, rw + 1);
    const double off = cmd::real_word(kKeyword, rw + 2);
    // An end time of 0 means no end. Replacing it here lets the window check and the overlap test
    // compare plain numbers.
    c.off = off == 0.0 ? kNever : off;
    c.title = cmd::text(kKeyword, std::int64_t{kTitleLength} * (n - 1) + 1, kTitleLength);
    std::int32_t flag = 0;
    title_normalize(c.title, kTitleLength, flag);
    c.has_title = flag != 0;
    c.trimmed_title = std::string(text::trim(c.title));
    // 0 to 2, one for a title and one for an id.
    c.header_lines = (c.has_title ? 1 : 0) + (c.id != 0 ? 1 : 0);
    return c;
}

// The checks of one command in the order the messages take precedence; ends the run at the
// first fault.
void command_check(Command& c, std::int32_t pass, std::int32_t& id_flag) {
    const std::int32_t n = c.number;
    const bool has_id = c.id != 0;
    // The first command decides whether ids are in use and every later one must agree. id_flag
    // belongs to the caller, since it has to last over all commands of the pass.
    if (n == 1)
        id_flag = has_id ? 1 : 0;
    else if (has_id != (id_flag == 1))
        msg_error(kKeyword, n, c.line(1), 0, kMixedIds, 1);
    if (c.translational < 0 || c.translational > 7)
        msg_error(kKeyword, n, c.line(1), 3, kInvalidTranslational, 1);
    if (c.rotational < 0 || c.rotational > 7)
        msg_error(kKeyword, n, c.line(1), 4, kInvalidRotational, 1);
    // Only in pass 2, after bc_motion_input has cleared the array; bc_motion_u2i searches what is
    // stored here.
    if (pass == 2 && room(ip_presc_id) >= n) at(ip_presc_id, n) = c.identity();
    // An open end is already kNever at this point, so it cannot trip the test. Equal start and end
    // are accepted.
    if (c.on > c.off) msg_error(kKeyword, n, c.line(1), 8, kWindow, 1);
}

// An id of 0 leaves the index at 0, which the echo shows as global.
void systems_resolve(Command& c) {
    if (c.system_id != 0) {
        c.system = system_index(c.system_id);
        if (c.system == 0) msg_error(kKeyword, c.number, c.line(1), 5, kInvalidSystem, 1);
    }
    if (c.rot_system_id != 0) {
        // The rotational id may be negative. The sign does not name another system; rigid_entry
        // passes it on as a flag.
        c.rot_system = system_index(std::abs(c.rot_system_id));
        if (c.rot_system == 0) msg_error(kKeyword, c.number, c.line(1), 6, kInvalidSystem, 1);
    }
}

void slots_resolve(Command& c, std::int32_t pass) {
    // A curve needs to reach only to the end of the window or of the run, whichever comes first.
    // With a window up to 5 and a run up to 20, a curve ending at 6 gets no note.
    const double end = std::min(c.off, time_data[kEndTime]);
    for (std::int32_t s = 1; s <= kSlots; ++s) {
        Slot& slot = c.slots[static_cast<std::size_t>(s - 1)];
        const std::int32_t line = c.line(1 + s);
        // Five input values are reduced to three kinds: 0 and 9 are accelerations, 1 and 7
        // velocities, 2 a displacement. given_kind keeps what the command said.
        switch (slot.given_kind) {
        case 0:
        case 9:
            slot.kind = kAcceleration;
            break;
        case 1:
        case 7:
            slot.kind = kVelocity;
            break;
        case 2:
            slot.kind = kDisplacement;
            break;
        default:
            msg_error(kKeyword, c.number, line, 1, kInvalidValue, 1);
        }
        if (slot.function_id != 0) {
            slot.function = curve_index(slot.function_id, 0);
            if (slot.function == 0) msg_error(kKeyword, c.number, line, 5, kInvalidFunction, 1);
        }
        // An unused slot has all words 0, which reads as an acceleration without a direction, so
        // that combination must pass. A velocity or displacement without a direction is an error.
        if (slot.dof < 0 || slot.dof > 6 || (slot.dof == 0 && slot.kind != kAcceleration))
            msg_error(kKeyword, c.number, line, 2, kInvalidDirection, 1);
        // A factor left at 0 means 1; otherwise a blank field would cancel the motion.
        if (slot.scale == 0.0) slot.scale = 1.0;
    }
    // Curves are resolved in a second loop so that kind, function and direction of all slots are
    // checked before the first curve.
    for (std::int32_t s = 1; s <= kSlots; ++s) {
        Slot& slot = c.slots[static_cast<std::size_t>(s - 1)];
        if (slot.curve_id == 0) continue;
        if (pass == 1 && curve_last_x(slot.curve_id) < end)
            load_curve_note(kAttnTag, "BC_MOTION", slot.curve_id);
        slot.curve = curve_index(slot.curve_id, 0);
        if (slot.curve == 0) msg_error(kKeyword, c.number, c.line(1 + s), 3, kInvalidCurve, 1);
    }
}

void title_row(const Command& c) {
    const std::string name = title_label(c.title, c.identity(), kTitleLength);
    io::unit_write(kPrescribedUnit, "#%" + text::field(name, 80) + ffmt::I(c.identity(), 10));
}

// Opening replaces an existing file, so this may happen once per run of the input, in pass 1. The
// unit stays open for the title rows and the closing line.
void prescribed_out_open() {
    const std::string& path = output_file_path(OutputFile::PrescribedOut);
    if (!io::unit_open(kPrescribedUnit, path, io::OpenMode::Replace)) {
        std::cout << "\n Error: cannot open the result file " << path << '\n';
        program_exit_(1);
    }
    write_unit_system_line(kPrescribedUnit);
    io::unit_write(kPrescribedUnit, kRule);
    io::unit_write(kPrescribedUnit, kHeader);
    io::unit_write(kPrescribedUnit, kRule);
}

void echo_entity(const Command& c) {
    switch (c.type) {
    case 0:
        echo_title(label("Node ID"), c.entity, 30, 1);
        break;
    case 1:
        echo_title(label("Node set ID"), c.entity, 30, 1);
        break;
    case 6:
        echo_title(label("Part ID"), c.entity, 30, 1);
        break;
    case 7:
        // Also reached by commands for all entities, which bc_motion_input has rewritten as a part
        // set with this value.
        if (c.entity == kAllPartsWithMaterial)
            echo_title(label("All parts included"), 0, 30, 0);
        else
            echo_title(label("Part set ID"), c.entity, 30, 1);
        break;
    case 8:
        echo_title(label("Geometry set ID"), c.entity, 30, 1);
        break;
    case 9:
        echo_title(label("Geometry ID"), c.entity, 30, 1);
        break;
    case 41:
        echo_title(label("Rigid connector ID"), c.entity, 30, 1);
        break;
    default:
        break; // type 3 and logical expressions: no line
    }
}

void echo_system(std::string_view name, std::int32_t id) {
    if (id == 0)
        echo_string(label(name), "global", 30, 6);
    else
        echo_title(label(name), id, 30, 1);
}

// Runs after command_entries, because the node count comes from the selection, and after
// slots_resolve, because slot.kind picks the heading.
void echo_command(const Command& c, const Selected& s) {
    if (c.number == 1) {
        constexpr std::string_view kTitle = "[ BC MOTION ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_title(label("DEFINITION"), c.number, 30, 1);
    if (c.id != 0)
        echo_title(label("COMMAND ID"), c.id, 30, 1);
    else
        echo_string(label("COMMAND ID"), "not defined", 30, 11);
    if (c.has_title)
        echo_string(label("TITLE"), c.trimmed_title, 30, kTitleLength);
    else
        echo_string(label("TITLE"), "not defined", 30, 11);
    echo_entity(c);
    echo_string(label("Translational constraint"), code_label(c.translational), 30, 4);
    echo_string(label("Rotational constraint"), code_label(c.rotational), 30, 4);
    echo_system("Coord. system ID (transl)", c.system_id);
    echo_system("Coord. system ID (rot)", c.rot_system_id);
    // Left out as soon as one rigid body was selected, even if the command marked nodes as well.
    if (!s.rigid_applied) echo_title(label("Number of nodes"), s.node_count, 30, 1);
    echo_blank();
    for (const Slot& slot : c.slots) {
        if (slot.dof == 0) continue;
        const bool rotation = slot.dof >= 4;
        static constexpr std::string_view kRotations[3] = {
            "Prescribed angular acceleration:", "Prescribed spin:", "Prescribed rotation:"};
        static constexpr std::string_view kTranslations[3] = {
            "Prescribed acceleration:", "Prescribed velocity:", "Prescribed displacement:"};
        // Used as an index into the headings, so the kind values must stay 0, 1, 2 in the order
        // acceleration, velocity, displacement.
        const auto k = static_cast<std::size_t>(slot.kind);
        if (rotation)
            echo_title(label(kRotations[k], 34), 0, 34, 0);
        else
            echo_title(label(kTranslations[k]), 0, 30, 0);
        // Rotations share the axis letters with translations: DOF 5 gives (5 - 1) % 3 = 1, which
        // is Y.
        echo_string(label(rotation ? "Rotational axis" : "Direction"),
                    kAxisLabels[(slot.dof - 1) % 3], 30, 1);
        echo_title(label("Curve ID"), slot.curve_id, 30, 1);
        echo_real(label("Curve scale factor"), slot.scale, 30);
        echo_title(label("Activation function ID"), slot.function_id, 30, 1);
        echo_blank();
    }
}

} // namespace

// Maps a command identity to its row, or 0 when no row has it. Only rows present in both arrays
// are searched, so the result can also index the output records. The identities are there once
// pass 2 has run.
std::int32_t bc_motion_u2i(std::int32_t id) {
    const std::int64_t n =
        std::min(room(ip_presc_id), room(ip_presc_data) / kPrescribedOutputWords);
    for (std::int64_t k = 1; k <= n; ++k)
        if (at(ip_presc_id, k) == id) return static_cast<std::int32_t>(k);
    return 0;
}

// Call with pass 1, make room for the entries it reports, then call with pass 2. The pointer
// arrays must be kept in between, since they carry the positions. The two output totals are set in
// pass 1 only.
void bc_motion_input(std::int32_t pass, std::int32_t& prescribed_nodes,
                     std::int32_t& rigid_prescribed) {
    const std::int32_t commands = cmd::count(kKeyword);
    // After an error the sizes from pass 1 cannot be relied on, so pass 2 builds nothing and the
    // pointers stay as pointers_sum left them.
    if (pass == 2 && error_level.load() != 0) return;
    state.commands = commands;
    if (pass == 1) pointers_clear();
    if (pass == 2) {
        // The output records start cleared; the identities of rigid-body entries stay 0.
        std::fill(ptr(ip_presc_data), ptr(ip_presc_data) + room(ip_presc_data), 0.0);
        std::fill(ptr(ip_presc_id), ptr(ip_presc_id) + room(ip_presc_id), 0);
    }
    const bool table = pass == 1 && echo_enabled != 0 && commands > 0;
    if (table) prescribed_out_open();

    // Allocated once and reused; command_entries clears it for every command.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)), 0);
    std::int32_t id_flag = 0;
    for (std::int32_t n = 1; n <= commands; ++n) {
        msg_context_set(kKeyword, n, 0, 0);
        Command c = command_read(n);
        command_check(c, pass, id_flag);
        if (table) title_row(c);
        systems_resolve(c);
        slots_resolve(c, pass);
        // From here on only part sets need handling, which is why command_entries has no case for
        // all entities. given_type still holds the original type.
        if (c.type == entity_all) {
            c.type = entity_part_set;
            c.entity = kAllPartsWithMaterial;
        }
        const Selected s = command_entries(c, pass, marks);
        if (pass == 1) echo_command(c, s);
    }
    if (table) io::unit_write(kPrescribedUnit, "#");

    if (pass == 1) {
        // The positions can be summed only when all commands are counted, as an entry of the last
        // command shifts every group behind it.
        pointers_sum();
        prescribed_nodes = state.node_entries;
        rigid_prescribed = state.rigid_entries;
    } else {
        // Must come before the conflict check, which reads each pointer as the first entry of its
        // group.
        pointers_finish();
        conflicts_check();
        entries_changed();
    }
}

// Returns the live counters and not a copy, so a change made by the caller is seen by both passes
// and by bc_motion_setup.
BcMotionCounts& bc_motion_counts() {
    return state;
}

// Resets the counters and the state behind apply_reset. The entry and pointer arrays are not
// touched here; pass 1 clears the pointers when it starts.
void bc_motion_reset() {
    state = BcMotionCounts{};
    apply_reset();
}

} // namespace tervane
