/*
 * Forms the stress at one point from its total strain, without reading the previous stress. Both
 * updates turn the strain into the material axes kept in the history, apply the stiffness
 * constants stored in P, reduce the stress on failure and turn it back, so axes and constants must
 * be in place before the first call. Failure measures carry over between steps at their largest
 * value, capped at 1, so failure does not heal.
 */
#pragma once
// The point updates of the orthotropic elastic (type 9) and multi-layer orthotropic (type 26)
// models, written once for the CPU loop and the device units; dt is the time step.
// mat_orthotropic.hpp gives the slots and the history.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_orthotropic.hpp"
#include "materials/material_blocks.hpp"
#include "materials/step_decay.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::orthotropic_body {

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Tensor components of an engineering-shear strain.
TV_HD inline void tensor_strain(const double* e, double* t) {
    t[0] = e[0];
    t[1] = e[1];
    t[2] = e[2];
    // Halving here is why the shear constants hold twice the modulus: engineering shear 0.02
    // becomes 0.01, and 2G times 0.01 equals G times 0.02.
    t[3] = 0.5 * e[3];
    t[4] = 0.5 * e[4];
    t[5] = 0.5 * e[5];
}

// mark() marks the mesh changed when a failed fibre takes the element out.
template <class Mark>
TV_HD inline void ortho9(const double* strain, const double* deps, double* stress,
                         std::int32_t& flag, double* h, const double* P, double& decay, double dt,
                         const Mark& mark) {
    using namespace ortho9_slot;
    namespace h_ = ortho9_history;
    const double* axes = h + h_::kAxes - 1;
    double e[6], et[6];
    tensor_strain(strain, et);
    sym3_rotate(et, axes, e, 1);
    const double C11 = slot(P, kC11), C22 = slot(P, kC22), C12 = slot(P, kC12), C23 = slot(P, kC23),
                 G2 = slot(P, kTwoG12), T2 = slot(P, kTransverse);
    double s[6] = {C11 * e[0] + C12 * (e[1] + e[2]),
                   C12 * e[0] + C22 * e[1] + C23 * e[2],
                   C12 * e[0] + C23 * e[1] + C22 * e[2],
                   G2 * e[3],
                   T2 * e[4],
                   G2 * e[5]};

    // Set first so that the caller gets a defined factor even for an undamped material.
    decay = 0.0;
    if (const double c = slot(P, kDamping); c != 0.0) {
        double de[6], dl[6];
        tensor_strain(deps, dl);
        sym3_rotate(dl, axes, de, 1);
        const double cdec = slot(P, kDecay);
        const double k = cdec != 0.0 && dt > 0.0 ? step_decay(dt, cdec) : 0.0;
        decay = k;
        double* r = h + h_::kRate - 1;
        // A zero step has no rate: the filter keeps its value.
        const double w = dt > 0.0 ? (1.0 - k) / dt : 0.0, keep = dt > 0.0 ? k : 1.0;
        for (int i = 0; i < 6; ++i) {
            // Under a steady rate the filter approaches that rate: with k = 0.75 and a rate of 8,
            // r goes from 0 to 2, then 3.5. With k = 0 it is the current rate.
            r[i] = r[i] * keep + w * de[i];
            s[i] += c * r[i];
        }
    }

    double ft = h[h_::kFibreTension - 1], fc = h[h_::kFibreCompression - 1];
    double mt = h[h_::kMatrixTension - 1], mc = h[h_::kMatrixCompression - 1];
    const double Xt = slot(P, kXt), Xc = slot(P, kXc), Yt = slot(P, kYt), Yc = slot(P, kYc);
    const double beta = slot(P, kBeta), S = slot(P, kS);
    // The indices below see the stress with its viscous part already added.
    const double shear = std::abs(s[3]);
    const auto square = [](double x) { return x * x; };
    if (s[0] > 0.0)
        ft = std::min(1.0, std::max(ft, square(s[0] / Xt) + beta * shear / S));
    else
        fc = std::min(1.0, std::max(fc, square(s[0] / Xc)));
    if (s[1] > 0.0) mt = std::min(1.0, std::max(mt, square(s[1] / Yt) + beta * shear / S));
    // Without shear this reaches 1 exactly at s[1] = -Yc: for S = 50 and Yc = 200 it is 4 - 3 = 1.
    // At -100 it is 1 - 1.5, negative, and the stored value stands.
    if (s[1] < 0.0)
        mc = std::min(1.0, std::max(mc, square(shear / S) + square(s[1] / (2.0 * S)) +
                                            (square(Yc / (2.0 * S)) - 1.0) * s[1] / Yc));

    const double R = slot(P, kResidual);
    const std::int32_t failure_type = nearest(slot(P, kFailureType));
    // Fibre tension scales all six components, but only for failure types below 2; type 1 also
    // flags the element.
    if (ft >= 1.0 && failure_type < 2) {
        for (double& v : s)
            v *= R;
        if (failure_type == 1) {
            flag = 1;
            mark();
        }
    }
    if (fc >= 1.0) {
        // For R between 0 and 1, max touches compression only: with R = 0.1, -100 becomes -10
        // while 50 stays 50.
        s[0] = std::max(s[0], R * s[0]);
        s[3] *= R;
    }
    if (mt >= 1.0 || mc >= 1.0) {
        s[1] = std::min(s[1], R * s[1]);
        s[3] *= R;
    }

    sym3_rotate(s, axes, stress, 0);
    h[h_::kFibreTension - 1] = ft;
    h[h_::kFibreCompression - 1] = fc;
    h[h_::kMatrixTension - 1] = mt;
    h[h_::kMatrixCompression - 1] = mc;
    h[h_::kLargest - 1] = std::max({ft, fc, mt, mc});
}

