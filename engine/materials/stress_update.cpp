#include "materials/stress_update.hpp"

#include "model/feature_counts.hpp"
#include "core/lane_width.hpp"
#include "core/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "materials/damage.hpp"
#include "materials/eos.hpp"
#include "materials/material_registry.hpp"
#include "materials/material_update_loop.hpp"
#include "elements/erosion.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "elements/element_energy.hpp"
#include "model/part_reals.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

FamilyView family_view(std::int32_t t, std::int32_t n) {
    const SolidFamilyArrays& a = solid_family(t);
    FamilyView v;
    v.t = t;
    v.n = n;
    v.pid = ptr(a.pid);
    v.strain = ptr(a.strain);
    v.deps = ptr(a.deps);
    v.stress = ptr(a.stress);
    v.volume = ptr(a.volume);
    v.inivol = ptr(a.inivol);
    v.lochis = ptr(a.lochis);
    v.history = ptr(a.history);
    v.fail = ptr(a.fail);
    v.fmat = ptr(a.fmat);
    v.umat = ptr(a.umat);
    v.stiffness = ptr(a.stiffness);
    v.eint = ptr(a.eint);
    v.eosdata = ptr(a.eosdata);
    v.esize = ptr(a.esize);
    v.field = ptr(a.field);
    v.nfield = std::max<std::int32_t>(1, field_total);
    v.points = static_cast<std::int64_t>(element_count(t)) * n;
    v.part_matid = ptr(ip_part_matid);
    v.mat_type = ptr(ip_mat_type);
    v.mat_parm = ptr(ip_mat_parm);
    v.part_rdata = ptr(ip_part_rdata);
    return v;
}

namespace {

// Types without an update: their points are left as they are, and no failure rule or stiffness
// word applies.
void no_update_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(v, g, [](PointArgs&) {});
}

// The work bookings of a split group, kept from cycle to cycle.
std::vector<WorkBooking> bookings;

// The work of a split group's ranges, still to be added to its part.
struct PendingWork {
    double* part_work;
    const WorkBooking* booked;
    std::int64_t count;
};
PendingWork pending_work{};

// The same sum in the same order as one thread's, held in a register: through the part's
// word, which the compiler cannot tell from the bookings, each term waited for the store of
// the one before.
void pending_work_add(void* context) {
    const PendingWork& p = *static_cast<const PendingWork*>(context);
    double work = *p.part_work;
    for (std::int64_t k = 0; k < p.count; ++k)
        for (std::int32_t j = 0; j < p.booked[k].count; ++j)
            work += p.booked[k].value[j];
    *p.part_work = work;
}

// Runs the group with the update of its material type: cut into ranges on the *SMP threads
// when the type allows it, and the ranges' work then added to the part in element order.
void dispatch_group(FamilyView& v, GroupCall g, std::int32_t type) {
    // Every path below adds to a part's work, and the bookings are reused.
    smp_side_task_finish();
    const MaterialDescriptor* d = material_descriptor(type);
    if (d == nullptr || d->update == nullptr) {
        g.fields = false;
        no_update_group(v, g);
        return;
    }
    // Field values go through the evaluator's one context: such groups stay on the main thread.
    if (smp_threads() <= 1 || !d->split_groups || g.fields) {
        d->update(v, g);
        return;
    }
    const std::int64_t count = std::int64_t{g.last} - g.first + 1;
    if (bookings.size() < static_cast<std::size_t>(count))
        bookings.resize(static_cast<std::size_t>(count));
    WorkBooking* const booked = bookings.data();
    // Ranges start on multiples of the lane width: one-point elements go side by side.
    smp_for(count, lane_width(), [&](std::int64_t from, std::int64_t to, std::int32_t) {
        GroupCall range = g;
        range.first = g.first + static_cast<std::int32_t>(from);
        range.last = g.first + static_cast<std::int32_t>(to) - 1;
        range.booking = booked + from;
        d->update(v, range);
    });
    // The ranges' work goes to the part in element order on the main thread, beside the next
    // split loop (the solid force passes, in a cycle): nothing between reads the part's work
    // or the bookings, and every reader that may come first finishes it.
    pending_work = {&part_reals(v.part_rdata, g.part)[PartReal::internal_work], booked, count};
    smp_side_task_set(pending_work_add, &pending_work);
}

// A criterion over the group's elements first..last, cut into ranges on the *SMP threads.
template <class Check> void criterion(std::int32_t first, std::int32_t last, Check check) {
    smp_for(std::int64_t{last} - first + 1, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        check(first + static_cast<std::int32_t>(from), first + static_cast<std::int32_t>(to) - 1);
    });
}

