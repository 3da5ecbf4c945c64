// The particle fields of the output times on small particle sets: output velocities of gas and
// solid particles, the gas pressure of a uniform gas, burn fractions and temperatures, and the
// particle-count threshold of the result fields.
#include "particles/particle_outputs.hpp"
#include "particles/particle_sensors.hpp"

#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tervane;

namespace {

// n gas particles (air, then HE) on a regular lattice in the unit cube, all moving with u, and
// `soil` soil particles at the centre moving with w.
struct FieldFixture {
    FieldFixture(int per_axis, int he, int soil) {
        const int gas = per_axis * per_axis * per_axis;
        counts[0] = gas - he;
        counts[1] = he;
        counts[2] = soil;
        const int n = gas + soil;
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        mass.assign(n, 2.0f);
        leak.assign(n, 0);
        sub.assign(n, 1);
        thermal.assign(n, 4.0f);
        cinit.assign(5 * n, 0.0f);
        vout.assign(4 * n, -1.0f);
        pres.assign(n, -1.0f);
        temp.assign(n, -1.0f);
        bout.assign(n, -1.0f);
        rsub.assign(100, 0.0f);
        rsub[10] = 1.0f;
        int p = 0;
        for (int k = 0; k < per_axis; ++k)
            for (int j = 0; j < per_axis; ++j)
                for (int i = 0; i < per_axis; ++i, ++p) {
                    const float h = 1.0f / float(per_axis);
                    coord[8 * p] = (float(i) + 0.5f) * h;
                    coord[8 * p + 1] = (float(j) + 0.5f) * h;
                    coord[8 * p + 2] = (float(k) + 0.5f) * h;
                    coord[8 * p + 3] = 0.01f;
                    velo[8 * p + 2] = 3.0f;
                    cinit[5 * p + 2] = 0.25f;
                }
        for (; p < n; ++p) {
            for (int a = 0; a < 3; ++a)
                coord[8 * p + a] = 0.5f;
            coord[8 * p + 3] = 0.01f;
            velo[8 * p] = 7.0f;
        }
    }
    ParticleFieldView view() {
        ParticleFieldView v;
        for (int k = 0; k < 4; ++k)
            v.counts[k] = counts[k];
        v.coord = coord.data();
        v.velo = velo.data();
        v.mass = mass.data();
        v.leak = leak.data();
        v.subdomain = sub.data();
        v.subdomain_reals = rsub.data();
        v.subdomains = 1;
        v.thermal = thermal.data();
        v.cinit = cinit.data();
        for (int a = 0; a < 3; ++a) {
            v.box[a] = v.pressure_box[a] = 0.0;
            v.box[3 + a] = v.pressure_box[3 + a] = 1.0;
            v.grid[a] = 4;
        }
        v.vout = vout.data();
        v.pres = pres.data();
        v.temp = temp.data();
        v.bout = bout.data();
        return v;
    }
    std::int64_t counts[4] = {0, 0, 0, 0};
    std::vector<float> coord, velo, mass, thermal, cinit, vout, pres, temp, bout, rsub;
    std::vector<std::int32_t> leak, sub;
    ParticleFieldScratch scratch;
};

} // namespace

TEST(ParticleOutputs, OutputVelocities) {
    FieldFixture f(4, 8, 2);
    f.leak[5] = 1;
    f.coord[8 * 6] = 5.0f; // outside the grid
    ParticleFieldView v = f.view();
    pdomain_vout_fill(v, f.scratch);
    for (int p = 0; p < 64; ++p) {
        if (p == 5 || p == 6) {
            EXPECT_EQ(f.vout[4 * p + 2], -1.0f) << p; // kept as it was
            continue;
        }
        EXPECT_FLOAT_EQ(f.vout[4 * p + 2], 3.0f) << p;
        EXPECT_EQ(f.vout[4 * p], 0.0f) << p;
    }
    EXPECT_EQ(f.vout[4 * 64], 7.0f); // soil: its own velocity
    // The gas cap shortens gas output velocities only.
    v.gas_cap = 2.0;
    pdomain_vout_fill(v, f.scratch);
    EXPECT_FLOAT_EQ(f.vout[4 * 10 + 2], 2.0f);
    EXPECT_EQ(f.vout[4 * 65], 7.0f);
}

TEST(ParticleOutputs, ResultFieldsOfAUniformGas) {
    FieldFixture f(5, 25, 0);
    std::vector<float> vout_before = f.vout;
    pdomain_result_fields_fill(f.view(), f.scratch);
    // Gas at rest in the cell frame: no pressure from the common motion.
    for (int p = 0; p < 125; ++p)
        EXPECT_NEAR(f.pres[p], 0.0f, 1e-3f) << p;
    // The output velocity is left to the state output.
    EXPECT_EQ(f.vout, vout_before);
    EXPECT_EQ(f.bout[0], 0.0f);          // air
    EXPECT_FLOAT_EQ(f.bout[100], 0.75f); // HE: 1 - word 3 of its record
    EXPECT_FLOAT_EQ(f.temp[0], 4.0f * 0.04009060393293009f);

    // Random thermal motion: a pressure, the same for any thread count.
    for (int p = 0; p < 125; ++p)
        f.velo[8 * p] = (p % 2 == 0 ? 1.0f : -1.0f) * float(1 + p % 3);
    pdomain_result_fields_fill(f.view(), f.scratch);
    const std::vector<float> one = f.pres;
    EXPECT_GT(one[62], 0.0f);
    smp_start(4);
    pdomain_result_fields_fill(f.view(), f.scratch);
    smp_stop();
    EXPECT_EQ(std::memcmp(one.data(), f.pres.data(), one.size() * sizeof(float)), 0);
}

