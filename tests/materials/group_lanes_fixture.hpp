// A model for comparing a material's group update at every lane width against one lane, bit
// for bit: families 2 (eight-point hexahedra, 3 elements per material) and 1 (one-point
// elements, 7 per material: a run of 7 goes 4 + 2 + 1 at four lanes), each material of a table
// one part and group, every point pulled at its own pace from a start the test sets.
#pragma once

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "materials/damage.hpp"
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

namespace grouplanes {

using namespace tervane;

constexpr double kDt = 1.0e-6;

// A material: slot values (from 1) over the common ones.
struct Material {
    const char* name;
    std::vector<std::pair<int, double>> slots;
};

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

// Everything the update writes, as bytes (the increments only where the test asks).
struct State {
    std::vector<double> stress, deps, history, stiffness, work;
    std::vector<float> eint;
    std::vector<std::int32_t> fail;
    bool operator==(const State& o) const {
        const auto same = [](const auto& a, const auto& b) {
            // memcmp may not be handed the null data of an empty vector.
            return a.size() == b.size() &&
                   (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
        };
        return same(stress, o.stress) && same(deps, o.deps) && same(history, o.history) &&
               same(stiffness, o.stiffness) && same(work, o.work) && same(eint, o.eint) &&
               same(fail, o.fail);
    }
};

class GroupLanesFixture : public modeltest::CurveFixture {
  protected:
    struct Family {
        std::int32_t t, n, per;
    };
    static constexpr Family kFamilies[] = {{2, 8, 3}, {1, 1, 7}};

    // What a test gives: the material type and table, and each point's start. `start` draws
    // the point's six increments into d and sets its history h (and stress) under material
    // parameters P; it is called point after point, family after family, with one generator
    // and one uniform distribution on [0, 1).
    struct Setting {
        std::int32_t type;
        const std::vector<std::pair<int, double>>* common;
        const Material* materials;
        std::int32_t count;
        // Whether the update may change the increments: they are then compared and restored
        // before every cycle.
        bool writes_increments;
    };
    using Start = void (*)(std::mt19937& random, std::uniform_real_distribution<double>& u,
                           double* d, double* P, double* stress, double* h);

    void build(const Setting& s, Start start) {
        s_ = s;
        material_type_tables();
        damage_formulas_reset();
        curves();
        const std::int32_t M = s.count;
        material_total = part_total = M;
        std::vector<std::int32_t> ids, types, parts, matid;
        for (std::int32_t k = 1; k <= M; ++k) {
            ids.push_back(10 + k);
            types.push_back(s.type);
            parts.push_back(100 + k);
            matid.push_back(k);
        }
        fill(ip_mat_i2u, ids);
        fill(ip_mat_type, types);
        fill(ip_part_i2u, parts);
        fill(ip_part_matid, matid);
        fill(ip_part_eosid, std::vector<std::int32_t>(static_cast<std::size_t>(M), 0));
        db_resize(ip_mat_parm, 0, kMatParmWords * std::int64_t{M + 1});
        db_resize(ip_part_rdata, 0, kPartRealWords * std::int64_t{M});
        for (std::int32_t k = 1; k <= M; ++k) {
            double* P = ptr(ip_mat_parm) + (k - 1) * std::int64_t{kMatParmWords};
            for (const auto& [slot, x] : *s.common)
                P[slot - 1] = x;
            for (const auto& [slot, x] : s.materials[k - 1].slots)
                P[slot - 1] = x;
            part_real(k, PartReal::strain_increment_limit) = 100.0;
        }
        H_ = material_type_table.history_count[static_cast<std::size_t>(s.type)];

        std::mt19937 random(82);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<std::int32_t> sg_rows[2];
        for (const Family& f : kFamilies) {
            const std::int32_t N = f.per * M;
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
            std::vector<double> d(static_cast<std::size_t>(6 * points));
            for (std::int64_t i = 0; i < points; ++i) {
                const std::int32_t m = pids[static_cast<std::size_t>(i / f.n)];
                start(random, u, d.data() + 6 * i,
                      ptr(ip_mat_parm) + (m - 1) * std::int64_t{kMatParmWords},
                      ptr(a.stress) + 6 * i, ptr(a.history) + i * H_);
            }
            deps_[f.t] = d;
            // Rows of ip_solid_group: the start of each part's run in this family.
            for (std::int32_t m = 0; m <= M; ++m)
                sg_rows[f.t - 1].push_back(m * f.per + 1);
            solid_group_counts[static_cast<std::size_t>(f.t - 1)] = M;
        }
        std::vector<std::int32_t> sg(static_cast<std::size_t>(10 * (M + 1)), 1);
        for (std::int32_t g = 0; g <= M; ++g)
            for (std::int32_t t = 1; t <= 2; ++t)
                sg[static_cast<std::size_t>(10 * g + t - 1)] =
                    sg_rows[t - 1][static_cast<std::size_t>(g)];
        fill(ip_solid_group, sg);
        start_ = snapshot();
        time_data[kTimeStep] = kDt;
    }
    // The curves and functions the materials name, added before any point starts.
    virtual void curves() {}