// The energy correction of an equation of state over the family's points, split likewise.
void volume_correction(const FamilyView& v, std::int64_t points) {
    if (eos_in_use == 0) return;
    smp_for(points, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        energy_volume_correction_range(v.deps, v.volume, v.eosdata, points, from, to);
    });
}

} // namespace

bool material_update_available(std::int32_t m) {
    const MaterialDescriptor* d = material_descriptor(m);
    return d != nullptr && (d->update != nullptr || d->no_update_by_design);
}

void material_update(std::int32_t family, std::int32_t n, bool defer_work) {
    const std::int32_t N = element_count(family);
    if (N == 0) return;
    FamilyView v = family_view(family, n);
    const std::int64_t points = static_cast<std::int64_t>(N) * n;
    volume_correction(v, points);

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

        // Criteria in their fixed order; a NaN limit counts as set. Each looks at one element
        // at a time: its ranges may run on the threads.
        if (geometric != 0.0 || std::isnan(geometric))
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                erosion_strain_check(v.strain, v.fail, geometric, n, a, b, family,
                                     kErodeGeometricStrain);
            });
        if (volumetric != 0.0 || std::isnan(volumetric))
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                erosion_volumetric_check(v.strain, v.fail, volumetric, n, a, b, family,
                                         kErodeVolumetricStrain);
            });
        if (plastic != 0.0 || std::isnan(plastic))
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                erosion_plastic_strain_check(v.fail, type, plastic, n, a, b, family,
                                             kErodePlasticStrain);
            });
        if (temperature > 0.0)
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                erosion_temperature_check(v.fail, type, temperature, n, a, b, family,
                                          kErodeTemperature);
            });
        // Rigid material is exempt from the strain-increment check. It goes with the element
        // loop unless the damage criterion still has to follow it.
        const bool increment_on = type != kRigidMaterial;
        const bool increment_last = increment_on && !(damage > 0.0);
        if (increment_on && !increment_last) {
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                for (std::int32_t e = a; e <= b; ++e)
                    increment_check(v, e, increment);
            });
            criterion(first, last, [&](std::int32_t a, std::int32_t b) {
                erosion_damage_check(v.fail, type, damage, n, a, b, family, kErodeDamage);
            });
        }
        const double* P = v.mat_parm + (static_cast<std::int64_t>(m) - 1) * kMatParmWords;
        const std::int32_t eos = ptr(ip_part_eosid)[part - 1];
        const double* eos_block =
            eos > 0 ? ptr(ip_eos_parm) + (static_cast<std::int64_t>(eos) - 1) * kEosParmWords
                    : nullptr;
        dispatch_group(v,
                       {first, last, m, part, type != kRigidMaterial, increment_last, increment,
                        damage_uses_fields(P), eos_block},
                       type);
    }
    volume_correction(v, points);
    if (!defer_work) smp_side_task_finish();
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

namespace {

std::string command_name(std::int32_t family, std::string_view fallback) {
    const std::string_view name = keyword_lookup(family).name;
    return name.empty() ? std::string(fallback) : "*" + std::string(name);
}

// What keeps a part's material from running in this build; empty when nothing does.
std::string part_problem(std::int32_t part) {
    const std::int32_t m = at(ip_part_matid, part);
    const std::int32_t type = at(ip_mat_type, m);
    const std::string material = command_name(1000 + type, "material type " + std::to_string(type)) +
                                 " (material " + std::to_string(at(ip_mat_i2u, m)) + ")";
    if (!material_update_available(type))
        return "the command " + material + " has no stress update in this build yet";
    const MaterialDescriptor* d = material_descriptor(type);
    const std::int32_t eos = at(ip_part_eosid, part);
    if (eos != 0 && d != nullptr && d->dispatch.eos) {
        const std::int32_t eos_type = at(ip_eos_type, eos);
        if (!eos_type_runs_on_solids(eos_type))
            return "the equation of state " + std::to_string(at(ip_eos_i2u, eos)) + " of part " +
                   std::to_string(part_i2u(part)) + " is of type " + std::to_string(eos_type) +
                   " (" + command_name(9000 + eos_type, "*EOS") +
                   "), which has no pressure law for the solid elements of " + material +
                   " in this build";
    }
    return {};
}

} // namespace

void material_update_check() {
    for (std::int32_t part = 1; part <= part_total; ++part) {
        if (!part_has_material(part)) continue;
        const std::int32_t m = at(ip_part_matid, part);
        if (m < 1 || m > material_total) continue;
        const std::string problem = part_problem(part);
        if (problem.empty()) continue;
        std::cerr << "tervane: " << problem << "\n";
        program_exit_(1);
    }
}

} // namespace tervane
