// The stress-update phase on element groups filled straight into the family arrays: the
// failure threshold of each family, pending and failed flags, the criteria and their order,
// the strain-increment limit, stiffness words, stress work, and the set-up stops.

#include "materials/material_registry.hpp"
#include "materials/material_update_loop.hpp"
#include "materials/stress_update.hpp"
#include "solver/element_phases.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "model/element_accessors.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kG = 80.0e3;
constexpr double kK = 160.0e3;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = values[k];
}

const NamedArray<Pool::r> kDeps[9] = {ip_tetl_deps, ip_hexl_deps, ip_tetq_deps,
                                      ip_hexq_deps, ip_tetc_deps, ip_hexc_deps,
                                      ip_pril_deps, ip_priq_deps, ip_pric_deps};

// Damage formula 5 for the tests: a point fails when its xx strain is 1 or more.
void fails_at_unit_strain(DamagePoint& point) {
    point.damage = point.strain[0] >= 1.0 ? 1.0 : 0.0;
}

std::vector<std::string> list_records() {
    std::ifstream in(output_file_path(OutputFile::ErodedElements));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.rfind('#', 0) != 0) lines.push_back(line);
    return lines;
}

// Parts 1..3 (user 101..103) with materials 1..3 (user 11..13) of the given types; the
// elements of each listed family belong to the parts given per element (runs of one part
// become the groups). Element user ids are 1000 * family + index.
class StressUpdate : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        material_type_tables();
        time_data[kTimeStep] = 1.0e-6;
        damage_formulas[5] = fails_at_unit_strain;
    }

    void materials(const std::vector<std::int32_t>& types) {
        material_total = static_cast<std::int32_t>(types.size());
        part_total = material_total;
        std::vector<std::int32_t> ids, parts, matid;
        for (std::int32_t k = 1; k <= material_total; ++k) {
            ids.push_back(10 + k);
            parts.push_back(100 + k);
            matid.push_back(k);
        }
        fill(ip_mat_i2u, ids);
        fill(ip_mat_type, types);
        fill(ip_part_i2u, parts);
        fill(ip_part_matid, matid);
        fill(ip_part_eosid, std::vector<std::int32_t>(types.size(), 0));
        db_resize(ip_mat_parm, 0, kMatParmWords * static_cast<std::int64_t>(types.size() + 1));
        db_resize(ip_part_rdata, 0, kPartRealWords * static_cast<std::int64_t>(types.size()));
        for (std::int32_t k = 1; k <= material_total; ++k) {
            parm(k, 197) = kG;
            parm(k, 198) = kK;
            part_real(k, PartReal::strain_increment_limit) = 100.0; // the part set-up's default
        }
    }
    // Families of nine elements of the first part, grouped, their strains, stresses and
    // increments (with `more` also their umat, history and stiffness words) filled family by
    // family from a fixed sequence of numbers in [lowest, lowest + 0.8).
    void filled_families(std::span<const std::int32_t> families, std::uint64_t seed,
                         double lowest, bool more) {
        const std::vector<std::int32_t> parts(9, 1);
        for (std::int32_t t : families)
            family(t, parts);
        groups();
        for (std::int32_t t : families) {
            const SolidFamilyArrays& a = solid_family(t);
            std::vector<NamedArray<Pool::r>> arrays = {a.strain, a.stress, kDeps[t - 1]};
            if (more) arrays.insert(arrays.end(), {a.umat, a.history, a.stiffness});
            for (const auto arr : arrays)
                for (std::int64_t k = 1; k <= room(arr); ++k) {
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    at(arr, k) = static_cast<double>(seed >> 11) * 0x1.0p-53 * 0.8 + lowest;
                }
        }
    }
    static double& parm(std::int32_t m, std::int32_t slot) {
        return at(ip_mat_parm, (m - 1) * kMatParmWords + slot);
    }

    // Family t with one part index per element; volumes 0.5 per point.
    void family(std::int32_t t, const std::vector<std::int32_t>& parts) {
        const std::int32_t N = static_cast<std::int32_t>(parts.size());
        const std::int32_t n = element_point_count(t);
        const SolidFamilyArrays& a = solid_family(t);
        element_counts.solid[static_cast<std::size_t>(t - 1)] = N;
        std::vector<std::int32_t> ids;
        std::vector<std::int64_t> lochis;
        std::int64_t next = 1;
        for (std::int32_t e = 1; e <= N; ++e) {
            ids.push_back(1000 * t + e);
            lochis.push_back(next);
            const std::int32_t type = at(ip_mat_type, parts[static_cast<std::size_t>(e - 1)]);
            next += static_cast<std::int64_t>(material_type_table.history_count[type]) * n;
        }
        fill(a.i2u, ids);
        fill(a.pid, parts);
        fill(a.lochis, lochis);
        db_resize(a.history, 0, std::max<std::int64_t>(next, 1));
        db_resize(a.fail, 0, N);
        db_resize(a.stiffness, 0, 6 * N);
        db_resize(a.esize, 0, N);
        const std::int64_t points = static_cast<std::int64_t>(N) * n;
        for (auto arr : {a.strain, a.stress, a.umat})
            db_resize(arr, 0, 6 * points);
        db_resize(kDeps[t - 1], 0, 6 * points);
        db_resize(a.fmat, 0, 9 * points);
        db_resize(a.rmat, 0, 9 * points);
        db_resize(a.eint, 0, points);
        db_resize(a.eosdata, 0, 2 * points);
        std::vector<double> volumes(static_cast<std::size_t>(points), 0.5);
        fill(a.volume, volumes);
        fill(a.inivol, volumes);
        groups_[t] = parts;
    }

    // ip_solid_group from the families made so far: runs of one part.
    void groups() {
        std::map<std::int32_t, std::vector<std::int32_t>> starts;
        std::size_t rows = 0;
        for (auto& [t, parts] : groups_) {
            auto& s = starts[t];
            for (std::size_t e = 0; e < parts.size(); ++e)
                if (e == 0 || parts[e] != parts[e - 1])
                    s.push_back(static_cast<std::int32_t>(e + 1));
            s.push_back(static_cast<std::int32_t>(parts.size() + 1));
            rows = std::max(rows, s.size());
        }
        std::vector<std::int32_t> sg(10 * rows, 1);
        for (auto& [t, s] : starts) {
            for (std::size_t g = 0; g < rows; ++g)
                sg[10 * g + static_cast<std::size_t>(t - 1)] = s[std::min(g, s.size() - 1)];
            solid_group_counts[static_cast<std::size_t>(t - 1)] =
                static_cast<std::int32_t>(s.size() - 1);
        }
        fill(ip_solid_group, sg);
    }

    static double* stress(std::int32_t t, std::int32_t e, std::int32_t p) {
        const std::int32_t n = element_point_count(t);
        return ptr(solid_family(t).stress) + ((e - 1) * n + p - 1) * 6;
    }
    static double* strain(std::int32_t t, std::int32_t e, std::int32_t p) {
        const std::int32_t n = element_point_count(t);
        return ptr(solid_family(t).strain) + ((e - 1) * n + p - 1) * 6;
    }
    static double* deps(std::int32_t t, std::int32_t e, std::int32_t p) {
        const std::int32_t n = element_point_count(t);
        return ptr(kDeps[t - 1]) + ((e - 1) * n + p - 1) * 6;
    }
    static double& word(std::int32_t t, std::int32_t e, std::int32_t k) {
        return at(solid_family(t).stiffness, (e - 1) * 6 + k);
    }

    std::map<std::int32_t, std::vector<std::int32_t>> groups_;
};

