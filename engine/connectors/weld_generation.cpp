// Weld generation: a frame (leg directions X and Z) is carried along each weld path, the weld's
// cross-section is placed at every path node by casting onto the plate faces around it, and the
// sections, interpolated to the stations of the layers, are written as solid elements.
#include "connectors/weld_generation.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidSection = 78;
constexpr std::int32_t kQuadNeedsOffset = 108;
constexpr std::int32_t kOffsetNeedsQuad = 109;
constexpr double kSqrt2 = 1.4142135623730951;

using Vec = std::array<double, 3>;

// a minus b; for two nodes this is the vector pointing from b to a.
Vec sub(const double* a, const double* b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// Works on its own copy, so the caller's vector keeps its length.
Vec unit(Vec v) {
    double length = 0.0;
    vec_normalize(v.data(), length);
    return v;
}
Vec cross(const Vec& a, const Vec& b) {
    Vec c;
    vec_cross(a.data(), b.data(), c.data());
    return c;
}
double dot(const Vec& a, const Vec& b) {
    return vec_dot(a.data(), b.data());
}
// p + s v; with s = 1 it doubles as plain vector addition.
Vec axpy(const Vec& p, double s, const Vec& v) {
    return {p[0] + s * v[0], p[1] + s * v[1], p[2] + s * v[2]};
}
// v made perpendicular to the unit vector n and normalised.
Vec perpendicular(const Vec& v, const Vec& n) {
    return unit(axpy(v, -dot(v, n), n));
}

// Coordinates lie three per node and are counted from 1, so node 2 starts at entry 4. The pointer
// refers straight into the named array; node_vec makes a copy instead.
const double* node_x(std::int32_t n) {
    return &at(ip_node_coord, 3 * std::int64_t{n - 1} + 1);
}
Vec node_vec(std::int32_t n) {
    const double* x = node_x(n);
    return {x[0], x[1], x[2]};
}
const double* face_n(std::int32_t f) {
    return &at(ip_face_norm, 3 * std::int64_t{f - 1} + 1);
}
Vec face_normal(std::int32_t f) {
    const double* n = face_n(f);
    return {n[0], n[1], n[2]};
}

// The triangles of a face: (1, 2, 3), and (1, 3, 4) for a quadrilateral.
int face_triangles(std::int32_t f, std::int32_t (*tri)[3]) {
    // Six words per face: up to four nodes, then a word whose odd values mark a triangle. A zero
    // fourth node is also taken as a triangle.
    const std::int32_t* w = &at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
    tri[0][0] = w[0], tri[0][1] = w[1], tri[0][2] = w[2];
    if (w[4] % 2 == 1 || w[3] == 0) return 1;
    tri[1][0] = w[0], tri[1][1] = w[2], tri[1][2] = w[3];
    return 2;
}

// Best projection of p on face f along v (or its normal when v is null).
bool face_project(std::int32_t f, const double* p, const double* v, double* x, double& score) {
    // Both triangles of a quadrilateral are tried and the lower score wins, the first one on a
    // tie. When neither can be projected on, the result is false and x and score keep their old
    // contents.
    std::int32_t tri[2][3];
    const int n = face_triangles(f, tri);
    const double* dir = v != nullptr ? v : face_n(f);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        double y[3], s = 0.0;
        if (!weld_triangle_project(node_x(tri[i][0]), node_x(tri[i][1]), node_x(tri[i][2]), p, dir,
                                   y, s))
            continue;
        if (!found || s < score) {
            found = true;
            score = s;
            std::copy(y, y + 3, x);
        }
    }
    return found;
}

// Section nodes 1..7 in (s, t) and whether they are snapped to the plates.
constexpr double kSectionS[7] = {0.0, 1.0, 0.0, 0.33, 0.5, 0.0, 0.5};
// s runs along the X leg and t along the Z leg, both as fractions of the leg length. Node 1 is the
// root, 2 and 3 the leg ends, 5 and 6 the leg middles, 7 the middle between 2 and 3, and 4 lies
// inside. Three-node sections use just the first three.
constexpr double kSectionT[7] = {0.0, 0.0, 1.0, 0.33, 0.0, 0.5, 0.5};
// Nodes 4 and 7 lie away from both legs, so pulling them onto a plate would flatten the section.
constexpr bool kSnapped[7] = {true, true, true, false, true, true, false};

// Section nodes in quad count from 1, hence the "- 1" wherever element nodes are formed. A 0 in
// the fourth place belongs to the triangular section, whose elements are built from three section
// nodes.
struct SectionType {
    int nodes;
    int quads;
    int quad[3][4];
};
// Indexed by section type - 1: a triangle, a triangle split into three quadrilaterals that meet at
// node 4, and a single quadrilateral held off the corner by r.
constexpr SectionType kTypes[3] = {
    {3, 1, {{1, 3, 2, 0}}},
    {7, 3, {{1, 6, 4, 5}, {4, 6, 3, 7}, {2, 5, 4, 7}}},
    {4, 1, {{2, 4, 3, 1}}},
};

// One command's input. id names both the weld and the node set of its path; k1 and k2 are internal
// node indices that fix the X and Z directions, 0 when not given; layers 0 means one layer per
// path segment. a is the throat thickness, so an equal-legged right-angled section has legs of a
// times the square root of 2.
struct Weld {
    std::int32_t k, id, type, part, layers, k1, k2, flag1, flag2;
    double a, r;
};

