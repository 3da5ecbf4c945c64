// Cost of one point update as the stress update calls it: a sweep over a block of points of
// one material, each with its own stress and history, per benchmark iteration. The item rate
// is points per second. The Johnson-Cook sweeps are the yardstick of the metal model (its
// curve and function read from a deck as a run reads them), the equation-of-state step, the
// fluid model and the Cockcroft-Latham damage increment.

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "materials/damage.hpp"
#include "materials/eos.hpp"
#include "materials/mat_battery.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/mat_fluid.hpp"
#include "materials/mat_foam.hpp"
#include "materials/mat_function_hyper.hpp"
#include "materials/mat_hss.hpp"
#include "materials/mat_jc.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/mat_powder_burn.hpp"
#include "materials/mat_steinberg_guinan.hpp"
#include "materials/mat_visco_plastic.hpp"
#include "materials/mat_yeoh.hpp"
#include "materials/mat_zenno.hpp"
#include "materials/mat_trip.hpp"
#include "materials/mat_bergstrom_boyce.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"
#include "materials/mat_za.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_properties.hpp"
#include "model/curve_input.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr int kPoints = 1024;
constexpr double kE = 200e9, kNu = 0.3;

struct Block {
    std::array<double, 200> params{};
    std::vector<std::array<double, 8>> history;
    std::vector<std::array<double, 6>> stress;
    std::vector<std::array<double, 6>> strain;
    std::int32_t failed = 0;

    // Rate and temperature terms and heating all on.
    Block() : history(kPoints), stress(kPoints), strain(kPoints) {
        auto slot = [&](int k) -> double& { return params[static_cast<std::size_t>(k - 1)]; };
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = 350e6;
        slot(8) = 275e6;
        slot(9) = 0.36;
        slot(10) = 0.022;
        slot(11) = 1.0;
        slot(12) = 293.0;
        slot(13) = 1793.0;
        slot(14) = 1.0;
        slot(72) = 477.0;
        slot(74) = 0.9;
        slot(75) = 293.0;
        slot(197) = kE / (2.0 * (1.0 + kNu));
        slot(198) = kE / (3.0 * (1.0 - 2.0 * kNu));
        for (int p = 0; p < kPoints; ++p)
            mat_jc_init(params.data(), stress[p].data(), history[p].data());
    }

    void sweep(double d) {
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            mat_jc_update(strain[p].data(), increment, stress[p].data(), failed, history[p].data(),
                          params.data());
        }
    }
};

// Points oscillating well inside the yield surface.
void BM_MatJcElastic(benchmark::State& state) {
    Block block;
    time_data[kTimeStep] = 1e-7;
    double d = 1e-5;
    for (auto _ : state) {
        block.sweep(d);
        d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcElastic);

// Points loaded past yield and kept flowing at 1000 per second, heating as they go.
void BM_MatJcYielding(benchmark::State& state) {
    Block block;
    time_data[kTimeStep] = 1e-7;
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4);
    for (auto _ : state) {
        block.sweep(1e-4);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcYielding);

// The parameter block of the first material of deck (its curves and functions set up and kept
// in the engine's tables while the benchmark runs).
std::array<double, 200> material_from_deck(const std::string& deck) {
    engine_reset();
    const auto dir = std::filesystem::temp_directory_path() / "tervane_bench_materials";
    std::filesystem::create_directories(dir);
    output_folder = dir.string();
    result_file_names();
    parm_arrays_create();
    function_table_reserve(8);
    eval_record_reserve(8);
    db_resize(ip_lc_val, 0, 2000);
    db_resize(ip_lc_u2i, 0, 100);
    new_parser_enabled = 0;
    current_unit_factors.fill(1.0);
    const std::string path = (dir / "deck.k").string();
    std::ofstream(path) << deck << "*END\n";
    function_services_install();
    data_phase = -1;
    input_prepass({path});
    input_read_keywords();
    data_phase = 1;
    curves_setup();
    unit_systems_init();
    materials_setup();
    std::array<double, 200> P{};
    for (std::int32_t k = 1; k <= 200; ++k)
        P[static_cast<std::size_t>(k - 1)] = at(ip_mat_parm, k);
    return P;
}

const std::string kMetalHead = "*MAT_METAL\n1, 7850, 200e9, 0.3";
const std::string kCurve = "*CURVE\n1\n0, 350e6\n0.05, 380e6\n0.2, 420e6\n1.0, 500e6\n";
// The hardening function of the seventh built-in benchmark.
const std::string kFunction = "*FUNCTION\n1\n220.0e6 + 150.0e6*epsp^0.2\n";

struct MetalBlock {
    std::array<double, 200> params;
    std::vector<std::array<double, metal_history::kCount>> history;
    std::vector<std::array<double, 6>> stress;
    std::vector<std::array<double, 6>> strain;
    std::int32_t failed = 0;

    explicit MetalBlock(const std::string& deck)
        : params(material_from_deck(deck)), history(kPoints), stress(kPoints), strain(kPoints) {
        for (int p = 0; p < kPoints; ++p)
            mat_metal_init(params.data(), stress[p].data(), history[p].data(), nullptr, 0, 1);
    }
    void sweep(double d) {
        double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            mat_metal_update(strain[p].data(), increment, stress[p].data(), failed,
                             history[p].data(), params.data(), 1.0, nullptr);
        }
    }
};

