#include "components/bolt_templates.hpp"

#include <cmath>
#include <numbers>

namespace tervane {

namespace {

constexpr std::int32_t kCore = 1;     // first core-ring node of a cross-section
constexpr std::int32_t kShank = 13;   // first shank-circle node
constexpr std::int32_t kHexagon = 25; // first hexagon node
constexpr std::int32_t kSection = 43; // nodes of the full cross-section
constexpr std::int32_t kInner = 25;   // centre, core ring and shank circle
constexpr double kHexagonFlats = 9.0; // half the width across flats
constexpr double kWasherInner = 6.33;
constexpr double kWasherOuter = 11.28;

using Point = std::array<double, 2>; // (x, z)
using Quad = std::array<std::int32_t, 4>;

Point polar(double r, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {r * std::cos(a), r * std::sin(a)};
}

// The 43 points of the full cross-section: centre, core ring, shank circle, hexagon.
std::vector<Point> section_points() {
    std::vector<Point> p;
    p.push_back({0.0, 0.0});
    for (int k = 0; k < 12; ++k)
        p.push_back(polar(k % 2 == 0 ? 3.0 : 3.72, 30.0 * k));
    for (int k = 0; k < 12; ++k)
        p.push_back(polar(6.0, 30.0 * k));
    const double corner = kHexagonFlats / std::cos(std::numbers::pi / 6.0);
    for (int j = 0; j < 6; ++j) {
        const Point a = polar(corner, 60.0 * j);
        const Point b = polar(corner, 60.0 * (j + 1));
        p.push_back(a);
        for (int t = 1; t <= 2; ++t)
            p.push_back({a[0] + (b[0] - a[0]) * t / 3.0, a[1] + (b[1] - a[1]) * t / 3.0});
    }
    return p;
}

// Quads of the cross-section (indices into section_points), counter-clockwise from x to z.
std::vector<Quad> core_quads() {
    std::vector<Quad> q;
    for (int k = 0; k < 6; ++k)
        q.push_back({0, kCore + 2 * k, kCore + 2 * k + 1, kCore + (2 * k + 2) % 12});
    for (int i = 0; i < 12; ++i)
        q.push_back({kCore + i, kShank + i, kShank + (i + 1) % 12, kCore + (i + 1) % 12});
    return q;
}

// Between the 12 shank nodes and the 18 hexagon nodes: per third of the turn four quads on a
// shank edge and one with a single shank node at the hexagon corner.
std::vector<Quad> head_quads() {
    std::vector<Quad> q;
    const auto s = [](int i) { return kShank + i % 12; };
    const auto h = [](int i) { return kHexagon + i % 18; };
    for (int t = 0; t < 3; ++t) {
        const int a = 4 * t, b = 6 * t;
        q.push_back({s(a), h(b), h(b + 1), s(a + 1)});
        q.push_back({s(a + 1), h(b + 1), h(b + 2), s(a + 2)});
        q.push_back({s(a + 2), h(b + 2), h(b + 3), h(b + 4)});
        q.push_back({s(a + 2), h(b + 4), h(b + 5), s(a + 3)});
        q.push_back({s(a + 3), h(b + 5), h(b + 6), s(a + 4)});
    }
    return q;
}

// Hexahedra between two levels of one node numbering (from 1): the quads turned so that the
// lower face's normal points to the upper level.
void layer(BoltTemplate& t, const std::vector<Quad>& quads, std::int32_t lower_first,
           std::int32_t upper_first, const std::vector<std::int32_t>& renumber) {
    for (const Quad& q : quads) {
        const std::int32_t n[4] = {
            renumber[static_cast<std::size_t>(q[0])], renumber[static_cast<std::size_t>(q[3])],
            renumber[static_cast<std::size_t>(q[2])], renumber[static_cast<std::size_t>(q[1])]};
        t.elements.push_back({lower_first + n[0], lower_first + n[1], lower_first + n[2],
                              lower_first + n[3], upper_first + n[0], upper_first + n[1],
                              upper_first + n[2], upper_first + n[3]});
    }
}

void level(BoltTemplate& t, const std::vector<Point>& p, std::int32_t first, std::int32_t last,
           double y) {
    for (std::int32_t i = first; i < last; ++i)
        t.nodes.push_back(
            {p[static_cast<std::size_t>(i)][0], y, p[static_cast<std::size_t>(i)][1]});
}

BoltTemplate bolt() {
    const std::vector<Point> p = section_points();
    BoltTemplate t;
    level(t, p, 0, kSection, 6.253);
    level(t, p, 0, kSection, 0.0);
    for (const double y : {-10.5, -21.0, -27.253})
        level(t, p, 0, kInner, y);
    std::vector<std::int32_t> same(kSection);
    for (std::int32_t i = 0; i < kSection; ++i)
        same[static_cast<std::size_t>(i)] = i + 1;
    std::vector<Quad> head = core_quads();
    for (const Quad& q : head_quads())
        head.push_back(q);
    layer(t, head, kSection, 0, same);
    const std::int32_t first[4] = {kSection, 2 * kSection, 2 * kSection + kInner,
                                   2 * kSection + 2 * kInner};
    for (int l = 0; l < 3; ++l)
        layer(t, core_quads(), first[l + 1], first[l], same);
    return t;
}

BoltTemplate nut() {
    const std::vector<Point> p = section_points();
    BoltTemplate t;
    level(t, p, kShank, kSection, -26.053);
    level(t, p, kShank, kSection, -19.800);
    std::vector<std::int32_t> from_shank(kSection, 0);
    for (std::int32_t i = kShank; i < kSection; ++i)
        from_shank[static_cast<std::size_t>(i)] = i - kShank + 1;
    layer(t, head_quads(), 0, kSection - kShank, from_shank);
    return t;
}

BoltTemplate washer() {
    BoltTemplate t;
    for (const double y : {-1.956, -0.080}) {
        for (int k = 0; k < 12; ++k) {
            const Point a = polar(kWasherInner, 30.0 * k);
            t.nodes.push_back({a[0], y, a[1]});
        }
        for (int k = 0; k < 12; ++k) {
            const Point a = polar(kWasherOuter, 30.0 * k);
            t.nodes.push_back({a[0], y, a[1]});
        }
    }
    std::vector<Quad> ring;
    for (int i = 0; i < 12; ++i)
        ring.push_back({i, 12 + i, 12 + (i + 1) % 12, (i + 1) % 12});
    std::vector<std::int32_t> same(24);
    for (std::int32_t i = 0; i < 24; ++i)
        same[static_cast<std::size_t>(i)] = i + 1;
    layer(t, ring, 0, 24, same);
    return t;
}

} // namespace

const BoltTemplate& bolt_template(BoltPiece piece) {
    static const BoltTemplate pieces[3] = {bolt(), nut(), washer()};
    return pieces[static_cast<int>(piece)];
}

} // namespace tervane
