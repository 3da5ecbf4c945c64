/*
 * Element kernels of the 64-node cubic hexahedron with 64 integration points, offered to the solid
 * element code through the table hexc_kernels. hexc_shape_tables must run first: it fills the
 * one-dimensional factors used by the passes over all elements and the full derivative blocks used
 * by the single-element functions. In a cycle the deformation gradient pass comes first, the
 * strain update reads its gradients, and the force pass reads its inverse Jacobians and volumes
 * together with the rotations and stresses. Points carry the same numbering as nodes, so
 * kHexcNodeIndex serves for both.
 */
#include "elements/hexc.hpp"

#include "core/smp.hpp"
#include "elements/erosion.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/pass_codes.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "elements/solid_tabulated.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/shape_value_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kNodes = 64;
constexpr int kPoints = 64;

// Widened single-precision weights by the number of outer coordinates: none, one, two, three.
constexpr double kWeightByOuter[4] = {static_cast<double>(0.2774f), static_cast<double>(0.1479f),
                                      static_cast<double>(0.0789f), static_cast<double>(0.0421f)};

// Counts how many of the point's three indices are outer ones (1 or 4). Indices (1, 2, 4) have
// two, which gives 0.0789. Over the element there are 8, 24, 24 and 8 points with none to three,
// and their weights add up to 7.9992, close to the volume 8 of the reference cube.
constexpr double weight_of(int q) {
    int k = 0;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t i = kHexcNodeIndex[q][c];
        k += (i == 1 || i == 4) ? 1 : 0;
    }
    return kWeightByOuter[k];
}

// Point coordinate of index i (1..4).
constexpr double point_coordinate(std::int32_t i) {
    return i == 1 ? -kHexcOuter : i == 2 ? -kHexcInner : i == 3 ? kHexcInner : kHexcOuter;
}

// Cubic Lagrange functions on -1, -1/3, 1/3, 1 and their derivatives.
inline double lagrange(std::int32_t i, double t) {
    // The fourth function is 1 minus the others, so the four sum to one at any t, up to rounding.
    const double t2 = t * t, t3 = t2 * t;
    const double a = (-9.0 * t3 + 9.0 * t2 + t - 1.0) / 16.0;
    const double b = 9.0 * (3.0 * t3 - t2 - 3.0 * t + 1.0) / 16.0;
    const double c = 9.0 * (-3.0 * t3 - t2 + 3.0 * t + 1.0) / 16.0;
    return i == 1 ? a : i == 2 ? b : i == 3 ? c : 1.0 - a - b - c;
}
// The fourth slope is minus the sum of the others, so that moving all nodes by the same amount
// gives no gradient.
inline double lagrange_derivative(std::int32_t i, double t) {
    const double t2 = t * t;
    const double a = (-27.0 * t2 + 18.0 * t + 1.0) / 16.0;
    const double b = 9.0 * (9.0 * t2 - 2.0 * t - 3.0) / 16.0;
    const double c = 9.0 * (3.0 - 2.0 * t - 9.0 * t2) / 16.0;
    return i == 1 ? a : i == 2 ? b : i == 3 ? c : -(a + b + c);
}

// ShapeDerivativeTable for outside readers (direction fastest, then point, then node) and the
// same values point by point (node fastest within each direction) for the single-point
// Jacobians and the section values.
double shape_derivatives[3 * kPoints * kNodes];
double point_blocks[kPoints * 3 * kNodes];

// The one-dimensional factors of the tables above, for the element passes.
TensorHex<4> tensor;

// The 192 derivatives of one point; q counts from 0 here, but from 1 in hexc_defgrad_point.
inline const double* block(int q) {
    return point_blocks + 3 * kNodes * q;
}

inline void jacobian_from(const double (&x)[kNodes][3], int q, double* j) {
    tabulated_jacobian<kNodes>(x, block(q), j);
}

// Squared length of row c of the inverse Jacobian: |grad xi_c|^2.
inline double row_square(const double* ji, int c) {
    return ji[c] * ji[c] + ji[c + 3] * ji[c + 3] + ji[c + 6] * ji[c + 6];
}

} // namespace

const TensorHex<4>& hexc_tensor() {
    return tensor;
}

double hexc_weight(std::int32_t q) {
    return weight_of(q);
}

