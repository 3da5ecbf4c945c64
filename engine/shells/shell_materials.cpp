/*
 * Advances the stresses of the shell points by one cycle for elastic, metal and Mooney-Rivlin
 * parts and books the internal work that goes with it. For each element the erosion criteria come
 * first, then the material update, with the work taken from the stresses before and after it. The
 * fail flag ties the steps together: the criteria or too many failed points can set it, and a
 * failed element has its stress zeroed and skips the update. Set-up fills the same stress, history
 * and stiffness arrays beforehand. Element, part, material and point numbers count from 1, hence
 * the offsets of one less.
 */
#include "shells/shell_materials.hpp"

#include "core/pools.hpp"
#include "core/smp.hpp"
#include "elements/element_energy.hpp"
#include "elements/erosion.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_metal.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/material_blocks.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "shells/shell_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr std::int32_t kElastic = 1;
constexpr std::int32_t kMetal = 3;
constexpr std::int32_t kMooneyRivlin = 28;

// What differs between the two families: 3 x 5 points against 4 x 5, and the names of two arrays.
// Names are kept rather than addresses, so ptr() can be asked again for each element after a pool
// has moved.
struct Kind {
    std::int32_t t;
    std::int32_t n; // points per element
    NamedArray<Pool::r> deps;
    NamedArray<Pool::r> thick;
};

Kind kind_of(std::int32_t t) {
    return t == kShellTri ? Kind{t, 15, ip_shellt_deps, ip_shellt_thick}
                          : Kind{t, 20, ip_shellq_deps, ip_shellq_thick};
}

// Null when the material keeps no history or the element has no block. Points follow each other in
// steps of nh: a block starting at 101 with nh = 8 puts point 3 at offset 100 + 16 = 116.
double* point_history(const ShellFamilyArrays& a, std::int32_t e, std::int32_t p, std::int32_t nh) {
    const std::int64_t first = at(a.lochis, e);
    if (nh == 0 || first <= 0) return nullptr;
    return ptr(a.history) + (first - 1) + std::int64_t{p - 1} * nh;
}

// 0.5 V (stress . deps) of every point into its energy and the part: the triangles with their
// through-thickness rule, the quadrilaterals point by point.
void book(std::int32_t t, const double* stress, const double* deps, const double* volume,
          float* eint, double& work) {
    if (t == kShellTri)
        shell_internal_energy_increment(stress, deps, volume, eint, work);
    else
        internal_energy_increment(stress, deps, volume, eint, work, 20);
}

// A limit of zero switches the geometric, volumetric and plastic criteria off, while a NaN limit
// still runs them. Temperature and damage need a limit above zero, so NaN leaves those two off.
void erosion_criteria(const ShellFamilyArrays& a, const Kind& k, std::int32_t e, std::int32_t p,
                      std::int32_t type) {
    std::int32_t* fail = ptr(a.fail);
    const double geometric = part_real(p, PartReal::erosion_geometric_strain);
    if (geometric != 0.0 || std::isnan(geometric))
        erosion_strain_check(ptr(a.strain), fail, geometric, k.n, e, e, k.t, kErodeGeometricStrain);
    const double volumetric = part_real(p, PartReal::erosion_volumetric_strain);
    if (volumetric != 0.0 || std::isnan(volumetric))
        erosion_volumetric_check(ptr(a.strain), fail, volumetric, k.n, e, e, k.t,
                                 kErodeVolumetricStrain);
    const double plastic = part_real(p, PartReal::erosion_plastic_strain);
    if (plastic != 0.0 || std::isnan(plastic))
        erosion_plastic_strain_check(fail, type, plastic, k.n, e, e, k.t, kErodePlasticStrain);
    const double temperature = part_real(p, PartReal::erosion_temperature);
    if (temperature > 0.0)
        erosion_temperature_check(fail, type, temperature, k.n, e, e, k.t, kErodeTemperature);
    // The strain pass skips rigid and failed shells, so their increments are not refreshed and
    // would be judged on old values.
    if (type != kRigidMaterial && fail[e - 1] != 1) {
        const double limit = part_real(p, PartReal::strain_increment_limit);
        const double* d = ptr(k.deps) + std::int64_t{e - 1} * k.n * 6;
        bool bad = false;
        // The negated comparison counts a NaN increment as too large. Unlike the criteria above, a
        // limit of 0 does not switch this one off: any nonzero increment then exceeds it.
        for (std::int32_t c = 0; c < 6 * k.n && !bad; ++c)
            bad = !(std::abs(d[c]) <= limit);
        if (bad) {
            std::int32_t code = kErodeStrainIncrement;
            element_erode(e, k.t, code);
        }
    }
    const double damage = part_real(p, PartReal::erosion_damage);
    if (damage > 0.0) erosion_damage_check(fail, type, damage, k.n, e, e, k.t, kErodeDamage);
}

