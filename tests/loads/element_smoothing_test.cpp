// Element smoothing on one element of each smoothed family laid out by hand: the momentum it
// keeps, the energy it books, and what it leaves alone.
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "loads/radial_deformation.hpp"
#include "loads/smoothing.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

// Room of exactly n elements, however often a case lays the arrays out again.
template <class A> void size_to(A a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

double booked = 0.0;

// One element of family t on nodes 1..width, node k at rest or moving with v(k), one command
// active from t_beg to 1e20 (xi 1, tdec 0), the element's step 0.
struct OneElement {
    std::int32_t t, width;

    OneElement(std::int32_t family, double t_beg, bool smooth_field) : t(family) {
        width = element_node_count(t);
        node_total = width;
        size_to(ip_node_velo, 3 * std::int64_t{width});
        size_to(ip_node_mass, width);
        size_to(ip_scratch_2, 3 * std::int64_t{width});
        for (std::int32_t k = 1; k <= width; ++k) {
            at(ip_node_mass, k) = 0.5 + 0.01 * k;
            for (int c = 1; c <= 3; ++c)
                at(ip_node_velo, 3 * (k - 1) + c) =
                    smooth_field ? 2.0 * c : std::sin(1.3 * k + 0.7 * c);
        }
        element_counts.solid[t - 1] = 1;
        const SolidFamilyArrays& fa = solid_family(t);
        size_to(fa.node, width);
        size_to(fa.fail, 1);
        size_to(fa.mass, 1);
        size_to(fa.dt, 1);
        for (std::int32_t k = 1; k <= width; ++k)
            at(fa.node, k) = k;
        at(fa.mass, 1) = 3.0;
        size_to(ip_elsmooth_ptr, 2);
        size_to(ip_elsmooth_rdata, kSmoothingWords);
        size_to(ip_elsmooth_list, 2);
        at(ip_elsmooth_ptr, 1) = 1;
        at(ip_elsmooth_ptr, 2) = 2;
        at(ip_elsmooth_rdata, 3) = t_beg;
        at(ip_elsmooth_rdata, 4) = 1.0e20;
        at(ip_elsmooth_rdata, 5) = 1.0;
        at(ip_elsmooth_list, 1) = 1;
        at(ip_elsmooth_list, 2) = t;
        time_data[kCurrentTime] = 1.0e-6;
        time_data[kTimeStep] = 1.0e-7;
        booked = 0.0;
        element_smoothing_energy_sink_set([](double e) { booked += e; });
    }

    std::array<double, 3> momentum() const {
        std::array<double, 3> p{};
        for (std::int32_t k = 1; k <= width; ++k)
            for (int c = 0; c < 3; ++c)
                p[c] += at(ip_node_mass, k) * at(ip_node_velo, 3 * (k - 1) + c + 1);
        return p;
    }
    double kinetic() const {
        double e = 0.0;
        for (std::int32_t k = 1; k <= width; ++k)
            for (int c = 1; c <= 3; ++c)
                e += 0.5 * at(ip_node_mass, k) * std::pow(at(ip_node_velo, 3 * (k - 1) + c), 2);
        return e;
    }
    std::vector<double> velocities() const {
        return {ptr(ip_node_velo), ptr(ip_node_velo) + 3 * width};
    }
};

TEST(ElementSmoothing, KeepsMomentumAndBooksTheKineticEnergyItTakes) {
    const struct {
        std::int32_t family;
        double tolerance; // relative, of the momentum
    } cases[] = {{3, 1e-14}, {4, 1e-14}, {5, 1e-14}, {6, 2e-4}};
    for (const auto& c : cases) {
        OneElement el(c.family, 0.0, false);
        const auto p0 = el.momentum();
        const double e0 = el.kinetic();
        const auto v0 = el.velocities();
        element_smoothing_apply();
        const auto p1 = el.momentum();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p1[k], p0[k], c.tolerance * 10.0) << c.family << " " << k;
        EXPECT_NE(el.velocities(), v0) << c.family;
        EXPECT_GT(booked, 0.0) << c.family;
        EXPECT_NEAR(booked, e0 - el.kinetic(), 1e-12 * e0) << c.family;
    }
}

