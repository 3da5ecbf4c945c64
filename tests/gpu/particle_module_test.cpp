// The particle module on a host device: the sub-part walk, the SPH material table and its
// stops, the soil-uniform test, the memory plan, the step's time-zero and all-inactive cases,
// the gas-active switch and the collected results.
#include "gpu/particle_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tervane::gpu;

// Builds one sub-part row with every integer zero except the code, count and group, so a test
// states just what the sub-part walk needs.
std::vector<std::int32_t> row(std::int32_t code, std::int32_t count, std::int32_t group = 0) {
    std::vector<std::int32_t> r(kSubPartRowInts, 0);
    r[kSubPartCode] = code, r[kSubPartCount] = count, r[kSubPartGroup] = group;
    return r;
}

// Compares the bytes, not the values within a tolerance: a single changed bit in a coordinate or
// in w makes the arrays differ, which is what "nothing came back" has to mean.
bool same(const std::vector<Float4>& a, const std::vector<Float4>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Float4)) == 0;
}

// Rows lie end to end in one flat array, and their order fixes the particle order: a row added
// later covers the particles after those of the rows before it.
void add_row(ParticleSetupRecord& rec, std::int32_t code, std::int32_t count) {
    const std::vector<std::int32_t> r = row(code, count);
    rec.sub_parts.insert(rec.sub_parts.end(), r.begin(), r.end());
}

// A closed unit box of gas (air, then explosive) and soil, particles at random.
struct Box {
    // The fourth component carries a scalar: the radius in pos, the mass in vel. The set-up and
    // step records hold raw pointers into these vectors, so a Box must outlive the module's use of
    // them, its vectors must not be resized, and a copied Box would still point at the vectors of
    // the first.
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> flags;
    std::vector<float> eint, xi, flow, soil;
    ParticleSetupRecord rec;

    // Fills the arrays in the order air, explosive, soil, the order in which the sub-part rows are
    // added below. The generator's seed is fixed, so two boxes with the same arguments start bit
    // for bit alike; the saved-particle test compares runs on that ground.
    Box(std::int32_t air, std::int32_t he, std::int32_t soil_count, float radius = 0.01f) {
        const std::size_t n = static_cast<std::size_t>(air + he + soil_count);
        std::mt19937 g(5);
        std::uniform_real_distribution<float> x(0.05f, 0.95f), u(-200.0f, 200.0f);
        for (std::size_t i = 0; i < n; ++i) {
            pos.push_back({x(g), x(g), x(g), radius});
            vel.push_back({u(g), u(g), u(g), 1.0e-5f});
        }
        force.assign(n, Float4{});
        flags.assign(n, 0u);
        eint.assign(n, 0.01f);
        xi.assign(n, 1.4f);
        // A negative start value marks output that has not been written: a value of zero or more
        // found here later must have come back from the step.
        flow.assign(n, -1.0f);
        // Soil parameters lie section by section, not grain by grain: value s of grain r is at s *
        // soil_count + r. With 8 grains, section 2 of grain 3 is element 2 * 8 + 3 = 19.
        soil.assign(4 * static_cast<std::size_t>(soil_count), 0.0f);
        for (std::size_t r = 0; r < static_cast<std::size_t>(soil_count); ++r) {
            soil[r] = 1.0e4f, soil[soil_count + r] = 0.3f;
            soil[2 * soil_count + r] = 0.1f, soil[3 * soil_count + r] = 0.2f;
        }
        rec.particle_count = static_cast<std::int32_t>(n);
        rec.neighbour_slots = soil_count > 0 ? 16 : 1;
        // The box holds its three lower bounds first, then the three upper ones.
        for (int a = 0; a < 3; ++a)
            rec.domain_box[a] = 0.0f, rec.domain_box[a + 3] = 1.0f;
        for (std::int32_t& w : rec.wall_flags)
            w = 1;
        // A kind without particles gets no row. The thousands of the code choose the kind: 1001 is
        // air, 2001 explosive, 3001 soil.
        if (air > 0) add_row(rec, 1001, air);
        if (he > 0) add_row(rec, 2001, he);
        if (soil_count > 0) add_row(rec, 3001, soil_count);
        rec.state_flags = flags.data();
        rec.positions = pos.data();
        rec.soil_parameters = soil.data();
    }

