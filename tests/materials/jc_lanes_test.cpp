// The Johnson-Cook group update at every lane width the CPU runs against one lane, bit for bit:
// a table of materials whose points go through the branches of the lane update (thermal
// softening, the rate factor, yield and heating, the failure of points with full damage), on
// eight-point and one-point elements. The points of a set start apart from one another: some
// at T0 and some above it, some with no plastic strain yet and some with one, some at rest and
// some pulled hard, so that sets hold every mix of lanes that take a branch and lanes that
// skip it.

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/mat_jc.hpp"
#include "materials/material_registry.hpp"
#include "materials/material_update_loop.hpp"
#include "model/curve_fixture.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace tervane;

constexpr double kDt = 1.0e-6;
constexpr int kCycles = 40;
constexpr double kT0 = 293.0;

struct Material {
    const char* name;
    std::vector<std::pair<int, double>> slots;
};

// Steel-like constants in MPa, tonnes and seconds; T0 and Tm, eps0 = 1 and no heating unless
// a row sets it.
const std::vector<std::pair<int, double>> kCommon = {
    {1, 7.8e-9}, {2, 2.1e5},   {3, 0.3},  {7, 350.0}, {8, 275.0},     {9, 0.36},
    {12, kT0},   {13, 1793.0}, {14, 1.0}, {75, kT0},  {197, 80.77e3}, {198, 175.0e3},
};

const Material kMaterials[] = {
    // Softening and the rate factor, adiabatic heating: points warm up as they yield.
    {"soft_rate_heat", {{10, 0.02}, {11, 1.03}, {72, 4.77e8}, {74, 0.9}}},
    // Softening without heating (the warm points are warm from the start) and a lower bound
    // on the softening factor, the rate offset.
    {"soft_bound", {{11, 0.8}, {20, 0.6}, {10, 0.05}, {15, 20.0}}},
    // Neither softening nor a rate factor; points with full damage lose their deviator and
    // are counted.
    {"plain_count", {{kSlotFailureType, 1.0}}},
    // The rate factor only; points with full damage lose their deviator, not counted.
    {"rate_clear", {{10, 0.03}}},
    // Full damage with failure type 2: the deviator stays.
    {"keep", {{11, 1.0}, {kSlotFailureType, 2.0}}},
};
constexpr std::int32_t kMaterialCount = static_cast<std::int32_t>(std::size(kMaterials));

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Everything the update writes, as bytes.
struct State {
    std::vector<double> stress, history, stiffness, work;
    std::vector<float> eint;
    std::vector<std::int32_t> fail;
    bool operator==(const State& o) const {
        const auto same = [](const auto& a, const auto& b) {
            return a.size() == b.size() &&
                   std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
        };
        return same(stress, o.stress) && same(history, o.history) && same(stiffness, o.stiffness) &&
               same(work, o.work) && same(eint, o.eint) && same(fail, o.fail);
    }
};

// Families 2 (eight-point hexahedra, 3 elements per material) and 1 (one-point elements, 7
// per material: a run of 7 goes 4 + 2 + 1 at four lanes), each material one part and group.
class JcLanes : public modeltest::CurveFixture {
  protected:
    struct Family {
        std::int32_t t, n, per;
    };
    static constexpr Family kFamilies[] = {{2, 8, 3}, {1, 1, 7}};

