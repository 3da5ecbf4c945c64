/*
 * Turns the deck's smaller CFD commands into fixed-size records in the named arrays and prints
 * each command to the echo as it goes. cfd_commands_setup drives the rest: it grows an array first
 * and then calls the reader that fills it, because the readers index without checking room. Lists
 * whose length depends on the input are built in two passes over the same commands, one that
 * counts and one that stores, with the array grown in between. Both passes must therefore select
 * exactly the same items in the same order. Array words count from 1, while record bases count
 * from 0.
 */
#include "cfd/cfd_commands.hpp"
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/cfd_sensors.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

using namespace cfd;

namespace {

constexpr std::int32_t kMsgGeometry = 5, kMsgCurve = 10, kMsgTable = 216, kMsgSubdomain = 271;
// Stride of the state/source records, the reactive group records and the reactive particle states;
// the setup sizes these arrays with it too. Word w of record k stands at 20 * (k - 1) + w, so word
// 5 of record 3 is element 45.
constexpr std::int32_t kSourceWords = 20;
constexpr int kReactiveUnit = 161;
constexpr std::string_view kRule =
    "#----------------------------------------------------------------------------------|--------|";
constexpr std::string_view kHeader =
    "#                                      title                                       |   id   |";

// Pads on the left to width w: right(42, 5) gives three spaces and 42. A number wider than w comes
// out whole; the size test keeps the unsigned subtraction from wrapping round.
std::string right(std::int32_t v, std::size_t w) {
    const std::string s = std::to_string(v);
    return std::string(s.size() < w ? w - s.size() : 0, ' ') + s;
}

// ID of the particle sub-domain whose index range holds particle q; 0 when none.
std::int32_t subdomain_of(std::int64_t q) {
    // Records are 100 words long, with the first and last particle (both inclusive) in words 5 and
    // 6 and the ID in word 7. The scan is linear and the first matching range wins.
    const std::int64_t n = room(ip_pdomain_isub) / 100;
    for (std::int64_t s = 0; s < n; ++s)
        if (q >= at(ip_pdomain_isub, 100 * s + 5) && q <= at(ip_pdomain_isub, 100 * s + 6))
            return at(ip_pdomain_isub, 100 * s + 7);
    return 0;
}

} // namespace

// Only prints: no array or control word is changed here.
void cfd_structure_interaction_echo() {
    const std::int32_t n = cmd::count(kInteractionKeyword);
    if (n == 0) return;
    echo_header("[ CFD STRUCTURE INTERACTION ]");
    for (std::int32_t l = 1; l <= n; ++l) {
        const Command c = command_read(kInteractionKeyword, l, kInteractionInts, kInteractionReals);
        echo_int("COMMAND ID", c.i[1]);
        echo_word("TITLE", c.title);
        echo_word("Write face date file", c.i[2] == 1 ? "yes" : "no");
        echo_word("Entity type", entity_type_name(c.i[3]));
        // The value -100 is printed as 0; other IDs are printed as read.
        echo_int("Entity ID", c.i[4] == -100 ? 0 : c.i[4]);
        // Types 0 and 1 are both echoed as blocked. A value outside 0 to 3 prints no type line at
        // all.
        const std::int32_t t = c.i[5];
        if (t == 0 || t == 1)
            echo_word("Interaction type", "blocked");
        else if (t == 2)
            echo_word("Interaction type", "porous");
        else if (t == 3)
            echo_word("Interaction type", "blocked (alternative)");
        echo_num("offset", c.r[1]);
        echo_num("C1", c.r[2]);
        echo_num("C2", c.r[3]);
        echo_num("Impermeability cap", c.r[6]);
        echo_int("Heat transfer function", c.i[6]);
        echo_blank();
    }
}

// The particles of the domain (four kinds), or the model's count where there is no domain.
static std::int64_t interaction_particles() {
    // A count word beyond the array's room reads as 0, so a model without particle domain records
    // falls through to particle_count below.
    const auto group = [](std::int64_t w) {
        return room(ip_pdomain_idata) >= w ? std::int64_t{at(ip_pdomain_idata, w)} : 0;
    };
    const std::int64_t domain = group(1) + group(2) + group(3) + group(4);
    return domain > 0 ? domain : particle_count;
}