void update_kind(std::int32_t t) {
    const std::int32_t count = element_count(t);
    if (!shell_family_ready(t)) return;
    const Kind k = kind_of(t);
    const ShellFamilyArrays& a = shell_family(t);
    // Integer division gives 15 / 4 = 3 for a triangle and 20 / 4 = 5 for a quadrilateral; the
    // element fails once the count gathered over its points reaches this number.
    const std::int32_t threshold = std::max(1, k.n / 4);
    for (std::int32_t e = 1; e <= count; ++e) {
        const std::int32_t p = at(a.pid, e);
        const std::int32_t m = part_mat(p);
        const std::int32_t type = mat_type(m);
        erosion_criteria(a, k, e, p, type);
        // Taken after the criteria: an erosion may grow the pools that hold its list.
        const std::int64_t i0 = std::int64_t{e - 1} * k.n;
        double* stress = ptr(a.stress) + 6 * i0;
        double* strain = ptr(a.strain) + 6 * i0;
        double* deps = ptr(k.deps) + 6 * i0;
        const double* volume = ptr(a.volume) + i0;
        double* thick = ptr(k.thick) + i0;
        float* eint = ptr(a.eint) + i0;
        double* w = ptr(a.stiffness) + 6 * std::int64_t{e - 1};
        // A reference into the family's flags: it sees a failure recorded by the criteria just
        // above, and setting it below keeps the element failed in later cycles.
        std::int32_t& flag = at(a.fail, e);
        double& work = part_real(p, PartReal::internal_work);
        // Done ahead of the first booking, so that the old stress of a failed shell does not enter
        // the work.
        if (flag == 1) std::fill_n(stress, 6 * k.n, 0.0);
        // Booking half with the old stress and half with the new one amounts to using their mean:
        // a stress going from 10 to 14 over an increment of 0.01 in a unit volume books 0.05 +
        // 0.07 = 0.12. Rigid parts book nothing, and Mooney-Rivlin books in its own branch.
        const bool book_twice = type != kRigidMaterial && type != kMooneyRivlin;
        if (book_twice) book(t, stress, deps, volume, eint, work);
        if (flag == 0) {
            double* P = ptr(ip_mat_parm) + std::int64_t{m - 1} * kMatParmWords;
            const std::int32_t nh = material_type_entry(material_type_table.history_count, type);
            std::int32_t failed = 0;
            if (type == kElastic) {
                double o1 = 0.0, o2 = 0.0, o3 = 0.0;
                for (std::int32_t q = 1; q <= k.n; ++q)
                    mat_elastic_update(strain + 6 * (q - 1), deps + 6 * (q - 1),
                                       stress + 6 * (q - 1), failed, point_history(a, e, q, nh), P,
                                       o1, o2, o3);
                if (failed >= threshold) flag = 1;
                // Slot 2 is not written here and keeps the value from init_kind.
                w[0] = o1;
                w[1] = o2;
                w[3] = o3;
            } else if (type == kMetal) {
                for (std::int32_t q = 1; q <= k.n; ++q)
                    mat_metal_update(strain + 6 * (q - 1), deps + 6 * (q - 1), stress + 6 * (q - 1),
                                     failed, point_history(a, e, q, nh), P, volume[q - 1], nullptr);
                if (failed >= threshold) flag = 1;
                w[0] = P[mat_slot::kShearModulus - 1];
                w[1] = P[mat_slot::kBulkModulus - 1];
            } else if (type == kMooneyRivlin) {
                // Old plus new stress, booked in one go with the increments as they stand after
                // the update. The array is sized for 20 points; a triangle uses the first 15.
                double sum[6 * 20];
                std::copy_n(stress, 6 * k.n, sum);
                double o = 1.0;
                for (std::int32_t q = 1; q <= k.n; ++q)
                    mat_mooney_rivlin_shell_update(strain + 6 * (q - 1), deps + 6 * (q - 1),
                                                   stress + 6 * (q - 1), point_history(a, e, q, nh),
                                                   P, thick[q - 1], o);
                for (std::int32_t c = 0; c < 6 * k.n; ++c)
                    sum[c] += stress[c];
                book(t, sum, deps, volume, eint, work);
                w[0] = P[mat_slot::kShearModulus - 1];
                w[1] = P[mat_slot::kBulkModulus - 1];
                w[3] = o;
            }
            // A failed element's points carry no stress from the cycle it fails in.
            if (flag == 1) std::fill_n(stress, 6 * k.n, 0.0);
        }
        if (book_twice) book(t, stress, deps, volume, eint, work);
    }
}

