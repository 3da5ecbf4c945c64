/*
 * Prepares a vulnerable area assessment on the host, turning the *VAA command and its tables into
 * material rows, face properties, frame angles, edge lists and marked cells. vaa_host_setup drives
 * it: it allocates, runs pass 1 of vaa_setup to read, check and count, sizes the edge list by that
 * count, runs pass 2 to fill it, and adds armour flags and spall words last. Results go partly
 * into VaaWork and partly into the shared vaa_int and vaa_real words and the ip_va_ arrays, so
 * pass 2 relies on what pass 1 left. vaa_face_data repeats the table reading without checks to get
 * the edge count alone.
 */
#include "vaa/vaa_setup.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "model/tables.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_faces.hpp"
#include "vaa/vaa_grid.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <span>

namespace tervane {

namespace {

constexpr std::int32_t kTableCommand = 145;
// Message numbers for stopv and msg_error, which pair them with the line and field of the input at
// fault.
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidMaterial = 3;
constexpr std::int32_t kInvalidFaceSet = 8;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kInvalidTable = 216;
constexpr std::int32_t kCapacityNotPositive = 296;
// Corner nodes by element type, entry 0 unused. The corners come first in an element's node list,
// so a loop over this count leaves the further nodes of higher-order types out.
constexpr std::int32_t kCorners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};

// One stream for the whole run, handed out by vaa_frame_table; vaa_frame_table_header opens it and
// must come before rows are written.
std::ofstream frame_table;

// Reports value as the bad entry at a line and field of command k, occurrence i, and ends the run.
// Callers use the looked-up index straight after, so this must not return.
[[noreturn]] void stopv(std::int32_t k, std::int32_t i, std::int32_t line, std::int32_t field,
                        std::int32_t number, std::int32_t value) {
    msg_error_entity(k, i, line, field, number, 1, value, 0, 0);
    program_exit_(1);
}

// A view of one table by its internal index from 1, not its user id. The record is read once here;
// the values stay in the shared array and are read at each call of cell.
struct Table {
    std::int32_t d = 0, columns = 0, rows = 0, titled = 0;
    std::int64_t first = 0;
    explicit Table(std::int32_t index) : d(index) {
        const std::int64_t b = std::int64_t{kTableRecordWords} * (d - 1);
        columns = at(ip_table_idata, b + 2);
        rows = at(ip_table_idata, b + 3);
        first = at(ip_table_idata, b + 4);
        titled = at(ip_table_idata, b + 6) != 0 ? 1 : 0;
    }
    // Values lie row by row: with 4 columns, row 3 column 2 is at first + 2 * 4 + 1 = first + 9. A
    // column the table lacks reads as 0, which callers use as the default; the row is not tested,
    // so r must lie in 1 .. rows.
    double cell(std::int32_t r, std::int32_t c) const {
        return c <= columns ? at(ip_table_val, first + std::int64_t{r - 1} * columns + c - 1) : 0.0;
    }
    // Line of row r within the *TABLE command: after the title and the id line.
    std::int32_t line(std::int32_t r) const { return 1 + titled + r; }
};

// Table cells are doubles even where they hold ids. A value outside the 32-bit range, or not a
// number, gives 0 instead of an undefined conversion.
std::int32_t rounded(double v) {
    const double r = std::round(v);
    return r >= std::numeric_limits<std::int32_t>::min() &&
                   r <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::int32_t>(r)
               : 0;
}

double material_density(std::int32_t m) {
    return at(ip_mat_parm, 200 * std::int64_t{m - 1} + 1);
}

// The first factor is widened before multiplying, so the product is formed in 64 bits: 2000 cells
// each way give 8e9, beyond 32 bits.
std::int64_t cells_total() {
    return std::int64_t{vaa_int(6)} * vaa_int(7) * vaa_int(8);
}

// The assessment box with its grid, in double precision. diagonal belongs to the box lo .. hi,
// target_diagonal to a second box that is kept only through this length.
struct Domain {
    double lo[3], hi[3], cell[3], extent[3];
    std::int32_t n[3];
    double diagonal = 0.0, target_diagonal = 0.0;
};

Domain domain() {
    Domain d{};
    double t2 = 0.0, d2 = 0.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        d.n[a] = vaa_int(6 + a);
        d.lo[a] = static_cast<double>(vaa_real(9 + a));
        d.hi[a] = static_cast<double>(vaa_real(12 + a));
        d.extent[a] = d.hi[a] - d.lo[a];
        d.cell[a] = d.extent[a] / d.n[a];
        d2 += d.extent[a] * d.extent[a];
        const double e =
            static_cast<double>(vaa_real(18 + a)) - static_cast<double>(vaa_real(15 + a));
        t2 += e * e;
    }
    d.diagonal = std::sqrt(d2);
    d.target_diagonal = std::sqrt(t2);
    return d;
}