[[noreturn]] void weld_stop(const Weld& w, std::int32_t line, std::int32_t field,
                            const std::string& what) {
    command_stop(kWeldKeyword, w.k, line, field, what);
}

// Carries the frame x_, z_ from one path node to the next, so sections depend on the path order
// and cannot be computed singly. The accessors hold results only after build, which runs once per
// builder because candidate_faces appends to faces_.
class WeldBuilder {
  public:
    WeldBuilder(const Weld& w, std::vector<std::int32_t> path, bool closed)
        : w_(w), path_(std::move(path)), closed_(closed) {}

    // Sections of every path node: nodes per section x 3 coordinates.
    void build();
    // Seven slots per path node whatever the section type: section node j (from 0) of path node i
    // is entry 7 i + j. Slots beyond the type's node count stay zero.
    const std::vector<Vec>& sections() const { return sections_; }
    // True when Z x X at the first path node points against the path; the element node order is
    // then swapped end for end.
    bool reversed() const { return reversed_; }
    const std::vector<double>& turning() const { return theta_; }
    const std::vector<std::int32_t>& faces() const { return faces_; }

  private:
    // weld_face_cast over the candidate faces, except that finding no face stops the run, so
    // callers can use the result unchecked. d matters for rule 1 only; rule 2 projects along each
    // face's own normal.
    Vec cast(int rule, const Vec& d, const Vec& filter, int mode, double c, const Vec& p,
             std::int32_t node, std::int32_t* face = nullptr) const {
        double x[3];
        std::int32_t f = 0;
        if (!weld_face_cast(faces_, rule, d.data(), filter.data(), mode, c, p.data(), x, f))
            weld_stop(w_, 1, 1,
                      "Weld " + std::to_string(w_.id) + ": no plate face found around path node " +
                          std::to_string(node_i2u_of(node)));
        if (face != nullptr) *face = f;
        return {x[0], x[1], x[2]};
    }
    static std::int32_t node_i2u_of(std::int32_t n);
    // Mode 0 switches the normal filter off, so any candidate face may take the point and the null
    // vectors are not used.
    Vec snap(const Vec& p, std::int32_t node) const {
        const Vec none{0.0, 0.0, 0.0};
        return cast(2, none, none, 0, 0.0, p, node);
    }
    void candidate_faces();
    void initial_frame();
    void turn(const Vec& c, double theta);
    std::int32_t count() const { return static_cast<std::int32_t>(path_.size()); }
    // Unit segment vectors into and out of path node i (zero where the path has none).
    Vec seg_in(std::int32_t i) const {
        // On a closed path the repeated end node has been dropped, so the segment into node 0
        // comes from the last node.
        if (i == 0 && !closed_) return {0.0, 0.0, 0.0};
        const std::int32_t prev = i == 0 ? count() - 1 : i - 1;
        return unit(sub(node_x(path_[static_cast<std::size_t>(i)]),
                        node_x(path_[static_cast<std::size_t>(prev)])));
    }
    Vec seg_out(std::int32_t i) const {
        if (i == count() - 1 && !closed_) return {0.0, 0.0, 0.0};
        const std::int32_t next = i == count() - 1 ? 0 : i + 1;
        return unit(sub(node_x(path_[static_cast<std::size_t>(next)]),
                        node_x(path_[static_cast<std::size_t>(i)])));
    }

    // A reference: the Weld must outlive the builder.
    const Weld& w_;
    std::vector<std::int32_t> path_;
    bool closed_;
    std::vector<std::int32_t> faces_;
    std::vector<double> theta_;
    std::vector<Vec> sections_;
    Vec x_{}, z_{};
    bool reversed_ = false;
};

std::int32_t WeldBuilder::node_i2u_of(std::int32_t n) {
    return at(ip_node_i2u, n);
}

// Limits all later casts to faces near the weld. A face is taken when its bounding box touches the
// path's box, grown on each side by 1 % of its diagonal plus one leg: with a diagonal of 100 and a
// = 5 that is 1 + 7.07 = 8.07.
void WeldBuilder::candidate_faces() {
    double lo[3] = {1.0e30, 1.0e30, 1.0e30}, hi[3] = {-1.0e30, -1.0e30, -1.0e30};
    for (const std::int32_t n : path_)
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], node_x(n)[j]);
            hi[j] = std::max(hi[j], node_x(n)[j]);
        }
    const Vec diag = sub(hi, lo);
    const double grow = 0.01 * std::sqrt(dot(diag, diag)) + w_.a * kSqrt2;
    for (int j = 0; j < 3; ++j) {
        lo[j] -= grow;
        hi[j] += grow;
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (at(ip_face_ext, f) != 1) continue;
        const std::int32_t* c = &at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
        double flo[3] = {1.0e30, 1.0e30, 1.0e30}, fhi[3] = {-1.0e30, -1.0e30, -1.0e30};
        for (int i = 0; i < 4 && c[i] != 0; ++i)
            for (int j = 0; j < 3; ++j) {
                flo[j] = std::min(flo[j], node_x(c[i])[j]);
                fhi[j] = std::max(fhi[j], node_x(c[i])[j]);
            }
        bool overlap = true;
        for (int j = 0; j < 3; ++j)
            overlap = overlap && flo[j] <= hi[j] && fhi[j] >= lo[j];
        if (overlap) faces_.push_back(f);
    }
}

