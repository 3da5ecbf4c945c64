// *RADIAL_DEFORMATION: input, echo and the per-cycle force replacement.
#include "loads/radial_deformation.hpp"
#include "loads/symmetry_planes.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

// The listed nodes' data, kept between the passes of a cycle so that only the first and the
// last pass go through the list: coordinates (then the unit directions from the set's centre),
// old forces, mass. Entries go in blocks of kBlock, each component of a block side by side, so
// that a pass reads kBlock entries of one component at once. Sized by the set-up.
constexpr std::int64_t kBlock = 8;
constexpr int kParts = 7; // x, y, z (then the direction), the force's x, y, z, the mass
std::vector<double> gathered;

std::size_t gathered_size(std::int64_t entries) {
    return static_cast<std::size_t>((entries + kBlock - 1) / kBlock * kBlock * kParts);
}

// The sums of a set's first pass, in list order, and the plane codes its nodes carry (bit q
// for code q).
struct SetSums {
    double w = 0.0, cx = 0.0, cy = 0.0, cz = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
    std::uint32_t seen = 0;
};

// Copies every listed node's coordinates, force and mass into the blocks of g and sums them,
// node after node. The sums live in locals of their own so that they stay in registers; from
// two lanes on, two nodes are copied at once (each node's x and y side by side as loaded, each
// component of the two then stored as one pair) and x and y are summed side by side, each lane
// in list order as the scalar sums go.
template <bool Codes, int N>
[[gnu::always_inline]] inline SetSums gather_and_sum(double* g, const std::int32_t* nodes,
                                                     std::int64_t count, const double* mass,
                                                     const double* x, const double* f,
                                                     const std::int32_t* code) {
    double w = 0.0, cx = 0.0, cy = 0.0, cz = 0.0, tx = 0.0, ty = 0.0, tz = 0.0;
    std::uint32_t seen = 0;
    for (std::int64_t b = 0; b < count; b += kBlock) {
        double* e = g + b * kParts;
        const std::int32_t* nb = nodes + b;
        const std::int64_t in_block = std::min(kBlock, count - b);
        std::int64_t l = 0;
        if constexpr (N >= 2) {
            Lanes<2> cxy{cx, cy}, txy{tx, ty};
            for (; l + 2 <= in_block; l += 2) {
                // Node numbers are positive: unsigned, they widen to addresses for free.
                const std::uint32_t n0 = static_cast<std::uint32_t>(nb[l]) - 1u;
                const std::uint32_t n1 = static_cast<std::uint32_t>(nb[l + 1]) - 1u;
                if constexpr (Codes) seen |= 1u << (code[n0] & 7) | 1u << (code[n1] & 7);
                const Lanes<2> p0 = load_lanes<2>(x + 3 * std::size_t{n0}),
                               p1 = load_lanes<2>(x + 3 * std::size_t{n1});
                const Lanes<2> q0 = load_lanes<2>(f + 3 * std::size_t{n0}),
                               q1 = load_lanes<2>(f + 3 * std::size_t{n1});
                const double z0 = x[3 * std::size_t{n0} + 2], z1 = x[3 * std::size_t{n1} + 2];
                const double fz0 = f[3 * std::size_t{n0} + 2], fz1 = f[3 * std::size_t{n1} + 2];
                const double m0 = mass[n0], m1 = mass[n1];
                const auto put = [&](int c, Lanes<2> v) {
                    std::memcpy(e + c * kBlock + l, &v, sizeof v);
                };
                put(0, __builtin_shuffle(p0, p1, LaneBits<2>{0, 2}));
                put(1, __builtin_shuffle(p0, p1, LaneBits<2>{1, 3}));
                put(2, Lanes<2>{z0, z1});
                put(3, __builtin_shuffle(q0, q1, LaneBits<2>{0, 2}));
                put(4, __builtin_shuffle(q0, q1, LaneBits<2>{1, 3}));
                put(5, Lanes<2>{fz0, fz1});
                put(6, Lanes<2>{m0, m1});
                w += m0;
                cxy += m0 * p0;
                cz += m0 * z0;
                txy += q0;
                tz += fz0;
                w += m1;
                cxy += m1 * p1;
                cz += m1 * z1;
                txy += q1;
                tz += fz1;
            }
            cx = cxy[0], cy = cxy[1], tx = txy[0], ty = txy[1];
        }
        for (; l < in_block; ++l) {
            const std::int64_t n = nb[l] - 1;
            if constexpr (Codes) seen |= 1u << (code[n] & 7);
            const double m = mass[n];
            const double* xn = x + 3 * n;
            const double* fn = f + 3 * n;
            const double x0 = xn[0], x1 = xn[1], x2 = xn[2];
            const double f0 = fn[0], f1 = fn[1], f2 = fn[2];
            e[l] = x0;
            e[kBlock + l] = x1;
            e[2 * kBlock + l] = x2;
            e[3 * kBlock + l] = f0;
            e[4 * kBlock + l] = f1;
            e[5 * kBlock + l] = f2;
            e[6 * kBlock + l] = m;
            w += m;
            cx += m * x0;
            cy += m * x1;
            cz += m * x2;
            tx += f0;
            ty += f1;
            tz += f2;
        }
    }
    return SetSums{w, cx, cy, cz, tx, ty, tz, seen};
}

