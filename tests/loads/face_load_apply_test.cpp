// face_load_apply on a hand-made unit square in the plane z = 0 (outward normal +z), loaded by
// one record at a time: its resultant, its window and its clock, the tangential traction of a
// shear record and the direction of a load along another face's normal.
#include "model/curve_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "loads/air_blast.hpp"
#include "loads/face_loads.hpp"
#include "model/command_titles.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace tervane;

namespace {

// Share of the square's area that the 16-point rule integrates: its single-precision weights
// widened to double sum to 3.99996 of 4.
constexpr double kRuleShare =
    (4 * 0.1206900030374527 + 4 * 0.42598000168800354 + 8 * 0.22665999829769135) / 4;

class FaceLoadApply : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        // Face 1: the square, nodes 1-4; face 2: no nodes of its own, its normal gives the
        // direction of a hole-face load.
        node_total = 4;
        face_total = 2;
        for (auto a : {ip_node_coord, ip_node_ini_coord, ip_node_velo, ip_node_eforce})
            db_resize(a, 0, 12);
        const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 2; ++k)
                at(ip_node_coord, 3 * n + k + 1) = at(ip_node_ini_coord, 3 * n + k + 1) = xy[n][k];
        db_resize(ip_face_1, 0, 12);
        for (int k = 1; k <= 4; ++k)
            at(ip_face_1, k) = k;
        at(ip_face_1, 5) = 2;
        db_resize(ip_face_4, 0, 3);
        for (int k = 1; k <= 3; ++k)
            at(ip_face_4, k) = 1;
        db_resize(ip_face_5, 0, 1);
        db_resize(ip_face_ext, 0, 2);
        at(ip_face_ext, 1) = at(ip_face_ext, 2) = 1;
        db_resize(ip_face_area, 0, 2);
        at(ip_face_area, 1) = 1.0;
        db_resize(ip_face_norm, 0, 6);
        db_resize(ip_face_center, 0, 6);
        at(ip_face_norm, 3) = 1.0;
        at(ip_face_center, 1) = at(ip_face_center, 2) = 0.5;
        db_resize(ip_face_val, 0, kFaceValueCount * 2);
        db_resize(ip_face_ini_val, 0, kFaceValueCount * 2);
        db_resize(ip_load_iface, 0, kFaceLoadWords);
        db_resize(ip_load_rface, 0, kFaceLoadWords);
        db_resize(ip_load_ioutput, 0, kLoadOutputWords);
        db_resize(ip_load_routput, 0, kLoadOutputWords);
        // Curve 1: a pressure of 2 at abscissa 0 rising by 1 per unit; curve 2: 3 throughout.
        rising = add_pairs(1, {{0.0, 2.0}, {10.0, 12.0}});
        constant = add_pairs(2, {{0.0, 3.0}, {10.0, 3.0}});
        face_load_count = 1;
        time_data[kTimeStep] = 1.0e-3;
        time_data[kEndTime] = 100.0;
        time_data[kTextInterval] = 100.0;
    }

    // One record on face 1: function, mode, window, output record.
    void record(std::int32_t function, std::int32_t mode, double start, double end,
                std::int32_t output = 0) {
        std::int32_t* ir = ptr(ip_load_iface);
        double* rr = ptr(ip_load_rface);
        ir[0] = 1;
        ir[1] = function;
        ir[2] = mode;
        ir[7] = output;
        rr[0] = 1.0;
        rr[1] = start;
        rr[2] = end;
        load_output_counts_set(0, output != 0 ? 1 : 0);
    }

    std::array<double, 3> resultant() const {
        std::array<double, 3> f{};
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 3; ++k)
                f[static_cast<std::size_t>(k)] += at(ip_node_eforce, 3 * n + k + 1);
        return f;
    }

    void apply_at(double t) {
        std::fill(ptr(ip_node_eforce), ptr(ip_node_eforce) + 12, 0.0);
        time_data[kCurrentTime] = t;
        face_load_apply();
    }

    std::int32_t rising = 0, constant = 0;
};

