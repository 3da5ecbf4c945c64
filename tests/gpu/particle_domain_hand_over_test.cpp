// A deck's particle domain handed over to the GPU solver object: the particle module the solver
// builds holds the domain's counts and arrays, and the run's device cycles go through it.
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/particle_module.hpp"
#include "gpu/tervane_solver.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_run.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// Air above, soil below, a charge in the soil and a water block between: every kind.
const std::string kMixedBox = R"(*UNIT_SYSTEM
SI
*TIME
1.0e-6
*OUTPUT
1.0e-6, 1.0e-9, 1.0
*MAT_FLUID
1, 1000, 2.25e9
*PARTICLE_DOMAIN
0, 0, 3000
0.0, 0.0, 0.0, 1.0, 1.0, 1.0
1, 1, 1, 1, 1, 1
*PARTICLE_AIR
1
AIR, 1
*PARTICLE_SOIL
2
dry, 2
*PARTICLE_HE
3
c4, 3
*PARTICLE_SPH
4
1, 4
*GEOMETRY_BOX
1
0.0, 0.0, 0.6, 1.0, 1.0, 1.0
*GEOMETRY_BOX
2
0.0, 0.0, 0.0, 1.0, 1.0, 0.3
*GEOMETRY_PIPE
3
0.5, 0.5, 0.1, 0.5, 0.5, 0.2, 0.1
*GEOMETRY_BOX
4
0.3, 0.3, 0.4, 0.7, 0.7, 0.5
*END
)";

TEST(ParticleDomainHandOver, TheSolversModuleHoldsTheDecksCountsAndArrays) {
    tervane::testing::InProcessRun run;
    run.build("*GPU\n0, 0, 1\n" + kMixedBox);
    // The model hand-over built the module before the memory plan, which placed it.
    ASSERT_NE(gpu::gpuSolver, nullptr);
    ASSERT_NE(gpu::gpuSolver->particlesModule, nullptr);
    const gpu::ParticlesModule& m = *gpu::gpuSolver->particlesModule;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int32_t kinds[4] = {id[0], id[1], id[2], id[3]};
    for (std::int32_t k : kinds)
        ASSERT_GT(k, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.kindCount(k + 1), static_cast<std::uint64_t>(kinds[k])) << "kind " << k + 1;
    const gpu::ParticleSetupRecord& r = m.setupRecord();
    const std::int64_t n = std::int64_t{kinds[0]} + kinds[1] + kinds[2] + kinds[3];
    ASSERT_EQ(r.particle_count, n);
    const float* x = ptr(ip_pdomain_coord);
    const float* rad = ptr(ip_pdomain_rad);
    std::int64_t differing = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const gpu::Float4 p = r.positions[i];
        if (p.x != x[8 * i] || p.y != x[8 * i + 1] || p.z != x[8 * i + 2] || p.w != rad[i])
            ++differing;
    }
    EXPECT_EQ(differing, 0);
    const float* rd = ptr(ip_pdomain_rdata);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(r.domain_box[k], rd[k]);
        EXPECT_EQ(r.wall_flags[k], id[19 + k]);
    }
    // The water: its one material from the SPH sub-domain record, its smoothing lengths and
    // pressures where the domain keeps them, from the first SPH particle on.
    ASSERT_EQ(m.sphMaterials().size(), 1u);
    EXPECT_EQ(m.sphMaterials()[0].material_type, 8);
    EXPECT_EQ(m.sphMaterials()[0].first, 0);
    EXPECT_EQ(m.sphMaterials()[0].count, kinds[3]);
    EXPECT_EQ(r.sph_values, ptr(ip_pdomain_pres) + (kinds[0] + kinds[1] + kinds[2]));
    EXPECT_EQ(r.sph_parameters, ptr(ip_pdomain_cmat_sph));
    EXPECT_EQ(r.soil_parameters, ptr(ip_pdomain_cmat_soil));
    EXPECT_EQ(r.gas_arrays[0], ptr(ip_pdomain_reactant));
    // Placed on the run's host device with its start state, no step run yet; the plan's report
    // lists its figure.
    EXPECT_TRUE(m.allocated());
    EXPECT_TRUE(m.bound());
    EXPECT_EQ(gpu::gpuSolver->particlesDevice, 0);
    EXPECT_EQ(m.stepCounter(), -1);
    const std::string info = run.file("gpu.info");
    char row[64];
    std::snprintf(row, sizeof row, "  Particles:              %5d MB [device 0]\n",
                  static_cast<int>(m.estimateMemory()));
    EXPECT_NE(info.find(row), std::string::npos) << info;
}

