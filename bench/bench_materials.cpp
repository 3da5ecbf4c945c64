// Cost of one point update as the stress update calls it: a sweep over a block of points of
// one material, each with its own stress and history, per benchmark iteration. The item rate
// is points per second. The Johnson-Cook sweeps are the yardstick of the metal model (its
// curve and function read from a deck as a run reads them), the equation-of-state step, the
// fluid model, the Cockcroft-Latham damage increment and the rubber, foam, fibre, fabric,
// tissue and sandwich-core models.

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "materials/damage.hpp"
#include "materials/eos.hpp"
#include "materials/mat_battery.hpp"
#include "materials/mat_bergstrom_boyce.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"
#include "materials/mat_cable.hpp"
#include "materials/mat_cam_clay.hpp"
#include "materials/mat_ceramic.hpp"
#include "materials/mat_ceramic_icoce.hpp"
#include "materials/mat_concrete.hpp"
#include "materials/mat_concrete_2018.hpp"
#include "materials/mat_concrete_internal.hpp"
#include "materials/mat_concrete_legacy.hpp"
#include "materials/mat_creep.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_explosive_initiation.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/mat_fabric.hpp"
#include "materials/mat_fabric_isotropic.hpp"
#include "materials/mat_fluid.hpp"
#include "materials/mat_foam.hpp"
#include "materials/mat_forming.hpp"
#include "materials/mat_forming_r.hpp"
#include "materials/mat_function_hyper.hpp"
#include "materials/mat_glass.hpp"
#include "materials/mat_granular.hpp"
#include "materials/mat_granular_cap.hpp"
#include "materials/mat_hjc_concrete.hpp"
#include "materials/mat_hoek_brown.hpp"
#include "materials/mat_hot_forming.hpp"
#include "materials/mat_hot_forming_legacy.hpp"
#include "materials/mat_hss.hpp"
#include "materials/mat_hybrix.hpp"
#include "materials/mat_jc.hpp"
#include "materials/mat_jh_ceramic.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_mhjc_concrete.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/mat_mm_concrete.hpp"
#include "materials/mat_mm_vel_ceramic.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/mat_orthotropic.hpp"
#include "materials/mat_powder_burn.hpp"
#include "materials/mat_steinberg_guinan.hpp"
#include "materials/mat_tissue.hpp"
#include "materials/mat_trip.hpp"
#include "materials/mat_ulvmark.hpp"
#include "materials/mat_visco_plastic.hpp"
#include "materials/mat_viscous_foam.hpp"
#include "materials/mat_yeoh.hpp"
#include "materials/mat_za.hpp"
#include "materials/mat_zenno.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_properties.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/user_material_host.hpp"
#include "model/curve_input.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"

#include "cpu_group_loop.hpp"
#include "interleaved_sides.hpp"
#include "scratch_folder.hpp"

#include <benchmark/benchmark.h>
#include <cmath>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// Points in one sweep. The value has to be a multiple of 8, because several benchmarks treat the
// points as kPoints / 8 = 128 hexahedra of 8 points and the integer division would drop a
// remainder. The updates in pairs and in fours need whole groups too, which some of them check
// with a static_assert.
constexpr int kPoints = 1024;
constexpr double kE = 200e9, kNu = 0.3;

// Points of the Johnson-Cook sweeps, also used to feed the user material host. The parameters are
// written into their slots by hand, so no deck is read. One parameter block serves the 1024
// points, while stress, strain and history are kept per point and carried on from sweep to sweep.
struct Block {
    std::array<double, 200> params{};
    // Eight values per point. BM_UserMatHost relies on this size as well: mat_user_1_config asks
    // for a history count of 8, which is exactly one point's array here.
    std::vector<std::array<double, 8>> history;
    std::vector<std::array<double, 6>> stress;
    std::vector<std::array<double, 6>> strain;
    // One flag handed to the update of every point and left as it is between sweeps.
    // BM_UserMatHost keeps a flag of its own instead, cleared for each point.
    std::int32_t failed = 0;

    // Rate and temperature terms and heating all on.
    Block() : history(kPoints), stress(kPoints), strain(kPoints) {
        // Slots count from 1 and the array from 0, so slot(197) is params[196]. ModelBlock::slot
        // below follows the same rule; BM_EosUpdate and BM_MatFluid write their P by array index
        // instead, where P[197] is slot 198.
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
        // Shear and bulk modulus, G = E / (2 (1 + nu)) and K = E / (3 (1 - 2 nu)), written out
        // because this block has no deck set-up behind it. They come from kE and kNu, not from
        // slots 2 and 3, so another modulus has to be entered in the constants to reach both
        // places.
        slot(197) = kE / (2.0 * (1.0 + kNu));
        slot(198) = kE / (3.0 * (1.0 - 2.0 * kNu));
        // The points are set up last because the set-up is given the parameter block, which has to
        // be complete by then.
        for (int p = 0; p < kPoints; ++p)
            mat_jc_init(params.data(), stress[p].data(), history[p].data());
    }

    // One strain step for the whole block. The increment (d, -d/2, -d/2) adds up to zero, so the
    // volume stays put and the load is purely deviatoric. The strain gets its increment before the
    // update is called, so that the model receives the strain at the end of the step together with
    // the increment that led there.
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
    // A step of 1e-5 moves the von Mises stress by 3 G d = 2.3 MPa, far below the 350e6 of slot 7,
    // at a rate of 1e-5 / 1e-7 = 100 per second. The update has no argument for the step size, so
    // the global time table has to be filled before the first sweep.
    Block block;
    time_data[kTimeStep] = 1e-7;
    double d = 1e-5;
    for (auto _ : state) {
        block.sweep(d);
        // The sign turns after each sweep, so the strain goes to 1e-5, back to 0, and so on.
        // Without the turn the steps would add up and reach the 350e6 of slot 7 after some 150
        // sweeps.
        d = -d;
        // The stress is not read afterwards, so without this the compiler would be free to drop
        // work whose result nobody uses.
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcElastic);

// Points loaded past yield and kept flowing at 1000 per second, heating as they go.
void BM_MatJcYielding(benchmark::State& state) {
    Block block;
    time_data[kTimeStep] = 1e-7;
    // Twenty untimed sweeps bring the strain to 2e-3, where an elastic point would carry 3 G *
    // 2e-3 = 461 MPa, more than the 350e6 of slot 7. The timed sweeps go on in the same direction
    // without a turn, so the strain reached, and the heat with it, depends on how many iterations
    // have run.
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4);
    for (auto _ : state) {
        block.sweep(1e-4);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatJcYielding);

} // namespace

// User material 1 of this program: it does nothing, so that its sweep costs only the host's
// work around the call (exported with the program's symbols, found as a library's would be).
extern "C" {
// These functions stand between two unnamed namespaces because a name inside one has internal
// linkage and would not be exported. extern "C" keeps the plain names, which a lookup by symbol
// name needs. The history count of 8 is the size of one point's history in Block, and it is the
// value by which BM_UserMatHost tells that this material was found.
void mat_user_1_config(UserMatConfig* c, UserMatProp*) {
    c->history_count = 8;
}
void init_mat_user_1(UserMatInitArgs*) {}
void mat_user_1(UserMatUpdateArgs*) {}
void init_mat_user_1_gpu(UserMatInitArgs*) {}
void mat_user_1_gpu(UserMatUpdateArgs*) {}
}