// The load acts inside its window only, on its own clock: at the start the curve, or the field
// function of time, is read at abscissa 0.
TEST_F(FaceLoadApply, PressureActsInsideItsWindowOnItsOwnClock) {
    const std::int32_t field = add_function(3, "2+t", kCurveFieldFunction);
    const struct {
        std::int32_t function;
        double t, pressure;
    } cases[] = {{rising, 0.4, 0.0}, {rising, 0.5, 2.0},  {rising, 0.75, 2.25},
                 {rising, 1.0, 2.5}, {rising, 1.1, 0.0},  {field, 0.4, 0.0},
                 {field, 0.5, 2.0},  {field, 0.75, 2.25}, {field, 1.1, 0.0}};
    for (const auto& c : cases) {
        record(c.function, 0, 0.5, 1.0, 1);
        apply_at(c.t);
        const auto f = resultant();
        EXPECT_NEAR(f[2], -c.pressure * kRuleShare, 1.0e-12) << c.t;
        EXPECT_EQ(f[0], 0.0);
        EXPECT_EQ(f[1], 0.0);
        // Every corner takes a quarter of it.
        EXPECT_NEAR(at(ip_node_eforce, 3), f[2] / 4, 1.0e-12) << c.t;
        EXPECT_NEAR(at(ip_load_routput, 3), f[2], 1.0e-12) << c.t;
        EXPECT_DOUBLE_EQ(at(ip_load_routput, 4), 1.0); // the loaded area counts in any case
    }
}

// A face whose outer side is the other one (an external face of reversed orientation) is
// pressed from that side.
TEST_F(FaceLoadApply, ReversedFaceIsPressedFromItsFreeSide) {
    at(ip_face_ext, 1) = -1;
    record(constant, 0, 0.0, 1.0e20);
    apply_at(0.0);
    EXPECT_NEAR(resultant()[2], 3.0 * kRuleShare, 1.0e-12);
}

// The same pressure on the square's first half as a triangle: half the force, shared by its
// three corners (the six weights of the triangle rule sum to 0.9999996).
TEST_F(FaceLoadApply, PressureOnATriangle) {
    at(ip_face_1, 4) = 0;
    at(ip_face_1, 5) = 1;
    record(constant, 0, 0.0, 1.0e20);
    apply_at(0.0);
    const double force = -3.0 * 0.5 * 0.9999996;
    EXPECT_NEAR(resultant()[2], force, 1.0e-12);
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR(at(ip_node_eforce, 3 * n + 3), force / 3, 1.0e-12) << n;
    EXPECT_EQ(at(ip_node_eforce, 12), 0.0);
}

// A quadrilateral whose fourth corner repeats its third (or is left 0) is the triangle 1 2 3:
// it is loaded with the triangle's force, a third to each corner, and node 4 takes nothing.
TEST_F(FaceLoadApply, AQuadrilateralWithItsThirdCornerTwiceIsLoadedAsItsTriangle) {
    for (const std::int32_t fourth : {3, 0}) {
        at(ip_face_1, 4) = fourth;
        record(constant, 0, 0.0, 1.0e20);
        apply_at(0.0);
        const double force = -3.0 * 0.5 * kRuleShare;
        EXPECT_NEAR(resultant()[2], force, 1.0e-12) << fourth;
        // Near thirds: the rule's rounded points do not integrate the collapsed shape exactly.
        for (int n = 0; n < 3; ++n)
            EXPECT_NEAR(at(ip_node_eforce, 3 * n + 3), force / 3, 5.0e-4) << fourth << " " << n;
        EXPECT_EQ(at(ip_node_eforce, 12), 0.0) << fourth;
    }
}