// The whole run: its device cycles step the solver's module, whose rows the timing report
// lists under the particles.
TEST(ParticleDomainHandOver, ARunStepsTheSolversModule) {
    tervane::testing::DeckRun r;
    tervane::testing::run_deck_text(r, "*GPU\n0, 0, 1\n" + kMixedBox);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("gpu.info");
    const auto at = info.find("[ GPU TIMING INFO ]");
    ASSERT_NE(at, std::string::npos) << info;
    const auto particles = info.find("\n  Particles ", at);
    ASSERT_NE(particles, std::string::npos) << info;
    EXPECT_NE(info.find("\n   collision ", particles), std::string::npos) << info;
}

// The last line's values of the named columns of particle_domain.out.
std::vector<double> last_values(const std::string& text, const std::vector<std::string>& names) {
    std::istringstream in(text);
    std::vector<std::string> header;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#    time", 0) == 0) {
            std::istringstream cells(line.substr(1));
            for (std::string cell; std::getline(cells, cell, '|');) {
                std::istringstream word(cell);
                std::string name;
                word >> name;
                header.push_back(name);
            }
        }
    const std::vector<std::string> rows = tervane::testing::data_lines(text);
    std::vector<double> row;
    if (!rows.empty()) {
        std::istringstream words(rows.back());
        for (double x; words >> x;)
            row.push_back(x);
    }
    std::vector<double> out;
    for (const std::string& name : names)
        for (std::size_t k = 0; k < header.size() && k < row.size(); ++k)
            if (header[k] == name) out.push_back(row[k]);
    return out;
}

// Half a water column against a wall, its other half given by the symmetry plane y = 0: the
// symmetry switches reach the device step with the hand-over, so the device run keeps the
// water's momentum as the host run does (without the plane, water leaks through it and the
// x-momentum and y-momentum part from the host's by 5 % and a sign).
TEST(ParticleDomainHandOver, TheSymmetryPlaneReachesTheDeviceStep) {
    const std::string deck =
        tervane::testing::slurp(std::string(TERVANE_TEST_DECKS) + "/particles/water_column_half.k");
    tervane::testing::DeckRun device, host;
    tervane::testing::run_deck_text(device, "*GPU\n0, 0, 1\n" + deck);
    tervane::testing::run_deck_text(host, deck);
    ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
    ASSERT_EQ(host.res.exitCode, 0) << host.res.out << host.res.err;
    const std::vector<std::string> names = {"time", "ixsph", "iysph"};
    const std::vector<double> d = last_values(device.file("particle_domain.out"), names);
    const std::vector<double> h = last_values(host.file("particle_domain.out"), names);
    ASSERT_EQ(d.size(), 3u);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(d[0], h[0]);
    ASSERT_GT(std::abs(h[1]), 0.01);
    EXPECT_NEAR(d[1], h[1], 0.005 * std::abs(h[1]));
    EXPECT_NEAR(d[2], h[2], 0.01 * std::abs(h[1]));
}

