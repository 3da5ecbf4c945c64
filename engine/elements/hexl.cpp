/*
 * Computes the kinematics and internal forces of eight-node, eight-point hexahedra and hands the
 * passes to the solver through the table hexl_kernels. Within a cycle the deformation-gradient
 * pass turns node coordinates into inverse Jacobians, volumes and F; the strain update reads F and
 * the volumes; the force pass reads volumes, stresses, rotations and inverse Jacobians. The
 * reference call of the deformation-gradient pass must come first, since later calls read its
 * inverse Jacobians. hexl_shape_tables must run before hexl_defgrad_point, which takes its
 * derivatives from the shared array shape_derivatives. The section-force and re-basing functions
 * work on one element and rebuild the Jacobians from the coordinates they are given.
 */
#include "elements/hexl.hpp"

#include "elements/hexl_bodies.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/pass_codes.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/shape_value_tables.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tervane {

// Lane vectors of the eight points pass only between this file's inline helpers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using hexl_detail::kDerivatives;
using hexl_detail::kLaneDerivatives;
using hexl_detail::kSign;

// The module's ShapeDerivativeTable: direction fastest, then point, then node.
double shape_derivatives[192];

// Eight node coordinates of element e (from 1).
inline void gather(const std::int32_t* node, const double* coord, std::int64_t e, double x[8][3]) {
    hexl_gather(node + 8 * (e - 1), coord, x);
}

// Here q counts from 0, while hexl_defgrad_point takes points from 1. The result is in column
// order, j[i + 3k] = dx_i / dxi_k.
inline void jacobian(const double x[8][3], int q, double* j) {
    hexl_jacobian(x, q, j);
}

// g_n += v sigma grad N_n for the eight nodes at point q; ji the point's inverse Jacobian.
// With grad N_n = J^-T dN_n/dxi, g_n,i = sum_m dN_n/dxi_m B_im for B = v sigma J^-T, which is
// formed once per point.
inline void add_point_forces(int q, const double* ji, double v, const double* s, double g[8][3]) {
    // The six components come in the order xx, yy, zz, xy, yz, zx, so s[5] fills the corner
    // entries and s[4] the yz pair.
    const double sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double b[3][3]; // b[i][m] = v sum_k sigma_ik ji(m, k)
    // ji is in column order, so ji(m, k) is ji[m + 3k]; stepping by 3 walks along k and gives the
    // product with the transposed inverse.
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 3; ++m)
            b[i][m] = v * (sig[i][0] * ji[m] + sig[i][1] * ji[m + 3] + sig[i][2] * ji[m + 6]);
    const auto& d = kDerivatives.d[q];
    // The sums are added to g, so the caller must zero it before the first point.
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 3; ++i)
            g[n][i] += d[0][n] * b[i][0] + d[1][n] * b[i][1] + d[2][n] * b[i][2];
}

} // namespace

// Per-element erosion codes of the deformation-gradient pass, applied in element order after
// it.
static PassCodes defgrad_codes;

