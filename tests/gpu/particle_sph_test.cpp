// The SPH stage of the particle module on a host device: the SPH neighbour lists of the
// collision search, momentum through the force pass, isolation by option, the single-array
// uploads, the free surface, the array view and the memory plan with SPH arrays.
#include "gpu/particle_module.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace tervane::gpu;

constexpr float kDx = 0.01f, kH = 0.013f;
constexpr int kHistory = 23;

// A lattice of water particles (fluid, 1000 kg/m3, K 2.25e9) in a closed unit box, or any set
// of positions with one material each (option per material).
struct SphBlock {
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> flags;
    std::vector<float> eint, xi, flow, sph, hist, stress, pres;
    ParticleSetupRecord rec;

    explicit SphBlock(const std::vector<Float4>& at, std::vector<std::int32_t> options = {1},
                      int kernel = 0) {
        const std::size_t n = at.size();
        pos = at;
        const float mass = 1000.0f * kDx * kDx * kDx;
        vel.assign(n, Float4{0.0f, 0.0f, 0.0f, mass});
        force.assign(n, Float4{});
        flags.assign(n, 0u);
        eint.assign(n, 0.0f);
        xi.assign(n, 0.0f);
        flow.assign(n, 0.0f);
        sph.assign(3 * n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            sph[i] = 1500.0f;         // wave speed
            sph[n + i] = kH;          // smoothing length
            sph[2 * n + i] = 1000.0f; // reference density
        }
        hist.assign(kHistory * n, 0.0f);
        for (std::size_t i = 0; i < n; ++i)
            hist[16 * n + i] = 1e10f; // no overlap recorded yet
        stress.assign(6 * n, 0.0f);
        pres.assign(n, 0.0f);
        rec.particle_count = static_cast<std::int32_t>(n);
        rec.neighbour_slots = 40;
        rec.sph_history_count = kHistory;
        rec.sph_material_flag = kernel;
        for (int a = 0; a < 3; ++a)
            rec.domain_box[a] = 0.0f, rec.domain_box[a + 3] = 1.0f;
        for (std::int32_t& w : rec.wall_flags)
            w = 1;
        // Materials split the particles in equal consecutive ranges.
        const std::int32_t m = static_cast<std::int32_t>(options.size());
        const std::int32_t per = static_cast<std::int32_t>(n) / m;
        rec.material_parameters.assign(kMaterialParameterCount * static_cast<std::size_t>(m), 0.0);
        for (std::int32_t k = 0; k < m; ++k) {
            const std::int32_t first = k * per + 1,
                               last = k == m - 1 ? static_cast<std::int32_t>(n) : (k + 1) * per;
            std::vector<std::int32_t> row(kSubPartRowInts, 0);
            row[kSubPartCode] = 4001 + k, row[kSubPartCount] = last - first + 1;
            rec.sub_parts.insert(rec.sub_parts.end(), row.begin(), row.end());
            rec.sph_materials.insert(rec.sph_materials.end(),
                                     {k + 1, 8, first, last, options[static_cast<std::size_t>(k)]});
            rec.material_parameters[kMaterialParameterCount * k] = 1000.0;
            rec.material_parameters[kMaterialParameterCount * k + 1] = 2.25e9;
        }
        rec.state_flags = flags.data();
        rec.positions = pos.data();
        rec.sph_parameters = sph.data();
        rec.sph_history = hist.data();
        rec.sph_tensors = stress.data();
        rec.sph_values = pres.data();
    }

    ParticleStepRecord step(double time, double dt = 1.0e-7) {
        ParticleStepRecord r;
        r.time = time;
        r.step_size = r.mid_step = r.previous_step = dt;
        r.speed_cap_gas = r.speed_cap_solid = 1.0e6f;
        r.state_flags = flags.data();
        r.positions = pos.data();
        r.velocities = vel.data();
        r.host_forces = force.data();
        r.per_particle = eint.data();
        r.energy_ratio = xi.data();
        r.gas_output = flow.data();
        r.sph_history = hist.data();
        r.sph_tensors = stress.data();
        r.sph_pressure = pres.data();
        return r;
    }
};