    // Makes a step record that points at the box's own arrays, so a collected step overwrites pos,
    // vel and the rest. A test that compares with the state before must copy it first. The three
    // step sizes are equal, as in a run already under way, and the speed caps lie far above the
    // start speeds of at most 200 per component.
    ParticleStepRecord step(double time) {
        ParticleStepRecord r;
        r.time = time;
        r.step_size = r.mid_step = r.previous_step = 1.0e-5;
        r.speed_cap_gas = r.speed_cap_solid = 1.0e6f;
        r.state_flags = flags.data();
        r.positions = pos.data();
        r.velocities = vel.data();
        r.host_forces = force.data();
        r.per_particle = eint.data();
        r.energy_ratio = xi.data();
        r.gas_output = flow.data();
        return r;
    }
};

// The codes sit on both sides of the kind limits. Air gets 2 + 3 = 5 particles, explosive 4, soil
// 5 and SPH 6, so the kinds start at 0, 5, 9 and 14; the active gas is air plus explosive, 5 + 4 =
// 9.
TEST(ParticlesModule, SubPartWalkGivesKindCountsStartsAndEnds) {
    ParticleSetupRecord rec;
    // Negative and below-2000 codes are air; 5000 and above belongs to no kind.
    for (const auto& [code, count] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {-3, 2}, {1999, 3}, {2000, 4}, {3999, 5}, {4000, 6}, {5000, 7}})
        add_row(rec, code, count);
    // One material takes five integers. Its number and its first particle count from 1 here and
    // from 0 in the module's table, so number 1 is expected as index 0 and first particle 1 as 0.
    rec.sph_materials = {1, 8, 1, 6, 1};
    rec.material_parameters.assign(kMaterialParameterCount, 0.0);
    rec.material_parameters[0] = 1000.0; // parameter 1
    rec.material_parameters[2] = 0.5;    // parameter 3, kept for a fluid
    std::vector<float> sph(18, 0.0f);
    for (int i = 0; i < 6; ++i)
        sph[6 + i] = 0.01f * static_cast<float>(i + 1); // section 2: smoothing lengths
    rec.sph_parameters = sph.data();
    rec.smoothing_divisor = 2.0f;
    rec.particle_count = 27;
    ParticlesModule m(rec);
    const std::uint64_t counts[4] = {5, 4, 5, 6}, starts[4] = {0, 5, 9, 14};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(m.kindCount(k), counts[k - 1]) << "kind " << k;
        EXPECT_EQ(m.kindStart(k), starts[k - 1]) << "kind " << k;
    }
    EXPECT_EQ(m.gasActiveCount(), 9u);
    // The ends are running sums over all the rows. The row of code 5000 still takes its 7
    // particles, from 20 to 27, although no kind counts them.
    EXPECT_EQ(m.subPartEnds(), (std::vector<std::uint32_t>{2, 5, 9, 14, 20, 27}));
    ASSERT_EQ(m.sphMaterials().size(), 1u);
    const SphMaterialRange& r = m.sphMaterials()[0];
    EXPECT_EQ(r.material_index, 0);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.count, 6);
    const SphMaterialEntry& e = m.sphEntries()[0];
    EXPECT_FLOAT_EQ(e.material_density, 1000.0f);
    EXPECT_FLOAT_EQ(e.fluid_viscosity, 0.5f);
    EXPECT_FLOAT_EQ(e.initial_smoothing_length, 0.01f);
    // The first particle's smoothing length over the divisor: 0.01 / 2 = 0.005.
    EXPECT_FLOAT_EQ(e.length_ratio, 0.005f);
}

