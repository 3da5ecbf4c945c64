// The metal models on host devices against the CPU stress update: a group of 64 points pulled
// to failure, for each model and damage type, compared byte for byte (stress, history,
// damage and plastic-strain output, failed elements), with the CPU's damage column of the
// element results as the reference for the output damage.

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/damage.hpp"
#include "materials/mat_hss.hpp"
#include "materials/mat_jc.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_steinberg_guinan.hpp"
#include "materials/mat_za.hpp"
#include "materials/material_registry.hpp"
#include "materials/material_update_loop.hpp"
#include "model/curve_fixture.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "output/sensor_values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

constexpr std::int32_t kFamily = 2; // linear hexahedra
constexpr std::int32_t kPoints = 8;
constexpr std::int32_t kElements = 8;
constexpr std::int32_t kN = kPoints * kElements;
constexpr double kDt = 1.0e-6;

// A model: its parameter slots (from 1) and the history every point starts with, its init
// applied to the point where it has one.
struct Metal {
    const char* name;
    std::int32_t type;
    void (*slots)(double* P);                       // P[k - 1] is slot k
    void (*start)(double* P, double* s, double* h); // one point
};

void jc_slots(double* P) {
    const std::pair<int, double> v[] = {
        {1, 7.8e-9}, {2, 2.1e5},  {3, 0.3},       {7, 350.0},     {8, 275.0}, {9, 0.36},
        {10, 0.022}, {11, 1.0},   {12, 293.0},    {13, 1793.0},   {14, 1.0},  {72, 4.77e8},
        {74, 0.9},   {75, 293.0}, {197, 80.77e3}, {198, 175.0e3},
    };
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}
void jc_start(double* P, double* s, double* h) {
    mat_jc_init(P, s, h);
}

// The field variant keeps its law constants in the history; slot 20 is its erode flag.
void jc_field_slots(double* P) {
    P[19] = 1.0;
    P[kSlotFailureType - 1] = 1.0;
}
void jc_field_start(double*, double*, double* history) {
    namespace f = jc_field_history;
    double* h = history - 1;
    h[f::kDensity] = 7.8e-9;
    h[f::kShear] = 80.77e3;
    h[f::kBulk] = 175.0e3;
    h[f::kA] = 350.0;
    h[f::kB] = 275.0;
    h[f::kN] = 0.36;
    h[f::kC] = 0.022;
    h[f::kM] = 1.0;
    h[f::kT0] = 293.0;
    h[f::kTm] = 1793.0;
    h[f::kRate0] = 1.0;
    h[f::kCp] = 4.77e8;
    h[f::kWorkFraction] = 0.9;
    h[f::kWc0] = 600.0;
    h[f::kC1] = 1.0e-3;
    h[f::kC2] = 0.1;
    h[f::kTemperature] = 293.0;
    h[f::kStaticYield] = 350.0;
}

// The metal model hardens along curve entry 1 (kMetalCurve), linear in the plastic strain.
void metal_slots(double* P) {
    const std::pair<int, double> v[] = {{1, 7.8e-9},   {2, 2.1e5},   {3, 0.3},     {7, 1.0},
                                        {11, 1.0},     {14, 1.0e20}, {15, 1.0e20}, {22, 1.0e20},
                                        {72, 4.77e8},  {74, 0.9},    {75, 293.0},  {197, 80.77e3},
                                        {198, 175.0e3}};
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}
void metal_start(double* P, double* s, double* h) {
    mat_metal_init(P, s, h, nullptr, 0, 1);
}

void za_slots(double* P) {
    const std::pair<int, double> v[] = {
        {1, 7.8e-9}, {2, 2.1e5},  {3, 0.3},     {7, 50.0}, {9, 1.0},     {10, 400.0}, {11, 0.45},
        {12, 800.0}, {17, 0.004}, {18, 0.0002}, {19, 1.0}, {72, 4.77e8}, {74, 0.9},   {75, 293.0},
    };
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}
void za_start(double* P, double*, double* h) {
    double G = 0.0, K = 0.0;
    mat_za_init(P, h, G, K);
}

void hss_slots(double* P) {
    const std::pair<int, double> v[] = {
        {1, 7.8e-9},  {2, 2.1e5}, {3, 0.3},  {7, 350.0},   {8, 275.0}, {9, 0.36},  {10, 0.05},
        {11, 2.0e-6}, {19, 1e20}, {24, 1.0}, {72, 4.77e8}, {74, 0.9},  {75, 293.0}};
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}
void hss_start(double* P, double*, double* h) {
    mat_hss_init(P, h, 0.5);
}

