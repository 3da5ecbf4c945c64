#include "solver/time_step.hpp"

#include "model/feature_counts.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "model/element_accessors.hpp"
#include "model/element_fixture.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "elements/element_sizes.hpp"
#include "model/faces.hpp"
#include "model/run_settings.hpp"
#include "model/smallest_steps.hpp"
#include "support/run_program.hpp"
#include "model/part_reals.hpp"
#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace tervane;

namespace {

// The two hexahedra of the element model (part 1, material 1 of density 7.8e-9), sized 1 and
// 2, with moduli per test; the tetrahedron is failed so that it stays out of the way.
class TimeStep : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        timers_init_(timer_values);
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        elementtest::fill(hex.fail, {0, 0});
        elementtest::fill(hex.esize, {1.0, 2.0});
        elementtest::fill(hex.mass, {0.5, 0.5});
        elementtest::zeros(hex.stiffness, 12);
        elementtest::zeros(hex.mscale, 4);
        elementtest::zeros(hex.tstiff, 2);
        elementtest::zeros(ip_hexl_dt, 2);
        elementtest::fill(solid_family(kTetLinear).fail, {1});
        elementtest::zeros(solid_family(kTetLinear).esize, 1);
        elementtest::zeros(ip_part_rdata, 2 * kPartRealWords);
        elementtest::zeros(ip_node_addmass, kNodes);
        elementtest::zeros(ip_node_addstat, kNodes);
        set_moduli(1, 1.0e3, 5.0e3);
        set_moduli(2, 1.0e3, 5.0e3);
        auto& td = time_data;
        td[kCurrentTime] = time_start = 0.0;
        td[kEndTime] = 1.0;
        td[kStepScale] = 0.9;
        td[kTextInterval] = 1.0;
        td[kPreviousStep] = td[kTimeStep] = 1.0e-20;
        td[kAllowedStepMin] = 0.0;
        td[kAllowedStepMax] = 1.0e10;
        td[kSinceText] = 0.0;
        td[kParticleStep] = td[kSpringStep] = td[kSphStep] = 1.0e20;
        time_step_start();
        step_bounds.contact = 1.0e20;
        echo_enabled = 0;
    }
    static void set_moduli(int e, double g, double k) {
        at(solid_family(kHexLinear).stiffness, 6 * (e - 1) + 1) = g;
        at(solid_family(kHexLinear).stiffness, 6 * (e - 1) + 2) = k;
    }
    static double wave_step(double h, double f, double g, double k) {
        return h / std::sqrt((f * k + 1.333333 * g) / 7.8e-9);
    }
    // Hexahedra with the given ids, parts, nodes, sizes and moduli, each of mass 0.5, none
    // failed and none with a step yet, past the start, so that the step pass runs on the threads.
    static void hexes_past_the_start(const std::vector<std::int32_t>& ids,
                                     const std::vector<std::int32_t>& pids,
                                     const std::vector<std::int32_t>& nodes,
                                     const std::vector<double>& sizes,
                                     const std::vector<double>& stiffness) {
        const SolidFamilyArrays& hex = solid_family(kHexLinear);
        const std::size_t n = ids.size();
        elementtest::fill(hex.i2u, ids);
        elementtest::fill(hex.pid, pids);
        elementtest::fill(hex.fail, std::vector<std::int32_t>(n, 0));
        elementtest::fill(hex.node, nodes);
        elementtest::fill(hex.esize, sizes);
        elementtest::fill(hex.mass, std::vector<double>(n, 0.5));
        elementtest::fill(hex.stiffness, stiffness);
        elementtest::fill(hex.tstiff, std::vector<double>(n, 0.0));
        elementtest::fill(ip_hexl_dt, std::vector<float>(n, 0.0f));
        time_data[kCurrentTime] = 1.0;
        time_data[kEndTime] = 2.0;
    }
};

} // namespace

