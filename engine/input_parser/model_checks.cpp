#include "input_parser/model_checks.hpp"

#include "input_parser/command_store.hpp"
#include "input_parser/generic_command.hpp"
#include "input_parser/input_parser.hpp"
#include "input_parser/mesh_commands.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace tervane::input_parser {

namespace {

constexpr std::int32_t kPart = 154;
constexpr std::int32_t kMaterial = 117;
// The rounded Gauss abscissa the checks have always used.
constexpr double kGauss = 0.57735;

double det3(const Vec3& a, const Vec3& b, const Vec3& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

void take(ElementGeometryResult& r, std::int32_t point, double value) {
    // Ties keep the earlier point.
    if (r.minPoint == 0 || value < r.minValue) {
        r.minValue = value;
        r.minPoint = point;
    }
}

void linear_hexahedron(const std::vector<Vec3>& x, ElementGeometryResult& r) {
    static constexpr std::array<std::array<double, 3>, 8> kNode{{{-1, -1, -1},
                                                                 {1, -1, -1},
                                                                 {1, 1, -1},
                                                                 {-1, 1, -1},
                                                                 {-1, -1, 1},
                                                                 {1, -1, 1},
                                                                 {1, 1, 1},
                                                                 {-1, 1, 1}}};
    for (std::size_t k = 0; k < 8; ++k) {
        const double xi = kGauss * kNode[k][0], eta = kGauss * kNode[k][1],
                     zeta = kGauss * kNode[k][2];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < 8; ++n) {
            const double a = 1.0 + xi * kNode[n][0], b = 1.0 + eta * kNode[n][1],
                         c = 1.0 + zeta * kNode[n][2];
            const double d[3] = {0.125 * kNode[n][0] * b * c, 0.125 * a * kNode[n][1] * c,
                                 0.125 * a * b * kNode[n][2]};
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t i = 0; i < 3; ++i)
                    col[j][i] += d[j] * x[n][i];
        }
        take(r, static_cast<std::int32_t>(k + 1), det3(col[0], col[1], col[2]));
    }
}

void linear_pentahedron(const std::vector<Vec3>& x, ElementGeometryResult& r) {
    // Corner n: its triangle vertex (0 A, 1 B, 2 C) and its t.
    static constexpr std::array<std::int32_t, 6> kVertex{0, 1, 1, 0, 2, 2};
    static constexpr std::array<double, 6> kT{-1, -1, 1, 1, -1, 1};
    static constexpr std::array<std::array<double, 4>, 6> kPoint{{{0.6, 0.2, 0.2, -kGauss},
                                                                  {0.2, 0.2, 0.6, -kGauss},
                                                                  {0.2, 0.6, 0.2, -kGauss},
                                                                  {0.6, 0.2, 0.2, kGauss},
                                                                  {0.2, 0.2, 0.6, kGauss},
                                                                  {0.2, 0.6, 0.2, kGauss}}};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& p = kPoint[k];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < 6; ++n) {
            const auto v = static_cast<std::size_t>(kVertex[n]);
            const double along = 0.5 * (1.0 + p[3] * kT[n]);
            // d/dλ of λ_v·along for the vertex v, and d/dt of it.
            const double dA = v == 0 ? along : 0.0, dB = v == 1 ? along : 0.0,
                         dC = v == 2 ? along : 0.0;
            const double d[3] = {dC - dA, dB - dA, p[v] * 0.5 * kT[n]};
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t i = 0; i < 3; ++i)
                    col[j][i] += d[j] * x[n][i];
        }
        take(r, static_cast<std::int32_t>(k + 1), det3(col[0], col[1], col[2]) / 6.0);
    }
}

// ---- higher families ------------------------------------------------------------------------
// Every higher family's shape functions are products of Lagrange polynomials on equally spaced
// points: one-dimensional ones along the hexahedron's axes and the prism's t, and simplex ones
// in the volume or area coordinates, which are taken as independent variables.

using Index = std::uint8_t;

