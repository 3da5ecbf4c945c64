// The explosive models on host devices against their CPU stress update: groups driven through
// compression into burning, every history slot, stress and element stiffness compared byte for
// byte on one and two devices and one and eight *SMP threads.

#include "core/lane_width.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_explosive_initiation.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

// One group of eight elements with eight points each makes kN = 64. Per-point arrays are sized by
// kN, per-element ones by kElements, and the point index runs fastest: point i belongs to element
// i / kPoints.
constexpr std::int32_t kPoints = 8;
constexpr std::int32_t kElements = 8;
constexpr std::int32_t kN = kPoints * kElements;
// Forty cycles of 2.0e-8 end at time 8.0e-7. The load changes sign at cycle 30, a number written
// out in both loading loops, so with 30 cycles or fewer there would be no unloading at all.
constexpr int kCycles = 40;
constexpr double kDt = 2.0e-8;

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 differ here, while two NaNs with
// the same bits agree. The sizes are checked first so that memcmp stays inside both buffers.
bool same_bytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One material set-up that both the group test and the lane test can run. The parameter function
// expects a block that is already zeroed, since it writes just the words it needs.
struct ExplosiveCase {
    const char* name;
    std::int32_t type;
    std::function<void(double*)> parameters;
    // Point i's history and stress before the first cycle.
    std::function<void(const double* P, double* h, double* stress, std::int32_t i)> start;
    // Being counted from 1, the slot is read at index burn_slot - 1 within a point's history.
    std::int32_t burn_slot; // history slot (from 1) that must have grown somewhere
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages in
// place of the raw bytes of the struct.
void PrintTo(const ExplosiveCase& c, std::ostream* os) {
    *os << c.name;
}

// TNT-like products.
void jwl_products(double* P, std::int32_t first) {
    // The position is counted from 1, so first = 15 fills P[14] to P[18].
    const double c[5] = {3.712e11, 3.231e9, 4.15, 0.95, 0.30};
    for (int k = 0; k < 5; ++k)
        P[first - 1 + k] = c[k];
}

void hvrb_parameters(double* P, double two_phase) {
    P[0] = 1630.0;
    P[6] = 5.0e7;
    P[7] = 5.0e7;
    P[8] = 10.0;
    P[9] = 2390.0;
    P[10] = 2.05;
    P[11] = 3000.0;
    P[12] = 1.5;
    P[13] = 1.35;
    jwl_products(P, 15);
    P[19] = 7.0e9;
    P[22] = 1.0e8;
    P[23] = 1.0e9;
    P[24] = 1.0;
    P[25] = 1.0;
    P[26] = 2.0;
    P[27] = 1.0e-6;
    // This word is the one difference between the two hvrb cases: 1.0 for hvrb_two_phase and 0.0
    // for hvrb_mixed_volume.
    P[28] = two_phase;
    P[196] = 3.0e9;
    // P[0] times the square of P[9], about 9.31e9, written out as numbers; a change of either word
    // has to be repeated here to keep the relation.
    P[197] = 1630.0 * 2390.0 * 2390.0;
}

const ExplosiveCase kCases[] = {
    {"hvrb_two_phase", 72, [](double* P) { hvrb_parameters(P, 1.0); },
     [](const double* P, double* h, double*, std::int32_t) {
         // The volume 1.25e-7 is the one cpu() gives to every point, so the initial state and the
         // update agree on it.
         mat_explosive_hvrb_init(P, h, 1.25e-7);
     },
     hvrb_history::kBurnFraction},
    {"hvrb_mixed_volume", 72, [](double* P) { hvrb_parameters(P, 0.0); },
     [](const double* P, double* h, double*, std::int32_t) {
         mat_explosive_hvrb_init(P, h, 1.25e-7);
     },
     hvrb_history::kBurnFraction},
    {"initiation", 68,
     [](double* P) {
         P[0] = 1800.0;
         P[7] = 3.0;    // n
         P[8] = 5.0e7;  // A
         P[9] = 1.0e8;  // B
         P[10] = 0.5;   // N
         P[11] = 0.6;   // Gamma
         P[12] = 6.0e9; // Q
         P[13] = 0.3;   // w
         // The two sets of four words lie one behind the other: r1 in P[14] to P[17], r2 in P[18]
         // to P[21].
         const double r1[4] = {0.02, 2.0e8, 2.0e-7, 1.5}, r2[4] = {1.0, 1.0e9, 1.0e-7, 1.0};
         for (int k = 0; k < 4; ++k) {
             P[14 + k] = r1[k];
             P[18 + k] = r2[k];
         }
         P[22] = 0.0;    // eta: the scaled quadratic form
         P[23] = 0.5;    // k
         P[24] = 0.2;    // r_s
         P[25] = 1.0e-4; // b
         P[27] = 0.0;    // p_min (becomes -1e20)
         P[28] = 2.0e-3; // l_ref
         P[196] = 3.0e9;
         P[197] = 8.0e9;
     },
     [](const double*, double* h, double* stress, std::int32_t i) {
         // The init call works on a block of its own, so nothing it writes there reaches the
         // case's parameters. Being static, the block is shared by successive calls and has to be
         // cleared on each one. The values set below repeat those of the parameter function and
         // have to follow it.
         static double P[200];
         double viscous = 0.0;
         std::memset(P, 0, sizeof P);
         P[12] = 6.0e9;
         P[196] = 3.0e9;
         P[197] = 8.0e9;
         P[0] = 1800.0;
         // Elements of two sizes, so that the size factor acts on half of them.
         const double Ve = (i / kPoints) % 2 == 0 ? 1.0e-9 : 6.4e-8;
         // Points 0 to 7 get an element volume of 1.0e-9, points 8 to 15 get 6.4e-8, and so on in
         // turn. The cube roots, 1.0e-3 and 4.0e-3, lie on either side of l_ref = 2.0e-3.
         mat_explosive_init_init(P, h, stress, Ve / kPoints, Ve, 2, viscous);
     },
     explosive_init_history::kReacted},
    {"jwl", 71,
     [](double* P) {
         P[0] = 1630.0;
         P[1] = 8.0e9;
         P[2] = 0.3;
         P[6] = 5.0e6;
         P[7] = 5.0e6;
         P[8] = 20.0;
         jwl_products(P, 15);
         P[19] = 7.0e9;
         P[20] = 6930.0;
         P[196] = 3.0e9;
         P[197] = 6.6e9;
     },
     [](const double* P, double* h, double* stress, std::int32_t i) {
         // Lit one after another along the group; the last ones never.
         h[explosive_jwl_history::kLightingTime - 1] = i < 48 ? 1.0e-8 * i : 0.0;
         // The lighting time is in the history before the init call runs. Points 1 to 47 hold
         // 1.0e-8 to 4.7e-7, all within the 8.0e-7 of the run; point 0 and points 48 to 63 hold
         // 0.0.
         mat_explosive_jwl_init(P, stress, h, 1.25e-7);
     },
     explosive_jwl_history::kBurnt},
    {"lee_tarver", 46,
     [](double* P) {
         P[0] = 1900.0;
         P[6] = 2.0e8;
         P[7] = 1.0e9;
         P[8] = 2.0;
         // These five numbers stand again in the start function below, so a change has to be made
         // in both places. They fill P[9] to P[13], directly ahead of the products in P[14] to
         // P[18].
         const double u[5] = {7.781e13, -5.031e9, 11.3, 1.13, 0.8938};
         for (int k = 0; k < 5; ++k)
             P[9 + k] = u[k];
         jwl_products(P, 15);
         P[19] = 7.0e9;
         P[20] = 1.0e9;
         P[22] = 0.005; // a
         P[23] = 0.667;
         P[24] = 0.667;
         P[25] = 0.111;
         P[26] = 0.333;
         P[27] = 1.0;
         P[28] = 4.0e6; // I
         P[29] = 7.0;
         P[30] = 1.0;
         P[31] = 2.0;
         P[32] = 0.022;
         P[33] = 0.7;
         P[34] = 0.0;
         P[35] = 1.0e-2; // G1, on the pressure in pascal
         P[36] = 0.0;
         P[196] = 3.5e9;
         P[197] = 1.0e10;
     },
     [](const double*, double* h, double*, std::int32_t) {
         // A cleared block of its own again, holding just the five words from P[9] on. G and K are
         // required arguments whose values are not used afterwards.
         static double P[200];
         std::memset(P, 0, sizeof P);
         const double u[5] = {7.781e13, -5.031e9, 11.3, 1.13, 0.8938};
         for (int k = 0; k < 5; ++k)
             P[9 + k] = u[k];
         double G = 0.0, K = 0.0;
         mat_lee_tarver_init(P, h, 1.25e-7, 1.0e-6, 2, G, K);
     },
     lee_tarver_history::kLambda},
};

// Holds the inputs that the CPU and the device runs share: parameters, starting state and strain
// increments. Each run works on its own State copied from them, so the order of the runs has no
// influence on the results.
class ExplosiveGroup : public ::testing::TestWithParam<ExplosiveCase> {
  protected:
    void SetUp() override {
        material_type_tables();
        const ExplosiveCase& c = GetParam();
        d_ = material_descriptor(c.type);
        // A failed assertion leaves SetUp before d_ is dereferenced, and GoogleTest then skips the
        // test body.
        ASSERT_NE(d_, nullptr);
        H_ = d_->facts.history.count;
        // Words that the case leaves out are zero. The block has to be filled before the start
        // functions run, because some of them read it.
        P.assign(kMatParmWords, 0.0);
        c.parameters(P.data());
        stress0.assign(6 * kN, 0.0);
        // Each point owns H_ consecutive slots, so point i starts at H_ * i. The cast makes the
        // product a std::size_t one.
        history0.assign(static_cast<std::size_t>(H_) * kN, 0.0);
        for (std::int32_t i = 0; i < kN; ++i)
            c.start(P.data(), history0.data() + static_cast<std::size_t>(H_) * i,
                    stress0.data() + 6 * i, i);
        // Squeezed harder along the group, with some shear; an even mix of loading and
        // unloading cycles near the end.
        std::mt19937 random(142);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // All increments are drawn once, ahead of the runs, so that every run is strained by
        // exactly the same numbers.
        increments.resize(kCycles);
        for (int k = 0; k < kCycles; ++k) {
            increments[k].resize(6 * kN);
            for (std::int32_t i = 0; i < kN; ++i) {
                // Point 0 is compressed by 2.5e-3 per cycle and point 63, with the factor 2.26, by
                // 5.65e-3; cycles 30 to 39 expand them by 2.0e-3 and 4.52e-3. The noise adds at
                // most 6.0e-4 to the sum of the three normal parts, too little to reverse its
                // sign.
                const double squeeze = (k < 30 ? -2.5e-3 : 2.0e-3) * (1.0 + 0.02 * i);
                double* d = increments[k].data() + 6 * i;
                for (int c3 = 0; c3 < 3; ++c3)
                    d[c3] = squeeze / 3.0 + 2.0e-4 * u(random);
                for (int c3 = 3; c3 < 6; ++c3)
                    d[c3] = 4.0e-4 * u(random);
            }
        }
    }
    void TearDown() override {
        // The time words are global and cpu() leaves the last cycle's values in them, so they are
        // cleared for whatever test follows.
        time_data[kTimeStep] = time_data[kCurrentTime] = 0.0;
        smp_stop();
    }