TEST_F(TimeStep, WaveSpeedFactorByModuliRatio) {
    struct Row {
        double g, k, f;
    };
    const Row rows[] = {{1.0e3, 5.0e3, 1.0}, {1.0e3, 20.0e3, 2.0}, {0.0, 5.0e3, 2.0},
                        {1.0e3, 1.0e3, 1.0}, {1.0e3, 7.5e3, 1.5}};
    for (const Row& r : rows) {
        set_moduli(1, r.g, r.k);
        set_moduli(2, 1.0e9, 1.0e9); // a stiffer second element keeps the first from being reused
        time_data[kCriticalStep] = 1.0e20;
        solid_time_step(kHexLinear);
        EXPECT_NEAR(at(ip_hexl_dt, 1), wave_step(1.0, r.f, r.g, r.k), 1e-6 * at(ip_hexl_dt, 1))
            << r.g << " " << r.k;
    }
    // Same moduli twice: the second step is h2/h1 times the first.
    set_moduli(1, 1.0e3, 5.0e3);
    set_moduli(2, 1.0e3, 5.0e3);
    time_data[kCriticalStep] = 1.0e20;
    time_step_state.smallest = 1.0e20;
    solid_time_step(kHexLinear);
    EXPECT_FLOAT_EQ(at(ip_hexl_dt, 2), 2.0f * at(ip_hexl_dt, 1));
    EXPECT_DOUBLE_EQ(time_data[kCriticalStep], wave_step(1.0, 1.0, 1.0e3, 5.0e3));
    EXPECT_EQ(time_step_state.smallest_element, 1);
    // Element without moduli: no step at all.
    set_moduli(1, 0.0, 0.0);
    at(ip_hexl_dt, 1) = 42.0f;
    solid_time_step(kHexLinear);
    EXPECT_EQ(at(ip_hexl_dt, 1), 42.0f);
}

// Under selective mass scaling an element's step grows with the square root of its mass
// scale: a neighbour of the same moduli and density but another mass scale gets its own factor,
// not the one formed for the element before it.
TEST_F(TimeStep, SelectiveMassScaleEntersTheStepOfEachElement) {
    sms_mode = 1;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    elementtest::zeros(hex.sms, 6);
    at(hex.sms, 6) = 4.0f; // element 2: mass scale 4, no scale factor
    time_data[kCriticalStep] = 1.0e20;
    solid_time_step(kHexLinear);
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    EXPECT_NEAR(at(ip_hexl_dt, 1), s, 1e-6 * s);
    EXPECT_NEAR(at(ip_hexl_dt, 2), 2.0 * 2.0 * s, 4e-6 * s); // size 2, sqrt(4)
    sms_mode = 0;
}

TEST_F(TimeStep, MassScalingBelowTheMinimumStep) {
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    time_data[kAllowedStepMin] = 2.0 * s; // element 1 needs a factor 4, element 2 none
    time_data[kCriticalStep] = 1.0e20;
    solid_time_step(kHexLinear);
    EXPECT_DOUBLE_EQ(at(solid_family(kHexLinear).mscale, 1), 4.0);
    EXPECT_EQ(at(solid_family(kHexLinear).mscale, 3), 0.0);
    EXPECT_DOUBLE_EQ(time_data[kCriticalStep], 2.0 * s);
    EXPECT_EQ(part_real(1, PartReal::largest_mass_scaling), 4.0);
    EXPECT_EQ(part_real(1, PartReal::largest_mass_scaling_element), 11.0);
    // The added mass (4 - 1) x 0.5 goes to the element's nodes by eighths.
    solid_mass_scaling_update();
    EXPECT_DOUBLE_EQ(at(ip_node_addmass, 1), 3.0 * 0.5 * 0.125);
    EXPECT_DOUBLE_EQ(at(ip_node_addmass, 9), 0.0);
    // Capped by the largest factor: step s sqrt(max).
    run_settings.mass_scaling_max = 2.0;
    time_data[kCriticalStep] = 1.0e20;
    solid_time_step(kHexLinear);
    EXPECT_DOUBLE_EQ(at(solid_family(kHexLinear).mscale, 1), 2.0);
    EXPECT_NEAR(time_data[kCriticalStep], s * std::sqrt(2.0), 1e-12 * s);
}

