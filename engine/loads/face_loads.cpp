// *LOAD_PRESSURE and *LOAD_SHEAR: reading, checks, the echo blocks, the title table of
// load_pressure.out and the face-load records. The per-cycle application is in
// face_load_apply.cpp.
#include "loads/face_loads.hpp"
#include "loads/face_loads_internal.hpp"
#include "loads/load_commands.hpp"
#include "loads/load_face_geometry.hpp"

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
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/id_maps.hpp"
#include "model/logical_nodes.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

// Doubles as the append position: records_append takes the next record number from it.
// load_pressure_input sets it back to 0 on each pass and load_shear_input does not, so in pass 2
// the pressure input has to run first and the shear records follow its own.
std::int32_t face_load_count = 0;

namespace fl {
// The force and pressure command counts locate the output records: those of the force commands
// come first, those of the pressure commands after them.
FaceLoadCounts state;
// Indexed by face-load record from 0 and grown on demand by blast_record_pressure, so it may be
// shorter than the record list.
std::vector<BlastOfRecord> blasts;
} // namespace fl

using namespace fl;

namespace {

constexpr std::int32_t kPressureKeyword = 27;
constexpr std::int32_t kShearKeyword = 97;
constexpr std::int32_t kForceKeyword = 32;
constexpr std::int32_t kTitleLength = 80;
// Stored words per command: the id, the entity, the function ids and the shadowing system;
// the scale, start and end time.
constexpr std::int32_t kPressureInts = 7;
constexpr std::int32_t kPressureReals = 4;
constexpr std::int32_t kShearInts = 7;
// A shear command has no scale word, just start and end; its records get the scale 1 in
// records_append.
constexpr std::int32_t kShearReals = 2;
// Replaces an end time given as 0, so that a load without an end passes the plain comparison t >
// end in face_load_apply.
constexpr double kNever = 1.0e20;

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidGeometry = 5;
constexpr std::int32_t kInvalidFaceSet = 8;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidType = 11;
constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kInvalidGeometrySet = 89;
constexpr std::int32_t kNoExternalFaces = 112;

constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// One command as read, with the user's ids and, once the input routine has looked them up, the
// matching table indices. An index of 0 means that the command has no such function or system.
struct Command {
    std::int32_t keyword = kPressureKeyword;
    std::int32_t number = 0;
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::int32_t entity = 0;
    std::int32_t function_id = 0; // pressure function, or traction curve
    std::int32_t velocity_id[3] = {0, 0, 0};
    std::int32_t system_id = 0;
    std::int32_t particle_option = 0;
    std::int32_t scale_function_id = 0;
    std::int32_t function = 0; // curve-table indices
    std::int32_t velocity[3] = {0, 0, 0};
    std::int32_t scale_function = 0;
    std::int32_t system = 0;
    double scale = 1.0, start = 0.0, end = kNever;
    std::string title; // as stored, 80 characters
    bool has_title = false;

    // A command without an id goes by its number, so the second command with id 0 is shown as 2.
    std::int32_t identity() const { return id != 0 ? id : number; }
    std::int32_t data_line() const { return 1 + (id != 0 ? 1 : 0) + (has_title ? 1 : 0); }
};

// Words are counted from 1 behind the earlier commands' blocks. For h = 2, iw is 7 and rw is 4, so
// the id is integer word 8 and the scale is real word 5.
Command pressure_read(std::int32_t h) {
    Command c;
    c.number = h;
    const std::int64_t iw = std::int64_t{kPressureInts} * (h - 1);
    const std::int64_t rw = std::int64_t{kPressureReals} * (h - 1);
    const auto word = [iw](std::int64_t j) { return cmd::int_word(kPressureKeyword, iw + j); };
    c.id = word(1);
    c.type = word(2);
    c.entity = word(3);
    c.function_id = word(4);
    c.system_id = word(5);
    c.particle_option = word(6);
    c.scale = cmd::real_word(kPressureKeyword, rw + 1);
    // A scale of 0 counts as not given and becomes 1; a load cannot be switched off this way.
    if (c.scale == 0.0) c.scale = 1.0;
    c.start = cmd::real_word(kPressureKeyword, rw + 2);
    c.end = cmd::real_word(kPressureKeyword, rw + 3);
    if (c.end == 0.0) c.end = kNever;
    // The marker array runs parallel to the real words. A nonzero marker at the scale's position
    // is the id of a function that replaces the constant scale; it is stored as a real, hence the
    // rounding. A short or absent array leaves the id at 0, which means the constant scale.
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kPressureKeyword);
    if (room(markers) >= rw + 1)
        c.scale_function_id = static_cast<std::int32_t>(std::lround(at(markers, rw + 1)));
    c.title = load_command_title(c.keyword, c.number, c.has_title);
    return c;
}