// Sets X and Z at the first path node, from the direction nodes k1 and k2 where given and
// otherwise from the plates nearby. Needs faces_ filled, as it casts onto them.
void WeldBuilder::initial_frame() {
    const std::int32_t p1 = path_[0];
    const Vec p = node_vec(p1);
    // The node normal serves as the reference side: it selects which plate faces count and,
    // without k2, the sign of Z.
    const Vec v{at(ip_node_norm, 3 * std::int64_t{p1 - 1} + 1),
                at(ip_node_norm, 3 * std::int64_t{p1 - 1} + 2),
                at(ip_node_norm, 3 * std::int64_t{p1 - 1} + 3)};
    Vec t = seg_out(0);
    // The first node of a closed path is a corner like the others, so its frame is made square to
    // the bisecting direction rather than to the outgoing segment.
    if (closed_) t = unit(axpy(seg_out(0), 1.0, seg_in(0)));
    const double leg = w_.a * kSqrt2;
    if (w_.k1 != 0) {
        x_ = perpendicular(sub(node_x(w_.k1), p.data()), t);
    } else if (w_.k2 == 0) {
        std::int32_t found[5];
        double distance[5];
        // Without direction nodes X comes from the other plate: faces within one leg of the node
        // that do not touch the elements around it, and whose normals do not point to the side of
        // v.
        weld_near_faces(p.data(), leg, p1, faces_, found, distance);
        bool kept[5] = {};
        for (int i = 0; i < 5; ++i)
            kept[i] = found[i] != 0 && dot(face_normal(found[i]), v) <= 0.0;
        // Nearly parallel normals count once, so a plate meshed with several faces near the node
        // does not outweigh another. Normals 30 degrees apart (cosine 0.87) merge; at 45 degrees
        // (0.71) both stay in the sum.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < i && kept[i]; ++j)
                if (kept[j] && dot(face_normal(found[i]), face_normal(found[j])) > 0.8)
                    kept[i] = false;
        Vec sum{0.0, 0.0, 0.0};
        for (int i = 0; i < 5; ++i)
            if (kept[i]) sum = axpy(sum, 1.0, face_normal(found[i]));
        x_ = unit(sum);
        if (!closed_) x_ = perpendicular(x_, t);
    }
    if (w_.k2 != 0) {
        // Z runs from the foot of the path node, on a face looking against v, to k2. If k1 is
        // missing, X then points to the foot of a point lifted slightly off that face, on a face
        // whose normal has a component above 0.3 along Z.
        std::int32_t f0 = 0;
        const Vec h0 = cast(2, v, v, 2, 0.0, p, p1, &f0);
        z_ = perpendicular(sub(node_x(w_.k2), h0.data()), t);
        if (w_.k1 == 0) {
            const Vec h =
                cast(2, z_, z_, 1, 0.3, axpy(p, 0.1 * w_.a * kSqrt2, face_normal(f0)), p1);
            x_ = unit(sub(h.data(), p.data()));
        }
    } else {
        // Square to both X and the path; the cross product leaves the sign open, so Z is flipped
        // to the side of v.
        z_ = unit(cross(x_, t));
        if (dot(z_, v) < 0.0)
            for (double& c : z_)
                c = -c;
    }
}

// The frame turned about c by half the turning angle, as the corner flags say.
void WeldBuilder::turn(const Vec& c, double theta) {
    // For v perpendicular to c this is a rotation by -alpha about c. As build passes c = out x in,
    // the frame turns the same way as the path: with in = (1,0,0) and out = (0,1,0), c is (0,0,-1)
    // and 90 degrees takes (1,0,0) to (0,1,0). The cross product is taken before v is overwritten.
    const auto rotate = [&](Vec& v, double alpha, bool unit_cross) {
        Vec cv = cross(c, v);
        if (unit_cross) cv = unit(cv);
        for (int j = 0; j < 3; ++j)
            v[j] = std::cos(alpha) * v[j] - std::sin(alpha) * cv[j];
    };
    if (w_.flag1 == 1) {
        rotate(z_, theta / 2.0, false);
    } else if (w_.flag2 == 1) {
        rotate(x_, theta / 2.0, false);
    } else {
        // Each axis turns in proportion to the sine of its angle to c: an axis square to c gets
        // the full half angle, one along c none.
        const Vec cx = cross(c, x_), cz = cross(c, z_);
        const double sx = std::sqrt(dot(cx, cx)), sz = std::sqrt(dot(cz, cz));
        rotate(x_, sx * theta / 2.0, true);
        rotate(z_, sz * theta / 2.0, true);
    }
}

