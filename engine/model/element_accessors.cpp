/*
 * Turns an element index and type code into a place in the matching family's arrays, then reads,
 * sums or updates the values there. Indices passed to at() start at 1, while loops over raw ptr()
 * data start at 0. Material, equation of state and density are reached through the element's part,
 * so element_part underlies them. Centres and velocities share one averaging helper. For the
 * field-density material, element_field_density_update has to fill the point history before
 * element_density reads it.
 */
#include "model/element_accessors.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/gpu_element_data.hpp"
#include "model/element_types.hpp"
#include "functions/function_eval.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/parts.hpp"
#include "model/ip_state.hpp"
#include "model/user_exports.hpp"
#include "model/material_type_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

std::int32_t mass_scaling_second_switch = 0;

namespace {

// One-based position of a word in the truss records laid end to end: word 9 of truss 1 is at 9,
// that of truss 2 one record size later. Widening before the multiplication keeps large element
// numbers from overflowing 32 bits.
inline std::int64_t rebar_word(std::int32_t e, std::int32_t word) {
    return (static_cast<std::int64_t>(e) - 1) * kRebarTrussRecordSize + word;
}

// Corner count over which centre and velocity average: the element's own corners, except that
// a quadrilateral shell and the shell list average four entries and a truss its two nodes.
std::int32_t centre_corners(std::int32_t t) {
    if (is_solid_type(t) || t == kShellTri || t == kShellQuad || t == kShellList ||
        t == kRebarTruss)
        return element_corner_count(t);
    // A count of 0 makes corner_mean return the zero vector.
    return 0;
}

// Mean over the first k node entries of a three-value nodal array; zero entries are skipped
// but still counted (a shell-list triangle repeats its third node and weighs it twice).
void corner_mean(std::int32_t e, std::int32_t t, std::int32_t k, NamedArray<Pool::r> nodal,
                 double* out) {
    // Cleared before the early return, so codes that are not served still give a defined (0, 0,
    // 0).
    out[0] = out[1] = out[2] = 0.0;
    if (k == 0) return;
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const double* x = ptr(nodal);
    for (std::int32_t j = 0; j < k; ++j) {
        const std::int64_t n = nodes[j];
        if (n == 0) continue;
        // Node numbers start at 1 and the raw array at 0: node 4 has its values at x[9] to x[11].
        for (int c = 0; c < 3; ++c)
            out[c] += x[3 * (n - 1) + c];
    }
    // Dividing by k, not by the entries used: a shell-list triangle with x values 0, 3, 6 and the
    // repeated 6 gives 15 / 4 = 3.75, not the plain mean 3.
    for (int c = 0; c < 3; ++c)
        out[c] /= k;
}

// Parameter k of material m; 0 for a part without material, whose index lies one above the
// materials and so has no block.
double material_parameter(std::int32_t m, std::int32_t k) {
    const std::int64_t j = static_cast<std::int64_t>(m - 1) * kMatParmWords + k;
    // The upper bound is tested on the word position, so an index whose block would lie past the
    // end of the array reads as 0.
    if (m < 1 || j > room(ip_mat_parm)) return 0.0;
    return at(ip_mat_parm, j);
}

} // namespace

std::int32_t element_part(std::int32_t e, std::int32_t t) {
    if (is_solid_type(t)) return at(solid_family(t).pid, e);
    if (is_shell_family(t)) return at(shell_family(t).pid, e);
    if (t == kShellList) return at(ip_shell_pid, e);
    // This is a user id, not an internal index, so it must be converted before it indexes a part
    // table.
    if (t == kRebarTruss) return at(ip_rebar_itruss, rebar_word(e, kRebarWordPartId));
    return 0;
}

std::int32_t element_mat(std::int32_t e, std::int32_t t) {
    // Trusses are left out because element_part gives a user id for them, which would pick a wrong
    // entry of ip_part_matid.
    if (!is_solid_type(t) && !is_shell_family(t) && t != kShellList) return 0;
    const std::int32_t p = element_part(e, t);
    // Part tables start at 1, so a part index of 0 must not reach at().
    return p < 1 ? 0 : at(ip_part_matid, p);
}

std::int32_t element_mat_type(std::int32_t e, std::int32_t t) {
    const std::int32_t m = element_mat(e, t);
    return m < 1 ? 0 : mat_type(m);
}

std::int32_t element_eos(std::int32_t e, std::int32_t t) {
    std::int32_t p = element_part(e, t);
    // A truss names its part by user id; the equation-of-state table is by internal index.
    if (t == kRebarTruss) p = part_u2i(p, 0);
    return p < 1 ? 0 : at(ip_part_eosid, p);
}