TEST_F(StressUpdate, ElementFailsWhenAQuarterOfItsPointsFailAndIsNotListed) {
    materials({1});
    parm(1, 80) = 5.0; // damage type
    parm(1, 81) = 1.0; // failure type: erosion
    // Families 1 (1 point), 2 (8) and 6 (64); element 1 gets one failed point fewer than
    // the threshold, element 2 exactly the threshold.
    struct Case {
        std::int32_t t;
        std::int32_t threshold;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {6, 16}};
    for (const Case& c : cases)
        family(c.t, {1, 1});
    groups();
    for (const Case& c : cases)
        for (std::int32_t e = 1; e <= 2; ++e)
            for (std::int32_t p = 1; p <= c.threshold - 2 + e; ++p)
                strain(c.t, e, p)[0] = 1.0;
    stress_update();
    for (const Case& c : cases) {
        EXPECT_EQ(element_fail(1, c.t), 0) << c.t;
        EXPECT_EQ(element_fail(2, c.t), 1) << c.t;
    }
    EXPECT_TRUE(list_records().empty());
    // Next cycle: the failed element's stress is held at zero.
    stress_update();
    for (const Case& c : cases)
        for (std::int32_t p = 1; p <= element_point_count(c.t); ++p)
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(stress(c.t, 2, p)[k], 0.0);
}

