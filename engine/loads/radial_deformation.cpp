// *RADIAL_DEFORMATION: input, echo and the per-cycle force replacement.
#include "loads/radial_deformation.hpp"
#include "loads/symmetry_planes.hpp"

#include "core/echo.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

// Each listed node's unit direction from its set's centre, kept between the passes of a cycle
// (3 per list entry, sized by the set-up).
std::vector<double> directions;

[[gnu::always_inline]] inline void store_pair(double* a, Lanes<2> v) {
    std::memcpy(a, &v, sizeof v);
}

} // namespace

void radial_deformation_input(std::int32_t pass, std::int32_t& total) {
    const std::int32_t s = cmd::count(kRadialKeyword);
    std::vector<std::int32_t> faces(static_cast<std::size_t>(face_total));
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total));
    const std::int32_t* ext = room(ip_face_ext) >= face_total ? ptr(ip_face_ext) : nullptr;
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kRadialKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t type = c.integer(2), id = c.integer(3);
        if (type == entity_all) type = entity_part_set, id = kAllPartsWithMaterial;
        const double t_beg = c.real(1);
        const double t_end = c.real(2) == 0.0 ? 1.0e20 : c.real(2);
        std::fill(faces.begin(), faces.end(), 0);
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t shown = id;
        entity_face_flags(faces, type, id, kRadialKeyword);
        std::int32_t nodes[16];
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (faces[static_cast<std::size_t>(f - 1)] == 0 || !ext || ext[f - 1] != 1) continue;
            std::fill_n(nodes, 16, 0);
            face_nodes(f, nodes);
            for (const std::int32_t n : nodes)
                if (n >= 1 && n <= node_total) marks[static_cast<std::size_t>(n - 1)] = 1;
        }
        std::int32_t* iw = ptr(ip_radial_def_idata) + std::int64_t{kRadialWords} * (k - 1);
        iw[0] = total + 1;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] == 0) continue;
            ++total;
            if (pass == 2) at(ip_radial_def_list, total) = n;
        }
        iw[1] = total;
        if (pass == 2) directions.assign(3 * static_cast<std::size_t>(total), 0.0);
        double* rw = ptr(ip_radial_def_rdata) + std::int64_t{kRadialWords} * (k - 1);
        rw[0] = t_beg;
        rw[1] = t_end;
        if (pass != 1) continue;
        if (k == 1) {
            constexpr std::string_view kTitle = "[ RADIAL DEFORMATION ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_title(load_echo_label("COMMAND ID"), c.integer(1), 30, 1);
        echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
        echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
        echo_title(load_echo_label("Entity ID"), shown == kAllPartsWithMaterial ? 0 : shown, 30, 1);
        echo_real(load_echo_label("t_beg"), t_beg, 30);
        echo_real(load_echo_label("t_end"), t_end, 30);
        echo_title(load_echo_label("Number of nodes"), iw[1] - iw[0] + 1, 30, 1);
        echo_blank();
    }
}

bool radial_deformation_present() {
    return room(ip_radial_def_idata) >= kRadialWords && room(ip_radial_def_rdata) >= kRadialWords;
}

void radial_deformation_reset() {
    directions.clear();
}

void radial_deformation_apply(const double* mass) {
    if (!radial_deformation_present()) return;
    const std::int64_t s = room(ip_radial_def_idata) / kRadialWords;
    const double t = time_data[kCurrentTime];
    const std::int32_t* idata = ptr(ip_radial_def_idata);
    const double* rdata = ptr(ip_radial_def_rdata);
    const std::int32_t* list = ptr(ip_radial_def_list);
    const std::int32_t* code =
        room(ip_symm_plane_node) >= node_total ? ptr(ip_symm_plane_node) : nullptr;
    const double* x = ptr(ip_node_coord);
    double* f = ptr(ip_node_force);
    // Sized by the set-up; lists laid out otherwise get their room once.
    if (const auto need = 3 * static_cast<std::size_t>(room(ip_radial_def_list));
        directions.size() < need)
        directions.resize(need);
    double* unit = directions.data();
    for (std::int64_t k = 0; k < s; ++k) {
        const double* rw = rdata + kRadialWords * k;
        if (!(rw[0] <= t && t <= rw[1])) continue;
        const std::int32_t first = idata[kRadialWords * k], last = idata[kRadialWords * k + 1];
        if (last < first) continue;
        // Planes the set touches, its mass and centre. The first two components of a node's
        // vectors go side by side in two lanes, the third alone; each lane rounds as the
        // scalar form does, in the same order.
        std::int32_t bits = 0;
        double w = 0.0;
        Lanes<2> c01 = {0.0, 0.0};
        double c2 = 0.0;
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int64_t n = list[j - 1] - 1;
            if (code) bits |= plane_bits(code[n]);
            const double m = mass[n];
            w += m;
            c01 += m * load_lanes<2>(x + 3 * n);
            c2 += m * x[3 * n + 2];
        }
        if (!(w > 0.0)) continue; // no mass, no centre
        double c[3] = {c01[0], c01[1], c2};
        for (int i = 0; i < 3; ++i)
            c[i] = ((bits >> i) & 1) != 0 ? 0.0 : c[i] / w;
        c01 = Lanes<2>{c[0], c[1]};
        // Each node's direction from the centre (kept for the new forces), the old forces
        // summed, in total and along those directions.
        Lanes<2> total01 = {0.0, 0.0};
        double total2 = 0.0, radial = 0.0;
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int64_t n = list[j - 1] - 1;
            double* d = unit + 3 * std::int64_t{j - 1};
            Lanes<2> d01 = load_lanes<2>(x + 3 * n) - c01;
            double d2 = x[3 * n + 2] - c[2];
            const Lanes<2> sq = d01 * d01;
            const double len = std::sqrt(sq[0] + sq[1] + d2 * d2);
            const double r = len != 0.0 ? 1.0 / len : 0.0; // a zero vector stays zero
            d01 *= r;
            d2 *= r;
            store_pair(d, d01);
            d[2] = d2;
            const Lanes<2> fn01 = load_lanes<2>(f + 3 * n);
            const double fn2 = f[3 * n + 2];
            const Lanes<2> fd = fn01 * d01;
            radial += fd[0] + fd[1] + fn2 * d2;
            total01 += fn01;
            total2 += fn2;
        }
        const double total[3] = {total01[0], total01[1], total2};
        double a[3];
        for (int i = 0; i < 3; ++i)
            a[i] = ((bits >> i) & 1) != 0 ? 0.0 : total[i] / w;
        const double ar = radial / w;
        const Lanes<2> a01 = {a[0], a[1]};
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int64_t n = list[j - 1] - 1;
            const double* d = unit + 3 * std::int64_t{j - 1};
            const double m = mass[n];
            store_pair(f + 3 * n, m * (load_lanes<2>(d) * ar + a01));
            f[3 * n + 2] = m * (d[2] * ar + a[2]);
        }
    }
}

} // namespace tervane
