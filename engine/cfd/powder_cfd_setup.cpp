/*
 * Sets up the powder-burn grains for the coupled gas computation in two passes driven by
 * ib_control_echo. The first pass rejects grain elements of unsupported shape and opens the result
 * file. The second writes the inert marks, then builds the grains, and the build calls back to
 * echo the input and hand out the burn-area curves. Ignition spheres and IB control values come
 * last. The blocks ip_pburn_idata and ip_pburn_rdata carry the settings to the step code, which
 * reads them by word number.
 */
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/unit_labels.hpp"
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
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"

#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace tervane {

using namespace powder;

namespace {

constexpr std::int32_t kShapeKeyword = 107, kIbControlKeyword = 228, kInhibitionKeyword = 230;
// Words per command instance. Word w of instance c sits at stride * (c - 1) + w, so the part id of
// the third shape command is word 9 * 2 + 2 = 20.
constexpr std::int32_t kShapeInts = 9, kIbInts = 3, kIbReals = 4, kInhibitionInts = 2;
constexpr std::int32_t kMsgInvalidPart = 1, kMsgInvalidCurve = 10, kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgNoElements = 301, kMsgElementType = 325;
constexpr std::int32_t kLinearHexahedron = 2, kLinearPentahedron = 7;
constexpr std::int32_t kEntityGeometry = 9;
constexpr double kDefaultEnergyCorrection = 0.1;

// Word 2 is 1 when an IB control command was read, word 3 holds a coordinate system index, words 4
// and 5 a face range and word 6 the fast-deposit flag.
std::int32_t& int_block(std::int32_t w) {
    return at(ip_pburn_idata, w);
}
// Word 2 holds the energy of the grains, words 3 to 6 the zone width, energy correction, erosion
// fraction and activation time. The step code uses the same numbers, so both must change together.
double& real_block(std::int32_t w) {
    return at(ip_pburn_rdata, w);
}

void element_types_check() {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        if (t == kLinearHexahedron || t == kLinearPentahedron) continue;
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (element_mat_type(e, t) == kPowderGrainMaterial) {
                // The card with the material id follows the title line when there is one.
                const std::int32_t c = part_command_instance(element_part(e, t));
                std::int32_t titled = 0;
                title_normalize(
                    cmd::text(cmd::kPart, std::int64_t{cfd::kTitle} * (c - 1) + 1, cfd::kTitle),
                    cfd::kTitle, titled);
                msg_error(cmd::kPart, c, titled + 1, 2, kMsgElementType, 1);
            }
    }
}

void result_file_create() {
    // With echo off no file is opened; the row writer of the step code then finds its unit closed
    // and writes nothing.
    if (echo_enabled != 1) return;
    const int unit = output_file_unit(OutputFile::PowderBurnOut);
    const std::string& path = output_file_path(OutputFile::PowderBurnOut);
    if (!io::unit_open(unit, path, io::OpenMode::Replace)) {
        std::cerr << " Error: cannot open the result file " << path << '\n';
        program_exit_(1);
    }
    write_unit_system_line(unit);
}

// Faces that never burn: those of the inhibition geometries and those touching an element of
// another material.
void inert_faces_mark() {
    const std::int32_t total = face_total;
    std::span<std::int32_t> inert(ptr(ip_pburn_inert) + 1, static_cast<std::size_t>(total));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(total), 0);
    for (std::int32_t c = 1; c <= cmd::count(kInhibitionKeyword); ++c) {
        std::int32_t id = cmd::int_word(kInhibitionKeyword, kInhibitionInts * (c - 1) + 2);
        std::fill(marks.begin(), marks.end(), 0);
        entity_face_flags(marks, kEntityGeometry, id, kInhibitionKeyword);
        for (std::int32_t f = 0; f < total; ++f)
            if (marks[static_cast<std::size_t>(f)] != 0) inert[static_cast<std::size_t>(f)] = 1;
    }
    // Indexed by node number, so entry 0 stays unused. A node becomes foreign as soon as one of
    // its elements is of another material, and the inner loop stops there.
    std::vector<std::uint8_t> foreign(static_cast<std::size_t>(node_total) + 1, 0);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        std::int64_t j0 = 0, j1 = 0;
        node_incidence_range(n, j0, j1);
        for (std::int64_t j = j0; j < j1 && foreign[static_cast<std::size_t>(n)] == 0; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            if (element_mat_type(e, t) != kPowderGrainMaterial)
                foreign[static_cast<std::size_t>(n)] = 1;
        }
    }
    std::int32_t nodes[16];
    for (std::int32_t f = 1; f <= total; ++f) {
        face_nodes(f, nodes);
        // Only the first four entries are tested, and an entry of zero or less is no node. One
        // foreign corner is enough, so a face that merely touches the other material qualifies
        // too.
        for (std::int32_t c = 0; c < 4; ++c)
            if (nodes[c] > 0 && foreign[static_cast<std::size_t>(nodes[c])] != 0)
                inert[static_cast<std::size_t>(f - 1)] = 1;
    }
}