void metal_elastic(benchmark::State& state, const std::string& deck) {
    MetalBlock block(deck);
    time_data[kTimeStep] = 1e-7;
    double d = 1e-5;
    for (auto _ : state) {
        block.sweep(d);
        d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void metal_yielding(benchmark::State& state, const std::string& deck) {
    MetalBlock block(deck);
    time_data[kTimeStep] = 1e-7;
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4);
    for (auto _ : state) {
        block.sweep(1e-4);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// A metal with the thermal data of the Johnson-Cook block (heating and softening on) and the
// yield settings of its second line after the curve id.
std::string metal_deck(const std::string& curve, const std::string& yield) {
    return curve + kMetalHead + ", 0, 4\n1, 0, " + yield + ", 0, 0, 1.0, 293, 1793\n" +
           "*PROP_THERMAL\n4, 0, 477, 0, 0.9, 293, 0, 1\n";
}

void BM_MetalElastic(benchmark::State& state) {
    metal_elastic(state, metal_deck(kCurve, "0"));
}
BENCHMARK(BM_MetalElastic);

void BM_MetalYieldingCurve(benchmark::State& state) {
    metal_yielding(state, metal_deck(kCurve, "0"));
}
BENCHMARK(BM_MetalYieldingCurve);

void BM_MetalYieldingFunction(benchmark::State& state) {
    metal_yielding(state, metal_deck(kFunction, "0"));
}
BENCHMARK(BM_MetalYieldingFunction);

void BM_MetalYieldingHosford8(benchmark::State& state) {
    metal_yielding(state, metal_deck(kCurve, "8"));
}
BENCHMARK(BM_MetalYieldingHosford8);

// The equation-of-state step of one point after its model (Gruneisen with Hugoniot terms,
// viscosity on).
void BM_EosUpdate(benchmark::State& state) {
    engine_reset();
    std::array<double, 200> P{};
    P[0] = 7850.0;
    P[1] = 200e9;
    P[197] = 160e9;
    std::array<double, 50> eos{};
    eos[0] = 1.49;
    eos[1] = 2.17;
    eos[kEosTypeSlot - 1] = kEosGruneisen;
    std::vector<std::array<double, 6>> stress(kPoints);
    std::vector<double> pressure(kPoints), energy(kPoints, 1.0);
    const double deps[6] = {-1e-5, -1e-5, 0.0, 0.0, 0.0, 0.0};
    time_data[kTimeStep] = 1e-7;
    time_data[kCurrentTime] = time_start + 1e-6;
    const double V0 = 1.0, V = 0.97;
    for (auto _ : state) {
        double bulk = 0.0, viscous = 0.0, length = 0.01;
        for (int p = 0; p < kPoints; ++p)
            eos_update(stress[p].data(), deps, V, V0, eos.data(), P.data(), pressure[p], energy[p],
                       bulk, viscous, length);
        benchmark::DoNotOptimize(stress.data());
        benchmark::DoNotOptimize(bulk);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_EosUpdate);

void BM_MatFluid(benchmark::State& state) {
    engine_reset();
    std::array<double, 200> P{};
    P[0] = 1000.0;
    P[1] = 2.25e9;
    P[2] = 1e-3;
    P[3] = -1e20;
    P[197] = 2.25e9;
    std::vector<std::array<double, 6>> stress(kPoints), strain(kPoints);
    std::vector<std::array<double, 3>> history(kPoints);
    for (int p = 0; p < kPoints; ++p)
        mat_fluid_init(P.data(), stress[p].data(), history[p].data(), 1e-6);
    const double deps[6] = {-1e-5, -1e-5, -1e-5, 0.0, 0.0, 0.0};
    time_data[kTimeStep] = 1e-7;
    for (auto _ : state) {
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 3; ++i)
                strain[p][static_cast<std::size_t>(i)] += deps[i];
            mat_fluid_update(strain[p].data(), deps, stress[p].data(), history[p].data(), P.data());
        }
        benchmark::DoNotOptimize(stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatFluid);

// One Cockcroft-Latham increment per point on a stress that flows.
void BM_DamageCockcroftLatham(benchmark::State& state) {
    engine_reset();
    time_data[kTimeStep] = 1e-7;
    const double references[11] = {};
    const double params[12] = {1e9};
    const double s[6] = {2e8, -1e8, -1e8, 3e7, 1e7, -2e7};
    const double strain[6] = {};
    const double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<double> damage(kPoints), damage2(kPoints);
    for (auto _ : state) {
        for (int p = 0; p < kPoints; ++p) {
            double sigma_eq = 0.0, rate = 1e3;
            damage_update(2, 0, references, params, damage[p], damage2[p], s, sigma_eq, -1e7,
                          strain, 0.1, 1e-5, rate, 293.0, 0.0, direction, 0, 1e-9);
        }
        benchmark::DoNotOptimize(damage.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DamageCockcroftLatham);

// The metal variants on the same sweep as the Johnson-Cook yardstick: a block of points of one
// material, each with its own history, loaded past yield (or kept inside it) at 1000 per second.
struct ModelBlock {
    std::array<double, 200> params{};
    int history_count;
    std::vector<double> history;
    std::vector<std::array<double, 6>> stress, strain;
    std::int32_t failed = 0;
    double w1 = 0.0, w3 = 0.0, w4 = 0.0; // the element's stiffness accumulators
    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double* h(int p) { return history.data() + static_cast<std::ptrdiff_t>(p) * history_count; }
    explicit ModelBlock(int count)
        : history_count(count), history(static_cast<std::size_t>(kPoints * count)),
          stress(kPoints), strain(kPoints) {
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(72) = 477.0;
        slot(74) = 0.9;
        slot(75) = 293.0;
        slot(197) = kE / (2.0 * (1.0 + kNu));
        slot(198) = kE / (3.0 * (1.0 - 2.0 * kNu));
    }
};

template <class Update>
void model_sweep(benchmark::State& state, ModelBlock& block, Update update, bool yielding) {
    time_data[kTimeStep] = 1e-7;
    double d = yielding ? 1e-4 : 1e-6;
    const auto sweep = [&] {
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                block.strain[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] +=
                    increment[i];
            update(block, p, increment);
        }
        if (!yielding) d = -d;
    };
    if (yielding)
        for (int k = 0; k < 20; ++k)
            sweep();
    for (auto _ : state) {
        sweep();
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

ModelBlock hss_block(double hosford) {
    ModelBlock b(hss_history::kCount);
    b.slot(7) = 350e6;
    b.slot(8) = 275e6;
    b.slot(9) = 0.36;
    b.slot(13) = hosford;
    b.slot(19) = 1e20;
    b.slot(24) = 1.0;
    for (int p = 0; p < kPoints; ++p)
        mat_hss_init(b.params.data(), b.h(p), 1e-9);
    return b;
}
void hss_update(ModelBlock& b, int p, const double* inc) {
    mat_hss_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                   b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                   b.params.data(), 1e-9, b.w4, b.w3, b.failed);
}
void BM_MatHssYielding(benchmark::State& state) {
    ModelBlock b = hss_block(0.0);
    model_sweep(state, b, hss_update, true);
}
BENCHMARK(BM_MatHssYielding);
void BM_MatHssHosford8Yielding(benchmark::State& state) {
    ModelBlock b = hss_block(8.0);
    model_sweep(state, b, hss_update, true);
}
BENCHMARK(BM_MatHssHosford8Yielding);
void BM_MatHssElastic(benchmark::State& state) {
    ModelBlock b = hss_block(0.0);
    model_sweep(state, b, hss_update, false);
}
BENCHMARK(BM_MatHssElastic);

ModelBlock sg_block() {
    ModelBlock b(sg_history::kCount);
    b.slot(5) = 1;
    b.slot(6) = 1;
    b.slot(7) = 340e6;
    b.slot(8) = 2.5e9;
    b.slot(9) = 36.0;
    b.slot(10) = 0.45;
    b.slot(12) = 1.8;
    b.slot(13) = -3e7;
    b.slot(14) = 0.0077;
    b.slot(15) = 293.0;
    b.slot(16) = 1790.0;
    b.slot(17) = 1.5;
    b.slot(120) = 1;
    b.slot(200) = 2.0;
    for (int p = 0; p < kPoints; ++p)
        mat_steinberg_guinan_init(b.params.data(), nullptr, b.h(p));
    return b;
}
void sg_update(ModelBlock& b, int p, const double* inc) {
    mat_steinberg_guinan_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                                b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                                b.params.data(), 1.0, 1.0, b.w1, b.failed);
}
void BM_MatSteinbergGuinanYielding(benchmark::State& state) {
    ModelBlock b = sg_block();
    model_sweep(state, b, sg_update, true);
}
BENCHMARK(BM_MatSteinbergGuinanYielding);
void BM_MatSteinbergGuinanElastic(benchmark::State& state) {
    ModelBlock b = sg_block();
    model_sweep(state, b, sg_update, false);
}
BENCHMARK(BM_MatSteinbergGuinanElastic);

ModelBlock vp_block() {
    ModelBlock b(vp_history::kCount);
    b.slot(7) = 350e6;
    b.slot(8) = 100e6;
    b.slot(9) = 20.0;
    b.slot(10) = 200e6;
    b.slot(11) = 2.0;
    b.slot(15) = 0.1;
    b.slot(16) = 1.0;
    b.slot(17) = 293.0;
    b.slot(18) = 1793.0;
    for (int p = 0; p < kPoints; ++p)
        mat_visco_plastic_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(),
                               b.h(p), b.w4);
    return b;
}
void vp_update(ModelBlock& b, int p, const double* inc) {
    mat_visco_plastic_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                             b.stress[static_cast<std::size_t>(p)].data(), b.failed, b.h(p),
                             b.params.data(), b.w4, b.w1, b.w3);
}
void BM_MatViscoPlasticYielding(benchmark::State& state) {
    ModelBlock b = vp_block();
    model_sweep(state, b, vp_update, true);
}
BENCHMARK(BM_MatViscoPlasticYielding);
void BM_MatViscoPlasticElastic(benchmark::State& state) {
    ModelBlock b = vp_block();
    model_sweep(state, b, vp_update, false);
}
BENCHMARK(BM_MatViscoPlasticElastic);

// Explosives and propellants. The JWL explosive unlit (its solid yielding) and lit (gas); the
// powder-burn grains yielding; Lee-Tarver unreacted (one phase) and as a mixture that
// runs the pressure equilibrium every step (no burn, so lambda stays put).
ModelBlock jwl_block(double lighting) {
    ModelBlock b(explosive_jwl_history::kCount);
    b.slot(1) = 1630.0;
    b.slot(7) = 350e6;
    b.slot(8) = 100e6;
    b.slot(9) = 20.0;
    const double jwl[6] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9};
    for (int k = 0; k < 6; ++k)
        b.slot(15 + k) = jwl[k];
    b.slot(21) = 6930.0;
    for (int p = 0; p < kPoints; ++p) {
        b.h(p)[explosive_jwl_history::kLightingTime - 1] = lighting;
        mat_explosive_jwl_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(),
                               b.h(p), 1e-9);
    }
    return b;
}
void jwl_update(ModelBlock& b, int p, const double* inc) {
    mat_explosive_jwl_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                             b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                             b.params.data(), b.w1);
}
void BM_MatExplosiveJwlSolidYielding(benchmark::State& state) {
    ModelBlock b = jwl_block(0.0);
    model_sweep(state, b, jwl_update, true);
}
BENCHMARK(BM_MatExplosiveJwlSolidYielding);
void BM_MatExplosiveJwlGas(benchmark::State& state) {
    ModelBlock b = jwl_block(-1.0);
    model_sweep(state, b, jwl_update, false);
}
BENCHMARK(BM_MatExplosiveJwlGas);