// The frame angles: uniform spacing, or column 1 of the angle tables.
void frame_angles() {
    const std::int32_t nh = vaa_int(1), nv = vaa_int(2);
    const double h0 = vaa_real(23), h1 = vaa_real(24), v0 = vaa_real(25), v1 = vaa_real(26);
    const double range = h1 - h0;
    // A full circle is divided by nh, since its end angle would repeat the first frame: 0 to 360
    // with 8 frames steps by 45 and ends at 315. Any other range includes both ends: 0 to 90 with
    // 4 frames steps by 30. One frame gives the start angle alone.
    std::int32_t divisor = range == 360.0 ? nh : (nh >= 3 ? nh - 1 : 1);
    if (divisor < 2) divisor = 1;
    for (std::int32_t ih = 1; ih <= nh; ++ih) {
        double psi = h0 + (ih - 1) * range / divisor;
        // Words 13 and 14 hold internal table indices, 0 for none; a table replaces the uniform
        // angle computed before it.
        if (vaa_int(13) != 0) psi = Table(vaa_int(13)).cell(ih, 1);
        for (std::int32_t iv = 1; iv <= nv; ++iv) {
            double theta = v0 + (iv - 1) * (v1 - v0) / std::max(nv - 1, 1);
            if (vaa_int(14) != 0) theta = Table(vaa_int(14)).cell(iv, 1);
            // The vertical angle runs fastest: with nv = 3, frame ih = 2, iv = 1 is number 4 and
            // takes words 7 and 8. echo_block relies on this order.
            const std::int64_t f = std::int64_t{ih - 1} * nv + iv;
            at(ip_va_angle, 2 * f - 1) = static_cast<float>(psi);
            at(ip_va_angle, 2 * f) = static_cast<float>(theta);
        }
    }
}

VaaFaceInputs face_inputs(const VaaWork& w, const Domain& d) {
    VaaFaceInputs in;
    in.material_rows = w.material_rows;
    // Two words per face, as vaa_face_properties writes them, so that must have run before the
    // faces are searched.
    in.face_props = std::span<const float>(ptr(ip_va_face_eprop), 2 * std::size_t(face_total));
    in.cref = vaa_record.real(1);
    for (std::int32_t a = 0; a < 3; ++a) {
        in.lower[a] = d.lo[a];
        in.upper[a] = d.hi[a];
        in.cells[a] = d.n[a];
    }
    return in;
}

// The outputs are bound anew at each call, so pass 2 gets the edge list at the size given to it
// after pass 1.
std::int64_t target_faces(VaaWork& w, const Domain& d, std::int32_t pass) {
    const VaaFaceInputs in = face_inputs(w, d);
    VaaEdgeOutputs out{w.edge_material, w.edge_pointers, w.edge_list};
    return vaa_target_faces(in, out, pass);
}

// The curve fields of the *VAA command: the field and its column on the command's line.
constexpr std::array<std::array<std::int32_t, 2>, 4> kCurveFields = {
    {{11, 2}, {12, 4}, {13, 5}, {14, 6}}};

// Replaces the user's curve ids by internal indices in words 21 to 24, 0 where no curve is given;
// an unknown id ends the run. vaa_material_rows reads word 21, so this has to come first.
void curves() {
    const std::int32_t t = vaa_record.title_flag();
    for (std::size_t j = 0; j < kCurveFields.size(); ++j) {
        const std::int32_t id = vaa_record.integer(kCurveFields[j][0]);
        std::int32_t index = 0;
        if (id != 0) {
            index = curve_index(id, 0);
            if (index == 0) stopv(kVaaKeyword, 1, t + 4, kCurveFields[j][1], kInvalidCurve, id);
        }
        vaa_int(21 + static_cast<std::int32_t>(j)) = index;
    }
    // Word 16 keeps the user's id as given, unlike word 22, which holds the index of the same
    // curve.
    vaa_int(16) = vaa_record.integer(12);
}

