/*
 * Evaluates the shape functions of a 40-node cubic prism at 28 integration points and supplies the
 * family's arrays to the shared prism kernels. pric_shape_tables fills the value table,
 * shape_derivatives and tensor, and must run before the gradient, force and geometry-reset
 * routines that read them. The deformation gradient pass comes first, the strain update then
 * splits the stored F into rotation and stretch, and the force pass takes that rotation together
 * with the stress and the current gradients. pric_kernels exposes thin wrappers that bind the
 * global arrays to these routines.
 */
#include "elements/pric.hpp"

#include "elements/prism_kernels.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "model/shape_value_tables.hpp"

namespace tervane {

namespace {

constexpr int kNodes = 40, kPoints = 28;

// Three times the area coordinates of each node and its level 1..4 (zeta = -1, -1/3, +1/3, +1).
constexpr std::int8_t kNode[kNodes][4] = {
    {3, 0, 0, 1}, {0, 3, 0, 1}, {0, 3, 0, 4}, {3, 0, 0, 4}, {0, 0, 3, 1}, {0, 0, 3, 4},
    {2, 1, 0, 1}, {1, 2, 0, 1}, {0, 3, 0, 2}, {0, 3, 0, 3}, {1, 2, 0, 4}, {2, 1, 0, 4},
    {3, 0, 0, 3}, {3, 0, 0, 2}, {0, 0, 3, 2}, {0, 0, 3, 3}, {2, 0, 1, 1}, {1, 0, 2, 1},
    {0, 2, 1, 1}, {0, 1, 2, 1}, {0, 2, 1, 4}, {0, 1, 2, 4}, {2, 0, 1, 4}, {1, 0, 2, 4},
    {2, 1, 0, 2}, {2, 1, 0, 3}, {1, 2, 0, 3}, {1, 2, 0, 2}, {0, 2, 1, 2}, {0, 2, 1, 3},
    {0, 1, 2, 3}, {0, 1, 2, 2}, {1, 0, 2, 2}, {1, 0, 2, 3}, {2, 0, 1, 3}, {2, 0, 1, 2},
    {1, 1, 1, 1}, {1, 1, 1, 4}, {1, 1, 1, 2}, {1, 1, 1, 3}};

// Rounded to seven digits, so the three area coordinates of a point sum to 0.9999999 (kA + 2 kB,
// for one) and not exactly to 1. Changing a digit changes every table built from kPoint.
constexpr double kA = 0.7974269, kB = 0.1012865, kC = 0.470142, kD = 0.0597159, kM = 0.3333333,
                 kZ1 = 0.8611, kZ2 = 0.34;
constexpr double kPoint[kPoints][4] = {
    {kA, kB, kB, -kZ1}, {kB, kA, kB, -kZ1}, {kB, kA, kB, kZ1},  {kA, kB, kB, kZ1},
    {kB, kB, kA, -kZ1}, {kB, kB, kA, kZ1},  {kC, kC, kD, -kZ1}, {kB, kA, kB, -kZ2},
    {kB, kA, kB, kZ2},  {kC, kC, kD, kZ1},  {kA, kB, kB, kZ2},  {kA, kB, kB, -kZ2},
    {kB, kB, kA, -kZ2}, {kB, kB, kA, kZ2},  {kC, kD, kC, -kZ1}, {kD, kC, kC, -kZ1},
    {kD, kC, kC, kZ1},  {kC, kD, kC, kZ1},  {kC, kC, kD, -kZ2}, {kC, kC, kD, kZ2},
    {kD, kC, kC, -kZ2}, {kD, kC, kC, kZ2},  {kC, kD, kC, -kZ2}, {kC, kD, kC, kZ2},
    {kM, kM, kM, -kZ1}, {kM, kM, kM, kZ1},  {kM, kM, kM, -kZ2}, {kM, kM, kM, kZ2}};
// Single-precision constants, widened.
constexpr double kW1 = static_cast<double>(0.021904277f), kW2 = static_cast<double>(0.023026973f),
                 kW3 = static_cast<double>(0.041065313f), kW4 = static_cast<double>(0.043170102f),
                 kW5 = static_cast<double>(0.03913367f), kW6 = static_cast<double>(0.07336633f);
// Entry q belongs to kPoint[q], so the two tables must be reordered together. The weights sum to
// 1, the volume of the parent prism: triangle area 1/2 times the zeta length 2.
constexpr double kWeight[kPoints] = {kW1, kW1, kW1, kW1, kW1, kW1, kW2, kW3, kW3, kW2,
                                     kW3, kW3, kW3, kW3, kW2, kW2, kW2, kW2, kW4, kW4,
                                     kW4, kW4, kW4, kW4, kW5, kW5, kW6, kW6};

// Entry k of node n at point q lies at 4 * (28 n + q) + k: node 2, point 3, zeta derivative is 4 *
// 59 + 3 = 239. All zero until pric_shape_tables has run.
double shape_derivatives[4 * kPoints * kNodes]; // coordinate, point, node

// Cubic Lagrange polynomials of the levels and their derivatives, level 1..4.
void through_factor(int level, double z, double& value, double& slope) {
    const double z2 = z * z, z3 = z2 * z;
    // Each polynomial is 1 on its own level and 0 on the other three: at z = -1 this gives -(-9 -
    // 9 + 1 + 1) / 16 = 1.
    const double z1 = -(9.0 * z3 - 9.0 * z2 - z + 1.0) / 16.0;
    const double zb = 0.5625 * (1.0 - 3.0 * z - z2 + 3.0 * z3);
    const double zc = 0.5625 * (1.0 + 3.0 * z - z2 - 3.0 * z3);
    switch (level) {
    case 1:
        value = z1, slope = -(27.0 * z2 - 18.0 * z - 1.0) / 16.0;
        break;
    case 2:
        value = zb, slope = 0.5625 * (9.0 * z2 - 2.0 * z - 3.0);
        break;
    case 3:
        value = zc, slope = 0.5625 * (3.0 - 2.0 * z - 9.0 * z2);
        break;
    default:
        // The value is taken as the remainder, so the four level factors sum to 1 up to rounding;
        // the slope is the closed form of minus the sum of the other three slopes.
        value = 1.0 - z1 - zb - zc, slope = (27.0 * z2 + 18.0 * z - 1.0) / 16.0;
        break;
    }
}

// The two factors of node n's shape function at p: the triangle factor and its derivatives by
// L1, L2, L3, and the level factor and its derivative by zeta.
void node_factors(int n, const double* p, double& tri, double* dt, double& level, double& slope) {
    const std::int8_t* c = kNode[n];
    dt[0] = dt[1] = dt[2] = 0.0;
    // The node's triple sums to 3 and selects the formula: a 3 is a corner column, a 2 with a 1 an
    // edge column, and 1, 1, 1 the interior column, where major stays -1 and minor is not used.
    int major = -1, minor = -1;
    for (int i = 0; i < 3; ++i) {
        if (c[i] >= 2) major = i;
        if (c[i] == 1) minor = i;
    }
    if (major >= 0 && c[major] == 3) {
        const double l = p[major];
        // Equals l (3l - 1)(3l - 2) / 2, which is 1 at l = 1 and vanishes at 0, 1/3 and 2/3.
        tri = 4.5 * (l * l * l - l * l) + l;
        dt[major] = 13.5 * l * l - 9.0 * l + 1.0;
    } else if (major >= 0) {
        const double li = p[major], lj = p[minor];
        // The node sits nearer the major corner: at li = 2/3, lj = 1/3 this is 2 - 1 = 1, and with
        // the two swapped it is 1 - 1 = 0. The derivatives treat L1, L2 and L3 as independent.
        tri = 13.5 * li * li * lj - 4.5 * li * lj;
        dt[major] = 27.0 * li * lj - 4.5 * lj;
        dt[minor] = 13.5 * li * li - 4.5 * li;
    } else {
        tri = 27.0 * p[0] * p[1] * p[2];
        dt[0] = 27.0 * p[1] * p[2];
        dt[1] = 27.0 * p[0] * p[2];
        dt[2] = 27.0 * p[0] * p[1];
    }
    through_factor(c[3], p[3], level, slope);
}

// Value of node n's shape function at p and, when d is given, its four derivatives.
void node_shape(int n, const double* p, double& value, double* d) {
    double tri, dt[3], level, slope;
    node_factors(n, p, tri, dt, level, slope);
    value = tri * level;
    // Callers that need the value alone pass null for d.
    if (d == nullptr) return;
    for (int i = 0; i < 3; ++i)
        d[i] = dt[i] * level;
    d[3] = tri * slope;
}

// Ten triangle columns of four levels, seven triangle points at four abscissae.
prism_kernels::PrismTensor<10, 7, 4> tensor;

// Refers to shape_derivatives, so the family sees the table once it is filled, although this
// object is set up earlier.
const prism_kernels::Family kFamily{kPrismCubic, shape_derivatives, kWeight};

} // namespace

const prism_kernels::Family& pric_kernel_family() {
    return kFamily;
}

const prism_kernels::PrismTensor<10, 7, 4>& pric_tensor() {
    return tensor;
}

void pric_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat, const std::int32_t* fail,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, bool reference) {
    prism_kernels::defgrad<kNodes, kPoints>(kFamily, tensor, node, coord, dxi_dx, dxi_dy, volume,
                                            fmat, fail, inifmat_flg, ini_fmat, reference);
}