    // Everything a run changes and the test may compare. Strain, increment and stress have six
    // words per point, history has H_ per point, stiffness six per element and fail one per
    // element.
    struct State {
        std::vector<double> strain, deps, stress, history, stiffness;
        std::vector<std::int32_t> fail;
    };
    // The stiffness starts at -7.0, a value the test can tell from a written one, since it expects
    // the second word of each record to be positive. Words that neither path writes stay equal on
    // both sides.
    State fresh() const {
        return State{std::vector<double>(6 * kN, 0.0),
                     std::vector<double>(6 * kN, 0.0),
                     stress0,
                     history0,
                     std::vector<double>(6 * kElements, -7.0),
                     std::vector<std::int32_t>(kElements, 0)};
    }
    // Has to be called once per cycle, in order and before the update, so that the total strain
    // already contains the increment of the cycle.
    void advance(State& s, int k) const {
        // Both vectors hold 6 * kN values, so the copy fits the existing storage and the pointer
        // v.deps, taken before the loop in cpu(), stays valid.
        s.deps = increments[k];
        for (std::size_t j = 0; j < s.strain.size(); ++j)
            s.strain[j] += s.deps[j];
    }

    // Runs the whole group through the descriptor's own update for all cycles. The view is filled
    // once and points into s and the local vectors, none of which may be resized until the loop is
    // done.
    State cpu() {
        State s = fresh();
        std::vector<double> volume(kN, 1.25e-7), fmat(9 * kN, 0.0), umat(6 * kN, 0.0);
        std::vector<double> eos(2 * kN, 0.0), size(kElements, 1.0e-3);
        std::vector<float> eint(kN, 0.0f);
        std::vector<std::int64_t> lochis(kElements);
        // Start of each element's history, counted from 1. With H_ = 10, for example, element 0
        // would start at 1 and element 1 at 81.
        for (std::int32_t e = 0; e < kElements; ++e)
            lochis[e] = 1 + std::int64_t{e} * kPoints * H_;
        // Single variables serve as tables of one entry. The same pid is used for the group's part
        // and for the part's material, and both variables have to live as long as the view.
        const std::int32_t type = GetParam().type, pid = 1;
        FamilyView v;
        v.t = 2;
        v.n = kPoints;
        v.pid = &pid;
        v.strain = s.strain.data();
        v.deps = s.deps.data();
        v.stress = s.stress.data();
        // Current and initial volume are the same array, so their ratio is 1 whatever the strain
        // does.
        v.volume = v.inivol = volume.data();
        v.lochis = lochis.data();
        v.history = s.history.data();
        v.fail = s.fail.data();
        v.fmat = fmat.data();
        v.umat = umat.data();
        v.stiffness = s.stiffness.data();
        v.eint = eint.data();
        v.eosdata = eos.data();
        v.esize = size.data();
        v.points = kN;
        v.part_matid = &pid;
        v.mat_type = &type;
        v.mat_parm = P.data();
        WorkBooking booking[kElements];
        const GroupCall g{1, kElements, 1, 1, false, false, 0.0, false, nullptr, booking};
        for (int k = 0; k < kCycles; ++k) {
            advance(s, k);
            // The update call has no time argument, so step and time are put into the global words
            // before it. They match p.dt and p.time in device(): cycle 0 has time 2.0e-8, cycle 39
            // has 8.0e-7.
            time_data[kTimeStep] = kDt;
            time_data[kCurrentTime] = kDt * (k + 1);
            d_->update(v, g);
        }
        return s;
    }

