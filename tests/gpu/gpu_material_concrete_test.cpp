// The concrete models on host devices against the CPU stress update: a group of 64 points
// under confined compression, uniaxial tension or shear, for each model, compared byte for
// byte (stress, history, the element's stiffness words, eroded elements).

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_concrete.hpp"
#include "materials/mat_concrete_2018.hpp"
#include "materials/mat_concrete_internal.hpp"
#include "materials/mat_concrete_legacy.hpp"
#include "materials/mat_hjc_concrete.hpp"
#include "materials/mat_mhjc_concrete.hpp"
#include "materials/mat_mm_concrete.hpp"
#include "materials/material_registry.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/material_update_loop.hpp"
#include "model/curve_fixture.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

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
// Points are numbered through the group element by element: element e owns points 8e to 8e + 7, so
// i / kPoints gives the element of point i throughout this test.
constexpr std::int32_t kN = kPoints * kElements;
constexpr double kDt = 1.0e-6;
constexpr double kTime = 1.0e-3;
constexpr double kVolume = 1.0e-6;
// Curve entries: 1 the compaction curve of the MM and internal models (p_0 to p_L over
// eps_L), 2 a dynamic increase against the strain rate.
constexpr std::int32_t kCompaction = 1;
// Slots carry curve numbers as plain values, so these two constants must equal the entries that
// add_pairs returns; SetUp asserts it.
constexpr std::int32_t kIncrease = 2;

using Slots = std::vector<std::pair<int, double>>;

// A 48 MPa (HJC kinds) or 30 MPa concrete in SI units: its slots (from 1) and the start of a
// point, its initialisation applied where it has one.
struct Concrete {
    const char* name;
    std::int32_t type;
    Slots slots;
    // Called once per point, 64 times on the same P but each time on that point's own history, so
    // each call sees the slots as the previous one left them.
    void (*start)(double* P, double* h);
    double pace = 1.0;     // of the loadings: the HJC kinds are stronger
    bool erodes = false;   // the pace fails some elements, not all
    unsigned loadings = 7; // bit k: loading k of kLoadings
};

// The extra pairs go to the end. SetUp writes the pairs in order, so a pair in `more` wins over
// one in `base` for the same slot.
Slots with(Slots base, const Slots& more) {
    for (const auto& kv : more)
        base.push_back(kv);
    return base;
}

const Slots kHjc = {{1, 2400.0}, {2, 2.9e10},  {197, 1.2e10}, {7, 0.79}, {8, 1.6},   {9, 0.61},
                    {10, 0.007}, {11, 48e6},   {12, 4e6},     {13, 1.0}, {14, 0.01}, {15, 7.0},
                    {16, 16e6},  {17, 0.001},  {18, 800e6},   {19, 0.1}, {20, 0.04}, {21, 1.0},
                    {22, 85e9},  {23, -171e9}, {24, 208e9},   {31, 0.1}, {32, 0.1},  {33, 1e-6}};
// The start function of this model does nothing, so any derived constant has to stand in the
// table. Slot 27 is the slope between the points (slot 19, slot 18) and (slot 21, slot 20): (800e6
// - 16e6) / (0.1 - 0.001), about 7.92e9. It has to be recomputed when one of those four changes.
const Slots kMhjc = {{1, 2400.0},   {2, 2.9e10},
                     {197, 1.2e10}, {7, 1.6},
                     {8, 0.61},     {9, 0.005},
                     {10, 7.0},     {11, 48e6},
                     {12, 4e6},     {13, 1.0},
                     {14, 0.6},     {15, 0.04},
                     {16, 1.0},     {17, 0.01},
                     {18, 16e6},    {19, 0.001},
                     {20, 800e6},   {21, 0.1},
                     {23, 17.4e9},  {24, 38.8e9},
                     {25, 29.8e9},  {27, (800e6 - 16e6) / 0.099}};
