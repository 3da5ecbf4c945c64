// How burning surface nodes recede (flat face, edge, corner, sharp corner, thin plate edge,
// inert neighbours, symmetry, slivers) and how rigid grains move (at rest, pushed through the
// centre, spinning exactly, spin limit, a grain without rotational inertia).
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/feature_counts.hpp"
#include "model/run_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tervane;

namespace {

template <Pool P> void grow_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

struct Face {
    double n[3];
    double area;
    double centre[3];
    std::int32_t ext = 1, inert = 0, small = 0;
};

// Node 1 at the origin with the given faces.
struct NodeFan {
    explicit NodeFan(const std::vector<Face>& faces) {
        const auto k = static_cast<std::int64_t>(faces.size());
        grow_to(ip_node_face_ptr, 2);
        grow_to(ip_node_face_list, k);
        grow_to(ip_node_coord, 3);
        grow_to(ip_face_ext, k);
        grow_to(ip_face_area, k);
        grow_to(ip_face_norm, 3 * k);
        grow_to(ip_face_center, 3 * k);
        grow_to(ip_pburn_inert, k);
        grow_to(ip_pburn_fsmall, k);
        grow_to(ip_pburn_nsmall, 1);
        grow_to(ip_symm_plane_node, 1);
        at(ip_node_face_ptr, 1) = 1;
        at(ip_node_face_ptr, 2) = static_cast<std::int32_t>(k + 1);
        for (int i = 1; i <= 3; ++i)
            at(ip_node_coord, i) = 0.0;
        at(ip_pburn_nsmall, 1) = 0;
        at(ip_symm_plane_node, 1) = 0;
        for (std::int64_t f = 1; f <= k; ++f) {
            const Face& x = faces[static_cast<std::size_t>(f - 1)];
            at(ip_node_face_list, f) = static_cast<std::int32_t>(f);
            at(ip_face_ext, f) = x.ext;
            at(ip_face_area, f) = x.area;
            at(ip_pburn_inert, f) = x.inert;
            at(ip_pburn_fsmall, f) = x.small;
            const double l = std::sqrt(x.n[0] * x.n[0] + x.n[1] * x.n[1] + x.n[2] * x.n[2]);
            for (int i = 0; i < 3; ++i) {
                at(ip_face_norm, 3 * f - 2 + i) = x.n[i] / l;
                at(ip_face_center, 3 * f - 2 + i) = x.centre[i];
            }
        }
    }
    std::vector<double> direction() const {
        powder_node_sliver_mark(1);
        PowderNormalGroups g = powder_node_normal_groups(1);
        std::vector<double> e(3);
        powder_node_direction(g, 1, e.data());
        powder_node_direction_adjust(e.data(), 1);
        return e;
    }
};

double length(const std::vector<double>& e) {
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
}

const Face kTop{{0, 0, 1}, 1.0, {0.5, 0.5, 0}};
const Face kSide{{1, 0, 0}, 1.0, {0, 0.5, -0.5}};
const Face kFront{{0, 1, 0}, 1.0, {0.5, 0, -0.5}};

} // namespace

TEST(PowderNodeDirection, FacesRecedeByOneUnitAlongTheirNormals) {
    const double a = 75.0 * 3.141592653589793 / 180.0;
    struct Case {
        const char* name;
        std::vector<Face> faces;
        std::vector<double> e;
    } cases[] = {
        {"Flat", {kTop, kTop}, {0, 0, 1}},
        {"Edge", {kTop, kSide}, {1, 0, 1}},
        {"Corner", {kTop, kSide, kFront}, {1, 1, 1}},
        // Three planes at 75 degrees to the z axis meet 3.9 out: cut to length 3.
        {"SharpCorner",
         {{{std::sin(a), 0, std::cos(a)}, 1.0, {0, 0, 0}},
          {{-0.5 * std::sin(a), 0.866 * std::sin(a), std::cos(a)}, 1.0, {0, 0, 0}},
          {{-0.5 * std::sin(a), -0.866 * std::sin(a), std::cos(a)}, 1.0, {0, 0, 0}}},
         {0, 0, 3}},
        // A thin plate edge: top and (nearly) bottom oppose, the edge face leads.
        {"PlateEdge", {kTop, {{0, 0.3, -1}, 1.0, {0.5, 0.5, 0}}, kSide}, {1, 0, 0}},
        // A sliver takes no part in the groups.
        {"Sliver", {kTop, {{1, 0, 0}, 0.001, {0, 0.5, -0.5}}}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = NodeFan(c.faces).direction();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e[static_cast<std::size_t>(i)], c.e[static_cast<std::size_t>(i)], 1.0e-2);
    }
}

