// The SPH particle-model launchers on a host device: for every model of the table a group in
// the middle of the SPH particles, in the device's component-major layout, ends three steps
// with the bits of the host SPH step (its particle-major layout and its own rotation bracket),
// on one and on eight threads; switched-off particles are left alone.
#include "core/smp.hpp"
#include "gpu/device_curve.hpp"
#include "gpu/particles_mat_launch.hpp"
#include "particles/sph_kernels.hpp"
#include "particles/sph_mat_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tervane {
namespace {

// The group covers particles 100 to 249, so 100 particles before it and 50 after it must come
// through unchanged. S is also the stride between components in the device layout.
constexpr std::int64_t S = 300, kFirst = 100, kCount = 150;
// The host kernels take this step as a double, while the device group carries it as a float.
constexpr double kDt = 1e-7;

// Two curves of pairs in the device table layout: 0 rises from 1e6 to 2e6 over [0, 1], 1 is
// 1e5.
const std::int32_t kRecords[20] = {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 3, 4, 1, 0, 0, 0, 0, 0, 0};
// Numbers lie flat as x, y: the first four are curve 0, the last four curve 1.
const double kPairs[8] = {0.0, 1.0e6, 1.0, 2.0e6, 0.0, 1.0e5, 1.0, 1.0e5};

// Curve lookup handed to sph_models::update. The base is subtracted to get a zero-based table
// entry: with base 0 the number is used as it comes, with base 1 number 1 would read entry 0.
struct TableCurve {
    std::int32_t base;
    double operator()(std::int32_t c, double x) const {
        return gpu::device_curve_value(kRecords, kPairs, c - base, x);
    }
};

// Builds the 200-word parameter block of one material type. Slots not named stay zero, and a type
// without a case gets an all-zero block, which the refusal test uses for type 24.
std::vector<double> block_of(std::int32_t type) {
    std::vector<double> P(200, 0.0);
    // Slots are written with their 1-based numbers and shifted here, so slot 197 lands in P[196].
    // Keys must stay within 1 to 200, because slot 0 would wrap to a huge index.
    const auto set = [&P](std::initializer_list<std::pair<int, double>> v) {
        for (const auto& [k, x] : v)
            P[static_cast<std::size_t>(k - 1)] = x;
    };
    switch (type) {
    case 2:
        set({{1, 8960},
             {7, 9e7},
             {8, 292e6},
             {9, 0.31},
             {10, 0.025},
             {11, 1.09},
             {12, 293},
             {13, 1356},
             {14, 1},
             {197, 4.6e10},
             {198, 1.4e11},
             {80, 5},
             {81, 1},
             {86, 0.05}});
        break;
    // Slot 7 holds the yield curve number. The 1 names the rising curve, which metal_curve turns
    // into entry 0.
    case 3:
        set({{1, 7800}, {7, 1}, {197, 8e10}, {198, 1.6e11}});
        break;
    case 8:
        set({{1, 1000}, {2, 2.25e9}, {3, 1e-3}, {4, -1e5}, {197, 1e5}});
        break;
    // The curve slots 31 and 78 stay zero here; the refusal test fills them one at a time.
    case 50:
        set({{1, 7800},
             {2, 2e11},
             {3, 0.3},
             {7, 2e6},
             {8, 1e6},
             {9, 0.3},
             {23, 0.01},
             {24, 1},
             {25, 10},
             {80, 18},
             {82, 1e6}});
        break;
    case 41:
        set({{1, 7800},
             {2, 2e11},
             {3, 0.3},
             {10, 2e6},
             {11, 0.5},
             {12, 1e6},
             {17, 0.003},
             {19, 1},
             {30, 5e5},
             {197, 7.7e10}});
        break;
    case 20:
        set({{7, 0.93},
             {8, 0.31},
             {10, 0.6},
             {11, 0.6},
             {12, 1},
             {13, 2e5},
             {16, 1.46e6},
             {17, 1},
             {18, 0.005},
             {19, 1},
             {20, 1.3e11},
             {24, 1e20},
             {25, 1e20},
             {28, 2e6},
             {197, 9e10}});
        break;
    case 21:
        set({{7, 0.79},
             {8, 1.6},
             {9, 0.61},
             {10, 0.007},
             {11, 48e5},
             {12, 4e5},
             {13, 1},
             {14, 0.01},
             {15, 7},
             {16, 16e6},
             {17, 0.001},
             {18, 800e6},
             {19, 0.1},
             {20, 0.04},
             {21, 1},
             {22, 85e9},
             {197, 1.486e10}});
        break;
    // Slot 8 names the second damage curve. Number 2 is the flat 1e5 curve in kRecords, but a
    // function in the table of the refusal test, so the same word is readable there and refused
    // here only by its table.
    case 27:
        set({{2, 1e8}, {3, 0.25}, {7, 1}, {8, 2}, {9, 0.5}, {10, 0.8}, {11, 1e9}, {12, 0.01}});
        break;
    // Slot 9 names the compaction curve, here the rising one; slot 27, the tensile rate curve,
    // stays zero.
    case 61:
        set({{7, 10e9}, {8, 20e9}, {9, 1},    {10, 3e6},     {11, 40e6}, {12, 0.5},  {13, 0.5},
             {14, 1},   {15, 1},   {16, 0.3}, {17, 0.001},   {18, 0.01}, {23, 1},    {30, 500e6},
             {37, 1e6}, {38, 2e6}, {39, 0.1}, {40, -2.16e6}, {41, 2.58}, {197, 12e9}});
        break;
    case 73:
        set({{7, 200e9},
             {10, 2.5e6},
             {11, 0.3e6},
             {12, 6e6},
             {13, 0.5},
             {14, 0.01},
             {31, 3},
             {33, 3.0 / 3.5e6},
             {34, -0.3},
             {197, 150e9}});
        break;
    case 55:
        set({{7, 3e6},
             {9, 0.5e6},
             {10, 6e6},
             {11, 0.5},
             {12, 2e6},
             {13, 0.01},
             {14, 1},
             {15, 200e9},
             {19, 0.5},
             {20, 0.01},
             {30, 1},
             {31, 1.5},
             {32, 0.3e6},
             {33, 1e-6},
             {35, 1e-6},
             {38, 5e6},
             {197, 150e9}});
        break;
    case 53:
        set({{7, 3e6},
             {9, 0.5e6},
             {10, 4e6},
             {11, 0.5},
             {12, 0.01},
             {15, 200e9},
             {16, 0.5},
             {23, 1.5},
             {24, 0.3e6},
             {25, 1e-6},
             {197, 150e9}});
        break;
    default:
        break;
    }
    return P;
}

// The arrays of the S SPH particles with a reproducible, mildly plastic state.
struct Particles {
    std::vector<float> coord, stress, dstrain, grad, pressure, dvol, hist, fluid_aux;
    // Nonzero means switched off.
    std::vector<std::int32_t> status;
    Particles() {
        const auto n = static_cast<std::size_t>(S);
        coord.assign(8 * n, 0.0f);
        stress.assign(6 * n, 0.0f);
        dstrain.assign(6 * n, 0.0f);
        grad.assign(9 * n, 0.0f);
        pressure.assign(n, 0.0f);
        dvol.assign(n, 0.0f);
        hist.assign(23 * n, 0.0f);
        fluid_aux.assign(6 * n, 0.0f);
        status.assign(n, 0);
        for (std::size_t I = 0; I < n; ++I) {
            // Sine and cosine of the index vary the state between particles while giving the same
            // numbers at each construction. Both lie in [-1, 1], which bounds the values below.
            const float u = static_cast<float>(std::sin(1.3 * double(I) + 0.2));
            const float w = static_cast<float>(std::cos(0.7 * double(I)));
            // Component 3 is the one coordinate word given a value; it reaches the models as the
            // last member of Item and, on the device, as the fourth word of particle_pos.
            coord[8 * I + 3] = 1e-3f;
            // Entries reach at most 800 in size, so over one step of 1e-7 they amount to at most
            // 8e-5.
            for (int k = 0; k < 9; ++k)
                grad[9 * I + k] = 800.0f * std::sin(float(k + 1) * u + w);
            for (int k = 0; k < 6; ++k)
                stress[6 * I + k] = 1.0e6f * std::cos(float(k) * w + u);
            // The volume increment has the opposite sign to u while the pressure rises with u, so
            // particles starting above 1e6 shrink and those below it expand. The pressure itself
            // stays within 0 to 2e6.
            dvol[I] = -2e-4f * u;
            pressure[I] = 1e6f * (1.0f + u);
            hist[7 * n + I] = -1e-3f * (1.0f + w);
            hist[3 * n + I] = 300.0f;
            hist[4 * n + I] = 2e6f;
            hist[14 * n + I] = 5e5f * w;
            // Inside the group this switches off nine particles, 102, 119 and so on up to 238;
            // particle 0 is off as well.
            if (I % 17 == 0) status[I] = 1;
        }
    }
    // The returned field points into this object's vectors, so it is valid only while the object
    // lives and its vectors are not resized.
    SphField field() {
        SphField f;
        f.S = S;
        f.coord = coord.data();
        f.pressure = pressure.data();
        f.hist = hist.data();
        f.stress = stress.data();
        f.grad = grad.data();
        f.dvol = dvol.data();
        f.dstrain = dstrain.data();
        f.fluid_aux = fluid_aux.data();
        f.status = status.data();
        return f;
    }
};

// The metal kernel passes curve numbers counted from 1, hence the shift to the zero-based entry.
double metal_curve(std::int32_t c, double x) {
    return gpu::device_curve_value(kRecords, kPairs, c - 1, x);
}

// Three steps of the host SPH step's material pass over the group.
void host_step(Particles& p, std::int32_t type, const std::vector<double>& P) {
    SphField f = p.field();
    const sph_models::Params c = sph_models::params_of(type, P.data(), kDt);
    for (std::int64_t I = kFirst; I < kFirst + kCount; ++I) {
        // The status is read again in each step, so a particle that its model switches off in one
        // step is skipped in the following ones.
        if (p.status[I] != 0) continue;
        if (type == 8) {
            const SphFluidParams fc = sph_fluid_params(P.data(), kDt);
            // One flag decides both rotation calls, so the opening one is never left without its
            // closing one.
            const bool v = sph_fluid_viscous(fc);
            if (v) sph_jaumann_dstrain(f, 1, I, kDt);
            sph_mat_fluid(f, fc, I);
            if (v) sph_jaumann_dstrain(f, 2, I, kDt);
            // The fluid has finished its own bracket; going on would run the general one and a
            // second model on the same particle.
            continue;
        }
        sph_jaumann_dstrain(f, 3, I, kDt);
        if (type == 2) {
            sph_mat_jc(f, sph_jc_params(P.data(), kDt), I);
        } else if (type == 3) {
            sph_mat_metal(f, sph_metal_params(P.data(), kDt), metal_curve, I);
        } else {
            // Stress and strain increment have stride 1 because a particle's components are
            // adjacent here, while the history has stride S to step from row to row.
            const sph_models::Item it{f.stress + 6 * I, 1,         f.dstrain + 6 * I, 1,
                                      f.pressure + I,   f.dvol[I], f.hist + I,        S,
                                      f.x(I)[3]};
            // The particle that switches off still gets the closing rotation call of this step.
            if (sph_models::update(c, it, TableCurve{0}).switch_off) p.status[I] = 1;
        }
        sph_jaumann_dstrain(f, 2, I, kDt);
    }
}

// The same particles in the device layout.
struct Device {
    std::vector<float> pos, stress, de, grad, pressure, dvol, hist, aux;
    std::vector<unsigned> inactive;
    // Transposes the host arrays so that both sides start from the same values.
    explicit Device(const Particles& p) {
        const auto n = static_cast<std::size_t>(S);
        pos.assign(4 * n, 0.0f);
        stress.assign(6 * n, 0.0f);
        de.assign(6 * n, 0.0f);
        grad.assign(9 * n, 0.0f);
        aux.assign(6 * n, 0.0f);
        for (std::size_t I = 0; I < n; ++I) {
            pos[4 * I + 3] = p.coord[8 * I + 3];
            for (std::size_t k = 0; k < 6; ++k) {
                // For example, component 2 of particle 100 moves from index 602 (6 * 100 + 2) to
                // 700 (2 * 300 + 100).
                stress[k * n + I] = p.stress[6 * I + k];
                de[k * n + I] = p.dstrain[6 * I + k];
                aux[k * n + I] = p.fluid_aux[6 * I + k];
            }
            for (std::size_t k = 0; k < 9; ++k)
                grad[k * n + I] = p.grad[9 * I + k];
            inactive.push_back(p.status[I] != 0 ? 1u : 0u);
        }
        // These three need no transposing: pressure and volume increment hold one value per
        // particle, and the history is already stored in rows of S.
        pressure = p.pressure;
        dvol = p.dvol;
        hist = p.hist;
    }
    void step(std::int32_t type, const std::vector<double>& P) {
        gpu::ParticlesMatArray a;
        a.param_block = P.data();
        a.curve_records = kRecords;
        a.curve_pairs = kPairs;
        a.curve_entries = 2;
        // Group arrays are shifted by kFirst, so item i is particle 100 + i and adding S still
        // moves to its next component. The velocity gradient, the positions and history_all are
        // passed from particle 0, with g.first telling where the group begins.
        a.inactive = inactive.data() + kFirst;
        a.vel_grad = grad.data();
        a.particle_pos = pos.data();
        a.vol_strain_increment = dvol.data() + kFirst;
        a.pressure = pressure.data() + kFirst;
        a.strain_increment = de.data() + kFirst;
        a.fluid_aux = aux.data() + kFirst;
        a.stress = stress.data() + kFirst;
        a.history = hist.data() + kFirst;
        a.history_all = hist.data();
        gpu::ParticlesMatGroup g;
        g.count = kCount;
        g.sph_count = S;
        g.first = kFirst;
        g.dt = static_cast<float>(kDt);
        // ASSERT_TRUE needs a function returning void, and a failure leaves step alone, not the
        // calling test.
        ASSERT_TRUE(gpu::launch_particles_mat(type, a, g, nullptr));
    }
};

// Compares bits, not values: +0 and -0 differ, and two NaNs with the same bits count as equal.
bool same(const float* a, const float* b, std::size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

class ParticlesMatLaunch : public ::testing::TestWithParam<std::int32_t> {
  protected:
    // A failed ASSERT can leave the test body before its own smp_stop, so the threads are stopped
    // here too.
    void TearDown() override { smp_stop(); }
};

TEST_P(ParticlesMatLaunch, HostDeviceGivesTheHostStepBitForBit) {
    const std::int32_t type = GetParam();
    const std::vector<double> P = block_of(type);
    const Particles start;
    Particles host = start;
    for (int k = 0; k < 3; ++k)
        host_step(host, type, P);
    for (const std::int32_t threads : {1, 8}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << ", " << threads << " threads");
        smp_start(threads);
        // Each thread count starts again from the untouched initial state, not from the result of
        // the previous run.
        Device d(start);
        for (int k = 0; k < 3; ++k)
            d.step(type, P);
        // Device layout back to the host's.
        const auto n = static_cast<std::size_t>(S);
        std::vector<float> stress(6 * n);
        for (std::size_t I = 0; I < n; ++I)
            for (std::size_t k = 0; k < 6; ++k)
                stress[6 * I + k] = d.stress[k * n + I];
        EXPECT_TRUE(same(stress.data(), host.stress.data(), stress.size()));
        EXPECT_TRUE(same(d.pressure.data(), host.pressure.data(), n));
        // Whole arrays are compared, so a write outside the group would show up here as well.
        EXPECT_TRUE(same(d.hist.data(), host.hist.data(), d.hist.size()));
        // Flags are compared as zero or nonzero, since the two sides need not store the same
        // nonzero value.
        for (std::size_t I = 0; I < n; ++I)
            EXPECT_EQ(d.inactive[I] != 0, host.status[I] != 0) << I;
        // Particles outside the group and switched-off ones keep their state.
        for (std::size_t I : {std::size_t{0}, std::size_t{kFirst + 2}, std::size_t{299}}) {
            // Particle 0 lies before the group and 299 after it; 102 lies inside but starts
            // switched off, being 6 * 17. The assertion below guards this choice of indices if the
            // constants change.
            const bool untouched = I < std::size_t{kFirst} || I >= std::size_t{kFirst + kCount} ||
                                   start.status[I] != 0;
            ASSERT_TRUE(untouched) << I;
            EXPECT_TRUE(same(stress.data() + 6 * I, start.stress.data() + 6 * I, 6)) << I;
            EXPECT_EQ(d.pressure[I], start.pressure[I]) << I;
        }
        // Needed besides the bit comparison, which would accept the same NaN on both sides.
        for (std::int64_t I = kFirst; I < kFirst + kCount; ++I)
            ASSERT_TRUE(std::isfinite(d.pressure[I]) && std::isfinite(stress[6 * I])) << I;
        // The state moved.
        EXPECT_FALSE(same(d.pressure.data() + kFirst + 1, start.pressure.data() + kFirst + 1, 1));
        smp_stop();
    }
}

// A type added here also needs a case in block_of, or it would run with an all-zero block.
INSTANTIATE_TEST_SUITE_P(EveryModel, ParticlesMatLaunch,
                         ::testing::Values(2, 3, 8, 20, 21, 27, 41, 50, 53, 55, 61, 73));

// The particle arrays are never filled in, so the refusal has to follow from the type alone.
TEST(ParticlesMatLaunchTable, TypeWithoutModelLaunchesNothing) {
    gpu::ParticlesMatArray a;
    gpu::ParticlesMatGroup g;
    g.count = 10;
    EXPECT_FALSE(gpu::launch_particles_mat(1, a, g, nullptr));
    EXPECT_FALSE(gpu::launch_particles_mat(24, a, g, nullptr));
}

// A group that reads a curve the device copy of the table cannot give (a function, a number
// past the table) is refused: nothing is launched and its particles keep their state, so that
// the host SPH step, which evaluates any curve, takes it. Curve words of other slots, and curves
// of a model that reads none, do not refuse.
TEST(ParticlesMatLaunchTable, GroupReadingAnUnreadableCurveIsRefused) {
    // Entries: 1 pairs, 2 a function, 3 a field function, 4 pairs.
    const std::int32_t records[40] = {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 4, 1, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::int32_t type;
        std::int32_t slot; // 0: the block as it is
        double word;
        // Expected answer: 0 when nothing stands in the way, the number of the offending curve, or
        // -1 when a required curve is not named. With four entries, number 5 is past the table and
        // comes back as 5.
        std::int32_t unreadable;
    };
    const Case cases[] = {
        {"metal, yield curve of pairs", 3, 7, 4, 0},
        {"metal, yield function", 3, 7, 2, 2},
        {"metal, yield curve past the table", 3, 7, 5, 5},
        {"metal without a yield curve", 3, 7, 0, -1},
        {"HSS, Young's modulus from a field function", 50, 31, 3, 3},
        {"HSS, heat capacity from a function", 50, 78, 2, 2},
        {"HSS, curves of pairs", 50, 31, 4, 0},
        {"ZA, Poisson's ratio past the table", 41, 32, 9, 9},
        {"granular cap, second damage curve a function", 27, 8, 2, 2},
        {"MM concrete, compaction curve a function", 61, 9, 2, 2},
        {"MM concrete, tensile rate curve a function", 61, 27, 2, 2},
        {"MM-Vel ceramic, failure curve a function", 55, 30, 2, 2},
        {"JC reads no curve", 2, 7, 2, 0},
        {"JH ceramic reads no curve", 20, 31, 2, 0},
        {"fluid reads no curve", 8, 31, 2, 0},
        {"no particle model", 24, 7, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh block per case keeps one case's curve word out of the next.
        std::vector<double> P = block_of(c.type);
        if (c.slot > 0) P[static_cast<std::size_t>(c.slot - 1)] = c.word;
        EXPECT_EQ(gpu::particles_mat_unreadable_curve(c.type, P.data(), records, 4), c.unreadable);
        // Both conditions matter: type 24 reports no unreadable curve, yet must not run because it
        // has no model.
        EXPECT_EQ(gpu::particles_mat_group_runs(c.type, P.data(), records, 4),
                  c.unreadable == 0 && sph_models::model_of(c.type) != sph_models::Model::none);
    }
    // Without a table every named curve is past it.
    std::vector<double> P = block_of(50);
    // Index 30 is slot 31, the Young's modulus curve; with zero entries even number 1 is past the
    // end.
    P[30] = 1;
    EXPECT_EQ(gpu::particles_mat_unreadable_curve(50, P.data(), nullptr, 0), 1);

    // The launch of a refused group does nothing.
    const Particles start;
    Device d(start);
    P = block_of(3);
    // Slot 7 now names entry 2, a function, which makes the metal group unreadable.
    P[6] = 2;
    gpu::ParticlesMatArray a;
    a.param_block = P.data();
    a.curve_records = records;
    a.curve_pairs = kPairs;
    a.curve_entries = 4;
    a.inactive = d.inactive.data() + kFirst;
    a.vel_grad = d.grad.data();
    a.stress = d.stress.data() + kFirst;
    a.pressure = d.pressure.data() + kFirst;
    gpu::ParticlesMatGroup g;
    g.count = kCount;
    g.sph_count = S;
    g.first = kFirst;
    g.dt = static_cast<float>(kDt);
    // Copies taken before the launch, to show afterwards that nothing was written.
    const std::vector<float> stress = d.stress, pressure = d.pressure;
    EXPECT_FALSE(gpu::launch_particles_mat(3, a, g, nullptr));
    EXPECT_TRUE(d.stress == stress && d.pressure == pressure);
}

} // namespace
} // namespace tervane
