#include "model/element_shapes.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

using namespace shape_body;

SolidShapeRoutine family_shapes[kSolidFamilyCount] = {};

// Nodes of the codes evaluated here; 0 for the others.
int node_count(std::int32_t type) {
    if (is_solid_type(type)) return element_node_count(type);
    switch (type) {
    case 91:
        return 3;
    case 92:
    case 100:
        return 4;
    case 101:
        return 2;
    default:
        return 0;
    }
}

// The element's nodes and their count for a code evaluated here (0 for another code).
int element_node_list(std::int32_t element, std::int32_t type, std::int32_t* nodes) {
    const int count = node_count(type);
    if (count == 0) return 0;
    std::fill_n(nodes, kMaxElementNodes, 0);
    element_nodes_(element, type, nodes);
    return count;
}

// Position of natural point s on the given nodes; a node 0 (a triangle stored as a
// quadrilateral) ends the sum.
void point_at(const std::int32_t* nodes, int count, std::int32_t type, const double* s,
              const double* coord, double* x) {
    double n[kMaxElementNodes];
    evaluate(s, type, n, false);
    double x0 = 0.0, x1 = 0.0, x2 = 0.0;
    for (int k = 0; k < count; ++k) {
        if (nodes[k] == 0) break;
        const double* c = coord + 3 * static_cast<std::int64_t>(nodes[k] - 1);
        x0 += n[k] * c[0];
        x1 += n[k] * c[1];
        x2 += n[k] * c[2];
    }
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
}

struct Vec3 {
    double v[3];
};
inline Vec3 node_at(const double* coord, std::int32_t n) {
    const double* c = coord + 3 * static_cast<std::int64_t>(n - 1);
    return {{c[0], c[1], c[2]}};
}
inline Vec3 sub(const Vec3& a, const Vec3& b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    Vec3 c;
    vec_cross(a.v, b.v, c.v);
    return c;
}
inline double dot(const Vec3& a, const Vec3& b) {
    return vec_dot(a.v, b.v);
}
// Unit vector; a zero vector stays zero, so that a degenerate face gives a zero height.
inline Vec3 unit(Vec3 a) {
    const double l = std::sqrt(dot(a, a));
    if (l > 0.0)
        for (double& c : a.v)
            c /= l;
    return a;
}

void inverse_map_tet(const std::int32_t* nodes, int count, std::int32_t type, const double* point,
                     double* s, double tolerance, const double* coord) {
    const Vec3 x1 = node_at(coord, nodes[0]), x2 = node_at(coord, nodes[1]),
               x3 = node_at(coord, nodes[2]), x4 = node_at(coord, nodes[3]);
    const Vec3 p = sub(x2, x1), q = sub(x3, x1), w = sub(x2, x4), z = sub(x3, x4);
    const Vec3 k1 = unit(cross(z, w)), k2 = unit(cross(z, q)), k3 = unit(cross(w, p));
    const double h1 = dot(p, k1), h2 = dot(p, k2), h3 = dot(z, k3);
    if (h1 == 0.0 || h2 == 0.0 || h3 == 0.0) {
        std::fill_n(s, 4, kInverseFlatTet);
        return;
    }
    const Vec3 target{{point[0], point[1], point[2]}};
    const Vec3 r = sub(target, x4);
    s[0] = -dot(r, k1) / h1;
    s[1] = dot(r, k2) / h2;
    s[2] = dot(r, k3) / h3;
    s[3] = 1.0 - (s[2] + s[0] + s[1]);
    if (type == 1) return;
    double error = 1.0;
    for (int pass = 1; pass <= 201 && error > tolerance; ++pass) {
        Vec3 x;
        point_at(nodes, count, type, s, coord, x.v);
        const Vec3 d = sub(target, x);
        const double d1 = -dot(d, k1) / h1, d2 = dot(d, k2) / h2, d3 = dot(d, k3) / h3;
        const double d4 = -(d1 + d2 + d3);
        s[0] += 0.1 * d1;
        s[1] += 0.1 * d2;
        s[2] += 0.1 * d3;
        s[3] += 0.1 * d4;
        const double m = std::min({s[0], s[1], s[2], s[3]});
        if (m < -5.0 || (pass >= 101 && m < -0.1)) return;
        error = d1 * d1 + d2 * d2 + d3 * d3 + d4 * d4;
    }
}

