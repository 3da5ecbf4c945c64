// The CFD domain set-up: the *CFD_DOMAIN record words, the grid, the structure that is coupled
// to the gas, and the driver of the fill, lighting and first-step steps (cfd_fill.cpp).
#include "cfd/cfd_domain.hpp"
#include "cfd/blast_1d.hpp"
#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_coupling.hpp"
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_state_read.hpp"
#include "cfd/cfd_step.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

// Run-wide scalars of the gas domain. cfd_domain_present becomes 1 in cfd_domain_build, and
// cfd_domain_reset restores the same starting values as the initialisers here, so the two places
// must be kept in step.
std::int32_t cfd_domain_present = 0;
double cfd_dt = 0.0, cfd_dt_candidate = 1.0e20;
double cfd_internal_energy = 0.0, cfd_kinetic_energy = 0.0, cfd_undetonated_energy = 0.0,
       cfd_boundary_energy = 0.0, cfd_heat_transfer_energy = 0.0;

// Returns the module to its state before any domain was built. It also clears state held by the
// coupling, advance, SPH coupling and device modules, so a second run in the same process does not
// start from the first run's values.
void cfd_domain_reset() {
    cfd_coupling_reset();
    cfd_domain_present = 0;
    cfd_dt = 0.0;
    cfd_dt_candidate = 1.0e20;
    cfd_internal_energy = cfd_kinetic_energy = cfd_undetonated_energy = 0.0;
    cfd_boundary_energy = cfd_heat_transfer_energy = 0.0;
    cfd_total_energy = 0.0;
    cfd_advance_release();
    cfd_sph_coupling_reset();
    cfd_device_reset();
}

namespace cfd {

// Integer word w of the domain record, counted from 1. It returns a reference into the named
// array, so an assignment changes the record itself; the array must already be sized, which
// cfd_domain_build does before pass 1.
std::int32_t& iw(std::int32_t w) {
    return at(ip_cfd_idata, w);
}
// Real word w of the domain record. The storage is single precision, so a double written here is
// rounded, and code that must agree with the record has to compute from the rounded value.
float& rw(std::int32_t w) {
    return at(ip_cfd_rdata, w);
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}
void echo_int(std::string_view name, std::int32_t v) {
    echo_title(label(name), v, 30, 1);
}
void echo_num(std::string_view name, double v) {
    echo_real(label(name), v, 30);
}
void echo_word(std::string_view name, std::string_view v) {
    echo_string(label(name), v, 30, static_cast<std::int32_t>(v.size()));
}
void echo_header(std::string_view title) {
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();
}

// Converts a value given in SI to the run's units. The quantity codes count from 1 while the
// factor table counts from 0, hence the shift.
double si(double value, std::int32_t quantity) {
    return value * current_unit_factors[static_cast<std::size_t>(quantity - 1)];
}
double air_cv() {
    return si(kAirCv, kQuantitySpecificHeat);
}

// Copies the k-th instance (from 1) of a keyword into a Command whose vectors are indexed from 1,
// entry 0 being unused. Instances lie end to end: with ints = 10, instance 2 takes words 11 to 20.
// Words past the stored length keep the value 0, so a short record reads as defaults.
Command command_read(std::int32_t keyword, std::int32_t k, std::int32_t ints, std::int32_t reals) {
    Command c;
    c.number = k;
    c.keyword = keyword;
    const std::int64_t iw0 = std::int64_t{ints} * (k - 1), rw0 = std::int64_t{reals} * (k - 1);
    c.i.assign(static_cast<std::size_t>(ints) + 1, 0);
    c.r.assign(static_cast<std::size_t>(reals) + 1, 0.0);
    c.fcn.assign(static_cast<std::size_t>(reals) + 1, 0);
    for (std::int32_t j = 1; j <= ints; ++j)
        if (iw0 + j <= cmd::int_length(keyword)) c.i[j] = cmd::int_word(keyword, iw0 + j);
    // Each real word can have a marker holding the id of a function given in place of a number.
    // Markers are stored as reals, so they are rounded to the nearest integer; 0 means the word is
    // a plain number.
    const NamedArray<Pool::r> markers = sub(ip_rfcn, keyword);
    for (std::int32_t j = 1; j <= reals; ++j) {
        if (rw0 + j <= cmd::real_length(keyword)) c.r[j] = cmd::real_word(keyword, rw0 + j);
        if (room(markers) >= rw0 + j)
            c.fcn[j] = static_cast<std::int32_t>(std::lround(at(markers, rw0 + j)));
    }
    std::int32_t flag = 0;
    c.title = title_normalize(cmd::text(keyword, std::int64_t{kTitle} * (k - 1) + 1, kTitle),
                              kTitle, flag);
    c.has_title = flag != 0;
    return c;
}

} // namespace cfd

