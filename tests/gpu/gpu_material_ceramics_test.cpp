// The ceramic, soil, rock, fluid and glass models on host devices against the CPU stress
// update: a group of 64 points in compression, tension and shear, each model in each load,
// compared byte for byte (stress, history, output damage, the stiffness words the model
// writes, failed elements), the CPU's damage column of the element results being the
// reference for the output damage.

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/damage.hpp"
#include "materials/mat_ceramic.hpp"
#include "materials/mat_ceramic_icoce.hpp"
#include "materials/mat_fluid.hpp"
#include "materials/mat_glass.hpp"
#include "materials/mat_granular.hpp"
#include "materials/mat_granular_cap.hpp"
#include "materials/mat_hoek_brown.hpp"
#include "materials/mat_hybrix.hpp"
#include "materials/mat_jh_ceramic.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/mat_mm_vel_ceramic.hpp"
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

#include <algorithm>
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
constexpr double kVolume = 0.5;

using Slots = std::vector<std::pair<int, double>>;

// A model: its parameter slots (from 1), the point start (its init where it has one) and the
// strain increment per cycle that takes it beyond its elastic range in 100 cycles.
struct Model {
    const char* name;
    std::int32_t type;
    Slots slots;
    void (*start)(double* P, double* s, double* h);
    double pace;
};

void granular_start(double*, double*, double* h) {
    mat_granular_init(h);
}
void fluid_start(double* P, double* s, double* h) {
    mat_fluid_init(P, s, h, kPoints * kVolume);
}
void jh_start(double* P, double*, double* h) {
    mat_jh_ceramic_init(P, h);
}
void ceramic_start(double* P, double*, double*) {
    mat_ceramic_init(P);
}
// A surface flaw across x of aspect ratio 0.5.
void glass_start(double* P, double*, double* h) {
    h[glass_history::kFlawDepth - 1] = 0.01;
    h[glass_history::kFlawNormal - 1] = 1.0;
    h[glass_history::kFlawFactor - 1] = 0.5;
    double G = 0.0, K = 0.0, length = 0.0;
    mat_glass_init(P, h, G, K, length);
}

void granular_cap_start(double* P, double*, double* h) {
    double G = 0.0, K = 0.0;
    mat_granular_cap_init(P, h, G, K);
}
void hoek_brown_start(double* P, double*, double*) {
    mat_hoek_brown_init(P);
}
// A frame turned about z, so that the local strain is not the global one.
void hybrix_start(double* P, double*, double* h) {
    h[hybrix_history::kFrame - 1] = 0.8;
    h[hybrix_history::kFrame] = 0.6;
    h[hybrix_history::kFrame + 2] = -0.6;
    h[hybrix_history::kFrame + 3] = 0.8;
    double G = 0.0, K = 0.0;
    mat_hybrix_init(P, h, G, K);
}

// The MM ceramic's derived constants as the processing sets them: c1 = 1.5, c2 = 1500, the
// line meeting the cap at x0 = 2000.
void mm_start(double* P, double*, double*) {
    namespace ms = mm_ceramic_slot;
    const double sig_c = P[ms::kSigC - 1], sig_x = P[ms::kSigX - 1], p_x = P[ms::kPx - 1];
    const double c1 = (sig_c - sig_x) / (sig_c / 3.0 - p_x), c2 = (1.0 - c1 / 3.0) * sig_c;
    const double x = std::max(sig_c / 3.0, p_x);
    const double c3 = c1 / (P[ms::kCap - 1] - (c1 * x + c2));
    P[ms::kC1 - 1] = c1;
    P[ms::kC2 - 1] = c2;
    P[ms::kC3 - 1] = c3;
    P[ms::kC4 - 1] = c3 * x + std::log(c1 / (P[ms::kCap - 1] * c3));
}
void mm_vel_start(double* P, double*, double*) {
    mat_mm_vel_ceramic_derive(P);
}
void icoce_start(double* P, double*, double* h) {
    mat_ceramic_icoce_init(P, h, kVolume);
}

