/*
 * Measures the holes in witness plates from the failed elements of their parts. witness_setup
 * sizes the plate records and runs witness_input twice, first to count the elements, then to fill
 * the list with their centres and weights. These are taken once, so witness_path_export only asks
 * which listed elements have failed and works on set-up geometry throughout. From the holes it
 * forms a weighted centre and walks around them for an outline, which path_write can put into a
 * file of its own.
 */
#include "output/witness_plates.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/title_tables.hpp"
#include "core/vector_tensor.hpp"
#include "elements/node_normals.hpp"
#include "model/command_instance.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 184;
constexpr std::int64_t kWords = 10;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr int kPathUnit = 555;
constexpr char kPathFile[] = "witness_path.k";

std::int32_t& wit_int(std::int32_t w, std::int64_t j) {
    return at(ip_witness_idata, kWords * (w - 1) + j);
}
double& wit_real(std::int32_t w, std::int64_t j) {
    return at(ip_witness_rdata, kWords * (w - 1) + j);
}

// Bounded by the room of the integer array, so no plate without a record is visited. witness_setup
// must therefore size that array before the first pass.
std::int32_t plates() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(witness_count, room(ip_witness_idata) / kWords));
}

// Both passes walk plates and elements in the same order and reach the same total, so the size
// found in pass 1 fits the entries of pass 2. Only pass 2 may touch the list and position arrays,
// which are sized from the result of pass 1.
std::int64_t witness_input(std::int32_t pass) {
    const std::int32_t total = plates();
    const bool list = pass == 1 && echo_enabled != 0 && continuation_run == 0;
    const int unit = output_file_unit(OutputFile::WitnessOut);
    if (list && total > 0) title_table_open(OutputFile::WitnessOut, 62);
    std::int64_t listed = 0;
    for (std::int32_t w = 1; w <= total; ++w) {
        const CommandInstance c{kKeyword, w, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(1), part = c.integer(2);
        if (list) title_table_row(unit, title_label(title, id, 160), 60, id);
        const std::int32_t part_index = part_u2i(part, 0);
        if (part_index == 0)
            msg_error_entity(kKeyword, w, c.line(0), 2, kMsgInvalidPart, 1, part, 0, 3);
        wit_int(w, 1) = id;
        wit_int(w, 2) = part;
        // A plate without elements gets a first position one past its last, so the export loop
        // over it does nothing. With 5, 0 and 2 elements the ranges are 1..5, 6..5 and 6..7.
        wit_int(w, 3) = static_cast<std::int32_t>(listed + 1);
        wit_int(w, 5) = c.integer(3);
        for (std::int64_t k = 1; k <= 3; ++k)
            wit_real(w, k) = c.real(k);
        for (std::int32_t t = 1; t <= 9; ++t) {
            const std::int32_t n = element_count(t);
            if (n <= 0) continue;
            // By the element's part: elements that failed before the first cycle (a damage
            // mapping at the start) are holes already and must stay on the list.
            for (std::int32_t e = 1; e <= n; ++e) {
                if (element_part(e, t) != part_index) continue;
                ++listed;
                if (pass != 2) continue;
                at(ip_witness_list, 2 * listed - 1) = e;
                at(ip_witness_list, 2 * listed) = t;
                double centre[3];
                element_center(e, t, centre);
                std::int32_t faces[6] = {}, count = 0;
                element_faces(e, t, faces, count);
                // The largest area is taken, not the sum, so an element whose front and back are
                // both free counts once: faces of 4, 4 and 1 give 4. An element with no such face
                // keeps weight 0; it adds nothing to the area or the centre but can still set the
                // radius or join the outline.
                double weight = 0.0;
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::int32_t f = faces[k];
                    // Faces on the outside of the mesh as built: a face of one element only.
                    // The flags themselves would miss the faces of elements that failed before
                    // the first cycle.
                    if (f <= 0 || at(ip_face_ext, f) == -1 ||
                        at(ip_face_2, f + 1) - at(ip_face_2, f) != 1)
                        continue;
                    double area = 0.0;
                    face_area(f, area);
                    weight = std::max(weight, area);
                }
                for (int k = 0; k < 3; ++k)
                    at(ip_witness_position, 4 * (listed - 1) + k + 1) = centre[k];
                at(ip_witness_position, 4 * listed) = weight;
            }
        }
        wit_int(w, 4) = static_cast<std::int32_t>(listed);
    }
    if (list && total > 0) title_table_close(unit);
    return listed;
}

