#include "materials/stress_update.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "materials/damage.hpp"
#include "elements/erosion.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_jc.hpp"
#include "model/material_type_table.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "elements/element_energy.hpp"
#include "model/part_reals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tervane {

namespace {

// Strain increments of the cycle, by family code.
constexpr NamedArray<Pool::r> kDeps[9] = {ip_tetl_deps, ip_hexl_deps, ip_tetq_deps,
                                          ip_hexq_deps, ip_tetc_deps, ip_hexc_deps,
                                          ip_pril_deps, ip_priq_deps, ip_pric_deps};

// Base addresses of one family's arrays (index 0 = element 1 or point 1). Taken again after
// every erosion: the features an erosion hands the element to may grow the pools.
struct FamilyView {
    std::int32_t t = 0;
    std::int32_t n = 0;
    const std::int32_t* pid = nullptr;
    const double* strain = nullptr;
    const double* deps = nullptr;
    double* stress = nullptr;
    const double* volume = nullptr;
    const double* inivol = nullptr;
    const std::int64_t* lochis = nullptr;
    double* history = nullptr;
    std::int32_t* fail = nullptr;
    const double* fmat = nullptr;
    const double* umat = nullptr;
    double* stiffness = nullptr;
    float* eint = nullptr;
    double* eosdata = nullptr;
    const std::int32_t* part_matid = nullptr;
    const std::int32_t* mat_type = nullptr;
    double* mat_parm = nullptr;
    double* part_rdata = nullptr;

