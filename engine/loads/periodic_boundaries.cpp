// *BC_PERIODIC: pairing of the two surfaces, echo, and the per-cycle force shares.
#include "loads/periodic_boundaries.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidEntityType = 11;
constexpr std::int32_t kNoExternalFaces = 112;
constexpr std::int32_t kSurfacesDoNotMatch = 291;

// Frame words of the real record (0-based within the command's 100).
constexpr std::int32_t kN1 = 10, kE1 = 13, kF1 = 16, kN2 = 20, kE2 = 23, kF2 = 26;

struct Entity {
    std::vector<std::int32_t> nodes; // increasing internal order
    std::vector<std::int32_t> faces; // external faces
};

Entity entity_select(std::int32_t type, std::int32_t id) {
    Entity e;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    std::int32_t t = type, i = id;
    entity_node_flags(marks, t, i, kPeriodicKeyword);
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (marks[static_cast<std::size_t>(n - 1)] != 0) e.nodes.push_back(n);
    std::vector<std::int32_t> fmarks(static_cast<std::size_t>(face_total), 0);
    i = id;
    entity_face_flags(fmarks, type, i, kPeriodicKeyword);
    const std::int32_t* ext = room(ip_face_ext) >= face_total ? ptr(ip_face_ext) : nullptr;
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (fmarks[static_cast<std::size_t>(f - 1)] != 0 && ext && ext[f - 1] != 0)
            e.faces.push_back(f);
    return e;
}

void normal_sum(const Entity& e, double sign, double* n) {
    n[0] = n[1] = n[2] = 0.0;
    const double* fn = ptr(ip_face_norm);
    for (const std::int32_t f : e.faces)
        for (int j = 0; j < 3; ++j)
            n[j] += sign * fn[3 * std::int64_t{f - 1} + j];
    double length = 0.0;
    vec_normalize(n, length);
}

// A unit vector perpendicular to n from its component of smallest magnitude (ties to x, then
// y).
void perpendicular(const double* n, double* e) {
    const double ax = std::abs(n[0]), ay = std::abs(n[1]), az = std::abs(n[2]);
    if (ax <= ay && ax <= az) {
        e[0] = 0.0, e[1] = n[2], e[2] = -n[1];
    } else if (ay <= az) {
        e[0] = -n[2], e[1] = 0.0, e[2] = n[0];
    } else {
        e[0] = n[1], e[1] = -n[0], e[2] = 0.0;
    }
    double length = 0.0;
    vec_normalize(e, length);
}

void centroid(const Entity& e, double* c) {
    c[0] = c[1] = c[2] = 0.0;
    const double* x = ptr(ip_node_coord);
    for (const std::int32_t n : e.nodes)
        for (int j = 0; j < 3; ++j)
            c[j] += x[3 * std::int64_t{n - 1} + j];
    if (!e.nodes.empty())
        for (int j = 0; j < 3; ++j)
            c[j] /= static_cast<double>(e.nodes.size());
}

double in_plane(const double* x, const double* c, const double* axis) {
    return (x[0] - c[0]) * axis[0] + (x[1] - c[1]) * axis[1] + (x[2] - c[2]) * axis[2];
}