// Works like pressure_read with the shear strides: for h = 2 the real words start behind rw = 2,
// so start is word 3 and end is word 4. Integer words 5 to 7 of the block are the x, y and z
// velocity curves.
Command shear_read(std::int32_t h) {
    Command c;
    c.keyword = kShearKeyword;
    c.number = h;
    const std::int64_t iw = std::int64_t{kShearInts} * (h - 1);
    const std::int64_t rw = std::int64_t{kShearReals} * (h - 1);
    const auto word = [iw](std::int64_t j) { return cmd::int_word(kShearKeyword, iw + j); };
    c.id = word(1);
    c.type = word(2);
    c.entity = word(3);
    c.function_id = word(4);
    for (int k = 0; k < 3; ++k)
        c.velocity_id[k] = word(5 + k);
    c.start = cmd::real_word(kShearKeyword, rw + 1);
    c.end = cmd::real_word(kShearKeyword, rw + 2);
    if (c.end == 0.0) c.end = kNever;
    c.title = load_command_title(c.keyword, c.number, c.has_title);
    return c;
}

// ip_face_2 holds running offsets, so the difference of neighbours is the number of owners.
// Offsets 4 and 5 give one owner, an outer face; 4 and 6 give two, a face shared inside the mesh.
// The entry after the last face is read too.
bool single_owner(std::int32_t f) {
    return at(ip_face_2, f + 1) - at(ip_face_2, f) == 1;
}

