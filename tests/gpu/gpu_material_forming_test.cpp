// The forming, creep and hot-forming models on host devices against the CPU stress update: a
// group of 64 points pulled through yield, for each model and damage type, compared byte for
// byte (stress, history, stiffness words, plastic-strain output, failed elements).

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/damage.hpp"
#include "materials/mat_creep.hpp"
#include "materials/mat_forming_r.hpp"
#include "materials/mat_hot_forming.hpp"
#include "materials/mat_hot_forming_legacy.hpp"
#include "materials/mat_trip.hpp"
#include "materials/mat_visco_plastic.hpp"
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

// A model: its parameter slots (from 1) and the start of one point, its init applied.
struct Model {
    const char* name;
    std::int32_t type;
    void (*slots)(double* P);                       // P[k - 1] is slot k
    void (*start)(double* P, double* s, double* h); // one point
};

void put(double* P, std::initializer_list<std::pair<int, double>> v) {
    for (const auto& [k, x] : v)
        P[k - 1] = x;
}

// Linear creep against a drag of 2 MPa s: the creep rate is of the order of the pull's.
void creep_slots(double* P) {
    put(P, {{1, 7.8e-9},
            {2, 2.1e5},
            {3, 0.3},
            {7, 300.0},
            {8, 400.0},
            {9, 0.3},
            {10, 1.0},
            {11, 2.0},
            {12, 5.0},
            {72, 4.77e8},
            {74, 0.9},
            {75, 293.0}});
}
void creep_start(double* P, double* s, double* history) {
    history[creep_history::kTemperature - 1] = 293.0;
    mat_creep_init(P, s, history);
}

// Voce hardening with the viscous stress of curve entry 2 and its pressure and temperature
// factors.
void visco_plastic_slots(double* P) {
    put(P, {{1, 7.8e-9},  {2, 2.1e5}, {3, 0.3},    {7, 300.0},     {8, 120.0},
            {9, 12.0},    {10, 60.0}, {11, 80.0},  {12, 2.0},      {13, 2.0e-6},
            {14, 0.02},   {15, 0.1},  {16, 1.0},   {17, 200.0},    {18, 1700.0},
            {72, 4.77e8}, {74, 0.9},  {75, 293.0}, {197, 80.77e3}, {198, 175.0e3}});
}
void visco_plastic_start(double* P, double* s, double* h) {
    double zeroed = 0.0;
    mat_visco_plastic_init(P, s, h, zeroed);
}

// The R-values of a deep-drawing sheet on the flow curve of entry 1, with the mode factor.
void forming_r_slots(double* P) {
    put(P, {{1, 7.8e-9},
            {2, 2.1e5},
            {3, 0.3},
            {7, 1.0},
            {8, 0.3},
            {9, 1.8},
            {10, 1.6},
            {11, 2.2},
            {15, 0.2},
            {197, 80.77e3},
            {198, 175.0e3}});
}
void forming_r_start(double* P, double*, double* h) {
    mat_forming_r_init(P, h, 1, kFamily);
}

// Two phases with saturating flow stresses (asinh(1) / alpha at any temperature): 300 to 600
// and 800 to 1500, a fifth of the second phase at the start, no transformation above M_s.
void trip_slots(double* P) {
    const double s = std::asinh(1.0);
    put(P, {{1, 7.8e-9},
            {2, 2.1e5},
            {3, 0.3},
            {9, s / 300.0},
            {12, s / 600.0},
            {13, 10.0},
            {17, s / 800.0},
            {20, s / 1500.0},
            {21, 10.0},
            {23, 100.0},
            {31, 0.2},
            {51, 4.77e8},
            {56, 4.77e8}});
}
void trip_start(double* P, double* s, double* history) {
    history[trip_history::kTemperature - 1] = 293.0;
    double G = 0.0, K = 0.0;
    mat_trip_init(P, s, history, G, K);
}