// Gathers the nodes of each element and lets hexc_defgrad_element update its inverse Jacobians,
// volumes, gradients and size. A true result becomes an erosion code, which is acted on after the
// loop.
void hexc_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  double* esize, const double* ini_fmat, const double* size_sf,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg) {
    const std::int64_t count = element_count(kHexCubic);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexc_pid);
    const bool first_cycle = at_start_time();
    // Static, so all calls share this one buffer and must not overlap.
    static PassCodes pass_codes;
    std::int32_t* codes = pass_codes.clear(count);
    const InterleavedView<9> cur{dxi_dx}, f{fmat};
    const ConstInterleavedView<9> ref{dxi_dy}, f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            // Rigid elements are evaluated at the start time only; after that they keep the values
            // stored then.
            if (fail[e - 1] == 1 || (material_type(e) == kRigidMaterial && !first_cycle)) continue;
            double x[kNodes][3];
            element_gather<kNodes>(node, coord, e, x);
            // The element function stands first in the condition because it must run in the first
            // cycle as well; only the erosion request is held back there.
            if (hexc_defgrad_element(tensor, weight_of, x, kPoints * (e - 1),
                                     inifmat_flg[e - 1] == 1, size_sf + 4 * (e - 1), cur, ref,
                                     volume, inivol, f, f0, esize[e - 1]) &&
                !first_cycle)
                codes[e - 1] = kErodeNegativeVolume;
        }
    });
    pass_codes.erode(kHexCubic, count);
}

// Deformation gradient of one point, with e and q counted from 1: the Jacobian at the given
// coordinates times the stored reference inverse.
void hexc_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f) {
    double x[kNodes][3];
    element_gather<kNodes>(ptr(ip_hexc_node), coord, e, x);
    double j[9];
    jacobian_from(x, q - 1, j);
    // Zero-based position over all elements: e = 2, q = 3 gives 64 + 2 = 66, so its matrix starts
    // at entry 594.
    const std::int64_t p = kPoints * static_cast<std::int64_t>(e - 1) + (q - 1);
    double fc[9];
    mat3_product(j, dxi_dy + 9 * p, fc);
    // With the element's flag set and apply = 1, the stored initial gradient is multiplied on from
    // the right, so that it acts before the current one.
    if (inifmat_flg[e - 1] == 1 && apply == 1) {
        mat3_product(fc, ini_fmat + 9 * p, f);
    } else {
        for (int k = 0; k < 9; ++k)
            f[k] = fc[k];
    }
}

void hexc_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail) {
    const std::int64_t count = element_count(kHexCubic);
    if (count <= 0) return;
    const bool on_gpu = gpu_elements_switch() != 0;
    const MaterialTypeLookup material_type(ip_hexc_pid);
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from; e < to; ++e)
            invflg[e] = 0;
        // The flags are cleared in either case. With the switch on, the range ends here and
        // strains and increments are left untouched.
        if (on_gpu) return;
        for (std::int64_t e = from + 1; e <= to; ++e) {
            const std::int64_t first = kPoints * (e - 1);
            if (fail[e - 1] == 1 || material_type(e) == kRigidMaterial) {
                // Skipped elements get zero increments for all 64 points; otherwise the values of
                // an earlier cycle would remain to be read.
                std::fill_n(deps + 6 * first, 6 * kPoints, 0.0);
                continue;
            }
            points_strain_update<kPoints>(first, fmat, rmat, umat, uinv, strain, deps);
        }
    });
}

void hexc_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    const std::int64_t count = element_count(kHexCubic);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexc_pid);
    // Elements that give no nodal forces: eroded ones and those of rigid material.
    const auto skip = [&](std::int64_t e) {
        return fail[e - 1] == 1 || material_type(e) == kRigidMaterial;
    };
    solid_forces_apply<kNodes>(count, node, force, element_node_forces, skip,
                               [&](std::int64_t e, double* out) {
                                   hexm_element_forces(tensor, kPoints * (e - 1), volume, stress,
                                                       ConstInterleavedView<9>{dxi_dx}, rmat, out);
                               });
}