TEST_F(StressUpdate, PendingCodeErodesWithThatCodeAndFailedElementsStayAtZero) {
    materials({1});
    family(2, {1, 1, 1});
    groups();
    at(solid_family(2).fail, 1) = 5;
    at(solid_family(2).fail, 2) = 1;
    for (std::int32_t e = 1; e <= 3; ++e)
        for (std::int32_t p = 1; p <= 8; ++p) {
            strain(2, e, p)[0] = 1e-3;
            stress(2, e, p)[0] = 42.0;
        }
    time_data[kCurrentTime] = 2.0e-3;
    stress_update();
    EXPECT_EQ(element_fail(1, 2), 1);
    EXPECT_EQ(stress(2, 1, 3)[0], 42.0); // eroded, not updated
    EXPECT_EQ(stress(2, 2, 3)[0], 0.0);
    EXPECT_NEAR(stress(2, 3, 3)[0], (kK + 4 * kG / 3) * 1e-3, 1e-9);
    const auto records = list_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "      2001         101     0.200000E-02     5");
}

TEST_F(StressUpdate, StiffnessWordsOfElasticAndTheHvrbType) {
    materials({1, 72});
    family(2, {1, 2});
    groups();
    for (std::int32_t e = 1; e <= 2; ++e)
        for (std::int32_t k = 1; k <= 6; ++k)
            word(2, e, k) = 7.0 + k;
    stress(2, 2, 1)[2] = 3.0;
    strain(2, 2, 1)[0] = 1.0;
    stress_update();
    EXPECT_EQ(word(2, 1, 1), kG);
    EXPECT_EQ(word(2, 1, 2), kK);
    EXPECT_EQ(word(2, 1, 3), 10.0); // not reported by the elastic model
    EXPECT_EQ(word(2, 1, 4), 0.0);  // no viscosity: the decay accumulator stays 0
    // The explosive reports 1.2 times its bulk stiffness, here the logarithmic law's K (no
    // sound speed given), and its pressure -K ln V.
    EXPECT_EQ(word(2, 2, 1), 8.0);
    EXPECT_EQ(word(2, 2, 2), 1.2 * kK);
    EXPECT_EQ(word(2, 2, 3), 10.0);
    const double* s = stress(2, 2, 1);
    EXPECT_NEAR((s[0] + s[1] + s[2]) / 3.0, kK * 1.0, 1e-9 * kK);
}

TEST_F(StressUpdate, StrainIncrementLimitAndRigidExemption) {
    materials({1, 4, 1});
    part_real(3, PartReal::strain_increment_limit) = 0.01;
    family(1, {1, 1, 1, 1, 2, 3});
    groups();
    deps(1, 1, 1)[4] = 99.0;   // below the default 100
    deps(1, 2, 1)[3] = -101.0; // above
    deps(1, 3, 1)[0] = kNaN;
    deps(1, 4, 1)[5] = 100.0; // not strictly above
    deps(1, 5, 1)[0] = 1e6;   // rigid: exempt
    deps(1, 6, 1)[2] = 0.011; // the part's own limit
    stress_update();
    const std::int32_t expected[] = {0, 1, 1, 0, 0, 1};
    for (std::int32_t e = 1; e <= 6; ++e)
        EXPECT_EQ(element_fail(e, 1), expected[e - 1]) << e;
    const auto records = list_records();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records)
        EXPECT_EQ(r.substr(39), "     8");
    EXPECT_EQ(records[2].substr(0, 10), "      1006");
}

TEST_F(StressUpdate, CriteriaRunInTheirOrderAndAnElementIsListedOnce) {
    materials({1});
    part_real(1, PartReal::erosion_geometric_strain) = 0.1;
    part_real(1, PartReal::erosion_volumetric_strain) = 0.2;
    family(2, {1, 1, 1});
    groups();
    strain(2, 1, 4)[0] = strain(2, 1, 4)[1] = strain(2, 1, 4)[2] = 0.1; // volumetric only
    strain(2, 2, 8)[3] = 0.5;                                           // geometric only
    strain(2, 3, 1)[3] = 0.5;                                           // geometric and
    deps(2, 3, 2)[0] = kNaN;                                            // increment
    stress_update();
    const auto records = list_records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].substr(0, 10), "      2002");
    EXPECT_EQ(records[0].substr(39), "     2");
    EXPECT_EQ(records[1].substr(0, 10), "      2003");
    EXPECT_EQ(records[1].substr(39), "     2");
    EXPECT_EQ(records[2].substr(0, 10), "      2001");
    EXPECT_EQ(records[2].substr(39), "     3");
}

TEST_F(StressUpdate, DamageCriterionFollowsTheIncrementCheck) {
    materials({1});
    part_real(1, PartReal::erosion_damage) = 0.5;
    family(1, {1, 1});
    groups();
    ip_history_set(1, 1, 1, 8, 0.7); // damage of element 1
    deps(1, 2, 1)[0] = 200.0;
    stress_update();
    const auto records = list_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(0, 10), "      1002");
    EXPECT_EQ(records[0].substr(39), "     8");
    EXPECT_EQ(records[1].substr(0, 10), "      1001");
    EXPECT_EQ(records[1].substr(39), "    12");
}