// The faces of the command's entity in face order; stops the run for an entity that does not
// exist or a type that selects no faces.
std::vector<std::int32_t> faces_select(const Command& c) {
    // The marks let each face enter the list at most once, in ascending order, even if the entity
    // names it repeatedly. An unknown entity shows up as id == -1 after a lookup, which is why id
    // is a working copy of c.entity.
    const std::int32_t k = c.keyword, h = c.number, line = c.data_line();
    const std::int32_t nf = face_total;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(nf, 0)), 0);
    std::vector<std::int32_t> list;
    std::int32_t id = c.entity;
    switch (c.type) {
    case entity_face_set: {
        std::int64_t first = 0, last = 0;
        set_lookup(id, cmd::kSetFace, first, last);
        if (id == -1) msg_error(k, h, line, 2, kInvalidFaceSet, 1);
    }
        // A face set is taken as the user gave it, without the single_owner test, so it can also
        // load faces between two elements.
        if (nf > 0) set_member_flags(id, cmd::kSetFace, marks);
        for (std::int32_t f = 1; f <= nf; ++f)
            if (marks[static_cast<std::size_t>(f - 1)] != 0) list.push_back(f);
        return list;
    case entity_geometry_set:
    case entity_geometry: {
        const bool set = c.type == entity_geometry_set;
        if (set) {
            std::int64_t first = 0, last = 0;
            set_lookup(id, cmd::kSetGeometry, first, last);
            if (id == -1) msg_error(k, h, line, 2, kInvalidGeometrySet, 1);
        } else {
            msg_context_set(k, h, line, 2);
            std::int32_t kind = 0;
            GeometryShape shape{};
            geometry_fetch(id, kind, shape, 0);
            if (id == -1) msg_error(k, h, line, 2, kInvalidGeometry, 1);
        }
        // The checks above work on id itself, so it is set back to the command's entity before the
        // faces are flagged.
        id = c.entity;
        msg_context_set(k, h, line, 2);
        entity_face_flags(marks, c.type, id, k);
        break;
    }
    // The expression selects nodes, not faces; face_corners_marked then decides from the node
    // flags whether a face belongs to the selection.
    case entity_logical: {
        std::vector<std::int32_t> nodes(static_cast<std::size_t>(std::max(node_total, 0)), 0);
        msg_context_set(k, h, line, 2);
        logical_node_flags(id, nodes, k);
        for (std::int32_t f = 1; f <= nf; ++f)
            if (face_corners_marked(nodes, f)) marks[static_cast<std::size_t>(f - 1)] = 1;
        break;
    }
    case entity_part:
    case entity_part_set: {
        std::vector<std::int32_t> parts;
        if (c.type == entity_part) {
            // The index is used just for the existence check. The list keeps user ids, since the
            // face loop below compares user ids as well.
            if (part_u2i(id, 0) == 0) msg_error(k, h, line, 2, kInvalidPart, 1);
            parts.assign(1, id);
        } else {
            part_set_parts(parts, id, 0);
            if (id == -1) msg_error(k, h, line, 2, kInvalidPartSet, 1);
        }
        // Outer faces are kept when the part they belong to is in the list. A face without a part
        // gets the user id 0. The owner test is already done here, so this branch returns without
        // the common filter at the end.
        for (std::int32_t f = 1; f <= nf; ++f) {
            if (!single_owner(f)) continue;
            std::int32_t p = 0;
            face_part(f, p);
            const std::int32_t user = p > 0 ? part_i2u(p) : 0;
            if (std::find(parts.begin(), parts.end(), user) != parts.end()) list.push_back(f);
        }
        return list;
    }
    default:
        msg_error(k, h, line, 1, kInvalidType, 1);
    }
    // Geometries and logical expressions load only faces with one owner.
    for (std::int32_t f = 1; f <= nf; ++f)
        if (marks[static_cast<std::size_t>(f - 1)] != 0 && single_owner(f)) list.push_back(f);
    return list;
}

// Replaces an existing file and ends the run if it cannot be opened. The unit-system line is
// written at once, so it stands above the title table.
void pressure_out_open() {
    const std::string& path = output_file_path(OutputFile::LoadPressureOut);
    if (!io::unit_open(kLoadPressureUnit, path, io::OpenMode::Replace)) {
        std::cout << "\n Error: cannot open the result file " << path << '\n';
        program_exit_(1);
    }
    write_unit_system_line(kLoadPressureUnit);
}

// The ruled heading goes out with the first row alone. The name is padded to 80 columns and the id
// to 10, to match the column widths of the heading.
void title_row(int unit, const Command& c, bool first) {
    if (first) {
        io::unit_write(unit, kRule);
        io::unit_write(unit, kHeader);
        io::unit_write(unit, kRule);
    }
    const std::string name = title_label(c.title, c.identity(), kTitleLength);
    io::unit_write(unit, "#%" + text::field(name, 80) + ffmt::I(c.identity(), 10));
}

void echo_entity(const Command& c) {
    switch (c.type) {
    case entity_face_set:
        echo_title(label("Face set ID"), c.entity, 30, 1);
        break;
    case entity_geometry_set:
        echo_title(label("Geometry set ID"), c.entity, 30, 1);
        break;
    case entity_geometry:
        echo_title(label("Geometry ID"), c.entity, 30, 1);
        break;
    case entity_sph:
        echo_title(label("SPH sub-domain ID"), c.entity, 30, 1);
        break;
    default:
        break; // parts, part sets and logical expressions: no line
    }
}

// The block heading is printed for command 1 alone, so the commands have to be echoed in order
// from 1. Without id_line the id is shown as not defined, which shear_echo asks for when the user
// gave none; pressure_echo shows the identity in every case.
void echo_head(std::string_view title, const Command& c, bool id_line) {
    if (c.number == 1) {
        echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
        echo_blank();
    }
    echo_title(label("DEFINITION"), c.number, 30, 1);
    if (id_line)
        echo_title(label("COMMAND ID"), c.identity(), 30, 1);
    else
        echo_string(label("COMMAND ID"), "not defined", 30, 11);
    if (c.has_title)
        echo_string(label("TITLE"), text::trim(c.title), 30, kTitleLength);
    else
        echo_string(label("TITLE"), "not defined", 30, 11);
    echo_entity(c);
}

