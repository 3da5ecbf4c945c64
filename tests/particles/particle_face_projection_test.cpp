// A particle against one face: flat and curved triangles and quadrilaterals, the edge
// treatment of the penalty contact, early rejection, and collapsed faces that never touch.
#include "particles/particle_face_projection.hpp"

#include "core/lane_width.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tervane;

struct Face {
    std::vector<double> x, n; // 3 per node
    std::int32_t nodes[16] = {};
    std::int32_t kind = 0;
    void add(double a, double b, double c, double na = 0, double nb = 0, double nc = 1) {
        x.insert(x.end(), {a, b, c});
        n.insert(n.end(), {na, nb, nc});
        const std::int32_t k = static_cast<std::int32_t>(x.size() / 3);
        if (k <= 16) nodes[k - 1] = k; // a mesh of several faces lists its faces' nodes itself
    }
};

Face flat_triangle() {
    Face f;
    f.kind = 1;
    f.add(0, 0, 0);
    f.add(1, 0, 0);
    f.add(0, 1, 0);
    return f;
}

Face flat_quad() {
    Face f;
    f.kind = 2;
    f.add(0, 0, 0);
    f.add(1, 0, 0);
    f.add(1, 1, 0);
    f.add(0, 1, 0);
    return f;
}

TEST(ParticleFaceProjection, TriangleCentroidAtHeight) {
    Face f = flat_triangle();
    const double p[3] = {1.0 / 3.0, 1.0 / 3.0, 0.1}, centre[3] = {1.0 / 3, 1.0 / 3, 0};
    FaceProjection pr;
    face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 1, false, 0.2, 0.2, centre, true,
                           pr);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pr.local[k], 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(pr.d, 0.1, 1e-9);
    EXPECT_DOUBLE_EQ(pr.outside, 0.0);
    EXPECT_NEAR(pr.cosine, 1.0, 1e-12);
    EXPECT_TRUE(pr.contact);
    EXPECT_NEAR(pr.height, 1.0, 1e-12); // the heights over the legs
    EXPECT_NEAR(pr.normal[2], 1.0, 1e-12);
    // Beyond the front tolerance: no contact, same geometry.
    face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 1, false, 0.2, 0.05, centre, true,
                           pr);
    EXPECT_FALSE(pr.contact);
    EXPECT_NEAR(pr.d, 0.1, 1e-9);
}

TEST(ParticleFaceProjection, TriangleFarOutsideStopsAtTheFlatStart) {
    Face f = flat_triangle();
    const double p[3] = {2.0, 0.2, -0.05}, centre[3] = {};
    FaceProjection pr;
    face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 1, false, 0.2, 0.2, centre, true,
                           pr);
    EXPECT_NEAR(pr.local[0], -1.2, 1e-12);
    EXPECT_NEAR(pr.local[1], 2.0, 1e-12);
    EXPECT_NEAR(pr.d, -0.05, 1e-12);
    EXPECT_GT(pr.outside, 0.9);
    EXPECT_FALSE(pr.contact);
}

TEST(ParticleFaceProjection, QuadBeyondAnEdgeBehindAndInFront) {
    Face f = flat_quad();
    const double centre[3] = {0.5, 0.5, 0.0};
    // Behind the face, 0.05 beyond the edge x = 1 and 0.2 below: nearest boundary point (1,
    // 0.5, 0).
    const double behind[3] = {1.05, 0.5, -0.2};
    FaceProjection pr;
    face_offset_projection(f.x.data(), behind, f.n.data(), f.nodes, 2, false, 0.5, 0.5, centre,
                           false, pr);
    EXPECT_NEAR(pr.d, -std::sqrt(0.05 * 0.05 + 0.2 * 0.2), 1e-9);
    EXPECT_NEAR(pr.normal[0], -0.05 / std::sqrt(0.05 * 0.05 + 0.2 * 0.2), 1e-9);
    EXPECT_TRUE(pr.contact);
    // The same point in front: no foot on the face.
    const double front[3] = {1.05, 0.5, 0.2};
    face_offset_projection(f.x.data(), front, f.n.data(), f.nodes, 2, false, 0.5, 0.5, centre,
                           false, pr);
    EXPECT_EQ(pr.d, kProjectionFailed);
    EXPECT_FALSE(pr.contact);
    // Relaxed (impulse contact): the plain foot beyond the edge, outside the face.
    face_offset_projection(f.x.data(), behind, f.n.data(), f.nodes, 2, false, 0.5, 0.5, centre,
                           true, pr);
    EXPECT_NEAR(pr.d, -0.2, 1e-9);
    EXPECT_NEAR(pr.outside, 0.05, 1e-9); // (|xi| - 1) l_xi / 2 with xi = 1.1
    EXPECT_FALSE(pr.contact);
}