// The cap models share K_0, K_L, p_0, p_L, eps_L, f_t, f_c and a rate term.
Slots cap_slots(double gamma, double eta, double ps) {
    // Only slots 26, 31 and 32 differ between the two models built from this table. The callers
    // work out ps and eta from the strengths 3e6 and 30e6 of slots 13 and 14, so a change of
    // strength here must be carried into those expressions as well.
    return {{1, 2400.0}, {2, 2.9e10}, {197, 1.2e10}, {7, 1.5e10}, {8, 3e10},   {9, 40e6},
            {10, 400e6}, {11, 0.05},  {13, 3e6},     {14, 30e6},  {15, 1e6},   {16, 0.5},
            {17, 0.01},  {18, 0.05},  {19, 1e3},     {20, 1e-5},  {21, 0.375}, {24, 1.0},
            {26, gamma}, {31, ps},    {32, eta}};
}
// 3 (20e6 - 3e6) / 33e6, about 1.545. The divisor 1.5 is one plus the gamma of 0.5 that the c2018
// row passes to cap_slots, so the two change together. The tensile pressure of that row then comes
// to about -2.94e6.
const double kEta2018 = 3.0 * (30e6 / 1.5 - 3e6) / 33e6;
// 3 (15e6 - 3e6) / 33e6, about 1.091, which makes the tensile pressure of the legacy row -3.75e6.
const double kEtaLegacy = 3.0 * (15e6 - 3e6) / 33e6;
Slots concrete_slots() {
    double ps = 0.0, eta = 0.0;
    // The step returns ps and eta through its last two arguments, so it has to run before the list
    // below reads them for slots 32 and 33. The strengths 4e6 and 40e6, the 200e6 and the ratio 1
    // / 0.6 - 1 are repeated in slots 13, 14, 9 and 16 and must stay equal to them.
    standin_steps::concrete_tensile_pressure(4e6, 40e6, 200e6, 0.1, 1.0 / 0.6 - 1.0, 1000, ps, eta);
    return {{1, 2400.0}, {2, 2.9e10}, {197, 1.2e10}, {7, 1.5e10}, {8, 3e10},  {9, 200e6},
            {10, 800e6}, {11, 0.05},  {13, 4e6},     {14, 40e6},  {15, 1e20}, {16, 1.0 / 0.6 - 1.0},
            {17, 0.1},   {18, 0.5},   {19, 1e6},     {20, 0.5},   {21, 0.01}, {23, 1.0},
            {24, 0.3},   {25, 0.001}, {26, 0.002},   {27, 100.0}, {28, 1e4},  {29, 0.01},
            {34, 1.0},   {32, ps},    {33, eta}};
}
const double kMmG = 1.0 / 1.5;
// With kMmG = 2/3 this is 150e12 / (3 (3e6 - 20e6)), about -2.94e6. Slot 41 below uses it as the
// zero of a line that reaches 30e6 at a pressure of 10e6, a slope of about 2.32.
const double kMmPs = 3e6 * 30e6 * (1.0 + kMmG) / (3.0 * (3e6 - kMmG * 30e6));
// Slots 37 to 39 repeat the end points of the compaction curve that SetUp adds, (0, 3e7) and (0.1,
// 5e8). Curve and slots must be changed together.
const Slots kMm = {{1, 2400.0}, {2, 2.9e10},      {197, 1.2e10},   {7, 1.5e10},
                   {8, 3e10},   {9, kCompaction}, {10, 3e6},       {11, 30e6},
                   {12, 0.5},   {13, 0.5},        {14, 0.5},       {15, 0.8},
                   {16, 0.2},   {17, 0.002},      {18, 0.01},      {23, 1.0},
                   {24, 0.5},   {25, 1.0},        {26, kIncrease}, {27, kIncrease},
                   {28, 1e3},   {30, 1e20},       {31, 0.05},      {37, 3e7},
                   {38, 5e8},   {39, 0.1},        {40, kMmPs},     {41, 30e6 / (10e6 - kMmPs)}};