// Cells of the protected volume: solids of flagged parts that are intact, inside the geometry
// limit and on the outer surface, and shells of flagged parts.
void protected_cells(const VaaWork& w, const Domain& d) {
    // The flag array has one entry more than there are parts, so the strict comparison still
    // admits the last part.
    const auto flagged = [&](std::int32_t p) {
        return p >= 1 && static_cast<std::size_t>(p) < w.protected_parts.size() &&
               w.protected_parts[static_cast<std::size_t>(p - 1)] != 0;
    };
    const double nominal = vaa_real(7);
    std::int32_t nodes[kMaxElementNodes], faces[6];
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!flagged(element_part(e, t)) || element_fail(e, t) != 0) continue;
            element_nodes_(e, t, nodes);
            bool inside = true;
            // One corner node outside the geometry limit drops the whole element.
            for (std::int32_t c = 0; c < kCorners[t] && inside; ++c)
                inside = w.geometry_nodes[static_cast<std::size_t>(nodes[c] - 1)] != 0;
            if (!inside) continue;
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            // One external face is enough, and then the samples of the whole element mark cells,
            // not only those near that face.
            bool outer = false;
            for (std::int32_t j = 0; j < count && !outer; ++j)
                outer = faces[j] > 0 && at(ip_face_ext, faces[j]) != 0;
            if (outer) vaa_mark_element_cells(e, t, d.lo, d.cell, d.n, nominal);
        }
    for (std::int32_t e = 1; e <= element_counts.shell; ++e)
        if (flagged(element_part(e, kShellList)))
            vaa_mark_element_cells(e, kShellList, d.lo, d.cell, d.n, nominal);
}

void echo_block(const Domain& d, double step) {
    const VaaRecord& r = vaa_record;
    const auto label = [](std::string_view s) { return echo_label("  " + std::string(s)); };
    const std::int32_t frames = vaa_int(15);
    const double psi0 = frames > 0 ? at(ip_va_angle, 1) : 0.0;
    const double theta0 = frames > 0 ? at(ip_va_angle, 2) : 0.0;
    const std::int64_t last = std::int64_t{frames};
    const double psi1 = frames > 0 ? at(ip_va_angle, 2 * last - 1) : 0.0;
    // The last vertical angle is taken from the first horizontal position: with 4 by 3 frames it
    // is word 6, while the last horizontal angle is word 23.
    const double theta1 = frames > 0 ? at(ip_va_angle, 2 * std::int64_t{vaa_int(2)}) : 0.0;
    std::int32_t ptype = r.integer(5), pid = r.integer(6);
    if (ptype == entity_all) {
        ptype = entity_part_set;
        pid = kAllPartsWithMaterial;
    }
    // The internal value for all parts is printed as 0, not as an id the user never gave.
    std::int32_t aid = r.integer(4);
    if (aid == kAllPartsWithMaterial) aid = 0;
    if (pid == kAllPartsWithMaterial) pid = 0;

    echo_title("[ VULNERABLE AREA ASSESSMENT ]", 0, 30, 0);
    echo_blank();
    echo_title(label("COMMAND ID"), r.integer(1), 30, 1);
    echo_string(label("TITLE"), r.title(), 30, 160);
    echo_title(label("Geoemtry ID"), r.integer(2), 30, 1);
    echo_string(label("Armour type"), entity_type_name(r.integer(3)), 30, 20);
    echo_title(label("Armour entity ID"), aid, 30, 1);
    echo_string(label("Protected volume type"), entity_type_name(ptype), 30, 20);
    echo_title(label("Protected volume entity ID"), pid, 30, 1);
    echo_title(label("Material table ID"), r.integer(7), 30, 1);
    echo_real(label("Reference material capacity"), r.real(1), 30);
    echo_real(label("Trajectory grid size"), vaa_real(8), 30);
    echo_real(label("Trajectory step size"), step, 30);
    echo_real(label("Horizontal start angle"), psi0, 30);
    echo_real(label("Horizontal end angle"), psi1, 30);
    echo_title(label("Horizontal frames"), vaa_int(1), 30, 1);
    echo_real(label("Vertical start angle"), theta0, 30);
    echo_real(label("Vertical end angle"), theta1, 30);
    echo_title(label("Vertical frames"), vaa_int(2), 30, 1);
    echo_title(label("Face property table ID"), r.integer(10), 30, 1);
    echo_title(label("Angle dependency curve ID"), r.integer(11), 30, 1);
    echo_real(label("Reference density"), r.real(10), 30);
    echo_real_list(label("Global domain size"), d.extent, 30, 3);
    echo_real_list(label("Cell size"), d.cell, 30, 3);
    echo_title(label("Number of cells"), static_cast<std::int32_t>(cells_total()), 30, 1);
    echo_title(label("Number of trajectories"), vaa_int(3) * vaa_int(3) * vaa_int(15), 30, 1);
    echo_blank();
}

} // namespace

