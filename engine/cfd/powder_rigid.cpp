/*
 * Moves grains whose material has no positive Young's modulus as rigid bodies for one time step.
 * The masses, positions and forces of a grain's nodes are summed to a centre of mass, one scalar
 * inertia, a force and a torque, which advance the velocity and spin kept in the grain record. The
 * resulting motion is handed back as node velocities while the coordinates stay unchanged, so node
 * forces must be complete before the call.
 */
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

using namespace powder;

namespace {

double len(const double* a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Rotation by the angle theta about the unit axis a, right-handed, from the frame (a, p, q).
void rotation(const double* a, double theta, double R[3][3]) {
    double p[3];
    const double ax = std::abs(a[0]), ay = std::abs(a[1]), az = std::abs(a[2]);
    // Building p from the largest component of a keeps its length well above zero, so the division
    // below holds for any unit axis. For a = (0, 0, 1) this gives p = (1, 0, 0) and q = (0, 1, 0),
    // and a quarter turn takes x to y.
    if (ax >= ay && ax >= az) {
        p[0] = -a[1], p[1] = a[0], p[2] = 0.0;
    } else if (ay >= az) {
        p[0] = 0.0, p[1] = -a[2], p[2] = a[1];
    } else {
        p[0] = a[2], p[1] = 0.0, p[2] = -a[0];
    }
    const double lp = len(p);
    for (double& v : p)
        v /= lp;
    const double q[3] = {a[1] * p[2] - a[2] * p[1], a[2] * p[0] - a[0] * p[2],
                         a[0] * p[1] - a[1] * p[0]};
    // R = a a^T + cos(theta) (p p^T + q q^T) + sin(theta) (q p^T - p q^T).
    const double c = std::cos(theta), s = std::sin(theta);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[i][j] =
                a[i] * a[j] + c * (p[i] * p[j] + q[i] * q[j]) + s * (q[i] * p[j] - p[i] * q[j]);
}

void rigid_grain(std::int32_t g, double h, double dt, double vcap) {
    const std::int32_t n0 = at(ip_pburn_ptr_node, g), n1 = at(ip_pburn_ptr_node, g + 1);
    double M = 0.0, mx[3] = {}, mxx[6] = {}; // xx, yy, zz, xy, yz, zx
    for (std::int32_t j = n0; j < n1; ++j) {
        const std::int32_t n = at(ip_pburn_node, j);
        if (at(ip_node_free, n) != 0) continue;
        const double m = at(ip_node_mass, n);
        const double* x = &at(ip_node_coord, 3 * std::int64_t{n} - 2);
        M += m;
        for (int i = 0; i < 3; ++i)
            mx[i] += m * x[i];
        mxx[0] += m * x[0] * x[0], mxx[1] += m * x[1] * x[1], mxx[2] += m * x[2] * x[2];
        mxx[3] += m * x[0] * x[1], mxx[4] += m * x[1] * x[2], mxx[5] += m * x[2] * x[0];
    }
    // A grain whose nodes are all free or massless is left untouched, record included, since the
    // centre needs a nonzero mass.
    if (M == 0.0) return;
    const double c[3] = {mx[0] / M, mx[1] / M, mx[2] / M};
    // Inertia is summed about the origin and shifted to the centre. Unit masses at x = 1 and x = 3
    // give 10 - 2 * 2 * 2 = 2 about the y axis.
    const double I6[6] = {
        mxx[1] + mxx[2] - M * (c[1] * c[1] + c[2] * c[2]),
        mxx[2] + mxx[0] - M * (c[2] * c[2] + c[0] * c[0]),
        mxx[0] + mxx[1] - M * (c[0] * c[0] + c[1] * c[1]),
        -mxx[3] + M * c[0] * c[1],
        -mxx[4] + M * c[1] * c[2],
        -mxx[5] + M * c[2] * c[0],
    };
    double lambda[3] = {};
    sym3_principal_values<1>(I6, lambda);
    // The largest principal value serves for all axes, so the torque turns into angular
    // acceleration by one division.
    const double I = std::max({lambda[0], lambda[1], lambda[2]});

    double Fs[3] = {}, Ts[3] = {}, rmax = 0.0;
    for (std::int32_t j = n0; j < n1; ++j) {
        const std::int32_t n = at(ip_pburn_node, j);
        if (at(ip_node_free, n) != 0) continue;
        const double* x = &at(ip_node_coord, 3 * std::int64_t{n} - 2);
        const double* F = &at(ip_node_force, 3 * std::int64_t{n} - 2);
        const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
        for (int i = 0; i < 3; ++i)
            Fs[i] += F[i];
        Ts[0] += r[1] * F[2] - r[2] * F[1];
        Ts[1] += r[2] * F[0] - r[0] * F[2];
        Ts[2] += r[0] * F[1] - r[1] * F[0];
        rmax = std::max(rmax, len(r));
    }
    // A grain without rotational inertia (all its mass on one point) moves as a point mass.
    const bool spins = I > 0.0;
    double alpha[3] = {};
    if (spins)
        for (int i = 0; i < 3; ++i)
            alpha[i] = Ts[i] / I;
    double w[3], v[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = spins ? rgrain(g, kGrainSpin + i) + 0.5 * h * alpha[i] : 0.0;
        v[i] = rgrain(g, kGrainVelocity + i) + 0.5 * h * Fs[i] / M;
    }
    // Above a tenth of the cap at the outermost node the spin loses one percent per step; it is
    // damped gradually, not cut to the limit.
    if (vcap != 0.0 && rmax * len(w) > 0.1 * vcap)
        for (double& x : w)
            x *= 0.99;
    double R[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    // Zero spin has no axis to normalise, so R stays the identity. The turn uses the spin after
    // its first half kick, the centre below the velocity after both.
    if (const double wl = len(w); wl != 0.0) {
        const double axis[3] = {w[0] / wl, w[1] / wl, w[2] / wl};
        rotation(axis, wl * dt, R);
    }
    for (int i = 0; i < 3; ++i) {
        if (spins) w[i] += 0.5 * h * alpha[i];
        v[i] += 0.5 * h * Fs[i] / M;
    }
    const double cn[3] = {c[0] + dt * v[0], c[1] + dt * v[1], c[2] + dt * v[2]};
    for (std::int32_t j = n0; j < n1; ++j) {
        const std::int32_t n = at(ip_pburn_node, j);
        if (at(ip_node_free, n) != 0) continue;
        const double* x = &at(ip_node_coord, 3 * std::int64_t{n} - 2);
        const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
        for (int i = 0; i < 3; ++i) {
            const double target = cn[i] + R[i][0] * r[0] + R[i][1] * r[1] + R[i][2] * r[2];
            // Chosen so that a move of velocity times dt lands the node on its rigid position; the
            // caller guarantees dt > 0.
            at(ip_node_velo, 3 * std::int64_t{n} - 2 + i) = (target - x[i]) / dt;
            at(ip_node_acc, 3 * std::int64_t{n} - 2 + i) = 0.0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        rgrain(g, kGrainVelocity + i) = v[i];
        rgrain(g, kGrainSpin + i) = w[i];
        rgrain(g, kGrainCentre + i) = cn[i];
        rgrain(g, kGrainForce + i) = Fs[i];
        rgrain(g, kGrainMoment + i) = Ts[i];
    }
}

} // namespace

void powder_rigid_grains() {
    const double dt = time_data[kTimeStep];
    // The kick interval is the mean of the previous and current steps: 2 and 4 give 3. It is
    // stored even when the zero-step test then returns.
    const double h = 0.5 * (time_data[kPreviousStep] + dt);
    time_data[kHalfStep] = h;
    if (dt <= 0.0) return;
    const double vcap = run_settings.velocity_cap_nodes;
    for (std::int32_t g = 1; g <= grain_count(); ++g) {
        const std::int32_t m = igrain(g, kGrainMaterial);
        if (m < 1 || mat_word(m, kMatYoungsModulus) > 0.0) continue;
        if (at(ip_pburn_ptr_node, g + 1) <= at(ip_pburn_ptr_node, g)) continue;
        rigid_grain(g, h, dt, vcap);
    }
}

} // namespace tervane