namespace {

// Host overhead per point of a user material: the copies into and out of the transfer
// buffers, the element and point values handed over and the damage step (damage type 0), on
// the points of 128 linear hexahedra; compare with BM_MatJcElastic.
void BM_UserMatHost(benchmark::State& state) {
    engine_reset();
    Block block;
    constexpr std::int32_t kElements = kPoints / 8;
    element_counts = ElementCountTable{};
    // The element count is entered first, then the family's arrays are sized: one volume and one
    // initial volume per point, six face entries per element. Element and point numbers handed to
    // the host have to stay within these sizes.
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    db_resize(hex.volume, 0, kPoints);
    db_resize(hex.inivol, 0, kPoints);
    db_resize(hex.face, 0, 6 * kElements);
    // The indices of at() start at 1, hence the loop from 1 to kPoints inclusive. Volume and
    // initial volume are set equal, 1.25e-7 per point or 1e-6 per element, so that their ratio is
    // 1.
    for (std::int32_t q = 1; q <= kPoints; ++q)
        at(hex.volume, q) = at(hex.inivol, q) = 1.25e-7;
    // The program itself is opened in place of a separate library, and the registration then works
    // on what was found there. The check below reads the type table, so it has to come after both
    // calls.
    user_material_library_open_self();
    user_material_register();
    // Entry 10 of the table must show the history count that mat_user_1_config sets. Another value
    // means that the functions above were not picked up, for instance because the program's
    // symbols are not exported, and the benchmark then ends with a message instead of timing
    // something else.
    if (material_type_table.history_count[10] != 8) {
        state.SkipWithError("user material 1 of the benchmark was not found");
        return;
    }
    block.params[kSlotDamageType - 1] = 0.0;
    // Undeformed points: the identity as nine values and the stretch as six, the three diagonal
    // terms first. Both stay constant through the sweeps.
    std::vector<std::array<double, 9>> fmat(kPoints, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    std::vector<std::array<double, 6>> umat(kPoints, {1, 1, 1, 0, 0, 0});
    std::array<double, 4> stiffness{};
    time_data[kTimeStep] = 1e-7;
    const double increment[6] = {1e-5, -0.5e-5, -0.5e-5, 0.0, 0.0, 0.0};
    for (auto _ : state) {
        // The point index is turned into 1-based element and point numbers, p / 8 + 1 and p % 8 +
        // 1: p = 9 is point 2 of element 2, and the last one, p = 1023, is point 8 of element 128.
        for (int p = 0; p < kPoints; ++p) {
            // The increment is copied afresh and the failure flag cleared for each point, so that
            // nothing written through them carries over to the next one. The small copy is part of
            // the time measured. Unlike Block::sweep, this loop does not advance the strain.
            double deps[6];
            std::copy_n(increment, 6, deps);
            std::int32_t failed = 0;
            user_material_update_(1, block.strain[p].data(), deps, block.stress[p].data(),
                                  fmat[p].data(), umat[p].data(), failed, block.history[p].data(),
                                  block.params.data(), stiffness.data(), p / 8 + 1, p % 8 + 1, 1,
                                  kHexLinear);
        }
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_UserMatHost);

// The parameter block of the first material of deck (its curves and functions set up and kept
// in the engine's tables while the benchmark runs).
std::array<double, 200> material_from_deck(const std::string& deck) {
    // Runs the engine's own input path on a small deck: reset, array creation, reading, then the
    // set-up of curves and materials. The engine's tables are global and the next call refills
    // them, so a block that uses curves or functions has to be swept before another deck is read.
    // The array returned is a copy, but curve and function numbers in it still refer to those
    // tables.
    engine_reset();
    const auto dir = tervane::bench::scratch_folder("tervane_bench_materials");
    std::filesystem::create_directories(dir);
    output_folder = dir.string();
    result_file_names();
    parm_arrays_create();
    function_table_reserve(8);
    eval_record_reserve(8);
    // Room for the curve data is given by fixed sizes before the reader runs. The decks below hold
    // at most two curves of two to four points; larger ones would have to be checked against these
    // sizes.
    db_resize(ip_lc_val, 0, 2000);
    db_resize(ip_lc_u2i, 0, 100);
    new_parser_enabled = 0;
    // Unit factors of 1 leave the deck's numbers as they are written, so the decks use the same SI
    // units as the blocks filled by hand.
    current_unit_factors.fill(1.0);
    const std::string path = (dir / "deck.k").string();
    // The *END keyword is added here, so a deck passed in has to end with a newline and carries no
    // *END of its own. The stream is a temporary: it is destroyed at the end of the statement,
    // which closes the file before the prepass opens it. Each call writes to the same path and
    // replaces the deck before it.
    std::ofstream(path) << deck << "*END\n";
    function_services_install();
    // The phase is switched around the reader: -1 for the prepass and the keywords, 1 for the
    // set-up that follows. The curves are set up before the materials that refer to them.
    data_phase = -1;
    input_prepass({path});
    input_read_keywords();
    data_phase = 1;
    curves_setup();
    unit_systems_init();
    materials_setup();
    std::array<double, 200> P{};
    // Entries 1 to 200 of the engine's parameter array are the block of the first material. A
    // second material in a deck would be read but not returned.
    for (std::int32_t k = 1; k <= 200; ++k)
        P[static_cast<std::size_t>(k - 1)] = at(ip_mat_parm, k);
    return P;
}

// Stops in the middle of a line, without a newline, because metal_deck continues it with the
// remaining fields.
const std::string kMetalHead = "*MAT_METAL\n1, 7850, 200e9, 0.3";
// The curve has the id 1, and so has the function below, so that the same material lines can refer
// to either. metal_deck puts one of them in front of the material and changes nothing else for it.
const std::string kCurve = "*CURVE\n1\n0, 350e6\n0.05, 380e6\n0.2, 420e6\n1.0, 500e6\n";
// The hardening function of the seventh built-in benchmark.
const std::string kFunction = "*FUNCTION\n1\n220.0e6 + 150.0e6*epsp^0.2\n";

// Like Block, but with the parameters read from a deck and the history sized by the metal model's
// own count. params is the first member, so the deck has been read by the time the constructor
// body sets up the points from it.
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

// With the deck's 200e9 and 0.3 a step moves the stress by the same 2.3 MPa as in BM_MatJcElastic,
// against a curve that starts at 350e6. The deck is read in the block's constructor, ahead of the
// loop, so reading it costs no measured time.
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

// The loading is that of BM_MatJcYielding, so the rates can be compared directly. The 461 MPa that
// the warm-up would reach elastically lie above the curve's first value of 350e6 and further above
// the function: at a plastic strain of 1e-3 that gives 220e6 + 150e6 * 0.251 = 258 MPa.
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
    // With kCurve and "8" the material reads "1, 7850, 200e9, 0.3, 0, 4" and "1, 0, 8, 0, 0, 1.0,
    // 293, 1793". The 4 that ends the first line is the id of the thermal card, and the 1 that
    // begins the second is that of the curve or function put in front. The 477, 0.9 and 293 of the
    // thermal card are the values that Block has in slots 72, 74 and 75.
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

// Differs from BM_MetalYieldingCurve in its hardening alone, so the gap between the two rates
// shows what a function costs in place of a curve.
void BM_MetalYieldingFunction(benchmark::State& state) {
    metal_yielding(state, metal_deck(kFunction, "0"));
}
BENCHMARK(BM_MetalYieldingFunction);

// The 8 lands in the third field of the second material line, where the other metal benchmarks
// have 0. Curve, thermal data and loading are those of BM_MetalYieldingCurve, so the gap to it is
// the cost of this yield surface.
void BM_MetalYieldingHosford8(benchmark::State& state) {
    metal_yielding(state, metal_deck(kCurve, "8"));
}
BENCHMARK(BM_MetalYieldingHosford8);

// The equation-of-state step of one point after its model (Gruneisen with Hugoniot terms,
// viscosity on).
void BM_EosUpdate(benchmark::State& state) {
    engine_reset();
    std::array<double, 200> P{};
    // P is filled by array index here: P[197] is slot 198, where Block keeps the bulk modulus. The
    // equation of state has an array of its own with 50 values, in which the type is found under
    // the 1-based kEosTypeSlot.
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
    // The point is held at V / V0 = 0.97, a compression of 3 percent, and each call gets the same
    // small increment with a trace of -2e-5. Pressure and energy are kept per point across the
    // iterations, while bulk and viscous start from zero in each of them.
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
    // The normal strains shrink by 1e-5 each, so a sweep takes 3e-5 off the volume strain. There
    // is no change of sign, so the compression builds up with the iterations: -0.03 after 1000
    // sweeps, which for a linear fluid of 2.25e9 would be 67.5 MPa.
    const double deps[6] = {-1e-5, -1e-5, -1e-5, 0.0, 0.0, 0.0};
    time_data[kTimeStep] = 1e-7;
    for (auto _ : state) {
        for (int p = 0; p < kPoints; ++p) {
            // The shear increments are zero, so advancing the three normal strains is enough.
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
    // The normal components add up to zero, so the stress is deviatoric, with a von Mises value of
    // sqrt(3 * 3.14e16) = 307 MPa. It stays constant, so the calls differ in nothing but the
    // damage, which starts at zero and is carried from one iteration to the next.
    const double s[6] = {2e8, -1e8, -1e8, 3e7, 1e7, -2e7};
    const double strain[6] = {};
    const double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<double> damage(kPoints), damage2(kPoints);
    for (auto _ : state) {
        for (int p = 0; p < kPoints; ++p) {
            // Declared inside the loop, so that each call starts from the same equivalent stress
            // and rate whatever the call before did with them.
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
    // The constructor writes the elastic and thermal slots that many models share; a function per
    // model then adds the rest and, where the model needs it, sets up the points. Slots that
    // nobody writes stay zero. The models differ in the size of their history, so it is one flat
    // array with history_count values per point.
    std::array<double, 200> params{};
    int history_count;
    std::vector<double> history;
    std::vector<std::array<double, 6>> stress, strain;
    std::int32_t failed = 0;
    double w1 = 0.0, w3 = 0.0, w4 = 0.0; // the element's stiffness accumulators
    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    // Start of the history of point p: with a count of 12, point 3 begins at value 36. The
    // constants of the history namespaces count from 1, so a field of the point is h(p)[kField -
    // 1].
    double* h(int p) { return history.data() + static_cast<std::ptrdiff_t>(p) * history_count; }
    explicit ModelBlock(int count)
        : history_count(count), history(static_cast<std::size_t>(kPoints * count)), stress(kPoints),
          strain(kPoints) {
        // Density, elastic constants and thermal data repeat those of Block, so a metal in a
        // ModelBlock starts from the same material as the Johnson-Cook points. Model functions can
        // overwrite them: the JWL block replaces the density, and a block read from a deck
        // replaces the whole array.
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
    // Update is a template parameter, so that the body of a lambda can be inlined into the point
    // loop; a plain function arrives as a pointer. It is called as update(block, p, increment)
    // once the strain of point p has been advanced, with p rising from 0. The updates that gather
    // points in fours depend on that order.
    time_data[kTimeStep] = 1e-7;
    // Either 1e-4 per sweep in one direction, or 1e-6 with alternating sign. The elastic step is a
    // tenth of that in BM_MatJcElastic and moves the von Mises stress by 0.23 MPa with kE and kNu,
    // because weaker materials such as soils and concretes share this sweep.
    double d = yielding ? 1e-4 : 1e-6;
    const auto sweep = [&] {
        // Built anew in each call, because d is captured by reference and changes its sign between
        // elastic sweeps.
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                block.strain[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] +=
                    increment[i];
            update(block, p, increment);
        }
        if (!yielding) d = -d;
    };
    // The yielding sweep alone has a warm-up, 20 * 1e-4 = 2e-3 of strain. The elastic one starts
    // from the block as it was set up.
    if (yielding)
        for (int k = 0; k < 20; ++k)
            sweep();
    for (auto _ : state) {
        sweep();
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// As model_sweep's elastic sweep, but with increments that change the volume: the explosives'
// steps at a point the wave moves.
template <class Update>
void volumetric_sweep(benchmark::State& state, ModelBlock& block, Update update) {
    // The increment (d, -d/4, -d/4) has the trace d/2, so a step changes the volume by 5e-7 and
    // the next one, with the sign turned, takes it back. The strain alternates between zero and
    // one step. There is no warm-up, as nothing has to yield first.
    time_data[kTimeStep] = 1e-7;
    double d = 1e-6;
    for (auto _ : state) {
        const double increment[6] = {d, -0.25 * d, -0.25 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                block.strain[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] +=
                    increment[i];
            update(block, p, increment);
        }
        d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

ModelBlock hss_block(double hosford) {
    // The argument goes into slot 13 and is the one difference between the two yielding
    // benchmarks, which pass 0 and 8. The slots are complete before the points are set up, since
    // mat_hss_init is given the parameter block.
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
// Adapter from the sweeps' signature (block, point, increment) to the model's own argument list,
// like the other update functions of this kind below. It picks out the point's strain, stress and
// history and passes the accumulators in the order this model takes them, here w4 before w3. That
// order differs from model to model, so it cannot be copied from a neighbour.
void hss_update(ModelBlock& b, int p, const double* inc) {
    mat_hss_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                   b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), 1e-9,
                   b.w4, b.w3, b.failed);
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
    // Slot 200 is params[199], the last one; the array has no room beyond it.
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
    // The lighting time decides what is timed: with 0 the point stays an unlit solid that can
    // yield, with -1 it is gas. The strength values of slots 7 to 9 are filled in both cases. The
    // density written to slot 1 replaces the 7850 of the constructor.
    ModelBlock b(explosive_jwl_history::kCount);
    b.slot(1) = 1630.0;
    b.slot(7) = 350e6;
    b.slot(8) = 100e6;
    b.slot(9) = 20.0;
    const double jwl[6] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9};
    // Fills slots 15 to 20 in the order of the list, from 3.712e11 in slot 15 to 7.0e9 in slot 20.
    for (int k = 0; k < 6; ++k)
        b.slot(15 + k) = jwl[k];
    b.slot(21) = 6930.0;
    for (int p = 0; p < kPoints; ++p) {
        // The lighting time is put into the history ahead of the point's set-up, so that the
        // set-up already finds it there.
        b.h(p)[explosive_jwl_history::kLightingTime - 1] = lighting;
        mat_explosive_jwl_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(),
                               b.h(p), 1e-9);
    }
    return b;
}
void jwl_update(ModelBlock& b, int p, const double* inc) {
    mat_explosive_jwl_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                             b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                             b.w1);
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

// The HVRB explosive burnt (products only, as the JWL gas above) and as a two-phase mixture
// whose volume split is iterated every step; the initiation explosive with both reactions
// running (a pressure above both ignition pressures kept in its history).
ModelBlock hvrb_block(double F) {
    // F is the burnt fraction: 1 for products alone, 0.5 for the mixture. It has to be above 0,
    // because the gas volume below is divided by it. The table holds pairs of slot number and
    // value, both as doubles, hence the cast of the first one.
    ModelBlock b(hvrb_history::kCount);
    const double values[][2] = {{1, 1630.0},  {7, 5.0e7},     {10, 2390.0},  {11, 2.05},
                                {14, 1.35},   {15, 3.712e11}, {16, 3.231e9}, {17, 4.15},
                                {18, 0.95},   {19, 0.30},     {20, 7.0e9},   {23, 1.0e30},
                                {24, 1.0e9},  {25, 1.0},      {26, 1.0},     {27, 1.0},
                                {28, 1.0e-6}, {29, 1.0},      {197, 3.0e9},  {198, 9.3e9}};
    for (const auto& v : values)
        b.slot(static_cast<int>(v[0])) = v[1];
    for (int p = 0; p < kPoints; ++p) {
        double* h = b.h(p);
        mat_explosive_hvrb_init(b.params.data(), h, 1e-9);
        // The state is written after mat_explosive_hvrb_init, so these five words replace whatever
        // the set-up left in them.
        h[hvrb_history::kBurnFraction - 1] = F;
        h[hvrb_history::kEnergyG - 1] = 7.0e9;
        h[hvrb_history::kEnergyS - 1] = 1.0e7;
        h[hvrb_history::kVolumeS - 1] = 0.95;
        // The two phases together have to fill a relative volume of 1: F * Vg + (1 - F) * 0.95 =
        // 1. For F = 0.5 that gives Vg = (1 - 0.475) / 0.5 = 1.05, and the check is 0.5 * 1.05 +
        // 0.5 * 0.95 = 1. With F = 1 there is no solid left and the gas takes the whole volume.
        h[hvrb_history::kVolumeG - 1] = F < 1.0 ? (1.0 - 0.95 * (1.0 - F)) / F : 1.0;
    }
    return b;
}
void hvrb_update(ModelBlock& b, int p, const double* inc) {
    // The single update returns a value, and the largest one so far is kept in w1. The update in
    // fours is given pointers for this purpose instead, and its four pointers lead to the same w1.
    b.w1 =
        std::max(b.w1, mat_explosive_hvrb_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                                                 b.stress[static_cast<std::size_t>(p)].data(),
                                                 b.h(p), b.params.data(), 1e-7, 1e-6));
}
void BM_MatExplosiveHvrb(benchmark::State& state) {
    ModelBlock b = hvrb_block(1.0);
    model_sweep(state, b, hvrb_update, false);
}
BENCHMARK(BM_MatExplosiveHvrb);
void BM_MatExplosiveHvrbMixture(benchmark::State& state) {
    ModelBlock b = hvrb_block(0.5);
    model_sweep(state, b, hvrb_update, false);
}
BENCHMARK(BM_MatExplosiveHvrbMixture);
void BM_MatExplosiveHvrbVolumetric(benchmark::State& state) {
    ModelBlock b = hvrb_block(1.0);
    volumetric_sweep(state, b, hvrb_update);
}
BENCHMARK(BM_MatExplosiveHvrbVolumetric);
// Four points side by side, as the run updates them (the initiation's fours below).
constexpr auto hvrb_update_fours = [](ModelBlock& m, int p, const double* inc) {
    static_assert(kPoints % 4 == 0);
    // The sweep hands over one point at a time, so the first three of a group return at once and
    // the fourth does the work: p = 3 updates points 0 to 3, p = 7 points 4 to 7. By then the
    // strains of the whole group have been advanced, because the sweep does that for a point just
    // before it calls the update.
    if (p % 4 != 3) return;
    const int first = p - 3;
    // The grouped update takes six increments per point in a row, so the sweep's single increment
    // is repeated four times. History and accumulator go in as one pointer per point.
    double deps[24];
    double* h[4];
    double* K[4];
    for (int q = 0; q < 4; ++q) {
        std::copy(inc, inc + 6, deps + 6 * q);
        h[q] = m.h(first + q);
        K[q] = &m.w1;
    }
    // Strain and stress are passed as the address of the group's first point: a vector of arrays
    // of six doubles has no gaps, so the four points form one run of 24 values.
    mat_explosive_hvrb_update_points(m.strain[static_cast<std::size_t>(first)].data(), deps,
                                     m.stress[static_cast<std::size_t>(first)].data(), h,
                                     m.params.data(), 1e-7, 1e-6, K, 4);
};
void BM_MatExplosiveHvrbFours(benchmark::State& state) {
    ModelBlock b = hvrb_block(1.0);
    model_sweep(state, b, hvrb_update_fours, false);
}
BENCHMARK(BM_MatExplosiveHvrbFours);
void BM_MatExplosiveHvrbMixtureFours(benchmark::State& state) {
    ModelBlock b = hvrb_block(0.5);
    model_sweep(state, b, hvrb_update_fours, false);
}
BENCHMARK(BM_MatExplosiveHvrbMixtureFours);
void BM_MatExplosiveHvrbVolumetricFours(benchmark::State& state) {
    ModelBlock b = hvrb_block(1.0);
    volumetric_sweep(state, b, hvrb_update_fours);
}
BENCHMARK(BM_MatExplosiveHvrbVolumetricFours);

ModelBlock init_block() {
    ModelBlock b(explosive_init_history::kCount);
    const double values[][2] = {{1, 1800.0}, {8, 3.0},    {9, 5.0e7},  {10, 1.0e8},  {11, 0.5},
                                {12, 0.6},   {13, 6.0e9}, {14, 0.3},   {15, 0.02},   {16, 1.0e8},
                                {17, 1.0e3}, {18, 1.5},   {19, 1.0},   {20, 1.0e8},  {21, 1.0e3},
                                {22, 1.0},   {25, 0.2},   {28, -1e20}, {197, 3.0e9}, {198, 8.0e9}};
    for (const auto& v : values)
        b.slot(static_cast<int>(v[0])) = v[1];
    for (int p = 0; p < kPoints; ++p) {
        double* h = b.h(p);
        // The history is written directly, without a set-up call. Length and volume belong
        // together: 1e-3 is the edge of a cube of 1e-9.
        h[explosive_init_history::kLength - 1] = 1e-3;
        h[explosive_init_history::kSize - 1] = 8e-4;
        h[explosive_init_history::kVolume - 1] = 1e-9;
        h[explosive_init_history::kEnergy - 1] = 6.0;
        h[explosive_init_history::kPressure - 1] = 1.0e9;
    }
    return b;
}
// A lambda, as the sweep inlines it.
constexpr auto init_update = [](ModelBlock& m, int p, const double* inc) {
    // Reactions so slow that the point keeps burning for the whole run.
    m.h(p)[explosive_init_history::kPressure - 1] = 1.0e9;
    // The pressure word has just been put back to 1.0e9, so what one step makes of it does not
    // reach the next, and the reactions see the same pressure throughout the benchmark. The
    // largest value returned is kept in w1, as in hvrb_update.
    m.w1 =
        std::max(m.w1, mat_explosive_init_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                                                 m.stress[static_cast<std::size_t>(p)].data(),
                                                 m.h(p), m.params.data(), 1e-7, 1e-6));
};
// Four points side by side, as the run updates them (the points of an element, at the run's
// width for this update): the sweep hands the points one by one, and every fourth one updates
// itself and the three before it (kPoints is a multiple of 4).
constexpr auto init_update_fours = [](ModelBlock& m, int p, const double* inc) {
    static_assert(kPoints % 4 == 0);
    if (p % 4 != 3) return;
    const int first = p - 3;
    double deps[24];
    double* h[4];
    double* K[4];
    for (int q = 0; q < 4; ++q) {
        std::copy(inc, inc + 6, deps + 6 * q);
        h[q] = m.h(first + q);
        K[q] = &m.w1;
        // Each point of the four gets its pressure word back before the update, as in init_update,
        // so that the grouped and the single benchmark do the same work per point.
        h[q][explosive_init_history::kPressure - 1] = 1.0e9;
    }
    mat_explosive_init_update_points(m.strain[static_cast<std::size_t>(first)].data(), deps,
                                     m.stress[static_cast<std::size_t>(first)].data(), h,
                                     m.params.data(), 1e-7, 1e-6, K, 4);
};
// The name without a suffix belongs to the update in fours, which is how the run does it; the
// one-at-a-time form carries Single in its name. Block and loading are the same, so the ratio of
// the rates is the gain from grouping.
void BM_MatExplosiveInit(benchmark::State& state) {
    ModelBlock b = init_block();
    model_sweep(state, b, init_update_fours, false);
}
BENCHMARK(BM_MatExplosiveInit);
// One point at a time, through the single update.
void BM_MatExplosiveInitSingle(benchmark::State& state) {
    ModelBlock b = init_block();
    model_sweep(state, b, init_update, false);
}
BENCHMARK(BM_MatExplosiveInitSingle);
// The sweeps above keep the volume (their increments have no trace); here every step squeezes
// or stretches it, as at a point the wave moves, so that the viscosity takes its principal
// strain.
void BM_MatExplosiveInitVolumetric(benchmark::State& state) {
    ModelBlock b = init_block();
    volumetric_sweep(state, b, init_update_fours);
}
BENCHMARK(BM_MatExplosiveInitVolumetric);
void BM_MatExplosiveInitVolumetricSingle(benchmark::State& state) {
    ModelBlock b = init_block();
    volumetric_sweep(state, b, init_update);
}
BENCHMARK(BM_MatExplosiveInitVolumetricSingle);

// The same blocks through the registry on one host device, as 128 elements of 8 points: one
// run of the group per sweep, with the sweep's increments (the initiation's pressure words set
// before each run, as its sweep sets them before each point). Compare per point with the
// sweeps above.
struct HostDeviceExplosive {
    // Lays out the points of a block as the registry takes them. The history is used in place,
    // inside the block, while the stress is copied and the strain starts at zero. The view a keeps
    // raw pointers into these vectors and into the block, so the block has to outlive this object,
    // and the object must not be copied: the copy's view would still lead to the original's
    // vectors.
    ModelBlock& b;
    std::int32_t type;
    gpu::GpuMaterialRegistry registry{""};
    // Strain, increment and stress have six values per point, the stiffness record six per element
    // (6 * 128 = 768), and the bulk stiffness one per point.
    std::vector<double> strain, deps, stress, record, bulk;
    std::vector<std::int32_t> status, failed;
    gpu::MatArray a;
    gpu::MatParam p;
    HostDeviceExplosive(ModelBlock& block, std::int32_t model)
        : b(block), type(model), strain(6 * kPoints, 0.0), deps(6 * kPoints, 0.0),
          stress(6 * kPoints, 0.0), record(6 * kPoints / 8, 0.0), bulk(kPoints, 0.0),
          status(kPoints / 8, 0), failed(kPoints, 0) {
        material_type_tables();
        for (int q = 0; q < kPoints; ++q)
            std::copy_n(b.stress[static_cast<std::size_t>(q)].data(), 6, stress.data() + 6 * q);
        a.param_block = b.params.data();
        a.point_failed = failed.data();
        a.element_status = status.data();
        a.strain = strain.data();
        a.strain_increment = deps.data();
        a.stress = stress.data();
        a.history = b.history.data();
        a.stiffness_record = record.data();
        a.bulk_stiffness = bulk.data();
        p.properties = registry.properties(type);
        p.history_count = b.history_count;
        p.points_per_element = 8;
        p.element_count = kPoints / 8;
        p.solid_family = 2;
        p.point_count = kPoints;
        p.soa_stride = kPoints;
        p.dt = 1e-7;
        p.time = 1e-6;
    }
    // One step of the group. The increments are rewritten and the strains advanced for the whole
    // block first, so the time measured includes the strain work that the point sweeps do as well.
    void run(const double* increment) {
        for (int q = 0; q < kPoints; ++q)
            for (int c = 0; c < 6; ++c) {
                deps[6 * q + c] = increment[c];
                strain[6 * q + c] += increment[c];
            }
        // Type 68 goes with the blocks of init_block. The index kPressure belongs to that model's
        // history layout; for type 72 the same position holds some other value of the HVRB history
        // and has to be left alone.
        if (type == 68)
            for (int q = 0; q < kPoints; ++q)
                b.h(q)[explosive_init_history::kPressure - 1] = 1.0e9;
        registry.run(type, &a, &p, nullptr);
    }
};
// volumetric: the volumetric sweep's increments, else the elastic sweep's.
void host_device_sweep(benchmark::State& state, ModelBlock& b, std::int32_t type, bool volumetric) {
    // Step size and change of sign are those of model_sweep's elastic sweep and of
    // volumetric_sweep, so the rates can be set against theirs. Both increments are built from the
    // current d in each iteration, and the flag picks one.
    HostDeviceExplosive group(b, type);
    time_data[kTimeStep] = 1e-7;
    double d = 1e-6;
    for (auto _ : state) {
        const double elastic[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        const double squeeze[6] = {d, -0.25 * d, -0.25 * d, 0.0, 0.0, 0.0};
        group.run(volumetric ? squeeze : elastic);
        d = -d;
        benchmark::DoNotOptimize(group.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
// 68 selects the model in the registry and also the resetting of the pressure words in
// HostDeviceExplosive::run, so it has to be paired with a block from init_block.
void BM_MatExplosiveInitHostDevice(benchmark::State& state) {
    ModelBlock b = init_block();
    host_device_sweep(state, b, 68, false);
}
BENCHMARK(BM_MatExplosiveInitHostDevice);
void BM_MatExplosiveInitVolumetricHostDevice(benchmark::State& state) {
    ModelBlock b = init_block();
    host_device_sweep(state, b, 68, true);
}
BENCHMARK(BM_MatExplosiveInitVolumetricHostDevice);
// Type 72 with a block from hvrb_block. The counterparts on the CPU are
// BM_MatExplosiveHvrbVolumetric and its form in fours, with the same burnt fraction of 1 and the
// same increments.
void BM_MatExplosiveHvrbVolumetricHostDevice(benchmark::State& state) {
    ModelBlock b = hvrb_block(1.0);
    host_device_sweep(state, b, 72, true);
}
BENCHMARK(BM_MatExplosiveHvrbVolumetricHostDevice);
void BM_MatExplosiveHvrbMixtureHostDevice(benchmark::State& state) {
    ModelBlock b = hvrb_block(0.5);
    host_device_sweep(state, b, 72, false);
}
BENCHMARK(BM_MatExplosiveHvrbMixtureHostDevice);

void BM_MatPowderBurnYielding(benchmark::State& state) {
    // There is no set-up call, so stress and history start at zero. The three strength values are
    // those of slots 7 to 9 in Block; this model has them in slots 16 to 18.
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
    // With lambda = 0 the points keep the state that the initialisation gives them. Above 0 the
    // history is overwritten with a mixture, the energies weighted by the phase fractions: for 0.3
    // they are 0.7 * 1.0e8 = 7.0e7 and 0.3 * 4.0e9 = 1.2e9.
    ModelBlock b(lee_tarver_history::kCount);
    b.slot(1) = 1903.0;
    b.slot(7) = 2.0e8;
    b.slot(8) = 4.0e8;
    b.slot(9) = 0.5;
    const double jwl[10] = {7.781e13,  -5.031e9, 11.3, 1.13, 0.8938,
                            6.5467e11, 7.1236e9, 4.5,  1.5,  0.5};
    // Fills slots 10 to 19 in the order of the list, from 7.781e13 in slot 10 to 0.5 in slot 19.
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
    // This model is given the increment but not the strain. model_sweep advances the strain all
    // the same, so that cost stays in the timing as it does for the other models.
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
    // The set-up is handed two variables for the moduli, which the benchmark then has no use for.
    // Several blocks below drop such values in the same way.
    double G = 0.0, K = 0.0;
    for (int p = 0; p < kPoints; ++p)
        mat_za_init(b.params.data(), b.h(p), G, K);
    return b;
}
void za_update(ModelBlock& b, int p, const double* inc) {
    mat_za_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                  b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.failed);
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
    // Without a flow function the block keeps the constructor's elastic data and takes a constant
    // 500e6 in slot 7. With one, the whole parameter array is replaced by what the deck gives, so
    // density and elastic constants then come from the deck's own line.
    if (flow.empty()) {
        b.slot(7) = 500e6;
    } else {
        // fcn(9) refers to the function that is placed ahead of the material under the id 9; the
        // two numbers have to agree.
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
    // At zero pressure and a plastic strain of 1e-3 this gives 400e6 + 300e6 * 0.126 = 438 MPa.
    // The sweep keeps the volume, so the pressure term is evaluated each time but adds next to
    // nothing to the strength.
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
    // sinh(3) = 10.02 and sinh(8) = 1490, so the two logarithms are 2.304 and 7.307. Going back
    // with asinh(exp(b)) returns 3 and 8.
    const double b300 = std::log(std::sinh(3.0)), b800 = std::log(std::sinh(8.0));
    // Both phases get the same values: slots 8, 9 and 11 to 13 for the first, 16, 17 and 19 to 21
    // for the second.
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
        // The temperature is in the history before the initialisation runs. At 900 it lies above
        // the 650 of slot 23, so that the points harden without transforming.
        b.h(p)[trip_history::kTemperature - 1] = 900.0;
        mat_trip_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(), b.h(p), G, K);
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
    // State shared by the rubber, foam and polymer benchmarks and by the battery cell. The history
    // has room for 69 values per point whatever the model, where FibreBlock below sizes it by the
    // model. One stretch lambda applies to the whole block, so its points all go through the same
    // motion.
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
        // The increments are logarithmic strains, so a step multiplies the stretch by exp(d), and
        // ln(lambda) stays equal to the summed strain up to rounding. The lateral stretch 1 /
        // sqrt(lambda) keeps det F = 1. After 50 steps of 1e-3 the strain is 0.05, lambda is
        // exp(0.05) = 1.051 and the lateral stretch 0.975.
        lambda *= std::exp(d);
        const double lateral = 1.0 / std::sqrt(lambda);
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            // The diagonal of F sits at 0, 4 and 8 of its nine values; the others keep the zeros
            // of the identity set in the constructor.
            F[p][0] = lambda;
            F[p][4] = F[p][8] = lateral;
            update(p, increment);
        }
    }
};

template <class Update>
void rubber_sweeps(benchmark::State& state, const std::string& deck, Update update) {
    // The points start from zero stress and history, without a set-up call. polymer_sweeps is the
    // form for models whose points need one.
    RubberBlock block(deck);
    time_data[kTimeStep] = 1e-7;
    double d = 1e-3;
    int n = 0;
    for (auto _ : state) {
        block.sweep(d, [&](int p, const double* inc) { update(block, p, inc); });
        // The direction turns after every 50 sweeps, so the strain runs from 0 to 0.05 and back,
        // and the stretch stays between 1 and 1.051 however many iterations the framework asks
        // for.
        if (++n % 50 == 0) d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void mooney_rivlin_sweep_point(RubberBlock& b, int p, const double* inc) {
    // A fresh accumulator for each point. CpuMooneyRivlinRuns shares one among the 8 points of an
    // element instead.
    double relax = 1.0;
    mat_mooney_rivlin_update(b.strain[p].data(), inc, b.stress[p].data(), b.F[p].data(),
                             b.history[p].data(), b.params.data(), 1.0, relax);
}
// mooney_rivlin_block repeats these numbers in a deck of its own.
// BM_MooneyRivlinRegistryAgainstInCache sets the two side by side, so a change has to be made in
// both places.
const char* const kMooneyRivlinDeck =
    "*MAT_MOONEY_RIVLIN\n1, 1100, 2.0e9\n0.5e6, 0.1e6, 0.2e6, 1e-5, 0.1e6, 1e-4\n";

void BM_MatMooneyRivlin(benchmark::State& state) {
    rubber_sweeps(state, kMooneyRivlinDeck, mooney_rivlin_sweep_point);
}
BENCHMARK(BM_MatMooneyRivlin);

void BM_MatYeoh(benchmark::State& state) {
    rubber_sweeps(state,
                  "*MAT_YEOH\n1, 1100, 2.0e9\n0.5e6, -0.02e6, 0.004e6, 0, 0, 0, 0, 0\n"
                  "0.2e6, 1e-5, 0.1e6, 1e-4\n",
                  [](RubberBlock& b, int p, const double* inc) {
                      // Locals of the call, so nothing accumulates from point to point; the
                      // failure flag is the block's.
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
    // The points are set up once, after the deck has been read and before the first timed sweep.
    // From there on the loop is that of rubber_sweeps, with the same turn after 50 steps.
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
            // The benchmark drops these two values; what the set-up derives for the update has its
            // place in the parameters or the history it is given.
            double w1 = 0.0, w2 = 0.0;
            mat_bergstrom_boyce_init(b.params.data(), b.history[p].data(), w1, w2);
        },
        [](RubberBlock& b, int p, const double* inc) {
            mat_bergstrom_boyce_update(b.strain[p].data(), inc, b.stress[p].data(), b.F[p].data(),
                                       b.history[p].data(), b.params.data(), 1.0, b.failed);
        });
}
BENCHMARK(BM_MatBergstromBoyce);

constexpr const char* kBbLegacyDeck = "*MAT_BERGSTROM_BOYCE\n1, 1100, 2.0e9\n1.0e6, 3, 0.1, 1, "
                                      "0.3, 1, 0, 3\n1e6, 0, 0, 4, 0, 0, 0, 0\n1e-3, 1, 1, 2.0e6\n";

void bb_legacy_init_point(RubberBlock& b, int p) {
    double w1 = 0.0, w2 = 0.0, w3 = 0.0;
    mat_bergstrom_boyce_legacy_init(b.params.data(), b.history[p].data(), w1, w2, w3);
}

// As the stress update calls it: points (p - 1, p) in one pair update once both are loaded.
void BM_MatBergstromBoyceLegacy(benchmark::State& state) {
    static_assert(kPoints % 2 == 0);
    polymer_sweeps(state, kBbLegacyDeck, bb_legacy_init_point,
                   [](RubberBlock& b, int p, const double* inc) {
                       // An even point returns without an update. Its strain and F were stored by
                       // the sweep, so at the odd point that follows both are ready: p = 1 updates
                       // points 0 and 1, p = 3 points 2 and 3. The static_assert above rules out a
                       // last point without a partner.
                       if (p % 2 == 0) return;
                       double relax = 0.0;
                       const auto point = [&](int k) {
                           // Strain, stress, F and history are the point's own; increment,
                           // parameters, relax and the failure flag are common to the pair. The
                           // struct leads to data owned by the block and by this call, so it is
                           // built where it is used.
                           return BbLegacyPoint{b.strain[k].data(),
                                                inc,
                                                b.stress[k].data(),
                                                b.F[k].data(),
                                                b.history[k].data(),
                                                b.params.data(),
                                                1.0,
                                                relax,
                                                b.failed};
                       };
                       mat_bergstrom_boyce_legacy_update_pair(point(p - 1), point(p));
                   });
}
BENCHMARK(BM_MatBergstromBoyceLegacy);

void BM_MatBergstromBoyceLegacySingle(benchmark::State& state) {
    // The same deck, set-up and motion with one point per call, so that the ratio to the benchmark
    // above is the gain from pairing.
    polymer_sweeps(
        state, kBbLegacyDeck, bb_legacy_init_point, [](RubberBlock& b, int p, const double* inc) {
            double relax = 0.0;
            mat_bergstrom_boyce_legacy_update(b.strain[p].data(), inc, b.stress[p].data(),
                                              b.F[p].data(), b.history[p].data(), b.params.data(),
                                              1.0, relax, b.failed);
        });
}
BENCHMARK(BM_MatBergstromBoyceLegacySingle);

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

// Four evaluations of the energy function per point, through the view of the function that
// the material's group loop takes once for its points.
void BM_MatFunctionHyper(benchmark::State& state) {
    // The view lives outside the update and is captured by reference. It is fetched when the
    // material's slot differs from the one it holds and is then reused for the remaining points
    // and sweeps; fetching it for each point would add a lookup to each update.
    EvalSlotView energy;
    // The motion keeps J = 1, so the second term of the energy is zero up to rounding. At a
    // stretch of 1.05, I1 = 1.05^2 + 2 / 1.05 = 3.0073, which gives 0.5e6 * 0.0073 = 3.6e3.
    rubber_sweeps(state,
                  "*MAT_FUNCTION_HYPER\n1, 1100\n1\n"
                  "*FUNCTION\n1\n0.5e6*(I1-3) + 1.0e9*(J-1)^2\n",
                  [&energy](RubberBlock& b, int p, const double*) {
                      // The parameter block holds the function's slot number as a double, so it is
                      // rounded to the nearest integer instead of being cut off.
                      const auto slot = static_cast<std::int32_t>(
                          std::lround(b.params[function_hyper_slot::kEnergyFunction - 1]));
                      if (energy.slot != slot) energy = function_eval_view(slot);
                      mat_function_hyper_update(energy, b.F[p].data(), b.stress[p].data(),
                                                b.params.data(), b.failed);
                  });
}
BENCHMARK(BM_MatFunctionHyper);

// Ceramic, rock, soil and glass points on the same sweeps as the Johnson-Cook points: elastic
// (oscillating well inside the strength) and plastic (kept flowing). The volume of the point
// stays put, so the pressure-dependent strengths stand at their zero-pressure values.
template <class Update>
void both_sweeps(benchmark::State& state, ModelBlock (*make)(), Update update, bool yielding) {
    // The block is made by a plain function without arguments, called here ahead of the timing. A
    // maker that needs an argument has to be wrapped, as mm_ceramic_block and mm_vel_ceramic_block
    // do.
    ModelBlock b = make();
    model_sweep(state, b, update, yielding);
}

ModelBlock jh_block() {
    ModelBlock b(jh_ceramic_history::kCount);
    b.slot(7) = 0.96;
    b.slot(8) = 0.35;
    b.slot(9) = 0.01;
    b.slot(10) = 1.0;
    b.slot(11) = 0.65;
    b.slot(12) = 1.0;
    b.slot(13) = 3.7e8;
    b.slot(15) = 1.17e10;
    b.slot(16) = 5.13e9;
    b.slot(17) = 1.0;
    b.slot(18) = 0.48;
    b.slot(19) = 0.48;
    b.slot(20) = 2.0e11;
    b.slot(24) = 1e20;
    b.slot(25) = 1e20;
    // Derived from slots 15 and 16: 1.5 * (11.7e9 - 5.13e9) = 9.86e9. No deck set-up runs for this
    // block, and the two numbers are repeated as literals, so a change of either slot has to be
    // made here too.
    b.slot(28) = 1.5 * (1.17e10 - 5.13e9);
    for (int p = 0; p < kPoints; ++p)
        mat_jh_ceramic_init(b.params.data(), b.h(p));
    return b;
}
void jh_update(ModelBlock& b, int p, const double* inc) {
    // A new flag for each point, so that what the update of one point sets does not reach the
    // next.
    std::int32_t flag = 0;
    mat_jh_ceramic_update(inc, b.stress[static_cast<std::size_t>(p)].data(), flag, b.h(p),
                          b.params.data(), 1.0, 1.0, b.w1);
}
void BM_MatJhCeramicYielding(benchmark::State& state) {
    both_sweeps(state, jh_block, jh_update, true);
}
BENCHMARK(BM_MatJhCeramicYielding);
void BM_MatJhCeramicElastic(benchmark::State& state) {
    both_sweeps(state, jh_block, jh_update, false);
}
BENCHMARK(BM_MatJhCeramicElastic);

ModelBlock ceramic_block() {
    ModelBlock b(ceramic_history::kCount);
    b.slot(7) = 2.0e8;
    b.slot(8) = 1.0;
    b.slot(9) = 0.2e8;
    b.slot(10) = 0.5;
    b.slot(11) = 0.01;
    b.slot(12) = 1.0e8;
    b.slot(15) = 2.0e11;
    b.slot(20) = 1e20;
    b.slot(21) = 1e20;
    b.slot(80) = 8.0; // the spall damage of the brittle formula, over 1e-5 s
    b.slot(81) = 1.0;
    b.slot(84) = 1.0e-5;
    b.slot(85) = 2.0;
    // Called once and not per point, because this set-up is given the parameters alone; the
    // history of the points stays at zero. It has to follow the slots above. mat_hoek_brown_init
    // below is of the same kind.
    mat_ceramic_init(b.params.data());
    return b;
}
void ceramic_update(ModelBlock& b, int p, const double* inc) {
    mat_ceramic_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                       b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w1);
}
void BM_MatCeramicYielding(benchmark::State& state) {
    both_sweeps(state, ceramic_block, ceramic_update, true);
}
BENCHMARK(BM_MatCeramicYielding);
void BM_MatCeramicElastic(benchmark::State& state) {
    both_sweeps(state, ceramic_block, ceramic_update, false);
}
BENCHMARK(BM_MatCeramicElastic);

ModelBlock icoce_block() {
    ModelBlock b(icoce_history::kCount);
    b.slot(7) = 2.0e11;
    b.slot(10) = 3.0e9;
    b.slot(11) = 0.3e9;
    b.slot(12) = 5.0e9;
    b.slot(13) = 0.2;
    b.slot(15) = 0.05;
    b.slot(16) = 1.0e3;
    for (int p = 0; p < kPoints; ++p)
        mat_ceramic_icoce_init(b.params.data(), b.h(p), 1e-9);
    return b;
}
void icoce_update(ModelBlock& b, int p, const double* inc) {
    mat_ceramic_icoce_update(inc, b.stress[static_cast<std::size_t>(p)].data(), b.w1, b.h(p),
                             b.params.data(), 1e-9, 1e-9);
}
void BM_MatCeramicIcoceYielding(benchmark::State& state) {
    both_sweeps(state, icoce_block, icoce_update, true);
}
BENCHMARK(BM_MatCeramicIcoceYielding);
void BM_MatCeramicIcoceElastic(benchmark::State& state) {
    both_sweeps(state, icoce_block, icoce_update, false);
}
BENCHMARK(BM_MatCeramicIcoceElastic);

// Strengths sig_c 3e8, sig_x 4.5e8 at p_x 2e8, cap 6e8; fractured slope 0.5 capped at 3e8;
// dilatancy, rate term, principal-stress limit and viscosity on.
ModelBlock mm_block(bool velocity) {
    // velocity chooses between two related models whose parameter layouts part after slot 11.
    // Slots 7 to 10 are common to both, and slot 11 is 0.5 in either case. From slot 12 on the
    // numbers shift: 0.01 is slot 13 in the first branch and slot 12 in the second. A value added
    // to one branch therefore cannot be copied to the other by its slot number.
    ModelBlock b(kMmVelHistoryCount);
    b.slot(7) = 3.0e8;
    b.slot(8) = 4.5e8;
    b.slot(9) = 2.0e8;
    b.slot(10) = 6.0e8;
    if (velocity) {
        b.slot(11) = 0.5;
        b.slot(12) = 3.0e8;
        b.slot(13) = 0.01;
        b.slot(14) = 1.0;
        b.slot(15) = 2.0e11;
        b.slot(18) = 0.5;
        b.slot(19) = 0.2;
        b.slot(20) = 0.1;
        b.slot(21) = 0.02;
        b.slot(22) = 1.0;
        b.slot(24) = 100.0;
        b.slot(25) = 1.0e-6;
        // This model has a function that derives further constants from the slots above, so it has
        // to come after them. The other branch works its constants out in place.
        mat_mm_vel_ceramic_derive(b.params.data());
    } else {
        b.slot(11) = 0.5;
        b.slot(12) = 0.01;
        b.slot(13) = 0.5;
        b.slot(15) = 2.0e11;
        b.slot(16) = 0.2;
        b.slot(17) = 0.1;
        b.slot(18) = 0.02;
        b.slot(19) = 1.0;
        b.slot(21) = 100.0;
        b.slot(22) = 1.0e-6;
        // A straight line through (1e8, 3e8) and (2e8, 4.5e8). The first point is the strength 3e8
        // at a pressure of a third of it, the second sig_x at p_x. The slope is c1 = 1.5 and the
        // value at zero pressure c2 = 0.5 * 3e8 = 1.5e8.
        const double c1 = (3.0e8 - 4.5e8) / (1.0e8 - 2.0e8), c2 = (1.0 - c1 / 3.0) * 3.0e8;
        // c3 = 1.5 / (6e8 - 4.5e8) = 1e-8, and slot 26 becomes x = 2 + ln(0.25) = 0.614. With them
        // the curve 6e8 * (1 - exp(x - c3 * p)) takes over from the line smoothly at p = 2e8: the
        // exponential is 0.25 there, so the value is 4.5e8 and the slope 6e8 * 1e-8 * 0.25 = 1.5,
        // both equal to the line's.
        const double c3 = c1 / (6.0e8 - (c1 * 2.0e8 + c2));
        b.slot(23) = c1;
        b.slot(24) = c2;
        b.slot(25) = c3;
        b.slot(26) = c3 * 2.0e8 + std::log(c1 / (6.0e8 * c3));
    }
    return b;
}
// Gives mm_block(bool) the form without arguments that both_sweeps takes.
ModelBlock mm_ceramic_block() {
    return mm_block(false);
}
ModelBlock mm_vel_ceramic_block() {
    return mm_block(true);
}
void mm_update(ModelBlock& b, int p, const double* inc) {
    mat_mm_ceramic_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                          b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                          b.w1, b.w4);
}
void mm_vel_update(ModelBlock& b, int p, const double* inc) {
    mat_mm_vel_ceramic_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                              b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                              b.w1, b.w4);
}
void BM_MatMmCeramicYielding(benchmark::State& state) {
    // model_sweep sets the time step but not the current time, which would otherwise keep what was
    // last written to the global table. Setting it here gives the four benchmarks of these two
    // ceramics the same time in whatever order they are run.
    time_data[kCurrentTime] = 1.0;
    both_sweeps(state, mm_ceramic_block, mm_update, true);
}
BENCHMARK(BM_MatMmCeramicYielding);
void BM_MatMmCeramicElastic(benchmark::State& state) {
    time_data[kCurrentTime] = 1.0;
    both_sweeps(state, mm_ceramic_block, mm_update, false);
}
BENCHMARK(BM_MatMmCeramicElastic);
void BM_MatMmVelCeramicYielding(benchmark::State& state) {
    time_data[kCurrentTime] = 1.0;
    both_sweeps(state, mm_vel_ceramic_block, mm_vel_update, true);
}
BENCHMARK(BM_MatMmVelCeramicYielding);
void BM_MatMmVelCeramicElastic(benchmark::State& state) {
    time_data[kCurrentTime] = 1.0;
    both_sweeps(state, mm_vel_ceramic_block, mm_vel_update, false);
}
BENCHMARK(BM_MatMmVelCeramicElastic);

// Glass with its viscous stress, above its strength on the plastic sweep (fatigue growing).
ModelBlock glass_block() {
    // No set-up call is made, so the points start with zero stress and history, and the
    // constructor's elastic constants stay in force.
    ModelBlock b(glass_history::kCount);
    b.slot(7) = 10.0;
    b.slot(8) = 1.0e-6;
    b.slot(9) = 5.0e7;
    b.slot(11) = 1.0e-4;
    b.slot(12) = 2.0;
    return b;
}
void glass_update(ModelBlock& b, int p, const double* inc) {
    mat_glass_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                     b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w4);
}
void BM_MatGlassYielding(benchmark::State& state) {
    both_sweeps(state, glass_block, glass_update, true);
}
BENCHMARK(BM_MatGlassYielding);
void BM_MatGlassElastic(benchmark::State& state) {
    both_sweeps(state, glass_block, glass_update, false);
}
BENCHMARK(BM_MatGlassElastic);

ModelBlock hoek_brown_block() {
    ModelBlock b(hoek_brown_history::kCount);
    b.slot(7) = 100.0e6;
    b.slot(8) = 10.0;
    b.slot(9) = 60.0;
    b.slot(11) = 10.0;
    b.slot(12) = 50.0e6;
    mat_hoek_brown_init(b.params.data());
    return b;
}
void hoek_brown_update(ModelBlock& b, int p, const double* inc) {
    mat_hoek_brown_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                          b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data());
}
void BM_MatHoekBrownYielding(benchmark::State& state) {
    both_sweeps(state, hoek_brown_block, hoek_brown_update, true);
}
BENCHMARK(BM_MatHoekBrownYielding);
void BM_MatHoekBrownElastic(benchmark::State& state) {
    both_sweeps(state, hoek_brown_block, hoek_brown_update, false);
}
BENCHMARK(BM_MatHoekBrownElastic);

// Cam clay preconsolidated to 200 kPa and loaded from 150 kPa: the plastic sweep flows on the
// cap, the elastic one stays inside it.
ModelBlock cam_clay_block() {
    ModelBlock b(cam_clay_history::kCount);
    b.slot(3) = 0.3;
    b.slot(7) = 1.2;
    b.slot(8) = 0.2;
    b.slot(9) = 0.05;
    b.slot(10) = 1.0;
    b.slot(11) = 1.0e6;
    b.slot(12) = 200.0e3;
    for (int p = 0; p < kPoints; ++p) {
        auto& s = b.stress[static_cast<std::size_t>(p)];
        // An isotropic stress of -150 kPa, compression being negative. It has to be in place
        // before the initialisation, which is given the stress of the point. Compared with the
        // 200e3 of slot 12 the point starts inside the cap.
        s = {-150.0e3, -150.0e3, -150.0e3, 0.0, 0.0, 0.0};
        mat_cam_clay_init(b.params.data(), s.data(), b.h(p), b.w1, b.w3);
    }
    return b;
}
void cam_clay_update(ModelBlock& b, int p, const double* inc) {
    mat_cam_clay_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                        b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w1,
                        b.w3);
}
void BM_MatCamClayYielding(benchmark::State& state) {
    both_sweeps(state, cam_clay_block, cam_clay_update, true);
}
BENCHMARK(BM_MatCamClayYielding);
void BM_MatCamClayElastic(benchmark::State& state) {
    both_sweeps(state, cam_clay_block, cam_clay_update, false);
}
BENCHMARK(BM_MatCamClayElastic);

// The soils with curves, read from a deck as a run reads them.
ModelBlock soil_block(const std::string& deck, int history_count) {
    // The deck's parameters replace the constructor's array as a whole. The curves they refer to
    // stay in the engine's tables, so the block has to be swept before another deck is read.
    ModelBlock b(history_count);
    b.params = material_from_deck(deck);
    return b;
}
// The last line of the material names curves 1 and 2. The second one rises from 1.0e6 at 0 to
// 5.01e8 at 1e9, a slope of 0.5, so at 2e8 it gives 1.0e6 + 1.0e8 = 1.01e8.
const std::string kGranularDeck =
    "*CURVE\n1\n0, 0\n1, 1.0e9\n*CURVE\n2\n-1e9, 0\n0, 1.0e6\n1e9, 5.01e8\n"
    "*MAT_GRANULAR\n1, 2000, 3.0e8, 0.3\n1, 2\n";
const std::string kGranularCapDeck =
    "*CURVE\n1\n0, 1.0e6\n0.1, 2.0e6\n*CURVE\n2\n0, 5.0e4\n1, 5.0e4\n"
    "*MAT_GRANULAR_CAP\n1, 2000, 1.0e8, 0.25\n1, 2, 0.5, 0.8\n";
ModelBlock granular_block() {
    ModelBlock b = soil_block(kGranularDeck, granular_history::kCount);
    for (int p = 0; p < kPoints; ++p)
        mat_granular_init(b.h(p));
    return b;
}
ModelBlock granular_cap_block() {
    ModelBlock b = soil_block(kGranularCapDeck, granular_cap_history::kCount);
    double G = 0.0, K = 0.0;
    for (int p = 0; p < kPoints; ++p) {
        mat_granular_cap_init(b.params.data(), b.h(p), G, K);
        auto& s = b.stress[static_cast<std::size_t>(p)];
        s = {-0.4e6, -0.4e6, -0.4e6, 0.0, 0.0, 0.0}; // on the shear line, below the cap
    }
    return b;
}
void granular_update(ModelBlock& b, int p, const double* inc) {
    mat_granular_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                        b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data());
}
void granular_cap_update(ModelBlock& b, int p, const double* inc) {
    mat_granular_cap_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                            b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data());
}
void BM_MatGranularYielding(benchmark::State& state) {
    both_sweeps(state, granular_block, granular_update, true);
}
BENCHMARK(BM_MatGranularYielding);
void BM_MatGranularElastic(benchmark::State& state) {
    both_sweeps(state, granular_block, granular_update, false);
}
BENCHMARK(BM_MatGranularElastic);
void BM_MatGranularCapYielding(benchmark::State& state) {
    both_sweeps(state, granular_cap_block, granular_cap_update, true);
}
BENCHMARK(BM_MatGranularCapYielding);
void BM_MatGranularCapElastic(benchmark::State& state) {
    both_sweeps(state, granular_cap_block, granular_cap_update, false);
}
BENCHMARK(BM_MatGranularCapElastic);

// The registry's view of a block's records (no gradient, no volumes).
gpu::MatArray registry_arrays(double* P, std::vector<std::int32_t>& failed,
                              std::vector<std::int32_t>& status, std::vector<double>& strain,
                              std::vector<double>& deps, std::vector<double>& stress,
                              std::vector<double>& history, std::vector<double>& record,
                              std::vector<double>& shear, std::vector<double>& bulk,
                              std::vector<double>& two, std::vector<double>& three) {
    // The result is a set of raw pointers. The vectors stay with the caller and must neither be
    // resized nor go away while the view is in use. RegistryBlock::run adds two more arrays to the
    // view itself.
    gpu::MatArray a;
    a.param_block = P;
    a.point_failed = failed.data();
    a.element_status = status.data();
    a.strain = strain.data();
    a.strain_increment = deps.data();
    a.stress = stress.data();
    a.history = history.data();
    a.stiffness_record = record.data();
    a.shear_stiffness = shear.data();
    a.bulk_stiffness = bulk.data();
    a.stiffness_2 = two.data();
    a.stiffness_3 = three.data();
    return a;
}

// Sweeps that add the increments to the strain and run the registry once: twenty into yield
// first, as the yardsticks are, then one per iteration, n points each.
void registry_sweeps(benchmark::State& state, gpu::GpuMaterialRegistry& registry, std::int32_t type,
                     gpu::MatArray& a, gpu::MatParam& p, std::vector<double>& strain,
                     const std::vector<double>& deps, const std::vector<double>& stress,
                     std::int64_t n) {
    // strain and deps have the same length, six values per point. The strain is advanced inside
    // the timed sweep because the point loops do so too. The registry gets the addresses of the
    // caller's a and p, which therefore have to last for the whole benchmark.
    const auto sweep = [&] {
        for (std::size_t k = 0; k < strain.size(); ++k)
            strain[k] += deps[k];
        registry.run(type, &a, &p, nullptr);
    };
    // Keeps the first launch of the registry and the loading into yield out of the timing: 20
    // steps of 1e-4 make a strain of 2e-3.
    for (int k = 0; k < 20; ++k)
        sweep();
    for (auto _ : state) {
        sweep();
        benchmark::DoNotOptimize(stress.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The Johnson-Holmquist ceramic and the granular cap through the GPU material registry on one
// host device, against the point loops above (per point): 10^6 points in elements of 8 from
// the yardsticks' blocks, every other element on the yielding sweep's increments and the others
// in elastic steps a hundred times smaller than the elastic sweep's.
struct RegistryBlock {
    static constexpr std::int32_t kPerElement = 8;
    static constexpr std::int64_t kElements = 125000;
    static constexpr std::int64_t kN = kElements * kPerElement;
    // H and P are copies, so the block passed in is not touched by the runs. The members are
    // initialised in the order of their declaration and the size of history is computed from H, so
    // H has to stay ahead of it.
    std::int32_t H;
    std::array<double, 200> P;
    // Strain, increments and stress take 6 * 10^6 doubles or 48 MB each, so these sweeps stream
    // through memory, where a block of 1024 points is small enough to be swept again and again
    // from the caches.
    std::vector<double> strain, deps, stress, history, record, shear, bulk, two, three, volume;
    std::vector<std::int32_t> status, failed;
    explicit RegistryBlock(ModelBlock& b)
        : H(b.history_count), P(b.params), strain(6 * kN, 0.0), deps(6 * kN), stress(6 * kN),
          history(static_cast<std::size_t>(H * kN)), record(6 * kElements, 0.0), shear(kN),
          bulk(kN), two(kN), three(kN), volume(kN, 1.0), status(kElements, 0), failed(kN, 0) {
        for (std::int64_t i = 0; i < kN; ++i) {
            // The integer division gives the element of point i, and its parity chooses the step:
            // points 0 to 7 take 1e-4, 8 to 15 take 1e-8, 16 to 23 take 1e-4 again. After the 20
            // warm-up sweeps the first kind stands at a strain of 2e-3 and the second at 2e-7.
            const double d = (i / kPerElement) % 2 == 0 ? 1e-4 : 1e-8;
            const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
            for (int c = 0; c < 6; ++c) {
                deps[6 * i + c] = increment[c];
                // Stress and history are taken from the block's first point for the whole array,
                // which is enough because the blocks used here set up their points alike.
                stress[6 * i + c] = b.stress[0][static_cast<std::size_t>(c)];
            }
            std::copy_n(b.h(0), H, history.begin() + H * i);
        }
    }
    void run(benchmark::State& state, std::int32_t type) {
        time_data[kTimeStep] = 1e-7;
        gpu::GpuMaterialRegistry registry("");
        gpu::MatArray a = registry_arrays(P.data(), failed, status, strain, deps, stress, history,
                                          record, shear, bulk, two, three);
        // One vector of ones serves as both arrays, so the two agree for every point.
        a.point_data_16 = volume.data();
        a.point_data_17 = volume.data();
        gpu::MatParam p;
        p.properties = registry.properties(type);
        p.history_count = H;
        p.points_per_element = kPerElement;
        p.element_count = kElements;
        p.solid_family = 2;
        p.point_count = kN;
        p.soa_stride = kN;
        p.dt = time_data[kTimeStep];
        registry_sweeps(state, registry, type, a, p, strain, deps, stress, kN);
    }
};
void BM_RegistryRunJhCeramic(benchmark::State& state) {
    ModelBlock b = jh_block();
    // 20 is the number under which the registry knows the model of this block. The RegistryBlock
    // is a temporary that lives to the end of the statement, so its vectors outlast the run.
    RegistryBlock(b).run(state, 20);
}
// A sweep over 10^6 points is reported in milliseconds; the default of nanoseconds would give
// unwieldy numbers.
BENCHMARK(BM_RegistryRunJhCeramic)->Unit(benchmark::kMillisecond);
void BM_RegistryRunGranularCap(benchmark::State& state) {
    // This block reads a deck with curves. They are still in the engine's tables when the registry
    // runs, because no other deck is read in between.
    ModelBlock b = granular_cap_block();
    RegistryBlock(b).run(state, 27);
}
BENCHMARK(BM_RegistryRunGranularCap)->Unit(benchmark::kMillisecond);

// ---- Concrete models: a 48 MPa concrete, points flowing at zero mean pressure (yielding) or
// oscillating inside their surfaces (elastic); yardsticks BM_MatJcElastic and BM_MatJcYielding.

ModelBlock concrete_block(int count, std::initializer_list<std::pair<int, double>> values) {
    // Values common to the concretes come first and the model's pairs of slot and value after
    // them, so a model can override a common value. Slots named in neither place keep what the
    // ModelBlock constructor wrote.
    ModelBlock b(count);
    b.slot(1) = 2400.0;
    b.slot(2) = 2.9e10;
    // With this shear modulus an elastic step of 1e-6 moves the von Mises stress by 3 * 1.2e10 *
    // 1e-6 = 36 kPa. The 2e-3 of the yielding warm-up would reach 72 MPa elastically, above the 48
    // MPa of the concrete.
    b.slot(197) = 1.2e10;
    for (const auto& [k, v] : values)
        b.slot(k) = v;
    return b;
}

ModelBlock hjc_block() {
    // The last entry, slot 27, is a slope made from four others: (slot 18 - slot 16) / (slot 19 -
    // slot 17) = (800e6 - 16e6) / (0.1 - 0.001) = 7.92e9. The numbers are written out again, so a
    // change of one of the four has to be carried over by hand.
    ModelBlock b = concrete_block(hjc_history::kCount, {{7, 0.79},
                                                        {8, 1.6},
                                                        {9, 0.61},
                                                        {10, 0.007},
                                                        {11, 48e6},
                                                        {12, 4e6},
                                                        {13, 1.0},
                                                        {14, 0.01},
                                                        {15, 7.0},
                                                        {16, 16e6},
                                                        {17, 0.001},
                                                        {18, 800e6},
                                                        {19, 0.1},
                                                        {20, 0.04},
                                                        {21, 1.0},
                                                        {22, 85e9},
                                                        {23, -171e9},
                                                        {24, 208e9},
                                                        {27, (800e6 - 16e6) / 0.099}});
    return b;
}
void hjc_update(ModelBlock& b, int p, const double* inc) {
    mat_hjc_concrete_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                            b.stress[static_cast<std::size_t>(p)].data(), b.failed, b.h(p),
                            b.params.data(), b.w1);
}
void BM_MatHjcElastic(benchmark::State& state) {
    ModelBlock b = hjc_block();
    model_sweep(state, b, hjc_update, false);
}
BENCHMARK(BM_MatHjcElastic);
void BM_MatHjcYielding(benchmark::State& state) {
    ModelBlock b = hjc_block();
    model_sweep(state, b, hjc_update, true);
}
BENCHMARK(BM_MatHjcYielding);

ModelBlock mhjc_block() {
    // Slot 27 is the same slope as in hjc_block, but its sources sit elsewhere: (slot 20 - slot
    // 18) / (slot 21 - slot 19). No set-up call follows, so the history of the points starts at
    // zero.
    return concrete_block(mhjc_history::kCount, {{7, 1.6},
                                                 {8, 0.61},
                                                 {9, 0.005},
                                                 {10, 7.0},
                                                 {11, 48e6},
                                                 {12, 4e6},
                                                 {13, 1.0},
                                                 {14, 0.6},
                                                 {15, 0.04},
                                                 {16, 1.0},
                                                 {17, 0.01},
                                                 {18, 16e6},
                                                 {19, 0.001},
                                                 {20, 800e6},
                                                 {21, 0.1},
                                                 {23, 17.4e9},
                                                 {24, 38.8e9},
                                                 {25, 29.8e9},
                                                 {27, (800e6 - 16e6) / 0.099}});
}
void mhjc_update(ModelBlock& b, int p, const double* inc) {
    mat_mhjc_concrete_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                             b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                             b.w1);
}
void BM_MatMhjcElastic(benchmark::State& state) {
    ModelBlock b = mhjc_block();
    model_sweep(state, b, mhjc_update, false);
}
BENCHMARK(BM_MatMhjcElastic);
void BM_MatMhjcYielding(benchmark::State& state) {
    ModelBlock b = mhjc_block();
    model_sweep(state, b, mhjc_update, true);
}
BENCHMARK(BM_MatMhjcYielding);

// The cap models share one parameter set: K_0, K_L, p_0, p_L, eps_L, f_t, f_c, a rate term.
ModelBlock cap_block(int count, double gamma, double eta, double ps) {
    // gamma, ps and eta are what the two cap models differ in; they go to slots 26, 31 and 32. The
    // callers compute ps and eta from f_t = 3e6 and f_c = 30e6, the values of slots 13 and 14,
    // which they repeat as literals.
    ModelBlock b = concrete_block(count, {{7, 1.5e10},
                                          {8, 3e10},
                                          {9, 40e6},
                                          {10, 400e6},
                                          {11, 0.05},
                                          {13, 3e6},
                                          {14, 30e6},
                                          {15, 1e6},
                                          {16, 0.5},
                                          {17, 0.01},
                                          {18, 0.05},
                                          {19, 1e3},
                                          {20, 1e-5},
                                          {21, 0.375},
                                          {24, 1.0},
                                          {26, gamma},
                                          {31, ps},
                                          {32, eta}});
    return b;
}
ModelBlock c2018_block() {
    // eta is the slope and ps the zero of a line eta * (p - ps). Here eta = 3 * 17e6 / 33e6 =
    // 1.545 and ps = -2.94e6. The line passes 3e6 at p = -1e6, the pressure of uniaxial tension at
    // f_t, and 20e6 = f_c / 1.5 at p = 10e6, the pressure of uniaxial compression at f_c.
    const double eta = 3.0 * (30e6 / 1.5 - 3e6) / 33e6;
    ModelBlock b =
        cap_block(concrete_2018_history::kCount, 0.5, eta, -2.5 * 3e6 * 30e6 / (1.5 * 33e6 * eta));
    for (int p = 0; p < kPoints; ++p)
        mat_concrete_2018_init(b.params.data(), b.h(p), 1e-6);
    return b;
}
void c2018_update(ModelBlock& b, int p, const double* inc) {
    mat_concrete_2018_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                             b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(),
                             b.w1, b.w4);
}
void BM_MatConcrete2018Elastic(benchmark::State& state) {
    ModelBlock b = c2018_block();
    model_sweep(state, b, c2018_update, false);
}
BENCHMARK(BM_MatConcrete2018Elastic);
void BM_MatConcrete2018Yielding(benchmark::State& state) {
    ModelBlock b = c2018_block();
    model_sweep(state, b, c2018_update, true);
}
BENCHMARK(BM_MatConcrete2018Yielding);

ModelBlock legacy_block() {
    // The line of c2018_block with f_c / 2 = 15e6 in place of f_c / 1.5: eta = 3 * 12e6 / 33e6 =
    // 1.091 and ps = -3.75e6, which gives 3e6 at p = -1e6 and 15e6 at p = 10e6.
    const double eta = 3.0 * (15e6 - 3e6) / 33e6;
    ModelBlock b = cap_block(concrete_legacy_history::kCount, 0.0, eta,
                             -3.0 * 30e6 * 3e6 / (2.0 * 33e6 * eta));
    for (int p = 0; p < kPoints; ++p)
        mat_concrete_legacy_init(b.params.data(), b.h(p), 1e-6);
    return b;
}
void legacy_update(ModelBlock& b, int p, const double* inc) {
    mat_concrete_legacy_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                               b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                               b.params.data(), b.w1, b.w4);
}
void BM_MatConcreteLegacyElastic(benchmark::State& state) {
    ModelBlock b = legacy_block();
    model_sweep(state, b, legacy_update, false);
}
BENCHMARK(BM_MatConcreteLegacyElastic);
void BM_MatConcreteLegacyYielding(benchmark::State& state) {
    ModelBlock b = legacy_block();
    model_sweep(state, b, legacy_update, true);
}
BENCHMARK(BM_MatConcreteLegacyYielding);

