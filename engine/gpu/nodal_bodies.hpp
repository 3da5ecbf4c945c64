#pragma once
// The per-node steps of the nodal update, written once for the CPU cycle (solver/nodal_update)
// and for the time-integration module of the GPU host (its host devices and its CUDA kernels).
// Each body reads and writes only node n's entries, so any split over threads gives the same
// bits; both paths call these bodies, so a node gets the same bits on either path. nvcc builds
// them with --fmad=false: a fused multiply-add would round differently.
//
// Nodal vectors hold three reals per node (x, y, z); node n counts from 0.

#include "gpu/device_code.hpp"
#include "loads/petrify.hpp"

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

// Entry i (from 0) of the petrified-node list: its node (from 1) lands on the entry's target
// coordinates, unless the rigid motion of the step left it alone; mirror, when given, receives
// them too.
TERVANE_HD_INLINE void node_petrify(std::int64_t i, const std::int32_t* list, const double* target,
                                    double* x, double* mirror) {
    const std::int32_t node = list[i];
    const double* t = target + 3 * i;
    if (node == 0 || t[0] == kPetrifyNoTarget) return;
    const std::int64_t at = 3 * std::int64_t{node - 1};
    for (int k = 0; k < 3; ++k)
        x[at + k] = t[k];
    if (mirror)
        for (int k = 0; k < 3; ++k)
            mirror[at + k] = t[k];
}

// ---- Constraint lists -------------------------------------------------------------------------
// The weight lists (per node a range of target nodes and weights) and the merge lists (per node
// a range of masters with three reals each: force weight, a value not read here, mass weight),
// 1-based as the solver core stores them; node k counts from 1 in these bodies.
struct ConstraintListView {
    const std::int32_t* icon1;
    const std::int32_t* icon2;
    const double* rcon2;
    const std::int32_t* jcon1;
    const std::int32_t* jcon2;
    const double* scon2;
};

// An ordinary node: its list is itself with weight 1.
TERVANE_HD_INLINE bool list_self_only(const ConstraintListView& c, std::int32_t k) {
    const std::int32_t s = c.icon1[k - 1];
    return c.icon1[k] - s == 1 && c.icon2[s - 1] == k && c.rcon2[s - 1] == 1.0;
}

// Spreads the force f of node k over its weight list into h (the node keeps its own share).
TERVANE_HD_INLINE void list_spread_force(const ConstraintListView& c, std::int32_t k,
                                         const double* f, double* h) {
    if (list_self_only(c, k)) return;
    const double* fk = f + 3 * std::int64_t{k - 1};
    // What the node gives away is what its other entries take; its own entry stays.
    double given = 0.0;
    for (std::int32_t e = c.icon1[k - 1]; e < c.icon1[k]; ++e) {
        const std::int32_t m = c.icon2[e - 1];
        if (m == k) continue;
        const double w = c.rcon2[e - 1];
        double* hm = h + 3 * std::int64_t{m - 1};
        for (int d = 0; d < 3; ++d)
            hm[d] += w * fk[d];
        given += w;
    }
    double* hk = h + 3 * std::int64_t{k - 1};
    for (int d = 0; d < 3; ++d)
        hk[d] -= given * fk[d];
}

// Whether node k is held free (flag 1): it then moves by itself and passes nothing on.
TERVANE_HD_INLINE bool list_held(const std::int32_t* free_flag, std::int32_t k) {
    return free_flag && free_flag[k - 1] == 1;
}

// The force and mass transfers of one level group: its free nodes and released merged nodes
// spread the assembled force f over their weight lists, then its merged nodes (in list order)
// hand their gathered force and their own working mass to their masters. A merged node under
// tie r >= 1 leaves its force in the tie's failure record (20 reals each, records of them).
// Masters are shared between nodes of a group, so the group runs in list order on one thread:
// every sum is then taken in the same order on any device and any thread count.
TERVANE_HD_INLINE void
level_force_transfers(const ConstraintListView& c, const std::int32_t* free_list, std::int32_t f0,
                      std::int32_t f1, const std::int32_t* node_list, std::int32_t m0,
                      std::int32_t m1, const std::int32_t* n2f, const std::int32_t* free_flag,
                      const double* mass, const double* added, const float* cm,
                      std::int64_t contacts, double* rfail, std::int64_t records, const double* f,
                      double* h, double* moved) {
    const auto tie = [n2f](std::int32_t k) { return n2f ? n2f[k - 1] : 0; };
    for (std::int32_t j = f0; j < f1; ++j) {
        const std::int32_t k = free_list[j - 1];
        if (!list_held(free_flag, k)) list_spread_force(c, k, f, h);
    }
    for (std::int32_t j = m0; j < m1; ++j) {
        const std::int32_t k = node_list[j - 1];
        if (!list_held(free_flag, k) && tie(k) < 0) list_spread_force(c, k, f, h);
    }
    for (std::int32_t j = m0; j < m1; ++j) {
        const std::int32_t k = node_list[j - 1];
        if (list_held(free_flag, k)) continue;
        const std::int32_t r = tie(k);
        double* hk = h + 3 * std::int64_t{k - 1};
        if (r > 0 && rfail && r <= records)
            for (int d = 0; d < 3; ++d)
                rfail[20 * std::int64_t{r - 1} + 9 + d] = hk[d]; // elements 10-12 of the record
        if (r < 0) continue;
        const double own = node_working_mass(k - 1, mass, added, cm, contacts);
        for (std::int32_t e = c.jcon1[2 * k - 2]; e < c.jcon1[2 * k]; ++e) {
            const std::int32_t m = c.jcon2[e - 1];
            const double* s = c.scon2 + 3 * std::int64_t{e - 1};
            moved[m - 1] += s[2] * own;
            double* hm = h + 3 * std::int64_t{m - 1};
            for (int d = 0; d < 3; ++d)
                hm[d] += s[0] * hk[d];
        }
        hk[0] = hk[1] = hk[2] = 0.0;
    }
}