using namespace cfd;

// Number of cells of size h along an extent, rounded to nearest and never below 1: 10.4 at h = 1
// gives 10, 2.5 gives 3 and 0.3 gives 1. The extent is not adjusted, so the real cell size becomes
// extent / count, 1.04 in the first case. h must be positive.
std::int32_t cfd_cells_along(double extent, double h) {
    return static_cast<std::int32_t>(std::lround(std::max(1.0, extent / h)));
}

// Rebuilds the grid from record words: counts in integer words 2 to 4, lower corner in real words
// 12 to 14, upper corner in 15 to 17. The spacing comes from the box and the counts, not from the
// requested cell size, so the cells fill the box exactly.
CfdGrid cfd_grid() {
    CfdGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = std::max(1, iw(2 + a));
        g.lower[a] = rw(12 + a);
        g.upper[a] = rw(15 + a);
        g.d[a] = (g.upper[a] - g.lower[a]) / g.n[a];
    }
    return g;
}

// Centre of cell k, numbered from 1 with x fastest. With nx = 4 and ny = 3, cell 18 has offset 17,
// so iz = 17 / 12 = 1 and the remainder 5 gives ix = 1, iy = 1. The x and y counts are divisors
// and must already be set in the record.
void cfd_cell_centre(std::int64_t k, double* centre) {
    const std::int64_t nx = iw(2), ny = iw(3);
    const std::int64_t n[3] = {nx, ny, std::max(1, iw(4))};
    const std::int64_t iz = (k - 1) / (nx * ny), r = (k - 1) % (nx * ny);
    const std::int64_t i[3] = {r % nx, r / nx, iz};
    for (int a = 0; a < 3; ++a) {
        const double lo = rw(12 + a), hi = rw(15 + a);
        centre[a] = lo + (static_cast<double>(i[a]) + 0.5) * (hi - lo) / static_cast<double>(n[a]);
    }
}

// JWL pressure of cell k. prop holds one block of n values per component, so component c of cell k
// is at (c - 1) * n + k - 1. The relative volume v is component 1 over the current density: 1600
// over 800 gives 2. The energy term is not divided by v, so energy is per unit of current volume.
// The density must not be 0.
double cfd_jwl_pressure(std::int64_t k, std::int64_t n, const float* density, const float* energy,
                        const float* omega, const float* prop) {
    const auto c = [&](int comp) { return static_cast<double>(prop[(comp - 1) * n + k - 1]); };
    const double v = c(1) / density[k - 1], w = omega[k - 1];
    const double A = c(3), B = c(4), R1 = c(5), R2 = c(6);
    return A * (1.0 - w / (R1 * v)) * std::exp(-R1 * v) +
           B * (1.0 - w / (R2 * v)) * std::exp(-R2 * v) + w * energy[k - 1];
}

void part_cfd_explosive_flags() {
    part_explosive_flag_set(cfd_domain_count == 1);
}

// Looks up a gas command by id and returns its word 5. The stored id is compared by absolute
// value, so a negative entry matches too; the first match wins, and 0 is returned when nothing
// matches or the words run out.
std::int32_t cfd_gas_geometry_id(std::int32_t id) {
    const std::int32_t n = cmd::count(kGasKeyword);
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t w = std::int64_t{kGasInts} * (k - 1);
        if (w + 5 > cmd::int_length(kGasKeyword)) break;
        if (std::abs(cmd::int_word(kGasKeyword, w + 1)) == id)
            return cmd::int_word(kGasKeyword, w + 5);
    }
    return 0;
}