    void SetUp() override {
        CurveFixture::SetUp();
        material_type_tables();
        damage_formulas_reset();
        material_total = part_total = kMaterialCount;
        std::vector<std::int32_t> ids, types, parts, matid;
        for (std::int32_t k = 1; k <= kMaterialCount; ++k) {
            ids.push_back(10 + k);
            types.push_back(2);
            parts.push_back(100 + k);
            matid.push_back(k);
        }
        fill(ip_mat_i2u, ids);
        fill(ip_mat_type, types);
        fill(ip_part_i2u, parts);
        fill(ip_part_matid, matid);
        fill(ip_part_eosid, std::vector<std::int32_t>(kMaterialCount, 0));
        db_resize(ip_mat_parm, 0, kMatParmWords * std::int64_t{kMaterialCount + 1});
        db_resize(ip_part_rdata, 0, kPartRealWords * std::int64_t{kMaterialCount});
        for (std::int32_t k = 1; k <= kMaterialCount; ++k) {
            double* P = ptr(ip_mat_parm) + (k - 1) * std::int64_t{kMatParmWords};
            for (const auto& [s, x] : kCommon)
                P[s - 1] = x;
            for (const auto& [s, x] : kMaterials[k - 1].slots)
                P[s - 1] = x;
            part_real(k, PartReal::strain_increment_limit) = 100.0;
        }
        H_ = material_type_table.history_count[2];
        ASSERT_EQ(H_, jc_history::kCount);

        std::mt19937 random(82);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<std::int32_t> sg_rows[2];
        for (const Family& f : kFamilies) {
            const std::int32_t N = f.per * kMaterialCount;
            const std::int64_t points = std::int64_t{N} * f.n;
            const SolidFamilyArrays& a = solid_family(f.t);
            element_counts.solid[static_cast<std::size_t>(f.t - 1)] = N;
            std::vector<std::int32_t> ids, pids;
            std::vector<std::int64_t> lochis;
            for (std::int32_t e = 0; e < N; ++e) {
                ids.push_back(1000 * f.t + e + 1);
                pids.push_back(e / f.per + 1);
                lochis.push_back(1 + std::int64_t{e} * f.n * H_);
            }
            fill(a.i2u, ids);
            fill(a.pid, pids);
            fill(a.lochis, lochis);
            db_resize(a.history, 0, points * H_);
            db_resize(a.fail, 0, N);
            db_resize(a.stiffness, 0, 6 * N);
            db_resize(a.esize, 0, N);
            for (auto arr : {a.strain, a.stress, a.umat, a.deps})
                db_resize(arr, 0, 6 * points);
            db_resize(a.fmat, 0, 9 * points);
            db_resize(a.rmat, 0, 9 * points);
            db_resize(a.eint, 0, points);
            db_resize(a.eosdata, 0, 2 * points);
            fill(a.volume, std::vector<double>(static_cast<std::size_t>(points), 0.5));
            fill(a.inivol, std::vector<double>(static_cast<std::size_t>(points), 0.5));
            // A pull in x with shears at each point's own pace: a quarter of the points at
            // rest (no rate, no yield), the others from barely yielding to fast. A third of
            // the points start warm, half with some plastic strain, one in ten fully damaged.
            std::vector<double> d(static_cast<std::size_t>(6 * points));
            for (std::int64_t i = 0; i < points; ++i) {
                const double pace = u(random) < 0.25 ? 0.0 : 0.05 + 2.0 * u(random);
                const double shape[6] = {3.0e-4,
                                         -1.0e-4,
                                         -1.4e-4,
                                         2.0e-4 * u(random),
                                         1.0e-4 * u(random),
                                         -1.0e-4 * u(random)};
                for (int c = 0; c < 6; ++c)
                    d[static_cast<std::size_t>(6 * i + c)] = pace * shape[c];
                const std::int32_t m = pids[static_cast<std::size_t>(i / f.n)];
                double* P = ptr(ip_mat_parm) + (m - 1) * std::int64_t{kMatParmWords};
                double* h = ptr(a.history) + i * H_;
                namespace jh = jc_history;
                if (u(random) < 1.0 / 3.0) h[jh::kTemperature - 1] = kT0 + 600.0 * u(random);
                mat_jc_init(P, ptr(a.stress) + 6 * i, h);
                if (u(random) < 0.5) h[jh::kPlasticStrain - 1] = 0.02 * u(random);
                if (u(random) < 0.1) h[jh::kDamage - 1] = 1.0;
            }
            deps_[f.t] = d;
            for (std::int32_t m = 0; m <= kMaterialCount; ++m)
                sg_rows[f.t - 1].push_back(m * f.per + 1);
            solid_group_counts[static_cast<std::size_t>(f.t - 1)] = kMaterialCount;
        }
        std::vector<std::int32_t> sg(10 * (kMaterialCount + 1), 1);
        for (std::int32_t g = 0; g <= kMaterialCount; ++g)
            for (std::int32_t t = 1; t <= 2; ++t)
                sg[static_cast<std::size_t>(10 * g + t - 1)] =
                    sg_rows[t - 1][static_cast<std::size_t>(g)];
        fill(ip_solid_group, sg);
        start_ = snapshot();
        time_data[kTimeStep] = kDt;
    }
    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        lane_width_select(0);
        CurveFixture::TearDown();
    }

    State snapshot() const {
        State s;
        for (const Family& f : kFamilies) {
            const SolidFamilyArrays& a = solid_family(f.t);
            const std::int64_t N = f.per * kMaterialCount, points = N * f.n;
            const auto add = [](auto& to, const auto* from, std::int64_t count) {
                to.insert(to.end(), from, from + count);
            };
            add(s.stress, ptr(a.stress), 6 * points);
            add(s.history, ptr(a.history), points * H_);
            add(s.stiffness, ptr(a.stiffness), 6 * N);
            add(s.eint, ptr(a.eint), points);
            add(s.fail, ptr(a.fail), N);
        }
        for (std::int32_t m = 1; m <= kMaterialCount; ++m)
            s.work.push_back(part_real(m, PartReal::internal_work));
        return s;
    }

    std::int64_t offset(const Family& f, std::int64_t per_point) const {
        return f.t == kFamilies[0].t
                   ? 0
                   : std::int64_t{kFamilies[0].per} * kMaterialCount * kFamilies[0].n * per_point;
    }

    // kCycles updates of every group from the start state at the current width.
    State run() {
        for (const Family& f : kFamilies) {
            const SolidFamilyArrays& a = solid_family(f.t);
            const std::int64_t N = f.per * kMaterialCount, points = N * f.n;
            std::copy_n(start_.stress.data() + offset(f, 6), 6 * points, ptr(a.stress));
            std::copy_n(start_.history.data() + offset(f, H_), points * H_, ptr(a.history));
            std::copy(deps_[f.t].begin(), deps_[f.t].end(), ptr(a.deps));
            std::fill_n(ptr(a.strain), 6 * points, 0.0);
            std::fill_n(ptr(a.fail), N, 0);
            std::fill_n(ptr(a.stiffness), 6 * N, 0.0);
            std::fill_n(ptr(a.eint), points, 0.0f);
        }
        for (std::int32_t m = 1; m <= kMaterialCount; ++m)
            part_real(m, PartReal::internal_work) = 0.0;
        for (int k = 0; k < kCycles; ++k)
            for (const Family& f : kFamilies) {
                const SolidFamilyArrays& a = solid_family(f.t);
                const std::vector<double>& d = deps_[f.t];
                double* strain = ptr(a.strain);
                for (std::size_t i = 0; i < d.size(); ++i)
                    strain[i] += d[i];
                const FamilyView v = family_view(f.t, f.n);
                for (std::int32_t m = 1; m <= kMaterialCount; ++m) {
                    const GroupCall g{
                        (m - 1) * f.per + 1, m * f.per, m, m, true, true, 100.0, false};
                    material_descriptor(2)->update(v, g);
                }
            }
        return snapshot();
    }

    std::int32_t H_ = 0;
    std::vector<double> deps_[3];
    State start_;
};