// At 900 degrees Celsius: the Zener-Hollomon flow stresses, recrystallisation past a critical
// strain and the sinh creep law on top. Slots 103 and 104 as the set-up leaves them.
void hot_forming_legacy_slots(double* P) {
    put(P, {{1, 7.8e-9},  {2, 2.1e5},   {3, 0.3},    {7, 10.0},    {8, 200.0},   {9, 15.0},
            {10, 200.0},  {11, 12.0},   {12, 200.0}, {13, 0.005},  {14, 0.1},    {15, 1.0},
            {16, 1.0},    {17, 5.0},    {18, 3.0e5}, {19, 1.0e-3}, {20, 1.0e-5}, {23, 3.0},
            {24, 1.0e-3}, {26, 48.76},  {27, 300.0}, {72, 4.77e8}, {74, 0.9},    {75, 900.0},
            {103, 8.314}, {104, 273.15}});
}
void hot_forming_legacy_start(double* P, double*, double* history) {
    history[hot_forming_legacy_history::kTemperature - 1] = 900.0;
    double G = 0.0, K = 0.0;
    mat_hot_forming_legacy_init(P, G, K);
}

// At 900 degrees Celsius: sinh creep, recrystallisation and grain growth.
void hot_forming_slots(double* P) {
    put(P, {{1, 7.8e-9},  {2, 2.1e5},  {3, 0.3},     {16, 1.0},    {17, 1.0},   {18, 0.5},
            {19, 1000.0}, {20, 3.0},   {21, 1.0e-3}, {23, 9.75},   {24, 500.0}, {25, -0.5},
            {26, 0.5},    {27, 1.0},   {28, 10.0},   {29, 100.0},  {30, 50.0},  {72, 4.77e8},
            {74, 0.9},    {75, 900.0}, {103, 8.314}, {104, 273.15}});
}
void hot_forming_start(double* P, double*, double* history) {
    history[hot_forming_history::kTemperature - 1] = 900.0;
    double G = 0.0, K = 0.0;
    mat_hot_forming_init(P, history, G, K);
}

const Model kModels[] = {
    {"creep", 24, creep_slots, creep_start},
    {"visco_plastic", 32, visco_plastic_slots, visco_plastic_start},
    {"forming_r", 33, forming_r_slots, forming_r_start},
    {"trip", 48, trip_slots, trip_start},
    {"hot_forming_legacy", 54, hot_forming_legacy_slots, hot_forming_legacy_start},
    {"hot_forming", 56, hot_forming_slots, hot_forming_start},
};

// A damage type with parameters P1..P12 that let the faster points fail.
struct Damage {
    std::int32_t type;
    std::array<double, 12> P;
};
const Damage kDamages[] = {
    {0, {}},
    {1, {0.12}},  // Johnson-Cook failure strain D1
    {2, {350.0}}, // Cockcroft-Latham critical work
};

struct Case {
    Model model;
    Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.model.name << " with damage type " << c.damage.type;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.model.name) + "_damage_" + std::to_string(info.param.damage.type);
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
    std::vector<double> strain, stress, history, stiffness;
    std::vector<std::int32_t> fail;
};