std::vector<Float4> lattice(int nx, int ny, int nz, float x0 = 0.3f) {
    std::vector<Float4> p;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                p.push_back({x0 + kDx * static_cast<float>(i), x0 + kDx * static_cast<float>(j),
                             x0 + kDx * static_cast<float>(k), 0.5f * kDx});
    return p;
}

double momentum_x(const SphBlock& b) {
    double m = 0.0;
    for (const Float4& v : b.vel)
        m += double{v.w} * v.x;
    return m;
}

// A block moving at 10 m/s with a converging field on top: the lists hold exactly the SPH
// particles within the smoothing length, ascending; the pair forces keep the momentum, the
// compression raises the pressure, and the state comes back into the host arrays.
TEST(ParticleSphStage, ListsForcesAndPressureOfACompressedBlock) {
    SphBlock b(lattice(6, 6, 6));
    const std::size_t n = b.pos.size();
    for (std::size_t i = 0; i < n; ++i)
        b.vel[i].x = 10.0f - 200.0f * (b.pos[i].x - 0.325f);
    const double p0 = momentum_x(b);
    ParticlesModule m(b.rec);
    m.allocate();
    m.uploadInitial();
    for (int s = 0; s < 5; ++s) {
        ParticleStepRecord r = b.step(1.0e-7 * (s + 1));
        m.run(r);
        ASSERT_TRUE(r.collected);
    }
    // Lists of the last step from the positions that step started from are checked against
    // all pairs of a fresh step's start.
    ParticleStepRecord r = b.step(6.0e-7);
    const std::vector<Float4> start = b.pos;
    m.run(r);
    const ParticleSphStage& st = m.sphStage();
    const std::int32_t K = 40;
    for (std::size_t I = 0; I < n; ++I) {
        std::vector<std::int32_t> expect;
        for (std::size_t J = 0; J < n; ++J) {
            if (J == I) continue;
            const float d[3] = {start[J].x - start[I].x, start[J].y - start[I].y,
                                start[J].z - start[I].z};
            if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < kH)
                expect.push_back(static_cast<std::int32_t>(J));
        }
        const std::vector<std::int32_t> got(st.neighbours().begin() + K * I,
                                            st.neighbours().begin() + K * I + st.counts()[I]);
        ASSERT_EQ(got, expect) << "particle " << I;
    }
    EXPECT_NEAR(momentum_x(b), p0, 1e-5 * std::abs(p0));
    // The pressure pushes the free ends apart against the converging flow: the rear end (15 m/s
    // at the start) slows down, the front end (5 m/s) speeds up.
    const std::size_t rear = 6 * (2 + 6 * 2), front = rear + 5; // i = 0 and 5, j = k = 2
    EXPECT_LT(b.vel[rear].x, 15.0f - 1e-3f);
    EXPECT_GT(b.vel[front].x, 5.0f + 1e-3f);
    // The centre is compressed; the pressures reached the host array.
    const std::size_t centre = 2 + 6 * (2 + 6 * 2);
    EXPECT_GT(b.pres[centre], 0.0f);
    EXPECT_EQ(std::memcmp(b.pres.data(), st.pressure().data(), n * sizeof(float)), 0);
    EXPECT_GT(r.sph.volumetric, 0.0);
    EXPECT_GT(r.kinds[3][2], 9.0f); // the largest SPH speed
}

// A particle without SPH neighbours leaves play unless its option is 0 or 3.
TEST(ParticleSphStage, IsolatedParticlesLeaveByOption) {
    const std::vector<Float4> two = {{0.2f, 0.5f, 0.5f, 0.005f}, {0.8f, 0.5f, 0.5f, 0.005f}};
    for (const auto& [option, out] : std::vector<std::pair<std::int32_t, std::uint32_t>>{
             {0, 0u}, {1, 1u}, {2, 1u}, {3, 0u}, {4, 1u}}) {
        SphBlock b(two, {option});
        ParticlesModule m(b.rec);
        m.allocate();
        m.uploadInitial();
        ParticleStepRecord r = b.step(1.0e-7);
        m.run(r);
        EXPECT_EQ(b.flags[0], out) << "option " << option;
        EXPECT_EQ(b.flags[1], out) << "option " << option;
    }
}