namespace {

constexpr std::int32_t kMsgPart = 1, kMsgPartSet = 2, kMsgEntityType = 11, kMsgFunction = 143;
constexpr std::int32_t kMsgCellSize = 292, kMsgTooMany = 302, kMsgGeometryUpdate = 304;
constexpr std::int32_t kMsgInteraction = 314, kMsgThick = 363, kMsgValue = 171;
constexpr std::int64_t kMaxCells = 1000000000;
constexpr int kCfdUnit = 159, kContactUnit = 163;
constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

Command domain_command() {
    return command_read(kDomainKeyword, 1, kDomainInts, kDomainReals);
}

// Marks the parts an entity selects with the interaction instance; the last selection of a
// part wins.
void coupling_parts_select(std::int32_t type, std::int32_t id, const Command& c,
                           std::int32_t instance) {
    // The user id in ip_cfd_cont_plist doubles as the coupled flag: later loops treat a nonzero
    // entry as coupled. ip_cfd_sint_pdata keeps the instance, from which the part's interaction
    // type is found.
    const auto mark = [&](std::int32_t p) {
        at(ip_cfd_cont_plist, p) = part_i2u(p);
        at(ip_cfd_sint_pdata, p) = instance;
    };
    switch (type) {
    case 6: {
        const std::int32_t p = part_u2i(id, 0);
        if (p <= 0) msg_error_entity(c.keyword, c.number, c.line(2), 2, kMsgPart, 1, id, 0, 0);
        mark(p);
        break;
    }
    case 7: {
        std::vector<std::int32_t> parts;
        // part_set_parts takes the set id by reference and signals an unknown set by making it
        // negative, so a copy is passed and the original id stays available for the message.
        std::int32_t set = id;
        part_set_parts(parts, set, 0);
        if (set < 0) msg_error_entity(c.keyword, c.number, c.line(2), 2, kMsgPartSet, 1, id, 0, 0);
        for (const std::int32_t uid : parts) {
            const std::int32_t p = part_u2i(uid, 0);
            // Parts that do not exist or have no valid material are skipped without a message,
            // both here and when all parts are selected.
            if (p > 0 && part_mat(p) >= 1 && part_mat(p) <= material_total) mark(p);
        }
        break;
    }
    case 100:
        for (std::int32_t p = 1; p <= part_total; ++p)
            if (part_mat(p) >= 1 && part_mat(p) <= material_total) mark(p);
        break;
    default:
        break;
    }
}

// Lists the coupled parts with their titles. It does nothing unless coupled_parts opened the unit,
// which depends on the echo setting. Ids are right-aligned in 10 columns, so 42 is preceded by 8
// blanks.
void contact_table_write() {
    if (!io::unit_is_open(kContactUnit)) return;
    io::unit_write(kContactUnit, kRule);
    io::unit_write(kContactUnit, kHeader);
    io::unit_write(kContactUnit, kRule);
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t uid = at(ip_cfd_cont_plist, p);
        if (uid == 0) continue;
        const std::string title = title_copy(p);
        const std::string id = std::to_string(uid);
        io::unit_write(kContactUnit, "#%" + text::field(title_label(title, uid, 80), 80) +
                                         std::string(id.size() < 10 ? 10 - id.size() : 0, ' ') +
                                         id);
    }
    io::unit_write(kContactUnit, "#");
}