// Curve entries of the fixture: 1 compaction, 2 strength, 3 tension cut-off.
const Slots kGranular = {{1, 2.0e-9}, {2, 60.0},  {3, 0.3},  {7, 1.0},   {8, 2.0},
                         {10, 3.0},   {11, 0.05}, {12, 1.0}, {197, 300}, {198, 800.0}};
const Slots kFluid = {{1, 1.0e-9}, {2, 2200.0}, {3, 1.0e-3},  {4, -5.0},
                      {7, 1.0},    {197, 1.0},  {198, 2200.0}};
const Slots kJh = {{1, 3.2e-9},  {7, 0.96},  {8, 0.35},   {9, 0.009},    {10, 1.0},
                   {11, 0.65},   {12, 1.0},  {13, 750.0}, {15, 14567},   {16, 5900.0},
                   {17, 1.0},    {18, 0.05}, {19, 0.48},  {20, 204785},  {24, 1.0e20},
                   {25, 1.0e20}, {28, 6500}, {81, 1.0},   {197, 183.0e3}};
Slots jh_closed_form() {
    Slots s = kJh;
    s.push_back({26, 1.0e5}); // filter rate
    s.push_back({27, 1.0});
    return s;
}
const Slots kCeramic = {{1, 3.9e-9}, {7, 1000.0}, {8, 0.2},   {9, 200.0}, {10, 0.1},   {11, 0.01},
                        {12, 300.0}, {15, 200e3}, {20, 1e20}, {21, 1e20}, {197, 150e3}};
Slots ceramic_spall() {
    Slots s = kCeramic;
    s.push_back({kSlotDamageType, 8.0}); // brittle: the spall strength in its first parameter
    s.push_back({kSlotDamageParameters + 2, 1.0e-5});
    s.push_back({kSlotDamageParameters + 3, 2.0});
    return s;
}
const Slots kGlass = {{1, 2.5e-9}, {2, 72.0e3},  {3, 0.22},  {7, 0.1},      {8, 1.0e-5},  {9, 50.0},
                      {10, 0.75},  {11, 1.0e-5}, {12, 16.0}, {197, 29.5e3}, {198, 42.9e3}};

// Curve 1 as the cap pressure against the plastic volumetric strain, curve 3 (negative) is
// not used; cohesion by curve 2 would read the pressure-strength pairs, so it stays off.
const Slots kGranularCap = {{1, 2.0e-9}, {2, 150.0}, {3, 0.25},  {7, 1.0},  {9, 0.5},
                            {10, 0.6},   {11, 1e20}, {12, 0.05}, {13, 1.0}, {14, 0.01}};
const Slots kHoekBrown = {{1, 2.6e-9}, {2, 40.0e3}, {3, 0.25},    {7, 100.0},
                          {8, 10.0},   {9, 60.0},   {10, 0.2},    {11, 10.0},
                          {12, 50.0},  {197, 16e3}, {198, 26.7e3}};
const Slots kHybrix = {{1, 1.2e-9}, {7, 50.0},  {8, 0.01}, {9, 2.0},     {10, 0.5},   {11, 0.02},
                       {12, 0.1},   {13, 20.0}, {14, 0.2}, {197, 100.0}, {198, 300.0}};

const Slots kMm = {{1, 3.8e-9}, {2, 2.5e5}, {7, 3000.0},  {8, 4500.0},  {9, 2000.0}, {10, 6000.0},
                   {11, 0.5},   {12, 0.01}, {13, 2000.0}, {15, 2.0e5},  {16, 0.5},   {17, 1e20},
                   {18, 0.02},  {19, 1.0},  {21, 1.0e-3}, {22, 1.0e-6}, {197, 1.0e5}};
const Slots kMmVel = {{1, 3.8e-9},  {2, 2.5e5},   {7, 3000.0}, {8, 4500.0}, {9, 2000.0},
                      {10, 6000.0}, {11, 0.5},    {13, 0.01},  {14, 1.0},   {15, 2.0e5},
                      {18, 2000.0}, {19, 0.5},    {20, 1e20},  {21, 0.02},  {22, 1.0},
                      {24, 1.0e-3}, {25, 1.0e-6}, {197, 1.0e5}};