struct Hole {
    double x[3];
    double w;
};

void path_write(const std::vector<const Hole*>& outline) {
    // Written whole under another name first: a reader never sees half an outline.
    const std::string temporary = std::string(kPathFile) + ".tmp";
    if (!io::unit_open(kPathUnit, temporary, io::OpenMode::Replace)) {
        std::cout.flush();
        std::cerr << " Error: cannot open " << temporary << '\n';
        program_exit_(1);
    }
    io::unit_write(kPathUnit, "# t=" + ffmt::E(time_data[kCurrentTime], 10, 3));
    io::unit_write(kPathUnit, "*NODE");
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const double* x = outline[i]->x;
        io::unit_write(kPathUnit, ffmt::I(static_cast<std::int64_t>(i + 1), 5) + "," +
                                      ffmt::E(x[0], 11, 4) + "," + ffmt::E(x[1], 11, 4) + "," +
                                      ffmt::E(x[2], 11, 4));
    }
    io::unit_write(kPathUnit, "*CONNECTOR_SPRING");
    // n points are joined by n - 1 springs. A closed outline repeats its first point as its last
    // node, so the chain closes by position; an empty one writes neither nodes nor springs.
    for (std::size_t i = 1; i < outline.size(); ++i) {
        const std::int64_t k = static_cast<std::int64_t>(i);
        io::unit_write(kPathUnit, ffmt::I(k, 5) + "," + ffmt::I(k, 5) + "," + ffmt::I(k + 1, 5) +
                                      "," + ffmt::E(1.0, 10, 3) + "," + ffmt::E(1.0, 10, 3));
    }
    io::unit_write(kPathUnit, "*END");
    io::unit_close(kPathUnit);
    std::error_code ec;
    std::filesystem::rename(temporary, kPathFile, ec);
    if (ec) {
        std::cout.flush();
        std::cerr << " Error: cannot rename " << temporary << " to " << kPathFile << ": "
                  << ec.message() << '\n';
        program_exit_(1);
    }
}

} // namespace

void witness_setup() {
    witness_count = cmd::count(kKeyword);
    if (witness_count == 0) return;
    db_resize(ip_witness_idata, 0, kWords * witness_count - room(ip_witness_idata));
    db_resize(ip_witness_rdata, 0, kWords * witness_count - room(ip_witness_rdata));
    const std::int64_t listed = witness_input(1);
    db_resize(ip_witness_list, 0, 2 * listed - room(ip_witness_list));
    db_resize(ip_witness_position, 0, 4 * listed - room(ip_witness_position));
    witness_input(2);
}