// Pass 1: the structure the gas is coupled to.
void coupled_parts(const Command& d, std::int32_t entity_type) {
    const std::int32_t interactions = cmd::count(kInteractionKeyword);
    // With neither an entity on the domain command nor an interaction command, no part is marked.
    // coupled_elements then finds nothing and reports zero elements and faces.
    if (entity_type == 0 && interactions == 0) return;
    if (echo_enabled == 1) {
        const std::string& path = output_file_path(OutputFile::CfdContactOut);
        if (!io::unit_open(kContactUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kContactUnit);
    }
    if (entity_type == 0) {
        cfd_face_export = 1; // the interactions that ask for it write the face data file
        for (std::int32_t l = 1; l <= interactions; ++l) {
            const Command s =
                command_read(kInteractionKeyword, l, kInteractionInts, kInteractionReals);
            // An interaction type left at 0 means type 1. Type 3 needs thick-structure mode 1,
            // which cfd_domain_setup writes to word 25 before this function runs.
            const std::int32_t itype = s.i[5] == 0 ? 1 : s.i[5];
            if (itype == 3 && iw(25) != 1)
                msg_error(kInteractionKeyword, l, s.line(2), 3, kMsgThick, 1);
            // A heat-transfer function that does not exist would silently transfer nothing.
            const std::int32_t curve = s.i[6] >= 1 ? curve_index(s.i[6], 0) : 0;
            if (s.i[6] >= 1 && curve == 0)
                msg_error_entity(kInteractionKeyword, l, s.line(3), 1, kMsgFunction, 1, s.i[6], 0,
                                 0);
            if (s.i[2] == 1) iw(34) = 1;
            coupling_parts_select(s.i[3], s.i[4], s, l);
            // Interaction l owns one block of kRecordWords words in both arrays. Word 2, the type
            // with its default applied, is what coupled_elements reads back; word 4 holds the
            // internal curve index, not the user's function id, with 0 for none.
            const std::int64_t b = std::int64_t{kRecordWords} * (l - 1);
            at(ip_cfd_sint_idata, b + 1) = s.i[1];
            at(ip_cfd_sint_idata, b + 2) = itype;
            at(ip_cfd_sint_idata, b + 3) = s.i[2];
            at(ip_cfd_sint_idata, b + 4) = curve;
            // The reals are stored in a different order from the command: command reals 2 to 6 go
            // to words 1 to 5, and command real 1 goes to word 6.
            for (int j = 1; j <= 5; ++j)
                at(ip_cfd_sint_rdata, b + j) = static_cast<float>(s.r[j + 1]);
            at(ip_cfd_sint_rdata, b + 6) = static_cast<float>(s.r[1]);
            if (itype == 3) iw(52) = 1;
            if (itype == 2) iw(51) = 1;
        }
    } else {
        // Coupling through the domain command has no interaction command behind it, so a plain
        // type 1 record is made up as instance 1. This is why the interaction arrays always have
        // room for one extra record.
        coupling_parts_select(entity_type, d.i[4], d, 1);
        at(ip_cfd_sint_idata, 1) = 1;
        at(ip_cfd_sint_idata, 2) = 1;
    }
    contact_table_write();
}

// Coupled elements and faces of the parts marked in pass 1; pass 2 lists them.
void coupled_elements(std::int32_t pass, std::int32_t& elements, std::int32_t& faces_out) {
    // Both passes walk the model in the same way. Pass 1 only counts and the caller sizes the
    // lists from those counts, so any condition added here must give the same result in both
    // passes or pass 2 would write past the lists.
    elements = faces_out = 0;
    bool any = false;
    for (std::int32_t p = 1; p <= part_total && !any; ++p)
        any = room(ip_cfd_cont_plist) >= p && at(ip_cfd_cont_plist, p) != 0;
    if (!any) return;
    // One mark per face, 0 for not coupled, otherwise the interaction type. Marking first and
    // listing afterwards enters a face shared by several elements once only, in ascending face
    // order; the last element to mark it sets the type.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)) + 1, 0);
    // Interaction type of a marked part, read from word 2 of its instance's record. A part with no
    // instance counts as type 1.
    const auto interaction_of = [](std::int32_t p) {
        const std::int32_t l = at(ip_cfd_sint_pdata, p);
        return l >= 1 ? at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (l - 1) + 2) : 1;
    };
    const auto mark_faces = [&](std::int32_t e, std::int32_t t, std::int32_t value) {
        std::int32_t f[6] = {0, 0, 0, 0, 0, 0}, count = 0;
        element_faces(e, t, f, count);
        for (std::int32_t j = 0; j < count; ++j)
            if (f[j] >= 1 && f[j] <= face_total) marks[static_cast<std::size_t>(f[j])] = value;
    };
    const auto store = [&](std::int32_t e, std::int32_t t) {
        ++elements;
        if (pass == 2) {
            at(ip_cfd_solid, 2 * std::int64_t{elements} - 1) = e;
            at(ip_cfd_solid, 2 * std::int64_t{elements}) = t;
        }
    };
    const CfdGrid g = [] {
        CfdGrid box;
        for (int a = 0; a < 3; ++a) {
            box.lower[a] = rw(12 + a);
            box.upper[a] = rw(15 + a);
        }
        return box;
    }();
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t p = element_part(e, t);
            if (p < 1 || p > part_total || at(ip_cfd_cont_plist, p) == 0) continue;
            double b[6];
            // Solids are kept only if their bounding box meets the domain box. Both comparisons
            // include equality, so an element that just touches the boundary is kept.
            element_bbox(e, t, b);
            bool overlap = true;
            for (int a = 0; a < 3; ++a)
                overlap = overlap && b[a] <= g.upper[a] && b[3 + a] >= g.lower[a];
            if (!overlap) continue;
            store(e, t);
            mark_faces(e, t, interaction_of(p));
        }
    // Shells, type code 100, are taken whatever their position, without the box test used for
    // solids. Their faces are marked 1 whatever the part's interaction type, and since this loop
    // runs second it replaces a mark left by a solid.
    for (std::int32_t e = 1; e <= element_counts.shell; ++e) {
        const std::int32_t p = element_part(e, 100);
        if (p < 1 || p > part_total || at(ip_cfd_cont_plist, p) == 0) continue;
        store(e, 100);
        mark_faces(e, 100, 1);
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (marks[static_cast<std::size_t>(f)] == 0) continue;
        ++faces_out;
        if (pass == 2) {
            at(ip_cfd_face, faces_out) = f;
            at(ip_cfd_sint_face, faces_out) = marks[static_cast<std::size_t>(f)];
        }
    }
}

