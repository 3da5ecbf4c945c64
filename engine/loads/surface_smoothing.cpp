// *LOAD_SURFACE_SMOOTHING: input, echo, the per-cycle forces and load_surface_smoothing.out.
#include "loads/smoothing.hpp"
#include "loads/symmetry_planes.hpp"

#include "model/run_settings.hpp"
#include "model/command_instance.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "loads/load_commands.hpp"
#include "materials/material_blocks.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr int kSmoothingUnit = 165;
// Stands for a reference that has not been taken yet, in word 4 (from zero) of a node's record in
// ip_surfsmooth_ncrv. It is stored and compared as the same float, so the equality test is exact.
constexpr float kUnset = 1.0e20f;

// Real words of a command (1-based).
namespace word {
// The first six words are input, stored in pass 1; impulse and spread are results that
// surface_smoothing_apply updates, one as a running sum and the other as the latest value.
constexpr std::int32_t t_dec = 1, pfac = 2, vdiff_min = 3, t_beg = 4, t_end = 5, xi = 6,
                       impulse = 11, spread = 12;
}

// The extra -1 lets the word constants, which count from 1, index the result directly: word 1 of
// command 2 lies kSmoothingWords past the start of the array.
double* rdata(std::int32_t k) {
    return ptr(ip_surfsmooth_rdata) + std::int64_t{kSmoothingWords} * (k - 1) - 1;
}

// 1e13 N/m^3 in the model's units.
double stiffness_cap() {
    return 1.0e13 * current_unit_factors[5 - 1] / current_unit_factors[2 - 1];
}

// Feeds the search for the softest element behind a command's faces. An element without a material
// gives 1e20 and so cannot lower the minimum; material types 68, 71 and 72 give the cap instead of
// a table value.
double bulk_modulus(std::int32_t e, std::int32_t t) {
    const std::int32_t m = element_mat(e, t);
    if (m < 1) return 1.0e20;
    const std::int32_t type = mat_type(m);
    if (type == 68 || type == 71 || type == 72) return stiffness_cap();
    return at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + mat_slot::kBulkModulus);
}

// Critical step of the element as the time-step phase left it.
double element_step(std::int32_t e, std::int32_t t) {
    // Zero, here or for a family without a stored step for this element, leaves the decay time in
    // damping_forces to t_dec alone.
    if (!is_solid_type(t)) return 0.0;
    const auto dt = solid_family(t).dt;
    return room(dt) >= e ? double{at(dt, e)} : 0.0;
}