// The node positions of a quadratic or cubic hexahedron in lexicographic order (index a + M b +
// M^2 c of the one-dimensional indices, coordinate fastest), so that a position follows from
// the one-dimensional factors direction by direction: 4 M^3 products where the shape values
// take 5 M^3, and sums of M terms instead of one of M^3.
struct TensorPositions {
    int m = 0; // nodes per direction, 0 for the linear hexahedron
    double x[3 * 64];

    TensorPositions(const std::int32_t* nodes, int count, std::int32_t type, const double* coord) {
        if (!(type == 4 && count == 27) && !(type == 6 && count == 64)) return;
        m = type == 4 ? 3 : 4;
        for (int k = 0; k < m * m * m; ++k) {
            int l = 0;
            for (int d = 2; d >= 0; --d)
                l = m * l + (type == 4 ? kHexqPosition[k][d] + 1 : kHexcNodeIndex[k][d] - 1);
            const Vec3 c = node_at(coord, nodes[k]);
            std::copy_n(c.v, 3, x + 3 * l);
        }
    }

    // The position at natural coordinates s.
    void at(const double* s, double* out) const {
        if (m == 3)
            at_order<3>(s, out);
        else
            at_order<4>(s, out);
    }

    template <int M> void at_order(const double* s, double* out) const {
        double f[3][M];
        for (int d = 0; d < 3; ++d) {
            if constexpr (M == 3) {
                const Quad1 q = quad_values(s[d]);
                f[d][0] = q.m, f[d][1] = q.z, f[d][2] = q.p;
            } else {
                const Cubic1 c = cubic_values(s[d]);
                std::copy_n(c.c + 1, 4, f[d]);
            }
        }
        double z0 = 0.0, z1 = 0.0, z2 = 0.0;
#pragma GCC unroll 4
        for (int c = 0; c < M; ++c) {
            double y0 = 0.0, y1 = 0.0, y2 = 0.0;
#pragma GCC unroll 4
            for (int b = 0; b < M; ++b) {
                const double* row = x + 3 * M * (b + M * c);
                double r0 = 0.0, r1 = 0.0, r2 = 0.0;
#pragma GCC unroll 4
                for (int a = 0; a < M; ++a) {
                    r0 += f[0][a] * row[3 * a];
                    r1 += f[0][a] * row[3 * a + 1];
                    r2 += f[0][a] * row[3 * a + 2];
                }
                y0 += f[1][b] * r0;
                y1 += f[1][b] * r1;
                y2 += f[1][b] * r2;
            }
            z0 += f[2][c] * y0;
            z1 += f[2][c] * y1;
            z2 += f[2][c] * y2;
        }
        out[0] = z0;
        out[1] = z1;
        out[2] = z2;
    }
};

// Batches of points the many-point hexahedron map runs side by side.
constexpr int kHexMapBatches = 3;

// Bit operations on lanes and lane masks, which the compiler gives one instruction each.
template <int N> [[gnu::always_inline]] inline Lanes<N> lanes_magnitude(Lanes<N> x) {
    if constexpr (N == 1) {
        return std::fabs(x);
    } else {
        const LaneBits<N> sign = LaneBits<N>{} + (std::uint64_t{1} << 63);
        return reinterpret_cast<Lanes<N>>(reinterpret_cast<LaneBits<N>>(x) & ~sign);
    }
}
// x where the mask is on, +0 elsewhere.
template <int N, class Mask>
[[gnu::always_inline]] inline Lanes<N> lanes_keep(Lanes<N> x, const Mask& on) {
    if constexpr (N == 1)
        return on ? x : 0.0;
    else
        return reinterpret_cast<Lanes<N>>(reinterpret_cast<LaneBits<N>>(x) &
                                          reinterpret_cast<LaneBits<N>>(on));
}
// a and not b.
template <int N, class Mask>
[[gnu::always_inline]] inline Mask lanes_and_not(const Mask& a, const Mask& b) {
    if constexpr (N == 1)
        return static_cast<Mask>(a && !b);
    else
        return a & ~b;
}

