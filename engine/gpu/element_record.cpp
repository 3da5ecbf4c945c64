#include "gpu/element_record.hpp"

#include "core/named_arrays.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

namespace tervane::gpu {

namespace {
template <Pool P> const pool_elem_t<P>* array(NamedArray<P> a) {
    return room(a) > 0 ? ptr(a) : nullptr;
}
} // namespace

ElementRuntimeRecord solid_runtime_record(std::int32_t t) {
    const SolidFamily& d = solid_descriptor(t);
    const SolidFamilyArrays& f = d.arrays;
    ElementRuntimeRecord r;
    r.firstElement = 0;
    r.elementCount = static_cast<std::uint64_t>(element_count(t));
    r.node = array(f.node);
    r.dxi_dy = array(f.dxi_dy);
    r.ini_fmat = array(f.ini_fmat);
    r.inifmat_flg = array(f.inifmat_flg);
    r.uinv = array(f.uinv);
    r.inivol = array(f.inivol);
    r.umat = array(f.umat);
    r.stress = array(f.stress);
    r.strain = array(f.strain);
    r.size_sf = array(f.size_sf);
    r.esize = array(f.esize);
    r.stiffness = array(f.stiffness);
    r.history = array(f.history);
    r.pid = array(f.pid);
    r.lochis = array(f.lochis);
    r.part_matid = array(ip_part_matid);
    r.mat_type = array(ip_mat_type);
    r.part_rdata = array(ip_part_rdata);
    r.mat_parm = array(ip_mat_parm);
    r.mat_i2u = array(ip_mat_i2u);
    r.part_eosid = array(ip_part_eosid);
    // A device stress update takes the family's whole history and, by material type, its
    // history length and the variables the material steps read.
    r.historyLength = static_cast<std::int32_t>(room(f.history));
    const MaterialTypeTable& mt = material_type_table;
    r.typeTables = {mt.history_count.data() + 1, mt.damage.data() + 1,
                    mt.increment_1.data() + 1,   mt.increment_2.data() + 1,
                    mt.temperature.data() + 1,   mt.plastic_strain.data() + 1};
    r.nodesPerElement = d.nodes;
    r.pointsPerElement = d.points;
    r.nodeCount = node_total;
    // The curve table as the run holds it: the CUDA units look their curves up in the module's
    // copy.
    r.lc_idat = array(ip_lc_idat);
    r.lc_rdat = array(ip_lc_rdat);
    r.lc_val = array(ip_lc_val);
    r.curveCount = r.lc_idat && r.lc_val ? curve_entry_count : 0;
    // Stiffness damping: the family's damping data (eta, tau) and stored damping stresses.
    constexpr NamedArray<Pool::s> kDampData[9] = {
        ip_tetl_damp_data, ip_hexl_damp_data, ip_tetq_damp_data,
        ip_hexq_damp_data, ip_tetc_damp_data, ip_hexc_damp_data,
        ip_pril_damp_data, ip_priq_damp_data, ip_pric_damp_data};
    constexpr NamedArray<Pool::s> kDampStress[9] = {
        ip_tetl_damp_stress, ip_hexl_damp_stress, ip_tetq_damp_stress,
        ip_hexq_damp_stress, ip_tetc_damp_stress, ip_hexc_damp_stress,
        ip_pril_damp_stress, ip_priq_damp_stress, ip_pric_damp_stress};
    const std::int64_t points = std::int64_t{d.points} * element_count(t);
    if (stiffness_damping_switch == 1 && t >= 1 && t <= 9 &&
        room(kDampData[t - 1]) >= 2 * std::int64_t{element_count(t)} &&
        room(kDampStress[t - 1]) >= 6 * points) {
        r.stiffnessDamping = 1;
        r.damp_data = ptr(kDampData[t - 1]);
        r.damp_stress = ptr(kDampStress[t - 1]);
    }
    return r;
}

} // namespace tervane::gpu