    void refresh() {
        const SolidFamilyArrays& a = solid_family(t);
        pid = ptr(a.pid);
        strain = ptr(a.strain);
        deps = ptr(kDeps[t - 1]);
        stress = ptr(a.stress);
        volume = ptr(a.volume);
        inivol = ptr(a.inivol);
        lochis = ptr(a.lochis);
        history = ptr(a.history);
        fail = ptr(a.fail);
        fmat = ptr(a.fmat);
        umat = ptr(a.umat);
        stiffness = ptr(a.stiffness);
        eint = ptr(a.eint);
        eosdata = ptr(a.eosdata);
        part_matid = ptr(ip_part_matid);
        mat_type = ptr(ip_mat_type);
        mat_parm = ptr(ip_mat_parm);
        part_rdata = ptr(ip_part_rdata);
    }
};

// What the update of one point is handed (the update contract); a model takes what it needs.
struct PointArgs {
    const double* strain;
    const double* deps;
    double* stress;
    double* h;
    double* P;
    const double* F;
    const double* U;
    double V;
    double V0;
    std::int32_t& failed;
    std::int32_t& flag;
    double& G;
    double& K;
    double& q;
    double& d;
    std::int32_t e;
    std::int32_t p;
};

enum class Failure { None, Count, Flag };

// Stiffness words written after the last point (bit k-1 for word k).
inline constexpr unsigned kWordG = 1, kWordK = 2, kWordQ = 4, kWordD = 8;

// One row of the dispatch table: how the element's failure is decided, which stiffness words
// the accumulators go to, the start values of q and d, and whether an equation of state
// follows.
struct DispatchRow {
    Failure failure = Failure::None;
    unsigned words = 0;
    unsigned nonzero = 0; // words written only when their accumulator is not 0
    bool q_from_word3 = false;
    bool d_one = false;
    bool eos = false;
};

constexpr unsigned kGK = kWordG | kWordK, kKD = kWordK | kWordD;
constexpr unsigned kAll = kWordG | kWordK | kWordQ | kWordD;
constexpr Failure kNone = Failure::None, kCount = Failure::Count, kFlag = Failure::Flag;

// The rows of every type with a solid update, whether or not its model is built yet (a part
// of a type without one stops at set-up); the types missing here have no update.
struct TypeRow {
    std::int32_t type;
    DispatchRow row;
};
constexpr TypeRow kDispatchRows[] = {
    {1, {kCount, kWordG | kWordK | kWordD}},
    {2, {kCount, 0, 0, false, false, true}},
    {3, {kCount, 0, 0, false, false, true}},
    {6, {kCount}},
    {7, {kNone}},
    {8, {kNone, 0, 0, true, false, true}},
    {9, {kFlag, kWordD}},
    {10, {kCount, kAll, kAll, false, false, true}},
    {11, {kCount, kAll, kAll, false, false, true}},
    {12, {kCount, kAll, kAll, false, false, true}},
    {13, {kCount, kAll, kAll, false, false, true}},
    {14, {kCount, kAll, kAll, false, false, true}},
    {15, {kCount, kAll, kAll, false, false, true}},
    {16, {kCount, kAll, kAll, false, false, true}},
    {17, {kCount, kAll, kAll, false, false, true}},
    {18, {kCount, kAll, kAll, false, false, true}},
    {19, {kCount, kAll, kAll, false, false, true}},
    {20, {kFlag, kWordK}},
    {21, {kFlag, kWordK}},
    {22, {kCount}},
    {24, {kNone, kGK}},
    {25, {kCount}},
    {26, {kCount}},
    {27, {kNone}},
    {28, {kNone, kWordD, 0, false, true}},
    {29, {kCount}},
    {30, {kNone, kGK, kGK}},
    {31, {kNone, kWordK, kWordK}},
    {32, {kCount, kWordG | kWordQ | kWordD}},
    {33, {kFlag}},
    {34, {kNone, kKD}},
    {35, {kCount, kGK}},
    {39, {kCount}},
    {40, {kCount, kWordD}},
    {41, {kCount, 0, 0, false, false, true}},
    {42, {kNone}},
    {43, {kNone}},
    {44, {kCount}},
    {45, {kNone, kWordD}},
    {46, {kNone, kWordK}},
    {47, {kNone, kWordD, 0, false, true}},
    {48, {kNone, kGK}},
    {49, {kNone, kGK}},
    {50, {kCount, kWordQ | kWordD, 0, false, false, true}},
    {51, {kNone, kKD}},
    {52, {kCount}},
    {53, {kNone, kKD}},
    {54, {kCount, 0, 0, false, false, true}},
    {55, {kNone, kKD}},
    {56, {kCount}},
    {57, {kCount, kWordG, 0, true, false, true}},
    {59, {kNone, kWordK}},
    {60, {kNone, kKD}},
    {61, {kFlag, kKD}},
    {62, {kCount, kWordG | kWordD, 0, true, true, true}},
    {63, {kCount, 0, 0, true, false, true}},
    {64, {kCount, kWordK}},
    {65, {kCount}},
    {66, {kCount}},
    {67, {kCount, kWordD}},
    {68, {kCount, 0, 0, false, false, true}},
    {69, {kNone, kKD}},
    {70, {kCount}},
    {71, {kCount, kWordK}},
    {72, {kNone, kWordK}},
    {73, {kNone, kWordK}},
};

constexpr DispatchRow dispatch_row(std::int32_t type) {
    for (const TypeRow& r : kDispatchRows)
        if (r.type == type) return r.row;
    return DispatchRow{};
}

void erode(FamilyView& v, std::int32_t e, std::int32_t code) {
    element_erode(e, v.t, code);
    v.refresh();
}

void zero_stress(FamilyView& v, std::int32_t e) {
    double* s = v.stress + (static_cast<std::int64_t>(e) - 1) * v.n * 6;
    std::fill(s, s + 6 * v.n, 0.0);
}

// The strain-increment check of one element: an element with a NaN component or one above
// the limit in absolute value is eroded (the first offending point decides, and any one
// ends the element). The negated comparison catches NaN as well.
void increment_check(FamilyView& v, std::int32_t e, double limit) {
    if (v.fail[e - 1] == 1) return;
    const double* d = v.deps + (static_cast<std::int64_t>(e) - 1) * v.n * 6;
    bool bad = false;
    for (std::int32_t k = 0; k < 6 * v.n; ++k)
        bad |= !(std::abs(d[k]) <= limit);
    if (bad) erode(v, e, kErodeStrainIncrement);
}

void book_energy(FamilyView& v, std::int32_t first, std::int32_t last, double& part_work) {
    const std::int64_t i0 = (static_cast<std::int64_t>(first) - 1) * v.n;
    internal_energy_increment(v.stress + 6 * i0, v.deps + 6 * i0, v.volume + i0, v.eint + i0,
                              part_work, static_cast<std::int64_t>(last - first + 1) * v.n);
}

// Stress work of one point for one of its two bookings; a point whose xx stress or xx
// strain increment is NaN books nothing.
inline void book_point(const double* s, const double* d, double V, float& eint, double& work) {
    if (std::isnan(s[0]) || std::isnan(d[0])) return;
    const double b =
        0.5 * V *
        (s[0] * d[0] + s[1] * d[1] + s[2] * d[2] + s[3] * d[3] + s[4] * d[4] + s[5] * d[5]);
    eint = static_cast<float>(eint + b);
    work += b;
}

// The element loop of one group of type row `row` and model `model` (an empty model for the
// types without an update). Each element is checked, booked and updated in one pass over its
// data, which gives what separate passes over the group give: the strain-increment check of
// an element (when it is the group's last criterion, increment_on) comes before its booking
// and update, and no criterion, booking or model looks at another element. Points of an
// updated element book their old stress right before and their new stress right after their
// update.
template <class Model>
void update_group(FamilyView& v, std::int32_t first, std::int32_t last, std::int32_t m,
                  std::int32_t part, const DispatchRow& row, bool book, bool increment_on,
                  double increment_limit, bool fields, Model model) {
    const std::int32_t n = v.n;
    const std::int32_t nh =
        material_type_entry(material_type_table.history_count, v.mat_type[m - 1]);
    const std::int32_t threshold = std::max(1, n / 4);
    for (std::int32_t e = first; e <= last; ++e) {
        if (increment_on) increment_check(v, e, increment_limit);
        std::int32_t& flag = v.fail[e - 1];
        if (flag != 0) {
            if (flag == 1) zero_stress(v, e);
            if (book) book_energy(v, e, e, part_reals(v.part_rdata, part)[PartReal::internal_work]);
            if (flag >= 2)
                erode(v, e, flag);
            else
                zero_stress(v, e);
            if (book) book_energy(v, e, e, part_reals(v.part_rdata, part)[PartReal::internal_work]);
            continue;
        }
        double* P = v.mat_parm + (static_cast<std::int64_t>(m) - 1) * kMatParmWords;
        double* w = v.stiffness + (static_cast<std::int64_t>(e) - 1) * 6;
        std::int32_t failed = 0;
        double G = 0.0, K = 0.0;
        double q = row.q_from_word3 ? w[2] : 0.0;
        double d = row.d_one ? 1.0 : 0.0;
        double work = 0.0;
        const std::int64_t i0 = (static_cast<std::int64_t>(e) - 1) * n;
        double* h = v.lochis[e - 1] > 0 ? v.history + (v.lochis[e - 1] - 1) : nullptr;
        for (std::int32_t p = 1; p <= n; ++p) {
            const std::int64_t i = i0 + p - 1;
            double* s = v.stress + 6 * i;
            const double* de = v.deps + 6 * i;
            if (book) book_point(s, de, v.volume[i], v.eint[i], work);
            if (fields) field_values_load(e, v.t, p);
            PointArgs a{v.strain + 6 * i,
                        de,
                        s,
                        h != nullptr ? h + static_cast<std::int64_t>(p - 1) * nh : nullptr,
                        P,
                        v.fmat + 9 * i,
                        v.umat + 6 * i,
                        v.volume[i],
                        v.inivol[i],
                        failed,
                        flag,
                        G,
                        K,
                        q,
                        d,
                        e,
                        p};
            model(a);
            if (book) book_point(s, de, v.volume[i], v.eint[i], work);
        }
        part_reals(v.part_rdata, part)[PartReal::internal_work] += work;
        if (row.failure == Failure::Count && failed >= threshold) flag = 1;
        const auto put = [&row](unsigned bit, double value, double& word) {
            if ((row.words & bit) && (!(row.nonzero & bit) || value != 0.0)) word = value;
        };
        put(kWordG, G, w[0]);
        put(kWordK, K, w[1]);
        put(kWordQ, q, w[2]);
        put(kWordD, d, w[3]);
        // An element failed by its points keeps flag 1 and is not listed; a count of 2 or
        // more left by a model is eroded as a material failure.
        if (flag > 0) erode(v, e, kErodeMaterialFailure);
    }
}

// Runs the group with the update of its material type.
void dispatch_group(FamilyView& v, std::int32_t first, std::int32_t last, std::int32_t m,
                    std::int32_t part, std::int32_t type, bool book, bool increment_on,
                    double limit, bool fields) {
    switch (type) {
    case 1:
        update_group(v, first, last, m, part, dispatch_row(1), book, increment_on, limit, fields,
                     [](PointArgs& a) {
                         mat_elastic_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.G,
                                            a.K, a.d);
                     });
        break;
    case 2:
        update_group(
            v, first, last, m, part, dispatch_row(2), book, increment_on, limit, fields,
            [](PointArgs& a) { mat_jc_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P); });
        break;
    case 29:
        update_group(v, first, last, m, part, dispatch_row(29), book, increment_on, limit, fields,
                     [](PointArgs& a) {
                         mat_jc_field_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
                     });
        break;
    case 72:
        update_group(v, first, last, m, part, dispatch_row(72), book, increment_on, limit, fields,
                     [](PointArgs&) { mat_explosive_hvrb_update(); });
        break;
    default:
        // Types without an update: their points are left as they are.
        update_group(v, first, last, m, part, DispatchRow{}, book, increment_on, limit, false,
                     [](PointArgs&) {});
        break;
    }
}