// A warped four-node face (its corners off one plane): wherever the iteration ends, the foot
// plus d times the surface normal there gives the point back, and the normal and the shape
// values are those of the foot. Feet far from the start need several limited steps.
TEST(ParticleFaceProjection, WarpedQuadFootSolvesTheOffsetEquation) {
    Face f;
    f.kind = 2;
    f.add(0, 0, 0), f.add(1, 0, 0.15), f.add(1.1, 1, -0.1), f.add(0, 0.9, 0.12);
    const double centre[3] = {0.5, 0.5, 0.0};
    const double points[][3] = {
        {0.3, 0.6, 0.2}, {0.95, 0.1, -0.15}, {0.05, 0.85, 0.3}, {0.6, 0.4, 0.01}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
        FaceProjection pr;
        face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 2, false, 0.5, 0.5, centre, true,
                               pr);
        ASSERT_NE(pr.d, kProjectionFailed);
        const double xi = pr.local[0], eta = pr.local[1];
        ASSERT_LE(std::max(std::abs(xi), std::abs(eta)), 1.0);
        const double sx[4] = {-1, 1, 1, -1}, se[4] = {-1, -1, 1, 1};
        double x[3] = {}, u[3] = {}, v[3] = {};
        for (int j = 0; j < 4; ++j) {
            const double n = (1 + sx[j] * xi) * (1 + se[j] * eta) / 4;
            EXPECT_NEAR(pr.shape[j], n, 1e-15);
            for (int a = 0; a < 3; ++a) {
                x[a] += n * f.x[3 * j + a];
                u[a] += sx[j] * (1 + se[j] * eta) / 4 * f.x[3 * j + a];
                v[a] += se[j] * (1 + sx[j] * xi) / 4 * f.x[3 * j + a];
            }
        }
        double m[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        const double l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        double r2 = 0.0;
        for (int a = 0; a < 3; ++a) {
            m[a] /= l;
            EXPECT_NEAR(pr.normal[a], m[a], 1e-12);
            const double r = x[a] + pr.d * m[a] - p[a];
            r2 += r * r;
        }
        // The iteration's own stop: |r|^2 within 1e-7 of the area (about 1 here).
        EXPECT_LE(r2, 1.1e-7);
    }
}

// A skewed parallelogram tilted out of every coordinate plane maps (xi, eta) affinely, so one
// full Newton step from the centre lands on the foot up to rounding: a wrong entry of the
// step's inverse still converges, but only to the stop tolerance. A point beyond the face's
// reach fails and reports the corners' unit normal.
TEST(ParticleFaceProjection, ParallelogramQuadFootInOneExactStep) {
    const double e1[3] = {1.0, 0.2, 0.3}, e2[3] = {0.1, 0.8, -0.2}, o[3] = {0.2, -0.1, 0.4};
    Face f;
    f.kind = 2;
    f.add(o[0], o[1], o[2]);
    f.add(o[0] + e1[0], o[1] + e1[1], o[2] + e1[2]);
    f.add(o[0] + e1[0] + e2[0], o[1] + e1[1] + e2[1], o[2] + e1[2] + e2[2]);
    f.add(o[0] + e2[0], o[1] + e2[1], o[2] + e2[2]);
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    const double area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& c : n)
        c /= area;
    const auto at = [&](double xi, double eta, double d, double* p) {
        for (int a = 0; a < 3; ++a)
            p[a] = o[a] + (1 + xi) / 2 * e1[a] + (1 + eta) / 2 * e2[a] + d * n[a];
    };
    double centre[3];
    at(0, 0, 0, centre);
    // Feet within the first step's limit (|(xi, eta)| <= 0.4), in front and behind.
    const double feet[][3] = {{0.15, -0.1, 0.02}, {-0.2, 0.25, -0.03}, {0.3, 0.1, 0.05}};
    for (const auto& foot : feet) {
        SCOPED_TRACE(testing::Message() << foot[0] << " " << foot[1] << " " << foot[2]);
        double p[3];
        at(foot[0], foot[1], foot[2], p);
        FaceProjection pr;
        face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 2, false, 0.1, 0.1, centre, true,
                               pr);
        EXPECT_NEAR(pr.local[0], foot[0], 1e-12);
        EXPECT_NEAR(pr.local[1], foot[1], 1e-12);
        EXPECT_NEAR(pr.d, foot[2], 1e-12);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(pr.normal[a], n[a], 1e-12);
        EXPECT_TRUE(pr.contact);
    }
    double far[3];
    at(0.1, 0.1, 5 * std::sqrt(area), far);
    FaceProjection pr;
    face_offset_projection(f.x.data(), far, f.n.data(), f.nodes, 2, false, 0.1, 0.1, centre, true,
                           pr);
    EXPECT_EQ(pr.d, kProjectionFailed);
    EXPECT_FALSE(pr.contact);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(pr.normal[a], n[a], 1e-12);
}