// Fills the tensor factors, the shared table of shape values and both derivative layouts. Nothing
// in it depends on the model, so running it again gives the same tables.
void hexc_shape_tables() {
    for (int q = 0; q < 4; ++q)
        for (int a = 0; a < 4; ++a) {
            tensor.value[q][a] = lagrange(a + 1, point_coordinate(q + 1));
            tensor.slope[q][a] = lagrange_derivative(a + 1, point_coordinate(q + 1));
        }
    for (int n = 0; n < kNodes; ++n) {
        const std::int8_t* s = kHexcNodeIndex[n];
        // Position in the tensor grid with the first direction fastest: indices (2, 1, 3) give 1 +
        // 0 + 32 = 33. The tables map this position back to the node and point number.
        const int l = (s[0] - 1) + 4 * (s[1] - 1) + 16 * (s[2] - 1);
        tensor.node[l] = static_cast<std::int8_t>(n);
        tensor.point[l] = static_cast<std::int8_t>(n); // point q sits at node q's indices
    }
    double* values = shape_value_table(kHexCubic);
    for (int q = 0; q < kPoints; ++q) {
        double t[3];
        for (int c = 0; c < 3; ++c)
            t[c] = point_coordinate(kHexcNodeIndex[q][c]);
        for (int n = 0; n < kNodes; ++n) {
            const std::int8_t* s = kHexcNodeIndex[n];
            double l[3], dl[3];
            for (int c = 0; c < 3; ++c) {
                l[c] = lagrange(s[c], t[c]);
                dl[c] = lagrange_derivative(s[c], t[c]);
            }
            values[kPoints * n + q] = l[0] * l[1] * l[2];
            // The shape function is a product of three one-dimensional ones, so each derivative
            // replaces just the factor of its own direction.
            const double d[3] = {dl[0] * l[1] * l[2], l[0] * dl[1] * l[2], l[0] * l[1] * dl[2]};
            for (int c = 0; c < 3; ++c) {
                // One value in two layouts: for c = 1, q = 2, n = 3 it goes to entry 583 of the
                // first array and to entry 451 of the second.
                shape_derivatives[c + 3 * (q + kPoints * n)] = d[c];
                point_blocks[3 * kNodes * q + kNodes * c + n] = d[c];
            }
        }
    }
}

const double* hexc_shape_derivative_table() {
    return shape_derivatives;
}

// Evaluates the 64 functions at any local position directly, without the tables.
void hexc_shape(double xi, double eta, double zeta, double* n) {
    for (int k = 0; k < kNodes; ++k) {
        const std::int8_t* s = kHexcNodeIndex[k];
        n[k] = lagrange(s[0], xi) * lagrange(s[1], eta) * lagrange(s[2], zeta);
    }
}

// Takes new node coordinates for element e without changing its deformation: inverse Jacobians,
// volumes and size follow the coordinates, and the initial gradient is chosen so that the total
// one stays as it was. An eroded element returns early and leaves ratio unset.
void hexc_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx, const double* dxi_dy,
                         double* volume, double* esize, const std::int32_t* node,
                         const std::int32_t* fail, const double* coord, double& ratio,
                         std::int32_t e) {
    if (fail[e - 1] == 1) return;
    double x[kNodes][3];
    element_gather<kNodes>(node, coord, e, x);
    // The tiny start value keeps the division below finite: the size cannot exceed 1.8e10.
    double g = 1e-20, sum_old = 0.0, sum_new = 0.0;
    for (int q = 0; q < kPoints; ++q) {
        const std::int64_t p = kPoints * static_cast<std::int64_t>(e - 1) + q;
        double old_f[9];
        for (int k = 0; k < 9; ++k)
            old_f[k] = fmat[9 * p + k];
        double j[9], ji[9], det = 0.0;
        jacobian_from(x, q, j);
        mat3_inverse(j, ji, det);
        for (int k = 0; k < 9; ++k)
            dxi_dx[9 * p + k] = ji[k];
        for (int c = 0; c < 3; ++c)
            g = std::max(g, row_square(ji, c));
        double fc[9], fci[9], det_c = 0.0;
        mat3_product(j, dxi_dy + 9 * p, fc);
        // The old volume has to be added before the next line overwrites it.
        sum_old += volume[p];
        volume[p] = det * weight_of(q);
        sum_new += volume[p];
        mat3_inverse(fc, fci, det_c);
        // The inverse of the new gradient times the old one, so multiplying the new gradient by it
        // gives the old one back. For a stretch of 1.2 whose new coordinates account for 1.1,
        // about 1.0909 is stored.
        mat3_product(fci, old_f, ini_fmat + 9 * p);
    }
    // The steepest local coordinate gradient over all points sets the size. A cube of edge 10 has
    // the gradient 2 / 10 = 0.2, which gives 9.
    esize[e - 1] = 1.8 / std::sqrt(g);
    ratio = sum_new / sum_old;
}

