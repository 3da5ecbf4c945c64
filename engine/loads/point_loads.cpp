// *LOAD_FORCE, *LOAD_GRAVITY and *LOAD_CENTRIFUGAL: input, echo, load_force.out and the
// per-cycle application.
#include "loads/point_loads.hpp"
#include "loads/face_loads.hpp"
#include "loads/load_commands.hpp"

#include "connectors/rigid_bodies.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

// Filled from the front by load_gravity_input, one slot per command. A direction of 0 marks an
// unused slot, and gravity_load_apply stops at the first one, so a gap would hide the slots behind
// it.
std::array<GravitySlot, kGravitySlots> gravity_slots{};

namespace {

constexpr std::int32_t kForceKeyword = 32;
constexpr std::int32_t kGravityKeyword = 52;
constexpr std::int32_t kCentrifugalKeyword = 69;
constexpr std::int32_t kTitleLength = 80;
// The int and real counts are strides: command h starts at count * (h - 1) in its word list. They
// must match the words read for that keyword, or the later commands are read shifted.
constexpr std::int32_t kForceInts = 7;
constexpr std::int32_t kForceReals = 3;
constexpr std::int32_t kGravityInts = 4;
constexpr std::int32_t kGravityReals = 1;
constexpr std::int32_t kCentrifugalInts = 5;
constexpr std::int32_t kCentrifugalReals = 2;
constexpr int kLoadForceUnit = 133;
// A direction block holds 10 slots of 10 words, which gives the 100 words of kRigidBlockWords.
// Change the three values together.
constexpr std::int32_t kRigidSlots = 10;
constexpr std::int32_t kRigidSlotWords = 10;
constexpr std::int32_t kRigidBlockWords = 100;

// Message numbers passed to msg_error. The force and centrifugal commands share kInvalidSystem,
// while gravity reports an unknown system with kInvalidSystemGravity.
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidGeometry = 5;
constexpr std::int32_t kInvalidNodeSet = 7;
constexpr std::int32_t kInvalidFaceSet = 8;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidType = 11;
constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kInvalidNode = 16;
constexpr std::int32_t kNotRigid = 17;
constexpr std::int32_t kRigidSlotsFull = 18;
constexpr std::int32_t kInvalidGeometrySet = 89;
constexpr std::int32_t kInvalidSystemGravity = 90;
constexpr std::int32_t kNoNodes = 130;
constexpr std::int32_t kInvalidDirection = 135;

constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";
constexpr std::string_view kAxes[3] = {"X", "Y", "Z"};
// Entry k is the time_data position that receives the gravity value of slot k, so the order must
// follow gravity_slots.
constexpr TimeSlot kGravityTime[kGravitySlots] = {kGravity1, kGravity2, kGravity3};

// Indents the name by two blanks and sets it in a field of 30, the same width the echo calls are
// given.
std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// Set by the input routines and read by the apply routines, which take their loop limits from it.
PointLoadCounts ps;

// The axes of coordinate system s: x at [0..2], y at [3..5], z at [6..8]; origin apart.
const double* system_reals(std::int32_t s) {
    // s counts from 1, and 0 means no system, so test for 0 before the call. The callers in this
    // file take the first three reals as the origin and add 3 to reach the axes: axis d (0 to 2)
    // is read at 3 + 3 * d.
    return ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (s - 1);
}

// Gives the index from 1, or 0 when the id is unknown or the model has no systems; callers treat 0
// as not found.
std::int32_t system_find(std::int32_t id) {
    return csys_total > 0 ? csys_u2i(id, 0) : 0;
}

// One *LOAD_FORCE command. The members curve_id and system_id hold what the user wrote; curve and
// system hold the internal indices, which stay 0 until load_force_input resolves them.
struct ForceCommand {
    std::int32_t number = 0, id = 0, type = 0, entity = 0, direction = 0;
    std::int32_t curve_id = 0, system_id = 0, curve = 0, system = 0;
    double scale = 1.0, start = 0.0, end = 1.0e10;
    std::string title; // as stored, 80 characters
    bool has_title = false;
    // The user's id if one was given, else the running number: the third command without an id is
    // known as 3.
    std::int32_t identity() const { return id != 0 ? id : number; }
    // Position of the data line within the command, for messages. An id line and a title line each
    // push it down by one, so it runs from 1 to 3.
    std::int32_t line() const { return 1 + (id != 0 ? 1 : 0) + (has_title ? 1 : 0); }
};

// Word positions count from 1 within the command: for h = 3 the offset iw is 14, so the direction,
// word 4, is overall word 18. The curve and system are left unresolved.
ForceCommand force_read(std::int32_t h) {
    ForceCommand c;
    c.number = h;
    const std::int64_t iw = std::int64_t{kForceInts} * (h - 1);
    const std::int64_t rw = std::int64_t{kForceReals} * (h - 1);
    const auto word = [iw](std::int64_t j) { return cmd::int_word(kForceKeyword, iw + j); };
    c.id = word(1);
    c.type = word(2);
    c.entity = word(3);
    c.direction = word(4);
    c.curve_id = word(5);
    c.system_id = word(6);
    c.scale = cmd::real_word(kForceKeyword, rw + 1);
    // A zero scale counts as not given and becomes 1, so a command cannot be switched off with a
    // scale of 0.
    if (c.scale == 0.0) c.scale = 1.0;
    c.start = cmd::real_word(kForceKeyword, rw + 2);
    c.end = cmd::real_word(kForceKeyword, rw + 3);
    // An end time of 0 likewise means no end; 1.0e10 stands in for it in the time window test.
    if (c.end == 0.0) c.end = 1.0e10;
    c.title = load_command_title(kForceKeyword, h, c.has_title);
    return c;
}

// Nodes of the command with their shares of the force (summing to 1).
void force_nodes(const ForceCommand& c, std::vector<std::pair<std::int32_t, double>>& out) {
    // The caller reuses one vector for all commands, so the nodes of the previous command have to
    // go first.
    out.clear();
    const std::int32_t h = c.number, line = c.line();
    const std::int32_t n = node_total;
    const double* mass = ptr(ip_node_mass);
    if (c.type == entity_node) {
        // A single node takes the whole force, whatever its mass, and needs none of the weighting
        // below.
        const std::int32_t node = c.entity > 0 ? node_u2i(c.entity, 0) : 0;
        if (node == 0) msg_error(kForceKeyword, h, line, 2, kInvalidNode, 1);
        out.emplace_back(node, 1.0);
        return;
    }
    // Both arrays have one entry per node. A mark is 0 or 1, so a node reached several times still
    // counts once.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(n, 0)), 0);
    std::vector<double> weight(marks.size(), 0.0);
    if (c.type == entity_face_set) {
        // A copy, because set_lookup reports an unknown set by changing the id to -1.
        std::int32_t id = c.entity;
        std::int64_t first = 0, last = 0;
        set_lookup(id, cmd::kSetFace, first, last);
        if (id == -1) msg_error(kForceKeyword, h, line, 2, kInvalidFaceSet, 1);
        std::vector<std::int32_t> faces(static_cast<std::size_t>(std::max(face_total, 0)), 0);
        if (face_total > 0) set_member_flags(id, cmd::kSetFace, faces);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (faces[static_cast<std::size_t>(f - 1)] == 0) continue;
            std::int32_t fn[kFaceNodesMax];
            face_nodes(f, fn);
            // A face has room for kFaceNodesMax nodes; entries of 0 or less are unused places and
            // must not be used as an index.
            for (const std::int32_t node : fn)
                if (node > 0) marks[static_cast<std::size_t>(node - 1)] = 1;
        }
        // Weighting by mass gives the loaded nodes equal accelerations from this load. Masses 1
        // and 3 yield shares 0.25 and 0.75, so a force of 100 splits into 25 and 75.
        for (std::size_t j = 0; j < marks.size(); ++j)
            if (marks[j] != 0) weight[j] = mass[j];
    } else {
        std::int32_t type = c.type, id = c.entity;
        msg_context_set(kForceKeyword, h, line, 2);
        if (c.type == entity_geometry) {
            // Fetched just to find out whether the geometry exists; kind and shape are not used
            // afterwards.
            std::int32_t kind = 0;
            GeometryShape shape{};
            geometry_fetch(id, kind, shape, 0);
            if (id == -1) msg_error(kForceKeyword, h, line, 2, kInvalidGeometry, 1);
            // Restores the user's id after the fetch, since entity_node_flags below expects the id
            // as given.
            id = c.entity;
        }
        entity_node_flags(marks, type, id, 0);
        if (id == -1) {
            const std::int32_t number = c.type == entity_node_set       ? kInvalidNodeSet
                                        : c.type == entity_geometry_set ? kInvalidGeometrySet
                                                                        : kInvalidGeometry;
            msg_error(kForceKeyword, h, line, 2, number, 1);
        }
        node_flags_clear_extra_materials(marks);
        // Falls back to type 1 for all nodes when the type array does not cover the model.
        const std::int32_t* types = room(ip_node_type) >= n ? ptr(ip_node_type) : nullptr;
        for (std::size_t j = 0; j < marks.size(); ++j) {
            if (marks[j] == 0) continue;
            // The clamp keeps k - 1 within the four shares of kNodeTypeShare. The mass is scaled
            // by the share of the node's type before the weights are normalised.
            const std::int32_t k = types ? std::clamp(types[j], 1, 4) : 1;
            weight[j] = mass[j] * kNodeTypeShare[k - 1];
        }
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < marks.size(); ++j)
        if (marks[j] != 0) sum += weight[j];
    // Written as a negated comparison so that it catches an empty selection, nodes without mass
    // and a NaN sum. The division below needs a positive sum.
    if (!(sum > 0.0)) msg_error(kForceKeyword, h, line + 1, 2, kNoNodes, 1);
    // Nodes are listed in increasing order, and both passes build the same list. That is why the
    // count of pass 1 fits the entries written in pass 2.
    for (std::size_t j = 0; j < marks.size(); ++j)
        if (marks[j] != 0) out.emplace_back(static_cast<std::int32_t>(j + 1), weight[j] / sum);
}