// Here the end points of the compaction curve sit in slots 35 to 37. Slot 38 works out to about
// -3.33e6 and slot 39 to 2.25, again a line through 30e6 at a pressure of 10e6: 2.25 (10e6 +
// 3.33e6) = 30e6.
const Slots kInternal = {{1, 2400.0},
                         {2, 2.9e10},
                         {197, 1.2e10},
                         {7, 1.5e10},
                         {8, 3e10},
                         {9, kCompaction},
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
                         {26, kIncrease},
                         {27, kIncrease},
                         {28, 1e3},
                         {30, 1e20},
                         {31, 0.05},
                         {35, 3e7},
                         {36, 5e8},
                         {37, 0.1},
                         {38, 30e6 * 3e6 / (3e6 - 30e6)},
                         {39, 3.0 * 27e6 / 36e6}};

// A row that stops after its start function keeps pace 1, no erosion and all three loadings. A
// mask of 6 (binary 110) leaves out confined compression, a mask of 1 keeps nothing else. Names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
const Concrete kConcretes[] = {
    {"hjc", 21, kHjc, [](double* P, double* h) { mat_hjc_concrete_init(P, h, kVolume); }, 10.0},
    // Erodes at full damage: the update flags its element (under tension and shear).
    {"hjc_erode", 21, with(kHjc, {{25, 1.0}}),
     [](double* P, double* h) { mat_hjc_concrete_init(P, h, kVolume); }, 10.0, true, 6},
    {"legacy", 34, cap_slots(0.0, kEtaLegacy, -3.0 * 30e6 * 3e6 / (2.0 * 33e6 * kEtaLegacy)),
     [](double* P, double* h) { mat_concrete_legacy_init(P, h, kVolume); }},
    {"c2018", 51, cap_slots(0.5, kEta2018, -2.5 * 3e6 * 30e6 / (1.5 * 33e6 * kEta2018)),
     [](double* P, double* h) { mat_concrete_2018_init(P, h, kVolume); }},
    {"mhjc", 59, kMhjc, [](double*, double*) {}, 10.0},
    {"concrete", 60, concrete_slots(),
     [](double* P, double* h) { mat_concrete_init(P, h, kVolume, kPoints); }},
    {"mm", 61, kMm, [](double* P, double* h) { mat_mm_concrete_init(P, h, kVolume); }},
    // Erodes when a damage reaches 1 (under compression).
    {"mm_erode", 61, with(kMm, {{34, 2.0}}),
     [](double* P, double* h) { mat_mm_concrete_init(P, h, kVolume); }, 8.0, true, 1},
    {"internal", 69, kInternal,
     [](double* P, double* h) { mat_concrete_internal_init(P, h, kVolume); }},
};

// A strain increment per cycle, before each element's pace.
struct Loading {
    const char* name;
    std::array<double, 6> deps;
};
// The order is bound to the masks in kConcretes: bit 0 is the first row, bit 2 the last. A new
// loading belongs at the end, and the default mask of 7 would not select it.
const Loading kLoadings[] = {
    {"confined_compression", {-1.0e-5, 0.0, 0.0, 0.0, 0.0, 0.0}},
    {"uniaxial_tension", {2.0e-6, -0.4e-6, -0.4e-6, 0.0, 0.0, 0.0}},
    {"shear", {0.0, 0.0, 0.0, 4.0e-6, 0.5e-6, -0.5e-6}},
};

// Points into kConcretes and kLoadings, which have static storage and so outlive the registered
// tests.
struct Case {
    const Concrete* concrete;
    const Loading* loading;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.concrete->name << " under " << c.loading->name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.concrete->name) + "_" + info.param.loading->name;
}

// Pool arrays are indexed from one and vectors from zero, hence the k + 1 below.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bits count as
// equal. The test therefore checks separately that the stresses are finite. The size test comes
// first so that memcmp never reads past the shorter vector.
template <class T> bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Everything a cycle changes; words holds the bulk and fourth stiffness words per element.
struct State {
    std::vector<double> strain, stress, history, words;
    std::vector<std::int32_t> fail;
};

