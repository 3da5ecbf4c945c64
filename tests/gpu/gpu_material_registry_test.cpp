// The GPU material registry on host devices: its table and answers, and groups run through it
// against the CPU stress update of the same group.

#include "core/lane_width.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/gpu_material_steps.hpp"
#include "materials/damage.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"
#include "materials/user_material_host.hpp"
#include "model/material_type_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

constexpr std::int32_t kPoints = 8;   // linear hexahedra
constexpr std::int32_t kElements = 8; // 64 points
constexpr std::int32_t kN = kPoints * kElements;
constexpr std::int32_t kHistory = 10;

bool same_bytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(GpuMaterialRegistry, TableHoldsTheBuiltInModelsOnceInOrder) {
    GpuMaterialRegistry registry("");
    const auto& rows = registry.builtin();
    ASSERT_EQ(rows.size(), 47u);
    std::set<std::int32_t> types;
    for (const GpuMaterialEntry& e : rows)
        EXPECT_TRUE(types.insert(e.type).second) << e.type;
    EXPECT_EQ(rows.front().type, 1);
    EXPECT_STREQ(rows.front().unit, "kernel_mat_elastic");
    EXPECT_EQ(rows[30].type, 57);
    EXPECT_EQ(rows.back().type, 73);
    EXPECT_TRUE(registry.user().empty());
    EXPECT_EQ(registry.library(), nullptr);
}

TEST(GpuMaterialRegistry, AnswersForRigidBuiltAndUnbuiltTypes) {
    GpuMaterialRegistry registry("");
    struct Case {
        std::int32_t type, supported;
    };
    // Rigid needs no model; user types need a library; 18 and 19 are never probed; models
    // whose device body is not built stay on the CPU.
    for (const Case c : {Case{4, 1}, Case{1, 1}, Case{10, 0}, Case{11, 0}, Case{18, 0}, Case{19, 0},
                         Case{2, 1}, Case{29, 1}, Case{73, 1}, Case{99, 0}, Case{-1, 0}})
        EXPECT_EQ(registry.isSupported(c.type), c.supported) << c.type;

    const MatProperties rigid = registry.properties(4);
    EXPECT_EQ(rigid.stiffness_codes, 0);
    for (const std::int32_t v : rigid.prop)
        EXPECT_EQ(v, -1);
    // Rigid runs nothing: no array is touched (none is given).
    MatParam p;
    registry.run(4, nullptr, &p, nullptr);
}

// A row has a CUDA unit exactly when the build compiles the CUDA layer and the row's unit is
// in the tree; every unit in the tree is a row's, so none is compiled and never called.
TEST(GpuMaterialRegistry, CudaUnitsAreTheRowsUnitsInTheTree) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TERVANE_SOURCE_DIR) / "engine" / "gpu" / "cuda";
    GpuMaterialRegistry registry("");
    std::set<std::string> units;
    for (const GpuMaterialEntry& e : registry.builtin()) {
        units.insert(e.unit);
        const bool built =
            TERVANE_TEST_CUDA_UNITS != 0 && fs::exists(dir / (std::string(e.unit) + ".cu"));
        EXPECT_EQ(e.device_fn != nullptr, built) << e.type << " " << e.unit;
    }
    std::size_t files = 0;
    for (const fs::directory_entry& f : fs::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        if (name.rfind("kernel_mat_", 0) != 0 || f.path().extension() != ".cu") continue;
        ++files;
        EXPECT_EQ(units.count(f.path().stem().string()), 1u) << name;
    }
    EXPECT_GT(files, 0u);
    // Off the CUDA backend the host launchers answer, unit or none.
    EXPECT_EQ(registry.isSupported(21), 1);
    EXPECT_EQ(registry.isSupported(2), 1);
}

TEST(GpuMaterialRegistry, StiffnessCodesFollowTheCpuDispatchWords) {
    GpuMaterialRegistry registry("");
    for (const GpuMaterialEntry& e : registry.builtin()) {
        const MaterialDescriptor* d = material_descriptor(e.type);
        if (d == nullptr || d->update == nullptr) continue;
        const unsigned words = d->dispatch.words;
        const std::int32_t codes = registry.properties(e.type).stiffness_codes;
        EXPECT_EQ((codes >> 6) & 3, (words & kWordG) ? 2 : 0) << e.type;
        EXPECT_EQ((codes >> 4) & 3, (words & kWordK) ? 2 : 0) << e.type;
        EXPECT_EQ((codes >> 2) & 3, (words & kWordQ) ? 2 : 0) << e.type;
        EXPECT_EQ(codes & 3, (words & kWordD) ? (d->dispatch.d_one ? 1 : 2) : 0) << e.type;
    }
    // The elastic loop writes the bulk word as well as the shear and decay words; the glass
    // model keeps the smallest fourth word, starting from 1.
    EXPECT_EQ(registry.properties(1).stiffness_codes, 162);
    EXPECT_EQ(registry.properties(47).stiffness_codes, 1);
}

TEST(GpuMaterialRegistryDeath, RunOfATypeWithoutModelIsAnInternalError) {
    GpuMaterialRegistry registry("");
    MatArray a;
    MatParam p;
    EXPECT_EXIT(registry.run(99, &a, &p, nullptr), ::testing::ExitedWithCode(1),
                "no GPU material model for material type 99");
}

TEST(GpuMaterialSteps, ElementFailureNeedsAQuarterOfItsPoints) {
    struct Case {
        std::uint64_t family;
        std::int32_t failed, status_before, status_after;
    };
    for (const Case c : {Case{2, 1, 0, 0}, Case{2, 2, 0, 4}, Case{2, 2, -1, 4}, Case{2, 0, -3, 0},
                         Case{2, 8, 2, 2}, Case{6, 15, 0, 0}, Case{6, 16, 0, 4}, Case{1, 1, 0, 4},
                         Case{4, 5, 0, 0}, Case{4, 6, 0, 4}}) {
        const std::uint64_t n = family_points(c.family);
        std::vector<std::int32_t> failed(2 * n, 0);
        for (std::int32_t k = 0; k < c.failed; ++k)
            failed[n + static_cast<std::uint64_t>(k)] = 1; // the second element
        std::int32_t status[2] = {0, c.status_before};
        launch_mat_check_failure(failed.data(), status, n, 2 * n, c.family);
        EXPECT_EQ(status[0], 0);
        EXPECT_EQ(status[1], c.status_after) << c.family << " " << c.failed;
    }
}