// A rigid-part load takes the first free slot of its direction in the body's load table.
void rigid_slot_fill(const ForceCommand& c) {
    const std::int32_t h = c.number, line = c.line();
    const std::int32_t p = part_u2i(c.entity, 0);
    if (p == 0) msg_error(kForceKeyword, h, line, 2, kInvalidPart, 1);
    const std::int32_t m = at(ip_part_matid, p);
    if (m < 1 || m > material_total || at(ip_mat_type, m) != kRigidMaterial)
        msg_error(kForceKeyword, h, line, 2, kNotRigid, 1);
    // The master part number is stored as a real, hence the rounding. A part merged into another
    // body names that body's part here; 0 means the part leads its own body.
    std::int32_t master =
        static_cast<std::int32_t>(std::lround(part_real(p, PartReal::rigid_master_part)));
    if (master == 0) master = p;
    std::int32_t body = 0;
    // ip_rigid_pid lists the leading part of each body, so the search uses the master and not the
    // part named by the command.
    for (std::int32_t b = 1; b <= rigid_body_count && body == 0; ++b)
        if (at(ip_rigid_pid, b) == master) body = b;
    if (body == 0) msg_error(kForceKeyword, h, line, 2, kNotRigid, 1);
    // Body first, then direction, then slot. For body 1, direction 3 and the third slot the offset
    // is 0 + 200 + 20, so its words are 221 to 230.
    const std::int64_t block = std::int64_t{kRigidLoadWords} * (body - 1) +
                               std::int64_t{kRigidBlockWords} * (c.direction - 1);
    for (std::int32_t s = 0; s < kRigidSlots; ++s) {
        const std::int64_t o = block + std::int64_t{kRigidSlotWords} * s;
        // The curve index in word 1 doubles as the in-use mark. The curve must therefore be
        // resolved to a nonzero index before this routine runs.
        if (at(ip_rigid_iload, o + 1) != 0) continue;
        at(ip_rigid_iload, o + 1) = c.curve;
        at(ip_rigid_iload, o + 2) = c.system;
        // The command number, not the user id: force_lines matches on it to credit the slot to its
        // command.
        at(ip_rigid_iload, o + 3) = h;
        at(ip_rigid_rload, o + 1) = c.scale;
        at(ip_rigid_rload, o + 2) = c.start;
        at(ip_rigid_rload, o + 3) = c.end;
        return;
    }
    msg_error(kForceKeyword, h, line, 2, kRigidSlotsFull, 1);
}