// 200 hexahedra on several ranges, of which two carry a factor above 1 in ranges of their own:
// element 190, small enough to be scaled, and element 40, without stiffness (the step pass
// skips it) but with the factor of an earlier cycle. On three threads the added-mass pass,
// which visits only the ranges such factors were found in, leaves the nodal masses of one
// thread, bit for bit.
TEST_F(TimeStep, AddedMassOfScaledElementsInSomeRangesOnly) {
    constexpr int n = 200;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    element_counts.solid[1] = n;
    std::vector<std::int32_t> ids, nodes;
    std::vector<double> sizes, stiffness;
    for (int e = 1; e <= n; ++e) {
        ids.push_back(1000 + e);
        for (int k = 0; k < 8; ++k)
            nodes.push_back(1 + (e + 3 * k) % kNodes);
        sizes.push_back(e == 190 ? 0.25 : 1.0 + 0.01 * e);
        for (double w : {e == 40 ? 0.0 : 1.0e3, e == 40 ? 0.0 : 5.0e3, 0.0, 0.0, 0.0, 0.0})
            stiffness.push_back(w);
    }
    hexes_past_the_start(ids, std::vector<std::int32_t>(n, 1), nodes, sizes, stiffness);
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    time_data[kAllowedStepMin] = 0.5 * s; // element 190 (step s / 4) needs a factor of 4
    std::vector<std::uint64_t> masses[2];
    for (int run = 0; run < 2; ++run) {
        smp_start(run == 0 ? 1 : 3);
        std::vector<double> ms(2 * n, 0.0);
        ms[2 * 39] = 3.0;
        elementtest::fill(hex.mscale, ms);
        time_data[kCriticalStep] = 1.0e20;
        solid_time_step(kHexLinear);
        solid_mass_scaling_update();
        for (int k = 1; k <= kNodes; ++k)
            masses[run].push_back(std::bit_cast<std::uint64_t>(at(ip_node_addmass, k)));
    }
    smp_start(1);
    EXPECT_DOUBLE_EQ(at(hex.mscale, 2 * 190 - 1), 4.0);
    EXPECT_EQ(at(hex.mscale, 2 * 40 - 1), 3.0);
    EXPECT_EQ(masses[1], masses[0]);
    // Both elements reached the nodes: 3 x 0.5 for 190, 2 x 0.5 for 40, by eighths each.
    double total = 0.0;
    for (int k = 1; k <= kNodes; ++k)
        total += at(ip_node_addmass, k);
    EXPECT_DOUBLE_EQ(total, 3.0 * 0.5 + 2.0 * 0.5);
}

// The added mass of a cycle starts from the static added mass, or from zero without one, over
// every node, whatever the array held before (here NaN), and the scaled element adds its share.
// 3,000 nodes, enough for many node ranges on three and eight threads should the start be
// split over the nodes: each thread count leaves the same bits, the nodes of the scaled element the static mass plus
// (4 - 1) x 0.5 by eighths, all the others their static mass exactly.
TEST_F(TimeStep, AddedMassStartsFromTheStaticMassOnEveryNodeOnAnyThreadCount) {
    constexpr int nodes = 3000;
    node_total = nodes;
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    time_data[kAllowedStepMin] = 2.0 * s; // element 1 (nodes 1-8) gets a factor 4
    std::vector<double> stat(nodes);
    for (int k = 0; k < nodes; ++k)
        stat[static_cast<std::size_t>(k)] = 1.0e-3 * (k % 97) / 3.0 + 1.0e-7 * k;
    const double share = 3.0 * 0.5 * 0.125;
    for (const bool with_static : {true, false}) {
        std::vector<std::uint64_t> first;
        for (const std::int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << "static " << with_static << ", " << threads
                                            << " threads");
            smp_start(threads);
            // Without static mass its array is too short to be read.
            db_resize(ip_node_addstat, 0, (with_static ? nodes : 1) - room(ip_node_addstat));
            db_resize(ip_node_addmass, 0, nodes - room(ip_node_addmass));
            for (int k = 1; k <= nodes; ++k) {
                if (with_static) at(ip_node_addstat, k) = stat[static_cast<std::size_t>(k - 1)];
                at(ip_node_addmass, k) = std::nan("");
            }
            time_data[kCriticalStep] = 1.0e20;
            solid_time_step(kHexLinear);
            solid_mass_scaling_update();
            std::vector<std::uint64_t> bits;
            for (int k = 1; k <= nodes; ++k) {
                const double base = with_static ? stat[static_cast<std::size_t>(k - 1)] : 0.0;
                const double want = k <= 8 ? base + share : base;
                ASSERT_EQ(at(ip_node_addmass, k), want) << "node " << k;
                bits.push_back(std::bit_cast<std::uint64_t>(at(ip_node_addmass, k)));
            }
            if (first.empty())
                first = bits;
            else
                EXPECT_EQ(bits, first);
        }
    }
    smp_start(1);
}