std::ofstream& vaa_frame_table() {
    return frame_table;
}

void vaa_frame_table_header() {
    // A second call starts the file afresh: the open stream is closed first, because opening it
    // again while open would fail.
    if (frame_table.is_open()) frame_table.close();
    frame_table.open(output_file_path(OutputFile::VaOut), std::ios::trunc);
    frame_table << "#.Frame ID\n#*psi\n#$theta\n#!Projected target area\n";
    // Twenty damage columns, from 10% to 200%.
    for (std::int32_t k = 1; k <= 20; ++k)
        frame_table << "#!D > " << 10 * k << "%\n";
    frame_table.flush();
}

// Inverts the fragment lists into a fragment number per user element id, 0 for none. An id listed
// twice keeps the later fragment.
void vaa_fragment_map(std::vector<std::int32_t>& fragment_of) {
    fragment_of.assign(static_cast<std::size_t>(std::max(element_id_max, 1)), 0);
    // The member lists lie end to end, so the position runs on across fragments: with 3 and 2
    // members the second one starts at 4. It advances for ids out of range too, or the later
    // fragments would be read from the wrong place.
    std::int64_t pos = 1;
    for (std::int32_t f = 1; f <= fragment_count; ++f) {
        const std::int32_t members = at(ip_frag_num, f);
        for (std::int32_t j = 0; j < members; ++j, ++pos) {
            const std::int32_t id = at(ip_frag_list, pos);
            if (id >= 1 && static_cast<std::size_t>(id) <= fragment_of.size())
                fragment_of[static_cast<std::size_t>(id - 1)] = f;
        }
    }
}

// Sizes everything that the model counts determine. The edge list gets a single entry, since its
// length is known only after pass 1.
void vaa_work_allocate(VaaWork& w) {
    const std::size_t parts = static_cast<std::size_t>(part_total) + 1;
    w.protected_parts.assign(parts, 0);
    w.armour_parts.assign(parts, 0);
    w.material_rows.assign(
        kVaaMaterialWords * static_cast<std::size_t>(std::max(material_total, 1)), 0.0F);
    w.fragment_of.assign(static_cast<std::size_t>(std::max(element_id_max, 1)), 0);
    w.geometry_nodes.assign(static_cast<std::size_t>(node_total) + 1, 0);
    w.face_set_flags.assign(static_cast<std::size_t>(face_total) + node_total, 0);
    w.edge_material.assign(static_cast<std::size_t>(face_total) + 1, 0);
    // The check comes before the pointer array is allocated, as it grows with the cell count.
    vaa_size_check(cells_total() + 1);
    w.edge_pointers.assign(static_cast<std::size_t>(cells_total()) + 1, 0);
    w.edge_list.assign(1, 0);
}