// Elements run in parallel chunks and write just their own points' entries. Erosion touches shared
// state, so a bad point merely leaves a code here, and the codes are applied after all chunks are
// done.
void hexl_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat) {
    const std::int64_t count = element_count(kHexLinear);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexl_pid);
    const bool first_cycle = at_start_time();
    std::int32_t* codes = defgrad_codes.room(count);
    const InterleavedView<9> cur{dxi_dx}, f{fmat};
    const ConstInterleavedView<9> ref{dxi_dy}, f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
        // Cleared before the skip test below, so that an element passed over in this call carries
        // code 0 and no code from an earlier one.
        for (std::int64_t e = from; e < to; ++e)
            codes[e] = 0;
        lanes_run(LaneKernel::HexDefgrad, [&]<int N>() {
            for (std::int64_t e = from + 1; e <= to; ++e) {
                const std::int32_t type = material_type(e);
                // Past the start time a rigid element is skipped, so its inverse Jacobians,
                // volumes and F stay as the last start-time call left them.
                if (fail[e - 1] == 1 || (type == kRigidMaterial && !first_cycle)) continue;
                double x[8][3];
                gather(node, coord, e, x);
                const bool with_f0 = inifmat_flg[e - 1] == 1;
                // Points are tried N at a time, and N must divide 8. When the block routine
                // returns false, its N points are done again one by one by the routine that
                // handles inverted and powder-burn points. With N = 4 and a bad point 6, the block
                // 4..7 is repeated and the block 0..3 keeps its lane result.
                for (int q0 = 0; q0 < 8; q0 += N)
                    if (!hexl_defgrad_points<N>(x, 8 * (e - 1) + q0, q0, with_f0, cur, ref, volume,
                                                f, f0))
                        for (int q = q0; q < q0 + N; ++q)
                            hexl_defgrad_point(x, 8 * (e - 1) + q, q, with_f0,
                                               type == kPowderBurnMaterial, cur, ref, volume,
                                               inivol, f, f0, codes + (e - 1));
            }
        });
        defgrad_codes.note(k, from, to);
    });
    // Runs after the parallel loop, so the order of erosion does not depend on how the elements
    // were split among threads.
    defgrad_codes.erode_noted(kHexLinear);
}

void hexl_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, double* inivol,
                        const double* dxi_dy, const std::int32_t* inifmat_flg,
                        const double* ini_fmat, std::int32_t apply, double* f) {
    double x[8][3];
    gather(ptr(ip_hexl_node), coord, e, x);
    // J from the module's derivative table (direction fastest, then point, then node).
    double j[9];
    // The table offset is 24 per node, 3 per point and 1 per direction: node 3, point 2, direction
    // 1 reads entry 24 x 2 + 3 x 1 + 0 = 51. Until hexl_shape_tables has run the array is all
    // zeros, and so is J.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int n = 0; n < 8; ++n)
                sum += x[n][i] * shape_derivatives[24 * n + 3 * (q - 1) + k];
            j[i + 3 * k] = sum;
        }
    double ji[9], det = 0.0;
    mat3_inverse(j, ji, det);
    // Zero-based point index over the whole family: element 2, point 3 gives 8 + 2 = 10, and its
    // nine tensor entries start at 90.
    const std::int64_t p = 8 * static_cast<std::int64_t>(e - 1) + (q - 1);
    inivol[p] = det;
    double fc[9];
    // J (dx/dxi) times the reference inverse Jacobian (dxi/dX) gives F = dx/dX.
    mat3_product(j, dxi_dy + 9 * p, fc);
    // F0 stands on the right because it acts before the motion measured from the reference shape.
    if (inifmat_flg[e - 1] == 1 && apply == 1) {
        mat3_product(fc, ini_fmat + 9 * p, f);
    } else {
        for (int k = 0; k < 9; ++k)
            f[k] = fc[k];
    }
}

// The volumetric correction needs the volumes of all eight points, so the deformation-gradient
// pass must have finished the element before this runs.
void hexl_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail) {
    const std::int64_t count = element_count(kHexLinear);
    if (count == 0) return;
    // Any nonzero switch, negative ones included, selects the host accumulation below; the
    // flags-only shortcut needs a positive switch and the stress update on the GPU as well.
    const bool on_gpu = gpu_elements_switch() != 0;
    // Element processing and the stress update both on the GPU: only the flags are cleared.
    const bool flags_only = gpu_elements_switch() > 0 && gpu_stress_switch() == 1;
    const MaterialTypeLookup material_type(ip_hexl_pid);
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // The flags are cleared for failed and rigid elements too, since this loop comes before
        // both the early return and the skip.
        for (std::int64_t e = from; e < to; ++e)
            invflg[e] = 0;
        if (flags_only) return;
        lanes_run(LaneKernel::HexStrain, [&]<int N>() {
            for (std::int64_t e = from + 1; e <= to; ++e) {
                // A skipped element keeps its strain and increments as they are; nothing here
                // zeroes them.
                if (fail[e - 1] == 1 || material_type(e) == kRigidMaterial) continue;
                const std::int64_t first = 8 * (e - 1);
                if (on_gpu)
                    hexl_average_dilatation<N>(strain, deps, volume, inivol, first);
                else
                    hexl_strain_element<N>(first, fmat, rmat, umat, uinv, strain, deps, volume,
                                           inivol);
            }
        });
    });
}