// The six boundary condition words 11 to 16, each right-aligned in two columns, so 1 and 0 appear
// as " 1 0".
std::string bc_text() {
    std::string s;
    for (int w = 11; w <= 16; ++w) {
        const std::string v = std::to_string(iw(w));
        s += std::string(v.size() < 2 ? 2 - v.size() : 0, ' ') + v;
    }
    return s;
}

// Prints the settings mostly from the record words rather than from the command, so the echo shows
// the values after defaults and rounding. It must therefore run after those words are written in
// pass 2.
void domain_echo(const Command& d, std::int32_t entity_type, std::int32_t deact_fcn,
                 double deact_time) {
    echo_header("[ CFD DOMAIN ]");
    echo_int("COMMAND ID", d.i[1]);
    echo_word("TITLE", d.title);
    const std::int32_t scheme = iw(35);
    echo_word("Advection scheme", scheme == 1   ? "mixed 1st/2nd order"
                                  : scheme == 2 ? "2nd order"
                                                : "experimental");
    // A deactivation function takes precedence over a time; the time is shown only when no
    // function was given.
    const auto deactivation = [&](std::string_view function_label) {
        if (deact_fcn != 0)
            echo_int(function_label, deact_fcn);
        else
            echo_num("Deactivation time", deact_time);
    };
    deactivation("Deactivation function ID");
    echo_word("Entity type", entity_type == 0 ? std::string("0") : entity_type_name(entity_type));
    echo_int("Entity ID", d.i[4] == -100 ? 0 : d.i[4]);
    echo_num("Cell size", d.r[1]);
    echo_word("Air filling", d.i[5] != 0 ? "yes" : "no");
    if (iw(7) < 1)
        echo_word("Geometry update interval", "never");
    else
        echo_int("Geometry update interval", iw(7));
    echo_int("xsmooth", iw(24));
    echo_word("FSI blocking", iw(26) >= 1 ? "yes" : "no");
    const std::int32_t thick = iw(25);
    if (thick < 1)
        echo_word("Thick structure treatment", "no");
    else if (thick == 1)
        echo_word("Thick structure treatment", "yes");
    else if (thick == 2)
        echo_word("Thick structure treatment", "mixed");
    const double lo[3] = {rw(12), rw(13), rw(14)}, hi[3] = {rw(15), rw(16), rw(17)};
    echo_real_list(label("(x0,y0,z0)"), lo, 30, 3);
    echo_real_list(label("(x1,y1,z1)"), hi, 30, 3);
    echo_word("bc", bc_text());
    echo_int("Cells in x-direction", iw(2));
    echo_int("Cells in y-direction", iw(3));
    echo_int("Cells in z-direction", iw(4));
    // The product is formed in 64 bits, because three 32-bit counts can exceed the 32-bit range
    // that echo_int accepts.
    const std::int64_t n = std::int64_t{iw(2)} * iw(3) * iw(4);
    if (n <= 2147483647)
        echo_int("Number of cells", static_cast<std::int32_t>(n));
    else
        echo_word("Number of cells", std::to_string(n));
    echo_int("Number of elements", iw(5));
    echo_int("Number of faces", iw(6));
    deactivation("Deactivation function");
    echo_int("E2C mass balance flag", iw(28));
    echo_blank();
}