// Types whose stress has no update by design (rigid, the shell-only composites and the types
// without a model).
bool no_update_by_design(std::int32_t m) {
    return m == 4 || m == 5 || m == 23 || m == 36 || m == 37 || m == 38 || m == 58;
}

} // namespace

bool material_update_available(std::int32_t m) {
    return m == 1 || m == 2 || m == 29 || m == 72 || no_update_by_design(m);
}

void material_update(std::int32_t family, std::int32_t n) {
    const std::int32_t N = element_count(family);
    if (N == 0) return;
    FamilyView v;
    v.t = family;
    v.n = n;
    v.refresh();
    const std::int64_t points = static_cast<std::int64_t>(N) * n;
    energy_volume_correction(v.deps, v.volume, v.eosdata, points);

    const std::int32_t groups = solid_group_counts[static_cast<std::size_t>(family - 1)];
    for (std::int32_t g = 1; g <= groups; ++g) {
        const std::int32_t* sg = ptr(ip_solid_group);
        const std::int32_t first = sg[(g - 1) * 10 + family - 1];
        const std::int32_t last = sg[g * 10 + family - 1] - 1;
        if (last < first) continue;
        const std::int32_t part = v.pid[first - 1];
        const std::int32_t m = v.part_matid[part - 1];
        const std::int32_t type = v.mat_type[m - 1];
        const PartReals rd = part_reals(v.part_rdata, part);
        const double geometric = rd[PartReal::erosion_geometric_strain];
        const double volumetric = rd[PartReal::erosion_volumetric_strain];
        const double plastic = rd[PartReal::erosion_plastic_strain];
        const double temperature = rd[PartReal::erosion_temperature];
        const double increment = rd[PartReal::strain_increment_limit];
        const double damage = rd[PartReal::erosion_damage];

        // Criteria in their fixed order; a NaN limit counts as set.
        if (geometric != 0.0 || std::isnan(geometric))
            erosion_strain_check(v.strain, v.fail, geometric, n, first, last, family,
                                 kErodeGeometricStrain);
        v.refresh();
        if (volumetric != 0.0 || std::isnan(volumetric))
            erosion_volumetric_check(v.strain, v.fail, volumetric, n, first, last, family,
                                     kErodeVolumetricStrain);
        v.refresh();
        if (plastic != 0.0 || std::isnan(plastic))
            erosion_plastic_strain_check(v.fail, type, plastic, n, first, last, family,
                                         kErodePlasticStrain);
        v.refresh();
        if (temperature > 0.0)
            erosion_temperature_check(v.fail, type, temperature, n, first, last, family,
                                      kErodeTemperature);
        v.refresh();
        // Rigid material is exempt from the strain-increment check. It goes with the element
        // loop unless the damage criterion still has to follow it.
        const bool increment_on = type != kRigidMaterial;
        const bool increment_last = increment_on && !(damage > 0.0);
        if (increment_on && !increment_last) {
            for (std::int32_t e = first; e <= last; ++e)
                increment_check(v, e, increment);
            erosion_damage_check(v.fail, type, damage, n, first, last, family, kErodeDamage);
            v.refresh();
        }
        const double* P = v.mat_parm + (static_cast<std::int64_t>(m) - 1) * kMatParmWords;
        dispatch_group(v, first, last, m, part, type, type != kRigidMaterial, increment_last,
                       increment, damage_uses_fields(P));
    }
    energy_volume_correction(v.deps, v.volume, v.eosdata, points);
}