ModelBlock concrete_type_block() {
    ModelBlock b =
        concrete_block(concrete_history::kCount, {{7, 1.5e10}, {8, 3e10},   {9, 200e6},
                                                  {10, 800e6}, {11, 0.05},  {13, 4e6},
                                                  {14, 40e6},  {15, 1e20},  {16, 1.0 / 0.6 - 1.0},
                                                  {17, 0.1},   {18, 0.5},   {19, 1e6},
                                                  {20, 0.5},   {21, 0.01},  {23, 1.0},
                                                  {24, 0.3},   {25, 0.001}, {26, 0.002},
                                                  {27, 100.0}, {28, 1e4},   {29, 0.01},
                                                  {34, 1.0}});
    double ps = 0.0, eta = 0.0;
    // ps and eta are results, stored in slots 32 and 33, one further than in cap_block. The inputs
    // repeat slots 13, 14, 9 and 17 as literals, while slot 16 = 1 / 0.6 - 1 = 0.667 is read back
    // from the block, so the call has to follow the table. The points are set up last, once both
    // results are in their slots.
    standin_steps::concrete_tensile_pressure(4e6, 40e6, 200e6, 0.1, b.slot(16), 1000, ps, eta);
    b.slot(32) = ps;
    b.slot(33) = eta;
    for (int p = 0; p < kPoints; ++p)
        mat_concrete_init(b.params.data(), b.h(p), 1e-6, 8);
    return b;
}
void concrete_update(ModelBlock& b, int p, const double* inc) {
    mat_concrete_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                        b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w1,
                        b.w4);
}
void BM_MatConcreteElastic(benchmark::State& state) {
    ModelBlock b = concrete_type_block();
    model_sweep(state, b, concrete_update, false);
}
BENCHMARK(BM_MatConcreteElastic);
void BM_MatConcreteYielding(benchmark::State& state) {
    ModelBlock b = concrete_type_block();
    model_sweep(state, b, concrete_update, true);
}
BENCHMARK(BM_MatConcreteYielding);