void force_echo(const ForceCommand& c) {
    // The section title goes out once, before the first command.
    if (c.number == 1) {
        constexpr std::string_view kTitle = "[ LOAD FORCE ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_title(label("DEFINITION"), c.number, 30, 1);
    if (c.has_title)
        echo_string(label("TITLE"), text::trim(c.title), 30, kTitleLength);
    else
        echo_string(label("TITLE"), "not defined", 30, 11);
    // Pairs each entity type with its echo line. A type without an entry here, such as
    // entity_logical, prints no entity line.
    static constexpr std::pair<std::int32_t, std::string_view> kEntityLines[] = {
        {entity_node, "Node ID"},
        {entity_node_set, "Node set ID"},
        {entity_face_set, "Face set ID"},
        {entity_part, "Part ID"},
        {entity_geometry_set, "Geometry set ID"},
        {entity_geometry, "Geometry ID"}};
    for (const auto& [type, name] : kEntityLines)
        if (type == c.type) echo_title(label(name), c.entity, 30, 1);
    echo_string(label("Force direction"), kAxes[std::clamp(c.direction, 1, 3) - 1], 30, 1);
    echo_title(label("Force curve ID"), c.curve_id, 30, 1);
    echo_real(label("Force curve scale factor"), c.scale, 30);
    echo_title(label("Local coordinate system ID"), c.system_id, 30, 1);
    echo_real(label("Start time"), c.start, 30);
    echo_real(label("End time"), c.end, 30);
    echo_blank();
}

// load_force.out: each command's own nodes' force and work plus those of its rigid slots.
void force_lines(double t) {
    // Tested before any work is done, because the loops below visit every rigid slot once per
    // command.
    if (echo_enabled == 0 || !io::unit_is_open(kLoadForceUnit) || !text_cycle_due()) return;
    // Without bodies, or with a load table too short for them, the slots are left out and the
    // lines show the nodal part alone.
    const bool slots = rigid_body_count > 0 &&
                       room(ip_rigid_iload) >= std::int64_t{kRigidLoadWords} * rigid_body_count;
    std::string line;
    for (std::int32_t h = 1; h <= ps.force_commands; ++h) {
        const std::int64_t base = std::int64_t{kLoadOutputWords} * (h - 1);
        const double* o = ptr(ip_load_routput) + base;
        // Local copies on purpose: the stored work is carried from cycle to cycle, so adding the
        // slot work into the array would count it again at each output.
        double f[3] = {o[0], o[1], o[2]}, work = o[3];
        for (std::int32_t b = 1; slots && b <= rigid_body_count; ++b)
            for (std::int32_t d = 0; d < 3; ++d)
                for (std::int32_t s = 0; s < kRigidSlots; ++s) {
                    const std::int64_t w = std::int64_t{kRigidLoadWords} * (b - 1) +
                                           std::int64_t{kRigidBlockWords} * d +
                                           std::int64_t{kRigidSlotWords} * s;
                    // Skips free slots and slots of other commands. Word 3 holds the command
                    // number, so two commands with the same user id stay apart.
                    if (at(ip_rigid_iload, w + 1) == 0 || at(ip_rigid_iload, w + 3) != h) continue;
                    // Words 4 and 5 of a slot are its force along the block's direction and its
                    // work.
                    f[d] += at(ip_rigid_rload, w + 4);
                    work += at(ip_rigid_rload, w + 5);
                }
        line.clear();
        line += ffmt::E(t, 13, 6);
        line += ffmt::I(at(ip_load_ioutput, base + 1), 10);
        // Magnitude of the summed force vector, so opposing contributions cancel before the root
        // is taken.
        line += ffmt::E(std::sqrt(vec_dot(f, f)), 13, 5);
        for (const double value : {f[0], f[1], f[2], work})
            line += ffmt::E(value, 13, 5);
        result_line_write(kLoadForceUnit, line);
    }
}

} // namespace