// A nine-node quadrilateral on a cylinder of radius 1 (axis y): the distance is measured to the
// curved face, not to its corner plane.
TEST(ParticleFaceProjection, CurvedQuadrilateralMeasuresToTheCurve) {
    Face f;
    f.kind = 4;
    const double a = 0.3; // half opening angle
    const auto on = [&](double t, double y) {
        f.add(std::sin(t), y, std::cos(t), std::sin(t), 0, std::cos(t));
    };
    on(-a, 0), on(a, 0), on(a, 1), on(-a, 1);    // corners
    on(0, 0), on(a, 0.5), on(0, 1), on(-a, 0.5); // edge nodes
    on(0, 0.5);                                  // centre
    const double centre[3] = {0, 0.5, 1};
    const double p[3] = {std::sin(0.1) * 1.2, 0.4, std::cos(0.1) * 1.2};
    FaceProjection pr;
    face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 4, false, 0.5, 0.5, centre, true,
                           pr);
    EXPECT_NEAR(pr.d, 0.2, 2e-3);
    EXPECT_TRUE(pr.contact);
    EXPECT_NEAR(pr.normal[0], std::sin(0.1), 5e-3);
    face_sphere_projection(f.x.data(), p, f.nodes, 4, 0.5, pr);
    EXPECT_NEAR(pr.d, 0.2, 2e-3);
    EXPECT_DOUBLE_EQ(pr.outside, 0.0);
}

// A six-node triangle whose nodal normals fan out: the offset projection measures along the
// interpolated nodal normal, so a point off the corner's plane normal gets a foot other than
// the orthogonal one, and a cosine below 1.
TEST(ParticleFaceProjection, FannedNormalsMoveTheFoot) {
    Face f;
    f.kind = 3;
    const double s = 0.3;
    f.add(0, 0, 0, -s, -s, 1), f.add(1, 0, 0, s, -s, 1), f.add(0, 1, 0, -s, s, 1);
    f.add(0.5, 0, 0, 0, -s, 1), f.add(0.5, 0.5, 0, s, s, 1), f.add(0, 0.5, 0, -s, 0, 1);
    for (std::size_t k = 0; k < f.n.size(); k += 3) {
        const double l =
            std::sqrt(f.n[k] * f.n[k] + f.n[k + 1] * f.n[k + 1] + f.n[k + 2] * f.n[k + 2]);
        for (int j = 0; j < 3; ++j)
            f.n[k + j] /= l;
    }
    const double p[3] = {0.5, 0.2, 0.3}, centre[3] = {1.0 / 3, 1.0 / 3, 0};
    FaceProjection pr;
    face_offset_projection(f.x.data(), p, f.n.data(), f.nodes, 3, false, 0.5, 0.5, centre, true,
                           pr);
    EXPECT_GT(pr.d, 0.0);
    EXPECT_LT(pr.cosine, 0.9999);
    // The foot sits where the offset surface through p meets the face: not under p.
    double foot[2] = {pr.local[0], pr.local[1]};
    EXPECT_GT(std::abs(foot[0] - 0.5) + std::abs(foot[1] - 0.2), 0.02);
}