// SetUp builds the group in the global pools and keeps its start state, slots and increments in
// members. cpu() puts the start state back into the pools and steps there; device() steps a
// private copy and reads only the curve table from the pools. Both can therefore be run repeatedly
// from the same start, and their State results compare directly.
class ConcreteGroup : public modeltest::CurveFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        material_type_tables();
        // A fatal failure here ends SetUp and GoogleTest then skips the test body, so no model
        // runs with a slot that names the wrong curve.
        ASSERT_EQ(add_pairs(1, {{0.0, 3e7}, {0.1, 5e8}}), kCompaction);
        ASSERT_EQ(add_pairs(2, {{0.0, 1.0}, {10.0, 1.2}, {1000.0, 2.0}}), kIncrease);
        const Case& c = GetParam();
        type_ = c.concrete->type;
        // Doubles of history per point. It sizes the history pool and sets the offsets below, so
        // it has to be known before either is filled.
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
        for (const auto& [k, x] : c.concrete->slots)
            P[k - 1] = x;

        const SolidFamilyArrays& a = solid_family(kFamily);
        element_counts.solid[kFamily - 1] = kElements;
        std::vector<std::int32_t> ids, pids(kElements, 1);
        std::vector<std::int64_t> lochis;
        for (std::int32_t e = 0; e < kElements; ++e) {
            ids.push_back(3000 + e + 1);
            // Offsets count from one, and each element takes kPoints * H_ doubles: with 10 per
            // point the elements would start at 1, 81, 161 and so on.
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

        // Elements from slow to fast, each point at its own pace and with some of the other
        // components, so that the group spans elastic and yielding (and failing) points.
        std::mt19937 random(151);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        double* deps = ptr(a.deps);
        for (std::int32_t i = 0; i < kN; ++i) {
            // The integer division gives the element number. Before the concrete's own pace,
            // element 0 gets a factor of 0.1 to 0.15 and element 7 one of about 6.12 to 6.17. Over
            // 100 cycles of confined compression at pace 1 that is an axial strain of roughly 1e-4
            // against 6e-3.
            const double f =
                c.concrete->pace * (0.1 * std::pow(1.8, i / kPoints) + 0.05 * u(random));
            for (int k = 0; k < 6; ++k)
                deps[6 * i + k] =
                    f * (c.loading->deps[static_cast<std::size_t>(k)] + 1.0e-7 * (u(random) - 0.5));
            c.concrete->start(P, ptr(a.history) + std::int64_t{i} * H_);
        }
        // Copied after the loop, so that P_ holds whatever the start functions wrote into the
        // slots and the device runs get the same constants as the CPU update.
        P_.assign(P, P + kMatParmWords);
        deps_.assign(deps, deps + 6 * kN);
        // Taken once every point is initialised: the initial history values belong to the start
        // state.
        start_ = snapshot();
        // Past the run's start: the rate filters and viscous terms run.
        time_data[kTimeStep] = kDt;
        time_data[kCurrentTime] = kTime;
    }
    // The time data and the worker threads are global, so they are reset here to keep them from
    // reaching the next test. The fixture's own TearDown comes last, mirroring SetUp.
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
        State x{{s, s + 6 * kN},
                {t, t + 6 * kN},
                {h, h + std::int64_t{kN} * H_},
                {},
                {f, f + kElements}};
        // Of the six stiffness words per element only those at offsets 1 and 3 are kept, so
        // element e has its pair at 2e and 2e + 1. device() packs its record in the same way.
        for (std::int32_t e = 0; e < kElements; ++e) {
            x.words.push_back(w[6 * e + 1]);
            x.words.push_back(w[6 * e + 3]);
        }
        return x;
    }

    // `cycles` CPU updates of the group in the pools, from the start state.
    State cpu(int cycles) {
        const SolidFamilyArrays& a = solid_family(kFamily);
        std::copy(start_.strain.begin(), start_.strain.end(), ptr(a.strain));
        std::copy(start_.stress.begin(), start_.stress.end(), ptr(a.stress));
        std::copy(start_.history.begin(), start_.history.end(), ptr(a.history));
        std::copy(start_.fail.begin(), start_.fail.end(), ptr(a.fail));
        // The state holds only two of the six words, so the whole record is cleared instead of
        // restored. The device record starts from zero as well, and a word that a model never
        // writes thus compares equal.
        std::fill_n(ptr(a.stiffness), 6 * kElements, 0.0);
        const FamilyView v = family_view(kFamily, kPoints);
        WorkBooking booking[kElements];
        const GroupCall g{1, kElements, 1, 1, false, false, 0.0, false, nullptr, booking};
        double* strain = ptr(a.strain);
        for (int k = 0; k < cycles; ++k) {
            // The strain is built up by one addition per cycle, as in device(). Computing it as a
            // multiple of the increment would round differently and break the byte comparison.
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                strain[i] += deps_[static_cast<std::size_t>(i)];
            material_descriptor(type_)->update(v, g);
        }
        return snapshot();
    }

    // The same through registry runs, the group cut into `devices` groups of whole elements,
    // each with a registry of its own.
    State device(int cycles, int devices) {
        State s = start_;
        // Lives outside the cycle loop, like the stiffness record and the copied state, so that a
        // point's failure flag is carried from one cycle to the next.
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> shear(kN), bulk(kN), two(kN), three(kN), record(6 * kElements, 0.0),
            volume(kN, kVolume);
        std::vector<float> plastic(kN);
        const MaterialDescriptor* d = material_descriptor(type_);
        // Must divide without remainder: 1, 2 and 4 devices give 8, 4 and 2 elements each, while 3
        // would give 2 each and leave the last two elements without an update.
        const std::int32_t per = kElements / devices;
        for (int k = 0; k < cycles; ++k) {
            for (std::int32_t i = 0; i < 6 * kN; ++i)
                s.strain[static_cast<std::size_t>(i)] += deps_[static_cast<std::size_t>(i)];
            for (int dev = 0; dev < devices; ++dev) {
                // Built anew for each group and cycle, so no result can depend on something a
                // registry kept from an earlier run; all that persists is in the arrays passed
                // below.
                GpuMaterialRegistry registry("");
                const auto e0 = static_cast<std::uint64_t>(dev * per);
                // Point arrays are shifted by i0 and element arrays by e0. With 4 devices, the
                // third group starts at element 4 and point 32: its stress begins at double 192
                // and its stiffness record at double 24.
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
                // The strain does not rescale the volumes in this test: SetUp fills the current
                // and the initial volume with kVolume and cpu() leaves them so. One array can
                // serve as both.
                a.point_data_16 = volume.data() + i0;
                a.point_data_17 = volume.data() + i0;
                a.plastic_strain_out = plastic.data() + i0;
                // The curve table as the element module copies it to a device.
                a.curve_records = ptr(ip_lc_idat);
                a.curve_pairs = ptr(ip_lc_val);
                MatParam p;
                p.properties = registry.properties(type_);
                p.history_count = H_;
                // The descriptor counts history positions from one, the parameter from zero.
                p.hist_plastic_strain = d->facts.history.plastic_strain - 1;
                p.points_per_element = kPoints;
                p.element_count = static_cast<std::uint64_t>(per);
                p.solid_family = kFamily;
                p.point_count = static_cast<std::uint64_t>(per) * kPoints;
                // Stays at 64 however the group is cut, while point_count shrinks with the number
                // of devices.
                p.soa_stride = kN;
                p.dt = kDt;
                p.time = kTime;
                registry.run(type_, &a, &p, nullptr);
            }
        }
        // Still the start values at this point, since the runs wrote to the separate record; the
        // two compared words are copied over now.
        for (std::int32_t e = 0; e < kElements; ++e) {
            s.words[static_cast<std::size_t>(2 * e)] = record[static_cast<std::size_t>(6 * e + 1)];
            s.words[static_cast<std::size_t>(2 * e + 1)] =
                record[static_cast<std::size_t>(6 * e + 3)];
        }
        return s;
    }

    std::int32_t type_ = 0;
    std::int32_t H_ = 0;
    std::vector<double> P_, deps_;
    State start_;
};