void sg_slots(double* P) {
    const std::pair<int, double> v[] = {
        {1, 7.8e-9}, {7, 400.0},    {8, 1200.0},    {9, 36.0},  {10, 0.45},   {12, 1.5},
        {13, -20.0}, {15, 300.0},   {16, 1800.0},   {17, 1.5},  {72, 4.77e8}, {74, 0.9},
        {75, 300.0}, {197, 80.0e3}, {198, 175.0e3}, {200, 1.9},
    };
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}
void sg_start(double* P, double* s, double* h) {
    mat_steinberg_guinan_init(P, s, h);
}

const Metal kMetals[] = {
    {"jc", 2, jc_slots, jc_start},
    {"metal", 3, metal_slots, metal_start},
    {"jc_field", 29, jc_field_slots, jc_field_start},
    {"za", 41, za_slots, za_start},
    {"hss", 50, hss_slots, hss_start},
    {"sg", 57, sg_slots, sg_start},
};

// A damage type with parameters P1..P12 that let the pulled points fail.
struct Damage {
    std::int32_t type;
    std::array<double, 12> P;
};
const Damage kDamages[] = {
    {0, {}},
    {1, {0.12}},                 // Johnson-Cook failure strain D1
    {2, {300.0}},                // Cockcroft-Latham critical work
    {6, {300.0}},                // weighted principal stress work
    {12, {2.0, 0.12, 0.0, 1.0}}, // Hosford-Coulomb
    {20, {0.05, 0.1, 0.1}},      // modified Johnson-Cook
};

struct Case {
    Metal metal;
    Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.metal.name << " with damage type " << c.damage.type;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.metal.name) + "_damage_" + std::to_string(info.param.damage.type);
}

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

template <class T> bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Everything a cycle changes.
struct State {
    std::vector<double> strain, stress, history;
    std::vector<std::int32_t> fail;
};

