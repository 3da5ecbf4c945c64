/*
 * Computes inverse Jacobians, volumes, deformation gradients, strains and nodal forces of
 * six-point linear pentahedra, and offers the passes as one table of function pointers.
 * pril_shape_tables has to run first, since the Jacobians and force sums are built from the
 * derivative tables it fills. The gradient pass turns node positions into F, the strain pass
 * splits F into rotation and strain increments, and the force pass combines stress, rotation,
 * volumes and gradients. Elements and nodes count from 1, the arrays from 0.
 */
#include "elements/pril.hpp"

#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/point_strains.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "elements/solid_tabulated.hpp"
#include "model/element_types.hpp"
#include "model/shape_value_tables.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kLevel = 0.57735;
// (xi1, xi2, zeta) of the six points.
constexpr double kPoint[6][3] = {{0.2, 0.2, -kLevel}, {0.6, 0.2, -kLevel}, {0.2, 0.6, -kLevel},
                                 {0.2, 0.2, kLevel},  {0.6, 0.2, kLevel},  {0.2, 0.6, kLevel}};
// Twice the derivatives, direction fastest, then point, then node (the module table), and the
// same point-major (node fastest within a point) for the kernels.
double shape_derivatives[3 * 6 * 6];
double point_derivatives[6][6][3];
// The same node by node for the Jacobians of all six points at once (node, direction, point),
// and point by point for the force sums (point, direction, node).
double node_table[6 * 3 * 6];
double point_blocks[6 * 3 * 6];

// Node 1 reads coord[0..2]. The cast to 64 bits comes before the product by 3, which would
// overflow 32 bits for node numbers above about 715 million.
inline void gather_positions(const std::int32_t* nodes, const double* coord, double (*x)[3]) {
    for (int n = 0; n < 6; ++n)
        for (int i = 0; i < 3; ++i)
            x[n][i] = coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
}

// J^(i, k) = sum_n x_n,i table(k, q, n).
inline void point_jacobian(const double (*x)[3], int q, double* jac) {
    // The sum below accumulates in place and callers hand over an uninitialised array.
    std::fill_n(jac, 9, 0.0);
    for (int n = 0; n < 6; ++n) {
        const double* d = point_derivatives[q][n];
        // Column k holds the doubled derivative of the position along direction k, the same column
        // order as the stored inverse Jacobians.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                jac[i + 3 * k] += x[n][i] * d[k];
    }
}

} // namespace

// The address is fixed, but the values are zero until pril_shape_tables has run.
const double* pril_node_table() {
    return node_table;
}

const double* pril_point_blocks() {
    return point_blocks;
}

void pril_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat) {
    const std::int64_t count = element_count(kPrismLinear);
    if (count == 0) return;
    const InterleavedView<9> cur{dxi_dx}, f{fmat};
    const ConstInterleavedView<9> ref{dxi_dy}, f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // The thread's range is half-open and counts from 0, so it covers elements from + 1 to to;
        // element e owns points 6 (e - 1) to 6 e - 1.
        for (std::int64_t e = from + 1; e <= to; ++e) {
            // Any non-zero flag skips the element here, whereas the force pass and the geometry
            // reset leave out flag 1 alone.
            if (fail[e - 1] != 0) continue;
            double x[6][3];
            gather_positions(node + 6 * (e - 1), coord, x);
            // A rejected point does not erode the element.
            pril_defgrad_element(node_table, x, 6 * (e - 1), inifmat_flg[e - 1] == 1, cur, ref,
                                 volume, inivol, f, f0);
        }
    });
}

// Recomputes F as J^ times the stored reference inverse and writes nothing but f. One factor
// carries the table's 2 and the other 1/2, so they cancel. The connectivity comes from the element
// store, not from an argument.
void pril_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f) {
    double x[6][3];
    gather_positions(ptr(ip_pril_node) + 6 * static_cast<std::int64_t>(e - 1), coord, x);
    // Both e and q count from 1: element 3, point 2 gives p = 12 + 2 - 1 = 13, whose nine values
    // start at 117.
    const std::int64_t p = 6 * static_cast<std::int64_t>(e - 1) + q - 1;
    double jac[9];
    point_jacobian(x, q - 1, jac);
    // F0 multiplies from the right. pril_geometry_reset solves for F0 under the same order, so the
    // two have to change together.
    if (inifmat_flg[e - 1] == 1 && apply == 1) {
        double g[9];
        mat3_product(jac, dxi_dy + 9 * p, g);
        mat3_product(g, ini_fmat + 9 * p, f);
    } else {
        mat3_product(jac, dxi_dy + 9 * p, f);
    }
}

