/*
 * Turns a face of one of six kinds into contact triangles and weighted contact points. Both use
 * the same natural coordinates, which lets contact_point_in_triangle match a point to a triangle.
 * Triangles come from fixed tables; points come from fixed rules on triangular faces and from
 * products of Gauss-Legendre rules on quadrilateral ones. The Gauss rules sit in one table that is
 * built on first use and only read afterwards. contact_area_factor must agree with the triangle
 * tables, since the point test scales its margin by it. part_erosion_possible stands apart and
 * reads part and material data.
 */
#include "contact/contact_faces.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/element_accessors.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace tervane {

namespace {

// Natural coordinates of the nodes of the higher-order face kinds, in face node order. The
// constants are the rounded values the contact points were laid out with, not exact thirds.
constexpr float kKind3Nodes[6][2] = {{1, 0}, {0, 1}, {0, 0}, {0.5f, 0.5f}, {0, 0.5f}, {0.5f, 0}};
constexpr float kKind4Nodes[9][2] = {{-1, -1}, {1, -1}, {1, 1},  {-1, 1}, {0, -1},
                                     {1, 0},   {0, 1},  {-1, 0}, {0, 0}};
constexpr float kKind5Nodes[10][2] = {
    {1, 0},        {0, 1},        {0, 0},        {0.66667f, 0.33333f}, {0.33333f, 0.66667f},
    {0, 0.66667f}, {0, 0.33333f}, {0.33333f, 0}, {0.66667f, 0},        {0.33333f, 0.33333f}};
constexpr float kKind6Nodes[16][2] = {
    {-1, -1},           {1, -1},           {1, 1},           {-1, 1},
    {-0.333f, -1},      {0.333f, -1},      {1, -0.333f},     {1, 0.333f},
    {0.333f, 1},        {-0.333f, 1},      {-1, 0.333f},     {-1, -0.333f},
    {-0.333f, -0.333f}, {0.333f, -0.333f}, {0.333f, 0.333f}, {-0.333f, 0.333f}};

// Entries are 1-based local nodes of the matching node table. The corners of each triangle in
// these four tables run counter-clockwise in natural coordinates, as contact_point_in_triangle
// requires, and the triangles of a kind have equal areas up to the rounding of the nodes, as
// contact_area_factor assumes. For kind 3, triangle {1, 4, 6} has the corners (1, 0), (0.5, 0.5),
// (0.5, 0) and covers a quarter of the face.
constexpr std::int32_t kKind3Tris[4][3] = {{1, 4, 6}, {4, 2, 5}, {4, 5, 6}, {6, 5, 3}};
constexpr std::int32_t kKind4Tris[8][3] = {{1, 5, 8}, {9, 8, 5}, {2, 6, 5}, {9, 5, 6},
                                           {9, 7, 8}, {4, 8, 7}, {9, 6, 7}, {3, 7, 6}};
constexpr std::int32_t kKind5Tris[9][3] = {{1, 4, 9},  {4, 5, 10}, {5, 2, 6},
                                           {4, 10, 9}, {5, 6, 10}, {9, 10, 8},
                                           {10, 6, 7}, {10, 7, 8}, {8, 7, 3}};
constexpr std::int32_t kKind6Tris[18][3] = {
    {1, 5, 12},   {5, 13, 12},  {6, 14, 5},   {13, 5, 14},  {2, 7, 6},  {7, 14, 6},
    {13, 16, 12}, {11, 12, 16}, {14, 15, 13}, {16, 13, 15}, {7, 8, 14}, {15, 14, 8},
    {11, 16, 10}, {4, 11, 10},  {15, 9, 16},  {10, 16, 9},  {15, 8, 9}, {3, 9, 8}};

struct ExplicitTriangle {
    std::int32_t nodes[3];
    float coords[6];
};

// Kinds 1 and 2 carry their corner coordinates per triangle.
constexpr ExplicitTriangle kKind1Solid[] = {{{2, 3, 1}, {0, 1, 0, 0, 1, 0}}};
// Corner coordinates follow the nodes they name: node 2 sits at (0, 1) on both orientations.
constexpr ExplicitTriangle kKind1Shell[] = {{{2, 3, 1}, {0, 1, 0, 0, 1, 0}},
                                            {{3, 2, 1}, {0, 0, 0, 1, 1, 0}}};
// The first two triangles cover the quadrilateral counter-clockwise, the last two cover it again
// with the corners reversed. A solid face uses just the first two, so this order must stay.
constexpr ExplicitTriangle kKind2Shell[] = {{{2, 3, 1}, {1, -1, 1, 1, -1, -1}},
                                            {{4, 1, 3}, {-1, 1, -1, -1, 1, 1}},
                                            {{1, 3, 2}, {-1, -1, 1, 1, 1, -1}},
                                            {{3, 1, 4}, {1, 1, -1, -1, -1, 1}}};

// Appends one triangle, translating 1-based local numbers into the face's own nodes. Nothing
// checks count against kFaceTrianglesMax: the 18 triangles of kind 6 fill the arrays exactly, so a
// longer table needs a larger constant.
void add(FaceTriangles& out, const std::int32_t* local, const float* coords,
         const std::int32_t* nodes) {
    const auto t = static_cast<std::size_t>(out.count++);
    for (int c = 0; c < 3; ++c)
        out.nodes[t][static_cast<std::size_t>(c)] = nodes[local[c] - 1];
    for (int c = 0; c < 6; ++c)
        out.coords[t][static_cast<std::size_t>(c)] = coords[c];
}

// Looks up the corner coordinates by the same local numbers that select the nodes, so the two
// cannot get out of step.
template <std::size_t N, std::size_t M>
void add_table(FaceTriangles& out, const std::int32_t (&tris)[N][3], const float (&at)[M][2],
               const std::int32_t* nodes) {
    for (const auto& tri : tris) {
        float coords[6];
        for (int c = 0; c < 3; ++c) {
            coords[2 * c] = at[tri[c] - 1][0];
            coords[2 * c + 1] = at[tri[c] - 1][1];
        }
        add(out, tri, coords, nodes);
    }
}

// Dunavant's degree-6 rule (12 points) and the 19 points carrying the degree-9 weights, in
// single precision: L1, L2, L3, weight, two edge tags.
struct TrianglePoint {
    float l[3];
    float w;
    std::int32_t tags[2];
};
// A tag names an edge the point lies next to, which is where one area coordinate is small: L3 for
// edge 1, L1 for edge 2, L2 for edge 3. The point with L1 = 0.0531451 therefore carries tag 2, and
// the first point, close to corner 1, carries 1 and 3. The weights sum to 1 up to rounding.
constexpr TrianglePoint kTriangle12[12] = {
    {{0.8738220f, 0.0630890f, 0.0630890f}, 0.0508449f, {1, 3}},
    {{0.0630890f, 0.8738220f, 0.0630890f}, 0.0508449f, {2, 1}},
    {{0.0630890f, 0.0630890f, 0.8738220f}, 0.0508449f, {3, 2}},
    {{0.5014265f, 0.2492868f, 0.2492867f}, 0.1167863f, {0, 0}},
    {{0.2492868f, 0.5014265f, 0.2492867f}, 0.1167863f, {0, 0}},
    {{0.2492868f, 0.2492868f, 0.5014265f}, 0.1167863f, {0, 0}},
    {{0.0531451f, 0.6365025f, 0.3103524f}, 0.0828511f, {2, 0}},
    {{0.0531451f, 0.3103524f, 0.6365025f}, 0.0828511f, {2, 0}},
    {{0.3103524f, 0.0531451f, 0.6365025f}, 0.0828511f, {3, 0}},
    {{0.6365025f, 0.0531451f, 0.3103524f}, 0.0828511f, {3, 0}},
    {{0.6365025f, 0.3103524f, 0.0531451f}, 0.0828511f, {1, 0}},
    {{0.3103524f, 0.6365025f, 0.0531451f}, 0.0828511f, {1, 0}},
};
// These weights also sum to 1 up to rounding, so both triangle rules and the quadrilateral rules
// share one scale.
constexpr TrianglePoint kTriangle19[19] = {
    {{0.3333333f, 0.3333333f, 0.3333333f}, 0.0971358f, {0, 0}},
    {{0.7974270f, 0.1012865f, 0.1012865f}, 0.0313347f, {2, 0}},
    {{0.1012865f, 0.7974270f, 0.1012865f}, 0.0313347f, {0, 0}},
    {{0.1012865f, 0.1012865f, 0.7974270f}, 0.0313347f, {0, 0}},
    {{0.0597159f, 0.4701421f, 0.4701421f}, 0.0778275f, {2, 0}},
    {{0.4701421f, 0.0597159f, 0.4701421f}, 0.0778275f, {3, 0}},
    {{0.4701421f, 0.4701421f, 0.0597159f}, 0.0778275f, {1, 0}},
    {{0.5357953f, 0.2321023f, 0.2321023f}, 0.0796477f, {0, 0}},
    {{0.2321023f, 0.5357953f, 0.2321023f}, 0.0796477f, {0, 0}},
    {{0.2321023f, 0.2321023f, 0.5357954f}, 0.0796477f, {0, 0}},
    {{0.9410383f, 0.0294809f, 0.0294809f}, 0.0255777f, {3, 1}},
    {{0.0294809f, 0.9410383f, 0.0294809f}, 0.0255777f, {1, 2}},
    {{0.0294809f, 0.0294809f, 0.9410383f}, 0.0255777f, {2, 3}},
    {{0.7384168f, 0.2321023f, 0.0294809f}, 0.0432835f, {1, 0}},
    {{0.7384168f, 0.0294809f, 0.2321023f}, 0.0432835f, {3, 0}},
    {{0.2321023f, 0.7384168f, 0.0294809f}, 0.0432835f, {1, 0}},
    {{0.0294809f, 0.7384168f, 0.2321023f}, 0.0432835f, {2, 0}},
    {{0.2321023f, 0.0294809f, 0.7384168f}, 0.0432835f, {3, 0}},
    {{0.0294809f, 0.2321023f, 0.7384168f}, 0.0432835f, {2, 0}},
};

// Extra points of the sharp edge accuracy sit on the edges with this weight.
constexpr float kEdgePointWeight = 0.01f;

bool triangular(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}

// Drops the digits a float cannot hold while keeping the double type of the tables.
double single(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// v rounded to five significant digits.
double five_digits(double v) {
    // The logarithm of 0 is not finite, so 0 has to leave first.
    if (v == 0.0) return 0.0;
    // The scale brings five digits in front of the decimal point: for 0.2386192 the floor of the
    // logarithm is -1, the scale 1.0e5, and 23861.92 rounds to 23862, giving 0.23862.
    const double scale = std::pow(10.0, 4.0 - std::floor(std::log10(std::abs(v))));
    return std::round(v * scale) / scale;
}

// The n-point rule by Newton's method on the Legendre polynomial, ascending.
void legendre_roots(std::int32_t n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(static_cast<std::size_t>(n), 0.0);
    w.assign(static_cast<std::size_t>(n), 0.0);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::int32_t i = 0; i < (n + 1) / 2; ++i) {
        // Close starting guess for the root number i counted from the largest, so that Newton's
        // method settles on a different root for each i.
        long double z = std::cos(pi * (i + 0.75L) / (n + 0.5L));
        long double dp = 0.0L;
        for (int iteration = 0; iteration < 100; ++iteration) {
            long double p0 = 1.0L, p1 = z;
            // Three-term recurrence: after the loop p1 is the Legendre polynomial of degree n at z
            // and p0 the one of degree n - 1. The derivative below needs both.
            for (std::int32_t k = 2; k <= n; ++k) {
                const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            if (n == 1) p0 = 1.0L;
            dp = n * (z * p1 - p0) / (z * z - 1.0L);
            const long double step = p1 / dp;
            z -= step;
            // The tolerance is close to the resolution of an extended long double. Where that type
            // is narrower the step may never get this small, and the limit of 100 iterations ends
            // the loop.
            if (std::fabs(step) < 1.0e-18L) break;
        }
        if (n == 1) dp = 1.0L;
        const double weight = static_cast<double>(2.0L / ((1.0L - z * z) * dp * dp));
        // The largest root comes first, so its negative goes to the front and the root itself to
        // the back, which gives ascending order.
        const auto lo = static_cast<std::size_t>(i), hi = static_cast<std::size_t>(n - 1 - i);
        x[lo] = -static_cast<double>(z);
        x[hi] = static_cast<double>(z);
        w[lo] = w[hi] = weight;
    }
    // The iteration may leave a tiny remainder at the middle root, and five_digits would preserve
    // it because it rounds to significant digits. The exact 0 avoids that.
    if (n % 2 == 1) x[static_cast<std::size_t>(n / 2)] = 0.0;
}

// Rules are indexed directly by their number of points. Sizes that are not filled, such as 13,
// remain empty vectors, so an index must be 1 to 12, 18, 24 or 48.
struct GaussTable {
    std::array<std::vector<double>, 49> points, weights;
    GaussTable() {
        // The short rules as the published five-digit tables give them.
        points[1] = {0.0};
        weights[1] = {2.0};
        points[2] = {-0.57735, 0.57735};
        weights[2] = {1.0, 1.0};
        points[3] = {-0.7746, 0.0, 0.7746};
        weights[3] = {0.55556, 0.88889, 0.55556};
        points[4] = {-0.86114, -0.33998, 0.33998, 0.86114};
        weights[4] = {0.34785, 0.65214, 0.65214, 0.34785};
        // Together with the four short rules these sizes must cover every value gauss_rule_size
        // returns.
        for (std::int32_t n : {5, 6, 7, 8, 9, 10, 11, 12, 18, 24, 48}) {
            auto& x = points[static_cast<std::size_t>(n)];
            auto& w = weights[static_cast<std::size_t>(n)];
            legendre_roots(n, x, w);
            for (auto& v : x)
                v = five_digits(v);
            for (auto& v : w)
                v = five_digits(v);
        }
        for (std::size_t n = 1; n < points.size(); ++n) {
            for (auto& v : points[n])
                v = single(v);
            for (auto& v : weights[n])
                v = single(v);
        }
    }
};

// The local static is constructed on the first call, and the language guarantees that this happens
// once even with concurrent callers.
const GaussTable& gauss_table() {
    static const GaussTable table;
    return table;
}

// Appends a c by e product rule, c points along xi and e along eta, and with sharp of at least 1
// also a row of light points on each of the four edges.
void quad_points(std::int32_t kind, std::int32_t p, std::int32_t q, std::int32_t a,
                 std::int32_t sharp, std::int32_t external, std::vector<FacePoint>& points) {
    const std::int32_t b = kind == 6 ? 4 : 3;
    // Orders come from the face's aspect ratio; bounded so that the counts stay in range.
    std::int32_t c = b * std::clamp(p, 1, 48);
    std::int32_t e = b * std::clamp(q, 1, 48);
    // Level 2 keeps the counts, and higher levels add one point per direction each. Level 1
    // removes one point per direction on external faces and two on others, but never goes below 1.
    // For kind 4 with p = 2 and q = 1 the base is 6 by 3: level 3 gives 7 by 4, level 1 gives 5 by
    // 2 on an external face and 4 by 1 otherwise.
    if (a != 1) {
        c += a - 2;
        e += a - 2;
    } else if (external == 1) {
        e = e < 3 ? 1 : e - 1;
        c = c >= 3 ? c - 1 : 1;
    } else {
        e = e < 4 ? 1 : e - 2;
        c = c >= 4 ? c - 2 : 1;
    }
    // Rounds up to a size the table holds, for example 15 to 18, and lifts counts below 1 to 1.
    c = gauss_rule_size(c);
    e = gauss_rule_size(e);
    const GaussTable& g = gauss_table();
    const auto& xi = g.points[static_cast<std::size_t>(c)];
    const auto& wx = g.weights[static_cast<std::size_t>(c)];
    const auto& eta = g.points[static_cast<std::size_t>(e)];
    const auto& we = g.weights[static_cast<std::size_t>(e)];
    for (std::int32_t i = 0; i < c; ++i)
        for (std::int32_t j = 0; j < e; ++j) {
            FacePoint pt;
            pt.xi = {xi[static_cast<std::size_t>(i)], eta[static_cast<std::size_t>(j)], 0.0};
            // The weights of each one-dimensional rule sum to 2, so their products sum to 4;
            // dividing by 4 makes the face total 1.
            pt.weight = wx[static_cast<std::size_t>(i)] * we[static_cast<std::size_t>(j)] / 4.0;
            // Only a rule with more than one point has a row or column next to an edge.
            std::size_t slot = 0;
            // Two tags suffice: a point can lie next to one edge per direction, so the corner
            // point i = 0, j = 0 gets 1 and 4.
            const auto tag = [&](std::int32_t edge) {
                if (slot < 2) pt.tags[slot++] = edge;
            };
            if (e > 1 && j == 0) tag(1);
            if (e > 1 && j == e - 1) tag(3);
            if (c > 1 && i == 0) tag(4);
            if (c > 1 && i == c - 1) tag(2);
            points.push_back(pt);
        }
    if (sharp < 1) return;
    const float w = kEdgePointWeight;
    // Along edges 1 and 3 at the xi of one rule, along 4 and 2 at the eta of another; the ends
    // of a row also touch the neighbouring edge.
    const auto row = [&](std::int32_t n, std::int32_t edge, std::int32_t first_neighbour,
                         std::int32_t last_neighbour, bool along_xi, double fixed) {
        const auto& s = g.points[static_cast<std::size_t>(n)];
        for (std::int32_t i = 0; i < n; ++i) {
            FacePoint pt;
            const double v = s[static_cast<std::size_t>(i)];
            pt.xi = along_xi ? std::array<double, 3>{v, fixed, 0.0}
                             : std::array<double, 3>{fixed, v, 0.0};
            pt.weight = w;
            pt.tags[0] = edge;
            if (i == 0)
                pt.tags[1] = first_neighbour;
            else if (i == n - 1)
                pt.tags[1] = last_neighbour;
            points.push_back(pt);
        }
    };
    // At least as many points as the face rule has in that direction, but at most 12. All sizes
    // from 1 to 12 exist in the table, so row can index it without gauss_rule_size. With sharp =
    // 5, a count of 3 becomes 5 and a count of 18 becomes 12.
    const std::int32_t nx = std::min(std::max(sharp, c), 12);
    const std::int32_t ny = std::min(std::max(sharp, e), 12);
    row(nx, 1, 4, 2, true, -1.0);
    row(nx, 3, 4, 2, true, 1.0);
    row(ny, 4, 1, 3, false, -1.0);
    row(ny, 2, 1, 3, false, 1.0);
}

} // namespace

// The owner type matters for kinds 1 and 2 only; the higher-order kinds get one orientation for
// shells too. An unknown kind returns count 0.
FaceTriangles contact_face_triangulate(std::int32_t kind, std::int32_t owner_type,
                                       const std::int32_t* nodes) {
    FaceTriangles out;
    const bool shell = owner_type == kShellOwner;
    const auto explicit_list = [&](const auto& list) {
        for (const ExplicitTriangle& t : list)
            add(out, t.nodes, t.coords, nodes);
    };
    switch (kind) {
    case 1:
        if (shell)
            explicit_list(kKind1Shell);
        else
            explicit_list(kKind1Solid);
        break;
    case 2:
        if (shell)
            explicit_list(kKind2Shell);
        else
            explicit_list(std::span<const ExplicitTriangle>(kKind2Shell, 2));
        break;
    case 3:
        add_table(out, kKind3Tris, kKind3Nodes, nodes);
        break;
    case 4:
        add_table(out, kKind4Tris, kKind4Nodes, nodes);
        break;
    case 5:
        add_table(out, kKind5Tris, kKind5Nodes, nodes);
        break;
    case 6:
        add_table(out, kKind6Tris, kKind6Nodes, nodes);
        break;
    default:
        break;
    }
    return out;
}

// A part whose material number is outside 1 to material_total gives 0. Type 4 gives 0 whatever its
// settings, because it skips the first test and lies outside the range 10 to 19 of the last one.
std::int32_t part_erosion_possible(std::int32_t p) {
    const std::int32_t m = part_mat(p);
    if (m < 1 || m > material_total) return 0;
    const std::int32_t type = mat_type(m);
    // Parameters lie in one block of kMatParmWords per material, and a word beyond the array reads
    // as 0.
    const auto parameter = [m](std::int32_t k) {
        const std::int64_t j = std::int64_t{m - 1} * kMatParmWords + k;
        return j <= room(ip_mat_parm) ? at(ip_mat_parm, j) : 0.0;
    };
    if (type != 4) {
        constexpr std::int32_t kFailingTypes[] = {20, 21, 26, 29, 31, 34, 36, 39, 44, 51, 61};
        const bool listed = std::find(std::begin(kFailingTypes), std::end(kFailingTypes), type) !=
                            std::end(kFailingTypes);
        // The time step counts only when positive, while a strain limit counts at any nonzero
        // value, negative ones included. Word 80 is rounded first, so 0.4 counts as not set.
        if (std::lround(parameter(80)) != 0 || part_real(p, PartReal::erosion_time_step) > 0.0 ||
            part_real(p, PartReal::erosion_geometric_strain) != 0.0 ||
            part_real(p, PartReal::erosion_volumetric_strain) != 0.0 ||
            part_real(p, PartReal::erosion_plastic_strain) != 0.0 || listed)
            return 1;
    }
    return type >= 10 && type <= 19 && std::lround(parameter(81)) > 0 ? 1 : 0;
}

// Indexed by kind, with entry 0 as filler. Kind 2 has two triangles per orientation, hence a share
// of 0.5 and a factor of 2; kind 4 has eight, hence 0.5. A change to a triangle table must be
// followed here.
double contact_area_factor(std::int32_t kind) {
    static constexpr double kShares[7] = {0.0, 1.0, 0.5, 0.25, 0.125, 0.11111111, 0.055555555};
    return kind >= 1 && kind <= 6 ? 4.0 * kShares[kind] : 0.0;
}

// Tests that the point is on the left of each edge, so it accepts only counter-clockwise corners.
// The reversed shell triangles run clockwise and match no point.
bool contact_point_in_triangle(const FacePoint& point, const float* c, std::int32_t kind) {
    const double scale = 2.0 * contact_area_factor(kind);
    static constexpr int kEdges[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    for (const auto& e : kEdges) {
        const double xi = c[2 * e[0]], eta = c[2 * e[0] + 1];
        const double dx = c[2 * e[1]] - xi, dy = c[2 * e[1] + 1] - eta;
        const double length = dx * dx + dy * dy;
        if (length <= 0.0) return false;
        // The cross product over the squared length is the distance from the edge as a fraction of
        // the edge length, negative outside. For kind 1 the scale is 8: beside the edge from (0,
        // 0) to (1, 0), a point at eta = -0.00001 gives -0.00008 and passes, one at -0.0001 gives
        // -0.0008 and fails.
        if (scale * (dx * (point.xi[1] - eta) - dy * (point.xi[0] - xi)) / length < -1.0e-4)
            return false;
    }
    return true;
}

void contact_weights_normalise(std::span<double> weights,
                               std::span<const std::int32_t> second_words) {
    const std::size_t n = std::min(weights.size(), second_words.size());
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        if (second_words[j] >= 0) sum += weights[j];
    // Sums up to 1 are left as they are, never scaled up, which also rules out a division by 0.
    // Weights 0.5, 0.5 and 0.25 sum to 1.25 and become 0.4, 0.4 and 0.2; a point with a negative
    // second word is neither counted nor changed.
    if (sum <= 1.0) return;
    for (std::size_t j = 0; j < n; ++j)
        if (second_words[j] >= 0) weights[j] /= sum;
}

// Must return only sizes that GaussTable fills, because callers index the table with the result.
std::int32_t gauss_rule_size(std::int32_t wanted) {
    if (wanted < 1) return 1;
    if (wanted <= 12) return wanted;
    if (wanted <= 18) return 18;
    if (wanted <= 24) return 24;
    return 48;
}

// The result can be longer than n, since 13 yields 18 points, so loops should run over the size of
// the vectors. The caller gets its own copies.
void gauss_legendre_rule(std::int32_t n, std::vector<double>& points,
                         std::vector<double>& weights) {
    const GaussTable& g = gauss_table();
    const auto k = static_cast<std::size_t>(gauss_rule_size(n));
    points = g.points[k];
    weights = g.weights[k];
}

// On triangular kinds only p and sharp have an effect: p above 1 selects the 19-point rule, and q,
// accuracy and external are ignored. An unknown kind leaves points empty.
void contact_face_points(std::int32_t kind, std::int32_t p, std::int32_t q, std::int32_t accuracy,
                         std::int32_t sharp, std::int32_t external,
                         std::vector<FacePoint>& points) {
    points.clear();
    if (kind < 1 || kind > 6) return;
    if (!triangular(kind)) {
        quad_points(kind, p, q, accuracy, sharp, external, points);
        return;
    }
    const std::span<const TrianglePoint> rule = p > 1 ? std::span<const TrianglePoint>(kTriangle19)
                                                      : std::span<const TrianglePoint>(kTriangle12);
    for (const TrianglePoint& r : rule) {
        FacePoint pt;
        pt.xi = {r.l[0], r.l[1], r.l[2]};
        pt.weight = r.w;
        pt.tags = {r.tags[0], r.tags[1]};
        points.push_back(pt);
    }
    if (sharp < 1) return;
    // One point in the middle of each edge, the same three for any sharp of 1 or more. They raise
    // the weight sum to about 1.03, above the limit at which contact_weights_normalise scales.
    constexpr TrianglePoint kMidpoints[3] = {{{0.0f, 0.5f, 0.5f}, kEdgePointWeight, {2, 0}},
                                             {{0.5f, 0.0f, 0.5f}, kEdgePointWeight, {3, 0}},
                                             {{0.5f, 0.5f, 0.0f}, kEdgePointWeight, {1, 0}}};
    for (const TrianglePoint& r : kMidpoints) {
        FacePoint pt;
        pt.xi = {r.l[0], r.l[1], r.l[2]};
        pt.weight = r.w;
        pt.tags = {r.tags[0], r.tags[1]};
        points.push_back(pt);
    }
}

} // namespace tervane