// With tdec 0 and a step of 0 the relaxation is 0.05 xi: a ten-node tetrahedron whose first
// edge node alone moves (1, 0, 0) takes back 0.05 / 2 of it times the element mass.
TEST(ElementSmoothing, RelaxationWithoutTimeScaleIsOneTwentiethOfXi) {
    OneElement el(3, 0.0, true);
    for (std::int32_t k = 1; k <= el.width; ++k)
        for (int c = 1; c <= 3; ++c)
            at(ip_node_velo, 3 * (k - 1) + c) = 0.0;
    at(ip_node_velo, 3 * 4 + 1) = 1.0; // node 5, on edge (1, 2)
    element_smoothing_apply();
    // G = -1 along x; P_5 = 1/2 * 0.05 * 3 * (-1); node 5's mass is 0.55.
    EXPECT_NEAR(at(ip_node_velo, 13), 1.0 - 0.5 * 0.05 * 3.0 / 0.55, 1e-15);
    // Corners 1 and 2 take 1/4 of it each.
    EXPECT_NEAR(at(ip_node_velo, 1), 0.25 * 0.05 * 3.0 / 0.51, 1e-15);
    EXPECT_NEAR(at(ip_node_velo, 4), 0.25 * 0.05 * 3.0 / 0.52, 1e-15);
}

// What stays as it is: a field the corners already interpolate, the start time itself, a
// failed element, and the nodes a radial deformation lists (in its window or not).
TEST(ElementSmoothing, LeavesAloneWhatItMustNotTouch) {
    {
        OneElement el(4, 0.0, true);
        const auto v0 = el.velocities();
        element_smoothing_apply();
        EXPECT_EQ(el.velocities(), v0);
    }
    {
        OneElement el(4, 1.0e-6, false); // t = t_beg
        const auto v0 = el.velocities();
        element_smoothing_apply();
        EXPECT_EQ(el.velocities(), v0);
    }
    {
        OneElement el(5, 0.0, false);
        at(solid_family(5).fail, 1) = 1;
        const auto v0 = el.velocities();
        element_smoothing_apply();
        EXPECT_EQ(el.velocities(), v0);
    }
    {
        OneElement el(3, 0.0, false);
        size_to(ip_radial_def_idata, kRadialWords);
        size_to(ip_radial_def_rdata, kRadialWords);
        size_to(ip_radial_def_list, 2);
        at(ip_radial_def_idata, 1) = 1;
        at(ip_radial_def_idata, 2) = 2;
        at(ip_radial_def_rdata, 1) = 5.0; // its window lies ahead
        at(ip_radial_def_rdata, 2) = 6.0;
        at(ip_radial_def_list, 1) = 1;
        at(ip_radial_def_list, 2) = 5;
        const auto v0 = el.velocities();
        element_smoothing_apply();
        const auto v1 = el.velocities();
        for (const int node : {1, 5})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(v1[3 * (node - 1) + c], v0[3 * (node - 1) + c]) << node;
        EXPECT_NE(v1, v0);
    }
}