TEST_F(StressUpdate, StressWorkIsBookedWithTheOldAndTheNewStress) {
    materials({1, 4});
    family(2, {1, 2});
    groups();
    const double e0 = 1e-3, de = 2e-4;
    for (std::int32_t e = 1; e <= 2; ++e)
        for (std::int32_t p = 1; p <= 8; ++p) {
            strain(2, e, p)[0] = e0 + de;
            deps(2, e, p)[0] = de;
            stress(2, e, p)[0] = 100.0;
        }
    part_real(1, PartReal::internal_work) = 1.0;
    stress_update();
    const double s_new = (kK + 4 * kG / 3) * (e0 + de);
    const double per_point = 0.5 * 0.5 * (100.0 + s_new) * de;
    EXPECT_NEAR(part_real(1, PartReal::internal_work), 1.0 + 8 * per_point, 1e-12);
    EXPECT_NEAR(at(solid_family(2).eint, 3), per_point, 1e-6 * per_point);
    EXPECT_EQ(part_real(2, PartReal::internal_work), 0.0); // rigid: nothing booked
    EXPECT_EQ(at(solid_family(2).eint, 9), 0.0f);
}

TEST_F(StressUpdate, DeviceFlagsAreAppliedExceptIncrementCodeOfPowderBurn) {
    materials({39, 1});
    family(2, {1, 1, 2, 2, 2});
    groups();
    const std::int32_t flags[] = {8, 3, 8, 1, 0};
    for (std::int32_t e = 1; e <= 5; ++e)
        at(solid_family(2).fail, e) = flags[e - 1];
    material_update_device_flags(2);
    const std::int32_t after[] = {0, 1, 1, 1, 0};
    for (std::int32_t e = 1; e <= 5; ++e)
        EXPECT_EQ(element_fail(e, 2), after[e - 1]) << e;
    const auto records = list_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(39), "     3");
    EXPECT_EQ(records[1].substr(39), "     8");
}

// Under an equation of state the second booking takes the stress after the element's EOS pass,
// and the pass reports its bulk modulus and keeps the start value of q for the fluid.
TEST_F(StressUpdate, EquationOfStateReplacesThePressureBeforeTheSecondBooking) {
    materials({8});
    parm(1, 1) = 1000.0;
    parm(1, 197) = 0.0; // no artificial shear stiffness
    fill(ip_eos_i2u, {3});
    fill(ip_eos_type, {1});
    db_resize(ip_eos_parm, 0, kEosParmWords);
    at(ip_eos_parm, kEosParmWords) = 1.0; // Gruneisen, all coefficients 0: p = K ln(V0/V)
    eos_total = 1;
    at(ip_part_eosid, 1) = 1;
    family(2, {1});
    groups();
    const double de = -1e-3;
    for (std::int32_t p = 1; p <= 8; ++p) {
        strain(2, 1, p)[0] = de;
        deps(2, 1, p)[0] = de;
        stress(2, 1, p)[0] = 100.0;
        at(solid_family(2).volume, p) = 0.45;
    }
    at(solid_family(2).stiffness, 3) = 7.0;
    stress_update();
    const double p_eos = kK * std::log(0.5 / 0.45);
    for (std::int32_t p = 1; p <= 8; ++p) {
        EXPECT_NEAR(stress(2, 1, p)[0], -p_eos, 1e-9 * p_eos) << p;
        EXPECT_NEAR(at(solid_family(2).eosdata, p), p_eos, 1e-9 * p_eos) << p;
    }
    EXPECT_EQ(at(solid_family(2).stiffness, 2), kK);
    EXPECT_EQ(at(solid_family(2).stiffness, 3), 7.0);
    const double per_point = 0.5 * 0.45 * (100.0 - p_eos) * de;
    EXPECT_NEAR(part_real(1, PartReal::internal_work), 8 * per_point, 1e-9 * std::fabs(per_point));
}