TEST(PowderNodeDirection, InertFacesSymmetryAndSmallElementsAdjustTheMove) {
    // The side face does not burn: the node slides along it, at 1/sin of the angle (capped 2).
    Face inert = kSide;
    inert.inert = 1;
    Face slanted{{1, 0, 1}, 1.0, {0.5, 0.5, -0.5}};
    const auto sliding = NodeFan({kTop, inert}).direction();
    EXPECT_NEAR(sliding[0], 0.0, 1e-12);
    EXPECT_NEAR(sliding[2], 1.0, 1e-12);
    const auto along = NodeFan({slanted, inert}).direction();
    EXPECT_NEAR(along[0], 0.0, 1e-12);
    EXPECT_NEAR(length(along), std::sqrt(2.0), 1e-9);

    NodeFan small({kTop});
    at(ip_pburn_nsmall, 1) = 1;
    EXPECT_NEAR(small.direction()[2], 1.1, 1e-12);

    const auto saved = symmetry_switches;
    symmetry_switches = {1, 0, 0};
    for (const auto& [code, expect] : std::vector<std::pair<int, std::vector<double>>>{
             {0, {1, 1, 1}}, {1, {0, 1, 1}}, {5, {1, 0, 0}}, {6, {0, 1, 0}}, {7, {0, 0, 0}}}) {
        SCOPED_TRACE(code);
        NodeFan corner({kTop, kSide, kFront});
        at(ip_symm_plane_node, 1) = code;
        const auto e = corner.direction();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e[static_cast<std::size_t>(i)], expect[static_cast<std::size_t>(i)], 1e-9);
    }
    symmetry_switches = saved;
}