void cfd_particle_interaction_echo() {
    const std::int64_t n = interaction_particles();
    const auto group = [](std::int64_t w) {
        return room(ip_pdomain_idata) >= w ? std::int64_t{at(ip_pdomain_idata, w)} : 0;
    };
    // Particles are numbered kind after kind, so the fourth kind starts after the first three
    // counts. With counts 100, 0, 50 and 25, particles 151 to 175 get type 1. This default is set
    // even without any command, and before the commands so that they can override it.
    const std::int64_t first = group(1) + group(2) + group(3);
    for (std::int64_t q = first + 1; q <= std::min(first + group(4), n); ++q)
        at(ip_cfd_pint_type, q) = 1;
    const std::int32_t commands = cmd::count(kParticleInteractionKeyword);
    if (commands == 0) return;
    echo_header("[ CFD PARTICLE INTERACTION ]");
    for (std::int32_t k = 1; k <= commands; ++k) {
        const Command c = command_read(kParticleInteractionKeyword, k, 3, 3);
        std::int32_t counted = 0;
        // Every command scans all particles, so when two commands name the same sub-domain the
        // later one decides the type.
        for (std::int64_t q = 1; q <= n; ++q)
            if (subdomain_of(q) == c.i[2]) {
                at(ip_cfd_pint_type, q) = c.i[3];
                ++counted;
            }
        if (counted == 0) msg_error(kParticleInteractionKeyword, k, c.line(2), 1, kMsgSubdomain, 1);
        echo_int("COMMAND ID", c.i[1]);
        echo_word("TITLE", c.title);
        echo_int("Sub-ID", c.i[2]);
        echo_int("Number of particles", counted);
        echo_word("Interaction type", c.i[3] == 1 ? "blocking" : c.i[3] == 2 ? "porous" : "none");
        echo_blank();
    }
}

// total runs on across all commands and is reset on entry, so pass 2 numbers the cells just as
// pass 1 did. Pass 2 writes the records again with the same values and adds the cell list; the
// echo belongs to pass 1 alone.
void cfd_state_source_echo(std::int32_t pass, std::int32_t& total) {
    const std::int32_t n = cmd::count(kStateSourceKeyword);
    iw(80) = n;
    total = 0;
    const CfdGrid g = cfd_grid();
    std::int32_t record = 0;
    // Going through the commands once per variant puts all states before all sources in the
    // records, whatever their order in the deck. Hence the separate record counter: k is the deck
    // position, not the record number.
    for (std::int32_t variant = 1; variant <= 2; ++variant) {
        bool titled = false;
        for (std::int32_t k = 1; k <= n; ++k) {
            const Command c = command_read(kStateSourceKeyword, k, 5, 6);
            if (c.i[2] != variant) continue;
            const std::int32_t context = 9200 + variant;
            if (pass == 1 && !titled)
                echo_header(variant == 1 ? "[ CFD STATE ]" : "[ CFD SOURCE ]");
            titled = true;
            std::int32_t geo = c.i[5], kind = 0;
            GeometryShape shape{};
            if (geo != 0) {
                geometry_fetch(geo, kind, shape, 0);
                if (geo < 0) msg_error(context, k, c.line(3), 1, kMsgGeometry, 1);
            }
            std::int32_t curves[2];
            for (int j = 0; j < 2; ++j) {
                // Both curves are required here: an ID of 0 and an ID that gives index 0 raise the
                // same error.
                curves[j] = c.i[3 + j] == 0 ? 0 : curve_index(c.i[3 + j], 0);
                if (curves[j] == 0)
                    msg_error_entity(context, k, c.line(2), 7 + j, kMsgCurve, 1, c.i[3 + j], 0, 0);
            }
            const std::int64_t b = std::int64_t{kSourceWords} * record++;
            at(ip_cfd_source_idata, b + 1) = c.i[1];
            at(ip_cfd_source_idata, b + 2) = variant;
            at(ip_cfd_source_idata, b + 3) = curves[0];
            at(ip_cfd_source_idata, b + 4) = curves[1];
            // First list position of this record; word 6 receives the last one after the grid
            // scan. If the first record selects 12 cells it holds 1 and 12. A second that selects
            // none holds 13 and 12, and last - first + 1 still gives 0.
            at(ip_cfd_source_idata, b + 5) = total + 1;
            // The exponent is stored less one, so a gamma of 1.4 is kept as 0.4, while the echo
            // prints the value as read.
            const double reals[7] = {c.r[1], c.r[2],       c.r[3],    c.r[4],
                                     c.r[5], c.r[6] - 1.0, time_start};
            for (int j = 0; j < 7; ++j)
                at(ip_cfd_source_rdata, b + 1 + j) = reals[j];
            for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
                for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
                    for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                        // A cell is selected by its centre alone, so a shape that lies between
                        // cell centres selects nothing. Without a geometry the test is a sphere
                        // about the command's centre, its surface included.
                        const double p[3] = {g.centre(0, ix), g.centre(1, iy), g.centre(2, iz)};
                        bool in = false;
                        if (geo != 0) {
                            std::int32_t inside = 0;
                            geometry_contains(p, shape, kind, inside, 0.0);
                            in = inside == 1;
                        } else {
                            const double dx = p[0] - c.r[1], dy = p[1] - c.r[2], dz = p[2] - c.r[3];
                            in = std::sqrt(dx * dx + dy * dy + dz * dz) <= c.r[4];
                        }
                        if (!in) continue;
                        ++total;
                        if (pass == 2)
                            at(ip_cfd_source_list, total) =
                                static_cast<std::int32_t>(g.cell(ix, iy, iz));
                    }
            at(ip_cfd_source_idata, b + 6) = total;
            if (pass != 1) continue;
            echo_int("COMMAND ID", c.i[1]);
            echo_word("TITLE", c.title);
            const char* names[6] = {"xc", "yc", "zc", "R", "Cv", "gamma"};
            for (int j = 0; j < 6; ++j)
                echo_num(names[j], c.r[1 + j]);
            echo_int(variant == 1 ? "Density curve ID" : "Mass flow rate curve ID", c.i[3]);
            echo_int(variant == 1 ? "Specific energy curve ID" : "Energy rate curve ID", c.i[4]);
            echo_int("Geometry ID", c.i[5]);
            echo_int("Number of cells", total - at(ip_cfd_source_idata, b + 5) + 1);
            echo_blank();
        }
    }
}