void echo_command(std::int32_t k, std::int32_t id, const std::string& title, std::int32_t type,
                  std::int32_t entity, std::int32_t faces) {
    if (k == 1) {
        constexpr std::string_view kTitle = "[ SURFACE SMOOTHING ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    const double* r = rdata(k);
    echo_title(load_echo_label("COMMAND ID"), id, 30, 1);
    echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
    echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
    echo_title(load_echo_label("Entity ID"), entity == kAllPartsWithMaterial ? 0 : entity, 30, 1);
    echo_real(load_echo_label("t_dec"), r[word::t_dec], 30);
    echo_real(load_echo_label("pfac"), r[word::pfac], 30);
    echo_real(load_echo_label("xi"), r[word::xi], 30);
    echo_real(load_echo_label("t_beg"), r[word::t_beg], 30);
    echo_real(load_echo_label("t_end"), r[word::t_end], 30);
    echo_real(load_echo_label("vdiff_min"), r[word::vdiff_min], 30);
    echo_title(load_echo_label("Number of faces"), faces, 30, 1);
    echo_blank();
}

// Triangles are the odd face kinds.
constexpr std::int32_t corners_of(std::int32_t kind) {
    return kind % 2 == 1 ? 3 : 4;
}

const double* node_x(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

// The shape forces of one command's faces (entries first..last of the list).
void shape_forces(const std::int32_t* list, std::int32_t first, std::int32_t last, double pfac,
                  double xi) {
    const std::int32_t n = node_total;
    // Six floats per node: 0 to 2 sum the weighted face centres, 3 sums the weights, 4 is the
    // reference and 5 the current offset.
    float* ncrv = ptr(ip_surfsmooth_ncrv);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* centre = ptr(ip_face_center);
    const double* area = ptr(ip_face_area);
    const double* ini_area = ptr(ip_face_ini_area);
    const double* normal = ptr(ip_node_norm);
    double* ef = ptr(ip_node_eforce);
    // The sums belong to one command's faces and start again for each command. Word 4 must survive
    // from cycle to cycle, so just the first four words are cleared.
    for (std::int32_t j = 0; j < n; ++j)
        std::fill_n(ncrv + 6 * std::int64_t{j}, 4, 0.0f);
    std::int32_t nodes[kFaceNodesMax];
    for (std::int32_t q = first; q <= last; ++q) {
        const std::int32_t f = list[3 * (q - 1)];
        // The list is fixed at input, so a face that is no longer external has to be left out
        // here.
        if (ext[f - 1] != 1) continue;
        face_shape_nodes(f, nodes);
        const std::int32_t kind = face_kind(f);
        const std::int32_t corners = corners_of(kind);
        // Each corner takes an equal share of the area as its weight, so a node's mean centre
        // leans towards its larger faces: centres at 0 and 1 with weights 3 and 1 give 0.25.
        const double w = area[f - 1] / corners;
        for (std::int32_t c = 0; c < corners; ++c) {
            float* r = ncrv + 6 * std::int64_t{nodes[c] - 1};
            for (int i = 0; i < 3; ++i)
                r[i] += static_cast<float>(centre[3 * std::int64_t{f - 1} + i] * w);
            r[3] += static_cast<float>(w);
        }
    }
    const bool planes = symmetry_switches[0] + symmetry_switches[1] + symmetry_switches[2] > 0;
    const std::int32_t* code =
        planes && room(ip_symm_plane_node) >= n ? ptr(ip_symm_plane_node) : nullptr;
    for (std::int32_t j = 0; j < n; ++j) {
        float* r = ncrv + 6 * std::int64_t{j};
        // A node without weight is no corner of this command's active faces. Skipping it avoids a
        // division by zero and leaves word 4 of mid-side and centre nodes to pull, which keeps a
        // distance there.
        if (!(r[3] > 0.0f)) continue;
        const double* x = node_x(j + 1);
        double q[3], nn[3];
        for (int i = 0; i < 3; ++i) {
            q[i] = x[i] - double{r[i]} / double{r[3]};
            nn[i] = normal[3 * std::int64_t{j} + i];
        }
        // On symmetry planes the normal loses the components along the flagged axes and is
        // rescaled: with x flagged, (0.6, 0.8, 0) becomes (0, 1, 0).
        if (code) {
            const auto& on = kPlaneMembership[static_cast<std::size_t>(code[j] & 7)];
            for (int i = 0; i < 3; ++i)
                nn[i] *= 1 - on[static_cast<std::size_t>(i)];
            double length = 0.0;
            vec_normalize(nn, length);
        }
        const auto offset = static_cast<float>(vec_dot(q, nn));
        // The first offset computed for a node becomes its reference, so a surface that is curved
        // from the start is not flattened; the forces answer to changes since then.
        if (r[4] == kUnset) r[4] = offset;
        r[5] = offset;
    }
    for (std::int32_t q = first; q <= last; ++q) {
        const std::int32_t f = list[3 * (q - 1)];
        if (ext[f - 1] != 1) continue;
        face_shape_nodes(f, nodes);
        const std::int32_t kind = face_kind(f);
        const std::int32_t corners = corners_of(kind);
        // The smaller area keeps a stretched face from growing stiffer: 4 now against 1 at the
        // start still counts as 1.
        const double a = std::min(area[f - 1], ini_area[f - 1]);
        double d[4], mean = 0.0;
        for (std::int32_t c = 0; c < corners; ++c) {
            const float* r = ncrv + 6 * std::int64_t{nodes[c] - 1};
            d[c] = double{r[5]} - double{r[4]};
            mean += d[c];
        }
        // Only deviations from the face's mean are resisted, so a uniform offset change gives no
        // force. Changes of 0.2, 0, 0 and 0 have the mean 0.05 and leave 0.15 and three times
        // -0.05.
        mean /= corners;
        for (std::int32_t c = 0; c < corners; ++c) {
            const std::int64_t m = nodes[c] - 1;
            const double s = -pfac * xi * a * (d[c] - mean);
            for (int i = 0; i < 3; ++i)
                ef[3 * m + i] += s * normal[3 * m + i];
        }
        if (kind != 3 && kind != 4) continue;
        const double g = pfac * xi * a;
        // Mid-side node against the midpoint of its corners (or the centre node against the
        // mean of four), each pulled back when it moved farther off than at the start.
        const auto pull = [&](std::int32_t mid, const std::int32_t* ends, std::int32_t count) {
            double p[3] = {0.0, 0.0, 0.0};
            for (std::int32_t c = 0; c < count; ++c)
                for (int i = 0; i < 3; ++i)
                    p[i] += node_x(ends[c])[i] / count;
            const double* xm = node_x(mid);
            const double dv[3] = {xm[0] - p[0], xm[1] - p[1], xm[2] - p[2]};
            const double l = std::sqrt(vec_dot(dv, dv));
            float& ref = ncrv[6 * std::int64_t{mid - 1} + 4];
            // The first call records the start distance and applies no force.
            if (ref == kUnset) {
                ref = static_cast<float>(l);
                return;
            }
            // Moving closer than the reference is not resisted. Past this test l is greater than a
            // distance of at least zero, so the division by l is defined.
            if (!(l > double{ref})) return;
            // The force grows with the excess distance alone: a reference of 0.1 and l = 0.3 give
            // a pull of 0.2 g.
            const double s = g * (l - double{ref}) / l;
            for (int i = 0; i < 3; ++i) {
                const double fi = s * dv[i];
                // The ends share the opposite of the force on the middle node, so the group's net
                // force is zero.
                for (std::int32_t c = 0; c < count; ++c)
                    ef[3 * std::int64_t{ends[c] - 1} + i] += fi / count;
                ef[3 * std::int64_t{mid - 1} + i] -= fi;
            }
        };
        // Mid-side nodes follow the corners in the list, and the modulo closes the loop: on kind
        // 3, node 5 is set against corners 2 and 0.
        for (std::int32_t c = 0; c < corners; ++c) {
            const std::int32_t ends[2] = {nodes[c], nodes[(c + 1) % corners]};
            pull(nodes[corners + c], ends, 2);
        }
        if (kind == 4) pull(nodes[8], nodes, 4);
    }
}

// Normal-velocity damping of one command's faces; returns the largest spread.
double damping_forces(const std::int32_t* list, std::int32_t first, std::int32_t last, double xi,
                      double t_dec, double vdiff_min, double& impulse) {
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* fnorm = ptr(ip_face_norm);
    const double* v = ptr(ip_node_velo);
    const double* mass = ptr(ip_node_mass);
    double* ef = ptr(ip_node_eforce);
    const double dt = time_data[kTimeStep];
    double largest = 0.0;
    std::int32_t nodes[kFaceNodesMax];
    double vn[kFaceNodesMax];
    for (std::int32_t q = first; q <= last; ++q) {
        const std::int32_t* entry = list + 3 * (q - 1);
        const std::int32_t f = entry[0];
        if (ext[f - 1] != 1) continue;
        face_shape_nodes(f, nodes);
        // Damping takes in the higher-order nodes too, so the count comes from the kind's node
        // table and not from corners_of.
        const std::int32_t count = kFaceKindNodes[std::clamp(face_kind(f), 0, 6)];
        const double* nf = fnorm + 3 * std::int64_t{f - 1};
        double lo = 1.0e30, hi = -1.0e30, mv = 0.0, ms = 0.0;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int64_t m = nodes[j] - 1;
            vn[j] = vec_dot(nf, v + 3 * m);
            lo = std::min(lo, vn[j]);
            hi = std::max(hi, vn[j]);
            mv += mass[m] * vn[j];
            ms += mass[m];
        }
        if (count == 0) continue;
        const double spread = hi - lo;
        // Recorded ahead of the threshold test, so the output also shows spreads too small to be
        // damped.
        largest = std::max(largest, spread);
        if (!(spread >= vdiff_min) || !(ms > 0.0) || !(dt > 0.0)) continue;
        // With the mass-weighted mean the impulses p sum to zero over the face, so damping leaves
        // its total momentum unchanged.
        const double mean = mv / ms;
        // At least five critical steps of the owning element, which spreads the damping over
        // several cycles even when t_dec is zero.
        const double tau = std::max(5.0 * element_step(entry[1], entry[2]), t_dec);
        // The share of the deviation removed in this step, at most half of xi. With xi = 1 and dt
        // / tau = 0.1 it is 0.5 * 0.095, about 0.048; with no decay time it is 0.5.
        const double r = tau > 0.0 ? 0.5 * xi * (1.0 - std::exp(-dt / tau)) : 0.5 * xi;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int64_t m = nodes[j] - 1;
            const double p = (mean - vn[j]) * r * mass[m];
            for (int i = 0; i < 3; ++i)
                ef[3 * m + i] += p / dt * nf[i];
            // Signed impulses would cancel over the face, so magnitudes are summed, on top of the
            // total from earlier cycles.
            impulse += std::abs(p);
        }
    }
    return largest;
}

} // namespace

