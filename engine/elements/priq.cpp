/*
 * Supplies node codes, points, weights and shape functions of the quadratic pentahedron to the
 * kernels shared by the prism families, and wraps those kernels as solver passes. Each shape
 * function is a triangle factor times a level factor, and one routine yields both, so the full
 * derivative table and the factored tensor agree. priq_shape_tables fills the two and has to run
 * before the gradient and force passes, which work from the tensor.
 */
#include "elements/priq.hpp"

#include "elements/prism_kernels.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "model/shape_value_tables.hpp"

namespace tervane {

namespace {

// 18 is six triangle nodes by three levels and 9 is three triangle points by three abscissae, the
// products PrismTensor<6, 3, 3> is sized for.
constexpr int kNodes = 18, kPoints = 9;

// Twice the area coordinates of each node and its level (-1, 0, +1).
constexpr std::int8_t kNode[kNodes][4] = {
    {2, 0, 0, -1}, {0, 2, 0, -1}, {0, 2, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, -1}, {0, 0, 2, 1},
    {1, 1, 0, -1}, {0, 2, 0, 0},  {1, 1, 0, 1}, {2, 0, 0, 0}, {0, 0, 2, 0},  {1, 0, 1, -1},
    {0, 1, 1, -1}, {0, 1, 1, 1},  {1, 0, 1, 1}, {1, 1, 0, 0}, {0, 1, 1, 0},  {1, 0, 1, 0}};

// The rounded area coordinates still sum to one: 0.6666 + 2 x 0.1667 = 1.
constexpr double kHi = 0.6666, kLo = 0.1667, kZ = 0.7746;
// The order matters as well as the values, since kWeight and the per-point arrays are indexed by
// it: six points on the outer levels, then three at zeta = 0.
constexpr double kPoint[kPoints][4] = {
    {kHi, kLo, kLo, -kZ}, {kLo, kHi, kLo, -kZ}, {kLo, kHi, kLo, kZ},
    {kHi, kLo, kLo, kZ},  {kLo, kLo, kHi, -kZ}, {kLo, kLo, kHi, kZ},
    {kHi, kLo, kLo, 0.0}, {kLo, kHi, kLo, 0.0}, {kLo, kLo, kHi, 0.0}};
// Single-precision constants, widened.
constexpr double kCornerWeight = static_cast<double>(0.091784f);
// Six corner and three middle weights sum to 0.999996, against a natural prism volume of 1
// (triangle area 1/2, height 2). Without the f suffix every point volume would shift slightly.
constexpr double kMiddleWeight = static_cast<double>(0.149764f);
constexpr double kWeight[kPoints] = {kCornerWeight, kCornerWeight, kCornerWeight,
                                     kCornerWeight, kCornerWeight, kCornerWeight,
                                     kMiddleWeight, kMiddleWeight, kMiddleWeight};

double shape_derivatives[4 * kPoints * kNodes]; // coordinate, point, node

// The two factors of node n's shape function at p: the triangle factor and its derivatives by
// L1, L2, L3, and the level factor and its derivative by zeta.
void node_factors(int n, const double* p, double& tri, double* dt, double& level, double& dlevel) {
    // The three area codes of a node sum to 2: a single 2 marks a corner column, two 1s the middle
    // of an edge, so one of the two branches below fits each node.
    const std::int8_t* c = kNode[n];
    // A mid-edge factor does not depend on the third coordinate, whose derivative stays at this
    // zero.
    dt[0] = dt[1] = dt[2] = 0.0;
    int first = -1, second = -1;
    for (int i = 0; i < 3; ++i)
        if (c[i] == 2) first = i;
    if (first >= 0) {
        // Corner factor with the three coordinates independent.
        const int j = (first + 1) % 3, k = (first + 2) % 3;
        // Where the coordinates sum to 1 the factor equals l (2 l - 1). For node 1 at the first
        // point, l = 0.6666 and the others are 0.1667, so tri = 0.6666 x 0.3332 = 0.2221, with
        // slopes 0.3332, -1.3332 and -1.3332.
        const double l = p[first];
        tri = l - 2.0 * l * p[j] - 2.0 * l * p[k];
        dt[first] = 1.0 - 2.0 * p[j] - 2.0 * p[k];
        dt[j] = dt[k] = -2.0 * l;
    } else {
        // Finds the two ends of the edge in order: codes 1, 0, 1 give first = 0 and second = 2.
        // The factor 4 below makes the value 1 at the middle, where both coordinates are 0.5.
        for (int i = 0; i < 3; ++i)
            if (c[i] == 1) (first < 0 ? first : second) = i;
        tri = 4.0 * p[first] * p[second];
        dt[first] = 4.0 * p[second];
        dt[second] = 4.0 * p[first];
    }
    const double z = p[3];
    // Quadratics through the levels -1, 0 and +1, each 1 at its own level and 0 at the other two.
    // At z = 0.7746 they are -0.0873, 0.4000 and 0.6873, which sum to 1.
    switch (c[3]) {
    case -1:
        level = z * (z - 1.0) / 2.0, dlevel = z - 0.5;
        break;
    case 0:
        level = 1.0 - z * z, dlevel = -2.0 * z;
        break;
    default:
        level = z * (z + 1.0) / 2.0, dlevel = z + 0.5;
        break;
    }
}

// Value of node n's shape function at p and, when d is given, its four derivatives.
void node_shape(int n, const double* p, double& value, double* d) {
    double tri, dt[3], level, dlevel;
    node_factors(n, p, tri, dt, level, dlevel);
    value = tri * level;
    if (d == nullptr) return;
    for (int i = 0; i < 3; ++i)
        d[i] = dt[i] * level;
    // By the product rule only the zeta derivative uses the slope of the level factor; the three
    // area derivatives above carry its value.
    d[3] = tri * dlevel;
}

// Six triangle columns of three levels, three triangle points at three abscissae.
prism_kernels::PrismTensor<6, 3, 3> tensor;

// Holds addresses, so it can exist before the derivative table is filled; values read through it
// are zero until priq_shape_tables has run.
const prism_kernels::Family kFamily{kPrismQuadratic, shape_derivatives, kWeight};

} // namespace

const prism_kernels::Family& priq_kernel_family() {
    return kFamily;
}

const prism_kernels::PrismTensor<6, 3, 3>& priq_tensor() {
    return tensor;
}

void priq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat, const std::int32_t* fail,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, bool reference) {
    prism_kernels::defgrad<kNodes, kPoints>(kFamily, tensor, node, coord, dxi_dx, dxi_dy, volume,
                                            fmat, fail, inifmat_flg, ini_fmat, reference);
}