// One material, part and group of eight hexahedra, in the model's pools, so that the CPU
// loop erodes as in a run and the element results read its history.
class MetalGroup : public modeltest::CurveFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        material_type_tables();
        // Curve entry 1: the metal model's flow stress against its plastic strain.
        ASSERT_EQ(add_pairs(1, {{0.0, 350.0}, {1.0, 650.0}}), 1);
        const Case& c = GetParam();
        type_ = c.metal.type;
        H_ = material_type_table.history_count[type_];
        material_total = part_total = 1;
        fill(ip_mat_i2u, {11});
        fill(ip_mat_type, {type_});
        fill(ip_part_i2u, {101});
        fill(ip_part_matid, {1});
        fill(ip_part_eosid, {0});
        db_resize(ip_mat_parm, 0, 2 * kMatParmWords);
        db_resize(ip_part_rdata, 0, kPartRealWords);
        part_real(1, PartReal::strain_increment_limit) = 100.0;
        double* P = ptr(ip_mat_parm);
        c.metal.slots(P);
        if (c.damage.type != 0) {
            P[kSlotDamageType - 1] = c.damage.type;
            P[kSlotFailureType - 1] = 1.0;
            for (int k = 0; k < 12; ++k)
                P[kSlotDamageParameters - 1 + k] = c.damage.P[static_cast<std::size_t>(k)];
        }

        const SolidFamilyArrays& a = solid_family(kFamily);
        element_counts.solid[kFamily - 1] = kElements;
        std::vector<std::int32_t> ids, pids(kElements, 1);
        std::vector<std::int64_t> lochis;
        for (std::int32_t e = 0; e < kElements; ++e) {
            ids.push_back(2000 + e + 1);
            lochis.push_back(1 + std::int64_t{e} * kPoints * H_);
        }
        fill(a.i2u, ids);
        fill(a.pid, pids);
        fill(a.lochis, lochis);
        db_resize(a.history, 0, std::int64_t{kN} * H_);
        db_resize(a.fail, 0, kElements);
        db_resize(a.stiffness, 0, 6 * kElements);
        db_resize(a.esize, 0, kElements);
        for (auto arr : {a.strain, a.stress, a.umat, a.deps})
            db_resize(arr, 0, 6 * kN);
        db_resize(a.fmat, 0, 9 * kN);
        db_resize(a.rmat, 0, 9 * kN);
        db_resize(a.eint, 0, kN);
        db_resize(a.eosdata, 0, 2 * kN);
        fill(a.volume, std::vector<double>(kN, 0.5));
        fill(a.inivol, std::vector<double>(kN, 0.5));

        // A pull in x with some shear, each point at its own pace.
        std::mt19937 random(148);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        double* deps = ptr(a.deps);
        for (std::int32_t i = 0; i < kN; ++i) {
            // Elements from slow to fast, so that only the faster ones fail.
            const double f = 0.25 + 0.2 * (i / kPoints) + 0.1 * u(random);
            const double d[6] = {3.0e-3,
                                 -1.0e-3,
                                 -1.2e-3,
                                 0.8e-3 * u(random),
                                 0.4e-3 * u(random),
                                 -0.3e-3 * u(random)};
            for (int k = 0; k < 6; ++k)
                deps[6 * i + k] = f * d[k];
            c.metal.start(P, ptr(a.stress) + 6 * i, ptr(a.history) + std::int64_t{i} * H_);
        }
        P_.assign(P, P + kMatParmWords);
        deps_.assign(deps, deps + 6 * kN);
        start_ = snapshot();
        time_data[kTimeStep] = kDt;
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        smp_stop();
        lane_width_select(0);
        CurveFixture::TearDown();
    }

    State snapshot() const {
        const SolidFamilyArrays& a = solid_family(kFamily);
        const double* s = ptr(a.strain);
        const double* t = ptr(a.stress);
        const double* h = ptr(a.history);
        const std::int32_t* f = ptr(a.fail);
        return {
            {s, s + 6 * kN}, {t, t + 6 * kN}, {h, h + std::int64_t{kN} * H_}, {f, f + kElements}};
    }

    // `cycles` CPU updates of the group in the pools, from the start state.
    State cpu(int cycles) {
        const SolidFamilyArrays& a = solid_family(kFamily);
        std::copy(start_.strain.begin(), start_.strain.end(), ptr(a.strain));
        std::copy(start_.stress.begin(), start_.stress.end(), ptr(a.stress));
        std::copy(start_.history.begin(), start_.history.end(), ptr(a.history));
        std::copy(start_.fail.begin(), start_.fail.end(), ptr(a.fail));
        const FamilyView v = family_view(kFamily, kPoints);
        WorkBooking booking[kElements];
        const GroupCall g{1, kElements, 1, 1, false, false, 0.0, false, nullptr, booking};
        double* strain = ptr(a.strain);
        for (int k = 0; k < cycles; ++k) {
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                strain[i] += deps_[static_cast<std::size_t>(i)];
            material_descriptor(type_)->update(v, g);
        }
        return snapshot();
    }

    // The same through registry runs, the group cut into `devices` groups of whole elements,
    // each with a registry of its own.
    State device(int cycles, int devices, std::vector<float>& damage, std::vector<float>& plastic) {
        State s = start_;
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> shear(kN), bulk(kN), two(kN), three(kN), record(6 * kElements, 0.0),
            volume(kN, 0.5);
        damage.assign(kN, -1.0f);
        plastic.assign(kN, -1.0f);
        const MaterialDescriptor* d = material_descriptor(type_);
        const std::int32_t per = kElements / devices;
        for (int k = 0; k < cycles; ++k) {
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                s.strain[static_cast<std::size_t>(i)] += deps_[static_cast<std::size_t>(i)];
            for (int dev = 0; dev < devices; ++dev) {
                GpuMaterialRegistry registry("");
                const auto e0 = static_cast<std::uint64_t>(dev * per);
                const std::uint64_t i0 = e0 * kPoints;
                MatArray a;
                a.param_block = P_.data();
                a.point_failed = point_failed.data() + i0;
                a.element_status = s.fail.data() + e0;
                a.strain = s.strain.data() + 6 * i0;
                a.strain_increment = deps_.data() + 6 * i0;
                a.stress = s.stress.data() + 6 * i0;
                a.history = s.history.data() + static_cast<std::uint64_t>(H_) * i0;
                a.stiffness_record = record.data() + 6 * e0;
                a.shear_stiffness = shear.data() + i0;
                a.bulk_stiffness = bulk.data() + i0;
                a.stiffness_2 = two.data() + i0;
                a.stiffness_3 = three.data() + i0;
                a.point_data_16 = volume.data() + i0;
                a.point_data_17 = volume.data() + i0;
                a.damage_out = damage.data() + i0;
                a.plastic_strain_out = plastic.data() + i0;
                MatParam p;
                p.properties = registry.properties(type_);
                p.history_count = H_;
                p.damage_output = 1;
                p.hist_damage = d->facts.history.damage - 1;
                p.hist_damage_a = d->facts.history.increment_1 - 1;
                p.hist_damage_b = d->facts.history.increment_2 - 1;
                p.hist_plastic_strain = d->facts.history.plastic_strain - 1;
                p.points_per_element = kPoints;
                p.element_count = static_cast<std::uint64_t>(per);
                p.solid_family = kFamily;
                p.point_count = static_cast<std::uint64_t>(per) * kPoints;
                p.soa_stride = kN;
                p.dt = kDt;
                registry.run(type_, &a, &p, nullptr);
            }
        }
        return s;
    }

    std::int32_t type_ = 0;
    std::int32_t H_ = 0;
    std::vector<double> P_, deps_;
    State start_;
};

