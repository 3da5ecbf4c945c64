/*
 * Turns the damage at integration points into the damage of split rows, and flags the groups that
 * may open. split_damage_accumulate takes the change in point damage since the last call, adds it
 * to the row's stored value D and remembers the point value in L. Rows on a crack front may follow
 * a rule of their material instead, which can need the distance to the front from
 * split_front_distance. A row at 1 or more, or a node whose tip damage is, marks its group pending
 * for split_crack_driver, so this must run first.
 */
#include "fracture/split_run.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/solid_support.hpp"
#include "fracture/split_rows.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

using namespace split_rows;

namespace {

// Stands for no front found and, in rule 8, for no strength limit; real lengths and stresses must
// stay far below it.
constexpr double kNone = 1.0e20;

// Integration points of the 64-point rule nearest each corner of a cubic hexahedron.
constexpr std::int32_t kCubicCornerPoints[8][8] = {
    {1, 9, 16, 25, 33, 41, 49, 57}, {2, 10, 11, 27, 37, 42, 52, 58},
    {3, 12, 13, 29, 38, 48, 51, 59}, {4, 14, 15, 31, 36, 45, 50, 60},
    {5, 17, 24, 26, 34, 44, 53, 61}, {6, 18, 19, 28, 40, 43, 54, 62},
    {7, 20, 21, 30, 39, 47, 55, 63}, {8, 22, 23, 32, 35, 46, 56, 64}};

// Material words are stored as doubles, so rule numbers and switches are rounded rather than cut:
// 7.9999 gives 8.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

double mat_word(std::int32_t m, std::int32_t w) {
    return at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + w);
}

// Size factor of the toughness rule per element type.
double toughness_factor(std::int32_t t) {
    switch (t) {
    case 2: return 22.0;
    case 3: return 20.0;
    case 6: return 8.0;
    default: return 25.0;
    }
}

// Geometry factor of the crack-speed rule per element type.
double speed_factor(std::int32_t t) {
    switch (t) {
    case 2: return 1.605092;
    case 4: return 1.312192;
    case 6: return 1.28876;
    default: return 1.1716;
    }
}

// Damage that drives the row now (CPU path).
double row_damage(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t second) {
    double d = ip_crack_damage(e, t, q);
    if (t == 6 && second > 0 && second <= element_point_count(t))
        d = std::max(d, ip_crack_damage(e, t, second));
    return d;
}

} // namespace

// The distance is to the infinite line through a front edge, not to the edge's end points: with e
// of unit length, |e x w| is the height of the point above that line. Height is the face area over
// the edge length, so a 2 by 3 rectangle on its edge of length 2 gives 3. With no front edge,
// distance and height stay at kNone.
void split_front_distance(const double* x, std::int32_t first_row, std::int32_t last_row,
                          double& distance, double* normal, double& height) {
    distance = kNone;
    height = kNone;
    normal[0] = normal[1] = normal[2] = 0.0;
    const double* coord = ptr(ip_node_coord);
    const auto front = [](std::int32_t n) {
        const std::int32_t r = node_row(n);
        return r > 0 && row(r, split_copy::kCrackFront) == 1;
    };
    for (std::int32_t r = first_row; r <= last_row; ++r)
        for (std::int32_t i = 0; i < 3; ++i) {
            const std::int32_t f = row_face(r, i);
            if (f <= 0 || at(ip_face_ext, f) != 1) continue;
            std::int32_t c[4];
            for (std::int32_t k = 0; k < 4; ++k)
                c[k] = face_corner(f, k + 1);
            const std::int32_t corners = c[3] == 0 ? 3 : 4;
            for (std::int32_t k = 0; k < corners; ++k) {
                const std::int32_t a = c[k], b = c[(k + 1) % corners];
                if (!front(a) || !front(b)) continue;
                const double* xa = coord + 3 * std::int64_t{a - 1};
                const double* xb = coord + 3 * std::int64_t{b - 1};
                double e[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]};
                double length = 0.0;
                vec_normalize(e, length);
                const double w[3] = {x[0] - xa[0], x[1] - xa[1], x[2] - xa[2]};
                double cross[3];
                vec_cross(e, w, cross);
                const double s = std::sqrt(vec_dot(cross, cross));
                // Written as a negation so that a NaN distance is skipped; of equal distances the
                // first found stays.
                if (!(s < distance)) continue;
                distance = s;
                for (int j = 0; j < 3; ++j)
                    normal[j] = at(ip_face_norm, 3 * std::int64_t{f - 1} + j + 1);
                height = length > 0.0 ? at(ip_face_area, f) / length : kNone;
            }
        }
}

