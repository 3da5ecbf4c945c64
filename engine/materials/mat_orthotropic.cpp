/*
 * Updates and initialises three orthotropic solids: an elastic one (type 9), a plastic matrix with
 * one elastic fibre family (type 25) and a multi-layer one (type 26). Types 9 and 26 hand their
 * point updates to shared bodies; the type 25 update is written out here. Initialisation has to
 * run before the updates, because it writes the derived stiffness constants into the parameter
 * blocks of types 9 and 26 and the fibre direction into the history of type 25. Types 9 and 26
 * also expect their material axes in history by then and report an error otherwise. The
 * descriptors at the end connect these routines to the dispatch.
 */
#include "materials/mat_orthotropic.hpp"

#include "core/messages.hpp"
#include "core/polar_split.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "materials/mat_orthotropic_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_init.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/step_decay.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Stands in for a strength or stress limit left at zero, so that a missing input acts as no limit
// instead of one that is reached at once.
constexpr double kUnset = 1.0e20;
constexpr std::int32_t kMissingAxes = 105;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

// Rounds a slot that holds an integer as a real: 2.9999999 gives 3, where a plain cast would give
// 2.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// A point whose first material axis was never written has no axes at all.
bool axes_missing(const double* axis1) {
    // An exact comparison is enough, since an axis of nonzero length has at least one nonzero
    // component.
    return axis1[0] == 0.0 && axis1[1] == 0.0 && axis1[2] == 0.0;
}

// The symmetric 3x3 inverse of a compliance, as C11, C22, C33, C12, C23, C13.
void stiffness_from_compliance(const double* s, double* c) {
    // The six entries come in as 11, 22, 33, 12, 23, 13 and are spread over a full matrix, row by
    // row.
    const double m[9] = {s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2]};
    double inv[9], det = 0.0;
    mat3_inverse(m, inv, det);
    c[0] = inv[0];
    c[1] = inv[4];
    c[2] = inv[8];
    // The lower triangle is read: positions 3, 7 and 6 are the entries 21, 32 and 31, equal to 12,
    // 23 and 13 by symmetry.
    c[3] = inv[3];
    c[4] = inv[7];
    c[5] = inv[6];
}

} // namespace

// ---- Type 9 ---------------------------------------------------------------------------------

[[gnu::flatten]] void mat_orthotropic_elastic_update(const double* strain, const double* deps,
                                                     double* stress, std::int32_t& flag, double* h,
                                                     const double* P, double& decay) {
    // The shared body marks the mesh through a callable, so it need not know the run's own marker.
    orthotropic_body::ortho9(strain, deps, stress, flag, h, P, decay, time_data[kTimeStep],
                             [] { mesh_changed_mark(); });
}

void mat_orthotropic_elastic_init(double* P, const double* h, double& stiffness, double& damping) {
    using namespace ortho9_slot;
    const double E1 = slot(P, kE1), E2 = slot(P, kE2), nu12 = slot(P, kPr12), nu23 = slot(P, kPr23);
    // A bulk modulus estimate, E / (3 (1 - 2 nu)), from the larger modulus and the larger ratio. E
    // = 30 and nu = 0.25 give 30 / 1.5 = 20. The larger ratio has to stay below 0.5 for a positive
    // result.
    stiffness = std::max(E1, E2) / (3.0 - 6.0 * std::max(nu12, nu23));
    damping = slot(P, kDamping) / std::sqrt(2.0 * slot(P, mat_slot::kDensity) * E2);
    // A run-wide mark, set as soon as one material of this type has damping and not cleared here.
    if (slot(P, kDamping) > 0.0) orthotropic_damping_used = 1;
    for (const std::int32_t k : {kXt, kXc, kYt, kYc, kS})
        if (slot(P, k) == 0.0) slot(P, k) = kUnset;
    // Directions 2 and 3 share E2 and nu12, so C33 equals C22 and C13 equals C12. That is why four
    // constants are stored below instead of six.
    const double compliance[6] = {1.0 / E1, 1.0 / E2, 1.0 / E2, -nu12 / E1, -nu23 / E2, -nu12 / E1};
    double c[6];
    stiffness_from_compliance(compliance, c);
    slot(P, kC11) = c[0];
    slot(P, kC22) = c[1];
    slot(P, kC12) = c[3];
    slot(P, kC23) = c[4];
    slot(P, kTwoG12) = 2.0 * slot(P, kG12);
    // Twice the shear modulus of the isotropic 2-3 plane, 2 G23 = E2 / (1 + nu23). E2 = 10 and
    // nu23 = 0.25 give 8, thus G23 = 4.
    slot(P, kTransverse) = E2 / (1.0 + nu23);
    if (axes_missing(h + ortho9_history::kAxes - 1)) msg_error(1009, 0, 0, 0, kMissingAxes, 1);
}