void BM_MatPowderBurnYielding(benchmark::State& state) {
    ModelBlock b(powder_burn_history::kCount);
    b.slot(16) = 350e6;
    b.slot(17) = 275e6;
    b.slot(18) = 0.36;
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_powder_burn_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                                   m.stress[static_cast<std::size_t>(p)].data(), m.failed, m.h(p),
                                   m.params.data());
        },
        true);
}
BENCHMARK(BM_MatPowderBurnYielding);

ModelBlock lee_tarver_block(double lambda) {
    ModelBlock b(lee_tarver_history::kCount);
    b.slot(1) = 1903.0;
    b.slot(7) = 2.0e8;
    b.slot(8) = 4.0e8;
    b.slot(9) = 0.5;
    const double jwl[10] = {7.781e13, -5.031e9, 11.3, 1.13, 0.8938,
                            6.5467e11, 7.1236e9, 4.5, 1.5, 0.5};
    for (int k = 0; k < 10; ++k)
        b.slot(10 + k) = jwl[k];
    b.slot(20) = 6.9e9;
    b.slot(23) = 1.0; // no ignition
    b.slot(197) = 3.54e9;
    for (int p = 0; p < kPoints; ++p) {
        double* h = b.h(p);
        double G = 0.0, K = 0.0;
        mat_lee_tarver_init(b.params.data(), h, 1e-9, 8e-9, 2, G, K);
        if (lambda > 0.0) {
            // A mixture with positive energy whose phases start far from equilibrium.
            h[lee_tarver_history::kLambda - 1] = lambda;
            h[lee_tarver_history::kEnergyU - 1] = (1.0 - lambda) * 1.0e8;
            h[lee_tarver_history::kEnergyR - 1] = lambda * 4.0e9;
            h[lee_tarver_history::kVolumeR - 1] = 1.3;
        }
    }
    return b;
}
void lee_tarver_update(ModelBlock& b, int p, const double* inc) {
    mat_lee_tarver_update(inc, b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                          b.params.data(), b.w1, 1, 1, 2);
}
void BM_MatLeeTarverUnreacted(benchmark::State& state) {
    ModelBlock b = lee_tarver_block(0.0);
    model_sweep(state, b, lee_tarver_update, true);
}
BENCHMARK(BM_MatLeeTarverUnreacted);
void BM_MatLeeTarverMixture(benchmark::State& state) {
    ModelBlock b = lee_tarver_block(0.3);
    model_sweep(state, b, lee_tarver_update, false);
}
BENCHMARK(BM_MatLeeTarverMixture);