TEST_P(ConcreteGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    constexpr int kCycles = 100;
    GpuMaterialRegistry registry("");
    ASSERT_EQ(registry.isSupported(type_), 1);
    // Computed once, before the thread loop, and used as the reference for every combination of
    // threads and devices.
    const State expected = cpu(kCycles);
    // The loading takes part of the group beyond its strength: plastic paths and elastic
    // paths both run, and nothing has gone to NaN.
    std::int32_t yielding = 0;
    // Counts the points whose first history value has become positive. Between 1 and 63 of the 64
    // must do so; otherwise only one side of the yield check would have been compared.
    for (std::int32_t i = 0; i < kN; ++i)
        yielding += expected.history[static_cast<std::size_t>(i * H_)] > 0.0 ? 1 : 0;
    EXPECT_GT(yielding, 0);
    EXPECT_LT(yielding, kN) << "every point yields: the loading is too strong";
    // Needed because the byte comparison would accept the same NaN on both sides.
    for (const double x : expected.stress)
        ASSERT_TRUE(std::isfinite(x));
    std::int32_t failed = 0;
    for (const std::int32_t f : expected.fail)
        failed += f != 0 ? 1 : 0;
    RecordProperty("yielding_points", yielding);
    RecordProperty("failed_elements", failed);
    // Erosion is demanded only of the rows that declare it, and then of 1 to 7 elements, so that
    // eroded and live elements are both present. For the other rows the count is merely recorded.
    if (GetParam().concrete->erodes) {
        EXPECT_GT(failed, 0);
        EXPECT_LT(failed, kElements);
    }
    // An eroded element's stress is zeroed by the CPU loop and, on a device, by the element
    // phase from the status the registry leaves: live elements compare.
    const auto live_stress = [&](const State& x) {
        // Both states are masked with the CPU's failure flags, 48 stress values per eroded
        // element. An element that failed on one side only is caught by the flag comparison below.
        // History and stiffness words are compared without a mask.
        std::vector<double> v = x.stress;
        for (std::int32_t e = 0; e < kElements; ++e)
            if (expected.fail[static_cast<std::size_t>(e)] != 0)
                std::fill_n(v.begin() + 6 * kPoints * e, 6 * kPoints, 0.0);
        return v;
    };

    // Six runs, each from the same start state. Neither the thread count nor the cut into groups
    // may change a single bit.
    for (const std::int32_t threads : {1, 8})
        for (const int devices : {1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << devices << " devices");
            smp_start(threads);
            const State got = device(kCycles, devices);
            EXPECT_TRUE(same_bytes(live_stress(got), live_stress(expected)));
            EXPECT_TRUE(same_bytes(got.history, expected.history));
            EXPECT_TRUE(same_bytes(got.words, expected.words));
            // Only whether an element failed is compared, not the value of its flag.
            for (std::int32_t e = 0; e < kElements; ++e)
                EXPECT_EQ(got.fail[static_cast<std::size_t>(e)] != 0,
                          expected.fail[static_cast<std::size_t>(e)] != 0)
                    << "element " << e + 1;
        }
}

// Pairs each concrete with the loadings its mask selects: seven rows with all three, hjc_erode
// with two and mm_erode with one, 24 cases in all.
std::vector<Case> library_table() {
    std::vector<Case> cases;
    for (const Concrete& c : kConcretes)
        for (unsigned k = 0; k < std::size(kLoadings); ++k)
            if ((c.loadings >> k) & 1u) cases.push_back({&c, &kLoadings[k]});
    return cases;
}

// The cases get names such as hjc_erode_shear, which allows a single one to be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Library, ConcreteGroup, ::testing::ValuesIn(library_table()), case_name);

} // namespace