void hexl_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    const std::int64_t count = element_count(kHexLinear);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexl_pid);
    // Without a store the elements run in one plain loop, because neighbours share nodes and
    // threads would collide on the same node force. It also fixes the order of the subtractions,
    // and with it the rounding.
    if (element_node_forces == nullptr) {
        lanes_run(LaneKernel::HexForces, [&]<int N>() {
            for (std::int64_t e = 1; e <= count; ++e) {
                if (fail[e - 1] == 1 || material_type(e) == kRigidMaterial) continue;
                double g[3][8];
                hexl_element_forces<N>(8 * (e - 1), volume, stress, InterleavedLanes<9>{dxi_dx},
                                       rmat, g);
                const std::int32_t* nodes = node + 8 * (e - 1);
                for (int n = 0; n < 8; ++n) {
                    // Node numbers count from 1. The index is widened before the multiplication by
                    // 3, so large models do not overflow 32 bits.
                    double* fn = force + 3 * static_cast<std::int64_t>(nodes[n] - 1);
                    fn[0] -= g[0][n];
                    fn[1] -= g[1][n];
                    fn[2] -= g[2][n];
                }
            }
        });
        return;
    }
    // Each element's share by itself; the gather takes them off the nodes in element order.
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        lanes_run(LaneKernel::HexForces, [&]<int N>() {
            for (std::int64_t e = from + 1; e <= to; ++e) {
                double* out = element_node_forces + 24 * (e - 1);
                if (fail[e - 1] == 1 || material_type(e) == kRigidMaterial) {
                    // The block must be overwritten even for a skipped element, or the gather
                    // would take off whatever forces it held before.
                    std::fill_n(out, 24, 0.0);
                    continue;
                }
                double g[3][8];
                hexl_element_forces<N>(8 * (e - 1), volume, stress, InterleavedLanes<9>{dxi_dx},
                                       rmat, g);
                double o[24];
                // The kernel delivers component by node, the store wants node by component: the y
                // force of node 3, g[1][2], goes to o[7].
                for (int n = 0; n < 8; ++n) {
                    o[3 * n] = g[0][n];
                    o[3 * n + 1] = g[1][n];
                    o[3 * n + 2] = g[2][n];
                }
                solid_force_store_put(out, o, 24);
            }
        });
        // Called on each chunk after its last block is written, before the parallel loop ends and
        // the gather can read the store.
        solid_force_store_fence();
    });
}

void hexl_shape_tables() {
    double* values = shape_value_table(kHexLinear);
    for (int n = 0; n < 8; ++n)
        for (int q = 0; q < 8; ++q) {
            double v = 1.0;
            // Each factor is (1 + 0.57735) / 2 = 0.788675 where the signs of node and point agree
            // and 0.211325 where they differ. A node's own point thus gets about 0.4906 and the
            // opposite one about 0.0094.
            for (int k = 0; k < 3; ++k)
                v *= (1.0 + kSign[n][k] * kHexlGauss * kSign[q][k]) / 2.0;
            values[8 * n + q] = v;
            // Reorders the derivatives from point, direction, node to the published layout with
            // the node outermost.
            for (int k = 0; k < 3; ++k)
                shape_derivatives[24 * n + 3 * q + k] = kDerivatives.d[q][k][n];
        }
}