ModelBlock za_block() {
    ModelBlock b(za_history::kCount);
    b.slot(7) = 65e6;
    b.slot(8) = 0.5e6;
    b.slot(9) = 1e-4;
    b.slot(10) = 266e6;
    b.slot(11) = 0.289;
    b.slot(12) = 1033e6;
    b.slot(13) = 700e6;
    b.slot(15) = 0.0025;
    b.slot(16) = 1e-4;
    b.slot(17) = 0.00698;
    b.slot(18) = 4e-4;
    b.slot(19) = 1.0;
    double G = 0.0, K = 0.0;
    for (int p = 0; p < kPoints; ++p)
        mat_za_init(b.params.data(), b.h(p), G, K);
    return b;
}
void za_update(ModelBlock& b, int p, const double* inc) {
    mat_za_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                  b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                  b.failed);
}
void BM_MatZaYielding(benchmark::State& state) {
    ModelBlock b = za_block();
    model_sweep(state, b, za_update, true);
}
BENCHMARK(BM_MatZaYielding);
void BM_MatZaElastic(benchmark::State& state) {
    ModelBlock b = za_block();
    model_sweep(state, b, za_update, false);
}
BENCHMARK(BM_MatZaElastic);

// Zenno with plain-value flow factors (von Mises, 500 MPa) and with one flow function of the
// plastic strain and pressure, evaluated once per return pass.
ModelBlock zenno_block(const std::string& flow) {
    ModelBlock b(zenno_history::kCount);
    if (flow.empty()) {
        b.slot(7) = 500e6;
    } else {
        std::string deck = "*MAT_ZENNO\n1, 7850, 2.0e11, 0.3\n[fcn(9)]\n";
        b.params = material_from_deck("*FUNCTION\n9\n" + flow + "\n" + deck);
    }
    double G = 0.0, K = 0.0;
    const double xyz[3] = {0.0, 0.0, 0.0};
    for (int p = 0; p < kPoints; ++p)
        mat_zenno_init(b.params.data(), b.h(p), xyz, 1e-9, G, K);
    return b;
}
void zenno_update(ModelBlock& b, int p, const double* inc) {
    mat_zenno_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                     b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                     b.failed, b.w1);
}
void BM_MatZennoYielding(benchmark::State& state) {
    ModelBlock b = zenno_block("");
    model_sweep(state, b, zenno_update, true);
}
BENCHMARK(BM_MatZennoYielding);
void BM_MatZennoFunctionYielding(benchmark::State& state) {
    ModelBlock b = zenno_block("400e6 + 300e6*epsp^0.3 + 0.1*p");
    model_sweep(state, b, zenno_update, true);
}
BENCHMARK(BM_MatZennoFunctionYielding);
void BM_MatZennoElastic(benchmark::State& state) {
    ModelBlock b = zenno_block("");
    model_sweep(state, b, zenno_update, false);
}
BENCHMARK(BM_MatZennoElastic);