// Fills words 0 to 6 of each listed material's row and returns the largest column 3 value, 0
// without a table. With checks, a bad entry ends the run; without, it is passed over and only
// words 0 and 1 are written, enough for the edge count.
double vaa_material_rows(std::vector<float>& rows, bool checks) {
    const VaaRecord& r = vaa_record;
    const std::int32_t id = r.integer(7);
    double widest = 0.0;
    if (id == 0) return widest;
    const std::int32_t d = table_u2i(id);
    if (d == 0) {
        if (checks) stopv(kVaaKeyword, 1, r.title_flag() + 2, 5, kInvalidTable, id);
        return widest;
    }
    const Table tab(d);
    const double cref = r.real(1), rho_ref = r.real(10);
    // Read only with checks, because vaa_face_data does not call curves itself.
    const std::int32_t command_curve = checks ? vaa_int(21) : 0;
    for (std::int32_t row = 1; row <= tab.rows; ++row) {
        const std::int32_t mid = rounded(tab.cell(row, 1));
        const std::int32_t m = mat_u2i(mid);
        if (m == 0 || static_cast<std::size_t>(m) * kVaaMaterialWords > rows.size()) {
            if (checks) stopv(kTableCommand, d, tab.line(row), 1, kInvalidMaterial, mid);
            continue;
        }
        const double c = tab.cell(row, 2);
        if (checks && !(c > 0.0)) {
            msg_error(kTableCommand, d, tab.line(row), 2, kCapacityNotPositive, 1);
            program_exit_(1);
        }
        float* w = rows.data() + kVaaMaterialWords * std::size_t(m - 1);
        // The equivalence factor, which pass 2 copies to the elements. Without a reference density
        // it is cref / c: 200 / 100 = 2. With one it is density times c over that density: 3900 *
        // 2 / 7800 = 1.
        w[0] = static_cast<float>(rho_ref != 0.0 ? material_density(m) * c / rho_ref : cref / c);
        w[1] = static_cast<float>(tab.columns >= 3 ? tab.cell(row, 3) : 0.0);
        widest = std::max(widest, static_cast<double>(w[1]));
        if (!checks) continue;
        double end = tab.columns >= 4 ? tab.cell(row, 4) : 0.0;
        // A 1 in column 8 is carried in the sign of the end value: 5 becomes -5. The lower bound
        // keeps the sign when the value is 0, giving -1e-10.
        if (tab.columns >= 8 && tab.cell(row, 8) == 1.0) end = -std::max(end, 1.0e-10);
        w[2] = static_cast<float>(end);
        w[3] = static_cast<float>(tab.columns >= 5 ? tab.cell(row, 5) : 0.0);
        w[4] = static_cast<float>(tab.columns >= 6 ? tab.cell(row, 6) : 0.0);
        const std::int32_t own = tab.columns >= 7 ? rounded(tab.cell(row, 7)) : 0;
        // A curve named in the row wins over the command's curve. Word 5 holds its index as a
        // float, 0 for none, and word 6 the number that goes with it, which is chosen differently
        // for the two sources when no reference density is set.
        if (own != 0) {
            const std::int32_t index = curve_index(own, 0);
            if (index == 0) stopv(kTableCommand, d, tab.line(row), 7, kInvalidCurve, own);
            w[5] = static_cast<float>(index);
            w[6] = static_cast<float>(rho_ref == 0.0 ? 1.0 : cref / w[0]);
        } else if (command_curve != 0) {
            w[5] = static_cast<float>(command_curve);
            w[6] = static_cast<float>(rho_ref == 0.0 ? c : cref / w[0]);
        }
    }
    return widest;
}

// Gives every face of each listed set its two properties and returns the largest first property,
// never below 0. Rows are applied in order, so a face in several sets keeps the last row's values.
// Without checks the second property is left as it stands.
double vaa_face_properties(std::vector<std::int32_t>& face_flags, bool checks) {
    const VaaRecord& r = vaa_record;
    const std::int32_t id = r.integer(10);
    double widest = 0.0;
    if (id == 0) return widest;
    const std::int32_t d = table_u2i(id);
    if (d == 0) {
        // Read as a table it would give every face whatever lies there.
        if (checks) stopv(kVaaKeyword, 1, r.title_flag() + 4, 1, kInvalidTable, id);
        return widest;
    }
    const Table tab(d);
    float* props = ptr(ip_va_face_eprop);
    for (std::int32_t row = 1; row <= tab.rows; ++row) {
        std::int32_t set = rounded(tab.cell(row, 1));
        // The lookup below may overwrite set with -1 for an unknown set; the message needs the id
        // as the user wrote it.
        const std::int32_t set_id = set;
        double a = tab.cell(row, 2);
        // An empty or zero cell is stored as -1, which tells it from a given value and cannot
        // raise the maximum.
        if (a == 0.0) a = -1.0;
        double b = tab.cell(row, 3);
        // The same sign marking as in the material rows, here from column 4.
        if (tab.columns > 3 && tab.cell(row, 4) == 1.0) b = -std::max(b, 1.0e-10);
        // The flags are shared by all rows; without clearing, faces of earlier sets would take
        // this row's values too.
        std::fill(face_flags.begin(), face_flags.end(), 0);
        node_set_node_flags(set, 13, face_flags);
        if (set == -1 && checks) stopv(kTableCommand, d, tab.line(row), 1, kInvalidFaceSet, set_id);
        for (std::int32_t f = 1; f <= face_total; ++f)
            if (face_flags[static_cast<std::size_t>(f - 1)] != 0) {
                props[2 * std::size_t(f - 1)] = static_cast<float>(a);
                if (checks) props[2 * std::size_t(f - 1) + 1] = static_cast<float>(b);
            }
        widest = std::max(widest, a);
    }
    return widest;
}