// half: the half step, dt the time step.
TV_HD inline void ml_ortho26(const double* strain, const double* deps, double* stress,
                             std::int32_t& failed, double* h, const double* P, double half,
                             double dt) {
    using namespace ml26_slot;
    namespace h_ = ml26_history;
    const std::int32_t erode = nearest(slot(P, kErode));
    // A reference into the history, so each assignment is stored at once, also on the early
    // return.
    double& damage = h[h_::kDamage - 1];
    double largest = 0.0;
    for (int i = 0; i < 6; ++i)
        largest = std::max(largest, std::abs(deps[i]));
    // A strain increment above 1 in any component ends the point: zero stress, full damage, and
    // the energy variable keeps its old value.
    if (largest > 1.0) {
        std::fill(stress, stress + 6, 0.0);
        damage = 1.0;
        if (erode == 1) ++failed;
        return;
    }
    const double* axes = h + h_::kAxes - 1;
    double e[6], et[6];
    tensor_strain(strain, et);
    sym3_rotate(et, axes, e, 1);

    double s[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double C11 = slot(P, kC11), C22 = slot(P, kC22), C33 = slot(P, kC33);
    // Once damage is 1 the elastic stress is skipped and s stays zero, except for erode 2, which
    // stays elastic.
    if (!(damage >= 1.0 && erode != 2)) {
        const double C12 = slot(P, kC12), C23 = slot(P, kC23), C13 = slot(P, kC13);
        s[0] = C11 * e[0] + C12 * e[1] + C13 * e[2];
        s[1] = C12 * e[0] + C22 * e[1] + C23 * e[2];
        s[2] = C13 * e[0] + C23 * e[1] + C33 * e[2];
        s[3] = slot(P, kTwoG12) * e[3];
        s[4] = slot(P, kTransverse) * e[4];
        s[5] = slot(P, kTwoG13) * e[5];
        const std::int32_t plies = std::clamp(nearest(slot(P, kPlyCount)), 0, 7);
        const double limit_t = slot(P, kTensionLimit), limit_c = slot(P, kCompressionLimit);
        for (std::int32_t k = 0; k < plies; ++k) {
            const double theta = slot(P, kFirstPly + k);
            // Normal strain along the ply, theta in radians: angle 0 gives e[0], a quarter turn
            // gives e[1]. The shear term has no half because e[3] is tensor shear.
            const double ply = 0.5 * (e[0] + e[1] + std::cos(2.0 * theta) * (e[0] - e[1])) +
                               std::sin(2.0 * theta) * e[3];
            // The compression limit must be negative, like the ply strain, for the ratio to be
            // positive and raise the damage.
            const double ratio = ply > 0.0 ? ply / limit_t : ply / limit_c;
            damage = std::min(std::max(damage, ratio), 1.0);
        }
    }
    // A failed point keeps only a mean stress, from the smallest diagonal stiffness so that no
    // stiffer direction dominates. This also applies in the step in which damage reaches 1.
    if (erode <= 1 && damage >= 1.0) {
        const double mean = std::min({C11, C22, C33}) * (e[0] + e[1] + e[2]) / 3.0;
        s[0] = s[1] = s[2] = mean;
        s[3] = s[4] = s[5] = 0.0;
        if (erode == 1) ++failed;
    }
    sym3_rotate(s, axes, stress, 0);
    // Shear terms carry no half, since each tensor shear component occurs twice in the full
    // product. The damping stress added below is not counted.
    h[h_::kEnergy - 1] =
        0.5 * (e[0] * s[0] + e[1] * s[1] + e[2] * s[2]) + e[3] * s[3] + e[4] * s[4] + e[5] * s[5];
    if (const double c = slot(P, kDamping); c != 0.0 && half > 1e-20) {
        if (dt > 0.0)
            for (int i = 0; i < 6; ++i)
                stress[i] += c * deps[i] / dt;
    }
}

} // namespace tervane::orthotropic_body