    void TearDown() override {
        time_data[kTimeStep] = 0.0;
        lane_width_select(0);
        CurveFixture::TearDown();
    }

    State snapshot() const {
        State s;
        for (const Family& f : kFamilies) {
            const SolidFamilyArrays& a = solid_family(f.t);
            const std::int64_t N = f.per * s_.count, points = N * f.n;
            const auto add = [](auto& to, const auto* from, std::int64_t count) {
                to.insert(to.end(), from, from + count);
            };
            add(s.stress, ptr(a.stress), 6 * points);
            if (s_.writes_increments) add(s.deps, ptr(a.deps), 6 * points);
            add(s.history, ptr(a.history), points * H_);
            add(s.stiffness, ptr(a.stiffness), 6 * N);
            add(s.eint, ptr(a.eint), points);
            add(s.fail, ptr(a.fail), N);
        }
        for (std::int32_t m = 1; m <= s_.count; ++m)
            s.work.push_back(part_real(m, PartReal::internal_work));
        return s;
    }

    // `cycles` updates of every group from the start state at the current width.
    State run(int cycles) {
        for (const Family& f : kFamilies) {
            const SolidFamilyArrays& a = solid_family(f.t);
            const std::int64_t N = f.per * s_.count, points = N * f.n;
            std::copy_n(start_.stress.data() + offset(f, 6), 6 * points, ptr(a.stress));
            std::copy_n(start_.history.data() + offset(f, H_), points * H_, ptr(a.history));
            std::copy(deps_[f.t].begin(), deps_[f.t].end(), ptr(a.deps));
            std::fill_n(ptr(a.strain), 6 * points, 0.0);
            std::fill_n(ptr(a.fail), N, 0);
            std::fill_n(ptr(a.stiffness), 6 * N, 0.0);
            std::fill_n(ptr(a.eint), points, 0.0f);
        }
        for (std::int32_t m = 1; m <= s_.count; ++m)
            part_real(m, PartReal::internal_work) = 0.0;
        for (int k = 0; k < cycles; ++k)
            for (const Family& f : kFamilies) {
                const SolidFamilyArrays& a = solid_family(f.t);
                const std::vector<double>& d = deps_[f.t];
                if (s_.writes_increments) std::copy(d.begin(), d.end(), ptr(a.deps));
                double* strain = ptr(a.strain);
                for (std::size_t i = 0; i < d.size(); ++i)
                    strain[i] += d[i];
                const FamilyView v = family_view(f.t, f.n);
                for (std::int32_t m = 1; m <= s_.count; ++m) {
                    const GroupCall g{
                        (m - 1) * f.per + 1, m * f.per, m, m, true, true, 100.0, false};
                    material_descriptor(s_.type)->update(v, g);
                }
            }
        return snapshot();
    }

    std::int64_t offset(const Family& f, std::int64_t per_point) const {
        return f.t == kFamilies[0].t
                   ? 0
                   : std::int64_t{kFamilies[0].per} * s_.count * kFamilies[0].n * per_point;
    }

    Setting s_{};
    std::int32_t H_ = 0;
    std::vector<double> deps_[3];
    State start_;
};

} // namespace grouplanes