// The constructor itself stops the run, before any allocation. Each bad case runs in a death
// test's child process, so the loop goes on after the exit.
TEST(ParticlesModule, BadSphMaterialsStopTheRun) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> materials;
        const char* message;
    };
    std::vector<std::int32_t> many;
    // One material more than the limit of 30, each valid by itself, so that the count alone causes
    // the stop.
    for (int m = 0; m < 31; ++m)
        many.insert(many.end(), {1, 2, 1, 1, 0});
    const Case cases[] = {
        {"material number 0", {0, 2, 1, 1, 0}, " Error: invalid SPH material ID"},
        {"material type 0", {1, 0, 1, 1, 0}, " Error: invalid SPH material type"},
        {"31 materials", many, " Number of SPH sub parts exceeds the GPU limit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleSetupRecord rec;
        add_row(rec, 4001, 1);
        rec.particle_count = 1;
        rec.sph_materials = c.materials;
        EXPECT_EXIT(ParticlesModule{rec}, ::testing::ExitedWithCode(1), c.message);
    }
    // Exactly 30 pass.
    ParticleSetupRecord rec;
    add_row(rec, 4001, 1);
    rec.particle_count = 1;
    for (int m = 0; m < 30; ++m)
        rec.sph_materials.insert(rec.sph_materials.end(), {1, 2, 1, 1, 0});
    EXPECT_EQ(ParticlesModule(rec).sphMaterials().size(), 30u);
}

