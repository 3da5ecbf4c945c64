// The orthotropic, foam, rubber, tissue, cable and fabric models on host devices against the
// CPU stress update: 64-point groups in tension, compression and shear, each model's elements
// at their own pace so that the faster ones may fail, compared byte for byte (stress,
// history, the stiffness words the model writes, failed elements).

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_fabric.hpp"
#include "materials/mat_fabric_isotropic.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/material_init.hpp"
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

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

// One-based family number: it goes to solid_family() as it stands, while element_counts.solid is
// indexed with kFamily - 1.
constexpr std::int32_t kFamily = 2; // linear hexahedra
constexpr std::int32_t kPoints = 8;
constexpr std::int32_t kElements = 8;
// 64 points in all. Point i (from 0) belongs to element i / kPoints, so points 0 to 7 are the
// first element and 56 to 63 the eighth; the per-point arrays below rely on this order.
constexpr std::int32_t kN = kPoints * kElements;
constexpr double kDt = 1.0e-6;
// The strain ramp is linear over these cycles: cycle k stands at k / 60 of the final strain, and
// cycle 0 is the undeformed state from which the first increment is taken.
constexpr int kCycles = 60;

using Slots = std::initializer_list<std::pair<int, double>>;

// A model: its parameter slots (from 1; a value of -1 or -2 in a curve slot names the test's
// first or second curve), where its history keeps a material frame the initial conditions
// would give (0 for none), and the strain its fastest element reaches.
struct Model {
    const char* name;
    std::int32_t type;
    // An initializer_list does not own its values; here their backing arrays live as long as the
    // table that holds the models, which has static storage.
    Slots slots;
    // One-based history slot of the frame's first component. SetUp writes 1.0 at 0-based words
    // frame - 1, frame + 3 and frame + 7, the diagonal of a 3x3 matrix, so a frame of 11 sets
    // words 10, 14 and 18.
    std::int32_t frame;
    // Multiplied by the point's pace, which lies between 0.25 and 1.0, so the eighth element ends
    // at 95 to 100 percent of it and the first at 25 to 30 percent.
    double reach;
};

// Only values from -2 up to, but not including, 0 are read as curve references by SetUp. The
// foam's slot 7 (-1.0) and the viscous foam's slot 8 (-2.0) are such references, while the yeoh
// slot 8 of -0.01e6 lies far below the range and stays a plain coefficient. A new model with a
// small negative parameter would collide with this convention.
const Model kModels[] = {
    {"orthotropic",
     9,
     {{1, 1600.0},
      {2, 140.0e9},
      {3, 10.0e9},
      {4, 5.0e9},
      {5, 0.3},
      {6, 0.4},
      {7, 1.0e3},
      {8, 2.0e-6},
      {9, 1.5e9},
      {10, 1.2e9},
      {11, 50.0e6},
      {12, 200.0e6},
      {13, 0.5},
      {14, 70.0e6},
      {16, 0.1},
      {81, 1.0}},
     11,
     0.012},
    {"ml_orthotropic",
     26,
     {{1, 1600.0},
      {2, 100.0e9},
      {3, 20.0e9},
      {4, 5.0e9},
      {5, 0.25},
      {7, 10.0e9},
      {8, 4.0e9},
      {10, 0.2},
      {11, 0.3},
      {12, 0.01},
      {13, 0.02},
      {14, 1.0},
      {15, 1.0},
      {23, 1.0e3}},
     2,
     0.012},
    {"foam",
     22,
     {{1, 100.0}, {7, -1.0}, {8, 0.2e6}, {9, 0.05}, {197, 5.0e6}, {198, 3.3e6}},
     0,
     0.3},
    {"mooney_rivlin",
     28,
     {{1, 1000.0},
      {2, 3.0e6},
      {7, 0.4e6},
      {8, 0.1e6},
      {9, 0.2e6},
      {10, 1.0e-5},
      {75, 293.0},
      {198, 1.0e8}},
     0,
     0.5},
    {"tissue",
     30,
     {{1, 1000.0}, {2, 1.0e4}, {9, 1.0e7}, {16, 2.0e4}, {17, 5.0}, {19, 1.0}, {21, 1.0}},
     1,
     0.1},
    {"cable",
     35,
     {{1, 7800.0},
      {7, 1.0e9},
      {8, 50.0e9},
      {9, 5.0e9},
      {10, 0.2},
      {11, 0.2e9},
      {197, 1.0e9},
      {198, 3.0e9}},
     0,
     0.25},
    {"bb_legacy",
     40,
     {{1, 1100.0},
      {2, 3.0e6},
      {7, 1.0e6},
      {8, 3.0},
      {12, 1.0},
      {15, 1.0e12},
      {18, 1.0},
      {26, 2.0e6},
      {197, 1.0e6},
      {198, 1.0e9}},
     0,
     0.5},
    {"fabric",
     44,
     {{1, 1000.0},
      {2, 1.0e6},
      {7, 1.0e9},
      {8, 0.02},
      {9, 0.05},
      {10, 0.1},
      {11, 0.1},
      {12, 1.0e20},
      {19, 0.5},
      {23, 10.0},
      {24, 0.2},
      {198, 1.0e6 / 3.0}},
     0,
     0.15},
    {"viscous_foam",
     45,
     {{1, 50.0},
      {2, 20.0e6},
      {7, 0.6},
      {8, -2.0},
      {10, 1.0e-5},
      {12, 2.0},
      {197, 8.0e6},
      {198, 12.0e6}},
     0,
     0.3},
    {"yeoh",
     62,
     {{1, 1000.0},
      {7, 0.5e6},
      {8, -0.01e6},
      {9, 0.001e6},
      {13, 0.05e6},
      {15, 0.1e6},
      {16, 1.0e-5},
      {75, 293.0},
      {197, 1.0e6},
      {198, 1.0e8}},
     0,
     0.5},
    {"bb",
     63,
     {{1, 1100.0}, {7, 1.0e6}, {8, 3.0}, {15, 2.0e6}, {20, 1.0e12}, {21, 1.0}, {198, 1.0e9}},
     0,
     0.5},
    {"fabric_isotropic",
     67,
     {{1, 1000.0},
      {2, 1.0e9},
      {7, 0.2},
      {8, 0.05},
      {9, 0.02},
      {15, 100.0},
      {16, 1.0e-6},
      {197, 0.4e9},
      {198, 0.8e9}},
     0,
     0.1},
};