// 1,000 hexahedra past the start time, the smallest (element 900) in a late range of the split
// pass. A pass on eight threads finds it; then element 900 grows and the next passes run whole,
// as one range: on a thread that runs its loops alone, and with 100 elements left (too few to
// split). Each gives the step and smallest element of the one-thread pass over the same
// elements, so nothing a range of an earlier pass left is taken for this one's.
TEST_F(TimeStep, StepOfAPassRunWholeIsNotTakenFromTheRangesOfTheOneBefore) {
    constexpr int n = 1000;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    element_counts.solid[1] = n;
    std::vector<std::int32_t> nodes;
    std::vector<double> sizes, stiffness;
    for (int e = 1; e <= n; ++e) {
        for (int k = 0; k < 8; ++k) nodes.push_back(1 + (e + 3 * k) % kNodes);
        sizes.push_back(e == 900 ? 0.3 : e == 10 ? 0.9 : 1.0 + 0.001 * ((37 * e) % 101));
        for (double w : {1.0e3, 5.0e3, 0.0, 0.0, 0.0, 0.0}) stiffness.push_back(w);
    }
    hexes_past_the_start(std::vector<std::int32_t>(n, 0), std::vector<std::int32_t>(n, 1), nodes,
                         sizes, stiffness);
    elementtest::fill(hex.mscale, std::vector<double>(2 * n, 0.0));
    struct Found {
        std::uint64_t critical;
        std::int32_t element;
        bool operator==(const Found&) const = default;
    };
    const auto pass = [&](std::int32_t threads, bool alone) {
        smp_start(threads);
        smp_thread_alone(alone);
        time_data[kCriticalStep] = 1.0e20;
        time_step_state.smallest = 1.0e20;
        time_step_state.smallest_element = 0;
        solid_time_step(kHexLinear);
        smp_thread_alone(false);
        return Found{std::bit_cast<std::uint64_t>(time_data[kCriticalStep]),
                     time_step_state.smallest_element};
    };
    const Found small = pass(1, false);
    EXPECT_EQ(small.element, 900);
    EXPECT_EQ(pass(8, false), small);
    at(hex.esize, 900) = 1.5;
    const Found grown = pass(1, false);
    EXPECT_EQ(grown.element, 10);
    // The partials of the split pass's ranges still hold element 900's step.
    EXPECT_EQ(pass(8, true), grown);
    EXPECT_EQ(pass(8, false), grown); // each range starts afresh
    element_counts.solid[1] = 100;
    const Found few = pass(1, false);
    EXPECT_EQ(few.element, 10);
    element_counts.solid[1] = n;
    at(hex.esize, 900) = 0.3;
    EXPECT_EQ(pass(8, false), small);
    element_counts.solid[1] = 100;
    EXPECT_EQ(pass(8, false), few);
    smp_start(1);
}