void priq_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f) {
    // The connectivity comes from the element store, so e has to be an element of this family
    // there.
    prism_kernels::defgrad_point<kNodes, kPoints>(kFamily, ptr(ip_priq_node), e, q, coord, dxi_dy,
                                                  inifmat_flg, ini_fmat, apply, f);
}

void priq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail) {
    // No volumes are passed, unlike in the linear family, so no element mean replaces a point's
    // own volumetric strain.
    prism_kernels::strain_update<kPoints>(kPrismQuadratic, fmat, rmat, umat, uinv, strain, deps,
                                          invflg, fail);
}

void priq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    prism_kernels::forces<kNodes, kPoints>(kFamily, tensor, node, volume, stress, dxi_dx, rmat,
                                           fail, force, element_node_forces);
}

void priq_shape_tables() {
    double* values = shape_value_table(kPrismQuadratic);
    for (int q = 0; q < kPoints; ++q)
        for (int n = 0; n < kNodes; ++n) {
            double d[4];
            // The point runs faster than the node: node index 2 and point index 4 give values[22],
            // and the zeta derivative goes to shape_derivatives[91].
            node_shape(n, kPoint[q], values[kPoints * n + q], d);
            for (int k = 0; k < 4; ++k)
                shape_derivatives[4 * (kPoints * n + q) + k] = d[k];
        }
    // The first callable yields a key per triangle column: nodes 1, 4 and 10 all give 200, and the
    // six distinct keys 200, 20, 2, 110, 101 and 11 match the tensor's six columns. The second
    // turns the levels -1, 0, +1 into indices 0, 1, 2.
    prism_kernels::prism_tensor_fill(
        tensor, kNodes, kPoint, kPoints,
        [](int n) { return 100 * kNode[n][0] + 10 * kNode[n][1] + kNode[n][2]; },
        [](int n) { return kNode[n][3] + 1; },
        [](int n, const double* p, double& tri, double* dt, double& level, double& slope) {
            node_factors(n, p, tri, dt, level, slope);
        });
}

const double* priq_shape_derivative_table() {
    return shape_derivatives;
}

const double* priq_point_weights() {
    return kWeight;
}

// The values sum to L1 + L2 + L3, because the corner factors' products cancel against the mid-edge
// ones; they sum to 1 only if the given area coordinates do.
void priq_shape(const double* p, double* n) {
    for (int k = 0; k < kNodes; ++k)
        node_shape(k, p, n[k], nullptr);
}

namespace {

// In the set-up call one array is both output and reference input. The element body permits this
// because it writes a point's gradients before reading the reference ones.
void defgrad_pass(const double* coord, bool reference) {
    priq_defgrad(ptr(ip_priq_node), coord, ptr(reference ? ip_priq_dxi_dy : ip_priq_dxi_dx),
                 ptr(ip_priq_dxi_dy), ptr(ip_priq_volume), ptr(ip_priq_fmat), ptr(ip_priq_fail),
                 ptr(ip_priq_inifmat_flg), ptr(ip_priq_ini_fmat), reference);
}

void strain_pass() {
    priq_strain_update(ptr(ip_priq_fmat), ptr(ip_priq_rmat), ptr(ip_priq_umat), ptr(ip_priq_uinv),
                       ptr(ip_priq_strain), ptr(ip_priq_deps), ptr(ip_priq_invflg),
                       ptr(ip_priq_fail));
}

// Needs the rotations of the strain pass and the volumes and gradients of the gradient pass.
void force_pass() {
    priq_forces(ptr(ip_priq_node), ptr(ip_priq_volume), ptr(ip_priq_stress), ptr(ip_priq_dxi_dx),
                ptr(ip_priq_rmat), ptr(ip_priq_fail), ptr(ip_node_force),
                solid_force_store(kPrismQuadratic));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    priq_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_priq_dxi_dy), ptr(ip_priq_inifmat_flg),
                       ptr(ip_priq_ini_fmat), apply, f);
}

} // namespace

// The pointers are set at compile time, yet shape_tables has to be called before defgrad or forces
// gives meaningful results.
constinit const SolidFamilyKernels priq_kernels{
    .code = kPrismQuadratic,
    .built = true,
    .shape_tables = priq_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = priq_shape,
};

} // namespace tervane