// One device step through the particle entry on a freshly built mixed box, with the sixty
// arguments the particle update passes, then a row's change to them.
struct EntryStep {
    tervane::testing::InProcessRun run;
    ParticleDeviceSlots slots;
    ParticleDeviceCall call;
    std::int64_t n = 0;
    EntryStep() {
        run.build("*GPU\n0, 0, 1\n" + kMixedBox);
        const std::int32_t* id = ptr(ip_pdomain_idata);
        n = std::int64_t{id[0]} + id[1] + id[2] + id[3];
        // The box starts at rest: give every particle a velocity of its own and a push, so
        // that the step moves every active particle and the gas particles meet.
        float* u = ptr(ip_pdomain_velo);
        float* f = ptr(ip_pdomain_force);
        const float* m = ptr(ip_pdomain_mass);
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                u[8 * i + c] = 20.0f * static_cast<float>((7 * i + 3 * c) % 11 - 5);
                f[4 * i + c] = m[i] * 1.0e6f * static_cast<float>(c + 1);
            }
        call.dt = 1.0e-6;
        call.dt_prev = call.dt;
        call.t = call.dt;
        call.fill(slots);
    }
    void step() { gpu::gpu_run_particles_(call.arguments); }
};

// An array of the entry's record, in words: what the step writes goes to the address the
// record holds, not to the domain's array of the same name.
struct OutputRow {
    const char* name;
    int parameter;   // counted from 1
    int words;       // per particle
    float* domain;   // the domain's array, after the build
    std::int64_t to; // particles it covers
};

TEST(ParticleEntry, WritesTheStepsStateToTheArraysOfItsRecord) {
    const std::vector<OutputRow (*)(std::int64_t, std::int32_t)> rows = {
        [](std::int64_t n, std::int32_t) {
            return OutputRow{"coordinates", 2, 8, ptr(ip_pdomain_coord), n};
        },
        [](std::int64_t n, std::int32_t) {
            return OutputRow{"velocities", 3, 8, ptr(ip_pdomain_velo), n};
        },
        [](std::int64_t n, std::int32_t) {
            return OutputRow{"pressures", 12, 1, ptr(ip_pdomain_pres), n};
        },
        [](std::int64_t, std::int32_t gas) {
            return OutputRow{"thermal velocities", 7, 1, ptr(ip_pdomain_vthermal), gas};
        },
    };
    for (const auto& make : rows) {
        EntryStep e;
        const std::int32_t gas = ptr(ip_pdomain_idata)[0] + ptr(ip_pdomain_idata)[1];
        const OutputRow row = make(e.n, gas);
        SCOPED_TRACE(row.name);
        const std::size_t words = static_cast<std::size_t>(row.words * row.to);
        const std::vector<float> before(row.domain, row.domain + words);
        std::vector<float> copy = before;
        e.call.arguments[static_cast<std::size_t>(row.parameter - 1)] = copy.data();
        e.step();
        EXPECT_EQ(gpu::gpuSolver->particlesModule->stepCounter(), 0);
        // The domain's array keeps its values: the step wrote where the record points.
        EXPECT_EQ(std::vector<float>(row.domain, row.domain + words), before);
        std::size_t changed = 0;
        for (std::size_t k = 0; k < words; ++k)
            changed += copy[k] != before[k];
        EXPECT_GT(changed, words / 100) << "of " << words;
    }
}