// Volume at the current coordinates divided by the sum of the stored point volumes: 1 while the
// two agree, and negative once the element has turned inside out against positive stored volumes.
double hexc_quality(std::int32_t e) {
    double x[kNodes][3];
    element_gather<kNodes>(ptr(ip_hexc_node), ptr(ip_node_coord), e, x);
    const double* volume = ptr(ip_hexc_volume) + kPoints * static_cast<std::int64_t>(e - 1);
    double sum_now = 0.0, sum_stored = 0.0;
    for (int q = 0; q < kPoints; ++q) {
        double j[9];
        jacobian_from(x, q, j);
        sum_now += mat3_det(j) * weight_of(q);
        sum_stored += volume[q];
    }
    return sum_now / sum_stored;
}

void hexc_section_values(std::int32_t e, double* forces) {
    hexc_section_values_compute(e, forces, ptr(ip_node_coord));
}

void hexc_section_values_compute(std::int32_t e, double* forces, const double* coord) {
    // Cleared before the test of the flag, so an eroded element reports zero forces.
    std::fill_n(forces, 3 * kNodes, 0.0);
    if (element_fail(e, kHexCubic) == 1) return;
    std::int32_t nodes[kNodes];
    element_nodes_(e, kHexCubic, nodes);
    double x[kNodes][3];
    // The node list holds this element alone, hence element number 1 in the gather.
    element_gather<kNodes>(nodes, coord, 1, x);
    double g[3][kNodes] = {};
    for (int q = 0; q < kPoints; ++q) {
        double j[9], ji[9], det = 0.0;
        jacobian_from(x, q, j);
        mat3_inverse(j, ji, det);
        double s[6];
        ip_stress_global(e, kHexCubic, q + 1, s);
        // Adds the point's share to the nodal sums, using the stored volume and the global stress
        // but gradients from the coordinates passed in.
        tabulated_point_forces<kNodes>(block(q), ji, ip_volume(e, kHexCubic, q + 1), s, g);
    }
    // The sums are kept by direction; callers get them node by node, x, y and z together.
    for (int n = 0; n < kNodes; ++n)
        for (int i = 0; i < 3; ++i)
            forces[3 * n + i] = g[i][n];
}

namespace {

// In reference mode the inverse Jacobians go into the reference array itself, and the volume array
// also stands in for the initial volumes. The kernel is then given the same storage as output and
// as reference, which any change to its order of reads and writes must respect.
void defgrad_pass(const double* coord, bool reference) {
    hexc_defgrad(ptr(ip_hexc_node), coord, ptr(reference ? ip_hexc_dxi_dy : ip_hexc_dxi_dx),
                 ptr(ip_hexc_dxi_dy), ptr(ip_hexc_volume),
                 ptr(reference ? ip_hexc_volume : ip_hexc_inivol), ptr(ip_hexc_fmat),
                 ptr(ip_hexc_esize), ptr(ip_hexc_ini_fmat), ptr(ip_hexc_size_sf), ptr(ip_hexc_fail),
                 ptr(ip_hexc_inifmat_flg));
}

void strain_pass() {
    hexc_strain_update(ptr(ip_hexc_fmat), ptr(ip_hexc_rmat), ptr(ip_hexc_umat), ptr(ip_hexc_uinv),
                       ptr(ip_hexc_strain), ptr(ip_hexc_deps), ptr(ip_hexc_invflg),
                       ptr(ip_hexc_fail));
}

void force_pass() {
    hexc_forces(ptr(ip_hexc_node), ptr(ip_hexc_volume), ptr(ip_hexc_stress), ptr(ip_hexc_dxi_dx),
                ptr(ip_hexc_rmat), ptr(ip_hexc_fail), ptr(ip_node_force),
                solid_force_store(kHexCubic));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    hexc_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_hexc_dxi_dy), ptr(ip_hexc_inifmat_flg),
                       ptr(ip_hexc_ini_fmat), apply, f);
}

} // namespace

// Initialised at compile time, so the table can be used during the start-up of other static
// objects. The lambda only unpacks the position array into the three arguments of hexc_shape.
constinit const SolidFamilyKernels hexc_kernels{
    .code = kHexCubic,
    .built = true,
    .shape_tables = hexc_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = [](const double* p, double* n) { hexc_shape(p[0], p[1], p[2], n); },
};

} // namespace tervane