// ---- Type 25 --------------------------------------------------------------------------------

void mat_orthotropic_fiber_update(const double* strain, const double* deps, double* stress,
                                  double* h, const double* F, std::int32_t& failed,
                                  const double* P) {
    using namespace fiber25_slot;
    namespace h_ = fiber25_history;
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    double* ms = h + h_::kMatrixStress - 1;
    // The stored matrix stress includes its pressure; the mean is taken off so that the trial
    // below is purely deviatoric.
    const double old_mean = (ms[0] + ms[1] + ms[2]) / 3.0;
    const double dmean = (deps[0] + deps[1] + deps[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i)
        s[i] = ms[i] - old_mean + 2.0 * G * (deps[i] - dmean);
    // G and not 2 G, because the shear increments are engineering shears, twice the tensor ones.
    for (int i = 3; i < 6; ++i)
        s[i] = ms[i] + G * deps[i];
    // Pressure, positive in compression, comes from the total strain and is not accumulated. A
    // volume strain of -0.01 with K = 100 gives p = 1.
    const double p = -K * (strain[0] + strain[1] + strain[2]);

    double ep = h[h_::kPlasticStrain - 1], damage = h[h_::kDamage - 1];
    const std::int32_t lcid = nearest(slot(P, kYieldCurve));
    const double sy = curve_value(lcid, ep);
    // The equivalent stress sqrt(3/2 s:s); each shear component stands for two tensor entries,
    // hence the factor 2.
    const double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] +
                                      2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));
    // The small margin keeps a point that rounding puts just above the curve from taking a plastic
    // step.
    if (q > 1.0001 * sy) {
        const double d = q - sy;
        double dep = d / (3.0 * G);
        const double sy2 = curve_value(lcid, ep + dep);
        // A first plastic strain d / (3 G) ignores hardening; f corrects it with the yield stress
        // found there and equals 3 G / (3 G + H) for the secant slope H. With q = 130, sy = 100
        // and sy2 = 110, d is 30, f = 30 / 40 = 0.75 and q returns to 107.5, on the curve if it is
        // straight in between.
        const double f = d / (sy2 + d - sy);
        dep *= f;
        ep += dep;
        const double scale = (q - f * d) / q;
        for (double& v : s)
            v *= scale;
        // A critical work of zero switches damage off and also avoids the division by it.
        if (const double Wc = slot(P, kCriticalWork); dep > 0.0 && Wc != 0.0) {
            double value[3];
            // s is still the returned deviator here, so p is subtracted to obtain a principal
            // value of the full stress. A stress of 200 over a plastic strain of 0.01 with Wc = 4
            // adds 0.5; a compressive value adds nothing.
            sym3_principal_values(s, value);
            damage += std::max(0.0, value[0] - p) * dep / Wc;
        }
    }
    damage = std::min(damage, 1.0);
    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kDamage - 1] = damage;

    // From here on s is the full matrix stress. The plastic return and the damage above need the
    // deviator, so the pressure must not go in earlier.
    for (int i = 0; i < 3; ++i)
        s[i] -= p;
    if (damage >= 1.0) {
        s[3] = s[4] = s[5] = 0.0;
        // Failure is reported only with the erosion slot set; without it the damaged point goes on
        // carrying its normal stresses.
        if (slot(P, kErode) != 0.0) {
            ++failed;
            mesh_changed_mark();
        }
    }
    // History keeps the matrix stress alone, before weighting by volume fraction and without the
    // fibre's share. The next trial starts from it, so storing the mixed stress would feed the
    // fibre into the plasticity.
    for (int i = 0; i < 6; ++i)
        ms[i] = s[i];

    // With both left at zero, a broken fibre adds nothing to the mixture below.
    double a = 0.0, m[3] = {0.0, 0.0, 0.0};
    // A reference into history: setting it to 1 makes the break permanent, since later calls skip
    // the block.
    double& fibre_failed = h[h_::kFibreFailed - 1];
    if (fibre_failed < 1.0) {
        double r[9], u[6], u_inv[6];
        // Only the stretch U of F = R U is used; the rotation is left out of the fibre direction.
        defgrad_polar_decompose(F, r, u, u_inv);
        const double* d = h + h_::kFibre - 1;
        m[0] = u[0] * d[0] + u[3] * d[1] + u[5] * d[2];
        m[1] = u[3] * d[0] + u[1] * d[1] + u[4] * d[2];
        m[2] = u[5] * d[0] + u[4] * d[1] + u[2] * d[2];
        double lambda = 0.0;
        // Leaves m a unit vector and puts its former length in lambda, the stretch of the fibre
        // when d has unit length.
        vec_normalize(m, lambda);
        // Linear in the stretch: lambda = 1.02 with Ef = 100 gives 2. A shortened fibre carries a
        // negative stress, which a positive failure stress never cuts off.
        a = (lambda - 1.0) * slot(P, kEf);
        if (a > slot(P, kFailureStress)) {
            fibre_failed = 1.0;
            // The fibre stress is dropped in the step of the break itself, not one step later.
            a = 0.0;
        }
    }
    // Rule of mixtures: the matrix counts with 1 - eta, the fibre with eta times its axial stress
    // along m.
    const double eta = slot(P, kFraction);
    const double fa = eta * a;
    stress[0] = (1.0 - eta) * s[0] + fa * m[0] * m[0];
    stress[1] = (1.0 - eta) * s[1] + fa * m[1] * m[1];
    stress[2] = (1.0 - eta) * s[2] + fa * m[2] * m[2];
    stress[3] = (1.0 - eta) * s[3] + fa * m[0] * m[1];
    stress[4] = (1.0 - eta) * s[4] + fa * m[1] * m[2];
    stress[5] = (1.0 - eta) * s[5] + fa * m[2] * m[0];
}