// The initiation explosive runs the equation of state after its update like the metals: the
// part's EOS gives the mean stress, the model keeps its deviator and, in its history, its own
// pressure, which drives the reactions of the next step.
TEST_F(StressUpdate, InitiationExplosiveTakesThePressureOfItsPartsEquationOfState) {
    const double p_eos = kK * std::log(0.5 / 0.45);
    struct Run {
        std::array<double, 6> stress;
        double model_pressure, eos_pressure, bulk;
    };
    const auto run = [&](bool with_eos) {
        materials({kExplosiveInitiationMaterial});
        parm(1, 1) = 1000.0;
        parm(1, 8) = 3.0;                           // compaction exponent
        for (const std::int32_t first : {15, 19}) { // reactions that never ignite
            parm(1, first + 1) = 1e30;
            parm(1, first + 2) = 1.0;
        }
        fill(ip_eos_i2u, {3});
        fill(ip_eos_type, {1});
        db_resize(ip_eos_parm, 0, kEosParmWords);
        at(ip_eos_parm, kEosParmWords) = 1.0; // Gruneisen, all coefficients 0: p = K ln(V0/V)
        eos_total = 1;
        at(ip_part_eosid, 1) = with_eos ? 1 : 0;
        family(2, {1});
        groups();
        for (std::int32_t p = 1; p <= 8; ++p) {
            strain(2, 1, p)[0] = -1e-3;
            deps(2, 1, p)[0] = -1e-3;
            at(solid_family(2).volume, p) = 0.45;
        }
        stress_update();
        const double* s = stress(2, 1, 3);
        const double* h = &at(solid_family(2).history, 1 + 2 * 20);
        return Run{{s[0], s[1], s[2], s[3], s[4], s[5]},
                   h[12],
                   at(solid_family(2).eosdata, 3),
                   at(solid_family(2).stiffness, 2)};
    };
    const Run own = run(false), eos = run(true);
    // Compressed and unreacted, the model's pressure is the compaction (K/n)(J^n - 1) with
    // J = exp(1e-3).
    const double J = std::exp(1e-3);
    EXPECT_NEAR(own.model_pressure, kK / 3.0 * (J * J * J - 1.0), 1e-9 * kK);
    EXPECT_EQ(eos.model_pressure, own.model_pressure);
    EXPECT_NEAR(eos.eos_pressure, p_eos, 1e-9 * p_eos);
    const auto mean = [](const Run& r) { return (r.stress[0] + r.stress[1] + r.stress[2]) / 3.0; };
    EXPECT_NEAR(mean(own), -own.model_pressure, 1e-9 * kK);
    EXPECT_NEAR(mean(eos), -p_eos, 1e-9 * kK);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(eos.stress[k] - mean(eos), own.stress[k] - mean(own), 1e-9 * kK) << k;
    for (int k = 3; k < 6; ++k)
        EXPECT_EQ(eos.stress[k], own.stress[k]) << k;
    // The bulk word is the EOS tangent, K for the logarithmic law; the model's own is twice
    // its compaction tangent K J^n.
    EXPECT_EQ(eos.bulk, kK);
    EXPECT_NEAR(own.bulk, 2.0 * kK * J * J * J, 1e-9 * kK);
}

// A point update in which every output depends on the order of the points: the element's
// accumulators are order-sensitive sums, it changes its own increments, counts failed points
// and leaves a material-failure code.
void order_sensitive_point(PointArgs& a) {
    for (int k = 0; k < 6; ++k)
        a.stress[k] = 0.5 * a.stress[k] + 1.1 * a.strain[k] + a.deps[k];
    a.h[0] += a.strain[0];
    a.G = a.G * 1.000001 + a.strain[0];
    a.K += 3.3 * a.strain[1];
    a.q = a.q * 0.9 + a.deps[2];
    if (a.strain[2] > 0.5) ++a.failed;
    if (a.strain[3] > 0.9) a.flag = 2;
    a.deps[0] *= 0.75;
}