// Sizes left to the step pass: 200 hexahedra past the start time (the pass runs on the threads
// in several ranges), whose faces, volumes and size caps all differ and whose sizes stand stale.
// On one and on three threads, the sizes, the element steps and the critical step are those of
// the sizes computed first, by themselves, on one thread. The hexahedra are the first family
// with elements (the tetrahedron is taken out), so theirs are the sizes left to the pass.
TEST_F(TimeStep, SizesComputedInTheStepPassAreThoseComputedBefore) {
    constexpr int n = 200;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    element_counts.solid[0] = 0;
    element_counts.solid[1] = n;
    constexpr int faces = 37;
    std::vector<double> areas, volumes, caps, stiffness;
    std::vector<std::int32_t> face_of, nodes;
    for (int f = 1; f <= faces; ++f) areas.push_back(0.5 + 0.03 * f);
    for (int e = 1; e <= n; ++e) {
        for (int j = 0; j < 6; ++j) face_of.push_back(1 + (7 * e + 5 * j) % faces);
        for (int q = 0; q < 8; ++q) volumes.push_back(0.1 + 0.001 * ((e * 3 + q) % 17));
        for (double c : {0.0, 0.1 * (e % 3), 0.0, 1.0 - 0.002 * (e % 50)}) caps.push_back(c);
        for (int k = 0; k < 8; ++k) nodes.push_back(1 + (e + 3 * k) % kNodes);
        for (double w : {1.0e3, 5.0e3, 0.0, 0.0, 0.0, 0.0}) stiffness.push_back(w);
    }
    face_total = faces;
    elementtest::fill(ip_face_area, areas);
    elementtest::fill(hex.face, face_of);
    elementtest::fill(hex.volume, volumes);
    elementtest::fill(hex.size_sf, caps);
    elementtest::fill(hex.i2u, std::vector<std::int32_t>(n, 0));
    elementtest::fill(hex.pid, std::vector<std::int32_t>(n, 1));
    elementtest::fill(hex.fail, std::vector<std::int32_t>(n, 0));
    elementtest::fill(hex.node, nodes);
    elementtest::fill(hex.mass, std::vector<double>(n, 0.5));
    elementtest::fill(hex.stiffness, stiffness);
    elementtest::fill(hex.mscale, std::vector<double>(2 * n, 0.0));
    elementtest::fill(hex.tstiff, std::vector<double>(n, 0.0));
    time_data[kCurrentTime] = 1.0;
    time_data[kEndTime] = 2.0;
    const auto run = [&](int threads, bool before) {
        smp_start(threads);
        elementtest::fill(hex.esize, std::vector<double>(n, 7.0));
        elementtest::fill(ip_hexl_dt, std::vector<float>(n, 0.0f));
        time_data[kCriticalStep] = 1.0e20;
        if (before) {
            element_sizes_update();
        } else {
            element_sizes_update_before_step();
        }
        solid_time_step(kHexLinear);
        std::vector<std::uint64_t> bits;
        for (int e = 1; e <= n; ++e) {
            bits.push_back(std::bit_cast<std::uint64_t>(at(hex.esize, e)));
            bits.push_back(std::bit_cast<std::uint32_t>(at(ip_hexl_dt, e)));
        }
        bits.push_back(std::bit_cast<std::uint64_t>(time_data[kCriticalStep]));
        return bits;
    };
    const std::vector<std::uint64_t> reference = run(1, true);
    ASSERT_NE(reference[0], std::bit_cast<std::uint64_t>(7.0));
    for (int threads : {1, 3}) {
        EXPECT_EQ(run(threads, false), reference) << threads << " threads";
        // Claimed by the pass: a later pass of the family computes no sizes.
        EXPECT_FALSE(element_sizes_deferred(kHexLinear));
    }
    smp_start(1);
    face_total = 0;
}

TEST_F(TimeStep, StepRuleGrowthAndRemainingTime) {
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    time_step();
    EXPECT_DOUBLE_EQ(time_data[kTimeStep], 0.9 * s); // first step: no growth limit
    EXPECT_DOUBLE_EQ(time_data[kSmallestElementStep], s);
    EXPECT_EQ(time_step_state.step_count, 1);
    set_moduli(1, 1.0e3 / 4, 5.0e3 / 4); // the element softens: twice the step
    set_moduli(2, 1.0e3 / 4, 5.0e3 / 4);
    time_step();
    EXPECT_DOUBLE_EQ(time_data[kTimeStep], 1.1 * 0.9 * s);
    EXPECT_DOUBLE_EQ(time_data[kPreviousStep], 0.9 * s);
    time_data[kCurrentTime] = 1.0 - 0.5 * s;
    time_step();
    EXPECT_NEAR(time_data[kTimeStep], 1.00001 * 0.5 * s, 1e-9 * s);
    // No element contributes: nothing but the time controls.
    at(solid_family(kHexLinear).fail, 1) = at(solid_family(kHexLinear).fail, 2) = 1;
    time_data[kCurrentTime] = 0.5;
    time_data[kTimeStep] = 1.0e-20;
    time_data[kAllowedStepMax] = 1.0e-3;
    time_step();
    EXPECT_EQ(time_data[kTimeStep], 1.0e-3);
    EXPECT_EQ(time_data[kSmallestElementStep], 1.0e20);
}