// Takes the largest face of the element as the ply plane, projects the given direction onto it and
// turns the result by the angle about the face normal.
void fiber_direction_hexahedron(const double* P, const double* corners, double* direction) {
    using namespace fiber25_slot;
    // Corners of the six faces (from 1).
    static constexpr int kFaces[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                                         {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};
    const auto corner = [corners](int k) { return corners + 3 * (k - 1); };
    // Starts below any length, so the first face is taken even if it has no area.
    double best = -1.0, normal[3] = {0.0, 0.0, 0.0}, centre[3] = {0.0, 0.0, 0.0};
    for (const auto& f : kFaces) {
        const double* c1 = corner(f[0]);
        const double* c2 = corner(f[1]);
        const double* c3 = corner(f[2]);
        const double* c4 = corner(f[3]);
        const double d1[3] = {c3[0] - c1[0], c3[1] - c1[1], c3[2] - c1[2]};
        const double d2[3] = {c4[0] - c2[0], c4[1] - c2[1], c4[2] - c2[2]};
        double n[3];
        // The cross product of a face's diagonals is normal to it and twice its area long, also
        // when the face is not flat.
        vec_cross(d1, d2, n);
        double length = 0.0;
        vec_normalize(n, length);
        // A strict comparison leaves ties with the earlier face; a perfect cube therefore takes
        // the first one, unless rounding decides.
        if (length > best) {
            best = length;
            for (int i = 0; i < 3; ++i) {
                normal[i] = n[i];
                centre[i] = 0.25 * (c1[i] + c2[i] + c3[i] + c4[i]);
            }
        }
    }
    const double* x0 = P + kReferencePoint - 1;
    // Turns the normal away from the reference point. The projected direction t2 is the same for
    // either sign but t1 is not, so this fixes the sense in which the angle turns.
    if ((centre[0] - x0[0]) * normal[0] + (centre[1] - x0[1]) * normal[1] +
            (centre[2] - x0[2]) * normal[2] <
        0.0)
        for (double& v : normal)
            v = -v;
    double n[3] = {slot(P, kDirection), slot(P, kDirection + 1), slot(P, kDirection + 2)};
    double length = 0.0;
    vec_normalize(n, length);
    double t1[3], t2[3];
    // For a normal along z and a direction along x, t1 is -y and t2 is x, so an angle of 90
    // degrees gives -y. With the normal reversed it would give +y.
    vec_cross(n, normal, t1);
    vec_cross(normal, t1, t2);
    // The angle is entered in degrees.
    const double alpha = slot(P, kAngle) * 0.017453292500000002;
    const double c = std::cos(alpha), s = std::sin(alpha);
    for (int i = 0; i < 3; ++i)
        direction[i] = c * t2[i] + s * t1[i];
}

void mat_orthotropic_fiber_init(const double* P, double* h, double* R, const double* X,
                                std::int32_t e, std::int32_t t) {
    using namespace fiber25_slot;
    const double Ef = slot(P, kEf), eta = slot(P, kFraction);
    // Shear and bulk stiffness of the mixture, the fibre taken as E / 2 and E / 3 without a
    // Poisson effect. Ef = 100, eta = 0.5 and G = 10 give a shear value of 25 + 5 = 30.
    R[0] = 0.5 * Ef * eta + slot(P, mat_slot::kShearModulus) * (1.0 - eta);
    R[1] = Ef * eta / 3.0 + slot(P, mat_slot::kBulkModulus) * (1.0 - eta);
    double* d = h + fiber25_history::kFibre - 1;
    // These element types supply eight corners, from which a face can be chosen; the others take
    // the entered direction as it is and do not use the angle.
    if (t == 2 || t == 4 || t == 6) {
        std::int32_t nodes[kMaxElementNodes] = {};
        element_nodes_(e, t, nodes);
        double corners[24];
        // Node numbers count from 1. Widening them before the multiplication by 3 keeps the index
        // from overflowing in a large model.
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 3; ++i)
                corners[3 * k + i] = X[3 * (static_cast<std::int64_t>(nodes[k]) - 1) + i];
        fiber_direction_hexahedron(P, corners, d);
    } else {
        double length = 0.0;
        d[0] = slot(P, kDirection);
        d[1] = slot(P, kDirection + 1);
        d[2] = slot(P, kDirection + 2);
        vec_normalize(d, length);
    }
}