// The "[ POWDER BURN CFD ]" block; gives the grains of each powder part its burn-area curve.
void echo_and_curves() {
    // Called back from powder_grains_build_coupled in the second pass only, because it looks up
    // the part number in each grain record and writes the curve words into the same record.
    cfd::echo_header("[ POWDER BURN CFD ]");
    const std::int32_t grains = grain_count();
    const std::int32_t commands = cmd::count(kShapeKeyword);
    std::vector<std::int32_t> command_part(static_cast<std::size_t>(commands) + 1, 0);
    std::vector<std::int32_t> line(static_cast<std::size_t>(commands) + 1, 2);
    for (std::int32_t c = 1; c <= commands; ++c) {
        std::int32_t flag = 0;
        title_normalize(
            cmd::text(kShapeKeyword, std::int64_t{cfd::kTitle} * (c - 1) + 1, cfd::kTitle),
            cfd::kTitle, flag);
        line[static_cast<std::size_t>(c)] = flag != 0 ? 3 : 2;
        const std::int32_t id = cmd::int_word(kShapeKeyword, kShapeInts * std::int64_t{c - 1} + 2);
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0)
            msg_error_entity(kShapeKeyword, c, line[static_cast<std::size_t>(c)], 1,
                             kMsgInvalidPart, 1, id, 0, 3);
        command_part[static_cast<std::size_t>(c)] = p;
    }
    for (std::int32_t p = 1; p <= part_total; ++p) {
        if (part_mat_type(p) != kPowderGrainMaterial) continue;
        std::int32_t chosen = 0;
        // The first command that names a part wins. If commands 2 and 5 both name it, chosen stops
        // at 2 and command 5 has no effect on the grains.
        for (std::int32_t c = 1; c <= commands && chosen == 0; ++c)
            if (command_part[static_cast<std::size_t>(c)] == p) chosen = c;
        // These zeros stay for a part that no command names, and its grains receive them. Curve 0
        // tells the step code to use the geometric face area instead of a curve.
        std::int32_t curve = 0, curve_id = 0;
        double x_last = 0.0, volume = 0.0;
        if (chosen != 0) {
            curve_id = cmd::int_word(kShapeKeyword, kShapeInts * std::int64_t{chosen - 1} + 3);
            curve = curve_index(curve_id, 0);
            if (curve == 0)
                msg_error_entity(kShapeKeyword, chosen, line[static_cast<std::size_t>(chosen)], 2,
                                 kMsgInvalidCurve, 1, curve_id, 0, 0);
            // A local burn never advances the burnt distance, so the curve would keep the
            // grain's mass whole while its surface moves: no gas would ever leave it.
            const std::int32_t m = part_mat(p);
            if (std::lround(mat_word(m, kMatLocalBurn)) != 0) {
                std::cerr << " Error: *MAT_POWDER_BURN " << mat_i2u(m)
                          << ": a local burn cannot follow the burn-area curve of "
                             "*POWDER_BURN_SHAPE_FUNCTION "
                          << cmd::int_word(kShapeKeyword, kShapeInts * std::int64_t{chosen - 1} + 1)
                          << " (part " << part_i2u(p) << ")\n";
                program_exit_(1);
            }
            double y_last = 0.0;
            // The last abscissa is the distance at which the grain is burnt out, and the area
            // integrated up to it is the grain's volume. A constant area of 2 up to distance 3
            // gives a volume of 6.
            curve_last_pair(curve, x_last, y_last);
            volume = curve_integral(curve, 0.0, x_last);
        }
        std::int32_t in_part = 0;
        for (std::int32_t g = 1; g <= grains; ++g) {
            if (igrain(g, kGrainPart) != p) continue;
            ++in_part;
            igrain(g, kGrainCurve) = curve;
            rgrain(g, kGrainBurnOut) = x_last;
            rgrain(g, kGrainCurveVolume) = volume;
        }
        cfd::echo_int("Part ID", part_i2u(p));
        cfd::echo_int("Number of grains", in_part);
        if (curve != 0) {
            cfd::echo_num("Grain volume", volume);
            cfd::echo_int("Grain burn area curve ID", curve_id);
        } else {
            cfd::echo_word("Grain volume", "unknown");
            cfd::echo_word("Grain burn area", "true");
        }
        echo_blank();
    }
}