enum class Mode { Tension, Compression, Shear };

// A parameter of the suite. The pointer refers to an entry of kModels, whose static storage
// outlives the registered tests, so copying a Case is cheap and stays valid.
struct Case {
    const Model* model;
    Mode mode;
};

const char* mode_name(Mode m) {
    return m == Mode::Tension ? "tension" : m == Mode::Compression ? "compression" : "shear";
}

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it a Case would be printed as raw bytes, pointer included.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.model->name << " in " << mode_name(c.mode);
}

// GoogleTest accepts letters, digits and underscores in such a suffix and needs each one to be
// unique. The model names therefore have to stay plain identifiers without duplicates, giving for
// instance "foam_shear".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.model->name) + "_" + mode_name(info.param.mode);
}

// The pool arrays are addressed from 1 through at(), so values[0] lands in element 1. The array is
// resized to the length of the vector first.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Stricter than comparing with ==: 0.0 and -0.0 count as different, and two NaNs with the same
// bits count as equal, which is why the tests look for NaN separately. The empty case is handled
// first because data() of an empty vector may be null.
template <class T> bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Everything a cycle changes.
struct State {
    // Strain and stress hold 6 values per point, history H_ values per point, stiffness 6 values
    // per element.
    std::vector<double> strain, stress, history, stiffness;
    // One flag per element; nonzero means failed.
    std::vector<std::int32_t> fail;
};

// The kinematics of cycle k (from 1): F, its stretch U and strain, and the strain increment,
// from the velocity gradient of the mode scaled by each point's pace.
struct Motion {
    std::vector<double> F, U, strain, deps; // per point: 9, 6, 6, 6
};

// Depends on its arguments alone and keeps nothing between calls, so the CPU run and the device
// runs get identical input for the same k. For a pace of 1, a reach of 0.5 and k = 60 in tension,
// s is 0.5, F is diag(1.5, 0.85, 0.85) and the strain is (0.5, -0.15, -0.15, 0, 0, 0).
Motion motion(Mode mode, const std::vector<double>& pace, double reach, int k) {
    Motion m;
    m.F.resize(9 * kN);
    m.U.resize(6 * kN);
    m.strain.resize(6 * kN);
    m.deps.resize(6 * kN);
    // Fills a 3x3 deformation gradient, nine values per point, for any cycle including 0, where s
    // vanishes and F is the identity.
    const auto at = [&](int cycle, std::int32_t i, double* F) {
        const double s = pace[static_cast<std::size_t>(i)] * reach * cycle / kCycles;
        // Indices 0, 4 and 8 are the diagonal, the ones divisible by 4.
        for (int c = 0; c < 9; ++c)
            F[c] = c % 4 == 0 ? 1.0 : 0.0;
        // Simple shear: a single off-diagonal term, so the determinant stays 1 and the volume does
        // not change.
        if (mode == Mode::Shear) {
            F[1] = s;
        } else {
            // Compression is the same path with the sign turned: the first axis shortens and the
            // other two widen by 0.3 of it. With the largest reach in the table, 0.5, the first
            // diagonal term stays at or above 0.5, so F never inverts.
            const double t = mode == Mode::Tension ? s : -s;
            F[0] += t;
            F[4] -= 0.3 * t;
            F[8] -= 0.3 * t;
        }
    };
    for (std::int32_t i = 0; i < kN; ++i) {
        double F[9], G[9];
        at(k, i, F);
        at(k - 1, i, G);
        // Order xx, yy, zz, xy, yz, zx. The shear terms are sums of the two opposite off-diagonal
        // terms, that is engineering shear, twice the tensor component.
        const auto voigt = [](const double* A, double* e) {
            e[0] = A[0] - 1.0;
            e[1] = A[4] - 1.0;
            e[2] = A[8] - 1.0;
            e[3] = A[1] + A[3];
            e[4] = A[5] + A[7];
            e[5] = A[2] + A[6];
        };
        double now[6], before[6];
        voigt(F, now);
        voigt(G, before);
        for (int c = 0; c < 9; ++c)
            m.F[static_cast<std::size_t>(9 * i + c)] = F[c];
        // The symmetric part of F in the same component order, with the engineering shears halved
        // back to tensor components. For the diagonal motions this is exactly the stretch; in
        // shear it is its first-order form. Both paths are handed the same six numbers.
        const double U[6] = {F[0], F[4], F[8], 0.5 * now[3], 0.5 * now[4], 0.5 * now[5]};
        for (int c = 0; c < 6; ++c) {
            m.U[static_cast<std::size_t>(6 * i + c)] = U[c];
            m.strain[static_cast<std::size_t>(6 * i + c)] = now[c];
            // The increment is the difference of two totals rather than a constant rate, so that
            // strain and increment describe the same step at every cycle.
            m.deps[static_cast<std::size_t>(6 * i + c)] = now[c] - before[c];
        }
    }
    return m;
}