void pric_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f) {
    prism_kernels::defgrad_point<kNodes, kPoints>(kFamily, ptr(ip_pric_node), e, q, coord, dxi_dy,
                                                  inifmat_flg, ini_fmat, apply, f);
}

void pric_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail) {
    prism_kernels::strain_update<kPoints>(kPrismCubic, fmat, rmat, umat, uinv, strain, deps, invflg,
                                          fail);
}

void pric_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    prism_kernels::forces<kNodes, kPoints>(kFamily, tensor, node, volume, stress, dxi_dx, rmat,
                                           fail, force, element_node_forces);
}

void pric_shape_tables() {
    double* values = shape_value_table(kPrismCubic);
    for (int q = 0; q < kPoints; ++q)
        for (int n = 0; n < kNodes; ++n) {
            double d[4];
            node_shape(n, kPoint[q], values[kPoints * n + q], d);
            for (int k = 0; k < 4; ++k)
                shape_derivatives[4 * (kPoints * n + q) + k] = d[k];
        }
    // The first callback gives nodes of one triangle column the same key: the corner nodes 0, 3,
    // 12 and 13 all give 300, an edge column 210. The second gives the level from 0. Both must
    // agree with kNode, as must the factors, whose product is the tabulated shape function.
    prism_kernels::prism_tensor_fill(
        tensor, kNodes, kPoint, kPoints,
        [](int n) { return 100 * kNode[n][0] + 10 * kNode[n][1] + kNode[n][2]; },
        [](int n) { return kNode[n][3] - 1; },
        [](int n, const double* p, double& tri, double* dt, double& level, double& slope) {
            node_factors(n, p, tri, dt, level, slope);
        });
}