TEST_P(MetalGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    constexpr int kCycles = 100;
    const State expected = cpu(kCycles);
    // The CPU's damage column and plastic strain of the element results.
    std::vector<float> column(kN);
    std::vector<float> ep(kN);
    const std::int32_t ep_slot = material_descriptor(type_)->facts.history.plastic_strain;
    for (std::int32_t i = 0; i < kN; ++i) {
        double out[3];
        element_damage(i / kPoints + 1, kFamily, i % kPoints + 1, out);
        column[static_cast<std::size_t>(i)] = static_cast<float>(out[0]);
        ep[static_cast<std::size_t>(i)] =
            static_cast<float>(expected.history[static_cast<std::size_t>(i * H_ + ep_slot - 1)]);
    }
    // With a failure criterion the pull fails part of the group, not all of it: failure paths
    // and live paths both run.
    std::int32_t failed = 0;
    for (const std::int32_t f : expected.fail)
        failed += f != 0 ? 1 : 0;
    if (GetParam().damage.type != 0 || type_ == 29) {
        EXPECT_GT(failed, 0);
    }
    EXPECT_LT(failed, kElements) << "every element failed: the pull is too strong";
    RecordProperty("failed_elements", failed);
    // The CPU loop zeroes a failed element's stress when it next meets it; on a device the
    // element phase does that with the elements the registry marks. Live elements compare.
    const auto live_stress = [&](const State& x) {
        std::vector<double> v = x.stress;
        for (std::int32_t e = 0; e < kElements; ++e)
            if (expected.fail[static_cast<std::size_t>(e)] != 0)
                std::fill_n(v.begin() + 6 * kPoints * e, 6 * kPoints, 0.0);
        return v;
    };

    for (const std::int32_t threads : {1, 8})
        for (const std::int32_t width : {1, 0})
            for (const int devices : {1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, width " << width << ", "
                                                  << devices << " devices");
                smp_start(threads);
                lane_width_select(width);
                EXPECT_TRUE(same_bytes(cpu(kCycles).stress, expected.stress));
                std::vector<float> damage;
                std::vector<float> plastic;
                const State got = device(kCycles, devices, damage, plastic);
                EXPECT_TRUE(same_bytes(live_stress(got), live_stress(expected)));
                EXPECT_TRUE(same_bytes(got.history, expected.history));
                EXPECT_TRUE(same_bytes(plastic, ep));
                EXPECT_TRUE(same_bytes(damage, column));
                for (std::int32_t e = 0; e < kElements; ++e)
                    EXPECT_EQ(got.fail[static_cast<std::size_t>(e)] != 0,
                              expected.fail[static_cast<std::size_t>(e)] != 0)
                        << "element " << e + 1;
            }
}

std::vector<Case> library_table() {
    std::vector<Case> cases;
    for (const Metal& m : kMetals)
        for (const Damage& d : kDamages)
            // The field variant has its own work criterion and no damage property.
            if (m.type != 29 || d.type == 0) cases.push_back({m, d});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, MetalGroup, ::testing::ValuesIn(library_table()), case_name);

// The CPU dispatch and the device units call the same evaluator instances: the run-time
// lookup of a type gives the instance a unit of that type calls, and a type outside the table
// the one of 0, which only caps the damage.
TEST(DamageDispatch, CpuLookupGivesTheInstanceOfEachUnit) {
    const auto same = []<std::int32_t T>() {
        EXPECT_EQ(damage_update_of(T), &damage_update_typed<T>) << T;
    };
    [&]<std::size_t... T>(std::index_sequence<T...>) {
        (same.template operator()<static_cast<std::int32_t>(T)>(), ...);
    }
    (std::make_index_sequence<kDamageTypeMax + 1>{});
    for (const std::int32_t outside : {-1, 21, 99})
        EXPECT_EQ(damage_update_of(outside), &damage_update_typed<0>) << outside;
    double D = 3.0, D2 = 0.0, q = 0.0, rate = 0.0;
    const double block[12] = {}, s[6] = {}, direction[9] = {}, zero = 0.0;
    const std::int32_t none = 0;
    damage_update_typed<0>(1, block, block, D, D2, s, q, zero, s, zero, zero, rate, zero, zero,
                           direction, none, zero);
    EXPECT_EQ(D, 1.0);
}

} // namespace