// One material, part and group of eight hexahedra in the model's pools, so that the CPU loop
// erodes as in a run.
class SoftSolidGroup : public modeltest::CurveFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        // The base fixture goes first because the curves are added to what it sets up.
        CurveFixture::SetUp();
        // Has to precede the lookup of history_count below, from which the history sizes and
        // offsets are derived.
        material_type_tables();
        // add_pairs returns the reference that the material stores in its curve slot, so the
        // curves must exist before the parameter block is filled.
        const std::int32_t curves[2] = {
            add_pairs(1, {{0.0, 1.0e6}, {1.0, 11.0e6}}),
            add_pairs(2, {{-1.0, -2.0e6}, {0.0, 0.0}, {1.0, 2.0e6}}),
        };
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
        // Far above the increments of this motion, which reach about 0.5 / 60 in a component, so
        // this limit plays no part in the failures.
        part_real(1, PartReal::strain_increment_limit) = 100.0;
        double* P = ptr(ip_mat_parm);
        for (const auto& [k, x] : c.model->slots)
            P[k - 1] = x < 0.0 && x >= -2.0 ? curves[static_cast<int>(-x) - 1] : x;

        const SolidFamilyArrays& a = solid_family(kFamily);
        element_counts.solid[kFamily - 1] = kElements;
        std::vector<std::int32_t> ids, pids(kElements, 1);
        std::vector<std::int64_t> lochis;
        for (std::int32_t e = 0; e < kElements; ++e) {
            ids.push_back(3000 + e + 1);
            // One-based start of the element's history. The points of an element lie one after the
            // other with H_ words each, so the second element starts at 1 + 8 * H_, in step with
            // the pointer arithmetic of the initialisation loop.
            lochis.push_back(1 + std::int64_t{e} * kPoints * H_);
        }
        fill(a.i2u, ids);
        fill(a.pid, pids);
        fill(a.lochis, lochis);
        db_resize(a.history, 0, std::int64_t{kN} * H_);
        db_resize(a.fail, 0, kElements);
        db_resize(a.stiffness, 0, 6 * kElements);
        fill(a.esize, std::vector<double>(kElements, 0.1));
        for (auto arr : {a.strain, a.stress, a.umat, a.deps})
            db_resize(arr, 0, 6 * kN);
        db_resize(a.fmat, 0, 9 * kN);
        db_resize(a.rmat, 0, 9 * kN);
        db_resize(a.eint, 0, kN);
        db_resize(a.eosdata, 0, 2 * kN);
        // Current and initial volume are equal and are left so during the cycles, although the
        // motion changes F; device() passes the same 0.5 for both.
        fill(a.volume, std::vector<double>(kN, 0.5));
        fill(a.inivol, std::vector<double>(kN, 0.5));

        // Elements from slow to fast, so that only the faster ones fail.
        std::mt19937 random(152);
        // The generator has a fixed seed, so the paces repeat from run to run. Both paths read the
        // stored pace_, so agreement does not depend on the values the distribution yields.
        std::uniform_real_distribution<double> u(0.0, 1.0);
        pace_.resize(kN);
        // The integer division gives the element, and the random part stays below the step of 0.1
        // between elements, so their ranges do not overlap: 0.25 to 0.30 for the first and 0.95 to
        // 1.00 for the last. Points of one element still differ from each other.
        for (std::int32_t i = 0; i < kN; ++i)
            pace_[static_cast<std::size_t>(i)] = 0.25 + 0.1 * (i / kPoints) + 0.05 * u(random);

        // Each point initialised as the run's initialisation does it.
        const InitRoutine init = material_descriptor(type_)->init.routine;
        double* h = ptr(a.history);
        double* R = ptr(a.stiffness);
        for (std::int32_t i = 0; i < kN; ++i) {
            double* hi = h + std::int64_t{i} * H_;
            // The frame is written before the init routine is called, so that the routine finds
            // the identity frame in the history.
            if (c.model->frame > 0)
                for (int k = 0; k < 3; ++k)
                    hi[c.model->frame - 1 + 4 * k] = 1.0;
            // A model without an init routine starts from the pools as they are, with just the
            // frame set.
            if (init == nullptr) continue;
            // Elements and points are numbered from 1 in the init interface, hence the + 1 here
            // and on the point number below.
            const std::int32_t e = i / kPoints + 1;
            InitPoint point{P,
                            nullptr,
                            ptr(a.stress) + 6 * i,
                            ptr(a.strain) + 6 * i,
                            hi,
                            0.5,
                            0.5,
                            nullptr,
                            R + 6 * (e - 1),
                            nullptr,
                            nullptr,
                            nullptr,
                            e,
                            i % kPoints + 1,
                            kFamily,
                            kPoints,
                            {},
                            1};
            init(point);
            // The three values belong to the element, not to the point, so each of its points
            // overwrites them and those of the eighth point remain.
            for (int k = 0; k < 3; ++k)
                R[6 * (e - 1) + k] = point.o[k];
        }
        // Saved after the init routines have run, so that whatever they wrote into the parameter
        // block is part of the start state of both paths.
        P_.assign(P, P + kMatParmWords);
        start_ = snapshot();
        // Set for the CPU updates, which take no step argument in GroupCall's place here; device()
        // passes the same step in its parameters.
        time_data[kTimeStep] = kDt;
    }
    // Clock, step, thread pool and lane width are global, and the test changes them repeatedly, so
    // they are put back here for the tests that follow. The base fixture is torn down last, the
    // reverse of SetUp.
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        time_data[kCurrentTime] = 0.0;
        smp_stop();
        lane_width_select(0);
        CurveFixture::TearDown();
    }

    // Copies the pools, so later updates do not touch the result. Each inner brace holds two
    // pointers, and as a pointer does not convert to a number it selects the iterator-range
    // constructor, not a list of two values.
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

    // The CPU updates of the group in the pools, from the start state.
    State cpu() {
        // Stress, history, stiffness, failure flags and parameters are put back first, which makes
        // repeated calls independent of each other. Strain needs no reset, since every cycle
        // overwrites it.
        const SolidFamilyArrays& a = solid_family(kFamily);
        std::copy(start_.stress.begin(), start_.stress.end(), ptr(a.stress));
        std::copy(start_.history.begin(), start_.history.end(), ptr(a.history));
        std::copy(start_.stiffness.begin(), start_.stiffness.end(), ptr(a.stiffness));
        std::copy(start_.fail.begin(), start_.fail.end(), ptr(a.fail));
        std::copy(P_.begin(), P_.end(), ptr(ip_mat_parm));
        const FamilyView v = family_view(kFamily, kPoints);
        // One booking entry for each element, local to the call; the test does not read it.
        WorkBooking booking[kElements];
        const GroupCall g{1, kElements, 1, 1, false, false, 0.0, false, nullptr, booking};
        // Cycles run in ascending order because stress and history carry over from one to the
        // next; the kinematics are replaced whole each time.
        for (int k = 1; k <= kCycles; ++k) {
            const Motion m = motion(GetParam().mode, pace_, GetParam().model->reach, k);
            std::copy(m.strain.begin(), m.strain.end(), ptr(a.strain));
            std::copy(m.deps.begin(), m.deps.end(), ptr(a.deps));
            std::copy(m.F.begin(), m.F.end(), ptr(a.fmat));
            std::copy(m.U.begin(), m.U.end(), ptr(a.umat));
            time_data[kCurrentTime] = k * kDt;
            material_descriptor(type_)->update(v, g);
        }
        return snapshot();
    }

    // The same through registry runs, the group cut into `devices` groups of whole elements,
    // each with a registry of its own; F component-major as a module holds it.
    State device(int devices) {
        // Works on copies of the start state and of the parameters, so it neither reads the
        // material pools nor changes them, and can be called after cpu() in any order.
        State s = start_;
        std::vector<double> P = P_;
        // Lives across the cycles, like the element flags in s.fail, so a point that failed
        // earlier is still marked at the next launch.
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> shear(kN), bulk(kN), two(kN), three(kN), volume(kN, 0.5),
            size(kElements, 0.1), fmat(9 * kN);
        // The number of devices must divide the eight elements, as 1, 2 and 4 do; with a remainder
        // the last elements would never be updated.
        const std::int32_t per = kElements / devices;
        for (int k = 1; k <= kCycles; ++k) {
            Motion m = motion(GetParam().mode, pace_, GetParam().model->reach, k);
            s.strain = m.strain;
            // Transposes F from nine values per point to one run of kN values per component:
            // component c of point i moves from 9 * i + c to c * kN + i.
            for (std::int32_t i = 0; i < kN; ++i)
                for (int c = 0; c < 9; ++c)
                    fmat[static_cast<std::size_t>(c * kN + i)] =
                        m.F[static_cast<std::size_t>(9 * i + c)];
            time_data[kCurrentTime] = k * kDt;
            for (int dev = 0; dev < devices; ++dev) {
                // A new registry for each launch, so nothing it holds can pass from cycle to cycle
                // or between devices; the state travels through the arrays alone.
                GpuMaterialRegistry registry("");
                // First element and first point of this device's share, from 0. With 4 devices the
                // last one has e0 = 6 and i0 = 48, and its strain starts at value 288.
                const auto e0 = static_cast<std::uint64_t>(dev * per);
                const std::uint64_t i0 = e0 * kPoints;
                MatArray a;
                a.param_block = P.data();
                a.point_failed = point_failed.data() + i0;
                a.element_status = s.fail.data() + e0;
                a.strain = s.strain.data() + 6 * i0;
                a.strain_increment = m.deps.data() + 6 * i0;
                a.stress = s.stress.data() + 6 * i0;
                a.history = s.history.data() + static_cast<std::uint64_t>(H_) * i0;
                // Offset by i0 alone, not by 9 * i0: the array is component-major, so a shift by
                // points is the same within each component's run.
                a.fmat = fmat.data() + i0;
                a.umat = m.U.data() + 6 * i0;
                a.element_scalar = size.data() + e0;
                a.stiffness_record = s.stiffness.data() + 6 * e0;
                // These four per-point arrays are handed over for the launch but not compared; the
                // check uses the element's stiffness record.
                a.shear_stiffness = shear.data() + i0;
                a.bulk_stiffness = bulk.data() + i0;
                a.stiffness_2 = two.data() + i0;
                a.stiffness_3 = three.data() + i0;
                a.point_data_16 = volume.data() + i0;
                a.point_data_17 = volume.data() + i0;
                MatParam p;
                p.properties = registry.properties(type_);
                p.history_count = H_;
                p.points_per_element = kPoints;
                p.element_count = static_cast<std::uint64_t>(per);
                p.solid_family = kFamily;
                p.point_count = static_cast<std::uint64_t>(per) * kPoints;
                // The stride stays that of the whole group even when the device has a part of it,
                // because the runs of fmat are kN long. Using the part's point count would make
                // the second component start at the wrong place.
                p.soa_stride = kN;
                p.dt = kDt;
                p.time = k * kDt;
                registry.run(type_, &a, &p, nullptr);
            }
        }
        return s;
    }

    std::int32_t type_ = 0;
    // History words per point of the model under test, read from the type table.
    std::int32_t H_ = 0;
    // The parameter block after initialisation, and the pace of each of the 64 points.
    std::vector<double> P_, pace_;
    State start_;
};