TEST(GpuMaterialSteps, StiffnessFoldsAndHistoryCopies) {
    // Two elements of two points (a quadratic tetrahedron has four; the fold needs only the
    // count per element).
    const double values[8] = {3, -1, 7, 2, 0.5, 0.25, -4, -8};
    double record[12] = {};
    launch_mat_stiff_max(values, record, 3, 4, 8, 3, nullptr);
    launch_mat_stiff_min(values, record, 1, 4, 8, 3, nullptr);
    EXPECT_EQ(record[3], 7.0);
    EXPECT_EQ(record[9], 0.5);
    EXPECT_EQ(record[1], -1.0);
    EXPECT_EQ(record[7], -8.0);
    // An unknown family folds nothing.
    double untouched[6] = {9, 9, 9, 9, 9, 9};
    launch_mat_stiff_max(values, untouched, 0, 1, 1, 11, nullptr);
    EXPECT_EQ(untouched[0], 9.0);

    // Codes 130: maximum into slots 0 and 3 only.
    double shear[2] = {1, 5}, bulk[2] = {6, 7}, three[2] = {0.5, 0.25};
    double rec[6] = {-9, -9, -9, -9, -9, -9};
    MatArray a;
    a.shear_stiffness = shear;
    a.bulk_stiffness = bulk;
    a.stiffness_3 = three;
    a.stiffness_record = rec;
    MatParam p;
    p.points_per_element = 2;
    p.point_count = 2;
    p.solid_family = 3;
    mat_stiffness_poststep(130, a, p, nullptr);
    EXPECT_EQ(rec[0], 5.0);
    EXPECT_EQ(rec[1], -9.0);
    EXPECT_EQ(rec[2], -9.0);
    EXPECT_EQ(rec[3], 0.5);

    // History copies: slot -1 copies nothing; the damage output picks by damage type.
    double hist[6] = {1, 0.2, 0.7, 2, 0.9, 0.4}; // 2 points of 3
    float out[2] = {-1, -1};
    launch_mat_extract_damage(out, hist, 3, -1, 2, nullptr);
    EXPECT_EQ(out[0], -1.0f);
    launch_mat_extract_prop_damage(out, hist, 2, 3, 1, 2, 2, nullptr);
    EXPECT_EQ(out[0], 0.7f);
    EXPECT_EQ(out[1], 0.9f);
    launch_mat_extract_prop_damage(out, hist, 8, 3, 2, 1, 2, nullptr);
    EXPECT_EQ(out[0], 0.2f); // the second index even when the first is larger
    launch_mat_extract_prop_damage(out, hist, 5, 3, 2, 1, 2, nullptr);
    EXPECT_EQ(out[1], 0.4f);
    // Type 18 keeps two measures as well; the output stops at 1, as the element results do.
    const double over[6] = {0, 0.3, 1.5, 0, 0.6, 0.2};
    launch_mat_extract_prop_damage(out, over, 18, 3, 1, 2, 2, nullptr);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.6f);
    const double temperature[2] = {300, 310};
    launch_mat_modify_hist(temperature, hist, 3, 0, 2, nullptr);
    EXPECT_EQ(hist[0], 300.0);
    EXPECT_EQ(hist[3], 310.0);
}

TEST(GpuMaterialLaunch, DeformationGradientIsReadWithTheModuleStride) {
    // A module of 10 points whose second group starts at point 6: component c of the group's
    // point i is at c * 10 + i from the group's first point.
    std::vector<double> fmat(90);
    for (std::size_t k = 0; k < fmat.size(); ++k)
        fmat[k] = static_cast<double>(k);
    double F[9];
    gather_fmat(fmat.data() + 6, 10, 2, F);
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(F[c], 10.0 * c + 8.0) << c;
}

// One group of 64 points: the CPU update of the elastic model against registry runs.
struct ElasticCase {
    const char* name;
    double a, b, c, tau, pc, damage_type, failure_type;
};

void PrintTo(const ElasticCase& c, std::ostream* os) {
    *os << c.name;
}

// A damage formula that fails the points strained beyond 2e-3 in xx.
void strain_failure(DamagePoint& point) {
    if (point.strain[0] > 2.0e-3) point.damage = 1.0;
    point.damage2 += 0.125;
}

class ElasticGroup : public ::testing::TestWithParam<ElasticCase> {
  protected:
    void SetUp() override {
        material_type_tables();
        saved_ = damage_formulas[5];
        damage_formulas[5] = strain_failure;
        std::mt19937 random(141);
        std::uniform_real_distribution<double> u(-3e-3, 3e-3);
        strain.resize(6 * kN);
        deps.resize(6 * kN);
        for (auto& x : strain)
            x = u(random);
        for (auto& x : deps)
            x = 0.1 * u(random);
        stress.assign(6 * kN, 0.0);
        history.assign(kHistory * kN, 0.0);
        for (std::int32_t i = 0; i < kN; ++i) {
            history[kHistory * i + 6] = 290.0 + i; // temperature
            history[kHistory * i + 0] = 1.0e3 * i; // relaxed rate
        }
        stiffness.assign(6 * kElements, -7.0);
        P.assign(kMatParmWords, 0.0);
        P[0] = 7.8e-9;
        P[1] = 2.1e5;
        P[196] = 80.0e3;
        P[197] = 160.0e3;
        P[70] = 1.0e-5;
        P[74] = 293.0;
        const ElasticCase& c = GetParam();
        P[6] = c.a;
        P[7] = c.b;
        P[8] = c.c;
        P[9] = c.tau;
        P[11] = c.pc;
        P[79] = c.damage_type;
        P[80] = c.failure_type;
    }
    void TearDown() override {
        damage_formulas[5] = saved_;
        time_data[kTimeStep] = 0.0;
        smp_stop();
        lane_width_select(0);
    }