double element_mass(std::int32_t e, std::int32_t t) {
    if (is_solid_type(t)) return at(solid_family(t).mass, e);
    if (is_shell_family(t)) return at(shell_family(t).mass, e);
    if (t == kShellList) return at(ip_shell_mass, e);
    return 0.0;
}

double element_volume(std::int32_t e, std::int32_t t) {
    if (t == kShellList) return at(ip_shell_volume, e);
    if (!is_solid_type(t) && !is_shell_family(t)) return 0.0;
    double sum = 0.0;
    for (std::int32_t q = 1; q <= element_point_count(t); ++q)
        sum += ip_volume(e, t, q);
    return sum;
}

double element_min_ip_volume(std::int32_t e, std::int32_t t) {
    if (t == kTetLinear) return ip_volume(e, t, 1);
    if (t == kShellList) return at(ip_shell_volume, e);
    // Start value above real volumes; codes that are not served return it unchanged, so a caller's
    // running minimum over mixed elements is not disturbed.
    double v = 1.0e20;
    if (!is_solid_type(t) && !is_shell_family(t)) return v;
    for (std::int32_t q = 1; q <= element_point_count(t); ++q)
        v = std::min(v, ip_volume(e, t, q));
    return v;
}

double element_ini_volume(std::int32_t e, std::int32_t t) {
    if (t == kShellList) return at(ip_shell_volume, e);
    // Unlike element_volume, the shell families 91 and 92 give 0 here.
    if (!is_solid_type(t)) return 0.0;
    double sum = 0.0;
    for (std::int32_t q = 1; q <= element_point_count(t); ++q)
        sum += ip_ini_volume(e, t, q);
    return sum;
}

void element_center(std::int32_t e, std::int32_t t, double* point) {
    corner_mean(e, t, centre_corners(t), ip_node_coord, point);
}

void element_ini_center(std::int32_t e, std::int32_t t, double* point) {
    // Codes 91 and 92 are forced to a count of 0 and get the zero vector, although element_center
    // serves them.
    const std::int32_t k = t == kShellTri || t == kShellQuad ? 0 : centre_corners(t);
    corner_mean(e, t, k, ip_node_ini_coord, point);
}

void element_velocity(std::int32_t e, std::int32_t t, double* velocity) {
    // Narrower than the centre: shells 91 and 92 and the truss yield zero velocity.
    const std::int32_t k = is_solid_type(t) || t == kShellList ? element_corner_count(t) : 0;
    corner_mean(e, t, k, ip_node_velo, velocity);
}

void element_bbox(std::int32_t e, std::int32_t t, double* box) {
    // The box starts inside out, so the first node sets both its minimum and maximum. An element
    // without any nonzero node entry keeps this inverted box.
    for (int k = 0; k < 3; ++k) {
        box[k] = 1.0e20;
        box[k + 3] = -1.0e20;
    }
    if (!is_solid_type(t) && t != kShellList) return;
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const double* x = ptr(ip_node_coord);
    // Runs over all nodes, not just the corners, so nodes beyond the corners can widen the box.
    for (std::int32_t j = 0; j < element_node_count(t); ++j) {
        const std::int64_t n = nodes[j];
        if (n == 0) continue;
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], x[3 * (n - 1) + k]);
            box[k + 3] = std::max(box[k + 3], x[3 * (n - 1) + k]);
        }
    }
}

std::int32_t element_fail(std::int32_t e, std::int32_t t) {
    if (is_solid_type(t)) return at(solid_family(t).fail, e);
    if (is_shell_family(t)) return at(shell_family(t).fail, e);
    if (t == kRebarTruss) return at(ip_rebar_itruss, rebar_word(e, kRebarWordFail));
    return 0;
}

void element_fail_set(std::int32_t e, std::int32_t t, std::int32_t value) {
    // Only solids are written; a value for a shell or truss is dropped silently, even though
    // element_fail reads their flags.
    if (is_solid_type(t)) at(solid_family(t).fail, e) = value;
}

std::int32_t element_fail_guarded(std::int32_t e, std::int32_t t) {
    // The type test comes first, so a solid family is only looked up for a solid code. An array
    // not yet allocated reads as not failed.
    if (!is_solid_type(t) || !allocated(solid_family(t).fail)) return 0;
    return at(solid_family(t).fail, e);
}

void element_fail_set_guarded(std::int32_t e, std::int32_t t, std::int32_t value) {
    if (is_solid_type(t) && allocated(solid_family(t).fail)) at(solid_family(t).fail, e) = value;
}