// A uniform soil keeps one set of values instead of arrays per grain, so the result also decides
// what is allocated.
TEST(ParticlesModule, SoilUniformOverActiveGrainsOnly) {
    struct Case {
        const char* what;
        bool differ, differing_inactive, uniform;
    };
    const Case cases[] = {
        {"all equal", false, false, true},
        {"one grain differs", true, false, false},
        {"only an inactive grain differs", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box b(10, 0, 8);
        if (c.differ) b.soil[2 * 8 + 3] = 0.7f; // damping of grain 3
        // The flags run over all particles: grain 3 comes after the 10 air particles and is
        // particle 13. The flag is set before the module is built, since the uniform test is asked
        // for right after construction.
        if (c.differing_inactive) b.flags[10 + 3] = 1;
        ParticlesModule m(b.rec);
        EXPECT_EQ(m.soilUniform(), c.uniform);
        m.allocate();
        EXPECT_EQ(m.arrays().normal_stiffness.empty(), c.uniform);
        if (c.uniform) {
            // The shared damping is that of the active grains, 0.1, even where the inactive grain
            // holds 0.7.
            EXPECT_FLOAT_EQ(m.soilValues()[2], 0.1f);
        }
        // The estimate has to follow the same choice as the allocation, with and without the
        // arrays per grain.
        EXPECT_EQ(m.memoryEstimateBytes(), m.allocatedBytes());
    }
}

// The mixes leave out one kind or another, so the plan is also checked where a kind has no
// particles.
TEST(ParticlesModule, MemoryPlanEqualsTheAllocationsAndReleaseIsFinal) {
    struct Case {
        std::int32_t air, he, soil;
    };
    for (const Case c : {Case{50, 0, 0}, Case{20, 30, 0}, Case{0, 0, 40}, Case{5, 5, 5}}) {
        SCOPED_TRACE(::testing::Message() << c.air << " " << c.he << " " << c.soil);
        Box b(c.air, c.he, c.soil);
        // Grain 0 gets twice the stiffness of the others, which brings the arrays per grain into
        // the plan.
        if (c.soil > 0) b.soil[0] = 2.0e4f; // not uniform
        ParticlesModule m(b.rec);
        // Taken before the allocation, as the memory plan of a run needs the figure before
        // anything is placed.
        const std::uint64_t plan = m.memoryEstimateBytes();
        EXPECT_EQ(m.allocatedBytes(), 0u);
        m.allocate();
        EXPECT_EQ(m.allocatedBytes(), plan);
        m.uploadInitial();
        m.release();
        // The second call must find nothing left to free and do no harm.
        m.release();
        EXPECT_FALSE(m.allocated());
        EXPECT_EQ(m.allocatedBytes(), 0u);
        EXPECT_EQ(m.kindCount(1) + m.kindCount(2) + m.kindCount(3), 0u);
        // The time is past zero and the particles are active, so if nothing is collected, that is
        // due to the release alone.
        ParticleStepRecord r = b.step(1.0e-5);
        const std::vector<Float4> before = b.pos;
        m.run(r);
        EXPECT_FALSE(r.collected);
        EXPECT_TRUE(same(b.pos, before));
    }
}

TEST(ParticlesModule, TimeZeroAndAllInactiveStepsReturnNothing) {
    Box b(200, 100, 0);
    ParticlesModule m(b.rec);
    m.allocate();
    m.uploadInitial();
    // Copies, because the step record points at b.pos and b.vel themselves.
    const std::vector<Float4> pos = b.pos, vel = b.vel;
    ParticleStepRecord r = b.step(0.0);
    m.run(r);
    EXPECT_EQ(m.stepCounter(), 0); // the step ran
    EXPECT_FALSE(r.collected);
    EXPECT_TRUE(same(b.pos, pos));
    EXPECT_TRUE(same(b.vel, vel));
    EXPECT_EQ(r.pair_counter, 0);

    // State 2 here, where other tests use 1: either value takes a particle out of the step.
    for (std::uint32_t& f : b.flags)
        f = 2;
    r = b.step(1.0e-5);
    m.run(r);
    // Still 0 from the step before: a step with every particle inactive is not counted.
    EXPECT_EQ(m.stepCounter(), 0);
    EXPECT_FALSE(r.collected);
    EXPECT_TRUE(same(b.pos, pos));
}

// Checks the returned sums against the module's own arrays and the velocities the host gets back.
TEST(ParticlesModule, StepsCollectHalfThePairsAndTheKindSumsWithoutReallocating) {
    Box b(2000, 1000, 0, 0.02f);
    ParticlesModule m(b.rec);
    m.allocate();
    m.uploadInitial();
    // Kept to compare after the last step: an array allocated anew during a step would normally
    // show up at another address.
    const Float4* pos_data = m.arrays().pos.data();
    const std::int32_t* contacts_data = m.arrays().contacts.data();
    std::int64_t pairs = 0, expected = 0;
    for (int step = 1; step <= 5; ++step) {
        ParticleStepRecord r = b.step(1.0e-5 * step);
        // The counter goes in with the count so far and comes back with this step's pairs added,
        // so the caller has to carry it from step to step.
        r.pair_counter = pairs;
        m.run(r);
        ASSERT_TRUE(r.collected);
        // A collision is counted at both of its particles: three pairs give a sum of 6 and add 3
        // to the counter.
        std::uint64_t summed = 0;
        for (const std::uint32_t c : m.arrays().collided)
            summed += c;
        expected += static_cast<std::int64_t>(summed / 2);
        pairs = r.pair_counter;
        EXPECT_EQ(pairs, expected);
        // The momentum of each kind as the host sees it in the returned velocities.
        for (int k = 0; k < 2; ++k) {
            double px = 0.0, scale = 0.0, vmax = 0.0;
            for (std::uint64_t i = m.kindStart(k + 1); i < m.kindStart(k + 1) + m.kindCount(k + 1);
                 ++i) {
                px += double{b.vel[i].x} * b.vel[i].w;
                // The sum of the magnitudes sets the tolerance. The signed momenta largely cancel,
                // so a tolerance relative to px itself could become far too tight.
                scale += std::abs(double{b.vel[i].x} * b.vel[i].w);
                vmax = std::max(vmax, std::sqrt(double{b.vel[i].x} * b.vel[i].x +
                                                double{b.vel[i].y} * b.vel[i].y +
                                                double{b.vel[i].z} * b.vel[i].z));
            }
            EXPECT_NEAR(r.kinds[k][40], px, 1.0e-5 * scale) << "kind " << k;
            EXPECT_NEAR(r.kinds[k][2], vmax, 1.0e-4 * vmax) << "kind " << k;
        }
    }
    EXPECT_GT(pairs, 0);
    // The counter stands at -1 before the first step, so five steps leave it at 4.
    EXPECT_EQ(m.stepCounter(), 4);
    EXPECT_EQ(m.arrays().pos.data(), pos_data);
    EXPECT_EQ(m.arrays().contacts.data(), contacts_data);
    EXPECT_GE(b.flow[0], 0.0f); // the flow output came back
}

TEST(ParticlesModule, TimingRowsComeInTheirFixedOrderAndOnlyWhenUsed) {
    const std::filesystem::path report =
        std::filesystem::temp_directory_path() / "particle_module_timing.info";
    // Takes away a report left by an earlier run, whose rows would otherwise mix with the ones
    // read below.
    std::filesystem::remove(report);
    Box b(3000, 2000, 0, 0.02f);
    {
        // The module lives in a scope of its own, so it is gone before the report is opened for
        // reading.
        ParticlesModule m(b.rec, report.string());
        m.allocate();
        m.uploadInitial();
        for (int step = 1; step <= 3; ++step) {
            ParticleStepRecord r = b.step(1.0e-5 * step);
            m.run(r);
        }
        EXPECT_GT(m.totalTime(), 0.0f);
        m.printTiming();
    }
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> labels;
    std::string line;
    // Keeps the first word of each line: the times differ from run to run, the labels and their
    // order do not.
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::string label;
        words >> label;
        labels.push_back(label);
    }
    // No SPH and no structure contact: their rows have no time and are left out.
    EXPECT_EQ(labels, (std::vector<std::string>{"setup", "collision", "velocity", "update"}));
    std::filesystem::remove(report);
}