    // The state after `cycles` CPU updates of the group.
    struct State {
        std::vector<double> stress, history, stiffness;
        std::vector<std::int32_t> fail;
    };
    State cpu(int cycles) {
        State s{stress, history, stiffness, std::vector<std::int32_t>(kElements, 0)};
        std::vector<double> volume(kN, 1.0), fmat(9 * kN, 0.0), umat(6 * kN, 0.0);
        std::vector<double> eos(2 * kN, 0.0), size(kElements, 1.0);
        std::vector<float> eint(kN, 0.0f);
        std::vector<std::int64_t> lochis(kElements);
        for (std::int32_t e = 0; e < kElements; ++e)
            lochis[e] = 1 + std::int64_t{e} * kPoints * kHistory;
        const std::int32_t type = 1, pid = 1;
        FamilyView v;
        v.t = 2;
        v.n = kPoints;
        v.pid = &pid;
        v.strain = strain.data();
        v.deps = deps.data();
        v.stress = s.stress.data();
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
        time_data[kTimeStep] = kDt;
        for (int k = 0; k < cycles; ++k)
            mat_elastic_model.update(v, g);
        return s;
    }

    // The same through registry runs, the group cut into `devices` groups of whole elements,
    // each on a registry of its own as the element modules of several devices have.
    State device(int cycles, int devices) {
        State s{stress, history, stiffness, std::vector<std::int32_t>(kElements, 0)};
        std::vector<std::int32_t> point_failed(kN, 0);
        std::vector<double> shear(kN), bulk(kN), two(kN, -3.0), three(kN);
        std::vector<float> damage(kN, 0.0f);
        const std::int32_t per = kElements / devices;
        for (int k = 0; k < cycles; ++k)
            for (int d = 0; d < devices; ++d) {
                GpuMaterialRegistry registry("");
                const std::uint64_t e0 = static_cast<std::uint64_t>(d * per);
                const std::uint64_t i0 = e0 * kPoints;
                MatArray a;
                a.param_block = P.data();
                a.point_failed = point_failed.data() + i0;
                a.element_status = s.fail.data() + e0;
                a.strain = strain.data() + 6 * i0;
                a.strain_increment = deps.data() + 6 * i0;
                a.stress = s.stress.data() + 6 * i0;
                a.history = s.history.data() + kHistory * i0;
                a.stiffness_record = s.stiffness.data() + 6 * e0;
                a.shear_stiffness = shear.data() + i0;
                a.bulk_stiffness = bulk.data() + i0;
                a.stiffness_2 = two.data() + i0;
                a.stiffness_3 = three.data() + i0;
                a.damage_out = damage.data() + i0;
                MatParam p;
                p.properties = registry.properties(1);
                p.history_count = kHistory;
                p.hist_damage = 7;
                p.points_per_element = kPoints;
                p.element_count = static_cast<std::uint64_t>(per);
                p.solid_family = 2;
                p.point_count = static_cast<std::uint64_t>(per) * kPoints;
                p.soa_stride = kN;
                p.dt = kDt;
                registry.run(1, &a, &p, nullptr);
            }
        return s;
    }

    ElasticCase case_;
    DamageFormula saved_ = nullptr;
    std::vector<double> strain, deps, stress, history, stiffness, P;
    static constexpr double kDt = 1.0e-6;
};

TEST_P(ElasticGroup, RegistryRunsGiveTheCpuUpdateBitForBit) {
    const State expected = cpu(3);
    for (const std::int32_t threads : {1, 8})
        for (const std::int32_t width : {1, 0})
            for (const int devices : {1, 2, 4}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, width " << width << ", "
                                                  << devices << " devices");
                smp_start(threads);
                lane_width_select(width);
                const State cpu_now = cpu(3);
                EXPECT_TRUE(same_bytes(cpu_now.stress, expected.stress));
                const State got = device(3, devices);
                EXPECT_TRUE(same_bytes(got.stress, expected.stress));
                EXPECT_TRUE(same_bytes(got.history, expected.history));
                EXPECT_TRUE(same_bytes(got.stiffness, expected.stiffness));
                EXPECT_EQ(got.fail, expected.fail);
            }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElasticGroup,
    ::testing::Values(ElasticCase{"plain", 0, 0, 0, 0, 0, 0, 0},
                      ElasticCase{"nonlinear_shear_cutoff", 30, -200, 0, 0, -5, 0, 0},
                      ElasticCase{"viscous", 0, 0, 0.01, 2.0e-6, 0, 0, 0},
                      ElasticCase{"viscous_no_memory", 0, 0, 0.01, 0, 0, 0, 0},
                      ElasticCase{"damage_capped", 0, 0, 0, 0, 0, 5, 0},
                      ElasticCase{"damage_uncapped", 0, 0, 0.02, 1.0e-6, 0, 5, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpuMaterialRegistry, FailedElementsAreLeftAlone) {
    GpuMaterialRegistry registry("");
    double P[200] = {};
    P[196] = 1.0;
    P[197] = 2.0;
    std::vector<double> strain(12, 1e-3), deps(12, 0.0), stress(12, 5.0), history(20, 0.25);
    std::vector<double> shear(2, -1.0), bulk(2, -1.0), three(2, -1.0), record(12, -2.0);
    std::int32_t status[2] = {3, 0};
    std::int32_t failed[2] = {0, 0};
    MatArray a;
    a.param_block = P;
    a.point_failed = failed;
    a.element_status = status;
    a.strain = strain.data();
    a.strain_increment = deps.data();
    a.stress = stress.data();
    a.history = history.data();
    a.stiffness_record = record.data();
    a.shear_stiffness = shear.data();
    a.bulk_stiffness = bulk.data();
    a.stiffness_3 = three.data();
    MatParam p;
    p.properties.stiffness_codes = 0;
    p.history_count = 10;
    p.points_per_element = 1;
    p.element_count = 2;
    p.solid_family = 1;
    p.point_count = 2;
    p.soa_stride = 2;
    registry.run(1, &a, &p, nullptr);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(stress[k], 5.0) << k;
    EXPECT_NE(stress[6], 5.0);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(history[k], 0.25);
    EXPECT_EQ(shear[0], -1.0);
    EXPECT_EQ(bulk[0], -1.0);
    EXPECT_EQ(shear[1], 1.0);
    EXPECT_EQ(bulk[1], 2.0);
    EXPECT_EQ(three[1], 0.0);
    EXPECT_EQ(record[0], -2.0); // codes 0 fold nothing
}

} // namespace

#include "gpu/device_curve.hpp"
#include "model/curves.hpp"

#include <limits>