// Angles first, then the candidate faces, the starting frame that needs them, and finally the
// sections in path order. At each node the frame is turned, corrected against the plates and used,
// and the corrected frame goes on to the next node.
void WeldBuilder::build() {
    const std::int32_t n = count();
    theta_.assign(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i) {
        const bool interior = closed_ || (i > 0 && i < n - 1);
        // Open ends keep a turning angle of 0; a straight node has 0 and a right-angled corner
        // 1.571. The clamp keeps rounding from pushing the cosine beyond 1, where acos gives no
        // number.
        if (interior)
            theta_[static_cast<std::size_t>(i)] =
                std::acos(std::clamp(dot(seg_in(i), seg_out(i)), -1.0, 1.0));
    }
    candidate_faces();
    initial_frame();
    const SectionType& type = kTypes[w_.type - 1];
    const double leg = w_.a * kSqrt2;
    sections_.assign(static_cast<std::size_t>(n) * 7, Vec{});
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t node = path_[static_cast<std::size_t>(i)];
        const Vec p = node_vec(node);
        const double theta = theta_[static_cast<std::size_t>(i)];
        // Narrower than the flag in the angle loop: the first and last nodes are left out here on
        // a closed path too.
        const bool interior = i > 0 && i < n - 1;
        const Vec t_in = seg_in(i), t_out = seg_out(i);
        const bool ends_section = closed_ || interior;
        // The section plane at a corner bisects the two segments, so its normal is the sum of
        // their unit vectors.
        const Vec normal = ends_section ? unit(axpy(t_in, 1.0, t_out)) : Vec{0.0, 0.0, 0.0};
        const Vec c = unit(cross(t_out, t_in));
        const Vec cx = cross(c, x_);
        // Taken before the frame turns; it sets how much of the corner angle goes to the X leg
        // below.
        const double sigma_x = std::sqrt(dot(cx, cx));
        // Half the corner angle is turned before the section and half after it, which puts the
        // section in the bisecting plane. The first node skips this half because initial_frame
        // already starts there.
        if (theta > 0.0 && i > 0) turn(c, theta);
        if (interior) {
            x_ = perpendicular(x_, normal);
            z_ = perpendicular(z_, normal);
        }
        // Legs measured in the bisecting plane are longer than those square to the path, by 1 /
        // cos of half the angle each leg takes. With flag1 set and a 90 degree corner, b2 is leg /
        // cos 45 = 1.414 leg while b1 stays. Without flags, X square to c takes the whole angle
        // and b2 stays at leg.
        double b1 = leg, b2 = leg;
        if (ends_section) {
            if (w_.flag1 == 1) {
                b2 = leg / std::cos(theta / 2.0);
            } else if (w_.flag2 == 1) {
                b1 = leg / std::cos(theta / 2.0);
            } else {
                const double alpha = sigma_x * theta;
                b1 = leg / std::cos(alpha / 2.0);
                b2 = leg / std::cos((theta - alpha) / 2.0);
            }
        }
        // The carried frame is only approximate, so the next casts realign it. The order matters:
        // X is laid along the plate facing Z, the corrected X finds the root g on the plate facing
        // X, and Z is then laid along that plate from g. The 0.1 leg steps give each direction a
        // second point to aim at.
        const Vec h1 = cast(1, x_, x_, 2, -0.5, p, node);
        const Vec h2 = cast(2, z_, z_, 1, 0.3, axpy(p, 0.1 * leg, x_), node);
        x_ = unit(sub(h2.data(), p.data()));
        const Vec g = cast(1, x_, x_, 1, 0.3, p, node);
        const Vec h3 = cast(2, x_, x_, 1, 0.3, axpy(g, 0.1 * b2, z_), node);
        z_ = unit(sub(h3.data(), g.data()));
        // Keeps the throat at a for any angle between the legs: 1 at 90 degrees, 0.816 at 60,
        // 1.414 at 120. The cap of 1.5 takes over above about 124 degrees, where the legs would
        // otherwise grow without limit.
        const double f = std::min(0.7071067811865475 /
                                      std::cos(std::acos(std::clamp(dot(x_, z_), -1.0, 1.0)) / 2.0),
                                  1.5);
        const double l1 = f * b1, l2 = f * b2;
        // Decided once, at the first node, for the whole weld.
        if (i == 0 && n > 1) {
            const Vec along = sub(node_x(path_[1]), p.data());
            reversed_ = dot(cross(z_, x_), along) < 0.0;
        }
        Vec e2 = cast(2, x_, x_, 1, 0.3, axpy(g, l2, z_), node);
        // At corners sharper than 0.5 rad (about 29 degrees) the end of the Z leg may belong on
        // another plate close by. Each projection starts from the same origin, so when several
        // faces qualify the last slot decides, not the nearest face.
        if (theta > 0.5) {
            std::int32_t found[5];
            double distance[5];
            weld_near_faces(e2.data(), 0.3 * leg, node, faces_, found, distance);
            const Vec origin = e2;
            for (int s = 0; s < 5; ++s) {
                if (found[s] == 0 || dot(z_, face_normal(found[s])) >= 0.1) continue;
                double y[3], score = 0.0;
                if (face_project(found[s], origin.data(), nullptr, y, score))
                    e2 = {y[0], y[1], y[2]};
            }
        }
        // Final Z for this section, from h1 to the corrected leg end; it is also the one carried
        // on.
        z_ = unit(sub(e2.data(), h1.data()));
        Vec* sec = &sections_[static_cast<std::size_t>(i) * 7];
        if (w_.type != 3) {
            // Placed from the root g by leg fractions, then snapped where the node belongs on a
            // plate. With a = 5 and square legs, node 2 lies 7.07 along X and node 5 3.54.
            for (int j = 0; j < type.nodes; ++j) {
                sec[j] = axpy(axpy(g, kSectionS[j] * l1, x_), kSectionT[j] * l2, z_);
                if (kSnapped[j]) sec[j] = snap(sec[j], node);
            }
        } else {
            // The quadrilateral leaves the corner free: its inner nodes lie r along each leg and
            // its outer ones r plus the leg length. With a = 5, r = 2, square legs and dd = 0 that
            // is 2 and 9.07. When p and h1 are apart mainly along X (within about 26 degrees),
            // that gap is added on the Z side.
            const Vec ph = sub(p.data(), h1.data());
            const double d = std::sqrt(dot(ph, ph));
            const double q = dot(unit(ph), x_);
            const double dd = std::fabs(q) > 0.9 ? d * std::fabs(q) : 0.0;
            sec[0] = snap(axpy(p, w_.r, x_), node);
            sec[1] = snap(axpy(h1, dd + w_.r, z_), node);
            sec[2] = snap(axpy(p, l1 + w_.r, x_), node);
            sec[3] = snap(axpy(h1, l2 + w_.r + dd, z_), node);
        }
        // The second half of the corner, so that the frame leaves square to the outgoing segment.
        if (theta > 0.0) turn(c, theta);
    }
}

} // namespace