// The Jacobian estimate of inverse_map_hex from the corners c; det as mat3_inverse gives it.
void hex_centre_inverse(const Vec3* c, double* g, double& det) {
    double jac[9];
    for (int i = 0; i < 3; ++i) {
        const double xs = c[1].v[i] + c[2].v[i] + c[5].v[i] + c[6].v[i] - c[0].v[i] - c[3].v[i] -
                          c[4].v[i] - c[7].v[i];
        const double ys = c[2].v[i] + c[3].v[i] + c[6].v[i] + c[7].v[i] - c[0].v[i] - c[1].v[i] -
                          c[4].v[i] - c[5].v[i];
        const double zs = c[4].v[i] + c[5].v[i] + c[6].v[i] + c[7].v[i] - c[0].v[i] - c[1].v[i] -
                          c[2].v[i] - c[3].v[i];
        jac[i] = xs / 8.0;
        jac[3 + i] = ys / 8.0;
        jac[6 + i] = zs / 8.0;
    }
    mat3_inverse(jac, g, det);
}

// inverse_map_hex of the linear hexahedron for many points, N side by side: each lane does the
// scalar operations in the scalar order and stops where the scalar loop stops, so it gives the
// scalar bits. A lane still going after 200 passes (where the scalar loop has its own exits)
// is left to the scalar routine: its index goes to `left`.
//
// With `eighths` the corners come divided by 8 (exactly, which the caller checks): n c with
// n = m / 8 and m (c / 8) are then roundings of the same product m c / 8 (m, a product of
// three factors 1 +- s, is never small enough for m / 8 to lose a bit), so the shape values
// need not be divided.
//
// B batches of N points go side by side: a pass is a long chain of dependent operations, and
// the batches' chains are independent, so that each fills the others' waits (B up to 3). A batch's lanes
// that have stopped keep their values while the others go on. The points from `begin` on.
template <int N, bool eighths, int B>
[[gnu::always_inline]] inline void
hex_linear_map_lanes(const Vec3* c, const double* g, const double* points, std::int32_t count,
                     double* s, double tolerance, std::vector<std::int32_t>& left,
                     std::int32_t begin = 0) {
    using Real = Lanes<N>;
    using Mask = decltype(Real{} == Real{});
    // The corners and the inverse spread over the lanes once: a pass then reads them as
    // operands instead of spreading each one again.
    Real corner[8][3], inverse[9];
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            corner[k][i] = lanes_splat<N>(c[k].v[i]);
    for (int i = 0; i < 9; ++i)
        inverse[i] = lanes_splat<N>(g[i]);
    // Whole groups while their last batch has a point of its own: a rest that fits in fewer
    // batches goes with fewer, instead of repeating its last point through a spare batch.
    std::int32_t first = begin;
    for (; first < count && (B == 1 || count - first > N * (B - 1)); first += N * B) {
        // A short last group repeats its last point in the spare lanes.
        const auto point = [&](int q, int d) {
            return points[3 * std::min<std::int32_t>(first + q, count - 1) + d];
        };
        Real p0[B], p1[B], p2[B], s0[B], s1[B], s2[B];
        Mask going[B];
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) {
            p0[b] = lanes_from<N>([&](int q) { return point(b * N + q, 0); });
            p1[b] = lanes_from<N>([&](int q) { return point(b * N + q, 1); });
            p2[b] = lanes_from<N>([&](int q) { return point(b * N + q, 2); });
            s0[b] = s1[b] = s2[b] = lanes_splat<N>(0.0);
            going[b] = s0[b] == s0[b];
        }
        const auto any_going = [&] {
            Mask all = going[0];
            for (int b = 1; b < B; ++b)
                all = all | going[b];
            return lanes_any<N>(all);
        };
        // A pass in two halves: the position x at s, then the step from x to the new s.
        const auto position = [&](int b, Real& x0, Real& x1, Real& x2) {
            const Real f[3][2] = {{1.0 - s0[b], 1.0 + s0[b]},
                                  {1.0 - s1[b], 1.0 + s1[b]},
                                  {1.0 - s2[b], 1.0 + s2[b]}};
            const auto weight = [&](int k) {
                const Real m = f[0][kHexqPosition[k][0] > 0] * f[1][kHexqPosition[k][1] > 0] *
                               f[2][kHexqPosition[k][2] > 0];
                if constexpr (eighths)
                    return m;
                else
                    return m / 8.0;
            };
            // The sum starts at the first term rather than +0: the two differ only in the
            // sign of a zero x, which r, d and error carry at most as the sign of a zero d,
            // and s + 0.2 * d drops that because s is never -0.
            const Real n = weight(0);
            x0 = n * corner[0][0], x1 = n * corner[0][1], x2 = n * corner[0][2];
#pragma GCC unroll 7
            for (int k = 1; k < 8; ++k) {
                const Real w = weight(k);
                x0 += w * corner[k][0];
                x1 += w * corner[k][1];
                x2 += w * corner[k][2];
            }
        };
        const auto step = [&](int b, Real x0, Real x1, Real x2) {
            const Real r0 = p0[b] - x0, r1 = p1[b] - x1, r2 = p2[b] - x2;
            const Real d0 = inverse[0] * r0 + inverse[3] * r1 + inverse[6] * r2;
            const Real d1 = inverse[1] * r0 + inverse[4] * r1 + inverse[7] * r2;
            const Real d2 = inverse[2] * r0 + inverse[5] * r1 + inverse[8] * r2;
            // A stopped lane steps by +0, which leaves s as it is: s starts at +0 and a sum
            // is -0 only of two -0, so s is never -0, and a NaN or infinite s stays.
            const Real t0 = s0[b] + 0.2 * lanes_keep<N>(d0, going[b]),
                       t1 = s1[b] + 0.2 * lanes_keep<N>(d1, going[b]),
                       t2 = s2[b] + 0.2 * lanes_keep<N>(d2, going[b]);
            // std::max's order over the magnitudes; m is only compared, where the cleared
            // sign bit of a -0 or a NaN makes no difference.
            const Real a0 = lanes_magnitude<N>(t0), a1 = lanes_magnitude<N>(t1),
                       a2 = lanes_magnitude<N>(t2);
            Real m = a0 < a1 ? a1 : a0;
            m = m < a2 ? a2 : m;
            const Real error = d0 * d0 + d1 * d1 + d2 * d2;
            s0[b] = t0;
            s1[b] = t1;
            s2[b] = t2;
            // m <= 1e6 or NaN: not above 1e6.
            going[b] = lanes_and_not<N, Mask>(going[b] & (error > tolerance), m > 1.0e6);
        };
        // The batches run a third (two batches: half) of a pass apart, so that in program
        // order each half pass stands next to an independent half of another batch: written
        // batch after batch, one batch's whole pass fills the out-of-order window while it
        // waits on its chain, and the next batch starts late. The position for the pass after
        // the last, of the batch that runs behind, is computed and not used.
        if constexpr (B == 3) {
            Real xa0, xa1, xa2, xb0, xb1, xb2, xc0, xc1, xc2;
            position(2, xc0, xc1, xc2);
            for (int j = 0; j < 200 && any_going(); ++j) {
                position(0, xa0, xa1, xa2);
                step(2, xc0, xc1, xc2);
                position(1, xb0, xb1, xb2);
                step(0, xa0, xa1, xa2);
                position(2, xc0, xc1, xc2);
                step(1, xb0, xb1, xb2);
            }
        } else if constexpr (B == 2) {
            Real xa0, xa1, xa2, xb0, xb1, xb2;
            position(1, xb0, xb1, xb2);
            for (int j = 0; j < 200 && any_going(); ++j) {
                position(0, xa0, xa1, xa2);
                step(1, xb0, xb1, xb2);
                step(0, xa0, xa1, xa2);
                position(1, xb0, xb1, xb2);
            }
        } else {
            static_assert(B == 1, "the batches' order is written out for up to three");
            for (int j = 0; j < 200 && any_going(); ++j) {
                Real x0, x1, x2;
                position(0, x0, x1, x2);
                step(0, x0, x1, x2);
            }
        }
        for (int b = 0; b < B; ++b) {
            const std::int32_t lanes = std::min<std::int32_t>(N, count - first - b * N);
            for (int q = 0; q < lanes; ++q) {
                double* out = s + 4 * std::int64_t{first + b * N + q};
                out[0] = lane<N>(s0[b], q);
                out[1] = lane<N>(s1[b], q);
                out[2] = lane<N>(s2[b], q);
                out[3] = 0.0;
                if (lane_on<N>(going[b], q)) left.push_back(first + b * N + q);
            }
        }
    }
    if constexpr (B > 1)
        if (first < count)
            hex_linear_map_lanes<N, eighths, B - 1>(c, g, points, count, s, tolerance, left, first);
}