// Without rate curves: the curves would need the deck set-up of the rubber sweeps.
ModelBlock internal_block() {
    // Slots 38 and 39 are again the zero and the slope of a line: 30e6 * 3e6 / -27e6 = -3.33e6 and
    // 3 * 27e6 / 36e6 = 2.25. It gives 30e6 at a pressure of 10e6, and 3e6 at -2e6, the pressure
    // of an equal tension of 3e6 along two axes.
    ModelBlock b =
        concrete_block(concrete_internal_history::kCount, {{7, 1.5e10},
                                                           {8, 3e10},
                                                           {10, 3e6},
                                                           {11, 30e6},
                                                           {12, 0.5},
                                                           {13, 0.5},
                                                           {14, 0.5},
                                                           {15, 0.8},
                                                           {16, 0.2},
                                                           {17, 0.002},
                                                           {18, 0.01},
                                                           {19, 5e-4},
                                                           {20, 0.002},
                                                           {23, 1.0},
                                                           {24, 0.5},
                                                           {25, 1.0},
                                                           {28, 1e3},
                                                           {30, 1e20},
                                                           {35, 3e7},
                                                           {36, 5e8},
                                                           {37, 0.1},
                                                           {38, 30e6 * 3e6 / (3e6 - 30e6)},
                                                           {39, 3.0 * 27e6 / 36e6}});
    for (int p = 0; p < kPoints; ++p)
        mat_concrete_internal_init(b.params.data(), b.h(p), 1e-6);
    return b;
}
void internal_update(ModelBlock& b, int p, const double* inc) {
    mat_concrete_internal_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                                 b.stress[static_cast<std::size_t>(p)].data(), b.h(p),
                                 b.params.data(), b.w1, b.w4);
}
void BM_MatConcreteInternalElastic(benchmark::State& state) {
    ModelBlock b = internal_block();
    model_sweep(state, b, internal_update, false);
}
BENCHMARK(BM_MatConcreteInternalElastic);
void BM_MatConcreteInternalYielding(benchmark::State& state) {
    ModelBlock b = internal_block();
    model_sweep(state, b, internal_update, true);
}
BENCHMARK(BM_MatConcreteInternalYielding);