// Solves a + s ab + t ac + h v = p, giving the point where the line through p along v meets the
// triangle's plane. A point outside the triangle is moved to its border and the move is charged to
// the score. False only for a cast parallel to the plane or a degenerate triangle.
bool weld_triangle_project(const double* a, const double* b, const double* c, const double* p,
                           const double* v, double* x, double& score) {
    const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double m[9] = {ab[0], ab[1], ab[2], ac[0], ac[1], ac[2], v[0], v[1], v[2]};
    double inv[9], det = 0.0;
    mat3_inverse(m, inv, det);
    // A cast parallel to the triangle finds no point on it.
    if (det == 0.0 || !std::isfinite(det)) return false;
    const double s = inv[0] * ap[0] + inv[3] * ap[1] + inv[6] * ap[2];
    const double t = inv[1] * ap[0] + inv[4] * ap[1] + inv[7] * ap[2];
    const double h = inv[2] * ap[0] + inv[5] * ap[1] + inv[8] * ap[2];
    Vec y;
    for (int j = 0; j < 3; ++j)
        y[j] = a[j] + s * ab[j] + t * ac[j];
    double miss = 0.0;
    // The small tolerance lets a point on an edge shared by two triangles count as a hit in both.
    if (!(s + t <= 1.000001 && s >= -1.0e-6 && t >= -1.0e-6)) {
        const Vec* corner[3] = {nullptr, nullptr, nullptr};
        const Vec A{a[0], a[1], a[2]}, B{b[0], b[1], b[2]}, C{c[0], c[1], c[2]};
        corner[0] = &A, corner[1] = &B, corner[2] = &C;
        double g[3];
        for (int e = 0; e < 3; ++e) {
            const Vec& p0 = *corner[e];
            const Vec& p1 = *corner[(e + 1) % 3];
            const Vec edge = sub(p1.data(), p0.data());
            const double ll = dot(edge, edge);
            // Position of the foot on edge e: 0 at its start corner, 1 at its end. An edge of zero
            // length gives 0.
            g[e] = ll > 0.0 ? dot(sub(y.data(), p0.data()), edge) / ll : 0.0;
        }
        const auto to_point = [&](const Vec& q) {
            const Vec d = sub(y.data(), q.data());
            miss = std::sqrt(dot(d, d));
            y = q;
        };
        // A corner is nearest when the point lies before the start of the edge leaving it and past
        // the end of the edge arriving: for A, edges AB and CA.
        if (g[0] <= 0.0 && g[2] >= 1.0) {
            to_point(A);
        } else if (g[1] <= 0.0 && g[0] >= 1.0) {
            to_point(B);
        } else if (g[2] <= 0.0 && g[1] >= 1.0) {
            to_point(C);
        } else {
            const Vec normal = cross(ab, ac);
            const Vec origin = y;
            bool moved = false;
            // Otherwise the foot on an edge is used, if it falls within the edge and the point
            // lies on the outer side of it. Measuring from origin keeps the test independent of a
            // move made for an earlier edge.
            for (int e = 0; e < 3; ++e) {
                if (g[e] < 0.0 || g[e] > 1.0) continue;
                const Vec& p0 = *corner[e];
                const Vec edge = sub(corner[(e + 1) % 3]->data(), p0.data());
                if (dot(cross(sub(origin.data(), p0.data()), edge), normal) < 0.0) continue;
                const Vec foot = axpy(p0, g[e], edge);
                const Vec d = sub(origin.data(), foot.data());
                miss = std::sqrt(dot(d, d));
                y = foot;
                moved = true;
            }
            // No border point was found: the triangle still counts as projected on, but with a
            // score that loses to any ordinary one.
            if (!moved) miss = 1.0e10;
        }
    }
    std::copy(y.begin(), y.end(), x);
    // Lower is better, and missing the triangle weighs more than distance along v. With v of unit
    // length, a direct hit at distance 4 scores 4 and beats a point at distance 3 that misses by
    // 1, sqrt(19) = 4.36. The sign of h is lost, so faces behind p compete equally with those
    // ahead; the callers' normal filters tell them apart.
    score = std::sqrt(h * h + 10.0 * miss * miss);
    return true;
}