// Square roots, each correctly rounded. At four lanes in one instruction: it takes no longer
// than the two-lane one, and this pass waits on the divider.
#if defined(__x86_64__)
[[gnu::target("avx2")]] inline Lanes<4> root4(Lanes<4> x) {
    return __builtin_ia32_sqrtpd256(x);
}
#endif

template <int N> [[gnu::always_inline]] inline Lanes<N> root(Lanes<N> x) {
#if defined(__x86_64__)
    if constexpr (N == 4) return root4(x);
#endif
    return lanes_sqrt<N>(x);
}

// Each node's unit direction from the centre c over its coordinates (a zero vector stays
// zero), and the old forces summed along those directions in list order. Whole blocks go N
// entries side by side.
template <int N>
[[gnu::always_inline]] inline double directions_and_radial_sum(double* g, std::int64_t count,
                                                               const double c[3]) {
    double radial = 0.0;
    std::int64_t b = 0;
    if constexpr (N > 1) {
        const Lanes<N> cx = lanes_splat<N>(c[0]), cy = lanes_splat<N>(c[1]),
                       cz = lanes_splat<N>(c[2]);
        const Lanes<N> zero = lanes_splat<N>(0.0), one = lanes_splat<N>(1.0);
        for (; b + kBlock <= count; b += kBlock)
            for (double* e = g + b * kParts; e < g + b * kParts + kBlock; e += N) {
                Lanes<N> dx = load_lanes<N>(e) - cx;
                Lanes<N> dy = load_lanes<N>(e + kBlock) - cy;
                Lanes<N> dz = load_lanes<N>(e + 2 * kBlock) - cz;
                const Lanes<N> len = root<N>(dx * dx + dy * dy + dz * dz);
                const Lanes<N> r = len != zero ? one / len : zero;
                dx *= r;
                dy *= r;
                dz *= r;
                std::memcpy(e, &dx, sizeof dx);
                std::memcpy(e + kBlock, &dy, sizeof dy);
                std::memcpy(e + 2 * kBlock, &dz, sizeof dz);
                const Lanes<N> p = load_lanes<N>(e + 3 * kBlock) * dx +
                                   load_lanes<N>(e + 4 * kBlock) * dy +
                                   load_lanes<N>(e + 5 * kBlock) * dz;
                lanes_to<N>(p, [&](int, double v) { radial += v; });
            }
    }
    for (; b < count; b += kBlock) {
        double* e = g + b * kParts;
        for (std::int64_t l = 0; l < std::min(kBlock, count - b); ++l, ++e) {
            double dx = e[0] - c[0], dy = e[kBlock] - c[1], dz = e[2 * kBlock] - c[2];
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double r = len != 0.0 ? 1.0 / len : 0.0;
            e[0] = dx *= r;
            e[kBlock] = dy *= r;
            e[2 * kBlock] = dz *= r;
            radial += e[3 * kBlock] * dx + e[4 * kBlock] * dy + e[5 * kBlock] * dz;
        }
    }
    return radial;
}