void cfd_undex_echo() {
    // Reads the first command only; the setup calls this when at least one exists.
    const Command c = command_read(kUndexKeyword, 1, 2, 1);
    // Only the value 1 switches the control on, as the echo says; any other value is "no".
    const bool on = c.i[2] == 1;
    // Word 40 is written both ways, but only with a CFD domain. Word 28 is only ever raised here:
    // a "no" leaves it as it was.
    if (cfd_domain_present == 1) iw(40) = on ? 1 : 0;
    if (on && room(ip_cfd_idata) >= 28) iw(28) = 1;
    echo_header("[ CFD UNDEX CONTROL ]");
    echo_word("TITLE", c.title);
    echo_int("Command ID", c.i[1]);
    echo_word("Bubble mass control", c.i[2] == 1 ? "yes" : "no");
    echo_blank();
}

// Pass 1 fills the group records, writes the title table and leaves the particle total in
// reactive_particle_count. Pass 2 needs the state array sized from that total.
void cfd_rp_read(std::int32_t pass) {
    const std::int32_t n = cmd::count(kReactiveKeyword);
    if (pass == 1 && echo_enabled == 1) {
        const std::string& path = output_file_path(OutputFile::CfdReactiveParticleOut);
        if (!io::unit_open(kReactiveUnit, path, io::OpenMode::Replace)) {
            std::cout << "\n Error: cannot open the result file " << path << '\n';
            program_exit_(1);
        }
        write_unit_system_line(kReactiveUnit);
        io::unit_write(kReactiveUnit, kRule);
        io::unit_write(kReactiveUnit, kHeader);
        io::unit_write(kReactiveUnit, kRule);
    }
    // With the echo off the unit is not opened by this pass, so the table lines depend on the
    // unit's state and not on the pass alone.
    const bool table_out = pass == 1 && io::unit_is_open(kReactiveUnit);
    // Restarted in both passes, because during the loop it serves as the base of the current
    // group. Groups of 100 and 50 table rows get particles 1 to 100 and 101 to 150.
    reactive_particle_count = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const Command c = command_read(kReactiveKeyword, k, 4, 7);
        // Unlike for states and sources, both curves are optional, and 0 is stored for none.
        const std::int32_t curve1 = c.i[3] == 0 ? 0 : curve_index(c.i[3], 0);
        const std::int32_t curve2 = c.i[4] == 0 ? 0 : curve_index(c.i[4], 0);
        const std::int32_t t = table_u2i(c.i[2]);
        // A group without its table has no particles to place.
        if (t == 0) msg_error_entity(kReactiveKeyword, k, c.line(2), 1, kMsgTable, 1, c.i[2], 0, 0);
        const std::int64_t tb = std::int64_t{kTableRecordWords} * (t - 1);
        const std::int32_t columns = at(ip_table_idata, tb + 2), rows = at(ip_table_idata, tb + 3);
        const std::int32_t offset = at(ip_table_idata, tb + 4);
        if (table_out)
            io::unit_write(kReactiveUnit, "#%" + text::field(title_label(c.title, c.i[1], 80), 80) +
                                              right(c.i[1], 10));
        const std::int64_t b = std::int64_t{kSourceWords} * (k - 1);
        at(ip_cfd_rp_idata, b + 1) = c.i[1];
        at(ip_cfd_rp_idata, b + 2) = reactive_particle_count + 1;
        at(ip_cfd_rp_idata, b + 3) = reactive_particle_count + rows;
        at(ip_cfd_rp_idata, b + 4) = curve1;
        at(ip_cfd_rp_idata, b + 5) = curve2;
        const double g[6] = {c.r[1], c.r[2], c.r[3], c.r[4], c.r[5] - 1.0, c.r[6]};
        for (int j = 0; j < 6; ++j)
            at(ip_cfd_rp_rdata, b + 1 + j) = static_cast<float>(g[j]);
        if (pass == 2)
            for (std::int32_t r = 1; r <= rows; ++r) {
                const std::int64_t s =
                    std::int64_t{kSourceWords} * (reactive_particle_count + r - 1);
                // Table values lie row by row from offset. With offset 15 and 7 columns, row 3
                // starts at 15 + 2 * 7 = 29.
                const std::int64_t row = offset + std::int64_t{r - 1} * columns;
                for (int j = 0; j < 3; ++j)
                    at(ip_cfd_rp_state, s + 1 + j) = static_cast<float>(at(ip_table_val, row + j));
                // Columns 4 to 6 are taken only from tables of at least 7 columns; with fewer,
                // even with 6, these words are zero.
                for (int j = 0; j < 3; ++j)
                    at(ip_cfd_rp_state, s + 4 + j) =
                        columns >= 7 ? static_cast<float>(at(ip_table_val, row + 3 + j)) : 0.0f;
                at(ip_cfd_rp_state, s + 7) = static_cast<float>(c.r[2]);
                at(ip_cfd_rp_state, s + 8) = 0.0f;
                // Starts at 1 for a group without a second curve, and at 0 when there is one.
                at(ip_cfd_rp_state, s + 9) = curve2 == 0 ? 1.0f : 0.0f;
            }
        reactive_particle_count += rows;
    }
    if (table_out) io::unit_write(kReactiveUnit, "#");
}