// Pass 1 counts faces, sets the pointers, stores the parameters and opens the output file; pass 2
// writes the face list, which must have room for the counted entries by then. In pass 1 entries
// has to come in as zero, since the pointers are derived from it.
void surface_smoothing_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t s = cmd::count(kSurfaceSmoothingKeyword);
    if (pass == 1) {
        for (std::int32_t j = 0; j < node_total; ++j)
            at(ip_surfsmooth_ncrv, 6 * std::int64_t{j} + 5) = kUnset;
        if (echo_enabled != 0) {
            const std::string& path = output_file_path(OutputFile::LoadSurfaceSmoothingOut);
            if (!io::unit_open(kSmoothingUnit, path, io::OpenMode::Replace)) {
                std::cout << "\n Error: cannot open the result file " << path << '\n';
                program_exit_(1);
            }
            write_unit_system_line(kSmoothingUnit);
        }
    }
    std::vector<std::int32_t> marks(static_cast<std::size_t>(face_total));
    // Unless the external flags cover all faces, ext stays null and no face is selected.
    const std::int32_t* ext = room(ip_face_ext) >= face_total ? ptr(ip_face_ext) : nullptr;
    at(ip_surfsmooth_ptr, 1) = 1;
    // Pass 2 lays the entries out again from the first, at the places pass 1 counted.
    if (pass == 2) entries = 0;
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kSurfaceSmoothingKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t type = c.integer(3), id = c.integer(4);
        if (type == entity_all) type = entity_part_set, id = kAllPartsWithMaterial;
        const std::int32_t shown = id;
        std::fill(marks.begin(), marks.end(), 0);
        entity_face_flags(marks, type, id, kSurfaceSmoothingKeyword);
        std::int32_t n = 0;
        double area_sum = 0.0, k_min = 1.0e20;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (marks[static_cast<std::size_t>(f - 1)] == 0 || !ext || ext[f - 1] != 1) continue;
            ++n;
            ++entries;
            // The face leads to an index, and the index to a pair of element number and family:
            // index 4 reads words 7 and 8.
            const std::int64_t owner = at(ip_face_2, f);
            const std::int32_t e = at(ip_face_3, 2 * owner - 1), t = at(ip_face_3, 2 * owner);
            area_sum += at(ip_face_area, f);
            k_min = std::min(k_min, bulk_modulus(e, t));
            if (pass == 2) {
                std::int32_t* entry = ptr(ip_surfsmooth_list) + 3 * std::int64_t{entries - 1};
                entry[0] = f, entry[1] = e, entry[2] = t;
            }
        }
        if (pass != 1) continue;
        // Command k owns the entries from pointer k up to the one before pointer k + 1. Commands
        // with 3 and 2 faces give pointers 1, 4 and 6; a command without faces gets an empty
        // range.
        at(ip_surfsmooth_ptr, k + 1) = entries + 1;
        at(ip_surfsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 1) = c.integer(1);
        at(ip_surfsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 2) = n;
        double* r = rdata(k);
        double pfac = c.real(2);
        // Zero asks for the default, the lowest bulk modulus over a mean face size, limited by the
        // cap: 100 faces with a total area of 4 give 5 times the modulus. Without faces, max(n, 1)
        // avoids 0 / 0, the quotient is infinite and the cap results.
        if (pfac == 0.0)
            pfac = std::min(std::sqrt(std::max(n, 1) / area_sum) * k_min, stiffness_cap());
        r[word::t_dec] = c.real(1);
        r[word::pfac] = pfac;
        r[word::xi] = c.real(3) == 0.0 ? 1.0 : c.real(3);
        r[word::t_beg] = c.real(4);
        r[word::t_end] = c.real(5) == 0.0 ? 1.0e20 : c.real(5);
        r[word::vdiff_min] = c.real(6);
        echo_command(k, c.integer(1), title, type, shown, n);
    }
}