TEST(ParticleSphStage, SingleArrayUploadsByDataCode) {
    SphBlock b(lattice(2, 2, 2));
    const std::size_t n = b.pos.size();
    ParticlesModule m(b.rec);
    m.allocate();
    m.uploadInitial();
    const std::vector<float> values(6 * n, 7.0f);
    struct Case {
        std::int32_t code, column;
        int stress, column_changed, pressure; // 1: the array takes the values
    };
    for (const Case& c : {Case{6, 0, 1, 0, 0}, Case{9, 2, 0, 1, 0}, Case{18, 0, 0, 0, 1},
                          Case{9, kHistory, 0, 0, 0}, Case{7, 0, 0, 0, 0}}) {
        ParticlesModule fresh(b.rec);
        fresh.allocate();
        fresh.uploadInitial();
        fresh.setParticleData(c.code, c.column, values.data());
        const ParticleSphStage& st = fresh.sphStage();
        EXPECT_EQ(st.stress()[5 * n] == 7.0f, c.stress == 1) << c.code;
        EXPECT_EQ(st.history()[2 * n + 1] == 7.0f, c.column_changed == 1) << c.code;
        EXPECT_EQ(st.pressure()[n - 1] == 7.0f, c.pressure == 1) << c.code;
    }
    m.release();
    m.setParticleData(18, 0, values.data()); // after release: nothing, no fault
    EXPECT_EQ(m.sphStage().pressure().size(), 0u);
}

// The surface of a resting block: interior particles carry 0, a face centre points out of its
// face with a small positive value.
TEST(ParticleSphStage, SurfaceOfABlockPointsOutOfItsFaces) {
    SphBlock b(lattice(7, 7, 7));
    const std::size_t n = b.pos.size();
    ParticlesModule m(b.rec);
    std::vector<Float4> out(n, Float4{-1.0f, -1.0f, -1.0f, -1.0f});
    m.getParticleSurface(out.data()); // before allocation: nothing
    EXPECT_EQ(out[0].w, -1.0f);
    m.allocate();
    m.uploadInitial();
    ParticleStepRecord r = b.step(1.0e-7);
    m.run(r);
    m.getParticleSurface(out.data());
    const auto at = [](int i, int j, int k) {
        return static_cast<std::size_t>(i + 7 * (j + 7 * k));
    };
    const Float4 inner = out[at(3, 3, 3)];
    EXPECT_EQ(inner.x, 0.0f);
    EXPECT_EQ(inner.w, 0.0f);
    const Float4 face = out[at(0, 3, 3)]; // centre of the face x = min
    EXPECT_LT(face.x, -0.99f);
    EXPECT_GT(face.w, 0.0f);
    const Float4 top = out[at(3, 3, 6)];
    EXPECT_GT(top.z, 0.99f);
}

TEST(ParticleSphStage, ArrayViewAndMemoryPlanWithSphArrays) {
    SphBlock b(lattice(3, 3, 3), {1, 2, 0});
    ParticlesModule m(b.rec);
    EXPECT_EQ(m.sphArrayView().positions, nullptr);
    const std::uint64_t plan = m.memoryEstimateBytes();
    m.allocate();
    EXPECT_EQ(plan, m.allocatedBytes());
    m.uploadInitial();
    const SphArrayView v = m.sphArrayView();
    EXPECT_EQ(v.sph_count, 27u);
    EXPECT_EQ(v.sph_start, 0u);
    EXPECT_EQ(v.positions, m.arrays().pos.data());
    ASSERT_NE(v.allocated, nullptr);
    EXPECT_TRUE(*v.allocated);
    // Steps allocate nothing: the stage's arrays stay where they are.
    const float* h = m.sphStage().smoothingLength().data();
    for (int s = 0; s < 3; ++s) {
        ParticleStepRecord r = b.step(1.0e-7 * (s + 1));
        m.run(r);
    }
    EXPECT_EQ(m.sphStage().smoothingLength().data(), h);
    EXPECT_EQ(plan, m.allocatedBytes());
    m.release();
    EXPECT_FALSE(*v.allocated);
}

} // namespace
