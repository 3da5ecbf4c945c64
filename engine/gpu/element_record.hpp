#pragma once
// The record of a solid family's arrays as the solver core holds them, for its element module,
// and the arguments of the element set-up entry it is made from.

#include "gpu/element_processing.hpp"

#include <cstdint>

namespace tervane::gpu {

// The 43 arguments of gpu_setup_element_processing_ for one family, in the entry's order:
// the family code; node, dxi_dy, ini_fmat, uinv, inivol, umat, stress, strain, size_sf, esize,
// stiffness, history, damp_data, damp_stress, lc_idat, lc_rdat, lc_val, pid, the six tables of
// the material types, part_matid, mat_type, part_rdata, part_eosid, lochis, inifmat_flg,
// mat_parm, mat_i2u; the element count, the history length, the stress-update flag, nodes and
// points per element, the node count, the curve count, the stiffness-damping switch, the
// separate-F switch and the node-split switch. The addresses point into the object itself,
// so it is neither copied nor moved.
struct ElementSetupArguments {
    std::int32_t family = 0;
    std::int32_t counts[10] = {};
    void* args[43] = {};

    ElementSetupArguments() = default;
    ElementSetupArguments(const ElementSetupArguments&) = delete;
    ElementSetupArguments& operator=(const ElementSetupArguments&) = delete;
    GpuArgs span() const { return args; }
};

// The arguments for family t (1 to 9) from its named arrays; an array without room is passed
// as null, and the damping arrays only when the family's damping is handed over.
void solid_setup_arguments(std::int32_t t, std::int32_t stressUpdate, ElementSetupArguments& out);

// The record the module works from, read off the entry's argument record: the whole family.
ElementRuntimeRecord element_runtime_record(const ElementSetupParam& setup);

// The whole family t, read from its named arrays through the set-up arguments (stress update
// off).
ElementRuntimeRecord solid_runtime_record(std::int32_t t);

} // namespace tervane::gpu