// A sphere reaches a face from as far as its radius: off the plane by more than the face's
// size (a fine mesh under big particles) the geometry still comes back, and within the usual
// coordinate range beyond an edge with its outside distance. Beyond the radius, or for a small
// sphere beyond the face's own size, the projection gives up as before.
TEST(ParticleFaceProjection, SphereReachesFacesSmallerThanItself) {
    struct Case {
        const char* what;
        std::int32_t kind;
        double p[3], t;
        bool found;
        double xi, d, w;
    };
    const Case cases[] = {
        {"above, twice the face's size off", 2, {0.5, 0.5, 2.0}, 3.0, true, 0.0, 2.0, 0.0},
        {"the same on a nine-node face", 4, {0.5, 0.5, 2.0}, 3.0, true, 0.0, 2.0, 0.0},
        {"off and beyond an edge", 2, {1.2, 0.5, 2.0}, 3.0, true, 1.4, 2.0, 0.2},
        {"above, farther than the radius", 2, {0.5, 0.5, 2.0}, 1.5, false, 0, 0, 0},
        {"small sphere, within the face's size", 2, {0.5, 0.5, 0.8}, 0.2, true, 0.0, 0.8, 0.0},
        {"small sphere, off by more than the face", 2, {0.5, 0.5, 1.2}, 0.2, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Face f;
        f.kind = k.kind;
        f.add(0, 0, 0), f.add(1, 0, 0), f.add(1, 1, 0), f.add(0, 1, 0);
        if (k.kind == 4) {
            f.add(0.5, 0, 0), f.add(1, 0.5, 0), f.add(0.5, 1, 0), f.add(0, 0.5, 0);
            f.add(0.5, 0.5, 0);
        }
        FaceProjection pr;
        face_sphere_projection(f.x.data(), k.p, f.nodes, k.kind, k.t, pr);
        if (!k.found) {
            EXPECT_EQ(pr.d, kProjectionFailed);
            continue;
        }
        EXPECT_NEAR(pr.local[0], k.xi, 1e-9);
        EXPECT_NEAR(pr.local[1], 0.0, 1e-9);
        EXPECT_NEAR(pr.d, k.d, 1e-9);
        EXPECT_NEAR(pr.outside, k.w, 1e-9);
        EXPECT_NEAR(pr.normal[2], 1.0, 1e-12);
    }
}

// A face twice as long as the unit square and half as wide: the distance outside is measured
// with the length across the face in the direction the foot left it, and the larger length is
// the face's height; four- and nine-node faces, offset (relaxed) and sphere projection alike.
TEST(ParticleFaceProjection, OutsideUsesTheLengthAcrossInThatDirection) {
    struct Case {
        const char* what;
        std::int32_t kind;
        bool sphere;
        double p[3], xi, eta, w;
    };
    const Case cases[] = {
        {"offset, beyond the long way", 2, false, {2.1, 0.25, 0.2}, 1.1, 0.0, 0.1},
        {"offset, beyond the short way", 2, false, {1.0, 0.55, 0.2}, 0.0, 1.2, 0.05},
        {"sphere, beyond the long way", 2, true, {2.1, 0.25, 0.2}, 1.1, 0.0, 0.1},
        {"sphere, beyond the short way", 2, true, {1.0, 0.55, 0.2}, 0.0, 1.2, 0.05},
        {"nine nodes, offset, the long way", 4, false, {-0.1, 0.25, 0.2}, -1.1, 0.0, 0.1},
        {"nine nodes, sphere, the short way", 4, true, {1.0, -0.05, 0.2}, 0.0, -1.2, 0.05},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Face f;
        f.kind = k.kind;
        f.add(0, 0, 0), f.add(2, 0, 0), f.add(2, 0.5, 0), f.add(0, 0.5, 0);
        if (k.kind == 4) {
            f.add(1, 0, 0), f.add(2, 0.25, 0), f.add(1, 0.5, 0), f.add(0, 0.25, 0);
            f.add(1, 0.25, 0);
        }
        const double centre[3] = {1.0, 0.25, -0.5};
        FaceProjection pr;
        if (k.sphere)
            face_sphere_projection(f.x.data(), k.p, f.nodes, k.kind, 0.5, pr);
        else
            face_offset_projection(f.x.data(), k.p, f.n.data(), f.nodes, k.kind, false, 0.5, 0.5,
                                   centre, true, pr);
        EXPECT_NEAR(pr.local[0], k.xi, 1e-9);
        EXPECT_NEAR(pr.local[1], k.eta, 1e-9);
        EXPECT_NEAR(pr.d, 0.2, 1e-9);
        EXPECT_NEAR(pr.outside, k.w, 1e-9);
        EXPECT_DOUBLE_EQ(pr.height, 2.0);
    }
}

TEST(ParticleFaceProjection, CollapsedFacesNeverTouch) {
    Face t;
    t.kind = 1;
    t.add(0, 0, 0), t.add(1, 0, 0), t.add(2, 0, 0);
    Face q;
    q.kind = 2;
    q.add(0, 0, 0), q.add(1, 0, 0), q.add(1, 0, 0), q.add(0, 0, 0);
    const double p[3] = {0.5, 0.0, -0.01}, centre[3] = {};
    for (Face* f : {&t, &q}) {
        FaceProjection pr;
        face_offset_projection(f->x.data(), p, f->n.data(), f->nodes, f->kind, false, 1, 1, centre,
                               false, pr);
        EXPECT_TRUE(pr.flat);
        EXPECT_FALSE(pr.contact);
        face_sphere_projection(f->x.data(), p, f->nodes, f->kind, 1, pr);
        EXPECT_TRUE(pr.flat);
        EXPECT_TRUE(std::isfinite(pr.outside));
    }
}

} // namespace

