#include "gpu/element_record.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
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
    r.part_eosid = array(ip_part_eosid);
    r.nodesPerElement = d.nodes;
    r.pointsPerElement = d.points;
    r.nodeCount = node_total;
    return r;
}

} // namespace tervane::gpu