// What the step reads: the flags, the time and the running count come from the record too.
TEST(ParticleEntry, ReadsTheFlagsTimeAndRunningCountOfItsRecord) {
    {
        SCOPED_TRACE("every particle out in the record's flags: nothing steps");
        EntryStep e;
        std::vector<std::int32_t> out(static_cast<std::size_t>(e.n), 1);
        e.call.arguments[0] = out.data();
        const std::vector<float> x(ptr(ip_pdomain_coord), ptr(ip_pdomain_coord) + 8 * e.n);
        e.step();
        EXPECT_EQ(gpu::gpuSolver->particlesModule->stepCounter(), -1);
        EXPECT_EQ(std::vector<float>(ptr(ip_pdomain_coord), ptr(ip_pdomain_coord) + 8 * e.n), x);
    }
    {
        SCOPED_TRACE("time zero: the step runs, nothing comes back");
        EntryStep e;
        e.call.t = 0.0;
        const std::vector<float> x(ptr(ip_pdomain_coord), ptr(ip_pdomain_coord) + 8 * e.n);
        e.step();
        EXPECT_EQ(gpu::gpuSolver->particlesModule->stepCounter(), 0);
        EXPECT_EQ(std::vector<float>(ptr(ip_pdomain_coord), ptr(ip_pdomain_coord) + 8 * e.n), x);
        EXPECT_EQ(e.slots.momentum[3][0], 0.0);
    }
    {
        SCOPED_TRACE("a step past zero: the count and works carried on, the sums filled");
        EntryStep e;
        e.slots.collisions = 1000;
        e.slots.energy[kSlotSoilFriction] = 2.5;
        e.step();
        const gpu::ParticlesModule& m = *gpu::gpuSolver->particlesModule;
        std::uint64_t pairs = 0;
        for (std::uint64_t i = 0; i < m.arrays().n; ++i)
            pairs += m.arrays().collided[i];
        EXPECT_EQ(e.slots.collisions, 1000 + static_cast<std::int64_t>(pairs / 2));
        EXPECT_GE(e.slots.energy[kSlotSoilFriction], 2.5);
        // The explosive is not lit yet: only the air counts.
        EXPECT_GT(e.slots.energy[kSlotKineticAir], 0.0);
        EXPECT_GT(e.slots.energy[kSlotSoilKinetic], 0.0);
        // The air's momentum: the sum of m v over the air particles after the step, to the
        // rounding of the single-precision records.
        const float* u = ptr(ip_pdomain_velo);
        const float* mass = ptr(ip_pdomain_mass);
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0, size = 0.0;
            for (std::int32_t i = 0; i < ptr(ip_pdomain_idata)[0]; ++i) {
                sum += double{mass[i]} * u[8 * i + c];
                size += std::abs(double{mass[i]} * u[8 * i + c]);
            }
            ASSERT_GT(size, 0.0);
            EXPECT_NEAR(e.slots.momentum[0][c], sum, 1e-5 * size) << "component " << c;
        }
        EXPECT_GT(e.slots.kinds[0], 0.0); // the air's largest speed
    }
}

// A particle step with nothing to step it stops the run instead of leaving the particles
// standing.
TEST(ParticleEntry, AStepWithoutSolverOrModuleStops) {
    std::array<void*, 60> none{};
    gpu::gpu_solver_reset();
    EXPECT_EXIT(gpu::gpu_run_particles_(none), ::testing::ExitedWithCode(1),
                " Error: a GPU particle step is called for, but the run has no GPU solver");
    tervane::testing::TempDir dir;
    const std::string folder = dir.str() + "/";
    std::array<std::int32_t, 70> phases{};
    phases.fill(-1);
    const std::int32_t nodes = 1, count = 1, device = -1, option = 0, debug = 0, model = 0,
                       output = 0;
    std::int32_t stop = 0;
    EXPECT_EXIT(
        {
            gpu::gpu_solver_create_(nodes, "1.0", folder.c_str(), "", count, device, option,
                                    phases.data(), nullptr, debug, model, output, &stop);
            gpu::gpu_run_particles_(none);
        },
        ::testing::ExitedWithCode(1),
        " Error: a GPU particle step is called for, but the GPU solver holds no particle module");
    // The other particle entries do nothing without a solver object.
    gpu::gpu_get_particle_surface_(nullptr);
    gpu::gpu_release_particles_();
    gpu::gpu_set_particle_switches_(1, 1);
    gpu::gpu_set_particle_data_(6, 0, nullptr);
    EXPECT_EQ(gpu::gpuSolver, nullptr);
}

} // namespace
