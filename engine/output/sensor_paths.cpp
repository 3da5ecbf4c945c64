/*
 * Turns sensor path commands into evenly spaced sample points and writes one curve per path at
 * each output step. The input routine runs twice: the first pass counts points so that the arrays
 * can be sized, the second fills them, one contiguous range per command. The output routine walks
 * the same records, rebuilds every row from stored element data or from the CFD grid, and sends it
 * to the file of its kind. Records and points live in shared named arrays, from which a continued
 * run can declare its files. The column order in declare_file and in the two row builders must
 * agree.
 */
#include "output/sensor_paths.hpp"

#include "model/command_instance.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/command_counts.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/parts.hpp"
#include "model/paths.hpp"
#include "model/user_exports.hpp"
#include "output/bout_writer.hpp"
#include "output/output_sensors.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 99;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidEntity = 123;
constexpr std::int32_t kMsgNoElement = 194;
constexpr std::int32_t kMsgInvalidNumber = 202;
constexpr std::int32_t kMsgDuplicate = 208;
constexpr std::int32_t kMsgInvalidPath = 244;
// Entered in the part field, this selects the CFD kind. It is the one value below 1 that
// sensor_path_input accepts there.
constexpr std::int32_t kCfdCode = -10;
constexpr std::int32_t kPartKind = 3;
// One relative position, three vectors and five scalars: 1 + 9 + 5 = 15. The table goes out as a
// flat block of this width, so it must equal the number of attributes declared for the kind.
constexpr int kElementColumns = 15;
// 1 + 3 coordinates + 3 velocities + 3 scalars = 10.
constexpr int kCfdColumns = 10;

std::vector<double> row_table; // reused from call to call

// Both c and j count from 1: word 4 of command 3 is at 10 * 2 + 4 = 24. The result is a reference
// into the shared array, used for reading and writing alike.
std::int32_t& path_int(std::int32_t c, std::int64_t j) {
    return at(ip_sensor_ipath, kSensorPathWords * (c - 1) + j);
}
std::int32_t& point_int(std::int64_t p, std::int64_t j) {
    return at(ip_sensor_path_idata, kSensorPathPointWords * (p - 1) + j);
}
// Takes the same p as point_int, so one point number addresses both halves of a sample point.
double& point_real(std::int64_t p, std::int64_t j) {
    return at(ip_sensor_path_rdata, kSensorPathPointWords * (p - 1) + j);
}

// The records fill their array, which is sized by the command count (and comes back with the
// database of a continued run).
std::int32_t path_records() {
    return static_cast<std::int32_t>(room(ip_sensor_ipath) / kSensorPathWords);
}

std::string file_name(std::int32_t kind) {
    return output_file_path(OutputFile::OutputFolder) +
           (kind == kSensorPathElement ? "sensor_path.bout" : "cfd_sensor_path.bout");
}

// The copy gives the trimmed text its own terminator, which the callers need because they pass
// c_str() on; a trimmed view would have none at its end.
std::string trimmed_unit(std::int32_t quantity) {
    return std::string(text::trim(unit_text(quantity)));
}

// The order of the calls below fixes the meaning of each column. A column added here needs the
// matching index in element_row or cfd_row and a new column count.
void declare_file(std::int32_t kind, const std::string& name) {
    const char* f = name.c_str();
    // A fresh run drops a file left under this name; a continued run keeps it, since its blocks
    // are appended.
    if (continuation_run == 0) bout_remove_(f);
    bout_create_(f, std::string(text::trim(unit_system_text())).c_str());
    const std::string length = trimmed_unit(2), density = trimmed_unit(4), stress = trimmed_unit(5),
                      velocity = trimmed_unit(7), temperature = trimmed_unit(8);
    bout_add_attribute_(f, 0, "Relative position", "Position", "-");
    for (const char* axis : {"X", "Y", "Z"})
        bout_add_attribute_(f, 2, (std::string(axis) + "-coordinate").c_str(), "Coordinate",
                            length.c_str());
    if (kind == kSensorPathCfd) {
        for (const char* axis : {"X", "Y", "Z"})
            bout_add_attribute_(f, 2, (std::string(axis) + "-velocity").c_str(), "Velocity",
                                velocity.c_str());
        bout_add_attribute_(f, 2, "Pressure", "Stress", stress.c_str());
        bout_add_attribute_(f, 2, "Density", "Density", density.c_str());
        bout_add_attribute_(f, 2, "Temperature", "Temperature", temperature.c_str());
        // The CFD list ends here, so displacement, stress and strain columns exist for elements
        // only.
        return;
    }
    for (const char* axis : {"X", "Y", "Z"})
        bout_add_attribute_(f, 2, (std::string(axis) + "-displacement").c_str(), "Displacement",
                            length.c_str());
    for (const char* axis : {"X", "Y", "Z"})
        bout_add_attribute_(f, 2, (std::string(axis) + "-velocity").c_str(), "Velocity",
                            velocity.c_str());
    bout_add_attribute_(f, 2, "Effective stress", "Stress", stress.c_str());
    bout_add_attribute_(f, 2, "Pressure", "Stress", stress.c_str());
    bout_add_attribute_(f, 2, "Effective plastic strain", "Strain", "-");
    bout_add_attribute_(f, 2, "Temperature", "Temperature", temperature.c_str());
    bout_add_attribute_(f, 2, "Surface pressure", "Stress", stress.c_str());
}