namespace {

using namespace tervane;

TEST(DeviceCurve, GivesTheHostLookupsNumbersOnATableOfCurves) {
    // Five tabulated curves in one pair array: one pair, two pairs, a step (equal abscissae),
    // an uneven curve and a falling one.
    const std::vector<std::vector<double>> curves = {
        {2.0, 7.5},
        {0.0, 1.0, 1.0, 3.0},
        {0.0, 0.0, 1.0, 1.0, 1.0, 5.0, 2.0, 6.0},
        {-1.0, 0.3, 0.1, 0.7, 0.35, -0.2, 4.0, 9.1, 4.5, 9.0},
        {0.0, 10.0, 1.0, 4.0, 3.0, -2.0},
    };
    std::vector<std::int32_t> idat;
    std::vector<double> rdat(10 * curves.size(), 0.0), val;
    for (const auto& c : curves) {
        const auto first = static_cast<std::int32_t>(val.size() / 2 + 1);
        val.insert(val.end(), c.begin(), c.end());
        const auto last = static_cast<std::int32_t>(val.size() / 2);
        idat.insert(idat.end(), {0, first, last, kCurvePairs, 0, 0, 0, 0, 0, 0});
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(curves.size()); ++c)
        for (const double x : {-5.0, -1.0, 0.0, 0.05, 0.1, 0.2, 0.35, 0.999999, 1.0, 1.0000001, 1.5,
                               2.0, 2.5, 3.0, 4.0, 4.25, 4.5, 100.0, nan}) {
            const double host = curve_value_in(idat.data(), rdat.data(), val.data(), c + 1, x, 0);
            double slope = 0.0;
            const double device = device_curve_value(idat.data(), val.data(), c, x, &slope);
            EXPECT_EQ(std::memcmp(&host, &device, sizeof host), 0)
                << "curve " << c << " at " << x << ": " << host << " vs " << device;
            EXPECT_EQ(std::memcmp(&slope, &rdat[10 * c + 3], sizeof slope), 0) << c << " " << x;
        }
    // A single pair is its own ordinate everywhere, not the pair in front of it.
    EXPECT_EQ(device_curve_value(idat.data(), val.data(), 0, -3.0), 7.5);
    EXPECT_EQ(device_curve_value(idat.data(), val.data(), 1, 2.0), 5.0); // extended
}

// The inverse the metal and forming units take of a hardening curve: the host's abscissa bit for
// bit (segment found by ordinate from the second pair, end segments extended, a flat segment at
// its lower end), the segment's slope, and a record without pairs leaving x.
TEST(DeviceCurve, InverseGivesTheHostInverseOfATabulatedCurve) {
    const std::vector<std::vector<double>> curves = {
        {2.0, 7.5},
        {0.0, 100.0, 0.1, 150.0, 0.3, 180.0, 1.0, 200.0},
        {0.0, 100.0, 0.2, 100.0, 0.5, 160.0},
        {0.0, 50.0, 0.25, 40.0, 1.0, 90.0},
    };
    std::vector<std::int32_t> idat;
    std::vector<double> val;
    for (const auto& c : curves) {
        const auto first = static_cast<std::int32_t>(val.size() / 2 + 1);
        val.insert(val.end(), c.begin(), c.end());
        const auto last = static_cast<std::int32_t>(val.size() / 2);
        idat.insert(idat.end(), {0, first, last, kCurvePairs, 0, 0, 0, 0, 0, 0});
    }
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(curves.size()); ++c)
        for (const double y : {-10.0, 40.0, 45.0, 50.0, 99.0, 100.0, 120.0, 150.0, 150.0000001,
                               179.0, 195.0, 200.0, 260.0}) {
            double host = -1.0, device = -1.0;
            curve_inverse_tab_in(idat.data(), val.data(), c + 1, y, host);
            device_curve_inverse(idat.data(), val.data(), c, y, device);
            EXPECT_EQ(std::memcmp(&host, &device, sizeof host), 0)
                << "curve " << c << " at " << y << ": " << host << " vs " << device;
        }
    double x = -1.0;
    // Between 150 and 180 the second segment of curve 1: slope 150 and x = 0.1 + 15 / 150.
    EXPECT_DOUBLE_EQ(device_curve_inverse(idat.data(), val.data(), 1, 165.0, x), 150.0);
    EXPECT_DOUBLE_EQ(x, 0.2);
    // Above the last pair the last segment is extended.
    EXPECT_DOUBLE_EQ(device_curve_inverse(idat.data(), val.data(), 1, 220.0, x), 20.0 / 0.7);
    EXPECT_DOUBLE_EQ(x, 1.0 + 20.0 / (20.0 / 0.7));
    // One pair: its abscissa, no slope.
    EXPECT_EQ(device_curve_inverse(idat.data(), val.data(), 0, 3.0, x), 0.0);
    EXPECT_EQ(x, 2.0);
    // A record without pairs leaves x alone.
    const std::int32_t empty[10] = {0, 0, 0, kCurvePairs, 0, 0, 0, 0, 0, 0};
    x = 0.125;
    EXPECT_EQ(device_curve_inverse(empty, val.data(), 0, 3.0, x), 0.0);
    EXPECT_EQ(x, 0.125);
}

} // namespace