TEST_F(StressUpdate, PairedPointsGiveWhatSingleCallsGive) {
    materials({1});
    parm(1, 1) = 1000.0;
    fill(ip_eos_i2u, {3});
    fill(ip_eos_type, {1});
    db_resize(ip_eos_parm, 0, kEosParmWords);
    at(ip_eos_parm, kEosParmWords) = 1.0;
    eos_total = 1;
    // Families of 1, 4 and 27 points: pairs across elements, within an element, and an odd
    // point left over.
    const std::int32_t families[] = {1, 3, 4};
    filled_families(families, 12345, -0.1, true);
    for (std::int32_t t : families) {
        const SolidFamilyArrays& a = solid_family(t);
        const std::int32_t n = element_point_count(t);
        // 1, 2: updated (2 leaves code 2); 3 with 4 failed; 5 pending; 6 with 7's increment
        // over the limit; 8 failing by its points; 9 updated.
        strain(t, 2, n)[3] = 0.95;
        at(a.fail, 4) = 1;
        at(a.fail, 5) = 5;
        deps(t, 7, 1)[1] = 200.0;
        for (std::int32_t p = 1; p <= n; ++p) {
            strain(t, 8, p)[2] = 0.6;
            strain(t, 2, p)[2] = 0.4;
        }
    }
    constexpr DispatchFlags kRow{
        .failure = Failure::Count, .words = kWordG | kWordK | kWordQ, .eos = true};
    const double* eos = ptr(ip_eos_parm);
    struct Outcome {
        std::vector<std::vector<double>> reals;
        std::vector<std::vector<float>> eint;
        std::vector<std::vector<std::int32_t>> fail;
        std::vector<double> booked;
        std::vector<std::string> records;
    };
    const auto snapshot = [&] {
        Outcome o;
        for (std::int32_t t : families) {
            const SolidFamilyArrays& a = solid_family(t);
            for (auto arr : {a.stress, kDeps[t - 1], a.history, a.stiffness, a.eosdata})
                o.reals.emplace_back(ptr(arr), ptr(arr) + room(arr));
            o.eint.emplace_back(ptr(a.eint), ptr(a.eint) + room(a.eint));
            o.fail.emplace_back(ptr(a.fail), ptr(a.fail) + room(a.fail));
        }
        o.booked.push_back(part_real(1, PartReal::internal_work));
        return o;
    };
    const auto restore = [&](const Outcome& o) {
        std::size_t r = 0, k = 0;
        for (std::int32_t t : families) {
            const SolidFamilyArrays& a = solid_family(t);
            for (auto arr : {a.stress, kDeps[t - 1], a.history, a.stiffness, a.eosdata}) {
                std::copy(o.reals[r].begin(), o.reals[r].end(), ptr(arr));
                ++r;
            }
            std::copy(o.eint[k].begin(), o.eint[k].end(), ptr(a.eint));
            std::copy(o.fail[k].begin(), o.fail[k].end(), ptr(a.fail));
            ++k;
        }
        part_real(1, PartReal::internal_work) = o.booked[0];
    };
    const Outcome start = snapshot();
    std::int32_t pairs = 0;
    const auto run = [&](bool paired, bool split, const double* eos) {
        restore(start);
        const std::size_t listed = list_records().size();
        std::vector<WorkBooking> bookings(9);
        Outcome o;
        for (std::int32_t t : families) {
            const FamilyView v = family_view(t, element_point_count(t));
            GroupCall g{1,    9,     1,     1,   true,
                        true, 100.0, false, eos, split ? bookings.data() : nullptr};
            if (paired)
                update_group<kRow>(v, g, order_sensitive_point, [&](PointArgs& a, PointArgs& b) {
                    ++pairs;
                    order_sensitive_point(a);
                    order_sensitive_point(b);
                });
            else
                update_group<kRow>(v, g, order_sensitive_point);
            for (const WorkBooking& b : bookings)
                for (std::int32_t j = 0; j < b.count; ++j)
                    o.booked.push_back(b.value[j]);
        }
        Outcome after = snapshot();
        after.booked.insert(after.booked.end(), o.booked.begin(), o.booked.end());
        const auto records = list_records();
        after.records.assign(records.begin() + static_cast<std::ptrdiff_t>(listed), records.end());
        return after;
    };
    // With and without the split-loop bookings and the equation of state (which moves the
    // new-stress booking after the element).
    for (int c = 0; c < 4; ++c) {
        const bool split = c % 2 == 1;
        const double* with = c < 2 ? eos : nullptr;
        const Outcome single = run(false, split, with);
        pairs = 0;
        const Outcome paired = run(true, split, with);
        // 1 + 4 + 2 pairs from one 9-element range in each family of 1, 4 and 27 points.
        EXPECT_EQ(pairs, 2 + 6 * 2 + 6 * 13) << c;
        // Bit for bit: equal doubles compare equal, and NaN appears nowhere here.
        EXPECT_EQ(single.reals, paired.reals) << c;
        EXPECT_EQ(single.eint, paired.eint) << c;
        EXPECT_EQ(single.fail, paired.fail) << c;
        EXPECT_EQ(single.booked, paired.booked) << c;
        EXPECT_EQ(single.records, paired.records) << c;
        // Elements 2, 5, 7 listed in that order; 8 failed by its points, not listed.
        ASSERT_EQ(single.records.size(), 9u) << c;
        EXPECT_EQ(single.fail[0][7], 1);
    }
}