// The curve file of record c's kind (declared with the kind's first record) and c's id, titled
// with its command's label.
void declare_path(std::int32_t c, bool* declared) {
    const std::int32_t kind = path_int(c, 2);
    if (kind != kSensorPathElement && kind != kSensorPathCfd) return;
    const std::string name = file_name(kind);
    // The array is indexed by kind, 1 or 2, which is why the callers give it three slots. Testing
    // it here keeps a second path of the same kind from removing the file that the first one has
    // just declared.
    if (!declared[kind]) {
        declare_file(kind, name);
        declared[kind] = true;
    }
    const std::int32_t id = path_int(c, 1);
    bool titled = false;
    // The title comes from the command and not from the record, so record c and command c must
    // keep the same numbering.
    const std::string title = CommandInstance{kKeyword, c, 160}.title(titled);
    const std::string label(text::trim(title_label(title, id, 160)));
    bout_set_id_name_(name.c_str(), "Sensor");
    bout_add_id_(name.c_str(), id, label.c_str());
}

// Runs after the point's position has been stored: x is that position, and the search result is
// turned into the element, integration point and natural coordinates that element_row later reads
// back. Word 1 to 3 of the reals stay as set; only 4 to 7 are written.
void place_element_point(std::int64_t p, const double* x, std::int32_t part,
                         std::span<const std::int32_t> flags, const CommandInstance& c,
                         std::int32_t line) {
    SensorCandidate chosen = sensor_element_search(x, part, flags);
    if (chosen.element == 0) msg_error(kKeyword, c.n, line, 2, kMsgNoElement, 1);
    // Only a point on an external hexahedron face reports a surface pressure.
    chosen.face = 0;
    const SensorPlacement placed = sensor_element_place(chosen, x);
    point_int(p, 1) = placed.node;
    point_int(p, 2) = placed.element;
    point_int(p, 3) = placed.type;
    point_int(p, 4) = placed.point;
    point_int(p, 5) = placed.face;
    for (int k = 0; k < 4; ++k)
        point_real(p, 4 + k) = placed.natural[k];
}

// Values lie block after block, one word per face: with 200 faces, block 7 of face 5 is word 6 *
// 200 + 5 = 1205. An array too short for the block gives 0.
float face_value4(std::int32_t f, std::int64_t block) {
    const std::int64_t faces = face_total;
    if (room(ip_face_val) < block * faces) return 0.0f;
    return at(ip_face_val, (block - 1) * faces + f);
}