TEST(PowderNodeDirection, AFaceJoinsALoneGroupOnlyAboveTheCosineLimit) {
    // The second face joins the first one's group when u . (g / |g|) > 0.8, the group g being
    // the first face's area times its normal. Cosines far from 0.8 and within a rounding of
    // it, a first face of no area (a zero group), and a second normal far from unit length.
    struct Case {
        const char* name;
        double cosine, area, scale;
    } cases[] = {
        {"Close", 0.95, 2.0, 1.0},          {"Apart", 0.6, 2.0, 1.0},
        {"Opposed", -0.9, 2.0, 1.0},        {"JustAbove", 0.8 + 1.0e-13, 3.0, 1.0},
        {"JustBelow", 0.8 - 1.0e-13, 3.0, 1.0}, {"Exactly", 0.8, 1.0, 1.0},
        {"NoArea", 0.95, 0.0, 1.0},         {"LongNormal", 0.7, 1.0, 1.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = std::sqrt(std::max(1.0 - c.cosine * c.cosine, 0.0));
        Face first{{0.6, 0.0, 0.8}, c.area, {0, 0, 0}};
        Face second{{0.6 * c.cosine - 0.8 * s, 0.0, 0.8 * c.cosine + 0.6 * s}, 1.0, {0, 0, 0}};
        NodeFan fan({first, second});
        for (int i = 1; i <= 3; ++i)
            at(ip_face_norm, 3 + i) *= c.scale;
        // The rule itself, in its own operations.
        double g[3], u[3];
        for (int i = 0; i < 3; ++i) {
            g[i] = c.area * at(ip_face_norm, 1 + i);
            u[i] = at(ip_face_norm, 4 + i);
        }
        const double l = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        if (l > 0.0)
            for (double& x : g)
                x /= l;
        const bool joins = u[0] * g[0] + u[1] * g[1] + u[2] * g[2] > 0.8;
        EXPECT_EQ(powder_node_normal_groups(1).count, joins ? 1 : 2);
    }
}

TEST(PowderNodeDirection, AMoveIsTheStepsTakenOneByOne) {
    // node_recede reads the node's faces once for all its steps (up to a limit, beyond which
    // it reads them step by step): the move must be the one the single steps give, bit for
    // bit, with slivers, inert faces and the spread, and for a node of very many faces.
    Face inert = kSide;
    inert.inert = 1;
    const Face sliver{{1, 0, 0}, 0.001, {0, 0.5, -0.5}};
    const Face slanted{{1, 0, 1}, 1.0, {0.5, 0.5, -0.5}};
    std::vector<Face> many;
    for (int k = 0; k < 30; ++k)
        many.push_back(k % 3 == 0 ? kTop : k % 3 == 1 ? kSide : sliver);
    struct Case {
        const char* name;
        std::vector<Face> faces;
    } cases[] = {
        {"Flat", {kTop, kTop}},           {"Corner", {kTop, kSide, kFront}},
        {"Sliver", {kTop, sliver}},       {"Inert", {slanted, inert}},
        {"InertSliver", {kTop, sliver, inert}}, {"Many", many},
    };
    for (const Case& c : cases)
        for (const double spread : {0.0, 0.1}) {
            SCOPED_TRACE(std::string(c.name) + (spread != 0.0 ? " spread" : ""));
            const std::vector<double> e = NodeFan(c.faces).direction();
            double factor = 1.0;
            if (spread != 0.0) {
                double smin = 0.0, smax = 0.0;
                powder_node_face_spread(e.data(), 1, smin, smax);
                factor = 1.0 + spread * (smin + smax);
            }
            NodeFan fan(c.faces);
            grow_to(ip_node_disp, 3);
            for (int i = 1; i <= 3; ++i)
                at(ip_node_disp, i) = 0.0;
            const double s = 0.37;
            powder::node_recede(powder::NodeArrays(), 1, s, spread);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(at(ip_node_coord, 1 + i), 0.0 - s * factor * e[std::size_t(i)]);
                EXPECT_EQ(at(ip_node_disp, 1 + i), 0.0 - s * factor * e[std::size_t(i)]);
            }
        }
}

TEST(PowderNodeDirection, SpreadCountsSliversAndSignsFacesAhead) {
    Face sliver{{1, 0, 0}, 0.001, {0, 0.5, -0.5}};
    NodeFan fan({kTop, sliver});
    powder_node_sliver_mark(1);
    EXPECT_EQ(at(ip_pburn_fsmall, 2), 1);
    EXPECT_EQ(at(ip_pburn_fsmall, 1), 0);
    const double e[3] = {0, 0, 1};
    double smin = 0, smax = 0;
    powder_node_face_spread(e, 1, smin, smax);
    // The top face is perpendicular to e: s = 0; the sliver lies behind: +1.
    EXPECT_NEAR(smin, 0.0, 1e-12);
    EXPECT_NEAR(smax, 1.0, 1e-12);
}