void element_ext_clear() {
    for (std::int32_t t = 1; t <= 9; ++t) {
        const NamedArray<Pool::i> ext = solid_family(t).ext;
        // Bounded by the array's room as well as the element count, so a family whose array is
        // shorter than its count is not written past its end.
        const std::int64_t n = std::min<std::int64_t>(element_count(t), room(ext));
        std::int32_t* x = ptr(ext);
        for (std::int64_t e = 0; e < n; ++e)
            x[e] = 0;
    }
}

void element_ext_mark(std::int32_t e, std::int32_t t) {
    if (is_solid_type(t)) at(solid_family(t).ext, e) = 1;
}

std::int32_t element_restart_flag(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(solid_family(t).restart, e) : 0;
}

void element_restart_mark(std::int32_t e, std::int32_t t) {
    if (is_solid_type(t)) at(solid_family(t).restart, e) = 1;
}

double element_size(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(solid_family(t).esize, e) : 0.0;
}

double element_stiffness(std::int32_t e, std::int32_t t, std::int32_t k) {
    // Six values per element, k from 1: element 2 with k = 1 reads position 7.
    const std::int64_t j = (static_cast<std::int64_t>(e) - 1) * 6 + k;
    if (is_solid_type(t)) return at(solid_family(t).stiffness, j);
    if (is_shell_family(t)) return at(shell_family(t).stiffness, j);
    return 0.0;
}

double element_tstiff(std::int32_t e, std::int32_t t) {
    return is_solid_type(t) ? at(solid_family(t).tstiff, e) : 0.0;
}

void element_tstiff_set(std::int32_t e, std::int32_t t, double value) {
    if (is_solid_type(t)) at(solid_family(t).tstiff, e) = value;
}

double element_mscale(std::int32_t e, std::int32_t t) {
    // Two values are stored per element and the first is returned: element 3 reads position 5.
    return is_solid_type(t) ? at(solid_family(t).mscale, 2 * static_cast<std::int64_t>(e) - 1)
                            : 1.0;
}

// Each element has three single-precision words: a goes to word 1, read by element_sms_sf, and c
// to word 3, read by element_mass_scale. Word 2 belongs to element_rms_set and is left alone. For
// element 2 these are positions 4, 6 and 5.
void element_sms_set(std::int32_t e, std::int32_t t, double a, double c) {
    if (!is_solid_type(t)) return;
    const std::int64_t j = (static_cast<std::int64_t>(e) - 1) * 3;
    at(solid_family(t).sms, j + 1) = static_cast<float>(a);
    at(solid_family(t).sms, j + 3) = static_cast<float>(c);
}

void element_rms_set(std::int32_t e, std::int32_t t, double b) {
    if (is_solid_type(t))
        at(solid_family(t).sms, (static_cast<std::int64_t>(e) - 1) * 3 + 2) = static_cast<float>(b);
}

double element_sms_sf(std::int32_t e, std::int32_t t) {
    // With the mode off the stored words are not read at all, so the array need not hold anything
    // meaningful then.
    if (!is_solid_type(t) || sms_mode == 0) return 0.0;
    return at(solid_family(t).sms, (static_cast<std::int64_t>(e) - 1) * 3 + 1);
}

double element_mass_scale(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t) || sms_mode == 0) return 1.0;
    // A stored factor below 1, including 0, counts as 1, so the result never reduces a mass: 0.4
    // gives 1, 2.5 stays 2.5.
    return std::max(1.0, static_cast<double>(
                             at(solid_family(t).sms, (static_cast<std::int64_t>(e) - 1) * 3 + 3)));
}

double element_rms_sf(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return 0.0;
    // Either switch is enough to make the second factor count; both must be off for the fixed 0.
    if (sms_mode == 0 && mass_scaling_second_switch == 0) return 0.0;
    return at(solid_family(t).sms, (static_cast<std::int64_t>(e) - 1) * 3 + 2);
}

double element_density(std::int32_t e, std::int32_t t) {
    const std::int32_t m = element_mat(e, t);
    if (m < 1) return 0.0; // no material: nothing to read
    const std::int32_t type = mat_type(m);
    // Point 1 stands for the element, since the update stores the same density at every point.
    // Non-solids have no such stored value here and give 0.
    if (type == kFieldJohnsonCookMaterial)
        return is_solid_type(t) ? ip_history_get(e, t, 1, 1) : 0.0;
    // History variable 16 scales the material's density parameter: 0.9 with a parameter of 1600
    // gives 1440. Non-solids fall through to the plain parameter.
    if (type == kJwlExplosiveMaterial && is_solid_type(t))
        return ip_history_get(e, t, 1, 16) * material_parameter(m, 1);
    return material_parameter(m, 1);
}