const double* pric_shape_derivative_table() {
    return shape_derivatives;
}

const double* pric_point_weights() {
    return kWeight;
}

void pric_shape(const double* p, double* n) {
    for (int k = 0; k < kNodes; ++k)
        node_shape(k, p, n[k], nullptr);
}

// Takes the present coordinates as the element's new geometry: renews its gradients and volumes
// and chooses an initial deformation that leaves the stored F as it is. ratio returns the new
// volume over the old. e counts from 1; for a failed element nothing is written, ratio included.
void pric_geometry_reset(std::int32_t e, const double* fmat, double* ini_fmat, double* dxi_dx,
                         const double* dxi_dy, double* volume, const std::int32_t* fail,
                         const double* coord, double& ratio) {
    if (fail[e - 1] == 1) return;
    double x[kNodes][3];
    prism_kernels::gather<kNodes>(ptr(ip_pric_node) + kNodes * static_cast<std::int64_t>(e - 1),
                                  coord, x);
    double new_sum = 0.0, old_sum = 0.0;
    for (int q = 0; q < kPoints; ++q) {
        const std::int64_t p = kPoints * static_cast<std::int64_t>(e - 1) + q;
        double g[4][3];
        prism_kernels::tangents<kNodes, kPoints>(x, shape_derivatives, q, g);
        double det = 0.0;
        prism_kernels::jacobian_gradients(g, dxi_dx + 12 * p, det);
        double fc[9], fci[9], fc_det = 0.0;
        prism_kernels::defgrad_from(g, dxi_dy + 12 * p, fc);
        // The old volume must be read before the store below replaces it. The minus sign makes the
        // volume positive where det is negative.
        const double v_old = volume[p], v_new = -kWeight[q] * det;
        volume[p] = v_new;
        mat3_inverse(fc, fci, fc_det);
        // F0 = Fc^-1 F, so that Fc F0 gives back the stored F. In one dimension, F = 1.2 and Fc =
        // 1.5 give F0 = 0.8, and 1.5 * 0.8 = 1.2.
        mat3_product(fci, fmat + 9 * p, ini_fmat + 9 * p);
        new_sum += v_new;
        old_sum += v_old;
    }
    ratio = old_sum != 0.0 ? new_sum / old_sum : 0.0;
}