// Without rate curves, as the concrete-internal sweeps.
ModelBlock mm_block() {
    // Without an argument mm_block makes this concrete; mm_block(bool) above makes the ceramics.
    // With g = 2/3 the zero of the line is ps = 1.5e14 / -5.1e7 = -2.94e6, and slot 41 = 30e6 /
    // 12.94e6 = 2.32 is its slope, so that it reaches f_c = 30e6 at the pressure f_c / 3 = 10e6.
    const double g = 1.0 / 1.5, ps = 3e6 * 30e6 * (1.0 + g) / (3.0 * (3e6 - g * 30e6));
    ModelBlock b = concrete_block(mm_concrete_history::kCount,
                                  {{7, 1.5e10}, {8, 3e10},  {10, 3e6},
                                   {11, 30e6},  {12, 0.5},  {13, 0.5},
                                   {14, 0.5},   {15, 0.8},  {16, 0.2},
                                   {17, 0.002}, {18, 0.01}, {23, 1.0},
                                   {24, 0.5},   {25, 1.0},  {28, 1e3},
                                   {30, 1e20},  {37, 3e7},  {38, 5e8},
                                   {39, 0.1},   {40, ps},   {41, 30e6 / (10e6 - ps)}});
    for (int p = 0; p < kPoints; ++p)
        mat_mm_concrete_init(b.params.data(), b.h(p), 1e-6);
    return b;
}
void mm_concrete_update(ModelBlock& b, int p, const double* inc) {
    mat_mm_concrete_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                           b.stress[static_cast<std::size_t>(p)].data(), b.failed, b.h(p),
                           b.params.data(), b.w1, b.w4);
}
void BM_MatMmConcreteElastic(benchmark::State& state) {
    ModelBlock b = mm_block();
    model_sweep(state, b, mm_concrete_update, false);
}
BENCHMARK(BM_MatMmConcreteElastic);
void BM_MatMmConcreteYielding(benchmark::State& state) {
    ModelBlock b = mm_block();
    model_sweep(state, b, mm_concrete_update, true);
}
BENCHMARK(BM_MatMmConcreteYielding);