void pressure_echo(const Command& c, std::int32_t faces, double area) {
    echo_head("[ LOAD PRESSURE ]", c, true);
    echo_title(label("Number of element faces"), faces, 30, 1);
    echo_title(label("Pressure function ID"), c.function_id, 30, 1);
    // A scaling function takes the place of the constant factor in face_load_apply, so just the
    // one in effect is printed.
    if (c.scale_function != 0)
        echo_title(label("Pressure scaling function"), c.scale_function_id, 30, 1);
    else
        echo_real(label("Pressure scale factor"), c.scale, 30);
    echo_real(label("Start time"), c.start, 30);
    echo_real(label("End time"), c.end, 30);
    echo_real(label("Initial area"), area, 30);
    if (c.system != 0)
        echo_title(label("Shadowing ID"), c.system_id, 30, 1);
    else
        echo_string(label("Shadowing ID"), "not active", 30, 10);
    echo_blank();
}

void shear_echo(const Command& c, std::int32_t faces) {
    echo_head("[ LOAD SHEAR ]", c, c.id != 0);
    echo_title(label("Number of faces"), faces, 30, 1);
    echo_title(label("Traction curve ID"), c.function_id, 30, 1);
    echo_title(label("x-velocity curve ID"), c.velocity_id[0], 30, 1);
    echo_title(label("y-velocity curve ID"), c.velocity_id[1], 30, 1);
    echo_title(label("z-velocity curve ID"), c.velocity_id[2], 30, 1);
    echo_real(label("Start time"), c.start, 30);
    echo_real(label("End time"), c.end, 30);
    echo_blank();
}

// Appends one record per listed face that is not hidden.
void records_append(const std::vector<std::int32_t>& list, const Command& c,
                    std::int32_t output_record, double standoff) {
    // Entries of 0 or below are skipped here exactly as in the visible count of
    // load_pressure_input; the two tests must agree, or the counts of pass 1 would not match the
    // records written in pass 2.
    for (const std::int32_t f : list) {
        if (f <= 0) continue;
        // The record number is taken before the count goes up, so records are numbered from 0.
        // Both record arrays must already have room for kFaceLoadWords words of this record.
        const std::int64_t r = face_load_count++;
        std::int32_t* ir = ptr(ip_load_iface) + kFaceLoadWords * r;
        double* rr = ptr(ip_load_rface) + kFaceLoadWords * r;
        // The zeros carry meaning for the words not set below: ir[7] = 0 means no output record,
        // ir[9] = 0 the constant scale, and ir[4] to ir[6] = 0 no velocity curve.
        std::fill(ir, ir + kFaceLoadWords, 0);
        std::fill(rr, rr + kFaceLoadWords, 0.0);
        ir[0] = f;
        // Must not be 0 here, because face_load_apply takes a record with function 0 for an air
        // blast; the input routines report an unknown curve before they get this far.
        ir[1] = c.function;
        rr[1] = c.start;
        rr[2] = c.end;
        if (c.keyword == kShearKeyword) {
            // Mode -1 makes face_load_apply treat the record as a shear traction along the face;
            // pressure records keep mode 0 and act along the normal.
            ir[2] = -1;
            for (int k = 0; k < 3; ++k)
                ir[4 + k] = c.velocity[k];
            rr[0] = 1.0;
        } else {
            // Counted from 1 over the force and pressure commands together. All faces of one
            // command share it, which is how their forces, area and work add up to one total.
            ir[7] = output_record;
            ir[9] = c.scale_function;
            rr[0] = c.scale;
            rr[4] = standoff;
        }
    }
}

} // namespace

