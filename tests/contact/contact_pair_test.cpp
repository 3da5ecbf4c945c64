// The penalty kernel of one contact pair on a built model: a block of part 2 standing on a unit
// block of part 1 (their faces meeting at z = 0), a contact point of the upper block's bottom
// face against the target triangle of the lower block's top face below it. The upper block is
// moved, the contact set-up refreshes the geometry, and the kernel runs for that one pair.

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "contact/contact.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/model_counts.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tervane;
using tervane::testing::TempDir;

constexpr double kStiffness = 1.0e9;
constexpr double kStep = 1.0e-6;

class ContactPair : public ::testing::Test {
  protected:
    void TearDown() override {
        contact_task_synchronous(false);
        engine_reset();
    }

    using Corners = std::array<std::array<double, 3>, 8>;

    // The upper block of width w centred over the lower one, on [0, 1] in z.
    static Corners centred(double w) {
        const double a = 0.5 - 0.5 * w, b = 0.5 + 0.5 * w;
        Corners c{};
        int k = 0;
        for (double z : {0.0, 1.0})
            for (const auto& [x, y] : {std::pair{a, a}, {b, a}, {b, b}, {a, b}})
                c[static_cast<std::size_t>(k++)] = {x, y, z};
        return c;
    }

    // The lower block on [0, 1]^2 x [-1, 0] (nodes 1 to 8), the upper one with the given corners
    // (nodes 9 to 16); with share_corner its first corner is the lower block's node 5 instead.
    void build(double w) { build(centred(w), false); }
    void build(const Corners& upper, bool share_corner) {
        std::ostringstream k;
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n*NODE\n";
        int id = 1;
        for (double z : {-1.0, 0.0})
            for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                k << id++ << ", " << x << ", " << y << ", " << z << "\n";
        for (const auto& c : upper)
            k << id++ << ", " << c[0] << ", " << c[1] << ", " << c[2] << "\n";
        k << "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n2, 2, " << (share_corner ? 5 : 9)
          << ", 10, 11, 12, 13, 14, 15, 16\n"
          << "*MAT_ELASTIC\n1, 1000.0, 1.0e9, 0.3\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*CONTACT\n1, 1\nP, 2, P, 1, 0.0, " << kStiffness << "\n0, 1.0e-20\n*END\n";
        std::filesystem::create_directories(dir_.path() / "out");
        std::ofstream(dir_.path() / "blocks.k") << k.str();

        engine_reset();
        timers_init_(timer_values);
        echo_enabled = 0;
        benchmark_run = 1;
        new_parser_enabled = 0; // as the driver sets it: the classic reader reads every command
        output_folder = (dir_.path() / "out").string() + "/";
        result_file_names();
        DriverState& d = driver_state;
        d = DriverState{};
        d.input_count = 1;
        d.input_names[0] = (dir_.path() / "blocks.k").string();
        d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
        new_run(SolverArguments{});
        contact_task_synchronous(true);
        time_data[kTimeStep] = kStep;
        contact_setup(); // the first cycle, blocks touching
    }

    // The next cycle with the upper block moved by dz (and dx, dy).
    static void cycle(double dz, double dx = 0.0, double dy = 0.0) {
        double* x = ptr(ip_node_coord);
        for (std::int64_t n = 8; n < 16; ++n) {
            x[3 * n] += dx;
            x[3 * n + 1] += dy;
            x[3 * n + 2] += dz;
        }
        ++cycle_counter;
        time_data[kCurrentTime] += kStep;
        contact_setup();
    }

    static std::array<double, 3> corner(std::int32_t t, int c) {
        const std::int32_t n = at(ip_csup_conn, 3 * std::int64_t{t - 1} + c + 1);
        return {at(ip_node_coord, 3 * n - 2), at(ip_node_coord, 3 * n - 1),
                at(ip_node_coord, 3 * n)};
    }
    // The z component of the unit normal of triangle t.
    static double normal_z(std::int32_t t) { return at(ip_csup_norm, 4 * std::int64_t{t - 1} + 3); }
    // Triangle coordinates of (x, y) in triangle t (projected on the x-y plane).
    static std::array<double, 3> lambda(std::int32_t t, double x, double y) {
        const auto p1 = corner(t, 0), p2 = corner(t, 1), p3 = corner(t, 2);
        const double det = (p2[1] - p3[1]) * (p1[0] - p3[0]) + (p3[0] - p2[0]) * (p1[1] - p3[1]);
        const double l1 = ((p2[1] - p3[1]) * (x - p3[0]) + (p3[0] - p2[0]) * (y - p3[1])) / det;
        const double l2 = ((p3[1] - p1[1]) * (x - p3[0]) + (p1[0] - p3[0]) * (y - p3[1])) / det;
        return {l1, l2, 1.0 - l1 - l2};
    }
    static const double* point_x(std::int64_t p) {
        const auto a = (cycle_counter & 1) != 0 ? ip_csup_xc0 : ip_csup_xc;
        return ptr(a) + 3 * (p - 1);
    }