// Marks the cells an element covers by sampling points inside it, about three per nominal length
// in each natural direction. Cells are only ever set to 1, so elements may overlap and be marked
// in any order. A cell that no sample hits stays unmarked.
void vaa_mark_element_cells(std::int32_t e, std::int32_t t, const double* x0, const double* cell,
                            const std::int32_t* n, double nominal, bool mean_edges) {
    std::int32_t samples[3] = {1, 1, 1};
    const auto count = [&](double length) {
        // Length 10 at nominal 4 gives round(7.5) = 8 samples. Without a nominal length one sample
        // remains, and the upper bound of 1000 limits the work for a very long element.
        const double s = nominal > 0.0 ? std::round(3.0 * length / nominal) : 1.0;
        return static_cast<std::int32_t>(std::clamp(s, 1.0, 1000.0));
    };
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const auto length = [&](std::int32_t a, std::int32_t b) {
        const double* p = ptr(ip_node_coord) + 3 * std::int64_t{nodes[a - 1] - 1};
        const double* q = ptr(ip_node_coord) + 3 * std::int64_t{nodes[b - 1] - 1};
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    // The four edges of a hexahedron along each natural direction.
    constexpr std::int32_t kEdges[3][4][2] = {{{1, 2}, {4, 3}, {5, 6}, {8, 7}},
                                              {{1, 4}, {2, 3}, {5, 8}, {6, 7}},
                                              {{1, 5}, {2, 6}, {3, 7}, {4, 8}}};
    if ((t == 2 || t == 4 || t == 6) && mean_edges) {
        // The mean edge vector along each natural direction.
        for (std::int32_t dir = 0; dir < 3; ++dir) {
            // Vectors are averaged, not lengths, so edges that point apart partly cancel. The
            // result cannot exceed the longest edge, and this way never takes more samples than
            // the branch below.
            double a[3] = {0.0, 0.0, 0.0};
            for (const auto& edge : kEdges[dir]) {
                const double* p = ptr(ip_node_coord) + 3 * std::int64_t{nodes[edge[0] - 1] - 1};
                const double* q = ptr(ip_node_coord) + 3 * std::int64_t{nodes[edge[1] - 1] - 1};
                for (std::int32_t c = 0; c < 3; ++c)
                    a[c] += (q[c] - p[c]) / 4.0;
            }
            samples[dir] = count(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
        }
    } else if (t == 2 || t == 4 || t == 6) {
        for (std::int32_t dir = 0; dir < 3; ++dir) {
            double longest = 0.0;
            for (const auto& edge : kEdges[dir])
                longest = std::max(longest, length(edge[0], edge[1]));
            samples[dir] = count(longest);
        }
    } else {
        double box[6];
        element_bbox(e, t, box);
        const double diagonal = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) +
                                          (box[4] - box[1]) * (box[4] - box[1]) +
                                          (box[5] - box[2]) * (box[5] - box[2]));
        // Other shapes have no such edge sets, so the diagonal of their bounding box serves all
        // three directions.
        samples[0] = samples[1] = samples[2] = count(diagonal);
    }
    // One sample through the thickness puts zeta at 0.
    if (t == kShellList) samples[2] = 1;
    const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
    for (std::int32_t a = 1; a <= samples[0]; ++a)
        for (std::int32_t b = 1; b <= samples[1]; ++b)
            for (std::int32_t c = 1; c <= samples[2]; ++c) {
                // Samples sit at the middle of equal intervals of -1 .. 1, never on the element's
                // boundary: 4 samples give -0.75, -0.25, 0.25 and 0.75.
                const double xi = (a - 0.5) * 2.0 / samples[0] - 1.0;
                const double eta = (b - 0.5) * 2.0 / samples[1] - 1.0;
                const double zeta = (c - 0.5) * 2.0 / samples[2] - 1.0;
                double p[4] = {xi, eta, zeta, 0.0};
                if (t == 1 || t == 3 || t == 5 || t == 7 || t == 8 || t == 9) {
                    // Folds the cube of samples into a triangle or tetrahedron: each coordinate
                    // takes a share of what the ones before left, so none is negative and they sum
                    // to 1. For a tetrahedron xi = eta = zeta = 0 gives 0.5, 0.25, 0.125 and
                    // 0.125.
                    const double l1 = (xi + 1.0) / 2.0;
                    const double l2 = (eta + 1.0) / 2.0 * (1.0 - l1);
                    if (t <= 5) {
                        const double l3 = (zeta + 1.0) / 2.0 * (1.0 - l1 - l2);
                        p[0] = l1;
                        p[1] = l2;
                        p[2] = l3;
                        p[3] = 1.0 - l1 - l2 - l3;
                    } else {
                        // Wedges have three triangle coordinates and keep zeta along the axis: the
                        // centre sample gives 0.5, 0.25, 0.25 and 0.
                        p[0] = l1;
                        p[1] = l2;
                        p[2] = 1.0 - l1 - l2;
                        p[3] = zeta;
                    }
                }
                double x[3];
                element_point_coord(e, t, p, x);
                std::int64_t idx[3];
                for (std::int32_t d = 0; d < 3; ++d) {
                    // Samples below the lower corner belong to the first cell, as those above
                    // the upper one to the last.
                    const double v = std::trunc((x[d] - x0[d]) / cell[d]) + 1.0;
                    // Clamped while still a double, so a point far outside cannot overflow the
                    // conversion.
                    idx[d] =
                        static_cast<std::int64_t>(std::clamp(v, 1.0, static_cast<double>(n[d])));
                }
                // x runs fastest, as in VaaSampleModel::cell_of: in a 10 by 5 by 4 grid, cell (3,
                // 2, 1) is number 13.
                at(ip_va_cell_target, idx[0] + nx * (idx[1] - 1) + nxy * (idx[2] - 1)) = 1;
            }
}