// A merged node whose master is held free (its last element gone) is released.
TERVANE_HD_INLINE bool merge_master_lost(const ConstraintListView& c, std::int32_t k,
                                         const std::int32_t* free_flag) {
    for (std::int32_t e = c.jcon1[2 * k - 2]; e < c.jcon1[2 * k]; ++e)
        if (free_flag[c.jcon2[e - 1] - 1] == 1) return true;
    return false;
}

// x of node k moved by dt times the weighted velocities of its list.
TERVANE_HD_INLINE void list_move(const ConstraintListView& c, std::int32_t k, const double* v,
                                 double* x, double dt) {
    double s[3] = {0.0, 0.0, 0.0};
    for (std::int32_t e = c.icon1[k - 1]; e < c.icon1[k]; ++e) {
        const double w = c.rcon2[e - 1];
        const double* vm = v + 3 * std::int64_t{c.icon2[e - 1] - 1};
        for (int d = 0; d < 3; ++d)
            s[d] += w * vm[d];
    }
    double* xk = x + 3 * std::int64_t{k - 1};
    for (int d = 0; d < 3; ++d)
        xk[d] += dt * s[d];
}

TERVANE_HD_INLINE void list_keep(std::int32_t k, const double* x, double* x0) {
    const std::int64_t i = 3 * std::int64_t{k - 1};
    x0[i] = x[i];
    x0[i + 1] = x[i + 1];
    x0[i + 2] = x[i + 2];
}

TERVANE_HD_INLINE void list_displace(std::int32_t k, const std::int32_t* bc, const double* v,
                                     double* disp, double dt) {
    for (int d = 0; d < 3; ++d) {
        const std::int64_t i = 3 * std::int64_t{k - 1} + d;
        disp[i] += fixed_factor(bc[k - 1], d) * v[i] * dt;
    }
}

TERVANE_HD_INLINE void list_own_move(std::int32_t k, const double* v, double* x, double dt) {
    for (int d = 0; d < 3; ++d) {
        const std::int64_t i = 3 * std::int64_t{k - 1} + d;
        x[i] += v[i] * dt;
    }
}

// The merged nodes of one level group, in list order (one may read another's velocity): a held
// node moves by itself, a released one by its weight list, a merged one takes the weighted
// velocity and displacement of its masters and moves by that velocity.
TERVANE_HD_INLINE void level_merged_coordinates(const ConstraintListView& c,
                                                const std::int32_t* node_list, std::int32_t m0,
                                                std::int32_t m1, const std::int32_t* n2f,
                                                const std::int32_t* free_flag,
                                                const std::int32_t* bc, double* v, double* disp,
                                                double* x, double* x0, double dt) {
    for (std::int32_t j = m0; j < m1; ++j) {
        const std::int32_t k = node_list[j - 1];
        const std::int32_t r = n2f ? n2f[k - 1] : 0;
        list_keep(k, x, x0);
        if (r < 0) list_displace(k, bc, v, disp, dt);
        if (list_held(free_flag, k)) {
            list_own_move(k, v, x, dt);
        } else if (r < 0) {
            list_move(c, k, v, x, dt);
        } else {
            double vs[3] = {0.0, 0.0, 0.0}, ds[3] = {0.0, 0.0, 0.0};
            for (std::int32_t e = c.jcon1[2 * k - 2]; e < c.jcon1[2 * k]; ++e) {
                const std::int64_t m = c.jcon2[e - 1] - 1;
                const double s = c.scon2[3 * std::int64_t{e - 1}];
                for (int d = 0; d < 3; ++d) {
                    vs[d] += s * v[3 * m + d];
                    ds[d] += s * disp[3 * m + d];
                }
            }
            for (int d = 0; d < 3; ++d) {
                v[3 * std::int64_t{k - 1} + d] = vs[d];
                disp[3 * std::int64_t{k - 1} + d] = ds[d];
            }
            list_own_move(k, v, x, dt);
        }
    }
}

// A free node k of a level group: it writes only itself and reads velocities no free node
// changes, so the free nodes of a group may run on any threads.
TERVANE_HD_INLINE void free_node_coordinates(const ConstraintListView& c, std::int32_t k,
                                             const std::int32_t* free_flag,
                                             const std::int32_t* rigid, const std::int32_t* bc,
                                             const double* v, double* disp, double* x, double* x0,
                                             double dt) {
    list_keep(k, x, x0);
    list_displace(k, bc, v, disp, dt);
    if (list_held(free_flag, k) || (rigid && rigid[k - 1] != 0))
        list_own_move(k, v, x, dt);
    else
        list_move(c, k, v, x, dt);
}

} // namespace tervane::nodal
