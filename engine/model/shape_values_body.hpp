#pragma once
// The shape values and weights of every element code at a natural point: pure functions of the
// point, callable by host and device bodies (the point location of the device assessment reads
// them as the host does).

#include "core/device_callable.hpp"

#include <cstdint>

namespace tervane {

// One-dimensional indices (1..4: -1, -1/3, +1/3, +1) of each node of the cubic hexahedron in
// xi, eta, zeta.
TV_TABLE(std::int8_t, kHexcNodeIndex, [64][3], {
    // corners
    {1, 1, 1}, {4, 1, 1}, {4, 4, 1}, {1, 4, 1}, {1, 1, 4}, {4, 1, 4}, {4, 4, 4}, {1, 4, 4},
        // edges, two per edge, the first next to the edge's first corner
        {2, 1, 1}, {3, 1, 1}, {4, 2, 1}, {4, 3, 1}, {3, 4, 1}, {2, 4, 1}, {1, 3, 1}, {1, 2, 1},
        {2, 1, 4}, {3, 1, 4}, {4, 2, 4}, {4, 3, 4}, {3, 4, 4}, {2, 4, 4}, {1, 3, 4}, {1, 2, 4},
        {1, 1, 2}, {1, 1, 3}, {4, 1, 2}, {4, 1, 3}, {4, 4, 2}, {4, 4, 3}, {1, 4, 2}, {1, 4, 3},
        // faces xi = -1, xi = +1, eta = -1, eta = +1, zeta = -1, zeta = +1
        {1, 2, 2}, {1, 2, 3}, {1, 3, 3}, {1, 3, 2}, {4, 2, 2}, {4, 3, 2}, {4, 3, 3}, {4, 2, 3},
        {2, 1, 2}, {3, 1, 2}, {3, 1, 3}, {2, 1, 3}, {2, 4, 2}, {2, 4, 3}, {3, 4, 3}, {3, 4, 2},
        {2, 2, 1}, {2, 3, 1}, {3, 3, 1}, {3, 2, 1}, {2, 2, 4}, {3, 2, 4}, {3, 3, 4}, {2, 3, 4},
        // interior
        {2, 2, 2}, {3, 2, 2}, {3, 3, 2}, {2, 3, 2}, {2, 2, 3}, {3, 2, 3}, {3, 3, 3}, {
        2, 3, 3
    }
});

namespace shape_body {

// One-dimensional factors. Quadratic Lagrange on -1, 0, +1 and its weights.
struct Quad1 {
    double m, z, p;
};
TV_HD inline Quad1 quad_values(double t) {
    const double m = t * (t - 1.0) / 2.0, p = t * (t + 1.0) / 2.0;
    return {m, 1.0 - m - p, p};
}
TV_HD inline Quad1 quad_weights(double t) {
    const double m = (1.0 - t) * (3.0 - t) / 8.0;
    return {m, (1.0 - t * t) / 4.0, t * t / 4.0 + 0.75 - m};
}
// Cubic Lagrange on -1, -1/3, +1/3, +1 and its weights, index 1..4 at [1..4].
struct Cubic1 {
    double c[5];
};
TV_HD inline Cubic1 cubic_values(double t) {
    Cubic1 r{};
    const double t2 = t * t, t3 = t2 * t;
    r.c[1] = (t + 9.0 * (t2 - t3)) / 16.0 - 1.0 / 16.0;
    r.c[2] = (9.0 / 16.0) * (3.0 * t3 - t2 - 3.0 * t + 1.0);
    r.c[3] = (9.0 / 16.0) * (-3.0 * t3 - t2 + 3.0 * t + 1.0);
    r.c[4] = 1.0 - r.c[1] - r.c[2] - r.c[3];
    return r;
}
TV_HD inline Cubic1 cubic_weights(double t) {
    Cubic1 r{};
    const double a = 1.0 - t, b = 1.0 + t;
    r.c[1] = a * a / 4.0;
    r.c[2] = a * a * b / 4.0;
    r.c[3] = b * b * a / 4.0;
    r.c[4] = 1.0 - r.c[1] - r.c[2] - r.c[3];
    return r;
}

// Triangle and tetrahedron factors.
TV_HD inline double quad_vertex(double x, double others) {
    return x - 2.0 * x * others;
}
TV_HD inline double cubic_vertex(double x) {
    return x + 4.5 * (x * x * x - x * x);
}
// The cubic edge node near x on the edge x-y.
TV_HD inline double cubic_edge(double x, double y) {
    return 13.5 * x * x * y - 4.5 * x * y;
}

// Quadratic hexahedron: position of each node, -1, 0, +1 per direction.
TV_TABLE(std::int8_t, kHexqPosition, [27][3], {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
        {-1, 1, 1}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1}, {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
        {0, 1, 1}, {-1, 0, 1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0},
        {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {
        0, 0, 0
    }
});

// Cubic hexahedron: 1..4 for -1, -1/3, +1/3, +1 per direction.

// Tetrahedron edges in node order (corners from 0).
TV_TABLE(int, kTetEdge, [6][2], {
    {0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {
        0, 3
    }
});
TV_TABLE(int, kTetFace, [4][3], {
    {0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {
        0, 2, 3
    }
});

// Pentahedra of order 2 and 3: triangle factor and zeta level of each node. Triangle factors
// (a, b, c the area coordinates): vertices 0..2 = a, b, c; order 2 edges 3 = ab, 4 = bc,
// 5 = ac; order 3 edge nodes 3 = ab near a, 4 = ab near b, 5 = bc near b, 6 = bc near c,
// 7 = ca near c, 8 = ca near a, 9 = the centre.
enum : std::int8_t { Va, Vb, Vc, E1, E2, E3, E4, E5, E6, Fc };
// zeta levels: order 2: 0 = Q-, 1 = Q0, 2 = Q+; order 3: 1..4 = C1..C4.
TV_TABLE(std::int8_t, kPriqTriangle, [18],
         { Va, Vb, Vb, Va, Vc, Vc, E1, Vb, E1, Va, Vc, E3, E2, E2, E3, E1, E2, E3 });
TV_TABLE(std::int8_t, kPriqLevel, [18], { 0, 0, 2, 2, 0, 2, 0, 1, 2, 1, 1, 0, 0, 2, 2, 1, 1, 1 });
TV_TABLE(std::int8_t, kPricTriangle, [40], {
    Va, Vb, Vb, Va, Vc, Vc, E1, E2, Vb, Vb, E2, E1, Va, Va, Vc, Vc, E6, E5, E3, E4, E3, E4, E6, E5,
        E1, E1, E2, E2, E3, E3, E4, E4, E5, E5, E6, E6, Fc, Fc, Fc, Fc
});
TV_TABLE(std::int8_t, kPricLevel, [40], {
    1, 1, 4, 4, 1, 4, 1, 1, 2, 3, 4, 4, 3, 2, 2, 3, 1, 1, 1, 1, 4, 4, 4, 4, 2, 3, 3, 2, 2, 3, 3, 2,
        2, 3, 3, 2, 1, 4, 2, 3
});

TV_HD inline void tet_values(const double* l, std::int32_t type, double* n, bool weights) {
    const double s = l[0] + l[1] + l[2] + l[3];
    if (type == 3) {
        for (int i = 0; i < 4; ++i)
            n[i] = weights ? l[i] - l[i] * (s - l[i]) / 2.0 : quad_vertex(l[i], s - l[i]);
        for (int k = 0; k < 6; ++k) {
            const double x = l[TV_TABLE_READ(kTetEdge)[k][0]], y = l[TV_TABLE_READ(kTetEdge)[k][1]];
            n[4 + k] = weights ? x * y : 4.0 * x * y;
        }
        return;
    }
    for (int i = 0; i < 4; ++i)
        n[i] = weights ? l[i] * l[i] : cubic_vertex(l[i]);
    for (int k = 0; k < 6; ++k) {
        const double x = l[TV_TABLE_READ(kTetEdge)[k][0]], y = l[TV_TABLE_READ(kTetEdge)[k][1]];
        n[4 + 2 * k] = weights ? 2.0 * x * x * y : cubic_edge(x, y);
        n[5 + 2 * k] = weights ? 2.0 * y * y * x : cubic_edge(y, x);
    }
    for (int k = 0; k < 4; ++k) {
        const double xyz = l[TV_TABLE_READ(kTetFace)[k][0]] * l[TV_TABLE_READ(kTetFace)[k][1]] *
                           l[TV_TABLE_READ(kTetFace)[k][2]];
        n[16 + k] = weights ? 6.0 * xyz : 27.0 * xyz;
    }
}

TV_HD inline void hexq_values(const double* p, double* n, bool weights) {
    Quad1 f[3];
    for (int d = 0; d < 3; ++d)
        f[d] = weights ? quad_weights(p[d]) : quad_values(p[d]);
    for (int k = 0; k < 27; ++k) {
        double v = 1.0;
        for (int d = 0; d < 3; ++d) {
            const int s = TV_TABLE_READ(kHexqPosition)[k][d];
            v *= s < 0 ? f[d].m : (s == 0 ? f[d].z : f[d].p);
        }
        n[k] = v;
    }
}

TV_HD inline void hexc_values(const double* p, double* n, bool weights) {
    Cubic1 f[3];
    for (int d = 0; d < 3; ++d)
        f[d] = weights ? cubic_weights(p[d]) : cubic_values(p[d]);
    for (int k = 0; k < 64; ++k)
        n[k] = f[0].c[TV_TABLE_READ(kHexcNodeIndex)[k][0]] *
               f[1].c[TV_TABLE_READ(kHexcNodeIndex)[k][1]] *
               f[2].c[TV_TABLE_READ(kHexcNodeIndex)[k][2]];
}

TV_HD inline void priq_values(const double* p, double* n, bool weights) {
    const double a = p[0], b = p[1], c = p[2];
    double tri[6];
    if (weights) {
        tri[Va] = a - (a * b + a * c) / 2.0;
        tri[Vb] = b - (b * a + b * c) / 2.0;
        tri[Vc] = c - (c * a + c * b) / 2.0;
        tri[E1] = a * b;
        tri[E2] = b * c;
        tri[E3] = a * c;
    } else {
        tri[Va] = quad_vertex(a, b + c);
        tri[Vb] = quad_vertex(b, a + c);
        tri[Vc] = quad_vertex(c, a + b);
        tri[E1] = 4.0 * a * b;
        tri[E2] = 4.0 * b * c;
        tri[E3] = 4.0 * a * c;
    }
    const Quad1 z = weights ? quad_weights(p[3]) : quad_values(p[3]);
    const double level[3] = {z.m, z.z, z.p};
    for (int k = 0; k < 18; ++k)
        n[k] = tri[TV_TABLE_READ(kPriqTriangle)[k]] * level[TV_TABLE_READ(kPriqLevel)[k]];
}

TV_HD inline void pric_values(const double* p, double* n, bool weights) {
    const double a = p[0], b = p[1], c = p[2];
    double tri[10];
    if (weights) {
        tri[Va] = a * a;
        tri[Vb] = b * b;
        tri[Vc] = c * c;
        tri[E1] = 2.0 * a * a * b;
        tri[E2] = 2.0 * b * b * a;
        tri[E3] = 2.0 * b * b * c;
        tri[E4] = 2.0 * c * c * b;
        tri[E5] = 2.0 * c * c * a;
        tri[E6] = 2.0 * a * a * c;
        tri[Fc] = 6.0 * a * b * c;
    } else {
        tri[Va] = cubic_vertex(a);
        tri[Vb] = cubic_vertex(b);
        tri[Vc] = cubic_vertex(c);
        tri[E1] = cubic_edge(a, b);
        tri[E2] = cubic_edge(b, a);
        tri[E3] = cubic_edge(b, c);
        tri[E4] = cubic_edge(c, b);
        tri[E5] = cubic_edge(c, a);
        tri[E6] = cubic_edge(a, c);
        tri[Fc] = 27.0 * a * b * c;
    }
    const Cubic1 z = weights ? cubic_weights(p[3]) : cubic_values(p[3]);
    for (int k = 0; k < 40; ++k)
        n[k] = tri[TV_TABLE_READ(kPricTriangle)[k]] * z.c[TV_TABLE_READ(kPricLevel)[k]];
}

// The linear hexahedron's values at p, for one point (double) or points side by side (lanes).
// Corners (-,-,-), (+,-,-), (+,+,-), (-,+,-), then the same at zeta = +1.
template <class T> TV_HD inline void hex_linear_values(const T* p, T* n) {
    const T f[3][2] = {
        {1.0 - p[0], 1.0 + p[0]}, {1.0 - p[1], 1.0 + p[1]}, {1.0 - p[2], 1.0 + p[2]}};
    for (int k = 0; k < 8; ++k)
        n[k] = f[0][TV_TABLE_READ(kHexqPosition)[k][0] > 0] *
               f[1][TV_TABLE_READ(kHexqPosition)[k][1] > 0] *
               f[2][TV_TABLE_READ(kHexqPosition)[k][2] > 0] / 8.0;
}

// Values (weights false) or weights of any code; the linear types are their own weights.
TV_HD inline void evaluate(const double* p, std::int32_t type, double* n, bool weights) {
    switch (type) {
    case 1:
        for (int k = 0; k < 4; ++k)
            n[k] = p[k];
        break;
    case 2:
        hex_linear_values(p, n);
        break;
    case 3:
    case 5:
        tet_values(p, type, n, weights);
        break;
    case 4:
        hexq_values(p, n, weights);
        break;
    case 6:
        hexc_values(p, n, weights);
        break;
    case 7: {
        const double a = p[0], b = p[1], c = 1.0 - a - b, lo = 0.5 * (1.0 - p[3]),
                     hi = 0.5 * (1.0 + p[3]);
        n[0] = c * lo;
        n[1] = b * lo;
        n[2] = b * hi;
        n[3] = c * hi;
        n[4] = a * lo;
        n[5] = a * hi;
        break;
    }
    case 8:
        priq_values(p, n, weights);
        break;
    case 9:
        pric_values(p, n, weights);
        break;
    case 91:
        for (int k = 0; k < 3; ++k)
            n[k] = p[k];
        break;
    case 92:
    case 100:
        n[0] = (1.0 - p[0]) * (1.0 - p[1]) / 4.0;
        n[1] = (1.0 + p[0]) * (1.0 - p[1]) / 4.0;
        n[2] = (1.0 + p[0]) * (1.0 + p[1]) / 4.0;
        n[3] = (1.0 - p[0]) * (1.0 + p[1]) / 4.0;
        break;
    case 101:
        n[0] = 1.0 - p[0];
        n[1] = p[0];
        break;
    default:
        break;
    }
}

} // namespace shape_body

} // namespace tervane