const double* hexl_shape_derivative_table() {
    return shape_derivatives;
}

// The eight values sum to 1 even outside the element, where some turn negative: at (2, 0, 0) node
// 1 gets (1 - 2) / 8 = -0.125.
void hexl_shape(double xi, double eta, double zeta, double* n) {
    for (int k = 0; k < 8; ++k)
        n[k] =
            (1.0 + kSign[k][0] * xi) * (1.0 + kSign[k][1] * eta) * (1.0 + kSign[k][2] * zeta) / 8.0;
}

void hexl_section_values(std::int32_t e, double* forces) {
    hexl_section_values_compute(e, ptr(ip_node_coord), forces);
}

// Repeats the sums of the force pass for one element, in two loops: the volume-weighted mean
// stress needs all eight points before any point's force can be formed. The result is positive
// where the force pass subtracts.
void hexl_section_values_compute(std::int32_t e, const double* coord, double* forces) {
    // Zeroed first, so the early return for a failed element already leaves the promised zeros.
    for (int k = 0; k < 24; ++k)
        forces[k] = 0.0;
    if (element_fail(e, kHexLinear) == 1) return;
    double s[8][6], v[8], pq[8], sum_v = 0.0, sum_vp = 0.0;
    for (int q = 0; q < 8; ++q) {
        ip_stress(e, kHexLinear, q + 1, s[q]);
        v[q] = ip_volume(e, kHexLinear, q + 1);
        pq[q] = (s[q][0] + s[q][1] + s[q][2]) / 3.0;
        sum_v += v[q];
        sum_vp += v[q] * pq[q];
    }
    // With a volume sum of zero or less there is no usable weight, so the points keep their own
    // mean stress.
    const bool average = sum_v > 0.0;
    const double mean = average ? sum_vp / sum_v : 0.0;
    double x[8][3];
    gather(ptr(ip_hexl_node), coord, e, x);
    double g[8][3] = {};
    for (int q = 0; q < 8; ++q) {
        double j[9], ji[9], det = 0.0;
        jacobian(x, q, j);
        mat3_inverse(j, ji, det);
        double sg[6];
        ip_stress_global(e, kHexLinear, q + 1, sg);
        if (average) {
            // Replaces the point's mean stress by the element's and leaves the deviator alone. If
            // half the volume sum 4 were split as 1 and 3 with mean stresses 4 and 8, the mean is
            // 28 / 4 = 7 and the shifts are +3 and -1. The trace does not change under rotation,
            // so a shift found from one set of axes holds in another.
            const double shift = mean - pq[q];
            sg[0] += shift;
            sg[1] += shift;
            sg[2] += shift;
        }
        // The weight is the stored point volume; det from the fresh Jacobian is not used.
        add_point_forces(q, ji, v[q], sg, g);
    }
    for (int n = 0; n < 8; ++n)
        for (int i = 0; i < 3; ++i)
            forces[3 * n + i] = g[n][i];
}