    // Gives each device a contiguous slice of the elements and runs the slices one after another
    // within a cycle. All results land in the same State, so it can be compared directly with that
    // of cpu().
    State device(int devices) {
        State s = fresh();
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> bulk(kN, -5.0);
        // The number of devices has to divide kElements, or the remaining elements would not be
        // run. One device takes 8 elements, two take 4 each.
        const std::int32_t per = kElements / devices;
        const std::int32_t type = GetParam().type;
        for (int k = 0; k < kCycles; ++k) {
            advance(s, k);
            for (int d = 0; d < devices; ++d) {
                // A registry object lives for one slice of one cycle, so everything carried to the
                // next cycle has to be in the State arrays.
                GpuMaterialRegistry registry("");
                // First element and first point of the slice. For the second of two devices e0 = 4
                // and i0 = 32, so its stress starts at word 192 and its stiffness record at word
                // 24.
                const std::uint64_t e0 = static_cast<std::uint64_t>(d * per);
                const std::uint64_t i0 = e0 * kPoints;
                MatArray a;
                a.param_block = P.data();
                a.point_failed = point_failed.data() + i0;
                a.element_status = s.fail.data() + e0;
                a.strain = s.strain.data() + 6 * i0;
                a.strain_increment = s.deps.data() + 6 * i0;
                a.stress = s.stress.data() + 6 * i0;
                a.history = s.history.data() + static_cast<std::uint64_t>(H_) * i0;
                a.stiffness_record = s.stiffness.data() + 6 * e0;
                a.bulk_stiffness = bulk.data() + i0;
                MatParam p;
                p.properties = registry.properties(type);
                p.history_count = H_;
                p.points_per_element = kPoints;
                p.element_count = static_cast<std::uint64_t>(per);
                p.solid_family = 2;
                p.point_count = static_cast<std::uint64_t>(per) * kPoints;
                // The stride is that of the whole group, 64, even when the slice has 32 points;
                // the point and element counts above are those of the slice.
                p.soa_stride = kN;
                p.dt = kDt;
                p.time = kDt * (k + 1);
                EXPECT_EQ(registry.isSupported(type), 1);
                registry.run(type, &a, &p, nullptr);
            }
        }
        // None of the points may have raised its failure flag in any cycle, as the flags are not
        // cleared in between.
        for (const std::int32_t f : point_failed)
            EXPECT_EQ(f, 0);
        return s;
    }