void witness_path_export() {
    const std::int32_t total = plates();
    const int unit = output_file_unit(OutputFile::WitnessOut);
    std::vector<Hole> holes;
    std::vector<const Hole*> outline;
    for (std::int32_t w = 1; w <= total; ++w) {
        holes.clear();
        outline.clear();
        for (std::int32_t k = wit_int(w, 3); k <= wit_int(w, 4); ++k) {
            const std::int32_t e = at(ip_witness_list, 2 * k - 1), t = at(ip_witness_list, 2 * k);
            if (element_fail_guarded(e, t) == 0) continue;
            Hole h{};
            for (int j = 0; j < 3; ++j)
                h.x[j] = at(ip_witness_position, 4 * (k - 1) + j + 1);
            h.w = at(ip_witness_position, 4 * k);
            // The outline keeps pointers into holes, so this vector must be complete before the
            // walk starts and must not grow during it.
            holes.push_back(h);
        }
        double weight = 0.0, centre[3] = {}, radius = 0.0, enclosed = 0.0;
        for (const Hole& h : holes) {
            weight += h.w;
            for (int j = 0; j < 3; ++j)
                centre[j] += h.w * h.x[j];
        }
        // Without holes, or with zero weights only, there is nothing to divide by. The outline
        // stays empty and the plate still gets its line, with zeros after the id.
        if (!holes.empty() && weight > 0.0) {
            for (double& c : centre)
                c /= weight;
            const Hole* start = nullptr;
            // The hole farthest from the centre lies on the rim of the set, so the walk can begin
            // there. At equal distance the later one in the list wins.
            for (const Hole& h : holes) {
                const double d[3] = {h.x[0] - centre[0], h.x[1] - centre[1], h.x[2] - centre[2]};
                const double r = std::sqrt(vec_dot(d, d));
                if (start == nullptr || r >= radius) {
                    radius = r;
                    start = &h;
                }
            }
            const double dir[3] = {wit_real(w, 1), wit_real(w, 2), wit_real(w, 3)};
            outline.push_back(start);
            const Hole* current = start;
            double p[3] = {start->x[0] - centre[0], start->x[1] - centre[1],
                           start->x[2] - centre[2]};
            // A closed outline visits each failed element at most once before it returns.
            const std::size_t most = holes.size() + 1;
            while (outline.size() < most + 1) {
                double q[3];
                // q is at right angles to the direction of view and to p, the arm from the centre
                // to the current hole, and so fixes which way round the walk goes. With p = (1, 0,
                // 0) and dir = (0, 0, 1) it is (0, -1, 0). Only holes on the side q points to are
                // candidates.
                vec_cross(p, dir, q);
                const Hole* best = nullptr;
                double best_value = -1.0;
                for (const Hole& h : holes) {
                    double u[3] = {h.x[0] - current->x[0], h.x[1] - current->x[1],
                                   h.x[2] - current->x[2]};
                    const double length = std::sqrt(vec_dot(u, u));
                    // The current hole itself gives a zero vector. Leaving it undivided avoids
                    // NaN, and its zero product with q then rules it out below.
                    if (length > 0.0)
                        for (double& v : u)
                            v /= length;
                    if (!(vec_dot(u, q) > 0.0)) continue;
                    // u has unit length and p is the same for all candidates, so they are ranked
                    // by how far they lean outwards, not by distance.
                    const double value = vec_dot(u, p);
                    if (value > best_value) {
                        best_value = value;
                        best = &h;
                    }
                }
                // No candidate is left, as with a single hole: the outline stays open and enclosed
                // keeps the triangles added so far.
                if (best == nullptr) break;
                const double pn[3] = {best->x[0] - centre[0], best->x[1] - centre[1],
                                      best->x[2] - centre[2]};
                double cr[3];
                vec_cross(p, pn, cr);
                // Each step adds the triangle between the centre and two successive holes. Four
                // holes of equal weight at the corners of a square, each at distance 1 from its
                // centre and seen at right angles, give 4 x 0.5 = 2.
                enclosed += 0.5 * std::sqrt(vec_dot(cr, cr));
                outline.push_back(best);
                current = best;
                std::copy(pn, pn + 3, p);
                if (best == start) break;
            }
        } else {
            centre[0] = centre[1] = centre[2] = 0.0;
            radius = 0.0;
        }
        if (wit_int(w, 5) == 1) path_write(outline);
        std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(wit_int(w, 1), 10);
        for (const double v : {enclosed, weight, centre[0], centre[1], centre[2], radius})
            line += ffmt::E(v, 13, 5);
        result_line_write(unit, line);
    }
}

} // namespace tervane