TEST_F(TimeStep, PartSmallestStepsAndMarkedParts) {
    time_step();
    EXPECT_EQ(part_real(1, PartReal::smallest_step_element), 11.0);
    EXPECT_DOUBLE_EQ(part_real(1, PartReal::smallest_step), wave_step(1.0, 1.0, 1.0e3, 5.0e3));
    EXPECT_EQ(part_real(2, PartReal::smallest_step), 1.0e20);
    part_real(2, PartReal::rebar_step_marker) = 1.0; // its step slots are left alone
    part_real(2, PartReal::smallest_step) = 7.0;
    time_step();
    EXPECT_EQ(part_real(2, PartReal::smallest_step), 7.0);
}

// 600 hexahedra of four parts that follow one another in no order inside the ranges of the
// split pass (3, 1, 4, 2, 4, 3, ...), so that a range meets its parts out of order and with
// gaps. Some elements are small enough to be mass scaled, and two of part 3 tie for its
// smallest step in ranges far apart. On one, three and eight threads each part gets the
// smallest step and largest factor of its own elements, from the first element that reaches
// them, bit for bit the same.
TEST_F(TimeStep, PartStepsAndFactorsOfPartsMetOutOfOrderInEachRange) {
    constexpr int n = 600;
    constexpr int parts = 4;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    element_counts.solid[1] = n;
    part_total = parts;
    elementtest::fill(ip_part_matid, std::vector<std::int32_t>(parts, 1));
    elementtest::zeros(ip_part_rdata, parts * kPartRealWords);
    std::vector<std::int32_t> ids, pids, nodes;
    std::vector<double> sizes, stiffness;
    for (int e = 1; e <= n; ++e) {
        ids.push_back(1000 + e);
        pids.push_back(1 + (7 * e / 3) % parts);
        for (int k = 0; k < 8; ++k)
            nodes.push_back(1 + (e + 3 * k) % kNodes);
        sizes.push_back(1.0 + 0.001 * ((37 * e) % 101));
        for (double w : {1.0e3, 5.0e3, 0.0, 0.0, 0.0, 0.0})
            stiffness.push_back(w);
    }
    // Element, part, size: the smallest of each part (part 2's two scaled elements, part 3's
    // tie between elements 50 and 450).
    struct Small {
        int e, part;
        double size;
    };
    const Small small[] = {{50, 3, 0.3},  {450, 3, 0.3}, {120, 1, 0.5},
                           {333, 2, 0.6}, {451, 2, 0.5}, {590, 4, 0.7}};
    for (const Small& m : small) {
        pids[m.e - 1] = m.part;
        sizes[m.e - 1] = m.size;
    }
    hexes_past_the_start(ids, pids, nodes, sizes, stiffness);
    time_data[kAllowedStepMin] = wave_step(0.8, 1.0, 1.0e3, 5.0e3);
    run_settings.mass_scaling_max = 1.0e6;
    constexpr PartReal kKept[] = {PartReal::smallest_step, PartReal::smallest_step_element,
                                  PartReal::largest_mass_scaling,
                                  PartReal::largest_mass_scaling_element};
    std::vector<std::uint64_t> kept[3];
    const int thread_counts[3] = {1, 3, 8};
    for (int run = 0; run < 3; ++run) {
        smp_start(thread_counts[run]);
        elementtest::fill(hex.mscale, std::vector<double>(2 * n, 0.0));
        for (int p = 1; p <= parts; ++p) {
            part_real(p, PartReal::smallest_step) = 1.0e20;
            part_real(p, PartReal::smallest_step_element) = 0.0;
            part_real(p, PartReal::largest_mass_scaling) = 0.0;
            part_real(p, PartReal::largest_mass_scaling_element) = 0.0;
        }
        time_data[kCriticalStep] = 1.0e20;
        solid_time_step(kHexLinear);
        for (int p = 1; p <= parts; ++p)
            for (const PartReal r : kKept)
                kept[run].push_back(std::bit_cast<std::uint64_t>(part_real(p, r)));
    }
    smp_start(1);
    EXPECT_EQ(kept[1], kept[0]);
    EXPECT_EQ(kept[2], kept[0]);
    const double f_min = time_data[kAllowedStepMin];
    for (const Small& m : {small[2], small[4], small[0], small[5]}) {
        SCOPED_TRACE(::testing::Message() << "part " << m.part);
        const double s = wave_step(m.size, 1.0, 1.0e3, 5.0e3);
        EXPECT_EQ(part_real(m.part, PartReal::smallest_step_element), 1000.0 + m.e);
        EXPECT_DOUBLE_EQ(part_real(m.part, PartReal::smallest_step), s);
        EXPECT_EQ(part_real(m.part, PartReal::largest_mass_scaling_element), 1000.0 + m.e);
        EXPECT_DOUBLE_EQ(part_real(m.part, PartReal::largest_mass_scaling),
                         (f_min / s) * (f_min / s));
    }
}