void inverse_map_hex(const std::int32_t* nodes, int count, std::int32_t type, const double* point,
                     double* s, double tolerance, const double* coord) {
    s[0] = s[1] = s[2] = s[3] = 0.0;
    Vec3 c[8];
    for (int k = 0; k < 8; ++k)
        c[k] = node_at(coord, nodes[k]);
    double g[9], det = 0.0;
    hex_centre_inverse(c, g, det);
    // A flat or collapsed element: the zero inverse would leave the centre standing as a
    // converged answer, inside for every point.
    if (det == 0.0 || !std::isfinite(det)) {
        s[0] = kInverseHexStalled;
        s[1] = -kInverseHexStalled;
        return;
    }
    const TensorPositions tensor(nodes, count, type, coord);
    double error = 1.0;
    for (int j = 0; error > tolerance;) {
        double x[3];
        if (tensor.m != 0)
            tensor.at(s, x);
        else
            point_at(nodes, count, type, s, coord, x);
        const double r[3] = {point[0] - x[0], point[1] - x[1], point[2] - x[2]};
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = g[i] * r[0] + g[i + 3] * r[1] + g[i + 6] * r[2];
        for (int i = 0; i < 3; ++i)
            s[i] += 0.2 * d[i];
        const double m = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        if (j == 200 && m > 1.1) return;
        error = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        ++j;
        if (j == 201) {
            if (error > 10.0 * tolerance) {
                s[0] = kInverseHexStalled;
                s[1] = -kInverseHexStalled;
            }
            return;
        }
        if (m > 1.0e6) return;
    }
}