// The one-dimensional Lagrange polynomial of order p that is 1 at −1 + 2k/p, and its slope.
void lagrange(std::int32_t p, std::int32_t k, double t, double& f, double& df) {
    f = 1.0;
    df = 0.0;
    const double sk = -1.0 + 2.0 * k / p;
    for (std::int32_t m = 0; m <= p; ++m) {
        if (m == k) continue;
        const double sm = -1.0 + 2.0 * m / p;
        const double g = (t - sm) / (sk - sm), dg = 1.0 / (sk - sm);
        df = df * g + f * dg;
        f *= g;
    }
}

// The simplex factor of a node that lies c steps of 1/p along a coordinate: 1 where the
// coordinate is c/p and 0 at the smaller steps, and its slope.
void simplex(std::int32_t p, std::int32_t c, double l, double& f, double& df) {
    f = 1.0;
    df = 0.0;
    for (std::int32_t m = 0; m < c; ++m) {
        const double g = (p * l - m) / (m + 1), dg = static_cast<double>(p) / (m + 1);
        df = df * g + f * dg;
        f *= g;
    }
}

void add_column(std::array<Vec3, 3>& col, std::size_t j, double d, const Vec3& x) {
    for (std::size_t i = 0; i < 3; ++i)
        col[j][i] += d * x[i];
}

struct HexFamily {
    std::int32_t order;
    const std::array<Index, 3>* nodes; // index triples; the points take the nodes' triples
    std::size_t count;
    const double* abscissa; // per index
    const double* weight;   // per index
};

void hexahedron(const HexFamily& fam, const std::vector<Vec3>& x, ElementGeometryResult& r) {
    for (std::size_t k = 0; k < fam.count; ++k) {
        const auto& q = fam.nodes[k];
        const double at[3] = {fam.abscissa[q[0]], fam.abscissa[q[1]], fam.abscissa[q[2]]};
        const double w = fam.weight[q[0]] * fam.weight[q[1]] * fam.weight[q[2]];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < fam.count; ++n) {
            double f[3], df[3];
            for (std::size_t a = 0; a < 3; ++a)
                lagrange(fam.order, fam.nodes[n][a], at[a], f[a], df[a]);
            add_column(col, 0, df[0] * f[1] * f[2], x[n]);
            add_column(col, 1, f[0] * df[1] * f[2], x[n]);
            add_column(col, 2, f[0] * f[1] * df[2], x[n]);
        }
        take(r, static_cast<std::int32_t>(k + 1), w * det3(col[0], col[1], col[2]));
    }
}

struct SimplexPoint {
    std::array<double, 4> at; // volume coordinates, or area coordinates and t
    double weight;
};

// Tetrahedra: a node holds its steps along L1 to L4.
struct TetFamily {
    std::int32_t order;
    const std::array<Index, 4>* nodes;
    std::size_t node_count;
    const SimplexPoint* points;
    std::size_t point_count;
};

void tetrahedron(const TetFamily& fam, const std::vector<Vec3>& x, ElementGeometryResult& r) {
    for (std::size_t k = 0; k < fam.point_count; ++k) {
        const SimplexPoint& pt = fam.points[k];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < fam.node_count; ++n) {
            double f[4], df[4];
            for (std::size_t a = 0; a < 4; ++a)
                simplex(fam.order, fam.nodes[n][a], pt.at[a], f[a], df[a]);
            double d[4];
            for (std::size_t a = 0; a < 4; ++a) {
                d[a] = df[a];
                for (std::size_t b = 0; b < 4; ++b)
                    if (b != a) d[a] *= f[b];
            }
            for (std::size_t j = 0; j < 3; ++j)
                add_column(col, j, d[j + 1] - d[0], x[n]);
        }
        take(r, static_cast<std::int32_t>(k + 1), pt.weight * det3(col[0], col[1], col[2]));
    }
}

// Pentahedra: a node holds its steps along λA, λB, λC and its index across the triangle.
struct PrismFamily {
    std::int32_t order;
    const std::array<Index, 4>* nodes;
    std::size_t node_count;
    const SimplexPoint* points;
    std::size_t point_count;
};