namespace {

// One grain of the given node masses and positions, material 1 with Young's modulus E.
struct RigidGrain {
    RigidGrain(const std::vector<std::vector<double>>& x, const std::vector<double>& m, double E) {
        const auto n = static_cast<std::int64_t>(x.size());
        grow_to(ip_pburn_idata, 100);
        grow_to(ip_pburn_igrain, 100);
        grow_to(ip_pburn_rgrain, 100);
        grow_to(ip_pburn_ptr_node, 2);
        grow_to(ip_pburn_node, n);
        grow_to(ip_mat_parm, 200);
        for (auto a : {ip_node_coord, ip_node_velo, ip_node_acc, ip_node_force})
            grow_to(a, 3 * n);
        grow_to(ip_node_mass, n);
        grow_to(ip_node_free, n);
        at(ip_pburn_idata, 1) = 1;
        for (int w = 1; w <= 100; ++w) {
            at(ip_pburn_igrain, w) = 0;
            at(ip_pburn_rgrain, w) = 0.0;
        }
        at(ip_pburn_igrain, 1) = 1;
        at(ip_mat_parm, 2) = E;
        at(ip_pburn_ptr_node, 1) = 1;
        at(ip_pburn_ptr_node, 2) = static_cast<std::int32_t>(n + 1);
        for (std::int64_t k = 1; k <= n; ++k) {
            at(ip_pburn_node, k) = static_cast<std::int32_t>(k);
            at(ip_node_mass, k) = m[static_cast<std::size_t>(k - 1)];
            at(ip_node_free, k) = 0;
            for (int i = 0; i < 3; ++i) {
                at(ip_node_coord, 3 * k - 2 + i) =
                    x[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(i)];
                at(ip_node_velo, 3 * k - 2 + i) = 7.0;
                at(ip_node_acc, 3 * k - 2 + i) = 7.0;
                at(ip_node_force, 3 * k - 2 + i) = 0.0;
            }
        }
        saved_time = time_data;
        saved_cap = run_settings.velocity_cap_nodes;
        run_settings.velocity_cap_nodes = 0.0;
        time_data[kTimeStep] = 1.0e-3;
        time_data[kPreviousStep] = 1.0e-3;
    }
    ~RigidGrain() {
        time_data = saved_time;
        run_settings.velocity_cap_nodes = saved_cap;
    }
    double v(std::int64_t k, int i) const { return at(ip_node_velo, 3 * k - 2 + i); }
    TimeData saved_time;
    double saved_cap;
};

const std::vector<std::vector<double>> kSquare = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
const std::vector<double> kUnitMasses = {1, 1, 1, 1};

} // namespace

TEST(PowderRigidGrains, TranslationRotationAndLimits) {
    {
        SCOPED_TRACE("stiff grain untouched");
        RigidGrain g(kSquare, kUnitMasses, 1.0e9);
        powder_rigid_grains();
        EXPECT_EQ(g.v(1, 0), 7.0);
        EXPECT_EQ(at(ip_pburn_rgrain, 17), 0.0);
    }
    {
        SCOPED_TRACE("at rest");
        RigidGrain g(kSquare, kUnitMasses, 0.0);
        powder_rigid_grains();
        EXPECT_DOUBLE_EQ(time_data[kHalfStep], 1.0e-3);
        for (std::int64_t k = 1; k <= 4; ++k)
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(g.v(k, i), 0.0);
                EXPECT_EQ(at(ip_node_acc, 3 * k - 2 + i), 0.0);
            }
    }
    {
        SCOPED_TRACE("force through the centre");
        RigidGrain g(kSquare, kUnitMasses, 0.0);
        for (std::int64_t k = 1; k <= 4; ++k)
            at(ip_node_force, 3 * k - 2) = 2.0; // total 8 on mass 4
        powder_rigid_grains();
        for (std::int64_t k = 1; k <= 4; ++k) {
            EXPECT_NEAR(g.v(k, 0), 2.0e-3, 1e-10);
            EXPECT_NEAR(g.v(k, 1), 0.0, 1e-10);
        }
        EXPECT_EQ(at(ip_pburn_rgrain, 14 + 2), 0.0);
    }
    {
        SCOPED_TRACE("exact rotation");
        RigidGrain g(kSquare, kUnitMasses, 0.0);
        at(ip_pburn_rgrain, 16) = 100.0; // spin about z: 0.1 rad per step
        powder_rigid_grains();
        const double t = 0.1;
        EXPECT_NEAR(g.v(1, 0), (std::cos(t) - 1.0) / 1.0e-3, 1e-9);
        EXPECT_NEAR(g.v(1, 1), std::sin(t) / 1.0e-3, 1e-9);
        EXPECT_NEAR(at(ip_pburn_rgrain, 16), 100.0, 1e-12);
    }
    {
        SCOPED_TRACE("spin limit");
        RigidGrain g(kSquare, kUnitMasses, 0.0);
        at(ip_pburn_rgrain, 16) = 100.0;
        run_settings.velocity_cap_nodes = 500.0; // r w = 100 > 50
        powder_rigid_grains();
        EXPECT_NEAR(at(ip_pburn_rgrain, 16), 99.0, 1e-12);
    }
    {
        SCOPED_TRACE("one free node: a point mass");
        RigidGrain g({{1, 2, 3}, {4, 5, 6}}, {2.0, 1.0}, 0.0);
        at(ip_node_free, 2) = 1;
        at(ip_node_force, 1) = 4.0;
        at(ip_pburn_rgrain, 16) = 50.0;
        powder_rigid_grains();
        EXPECT_NEAR(g.v(1, 0), 2.0e-3, 1e-10);
        EXPECT_EQ(g.v(1, 1), 0.0);
        EXPECT_EQ(g.v(2, 0), 7.0); // a node that is not free keeps its velocity
        EXPECT_TRUE(std::isfinite(at(ip_pburn_rgrain, 16)));
    }
}