// Runs in two passes over the same commands. Pass 1 counts the records, notes short curves and
// writes the title table; pass 2 echoes the commands and fills the records. The selection and
// checks are repeated in both, so the same faces come out each time.
void load_pressure_input(std::int32_t pass, std::int32_t& faces, std::int32_t& sph_faces,
                         std::int32_t&) {
    const std::int32_t n = cmd::count(kPressureKeyword);
    const std::int32_t forces = cmd::count(kForceKeyword);
    face_load_count = 0;
    state.sph_commands = 0;
    state.force_commands = forces;
    state.pressure_commands = n;
    pressure_load_count = n;
    bool table_started = false;
    for (std::int32_t h = 1; h <= n; ++h) {
        Command c = pressure_read(h);
        const std::int32_t line = c.data_line();
        msg_context_set(kPressureKeyword, h, line, 0);
        // With 2 force commands, pressure command 1 gets record 3. face_load_apply and
        // output_lines compute the same position from the stored counts.
        const std::int32_t record = forces + h;
        if (room(ip_load_ioutput) >= std::int64_t{kLoadOutputWords} * record)
            at(ip_load_ioutput, std::int64_t{kLoadOutputWords} * (record - 1) + 1) = c.identity();
        // Warns when the curve stops before the load does. The load's end is cut to the run's end
        // first, so an open-ended load is compared with the end time of the run and not with
        // 1.0e20. Done in pass 1 alone, so that the note appears once.
        if (pass == 1 && curve_last_x(c.function_id) < std::min(c.end, time_data[kEndTime]))
            load_curve_note(11, "LOAD_PRESSURE", c.function_id);
        // Loading everything becomes a part set of all parts with material, so the part branch of
        // faces_select restricts it to faces with one owner.
        if (c.type == entity_all) {
            c.type = entity_part_set;
            c.entity = kAllPartsWithMaterial;
        }
        if (c.system_id != 0) {
            // Without any coordinate system the lookup is skipped and the index stays 0, which
            // gives the same error as an unknown id.
            c.system = csys_total > 0 ? csys_u2i(c.system_id, 0) : 0;
            if (c.system == 0) msg_error(kPressureKeyword, h, line, 7, kInvalidSystem, 1);
        }
        c.function = curve_index(c.function_id, 0);
        if (c.function == 0) msg_error(kPressureKeyword, h, line, 3, kInvalidCurve, 1);
        if (c.scale_function_id != 0) {
            c.scale_function = curve_index(c.scale_function_id, 0);
            if (c.scale_function == 0) msg_error(kPressureKeyword, h, line, 4, kInvalidCurve, 1);
        }
        // An SPH load has no element faces: its list stays empty, it gets no row in the title
        // table, and an empty selection is no error for it.
        const bool sph = c.type == entity_sph;
        std::vector<std::int32_t> list;
        if (!sph) {
            list = faces_select(c);
            if (list.empty()) msg_error(kPressureKeyword, h, line, 2, kNoExternalFaces, 1);
        } else {
            ++state.sph_commands;
        }
        double standoff = 0.0;
        // Shadowing works on the selected list before it is counted. Hidden faces are the entries
        // that the loops below skip as 0 or less, and the standoff goes into every record of the
        // command.
        if (c.system != 0) {
            double source[3] = {0.0, 0.0, 0.0};
            double axis[3] = {0.0, 0.0, 0.0};
            load_face_geometry(c.system, source, list, standoff, 0, source, axis, 0.0, 0.0);
        }
        // The file is opened at the first command that gets a row, not at h = 1, since the first
        // commands may be SPH loads.
        if (pass == 1 && echo_enabled != 0 && !sph) {
            if (!table_started) pressure_out_open();
            title_row(kLoadPressureUnit, c, !table_started);
            table_started = true;
        }
        std::int32_t visible = 0;
        double area = 0.0;
        for (const std::int32_t f : list) {
            if (f <= 0) continue;
            ++visible;
            // Sums visible faces alone, so the echoed initial area leaves out the shadowed ones.
            area += at(ip_face_area, f);
        }
        if (pass == 2) {
            pressure_echo(c, visible, area);
            if (sph) {
                // Each SPH command owns a block of 100 words. The counter was already raised for
                // this command, so the first one starts at 0 and the second at 100.
                const std::int64_t base = 100 * std::int64_t{state.sph_commands - 1};
                if (room(ip_sph_load_iface) >= base + 100 &&
                    room(ip_sph_load_rface) >= base + 100) {
                    std::int32_t* ir = ptr(ip_sph_load_iface) + base;
                    double* rr = ptr(ip_sph_load_rface) + base;
                    ir[0] = h;
                    ir[1] = c.entity;
                    ir[2] = c.identity();
                    ir[3] = c.function;
                    ir[4] = c.particle_option;
                    ir[5] = c.scale_function;
                    rr[0] = c.scale;
                    rr[1] = c.start;
                    rr[2] = c.end;
                }
            }
            // Does nothing for an SPH command, whose list is empty.
            records_append(list, c, record, standoff);
        } else {
            // Raises the count without writing records, so the total is known before the arrays
            // are filled.
            face_load_count += visible;
        }
    }
    sph_pressure_load_count = state.sph_commands;
    faces = face_load_count;
    sph_faces = state.sph_commands;
}