namespace {

bool same_bits(const FaceProjection& a, const FaceProjection& b) {
    const auto same = [](const double* p, const double* q, int n) {
        return std::memcmp(p, q, sizeof(double) * n) == 0;
    };
    return same(a.local, b.local, 3) && same(&a.d, &b.d, 1) && same(a.normal, b.normal, 3) &&
           same(a.shape, b.shape, 16) && same(&a.outside, &b.outside, 1) &&
           same(&a.height, &b.height, 1) && same(&a.cosine, &b.cosine, 1) &&
           a.contact == b.contact && a.flat == b.flat;
}

// Nodes 1-16 of the face tables below: a flat unit square, a warped face, a tilted
// parallelogram and a collapsed face.
void add_four_quads(Face& m) {
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(1, 1, 0), m.add(0, 1, 0);
    m.add(1, 0, 0.15, 0.1, 0, 1), m.add(2, 0, -0.1), m.add(2.1, 1, 0.1, 0, 0.2, 1),
        m.add(1, 0.9, 0.12);
    m.add(0.2, -0.1, 0.4), m.add(1.2, 0.1, 0.7), m.add(1.3, 0.9, 0.5), m.add(0.3, 0.7, 0.2);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(1, 0, 0), m.add(0, 0, 0);
}

} // namespace