void pril_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail) {
    const std::int64_t count = element_count(kPrismLinear);
    if (count < 1) return;
    // Cleared for failed elements too, and ahead of the return below, so the flags are zero even
    // when the GPU switch ends the call there.
    std::fill_n(invflg, count, 0);
    if (gpu_elements_switch() > 0) return;
    // An eroded element keeps its last state (its stress would otherwise go on pushing its
    // nodes through the force pass).
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // Works on stretches of consecutive elements, both ends included, so that one call takes
        // all their points: elements 4 to 6 give start 18 and 18 points.
        intact_runs(from, to, fail, [&](std::int64_t first, std::int64_t last) {
            // Has to come before the loop below, which corrects the increments found here.
            point_strain_increments(fmat, rmat, umat, uinv, deps, 6 * (first - 1),
                                    6 * (last - first + 1));
            for (std::int64_t e = first; e <= last; ++e)
                pril_uniform_volumetric_strain(6 * (e - 1), volume, inivol, deps, strain);
        });
    });
}

void pril_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    solid_forces_apply<6>(
        element_count(kPrismLinear), node, force, element_node_forces,
        [&](std::int64_t e) { return fail[e - 1] == 1; },
        [&](std::int64_t e, double* out) {
            // Rotations come from the strain pass, gradients and volumes from the gradient pass,
            // so both have to precede this one in a step.
            pril_element_forces(point_blocks, 6 * (e - 1), volume, stress,
                                ConstInterleavedView<9>{dxi_dx}, rmat, out);
        });
}

void pril_shape_tables() {
    double* values = shape_value_table(kPrismLinear);
    for (int q = 0; q < 6; ++q) {
        const double a = kPoint[q][0], b = kPoint[q][1], z = kPoint[q][2];
        const double c = 1.0 - a - b, lo = 1.0 - z, hi = 1.0 + z;
        // The third entry is not read by pril_shape, which forms 1 - a - b itself.
        const double p[4] = {a, b, c, z};
        double n[6];
        pril_shape(p, n);
        for (int k = 0; k < 6; ++k)
            values[6 * k + q] = n[k];
        // Node 2 has the shape b (1 - z) / 2, so its doubled slopes are 0, lo and -b, at the first
        // point 0, 1.57735 and -0.2. Each direction sums to zero over the six nodes, so a rigid
        // shift of the element leaves the Jacobian unchanged.
        const double d[6][3] = {{-lo, -lo, -c}, {0.0, lo, -b}, {0.0, hi, b},
                                {-hi, -hi, c},  {lo, 0.0, -a}, {hi, 0.0, a}};
        // One value goes to four layouts, which have to stay equal. For k = 1, m = 1, q = 2 it
        // lands at index 25 of shape_derivatives, 26 of node_table and 43 of point_blocks.
        for (int k = 0; k < 6; ++k)
            for (int m = 0; m < 3; ++m) {
                shape_derivatives[3 * (6 * k + q) + m] = d[k][m];
                point_derivatives[q][k][m] = d[k][m];
                node_table[18 * k + 6 * m + q] = d[k][m];
                point_blocks[18 * q + 6 * m + k] = d[k][m];
            }
    }
}

const double* pril_shape_derivative_table() {
    return shape_derivatives;
}

