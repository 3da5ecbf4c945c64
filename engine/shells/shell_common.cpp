/*
 * Selects the triangle or quadrilateral arrays of a shell family, either to hand them out as raw
 * pointers or to test that they have enough room. The view checks no sizes itself; the readiness
 * test covers only some of the arrays it exposes.
 */
#include "shells/shell_common.hpp"

namespace tervane {

ShellView shell_view(std::int32_t t) {
    ShellView v;
    v.t = t;
    v.n = element_count(t);
    v.k = element_corner_count(t);
    v.np = element_point_count(t);
    // An empty family returns with its counts set and every array pointer still null.
    if (v.n == 0) return v;
    // Any code other than kShellTri selects the quadrilateral arrays.
    const bool tri = t == kShellTri;
    const ShellFamilyArrays& a = shell_family(t);
    v.node = ptr(tri ? ip_shellt_node : ip_shellq_node);
    v.pid = ptr(a.pid);
    v.fail = ptr(a.fail);
    v.to_shell = ptr(a.to_shell);
    v.edge = ptr(tri ? ip_shellt_edge : ip_shellq_edge);
    v.edge_type = ptr(tri ? ip_shellt_edge_type : ip_shellq_edge_type);
    v.dxi_dx = ptr(tri ? ip_shellt_dxi_dx : ip_shellq_dxi_dx);
    v.lmat = ptr(tri ? ip_shellt_lmat : ip_shellq_lmat);
    v.rmat = ptr(a.rmat);
    v.stress = ptr(a.stress);
    v.strain = ptr(a.strain);
    v.deps = ptr(tri ? ip_shellt_deps : ip_shellq_deps);
    v.volume = ptr(a.volume);
    v.thick = ptr(tri ? ip_shellt_thick : ip_shellq_thick);
    v.zpos = ptr(a.zpos);
    v.ang = ptr(tri ? ip_shellt_ang : ip_shellq_ang);
    v.ang_prev = ptr(tri ? ip_shellt_ang_prev : ip_shellq_ang_prev);
    v.dang = ptr(tri ? ip_shellt_dang : ip_shellq_dang);
    v.mbend = ptr(tri ? ip_shellt_mbend : ip_shellq_mbend);
    v.stiffness = ptr(a.stiffness);
    v.mscale = ptr(tri ? ip_shellt_mscale : ip_shellq_mscale);
    return v;
}

bool shell_family_ready(std::int32_t t) {
    // Held in 64 bits so that the size products below, up to 36 * n, are not formed in 32 bits.
    const std::int64_t n = element_count(t);
    if (n == 0) return false;
    const std::int64_t np = element_point_count(t);
    const bool tri = t == kShellTri;
    const ShellFamilyArrays& a = shell_family(t);
    // Faces are measured against the count of all shells, the rest against this family: 1000
    // quadrilaterals need 36000 lmat words, 9 for each of 4 in-plane points.
    return room(ip_shell_face) >= element_counts.shell && room(a.rmat) >= 9 * n &&
           room(a.stiffness) >= 6 * n && room(a.stress) >= 6 * np * n &&
           room(tri ? ip_shellt_thick : ip_shellq_thick) >= np * n &&
           room(tri ? ip_shellt_mscale : ip_shellq_mscale) >= 2 * n &&
           room(tri ? ip_shellt_mbend : ip_shellq_mbend) >= element_corner_count(t) * n &&
           room(tri ? ip_shellt_lmat : ip_shellq_lmat) >= (tri ? 9 : 36) * n;
}

} // namespace tervane