void init_kind(std::int32_t t) {
    const std::int32_t count = element_count(t);
    if (!shell_family_ready(t)) return;
    const std::int32_t n = element_point_count(t);
    const ShellFamilyArrays& a = shell_family(t);
    for (std::int32_t e = 1; e <= count; ++e) {
        const std::int32_t m = part_mat(at(a.pid, e));
        const std::int32_t type = mat_type(m);
        // The elastic and metal set-up routines get the shell number together with kShellList, not
        // the index within the family.
        const std::int32_t s = at(a.to_shell, e);
        const std::int32_t nh = material_type_entry(material_type_table.history_count, type);
        double* P = ptr(ip_mat_parm) + std::int64_t{m - 1} * kMatParmWords;
        double* stress = ptr(a.stress) + 6 * std::int64_t{e - 1} * n;
        const double* strain = ptr(a.strain) + 6 * std::int64_t{e - 1} * n;
        double* w = ptr(a.stiffness) + 6 * std::int64_t{e - 1};
        if (type == kElastic) {
            double o = 0.0;
            for (std::int32_t q = 1; q <= n; ++q)
                mat_elastic_init(P, stress + 6 * (q - 1), strain + 6 * (q - 1),
                                 point_history(a, e, q, nh), o, s, kShellList);
            w[0] = P[mat_slot::kShearModulus - 1];
            w[1] = P[mat_slot::kBulkModulus - 1];
            w[2] = o;
        } else if (type == kMetal) {
            for (std::int32_t q = 1; q <= n; ++q)
                mat_metal_init(P, stress + 6 * (q - 1), point_history(a, e, q, nh), nullptr,
                               kShellList, s);
            w[0] = P[mat_slot::kShearModulus - 1];
            w[1] = P[mat_slot::kBulkModulus - 1];
        } else if (type == kMooneyRivlin) {
            namespace mh = mooney_rivlin_history;
            double o = 0.0;
            // Read for Mooney-Rivlin only; the point volumes must therefore have been computed
            // before set-up gets here.
            const double* volume = ptr(a.volume) + std::int64_t{e - 1} * n;
            for (std::int32_t q = 1; q <= n; ++q) {
                double* h = point_history(a, e, q, nh);
                // The starting state below is written into the history, so a point without a block
                // has nothing to set up.
                if (h == nullptr) continue;
                mat_mooney_rivlin_init(P, h, o, volume[q - 1]);
                // Zero counts as not given and takes the material's reference temperature; a value
                // already present survives.
                if (h[mh::kTemperature - 1] == 0.0)
                    h[mh::kTemperature - 1] = P[mat_slot::kReferenceTemperature - 1];
                double* b = h + mh::kShellB - 1;
                // Three zero leading components mean that no state was given, and the tensor
                // starts as the identity (1, 1, 1, 0, 0, 0). Otherwise all six components stay as
                // they are.
                if (b[0] == 0.0 && b[1] == 0.0 && b[2] == 0.0) {
                    b[0] = b[1] = b[2] = 1.0;
                    b[3] = b[4] = b[5] = 0.0;
                }
            }
            w[0] = P[mat_slot::kShearModulus - 1];
            w[1] = P[mat_slot::kBulkModulus - 1];
            w[2] = o;
        }
    }
}

} // namespace

void shell_stress_update() {
    if (element_counts.shell == 0) return;
    // Shell groups add to their parts' work: the solids' work comes first, as on one thread.
    smp_side_task_finish();
    update_kind(kShellTri);
    update_kind(kShellQuad);
}

void shell_material_init() {
    if (element_counts.shell == 0) return;
    init_kind(kShellTri);
    init_kind(kShellQuad);
}

} // namespace tervane