// Called with pass 1 to count the nodal entries and fill the rigid slots, then with pass 2 to
// store the entries and write the echo. The count returned by pass 1 is the number of records that
// ip_node_iload and ip_node_rload must hold before pass 2.
void load_force_input(std::int32_t pass, std::int32_t& nodal_loads) {
    const std::int32_t n = cmd::count(kForceKeyword);
    ps.force_commands = n;
    // Pass 1 alone opens the file and writes its table, as a second opening would replace it.
    const bool table = pass == 1 && echo_enabled != 0 && n > 0;
    if (table) {
        const std::string& path = output_file_path(OutputFile::LoadForceOut);
        if (!io::unit_open(kLoadForceUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kLoadForceUnit);
    }
    std::int32_t count = 0;
    std::vector<std::pair<std::int32_t, double>> nodes;
    for (std::int32_t h = 1; h <= n; ++h) {
        ForceCommand c = force_read(h);
        const std::int32_t line = c.line();
        msg_context_set(kForceKeyword, h, line, 0);
        if (room(ip_load_ioutput) >= std::int64_t{kLoadOutputWords} * h)
            at(ip_load_ioutput, std::int64_t{kLoadOutputWords} * (h - 1) + 1) = c.identity();
        // Compares the curve's last abscissa with the earlier of load end and run end, so a load
        // that stops early needs no curve beyond its own end. With no end given, a run to 0.02 and
        // a curve ending at 0.01, the note is issued.
        if (pass == 1 && curve_last_x(c.curve_id) < std::min(c.end, time_data[kEndTime]))
            load_curve_note(9, "LOAD_FORCE", c.curve_id);
        if (table) {
            if (h == 1) {
                io::unit_write(kLoadForceUnit, kRule);
                io::unit_write(kLoadForceUnit, kHeader);
                io::unit_write(kLoadForceUnit, kRule);
            }
            const std::string name = title_label(c.title, c.identity(), kTitleLength);
            io::unit_write(kLoadForceUnit,
                           "#%" + text::field(name, 80) + ffmt::I(c.identity(), 10));
        }
        // Resolved ahead of the switch because the nodal records and the rigid slots both store
        // the internal index.
        c.curve = curve_index(c.curve_id, 0);
        if (c.curve == 0) msg_error(kForceKeyword, h, line, 4, kInvalidCurve, 1);
        if (c.system_id != 0) {
            c.system = system_find(c.system_id);
            if (c.system == 0) msg_error(kForceKeyword, h, line, 6, kInvalidSystem, 1);
        }
        // Checked before use: the direction becomes an array offset in the rigid table and in the
        // force components.
        if (c.direction < 1 || c.direction > 3)
            msg_error(kForceKeyword, h, line, 3, kInvalidDirection, 1);
        switch (c.type) {
        case entity_node:
        case entity_node_set:
        case entity_face_set:
        case entity_geometry_set:
        case entity_geometry:
        case entity_logical: {
            force_nodes(c, nodes);
            if (pass == 2) {
                for (const auto& [node, share] : nodes) {
                    // Record number count, from 0. The layout has to agree with point_load_apply,
                    // which reads the node, curve, direction, system and command number back by
                    // position.
                    std::int32_t* ir = ptr(ip_node_iload) + std::int64_t{kNodeLoadWords} * count;
                    double* rr = ptr(ip_node_rload) + std::int64_t{kNodeLoadWords} * count;
                    ir[0] = node;
                    ir[1] = c.curve;
                    ir[2] = c.direction;
                    ir[3] = c.system;
                    ir[4] = c.identity();
                    ir[5] = h;
                    // Scale and share are merged here, so each cycle multiplies the curve value
                    // once. Scale 2 and share 0.25 store 0.5; a curve value of 100 then puts 50 on
                    // the node.
                    rr[0] = c.scale * share;
                    rr[1] = c.start;
                    rr[2] = c.end;
                    ++count;
                }
            } else {
                count += static_cast<std::int32_t>(nodes.size());
            }
            break;
        }
        case entity_part:
            // Rigid loads add no nodal records. Filling in pass 1 alone matters, since a second
            // call would occupy another slot and double the load.
            if (pass == 1) rigid_slot_fill(c);
            break;
        default:
            msg_error(kForceKeyword, h, line, 1, kInvalidType, 1);
        }
        if (pass == 2) force_echo(c);
    }
    if (table) io::unit_write(kLoadForceUnit, "#");
    // Kept for point_load_apply. Pass 2 leaves the number of records actually stored.
    ps.nodal_loads = count;
    nodal_loads = count;
}

// Adds the nodal loads to the external forces in ip_node_eforce and gathers force and work per
// command. It adds to whatever is already there and does not clear the node forces.
void point_load_apply() {
    const std::int32_t loads = ps.nodal_loads;
    const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
    if (ps.force_commands > 0) {
        double* out = ptr(ip_load_routput);
        // Clears the three force components of each command, which are totals of one cycle. The
        // fourth word, the work, is left alone because it accumulates over the run.
        for (std::int32_t h = 0; h < ps.force_commands; ++h)
            out[kLoadOutputWords * h] = out[kLoadOutputWords * h + 1] =
                out[kLoadOutputWords * h + 2] = 0.0;
    }
    if (loads > 0) {
        const PoolGuard guard("the point loads");
        const std::int32_t* iload = ptr(ip_node_iload);
        const double* rload = ptr(ip_node_rload);
        double* ef = ptr(ip_node_eforce);
        double* out = ptr(ip_load_routput);
        const double* x = ptr(ip_node_coord);
        const double* x0 = ptr(ip_node_ini_coord);
        const double* v = ptr(ip_node_velo);
        auto& ctx = eval_context;
        for (std::int32_t k = 0; k < loads; ++k) {
            const std::int32_t* ir = iload + std::int64_t{kNodeLoadWords} * k;
            const double* rr = rload + std::int64_t{kNodeLoadWords} * k;
            // Both ends of the window are included, so a load is still active when t equals its
            // end time.
            if (t < rr[1] || t > rr[2]) continue;
            const std::int64_t node = ir[0] - 1;
            // Offers the node's current position, velocity and initial position to the function
            // evaluation, replaced for each record.
            for (int j = 0; j < 3; ++j) {
                ctx[kContextPoint + j] = x[3 * node + j];
                ctx[155 + j] = v[3 * node + j];
                ctx[kContextPoint0 + j] = x0[3 * node + j];
            }
            // A field function reads the node's context and its own clock.
            double value = 0.0;
            // A field function may give a different value at each node, so it is evaluated anew
            // here; other curves depend on the time alone.
            if (curve_kind(ir[1]) == kCurveFieldFunction) {
                ctx[kContextTime] = t - rr[1];
                value = rr[0] * curve_value_fresh(ir[1], t - rr[1]);
                // Sets the shared clock back to the run's time, so that the shift by this load's
                // start does not reach later evaluations.
                ctx[kContextTime] = t;
            } else {
                value = rr[0] * curve_value(ir[1], t - rr[1]);
            }
            // The output row follows from the command number in ir[5], since user ids need not be
            // consecutive.
            double* o = out + std::int64_t{kLoadOutputWords} * (ir[5] - 1);
            const std::int32_t d = ir[2] - 1;
            if (ir[3] != 0) {
                // The 3 skips the origin and 3 * d picks the axis: direction 2 has d = 1 and reads
                // from offset 6. The axes are read each cycle, not copied at input.
                const double* axis = system_reals(ir[3]) + 3 + 3 * d;
                double f[3];
                for (int j = 0; j < 3; ++j) {
                    f[j] = value * axis[j];
                    ef[3 * node + j] += f[j];
                    o[j] += f[j];
                }
                // Work grows by force times velocity times the step. A force of 50 along a
                // velocity of 2 with dt = 1.0e-6 adds 1.0e-4.
                o[3] += vec_dot(f, v + 3 * node) * dt;
            } else {
                ef[3 * node + d] += value;
                o[d] += value;
                o[3] += value * v[3 * node + d] * dt;
            }
        }
    }
    // Comes last because it reports the totals just summed. It also runs without nodal records, as
    // the commands may act on rigid parts alone.
    if (ps.force_commands > 0) force_lines(t);
}

void load_gravity_input() {
    const std::int32_t n = cmd::count(kGravityKeyword);
    gravity_slots = {};
    // Commands beyond kGravitySlots are not read.
    for (std::int32_t b = 1; b <= std::min(n, kGravitySlots); ++b) {
        const std::int64_t iw = std::int64_t{kGravityInts} * (b - 1);
        const auto word = [iw](std::int64_t j) { return cmd::int_word(kGravityKeyword, iw + j); };
        bool has_title = false;
        const std::string title = load_command_title(kGravityKeyword, b, has_title);
        const std::int32_t line = has_title ? 2 : 1;
        msg_context_set(kGravityKeyword, b, line, 0);
        GravitySlot& slot = gravity_slots[static_cast<std::size_t>(b - 1)];
        const std::int32_t curve_id = word(2), system_id = word(4);
        slot.direction = word(1);
        if (slot.direction < 1 || slot.direction > 3)
            msg_error(kGravityKeyword, b, line, 1, kInvalidDirection, 1);
        slot.curve = curve_index(curve_id, 0);
        if (slot.curve == 0) msg_error(kGravityKeyword, b, line, 2, kInvalidCurve, 1);
        // The input word asks to leave added mass out, so it is inverted: word 0 stores 1
        // (included) and word 1 stores 0.
        slot.added_mass = 1 - word(3);
        if (system_id != 0) {
            slot.system = system_find(system_id);
            if (slot.system == 0) msg_error(kGravityKeyword, b, line, 4, kInvalidSystemGravity, 1);
        }
        slot.scale = cmd::real_word(kGravityKeyword, kGravityReals * (b - 1) + 1);
        if (slot.scale == 0.0) slot.scale = 1.0;
        if (b == 1) {
            constexpr std::string_view kTitle = "[ GRAVITY LOADING ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        std::int32_t flag = 0;
        echo_string(label("TITLE"), text::trim(title_normalize(title, kTitleLength, flag)), 30,
                    kTitleLength);
        echo_string(label("Direction"), kAxes[slot.direction - 1], 30, 1);
        echo_title(label("Curve ID"), curve_id, 30, 1);
        echo_string(label("Gravity load on added mass"), slot.added_mass != 0 ? "yes" : "no", 30,
                    3);
        echo_title(label("Local coordinate system ID"), system_id, 30, 1);
        echo_real(label("Scale factor"), slot.scale, 30);
        echo_blank();
        time_data[kGravityTime[b - 1]] = curve_value(slot.curve, time_data[kCurrentTime]);
        if (curve_last_x(curve_id) < time_data[kEndTime]) load_curve_note(10, "LOAD_GRAVITY", curve_id);
    }
}

void gravity_load_apply() {
    // The first slot is filled first, so a zero direction there means there is no gravity at all.
    if (gravity_slots[0].direction == 0 || node_total <= 0) return;
    const double t = time_data[kCurrentTime];
    const std::int64_t n = node_total;
    double* ef = ptr(ip_node_eforce);
    const double* mass = ptr(ip_node_mass);
    // Stays null when the added-mass array is absent or short; the slots then use the plain node
    // mass.
    const double* added = room(ip_node_addmass) >= n ? ptr(ip_node_addmass) : nullptr;
    for (int k = 0; k < kGravitySlots; ++k) {
        const GravitySlot& slot = gravity_slots[static_cast<std::size_t>(k)];
        if (slot.direction == 0) break;
        const double g = curve_value(slot.curve, t) * slot.scale;
        // Publishes the scaled value of this cycle for other users of time_data.
        time_data[kGravityTime[k]] = g;
        const int d = slot.direction - 1;
        const bool with_added = slot.added_mass == 1 && added != nullptr;
        // The force is subtracted, so a positive value pulls against the axis: mass 2 and g = 9.81
        // along Z add -19.62 to the node's Z force.
        if (slot.system == 0) {
            // Along a global axis only one component changes.
            if (with_added)
                for (std::int64_t j = 0; j < n; ++j)
                    ef[3 * j + d] -= (mass[j] + added[j]) * g;
            else
                for (std::int64_t j = 0; j < n; ++j)
                    ef[3 * j + d] -= mass[j] * g;
            continue;
        }
        const double* axis = system_reals(slot.system) + 3 + 3 * d;
        // The axis times g is the same for all nodes, so it is formed once outside the loop.
        const double e[3] = {axis[0] * g, axis[1] * g, axis[2] * g};
        for (std::int64_t j = 0; j < n; ++j) {
            const double m = mass[j] + (with_added ? added[j] : 0.0);
            for (int c = 0; c < 3; ++c)
                ef[3 * j + c] -= m * e[c];
        }
    }
}

// Pass 1 echoes the commands and counts the elements; pass 2 stores the records and the element
// list. The selection runs in both, so entries from pass 1 is the size the list needs.
void load_centrifugal_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t n = cmd::count(kCentrifugalKeyword);
    ps.centrifugal_commands = n;
    std::int32_t count = 0;
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int64_t iw = std::int64_t{kCentrifugalInts} * (h - 1);
        const std::int64_t rw = std::int64_t{kCentrifugalReals} * (h - 1);
        const auto word = [iw](std::int64_t j) {
            return cmd::int_word(kCentrifugalKeyword, iw + j);
        };
        bool has_title = false;
        const std::string title = load_command_title(kCentrifugalKeyword, h, has_title);
        const std::int32_t line = has_title ? 2 : 1;
        msg_context_set(kCentrifugalKeyword, h, line, 0);
        std::int32_t type = word(1), id = word(2);
        const std::int32_t curve_id = word(3), system_id = word(4), reversed = word(5);
        const double start = cmd::real_word(kCentrifugalKeyword, rw + 1);
        double end = cmd::real_word(kCentrifugalKeyword, rw + 2);
        if (end == 0.0) end = 1.0e20;
        const std::int32_t system = system_id != 0 ? system_find(system_id) : 0;
        // Unlike the other two loads, this one requires a system, because it supplies the rotation
        // axis and its origin. An id of 0 is therefore reported as well.
        if (system == 0) msg_error(kCentrifugalKeyword, h, line, 4, kInvalidSystem, 1);
        const std::int32_t curve = curve_index(curve_id, 0);
        if (curve == 0) msg_error(kCentrifugalKeyword, h, line, 3, kInvalidCurve, 1);
        if (pass == 1) {
            if (curve_last_x(curve_id) < std::min(end, time_data[kEndTime]))
                load_curve_note(8, "LOAD_CENTRIFUGAL", curve_id);
            if (h == 1) {
                constexpr std::string_view kTitle = "[ CENTRIFUGAL LOADING ]";
                echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
                echo_blank();
            }
            echo_string(label("TITLE"), text::trim(title), 30, kTitleLength);
            echo_string(label("Entity type"), text::trim(entity_type_name(type)), 30, 20);
            echo_title(label("Entity ID"), id, 30, 1);
            echo_title(label("Curve ID"), curve_id, 30, 1);
            echo_title(label("Coordinate system ID"), system_id, 30, 1);
            echo_real(label("Start time"), start, 30);
            echo_real(label("End time"), end, 30);
            echo_string(label("Reversed force direction"), reversed != 0 ? "yes" : "no", 30, 3);
            echo_blank();
        } else {
            // Each command takes 10 ints and 10 reals, a stride that centrifugal_load_apply
            // repeats.
            std::int32_t* ir = ptr(ip_cent_idata) + 10 * std::int64_t{h - 1};
            double* rr = ptr(ip_cent_rdata) + 10 * std::int64_t{h - 1};
            ir[0] = system;
            ir[1] = curve;
            ir[2] = reversed;
            rr[0] = start;
            rr[1] = end;
            // First list position of the command, from 1. Commands with 3 and 2 elements give 1
            // and 4, and the closing entry written after the loop is 6.
            at(ip_cent_ptr, h) = count + 1;
        }
        // Done after the echo, which shows the type as the user gave it, and before the switch,
        // which has no case for entity_all.
        if (type == entity_all) {
            type = entity_part_set;
            id = kAllPartsWithMaterial;
        }
        // Keeps the requested id, because entity_node_flags may overwrite id with -1.
        const std::int32_t given = id;
        std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)), 0);
        switch (type) {
        case entity_node:
        case entity_node_set:
        case entity_part:
        case entity_part_set:
            entity_node_flags(marks, type, id, 0);
            break;
        default:
            msg_error(kCentrifugalKeyword, h, line, 1, kInvalidType, 1);
        }
        // A single node gets its own lookup in addition to the -1 test.
        if (id == -1 || (type == entity_node && node_u2i(given, 0) == 0)) {
            const std::int32_t number = type == entity_node       ? kInvalidNode
                                        : type == entity_node_set ? kInvalidNodeSet
                                        : type == entity_part     ? kInvalidPart
                                                                  : kInvalidPartSet;
            msg_error(kCentrifugalKeyword, h, line, 2, number, 1);
        }
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t elements = element_count(t);
            const std::int32_t corners = element_corner_count(t);
            for (std::int32_t e = 1; e <= elements; ++e) {
                std::int32_t c[8] = {};
                element_corner_nodes(e, t, c);
                bool all = true;
                // An element is loaded when all its corner nodes are marked, so selecting a few
                // scattered nodes may load nothing. Elements along the edge of a selection are
                // left out unless they lie wholly inside it.
                for (std::int32_t j = 0; j < corners && all; ++j)
                    all = c[j] > 0 && marks[static_cast<std::size_t>(c[j] - 1)] != 0;
                if (!all) continue;
                if (pass == 2) {
                    // Two words per element, number then family. The family is needed because
                    // element numbers restart in each one.
                    at(ip_cent_node, 2 * std::int64_t{count} + 1) = e;
                    at(ip_cent_node, 2 * std::int64_t{count} + 2) = t;
                }
                ++count;
            }
        }
    }
    // Closing entry, so that the last command's range ends the same way as the others.
    if (pass == 2 && n > 0) at(ip_cent_ptr, n + 1) = count + 1;
    entries = count;
}