// A cell yielding along its curve below its triggers.
void BM_MatBatteryYielding(benchmark::State& state) {
    // RubberBlock is borrowed here for its deck reading and its strain sweep; it moves F along
    // too, but the battery update does not take it. The deck ties the thermal card 3 and the curve
    // 4 to the material by their numbers.
    RubberBlock block("*CURVE\n4\n0, 20e6\n1, 40e6\n*PROP_THERMAL\n3, 1.2e-5, 900, 0, 0.9, 300\n"
                      "*MAT_BATTERY\n1, 2500, 2.0e10, 0.3, 0, 3\n4, 1.0e4, 10, 5.0e8\n");
    for (auto& h : block.history)
        mat_battery_init(block.params.data(), h.data());
    time_data[kTimeStep] = 1e-7;
    const auto update = [&](int p, const double* inc) {
        mat_battery_update(block.strain[p].data(), inc, block.stress[p].data(),
                           block.history[p].data(), block.params.data(), 1e-9);
    };
    // E = 2.0e10 and nu = 0.3 give 3 G = 23.1e9, so the 2e-3 of the warm-up would reach 46 MPa
    // elastically, more than the 20e6 at which the curve starts. The steps are 1e-4 without a
    // turn, as in the metal sweeps, and not the 1e-3 of rubber_sweeps.
    for (int k = 0; k < 20; ++k)
        block.sweep(1e-4, update);
    for (auto _ : state) {
        block.sweep(1e-4, update);
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_MatBatteryYielding);

// Creep: power-law creep against its drag stress (c1 = 1e9) beside hardening plasticity; the
// elastic sweep leaves c1 at its default, so that nothing creeps.
ModelBlock creep_block(double c1) {
    // Slots 7 to 9 repeat the hardening values of Block. The two benchmarks differ in c1, 1e9
    // against 0, and in their loading, so their rates show the flowing and creeping point against
    // the plain elastic one.
    ModelBlock b(creep_history::kCount);
    b.slot(7) = 350e6;
    b.slot(8) = 275e6;
    b.slot(9) = 0.36;
    b.slot(11) = c1;
    for (int p = 0; p < kPoints; ++p)
        mat_creep_init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(), b.h(p));
    return b;
}
void creep_update(ModelBlock& b, int p, const double* inc) {
    mat_creep_update(b.strain[static_cast<std::size_t>(p)].data(), inc,
                     b.stress[static_cast<std::size_t>(p)].data(), b.h(p), b.params.data(), b.w1,
                     b.w3);
}
void BM_MatCreepYielding(benchmark::State& state) {
    ModelBlock b = creep_block(1e9);
    model_sweep(state, b, creep_update, true);
}
BENCHMARK(BM_MatCreepYielding);
void BM_MatCreepElastic(benchmark::State& state) {
    ModelBlock b = creep_block(0.0);
    model_sweep(state, b, creep_update, false);
}
BENCHMARK(BM_MatCreepElastic);

// Hot forming at 1000 K: every point creeps by the hyperbolic-sine law and recrystallises.
ModelBlock hot_forming_block() {
    ModelBlock b(hot_forming_history::kCount);
    const double R = 8.314;
    b.slot(15) = 1e3;
    b.slot(17) = 1.0;
    b.slot(18) = 0.5;
    // The energies are multiples of R * 1000, so that at the 1000 K of the points their ratio to R
    // T is a plain number: 1 for slot 19 and 2 for slot 22. Slot 23 times a stress of 100 MPa,
    // divided by R T, is 1 as well. Another temperature would change these ratios and with them
    // the creep that is being timed.
    b.slot(19) = R * 1000.0;
    b.slot(20) = 3.06;
    b.slot(21) = 1.0;
    b.slot(22) = 2.0 * R * 1000.0;
    b.slot(23) = R * 1000.0 / 100e6;
    b.slot(24) = 1e11;
    b.slot(27) = 50e-6;
    b.slot(28) = 20e-6;
    b.slot(29) = 80e-6;
    b.slot(30) = 40e-6;
    b.slot(103) = R;
    for (int p = 0; p < kPoints; ++p) {
        // The temperature goes into the history ahead of the point's set-up and has to agree with
        // the 1000 K for which the slots were scaled.
        b.h(p)[hot_forming_history::kTemperature - 1] = 1000.0;
        double g = 0.0, k = 0.0;
        mat_hot_forming_init(b.params.data(), b.h(p), g, k);
    }
    return b;
}
void BM_MatHotFormingCreeping(benchmark::State& state) {
    ModelBlock b = hot_forming_block();
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_hot_forming_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                                   m.stress[static_cast<std::size_t>(p)].data(), m.h(p),
                                   m.params.data(), m.failed);
        },
        true);
}
BENCHMARK(BM_MatHotFormingCreeping);

// The legacy hot forming material flowing on its Zener-Hollomon flow stress, creeping above
// its threshold.
void BM_MatHotFormingLegacyYielding(benchmark::State& state) {
    ModelBlock b(hot_forming_legacy_history::kCount);
    const double R = 8.314;
    // Slots 18, 25 and 26 carry the same scaling by R * 1000 as in hot_forming_block, and slot 103
    // holds the R it was done with.
    const double slots[][2] = {{7, 5e6},
                               {8, -50e6},
                               {9, 5e6},
                               {10, -80e6},
                               {11, 5e6},
                               {12, -50e6},
                               {14, -10},
                               {15, 1},
                               {16, 1},
                               {17, 10},
                               {18, R * 1000.0},
                               {19, 1},
                               {20, 1e-6},
                               {23, 3.06},
                               {24, 1},
                               {25, 2.0 * R * 1000.0},
                               {26, R * 1000.0 / 100e6},
                               {27, 1e11},
                               {29, -50e6},
                               {103, R}};
    for (const auto& [k, v] : slots)
        b.slot(static_cast<int>(k)) = v;
    for (int p = 0; p < kPoints; ++p) {
        // This initialisation is given the parameters but no history, so the temperature is
        // written to each point directly, and the call repeated for each point works on the same
        // parameter block.
        b.h(p)[hot_forming_legacy_history::kTemperature - 1] = 1000.0;
        double g = 0.0, k = 0.0;
        mat_hot_forming_legacy_init(b.params.data(), g, k);
    }
    // model_sweep sets kTimeStep alone, so the half step is filled in here with the same 1e-7.
    time_data[kHalfStep] = 1e-7;
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_hot_forming_legacy_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                                          m.stress[static_cast<std::size_t>(p)].data(), m.h(p),
                                          m.params.data(), m.failed);
        },
        true);
}
BENCHMARK(BM_MatHotFormingLegacyYielding);

// A block of points whose parameters come from a deck, as a run reads them, each point set up
// by init(params, stress, history).
template <class Init> ModelBlock deck_block(const std::string& deck, int history_count, Init init) {
    // The parameters are read first because init is handed them along with the stress and history
    // of a point. The lambdas passed in choose which of the three pointers a model gets, and they
    // can write start values into the history before they call the model's own set-up.
    ModelBlock b(history_count);
    b.params = material_from_deck(deck);
    for (int p = 0; p < kPoints; ++p)
        init(b.params.data(), b.stress[static_cast<std::size_t>(p)].data(), b.h(p));
    return b;
}

// Shared by both forming decks. With their E of 2.0e11 a single step of 1e-4 gives 3 G d = 23 MPa
// by the von Mises measure, above the 20e6 at which this curve starts, so the points reach yield
// early in the warm-up.
const std::string kFormingCurve = "*CURVE\n1\n0, 20e6\n1, 40e6\n";

// Sheet forming with mixed hardening, the anisotropy of the plastic strain tensor and its
// principal frame on.
void BM_MatFormingYielding(benchmark::State& state) {
    ModelBlock b =
        deck_block(kFormingCurve + "*MAT_FORMING\n1, 7800, 2.0e11, 0.3\n1, 0.3, 0.5, 0.5\n",
                   forming_history::kCount,
                   [](double* P, double* S, double* h) { mat_forming_init(P, S, h); });
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_forming_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                               m.stress[static_cast<std::size_t>(p)].data(), m.failed, m.h(p),
                               m.params.data());
        },
        true);
}
BENCHMARK(BM_MatFormingYielding);

// R-values 2.0, 1.7, 0.5 in material axes turned by 30 degrees about z, mixed hardening and
// the mode factor on.
ModelBlock forming_r_block() {
    return deck_block(
        kFormingCurve + "*MAT_FORMING_R\n1, 7800, 2.0e11, 0.3\n1, 0.3, 2.0, 1.7, 0.5, 0, 0, 0\n"
                        "0.2\n",
        forming_r_history::kCount, [](double* P, double*, double* h) {
            // 0.5235987755982988 is pi / 6. The rows of Q are (0.866, 0.5, 0), (-0.5, 0.866, 0)
            // and (0, 0, 1), unit vectors at right angles to each other. They are stored in nine
            // consecutive history words from kDirections on, before the set-up is called.
            const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
            const double Q[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
            for (int k = 0; k < 9; ++k)
                h[forming_r_history::kDirections - 1 + k] = Q[k];
            mat_forming_r_init(P, h, 1, 2);
        });
}
void BM_MatFormingRYielding(benchmark::State& state) {
    ModelBlock b = forming_r_block();
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_forming_r_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                                 m.stress[static_cast<std::size_t>(p)].data(), m.failed, m.h(p),
                                 m.params.data());
        },
        true);
}
BENCHMARK(BM_MatFormingRYielding);

// Dislocation densities at 1000 K: generation, recovery, vacancies, recrystallisation and
// grain growth all on.
void BM_MatUlvmarkYielding(benchmark::State& state) {
    ModelBlock b = deck_block("*CURVE\n7\n0, 2.5e-10\n3000, 2.5e-10\n"
                              "*PROP_THERMAL\n8, 0, 450, 0, 0.9, 1000\n"
                              "*MAT_ULVMARK\n1, 7800, 2.0e11, 0.3, 0, 8, 0\n"
                              "50e6, 0.5, 3.06, 1e-7, 0, 50e-6, 1, 1\n"
                              "30, 5, 0, 0, 0, 0, 1e-5, 2.5e5\n"
                              "1.5e5, 2e5, 2e5, 1e12, 1e11, 7, 0.5, 0\n"
                              "0, 0, 1, 1e7, 0, 0\n",
                              ulvmark_history::kCount, [](double* P, double*, double* h) {
                                  // The 1000 agrees with the last number of the deck's thermal
                                  // card and is in the history before mat_ulvmark_init runs.
                                  h[ulvmark_history::kTemperature - 1] = 1000.0;
                                  mat_ulvmark_init(P, h);
                              });
    model_sweep(
        state, b,
        [](ModelBlock& m, int p, const double* inc) {
            mat_ulvmark_update(m.strain[static_cast<std::size_t>(p)].data(), inc,
                               m.stress[static_cast<std::size_t>(p)].data(), m.h(p),
                               m.params.data(), m.failed);
        },
        true);
}
BENCHMARK(BM_MatUlvmarkYielding);

// Fibre, fabric, tissue and sandwich-core points on the same oscillating isochoric stretch as
// the rubber, each with a history of its model's size and set up by its model's initialisation
// (material axes turned by 30 degrees about z where the model keeps them); U is F, which has no
// rotation here.
struct FibreBlock {
    // The counterpart of RubberBlock for models that differ in the size of their history and take
    // the stretch U. The history is one flat array with count values per point, reached through
    // h(p) as in ModelBlock.
    std::array<double, 200> params;
    int count;
    std::vector<double> history;
    std::vector<std::array<double, 6>> stress, strain;
    std::vector<std::array<double, 9>> F;
    std::int32_t failed = 0;
    double lambda = 1.0;

    FibreBlock(const std::string& deck, int history_count)
        : params(material_from_deck(deck)), count(history_count),
          history(static_cast<std::size_t>(kPoints * history_count)), stress(kPoints),
          strain(kPoints), F(kPoints) {
        for (auto& f : F)
            f = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    }
    double* h(int p) { return history.data() + static_cast<std::ptrdiff_t>(p) * count; }
    template <class Update> void sweep(double d, Update update) {
        lambda *= std::exp(d);
        const double lateral = 1.0 / std::sqrt(lambda);
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        // The three diagonal terms come first, then zeros for the others. One array serves the
        // whole sweep and is passed as const, since the points share the stretch.
        const double U[6] = {lambda, lateral, lateral, 0.0, 0.0, 0.0};
        for (int p = 0; p < kPoints; ++p) {
            for (int i = 0; i < 6; ++i)
                strain[p][static_cast<std::size_t>(i)] += increment[i];
            F[p][0] = lambda;
            F[p][4] = F[p][8] = lateral;
            update(p, increment, U);
        }
    }
};