// Pass 1 returns the number of edge pairs and leaves the rows, properties and geometry flags that
// the other pass reads; any other pass returns 0 and needs the edge list already sized.
std::int64_t vaa_setup(std::int32_t pass, VaaWork& w) {
    timer_start_(kTimerGridMapping);
    const VaaRecord& r = vaa_record;
    const std::int32_t t = r.title_flag();
    if (vaa_int(1) > 0) frame_angles();
    const Domain d = domain();
    std::int64_t result = 0;
    if (pass == 1) {
        vaa_fragment_map(w.fragment_of);
        vaa_frame_table_header();
        curves();
        std::fill(w.geometry_nodes.begin(), w.geometry_nodes.end(), 0);
        if (std::int32_t g = r.integer(2); g != 0)
            geometry_node_flags(g, w.geometry_nodes, kVaaKeyword);
        else
            std::fill(w.geometry_nodes.begin(), w.geometry_nodes.end(), 1);
        double widest = vaa_material_rows(w.material_rows, true);
        widest = std::max(widest, vaa_face_properties(w.face_set_flags, true));
        // Words 27 to 29 keep the widest edge zone and the two half diagonals; pass 2 reads word
        // 28 for its step size.
        vaa_real(27) = static_cast<float>(widest);
        vaa_real(28) = static_cast<float>(d.diagonal / 2.0);
        vaa_real(29) = static_cast<float>(d.target_diagonal / 2.0);
        result = target_faces(w, d, 1);
    } else {
        target_faces(w, d, 2);
        for (std::int32_t m = 1; m <= vaa_int(10); ++m) {
            const std::int32_t e = at(ip_va_element_id, m);
            // Entries without an element are skipped, and an element whose material has no row
            // keeps the factor it had.
            if (e <= 0) continue;
            const std::int32_t mat = element_mat(e, at(ip_va_element_type, m));
            if (mat >= 1 &&
                static_cast<std::size_t>(mat) * kVaaMaterialWords <= w.material_rows.size())
                at(ip_va_element_rha, m) =
                    w.material_rows[kVaaMaterialWords * std::size_t(mat - 1)];
        }
        std::int32_t type = r.integer(5), id = r.integer(6);
        if (type == entity_all) {
            type = entity_part_set;
            id = kAllPartsWithMaterial;
        }
        std::fill(w.protected_parts.begin(), w.protected_parts.end(), 0);
        if (type == entity_part_set) {
            std::vector<std::int32_t> parts;
            part_set_parts(parts, id, kVaaKeyword);
            for (std::int32_t u : parts)
                if (const std::int32_t p = part_u2i(u, 0); p > 0)
                    w.protected_parts[static_cast<std::size_t>(p - 1)] = 1;
        } else {
            const std::int32_t p = part_u2i(id, 0);
            if (p == 0) stopv(kVaaKeyword, 1, t + 2, 4, kInvalidPart, id);
            w.protected_parts[static_cast<std::size_t>(p - 1)] = 1;
        }
        protected_cells(w, d);
        const double h = vaa_real(28), tol = vaa_real(21), cref = r.real(1);
        // The smallest whole number of steps that keeps each one below a quarter of tol * cref.
        // With h = 100, tol = 0.1 and cref = 200 the bound is 5, 350 / 5 = 70 gives n = 71 and a
        // step of about 4.93. If the product is not positive, one step covers the whole length.
        const double n = tol * cref > 0.0 ? std::floor(3.5 * h / (0.25 * tol * cref)) + 1.0 : 1.0;
        echo_block(d, 3.5 * h / std::min(n, 1.0e15));
        io::unit_flush(kEchoUnit);
    }
    timer_stop_(kTimerGridMapping);
    return result;
}

