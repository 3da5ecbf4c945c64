#include "model/element_types.hpp"

namespace tervane {

ElementCountTable element_counts;

namespace {

// Code order: family 1 (tetl) first.
const SolidFamilyArrays kSolidFamilies[9] = {
    {ip_tetl_node,    ip_tetl_pid,         ip_tetl_i2u,    ip_tetl_fail,      ip_tetl_ext,
     ip_tetl_restart, ip_tetl_inifmat_flg, ip_tetl_face,   ip_tetl_edge,      ip_tetl_lochis,
     ip_tetl_mass,    ip_tetl_esize,       ip_tetl_tstiff, ip_tetl_stiffness, ip_tetl_mscale,
     ip_tetl_sms,     ip_tetl_volume,      ip_tetl_inivol, ip_tetl_stress,    ip_tetl_strain,
     ip_tetl_fmat,    ip_tetl_ini_fmat,    ip_tetl_rmat,   ip_tetl_eint,      ip_tetl_history,
     ip_tetl_dmgb,    ip_tetl_eosdata,     ip_tetl_field,  ip_tetl_umat,      ip_tetl_uvec},
    {ip_hexl_node,    ip_hexl_pid,         ip_hexl_i2u,    ip_hexl_fail,      ip_hexl_ext,
     ip_hexl_restart, ip_hexl_inifmat_flg, ip_hexl_face,   ip_hexl_edge,      ip_hexl_lochis,
     ip_hexl_mass,    ip_hexl_esize,       ip_hexl_tstiff, ip_hexl_stiffness, ip_hexl_mscale,
     ip_hexl_sms,     ip_hexl_volume,      ip_hexl_inivol, ip_hexl_stress,    ip_hexl_strain,
     ip_hexl_fmat,    ip_hexl_ini_fmat,    ip_hexl_rmat,   ip_hexl_eint,      ip_hexl_history,
     ip_hexl_dmgb,    ip_hexl_eosdata,     ip_hexl_field,  ip_hexl_umat,      ip_hexl_uvec},
    {ip_tetq_node,    ip_tetq_pid,         ip_tetq_i2u,    ip_tetq_fail,      ip_tetq_ext,
     ip_tetq_restart, ip_tetq_inifmat_flg, ip_tetq_face,   ip_tetq_edge,      ip_tetq_lochis,
     ip_tetq_mass,    ip_tetq_esize,       ip_tetq_tstiff, ip_tetq_stiffness, ip_tetq_mscale,
     ip_tetq_sms,     ip_tetq_volume,      ip_tetq_inivol, ip_tetq_stress,    ip_tetq_strain,
     ip_tetq_fmat,    ip_tetq_ini_fmat,    ip_tetq_rmat,   ip_tetq_eint,      ip_tetq_history,
     ip_tetq_dmgb,    ip_tetq_eosdata,     ip_tetq_field,  ip_tetq_umat,      ip_tetq_uvec},
    {ip_hexq_node,    ip_hexq_pid,         ip_hexq_i2u,    ip_hexq_fail,      ip_hexq_ext,
     ip_hexq_restart, ip_hexq_inifmat_flg, ip_hexq_face,   ip_hexq_edge,      ip_hexq_lochis,
     ip_hexq_mass,    ip_hexq_esize,       ip_hexq_tstiff, ip_hexq_stiffness, ip_hexq_mscale,
     ip_hexq_sms,     ip_hexq_volume,      ip_hexq_inivol, ip_hexq_stress,    ip_hexq_strain,
     ip_hexq_fmat,    ip_hexq_ini_fmat,    ip_hexq_rmat,   ip_hexq_eint,      ip_hexq_history,
     ip_hexq_dmgb,    ip_hexq_eosdata,     ip_hexq_field,  ip_hexq_umat,      ip_hexq_uvec},
    {ip_tetc_node,    ip_tetc_pid,         ip_tetc_i2u,    ip_tetc_fail,      ip_tetc_ext,
     ip_tetc_restart, ip_tetc_inifmat_flg, ip_tetc_face,   ip_tetc_edge,      ip_tetc_lochis,
     ip_tetc_mass,    ip_tetc_esize,       ip_tetc_tstiff, ip_tetc_stiffness, ip_tetc_mscale,
     ip_tetc_sms,     ip_tetc_volume,      ip_tetc_inivol, ip_tetc_stress,    ip_tetc_strain,
     ip_tetc_fmat,    ip_tetc_ini_fmat,    ip_tetc_rmat,   ip_tetc_eint,      ip_tetc_history,
     ip_tetc_dmgb,    ip_tetc_eosdata,     ip_tetc_field,  ip_tetc_umat,      ip_tetc_uvec},
    {ip_hexc_node,    ip_hexc_pid,         ip_hexc_i2u,    ip_hexc_fail,      ip_hexc_ext,
     ip_hexc_restart, ip_hexc_inifmat_flg, ip_hexc_face,   ip_hexc_edge,      ip_hexc_lochis,
     ip_hexc_mass,    ip_hexc_esize,       ip_hexc_tstiff, ip_hexc_stiffness, ip_hexc_mscale,
     ip_hexc_sms,     ip_hexc_volume,      ip_hexc_inivol, ip_hexc_stress,    ip_hexc_strain,
     ip_hexc_fmat,    ip_hexc_ini_fmat,    ip_hexc_rmat,   ip_hexc_eint,      ip_hexc_history,
     ip_hexc_dmgb,    ip_hexc_eosdata,     ip_hexc_field,  ip_hexc_umat,      ip_hexc_uvec},
    {ip_pril_node,    ip_pril_pid,         ip_pril_i2u,    ip_pril_fail,      ip_pril_ext,
     ip_pril_restart, ip_pril_inifmat_flg, ip_pril_face,   ip_pril_edge,      ip_pril_lochis,
     ip_pril_mass,    ip_pril_esize,       ip_pril_tstiff, ip_pril_stiffness, ip_pril_mscale,
     ip_pril_sms,     ip_pril_volume,      ip_pril_inivol, ip_pril_stress,    ip_pril_strain,
     ip_pril_fmat,    ip_pril_ini_fmat,    ip_pril_rmat,   ip_pril_eint,      ip_pril_history,
     ip_pril_dmgb,    ip_pril_eosdata,     ip_pril_field,  ip_pril_umat,      ip_pril_uvec},
    {ip_priq_node,    ip_priq_pid,         ip_priq_i2u,    ip_priq_fail,      ip_priq_ext,
     ip_priq_restart, ip_priq_inifmat_flg, ip_priq_face,   ip_priq_edge,      ip_priq_lochis,
     ip_priq_mass,    ip_priq_esize,       ip_priq_tstiff, ip_priq_stiffness, ip_priq_mscale,
     ip_priq_sms,     ip_priq_volume,      ip_priq_inivol, ip_priq_stress,    ip_priq_strain,
     ip_priq_fmat,    ip_priq_ini_fmat,    ip_priq_rmat,   ip_priq_eint,      ip_priq_history,
     ip_priq_dmgb,    ip_priq_eosdata,     ip_priq_field,  ip_priq_umat,      ip_priq_uvec},
    {ip_pric_node,    ip_pric_pid,         ip_pric_i2u,    ip_pric_fail,      ip_pric_ext,
     ip_pric_restart, ip_pric_inifmat_flg, ip_pric_face,   ip_pric_edge,      ip_pric_lochis,
     ip_pric_mass,    ip_pric_esize,       ip_pric_tstiff, ip_pric_stiffness, ip_pric_mscale,
     ip_pric_sms,     ip_pric_volume,      ip_pric_inivol, ip_pric_stress,    ip_pric_strain,
     ip_pric_fmat,    ip_pric_ini_fmat,    ip_pric_rmat,   ip_pric_eint,      ip_pric_history,
     ip_pric_dmgb,    ip_pric_eosdata,     ip_pric_field,  ip_pric_umat,      ip_pric_uvec},
};

const ShellFamilyArrays kShellFamilies[2] = {
    {ip_shellt_to_shell, ip_shellt_pid, ip_shellt_fail, ip_shellt_lochis, ip_shellt_mass,
     ip_shellt_volume, ip_shellt_inivol, ip_shellt_stress, ip_shellt_strain, ip_shellt_rmat,
     ip_shellt_eint, ip_shellt_zpos, ip_shellt_stiffness, ip_shellt_history},
    {ip_shellq_to_shell, ip_shellq_pid, ip_shellq_fail, ip_shellq_lochis, ip_shellq_mass,
     ip_shellq_volume, ip_shellq_inivol, ip_shellq_stress, ip_shellq_strain, ip_shellq_rmat,
     ip_shellq_eint, ip_shellq_zpos, ip_shellq_stiffness, ip_shellq_history},
};

} // namespace

const SolidFamilyArrays& solid_family(std::int32_t t) {
    return kSolidFamilies[is_solid_type(t) ? t - 1 : 0];
}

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