// One material, part and group of eight hexahedra, in the model's pools, so that the CPU
// loop erodes as in a run and the element results read its history.
class FormingGroup : public modeltest::CurveFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        material_type_tables();
        // Curve entry 1: a flow stress against the plastic strain; entry 2: a viscous stress
        // against the strain rate.
        ASSERT_EQ(add_pairs(1, {{0.0, 350.0}, {1.0, 650.0}}), 1);
        ASSERT_EQ(add_pairs(2, {{0.0, 0.0}, {1.0e4, 60.0}}), 2);
        const Case& c = GetParam();
        type_ = c.model.type;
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
        c.model.slots(P);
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
        std::mt19937 random(149);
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
            c.model.start(P, ptr(a.stress) + 6 * i, ptr(a.history) + std::int64_t{i} * H_);
        }
        P_.assign(P, P + kMatParmWords);
        deps_.assign(deps, deps + 6 * kN);
        start_ = snapshot();
        time_data[kTimeStep] = kDt;
        time_data[kHalfStep] = kDt; // the mean of two equal steps
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        time_data[kHalfStep] = 0.0;
        smp_stop();
        lane_width_select(0);
        CurveFixture::TearDown();
    }

    State snapshot() const {
        const SolidFamilyArrays& a = solid_family(kFamily);
        const double* s = ptr(a.strain);
        const double* t = ptr(a.stress);
        const double* h = ptr(a.history);
        const double* w = ptr(a.stiffness);
        const std::int32_t* f = ptr(a.fail);
        return {{s, s + 6 * kN},
                {t, t + 6 * kN},
                {h, h + std::int64_t{kN} * H_},
                {w, w + 6 * kElements},
                {f, f + kElements}};
    }

    // `cycles` CPU updates of the group in the pools, from the start state.
    State cpu(int cycles) {
        const SolidFamilyArrays& a = solid_family(kFamily);
        std::copy(start_.strain.begin(), start_.strain.end(), ptr(a.strain));
        std::copy(start_.stress.begin(), start_.stress.end(), ptr(a.stress));
        std::copy(start_.history.begin(), start_.history.end(), ptr(a.history));
        std::copy(start_.stiffness.begin(), start_.stiffness.end(), ptr(a.stiffness));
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
        std::vector<double> shear(kN), bulk(kN), two(kN), three(kN), volume(kN, 0.5);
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
                a.stiffness_record = s.stiffness.data() + 6 * e0;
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
                p.dt_prev = kDt;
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

TEST_P(FormingGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    constexpr int kCycles = 100;
    const State expected = cpu(kCycles);
    const MaterialDescriptor* d = material_descriptor(type_);
    std::vector<float> ep(kN);
    const std::int32_t ep_slot = d->facts.history.plastic_strain;
    for (std::int32_t i = 0; i < kN; ++i)
        ep[static_cast<std::size_t>(i)] =
            static_cast<float>(expected.history[static_cast<std::size_t>(i * H_ + ep_slot - 1)]);
    // The pull takes every point through yield.
    for (std::int32_t i = 0; i < kN; ++i)
        EXPECT_GT(expected.history[static_cast<std::size_t>(i * H_ + ep_slot - 1)], 0.0)
            << "point " << i;
    // With a failure criterion part of the group fails, not all of it.
    std::int32_t failed = 0;
    for (const std::int32_t f : expected.fail)
        failed += f != 0 ? 1 : 0;
    if (GetParam().damage.type != 0 && d->dispatch.failure != Failure::None) {
        EXPECT_GT(failed, 0);
    }
    EXPECT_LT(failed, kElements) << "every element failed: the pull is too strong";
    RecordProperty("failed_elements", failed);
    // The CPU loop zeroes a failed element's stress when it next meets it; on a device the
    // element phase does. Live elements compare, and their stiffness words the model writes.
    const auto live = [&](const std::vector<double>& x, std::int32_t per_element) {
        std::vector<double> v = x;
        for (std::int32_t e = 0; e < kElements; ++e)
            if (expected.fail[static_cast<std::size_t>(e)] != 0)
                std::fill_n(v.begin() + per_element * e, per_element, 0.0);
        return v;
    };
    const auto words = [&](const std::vector<double>& x) {
        std::vector<double> v = live(x, 6);
        for (std::size_t k = 0; k < v.size(); ++k)
            if ((d->dispatch.words & (1u << (k % 6))) == 0) v[k] = 0.0;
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
                EXPECT_TRUE(
                    same_bytes(live(got.stress, 6 * kPoints), live(expected.stress, 6 * kPoints)));
                EXPECT_TRUE(same_bytes(got.history, expected.history));
                EXPECT_TRUE(same_bytes(words(got.stiffness), words(expected.stiffness)));
                EXPECT_TRUE(same_bytes(plastic, ep));
                for (std::int32_t e = 0; e < kElements; ++e)
                    EXPECT_EQ(got.fail[static_cast<std::size_t>(e)] != 0,
                              expected.fail[static_cast<std::size_t>(e)] != 0)
                        << "element " << e + 1;
            }
}

std::vector<Case> library_table() {
    std::vector<Case> cases;
    for (const Model& m : kModels)
        for (const Damage& d : kDamages)
            // TRIP has no damage property.
            if (m.type != 48 || d.type == 0) cases.push_back({m, d});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, FormingGroup, ::testing::ValuesIn(library_table()), case_name);

TEST(FormingRegistry, EverySixModelIsSupportedWithItsStiffnessCodes) {
    GpuMaterialRegistry registry("");
    const std::pair<std::int32_t, std::int32_t> rows[] = {{24, 160}, {32, 138}, {33, 0},
                                                          {48, 160}, {54, 0},   {56, 0}};
    for (const auto& [type, codes] : rows) {
        EXPECT_EQ(registry.isSupported(type), 1) << type;
        EXPECT_EQ(registry.properties(type).stiffness_codes, codes) << type;
    }
}

} // namespace