// Returns 1 if some sensor has 6 in word 20 and 1 in word 19 of its 20-word record. The integer
// division leaves out an incomplete record at the end.
std::int32_t sensor_moving_flag() {
    const std::int64_t n = room(ip_sensor_idata) / 20;
    for (std::int64_t s = 0; s < n; ++s)
        if (at(ip_sensor_idata, 20 * s + 20) == 6 && at(ip_sensor_idata, 20 * s + 19) == 1)
            return 1;
    return 0;
}

std::int32_t explosive_parts_flag() {
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t t = part_mat_type(p);
        if (t == 68 || t == 71 || t == 72) return 1;
    }
    return 0;
}

} // namespace

// Runs twice with the same input. Pass 1 opens the output, checks the command, marks the coupled
// parts and returns the sizes the caller needs for allocation. Pass 2 repeats the checks, fills in
// the lists and the rest of the record, and then sets the gas state. The checks and grid
// arithmetic are shared so that both passes agree.
void cfd_domain_setup(std::int32_t pass, std::int64_t& cells, std::int32_t& elements,
                      std::int32_t& faces, std::int32_t& fsi_blocking) {
    if (pass == 1) {
        const std::string& path = output_file_path(OutputFile::CfdOut);
        if (!io::unit_open(kCfdUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kCfdUnit);
    }
    cfd_internal_energy = cfd_kinetic_energy = cfd_undetonated_energy = 0.0;
    cfd_boundary_energy = cfd_heat_transfer_energy = 0.0;

    const Command d = domain_command();
    // A model without parts has nothing to couple, so the entity type on the command is ignored.
    // An update interval of 1 is raised to 2 just below, while 0 and larger values are kept.
    const std::int32_t entity_type = part_total == 0 ? 0 : d.i[3];
    const std::int32_t scheme = d.i[2] == 0 ? 1 : d.i[2];
    const std::int32_t interval = d.i[6] == 1 ? 2 : d.i[6];
    if (entity_type != 0 && entity_type != 6 && entity_type != 7 && entity_type != 100)
        msg_error(kDomainKeyword, 1, d.line(2), 1, kMsgEntityType, 1);
    const double h = d.r[1];
    // Written as a negated comparison so that a NaN cell size is rejected along with zero and
    // negative ones.
    if (!(h > 0.0)) msg_error(kDomainKeyword, 1, d.line(2), 3, kMsgCellSize, 1);
    if (d.i[6] == 0 && pdomain_count > 0)
        msg_error(kDomainKeyword, 1, d.line(2), 5, kMsgGeometryUpdate, 1);

    // The two corners may be given in any order. They are rounded to single precision before the
    // cells are counted, so the counts belong to the same box that is stored in the record.
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const double p = d.r[2 + a], q = d.r[5 + a];
        lo[a] = static_cast<float>(std::min(p, q));
        hi[a] = static_cast<float>(std::max(p, q));
    }
    for (int w = 0; w < 6; ++w)
        iw(11 + w) = d.i[10 + w];
    // A time of 0 means the domain is never deactivated and is replaced by 1.0e20. When a function
    // is given, the time is also set to 1.0e20 so that it cannot take effect before the curve
    // does.
    double deact_time = d.r[9] == 0.0 ? 1.0e20 : d.r[9];
    const std::int32_t deact_fcn = d.fcn[9];
    std::int32_t deact_curve = 0;
    if (deact_fcn != 0) {
        deact_curve = curve_index(deact_fcn, 0);
        if (deact_curve == 0)
            msg_error_entity(kDomainKeyword, 1, d.line(5), 1, kMsgFunction, 1, deact_fcn, 0, 0);
        deact_time = 1.0e20;
    }
    iw(9) = deact_curve;
    for (int w = 41; w <= 49; ++w)
        iw(w) = 1;

    WindTunnel wind;
    if (cmd::count(kWindKeyword) == 1) wind = cfd_wind_tunnel_read(pass);

    std::int32_t n[3];
    for (int a = 0; a < 3; ++a)
        n[a] = cfd_cells_along(static_cast<double>(hi[a]) - lo[a], h);
    cells = std::int64_t{n[0]} * n[1] * n[2];
    if (entity_type != 0 && cmd::count(kInteractionKeyword) > 0)
        msg_error(kDomainKeyword, 1, d.line(2), 1, kMsgInteraction, 1);
    // The limit is tested on a product of doubles, which cannot wrap around for very fine grids as
    // an integer product could.
    if (static_cast<double>(n[0]) * n[1] * n[2] > static_cast<double>(kMaxCells))
        msg_error(kDomainKeyword, 1, d.line(2), 3, kMsgTooMany, 1);
    // The inflow face and the outflow face of a wind tunnel need two cells between them.
    if (cmd::count(kWindKeyword) == 1 && n[0] < 2)
        msg_error(kWindKeyword, 1, wind.c.line(1), 1, kMsgValue, 1);

    // Ambient state, the wind tunnel's when it derives one.
    const bool wind_ambient = wind.pressure != 0.0;
    rw(1) = static_cast<float>(si(kDefaultDensity, kQuantityDensity));
    rw(9) =
        static_cast<float>(wind_ambient ? wind.pressure : si(kAmbientPressure, kQuantityStress));
    rw(10) = static_cast<float>(wind_ambient ? wind.density : si(kAirDensity, kQuantityDensity));
    rw(11) =
        static_cast<float>(wind_ambient ? wind.sound_speed : si(kSoundSpeed, kQuantityVelocity));

    // The box, grid and thick-structure mode are needed by the coupling of pass 1.
    for (int a = 0; a < 3; ++a) {
        iw(2 + a) = n[a];
        rw(12 + a) = lo[a];
        rw(15 + a) = hi[a];
    }
    iw(25) = d.i[9];
    if (pass == 1) coupled_parts(d, entity_type);
    coupled_elements(pass, elements, faces);
    fsi_blocking = d.i[8];
    // The lists and cell arrays are sized only after pass 1, so everything below, which writes to
    // them, belongs to pass 2.
    if (pass == 1) return;

    iw(5) = elements;
    iw(6) = faces;
    iw(1) = d.i[1];
    iw(7) = interval;
    iw(8) = d.i[6] > 0 ? 1 : 0;
    // Limiting to 1 turns a count into a switch: an interval of 2 gives 1 and 0 stays 0. Word 27
    // is derived from the blocking setting in the same way, while words 7 and 26 keep the full
    // values.
    iw(23) = std::min(interval, 1);
    iw(24) = d.i[7];
    iw(26) = d.i[8];
    iw(27) = std::min(d.i[8], 1);
    iw(28) = d.i[16];
    iw(35) = scheme;
    rw(18) = static_cast<float>(d.r[8]);
    rw(19) = static_cast<float>(run_settings.velocity_cap_cfd);
    rw(20) = static_cast<float>(deact_time);
    rw(53) = static_cast<float>(d.r[10]);
    domain_echo(d, entity_type, deact_fcn, deact_time);

    // The order matters from here on. The air is laid down first and the subdomains go over it,
    // then the mapped states. The blocking needs the element list from coupled_elements, and the
    // first time step comes after the steps that set up the gas.
    const CfdGrid g = cfd_grid();
    cfd_fill_air(d.i[5], g);
    cfd_fill_subdomains(g);
    // An earlier run's gas goes over the fill; the one-dimensional blasts over both.
    cfd_state_map();
    cfd_blast_1d_map();
    cfd_blocking_update();
    if (pdomain_count > 0) cfd_block_particles();
    cfd_chemical_energy(g);
    cfd_impermeability(g);
    cfd_lighting_times(g);
    cfd_afterburn_energy(g);
    cfd_first_time_step(g);
    rw(22) = static_cast<float>(time_data.words[4]);
    rw(23) = static_cast<float>(time_data.words[5]);
    rw(25) = static_cast<float>(air_cv());
    iw(81) = sensor_moving_flag();
    iw(33) = explosive_parts_flag();
    cfd_wind_tunnel_words(wind);
    if (cmd::count(kWindKeyword) == 1) cfd_wind_tunnel_cells(wind, g);
    if (cmd::count(kVuvedadKeyword) == 1) cfd_blocked_cell_export(g);
}