void split_damage_accumulate() {
    if (split_group_count <= 0) return;
    const bool first_cycle = at_start_time();
    const double dt = time_data[kTimeStep];
    for (std::int32_t g = 1; g <= split_group_count; ++g)
        for (std::int32_t k = first(g); k < end(g); ++k) {
            const std::int32_t e = row(k, split_copy::kElement);
            const std::int32_t t = row(k, split_copy::kElementType);
            const std::int32_t q = row(k, split_copy::kDamagePoint);
            if (q == 0 || t < 1 || t > 9 || element_fail(e, t) == 1) continue;
            double& D = at(ip_split_dmg, 2 * std::int64_t{k} - 1);
            double& L = at(ip_split_dmg, 2 * std::int64_t{k});
            const double d = row_damage(e, t, q, row(k, split_copy::kSecondPoint));
            double base = d;
            // In the first cycle the increment comes from the worst of eight points near the
            // corner, yet L below keeps the row's own value. With 0.5 nearby and 0.3 at the point,
            // D goes from 0 to 0.5, and a later 0.4 at the point adds 0.1.
            if (t == 6 && first_cycle && q <= 8) {
                base = 0.0;
                for (std::int32_t p : kCubicCornerPoints[q - 1])
                    base = std::max(base, ip_crack_damage(e, t, p));
            }
            const double delta = base - L;
            const std::int32_t node = row(k, split_copy::kNode);
            double& tip = at(ip_split_ct_dmg, node);
            // Only rows on a crack front follow a fracture rule of their material.
            const bool on_front = row(k, split_copy::kCrackFront) == 1;
            const std::int32_t m = on_front ? element_mat(e, t) : 0;
            const std::int32_t rule = m >= 1 && m <= material_total ? nearest(mat_word(m, 80)) : 0;
            double next = D + delta;
            if (on_front && (rule == 2 || rule == 6)) {
                group(g, split_group::kRandomDirection) = nearest(mat_word(m, 91));
                const double J = mat_word(m, rule == 2 ? 83 : 84), Y = mat_word(m, 82);
                if (J != 0.0 && Y != 0.0) {
                    double x[3], n[3], s = 0.0, h = 0.0;
                    ip_coord_(e, t, q, x);
                    split_front_distance(x, first(g), end(g) - 1, s, n, h);
                    // No front near the point: the row waits for one.
                    if (s > 1.0e10) continue;
                    if (J < 0.0) {
                        next = 1.0;
                    } else {
                        // The tip gains at least the plain increment: for type 6 a root of 0.5
                        // gives 8 * 0.5 = 4 times delta, while a root of 0.1 gives 0.8 and is
                        // raised to 1. D itself stops at 1 here, but a value already above 1 is
                        // kept.
                        tip += std::max(1.0, toughness_factor(t) * std::sqrt(Y * s / J)) * delta;
                        next = D < 1.0 ? std::min(D + delta, 1.0) : D;
                    }
                }
            } else if (on_front && rule == 8) {
                double b = ip_dmgb(e, t, q);
                const double Y = mat_word(m, 82), J = mat_word(m, 83), power = mat_word(m, 85);
                double x[3], n[3], s = 0.0, h = 0.0;
                ip_coord_(e, t, q, x);
                split_front_distance(x, first(g), end(g) - 1, s, n, h);
                double stress[6] = {}, lambda[3] = {};
                ip_stress_global(e, t, q, stress);
                sym3_principal_values(stress, lambda);
                const double sigma_max = lambda[0];
                if (s < kNone) {
                    const double r = std::sqrt(M_PI * s) * speed_factor(t);
                    const double sigma_c = std::min(Y == 0.0 ? kNone : Y, J / r);
                    // While J / r sets the limit, the stored value reduces to sigma_max * r: J =
                    // 10 and r = 2 give a limit of 5, and a stress of 4 stores 10 * 4 / 5 = 8.
                    if (element_mat_type(e, t) == 47)
                        ip_history_set(e, t, q, 13, std::max(0.0, J * sigma_max / sigma_c));
                    const double span = 3.0 * h * std::sqrt(mat_word(m, 1) / mat_word(m, 2));
                    // Above the limit b grows by dt * over / span; otherwise it shrinks by dt /
                    // span and stops at 0. A stress ratio of 1.5 with power 2 gives over = 2.25,
                    // so dt / span = 0.1 adds 0.225.
                    if (sigma_max > sigma_c) {
                        const double over = power == 0.0 ? 1.0 : std::pow(sigma_max / sigma_c, power);
                        b = span > 0.0 ? std::min(3.0, b + dt * over / span) : 1.0;
                    } else {
                        b = std::max(0.0, b - dt / span);
                    }
                }
                group(g, split_group::kRandomDirection) = b == 1.0 ? nearest(mat_word(m, 86)) : 0;
                next = std::max(D + delta, b);
                ip_dmgb_set(e, t, q, b);
            } else if (on_front && rule == 100) {
                group(g, split_group::kRandomDirection) = nearest(mat_word(m, 86));
            }
            D = next;
            L = d;
            if (D >= 1.0 || tip >= 1.0) group(g, split_group::kPending) = 1;
        }
}

} // namespace tervane