// Lowest-scoring projection of p over the faces that pass the filter, the first one on a tie. Mode
// 1 keeps normals whose product with w exceeds the threshold, mode 2 those below it, and mode 0
// keeps all. Rule 1 projects along d, any other rule along each face's normal. When nothing is
// found, face is 0 and x is left alone.
bool weld_face_cast(std::span<const std::int32_t> faces, int rule, const double* d, const double* w,
                    int mode, double threshold, const double* p, double* x, std::int32_t& face) {
    bool found = false;
    double best = 0.0;
    face = 0;
    for (const std::int32_t f : faces) {
        const double nw = mode != 0 ? vec_dot(face_n(f), w) : 0.0;
        if ((mode == 1 && !(nw > threshold)) || (mode == 2 && !(nw < threshold))) continue;
        double y[3], score = 0.0;
        if (!face_project(f, p, rule == 1 ? d : nullptr, y, score)) continue;
        if (!found || score < best) {
            found = true;
            best = score;
            face = f;
            std::copy(y, y + 3, x);
        }
    }
    return found;
}

// Up to five faces nearest to q within radius, leaving out those that share a node with an element
// at the path node. found and distance need room for five; unused slots hold 0 and 1.0e20, and the
// slots are not sorted by distance.
void weld_near_faces(const double* q, double radius, std::int32_t node,
                     std::span<const std::int32_t> faces, std::int32_t* found, double* distance) {
    for (int i = 0; i < 5; ++i) {
        found[i] = 0;
        distance[i] = 1.0e20;
    }
    // Nodes of the elements that hold the path node: faces touching them are its own plate.
    std::vector<std::int32_t> near;
    std::int64_t first = 0, end = 0;
    node_incidence_range(node, first, end);
    std::int32_t nodes[64];
    for (std::int64_t j = first; j < end; ++j) {
        std::int32_t e = 0, t = 0;
        node_incidence_entry(j, e, t);
        // Cleared for each element so that no nodes of a larger element before it remain; zeros
        // are skipped below.
        std::fill(std::begin(nodes), std::end(nodes), 0);
        element_nodes_(e, t, nodes);
        for (const std::int32_t k : nodes)
            if (k != 0) near.push_back(k);
    }
    // binary_search below needs sorted nodes; repeated ones do no harm.
    std::sort(near.begin(), near.end());
    for (const std::int32_t f : faces) {
        const std::int32_t* c = &at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
        bool own = false;
        for (int i = 0; i < 4 && c[i] != 0 && !own; ++i)
            own = std::binary_search(near.begin(), near.end(), c[i]);
        if (own) continue;
        double y[3], score = 0.0;
        if (!face_project(f, q, nullptr, y, score)) continue;
        const Vec d = sub(y, q);
        const double dist = std::sqrt(dot(d, d));
        if (dist > radius) continue;
        // The farthest slot gives way. Empty slots stand at 1.0e20 and so fill first; with 1, 2,
        // 3, 4, 5 held, a face at 2.5 replaces the one at 5.
        int slot = 0;
        for (int i = 1; i < 5; ++i)
            if (distance[i] > distance[slot]) slot = i;
        if (dist < distance[slot]) {
            distance[slot] = dist;
            found[slot] = f;
        }
    }
}

// Shares the layers among the pieces by length, each piece getting at least one. Lengths 1, 1, 98
// with 4 layers round to 1, 1, 4, and the longest is cut back until 1, 1, 2 remain. The result is
// not forced to add up: three equal pieces with 4 layers get one each, and with more pieces than
// layers the sum stays above.
void weld_layer_counts(std::span<const double> lengths, std::int32_t layers,
                       std::span<std::int32_t> counts) {
    double total = 0.0;
    for (const double l : lengths)
        total += l;
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const double share = total > 0.0 ? lengths[i] * layers / total : 0.0;
        counts[i] = std::max(static_cast<std::int32_t>(std::lround(share)), 1);
        sum += counts[i];
    }
    while (sum > layers) {
        const std::int32_t top = *std::max_element(counts.begin(), counts.end());
        if (top <= 1) break; // every piece keeps one layer
        // Pieces that share the largest count are reduced together, so equal pieces keep equal
        // counts.
        for (std::int32_t& c : counts)
            if (c == top) {
                --c;
                --sum;
            }
    }
}

