// Pressure loads on SPH particles: sph_load_apply on 4096 listed particles on a sphere's
// surface (normals and surface values as the surface detection leaves them; the detection
// itself is not part of this figure), with a tabulated pressure curve and with a function of
// the particle's position.
//
// Limits: per loaded particle and cycle at most 2 x BM_FaceLoad4Field with the function and at
// most 1 x BM_FaceLoad4Tabulated with the tabulated curve (bench_face_load).
//
// Particle ties of *MERGE: phase 1 and phase 2 of pdomain_merge_forces on 4096 particles, each
// tied to its own four-node face of a 64 x 64 plate (tie point, normal, relative velocity,
// spring-damper, face-node gather, particle hand-over). Limit: per tie and cycle at most
// 1.5 x BM_ContactPointForce (bench_contact).

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "loads/sph_pressure_loads.hpp"
#include "model/curves.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_setup.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tervane;

constexpr std::int32_t kParticles = 4096;

void particles_set_up(std::int32_t function_kind) {
    engine_reset();
    echo_enabled = 0;
    const std::int64_t n = kParticles;
    db_resize(ip_pdomain_idata, 0, 50);
    at(ip_pdomain_idata, 4) = kParticles;
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        db_resize(a, 0, kParticleCoordStride * n);
    db_resize(ip_pdomain_leak, 0, n);
    db_resize(ip_pdomain_eforce, 0, 3 * n);
    db_resize(ip_pdomain_surfpres, 0, n);
    db_resize(ip_cfd_sph_vec, 0, 4 * n);
    db_resize(ip_sph_load_iface, 0, 100);
    db_resize(ip_sph_load_rface, 0, 100);
    db_resize(ip_sph_load_list, 0, n);
    // Points spread over a sphere of radius 0.05 by the golden angle.
    for (std::int64_t p = 0; p < n; ++p) {
        const double z = 1.0 - 2.0 * (p + 0.5) / n, r = std::sqrt(1.0 - z * z);
        const double phi = 2.399963229728653 * p;
        const double u[3] = {r * std::cos(phi), r * std::sin(phi), z};
        float* x = ptr(ip_pdomain_coord) + kParticleCoordStride * p;
        float* s = ptr(ip_cfd_sph_vec) + 4 * p;
        for (int a = 0; a < 3; ++a) {
            x[a] = static_cast<float>(0.048 * u[a]);
            s[a] = static_cast<float>(u[a]);
        }
        x[3] = 2.5e-3f;
        s[3] = 1.2f;
        ptr(ip_pdomain_velo)[kParticleCoordStride * p + 3] = 1.5e-5f;
        at(ip_sph_load_list, p + 1) = static_cast<std::int32_t>(p + 1);
    }
    std::int32_t* ir = ptr(ip_sph_load_iface);
    double* rr = ptr(ip_sph_load_rface);
    ir[0] = 1;
    ir[1] = 1;
    ir[2] = 1;
    ir[3] = 1;
    ir[6] = 1;
    ir[7] = kParticles;
    rr[0] = 1.0;
    rr[2] = 1.0e20;
    sph_pressure_load_count = 1;

    function_table_reserve(4);
    eval_record_reserve(4);
    db_resize(ip_lc_val, 0, 200);
    eval_record_int(1, 2) = 1;
    if (function_kind == kCurvePairs) {
        for (int k = 1; k <= 50; ++k) {
            at(ip_lc_val, 2 * k - 1) = 1.0e-5 * (k - 1);
            at(ip_lc_val, 2 * k) = 1.0e6 * (k - 1);
        }
        eval_record_int(1, 3) = 50;
        curve_count = 1;
    } else {
        function_compile(1, "1.0e8*t*(1+x)");
        eval_record_int(1, 3) = 0;
        function_count = 1;
    }
    eval_record_int(1, 4) = function_kind;
    curve_entry_count = 1;
    curve_services_install();
    time_data[kCurrentTime] = 2.5e-4;
    time_data[kTimeStep] = 1.0e-7;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0;
}