void element_field_density_update(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t)) return;
    const std::int32_t m = element_mat(e, t);
    if (m < 1 || mat_type(m) != kFieldJohnsonCookMaterial) return;
    double centre[3];
    element_center(e, t, centre);
    // Field functions read the current point as x, y and z; it stays set after the call.
    eval_context[kContextPoint] = centre[0];
    eval_context[kContextPoint + 1] = centre[1];
    eval_context[kContextPoint + 2] = centre[2];
    // Without a density function the constant parameter is still stored at every point, so
    // element_density finds a value either way.
    double density = material_parameter(m, 1);
    const std::int32_t id = at(ip_mat_fcn, static_cast<std::int64_t>(m - 1) * kMatParmWords + 1);
    if (id != 0) {
        // The curve evaluators are hooks that may be unset; calling through a null one would
        // crash, so the run ends with a message instead.
        if (eval_services.curve_index == nullptr || eval_services.curve_value == nullptr) {
            std::fprintf(stderr,
                         " Error: density function %d of material %d needs the curve "
                         "table, which is not set up\n",
                         id, mat_i2u(m));
            program_exit_(1);
        }
        // The curve argument is fixed at 0, so any variation between elements comes from the
        // centre put into eval_context above.
        density = eval_services.curve_value(eval_services.curve_index(id), 0.0);
    }
    for (std::int32_t q = 1; q <= element_point_count(t); ++q)
        ip_history_set(e, t, q, 1, density);
}

std::int32_t mat_type(std::int32_t m) {
    // A part without material carries the index one above the materials: type 0.
    if (m < 1 || m > room(ip_mat_type)) return 0;
    return at(ip_mat_type, m);
}

// No range check: p must be a valid internal part index, starting at 1.
std::int32_t part_mat(std::int32_t p) {
    return at(ip_part_matid, p);
}

std::int32_t part_mat_type(std::int32_t p) {
    return mat_type(part_mat(p));
}

// Reads the material parameter only, so for the materials whose density is kept in the point
// history it can differ from element_density.
double part_density(std::int32_t p) {
    return material_parameter(part_mat(p), 1);
}

// Linear search that returns the one-based position of the first match, so a part listed twice
// yields its lower body number.
std::int32_t part_rigid_body(std::int32_t p) {
    const std::int64_t n = std::min<std::int64_t>(rigid_body_count, room(ip_rigid_pid));
    const std::int32_t* pid = ptr(ip_rigid_pid);
    for (std::int64_t r = 0; r < n; ++r)
        if (pid[r] == p) return static_cast<std::int32_t>(r + 1);
    return 0;
}

double node_max_speed() {
    double largest = 0.0;
    const std::int64_t n = std::min<std::int64_t>(node_total, room(ip_node_velo) / 3);
    const double* v = ptr(ip_node_velo);
    for (std::int64_t k = 0; k < n; ++k) {
        const double* w = v + 3 * k;
        // Squares are compared and the root is taken once at the end: a velocity of (3, 4, 0)
        // contributes 25 and gives speed 5.
        largest = std::max(largest, w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    }
    return std::sqrt(largest);
}

double part_max_effective_stress(std::int32_t p) {
    // While element state lives on the GPU, the stresses of each solid family in use are fetched
    // into the host arrays first; ip_stress below would otherwise work from outdated values.
    if (gpu::gpu_element_state_flag == 1) {
        for (std::int32_t t = 1; t <= 9; ++t)
            if (element_count(t) > 0)
                gpu::gpu_get_element_data_(t, gpu::kGpuStress, ptr(solid_family(t).stress));
    }
    double largest = 0.0;
    for (std::int32_t t = 1; t <= 9; ++t) {
        // Only the first corner-count points are examined; the one-point tetrahedron's single
        // stress is read for each of its four corners.
        const std::int32_t n = element_corner_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_part(e, t) != p) continue;
            for (std::int32_t q = 1; q <= n; ++q) {
                double s[6];
                ip_stress(e, t, q, s);
                const double mean = (s[0] + s[1] + s[2]) / 3.0;
                const double dx = s[0] - mean, dy = s[1] - mean, dz = s[2] - mean;
                // Squared von Mises stress from the deviator and the shear terms. Uniaxial 300 has
                // mean 100 and deviators 200, -100, -100, so v = 1.5 * 60000 = 90000 and the final
                // root gives 300.
                const double v = 1.5 * (dx * dx + dy * dy + dz * dz) +
                                 3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]);
                largest = std::max(largest, v);
            }
        }
    }
    return std::sqrt(largest);
}

void element_accessors_reset() {
    mass_scaling_second_switch = 0;
}

} // namespace tervane