    const MaterialDescriptor* d_ = nullptr;
    std::int32_t H_ = 0;
    std::vector<double> P, stress0, history0;
    std::vector<std::vector<double>> increments;
};

// Takes the CPU run on one thread as the reference, checks that it is a meaningful one, and then
// holds every combination of threads and devices against it.
TEST_P(ExplosiveGroup, HostDevicesGiveTheCpuUpdateBitForBit) {
    smp_start(1);
    const State expected = cpu();
    // The group did burn, and the stiffness words were written.
    const std::int32_t slot = GetParam().burn_slot;
    double burnt = 0.0;
    for (std::int32_t i = 0; i < kN; ++i)
        burnt = std::max(burnt, expected.history[static_cast<std::size_t>(H_) * i + slot - 1]);
    // Without this check, a load too weak to start the reaction would let all comparisons pass on
    // unburnt material.
    EXPECT_GT(burnt, 0.0);
    for (std::int32_t e = 0; e < kElements; ++e) {
        // The second word of the record began at -7.0, so a positive value shows that the update
        // wrote it.
        EXPECT_GT(expected.stiffness[6 * e + 1], 0.0) << e;
        // Looks at the first point of each element, whose stress begins at word 6 * e * kPoints.
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE(std::isfinite(expected.stress[6 * e * kPoints + k])) << e;
    }
    for (const std::int32_t threads : {1, 8})
        for (const int devices : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << devices << " devices");
            smp_start(threads);
            // Repeating the CPU run separates the causes: a difference here comes from the number
            // of threads and not from the device path.
            const State again = cpu();
            EXPECT_TRUE(same_bytes(again.history, expected.history));
            const State got = device(devices);
            EXPECT_TRUE(same_bytes(got.stress, expected.stress));
            EXPECT_TRUE(same_bytes(got.history, expected.history));
            EXPECT_TRUE(same_bytes(got.stiffness, expected.stiffness));
            EXPECT_EQ(got.fail, expected.fail);
        }
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates. A new case has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ExplosiveGroup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lane updates of types 68 and 72 on a host device against the single update of each point:
// eleven one-point elements with the fourth out of the computation, so that the runs of three
// and seven elements go through the widths 4, 2 and 1; the element out of the computation keeps
// its records.
TEST(GpuMaterialRegistry, ExplosiveLanesOnHostDevicesGiveEachPointItsSingleUpdate) {
    material_type_tables();
    // The run's width comes back whatever fails.
    struct Widths {
        // The ASSERT lines in the loops return from the test at once; the destructor runs on that
        // way out too.
        ~Widths() { lane_width_select(0); }
    } widths;
    // kOut counts from 0, so elements 0 to 2 and 4 to 10 are in the computation. At width 4 their
    // runs split as 3 = 2 + 1 and 7 = 4 + 2 + 1.
    constexpr std::int32_t kCount = 11, kOut = 3;
    for (const ExplosiveCase& c : kCases) {
        if (c.type != 68 && c.type != 72) continue;
        SCOPED_TRACE(c.name);
        const std::int32_t H = material_descriptor(c.type)->facts.history.count;
        std::vector<double> P(kMatParmWords, 0.0);
        c.parameters(P.data());
        std::vector<double> stress(6 * kCount, 0.0), history(static_cast<std::size_t>(H) * kCount);
        // The index passed on is 8 * i, the first point of element i in the group test, so the
        // initiation case still alternates between its two element sizes.
        for (std::int32_t i = 0; i < kCount; ++i)
            c.start(P.data(), history.data() + static_cast<std::size_t>(H) * i,
                    stress.data() + 6 * i, 8 * i);
        std::vector<double> strain(6 * kCount, 0.0), deps(6 * kCount, 0.0);
        // Copied after the start functions have run, so both paths begin with identical records.
        std::vector<double> single_stress = stress, single_history = history, record(6 * kCount);
        std::vector<double> bulk(kCount, -5.0), single_bulk(kCount, -5.0);
        std::vector<std::int32_t> status(kCount, 0), failed(kCount, 0);
        status[kOut] = 1;
        std::mt19937 random(68);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        double burnt = 0.0;
        // The state is not reset between widths: width 2 goes on from where width 1 ended, and the
        // single updates follow the same path. The time starts again at the first cycle.
        for (const std::int32_t width : {1, 2, 4}) {
            SCOPED_TRACE(width);
            lane_width_select(width);
            for (int k = 0; k < kCycles; ++k) {
                for (std::int32_t i = 0; i < kCount; ++i) {
                    const double squeeze = (k < 30 ? -2.5e-3 : 2.0e-3) * (1.0 + 0.05 * i);
                    for (int d = 0; d < 6; ++d) {
                        deps[6 * i + d] = (d < 3 ? squeeze / 3.0 : 0.0) + 2.0e-4 * u(random);
                        // The element out of the computation is strained like the others, so its
                        // unchanged stress and history show that it was skipped and not merely
                        // unloaded.
                        strain[6 * i + d] += deps[6 * i + d];
                    }
                }
                const double t = kDt * (k + 1);
                for (std::int32_t i = 0; i < kCount; ++i) {
                    if (i == kOut) continue;
                    // The choice compiles because both update functions have the same signature; a
                    // type with another one would need its own call.
                    const auto update =
                        c.type == 68 ? mat_explosive_init_update : mat_explosive_hvrb_update;
                    // The returned value is floored at zero to match what the registry run stores
                    // in bulk_stiffness, which is compared byte for byte below.
                    single_bulk[i] = std::max(
                        0.0, update(strain.data() + 6 * i, deps.data() + 6 * i,
                                    single_stress.data() + 6 * i,
                                    single_history.data() + static_cast<std::size_t>(H) * i,
                                    P.data(), kDt, t));
                }
                GpuMaterialRegistry registry("");
                MatArray a;
                a.param_block = P.data();
                a.point_failed = failed.data();
                a.element_status = status.data();
                a.strain = strain.data();
                a.strain_increment = deps.data();
                a.stress = stress.data();
                a.history = history.data();
                a.stiffness_record = record.data();
                a.bulk_stiffness = bulk.data();
                MatParam p;
                p.properties = registry.properties(c.type);
                p.history_count = H;
                p.points_per_element = 1;
                p.element_count = kCount;
                p.solid_family = 1;
                p.point_count = kCount;
                p.soa_stride = kCount;
                p.dt = kDt;
                p.time = t;
                registry.run(c.type, &a, &p, nullptr);
                // Stops at the first cycle that differs, since each later cycle builds on the
                // state of this one. The skipped element is part of the comparison.
                ASSERT_TRUE(same_bytes(stress, single_stress)) << k;
                ASSERT_TRUE(same_bytes(history, single_history)) << k;
                ASSERT_TRUE(same_bytes(bulk, single_bulk)) << k;
            }
            for (std::int32_t i = 0; i < kCount; ++i)
                burnt = std::max(burnt, history[static_cast<std::size_t>(H) * i + c.burn_slot - 1]);
        }
        EXPECT_GT(burnt, 0.0);
        // The marker value is still there, so no width wrote a bulk stiffness for the element out
        // of the computation.
        EXPECT_EQ(bulk[kOut], -5.0);
        for (const std::int32_t f : failed)
            EXPECT_EQ(f, 0);
    }
}

TEST(GpuMaterialRegistry, ExplosivesRunOnHostDevicesWithTheBulkMaximum) {
    GpuMaterialRegistry registry("");
    for (const std::int32_t type : {46, 68, 71, 72}) {
        EXPECT_EQ(registry.isSupported(type), 1) << type;
        // The same code 32 is entered by hand in the equilibrium test below, which does not take
        // its properties from the registry.
        EXPECT_EQ(registry.properties(type).stiffness_codes, 32) << type;
    }
}

// A Lee-Tarver point whose pressure equilibrium never settles (a state found by search): on a
// host device the point flags itself and keeps its last pass, and the launcher ends the run
// after the group with the CPU path's error, naming the first such point of the group.
TEST(GpuMaterialRegistryDeath, LeeTarverEquilibriumWithoutSolutionStopsAfterTheGroup) {
    std::vector<double> P(kMatParmWords, 0.0);
    // Ten consecutive words from the kUnreacted slot on. The digits are kept in full because the
    // state was found by search, and a rounded one might settle.
    const double jwl[10] = {47396086490.155914,  3969371720.6273403, 12.437685044093856,
                            0.31102165291509165, 0.3487068654664075, 5568178454891.583,
                            27596304958.85479,   6.7903275320990586, 1.1764908073952001,
                            0.43702340982061183};
    for (int k = 0; k < 10; ++k)
        P[static_cast<std::size_t>(lee_tarver_slot::kUnreacted - 1 + k)] = jwl[k];
    P[lee_tarver_slot::kChemicalEnergy - 1] = 281944582.55414426;
    P[196] = 3.0e9;
    namespace hl = lee_tarver_history;
    constexpr std::int32_t H = hl::kCount;
    // Two one-point elements: the first settles (unreacted), the second does not.
    std::vector<double> history(2 * H, 0.0);
    // Second point's history. The slot constants count from 1, hence the - 1 in every index.
    double* h = history.data() + H;
    h[hl::kLambda - 1] = 0.14820302905941166;
    h[hl::kEnergyU - 1] = 872340.51348747953;
    h[hl::kEnergyR - 1] = 294790252.51328009;
    h[hl::kVolumeU - 1] = 1.4795772109980712;
    h[hl::kVolumeR - 1] = 2.9780997429624221;
    h[hl::kPressureU - 1] = -3142650124.153079;
    h[hl::kPressureR - 1] = 2625056979.7050261;
    // The first point has both volumes at 1.0 and all other slots at zero. It has to settle, or
    // the message would name element 1.
    history[hl::kVolumeU - 1] = history[hl::kVolumeR - 1] = 1.0;
    const double d = -0.0031079334411963921;
    // The second element alone is strained, by the same d in its three normal parts, a volume
    // change of about -0.0093.
    std::vector<double> strain(12, 0.0), deps = {0, 0, 0, 0, 0, 0, d, d, d, 0, 0, 0};
    std::vector<double> stress(12, 0.0), bulk(2, 0.0), record(12, 0.0);
    std::vector<std::int32_t> failed(2, 0), status(2, 0);
    MatArray a;
    a.param_block = P.data();
    a.point_failed = failed.data();
    a.element_status = status.data();
    a.strain = strain.data();
    a.strain_increment = deps.data();
    a.stress = stress.data();
    a.history = history.data();
    a.stiffness_record = record.data();
    a.bulk_stiffness = bulk.data();
    MatParam p;
    p.properties.stiffness_codes = 32;
    p.history_count = H;
    p.points_per_element = 1;
    p.element_count = 2;
    p.solid_family = 1;
    p.point_count = 2;
    p.soa_stride = 2;
    p.dt = 1.0e-8;
    // The expected message prints this time as 1.000000e-06 and counts elements from 1, so the
    // second one appears as element 2. EXPECT_EXIT runs its statement in a child process and
    // matches what that writes to stderr, which is why stdout is redirected there.
    p.time = 1.0e-6;
    // The stop's text goes to the console, as on the CPU path (here sent to stderr).
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            GpuMaterialRegistry registry("");
            registry.run(46, &a, &p, nullptr);
        },
        ::testing::ExitedWithCode(1),
        "the pressure equilibrium of the two phases found no solution in 100 passes \\(element "
        "2, point 1, time 1.000000e-06\\)");
}

} // namespace