// Builds the text for all commands in memory, writes weld.k in the working directory once, and
// ends the run. A stop in any command therefore comes before the file is touched.
void weld_generation() {
    const std::int32_t commands = cmd::count(kWeldKeyword);
    const std::filesystem::path target = std::filesystem::current_path() / "weld.k";
    const std::filesystem::path partial = std::filesystem::current_path() / "weld.k.partial";
    std::string nodes_text = "*NODE\n", elements_text = "*ELEMENT_SOLID\n";
    // Ids continue across all welds, above the largest ids of the model, so the generated mesh can
    // be joined to it without clashes.
    std::int32_t next_node = node_id_max + 1, next_element = element_id_max + 1;
    const std::int64_t words = keyword_record_sizes[kWeldKeyword - 1].ints;
    const std::int64_t reals = keyword_record_sizes[kWeldKeyword - 1].reals;
    for (std::int32_t k = 1; k <= commands; ++k) {
        // Words of a record count from 1 and records follow each other: with 10 words per record,
        // word 3 of command 2 is word 13.
        const auto iw = [&](std::int64_t j) {
            return cmd::int_word(kWeldKeyword, words * (k - 1) + j);
        };
        Weld w{k,
               iw(1),
               iw(2),
               iw(3),
               iw(4),
               0,
               0,
               iw(7),
               iw(8),
               cmd::real_word(kWeldKeyword, reals * (k - 1) + 1),
               cmd::real_word(kWeldKeyword, reals * (k - 1) + 2)};
        // The type later indexes kTypes, which has entries for 1..3 only. The offset r goes with
        // type 3 and must be zero for the others.
        if (w.type < 1 || w.type > 3) msg_error(kWeldKeyword, k, 1, 2, kInvalidSection, 1);
        if (w.type == 3 && w.r == 0.0) msg_error(kWeldKeyword, k, 1, 6, kQuadNeedsOffset, 1);
        if (w.type != 3 && w.r != 0.0) msg_error(kWeldKeyword, k, 1, 6, kOffsetNeedsQuad, 1);
        if (w.layers < 0)
            weld_stop(w, 1, 4, "The number of layers " + std::to_string(w.layers) + " is negative");
        // k1 and k2 start as 0 and are filled only for non-zero user ids, so 0 keeps meaning "not
        // given" in initial_frame.
        for (const std::int32_t field : {5, 6}) {
            const std::int32_t id = iw(field);
            if (id == 0) continue;
            msg_context_set(kWeldKeyword, k, 1, field + 2);
            (field == 5 ? w.k1 : w.k2) = node_u2i(id, kWeldKeyword);
        }
        // A copy, since the lookup reports a missing set by changing it to -1 and the message
        // still needs the id.
        std::int32_t set_id = w.id;
        std::int64_t first = 0, last = 0;
        set_lookup(set_id, cmd::kSetNode, first, last);
        if (set_id == -1)
            weld_stop(w, 1, 1,
                      "Node set " + std::to_string(w.id) + " of the weld path does not exist");
        std::vector<std::int32_t> path;
        for (std::int64_t m = first; m <= last; ++m) {
            const std::int32_t id = cmd::int_word(cmd::kSetNode, m);
            if (id != 0) path.push_back(node_u2i(id, 0));
        }
        // A set without nodes produces no weld and no message.
        if (path.empty()) continue;
        // Repeating the first node at the end closes the path: 1, 2, 3, 1 becomes the closed path
        // 1, 2, 3. A set 5, 5 shrinks to one node and is stopped below.
        const bool closed = path.size() > 1 && path.front() == path.back();
        if (closed) path.pop_back();
        if (path.size() < 2)
            weld_stop(w, 1, 1,
                      "Weld " + std::to_string(w.id) + ": the path of node set " +
                          std::to_string(w.id) + " needs at least two distinct nodes");
        WeldBuilder builder(w, path, closed);
        builder.build();
        const std::int32_t n = static_cast<std::int32_t>(path.size());
        const SectionType& type = kTypes[w.type - 1];
        const std::vector<Vec>& sec = builder.sections();
        // Arc length of every path node by the root nodes, the closing segment included.
        std::vector<double> s(static_cast<std::size_t>(n) + 1, 0.0);
        // A closed path has one segment more, from the last section back to section 0, which i % n
        // reaches.
        const std::int32_t segments = closed ? n : n - 1;
        for (std::int32_t i = 1; i <= segments; ++i) {
            const Vec d = sub(sec[static_cast<std::size_t>(i % n) * 7].data(),
                              sec[static_cast<std::size_t>(i - 1) * 7].data());
            s[static_cast<std::size_t>(i)] =
                s[static_cast<std::size_t>(i - 1)] + std::sqrt(dot(d, d));
        }
        // Stations: arc lengths of the layer ends.
        std::vector<double> stations;
        if (w.layers == 0) {
            for (std::int32_t i = 0; i <= segments; ++i)
                stations.push_back(s[static_cast<std::size_t>(i)]);
        } else {
            // Turns above 0.1 rad (about 6 degrees) split the path, so a layer boundary falls on
            // each corner and no element cuts across it.
            std::vector<std::int32_t> breaks{0};
            for (std::int32_t i = 1; i < n; ++i)
                if ((closed || i < n - 1) && builder.turning()[static_cast<std::size_t>(i)] > 0.1)
                    breaks.push_back(i);
            breaks.push_back(segments);
            std::vector<double> lengths;
            for (std::size_t b = 1; b < breaks.size(); ++b)
                lengths.push_back(s[static_cast<std::size_t>(breaks[b])] -
                                  s[static_cast<std::size_t>(breaks[b - 1])]);
            std::vector<std::int32_t> counts(lengths.size(), 0);
            weld_layer_counts(lengths, w.layers, counts);
            stations.push_back(0.0);
            for (std::size_t b = 0; b < lengths.size(); ++b) {
                // Equal steps within a piece: one that starts at 10, is 30 long and has 3 layers
                // gives 20, 30 and 40. Its start is the end of the piece before.
                const double s0 = s[static_cast<std::size_t>(breaks[b])];
                for (std::int32_t j = 1; j <= counts[b]; ++j)
                    stations.push_back(s0 + lengths[b] * j / counts[b]);
            }
        }
        // A closed path does not repeat its first station.
        if (closed) stations.pop_back();
        const std::int32_t station_count = static_cast<std::int32_t>(stations.size());
        const std::int32_t base = next_node;
        for (std::int32_t st = 0; st < station_count; ++st) {
            const double sigma = stations[static_cast<std::size_t>(st)];
            // Finds the path nodes on either side of the station. With arc lengths 0, 10, 25,
            // station 16 lies between nodes 1 and 2 with u = 6 / 15 = 0.4. Stopping at segments
            // guards against a last station that rounding puts past the end. With layers 0, u = 1
            // takes the section at hi unchanged.
            std::int32_t hi = 0;
            while (hi < segments && s[static_cast<std::size_t>(hi)] < sigma)
                ++hi;
            const std::int32_t lo = hi > 0 ? hi - 1 : 0;
            const double span = s[static_cast<std::size_t>(hi)] - s[static_cast<std::size_t>(lo)];
            const double u = w.layers == 0 || span <= 0.0
                                 ? 1.0
                                 : (sigma - s[static_cast<std::size_t>(lo)]) / span;
            for (int j = 0; j < type.nodes; ++j) {
                const Vec& a = sec[static_cast<std::size_t>(lo) * 7 + j];
                const Vec& b = sec[static_cast<std::size_t>(hi % n) * 7 + j];
                Vec x{a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1]), a[2] + u * (b[2] - a[2])};
                // Interpolation between sections leaves a curved plate, so plate nodes are snapped
                // again. Unlike in the builder, finding no face is no error here: the interpolated
                // point stays.
                if (w.layers != 0 && (w.type == 3 || kSnapped[j])) {
                    double y[3];
                    std::int32_t f = 0;
                    const double none[3] = {0.0, 0.0, 0.0};
                    if (weld_face_cast(builder.faces(), 2, none, none, 0, 0.0, x.data(), y, f))
                        x = {y[0], y[1], y[2]};
                }
                // Ids run station by station and in section order within each, so node j of
                // station st is base + st * nodes + j. The element loop relies on this.
                nodes_text += ffmt::I(next_node++, 8);
                for (const double c : x)
                    nodes_text += ffmt::E(c, 16, 9);
                nodes_text += '\n';
            }
        }
        // On a closed path the last layer joins the last station to the first, through the modulo
        // below.
        const std::int32_t layers = closed ? station_count : station_count - 1;
        for (std::int32_t l = 0; l < layers; ++l) {
            const std::int32_t here = base + l * type.nodes;
            const std::int32_t there = base + ((l + 1) % station_count) * type.nodes;
            for (int qd = 0; qd < type.quads; ++qd) {
                const int* q = type.quad[qd];
                std::int32_t v[8];
                // A wedge written as an eight-node solid with its c nodes repeated. With base 101
                // the first layer has a, b, c = 101, 103, 102 and reads 103 101 104 106 102 102
                // 105 105.
                if (w.type == 1) {
                    const std::int32_t a = here + q[0] - 1, b = here + q[1] - 1,
                                       c = here + q[2] - 1;
                    const std::int32_t a2 = there + q[0] - 1, b2 = there + q[1] - 1,
                                       c2 = there + q[2] - 1;
                    const std::int32_t fwd[8] = {b, a, a2, b2, c, c, c2, c2};
                    const std::int32_t rev[8] = {b2, a2, a, b, c2, c2, c, c};
                    std::copy(builder.reversed() ? rev : fwd, (builder.reversed() ? rev : fwd) + 8,
                              v);
                } else {
                    // One station's quadrilateral gives nodes 1-4 and the next one's 5-8. Swapping
                    // the two when reversed keeps the element's orientation independent of the
                    // path's direction.
                    for (int j = 0; j < 4; ++j) {
                        v[builder.reversed() ? 4 + j : j] = here + q[j] - 1;
                        v[builder.reversed() ? j : 4 + j] = there + q[j] - 1;
                    }
                }
                elements_text += ffmt::I(next_element++, 8) + ffmt::I(w.part, 8);
                for (const std::int32_t id : v)
                    elements_text += ffmt::I(id, 8);
                elements_text += '\n';
            }
        }
    }
    {
        // Written under a temporary name and renamed only when complete, so a failed write does
        // not leave a half-written weld.k or damage an earlier one. The stream is tested after
        // close because buffered output may fail only then.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << nodes_text << elements_text << "*END\n";
        out.close();
        std::error_code ec;
        if (!out) {
            std::filesystem::remove(partial, ec);
            std::cerr << " Error: cannot write " << partial.string() << '\n';
            program_exit_(1);
        }
        std::filesystem::rename(partial, target, ec);
        if (ec) {
            std::filesystem::remove(partial, ec);
            std::cerr << " Error: cannot write " << target.string() << '\n';
            program_exit_(1);
        }
    }
    std::string done = "*** Termination after weld generation ***";
    done.resize(58, ' ');
    std::cout << done << '\n' << std::flush;
    if (echo_enabled != 0) echo_write_line(done);
    // Weld generation is a run of its own: success also ends the program here, with code 0.
    program_exit_(0);
}

} // namespace tervane