// Every lane width gives the same bits: on an element of nodes of its own, on one whose corners
// share a node or whose mid-edge, face or last node is a corner (these must not keep the
// corners apart in registers), with a massless node among them (it keeps its velocity), and
// with velocities along x alone (increments whose y and z are zero must still count).
// Momentum stays where the nodes are shared (exactly but for the cubic weights' rounding).
TEST(ElementSmoothing, SameBitsAtEveryLaneWidthAlsoOnSharedNodes) {
    const std::int32_t widest = lane_width();
    const struct {
        std::int32_t family;
        std::int32_t node, becomes; // local node (from 1) that takes another's number, or 0
        std::int32_t massless;      // node without mass, or 0
        bool x_only;
    } cases[] = {{3, 0, 0, 0, false},  {4, 0, 0, 0, false},  {5, 0, 0, 0, false},
                 {6, 0, 0, 0, false},  {4, 2, 1, 0, false},  {4, 9, 1, 0, false},
                 {3, 5, 4, 0, false},  {6, 33, 3, 0, false}, {4, 27, 5, 0, false},
                 {3, 10, 2, 0, false}, {4, 0, 0, 14, false}, {5, 0, 0, 3, false},
                 {5, 7, 2, 0, false},  {4, 0, 0, 0, true},   {3, 0, 0, 0, true}};
    for (const auto& c : cases) {
        std::vector<double> first_v;
        double first_booked = 0.0;
        for (const std::int32_t w : {1, 2, 4, 8}) {
            if (!lane_width_runs(w)) continue;
            OneElement el(c.family, 0.0, false);
            if (c.node > 0) at(solid_family(c.family).node, c.node) = c.becomes;
            if (c.massless > 0) at(ip_node_mass, c.massless) = 0.0;
            if (c.x_only)
                for (std::int32_t k = 1; k <= el.width; ++k)
                    at(ip_node_velo, 3 * k - 1) = at(ip_node_velo, 3 * k) = 0.0;
            const std::array<double, 3> still = {at(ip_node_velo, 3 * std::max(c.massless, 1) - 2),
                                                 at(ip_node_velo, 3 * std::max(c.massless, 1) - 1),
                                                 at(ip_node_velo, 3 * std::max(c.massless, 1))};
            const auto p0 = el.momentum();
            lane_width_select(w);
            element_smoothing_apply();
            lane_width_select(widest);
            if (c.massless > 0) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(at(ip_node_velo, 3 * c.massless - 2 + k), still[k]) << c.family;
            }
            const auto p1 = el.momentum();
            if (c.massless == 0) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p1[k], p0[k], c.family == 6 ? 2e-3 : 1e-13)
                        << c.family << " " << c.node << " " << w;
            }
            if (first_v.empty()) {
                first_v = el.velocities();
                first_booked = booked;
                EXPECT_GT(booked, 0.0) << c.family;
                continue;
            }
            EXPECT_EQ(el.velocities(), first_v) << c.family << " " << c.node << " " << w;
            EXPECT_EQ(booked, first_booked) << c.family << " " << c.node << " " << w;
        }
    }
}

// Two ten-node tetrahedra, first apart, then sharing a node: the increments start from zero
// at every node whatever the scratch held, so momentum holds in both layouts (the second with
// the first layout's order of clearing would wipe the shared node or read what lay there).
TEST(ElementSmoothing, StartsFromZeroWhenTheElementsChangeTheirNodes) {
    OneElement el(3, 0.0, false);
    const std::int32_t w = el.width;
    node_total = 2 * w;
    el.width = 2 * w; // momentum and velocities over both elements
    size_to(ip_node_velo, 6 * std::int64_t{w});
    size_to(ip_node_mass, 2 * w);
    size_to(ip_scratch_2, 6 * std::int64_t{w});
    for (std::int32_t k = w + 1; k <= 2 * w; ++k) {
        at(ip_node_mass, k) = 0.5 + 0.01 * k;
        for (int c = 1; c <= 3; ++c)
            at(ip_node_velo, 3 * (k - 1) + c) = std::cos(0.9 * k + 0.4 * c);
    }
    element_counts.solid[2] = 2;
    const SolidFamilyArrays& fa = solid_family(3);
    size_to(fa.node, 2 * w);
    size_to(fa.fail, 2);
    size_to(fa.mass, 2);
    size_to(fa.dt, 2);
    at(fa.mass, 2) = 2.0;
    size_to(ip_elsmooth_list, 4);
    at(ip_elsmooth_ptr, 2) = 3;
    at(ip_elsmooth_list, 3) = 2;
    at(ip_elsmooth_list, 4) = 3;
    for (const bool shared : {false, true}) {
        for (std::int32_t k = 1; k <= 2 * w; ++k)
            at(fa.node, k) = k;
        if (shared) at(fa.node, w + 1) = 1; // the second's first corner is the first's
        std::fill_n(ptr(ip_scratch_2), 6 * w, 1.0e30);
        const auto p0 = el.momentum();
        element_smoothing_apply();
        const auto p1 = el.momentum();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p1[k], p0[k], 1e-13) << shared << " " << k;
        for (const double v : el.velocities())
            EXPECT_LT(std::abs(v), 10.0) << shared;
    }
}

} // namespace