void cfd_commands_setup() {
    // Adds only the missing length and never shrinks, so an array that is already large enough is
    // left alone.
    const auto grow = [](auto a, std::int64_t size) {
        if (room(a) < size) db_resize(a, 0, size - room(a));
    };
    if (const std::int64_t n = interaction_particles(); n > 0) {
        grow(ip_cfd_pint_type, n);
        cfd_particle_interaction_echo();
    }
    cfd_structure_interaction_echo();
    const std::int32_t sources = cmd::count(kStateSourceKeyword);
    // Without a CFD domain there is no grid to select cells from, so these commands are then
    // neither stored nor echoed.
    if (sources > 0 && cfd_domain_present == 1) {
        grow(ip_cfd_source_idata, std::int64_t{kSourceWords} * sources);
        grow(ip_cfd_source_rdata, std::int64_t{kSourceWords} * sources);
        std::int32_t total = 0;
        cfd_state_source_echo(1, total);
        // The extra element keeps the requested size above zero when no cell was selected.
        grow(ip_cfd_source_list, std::int64_t{total} + 1);
        cfd_state_source_echo(2, total);
    }
    const std::int32_t groups = cmd::count(kReactiveKeyword);
    if (groups > 0) {
        grow(ip_cfd_rp_idata, std::int64_t{kSourceWords} * groups);
        grow(ip_cfd_rp_rdata, std::int64_t{kSourceWords} * groups);
        cfd_rp_read(1);
        // These sizes come from the count that pass 1 has just left, so they cannot be moved ahead
        // of it.
        grow(ip_cfd_rp_id, reactive_particle_count);
        grow(ip_cfd_rp_state, std::int64_t{kSourceWords} * reactive_particle_count);
        cfd_rp_read(2);
    }
    if (cmd::count(kUndexKeyword) > 0) cfd_undex_echo();
    // The sensors were read before the reactive particles; now both are known.
    cfd_sensor_check();
}

} // namespace tervane