void echo_command(std::int32_t k, const CommandInstance& c, const std::string& title,
                  std::int32_t pairs) {
    if (k == 1) {
        constexpr std::string_view kTitle = "[ PERIODIC BOUNDARY CONDITIONS ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    echo_title(load_echo_label("Command ID"), c.integer(1), 30, 1);
    echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
    echo_string(load_echo_label("Entity type 1"), entity_type_name(c.integer(2)), 30, 20);
    echo_title(load_echo_label("Entity ID 1"), c.integer(3), 30, 1);
    echo_string(load_echo_label("Entity type 2"), entity_type_name(c.integer(4)), 30, 20);
    echo_title(load_echo_label("Entity ID 2"), c.integer(5), 30, 1);
    echo_title(load_echo_label("Number of node pairs"), pairs, 30, 1);
    echo_blank();
}

// Pass 2 of one command: frames and pairs; the pair positions of the command run down from
// its pointer, which ends at the position before its first pair.
void command_pair(std::int32_t k, std::int32_t line, const Entity& a, const Entity& b, double h) {
    double* r = ptr(ip_bc_periodic_rdata) + std::int64_t{kPeriodicWords} * (k - 1);
    double* n1 = r + kN1;
    double* e1 = r + kE1;
    double* f1 = r + kF1;
    double* n2 = r + kN2;
    double* e2 = r + kE2;
    double* f2 = r + kF2;
    normal_sum(a, 1.0, n1);
    normal_sum(b, -1.0, n2);
    perpendicular(n1, e1);
    vec_cross(n1, e1, f1);
    vec_cross(n2, e1, f2);
    double length = 0.0;
    vec_normalize(f2, length);
    vec_cross(f2, n2, e2);
    double c1[3], c2[3];
    centroid(a, c1);
    centroid(b, c2);

    const double* x = ptr(ip_node_coord);
    const double tol = 0.001 * std::sqrt(h);
    std::vector<double> ab(2 * b.nodes.size());
    for (std::size_t j = 0; j < b.nodes.size(); ++j) {
        const double* xj = x + 3 * std::int64_t{b.nodes[j] - 1};
        ab[2 * j] = in_plane(xj, c2, e2);
        ab[2 * j + 1] = in_plane(xj, c2, f2);
    }
    std::int32_t& position = at(ip_bc_periodic_ptr, k);
    for (const std::int32_t i : a.nodes) {
        const double* xi = x + 3 * std::int64_t{i - 1};
        const double u = in_plane(xi, c1, e1), w = in_plane(xi, c1, f1);
        std::int32_t partner = 0;
        for (std::size_t j = 0; j < b.nodes.size() && partner == 0; ++j)
            if (std::abs(ab[2 * j] - u) < tol && std::abs(ab[2 * j + 1] - w) < tol)
                partner = b.nodes[j];
        // A node without a partner would be tied to nothing: the surfaces are not periodic.
        if (partner == 0) msg_error(kPeriodicKeyword, k, line, 4, kSurfacesDoNotMatch, 1);
        at(ip_bc_periodic_list, 2 * std::int64_t{position} - 1) = i;
        at(ip_bc_periodic_list, 2 * std::int64_t{position}) = partner;
        --position;
    }
}

} // namespace

void pbc_input(std::int32_t pass, std::int32_t& pairs) {
    const std::int32_t s = cmd::count(kPeriodicKeyword);
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kPeriodicKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t line = c.line(2);
        if (c.integer(2) == entity_all)
            msg_error(kPeriodicKeyword, k, line, 1, kInvalidEntityType, 1);
        if (c.integer(4) == entity_all)
            msg_error(kPeriodicKeyword, k, line, 3, kInvalidEntityType, 1);
        const Entity a = entity_select(c.integer(2), c.integer(3));
        const Entity b = entity_select(c.integer(4), c.integer(5));
        // Without faces there is no length scale and no normal: every node would pair with the
        // first node of the other surface.
        if (a.faces.empty()) msg_error(kPeriodicKeyword, k, line, 2, kNoExternalFaces, 1);
        double h = 1.0e20;
        for (const std::int32_t f : a.faces)
            h = std::min(h, at(ip_face_area, f));
        if (a.nodes.size() != b.nodes.size())
            msg_error(kPeriodicKeyword, k, line, 4, kSurfacesDoNotMatch, 1);
        const auto n = static_cast<std::int32_t>(a.nodes.size());
        if (pass == 1) {
            at(ip_bc_periodic_ptr, k) = n;
        } else {
            at(ip_bc_periodic_idata, std::int64_t{kPeriodicWords} * (k - 1) + 1) = c.integer(1);
            command_pair(k, line, a, b, h);
        }
        echo_command(k, c, title, n);
    }
    if (pass == 1) {
        std::int32_t sum = 0;
        for (std::int32_t k = 1; k <= s; ++k) {
            sum += at(ip_bc_periodic_ptr, k);
            at(ip_bc_periodic_ptr, k) = sum;
        }
        at(ip_bc_periodic_ptr, s + 1) = sum;
        pairs = sum;
    } else {
        for (std::int32_t k = 1; k <= s + 1; ++k)
            at(ip_bc_periodic_ptr, k) += 1;
    }
}