void inverse_map_prism(const std::int32_t* nodes, int count, std::int32_t type, const double* point,
                       double* s, double tolerance, const double* coord) {
    s[0] = s[1] = s[2] = 1.0 / 3.0;
    s[3] = 0.0;
    Vec3 x[6];
    for (int k = 0; k < 6; ++k)
        x[k] = node_at(coord, nodes[k]);
    const auto mid = [](const Vec3& a, const Vec3& b) {
        return Vec3{{(a.v[0] + b.v[0]) / 2.0, (a.v[1] + b.v[1]) / 2.0, (a.v[2] + b.v[2]) / 2.0}};
    };
    const auto centroid = [](const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        Vec3 z;
        for (int i = 0; i < 3; ++i)
            z.v[i] = (a.v[i] + b.v[i] + c.v[i] + d.v[i]) / 4.0;
        return z;
    };
    // A face and the height of the opposite edge over it.
    struct Face {
        Vec3 k;
        double h;
    };
    const auto face = [&](int e1, int e2, int c1, int c2, int c3, int c4, const Vec3& normal) {
        const Vec3 k = unit(normal);
        const Vec3 g = sub(mid(x[e1], x[e2]), centroid(x[c1], x[c2], x[c3], x[c4]));
        return Face{k, dot(k, g)};
    };
    // Opposite the edge 5-6 (the first coordinate of type 7), 2-3 (the second of every type)
    // and 1-4 (the first of types 8, 9).
    const Face a = type == 7 ? face(4, 5, 0, 1, 2, 3, cross(sub(x[2], x[0]), sub(x[3], x[1])))
                             : face(0, 3, 1, 2, 4, 5, cross(sub(x[2], x[4]), sub(x[1], x[5])));
    const Face b = face(1, 2, 0, 3, 4, 5, cross(sub(x[3], x[4]), sub(x[5], x[0])));
    Vec3 q;
    for (int i = 0; i < 3; ++i)
        q.v[i] =
            (x[2].v[i] + x[3].v[i] + x[5].v[i]) / 3.0 - (x[0].v[i] + x[1].v[i] + x[4].v[i]) / 3.0;
    const double length = std::sqrt(dot(q, q));
    // A collapsed face or axis would turn every coordinate into NaN, which reads as inside.
    if (!(a.h != 0.0 && b.h != 0.0 && length > 0.0) || !std::isfinite(a.h + b.h + length)) {
        std::fill_n(s, 4, kInversePrismFailed);
        return;
    }
    const Vec3 axis{{q.v[0] / length, q.v[1] / length, q.v[2] / length}};
    const Vec3 target{{point[0], point[1], point[2]}};
    double error = 1.0;
    int pass = 0;
    while (error > tolerance && pass < 201) {
        ++pass;
        Vec3 at_s;
        point_at(nodes, count, type, s, coord, at_s.v);
        const Vec3 r = sub(target, at_s);
        const double da = dot(r, a.k) / a.h, db = dot(r, b.k) / b.h, dc = -(da + db),
                     dz = 2.0 * dot(r, axis) / length;
        error = dz * dz + dc * dc + db * db + da * da;
        const double f = 1.0 / std::max(std::sqrt(error), 1.0);
        s[0] += 0.1 * f * da;
        s[1] += 0.1 * f * db;
        s[2] += 0.1 * f * dc;
        s[3] += 0.1 * f * dz;
        if (pass >= 101 && (std::fabs(s[3]) > 1.1 || std::min({s[0], s[1], s[2]}) < -0.1)) return;
    }
    if (pass == 201 && error > 1.0) std::fill_n(s, 4, kInversePrismFailed);
}