// The spheres of the coupled mode: those of the shape-function mode, and the faces of the
// first grain node inside a sphere take its surface temperature.
void powder_ignite_apply_cfd() {
    powder_ignite_apply();
    const std::int32_t commands = keyword_count(kPowderIgniteKeyword);
    const std::int32_t total = node_total;
    std::vector<std::int32_t> faces(kNodeFaceListBound);
    for (std::int32_t c = 1; c <= commands; ++c) {
        double r[9] = {};
        for (std::int32_t j = 1; j <= 8; ++j)
            r[j] = keyword_real(kPowderIgniteKeyword, 8 * std::int64_t{c - 1} + j);
        if (r[1] == -1.0e20) break;
        for (std::int32_t n = 1; n <= total; ++n) {
            if (at(ip_pburn_n2g, n) == 0) continue;
            const double dx = at(ip_node_coord, 3 * std::int64_t{n} - 2) - r[1];
            const double dy = at(ip_node_coord, 3 * std::int64_t{n} - 1) - r[2];
            const double dz = at(ip_node_coord, 3 * std::int64_t{n}) - r[3];
            // The sphere's own surface is excluded: with radius 0.5 a node at distance 0.5 is
            // passed over, and a radius of zero catches no node.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) >= r[5]) continue;
            std::int32_t count = 0;
            node_faces_bounded(n, faces.data(), kNodeFaceListBound, count);
            for (std::int32_t j = 0; j < count; ++j)
                at(ip_pburn_tface, faces[static_cast<std::size_t>(j)]) = r[6];
            // Only the lowest-numbered grain node inside the sphere passes the temperature to its
            // faces. Where two spheres reach the same face, the later command overwrites the
            // earlier one.
            break;
        }
    }
}

void ib_control_setup() {
    // Defaults, kept whenever there is not exactly one IB control command. They are still stored
    // at the end, so the step code then finds an erosion fraction and an activation time of zero.
    double correction = kDefaultEnergyCorrection, erosion = 0.0, activation = 0.0;
    if (cmd::count(kIbControlKeyword) == 1) {
        std::int32_t in[kIbInts + 1] = {};
        double re[kIbReals + 1] = {};
        for (std::int32_t j = 1; j <= kIbInts; ++j)
            in[j] = cmd::int_word(kIbControlKeyword, j);
        for (std::int32_t j = 1; j <= kIbReals; ++j)
            re[j] = keyword_real(kIbControlKeyword, j);
        const double width = re[1];
        // The second word has two meanings, told apart by the width. With width 0 a word of 7 is
        // geometry 7, with width 0.5 it is coordinate system 7, and with width 0 and word 0
        // neither is used.
        const bool geometry = width == 0.0 && in[2] > 0;
        const std::int32_t csys = geometry || width == 0.0 ? 0 : in[2];
        cfd::echo_header("[ IB CONTROL ]");
        cfd::echo_int("Command ID", in[1]);
        if (geometry) {
            cfd::echo_int("Geometry ID", in[2]);
        } else {
            cfd::echo_int("Coordinate system ID", csys);
            cfd::echo_num("Width of deactivate zone", width);
        }
        cfd::echo_num("Energy correction factor", re[2]);
        cfd::echo_num("Erosion volume fraction", re[3]);
        cfd::echo_num("Activation time", re[4]);
        cfd::echo_word("Fast gas deposit", in[3] != 0 ? "yes" : "no");
        echo_blank();
        // Zero asks for the default of 0.1 and a negative factor is cut to 0. The echo above
        // prints the factor as entered, so an input of 0 is shown as 0 although 0.1 is used.
        correction = re[2] == 0.0 ? kDefaultEnergyCorrection : std::max(re[2], 0.0);
        int_block(2) = 1;
        if (csys != 0) {
            const std::int32_t index = csys_u2i(csys, 0);
            if (index == 0) msg_error(kIbControlKeyword, 1, 1, 2, kMsgInvalidCsys, 1);
            int_block(3) = index;
            real_block(3) = width;
        } else if (geometry) {
            std::int32_t first = 0, last = 0;
            geometry_face_range(in[2], first, last);
            int_block(4) = first;
            int_block(5) = last;
        }
        int_block(6) = in[3];
        erosion = re[3];
        activation = re[4];
    }
    real_block(4) = correction;
    real_block(5) = erosion;
    real_block(6) = activation;
}

void cfd_setup(std::int32_t pass, PowderGrainCounts& counts) {
    if (pass == 1) {
        element_types_check();
        result_file_create();
    } else {
        inert_faces_mark();
        powder_energy_pending = 0.0;
    }
    counts = powder_grains_build_coupled(pass, pass == 2 ? echo_and_curves : nullptr);
    if (counts.nodes == 0) msg_error(kPowderIgniteKeyword, 1, 1, 1, kMsgNoElements, 1);
    if (pass == 2) real_block(2) = powder_energy_pending;
}

} // namespace

// Pass 1 comes before pass 2, which relies on the checks made there. Without a powder-burn
// material the counts come back as zero; with one, a pass above 2 leaves them as the caller had
// them.
void ib_control_echo(std::int32_t pass, PowderGrainCounts& counts) {
    if (powder_burn_material_present[0] != 1) {
        counts = {};
        return;
    }
    if (pass > 2) return;
    cfd_setup(pass, counts);
    if (pass != 2) return;
    powder_ignite_apply_cfd();
    ib_control_setup();
}

} // namespace tervane