// Ignition spheres: a node strictly inside ignites the grain, one exactly on the surface does
// not, and a grain reached by two spheres keeps the values of the later one (0 in the last
// value stored as 1).
TEST(PowderIgnition, LaterSphereWinsAndTheSurfaceDoesNotIgnite) {
    constexpr std::int32_t kIgnite = kPowderIgniteKeyword;
    const double spheres[3][8] = {
        {0, 0, 0, 11, 1.0, 300, 12, 13}, // reaches grain 1 through (0, 0, 0)
        {4, 0, 0, 21, 1.0, 400, 22, 23}, // grain 2's node lies on its surface
        {1, 0, 0, 31, 0.5, 500, 32, 0},  // reaches grain 1 again, later
    };
    const NamedArray<Pool::r> reals = sub(ip_rkey, kIgnite);
    if (used_length(reals) < 24) {
        const double zeros[24] = {};
        db_append(ip_rkey, kIgnite, zeros, static_cast<std::int32_t>(24 - used_length(reals)));
    }
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 8; ++j)
            at(sub(ip_rkey, kIgnite), 8 * c + j + 1) = spheres[c][j];
    const std::int32_t saved = keyword_counts[kIgnite - 1];
    keyword_counts[kIgnite - 1] = 3;

    grow_to(ip_pburn_idata, 100);
    grow_to(ip_pburn_igrain, 200);
    grow_to(ip_pburn_rgrain, 200);
    grow_to(ip_pburn_ptr_node, 3);
    grow_to(ip_pburn_node, 3);
    grow_to(ip_node_coord, 9);
    at(ip_pburn_idata, 1) = 2;
    for (int w = 1; w <= 200; ++w) {
        at(ip_pburn_igrain, w) = 0;
        at(ip_pburn_rgrain, w) = 0.0;
    }
    const double x[3][3] = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}};
    for (int n = 0; n < 3; ++n) {
        at(ip_pburn_node, n + 1) = n + 1;
        for (int i = 0; i < 3; ++i)
            at(ip_node_coord, 3 * n + i + 1) = x[n][i];
    }
    at(ip_pburn_ptr_node, 1) = 1;
    at(ip_pburn_ptr_node, 2) = 3;
    at(ip_pburn_ptr_node, 3) = 4;

    powder_ignite_apply();
    keyword_counts[kIgnite - 1] = saved;

    EXPECT_EQ(at(ip_pburn_igrain, 5), -1);
    EXPECT_EQ(at(ip_pburn_rgrain, 9), 500.0);
    EXPECT_EQ(at(ip_pburn_rgrain, 20), 31.0);
    EXPECT_EQ(at(ip_pburn_rgrain, 21), 32.0);
    EXPECT_EQ(at(ip_pburn_rgrain, 22), 1.0);
    EXPECT_EQ(at(ip_pburn_igrain, 100 + 5), 0);
    EXPECT_EQ(at(ip_pburn_rgrain, 100 + 9), 0.0);
}