void inverse_map_shell(const std::int32_t* nodes, std::int32_t type, const double* point, double* s,
                       const double* coord) {
    s[0] = s[1] = s[2] = 1.0 / 3.0;
    s[3] = 0.0;
    const bool triangle = type == 91 || nodes[3] == 0 || nodes[3] == nodes[2];
    double xi[3] = {}, distance = 0.0, outside = 0.0;
    if (triangle)
        tri_face_project_point(coord, point, nodes, 1, xi, distance, outside, 1);
    else
        quad_face_project_point(coord, point, nodes, 2, xi, distance, outside, 1);
    s[0] = xi[0];
    s[1] = xi[1];
    s[2] = triangle ? xi[2] : 0.0;
    s[3] = outside == kProjectionFailed ? kInverseShellFailed : distance;
}

} // namespace

bool element_shapes_built(std::int32_t type) {
    return node_count(type) != 0;
}

void shape_values(const double* p, std::int32_t type, double* n) {
    evaluate(p, type, n, false);
}

void velocity_shape_values(const double* p, std::int32_t type, double* n) {
    shape_values(p, type, n);
}

void shape_weights(const double* p, std::int32_t type, double* w) {
    evaluate(p, type, w, true);
}

void solid_shape(std::int32_t type, const double* p, double* n) {
    if (!is_solid_type(type)) return;
    const SolidShapeRoutine routine = family_shapes[type - 1];
    if (routine != nullptr) routine(p, n);
}

void solid_shape_routines_install(const SolidShapeRoutine* routines) {
    std::copy_n(routines, kSolidFamilyCount, family_shapes);
}

void element_point_coord(std::int32_t element, std::int32_t type, const double* p, double* x) {
    std::int32_t nodes[kMaxElementNodes];
    const int count = element_node_list(element, type, nodes);
    if (count == 0) {
        x[0] = x[1] = x[2] = 0.0;
        return;
    }
    point_at(nodes, count, type, p, ptr(ip_node_coord), x);
}

void solid_inverse_map(std::int32_t element, std::int32_t type, const double* point, double* s,
                       double tolerance) {
    solid_inverse_map_compute(element, type, point, s, tolerance, ptr(ip_node_coord));
}