// Each value is a triangle coordinate times a linear factor in zeta, and the six sum to 1: at a =
// b = 0.2, z = 0, nodes 1 and 4 get 0.3 and the other four 0.1.
void pril_shape(const double* p, double* n) {
    const double a = p[0], b = p[1], c = 1.0 - a - b, z = p[3];
    n[0] = c * (1.0 - z) / 2.0;
    n[1] = b * (1.0 - z) / 2.0;
    n[2] = b * (1.0 + z) / 2.0;
    n[3] = c * (1.0 + z) / 2.0;
    n[4] = a * (1.0 - z) / 2.0;
    n[5] = a * (1.0 + z) / 2.0;
}

void pril_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx, const double* dxi_dy,
                         double* volume, double* inivol, const std::int32_t* node,
                         const std::int32_t* fail, const double* coord, std::int32_t e) {
    if (fail[e - 1] == 1) return;
    double x[6][3];
    gather_positions(node + 6 * static_cast<std::int64_t>(e - 1), coord, x);
    // Scaling the initial volume along with the current one keeps the point's V / V0: 2 over 4,
    // re-based to a volume of 3, becomes 3 over 6.
    for (int q = 0; q < 6; ++q) {
        const std::int64_t p = 6 * static_cast<std::int64_t>(e - 1) + q;
        double jac[9], ji[9], det = 0.0;
        point_jacobian(x, q, jac);
        mat3_inverse(jac, ji, det);
        // The doubled table makes det eight times the true determinant and each point weighs 1/6,
        // hence 48. The natural prism itself has J^ = 2 I, so 8 / 48 = 1/6 per point and a total
        // volume of 1. The old volume is read before the next line overwrites it.
        const double v_new = det / 48.0, v_old = volume[p];
        volume[p] = v_new;
        std::copy_n(ji, 9, dxi_dx + 9 * p);
        double fc[9], fci[9], fc_det = 0.0;
        // fc is the gradient from reference to current shape without F0. Storing fc^-1 F as F0
        // makes the next pass form fc fc^-1 F = F. That pass applies F0 only where inifmat_flg is
        // 1, and the flag is not set here.
        mat3_product(jac, dxi_dy + 9 * p, fc);
        mat3_inverse(fc, fci, fc_det);
        mat3_product(fci, fmat + 9 * p, ini_fmat + 9 * p);
        // A point without volume before has nothing to scale by.
        if (v_old != 0.0) inivol[p] *= v_new / v_old;
    }
}

namespace {

// The set-up call sends the inverse Jacobians to the reference array and passes the volumes in
// place of the initial ones. It has to come before the normal calls, whose F is a product with
// that reference array.
void defgrad_pass(const double* coord, bool reference) {
    pril_defgrad(ptr(ip_pril_node), coord, ptr(reference ? ip_pril_dxi_dy : ip_pril_dxi_dx),
                 ptr(ip_pril_dxi_dy), ptr(ip_pril_volume),
                 ptr(reference ? ip_pril_volume : ip_pril_inivol), ptr(ip_pril_fmat),
                 ptr(ip_pril_fail), ptr(ip_pril_inifmat_flg), ptr(ip_pril_ini_fmat));
}

void strain_pass() {
    pril_strain_update(ptr(ip_pril_fmat), ptr(ip_pril_rmat), ptr(ip_pril_umat), ptr(ip_pril_uinv),
                       ptr(ip_pril_strain), ptr(ip_pril_deps), ptr(ip_pril_volume),
                       ptr(ip_pril_inivol), ptr(ip_pril_invflg), ptr(ip_pril_fail));
}

void force_pass() {
    pril_forces(ptr(ip_pril_node), ptr(ip_pril_volume), ptr(ip_pril_stress), ptr(ip_pril_dxi_dx),
                ptr(ip_pril_rmat), ptr(ip_pril_fail), ptr(ip_node_force),
                solid_force_store(kPrismLinear));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    pril_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_pril_dxi_dy), ptr(ip_pril_inifmat_flg),
                       ptr(ip_pril_ini_fmat), apply, f);
}

} // namespace

// constinit makes the function pointers available before any dynamic initialiser runs; the
// derivative tables still wait for the shape_tables entry to be called.
constinit const SolidFamilyKernels pril_kernels{
    .code = kPrismLinear,
    .built = true,
    .shape_tables = pril_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = pril_shape,
};

} // namespace tervane