const Slots kIcoce = {{1, 3.8e-9}, {7, 2.0e5}, {10, 3000.0}, {11, 300.0}, {12, 5000.0},
                      {13, 0.2},   {15, 0.02}, {16, 1.0},    {197, 1.0e5}};

const Model kModels[] = {
    {"granular", 7, kGranular, granular_start, 1.0e-3},
    {"fluid", 8, kFluid, fluid_start, 1.0e-4},
    {"jh_ceramic", 20, kJh, jh_start, 1.0e-4},
    {"jh_ceramic_closed_form", 20, jh_closed_form(), jh_start, 1.0e-4},
    {"ceramic", 31, kCeramic, ceramic_start, 1.0e-4},
    {"ceramic_spall", 31, ceramic_spall(), ceramic_start, 1.0e-4},
    {"glass", 47, kGlass, glass_start, 1.0e-5},
    {"granular_cap", 27, kGranularCap, granular_cap_start, 1.0e-3},
    {"hoek_brown", 42, kHoekBrown, hoek_brown_start, 1.0e-4},
    {"hybrix", 43, kHybrix, hybrix_start, 1.0e-3},
    {"mm_ceramic", 53, kMm, mm_start, 1.0e-4},
    {"mm_vel_ceramic", 55, kMmVel, mm_vel_start, 1.0e-4},
    {"ceramic_icoce", 73, kIcoce, icoce_start, 1.0e-4},
};

// The direction of the strain increment (engineering shear).
struct Load {
    const char* name;
    std::array<double, 6> d;
};
const Load kLoads[] = {
    {"compression", {-1.0, -0.3, -0.4, 0.2, 0.1, -0.1}},
    // Weaker: the brittle models fail in tension at a fraction of their compressive strain.
    {"tension", {0.3, 0.1, 0.05, 0.06, -0.03, 0.03}},
    {"shear", {0.1, -0.1, 0.0, 1.0, 0.6, -0.4}},
};

struct Case {
    const Model* model;
    const Load* load;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.model->name << " in " << c.load->name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.model->name) + "_" + info.param.load->name;
}

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Byte equality, naming the first value that differs.
template <class T>
::testing::AssertionResult same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::memcmp(&a[k], &b[k], sizeof(T)) != 0)
            return ::testing::AssertionFailure() << "at " << k << ": " << a[k] << " and " << b[k];
    return ::testing::AssertionSuccess();
}

// Everything a cycle changes.
struct State {
    std::vector<double> strain, stress, history, words;
    std::vector<std::int32_t> fail;
};

// The current volume of point i of a strain record: the points follow their strain.
double volume_of(const double* strain) {
    return kVolume * std::exp(strain[0] + strain[1] + strain[2]);
}