// A shear record pulls the face against its sliding relative to the prescribed velocity; with
// the relative velocity along the normal there is no tangential direction and no force.
TEST_F(FaceLoadApply, ShearOpposesTheRelativeSliding) {
    const struct {
        double v[3];
        double force[3];
    } cases[] = {
        {{1.0, 0.0, 0.0}, {-3.0, 0.0, 0.0}},
        {{0.0, -2.0, 0.0}, {0.0, 3.0, 0.0}},
        {{0.6, 0.8, 0.0}, {-1.8, -2.4, 0.0}},
        {{0.6, 0.8, 5.0}, {-1.8, -2.4, 0.0}}, // the normal part of the sliding does not count
        {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        record(constant, -1, 0.0, 1.0e20);
        for (int n = 0; n < 4; ++n)
            for (int k = 0; k < 3; ++k)
                at(ip_node_velo, 3 * n + k + 1) = c.v[k];
        apply_at(0.0);
        const auto f = resultant();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(f[static_cast<std::size_t>(k)], c.force[k] * kRuleShare, 1.0e-9)
                << c.v[0] << " " << c.v[1] << " " << c.v[2];
    }
}

// A load along another face's normal b pushes the whole face along -b with the pressure times
// the area, whatever the angle between b and the face.
TEST_F(FaceLoadApply, HoleFaceLoadFollowsTheOtherFacesNormal) {
    for (const double angle : {0.3, 0.7, 1.2}) {
        const double b[3] = {std::sin(angle), 0.0, std::cos(angle)};
        for (int k = 0; k < 3; ++k)
            at(ip_face_norm, 4 + k) = b[k];
        record(constant, 2, 0.0, 1.0e20);
        apply_at(0.0);
        const auto f = resultant();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(f[static_cast<std::size_t>(k)], -3.0 * kRuleShare * b[k], 1.0e-9) << angle;
    }
}

// A field function is handed each point value that it reads, whatever else it reads or leaves:
// a function of one value loads the face as the same function made to read all of them does,
// on a warped, moving face whose point values all differ, with every context value spoiled
// beforehand.
TEST_F(FaceLoadApply, FieldFunctionSeesEveryPointValueItReads) {
    for (int n = 0; n < 4; ++n) {
        at(ip_node_coord, 3 * n + 3) = 0.05 * n * n;
        for (int k = 0; k < 3; ++k) {
            at(ip_node_ini_coord, 3 * n + k + 1) =
                at(ip_node_coord, 3 * n + k + 1) - 0.01 * (n + k);
            at(ip_node_velo, 3 * n + k + 1) = 0.3 * n - 0.2 * k + 0.1;
        }
    }
    const std::string all = "+0*(x+y+z+X+Y+Z+vx+vy+vz+vnorm+xnorm+ynorm+znorm+vtang)";
    std::int32_t id = 10;
    for (const std::int32_t mode : {0, -1}) {
        for (const char* name :
             {"x", "z", "X", "Z", "vx", "vz", "vnorm", "xnorm", "znorm", "vtang", "t"}) {
            const std::string one = std::string("1+") + name;
            std::array<double, 12> force[2];
            for (int variant = 0; variant < 2; ++variant) {
                const std::string text = variant == 0 ? one : one + all;
                record(add_function(id++, text, kCurveFieldFunction), mode, 0.0, 1.0e20);
                eval_context.fill(1.0e3);
                apply_at(0.5);
                for (int j = 0; j < 12; ++j)
                    force[variant][static_cast<std::size_t>(j)] = at(ip_node_eforce, j + 1);
            }
            for (std::size_t j = 0; j < 12; ++j)
                EXPECT_EQ(force[0][j], force[1][j]) << mode << " " << name << " " << j;
            const auto f = resultant();
            EXPECT_GT(std::abs(f[0]) + std::abs(f[1]) + std::abs(f[2]), 0.1) << mode << " " << name;
        }
    }
}

// An air-blast record (function 0) presses with the model's overpressure of its charge words at
// the current time, the same bits as the model called directly, and follows its words when they
// change; its positive-phase switch clips the negative phase.
TEST_F(FaceLoadApply, AirBlastRecordFollowsItsWords) {
    units_reset();
    const struct {
        double charge, distance, angle, t;
        std::int32_t ground, positive_only;
    } cases[] = {
        {1.0, 2.0, 0.0, 2.5e-3, 0, 0}, {1.0, 2.0, 0.0, 5.0e-3, 0, 0}, // positive, negative
        {1.0, 3.0, 0.7, 5.0e-3, 0, 0}, {1.0, 2.0, 0.0, 2.5e-3, 3, 0}, // another R, a ground
        {2.0, 3.0, 0.7, 5.0e-3, 0, 0}, {1.0, 2.0, 0.0, 5.0e-3, 0, 1}, // another W, clipped
        {1.0, 2.0, 0.0, 1.0e-3, 0, 0},                                // before arrival
    };
    for (const auto& c : cases) {
        record(0, 0, 0.0, 0.0);
        std::int32_t* ir = ptr(ip_load_iface);
        double* rr = ptr(ip_load_rface);
        ir[2] = c.ground;
        ir[8] = c.positive_only;
        rr[1] = c.distance;
        rr[2] = c.angle;
        rr[6] = 1.0e20;
        rr[7] = c.charge;
        rr[8] = -1.0e-4;
        rr[9] = -1.0; // the decay coefficient is written from the arrival on
        apply_at(c.t);
        double b = -1.0;
        double p = air_blast_empirical(c.charge, -1.0e-4, c.distance, b, c.angle, c.ground);
        if (c.positive_only == 1) p = std::max(p, 0.0);
        EXPECT_NEAR(resultant()[2], -p * kRuleShare, 1e-12 * std::abs(p)) << c.distance << c.t;
        EXPECT_EQ(rr[9], b) << c.distance << c.t;
        EXPECT_EQ(p == 0.0, c.t == 1.0e-3 || c.positive_only == 1) << p;
    }
    time_data[kCurrentTime] = 0.0;
}

} // namespace