// The reference inverse Jacobians stay untouched, and F0 takes up the difference between the
// stored F and the current shape. F0 only counts where the element's inifmat_flg is 1, which is
// not set here.
void hexl_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx, const double* dxi_dy,
                         double* volume, double* inivol, double* esize, const std::int32_t* node,
                         const std::int32_t* fail, const double* coord, double& ratio,
                         std::int32_t e) {
    // ratio is not written on this path, so the caller must give it a value beforehand.
    if (fail[e - 1] == 1) return;
    constexpr double kWeight = 1.0;
    double largest = 1e-20, sum_new = 0.0, sum_old = 0.0;
    double x[8][3];
    gather(node, coord, e, x);
    for (int q = 0; q < 8; ++q) {
        const std::int64_t p = 8 * static_cast<std::int64_t>(e - 1) + q;
        double j[9], ji[9], det = 0.0;
        jacobian(x, q, j);
        mat3_inverse(j, ji, det);
        for (int k = 0; k < 9; ++k)
            dxi_dx[9 * p + k] = ji[k];
        const double v_new = det * kWeight;
        // Read before the overwrite below, as both the scaling of inivol and the ratio need the
        // old volume.
        const double v_old = volume[p];
        volume[p] = v_new;
        double fc[9], fci[9], det_c = 0.0;
        mat3_product(j, dxi_dy + 9 * p, fc);
        mat3_inverse(fc, fci, det_c);
        // The next pass forms Fc F0 = Fc Fc^-1 F = F. In one dimension, a stored F of 1.2 on a
        // shape stretched by 1.5 gives F0 = 0.8, and 1.5 x 0.8 is 1.2 again.
        mat3_product(fci, fmat + 9 * p, ini_fmat + 9 * p);
        // Keeps V / V0 and thus the volumetric strain: with V = 2, V0 = 1.6 and a new volume of 1,
        // V0 becomes 0.8 and the ratio stays 1.25.
        inivol[p] *= v_new / v_old;
        // Row m of the inverse Jacobian is the gradient of xi_m, and the steepest one marks the
        // thinnest direction. A cube of side 10 has entries 0.2, so largest is 0.04 and the size
        // 1.8 / 0.2 = 9. The start value 1e-20 keeps the later division finite.
        for (int m = 0; m < 3; ++m)
            largest =
                std::max(largest, ji[m] * ji[m] + ji[m + 3] * ji[m + 3] + ji[m + 6] * ji[m + 6]);
        sum_new += v_new;
        sum_old += v_old;
    }
    esize[e - 1] = 1.8 / std::sqrt(largest);
    ratio = sum_new / sum_old;
}

namespace {

// For the reference call the inverse Jacobians land in the reference array and are read back from
// it, so F comes out as the identity, times F0 where flagged, up to rounding. ip_hexl_inivol is
// not passed in that case.
void defgrad_pass(const double* coord, bool reference) {
    hexl_defgrad(ptr(ip_hexl_node), coord, ptr(reference ? ip_hexl_dxi_dy : ip_hexl_dxi_dx),
                 ptr(ip_hexl_dxi_dy), ptr(ip_hexl_volume),
                 ptr(reference ? ip_hexl_volume : ip_hexl_inivol), ptr(ip_hexl_fmat),
                 ptr(ip_hexl_fail), ptr(ip_hexl_inifmat_flg), ptr(ip_hexl_ini_fmat));
}

void strain_pass() {
    hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat), ptr(ip_hexl_uinv),
                       ptr(ip_hexl_strain), ptr(ip_hexl_deps), ptr(ip_hexl_volume),
                       ptr(ip_hexl_inivol), ptr(ip_hexl_invflg), ptr(ip_hexl_fail));
}

// The result of solid_force_store picks the path: null means direct subtraction from the node
// forces, otherwise the threaded fill of the store.
void force_pass() {
    hexl_forces(ptr(ip_hexl_node), ptr(ip_hexl_volume), ptr(ip_hexl_stress), ptr(ip_hexl_dxi_dx),
                ptr(ip_hexl_rmat), ptr(ip_hexl_fail), ptr(ip_node_force),
                solid_force_store(kHexLinear));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    hexl_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_hexl_inivol), ptr(ip_hexl_dxi_dy),
                       ptr(ip_hexl_inifmat_flg), ptr(ip_hexl_ini_fmat), apply, f);
}

} // namespace

// The strain update adds the increments the GPU delivers itself: the volumetric correction
// follows the sum.
constinit const SolidFamilyKernels hexl_kernels{
    .code = kHexLinear,
    .built = true,
    .shape_tables = hexl_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = true,
    .forces_to_store = true,
    .shape = [](const double* p, double* n) { hexl_shape(p[0], p[1], p[2], n); },
};

} // namespace tervane