// The limit for 100 gas particles is 100 / 20 = 5. Exactly 5 active ones keep the gas on, 4 turn
// it off and the count becomes 0. With gas_keep set the count stays at the full 100 instead of
// following the flags.
TEST(ParticlesModule, GasActiveCountDropsBelowOneTwentiethUnlessKept) {
    struct Case {
        const char* what;
        std::int32_t gas_keep;
        int gone; // gas particles in state 1
        std::uint64_t after;
    };
    const Case cases[] = {
        {"90 of 100 still active", 0, 10, 90},
        {"5 of 100: stays on", 0, 95, 5},
        {"4 of 100: off", 0, 96, 0},
        {"4 of 100 kept", 1, 96, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Box b(60, 40, 0);
        ParticlesModule m(b.rec);
        m.allocate();
        m.uploadInitial();
        // The flags go from the front: with 95 gone, all 60 air particles and the first 35 of the
        // explosive are out.
        for (int i = 0; i < c.gone; ++i)
            b.flags[static_cast<std::size_t>(i)] = 1;
        ParticleStepRecord r = b.step(1.0e-5);
        r.gas_keep = c.gas_keep;
        m.run(r);
        EXPECT_EQ(m.gasActiveCount(), c.after);
        if (c.after == 0) {
            EXPECT_EQ(r.kinds[0][3], 0.0f);
            EXPECT_EQ(r.kinds[0][4], 0.0f);
            // Once off it stays off, even with every particle active again.
            for (std::uint32_t& f : b.flags)
                f = 0;
            ParticleStepRecord again = b.step(2.0e-5);
            m.run(again);
            EXPECT_EQ(m.gasActiveCount(), 0u);
        }
    }
}

// The afterburn stores go down once with the set-up and come back after every collected step,
// where the explosive burnt some of its store against the air it met; the thermal measure is
// the flow pass's velocity variance, returned only while the flow statistics run.
TEST(ParticlesModule, AfterburnStoresAndTheThermalMeasureComeBack) {
    // 2000 air particles come first, then 1000 of explosive, so index 2000 is the first particle
    // that has a store to burn.
    Box b(2000, 1000, 0, 0.02f);
    const std::size_t gas = 3000;
    std::vector<float> store(gas, 0.0f), air(gas, 0.0f), rate(gas, 0.0f), threshold(gas, 0.0f);
    for (std::size_t i = 0; i < gas; ++i) {
        air[i] = i < 2000 ? 1.0e-6f : 2.0f; // air holds oxygen, the explosive a need per joule
        if (i >= 2000) store[i] = 1.0e-3f, rate[i] = 0.5f;
    }
    b.rec.gas_arrays[0] = store.data(), b.rec.gas_arrays[1] = air.data();
    b.rec.gas_arrays[2] = rate.data(), b.rec.gas_arrays[3] = threshold.data();
    ParticlesModule m(b.rec);
    m.allocate();
    m.uploadInitial();
    // No valid result is negative, so a -1 left in place would show a value that was not returned.
    std::vector<float> back1(gas, -1.0f), back2(gas, -1.0f), thermal(gas, -1.0f);
    for (int step = 1; step <= 4; ++step) {
        ParticleStepRecord r = b.step(1.0e-5 * step);
        r.gas_array1 = back1.data(), r.gas_array2 = back2.data(), r.thermal = thermal.data();
        m.run(r);
        ASSERT_TRUE(r.collected);
    }
    const ParticleStepArrays& a = m.arrays();
    // Exact equality: what the host gets is a plain copy of the module's arrays after the last
    // step.
    EXPECT_TRUE(std::equal(back1.begin(), back1.end(), a.afterburn_energy.begin()));
    EXPECT_TRUE(std::equal(back2.begin(), back2.end(), a.air_ratio.begin()));
    EXPECT_TRUE(std::equal(thermal.begin(), thermal.end(), a.flow_variance.begin()));
    double burnt = 0.0;
    std::size_t warm = 0;
    for (std::size_t i = 0; i < gas; ++i) {
        EXPECT_GE(back1[i], 0.0f);
        EXPECT_GE(back2[i], 0.0f);
        // What the explosive used up is the store it was given less the store that came back; the
        // module left the host's starting array as it was.
        if (i >= 2000) burnt += double{store[i]} - back1[i];
        warm += thermal[i] > 0.0f ? 1 : 0;
    }
    EXPECT_GT(burnt, 0.0);
    EXPECT_GT(warm, gas / 2);

    // With the flow statistics off the measure is left as the host holds it.
    Box cold(60, 40, 0);
    ParticlesModule off(cold.rec);
    off.allocate();
    off.uploadInitial();
    // 97 of the 100 gas particles are out. The 3 that remain are below the limit of 5, so this
    // step turns the gas off, and the flow statistics with it.
    for (std::size_t i = 0; i < 97; ++i)
        cold.flags[i] = 1;
    std::vector<float> kept(100, -1.0f);
    ParticleStepRecord r = cold.step(1.0e-5);
    r.thermal = kept.data();
    off.run(r);
    ASSERT_EQ(off.gasActiveCount(), 0u);
    // Particle 99 is one of the three still active, so its untouched value is not explained by its
    // own flag.
    EXPECT_EQ(kept[99], -1.0f);
}

// The first cycle of a run that starts new particles beside saved ones: the saved particles
// (the top of each kind) take the saving run's velocity increment, the new ones the fresh
// start's, collisions and soil contacts included, so each gets the bits of a step in which all
// particles are of its sort.
TEST(ParticlesModule, SavedParticlesBesideNewOnesKeepTheSavingRunsIncrement) {
    // A fresh start has practically no previous step, so its middle step is about half of dt,
    // 5.0e-6, while a saved run goes on with the full 1.0e-5. That gap is what separates the two
    // sorts of particle.
    constexpr double dt = 1.0e-5, fresh_prev = 1.0e-20, fresh_mid = 0.5 * (fresh_prev + dt);
    constexpr std::int32_t counts[3] = {600, 300, 300};
    const std::int32_t saved[4] = {200, 0, 300, 0}; // some air, no explosive, all the soil
    // Runs one step on a new box and returns the box with its results. The box is on the heap, so
    // it survives the module, which is destroyed on return, and the arrays stay where the records
    // point.
    const auto step = [&](double prev, double mid, bool mixed, std::int64_t& pairs) {
        auto b = std::make_unique<Box>(counts[0], counts[1], counts[2], 0.02f);
        // A force that differs between particles and is not zero: without it the length of the
        // increment would hardly show in the velocities.
        for (std::size_t i = 0; i < b->force.size(); ++i)
            b->force[i] = {1.0e-2f * static_cast<float>(i % 7), -2.0e-3f, 5.0e-3f, 0.0f};
        ParticlesModule m(b->rec);
        m.allocate();
        m.uploadInitial();
        ParticleStepRecord r = b->step(1.0e-5);
        r.previous_step = prev;
        r.mid_step = mid;
        if (mixed) {
            // The counts say how many particles at the top of each kind are saved; they come with
            // step sizes of their own, and the plain ones then apply to the new particles.
            std::copy(saved, saved + 4, r.saved);
            r.previous_step_saved = r.mid_step_saved = dt;
        }
        m.run(r);
        EXPECT_TRUE(r.collected);
        pairs = r.pair_counter;
        return b;
    };
    std::int64_t pairs_fresh = 0, pairs_saved = 0, pairs_mixed = 0;
    // Two reference runs with one sort each, then the mixed one. All three start from the same
    // state, since the box's seed is fixed.
    const auto fresh = step(fresh_prev, fresh_mid, false, pairs_fresh);
    const auto whole = step(dt, dt, false, pairs_saved);
    const auto mixed = step(fresh_prev, fresh_mid, true, pairs_mixed);
    // Collisions do not depend on the increment: the same pairs in all three.
    EXPECT_GT(pairs_fresh, 50);
    EXPECT_EQ(pairs_mixed, pairs_fresh);
    EXPECT_EQ(pairs_saved, pairs_fresh);
    std::int32_t start = 0, differ = 0;
    for (int k = 0; k < 3; ++k) {
        for (std::int32_t q = 0; q < counts[k]; ++q) {
            const std::size_t i = static_cast<std::size_t>(start + q);
            // Saved particles are the last of their kind: of the 600 air particles those from 400
            // on, none of the explosive, and all 300 soil grains.
            const bool is_saved = q >= counts[k] - saved[k];
            const Box& want = is_saved ? *whole : *fresh;
            EXPECT_EQ(std::memcmp(&mixed->vel[i], &want.vel[i], sizeof(Float4)), 0)
                << "kind " << k + 1 << " particle " << q << (is_saved ? " saved" : " new");
            EXPECT_EQ(std::memcmp(&mixed->pos[i], &want.pos[i], sizeof(Float4)), 0)
                << "kind " << k + 1 << " particle " << q;
            EXPECT_EQ(mixed->eint[i], want.eint[i]) << "kind " << k + 1 << " particle " << q;
            // Counts the particles for which the two references part, out of 1200. If they agreed,
            // the comparisons above would pass even for a module that ignored the saved counts.
            differ += std::memcmp(&whole->vel[i], &fresh->vel[i], sizeof(Float4)) != 0 ? 1 : 0;
        }
        start += counts[k];
    }
    // The fixture tells the two increments apart for nearly every particle.
    EXPECT_GT(differ, 1100);
}

} // namespace