TEST_F(TimeStep, DtOutLinesWhenDue) {
    const auto path = dir_ / "dt.out";
    ASSERT_TRUE(io::unit_open(kDtOutUnit, path.string(), io::OpenMode::Replace));
    echo_enabled = 1;
    const double s = wave_step(1.0, 1.0, 1.0e3, 5.0e3);
    time_step();                           // first line, at the start time
    time_data[kCurrentTime] = 0.1;
    set_moduli(1, 4.0e3, 20.0e3);          // stiffer: the step halves, a line
    time_step();
    time_step();                           // steady: none
    time_data[kSinceText] = 2.0;           // a text output interval completed: a line
    time_step();
    io::unit_close(kDtOutUnit);
    const std::string text = tervane::testing::slurp(path.string());
    std::vector<std::string> lines;
    for (std::size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(text.substr(a, b - a));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0].size(), 12u * 15 + 2 * 10 + 13);
    EXPECT_EQ(lines[0].substr(0, 30), "  0.0000000E+00" + ffmt::ES(0.9 * s, 15, 7));
    EXPECT_EQ(lines[0].substr(180, 20), "        11         1");
    EXPECT_EQ(lines[2].substr(190, 10), "         4");
    echo_enabled = 0;
}

TEST_F(TimeStep, ContactBoundFallsAtOnceAndClimbsByOnePercent) {
    step_bounds.contact = 0.0; // program start
    contact_count = 1;
    elementtest::zeros(ip_csup_rdat, 100);
    at(ip_csup_rdat, 3) = 1.0e-6;
    at(ip_csup_rdat, 34) = 1.0e20;
    contact_step_bound();
    EXPECT_DOUBLE_EQ(step_bounds.contact, 0.01e-6);
    at(ip_csup_rdat, 3) = 1.0e-9;
    contact_step_bound();
    EXPECT_DOUBLE_EQ(step_bounds.contact, 1.0e-9);
    at(ip_csup_rdat, 3) = 1.0e20;
    contact_step_bound();
    EXPECT_DOUBLE_EQ(step_bounds.contact, 1.0e20);
}

// Only the records of the contact pass count: the rest of the array's room holds stale or
// never written steps.
TEST_F(TimeStep, ContactBoundReadsOnlyTheRecordsOfThePass) {
    contact_count = 0;
    elementtest::zeros(ip_cont_rdata, 4 * 50);
    for (std::int64_t r = 0; r < 4; ++r)
        at(ip_cont_rdata, 50 * r + 7) = r < 2 ? 3.0e-7 : 1.0e-12;
    for (const auto& [records, bound] : {std::pair{2, 3.0e-7}, std::pair{0, 1.0e20}}) {
        step_bounds.contact = 1.0e20;
        contact_extra_tasks = records;
        contact_step_bound();
        EXPECT_DOUBLE_EQ(step_bounds.contact, bound) << records;
    }
}

TEST(MassScalingWeights, EachFamilySumsToItsTotal) {
    const struct {
        std::int32_t type;
        double sum;
    } rows[] = {{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0},
                {6, 1.0}, {7, 1.0}, {8, 0.999993}, {9, 0.999987}};
    for (const auto& r : rows) {
        double sum = 0.0;
        for (std::int32_t k = 1; k <= element_node_count(r.type); ++k)
            sum += mass_scaling_weight(r.type, k);
        EXPECT_NEAR(sum, r.sum, 2e-6) << r.type;
    }
}

TEST_F(TimeStep, StepThatCannotAdvanceStopsTheRun) {
    at(ip_mat_parm, 1) = 0.0; // zero density: zero critical step
    time_data[kCurrentTime] = 0.25;
    time_data[kTimeStep] = 1.0e-6;
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf()); // the console lines, where the check sees them
            time_step();
        },
        ::testing::ExitedWithCode(1),
        "Error: Time step +0\\.0+ +at time +0\\.250* +does not advance the simulation\n"
        " It is limited by the critical time step of element 11");
}
