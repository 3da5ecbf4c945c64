#pragma once
// The per-node steps of the nodal update, written once for the CPU cycle (solver/nodal_update)
// and for the time-integration module of the GPU host (its host devices and its CUDA kernels).
// Each body reads and writes only node n's entries, so any split over threads gives the same
// bits; both paths call these bodies, so a node gets the same bits on either path. nvcc builds
// them with --fmad=false: a fused multiply-add would round differently.
//
// Nodal vectors hold three reals per node (x, y, z); node n counts from 0.

#include "gpu/device_code.hpp"

#include <cstdint>

namespace tervane::nodal {

// Velocity factor of direction d (0 x, 1 y, 2 z) for a fixed-direction code: 1 free, 0 fixed.
// Codes 1-3 fix one direction, 4 x and y, 5 y and z, 6 x and z, 7 all; any other fixes none.
TERVANE_HD_INLINE double fixed_factor(std::int32_t code, int d) {
    switch (code) {
    case 1:
        return d == 0 ? 0.0 : 1.0;
    case 2:
        return d == 1 ? 0.0 : 1.0;
    case 3:
        return d == 2 ? 0.0 : 1.0;
    case 4:
        return d == 2 ? 1.0 : 0.0;
    case 5:
        return d == 0 ? 1.0 : 0.0;
    case 6:
        return d == 1 ? 1.0 : 0.0;
    case 7:
        return 0.0;
    default:
        return 1.0;
    }
}

// Whether symmetry code c puts a node on plane p (0, 1, 2).
TERVANE_HD_INLINE bool on_plane(std::int32_t c, int p) {
    return fixed_factor(c, p) == 0.0;
}

// The total force of node n in place: a held free node (flag 1) starts from 0, then the
// external, gas, damping and merge-tie forces join in that order (null: absent).
TERVANE_HD_INLINE void node_force_total(std::int64_t n, const std::int32_t* free_flag,
                                        const double* ef, const double* gf, const double* df,
                                        const double* mf, double* h) {
    double* hn = h + 3 * n;
    if (free_flag && free_flag[n] == 1) hn[0] = hn[1] = hn[2] = 0.0;
    const double* add[4] = {ef, gf, df, mf};
    for (const double* a : add)
        if (a)
            for (int k = 0; k < 3; ++k)
                hn[k] += a[3 * n + k];
}

// The working mass of node n: nodal plus added mass plus its contact added masses (contacts
// per node, node-major, null when none this cycle).
TERVANE_HD_INLINE double node_working_mass(std::int64_t n, const double* mass, const double* added,
                                           const float* cm, std::int64_t contacts) {
    double c = 0.0;
    if (cm)
        for (std::int64_t k = 0; k < contacts; ++k)
            c += cm[contacts * n + k];
    return mass[n] + (added ? added[n] : 0.0) + (cm ? c : 0.0);
}

// Acceleration of node n from its force and working mass j; the directional masses (three per
// node, null when none) join j per direction. Without mass the previous acceleration stands.
TERVANE_HD_INLINE void node_acceleration(std::int64_t n, const double* h, double j,
                                         const double* vm, double* acc) {
    if (j == 0.0) return;
    if (vm) {
        for (int k = 0; k < 3; ++k)
            acc[3 * n + k] = h[3 * n + k] / (j + vm[3 * n + k]);
        return;
    }
    const double r = 1.0 / j;
    for (int k = 0; k < 3; ++k)
        acc[3 * n + k] = h[3 * n + k] * r;
}

// Central-difference velocity of node n over the velocity step half; a rigid node keeps its
// velocity, fixed directions are zeroed.
TERVANE_HD_INLINE void node_velocity(std::int64_t n, const std::int32_t* bc,
                                     const std::int32_t* rigid, const double* a, double half,
                                     double* v) {
    double* vn = v + 3 * n;
    if (rigid && rigid[n] != 0) {
        for (int k = 0; k < 3; ++k)
            vn[k] *= fixed_factor(bc[n], k);
    } else {
        for (int k = 0; k < 3; ++k)
            vn[k] = fixed_factor(bc[n], k) * (vn[k] + half * a[3 * n + k]);
    }
}

// The velocity cap on node n: a faster node is slowed to the cap; returns true then, with the
// kinetic energy taken away in removed.
TERVANE_HD_INLINE bool node_velocity_cap(std::int64_t n, double cap, const double* mass, double* v,
                                         double& removed) {
    double* vn = v + 3 * n;
    const double s = std::sqrt(vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
    if (!(s > cap)) return false;
    const double r = cap / s;
    for (int k = 0; k < 3; ++k)
        vn[k] *= r;
    removed = 0.5 * mass[n] * (s * s - cap * cap);
    return true;
}

// Node n moved by its own velocity over dt: the start coordinates kept, the displacement
// (fixed directions left out) and the coordinates advanced.
TERVANE_HD_INLINE void node_advance(std::int64_t n, const std::int32_t* bc, const double* v,
                                    double dt, double* x, double* x0, double* disp) {
    for (int k = 0; k < 3; ++k)
        x0[3 * n + k] = x[3 * n + k];
    for (int k = 0; k < 3; ++k) {
        disp[3 * n + k] += fixed_factor(bc[n], k) * v[3 * n + k] * dt;
        x[3 * n + k] += v[3 * n + k] * dt;
    }
}

// Node n against symmetry plane p (unit normal nrm, point pt): a node that crossed it during
// the step is put back just inside and loses its normal velocity. Nodes on the plane (their
// code) and rigid nodes are left alone.
TERVANE_HD_INLINE void node_symmetry_wall(std::int64_t n, int p, const std::int32_t* code,
                                          const std::int32_t* rigid, const double* nrm,
                                          const double* pt, const double* x0, double* x,
                                          double* v) {
    const std::int32_t c = code[n] >= 0 && code[n] <= 7 ? code[n] : 0;
    if ((rigid && rigid[n] != 0) || on_plane(c, p)) return;
    double* xn = x + 3 * n;
    double* vn = v + 3 * n;
    const double* on = x0 + 3 * n;
    const double d_old =
        (on[0] - pt[0]) * nrm[0] + (on[1] - pt[1]) * nrm[1] + (on[2] - pt[2]) * nrm[2];
    const double d_new =
        (xn[0] - pt[0]) * nrm[0] + (xn[1] - pt[1]) * nrm[1] + (xn[2] - pt[2]) * nrm[2];
    if (!(d_old * d_new < 0.0)) return;
    const double vn_dot = vn[0] * nrm[0] + vn[1] * nrm[1] + vn[2] * nrm[2];
    for (int k = 0; k < 3; ++k) {
        xn[k] -= 1.01 * d_new * nrm[k];
        vn[k] -= vn_dot * nrm[k];
    }
}

// Speed of node n over the step.
TERVANE_HD_INLINE double node_speed(std::int64_t n, const double* x, const double* x0, double dt) {
    const double dx = x[3 * n] - x0[3 * n], dy = x[3 * n + 1] - x0[3 * n + 1],
                 dz = x[3 * n + 2] - x0[3 * n + 2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) / dt;
}

// Work of the external force of node n over the step.
TERVANE_HD_INLINE double node_external_work(std::int64_t n, const double* x, const double* x0,
                                            const double* ef) {
    const double dx = x[3 * n] - x0[3 * n], dy = x[3 * n + 1] - x0[3 * n + 1],
                 dz = x[3 * n + 2] - x0[3 * n + 2];
    return ef[3 * n] * dx + ef[3 * n + 1] * dy + ef[3 * n + 2] * dz;
}

} // namespace tervane::nodal