// ---- Type 26 --------------------------------------------------------------------------------

void mat_ml_ortho_update(const double* strain, const double* deps, double* stress,
                         std::int32_t& failed, double* h, const double* P) {
    orthotropic_body::ml_ortho26(strain, deps, stress, failed, h, P, time_data[kHalfStep],
                                 time_data[kTimeStep]);
}

void mat_ml_ortho_init(double* P, const double* h, double& damping) {
    using namespace ml26_slot;
    const double E1 = slot(P, kE1), E2 = slot(P, kE2), E3 = slot(P, kE3);
    // The softest of the three moduli is used, which gives the largest damping factor.
    damping =
        slot(P, kDamping) / std::sqrt(2.0 * slot(P, mat_slot::kDensity) * std::min({E1, E2, E3}));
    if (slot(P, kTensionLimit) == 0.0) slot(P, kTensionLimit) = kUnset;
    // The compression limit carries a negative sign, so its missing value is the negative bound.
    if (slot(P, kCompressionLimit) == 0.0) slot(P, kCompressionLimit) = -kUnset;
    const double nu12 = slot(P, kPr12), nu13 = slot(P, kPr13), nu23 = slot(P, kPr23);
    // All three directions have their own modulus here, so the six stiffness constants are all
    // kept, unlike type 9.
    const double compliance[6] = {1.0 / E1, 1.0 / E2, 1.0 / E3, -nu12 / E1, -nu23 / E2, -nu13 / E1};
    double c[6];
    stiffness_from_compliance(compliance, c);
    slot(P, kC11) = c[0];
    slot(P, kC22) = c[1];
    slot(P, kC33) = c[2];
    slot(P, kC12) = c[3];
    slot(P, kC23) = c[4];
    slot(P, kC13) = c[5];
    slot(P, kTwoG12) = 2.0 * slot(P, kG12);
    // The transverse shear of the 2-3 plane from E2 and pr23, as for a transversely isotropic
    // ply; the G23 of the command is echoed only.
    slot(P, kTransverse) = E2 / (1.0 + nu23);
    slot(P, kTwoG13) = 2.0 * slot(P, kG13);
    // The axes are needed in history before this runs; a first axis of zeros is reported as an
    // error.
    if (axes_missing(h + ml26_history::kAxes - 1)) msg_error(1026, 0, 0, 0, kMissingAxes, 1);
}