// The order is fixed: pass 2 writes into the list that the count of pass 1 sizes, and the rows
// must exist before the spall words are added.
void vaa_host_setup(VaaWork& w) {
    run_settings.no_dump = 1; // no periodic restart or state files in an assessment
    vaa_work_allocate(w);
    const std::int64_t pairs = vaa_setup(1, w);
    // The GPU hand-over sizes its edge list by the count alone; it must be the same.
    assert(vaa_face_data() == pairs);
    vaa_size_check(pairs);
    // At least one entry, so the list has storage even without any edge pair.
    w.edge_list.assign(static_cast<std::size_t>(std::max<std::int64_t>(pairs, 1)), 0);
    vaa_setup(2, w);
    vaa_armour_part_flags(vaa_record.integer(3), vaa_record.integer(4), w.armour_parts);
    const std::int32_t n = vaa_spall_count_();
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t mid = 0;
        float angle = 0.0F, height = 0.0F, intensity = 0.0F;
        vaa_spall_get_(i, mid, angle, height, intensity);
        const std::int32_t m = mat_u2i(mid);
        // A spall entry for a material not in the model is ignored without a message. Materials
        // without an entry keep 0 in words 7 to 9, as allocated.
        if (m < 1 || static_cast<std::size_t>(m) * kVaaMaterialWords > w.material_rows.size())
            continue;
        float* row = w.material_rows.data() + kVaaMaterialWords * std::size_t(m - 1);
        row[7] = angle;
        row[8] = height;
        row[9] = intensity;
    }
}

// Counts the edge pairs with a work area of its own, so no caller's rows or lists change; the
// first face properties in the shared array are written again. The edge arrays stay empty, as pass
// 0 is run for its count alone.
std::int64_t vaa_face_data() {
    VaaWork w;
    w.material_rows.assign(
        kVaaMaterialWords * static_cast<std::size_t>(std::max(material_total, 1)), 0.0F);
    w.face_set_flags.assign(static_cast<std::size_t>(face_total) + node_total, 0);
    vaa_material_rows(w.material_rows, false);
    vaa_face_properties(w.face_set_flags, false);
    const Domain d = domain();
    return target_faces(w, d, 0);
}

} // namespace tervane