TEST_P(SoftSolidGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    GpuMaterialRegistry registry("");
    // Without support for the type the launches below would prove nothing, so the test ends here.
    ASSERT_EQ(registry.isSupported(type_), 1);
    // The reference, computed once before the loop changes threads and lane width.
    const State expected = cpu();
    std::int32_t failed = 0;
    for (const std::int32_t f : expected.fail)
        failed += f != 0 ? 1 : 0;
    // Failed elements are masked in the stress comparison, so with all eight failed it would
    // compare zeros with zeros.
    EXPECT_LT(failed, kElements) << "every element failed: the motion is too strong";
    RecordProperty("failed_elements", failed);
    bool moved = false;
    for (const double x : expected.stress) {
        // Needed because the byte comparison would accept the same NaN on both sides.
        ASSERT_FALSE(std::isnan(x));
        moved = moved || x != 0.0;
    }
    EXPECT_TRUE(moved) << "no stress: the case tests nothing";
    // A failed element's stress is zeroed when it is next met (on a device by the element
    // phase); live elements compare in full, with the stiffness words the model writes.
    const unsigned words = material_descriptor(type_)->dispatch.words;
    // Masks by the failure flags of the reference for either state, so both results are cut the
    // same way and keep equal lengths. Whether the device failed the same elements is checked
    // separately at the end of the loop.
    const auto live = [&](const State& x) {
        std::vector<double> stress = x.stress, record;
        for (std::int32_t e = 0; e < kElements; ++e) {
            if (expected.fail[static_cast<std::size_t>(e)] != 0) {
                // Clears the 48 stress values of the element, 6 for each of its 8 points; its
                // stiffness words are left out of the record altogether.
                std::fill_n(stress.begin() + 6 * kPoints * e, 6 * kPoints, 0.0);
                continue;
            }
            for (unsigned k = 0; k < 4; ++k)
                if ((words & (1u << k)) != 0)
                    record.push_back(x.stiffness[static_cast<std::size_t>(6 * e + k)]);
        }
        return std::make_pair(stress, record);
    };
    const auto want = live(expected);
    for (const std::int32_t threads : {1, 8})
        for (const std::int32_t width : {1, 0})
            for (const int devices : {1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, width " << width << ", "
                                                  << devices << " devices");
                smp_start(threads);
                lane_width_select(width);
                // The CPU update itself must not depend on threads or lane width; a mismatch here
                // points to the CPU loop instead of the registry.
                EXPECT_TRUE(same_bytes(cpu().stress, expected.stress));
                const State got = device(devices);
                const auto have = live(got);
                EXPECT_TRUE(same_bytes(have.first, want.first));
                EXPECT_TRUE(same_bytes(have.second, want.second));
                // History is compared without the mask, so failed elements have to agree in it as
                // well.
                EXPECT_TRUE(same_bytes(got.history, expected.history));
                // Flags are compared as failed or not; the nonzero value itself may differ between
                // the paths.
                for (std::int32_t e = 0; e < kElements; ++e)
                    EXPECT_EQ(got.fail[static_cast<std::size_t>(e)] != 0,
                              expected.fail[static_cast<std::size_t>(e)] != 0)
                        << "element " << e + 1;
            }
}