class CeramicGroup : public modeltest::CurveFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        material_type_tables();
        ASSERT_EQ(add_pairs(1, {{0.0, 0.0}, {0.1, 60.0}, {0.3, 400.0}, {0.6, 2000.0}}), 1);
        ASSERT_EQ(add_pairs(2, {{-10.0, 0.0}, {0.0, 5.0}, {2000.0, 1500.0}}), 2);
        ASSERT_EQ(add_pairs(3, {{0.0, -1.0}, {0.6, -20.0}}), 3);
        const Case& c = GetParam();
        type_ = c.model->type;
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
        for (const auto& [k, x] : c.model->slots)
            P[k - 1] = x;

        const SolidFamilyArrays& a = solid_family(kFamily);
        element_counts.solid[kFamily - 1] = kElements;
        std::vector<std::int32_t> ids, pids(kElements, 1);
        std::vector<std::int64_t> lochis;
        for (std::int32_t e = 0; e < kElements; ++e) {
            ids.push_back(3000 + e + 1);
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
        fill(a.volume, std::vector<double>(kN, kVolume));
        fill(a.inivol, std::vector<double>(kN, kVolume));

        // Each element at its own pace, so that failure reaches some elements and not others.
        std::mt19937 random(150);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        double* deps = ptr(a.deps);
        for (std::int32_t i = 0; i < kN; ++i) {
            const double f = c.model->pace * (0.25 + 0.2 * (i / kPoints) + 0.1 * u(random));
            for (std::size_t k = 0; k < 6; ++k)
                deps[6 * i + static_cast<std::int32_t>(k)] =
                    f * c.load->d[k] * (0.9 + 0.2 * u(random));
            c.model->start(P, ptr(a.stress) + 6 * i, ptr(a.history) + std::int64_t{i} * H_);
        }
        P_.assign(P, P + kMatParmWords);
        deps_.assign(deps, deps + 6 * kN);
        start_ = snapshot();
        time_data[kTimeStep] = kDt;
        // Past the start: the rate filters run.
        time_start = 0.0;
        time_data[kCurrentTime] = 1.0e-3;
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        time_data[kCurrentTime] = 0.0;
        smp_stop();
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
        std::copy(start_.words.begin(), start_.words.end(), ptr(a.stiffness));
        std::copy(start_.fail.begin(), start_.fail.end(), ptr(a.fail));
        std::copy(P_.begin(), P_.end(), ptr(ip_mat_parm));
        const FamilyView v = family_view(kFamily, kPoints);
        WorkBooking booking[kElements];
        const GroupCall g{1, kElements, 1, 1, false, false, 0.0, false, nullptr, booking};
        double* strain = ptr(a.strain);
        double* volume = ptr(a.volume);
        for (int k = 0; k < cycles; ++k) {
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                strain[i] += deps_[static_cast<std::size_t>(i)];
            for (std::int32_t i = 0; i < kN; ++i)
                volume[i] = volume_of(strain + 6 * i);
            material_descriptor(type_)->update(v, g);
        }
        return snapshot();
    }

    // The same through registry runs, the group cut into `devices` groups of whole elements,
    // each with a registry of its own.
    State device(int cycles, int devices, std::vector<float>& damage) {
        State s = start_;
        std::vector<double> P = P_;
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> shear(kN), bulk(kN), two(kN), three(kN), volume(kN, kVolume),
            initial(kN, kVolume);
        damage.assign(kN, -1.0f);
        std::vector<float> plastic(kN);
        const MaterialDescriptor* d = material_descriptor(type_);
        const std::int32_t per = kElements / devices;
        for (int k = 0; k < cycles; ++k) {
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                s.strain[static_cast<std::size_t>(i)] += deps_[static_cast<std::size_t>(i)];
            for (std::int32_t i = 0; i < kN; ++i)
                volume[static_cast<std::size_t>(i)] = volume_of(s.strain.data() + 6 * i);
            for (int dev = 0; dev < devices; ++dev) {
                GpuMaterialRegistry registry("");
                const auto e0 = static_cast<std::uint64_t>(dev * per);
                const std::uint64_t i0 = e0 * kPoints;
                MatArray a;
                a.param_block = P.data();
                a.point_failed = point_failed.data() + i0;
                a.element_status = s.fail.data() + e0;
                a.strain = s.strain.data() + 6 * i0;
                a.strain_increment = deps_.data() + 6 * i0;
                a.stress = s.stress.data() + 6 * i0;
                a.history = s.history.data() + static_cast<std::uint64_t>(H_) * i0;
                a.stiffness_record = s.words.data() + 6 * e0;
                a.shear_stiffness = shear.data() + i0;
                a.bulk_stiffness = bulk.data() + i0;
                a.stiffness_2 = two.data() + i0;
                a.stiffness_3 = three.data() + i0;
                a.point_data_16 = volume.data() + i0;
                a.point_data_17 = initial.data() + i0;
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
                p.time = time_data[kCurrentTime];
                EXPECT_EQ(registry.isSupported(type_), 1);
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

TEST_P(CeramicGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    constexpr int kCycles = 100;
    const State expected = cpu(kCycles);
    std::vector<float> column(kN);
    for (std::int32_t i = 0; i < kN; ++i) {
        double out[3];
        element_damage(i / kPoints + 1, kFamily, i % kPoints + 1, out);
        column[static_cast<std::size_t>(i)] = static_cast<float>(out[0]);
    }
    // The load moves the state: a pass that left it alone would compare nothing.
    EXPECT_FALSE(same_bytes(expected.stress, start_.stress));
    RecordProperty("history_moved", same_bytes(expected.history, start_.history) ? 0 : 1);
    std::int32_t failed = 0;
    for (const std::int32_t f : expected.fail)
        failed += f != 0 ? 1 : 0;
    EXPECT_LT(failed, kElements) << "every element failed: the load is too strong";
    RecordProperty("failed_elements", failed);
    // The words the CPU loop writes, by its dispatch row; the others are not the model's.
    const unsigned words = material_descriptor(type_)->dispatch.words;
    const auto written = [&](const State& x) {
        std::vector<double> w;
        for (std::int32_t e = 0; e < kElements; ++e)
            for (int k = 0; k < 4; ++k)
                if ((words >> k) & 1u) w.push_back(x.words[static_cast<std::size_t>(6 * e + k)]);
        return w;
    };
    // A failed element's stress is zeroed by the CPU loop when it next meets it and by the
    // element phase on a device: live elements compare.
    const auto live_stress = [&](const State& x) {
        std::vector<double> v = x.stress;
        for (std::int32_t e = 0; e < kElements; ++e)
            if (expected.fail[static_cast<std::size_t>(e)] != 0)
                std::fill_n(v.begin() + 6 * kPoints * e, 6 * kPoints, 0.0);
        return v;
    };

    for (const std::int32_t threads : {1, 8})
        for (const int devices : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << devices << " devices");
            smp_start(threads);
            EXPECT_TRUE(same_bytes(cpu(kCycles).stress, expected.stress));
            std::vector<float> damage;
            const State got = device(kCycles, devices, damage);
            EXPECT_TRUE(same_bytes(live_stress(got), live_stress(expected)));
            EXPECT_TRUE(same_bytes(got.history, expected.history));
            EXPECT_TRUE(same_bytes(written(got), written(expected)));
            // A model without a damage variable leaves the output alone; the CPU column is 0.
            if (material_descriptor(type_)->facts.history.damage != 0)
                EXPECT_TRUE(same_bytes(damage, column));
            else
                EXPECT_TRUE(same_bytes(damage, std::vector<float>(kN, -1.0f)));
            for (std::int32_t e = 0; e < kElements; ++e)
                EXPECT_EQ(got.fail[static_cast<std::size_t>(e)] != 0,
                          expected.fail[static_cast<std::size_t>(e)] != 0)
                    << "element " << e + 1;
        }
}

std::vector<Case> library_table() {
    std::vector<Case> cases;
    for (const Model& m : kModels)
        for (const Load& l : kLoads)
            cases.push_back({&m, &l});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, CeramicGroup, ::testing::ValuesIn(library_table()), case_name);

// The stiffness codes each device unit declares against the words the CPU loop writes (from
// which the registry takes the codes it folds with): they agree but for the fluid, whose unit
// declares the bulk word while the CPU model writes no word (its equation of state writes the
// bulk and viscous words).
TEST(CeramicCodes, DeclaredCodesMatchTheCpuWords) {
    GpuMaterialRegistry registry("");
    struct Row {
        std::int32_t type, declared, folded;
    };
    const Row rows[] = {{7, 0, 0},    {8, 32, 0},   {20, 32, 32}, {27, 0, 0},
                        {31, 32, 32}, {42, 0, 0},   {43, 0, 0},   {47, 1, 1},
                        {53, 34, 34}, {55, 34, 34}, {73, 32, 32}};
    for (const Row& r : rows) {
        const GpuMaterialEntry* e = nullptr;
        for (const GpuMaterialEntry& x : registry.builtin())
            if (x.type == r.type) e = &x;
        ASSERT_NE(e, nullptr) << r.type;
        EXPECT_EQ(e->table_codes, r.declared) << r.type;
        EXPECT_EQ(registry.properties(r.type).stiffness_codes, r.folded) << r.type;
        EXPECT_EQ(registry.isSupported(r.type), 1) << r.type;
    }
}

} // namespace