// Pass 1 returns the number of shear faces in its own argument and leaves face_load_count alone,
// so it has to be added to the pressure faces when the record arrays are sized. Pass 2 leaves the
// argument unchanged and appends behind the records already there.
void load_shear_input(std::int32_t pass, std::int32_t& faces, std::int32_t&) {
    const std::int32_t n = cmd::count(kShearKeyword);
    if (pass == 1) faces = 0;
    for (std::int32_t h = 1; h <= n; ++h) {
        Command c = shear_read(h);
        const std::int32_t line = c.data_line();
        msg_context_set(kShearKeyword, h, line, 0);
        const double end = std::min(c.end, time_data[kEndTime]);
        const std::int32_t ids[4] = {c.function_id, c.velocity_id[0], c.velocity_id[1],
                                     c.velocity_id[2]};
        if (pass == 1)
            for (const std::int32_t id : ids)
                if (id != 0 && curve_last_x(id) < end) load_curve_note(12, "LOAD_SHEAR", id);
        c.function = curve_index(c.function_id, 0);
        if (c.function == 0) msg_error(kShearKeyword, h, line, 3, kInvalidCurve, 1);
        // A component without a curve keeps index 0, and face_load_apply then uses the velocity 0
        // for it. The fields of the data line follow one another, so a bad y curve (k = 1) is
        // reported at field 5.
        for (int k = 0; k < 3; ++k) {
            if (c.velocity_id[k] == 0) continue;
            c.velocity[k] = curve_index(c.velocity_id[k], 0);
            if (c.velocity[k] == 0) msg_error(kShearKeyword, h, line, 4 + k, kInvalidCurve, 1);
        }
        if (c.type == entity_all) {
            c.type = entity_part_set;
            c.entity = kAllPartsWithMaterial;
        }
        if (c.type == entity_sph) msg_error(kShearKeyword, h, line, 1, kInvalidType, 1);
        const std::vector<std::int32_t> list = faces_select(c);
        if (pass == 2) {
            shear_echo(c, static_cast<std::int32_t>(list.size()));
            // Output record 0 keeps shear loads out of the force, area, work and volume sums of
            // the pressure commands.
            records_append(list, c, 0, 0.0);
        } else {
            faces += static_cast<std::int32_t>(list.size());
        }
    }
}

// Sets the two counts without reading any command; face_load_apply needs them to find and clear
// the pressure commands' output records.
void load_output_counts_set(std::int32_t force_commands, std::int32_t pressure_commands) {
    state.force_commands = force_commands;
    state.pressure_commands = pressure_commands;
}

// Hands out the live counts, not a copy: a change through the reference shifts where
// face_load_apply looks for its output records.
FaceLoadCounts& face_load_counts() {
    return state;
}

// Drops the stored blasts together with the records, because they are kept by record number and a
// new model numbers its records from 0 again.
void face_loads_reset() {
    face_load_count = 0;
    state = FaceLoadCounts{};
    blasts = {};
}

} // namespace tervane