template <class Init, class Update>
void fibre_sweeps(benchmark::State& state, const std::string& deck, int history_count, Init init,
                  Update update) {
    // The deck is read first, then the times are set, the points set up and the sweeps run. The
    // current time stays at 1e-6 and is not advanced by the loop, so a model that reads it sees
    // the same time at each step. init gets the block and the point, though some models set up the
    // parameters alone.
    FibreBlock block(deck, history_count);
    time_data[kTimeStep] = 1e-7;
    time_data[kCurrentTime] = 1e-6;
    for (int p = 0; p < kPoints; ++p)
        init(block, p);
    double d = 1e-3;
    int n = 0;
    for (auto _ : state) {
        block.sweep(d,
                    [&](int p, const double* inc, const double* U) { update(block, p, inc, U); });
        if (++n % 50 == 0) d = -d;
        benchmark::DoNotOptimize(block.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void turned_axes(double* axes) {
    // The same turn by pi / 6 as in forming_r_block, with the rows (0.866, 0.5, 0), (-0.5, 0.866,
    // 0) and (0, 0, 1). The caller passes the address of the first axis word, which is the 1-based
    // history constant minus one, and nine words from there on are overwritten.
    const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
    const double a[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
    for (int k = 0; k < 9; ++k)
        axes[k] = a[k];
}

// Viscous filter and the four failure indices on.
void BM_MatOrthotropicElastic(benchmark::State& state) {
    fibre_sweeps(
        state,
        "*MAT_ORTHOTROPIC\n1, 1600, 140e9, 10e9, 5e9, 0.3, 0.4\n"
        "1e3, 1e-6, 2e9, 1e9, 5e7, 2e8, 0, 7e7\n",
        ortho9_history::kCount,
        [](FibreBlock& b, int p) {
            double* h = b.h(p);
            turned_axes(h + ortho9_history::kAxes - 1);
            double k = 0.0, c = 0.0;
            mat_orthotropic_elastic_init(b.params.data(), h, k, c);
        },
        [](FibreBlock& b, int p, const double* inc, const double*) {
            // Locals, so what one point's update writes to the flag or the decay does not carry
            // over to the next; the block's own failed is not used here.
            std::int32_t flag = 0;
            double decay = 0.0;
            mat_orthotropic_elastic_update(b.strain[p].data(), inc, b.stress[p].data(), flag,
                                           b.h(p), b.params.data(), decay);
        });
}
BENCHMARK(BM_MatOrthotropicElastic);

// Matrix yielding on its curve; the fibre's stretch from a polar decomposition.
void BM_MatFibreComposite(benchmark::State& state) {
    // The set-up writes one word of the history, a 1.0 at kFibre; the rest stays at the zeros of
    // the block's construction.
    fibre_sweeps(
        state,
        "*CURVE\n1\n0, 1e6\n1, 2e6\n*MAT_ORTHOTROPIC_2\n1, 1600, 3e9, 0.35, 200e9\n"
        "0, 0, 0, 1, 0, 0, 30, 0\n1, 0.5, 0, 1e6, 2e9, 0\n",
        fiber25_history::kCount,
        [](FibreBlock& b, int p) { b.h(p)[fiber25_history::kFibre - 1] = 1.0; },
        [](FibreBlock& b, int p, const double* inc, const double*) {
            mat_orthotropic_fiber_update(b.strain[p].data(), inc, b.stress[p].data(), b.h(p),
                                         b.F[p].data(), b.failed, b.params.data());
        });
}
BENCHMARK(BM_MatFibreComposite);

// Four ply directions.
void BM_MatMultilayerOrthotropic(benchmark::State& state) {
    // The third data line of the deck gives the number of directions, 4, and then the angles 0,
    // 45, 90 and -45; its remaining fields are zero.
    fibre_sweeps(
        state,
        "*MAT_MULTILAYER_ORTHOTROPIC\n1, 1600, 100e9, 20e9, 5e9, 0.25\n"
        "10e9, 4e9, 3e9, 0.2, 0.3, 0.5, 0.5, 0\n4, 0, 45, 90, -45, 0, 0, 0\n1e3\n",
        ml26_history::kCount,
        [](FibreBlock& b, int p) {
            double* h = b.h(p);
            turned_axes(h + ml26_history::kAxes - 1);
            double c = 0.0;
            mat_ml_ortho_init(b.params.data(), h, c);
        },
        [](FibreBlock& b, int p, const double* inc, const double*) {
            mat_ml_ortho_update(b.strain[p].data(), inc, b.stress[p].data(), b.failed, b.h(p),
                                b.params.data());
        });
}
BENCHMARK(BM_MatMultilayerOrthotropic);

constexpr const char* kCableDeck = "*MAT_CABLE\n1, 1000, 1.2e9, 0.3\n1e9, 50e9, 5e9, 0.5, 0.5e9\n";

void cable_init_block(FibreBlock& b, int) {
    // Works on the parameters alone and ignores the point, so fibre_sweeps makes the same call
    // 1024 times before the timing starts. The two values it takes back are dropped.
    double g = 0.0, k = 0.0;
    mat_cable_init(b.params.data(), g, k);
}

// The sweeps hand the points one by one; the pair forms update points p - 1 and p when they
// reach an odd p (kPoints is even), as the group loop hands them.
CableArgs cable_args(FibreBlock& b, int p, const double* U, double& g, double& k) {
    // Both halves of a pair are built here with the same g and k, which belong to the caller. The
    // arguments lead to data in the block and in the caller, so they are made for one call and not
    // kept.
    return {b.strain[p].data(), U, b.stress[p].data(), b.failed, b.h(p), b.params.data(), g, k};
}

// Points in pairs, as the run updates them.
void BM_MatCable(benchmark::State& state) {
    fibre_sweeps(state, kCableDeck, cable_history::kCount, cable_init_block,
                 [](FibreBlock& b, int p, const double*, const double* U) {
                     // The pair is p - 1 and p, so an even p has nothing to do yet. U is the same
                     // for both, as the block has one stretch; strain, stress and history are
                     // picked by point.
                     if (p % 2 == 0) return;
                     double g = 0.0, k = 0.0;
                     mat_cable_update_pair(cable_args(b, p - 1, U, g, k),
                                           cable_args(b, p, U, g, k));
                 });
}
BENCHMARK(BM_MatCable);

void BM_MatCableSingle(benchmark::State& state) {
    fibre_sweeps(state, kCableDeck, cable_history::kCount, cable_init_block,
                 [](FibreBlock& b, int p, const double*, const double* U) {
                     double g = 0.0, k = 0.0;
                     mat_cable_update(b.strain[p].data(), U, b.stress[p].data(), b.failed, b.h(p),
                                      b.params.data(), g, k);
                 });
}
BENCHMARK(BM_MatCableSingle);

// Three families, matrix viscosity and rate-scaled failure strains on.
void BM_MatFabric(benchmark::State& state) {
    // BM_RegistryRunFabric repeats this deck for the registry, so a change here has to be made
    // there as well if the two rates are to stay comparable.
    fibre_sweeps(
        state,
        "*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.01, 0.05, 0.1, 0, 1e7\n"
        "0, 90, 45, 0, 0.3, 0.3, 0.1, 0\n1e-3, 0.2, 0.1, 1\n",
        fabric_history::kCount,
        [](FibreBlock& b, int p) {
            double g = 0.0, k = 0.0, v = 0.0;
            mat_fabric_init(b.params.data(), b.h(p), g, k, v);
        },
        [](FibreBlock& b, int p, const double* inc, const double* U) {
            mat_fabric_update(b.strain[p].data(), inc, b.stress[p].data(), b.h(p), 1e-6,
                              b.params.data(), U, b.failed);
        });
}
BENCHMARK(BM_MatFabric);

constexpr const char* kFabricIsotropicDeck =
    "*MAT_FABRIC_ISOTROPIC\n1, 1000, 1.2e9, 0.3\n0.2, 0.05, 0.02\n100, 1e-6\n";

void fabric_isotropic_init_block(FibreBlock& b, int) {
    double g = 0.0, k = 0.0, v = 0.0;
    mat_fabric_isotropic_init(b.params.data(), g, k, v);
}

// With the filtered viscous stress; points in pairs, as the run updates them.
void BM_MatFabricIsotropic(benchmark::State& state) {
    fibre_sweeps(state, kFabricIsotropicDeck, fabric_isotropic_history::kCount,
                 fabric_isotropic_init_block,
                 [](FibreBlock& b, int p, const double* inc, const double* U) {
                     if (p % 2 == 0) return;
                     // One decay serves both points of the pair, as g and k do in BM_MatCable.
                     // Stress and history are given per point; increment, parameters and U are
                     // shared.
                     double decay = 0.0;
                     mat_fabric_isotropic_update_pair({inc, b.stress[p - 1].data(), b.h(p - 1),
                                                       b.params.data(), U, 1e-6, decay, b.failed},
                                                      {inc, b.stress[p].data(), b.h(p),
                                                       b.params.data(), U, 1e-6, decay, b.failed});
                 });
}
BENCHMARK(BM_MatFabricIsotropic);

void BM_MatFabricIsotropicSingle(benchmark::State& state) {
    // The one-point form of the benchmark above. Its floor is BM_MatPrincipalStretchFrame, that of
    // the pairs BM_MatPrincipalStretchFramePair.
    fibre_sweeps(state, kFabricIsotropicDeck, fabric_isotropic_history::kCount,
                 fabric_isotropic_init_block,
                 [](FibreBlock& b, int p, const double* inc, const double* U) {
                     double decay = 0.0;
                     mat_fabric_isotropic_update(inc, b.stress[p].data(), b.h(p), b.params.data(),
                                                 U, 1e-6, decay, b.failed);
                 });
}
BENCHMARK(BM_MatFabricIsotropicSingle);

// Crushing, hysteresis, the viscous stress and the deviatoric branch on; U is the stretch.
void BM_MatViscousFoam(benchmark::State& state) {
    fibre_sweeps(
        state,
        "*CURVE\n1\n-1, -2e6\n0, 0\n1, 2e6\n*CURVE\n2\n0, 1e3\n1e4, 2e3\n"
        "*MAT_VISCOUS_FOAM\n1, 50, 20e6, 0\n0.6, 1, 2, 1e-4, 0, 2, 0.1, 4e6\n1e5\n",
        viscous_foam_history::kCount,
        [](FibreBlock& b, int p) {
            double g = 0.0, k = 0.0, l = 0.0;
            mat_viscous_foam_init(b.params.data(), b.h(p), g, k, l);
        },
        [](FibreBlock& b, int p, const double* inc, const double* U) {
            double beta = 0.0;
            mat_viscous_foam_update(inc, U, b.stress[p].data(), b.h(p), b.params.data(), 1.0, beta);
        });
}
BENCHMARK(BM_MatViscousFoam);

// Two exponential families; the stiffness candidates of the simple mode.
void BM_MatTissue(benchmark::State& state) {
    // The last field of the third data line is 1 here and 0 in BM_MatTissueTangent. Deck, set-up
    // and motion are otherwise the same, so the difference in rate is the cost of the tangents.
    fibre_sweeps(
        state, "*MAT_TISSUE_DISPERSED\n1, 1000, 1e4\n0.2, 0.5, 1e9\n0, 2e4, 5, 0, 2, 0.5, 1\n",
        tissue_history::kCount,
        [](FibreBlock& b, int p) { mat_tissue_dispersed_init(b.h(p), b.params.data()); },
        [](FibreBlock& b, int p, const double*, const double* U) {
            double g = 0.0, k = 0.0;
            mat_tissue_dispersed_update(b.stress[p].data(), b.F[p].data(), U, b.h(p),
                                        b.params.data(), g, k);
        });
}
BENCHMARK(BM_MatTissue);

// As above, the stiffness candidates from the tangents (the costly mode).
void BM_MatTissueTangent(benchmark::State& state) {
    fibre_sweeps(
        state, "*MAT_TISSUE_DISPERSED\n1, 1000, 1e4\n0.2, 0.5, 1e9\n0, 2e4, 5, 0, 2, 0.5, 0\n",
        tissue_history::kCount,
        [](FibreBlock& b, int p) { mat_tissue_dispersed_init(b.h(p), b.params.data()); },
        [](FibreBlock& b, int p, const double*, const double* U) {
            double g = 0.0, k = 0.0;
            mat_tissue_dispersed_update(b.stress[p].data(), b.F[p].data(), U, b.h(p),
                                        b.params.data(), g, k);
        });
}
BENCHMARK(BM_MatTissueTangent);

// The principal values and directions of U and the logarithms of the values alone, on the
// cable's stretch: what the cable and fabric isotropic points share (inline there, as here),
// as the floor of their cost.
[[gnu::flatten]] void principal_stretch_frame(const double* U, double* out) {
    // The six results multiply entries 3 to 8 of the frame by the logarithms in turn, k % 3
    // running 0, 1, 2, 0, 1, 2. Directions and logarithms both enter the output, so the compiler
    // cannot leave out their computation. gnu::flatten has the calls in this body inlined where
    // that is possible.
    StretchFrame f;
    sym3_stretch_frame(U, f);
    for (int k = 0; k < 6; ++k)
        out[k] = f.frame[k + 3] * f.ln[k % 3];
}

[[gnu::flatten]] void principal_stretch_frame_pair(const double* Ua, const double* Ub,
                                                   double* out_a, double* out_b) {
    // The same products for two stretches that are worked on together. Each goes to an output of
    // its own, so neither half can be dropped.
    StretchFrame a, b;
    sym3_stretch_frame_pair(Ua, Ub, a, b);
    for (int k = 0; k < 6; ++k) {
        out_a[k] = a.frame[k + 3] * a.ln[k % 3];
        out_b[k] = b.frame[k + 3] * b.ln[k % 3];
    }
}

void BM_MatPrincipalStretchFrame(benchmark::State& state) {
    // The cable deck is there to build the block. No material routine runs: the set-up is empty,
    // and the results go into the stress arrays, which the DoNotOptimize in fibre_sweeps keeps
    // alive.
    fibre_sweeps(
        state, kCableDeck, cable_history::kCount, [](FibreBlock&, int) {},
        [](FibreBlock& b, int p, const double*, const double* U) {
            principal_stretch_frame(U, b.stress[p].data());
        });
}
BENCHMARK(BM_MatPrincipalStretchFrame);

// Two stretches side by side, the floor of the pair forms.
void BM_MatPrincipalStretchFramePair(benchmark::State& state) {
    fibre_sweeps(
        state, kCableDeck, cable_history::kCount, [](FibreBlock&, int) {},
        [](FibreBlock& b, int p, const double*, const double* U) {
            // Both halves get the same U, as the points of a block share the stretch. The work
            // done at an odd p covers points p - 1 and p, so the item rate still counts single
            // points and compares with the benchmark above.
            if (p % 2 == 1)
                principal_stretch_frame_pair(U, U, b.stress[p - 1].data(), b.stress[p].data());
        });
}
BENCHMARK(BM_MatPrincipalStretchFramePair);

// Stiffening, damage and glue on.
void BM_MatHybrix(benchmark::State& state) {
    fibre_sweeps(
        state, "*MAT_HYBRIX\n1, 1000, 1.2e9, 0.3\n1e8, 0.05, 1, 0.5, 0.05, 0.2, 0.5, 0.1\n",
        hybrix_history::kCount,
        [](FibreBlock& b, int p) {
            // Two directions in the plane, (0.6, 0.8, 0) and (-0.8, 0.6, 0): each has the length
            // sqrt(0.36 + 0.64) = 1, and their product is -0.48 + 0.48 = 0. h[2] and h[5] stay
            // zero from the block's construction. All of this is in place before the
            // initialisation is called.
            double* h = b.h(p);
            h[0] = 0.6;
            h[1] = 0.8;
            h[3] = -0.8;
            h[4] = 0.6;
            double g = 0.0, k = 0.0;
            mat_hybrix_init(b.params.data(), h, g, k);
        },
        [](FibreBlock& b, int p, const double*, const double*) {
            mat_hybrix_update(b.strain[p].data(), b.stress[p].data(), b.h(p), 1e-6,
                              b.params.data());
        });
}
BENCHMARK(BM_MatHybrix);

// A yardstick block through the GPU material registry on one host device: its 1024 points
// repeated to fill `elements` hexahedra of 8 points, pulled as model_sweep pulls them (the
// strain update included in the timing), one registry run per sweep.
void registry_sweep(benchmark::State& state, const ModelBlock& b, std::int32_t type) {
    constexpr std::int64_t kPerElement = 8;
    // The element count is the benchmark's argument: 125000 gives 10^6 points, and 128 gives the
    // 1024 points of the block just once. The parameters are copied below, so the block passed in
    // stays as it was.
    const std::int64_t elements = state.range(0);
    const std::int64_t n = elements * kPerElement;
    const auto H = static_cast<std::int64_t>(b.history_count);
    std::array<double, 200> P = b.params;
    std::vector<double> strain(static_cast<std::size_t>(6 * n)), deps(strain.size());
    std::vector<double> stress(strain.size()), history(static_cast<std::size_t>(H * n));
    std::vector<double> record(static_cast<std::size_t>(6 * elements)), shear(n), bulk(n), two(n),
        three(n);
    std::vector<std::int32_t> status(static_cast<std::size_t>(elements)), failed(n);
    const double d = 1e-4;
    const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
    // Point i takes the state of block point i mod 1024, so i = 1500 repeats point 476 with its
    // strain, stress and history. The increment is the same pull of 1e-4 everywhere, in contrast
    // to RegistryBlock with its two kinds of element.
    for (std::int64_t i = 0; i < n; ++i) {
        const auto q = static_cast<std::size_t>(i % kPoints);
        for (int c = 0; c < 6; ++c) {
            strain[static_cast<std::size_t>(6 * i + c)] = b.strain[q][static_cast<std::size_t>(c)];
            stress[static_cast<std::size_t>(6 * i + c)] = b.stress[q][static_cast<std::size_t>(c)];
            deps[static_cast<std::size_t>(6 * i + c)] = increment[c];
        }
        std::copy_n(b.history.data() + static_cast<std::ptrdiff_t>(q) * H, H,
                    history.data() + i * H);
    }
    gpu::GpuMaterialRegistry registry("");
    gpu::MatArray a = registry_arrays(P.data(), failed, status, strain, deps, stress, history,
                                      record, shear, bulk, two, three);
    gpu::MatParam p;
    p.properties = registry.properties(type);
    p.history_count = b.history_count;
    p.points_per_element = kPerElement;
    p.element_count = static_cast<std::uint64_t>(elements);
    p.solid_family = 2;
    p.point_count = static_cast<std::uint64_t>(n);
    p.soa_stride = p.point_count;
    // The chained assignment gives the previous step, the current step and the global time step
    // the same 1e-7, so that no change of step is seen anywhere.
    p.dt_prev = p.dt = time_data[kTimeStep] = 1e-7;
    registry_sweeps(state, registry, type, a, p, strain, deps, stress, n);
}

void BM_RegistryRunFormingR(benchmark::State& state) {
    // 33 is the registry's number for the model of forming_r_block. The point loop to compare with
    // is BM_MatFormingRYielding, which pulls the same block by the same steps. The deck's curve
    // stays in the engine's tables for the run.
    registry_sweep(state, forming_r_block(), 33);
}
BENCHMARK(BM_RegistryRunFormingR)->ArgNames({"elements"})->Arg(125000)->Arg(128);

void BM_RegistryRunHotForming(benchmark::State& state) {
    // Type 56 goes with hot_forming_block, whose temperature of 1000 lies in the history that
    // registry_sweep copies point by point. BM_MatHotFormingCreeping is its point loop.
    registry_sweep(state, hot_forming_block(), 56);
}
BENCHMARK(BM_RegistryRunHotForming)->ArgNames({"elements"})->Arg(125000)->Arg(128);

// The Mooney-Rivlin and fabric updates above through the GPU material registry on a host
// device, with the same parameters and motion: elements of 8 points, 125 000 (10^6 points) or
// 128 (the 1024 points of the point benchmarks, which stay in the caches as theirs do). The
// registry's steps (stiffness folds, failure check) are included.
// The one timing rule of these registry runs and their CPU yardstick: a few untimed runs
// first (the registry's first launch and the first pass over the block's pages are not the
// update), then one run per iteration. At 10^6 points a run takes about half a second, so the
// count is set (kSoftLargeIterations): one trial, the same runs on both sides, where a count
// the framework picks would repeat the set-up for each trial and time as few as one run.
constexpr int kSoftWarmRuns = 3;
constexpr benchmark::IterationCount kSoftLargeIterations = 6;

// run is taken by reference and not copied, which matters for callables that keep pointers to
// their own data, such as CpuGroupMooneyRivlinRuns. It is called kSoftWarmRuns times more often
// than the iterations counted.
template <class Run> void soft_timed_runs(benchmark::State& state, std::int64_t points, Run&& run) {
    for (int k = 0; k < kSoftWarmRuns; ++k)
        run();
    for (auto _ : state) {
        run();
        // The results lie in a block that this template does not know, so no single array can be
        // named to DoNotOptimize. Clobbering memory makes the compiler treat the stores of the run
        // as needed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}

// A block of points whose motion is fixed: strain, F and U are set once, at a stretch of 1.1, and
// are not advanced between runs, and the same increment is handed over each time. What changes
// from run to run is stress and history. Equal blocks that go through the same number of runs can
// therefore be compared result for result.
struct SoftRegistryBlock {
    std::array<double, 200> params;
    std::int32_t type;
    std::int32_t H;
    // points and H stand ahead of the vectors because the initialiser list computes the vectors'
    // sizes from them, and it follows the order of declaration. Moved further down, they would be
    // read before they are set.
    std::int64_t points;
    std::vector<double> strain, deps, stress, history, F, U, record, shear, bulk, two, three,
        volume;
    std::vector<std::int32_t> failed, status;
    SoftRegistryBlock(const std::string& deck, std::int32_t model, std::int32_t history_count,
                      std::int64_t elements)
        : params(material_from_deck(deck)), type(model), H(history_count), points(8 * elements),
          strain(6 * points, 0.0), deps(6 * points), stress(6 * points, 0.0),
          history(static_cast<std::size_t>(H * points), 0.0), F(9 * points), U(6 * points),
          record(6 * elements, 0.0), shear(points), bulk(points), two(points), three(points),
          volume(points, 1e-6), failed(points, 0), status(elements, 0) {
        const double lambda = 1.1, lateral = 1.0 / std::sqrt(lambda), d = 1e-3;
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        const double u[6] = {lambda, lateral, lateral, 0.0, 0.0, 0.0};
        for (std::int64_t i = 0; i < points; ++i) {
            for (int c = 0; c < 6; ++c) {
                // The strain is the logarithm of the stretch: ln 1.1 = 0.0953 along the pull and
                // minus half of that, -0.0477, across it. The shear terms are zero.
                strain[6 * i + c] = c < 3 ? std::log(u[c]) : 0.0;
                deps[6 * i + c] = increment[c];
                U[6 * i + c] = u[c];
            }
            // F is stored by component, not by point: value c of point i sits at c * points + i. c
            // = 0 gets the 1.1, c = 4 and 8 the lateral 0.953, and the other six are zero. Strain,
            // increments and U stay ordered by point.
            for (int c = 0; c < 9; ++c)
                F[c * points + i] = c == 0 ? lambda : c % 4 == 0 ? lateral : 0.0;
        }
    }
    double* h(std::int64_t p) { return history.data() + p * H; }
    // One registry run of the block on one host device per call.
    struct Launch {
        // Registry, view and parameters are kept in one object, which launch() puts on the heap so
        // that the addresses of a and p stay the same for all its runs. The view leads into the
        // block, so the block has to outlive the launch.
        gpu::GpuMaterialRegistry registry{""};
        gpu::MatArray a;
        gpu::MatParam p;
        std::int32_t type = 0;
        void operator()() { registry.run(type, &a, &p, nullptr); }
    };
    // Takes the addresses of the block's vectors as they are at this moment, so it has to be
    // called once the block is complete and in its final place. The benchmarks do so after
    // mooney_rivlin_block has returned and their points are set up.
    std::unique_ptr<Launch> launch() {
        auto l = std::make_unique<Launch>();
        gpu::MatArray& a = l->a;
        gpu::MatParam& p = l->p;
        l->type = type;
        a.param_block = params.data();
        a.point_failed = failed.data();
        a.element_status = status.data();
        a.strain = strain.data();
        a.strain_increment = deps.data();
        a.stress = stress.data();
        a.history = history.data();
        a.fmat = F.data();
        a.umat = U.data();
        a.stiffness_record = record.data();
        a.shear_stiffness = shear.data();
        a.bulk_stiffness = bulk.data();
        a.stiffness_2 = two.data();
        a.stiffness_3 = three.data();
        a.point_data_16 = volume.data();
        a.point_data_17 = volume.data();
        p.properties = l->registry.properties(type);
        p.history_count = H;
        p.points_per_element = 8;
        p.element_count = static_cast<std::uint64_t>(points / 8);
        p.solid_family = 2;
        p.point_count = static_cast<std::uint64_t>(points);
        p.soa_stride = p.point_count;
        // Step and time go to the global table as well as to p. In
        // BM_MooneyRivlinRegistryAgainstCpu this call is what fills the table for the two CPU
        // sides too.
        time_data[kTimeStep] = 1e-7;
        time_data[kCurrentTime] = 1e-6;
        p.dt = time_data[kTimeStep];
        p.time = time_data[kCurrentTime];
        return l;
    }
    void run(benchmark::State& state) {
        // One launch serves the warm-up and the timed runs, so building the registry and its views
        // lies outside the timing.
        const std::unique_ptr<Launch> l = launch();
        soft_timed_runs(state, points, *l);
    }
};

// The Mooney-Rivlin block of these benchmarks, its points started, and F nine per point as
// the CPU family arrays hold it.
SoftRegistryBlock mooney_rivlin_block(std::int64_t elements) {
    // 28 is the type number of this model, the one CpuGroupMooneyRivlinRuns hands to the CPU loop
    // as well. The deck has no curves or functions, so several of these blocks can be used side by
    // side although each of them resets and refills the engine's tables.
    SoftRegistryBlock b(
        "*MAT_MOONEY_RIVLIN\n1, 1100, 2.0e9\n0.5e6, 0.1e6, 0.2e6, 1e-5, 0.1e6, 1e-4\n", 28,
        mooney_rivlin_history::kCount, elements);
    material_type_tables(); // the CPU loop reads its history count from them
    for (std::int64_t i = 0; i < b.points; ++i) {
        double length = 0.0;
        mat_mooney_rivlin_init(b.params.data(), b.h(i), length, 1e-6);
    }
    return b;
}
std::vector<double> point_major_F(const SoftRegistryBlock& b) {
    // Turns the component layout round: entry c * points + i goes to 9 * i + c. In a block of 1024
    // points, component 4 of point 2 moves from 4098 to 22.
    std::vector<double> F(static_cast<std::size_t>(9 * b.points));
    for (std::int64_t i = 0; i < b.points; ++i)
        for (std::int64_t c = 0; c < 9; ++c)
            F[static_cast<std::size_t>(9 * i + c)] =
                b.F[static_cast<std::size_t>(c * b.points + i)];
    return F;
}

// One run of the CPU point update over block b, element by element with the element's
// accumulator shared by its points as in the CPU loop.
struct CpuMooneyRivlinRuns {
    // F is rearranged once, when the object is made, and stays valid because the block's F does
    // not change between runs. b has to be declared first, since the initialiser of F reads it.
    SoftRegistryBlock& b;
    std::vector<double> F = point_major_F(b);
    void operator()() {
        // Points 8 e to 8 e + 7 belong to element e. relax starts at 1 for each element, goes
        // through the updates of its 8 points and is then stored as one value per element, which
        // fills the first eighth of b.three.
        for (std::int64_t e = 0; e < b.points / 8; ++e) {
            double relax = 1.0;
            for (std::int64_t i = 8 * e; i < 8 * e + 8; ++i)
                mat_mooney_rivlin_update(b.strain.data() + 6 * i, b.deps.data() + 6 * i,
                                         b.stress.data() + 6 * i, F.data() + 9 * i, b.h(i),
                                         b.params.data(), b.volume[static_cast<std::size_t>(i)],
                                         relax);
            b.three[static_cast<std::size_t>(e)] = relax;
        }
    }
};

// One run of the CPU loop's own update of block b (its element frame included).
struct CpuGroupMooneyRivlinRuns {
    // loop keeps pointers to F and to the block's vectors, so F is declared ahead of it, and the
    // object must not be copied: the loop of the copy would still lead to the F of the original.
    SoftRegistryBlock& b;
    std::vector<double> F = point_major_F(b);
    CpuGroupLoop loop{28,
                      static_cast<std::int32_t>(b.points / 8),
                      8,
                      b.H,
                      {b.strain.data(), b.deps.data(), b.stress.data(), b.history.data(), F.data(),
                       b.U.data(), b.volume.data(), b.record.data(), b.status.data(),
                       b.params.data()}};
    void operator()() const { loop.run(); }
};

void BM_RegistryRunMooneyRivlin(benchmark::State& state) {
    SoftRegistryBlock b = mooney_rivlin_block(state.range(0));
    b.run(state);
}
BENCHMARK(BM_RegistryRunMooneyRivlin)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kSoftLargeIterations);
// With 128 elements a run is short, so the iteration count is left to the framework.
BENCHMARK(BM_RegistryRunMooneyRivlin)->ArgNames({"elements"})->Arg(128);

// The CPU point update over the registry's block: the registry's yardstick at its own points
// and sizes.
void BM_CpuMooneyRivlinPoints(benchmark::State& state) {
    SoftRegistryBlock b = mooney_rivlin_block(state.range(0));
    CpuMooneyRivlinRuns run{b};
    // The registry side gets these two values from launch(). No launch is made here, so they are
    // set by hand and have to be the same numbers, or the two benchmarks would run at different
    // steps.
    time_data[kTimeStep] = 1e-7;
    time_data[kCurrentTime] = 1e-6;
    soft_timed_runs(state, b.points, run);
}
BENCHMARK(BM_CpuMooneyRivlinPoints)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kSoftLargeIterations);
BENCHMARK(BM_CpuMooneyRivlinPoints)->ArgNames({"elements"})->Arg(128);

// The CPU loop's own update of the group over the same block.
void BM_CpuMooneyRivlinGroup(benchmark::State& state) {
    SoftRegistryBlock b = mooney_rivlin_block(state.range(0));
    // The object can be const although stress and history change, because its call operator works
    // through the pointers and alters no member.
    const CpuGroupMooneyRivlinRuns run{b};
    time_data[kTimeStep] = 1e-7;
    time_data[kCurrentTime] = 1e-6;
    soft_timed_runs(state, b.points, run);
}
BENCHMARK(BM_CpuMooneyRivlinGroup)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kSoftLargeIterations);
BENCHMARK(BM_CpuMooneyRivlinGroup)->ArgNames({"elements"})->Arg(128);

// The registry run, the CPU point update and the CPU loop in turn within each iteration, each
// over its own copy of the block after the same untimed runs: the counters over_points_* and
// over_group_* are the registry's time over theirs.
void BM_MooneyRivlinRegistryAgainstCpu(benchmark::State& state) {
    // One block per side, built alike, because a run changes stress and history. On a shared block
    // each side would start from what the others had left behind.
    SoftRegistryBlock br = mooney_rivlin_block(state.range(0)),
                      bp = mooney_rivlin_block(state.range(0)),
                      bg = mooney_rivlin_block(state.range(0));
    // Made before any side runs, as launch() also sets the global step and time that the CPU sides
    // use.
    const std::unique_ptr<SoftRegistryBlock::Launch> registry = br.launch();
    CpuMooneyRivlinRuns points{bp};
    const CpuGroupMooneyRivlinRuns group{bg};
    // The warm-up goes round the three sides as well, so they have made the same number of runs
    // when the timing starts. The comparison at the end depends on that.
    for (int k = 0; k < kSoftWarmRuns; ++k) {
        (*registry)();
        points();
        group();
    }
    // The registry comes first as the side that the others are measured against. Each callable
    // stands for one run over its own block, and the names of the other two are the prefixes of
    // the counters.
    std::vector<TimedSide> sides{{"registry", [&] { (*registry)(); }},
                                 {"over_points", [&] { points(); }},
                                 {"over_group", [&] { group(); }}};
    // The point count is that of a single side. Afterwards stress and history are compared by
    // plain inequality, without a tolerance.
    interleaved_sides(state, sides, br.points);
    // The same runs on each side: the same bits, or one side did other work.
    for (const SoftRegistryBlock* b : {&bp, &bg})
        if (b->stress != br.stress || b->history != br.history)
            state.SkipWithError("the sides' stresses or histories differ");
}
BENCHMARK(BM_MooneyRivlinRegistryAgainstCpu)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(2 * kSoftLargeIterations);
BENCHMARK(BM_MooneyRivlinRegistryAgainstCpu)->ArgNames({"elements"})->Arg(128);

// The registry run over 10^6 points against the same number of point updates of
// BM_MatMooneyRivlin (its 1024 points in the caches, swept again and again) and of the
// registry over a 1024-point block: over_in_cache_* is the registry's time against the named
// CPU benchmark's, over_small_* the share of the registry's time the memory takes.
void BM_MooneyRivlinRegistryAgainstInCache(benchmark::State& state) {
    // The large block has 10^6 points and the small one 1024, in the same fixed motion. The
    // RubberBlock moves as in BM_MatMooneyRivlin, with strain and F rewritten in each sweep, so
    // its stresses are not comparable with those of the others and nothing but the time is set
    // against them.
    SoftRegistryBlock br = mooney_rivlin_block(125000), bs = mooney_rivlin_block(128);
    const std::unique_ptr<SoftRegistryBlock::Launch> large = br.launch(), small = bs.launch();
    RubberBlock named(kMooneyRivlinDeck);
    time_data[kTimeStep] = 1e-7;
    // The integer division gives 976, so one turn of the sweeps covers 976 * 1024 = 999424 points,
    // 0.06 percent fewer than the 10^6 of the large run. The small registry block is run the same
    // 976 times.
    constexpr int kSweeps = 1000000 / kPoints;
    constexpr int kSmallRuns = 1000000 / 1024;
    double d = 1e-3;
    int n = 0;
    const auto sweeps = [&] {
        for (int k = 0; k < kSweeps; ++k) {
            named.sweep(
                d, [&](int p, const double* inc) { mooney_rivlin_sweep_point(named, p, inc); });
            // n and d live outside the lambda and carry on from one call to the next. A turn has
            // 976 sweeps, which is not a multiple of 50, so a count restarted in each call would
            // shift the reversals and let the stretch drift away.
            if (++n % 50 == 0) d = -d;
        }
    };
    const auto small_runs = [&] {
        for (int k = 0; k < kSmallRuns; ++k)
            (*small)();
    };
    for (int k = 0; k < kSoftWarmRuns; ++k) {
        (*large)();
        sweeps();
        small_runs();
    }
    std::vector<TimedSide> sides{
        {"registry", [&] { (*large)(); }}, {"over_in_cache", sweeps}, {"over_small", small_runs}};
    interleaved_sides(state, sides, br.points);
}
BENCHMARK(BM_MooneyRivlinRegistryAgainstInCache)->Iterations(2 * kSoftLargeIterations);

void BM_RegistryRunFabric(benchmark::State& state) {
    // 44 is the registry's number for the fabric, and the deck is that of BM_MatFabric. The points
    // are set up in the block's history before run() is called, since the registry starts from
    // that history.
    SoftRegistryBlock b("*MAT_FABRIC\n1, 1000, 1e9, 0.3\n1e10, 0.01, 0.05, 0.1, 0, 1e7\n"
                        "0, 90, 45, 0, 0.3, 0.3, 0.1, 0\n1e-3, 0.2, 0.1, 1\n",
                        44, fabric_history::kCount, state.range(0));
    for (std::int64_t i = 0; i < b.points; ++i) {
        double g = 0.0, k = 0.0, v = 0.0;
        mat_fabric_init(b.params.data(), b.h(i), g, k, v);
    }
    b.run(state);
}
BENCHMARK(BM_RegistryRunFabric)
    ->ArgNames({"elements"})
    ->Arg(125000)
    ->Iterations(kSoftLargeIterations);
BENCHMARK(BM_RegistryRunFabric)->ArgNames({"elements"})->Arg(128);

} // namespace