void solid_inverse_map_compute(std::int32_t element, std::int32_t type, const double* point,
                               double* s, double tolerance, const double* coordinates) {
    if (tolerance == 0.0) tolerance = 1.0e-6;
    std::int32_t nodes[kMaxElementNodes];
    const int count = element_node_list(element, type, nodes);
    // The solids iterate over their own copy of the node positions, in node order.
    double own[3 * kMaxElementNodes];
    std::int32_t order[kMaxElementNodes];
    if (is_solid_type(type))
        for (int k = 0; k < count; ++k) {
            std::copy_n(coordinates + 3 * static_cast<std::int64_t>(nodes[k] - 1), 3, own + 3 * k);
            order[k] = k + 1;
        }
    switch (type) {
    case 1:
    case 3:
    case 5:
        inverse_map_tet(order, count, type, point, s, tolerance, own);
        break;
    case 2:
    case 4:
    case 6:
        inverse_map_hex(order, count, type, point, s, tolerance, own);
        break;
    case 7:
    case 8:
    case 9:
        inverse_map_prism(order, count, type, point, s, tolerance, own);
        break;
    case 91:
    case 92:
    case 100:
        inverse_map_shell(nodes, type, point, s, coordinates);
        break;
    default:
        break;
    }
}

void solid_inverse_map_many(std::int32_t element, std::int32_t type, const double* points,
                            std::int32_t count, double* s, double tolerance) {
    if (count <= 0) return;
    if (type != kHexLinear) {
        for (std::int32_t k = 0; k < count; ++k)
            solid_inverse_map(element, type, points + 3 * std::int64_t{k}, s + 4 * std::int64_t{k},
                              tolerance);
        return;
    }
    if (tolerance == 0.0) tolerance = 1.0e-6;
    std::int32_t nodes[kMaxElementNodes];
    element_node_list(element, type, nodes);
    const double* coord = ptr(ip_node_coord);
    Vec3 c[8];
    for (int k = 0; k < 8; ++k)
        c[k] = node_at(coord, nodes[k]);
    double g[9], det = 0.0;
    hex_centre_inverse(c, g, det);
    static thread_local std::vector<std::int32_t> left;
    left.clear();
    if (det == 0.0 || !std::isfinite(det)) {
        for (std::int32_t k = 0; k < count; ++k)
            left.push_back(k);
    } else {
        // Dividing by 8 is exact for every coordinate but the smallest subnormal-bound ones.
        Vec3 eighth[8];
        bool exact = true;
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 3; ++i) {
                const double v = c[k].v[i];
                exact = exact && (v == 0.0 || std::fabs(v) >= 0x1p-1019);
                eighth[k].v[i] = v / 8.0;
            }
        if (exact)
            lanes_run([&]<int N>() {
                hex_linear_map_lanes<N, true, kHexMapBatches>(eighth, g, points, count, s,
                                                              tolerance, left);
            });
        else
            lanes_run([&]<int N>() {
                hex_linear_map_lanes<N, false, kHexMapBatches>(c, g, points, count, s, tolerance,
                                                               left);
            });
    }
    for (const std::int32_t k : left)
        solid_inverse_map(element, type, points + 3 * std::int64_t{k}, s + 4 * std::int64_t{k},
                          tolerance);
}

std::int32_t natural_outside_distance(const double* s, std::int32_t type, double tolerance,
                                      double& distance) {
    double d;
    switch (type) {
    case 1:
    case 3:
    case 5:
        d = -std::min({s[0], s[1], s[2], s[3]});
        break;
    case 2:
    case 4:
    case 6:
        d = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) - 1.0;
        break;
    default:
        d = std::max(-std::min({s[0], s[1], s[2]}), std::fabs(s[3]) - 1.0);
        break;
    }
    // std::min and std::max pass a NaN through or drop it by argument order: test what was read.
    const bool hexahedron = type == 2 || type == 4 || type == 6;
    bool nan = std::isnan(d);
    for (int k = 0; k < (hexahedron ? 3 : 4); ++k)
        nan = nan || std::isnan(s[k]);
    if (nan) {
        distance = kInversePrismFailed;
        return 0;
    }
    distance = std::max(d, 0.0);
    return distance <= tolerance ? 1 : 0;
}

const std::int8_t* hexc_node_index(std::int32_t n) {
    return kHexcNodeIndex[n - 1];
}

} // namespace tervane