// ---- Descriptors ----------------------------------------------------------------------------

namespace {

using enum StiffnessSource;
using namespace slot_lines;
using namespace curve_refs;
using namespace standin_steps;

// Output 0 is the stiffness estimate and output 1 the damping, which the descriptor's list of
// sources relies on.
void ortho9_init(InitPoint& c) {
    mat_orthotropic_elastic_init(c.P, c.H, c.o[0], c.o[1]);
}
// The fibre model writes its stiffness pair straight into R and needs the coordinates and the
// element to find its direction.
void fiber25_init(InitPoint& c) {
    mat_orthotropic_fiber_init(c.P, c.H, c.R, c.X, c.e, c.t);
}
void ml26_init(InitPoint& c) {
    mat_ml_ortho_init(c.P, c.H, c.o[0]);
}

// A failed fibre raises the flag and marks the mesh changed.
constexpr DispatchFlags kDispatch9{
    .failure = Failure::Flag, .words = kWordD, .flag_marks_mesh = true};
// The fibre update counts its failed points and marks the mesh itself, so no mesh flag is set here
// as it is for type 9.
constexpr DispatchFlags kDispatch25{.failure = Failure::Count};
constexpr DispatchFlags kDispatch26{.failure = Failure::Count};

void ortho9_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch9>(v, g, [](PointArgs& a) { soft_body::ortho9(a); });
}
// Calls the update written in this unit, which needs the deformation gradient F besides the
// strains.
void fiber25_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch25>(v, g, [](PointArgs& a) {
        mat_orthotropic_fiber_update(a.strain, a.deps, a.stress, a.h, a.F, a.failed, a.P);
    });
}
void ml26_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch26>(v, g, [](PointArgs& a) { soft_body::ml_ortho26(a); });
}

constexpr SlotLine kLines9[] = {
    R(9, 1, "Density"), R(9, 2, "E1"),   R(9, 3, "E2"),         R(9, 4, "G12"),
    R(9, 5, "pr12"),    R(9, 6, "pr23"), R(9, 7, "c"),          R(9, 8, "cdec"),
    R(9, 9, "Xt"),      R(9, 10, "Xc"),  R(9, 11, "Yt"),        R(9, 12, "Yc"),
    R(9, 13, "beta"),   R(9, 14, "S"),   Trunc(9, 15, "erode"), R(9, 16, "Residual strength"),
    R(9, 17, "Kc"),     R(9, 18, "tc"),  R(9, 19, "ac"),
};
// History variables 7 to 10 of the point are offered for output.
constexpr HistoryChannel kChannels9[] = {{9, 33, 7}, {9, 34, 8}, {9, 35, 9}, {9, 36, 10}};