// Spreads each element's centrifugal force over its nodes from the current coordinates, so the
// force follows the motion of the body.
void centrifugal_load_apply() {
    const std::int32_t n = ps.centrifugal_commands;
    if (n <= 0 || room(ip_cent_ptr) < n + 1) return;
    const double t = time_data[kCurrentTime];
    double* ef = ptr(ip_node_eforce);
    const double* x = ptr(ip_node_coord);
    for (std::int32_t h = 1; h <= n; ++h) {
        const std::int32_t* ir = ptr(ip_cent_idata) + 10 * std::int64_t{h - 1};
        const double* rr = ptr(ip_cent_rdata) + 10 * std::int64_t{h - 1};
        if (t < rr[0] || t > rr[1]) continue;
        const double* sys = system_reals(ir[0]);
        // The origin is a point on the rotation axis, and the system's first axis, right behind
        // it, is the axis direction.
        const double* origin = sys;
        const double* a = sys + 3;
        // Rotation speed, evaluated from the load's start. It is squared below, so its sign has no
        // effect and a reversal comes from ir[2].
        const double omega = curve_value(ir[1], t - rr[0]);
        const double sign = ir[2] == 1 ? -1.0 : 1.0;
        // Half-open range: it stops before the next command's first element and is empty when the
        // two starts are equal.
        for (std::int32_t k = at(ip_cent_ptr, h); k < at(ip_cent_ptr, h + 1); ++k) {
            const std::int32_t e = at(ip_cent_node, 2 * std::int64_t{k} - 1);
            const std::int32_t type = at(ip_cent_node, 2 * std::int64_t{k});
            // Failed elements drop out of the load but stay in the list.
            if (element_fail(e, type) != 0) continue;
            const double me = element_mass(e, type);
            const std::int32_t nodes = element_node_count(type);
            const std::int32_t* row = ptr(solid_family(type).node) + std::int64_t{nodes} * (e - 1);
            for (std::int32_t j = 0; j < nodes; ++j) {
                double share = 1.0 / nodes;
                // This family does not share its mass evenly. The shares still sum to 1: 8 * 1 +
                // 24 * 3 + 24 * 9 + 8 * 27 = 512.
                if (type == kHexCubic) {
                    // Corners, edge, face and inner nodes of the 64-node element in its order.
                    share = j < 8    ? 1.0 / 512
                            : j < 32 ? 3.0 / 512
                            : j < 56 ? 9.0 / 512
                                     : 27.0 / 512;
                }
                const std::int64_t node = row[j] - 1;
                double r[3], rxa[3], perp[3];
                for (int c = 0; c < 3; ++c)
                    r[c] = x[3 * node + c] - origin[c];
                // The two products leave the part of r at right angles to the axis, given a unit
                // axis. For a = (1, 0, 0) and r = (5, 3, 0), rxa is (0, 0, -3) and perp is (0, 3,
                // 0).
                vec_cross(r, a, rxa);
                vec_cross(a, rxa, perp);
                // Mass times speed squared times radius, the radius coming in through perp. A
                // positive sign pushes away from the axis.
                const double scale = sign * omega * omega * me * share;
                for (int c = 0; c < 3; ++c)
                    ef[3 * node + c] += scale * perp[c];
            }
        }
    }
}

// Hands out the shared object itself, so a change made through the reference alters the limits the
// apply routines use.
PointLoadCounts& point_load_counts() {
    return ps;
}

void point_loads_reset() {
    // With zero counts and empty slots the three apply routines do nothing until input runs again.
    // The pool arrays are not touched here.
    ps = PointLoadCounts{};
    gravity_slots = {};
}

} // namespace tervane