// A second set of functions, not the cubic ones of node_shape. They are non-negative inside the
// prism and sum to 1 over the 40 nodes, but do not interpolate: at its own position an edge node's
// triangle factor is 2 * 4/9 * 1/3 = 8/27. Here n counts from 1, and a number outside 1..40 gives
// 0.
double pric_node_shape(double l1, double l2, double l3, double zeta, std::int32_t n) {
    if (n < 1 || n > kNodes) return 0.0;
    const std::int8_t* c = kNode[n - 1];
    const double l[3] = {l1, l2, l3};
    double tri = 0.0;
    int major = -1, minor = -1;
    for (int i = 0; i < 3; ++i) {
        if (c[i] >= 2) major = i;
        if (c[i] == 1) minor = i;
    }
    if (major >= 0 && c[major] == 3)
        tri = l[major] * l[major];
    else if (major >= 0)
        tri = 2.0 * l[major] * l[major] * l[minor];
    else
        tri = 6.0 * l1 * l2 * l3;
    // a + b = 2, so the four level factors sum to (a + b)^2 / 4 = 1. Levels 1 and 4 reach 1 at
    // their own ends, while level 2 at zeta = -1/3 gives only 8/27.
    const double a = 1.0 - zeta, b = 1.0 + zeta;
    double through = 0.0;
    switch (c[3]) {
    case 1:
        through = a * a / 4.0;
        break;
    case 2:
        through = a * a * b / 4.0;
        break;
    case 3:
        through = b * b * a / 4.0;
        break;
    default:
        through = b * b / 4.0;
        break;
    }
    return tri * through;
}

namespace {

void defgrad_pass(const double* coord, bool reference) {
    // For the reference pass the writable gradient argument is the reference array itself, so
    // ip_pric_dxi_dx is not touched and later passes find the new reference gradients in
    // ip_pric_dxi_dy.
    pric_defgrad(ptr(ip_pric_node), coord, ptr(reference ? ip_pric_dxi_dy : ip_pric_dxi_dx),
                 ptr(ip_pric_dxi_dy), ptr(ip_pric_volume), ptr(ip_pric_fmat), ptr(ip_pric_fail),
                 ptr(ip_pric_inifmat_flg), ptr(ip_pric_ini_fmat), reference);
}

void strain_pass() {
    pric_strain_update(ptr(ip_pric_fmat), ptr(ip_pric_rmat), ptr(ip_pric_umat), ptr(ip_pric_uinv),
                       ptr(ip_pric_strain), ptr(ip_pric_deps), ptr(ip_pric_invflg),
                       ptr(ip_pric_fail));
}

void force_pass() {
    pric_forces(ptr(ip_pric_node), ptr(ip_pric_volume), ptr(ip_pric_stress), ptr(ip_pric_dxi_dx),
                ptr(ip_pric_rmat), ptr(ip_pric_fail), ptr(ip_node_force),
                solid_force_store(kPrismCubic));
}

// Always works at the current coordinates, unlike defgrad_pass, whose caller chooses them. The
// last two arguments change places between this signature and pric_defgrad_point.
void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    pric_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_pric_dxi_dy), ptr(ip_pric_inifmat_flg),
                       ptr(ip_pric_ini_fmat), apply, f);
}

} // namespace

// constinit has the table ready before any dynamic initialisation, so code that runs during
// start-up can read it. The shape tables still need their own call.
constinit const SolidFamilyKernels pric_kernels{
    .code = kPrismCubic,
    .built = true,
    .shape_tables = pric_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = pric_shape,
};

} // namespace tervane