// Points updated side by side book into their element what the points updated one at a time
// book, bit for bit, where some points of a set have no booking (a NaN first component of the
// stress or the increment), where a point books -0.0 first, and where works of both signs
// cancel: in runs of one-point elements, in the sets of eight-point elements and in the sets and
// remainders of 27-point elements, into the part and into the split loop's bookings.
TEST_F(StressUpdate, PointsSideBySideBookWhatPointsAloneBook) {
    materials({1});
    const std::int32_t families[] = {1, 2, 4};
    filled_families(families, 777, -0.4, false);
    for (std::int32_t t : families) {
        const std::int32_t n = element_point_count(t);
        std::int32_t k = 0;
        for (std::int32_t e = 1; e <= 9; ++e)
            for (std::int32_t p = 1; p <= n; ++p, ++k) {
                if (k % 3 == 1) stress(t, e, p)[0] = kNaN;
                if (k % 5 == 2) deps(t, e, p)[0] = kNaN;
            }
        // Element 4's first point books -0.0 before its update: a stress of -0 against
        // positive increments.
        for (int c = 0; c < 6; ++c) {
            stress(t, 4, 1)[c] = -0.0;
            deps(t, 4, 1)[c] = 0.25;
        }
    }
    const auto point = [](double* s, const double* d) {
        for (int c = 0; c < 6; ++c)
            s[c] = s[c] * -0.75 + d[c];
    };
    struct Outcome {
        std::vector<std::uint64_t> bits; // stress, the part's work and the bookings
        std::vector<std::uint32_t> eint;
    };
    const auto run = [&](std::int32_t width, bool split) {
        lane_width_select(width);
        Outcome o;
        for (std::int32_t t : families) {
            const SolidFamilyArrays& a = solid_family(t);
            const std::vector<double> stress0(ptr(a.stress), ptr(a.stress) + room(a.stress));
            const std::vector<float> eint0(ptr(a.eint), ptr(a.eint) + room(a.eint));
            part_real(1, PartReal::internal_work) = 0.0;
            std::vector<WorkBooking> bookings(9);
            const FamilyView v = family_view(t, element_point_count(t));
            const GroupCall g{1,     9,       1,       1, true, false, 0.0, false, nullptr,
                              split ? bookings.data() : nullptr};
            update_group<DispatchFlags{}>(
                v, g, [&](PointArgs& p) { point(p.stress, p.deps); }, NoPairUpdate{},
                LaneUpdate{LaneKernel::ElasticUpdate, [&]<int M>(LaneArgs<M>& l) {
                               for (int q = 0; q < M; ++q)
                                   point(l.stress + 6 * q, l.deps + 6 * q);
                           }});
            for (std::int64_t k = 1; k <= room(a.stress); ++k)
                o.bits.push_back(std::bit_cast<std::uint64_t>(at(a.stress, k)));
            for (std::int64_t k = 1; k <= room(a.eint); ++k)
                o.eint.push_back(std::bit_cast<std::uint32_t>(at(a.eint, k)));
            o.bits.push_back(std::bit_cast<std::uint64_t>(part_real(1, PartReal::internal_work)));
            for (const WorkBooking& b : bookings)
                for (std::int32_t j = 0; j < b.count; ++j)
                    o.bits.push_back(std::bit_cast<std::uint64_t>(b.value[j]));
            std::copy(stress0.begin(), stress0.end(), ptr(a.stress));
            std::copy(eint0.begin(), eint0.end(), ptr(a.eint));
        }
        return o;
    };
    for (const bool split : {false, true}) {
        const Outcome one = run(1, split);
        for (const std::int32_t width : {2, 4, 8}) {
            if (!lane_width_runs(width)) continue;
            SCOPED_TRACE(std::to_string(width) + (split ? " split" : ""));
            const Outcome side = run(width, split);
            EXPECT_EQ(side.bits, one.bits);
            EXPECT_EQ(side.eint, one.eint);
        }
    }
    lane_width_select(0);
}

// A lane update runs at the width of its kind (the run's forced width when one is forced): the
// widest set of points it is handed is that width; at one lane the point update does it all.
TEST_F(StressUpdate, LaneUpdatesRunAtTheWidthOfTheirKind) {
    materials({1});
    family(1, std::vector<std::int32_t>(9, 1)); // nine one-point elements: sets of up to 8
    groups();
    const FamilyView v = family_view(1, 1);
    const GroupCall g{1, 9, 1, 1, false, false, 0.0, false};
    const std::int32_t widest = lane_width_offered();
    for (const LaneKernel kind : {LaneKernel::ElasticUpdate, LaneKernel::JcUpdate,
                                  LaneKernel::HexDefgrad}) {
        for (const std::int32_t forced : {0, 1, 2, 4, 8}) {
            SCOPED_TRACE(std::string(lane_kernel_name(kind)) + " " + std::to_string(forced));
            lane_width_select(forced);
            const std::int32_t width =
                forced == 0 ? lane_width_preferred(kind, widest) : std::min(forced, widest);
            int seen = 0, singles = 0;
            update_group<DispatchFlags{}>(
                v, g, [&](PointArgs&) { ++singles; }, NoPairUpdate{},
                LaneUpdate{kind, [&]<int M>(LaneArgs<M>&) { seen = std::max(seen, M); }});
            EXPECT_EQ(seen, width > 1 ? width : 0);
            EXPECT_EQ(singles, width > 1 ? 0 : 9);
        }
    }
    lane_width_select(0);
}