constexpr SlotLine kLines25[] = {
    R(25, 1, "Density"),
    R(25, 2, "Young's modulus (matrix)"),
    R(25, 3, "Poisson's ratio (matrix)"),
    R(25, 4, "Young's modulus (fiber)"),
    R(25, 7, "x0"),
    R(25, 8, "y0"),
    R(25, 9, "z0"),
    R(25, 10, "xn"),
    R(25, 11, "yn"),
    R(25, 12, "zn"),
    R(25, 13, "alpha"),
    Curve(25, 15, "lcid"),
    R(25, 16, "eta"),
    R(25, 17, "c"),
    R(25, 18, "Wc"),
    R(25, 19, "sig_fail"),
    Near(25, 20, "erode"),
};

constexpr SlotLine kLines26[] = {
    R(26, 1, "Density"), R(26, 2, "E1"),    R(26, 3, "E2"),        R(26, 4, "G12"),
    R(26, 5, "pr12"),    R(26, 7, "E3"),    R(26, 8, "G13"),       R(26, 9, "G23"),
    R(26, 10, "pr13"),   R(26, 11, "pr23"), Near(26, 14, "erode"), Near(26, 15, "ndir"),
    R(26, 16, "dir1"),   R(26, 17, "dir2"), R(26, 18, "dir3"),     R(26, 19, "dir4"),
    R(26, 20, "dir5"),   R(26, 21, "dir6"), R(26, 22, "dir7"),     R(26, 23, "c"),
};
constexpr HistoryChannel kChannels26[] = {{26, 4, 1}};

} // namespace

// The init routine is required because it fills in the stiffness constants of the block.
constinit const MaterialDescriptor mat_orthotropic_elastic_model{
    .facts = {9,
              "MAT_ORTHOTROPIC",
              "ORTHOTROPIC",
              "2:4 3:5 4:5 5:5 9:11 10:3 11-14:5 16:5",
              "1-6:12",
              {20, 20, 0, 7, 0, 0, 0, 0, 11, 0, 0, 0, 0}},
    .type_name = "orthotropic elastic",
    .block = kLines9,
    .channels = kChannels9,
    .parameters = {.elastic_input = orthotropic_elastic, .failure = orthotropic_failure},
    .init = {.routine = ortho9_init,
             .required = true,
             .before = {kG, kK},
             .after = {kKeep, kO1, kO2}},
    .dispatch = kDispatch9,
    .update = ortho9_group,
    .split_groups = true,
};

// Not split: the matrix yield stress is looked up through the curve table.
constinit const MaterialDescriptor mat_orthotropic_fiber_model{
    .facts = {25,
              "MAT_ORTHOTROPIC_2",
              "ORTHOTROPIC_2",
              "",
              "",
              {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "orthotropic for fiber composites",
    .block = kLines25,
    .parameters = {.before_echo = fiber_composite_before_echo},
    .init = {.routine = fiber25_init, .required = true},
    .dispatch = kDispatch25,
    .update = fiber25_group,
};

// The init routine has damping as its single output, so the first two sources after it keep their
// values.
constinit const MaterialDescriptor mat_ml_ortho_model{
    .facts = {26,
              "MAT_MULTILAYER_ORTHOTROPIC",
              "MULTILAYER_ORTHOTROPIC",
              "2:4 3:5 4:5 5:5 9-11:5 25:11",
              "",
              {11, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0}},
    .type_name = "multi-layer orthotropic",
    .block = kLines26,
    .channels = kChannels26,
    .parameters = {.elastic_input = multilayer_elastic,
                   .before_echo = multilayer_before_echo,
                   .after_echo = multilayer_after_echo},
    .init = {.routine = ml26_init,
             .required = true,
             .before = {kG, kK},
             .after = {kKeep, kKeep, kO1}},
    .dispatch = kDispatch26,
    .update = ml26_group,
    .split_groups = true,
};

} // namespace tervane