bool pbc_present() {
    return room(ip_bc_periodic_ptr) > 1 && room(ip_bc_periodic_list) > 0;
}

void pbc_apply(double* force, const double* mass) {
    if (!pbc_present()) return;
    using V = Lanes<4>;
    const std::int64_t s = room(ip_bc_periodic_ptr) - 1;
    const std::int32_t* p = ptr(ip_bc_periodic_ptr);
    const std::int32_t* list = ptr(ip_bc_periodic_list);
    const double* rdata = ptr(ip_bc_periodic_rdata);
    // The four-lane sums are one vector operation each where the CPU has AVX: the body is
    // compiled for the run's lane width, with the same bits at any width.
    lanes_run([&]<int>() {
        for (std::int64_t k = 0; k < s; ++k) {
            const double* n1 = rdata + kPeriodicWords * k + kN1;
            const double *e1 = n1 + 3, *f1 = n1 + 6;
            const double* n2 = rdata + kPeriodicWords * k + kN2;
            const double *e2 = n2 + 3, *f2 = n2 + 6;
            // The three components of a pair's force sum in the lanes (n, e, f, -): column j of
            // each frame takes force component j; each frame's axes, one per vector, give the
            // new forces back. Products and sums run in the order of the scalar dot products.
            V c1[3], c2[3];
            for (int j = 0; j < 3; ++j) {
                c1[j] = V{n1[j], e1[j], f1[j], 0.0};
                c2[j] = V{n2[j], e2[j], f2[j], 0.0};
            }
            const V a1n = V{n1[0], n1[1], n1[2], 0.0}, a1e = V{e1[0], e1[1], e1[2], 0.0},
                    a1f = V{f1[0], f1[1], f1[2], 0.0};
            const V a2n = V{n2[0], n2[1], n2[2], 0.0}, a2e = V{e2[0], e2[1], e2[2], 0.0},
                    a2f = V{f2[0], f2[1], f2[2], 0.0};
            for (std::int32_t q = p[k]; q < p[k + 1]; ++q) {
                const std::int64_t a = list[2 * (q - 1)] - 1, b = list[2 * (q - 1) + 1] - 1;
                if (a < 0 || b < 0) continue;
                const double m1 = mass[a], m2 = mass[b], m = m1 + m2;
                if (!(m > 0.0)) continue;
                double* fa = force + 3 * a;
                double* fb = force + 3 * b;
                const V sum = (fa[0] * c1[0] + fa[1] * c1[1] + fa[2] * c1[2]) +
                              (fb[0] * c2[0] + fb[1] * c2[1] + fb[2] * c2[2]);
                const Lanes<2> w = Lanes<2>{m1, m2} / m; // both shares in one division
                const V l = lanes_splat<4>(sum[0]), qq = lanes_splat<4>(sum[1]),
                        pp = lanes_splat<4>(sum[2]);
                const V ga = w[0] * (l * a1n + qq * a1e + pp * a1f);
                const V gb = w[1] * (l * a2n + qq * a2e + pp * a2f);
                for (int j = 0; j < 3; ++j)
                    fa[j] = ga[j];
                for (int j = 0; j < 3; ++j)
                    fb[j] = gb[j];
            }
        }
    });
}

} // namespace tervane