void surface_smoothing_apply() {
    const std::int64_t s = room(ip_surfsmooth_ptr) - 1;
    if (s < 1 || room(ip_surfsmooth_ncrv) < 6 * std::int64_t{node_total}) return;
    const double t = time_data[kCurrentTime];
    const std::int32_t* list = ptr(ip_surfsmooth_list);
    for (std::int32_t k = 1; k <= s; ++k) {
        double* r = rdata(k);
        // Both bounds are exclusive, so a command with t_beg = 0 does nothing at time zero. A
        // command outside its window keeps its last impulse and spread, which are still written
        // below.
        if (!(r[word::t_beg] < t && t < r[word::t_end])) continue;
        const std::int32_t first = at(ip_surfsmooth_ptr, k),
                           last = at(ip_surfsmooth_ptr, k + 1) - 1;
        if (r[word::pfac] != 0.0) shape_forces(list, first, last, r[word::pfac], r[word::xi]);
        r[word::spread] = damping_forces(list, first, last, r[word::xi], r[word::t_dec],
                                         r[word::vdiff_min], r[word::impulse]);
    }
    if (echo_enabled == 0 || !io::unit_is_open(kSmoothingUnit) || !text_cycle_due()) return;
    std::string line;
    for (std::int32_t k = 1; k <= s; ++k) {
        const double* r = rdata(k);
        line = ffmt::E(t, 13, 6);
        line += ffmt::I(at(ip_surfsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 1), 10);
        line += ffmt::E(r[word::impulse], 13, 5);
        line += ffmt::E(r[word::spread], 13, 5);
        result_line_write(kSmoothingUnit, line);
    }
}

} // namespace tervane