// TRIP above M_s (no transformation): two phases hardening towards saturation.
ModelBlock trip_block() {
    ModelBlock b(trip_history::kCount);
    const double b300 = std::log(std::sinh(3.0)), b800 = std::log(std::sinh(8.0));
    for (int first : {7, 15}) {
        b.slot(first + 1) = b300;
        b.slot(first + 2) = 1e-8;
        b.slot(first + 4) = b800;
        b.slot(first + 5) = 1e-8;
        b.slot(first + 6) = 20.0;
    }
    b.slot(23) = 650.0;
    b.slot(51) = b.slot(56) = 477.0;
    double G = 0.0, K = 0.0;
    for (int p = 0; p < kPoints; ++p) {
        b.h(p)[trip_history::kTemperature - 1] = 900.0;
        mat_trip_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(), b.h(p), G,
                      K);
    }
    return b;
}
void trip_update(ModelBlock& b, int p, const double* inc) {
    mat_trip_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                    b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w1,
                    b.w3);
}
void BM_MatTripYielding(benchmark::State& state) {
    ModelBlock b = trip_block();
    model_sweep(state, b, trip_update, true);
}
BENCHMARK(BM_MatTripYielding);
void BM_MatTripElastic(benchmark::State& state) {
    ModelBlock b = trip_block();
    model_sweep(state, b, trip_update, false);
}
BENCHMARK(BM_MatTripElastic);

