/*
 * Turns a solid family's named arrays into the pointer list of the element set-up entry, and turns
 * the entry's parsed record back into typed fields. Both directions depend on one numbering:
 * argument Pn sits in args[n - 1], and the record regroups the pointers into slots in a different
 * order. solid_runtime_record chains the two through element_setup_param. Arrays are passed by
 * address, not copied, so a change in argument order has to be made on both sides.
 */
#include "gpu/element_record.hpp"

#include "core/named_arrays.hpp"
#include "model/curves.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <initializer_list>

namespace tervane::gpu {

namespace {

// Null stands for an array without room, so later code can test the pointer alone, as the curve
// count does.
template <Pool P> void* array(NamedArray<P> a) {
    return room(a) > 0 ? ptr(a) : nullptr;
}
// The argument list holds plain void*, so const is cast away to fit the host tables into it.
template <class T> void* address(const T* p) {
    return const_cast<T*>(p);
}

// Positions of the entry's arguments (from 1) in the record's array slots.
constexpr int kFirstArrays = 2;   // P2-P6 in slots 0-4
constexpr int kFurtherArrays = 5; // P31-P33 in slots 5-7
constexpr int kLaterArrays = 8;   // P7-P30 in slots 8-31

// The cast is unchecked: T must match the element type of the array that was put in this position.
template <class T> const T* slot(const ElementSetupParam& s, int k) {
    return static_cast<const T*>(s.arrays[k]);
}

} // namespace

// Fills all 43 entries, so an object can be filled again without leftovers from another family.
void solid_setup_arguments(std::int32_t t, std::int32_t stressUpdate, ElementSetupArguments& out) {
    const SolidFamily& d = solid_descriptor(t);
    const SolidFamilyArrays& f = d.arrays;
    out.family = t;
    void** a = out.args;
    a[0] = &out.family;
    const std::initializer_list<void*> family = {
        array(f.node),    array(f.dxi_dy), array(f.ini_fmat),  array(f.uinv),
        array(f.inivol),  array(f.umat),   array(f.stress),    array(f.strain),
        array(f.size_sf), array(f.esize),  array(f.stiffness), array(f.history)};
    std::copy(family.begin(), family.end(), a + 1);
    // Stiffness damping: the family's damping data (eta, tau) and stored damping stresses.
    constexpr NamedArray<Pool::s> kDampData[9] = {
        ip_tetl_damp_data, ip_hexl_damp_data, ip_tetq_damp_data,
        ip_hexq_damp_data, ip_tetc_damp_data, ip_hexc_damp_data,
        ip_pril_damp_data, ip_priq_damp_data, ip_pric_damp_data};
    // Both tables follow the family codes, with family t at entry t - 1: t = 2 takes the ip_hexl
    // arrays.
    constexpr NamedArray<Pool::s> kDampStress[9] = {
        ip_tetl_damp_stress, ip_hexl_damp_stress, ip_tetq_damp_stress,
        ip_hexq_damp_stress, ip_tetc_damp_stress, ip_hexc_damp_stress,
        ip_pril_damp_stress, ip_priq_damp_stress, ip_pric_damp_stress};
    // Widened before multiplying so that the product, and 6 * points below, are formed in 64 bits.
    const std::int64_t points = std::int64_t{d.points} * element_count(t);
    // The range test on t comes before the table lookups and guards their index. Room is needed
    // for 2 values per element and 6 per point: 1000 elements of 8 points need 2000 and 48000.
    const bool damped = stiffness_damping_switch == 1 && t >= 1 && t <= 9 &&
                        room(kDampData[t - 1]) >= 2 * std::int64_t{element_count(t)} &&
                        room(kDampStress[t - 1]) >= 6 * points;
    // Both pointers are set or both are null, in step with the switch in c[7].
    a[13] = damped ? ptr(kDampData[t - 1]) : nullptr;
    a[14] = damped ? ptr(kDampStress[t - 1]) : nullptr;
    // The curve table as the run holds it: the CUDA units look their curves up in the module's
    // copy.
    a[15] = array(ip_lc_idat);
    a[16] = array(ip_lc_rdat);
    a[17] = array(ip_lc_val);
    a[18] = array(f.pid);
    // By material type: the history length and the variables the material steps read.
    const MaterialTypeTable& mt = material_type_table;
    // Entry 0 of each table is skipped, so material type m is found at index m - 1 of the passed
    // address.
    const std::initializer_list<void*> tables = {
        address(mt.history_count.data() + 1), address(mt.damage.data() + 1),
        address(mt.increment_1.data() + 1),   address(mt.increment_2.data() + 1),
        address(mt.temperature.data() + 1),   address(mt.plastic_strain.data() + 1)};
    std::copy(tables.begin(), tables.end(), a + 19);
    a[25] = array(ip_part_matid);
    a[26] = array(ip_mat_type);
    a[27] = array(ip_part_rdata);
    a[28] = array(ip_part_eosid);
    a[29] = array(f.lochis);
    a[30] = array(f.inifmat_flg);
    a[31] = array(ip_mat_parm);
    a[32] = array(ip_mat_i2u);
    std::int32_t* c = out.counts;
    c[0] = element_count(t);
    // A device stress update takes the family's whole history.
    c[1] = static_cast<std::int32_t>(room(f.history));
    c[2] = stressUpdate;
    c[3] = d.nodes;
    c[4] = d.points;
    c[5] = node_total;
    // Without either lc_idat or lc_val the count is 0, whatever curve_entry_count says.
    c[6] = a[15] && a[17] ? curve_entry_count : 0;
    c[7] = damped ? 1 : 0;
    c[8] = 0; // the F fetch reorders through the module's work array
    c[9] = node_split_switch;
    // The counts go by address as P34 to P43, so c[0] is a[33] and c[9] is a[42].
    for (int k = 0; k < 10; ++k)
        a[33 + k] = &c[k];
}

ElementRuntimeRecord element_runtime_record(const ElementSetupParam& s) {
    ElementRuntimeRecord r;
    r.setup = s;
    r.firstElement = 0;
    // A negative count is raised to 0 first; converted directly to unsigned, -1 would become a
    // huge element count.
    r.elementCount = static_cast<std::uint64_t>(std::max(s.values[0], 0));
    // The bases come to A = 0, F = 5 and L = 1, so umat, parameter 7, is read from slot 8 and
    // lochis, parameter 30, from slot 31.
    const int A = kFirstArrays - 2, F = kFurtherArrays, L = kLaterArrays - 7;
    r.node = slot<std::int32_t>(s, A + 0);
    r.dxi_dy = slot<double>(s, A + 1);
    r.ini_fmat = slot<double>(s, A + 2);
    r.uinv = slot<double>(s, A + 3);
    r.inivol = slot<double>(s, A + 4);
    // P31 to P33 sit ahead of P7 to P30 in the slots, although they come after them in the
    // argument list.
    r.inifmat_flg = slot<std::int32_t>(s, F + 0);
    r.mat_parm = slot<double>(s, F + 1);
    r.mat_i2u = slot<std::int32_t>(s, F + 2);
    // Slot L + k holds parameter k (7 to 30).
    r.umat = slot<double>(s, L + 7);
    r.stress = slot<double>(s, L + 8);
    r.strain = slot<double>(s, L + 9);
    r.size_sf = slot<double>(s, L + 10);
    r.esize = slot<double>(s, L + 11);
    r.stiffness = slot<double>(s, L + 12);
    r.history = slot<double>(s, L + 13);
    // The damping arrays are read as float, unlike the double stress and history arrays; they are
    // null when damping is not handed over.
    r.damp_data = slot<float>(s, L + 14);
    r.damp_stress = slot<float>(s, L + 15);
    r.lc_idat = slot<std::int32_t>(s, L + 16);
    r.lc_rdat = slot<double>(s, L + 17);
    r.lc_val = slot<double>(s, L + 18);
    r.pid = slot<std::int32_t>(s, L + 19);
    for (int k = 0; k < 6; ++k)
        r.typeTables[static_cast<std::size_t>(k)] = slot<std::int32_t>(s, L + 20 + k);
    r.part_matid = slot<std::int32_t>(s, L + 26);
    r.mat_type = slot<std::int32_t>(s, L + 27);
    r.part_rdata = slot<double>(s, L + 28);
    r.part_eosid = slot<std::int32_t>(s, L + 29);
    r.lochis = slot<std::int64_t>(s, L + 30);
    // values[k] matches counts[k] for k from 0 to 7.
    r.historyLength = s.values[1];
    r.gpuStressUpdate = s.values[2];
    r.nodesPerElement = s.values[3];
    r.pointsPerElement = s.values[4];
    r.nodeCount = s.values[5];
    r.curveCount = s.values[6];
    r.stiffnessDamping = s.values[7];
    // The last two switches, counts[8] and counts[9], come from their own members of the record
    // instead of values.
    r.separateFmatBuffer = s.p42;
    r.splitNodes = s.p43;
    return r;
}

// The argument object lives only for this call. The counts are taken by value, but the array
// fields still point at the arrays' own storage, so the record is usable only while that storage
// stays in place.
ElementRuntimeRecord solid_runtime_record(std::int32_t t) {
    ElementSetupArguments a;
    solid_setup_arguments(t, 0, a);
    return element_runtime_record(element_setup_param(a.span()));
}

} // namespace tervane::gpu