TEST_F(JcLanes, EveryWidthGivesTheOneLaneBits) {
    ASSERT_EQ(lane_width_select(1), 1);
    const State one = run();

    // The table reaches its branches on the one-lane result: in every material some points
    // yield and some never do, some points heat up, some elements erode by their points.
    namespace jh = jc_history;
    std::vector<int> yielded(kMaterialCount), elastic(kMaterialCount), eroded(kMaterialCount);
    int heated = 0;
    std::int64_t i = 0, e = 0;
    for (const Family& f : kFamilies)
        for (std::int32_t k = 0; k < f.per * kMaterialCount; ++k, ++e) {
            const auto m = static_cast<std::size_t>(k / f.per);
            eroded[m] += one.fail[static_cast<std::size_t>(e)] != 0;
            for (std::int32_t p = 0; p < f.n; ++p, ++i) {
                const double* h = one.history.data() + i * H_;
                const double* h0 = start_.history.data() + i * H_;
                const bool grew = h[jh::kPlasticStrain - 1] > h0[jh::kPlasticStrain - 1];
                yielded[m] += grew;
                elastic[m] += !grew;
                heated += h[jh::kTemperature - 1] > h0[jh::kTemperature - 1];
            }
        }
    for (std::size_t m = 0; m < static_cast<std::size_t>(kMaterialCount); ++m) {
        EXPECT_GT(yielded[m], 0) << kMaterials[m].name;
        EXPECT_GT(elastic[m], 0) << kMaterials[m].name;
    }
    EXPECT_GT(heated, 0);
    EXPECT_GT(eroded[2], 0);

    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        ASSERT_EQ(lane_width_select(width), width);
        EXPECT_TRUE(run() == one);
    }
}

} // namespace