namespace {

using namespace tervane::gpu;

TEST(GpuUserMaterials, OnlyDefinedModelsOneToEightRegister) {
    GpuMaterialRegistry registry(TERVANE_GPU_UMAT_LIB);
    ASSERT_EQ(registry.user().size(), 3u);
    EXPECT_EQ(registry.user()[0].type, 10);
    EXPECT_EQ(registry.user()[1].type, 11);
    EXPECT_EQ(registry.user()[2].type, 13);
    struct Case {
        std::int32_t type, supported;
    };
    for (const Case c : {Case{10, 1}, Case{11, 1}, Case{12, 0}, Case{13, 1}, Case{17, 0},
                         Case{18, 0}, Case{19, 0}, Case{4, 1}, Case{1, 1}})
        EXPECT_EQ(registry.isSupported(c.type), c.supported) << c.type;

    const MatProperties two = registry.properties(11);
    EXPECT_EQ(two.stiffness_codes, 130);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(two.prop[k], k + 3);
    // A configuration that leaves the properties alone gives the defaults.
    const MatProperties one = registry.properties(10);
    EXPECT_EQ(one.stiffness_codes, 0);
    for (const std::int32_t v : one.prop)
        EXPECT_EQ(v, -1);
}

TEST(GpuUserMaterials, RunHandsTheModelItsGroupAndACopyOfTheParameters) {
    GpuMaterialRegistry registry(TERVANE_GPU_UMAT_LIB);
    double P[200] = {};
    P[0] = 2.0;
    P[196] = 11.0;
    std::vector<double> strain(12, 0.5), stress(12, 0.0), history(6, 0.0);
    std::vector<double> shear(2, 0.0), record(12, 0.0);
    MatArray a;
    a.param_block = P;
    a.strain = strain.data();
    a.stress = stress.data();
    a.history = history.data();
    a.shear_stiffness = shear.data();
    a.stiffness_record = record.data();
    MatParam p;
    p.properties = registry.properties(10);
    p.properties.stiffness_codes = 128; // largest shear value into slot 0
    p.history_count = 3;
    p.points_per_element = 2;
    p.point_count = 2;
    p.solid_family = 3;
    p.dt = 0.25;
    registry.run(10, &a, &p, nullptr);
    EXPECT_EQ(stress[0], 1.25);
    EXPECT_EQ(stress[6], 1.25);
    EXPECT_EQ(history[3], 2.0);
    EXPECT_EQ(record[0], 11.0);
    EXPECT_EQ(P[0], 2.0);
}

// A user model with a Cockcroft-Latham damage property (type 2, failure type 1), pulled
// until its points fail: the damage step after the model is the CPU user path's evaluator on
// the declared history indices, point for point, and the failed points end their elements.
TEST(GpuUserMaterials, DamageStepFollowsTheModelAsOnTheCpu) {
    using tervane::kSlotDamageParameters, tervane::kSlotDamageType, tervane::kSlotFailureType;
    GpuMaterialRegistry registry(TERVANE_GPU_UMAT_LIB);
    constexpr int kPts = 8, kH = 4;
    double P[200] = {};
    P[196] = 80.0e3;
    P[197] = 160.0e3;
    P[kSlotDamageType - 1] = 2.0;
    P[kSlotFailureType - 1] = 1.0;
    P[kSlotDamageParameters - 1] = 2.0; // Wc
    std::vector<double> strain(6 * kPts, 0.0), deps(6 * kPts, 0.0), stress(6 * kPts, 0.0);
    std::vector<double> history(kH * kPts, 0.0), shear(kPts), bulk(kPts), two(kPts), three(kPts),
        record(6 * 2, 0.0);
    std::vector<std::int32_t> failed(kPts, 0), status(2, 0);
    for (int i = 0; i < kPts; ++i) {
        deps[6 * i] = 1.0e-3 * (1.0 + 0.25 * i);
        deps[6 * i + 1] = deps[6 * i + 2] = -0.3 * deps[6 * i];
        deps[6 * i + 3] = 0.2e-3 * i;
    }
    // The CPU user path on the same points: the model's update, then its damage step.
    std::vector<double> cpu_stress(stress), cpu_history(history), cpu_strain(strain);
    ::UserMatProp host{};
    host.plastic_strain = 0;
    host.plastic_increment = 1;
    host.strain_rate = host.temperature = host.volumetric_strain = -1;
    host.damage = 2;
    host.damage2 = 3;
    host.gate = -1;
    std::vector<std::int32_t> cpu_failed(kPts, 0);

    MatArray a;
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
    MatParam p;
    p.properties = registry.properties(13);
    p.history_count = kH;
    p.points_per_element = 4;
    p.element_count = 2;
    p.point_count = kPts;
    p.solid_family = 3; // linear tetrahedra: 4 points
    p.dt = 1.0e-6;
    int cycles = 0;
    for (; cycles < 400 && (status[0] == 0 || status[1] == 0); ++cycles) {
        for (int i = 0; i < 6 * kPts; ++i) {
            strain[static_cast<std::size_t>(i)] += deps[static_cast<std::size_t>(i)];
            cpu_strain[static_cast<std::size_t>(i)] += deps[static_cast<std::size_t>(i)];
        }
        registry.run(13, &a, &p, nullptr);
        // The reference update of each point of an element still in the computation (it was
        // in before this cycle's failure check).
        for (int e = 0; e < 2; ++e) {
            if (std::count(cpu_failed.begin() + 4 * e, cpu_failed.begin() + 4 * e + 4, 1) >= 1)
                continue;
            for (int i = 4 * e; i < 4 * e + 4; ++i) {
                const double* x = cpu_strain.data() + 6 * i;
                double* s = cpu_stress.data() + 6 * i;
                double* h = cpu_history.data() + kH * i;
                const double mean = (x[0] + x[1] + x[2]) / 3.0;
                for (int c = 0; c < 3; ++c) {
                    s[c] = 2.0 * P[196] * (x[c] - mean) + 3.0 * P[197] * mean;
                    s[c + 3] = P[196] * x[c + 3];
                }
                h[0] += std::fabs(deps[6 * i]);
                h[1] = std::fabs(deps[6 * i]);
                std::int32_t f = 0;
                tervane::user_material_damage_step(host, P, cpu_strain.data() + 6 * i, s, h, kH,
                                                   0.0, f);
                if (f != 0) cpu_failed[static_cast<std::size_t>(i)] = 1;
            }
        }
    }
    EXPECT_LT(cycles, 400) << "an element never failed";
    EXPECT_EQ(status[0], 4);
    EXPECT_EQ(status[1], 4);
    EXPECT_EQ(failed, cpu_failed);
    EXPECT_EQ(std::memcmp(stress.data(), cpu_stress.data(), stress.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(history.data(), cpu_history.data(), history.size() * sizeof(double)), 0);
    // A failed point keeps only its pressure and its damage stands at 1.
    for (int i = 0; i < kPts; ++i)
        if (failed[static_cast<std::size_t>(i)] != 0) {
            const double* s = stress.data() + 6 * i;
            EXPECT_EQ(s[0], s[1]) << i;
            EXPECT_EQ(s[1], s[2]) << i;
            EXPECT_EQ(s[3], 0.0) << i;
            EXPECT_EQ(history[static_cast<std::size_t>(kH * i + 2)], 1.0) << i;
        }
}

TEST(GpuUserMaterials, MissingNamesAreAskedForOnce) {
    GpuMaterialRegistry registry(TERVANE_GPU_UMAT_LIB);
    MaterialModelUser& lib = *registry.library();
    const std::int64_t before = lib.systemLookups();
    EXPECT_EQ(lib.findGpuFunction("mat_user_7_gpu"), nullptr);
    EXPECT_EQ(lib.findGpuFunction("mat_user_7_gpu"), nullptr);
    EXPECT_EQ(lib.systemLookups(), before + 1);
    // The configuration cache is a list of its own.
    EXPECT_NE(lib.findConfigFunction("mat_user_1_config"), nullptr);
    EXPECT_EQ(lib.systemLookups(), before + 1); // probed when the registry was built
}

TEST(GpuUserMaterialsDeath, MissingDeviceFunctionAndUnloadableLibraryEndTheRun) {
    EXPECT_EXIT(
        {
            GpuMaterialRegistry registry(TERVANE_GPU_UMAT_LIB);
            MatArray a;
            double P[200] = {};
            a.param_block = P;
            MatParam p;
            registry.run(11, &a, &p, nullptr);
        },
        ::testing::ExitedWithCode(1), "Error, couldn't find user material for \\*MAT_USER_2");
    EXPECT_EXIT(GpuMaterialRegistry("/no/such/gpu_library.so"), ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

TEST(GpuMaterialGroupCheckDeath, DamageTypeWithoutKernelStopsNamingTheMaterial) {
    double P[200] = {};
    for (const double d : {0.0, 1.0, 20.0, 20.4})
        P[79] = d, tervane::gpu::gpu_material_group_check(1, P, 7); // passes
    P[79] = 21.0;
    tervane::gpu::gpu_material_group_check(8, P, 7); // no damage kernels in the fluid unit
    EXPECT_EXIT(tervane::gpu::gpu_material_group_check(1, P, 7), ::testing::ExitedWithCode(1),
                "material 7: damage type 21 has no GPU form");
    P[79] = -1.0;
    EXPECT_EXIT(tervane::gpu::gpu_material_group_check(2, P, 12), ::testing::ExitedWithCode(1),
                "material 12: damage type -1");
    // A damage parameter given by a field: its values are not on the device.
    P[79] = 1.0;
    P[61] = 3.0; // R3
    EXPECT_EXIT(tervane::gpu::gpu_material_group_check(2, P, 12), ::testing::ExitedWithCode(1),
                "material 12: damage parameters given as fields cannot run on a GPU yet");
}

// A CUDA unit looks its curves up in the module's copy of the curve table, which holds pairs
// only: a curve slot of the block (the type's curve references, its thermal property's curves)
// naming a function or an entry beyond the table refuses the group; a slot the type does not
// read as a curve refuses nothing.
TEST(GpuMaterialGroupCurves, FunctionOrMissingEntryInACurveSlotRefusesTheGroup) {
    // Entries 1 pairs, 2 a scalar function, 3 a field function, 4 a function sampled to pairs.
    std::int32_t records[40] = {};
    const std::int32_t kinds[4] = {tervane::kCurvePairs, tervane::kCurveScalarFunction,
                                   tervane::kCurveFieldFunction, tervane::kCurvePairs};
    for (int c = 0; c < 4; ++c)
        records[10 * c + 3] = kinds[c];
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<std::pair<int, double>> slots;
        std::int32_t refused; // the entry named, 0 none
    };
    const Case cases[] = {
        {"metal, flow curve of pairs", 3, {{7, 1.0}}, 0},
        {"metal, flow curve a function", 3, {{7, 2.0}}, 2},
        {"metal, flow curve a field function", 3, {{7, 3.0}}, 3},
        {"metal, flow curve a function sampled to pairs", 3, {{7, 4.0}}, 0},
        {"metal, flow curve beyond the table", 3, {{7, 5.0}}, 5},
        {"metal, heat capacity of its thermal property a function", 3, {{7, 1.0}, {78, 2.0}}, 2},
        {"granular, the last of four curves a function", 7,
         {{7, 1.0}, {8, 4.0}, {9, 1.0}, {10, 2.0}}, 2},
        {"creep, Young's modulus function of temperature", 24, {{22, 3.0}}, 3},
        {"TRIP, the second phase's conductivity curve a function", 48, {{66, 2.0}}, 2},
        {"elastic: slot 7 holds no curve", 1, {{7, 2.0}}, 0},
        {"viscous foam: no thermal property, slot 78 holds no curve", 45,
         {{8, 1.0}, {78, 2.0}}, 0},
        {"metal without curves named", 3, {}, 0},
        {"a negative word names no curve", 3, {{7, -2.0}}, 0},
        {"a type without a model", 5000, {{7, 2.0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double P[200] = {};
        for (const auto& [k, v] : c.slots)
            P[k - 1] = v;
        EXPECT_EQ(gpu_material_unreadable_curve(c.type, P, records, 4), c.refused);
    }
    // Without a table every curve named is beyond it.
    double P[200] = {};
    P[6] = 1.0;
    EXPECT_EQ(gpu_material_unreadable_curve(3, P, nullptr, 0), 1);
}

} // namespace

#include "gpu/gpu_material_regularization.hpp"

namespace {

TEST(GpuRegularization, CubicHexahedraOnlyWithBoundAndCap) {
    using tervane::gpu::launch_regularization;
    // Three cubic hexahedra: uniform strain; set A strained 1e-4 in xx and set B not (the sum
    // falls below 0.01); set A strained 0.1 against -0.1 in set B, beyond the cap.
    std::vector<double> strain(3 * 64 * 6, 0.0);
    for (int p = 0; p < 64; ++p)
        strain[6 * p] = 0.02;
    for (int l = 0; l < 8; ++l) {
        strain[6 * (64 + l)] = 1.0e-4;
        strain[6 * (128 + l)] = 0.1;
        strain[6 * (128 + 56 + l)] = -0.1;
        strain[6 * (128 + 56 + l) + 3] = 0.04; // engineering shear counts half
    }
    std::int32_t status[3] = {0, 0, 0};
    float out[3] = {-1.0f, -1.0f, -1.0f};
    launch_regularization(status, strain.data(), out, 2.0, 0.5, 64, 3, 2, 65535, nullptr);
    EXPECT_EQ(out[0], -1.0f); // another family launches nothing
    launch_regularization(status, strain.data(), out, 2.0, 0.5, 64, 3, 6, 65535, nullptr);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(2.0 * 0.125 * 8.0e-4 / 0.01));
    EXPECT_EQ(out[2], 0.5f);
    launch_regularization(status, strain.data(), out, 0.01, 0.5, 64, 3, 6, 65535, nullptr);
    const double d = std::sqrt(1.6 * 1.6 + 0.5 * 0.32 * 0.32);
    const double s = std::sqrt(0.5 * 0.32 * 0.32);
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(0.01 * 0.125 * d / s));
    // A failed element keeps its value.
    status[1] = 1;
    out[1] = 3.0f;
    launch_regularization(status, strain.data(), out, 2.0, 0.5, 64, 3, 6, 65535, nullptr);
    EXPECT_EQ(out[1], 3.0f);
}

} // namespace

#include "core/named_arrays.hpp"
#include "elements/element_energy.hpp"
#include "materials/eos.hpp"
#include "model/curve_fixture.hpp"
#include "model/parts.hpp"

namespace {

// The host equation-of-state pass against the CPU loop's pass, element by element: both forms
// (Gruneisen, tabulated curves read beyond both ends), with and without the viscous start value
// of slot 2, at the start time and after it, on 1 and 8 threads. A failed element keeps its
// state on a device.
class EosPass : public modeltest::CurveFixture {
  protected:
    void TearDown() override {
        time_data[kCurrentTime] = time_data[kTimeStep] = 0.0;
        time_start = 0.0;
        smp_stop();
        CurveFixture::TearDown();
    }
};

TEST_F(EosPass, HostDevicesGiveTheCpuPassBitForBit) {
    using namespace tervane;
    constexpr int n = 4, elements = 3, points = n * elements;
    // Curves C and T of the tabulated form over x = ln(V/V0).
    const std::int32_t c_curve =
        add_pairs(0, {{-0.2, 3.0e3}, {-0.1, 1.0e3}, {0.0, 0.0}, {0.1, -100.0}});
    const std::int32_t t_curve = add_pairs(0, {{-0.2, 2.0}, {0.1, 1.0}});
    std::vector<double> P(200, 0.0);
    P[0] = 2.7e-9;
    P[1] = 70.0e3;
    P[195] = 70.0e3;
    P[197] = 70.0e3;
    std::vector<double> gruneisen(50, 0.0), tabulated(50, 0.0);
    gruneisen[0] = 1.3;
    gruneisen[1] = 2.0;
    gruneisen[kEosTypeSlot - 1] = kEosGruneisen;
    tabulated[0] = 1.5;
    tabulated[1] = c_curve;
    tabulated[2] = t_curve;
    tabulated[kEosTypeSlot - 1] = kEosTabulated;
    time_data[kTimeStep] = 1.0e-7;
    time_start = 0.0;
    std::vector<double> stress(6 * points), deps(6 * points), V(points), V0(points, 1.0);
    std::vector<double> eosdata(2 * points), size(elements, 0.5);
    for (int i = 0; i < points; ++i) {
        V[i] = 0.75 + 0.05 * i; // x from -0.29 to 0.26
        eosdata[points + i] = 1.0e-3 * i;
        for (int c = 0; c < 6; ++c) {
            stress[6 * i + c] = 10.0 * (c + 1) - i;
            deps[6 * i + c] = c < 3 ? -1.0e-4 * (1 + i % 3) + 1.5e-4 * (i % 2) : 1.0e-5;
        }
    }
    for (const std::vector<double>* eos : {&gruneisen, &tabulated})
        for (const double now : {0.0, 1.0e-5})
            for (const bool q_from_word3 : {false, true})
                for (const std::int32_t threads : {1, 8}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (eos == &tabulated ? "tabulated" : "Gruneisen") << ", t " << now
                                 << ", slot 2 " << q_from_word3 << ", " << threads << " threads");
                    time_data[kCurrentTime] = now;
                    smp_start(threads);
                    std::vector<double> cs = stress, ce = eosdata, cw(6 * elements, 0.25);
                    FamilyView v;
                    v.n = n;
                    v.stress = cs.data();
                    v.deps = deps.data();
                    v.volume = V.data();
                    v.inivol = V0.data();
                    v.eosdata = ce.data();
                    v.esize = size.data();
                    v.points = points;
                    for (int e = 1; e <= elements; ++e) {
                        if (q_from_word3)
                            eos_pass<DispatchFlags{.q_from_word3 = true, .eos = true}>(
                                v, e, P.data(), eos->data(), cw.data() + 6 * (e - 1));
                        else
                            eos_pass<DispatchFlags{.eos = true}>(v, e, P.data(), eos->data(),
                                                                 cw.data() + 6 * (e - 1));
                    }

                    std::vector<double> ds = stress, de = eosdata, dw(6 * elements, 0.25);
                    std::vector<std::int32_t> status(elements, 0);
                    status[1] = 1;
                    tervane::gpu::MatArray a;
                    a.param_block = P.data();
                    a.eos_param_block = eos->data();
                    a.curve_records = ptr(ip_lc_idat);
                    a.curve_pairs = ptr(ip_lc_val);
                    a.element_status = status.data();
                    a.stress = ds.data();
                    a.strain_increment = deps.data();
                    a.point_data_16 = V.data();
                    a.point_data_17 = V0.data();
                    a.eos_pressure = de.data();
                    a.element_scalar = size.data();
                    a.stiffness_record = dw.data();
                    tervane::gpu::MatParam p;
                    p.eos_id = 1;
                    p.points_per_element = n;
                    p.point_count = points;
                    p.soa_stride = points;
                    tervane::gpu::mat_eos_poststep(a, p, q_from_word3);
                    // The failed element (points 4..7) as it was; the live ones as the CPU's.
                    const auto element_of = [](const std::vector<double>& x, std::size_t per,
                                               std::size_t e) {
                        return std::vector<double>(x.begin() + per * e, x.begin() + per * (e + 1));
                    };
                    const auto energies = [&](const std::vector<double>& x, std::size_t e) {
                        return std::vector<double>(x.begin() + points + n * e,
                                                   x.begin() + points + n * (e + 1));
                    };
                    for (std::size_t e = 0; e < elements; ++e) {
                        const bool live = e != 1;
                        const std::vector<double>& want_s = live ? cs : stress;
                        const std::vector<double>& want_e = live ? ce : eosdata;
                        EXPECT_TRUE(same_bytes(element_of(ds, 6 * n, e), element_of(want_s, 6 * n, e)))
                            << e;
                        EXPECT_TRUE(same_bytes(element_of(de, n, e), element_of(want_e, n, e)))
                            << e;
                        EXPECT_TRUE(same_bytes(energies(de, e), energies(want_e, e))) << e;
                        if (live) {
                            EXPECT_TRUE(same_bytes(element_of(dw, 6, e), element_of(cw, 6, e)))
                                << e;
                        } else {
                            EXPECT_EQ(dw[6 * e + 1], 0.25);
                        }
                    }
                    EXPECT_NE(ds[0], stress[0]);
                    // The viscous term needs a rate: none at the start time.
                    if (now == 0.0 && !q_from_word3) {
                        EXPECT_EQ(dw[2], 0.0);
                    }
                    if (now != 0.0) {
                        EXPECT_GT(dw[2], 0.0);
                    }
                    EXPECT_GT(dw[1], 0.0);
                }
}

// A module's step with an equation of state against the host update's: the energy update of
// every point with the pressure before, the groups' pass (one element failed), the energy
// update with the new pressure. The module keeps its energy plane at its own offset. A failed
// element's points keep their pressure yet still book the work of their volume change, twice,
// with their one pressure: 4 Pa over -0.25 of 0.5 m3 gives each of them +0.5 J.
TEST_F(EosPass, EnergyUpdateBooksEveryPointsPressureWorkAroundTheGroups) {
    using namespace tervane;
    constexpr int n = 4, elements = 3, points = n * elements, plane = points + 5;
    std::vector<double> P(200, 0.0);
    P[0] = 2.7e-9;
    P[1] = 70.0e3;
    P[197] = 70.0e3;
    std::vector<double> eos(50, 0.0);
    eos[0] = 1.3;
    eos[1] = 2.0;
    eos[kEosTypeSlot - 1] = kEosGruneisen;
    time_data[kTimeStep] = 1.0e-7;
    time_data[kCurrentTime] = 1.0e-5;
    time_start = 0.0;
    const std::int32_t saved_switch = eos_in_use;
    eos_in_use = 1;
    std::vector<double> stress(6 * points), deps(6 * points), V(points), V0(points, 1.0);
    std::vector<double> eosdata(2 * points), size(elements, 0.5);
    for (int i = 0; i < points; ++i) {
        V[i] = 0.8 + 0.03 * i;
        eosdata[i] = 50.0 * (i % 5) - 20.0;
        eosdata[points + i] = 1.0e-3 * (i + 1);
        for (int c = 0; c < 6; ++c) {
            stress[6 * i + c] = 10.0 * (c + 1) - i;
            deps[6 * i + c] = c < 3 ? -1.0e-3 * (1 + (i + c) % 3) + 1.7e-3 * (i % 2) : 1.0e-5;
        }
    }
    // Element 1 (points 4..7): failed, with figures that add up exactly.
    for (int i = n; i < 2 * n; ++i) {
        V[i] = 0.5;
        eosdata[i] = 4.0;
        eosdata[points + i] = 1.0;
        deps[6 * i] = -0.125, deps[6 * i + 1] = -0.0625, deps[6 * i + 2] = -0.0625;
    }
    // The host update: correction over all points, the pass over the live elements, correction.
    std::vector<double> cs = stress, ce = eosdata, cw(6 * elements, 0.25);
    FamilyView v;
    v.n = n;
    v.stress = cs.data();
    v.deps = deps.data();
    v.volume = V.data();
    v.inivol = V0.data();
    v.eosdata = ce.data();
    v.esize = size.data();
    v.points = points;
    energy_volume_correction(deps.data(), V.data(), ce.data(), points);
    for (int e = 1; e <= elements; ++e)
        if (e != 2)
            eos_pass<DispatchFlags{.eos = true}>(v, e, P.data(), eos.data(),
                                                 cw.data() + 6 * (e - 1));
    energy_volume_correction(deps.data(), V.data(), ce.data(), points);

    for (const std::int32_t threads : {1, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        smp_start(threads);
        std::vector<double> ds = stress, de(plane + points, -7.0), dw(6 * elements, 0.25);
        std::copy(eosdata.begin(), eosdata.begin() + points, de.begin());
        std::copy(eosdata.begin() + points, eosdata.end(), de.begin() + plane);
        std::vector<double> dvol(points, -1.0);
        std::vector<std::int32_t> status(elements, 0);
        status[1] = 1;
        gpu::MatArray a;
        a.param_block = P.data();
        a.eos_param_block = eos.data();
        a.element_status = status.data();
        a.stress = ds.data();
        a.strain_increment = deps.data();
        a.point_data_16 = V.data();
        a.point_data_17 = V0.data();
        a.eos_pressure = de.data();
        a.element_scalar = size.data();
        a.stiffness_record = dw.data();
        gpu::MatParam p;
        p.eos_id = 1;
        p.points_per_element = n;
        p.point_count = points;
        p.soa_stride = plane;
        gpu::launch_update_eos(deps.data(), dvol.data(), V.data(), de.data(), plane, 1, points);
        // The store phase keeps each point's volume change.
        for (int i = 0; i < points; ++i)
            EXPECT_EQ(dvol[i], deps[6 * i] + deps[6 * i + 1] + deps[6 * i + 2]) << i;
        const std::vector<double> stored = dvol;
        gpu::mat_eos_poststep(a, p, false);
        gpu::launch_update_eos(deps.data(), dvol.data(), V.data(), de.data(), plane, 0, points);
        EXPECT_TRUE(same_bytes(dvol, stored));
        EXPECT_TRUE(same_bytes(ds, cs));
        EXPECT_TRUE(same_bytes(dw, cw));
        EXPECT_TRUE(same_bytes(std::vector<double>(de.begin(), de.begin() + points),
                               std::vector<double>(ce.begin(), ce.begin() + points)));
        EXPECT_TRUE(same_bytes(std::vector<double>(de.begin() + plane, de.end()),
                               std::vector<double>(ce.begin() + points, ce.end())));
        // Between the planes nothing is written.
        for (int k = points; k < plane; ++k)
            EXPECT_EQ(de[k], -7.0) << k;
        for (int i = n; i < 2 * n; ++i) {
            EXPECT_EQ(de[i], 4.0) << i;
            EXPECT_EQ(de[plane + i], 1.5) << i;
        }
        // The live points' energies moved by their pressures' work.
        for (int i : {0, 3, 8, 11})
            EXPECT_NE(de[plane + i], eosdata[points + i]) << i;
        smp_stop();
    }
    eos_in_use = saved_switch;
}

} // namespace