TEST(ParticleOutputs, HundredParticlesOrFewerKeepTheirFields) {
    FieldFixture f(4, 8, 36); // 100 particles
    pdomain_result_fields_fill(f.view(), f.scratch);
    for (float x : f.pres)
        EXPECT_EQ(x, -1.0f);
    for (float x : f.bout)
        EXPECT_EQ(x, -1.0f);
    for (float x : f.temp)
        EXPECT_EQ(x, -1.0f);
}

TEST(ParticleOutputs, PackingFactor) {
    EXPECT_EQ(particle_packing_factor(0.0), 1.0);
    EXPECT_DOUBLE_EQ(particle_packing_factor(0.5), 1.0 + 1.2 + 4.5 + 1.875);
}

namespace {

std::vector<double> columns(const std::string& line, int reals) {
    std::vector<double> out;
    for (int k = 0; k < reals; ++k)
        out.push_back(std::stod(line.substr(23 + 13 * static_cast<std::size_t>(k), 13)));
    return out;
}

} // namespace

TEST(ParticleSensors, SamplingSphereAtACorner) {
    // One air particle near the corner of the unit box and one soil particle far away.
    FieldFixture f(1, 0, 1);
    for (int a = 0; a < 3; ++a)
        f.coord[a] = 0.05f;
    f.velo[2] = 0.0f;
    f.velo[0] = 4.0f;
    ParticleFieldView v = f.view();
    const double box[6] = {0, 0, 0, 1, 1, 1};
    std::int32_t ints[20] = {};
    double reals[100] = {};
    ints[0] = 31;
    reals[3] = 0.3;
    ParticleSensorInputs in;
    in.time = 1.0e-3;
    std::string line;
    ASSERT_TRUE(particle_sensor_sample(v, in, {ints, reals}, 1, box, line));
    const auto c = columns(line, 11);
    const double eighth = 4.0 / 3.0 * 3.14159265358979323846 * 0.027 / 8.0;
    EXPECT_NEAR(c[3], 4.0, 1e-4);
    EXPECT_NEAR(c[6], 2.0 / eighth, 1e-3 * 2.0 / eighth);
    EXPECT_EQ(c[8], 0.0); // the soil particle is outside
    EXPECT_EQ(line.substr(23 + 11 * 13), "         1");
    // One particle alone has no thermal motion: only the reference pressure, with packing.
    EXPECT_LT(reals[10], -101300.0);
    EXPECT_EQ(reals[40], -reals[10]);

    // A moving sensor with fewer than ten particles stays; between outputs it writes nothing.
    ints[18] = 1;
    in.step = 1.0;
    EXPECT_FALSE(particle_sensor_sample(v, in, {ints, reals}, 2, box, line));
    EXPECT_EQ(reals[0], 0.0);
    // An empty sphere: zero densities and count, pressure minus the reference.
    reals[0] = reals[1] = reals[2] = 0.7;
    reals[3] = 0.05;
    ints[18] = 0;
    ASSERT_TRUE(particle_sensor_sample(v, in, {ints, reals}, 1, box, line));
    EXPECT_EQ(columns(line, 11)[6], 0.0);
    EXPECT_EQ(reals[10], -101300.0);
    EXPECT_EQ(line.substr(23 + 11 * 13), "         0");
}

TEST(ParticleSensors, SphProbeWithoutParticleWritesZeros) {
    FieldFixture f(1, 0, 0);
    f.counts[0] = 0;
    f.counts[3] = 1; // the one particle is SPH, at (0.5, 0.5, 0.5) with radius 0.01
    std::vector<float> hist(23, 1.0f), stress(6, 0.0f), pres(1, 0.0f), surf(1, 0.0f);
    ParticleSensorInputs in;
    in.hist = hist.data();
    in.stress = stress.data();
    in.pres = pres.data();
    in.surfpres = surf.data();
    std::int32_t ints[20] = {};
    double reals[100] = {};
    ints[0] = 4;
    reals[0] = reals[1] = reals[2] = 0.9;
    std::string line;
    ParticleFieldView v = f.view();
    ASSERT_TRUE(sph_sensor_sample(v, in, {ints, reals}, line));
    EXPECT_EQ(line.size(), 23u + 17 * 13 + 10);
    for (double x : columns(line, 17))
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(line.substr(23 + 17 * 13), "         0");
    // Within twice its radius the particle is attached and reported.
    reals[0] = reals[1] = reals[2] = 0.51;
    ASSERT_TRUE(sph_sensor_sample(v, in, {ints, reals}, line));
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(line.substr(23 + 17 * 13), "         1");
    EXPECT_NEAR(columns(line, 17)[8], 3.0, 1e-5); // its z velocity
}