// Two faces projected together give each the bits it gets alone, whichever of the two stops
// first and however: the faces need one exact step (a parallelogram), several limited steps
// (a warped face, far feet), leave the face, lie beyond an edge behind (penalty), meet a
// collapsed edge whose tangent vanishes (no step, the iteration runs out), span no area, are
// not both four-node faces, or differ in size so that a point is within reach of one only.
TEST(ParticleFaceProjection, PairGivesEachFaceItsOwnProjection) {
    Face m;
    // 1-4 flat unit square; 5-8 warped; 9-12 tilted parallelogram; 13-16 collapsed; 17-19 a
    // triangle; 20-23 a quadrilateral with its top edge collapsed; 24-27 a small square (it
    // reaches a quarter as far off its plane as the unit square).
    add_four_quads(m);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(0, 1, 0);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(0.5, 1, 0.1), m.add(0.5, 1, 0.1);
    m.add(0.2, 0.2, 0), m.add(0.45, 0.2, 0), m.add(0.45, 0.45, 0), m.add(0.2, 0.45, 0);
    const std::int32_t nodes[7][16] = {{1, 2, 3, 4},     {5, 6, 7, 8},     {9, 10, 11, 12},
                                       {13, 14, 15, 16}, {17, 18, 19},     {20, 21, 22, 23},
                                       {24, 25, 26, 27}};
    const std::int32_t kinds[7] = {2, 2, 2, 2, 1, 2, 2};
    const double centres[7][3] = {{0.5, 0.5, 0}, {1.5, 0.5, 0},   {0.75, 0.4, 0.45},
                                  {0.5, 0, 0},   {0.3, 0.3, 0},   {0.5, 0.5, 0.05},
                                  {0.325, 0.325, 0}};
    const int pairs[][2] = {{0, 1}, {1, 0}, {0, 2}, {2, 1}, {1, 1}, {0, 3}, {3, 2},
                            {4, 0}, {1, 4}, {5, 0}, {1, 5}, {6, 0}, {0, 6}};
    const double points[][3] = {{0.3, 0.6, -0.01}, {0.95, 0.4, 0.2},   {1.6, 0.5, -0.05},
                                {1.05, 0.5, -0.2}, {0.8, 0.45, 0.6},   {2.3, 1.2, 0.05},
                                {1.0, 0.95, 0.02}, {-0.2, 0.5, -0.1},  {0.5, 0.5, 3.0},
                                {2.12, 0.5, 0.01}, {1.5, -0.1, -0.05}, {0.5, 1.2, 0.05},
                                {0.3, 0.35, 0.5}};
    int together = 0;
    for (const bool relaxed : {true, false})
        for (const auto& q : pairs)
            for (const auto& p : points) {
                SCOPED_TRACE(testing::Message()
                             << "faces " << q[0] << " " << q[1] << " point " << p[0] << " " << p[1]
                             << " " << p[2] << " relaxed " << relaxed);
                OffsetFace faces[2];
                FaceProjection alone[2];
                for (int k = 0; k < 2; ++k) {
                    const int f = q[k];
                    faces[k] = {nodes[f], kinds[f], k == 1, 0.05 + 0.1 * k, centres[f]};
                    face_offset_projection(m.x.data(), p, m.n.data(), nodes[f], kinds[f], k == 1,
                                           faces[k].back_tolerance, 0.08, centres[f], relaxed,
                                           alone[k]);
                }
                FaceProjection pair[2];
                face_offset_projection_pair(m.x.data(), p, m.n.data(), faces, 0.08, relaxed, pair);
                EXPECT_TRUE(same_bits(pair[0], alone[0]));
                EXPECT_TRUE(same_bits(pair[1], alone[1]));
                together += alone[0].d != kProjectionFailed && alone[1].d != kProjectionFailed;
            }
    EXPECT_GT(together, 20); // the table has pairs in which both faces find a foot
}