void sph_loads(benchmark::State& state, std::int32_t function_kind) {
    particles_set_up(function_kind);
    for (auto _ : state) {
        sph_load_apply();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_SphLoadTabulated(benchmark::State& s) {
    sph_loads(s, kCurvePairs);
}
void BM_SphLoadField(benchmark::State& s) {
    sph_loads(s, kCurveFieldFunction);
}
BENCHMARK(BM_SphLoadTabulated);
BENCHMARK(BM_SphLoadField);

constexpr std::int32_t kSide = 64;

void ties_set_up() {
    engine_reset();
    echo_enabled = 0;
    const std::int32_t nodes = (kSide + 1) * (kSide + 1), faces = kSide * kSide;
    node_total = nodes;
    face_total = faces;
    for (auto a : {ip_node_coord, ip_node_velo, ip_node_force})
        db_resize(a, 0, 3 * std::int64_t{nodes});
    for (std::int32_t j = 0; j <= kSide; ++j)
        for (std::int32_t i = 0; i <= kSide; ++i) {
            double* x = ptr(ip_node_coord) + 3 * std::int64_t{j * (kSide + 1) + i};
            x[0] = 0.01 * i;
            x[1] = 0.01 * j;
            ptr(ip_node_velo)[3 * std::int64_t{j * (kSide + 1) + i}] = 10.0;
        }
    db_resize(ip_face_1, 0, 6 * std::int64_t{faces});
    db_resize(ip_face_4, 0, std::int64_t{faces} + 1);
    db_resize(ip_face_ext, 0, faces);
    const std::int64_t n = faces;
    db_resize(ip_pdomain_idata, 0, 50);
    at(ip_pdomain_idata, 4) = faces;
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        db_resize(a, 0, kParticleCoordStride * n);
    db_resize(ip_pdomain_force, 0, kParticleForceStride * n);
    db_resize(ip_pdomain_leak, 0, n);
    db_resize(ip_pdomain_imerge, 0, kParticleTieWords * n);
    db_resize(ip_pdomain_rmerge, 0, kParticleTieWords * n);
    db_resize(ip_merge_data, 0, 100);
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t i = (f - 1) % kSide, j = (f - 1) / kSide;
        std::int32_t* w = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
        w[0] = j * (kSide + 1) + i + 1;
        w[1] = w[0] + 1;
        w[2] = w[1] + kSide + 1;
        w[3] = w[0] + kSide + 1;
        w[4] = 2; // four-node quadrilateral
        at(ip_face_4, f) = 1;
        at(ip_face_ext, f) = 1;
        float* x = ptr(ip_pdomain_coord) + kParticleCoordStride * std::int64_t{f - 1};
        x[0] = static_cast<float>(0.01 * i + 0.005);
        x[1] = static_cast<float>(0.01 * j + 0.005);
        x[2] = 0.004f;
        x[3] = 0.004f;
        ptr(ip_pdomain_velo)[kParticleCoordStride * std::int64_t{f - 1} + 3] = 1.0e-4f;
        std::int32_t* ti = ptr(ip_pdomain_imerge) + kParticleTieWords * std::int64_t{f - 1};
        float* tr = ptr(ip_pdomain_rmerge) + kParticleTieWords * std::int64_t{f - 1};
        ti[0] = f;
        ti[1] = 1;
        ti[2] = f;
        ti[3] = 2;
        tr[3] = 0.004f; // the particle sits on the face normal at its centre
        tr[4] = 1.0e-4f;
        tr[5] = -1.0f;
    }
    at(ip_face_4, std::int64_t{faces} + 1) = 1;
    ptr(ip_merge_data)[19] = -7.0;
    particle_tie_count = faces;
    pdomain_setup_state.sph_step = 1.0e20;
    time_data[kCurrentTime] = 1.0e-4;
    time_data[kTimeStep] = 1.0e-6;
}

void BM_ParticleTies(benchmark::State& state) {
    ties_set_up();
    for (auto _ : state) {
        pdomain_merge_forces(1);
        pdomain_merge_forces(2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * particle_tie_count);
    // The ties pull: the gathered face force is a real figure, not an idle loop.
    state.counters["face_fx"] = ptr(ip_node_force)[0];
}
BENCHMARK(BM_ParticleTies);

} // namespace