// Twelve models in three modes, 36 cases. The loop variable over kModels must remain a reference,
// since its address is stored in the Case; with a copy the pointers would dangle.
std::vector<Case> library_table() {
    std::vector<Case> cases;
    for (const Model& m : kModels)
        for (const Mode mode : {Mode::Tension, Mode::Compression, Mode::Shear})
            cases.push_back({&m, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, SoftSolidGroup, ::testing::ValuesIn(library_table()), case_name);

// The registry's arrays for one element of kPoints points beside the test's own strain, stress
// and history: the stiffness words, the point volumes, the failure flags.
struct OneElement {
    // words is one block cut into four runs of kPoints values by the constructor, one for each of
    // the stiffness arrays.
    std::vector<double> record = std::vector<double>(6, 0.0),
                        words = std::vector<double>(4 * kPoints, 0.0), volume;
    std::vector<std::int32_t> point_failed = std::vector<std::int32_t>(kPoints, 0),
                              status = std::vector<std::int32_t>(1, 0);
    // The caller still has to set the strain, stress and history pointers, the properties and,
    // where the model uses them, F or U and the step.
    MatArray a;
    MatParam p;

    // The vectors are complete before the body takes their addresses, and they must not be resized
    // afterwards, or the pointers in a would be left behind.
    OneElement(double* params, std::int32_t history_count, double point_volume)
        : volume(kPoints, point_volume) {
        a.param_block = params;
        a.point_failed = point_failed.data();
        a.element_status = status.data();
        a.stiffness_record = record.data();
        a.shear_stiffness = words.data();
        a.bulk_stiffness = words.data() + kPoints;
        a.stiffness_2 = words.data() + 2 * kPoints;
        a.stiffness_3 = words.data() + 3 * kPoints;
        a.point_data_16 = volume.data();
        a.point_data_17 = volume.data();
        p.history_count = history_count;
        p.points_per_element = kPoints;
        p.element_count = 1;
        p.solid_family = kFamily;
        p.point_count = kPoints;
        p.soa_stride = kPoints;
    }
    OneElement(const OneElement&) = delete; // a and p point into the vectors
    OneElement& operator=(const OneElement&) = delete;
};

// The isotropic fabric's isochoric stretch on both paths: a pure dilatation gives equal
// principal stresses K ln J and no deviator; a collapsed stretch (J <= 0) fails the point and
// leaves it without stress instead of NaN.
TEST(FabricIsotropicDevice, DilatationAndCollapsedStretchOnBothPaths) {
    // Also the value of slot 198, so the expected stress follows from the same number as the
    // parameters.
    constexpr double kK = 0.8e9;
    std::vector<double> P(kMatParmWords, 0.0);
    const std::pair<int, double> slots[] = {{1, 1000.0}, {2, 1.0e9},   {7, 0.2}, {8, 0.05},
                                            {9, 0.02},   {197, 0.4e9}, {198, kK}};
    for (const auto& [k, x] : slots)
        P[static_cast<std::size_t>(k - 1)] = x;
    double G = 0.0, K = 0.0, viscous = 0.0;
    // Run once on the block before either path reads it, so both work from the same initialised
    // parameters. The three returned values are not used further.
    mat_fabric_isotropic_init(P.data(), G, K, viscous);
    material_type_tables();
    const std::int32_t H = material_type_table.history_count[67];
    struct Stretch {
        const char* name;
        std::array<double, 6> U;
        bool fails;
    };
    // Three equal stretches whose product is 1.1, which gives J = 1.1 without any change of shape.
    const double c = std::cbrt(1.1);
    const Stretch cases[] = {
        {"dilatation J = 1.1", {c, c, c, 0.0, 0.0, 0.0}, false},
        {"inverted (J < 0)", {1.0, 1.0, -0.5, 0.0, 0.0, 0.0}, true},
        {"flattened (J = 0)", {1.0, 1.0, 0.0, 0.0, 0.0, 0.0}, true},
    };
    for (const Stretch& t : cases) {
        SCOPED_TRACE(t.name);
        // The increment is zero, so the stress asserted below comes from the stretch alone.
        const std::array<double, 6> deps{};
        std::array<double, 6> cpu{};
        std::vector<double> h(static_cast<std::size_t>(H), 0.0);
        double decay = 0.0;
        std::int32_t failed = 0;
        mat_fabric_isotropic_update(deps.data(), cpu.data(), h.data(), P.data(), t.U.data(), 1.0,
                                    decay, failed);
        EXPECT_EQ(failed != 0, t.fails);
        // The exact zeros also rule out a NaN, since NaN compares unequal to everything.
        if (t.fails) {
            for (const double x : cpu)
                EXPECT_EQ(x, 0.0);
        } else {
            // The expected value is 0.8e9 * ln 1.1, about 76.2e6, with a tolerance of 1e-6 * 0.8e9
            // = 800. The equality of the three components is then checked exactly.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(cpu[static_cast<std::size_t>(k)], kK * std::log(1.1), 1e-6 * kK);
            EXPECT_EQ(cpu[0], cpu[1]);
            EXPECT_EQ(cpu[1], cpu[2]);
            for (int k = 3; k < 6; ++k)
                EXPECT_EQ(cpu[static_cast<std::size_t>(k)], 0.0);
        }

        // One element of eight such points through the registry.
        std::vector<double> strain(6 * kPoints, 0.0), inc(6 * kPoints, 0.0), stress(6 * kPoints),
            history(static_cast<std::size_t>(H) * kPoints, 0.0), U(6 * kPoints);
        // All eight points get the same stretch, so the single CPU stress is the reference for
        // each of them.
        for (std::int32_t i = 0; i < kPoints; ++i)
            std::copy(t.U.begin(), t.U.end(), U.begin() + 6 * i);
        GpuMaterialRegistry registry("");
        OneElement one(P.data(), H, 1.0);
        one.p.properties = registry.properties(67);
        one.a.strain = strain.data();
        one.a.strain_increment = inc.data();
        one.a.stress = stress.data();
        one.a.history = history.data();
        one.a.umat = U.data();
        registry.run(67, &one.a, &one.p, nullptr);
        for (std::int32_t i = 0; i < kPoints; ++i) {
            EXPECT_EQ(one.point_failed[static_cast<std::size_t>(i)] != 0, t.fails);
            // Bytes are compared in the failing cases too, so the device has to leave zeros with
            // the same sign bit as the CPU.
            EXPECT_EQ(std::memcmp(stress.data() + 6 * i, cpu.data(), sizeof cpu), 0);
        }
        // With all eight points failed the element has to be marked as failed, and with none it
        // must stay unmarked.
        EXPECT_EQ(one.status[0] != 0, t.fails);
    }
}

// The Mooney-Rivlin launcher works out its viscous decay factors once per launch. Against the
// CPU point update, for steps that change from one launch to the next (the last one zero: no
// viscous update): several terms with their own decay constants, a term without one, and a
// term after one without a modulus (where the update stops).
TEST(MooneyRivlinDevice, DecaysOfEachLaunchGiveTheCpuBits) {
    struct Case {
        const char* name;
        Slots terms; // G_i, beta_i slots
    };
    // The parameter block starts at zero, so slots not listed count as zero. In the last case
    // slots 11 and 12 are missing: the second term has no modulus, and the third, although given
    // in slots 13 and 14, is not reached.
    const Case cases[] = {
        {"three terms",
         {{9, 0.2e6}, {10, 1.0e-5}, {11, 0.1e6}, {12, 3.0e-6}, {13, 0.05e6}, {14, 2.0e-4}}},
        {"no decay constant", {{9, 0.2e6}, {10, 0.0}, {11, 0.1e6}, {12, 1.0e-5}}},
        {"stops at a zero modulus", {{9, 0.2e6}, {10, 1.0e-5}, {13, 0.3e6}, {14, 1.0e-6}}},
    };
    // Each launch differs in its step from the one before, so a decay factor kept from an earlier
    // launch would show up as a difference in the bits.
    const double steps[] = {1.0e-6, 2.5e-7, 4.0e-6, 0.0};
    material_type_tables();
    const std::int32_t H = material_type_table.history_count[28];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> P(kMatParmWords, 0.0);
        for (const auto& [k, x] : Slots{{1, 1000.0},
                                        {2, 3.0e6},
                                        {7, 0.4e6},
                                        {8, 0.1e6},
                                        {72, 1500.0},
                                        {75, 293.0},
                                        {198, 1.0e8}})
            P[static_cast<std::size_t>(k - 1)] = x;
        for (const auto& [k, x] : c.terms)
            P[static_cast<std::size_t>(k - 1)] = x;
        std::vector<double> h0(static_cast<std::size_t>(H) * kPoints, 0.0);
        for (std::int32_t i = 0; i < kPoints; ++i) {
            double length = 0.0;
            mat_mooney_rivlin_init(P.data(), h0.data() + static_cast<std::size_t>(H) * i, length,
                                   0.5);
            // Word 61 starts at 293.0, the value of slot 75, and the check after the steps expects
            // it to have risen.
            h0[static_cast<std::size_t>(H) * i + 61] = 293.0;
        }
        // Both paths start from the same h0 and zero stress and then carry their own copies
        // through the steps. F is kept twice, component-major for the registry and as Fp by point
        // for the CPU.
        std::vector<double> strain(6 * kPoints), deps(6 * kPoints), F(9 * kPoints), Fp(9 * kPoints),
            cpu_stress(6 * kPoints, 0.0), cpu_h = h0, stress(6 * kPoints, 0.0), history = h0;
        // Shared by all launches of the case, so its record and flags persist, while the registry
        // is made anew for each step.
        OneElement one(P.data(), H, 0.5);
        double cpu_word = 0.0;
        for (std::size_t k = 0; k < std::size(steps); ++k) {
            const double dt = steps[k];
            for (std::int32_t i = 0; i < kPoints; ++i) {
                // e is the total after k + 1 launches and n the constant increment, so e = n * (k
                // + 1). Point 2 has n = 0.016 and reaches e = 0.064 at the fourth launch.
                const double e = 0.01 * (1.0 + 0.3 * i) * static_cast<double>(k + 1);
                const double n = 0.01 * (1.0 + 0.3 * i);
                const double s[6] = {e, -0.4 * e, -0.4 * e, 0.2 * e, 0.0, 0.05 * e};
                const double d[6] = {n, -0.4 * n, -0.4 * n, 0.2 * n, 0.0, 0.05 * n};
                const double f[9] = {std::exp(e),        0.1 * e, 0.0, 0.0,
                                     std::exp(-0.4 * e), 0.0,     0.0, 0.0,
                                     std::exp(-0.4 * e)};
                for (int j = 0; j < 6; ++j) {
                    strain[static_cast<std::size_t>(6 * i + j)] = s[j];
                    deps[static_cast<std::size_t>(6 * i + j)] = d[j];
                }
                for (int j = 0; j < 9; ++j) {
                    F[static_cast<std::size_t>(j * kPoints + i)] = f[j];
                    Fp[static_cast<std::size_t>(9 * i + j)] = f[j];
                }
            }
            // The CPU point update has no step argument, so the step goes through the global time
            // data; the registry receives the same value in p.dt.
            time_data[kTimeStep] = dt;
            // Set back to 1.0 for each launch and then handed from point to point, so after the
            // loop it is the element's value over its eight points, to be compared with word 3 of
            // the record.
            cpu_word = 1.0;
            for (std::int32_t i = 0; i < kPoints; ++i)
                mat_mooney_rivlin_update(&strain[6 * i], &deps[6 * i], &cpu_stress[6 * i],
                                         &Fp[9 * i], cpu_h.data() + static_cast<std::size_t>(H) * i,
                                         P.data(), 0.5, cpu_word);
            GpuMaterialRegistry registry("");
            one.p.properties = registry.properties(28);
            one.a.strain = strain.data();
            one.a.strain_increment = deps.data();
            one.a.stress = stress.data();
            one.a.history = history.data();
            one.a.fmat = F.data();
            one.p.dt = dt;
            registry.run(28, &one.a, &one.p, nullptr);
            SCOPED_TRACE(::testing::Message() << "step " << dt);
            EXPECT_TRUE(same_bytes(stress, cpu_stress));
            EXPECT_TRUE(same_bytes(history, cpu_h));
            EXPECT_EQ(std::memcmp(&one.record[3], &cpu_word, sizeof cpu_word), 0);
        }
        // The viscous state moved, and the temperature with it: the cases test the terms.
        EXPECT_NE(cpu_h[0], h0[0]);
        // The CPU history is enough for this check, because it has just been found equal to the
        // device's byte for byte.
        EXPECT_GT(cpu_h[61], 293.0);
    }
    time_data[kTimeStep] = 0.0;
}

// Groups too large for the caches (512 elements) take the launchers' other loop, which asks
// for the next element's records while the current one runs. Mooney-Rivlin (one thread, F
// component-major) and fabric (split over the *SMP threads) over such a group, every point on
// its own strain, against the CPU point updates element by element: the same bits of stress,
// history and the element's stiffness word, for 1 and 4 threads.
TEST(SoftSolidLargeGroup, RegistryRunsGiveTheCpuPointUpdates) {
    constexpr std::int32_t kBig = 512;
    constexpr std::int32_t kBigN = kBig * kPoints;
    material_type_tables();
    for (const std::int32_t type : {28, 44}) {
        const Model* model = nullptr;
        for (const Model& m : kModels)
            if (m.type == type) model = &m;
        // Guards the dereference below in case a type is no longer in kModels.
        ASSERT_NE(model, nullptr);
        SCOPED_TRACE(model->name);
        const std::int32_t H = material_type_table.history_count[type];
        std::vector<double> P(kMatParmWords, 0.0);
        // Copied without the curve substitution of SetUp; neither of these two models has a curve
        // reference in its slots.
        for (const auto& [k, x] : model->slots)
            P[static_cast<std::size_t>(k - 1)] = x;
        std::vector<double> h0(static_cast<std::size_t>(H) * kBigN, 0.0);
        // Every point is initialised on its own history. The other outputs of the init routines
        // are discarded.
        for (std::int32_t i = 0; i < kBigN; ++i) {
            double* h = h0.data() + static_cast<std::size_t>(H) * i;
            double a = 0.0, b = 0.0, c = 0.0;
            if (type == 28)
                mat_mooney_rivlin_init(P.data(), h, a, 0.5);
            else
                mat_fabric_init(P.data(), h, a, b, c);
        }
        // Point i stretched along x by lambda_i at cycle k, the sides contracting at constant
        // volume: strain, increment, F component-major and U.
        std::vector<double> strain(6 * kBigN), deps(6 * kBigN), F(9 * kBigN, 0.0), Fp(9 * kBigN),
            U(6 * kBigN, 0.0), volume(kBigN, 0.5);
        // Refills the shared arrays for cycle k. It has to be called before each update on either
        // path, because the previous call's values are overwritten.
        const auto motion = [&](int k) {
            for (std::int32_t i = 0; i < kBigN; ++i) {
                // Varies with the point through the remainder by 37, which does not line up with
                // the 8 points of an element, and with the element in a pattern of three. Point 8
                // gets 1.0e-3 * (1 + 0.108 + 0.2), about 1.31e-3; the rate stays below 1.9e-3.
                const double rate =
                    1.0e-3 * (1.0 + 0.5 * (i % 37) / 37.0 + 0.2 * (i / kPoints % 3));
                const double e = rate * k, d = rate;
                // lambda * side * side = 1, and the single off-diagonal term of F does not enter
                // its determinant, so J is 1 up to rounding.
                const double lambda = std::exp(e), side = std::exp(-0.5 * e);
                const double s[6] = {e, -0.5 * e, -0.5 * e, 0.1 * e, 0.0, 0.0};
                const double n[6] = {d, -0.5 * d, -0.5 * d, 0.1 * d, 0.0, 0.0};
                for (int c = 0; c < 6; ++c) {
                    strain[static_cast<std::size_t>(6 * i + c)] = s[c];
                    deps[static_cast<std::size_t>(6 * i + c)] = n[c];
                }
                const double f[9] = {lambda, 0.1 * e, 0.0, 0.0, side, 0.0, 0.0, 0.0, side};
                for (int c = 0; c < 9; ++c) {
                    F[static_cast<std::size_t>(c * kBigN + i)] = f[c];
                    Fp[static_cast<std::size_t>(9 * i + c)] = f[c];
                }
                U[static_cast<std::size_t>(6 * i)] = lambda;
                U[static_cast<std::size_t>(6 * i + 1)] = U[static_cast<std::size_t>(6 * i + 2)] =
                    side;
                // Half of the off-diagonal 0.1 * e in F, the tensor component, as in the
                // kinematics of the small groups.
                U[static_cast<std::size_t>(6 * i + 3)] = 0.05 * e;
            }
        };
        constexpr int kRuns = 4;
        time_data[kTimeStep] = kDt;
        // The CPU point updates, the element's accumulators shared by its points.
        std::vector<double> cpu_stress(6 * kBigN, 0.0), cpu_h = h0, cpu_word(kBig, 0.0);
        for (int k = 1; k <= kRuns; ++k) {
            motion(k);
            time_data[kCurrentTime] = k * kDt;
            // Elements are taken one by one because relax and failed belong to an element: they
            // are reset here and shared by its eight points in ascending order.
            for (std::int32_t e = 0; e < kBig; ++e) {
                double relax = 1.0;
                std::int32_t failed = 0;
                for (std::int32_t i = e * kPoints; i < (e + 1) * kPoints; ++i) {
                    double* h = cpu_h.data() + static_cast<std::size_t>(H) * i;
                    if (type == 28)
                        mat_mooney_rivlin_update(&strain[6 * i], &deps[6 * i], &cpu_stress[6 * i],
                                                 &Fp[9 * i], h, P.data(), 0.5, relax);
                    else
                        mat_fabric_update(&strain[6 * i], &deps[6 * i], &cpu_stress[6 * i], h, 0.5,
                                          P.data(), &U[6 * i], failed);
                }
                ASSERT_EQ(failed, 0) << "element " << e + 1 << ": the motion is too strong";
                // For the fabric this stays at 1.0, since its update does not take relax; the word
                // is compared for type 28 alone.
                cpu_word[static_cast<std::size_t>(e)] = relax;
            }
        }
        bool moved = false;
        for (const double x : cpu_stress)
            moved = moved || (x != 0.0 && !std::isnan(x));
        ASSERT_TRUE(moved) << "no stress: the case tests nothing";

        for (const std::int32_t threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            smp_start(threads);
            // Declared inside the loop over threads, so the run with 4 threads starts from zero
            // stress and h0 again and is not a continuation of the run with 1.
            std::vector<double> stress(6 * kBigN, 0.0), history = h0, record(6 * kBig, 0.0),
                                                        shear(kBigN), bulk(kBigN), two(kBigN),
                                                        three(kBigN), size(kBig, 0.1);
            std::vector<std::int32_t> point_failed(kBigN, 0), status(kBig, 0);
            // The same cycles in the same order as on the CPU, with stress, history, record and
            // flags carried from launch to launch.
            for (int k = 1; k <= kRuns; ++k) {
                motion(k);
                time_data[kCurrentTime] = k * kDt;
                GpuMaterialRegistry registry("");
                MatArray a;
                a.param_block = P.data();
                a.point_failed = point_failed.data();
                a.element_status = status.data();
                a.strain = strain.data();
                a.strain_increment = deps.data();
                a.stress = stress.data();
                a.history = history.data();
                a.fmat = F.data();
                a.umat = U.data();
                a.element_scalar = size.data();
                a.stiffness_record = record.data();
                a.shear_stiffness = shear.data();
                a.bulk_stiffness = bulk.data();
                a.stiffness_2 = two.data();
                a.stiffness_3 = three.data();
                a.point_data_16 = volume.data();
                a.point_data_17 = volume.data();
                MatParam p;
                p.properties = registry.properties(type);
                p.history_count = H;
                p.points_per_element = kPoints;
                p.element_count = kBig;
                p.solid_family = kFamily;
                p.point_count = kBigN;
                // Here the launch covers the whole group, so the stride of F equals its point
                // count.
                p.soa_stride = kBigN;
                p.dt = kDt;
                p.time = k * kDt;
                registry.run(type, &a, &p, nullptr);
            }
            // Stops the threads before the next pass starts its own number of them.
            smp_stop();
            EXPECT_TRUE(same_bytes(stress, cpu_stress));
            EXPECT_TRUE(same_bytes(history, cpu_h));
            // The CPU run had no failed point, so no element may be marked here either.
            for (const std::int32_t s : status)
                EXPECT_EQ(s, 0);
            if (type == 28) {
                std::vector<double> word(kBig);
                // Gathers word 3 of each six-word record into a contiguous vector, which can then
                // be compared with the CPU's one value per element.
                for (std::int32_t e = 0; e < kBig; ++e)
                    word[static_cast<std::size_t>(e)] = record[static_cast<std::size_t>(6 * e + 3)];
                EXPECT_TRUE(same_bytes(word, cpu_word));
            }
        }
    }
    // The step and the clock are global and this test has no fixture to restore them.
    time_data[kTimeStep] = 0.0;
    time_data[kCurrentTime] = 0.0;
}

} // namespace