    struct Pair {
        std::int64_t p = 0;
        std::int32_t a = 0, b = 0;
    };
    // The point of the upper block's bottom face that lies deepest inside a triangle of the
    // lower block's top face (seen along z), and that triangle; inside by `margin` at least.
    static Pair pair_find(double margin = 0.05) {
        Pair best;
        for (std::int32_t a = 1; a <= contact_triangle_count; ++a) {
            if (at(ip_csup_part, a) != 2 || normal_z(a) > -0.5) continue;
            for (std::int32_t p = at(ip_csup_ptr_pene, a); p < at(ip_csup_ptr_pene, a + 1); ++p)
                for (std::int32_t b = 1; b <= contact_triangle_count; ++b) {
                    if (at(ip_csup_part, b) != 1 || normal_z(b) < 0.5) continue;
                    const auto l = lambda(b, point_x(p)[0], point_x(p)[1]);
                    const double m = std::min({l[0], l[1], l[2]});
                    if (m > margin) margin = m, best = {p, a, b};
                }
        }
        return best;
    }

    // Sum of the contact forces on nodes first..last (from 1).
    static std::array<double, 3> force_sum(std::int32_t first, std::int32_t last) {
        std::array<double, 3> f{};
        for (std::int32_t n = first; n <= last; ++n)
            for (int c = 0; c < 3; ++c)
                f[c] += at(ip_csup_force, 3 * std::int64_t{n - 1} + c + 1);
        return f;
    }
    static void forces_clear() {
        std::fill(ptr(ip_csup_force), ptr(ip_csup_force) + 3 * std::int64_t{node_total}, 0.0f);
    }
    static double point_area(const Pair& q) {
        return at(ip_csup_qw, q.p) * 0.5 * at(ip_face_area, at(ip_csup_face, q.a));
    }

    TempDir dir_;
};

// Pressed in by d, the point takes F_n = k wtri d s (s its share of the face's half area) along
// the target's normal, on the nodes of both faces, equal and opposite. A point face larger than
// the target face presses with the stiffness scaled by the ratio of the half areas.
TEST_F(ContactPair, NormalForceIsTheStiffnessTimesDepthTimesArea) {
    const double d = 1.0e-3;
    for (const double w : {1.0, 1.5}) {
        SCOPED_TRACE(w);
        build(w);
        cycle(-d);
        const Pair q = pair_find();
        ASSERT_NE(q.p, 0);
        forces_clear();
        double dist = 0.0;
        ASSERT_EQ(contact_point_force(q.p, q.a, q.b, 0.0, dist), 1);
        EXPECT_EQ(dist, 0.0);
        EXPECT_FLOAT_EQ(at(ip_csup_pene, q.p), static_cast<float>(d));
        EXPECT_EQ(at(ip_csup_offset, q.p), 0.0f);
        const double ratio = w == 1.0 ? 1.0 : 1.0 / (w * w);
        const double Fn = ratio * kStiffness * 1.0 * d * point_area(q);
        const auto upper = force_sum(9, 16), lower = force_sum(1, 8);
        EXPECT_NEAR(upper[2], Fn, 1e-6 * Fn);
        EXPECT_NEAR(lower[2], -Fn, 1e-6 * Fn);
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(upper[c], 0.0, 1e-9 * Fn) << c;
            EXPECT_NEAR(lower[c], 0.0, 1e-9 * Fn) << c;
        }
        TearDown();
    }
}

// A point that rests where it was, with a penetration on record a little below its present
// one: the excess over the record (not explained by any motion) goes into its offset, and only
// the rest is resisted.
TEST_F(ContactPair, UnexplainedDepthGrowsTheOffset) {
    const double d = 1.0e-3;
    build(1.0);
    cycle(-d);
    const Pair q = pair_find();
    ASSERT_NE(q.p, 0);
    cycle(0.0); // at rest: no motion allowance
    at(ip_csup_pene, q.p) = static_cast<float>(0.95 * d);
    at(ip_csup_offset, q.p) = 0.0f;
    forces_clear();
    double dist = 0.0;
    ASSERT_EQ(contact_point_force(q.p, q.a, q.b, 0.95 * d, dist), 1);
    EXPECT_NEAR(at(ip_csup_offset, q.p), 0.05 * d, 1e-6 * d);
    const double Fn = kStiffness * 0.95 * d * point_area(q);
    EXPECT_NEAR(force_sum(9, 16)[2], Fn, 1e-5 * Fn);
}