void material_update_device_flags(std::int32_t family) {
    const std::int32_t N = element_count(family);
    const SolidFamilyArrays& a = solid_family(family);
    for (std::int32_t j = 1; j <= N; ++j) {
        std::int32_t& flag = at(a.fail, j);
        const std::int32_t part = at(a.pid, j);
        const std::int32_t type = at(ip_mat_type, at(ip_part_matid, part));
        if (type == kPowderBurnMaterial && flag == kErodeStrainIncrement) {
            flag = 0;
        } else if (flag >= 2) {
            std::int32_t code = flag;
            element_erode(j, family, code);
        }
    }
}

void material_update_check() {
    for (std::int32_t part = 1; part <= part_total; ++part) {
        if (!part_has_material(part)) continue;
        const std::int32_t m = at(ip_part_matid, part);
        if (m < 1 || m > material_total) continue;
        const std::int32_t type = at(ip_mat_type, m);
        const std::int32_t material_id = at(ip_mat_i2u, m);
        const KeywordLookup mat = keyword_lookup(1000 + type);
        const std::string mat_name = mat.name.empty() ? "material type " + std::to_string(type)
                                                      : "*" + std::string(mat.name);
        std::string problem;
        if (!material_update_available(type)) {
            problem = "the command " + mat_name + " (material " + std::to_string(material_id) +
                      ") has no stress update in this build yet";
        } else if (at(ip_part_eosid, part) != 0) {
            const std::int32_t eos = at(ip_part_eosid, part);
            problem = "the command *EOS (equation of state " + std::to_string(at(ip_eos_i2u, eos)) +
                      ", part " + std::to_string(part_i2u(part)) +
                      ") is not available yet in this build (the stress update has no "
                      "equation-of-state step)";
        }
        if (problem.empty()) continue;
        std::cerr << "tervane: " << problem << "\n";
        program_exit_(1);
    }
}

} // namespace tervane