void pentahedron(const PrismFamily& fam, const std::vector<Vec3>& x, ElementGeometryResult& r) {
    for (std::size_t k = 0; k < fam.point_count; ++k) {
        const SimplexPoint& pt = fam.points[k];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < fam.node_count; ++n) {
            const auto& q = fam.nodes[n];
            double f[3], df[3], g, dg;
            for (std::size_t a = 0; a < 3; ++a)
                simplex(fam.order, q[a], pt.at[a], f[a], df[a]);
            lagrange(fam.order, q[3], pt.at[3], g, dg);
            const double dA = df[0] * f[1] * f[2] * g, dB = f[0] * df[1] * f[2] * g,
                         dC = f[0] * f[1] * df[2] * g;
            add_column(col, 0, dC - dA, x[n]);
            add_column(col, 1, dB - dA, x[n]);
            add_column(col, 2, f[0] * f[1] * f[2] * dg, x[n]);
        }
        take(r, static_cast<std::int32_t>(k + 1), pt.weight * det3(col[0], col[1], col[2]));
    }
}

constexpr std::array<Index, 3> kHexQuadraticNodes[27] = {
    {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2},
    {0, 2, 2}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 2}, {2, 1, 2},
    {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}, {0, 1, 1},
    {2, 1, 1}, {1, 0, 1}, {1, 2, 1}, {1, 1, 0}, {1, 1, 2}, {1, 1, 1}};
constexpr double kQuadraticAbscissa[3] = {-0.7746, 0.0, 0.7746};
constexpr double kQuadraticWeight[3] = {0.55555555555556, 0.88888888888889, 0.55555555555556};