// A point exactly on the target plane touches: no force, its penetration state cleared, its
// distance and the smallest distance of its cycle 0.
TEST_F(ContactPair, PointOnThePlaneTouchesWithoutForce) {
    build(1.0);
    cycle(0.0);
    const Pair q = pair_find();
    ASSERT_NE(q.p, 0);
    at(ip_csup_pene, q.p) = 1.0e-4f;
    at(ip_csup_dmin, 2 * q.p) = 1.0e20f;
    forces_clear();
    double dist = 1.0;
    EXPECT_EQ(contact_point_force(q.p, q.a, q.b, 1.0e-4, dist), 0);
    EXPECT_EQ(dist, 0.0);
    EXPECT_EQ(at(ip_csup_pene, q.p), 0.0f);
    EXPECT_EQ(at(ip_csup_dmin, 2 * q.p), 0.0f);
    for (const double f : force_sum(1, 16))
        EXPECT_EQ(f, 0.0);
}

// A pair that fails the broad test still lowers the point's smallest distance of the cycle, so
// that the search does not pass over the point while its target is near.
TEST_F(ContactPair, APairOutOfReachStillLowersTheSmallestDistance) {
    build(1.0);
    cycle(0.5);
    const Pair q = pair_find();
    ASSERT_NE(q.p, 0);
    at(ip_csup_dmin, 2 * q.p) = 1.0e20f;
    double dist = 0.0;
    EXPECT_EQ(contact_point_force(q.p, q.a, q.b, 0.0, dist), 0);
    EXPECT_NEAR(dist, 0.5, 1e-9);
    EXPECT_FLOAT_EQ(at(ip_csup_dmin, 2 * q.p), 0.5f);
}

// Edge entry: a point that has just slid into the target triangle across an edge, its face
// tilted against the target (normals at 160 degrees), is in contact deeper than its motion
// explains, by up to the sine of the tilt times its own triangle's tolerance. Arriving at the same
// place along the edge, or with faces exactly opposed, the same depth is no contact: the motion
// explains 0.7 of the slide of 0.04, less than the depth of 0.04.
TEST_F(ContactPair, EdgeEntryRaisesTheAdmissibleDepth) {
    const struct {
        double tilt; // degrees, about x
        bool across; // slid in +y across the edge y = 0, else along x
        bool contact;
    } cases[] = {{20.0, true, true}, {20.0, false, false}, {0.0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        SCOPED_TRACE(c.across);
        const double slope = std::tan(c.tilt * 3.141592653589793 / 180.0), depth = 0.04;
        // The upper block's points of its second row end at y = 0.03, just inside the lower
        // block, and 0.04 deep; its bottom face falls towards +y by the tilt.
        Corners x = centred(1.0);
        for (auto& k : x) {
            k[1] += 0.03 - 0.788675;
            const double z = -depth - slope * (k[1] - 0.03);
            k[2] = k[2] == 0.0 ? z : z + 1.0;
            (c.across ? k[1] : k[0]) -= 0.04;
        }
        build(x, false);
        if (c.across)
            cycle(0.0, 0.0, 0.04);
        else
            cycle(0.0, 0.04, 0.0);
        const Pair q = pair_find(0.0);
        ASSERT_NE(q.p, 0);
        ASSERT_NEAR(point_x(q.p)[1], 0.03, 1e-6);
        ASSERT_NEAR(point_x(q.p)[2], -depth, 1e-6);
        double dist = 0.0;
        EXPECT_EQ(contact_point_force(q.p, q.a, q.b, 0.0, dist), c.contact ? 1 : 0);
        EXPECT_NEAR(dist, c.contact ? 0.0 : depth, 1e-6);
        TearDown();
    }
}

// In the first cycle a point penetrating a face of another body is given an initial
// allowance; not so when its face shares a corner node with the target face (neighbours across
// a fold or an edge), where the same depth is no contact.
TEST_F(ContactPair, FacesSharingACornerGetNoInitialAllowance) {
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share);
        Corners c = centred(1.0);
        for (auto& x : c)
            if (x[2] == 0.0) x[2] = -0.001 * (x[0] + x[1]);
        build(c, share);
        const Pair q = pair_find();
        ASSERT_NE(q.p, 0);
        const double depth = -point_x(q.p)[2];
        double dist = 0.0;
        EXPECT_EQ(contact_point_force(q.p, q.a, q.b, 0.0, dist), share ? 0 : 1);
        EXPECT_NEAR(dist, share ? depth : 0.0, 1e-12);
        EXPECT_FLOAT_EQ(at(ip_csup_pene, q.p), share ? 0.0f : static_cast<float>(depth));
        TearDown();
    }
}

} // namespace