// The energies of a set of points booked side by side: each lane as book_work books it, one
// booking, both or none; a lane without a booking keeps its float bits (a signalling NaN is
// not quieted by a trip through double).
template <int M> void check_energy_lanes() {
    struct Case {
        float eint;
        double b1, b2;
        bool first, second;
    };
    const float signalling = std::bit_cast<float>(std::uint32_t{0x7fa00001});
    const Case cases[] = {
        {1.5f, 0.1, 0.2, true, true},      {signalling, 1.0, 2.0, false, false},
        {-0.0f, -0.0, 0.0, true, false},   {3.0e38f, 3.0e38, 1.0, true, true},
        {1.0e-45f, 1e-46, 1e-300, false, true}, {-2.5f, 1.0 / 3.0, -1.0 / 7.0, true, true},
        {signalling, 1.0, 2.0, false, true},    {7.0f, 1e20, -1e20, false, false},
    };
    constexpr int kCases = static_cast<int>(std::size(cases));
    for (int first = 0; first < kCases; first += M) {
        float got[M], want[M];
        Lanes<M> b1{}, b2{};
        Lanes<M> on1{}, on2{};
        for (int q = 0; q < M; ++q) {
            const Case& c = cases[(first + q) % kCases];
            got[q] = want[q] = c.eint;
            set_lane<M>(b1, q, c.b1);
            set_lane<M>(b2, q, c.b2);
            set_lane<M>(on1, q, c.first ? 1.0 : 0.0);
            set_lane<M>(on2, q, c.second ? 1.0 : 0.0);
            double work = 0.0;
            if (c.first) book_work(c.b1, want[q], work);
            if (c.second) book_work(c.b2, want[q], work);
        }
        book_energies_lanes<M>(got, b1, on1 != 0.0, b2, on2 != 0.0);
        for (int q = 0; q < M; ++q)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got[q]), std::bit_cast<std::uint32_t>(want[q]))
                << "width " << M << ", case " << (first + q) % kCases;
    }
}

TEST(StressWorkLanes, EnergiesOfASetAreThoseOfEachPointBookedAlone) {
    check_energy_lanes<2>();
    check_energy_lanes<4>();
    check_energy_lanes<8>();
    int ran = 0;
    for (const std::int32_t n : {2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        lanes_run([&]<int N>() {
            if constexpr (N > 1) check_energy_lanes<N>();
            ++ran;
        });
    }
    lane_width_select(0);
    EXPECT_GE(ran, 2);
}

using StressUpdateDeath = StressUpdate;

TEST_F(StressUpdateDeath, SetUpStopsForWhatThisBuildCannotRun) {
    // The second part (102, material 12) carries what is being checked.
    struct Case {
        std::int32_t type;
        std::int32_t eos_type; // 0: no equation of state
        double failure_type, damage_type;
        const char* stop; // empty: the part runs
    };
    // A type that still stands in for its model (taken from the registry, so that building
    // models does not wear the case away); once every type has its model the case drops out.
    std::int32_t unbuilt = 0;
    for (const MaterialDescriptor& d : material_standins())
        if (unbuilt == 0 && !d.no_update_by_design && (d.facts.type < 10 || d.facts.type > 19) &&
            !material_update_available(d.facts.type))
            unbuilt = d.facts.type;
    const Case cases[] = {
        {unbuilt, 0, 0, 0, "\\(material 12\\) has no stress update in this build"},
        {3, 1, 0, 0, ""},
        {3, 4, 0, 0, ""},
        {3, 3, 0, 0, "equation of state 77 of part 102 is of type 3 \\(\\*EOS_TAIT\\)"},
        {2, 3, 0, 0, "equation of state 77 of part 102 is of type 3"},
        {1, 3, 0, 0, ""}, // the elastic model runs no equation of state at all
        {3, 0, 1, 0, ""},
        {3, 0, 3, 0, ""},  // node splitting opens cracks in directions 2 to 4
        {3, 0, 5, 0, ""},  // glass's own code: cracks across the largest principal stress
        {3, 0, 1, 14, ""}, // the regularised types read the element axes and thickness
        {3, 0, 1, 16, ""},
        {3, 0, 1, 17, ""},
        {3, 0, 1, 18, ""},
        {3, 0, 1, 19, ""},
        {33, 0, 1, 17, ""},
    };
    for (const Case& c : cases) {
        if (c.type == 0) continue;
        materials({1, c.type});
        if (c.eos_type != 0) {
            fill(ip_eos_i2u, {77});
            fill(ip_eos_type, {c.eos_type});
            at(ip_part_eosid, 2) = 1;
        }
        parm(2, kSlotFailureType) = c.failure_type;
        parm(2, kSlotDamageType) = c.damage_type;
        if (std::string(c.stop).empty())
            material_update_check();
        else
            EXPECT_EXIT(material_update_check(), ::testing::ExitedWithCode(1), c.stop)
                << c.type << " " << c.eos_type;
    }
}

} // namespace