constexpr std::array<Index, 3> kHexCubicNodes[64] = {
    {0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {0, 0, 3}, {3, 0, 3}, {3, 3, 3}, {0, 3, 3},
    {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 2, 0}, {2, 3, 0}, {1, 3, 0}, {0, 2, 0}, {0, 1, 0},
    {1, 0, 3}, {2, 0, 3}, {3, 1, 3}, {3, 2, 3}, {2, 3, 3}, {1, 3, 3}, {0, 2, 3}, {0, 1, 3},
    {0, 0, 1}, {0, 0, 2}, {3, 0, 1}, {3, 0, 2}, {3, 3, 1}, {3, 3, 2}, {0, 3, 1}, {0, 3, 2},
    {0, 1, 1}, {0, 1, 2}, {0, 2, 2}, {0, 2, 1}, {3, 1, 1}, {3, 2, 1}, {3, 2, 2}, {3, 1, 2},
    {1, 0, 1}, {2, 0, 1}, {2, 0, 2}, {1, 0, 2}, {1, 3, 1}, {1, 3, 2}, {2, 3, 2}, {2, 3, 1},
    {1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 3}, {2, 1, 3}, {2, 2, 3}, {1, 2, 3},
    {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}, {1, 1, 2}, {2, 1, 2}, {2, 2, 2}, {1, 2, 2}};
constexpr double kCubicAbscissa[4] = {-0.8611, -0.34, 0.34, 0.8611};
constexpr double kCubicWeight[4] = {0.347855, 0.652145, 0.652145, 0.347855};

constexpr std::array<Index, 4> kTetQuadraticNodes[10] = {
    {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}, {1, 1, 0, 0},
    {0, 1, 1, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};
constexpr SimplexPoint kTetQuadraticPoints[4] = {{{0.5854, 0.1382, 0.1382, 0.1382}, 1.0 / 24.0},
                                                 {{0.1382, 0.5854, 0.1382, 0.1382}, 1.0 / 24.0},
                                                 {{0.1382, 0.1382, 0.5854, 0.1382}, 1.0 / 24.0},
                                                 {{0.1382, 0.1382, 0.1382, 0.5854}, 1.0 / 24.0}};

// Edge nodes: the one nearer a vertex takes two steps along that vertex's coordinate.
constexpr std::array<Index, 4> kTetCubicNodes[20] = {
    {3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 3}, {2, 1, 0, 0},
    {1, 2, 0, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {1, 0, 2, 0}, {2, 0, 1, 0},
    {0, 2, 0, 1}, {0, 1, 0, 2}, {0, 0, 2, 1}, {0, 0, 1, 2}, {2, 0, 0, 1},
    {1, 0, 0, 2}, {1, 1, 1, 0}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
constexpr SimplexPoint kTetCubicPoints[10] = {
    {{0.579, 0.14033, 0.14033, 0.14033}, 0.032917}, {{0.14033, 0.579, 0.14033, 0.14033}, 0.032917},
    {{0.14033, 0.14033, 0.579, 0.14033}, 0.032917}, {{0.14033, 0.14033, 0.14033, 0.579}, 0.032917},
    {{0.043, 0.043, 0.457, 0.457}, 0.0058333},      {{0.457, 0.043, 0.043, 0.457}, 0.0058333},
    {{0.457, 0.457, 0.043, 0.043}, 0.0058333},      {{0.043, 0.457, 0.043, 0.457}, 0.0058333},
    {{0.457, 0.043, 0.457, 0.043}, 0.0058333},      {{0.043, 0.457, 0.457, 0.043}, 0.0058333}};

constexpr std::array<Index, 4> kPrismQuadraticNodes[18] = {
    {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 2, 0, 2}, {2, 0, 0, 2}, {0, 0, 2, 0}, {0, 0, 2, 2},
    {1, 1, 0, 0}, {0, 2, 0, 1}, {1, 1, 0, 2}, {2, 0, 0, 1}, {0, 0, 2, 1}, {1, 0, 1, 0},
    {0, 1, 1, 0}, {0, 1, 1, 2}, {1, 0, 1, 2}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
constexpr double kP = 0.6666, kQ = 0.1667, kT2 = 0.7746;
constexpr SimplexPoint kPrismQuadraticPoints[9] = {
    {{kP, kQ, kQ, -kT2}, 0.091784}, {{kQ, kP, kQ, -kT2}, 0.091784}, {{kQ, kP, kQ, kT2}, 0.091784},
    {{kP, kQ, kQ, kT2}, 0.091784},  {{kQ, kQ, kP, -kT2}, 0.091784}, {{kQ, kQ, kP, kT2}, 0.091784},
    {{kP, kQ, kQ, 0.0}, 0.149764},  {{kQ, kP, kQ, 0.0}, 0.149764},  {{kQ, kQ, kP, 0.0}, 0.149764}};

constexpr std::array<Index, 4> kPrismCubicNodes[40] = {
    {3, 0, 0, 0}, {0, 3, 0, 0}, {0, 3, 0, 3}, {3, 0, 0, 3}, {0, 0, 3, 0}, {0, 0, 3, 3},
    {2, 1, 0, 0}, {1, 2, 0, 0}, {0, 3, 0, 1}, {0, 3, 0, 2}, {1, 2, 0, 3}, {2, 1, 0, 3},
    {3, 0, 0, 2}, {3, 0, 0, 1}, {0, 0, 3, 1}, {0, 0, 3, 2}, {2, 0, 1, 0}, {1, 0, 2, 0},
    {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 2, 1, 3}, {0, 1, 2, 3}, {2, 0, 1, 3}, {1, 0, 2, 3},
    {2, 1, 0, 1}, {2, 1, 0, 2}, {1, 2, 0, 2}, {1, 2, 0, 1}, {0, 2, 1, 1}, {0, 2, 1, 2},
    {0, 1, 2, 2}, {0, 1, 2, 1}, {1, 0, 2, 1}, {1, 0, 2, 2}, {2, 0, 1, 2}, {2, 0, 1, 1},
    {1, 1, 1, 0}, {1, 1, 1, 3}, {1, 1, 1, 1}, {1, 1, 1, 2}};
constexpr double kA1 = 0.7974269, kA2 = 0.1012865, kB1 = 0.470142, kB2 = 0.0597159, kC = 0.3333333,
                 kT3 = 0.8611, kT1 = 0.34;
// Weights by kind of triangle point and by |t|.
constexpr double kWa3 = 0.021904276977819, kWa1 = 0.041065313022181, kWb3 = 0.023026973272677,
                 kWb1 = 0.043170101727322, kWc3 = 0.039133670077963, kWc1 = 0.073366329922036;
constexpr SimplexPoint kPrismCubicPoints[28] = {
    {{kA1, kA2, kA2, -kT3}, kWa3}, {{kA2, kA1, kA2, -kT3}, kWa3}, {{kA2, kA1, kA2, kT3}, kWa3},
    {{kA1, kA2, kA2, kT3}, kWa3},  {{kA2, kA2, kA1, -kT3}, kWa3}, {{kA2, kA2, kA1, kT3}, kWa3},
    {{kB1, kB1, kB2, -kT3}, kWb3}, {{kA2, kA1, kA2, -kT1}, kWa1}, {{kA2, kA1, kA2, kT1}, kWa1},
    {{kB1, kB1, kB2, kT3}, kWb3},  {{kA1, kA2, kA2, kT1}, kWa1},  {{kA1, kA2, kA2, -kT1}, kWa1},
    {{kA2, kA2, kA1, -kT1}, kWa1}, {{kA2, kA2, kA1, kT1}, kWa1},  {{kB1, kB2, kB1, -kT3}, kWb3},
    {{kB2, kB1, kB1, -kT3}, kWb3}, {{kB2, kB1, kB1, kT3}, kWb3},  {{kB1, kB2, kB1, kT3}, kWb3},
    {{kB1, kB1, kB2, -kT1}, kWb1}, {{kB1, kB1, kB2, kT1}, kWb1},  {{kB2, kB1, kB1, -kT1}, kWb1},
    {{kB2, kB1, kB1, kT1}, kWb1},  {{kB1, kB2, kB1, -kT1}, kWb1}, {{kB1, kB2, kB1, kT1}, kWb1},
    {{kC, kC, kC, -kT3}, kWc3},    {{kC, kC, kC, kT3}, kWc3},     {{kC, kC, kC, -kT1}, kWc1},
    {{kC, kC, kC, kT1}, kWc1}};

std::string file_name_part(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

ElementGeometryResult elementGeometry(std::int32_t type, const std::vector<Vec3>& x) {
    ElementGeometryResult r;
    r.checked = type != 100;
    if (type == 1 && x.size() >= 4) {
        const auto sub = [](const Vec3& a, const Vec3& b) {
            return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        };
        r.minValue = det3(sub(x[1], x[0]), sub(x[2], x[0]), sub(x[3], x[0])) / 6.0;
        r.minPoint = 1;
    } else if (type == 2 && x.size() == 8) {
        linear_hexahedron(x, r);
    } else if (type == 7 && x.size() == 6) {
        linear_pentahedron(x, r);
    } else if (type == 3 && x.size() == 10) {
        tetrahedron({2, kTetQuadraticNodes, 10, kTetQuadraticPoints, 4}, x, r);
    } else if (type == 4 && x.size() == 27) {
        hexahedron({2, kHexQuadraticNodes, 27, kQuadraticAbscissa, kQuadraticWeight}, x, r);
    } else if (type == 5 && x.size() == 20) {
        tetrahedron({3, kTetCubicNodes, 20, kTetCubicPoints, 10}, x, r);
    } else if (type == 6 && x.size() == 64) {
        hexahedron({3, kHexCubicNodes, 64, kCubicAbscissa, kCubicWeight}, x, r);
    } else if (type == 8 && x.size() == 18) {
        pentahedron({2, kPrismQuadraticNodes, 18, kPrismQuadraticPoints, 9}, x, r);
    } else if (type == 9 && x.size() == 40) {
        pentahedron({3, kPrismCubicNodes, 40, kPrismCubicPoints, 28}, x, r);
    }
    return r;
}

std::string elementTypeName(std::int32_t type) {
    switch (type) {
    case 1:
        return "linear tetrahedron";
    case 2:
        return "linear hexahedron";
    case 3:
        return "quadratic tetrahedron";
    case 4:
        return "quadratic hexahedron";
    case 5:
        return "cubic tetrahedron";
    case 6:
        return "cubic hexahedron";
    case 7:
        return "linear pentahedron";
    case 8:
        return "quadratic pentahedron";
    case 9:
        return "cubic pentahedron";
    case 100:
        return "shell";
    default:
        return "unknown";
    }
}

void check_model(InputParser& parser) {
    std::vector<const Node*> nodeCommands;
    std::vector<const Element*> elementCommands;
    std::unordered_set<std::int32_t> parts;
    for (const auto& c : parser.commands()) {
        if (const auto* n = dynamic_cast<const Node*>(c.get()))
            nodeCommands.push_back(n);
        else if (const auto* e = dynamic_cast<const Element*>(c.get()))
            elementCommands.push_back(e);
        else if (const auto* g = dynamic_cast<const Generic*>(c.get()); g && g->type() == kPart)
            for (std::size_t i = 0; i < g->instanceCount(); ++i)
                if (!g->instance(i).int_values.empty())
                    parts.insert(g->instance(i).int_values.front());
    }
    if (elementCommands.empty()) return;
    std::unordered_map<std::int32_t, Vec3> nodes;
    for (const Node* n : nodeCommands)
        for (std::size_t k = 0; k < n->nodeIds.size(); ++k)
            nodes[n->nodeIds[k]] = n->nodeCoordinates[k];
    ParserLog& log = parser.log();
    std::vector<Vec3> x;
    for (const Element* e : elementCommands)
        for (const ElementRecord& r : e->elementRecords()) {
            const std::string source = file_name_part(r.file);
            const auto line = static_cast<std::uint64_t>(r.line < 0 ? 0 : r.line);
            if (parts.count(r.partId) == 0)
                log.report({kError, "Missing PART id " + std::to_string(r.partId) +
                                        " referenced by element id " + std::to_string(r.id)},
                           source, line, 2);
            bool missing = false;
            x.clear();
            for (const std::int32_t id : r.nodes) {
                const auto it = nodes.find(id);
                if (it == nodes.end()) {
                    log.report({kError, "Missing NODE id " + std::to_string(id) +
                                            " referenced by element id " + std::to_string(r.id)},
                               source, line, 1);
                    missing = true;
                } else {
                    x.push_back(it->second);
                }
            }
            if (missing) continue;
            const ElementGeometryResult g = elementGeometry(r.type, x);
            if (g.checked && g.minPoint > 0 && g.minValue <= 0.0) {
                char value[32];
                std::snprintf(value, sizeof value, "%g", g.minValue);
                log.report({kWarning, "Collapsed element id " + std::to_string(r.id) + " (" +
                                          elementTypeName(r.type) +
                                          ") has non-positive signed volume at integration "
                                          "point " +
                                          std::to_string(g.minPoint) + ": " + value},
                           source, line, 1);
            }
        }
}

void check_user_materials(InputParser& parser, const std::string& library) {
    // The MAT_ keywords share one command: its instances are every material of the deck.
    CommandStore store(parser);
    const std::int32_t count = store.countInstances(kMaterial);
    for (std::int32_t i = 0; i < count; ++i) {
        CommandInstance instance;
        if (store.findInstance(kMaterial, i, &instance).first != kSuccess) continue;
        const CommandInstance* in = &instance;
        if (in->name.rfind("MAT_USER_", 0) != 0) continue;
        std::string text;
        if (library.empty()) {
            text = "Command *" + in->name +
                   " requires dll=<path> for user defined material model file";
        } else {
            struct stat st {};
            if (::stat(library.c_str(), &st) == 0) continue;
            const int e = errno;
            if (e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG)
                text = "Command *" + in->name +
                       " requires user defined material model file: " + library;
            else
                // Neither found nor absent: the reason is named rather than guessed at.
                text = "Command *" + in->name +
                       " cannot check the user defined material model file " + library + ": " +
                       std::strerror(e);
        }
        parser.log().setFailurePolicy(2);
        parser.log().report({kError, text}, file_name_part(in->src_file),
                            static_cast<std::uint64_t>(in->line < 0 ? 0 : in->line), 0);
    }
}

} // namespace tervane::input_parser