// The new force of every listed node: its mass times the common translational acceleration a
// plus the radial one ar along its direction. Whole blocks go N entries side by side.
template <int N>
[[gnu::always_inline]] inline void new_forces(const double* g, const std::int32_t* nodes,
                                              std::int64_t count, const double a[3], double ar,
                                              double* f) {
    std::int64_t b = 0;
    if constexpr (N > 1) {
        const Lanes<N> ax = lanes_splat<N>(a[0]), ay = lanes_splat<N>(a[1]),
                       az = lanes_splat<N>(a[2]), r = lanes_splat<N>(ar);
        for (; b + kBlock <= count; b += kBlock)
            for (std::int64_t h = 0; h < kBlock; h += N) {
                const double* e = g + b * kParts + h;
                const std::int32_t* nb = nodes + b + h;
                const Lanes<N> m = load_lanes<N>(e + 6 * kBlock);
                const Lanes<N> fx = m * (load_lanes<N>(e) * r + ax);
                const Lanes<N> fy = m * (load_lanes<N>(e + kBlock) * r + ay);
                const Lanes<N> fz = m * (load_lanes<N>(e + 2 * kBlock) * r + az);
                lanes_to<N>(fx, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1})] = v; });
                lanes_to<N>(fy, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1}) + 1] = v; });
                lanes_to<N>(fz, [&](int q, double v) { f[3 * (nb[q] - std::int64_t{1}) + 2] = v; });
            }
    }
    for (; b < count; b += kBlock) {
        const double* e = g + b * kParts;
        const std::int32_t* nb = nodes + b;
        for (std::int64_t l = 0; l < std::min(kBlock, count - b); ++l, ++e) {
            const double m = e[6 * kBlock];
            double* fn = f + 3 * (nb[l] - std::int64_t{1});
            fn[0] = m * (e[0] * ar + a[0]);
            fn[1] = m * (e[kBlock] * ar + a[1]);
            fn[2] = m * (e[2 * kBlock] * ar + a[2]);
        }
    }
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
        if (pass == 2) gathered.assign(gathered_size(total), 0.0);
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
    gathered.clear();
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
    if (const auto need = gathered_size(room(ip_radial_def_list)); gathered.size() < need)
        gathered.resize(need);
    double* g = gathered.data();
    for (std::int64_t k = 0; k < s; ++k) {
        const double* rw = rdata + kRadialWords * k;
        if (!(rw[0] <= t && t <= rw[1])) continue;
        const std::int32_t first = idata[kRadialWords * k], last = idata[kRadialWords * k + 1];
        if (last < first) continue;
        const std::int32_t* nodes = list + (first - 1);
        const std::int64_t count = std::int64_t{last} - first + 1;
        lanes_run([&]<int N>() {
            // The one pass through the list before the new forces: the planes the set touches,
            // its mass, centre and total force, in list order, each node's data copied on the
            // way.
            const SetSums sums =
                code ? gather_and_sum<true, N>(g, nodes, count, mass, x, f, code)
                     : gather_and_sum<false, N>(g, nodes, count, mass, x, f, code);
            std::int32_t bits = 0;
            for (std::int32_t q = 0; q < 8; ++q)
                if ((sums.seen >> q & 1u) != 0) bits |= plane_bits(q);
            const double w = sums.w;
            if (!(w > 0.0)) return; // no mass, no centre
            const double c[3] = {(bits & 1) != 0 ? 0.0 : sums.cx / w,
                                 (bits & 2) != 0 ? 0.0 : sums.cy / w,
                                 (bits & 4) != 0 ? 0.0 : sums.cz / w};
            const double a[3] = {(bits & 1) != 0 ? 0.0 : sums.tx / w,
                                 (bits & 2) != 0 ? 0.0 : sums.ty / w,
                                 (bits & 4) != 0 ? 0.0 : sums.tz / w};
            const double ar = directions_and_radial_sum<N>(g, count, c) / w;
            new_forces<N>(g, nodes, count, a, ar, f);
        });
    }
}

} // namespace tervane