// Allocates in two stages around the two set-up passes: first the records and part tables pass 1
// writes to, then the arrays whose size depends on the cells, elements and faces it reports.
void cfd_domain_build() {
    cfd_domain_present = 1;
    const std::int32_t interactions = cmd::count(kInteractionKeyword);
    const std::int32_t points = cmd::count(kDetonationKeyword);
    // Enlarges only. An array that already has enough room is left alone, contents included, so
    // nothing here may rely on it being cleared.
    const auto grow = [](auto a, std::int64_t size) {
        if (room(a) < size) db_resize(a, 0, size - room(a));
    };
    grow(ip_cfd_idata, kRecordWords);
    grow(ip_cfd_rdata, kRecordWords);
    grow(ip_cfd_cont_plist, std::int64_t{part_total} + 1);
    grow(ip_cfd_sint_pdata, 2 * std::int64_t{part_total} + 1);
    grow(ip_cfd_sint_idata, kRecordWords * (std::int64_t{interactions} + 1));
    grow(ip_cfd_sint_rdata, kRecordWords * (std::int64_t{interactions} + 1));
    if (points > 0) {
        grow(ip_cfd_idet, kRecordWords * std::int64_t{points});
        grow(ip_cfd_rdet, kRecordWords * std::int64_t{points});
    }
    std::int64_t n = 0;
    std::int32_t elements = 0, faces = 0, fsi = 0;
    cfd_domain_setup(1, n, elements, faces, fsi);

    for (auto a : {ip_cfd_densg,  ip_cfd_enrg,     ip_cfd_pres,  ip_cfd_ohm,       ip_cfd_eta,
                   ip_cfd_eoff,   ip_cfd_edet,     ip_cfd_vdet,  ip_cfd_tdet,      ip_cfd_temp,
                   ip_cfd_etot,   ip_cfd_ebuf,     ip_cfd_otot,  ip_cfd_dbuf,      ip_cfd_rate,
                   ip_cfd_ekin,   ip_cfd_db,       ip_cfd_mtype, ip_cfd_sint_dmin, ip_cfd_porosity,
                   ip_cfd_imperm, ip_cfd_fracblock})
        grow(a, n);
    // 13 components per cell, stored one block of n values after another as cfd_jwl_pressure reads
    // them.
    grow(ip_cfd_prop, 13 * n);
    grow(ip_cfd_velo, 4 * n);
    for (auto a : {ip_cfd_mass, ip_cfd_mom, ip_cfd_diff, ip_cfd_sint_parloc})
        grow(a, 3 * n);
    grow(ip_cfd_sf, 6 * n);
    grow(ip_cfd_block, n);
    grow(ip_cfd_mapped, n);
    grow(ip_cfd_sint_eid, 2 * n);
    if (cmd::count(kWindKeyword) == 1) {
        grow(ip_cfd_wind_geo, n);
        grow(ip_cfd_wind_node, node_total);
    }
    if (pdomain_count > 0) grow(ip_cfd_sph_ptr, n + 1);
    if (fsi >= 1) {
        grow(ip_cfd_ptr, n + 1);
        grow(ip_cfd_buk, 10 * n);
    }
    grow(ip_cfd_solid, 2 * std::int64_t{elements});
    grow(ip_cfd_face, faces);
    grow(ip_cfd_sint_face, faces);
    grow(ip_cfd_fblock, faces);
    // One array serves element types 1 to 9, so it is sized by the most numerous of them. Starting
    // from 9 keeps it from being empty in a model without solids.
    std::int32_t largest = 9;
    for (std::int32_t t = 1; t <= 9; ++t)
        largest = std::max(largest, element_count(t));
    grow(ip_cfd_sint_ecell, 9 * std::int64_t{largest});
    grow(ip_cfd_psmooth, 2 * std::int64_t{face_total});
    grow(ip_node_cfd_force, 3 * std::int64_t{node_total});
    // The second pass needs the arrays above in place. It works out the same sizes again, and the
    // two flags are raised only after it and the advance set-up have finished.
    cfd_domain_setup(2, n, elements, faces, fsi);
    cfd_advance_setup();
    cfd_set_up_flag = 1;
    cfd_domain_flag = 1;
}

} // namespace tervane