// The contact searches hand the projections rooms that are not cleared: every answer must be
// the same bits whatever its room held before, for each kind, family and way of calling.
TEST(ParticleFaceProjection, AnswersDoNotDependOnWhatTheirRoomHeld) {
    Face m;
    // 1-4 flat unit square; 5-8 warped; 9-12 collapsed; 13-15 a triangle; 16-24 a nine-node
    // square bowed upwards.
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(1, 1, 0), m.add(0, 1, 0);
    m.add(1, 0, 0.15, 0.1, 0, 1), m.add(2, 0, -0.1), m.add(2.1, 1, 0.1, 0, 0.2, 1),
        m.add(1, 0.9, 0.12);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(1, 0, 0), m.add(0, 0, 0);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(0, 1, 0);
    const double g[3] = {0, 0.5, 1};
    const int order[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}};
    for (const auto& o : order)
        m.add(g[o[0]], g[o[1]], 0.1 * (1 - std::abs(2 * g[o[0]] - 1)) * (1 - std::abs(2 * g[o[1]] - 1)));
    const std::int32_t nodes[5][16] = {{1, 2, 3, 4},
                                       {5, 6, 7, 8},
                                       {9, 10, 11, 12},
                                       {13, 14, 15},
                                       {16, 17, 18, 19, 20, 21, 22, 23, 24}};
    const std::int32_t kinds[5] = {2, 2, 2, 1, 4};
    const double centres[5][3] = {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {0.5, 0, 0}, {0.3, 0.3, 0},
                                  {0.5, 0.5, 0.05}};
    const double points[][3] = {{0.3, 0.6, -0.01}, {0.95, 0.4, 0.2}, {1.6, 0.5, -0.05},
                                {2.3, 1.2, 0.05},  {-0.2, 0.5, -0.1}, {0.5, 0.5, 3.0},
                                {1.05, 0.5, 0.02}, {0.5, 0.45, 0.06}};
    // A room full of NaNs and one of ones stand for whatever an earlier answer left.
    const auto fill = [](FaceProjection* r, int n, unsigned char byte) {
        std::memset(static_cast<void*>(r), byte, n * sizeof(FaceProjection));
    };
    int found = 0;
    for (const bool relaxed : {true, false})
        for (const auto& p : points)
            for (int a = 0; a < 5; ++a) {
                const int b = (a + 1) % 5;
                SCOPED_TRACE(testing::Message() << "faces " << a << " " << b << " point " << p[0]
                                                << " " << p[1] << " " << p[2] << " relaxed "
                                                << relaxed);
                const OffsetFace faces[2] = {{nodes[a], kinds[a], false, 0.05, centres[a]},
                                             {nodes[b], kinds[b], true, 0.15, centres[b]}};
                // The single, pair and sphere projections of p into the rooms given.
                const auto project = [&](FaceProjection* single, FaceProjection* pair,
                                         FaceProjection& sphere) {
                    for (int k = 0; k < 2; ++k)
                        face_offset_projection(m.x.data(), p, m.n.data(), faces[k].nodes,
                                               faces[k].kind, faces[k].reversed,
                                               faces[k].back_tolerance, 0.08, faces[k].centre,
                                               relaxed, single[k]);
                    face_offset_projection_pair(m.x.data(), p, m.n.data(), faces, 0.08, relaxed,
                                                pair);
                    face_sphere_projection(m.x.data(), p, nodes[a], kinds[a], 0.2, sphere);
                };
                FaceProjection clean[2], pair_clean[2], sphere_clean;
                project(clean, pair_clean, sphere_clean);
                for (const unsigned char byte : {0xff, 0x3f}) {
                    FaceProjection used[2], pair_used[2], sphere_used;
                    fill(used, 2, byte), fill(pair_used, 2, byte), fill(&sphere_used, 1, byte);
                    project(used, pair_used, sphere_used);
                    for (int k = 0; k < 2; ++k) {
                        EXPECT_TRUE(same_bits(used[k], clean[k]));
                        EXPECT_TRUE(same_bits(pair_used[k], pair_clean[k]));
                    }
                    EXPECT_TRUE(same_bits(sphere_used, sphere_clean));
                }
                found += clean[0].d != kProjectionFailed;
            }
    EXPECT_GT(found, 10); // the table holds answers with a foot, not only failures
}

namespace {

// Six four-node faces, nodes 1-4 a flat unit square; 5-8 warped; 9-12 a tilted
// parallelogram; 13-16 collapsed; 17-20 a quadrilateral with its top edge collapsed; 21-24 at
// z = -0 and 0 by turns.
Face six_quads() {
    Face m;
    add_four_quads(m);
    m.add(0, 0, 0), m.add(1, 0, 0), m.add(0.5, 1, 0.1), m.add(0.5, 1, 0.1);
    m.add(0, 0, -0.0), m.add(1, 0, 0), m.add(1, 1, -0.0), m.add(0, 1, 0);
    return m;
}
constexpr std::int32_t kSixQuads[6][16] = {{1, 2, 3, 4},     {5, 6, 7, 8},     {9, 10, 11, 12},
                                           {13, 14, 15, 16}, {17, 18, 19, 20}, {21, 22, 23, 24}};

} // namespace