// Interpolates from the element's present nodes with the natural coordinates fixed at set-up,
// which is how the point follows the material. Column 0 is left to write_kind.
void element_row(std::int64_t p, double* row) {
    const std::int32_t e = point_int(p, 2), t = point_int(p, 3), q = point_int(p, 4),
                       g = point_int(p, 5);
    const double natural[4] = {point_real(p, 4), point_real(p, 5), point_real(p, 6),
                               point_real(p, 7)};
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    std::array<double, kMaxElementNodes> N{}, M{};
    element_nodes_(e, t, nodes.data());
    shape_values(natural, t, N.data());
    // Velocity has its own weights, so N must not be used in place of M for it.
    velocity_shape_values(natural, t, M.data());
    double x[3] = {}, x0[3] = {}, v[3] = {};
    const double* xc = ptr(ip_node_coord);
    const double* xi = ptr(ip_node_ini_coord);
    const double* vc = ptr(ip_node_velo);
    const std::int32_t count = element_node_count(t);
    for (std::int32_t a = 0; a < count; ++a) {
        const std::int32_t n = nodes[static_cast<std::size_t>(a)];
        // Slots without a node hold no valid index, and reading the coordinates through one would
        // go before the array.
        if (n < 1) continue;
        const std::int64_t o = 3 * std::int64_t{n - 1};
        const double na = N[static_cast<std::size_t>(a)], ma = M[static_cast<std::size_t>(a)];
        for (int k = 0; k < 3; ++k) {
            x[k] += na * xc[o + k];
            x0[k] += na * xi[o + k];
            v[k] += ma * vc[o + k];
        }
    }
    double effective = 0.0, pressure = 0.0, plastic = 0.0, temperature = 0.0;
    if (e == 0 || element_fail(e, t) == 0) {
        const std::int32_t ti =
            material_type_entry(material_type_table.temperature, element_mat_type(e, t));
        // A zero table entry means the material has no temperature variable, and a zero q means
        // there is no integration point to read; the column then stays 0.
        if (ti != 0 && q != 0) temperature = ip_history_get(e, t, q, ti);
        double s[6] = {};
        if (q != 0) {
            ip_stress_global(e, t, q, s);
            plastic = ip_plastic_strain(e, t, q);
        }
        // Pressure is positive in compression. A single tension s[0] = 300 gives pressure -100,
        // deviators 200, -100 and -100, and an effective stress of sqrt(1.5 * 60000) = 300.
        pressure = -(s[0] + s[1] + s[2]) / 3.0;
        const double dx = s[0] + pressure, dy = s[1] + pressure, dz = s[2] + pressure;
        effective = std::sqrt(
            1.5 * (dx * dx + dy * dy + dz * dz + 2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
    }
    double surface = 0.0;
    // The three contributions are added in single precision before widening.
    if (g != 0) surface = face_value4(g, 7) + face_value4(g, 1) + face_value4(g, 10);
    for (int k = 0; k < 3; ++k) {
        row[1 + k] = x[k];
        row[4 + k] = x[k] - x0[k];
        row[7 + k] = v[k];
    }
    row[10] = effective;
    row[11] = pressure;
    row[12] = plastic;
    row[13] = temperature;
    row[14] = surface;
}

// The cell (0-based) holding coordinate P along one axis; -1 outside.
std::int64_t cfd_cell(double p, float lo, float hi, std::int32_t n) {
    // Scales the coordinate to cell units: with lo = 0, hi = 10 and n = 5, p = 3 gives r = 1.5 and
    // so cell 1.
    const double r =
        (p - double{lo}) * double{static_cast<float>(n)} * (1.0 / (double{hi} - double{lo}));
    // Written as a negated test so that a NaN, for instance from an axis of zero length, also ends
    // as -1 instead of reaching the integer conversion. The upper bound is exclusive: p = hi gives
    // r = n and is outside.
    if (!(r > -1.0 && r < static_cast<double>(n))) return -1;
    return static_cast<std::int64_t>(std::trunc(r));
}

// The point stays where set-up put it, so its cell is looked up anew from the current grid bounds
// at each output.
void cfd_row(std::int64_t p, double* row) {
    const std::int32_t nx = at(ip_cfd_idata, 2), ny = at(ip_cfd_idata, 3), nz = at(ip_cfd_idata, 4);
    const double P[3] = {point_real(p, 1), point_real(p, 2), point_real(p, 3)};
    const std::int64_t i = cfd_cell(P[0], at(ip_cfd_rdata, 12), at(ip_cfd_rdata, 15), nx);
    const std::int64_t j = cfd_cell(P[1], at(ip_cfd_rdata, 13), at(ip_cfd_rdata, 16), ny);
    const std::int64_t k = cfd_cell(P[2], at(ip_cfd_rdata, 14), at(ip_cfd_rdata, 17), nz);
    // The row keeps the zeros from write_kind, coordinates included; only the relative position in
    // column 0 is set.
    if (i < 0 || j < 0 || k < 0) return;
    const std::int64_t cells = std::int64_t{nx} * ny * nz;
    // Zero-based cell number with x running fastest: nx = 4, ny = 3 and cell (1, 2, 1) give 1 + 4
    // * (2 + 3 * 1) = 21. The arrays count from 1, hence the c + 1 below.
    const std::int64_t c = i + nx * (j + ny * k);
    if (room(ip_cfd_pres) < cells || room(ip_cfd_prop) < 13 * cells) return;
    for (int a = 0; a < 3; ++a) {
        row[1 + a] = P[a];
        // Velocity is stored cell by cell with four words each, so cell 21 has its components at
        // words 85, 86 and 87.
        row[4 + a] = at(ip_cfd_velo, 4 * c + 1 + a);
    }
    const double rho = at(ip_cfd_densg, c + 1);
    // Reported relative to the reference value in word 9, not as the stored pressure.
    row[7] = double{at(ip_cfd_pres, c + 1)} - double{at(ip_cfd_rdata, 9)};
    row[8] = rho;
    // Unlike velocity, the properties lie block by block: this reads the 13th block, which is why
    // room for 13 * cells was required above.
    row[9] = double{at(ip_cfd_enrg, c + 1)} / (double{at(ip_cfd_prop, 12 * cells + c + 1)} * rho);
}

// One time block of the kind's paths; nothing when the kind has none.
void write_kind(std::int32_t kind, std::int32_t records) {
    const std::string name = file_name(kind);
    const int columns = kind == kSensorPathElement ? kElementColumns : kCfdColumns;
    bool begun = false;
    for (std::int32_t c = 1; c <= records; ++c) {
        if (path_int(c, 2) != kind) continue;
        // The time block is opened at the first matching record, so a kind without paths never
        // touches its file.
        if (!begun) {
            bout_begin_time_block_(name.c_str(), time_data[kCurrentTime]);
            begun = true;
        }
        const std::int32_t first = path_int(c, 4), last = path_int(c, 5);
        const std::int32_t rows = last - first + 1;
        // Clears the table for each path. The row builders skip columns on an early return or a
        // failed element, and would otherwise show values of the path before.
        row_table.assign(static_cast<std::size_t>(rows) * columns, 0.0);
        // Points 6 to 10 make 5 rows and a step of 0.25, so the fourth row stands at 0.75. A path
        // needs at least two points here, which pass 2 checks.
        const float step = 1.0f / static_cast<float>(last - first);
        for (std::int32_t r = 0; r < rows; ++r) {
            double* row = row_table.data() + static_cast<std::size_t>(r) * columns;
            row[0] = static_cast<double>(static_cast<float>(r) * step);
            if (kind == kSensorPathElement)
                element_row(first + r, row);
            else
                cfd_row(first + r, row);
        }
        bout_begin_id_block_(name.c_str(), path_int(c, 1), row_table.data(), columns, rows);
    }
    if (begun) bout_end_time_block_(name.c_str());
}

} // namespace

// The last point gives equal operands and so exactly 1; k = 1 of n = 5 gives 0.25. n must be at
// least 2.
double sensor_path_fraction(std::int32_t k, std::int32_t n) {
    return static_cast<double>(static_cast<float>(k) / static_cast<float>(n - 1));
}

// Pass 1 only reads commands and sets points; pass 2 leaves points alone and takes its record
// count from the allocated array, so both kinds of array must have been sized in between.
void sensor_path_input(std::int32_t pass, std::int32_t& points) {
    const std::int32_t total = command_count(kKeyword);
    if (pass == 1) {
        std::int64_t sum = 0;
        for (std::int32_t i = 1; i <= total; ++i) {
            const CommandInstance c{kKeyword, i, 160};
            const std::int32_t id = c.integer(1);
            // Compares each command with the later ones only, so a pair is met once and the
            // message names the later command.
            for (std::int32_t j = i + 1; j <= total; ++j) {
                const CommandInstance cj{kKeyword, j, 160};
                if (cj.integer(1) == id)
                    msg_error_entity(kKeyword, j, cj.line(1), 1, kMsgDuplicate, 1, id, 0, 0);
            }
            // A negative count adds nothing here and is reported in pass 2. The sum is 64-bit so
            // that the limit can be tested before it is narrowed.
            sum += std::max(c.integer(4), 0);
            // The point arrays hold 10 words per point in 4-byte positions.
            if (sum > std::numeric_limits<std::int32_t>::max() / kSensorPathPointWords)
                msg_error(kKeyword, i, c.line(1), 4, kMsgInvalidNumber, 1);
        }
        points = static_cast<std::int32_t>(sum);
        return;
    }

    const std::int32_t records = path_records();
    constexpr std::string_view kBlock = "[ OUTPUT SENSOR PATH ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();

    std::vector<std::int32_t> flags;
    bool declared[3] = {};
    std::int64_t placed = 0;
    for (std::int32_t i = 1; i <= records; ++i) {
        const CommandInstance c{kKeyword, i, 160};
        const std::int32_t line = c.line(1);
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(1);
        std::int32_t part_id = c.integer(2);
        const std::int32_t path_id = c.integer(3);
        const std::int32_t n = c.integer(4);
        const std::int32_t include = c.integer(5);

        // One point would make the divisor n - 1 zero in sensor_path_fraction.
        if (n < 2) msg_error(kKeyword, i, line, 4, kMsgInvalidNumber, 1);
        if (path_u2i(path_id) == 0) msg_error(kKeyword, i, line, 3, kMsgInvalidPath, 1);
        echo_string(echo_label("  TITLE"), title, 30, 160);
        echo_title(echo_label("  Command ID"), id, 30, 1);
        if (part_id < 1 && part_id != kCfdCode)
            msg_error(kKeyword, i, line, 2, kMsgInvalidEntity, 1);

        // Relies on the ten words of a record being contiguous. Unset words, such as the part
        // index of a CFD path, stay 0.
        std::fill_n(&path_int(i, 1), kSensorPathWords, 0);
        path_int(i, 1) = id;
        // Ranges follow one another without gaps: commands with 5 and 3 points get 1 to 5 and 6 to
        // 8.
        path_int(i, 4) = static_cast<std::int32_t>(placed + 1);
        path_int(i, 5) = static_cast<std::int32_t>(placed + n);
        // Has to come before the fills below, which write the whole range.
        if (placed + n > room(ip_sensor_path_idata) / kSensorPathPointWords)
            msg_error(kKeyword, i, line, 4, kMsgInvalidNumber, 1);
        const std::int32_t kind = part_id == kCfdCode ? kSensorPathCfd : kSensorPathElement;
        path_int(i, 2) = kind;
        for (std::int32_t k = 0; k < n; ++k) {
            std::fill_n(&point_int(placed + 1 + k, 1), kSensorPathPointWords, 0);
            std::fill_n(&point_real(placed + 1 + k, 1), kSensorPathPointWords, 0.0);
        }
        if (kind == kSensorPathCfd) {
            echo_string(echo_label("  Sensor type"), "CFD", 30, 3);
            for (std::int32_t k = 0; k < n; ++k)
                path_position(path_id, sensor_path_fraction(k, n), 1,
                              &point_real(placed + 1 + k, 1));
        } else {
            // Only an element path has a part id to shift: with a part offset of 1000, part 5
            // becomes 1005. The CFD code never gets here.
            if (include != 0) {
                std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
                include_id_offsets(node_offset, element_offset, part_offset, include);
                part_id += part_offset;
            }
            const std::int32_t part = part_u2i(part_id, 0);
            if (part == 0)
                msg_error_entity(kKeyword, i, line, 2, kMsgInvalidPart, 1, part_id, include,
                                 kPartKind);
            echo_string(echo_label("  Sensor type"), "finite element", 30, 14);
            echo_title(echo_label("  Part ID"), part_id, 30, 1);
            path_int(i, 3) = part;
            // Flags are reset for each command, so nodes of the previous command's part do not
            // count for this one. Note that part_node_flags takes the user id, while the search
            // takes the index.
            flags.assign(static_cast<std::size_t>(std::max(node_total, 0)), 0);
            part_node_flags(part_id, flags);
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int64_t p = placed + 1 + k;
                path_position(path_id, sensor_path_fraction(k, n), 1, &point_real(p, 1));
                const double x[3] = {point_real(p, 1), point_real(p, 2), point_real(p, 3)};
                place_element_point(p, x, part, flags, c, line);
            }
        }

        // Needs the id and kind words of the record, so it must follow their assignment above.
        declare_path(i, declared);

        echo_title(echo_label("  Path ID"), path_id, 30, 1);
        echo_title(echo_label("  Number of sensors"), n, 30, 1);
        echo_blank();
        echo_title(echo_label("  Initial coordinates:"), 0, 30, 0);
        // Only the printed table depends on the echo switches; the points are already placed.
        if (echo_enabled != 0 && echo_muted == 0) {
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int64_t p = placed + 1 + k;
                echo_write_line(ffmt::I(k + 1, 6) + ffmt::E(point_real(p, 1), 10, 3) +
                                ffmt::E(point_real(p, 2), 10, 3) +
                                ffmt::E(point_real(p, 3), 10, 3));
            }
        }
        echo_blank();
        // Last in the loop, because everything above addresses this command's points from the old
        // value.
        placed += n;
    }
}

// Starts with nothing declared, so each kind present gets its file declaration once, followed by
// the ids in record order.
void sensor_path_files_declare() {
    bool declared[3] = {};
    for (std::int32_t c = 1; c <= path_records(); ++c)
        declare_path(c, declared);
}

void sensor_path_output() {
    const std::int32_t records = path_records();
    if (records == 0) return;
    write_kind(kSensorPathElement, records);
    // cfd_row reads the grid arrays without asking whether there is a domain, so this test has to
    // come first.
    if (cfd_domain_count != 0) write_kind(kSensorPathCfd, records);
}

} // namespace tervane