// Rubber and foam points on an oscillating isochoric stretch (F and the strain moving
// together), read from a deck as a run reads them: viscous terms on where the model has them.
struct RubberBlock {
    std::array<double, 200> params;
    std::vector<std::array<double, 69>> history;
    std::vector<std::array<double, 6>> stress;
    std::vector<std::array<double, 6>> strain;
    std::vector<std::array<double, 9>> F;
    std::int32_t failed = 0;
    double lambda = 1.0;

    explicit RubberBlock(const std::string& deck)
        : params(material_from_deck(deck)), history(kPoints), stress(kPoints), strain(kPoints),
          F(kPoints) {
        for (auto& f : F)
            f = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    template <class Update> void sweep(double d, Update update) {
        lambda *= std::exp(d);
        const double lateral = 1.0 / std::sqrt(lambda);
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            F[p][0] = lambda;
            F[p][4] = F[p][8] = lateral;
            update(p, increment);
        }
    }
};

template <class Update>
void rubber_sweeps(benchmark::State& state, const std::string& deck, Update update) {
    RubberBlock block(deck);
    time_data[kTimeStep] = 1e-7;
    double d = 1e-3;
    int n = 0;
    for (auto _ : state) {
        block.sweep(d, [&](int p, const double* inc) { update(block, p, inc); });
        if (++n % 50 == 0) d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_MatMooneyRivlin(benchmark::State& state) {
    rubber_sweeps(
        state, "*MAT_MOONEY_RIVLIN\n1, 1100, 2.0e9\n0.5e6, 0.1e6, 0.2e6, 1e-5, 0.1e6, 1e-4\n",
        [](RubberBlock& b, int p, const double* inc) {
            double relax = 1.0;
            mat_mooney_rivlin_update(b.strain[p].data(), inc, b.stress[p].data(), b.F[p].data(),
                                     b.history[p].data(), b.params.data(), 1.0, relax);
        });
}
BENCHMARK(BM_MatMooneyRivlin);

void BM_MatYeoh(benchmark::State& state) {
    rubber_sweeps(state,
                  "*MAT_YEOH\n1, 1100, 2.0e9\n0.5e6, -0.02e6, 0.004e6, 0, 0, 0, 0, 0\n"
                  "0.2e6, 1e-5, 0.1e6, 1e-4\n",
                  [](RubberBlock& b, int p, const double* inc) {
                      double g = 0.0, relax = 1.0;
                      mat_yeoh_update(b.strain[p].data(), inc, b.stress[p].data(), b.F[p].data(),
                                      b.history[p].data(), b.params.data(), 1.0, g, relax,
                                      b.failed);
                  });
}
BENCHMARK(BM_MatYeoh);

// The two-network polymers, their points set up first (the set-up derives beta0 and W0).
template <class Init, class Update>
void polymer_sweeps(benchmark::State& state, const std::string& deck, Init init, Update update) {
    RubberBlock block(deck);
    for (int p = 0; p < kPoints; ++p)
        init(block, p);
    time_data[kTimeStep] = 1e-7;
    double d = 1e-3;
    int n = 0;
    for (auto _ : state) {
        block.sweep(d, [&](int p, const double* inc) { update(block, p, inc); });
        if (++n % 50 == 0) d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_MatBergstromBoyce(benchmark::State& state) {
    polymer_sweeps(
        state,
        "*MAT_BB\n1, 1100, 2.0e9\n1.0e6, 3, 1.5, 0.1e6, 0.5, 0, 0, 0\n"
        "2.0e6, 1e-3, 1, 1, 0, 0.5e6, 1\n",
        [](RubberBlock& b, int p) {
            double w1 = 0.0, w2 = 0.0;
            mat_bergstrom_boyce_init(b.params.data(), b.history[p].data(), w1, w2);
        },
        [](RubberBlock& b, int p, const double* inc) {
            mat_bergstrom_boyce_update(b.strain[p].data(), inc, b.stress[p].data(),
                                       b.F[p].data(), b.history[p].data(), b.params.data(), 1.0,
                                       b.failed);
        });
}
BENCHMARK(BM_MatBergstromBoyce);

void BM_MatBergstromBoyceLegacy(benchmark::State& state) {
    polymer_sweeps(
        state,
        "*MAT_BERGSTROM_BOYCE\n1, 1100, 2.0e9\n1.0e6, 3, 0.1, 1, 0.3, 1, 0, 3\n"
        "1e6, 0, 0, 4, 0, 0, 0, 0\n1e-3, 1, 1, 2.0e6\n",
        [](RubberBlock& b, int p) {
            double w1 = 0.0, w2 = 0.0, w3 = 0.0;
            mat_bergstrom_boyce_legacy_init(b.params.data(), b.history[p].data(), w1, w2, w3);
        },
        [](RubberBlock& b, int p, const double* inc) {
            double relax = 0.0;
            mat_bergstrom_boyce_legacy_update(b.strain[p].data(), inc, b.stress[p].data(),
                                              b.F[p].data(), b.history[p].data(),
                                              b.params.data(), 1.0, relax, b.failed);
        });
}
BENCHMARK(BM_MatBergstromBoyceLegacy);

void BM_MatFoam(benchmark::State& state) {
    rubber_sweeps(state,
                  "*CURVE\n1\n0, 1e6\n0.5, 3e6\n1.0, 50e6\n"
                  "*MAT_FOAM\n1, 100, 100e6, 0.0\n1, 0.2e6, 0.1\n",
                  [](RubberBlock& b, int p, const double* inc) {
                      mat_foam_update(b.strain[p].data(), inc, b.stress[p].data(), 0.01,
                                      b.history[p].data(), b.params.data(), b.failed);
                  });
}
BENCHMARK(BM_MatFoam);

// Four evaluations of the energy function per point.
void BM_MatFunctionHyper(benchmark::State& state) {
    rubber_sweeps(state,
                  "*MAT_FUNCTION_HYPER\n1, 1100\n1\n"
                  "*FUNCTION\n1\n0.5e6*(I1-3) + 1.0e9*(J-1)^2\n",
                  [](RubberBlock& b, int p, const double*) {
                      mat_function_hyper_update(b.F[p].data(), b.stress[p].data(), b.params.data(),
                                                b.failed);
                  });
}
BENCHMARK(BM_MatFunctionHyper);

// A cell yielding along its curve below its triggers.
void BM_MatBatteryYielding(benchmark::State& state) {
    RubberBlock block("*CURVE\n4\n0, 20e6\n1, 40e6\n*PROP_THERMAL\n3, 1.2e-5, 900, 0, 0.9, 300\n"
                      "*MAT_BATTERY\n1, 2500, 2.0e10, 0.3, 0, 3\n4, 1.0e4, 10, 5.0e8\n");
    for (auto& h : block.history)
        mat_battery_init(block.params.data(), h.data());
    time_data[kTimeStep] = 1e-7;
    const auto update = [&](int p, const double* inc) {
        mat_battery_update(block.strain[p].data(), inc, block.stress[p].data(),
                           block.history[p].data(), block.params.data(), 1e-9);
    };
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4, update);
    for (auto _ : state) {
        block.sweep(1e-4, update);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatBatteryYielding);

} // namespace
