/*
 * Keeps the element counts of the run and maps a type code to its count or to its shell family's
 * arrays. The counts start at zero, so element_count gives 0 until they are filled.
 */
#include "model/element_types.hpp"

namespace tervane {

ElementCountTable element_counts;

namespace {

// Positional initialisation: the entries must follow the member order of ShellFamilyArrays. Index
// 0 is code 91 and index 1 code 92, as shell_family picks them.
const ShellFamilyArrays kShellFamilies[2] = {
    {ip_shellt_to_shell, ip_shellt_pid, ip_shellt_fail, ip_shellt_lochis, ip_shellt_mass,
     ip_shellt_volume, ip_shellt_inivol, ip_shellt_stress, ip_shellt_strain, ip_shellt_rmat,
     ip_shellt_eint, ip_shellt_zpos, ip_shellt_stiffness, ip_shellt_history},
    {ip_shellq_to_shell, ip_shellq_pid, ip_shellq_fail, ip_shellq_lochis, ip_shellq_mass,
     ip_shellq_volume, ip_shellq_inivol, ip_shellq_stress, ip_shellq_strain, ip_shellq_rmat,
     ip_shellq_eint, ip_shellq_zpos, ip_shellq_stiffness, ip_shellq_history},
};

} // namespace

const ShellFamilyArrays& shell_family(std::int32_t t) {
    return kShellFamilies[t == kShellQuad ? 1 : 0];
}

std::int32_t element_count(std::int32_t t) {
    if (is_solid_type(t)) return element_counts.solid[static_cast<std::size_t>(t - 1)];
    switch (t) {
    case kShellTri:
        return element_counts.shellt;
    case kShellQuad:
        return element_counts.shellq;
    case kShellList:
        return element_counts.shell;
    case kLine2:
    case kRebarTruss:
        return element_counts.rebar;
    default:
        return 0;
    }
}

} // namespace tervane