// The four-node projections run in the wider instruction set where the run's width allows it:
// every answer, single or pair, must be the bits of the generic code.
TEST(ParticleFaceProjection, WidthsGiveTheSameBits) {
    if (!lane_width_runs(4)) GTEST_SKIP() << "no four-lane instruction set here";
    const Face m = six_quads();
    const auto& nodes = kSixQuads;
    const double centre[3] = {0.5, 0.5, 0};
    const auto answers = [&](std::int32_t width) {
        lane_width_select(width);
        std::vector<FaceProjection> all;
        for (const bool relaxed : {true, false})
            for (int a = 0; a < 6; ++a)
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j)
                        for (const double z : {-0.3, -0.02, 0.0, 0.05}) {
                            const double p[3] = {-0.4 + 0.5 * i, -0.4 + 0.5 * j, z};
                            const OffsetFace faces[2] = {{nodes[a], 2, false, 0.05, centre},
                                                         {nodes[(a + 1) % 6], 2, true, 0.15, centre}};
                            FaceProjection single, pair[2];
                            face_offset_projection(m.x.data(), p, m.n.data(), nodes[a], 2, a % 2 == 1,
                                                   0.1, 0.08, centre, relaxed, single);
                            face_offset_projection_pair(m.x.data(), p, m.n.data(), faces, 0.08,
                                                        relaxed, pair);
                            all.insert(all.end(), {single, pair[0], pair[1]});
                        }
        return all;
    };
    const std::vector<FaceProjection> generic = answers(2), wide = answers(0);
    ASSERT_EQ(generic.size(), wide.size());
    int found = 0;
    for (std::size_t k = 0; k < generic.size(); ++k) {
        EXPECT_TRUE(same_bits(generic[k], wide[k])) << "answer " << k;
        found += generic[k].d != kProjectionFailed;
    }
    EXPECT_GT(found, 100); // feet on the faces, not only failures
}

// A face's start, made once and handed to every projection onto it, must change no bit of any
// answer: single or pair, at either width, on faces flat, warped, tilted, collapsed, with a
// collapsed edge and with signed zeros.
TEST(ParticleFaceProjection, StartsGiveTheSameBits) {
    const Face m = six_quads();
    const auto& nodes = kSixQuads;
    FaceStart starts[6];
    for (int a = 0; a < 6; ++a)
        ASSERT_TRUE(face_offset_start(m.x.data(), nodes[a], 2, starts[a]));
    EXPECT_TRUE(starts[3].flat);
    const std::int32_t nine[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    FaceStart untouched{};
    EXPECT_FALSE(face_offset_start(m.x.data(), nine, 4, untouched));
    const double centre[3] = {0.5, 0.5, 0};
    int found = 0;
    for (const std::int32_t width : {2, 0}) {
        if (width == 0 && !lane_width_runs(4)) continue;
        lane_width_select(width);
        for (const bool relaxed : {true, false})
            for (int a = 0; a < 6; ++a)
                for (int i = 0; i < 6; ++i)
                    for (int j = 0; j < 6; ++j)
                        for (const double z : {-0.3, -0.02, 0.0, 0.05}) {
                            SCOPED_TRACE(testing::Message()
                                         << "width " << width << " face " << a << " point " << i
                                         << " " << j << " " << z << " relaxed " << relaxed);
                            const double p[3] = {-0.4 + 0.5 * i, -0.4 + 0.5 * j, z};
                            const int b = (a + 1) % 6;
                            FaceProjection plain, started, pair[2], pair_started[2];
                            face_offset_projection(m.x.data(), p, m.n.data(), nodes[a], 2,
                                                   a % 2 == 1, 0.1, 0.08, centre, relaxed, plain);
                            face_offset_projection(m.x.data(), p, m.n.data(), nodes[a], 2,
                                                   a % 2 == 1, 0.1, 0.08, centre, relaxed, started,
                                                   &starts[a]);
                            EXPECT_TRUE(same_bits(plain, started));
                            OffsetFace faces[2] = {{nodes[a], 2, false, 0.05, centre},
                                                   {nodes[b], 2, true, 0.15, centre}};
                            face_offset_projection_pair(m.x.data(), p, m.n.data(), faces, 0.08,
                                                        relaxed, pair);
                            faces[0].start = &starts[a], faces[1].start = &starts[b];
                            face_offset_projection_pair(m.x.data(), p, m.n.data(), faces, 0.08,
                                                        relaxed, pair_started);
                            EXPECT_TRUE(same_bits(pair[0], pair_started[0]));
                            EXPECT_TRUE(same_bits(pair[1], pair_started[1]));
                            found += plain.d != kProjectionFailed;
                        }
    }
    lane_width_select(0);
    EXPECT_GT(found, 100); // feet on the faces, not only failures
}
