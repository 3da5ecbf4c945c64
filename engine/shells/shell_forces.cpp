#include "shells/shell_forces.hpp"

#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "shells/shell_common.hpp"
#include "shells/shell_kinematics.hpp"

#include <algorithm>
#include <vector>

namespace tervane {

double shell_warping_energy = 0.0;

namespace {

// The widths (xi, eta) of every quadrilateral, from its moments to its couples in the same
// call: the couples come after every membrane force, and the widths need the four corners.
std::vector<double> quad_width_scratch;

// A node's force minus c x v.
void node_sub(double* force, std::int32_t node, double c, const double* v) {
    double* f = force + 3 * std::int64_t{node - 1};
    f[0] -= c * v[0];
    f[1] -= c * v[1];
    f[2] -= c * v[2];
}

void sub3(const double* a, const double* b, double* c) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        c[i] = a[i] - b[i];
}

// sigma_xx m_y^2 + sigma_yy m_x^2 - 2 m_x m_y sigma_xy for the edge direction (a1, a2).
double edge_normal_stress(const double* s, double a1, double a2) {
    return s[0] * a2 * a2 + s[1] * a1 * a1 - 2.0 * a1 * a2 * s[3];
}

struct RigidCache {
    std::int32_t part = -1;
    bool rigid = false;
    bool operator()(std::int32_t p) {
        if (p != part) {
            part = p;
            rigid = shell_part_rigid(p);
        }
        return rigid;
    }
};

// The point records that the stress sweep of the forces reads of element a (Np points).
template <std::int64_t Np> void stresses_prefetch(const ShellView& v, std::int64_t a) {
    constexpr std::int64_t jac = Np == 15 ? 9 : 36;
    shell_prefetch<6 * Np>(v.stress + 6 * Np * a);
    shell_prefetch<Np>(v.volume + Np * a);
    shell_prefetch<Np>(v.zpos + Np * a);
    shell_prefetch<jac>(v.dxi_dx + jac * a);
    shell_prefetch<9>(v.rmat + 9 * a);
}

void triangle_membrane(const ShellView& v, std::int32_t e, double* force) {
    double S[6] = {0, 0, 0, 0, 0, 0};
    for (int q = 0; q < 15; ++q) {
        const std::int64_t i = 15 * std::int64_t{e} + q;
#pragma GCC unroll 6
        for (int c = 0; c < 6; ++c)
            S[c] += v.volume[i] * v.stress[6 * i + c];
    }
    const double* Ji = v.dxi_dx + 9 * std::int64_t{e};
    const double gx[3] = {Ji[0], Ji[3], Ji[6]};
    const double gy[3] = {Ji[1], Ji[4], Ji[7]};
    // S g with S = [[xx, xy, zx], [xy, yy, yz], [zx, yz, zz]].
    const auto apply = [&S](const double* g, double* out) {
        out[0] = S[0] * g[0] + S[3] * g[1] + S[5] * g[2];
        out[1] = S[3] * g[0] + S[1] * g[1] + S[4] * g[2];
        out[2] = S[5] * g[0] + S[4] * g[1] + S[2] * g[2];
    };
    double a[3], b[3], fa[3], fb[3];
    apply(gx, a);
    apply(gy, b);
    const double* R = v.rmat + 9 * std::int64_t{e};
    frame_apply_t(R, a, fa);
    frame_apply_t(R, b, fb);
    const std::int32_t* nd = v.node + 3 * std::int64_t{e};
    const double fc[3] = {fa[0] + fb[0], fa[1] + fb[1], fa[2] + fb[2]};
    node_sub(force, nd[0], 0.5, fa);
    node_sub(force, nd[1], 0.5, fb);
    node_sub(force, nd[2], -0.5, fc);
}

// The factors of the couple of a moment about local edge k of a triangle, F = e3 M / height:
// taken off the edge's ends by the foot of the height, put on the opposite node. s is the unit
// direction of the edge, l its length and F the couple's size; out holds the factors of nodes
// k, k + 1 and k + 2.
void triangle_couple_factors(const std::int32_t* nd, const double* x, int k, const double* s,
                             double l, double F, double* out) {
    const double* xa = x + 3 * std::int64_t{nd[k] - 1};
    double d[3];
    sub3(x + 3 * std::int64_t{nd[(k + 2) % 3] - 1}, xa, d);
    const double r = l != 0.0 ? vec_dot(s, d) / l : 0.0;
    out[0] = (1.0 - r) * F;
    out[1] = r * F;
    out[2] = -F;
}

// Node j of an element with corners nd takes force -= c e3 for every factor c of the edges
// that are on, edge after edge. The corners' forces stay in registers while they do: every
// node still takes its terms in the same order. A node listed twice goes through the array.
template <int K, int Roles>
void couples_apply(double* force, const std::int32_t* nd, const double* e3_in,
                   const double (&factor)[K][Roles], const bool (&on)[K]) {
    bool distinct = true;
    for (int a = 0; a < K; ++a)
        for (int b = a + 1; b < K; ++b)
            distinct = distinct && nd[a] != nd[b];
    const double e3[3] = {e3_in[0], e3_in[1], e3_in[2]};
    if (!distinct) {
        for (int k = 0; k < K; ++k)
            if (on[k])
                for (int i = 0; i < Roles; ++i)
                    node_sub(force, nd[(k + i) % K], factor[k][i], e3);
        return;
    }
    double f[K][3];
    double* at_node[K];
#pragma GCC unroll 4
    for (int a = 0; a < K; ++a) {
        at_node[a] = force + 3 * std::int64_t{nd[a] - 1};
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            f[a][c] = at_node[a][c];
    }
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
        if (!on[k]) continue;
#pragma GCC unroll 4
        for (int i = 0; i < Roles; ++i)
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                f[(k + i) % K][c] -= factor[k][i] * e3[c];
    }
#pragma GCC unroll 4
    for (int a = 0; a < K; ++a)
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            at_node[a][c] = f[a][c];
}

// The edge moments of triangle e from its point stresses, and its deposits on shared edges.
void triangle_moments(const ShellView& v, const double* x, const double* area,
                      const std::int32_t* face, double* edge_mbend, std::int32_t e) {
    const double A = area[face[v.to_shell[e] - 1] - 1];
    const std::int32_t* nd = v.node + 3 * std::int64_t{e};
    const double* R = v.rmat + 9 * std::int64_t{e};
    const std::int64_t b0 = 15 * std::int64_t{e};
    for (int k = 0; k < 3; ++k) {
        double s[3], l;
        sub3(x + 3 * std::int64_t{nd[(k + 1) % 3] - 1}, x + 3 * std::int64_t{nd[k] - 1}, s);
        vec_normalize(s, l);
        const double a1 = vec_dot(s, R), a2 = vec_dot(s, R + 3);
        const double scale = l / (2.0 * A);
        double own = 0.0;
#pragma GCC unroll 5
        for (int L = 0; L < 5; ++L) {
            const std::int64_t i = b0 + 3 * L + k;
            own += 3.0 * v.volume[i] * v.zpos[i] * edge_normal_stress(v.stress + 6 * i, a1, a2);
        }
        const double M = scale * own;
        v.mbend[3 * std::int64_t{e} + k] = M;
        const std::int32_t g = v.edge[3 * std::int64_t{e} + k];
        if (v.edge_type[3 * std::int64_t{e} + k] == 2 && g != 0) {
            const int G = (k + 1) % 3, H = (k + 2) % 3;
            double other = 0.0;
#pragma GCC unroll 5
            for (int L = 0; L < 5; ++L) {
                const std::int64_t i = b0 + 3 * L;
                other += 3.0 * v.volume[i + k] *
                         (v.zpos[i + G] * edge_normal_stress(v.stress + 6 * (i + G), a1, a2) +
                          v.zpos[i + H] * edge_normal_stress(v.stress + 6 * (i + H), a1, a2));
            }
            edge_mbend[std::abs(g) - 1] += (g > 0 ? 1.0 : -1.0) * scale * other;
        }
    }
}

// Membrane forces and edge moments of every triangle in one sweep over the point stresses.
void triangle_stresses(const ShellView& v, const double* x, const double* area,
                       const std::int32_t* face, double* edge_mbend, double* force) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) stresses_prefetch<15>(v, e + kShellAhead);
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        triangle_membrane(v, e, force);
        triangle_moments(v, x, area, face, edge_mbend, e);
    }
}

// The couples of the edge moments, applied after every membrane force as before.
void triangle_bending(const ShellView& v, const double* x, const double* area,
                      const std::int32_t* face, double* force) {
    RigidCache rigid;
    const bool all[3] = {true, true, true};
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) {
            shell_prefetch<9>(v.rmat + 9 * std::int64_t{e + kShellAhead});
            shell_prefetch<3>(v.mbend + 3 * std::int64_t{e + kShellAhead});
        }
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const double A = area[face[v.to_shell[e] - 1] - 1];
        const std::int32_t* nd = v.node + 3 * std::int64_t{e};
        const double* R = v.rmat + 9 * std::int64_t{e};
        double factor[3][3];
        for (int k = 0; k < 3; ++k) {
            double s[3], l;
            sub3(x + 3 * std::int64_t{nd[(k + 1) % 3] - 1}, x + 3 * std::int64_t{nd[k] - 1}, s);
            vec_normalize(s, l);
            const double scale = l / (2.0 * A);
            triangle_couple_factors(nd, x, k, s, l, v.mbend[3 * std::int64_t{e} + k] * scale,
                                    factor[k]);
        }
        couples_apply(force, nd, R + 6, factor, all);
    }
}

void triangle_hinges(const ShellView& v, const double* x, const double* area,
                     const std::int32_t* face, const double* edge_mbend, double* force) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const double A = area[face[v.to_shell[e] - 1] - 1];
        const std::int32_t* nd = v.node + 3 * std::int64_t{e};
        const double* R = v.rmat + 9 * std::int64_t{e};
        double factor[3][3];
        bool on[3] = {false, false, false};
        for (int k = 0; k < 3; ++k) {
            const std::int32_t g = v.edge[3 * std::int64_t{e} + k];
            if (g == 0) continue;
            const double deposit = edge_mbend[std::abs(g) - 1];
            if (deposit == 0.0) continue;
            const double M = deposit * (g > 0 ? -0.5 : 0.5);
            // The length of the normalised edge is the edge's length, bit for bit.
            double s[3], l;
            sub3(x + 3 * std::int64_t{nd[(k + 1) % 3] - 1}, x + 3 * std::int64_t{nd[k] - 1}, s);
            vec_normalize(s, l);
            triangle_couple_factors(nd, x, k, s, l, M * l / (4.0 * A), factor[k]);
            on[k] = true;
        }
        if (on[0] || on[1] || on[2]) couples_apply(force, nd, R + 6, factor, on);
    }
}

void quad_membrane(const ShellView& v, std::int32_t e, double* force) {
    double Fx[4][3], Fy[4][3];
    for (int p = 0; p < 4; ++p) {
        const double* Ji = v.dxi_dx + 36 * std::int64_t{e} + 9 * p;
        const double n[3] = {Ji[2], Ji[5], Ji[8]};
        double t1[3], t2[3];
        point_tangent_frame(n, t1, t2);
        const double gx[3] = {Ji[0], Ji[3], Ji[6]};
        const double gy[3] = {Ji[1], Ji[4], Ji[7]};
        const double gx1 = vec_dot(t1, gx), gx2 = vec_dot(t2, gx);
        const double gy1 = vec_dot(t1, gy), gy2 = vec_dot(t2, gy);
        double sxx = 0.0, syy = 0.0, sxy = 0.0;
#pragma GCC unroll 5
        for (int L = 0; L < 5; ++L) {
            const std::int64_t i = 20 * std::int64_t{e} + 4 * L + p;
            sxx += v.volume[i] * v.stress[6 * i];
            syy += v.volume[i] * v.stress[6 * i + 1];
            sxy += v.volume[i] * v.stress[6 * i + 3];
        }
        const double fx1 = sxx * gx1 + sxy * gx2, fx2 = sxy * gx1 + syy * gx2;
        const double fy1 = sxx * gy1 + sxy * gy2, fy2 = sxy * gy1 + syy * gy2;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            Fx[p][c] = fx1 * t1[c] + fx2 * t2[c];
            Fy[p][c] = fy1 * t1[c] + fy2 * t2[c];
        }
    }
    const double* R = v.rmat + 9 * std::int64_t{e};
    const std::int32_t* nd = v.node + 4 * std::int64_t{e};
    for (int a = 0; a < 4; ++a) {
        double local[3] = {0, 0, 0}, global[3];
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            const double dx = kShellQuadDeriv.dxi[p][a], de = kShellQuadDeriv.deta[p][a];
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                local[c] += dx * Fx[p][c] + de * Fy[p][c];
        }
        frame_apply_t(R, local, global);
        node_sub(force, nd[a], 1.0, global);
    }
}

void quad_corners(const std::int32_t* nd, const double* x, double* xc) {
#pragma GCC unroll 4
    for (int a = 0; a < 4; ++a)
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            xc[3 * a + c] = x[3 * std::int64_t{nd[a] - 1} + c];
}

// The factors of the couple of an edge moment, F = e3 M / w: off the edge's nodes k and k + 1,
// onto the opposite ones.
void quad_couple_factors(double F, double* out) {
    out[0] = F;
    out[1] = F;
    out[2] = -F;
    out[3] = -F;
}

// The edge moments of quadrilateral e from its point stresses.
void quad_moments(const ShellView& v, const double* x, std::int32_t e, double* widths) {
    const std::int32_t* nd = v.node + 4 * std::int64_t{e};
    double xc[12];
    quad_corners(nd, x, xc);
    const double* R = v.rmat + 9 * std::int64_t{e};
    double w_xi, w_eta, normals[12], tangents[4][6];
    quad_widths(xc, w_xi, w_eta);
    widths[2 * std::int64_t{e}] = w_xi;
    widths[2 * std::int64_t{e} + 1] = w_eta;
    shellq_point_normals(xc, R, normals);
    for (int p = 0; p < 4; ++p)
        point_tangent_frame(normals + 3 * p, tangents[p], tangents[p] + 3);
    for (int k = 0; k < 4; ++k) {
        double sg[3], s[3], l;
        sub3(xc + 3 * ((k + 1) % 4), xc + 3 * k, sg);
        vec_normalize(sg, l);
        frame_apply(R, sg, s);
        const double w = (k % 2 == 0) ? w_eta : w_xi;
        double sum = 0.0;
        for (int p : {k, (k + 1) % 4}) {
            double m[3];
            edge_normal_tensor_in(s, tangents[p], tangents[p] + 3, m);
#pragma GCC unroll 5
            for (int L = 0; L < 5; ++L) {
                const std::int64_t i = 20 * std::int64_t{e} + 4 * L + p;
                const double* st = v.stress + 6 * i;
                sum += v.zpos[i] * v.volume[i] * (st[0] * m[0] + st[1] * m[1] + st[3] * m[2]);
            }
        }
        v.mbend[4 * std::int64_t{e} + k] = w != 0.0 ? sum / w : 0.0;
    }
}

// Membrane forces and edge moments of every quadrilateral in one sweep over the point
// stresses.
void quad_stresses(const ShellView& v, const double* x, double* force, double* widths) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) stresses_prefetch<20>(v, e + kShellAhead);
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        quad_membrane(v, e, force);
        quad_moments(v, x, e, widths);
    }
}

// The couples of the edge moments, applied after every membrane force as before.
void quad_bending(const ShellView& v, const double* widths, double* force) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) {
            shell_prefetch<9>(v.rmat + 9 * std::int64_t{e + kShellAhead});
            shell_prefetch<4>(v.mbend + 4 * std::int64_t{e + kShellAhead});
        }
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const std::int32_t* nd = v.node + 4 * std::int64_t{e};
        const double w_xi = widths[2 * std::int64_t{e}], w_eta = widths[2 * std::int64_t{e} + 1];
        const double* R = v.rmat + 9 * std::int64_t{e};
        double factor[4][4];
        bool on[4];
        for (int k = 0; k < 4; ++k) {
            const double w = (k % 2 == 0) ? w_eta : w_xi;
            on[k] = w != 0.0;
            quad_couple_factors(on[k] ? v.mbend[4 * std::int64_t{e} + k] / w : 0.0, factor[k]);
        }
        couples_apply(force, nd, R + 6, factor, on);
    }
}

void quad_hinges(const ShellView& v, const double* widths, const double* edge_mbend,
                 double* force) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const std::int32_t* edge = v.edge + 4 * std::int64_t{e};
        bool any = false;
        for (int k = 0; k < 4; ++k)
            any |= edge[k] != 0 && edge_mbend[std::abs(edge[k]) - 1] != 0.0;
        if (!any) continue;
        const std::int32_t* nd = v.node + 4 * std::int64_t{e};
        const double w_xi = widths[2 * std::int64_t{e}], w_eta = widths[2 * std::int64_t{e} + 1];
        const double* R = v.rmat + 9 * std::int64_t{e};
        double factor[4][4];
        bool on[4];
        for (int k = 0; k < 4; ++k) {
            const double w = (k % 2 == 0) ? w_eta : w_xi;
            on[k] = edge[k] != 0 && w != 0.0;
            const double M =
                on[k] ? edge_mbend[std::abs(edge[k]) - 1] * (edge[k] >= 0 ? -0.5 : 0.5) * 0.25
                      : 0.0;
            quad_couple_factors(on[k] ? M / w : 0.0, factor[k]);
        }
        couples_apply(force, nd, R + 6, factor, on);
    }
}

void quad_warping(const ShellView& v, const double* x, const double* vel, const double* area,
                  const std::int32_t* face, double* force) {
    double* warp = ptr(ip_shellq_warp);
    double* ewarp = ptr(ip_shellq_ewarp);
    // The reference warp is taken in the first cycle of the run, which starts at the run's start
    // time: at time 0 alone, a run starting later would hold every warped shell to a flat one.
    const bool first = time_data[kCurrentTime] == time_start;
    const double dt = time_data[kTimeStep];
    ShellPartCache part;
    double rho_E = -1.0, root = 0.0;
    // The work of every quadrilateral, skipped ones too, summed in element order as it goes.
    double sum = 0.0;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (v.fail[e] == 1 || part(v.pid[e]).rigid) {
            sum += ewarp[e];
            continue;
        }
        const ShellPartCache& pc = part;
        const double E = pc.E, t = pc.thickness;
        if (pc.rho * E != rho_E) {
            rho_E = pc.rho * E;
            root = std::sqrt(rho_E);
        }
        const double A = area[face[v.to_shell[e] - 1] - 1];
        const std::int32_t* nd = v.node + 4 * std::int64_t{e};
        double xc[12];
        quad_corners(nd, x, xc);
        const double* e3 = v.rmat + 9 * std::int64_t{e} + 6;
        double h[3], J[9], Ji[9], det;
        for (int c = 0; c < 3; ++c) {
            h[c] = xc[c] - xc[3 + c] + xc[6 + c] - xc[9 + c];
            J[c] = (xc[3 + c] + xc[6 + c] - xc[c] - xc[9 + c]) / 4.0;
            J[3 + c] = (xc[6 + c] + xc[9 + c] - xc[c] - xc[3 + c]) / 4.0;
            J[6 + c] = e3[c];
        }
        mat3_inverse(J, Ji, det);
        const double a = h[0] * Ji[0] + h[1] * Ji[3] + h[2] * Ji[6];
        const double b = h[0] * Ji[1] + h[1] * Ji[4] + h[2] * Ji[7];
        const double gamma[4] = {1.0 + (a + b) / 4.0, -1.0 - (a - b) / 4.0, 1.0 - (a + b) / 4.0,
                                 -1.0 + (a - b) / 4.0};
        const double w = vec_dot(h, e3);
        double wdot = 0.0;
        double ve[4];
        for (int k = 0; k < 4; ++k) {
            ve[k] = vec_dot(vel + 3 * std::int64_t{nd[k] - 1}, e3);
            wdot += gamma[k] * ve[k];
        }
        if (first) {
            warp[e] = w;
            ewarp[e] = 0.0;
        }
        double F = 0.1 * t * t * root * wdot;
        if (A > 0.0) F += 0.1 * E * (w - warp[e]) * t * t * t / A;
        if (F != 0.0) {
            const double f = 0.0001 * E * A / std::abs(F);
            if (f < 1.0) F *= f;
        }
        double work = 0.0;
        for (int k = 0; k < 4; ++k) {
            node_sub(force, nd[k], gamma[k] * F, e3);
            work += gamma[k] * F * ve[k];
        }
        ewarp[e] -= dt * work;
        sum += ewarp[e];
    }
    shell_warping_energy = -sum;
}

} // namespace

void shell_forces_reset() {
    shell_warping_energy = 0.0;
    std::vector<double>().swap(quad_width_scratch);
}

void shell_forces() {
    if (element_counts.shell == 0 || room(ip_edge_mbend) < edge_total) return;
    const PoolGuard guard("the shell forces");
    double* edge_mbend = ptr(ip_edge_mbend);
    std::fill_n(edge_mbend, std::max<std::int32_t>(edge_total, 0), 0.0);
    double* force = ptr(ip_node_force);
    const double* x = ptr(ip_node_coord);
    const double* area = ptr(ip_face_area);
    const std::int32_t* face = ptr(ip_shell_face);
    // Every triangle deposits its edge moments before any hinge couple is applied; only
    // triangles deposit, so without them the quadrilaterals' hinges carry nothing.
    const bool deposits = shell_family_ready(kShellTri);
    if (deposits) {
        const ShellView v = shell_view(kShellTri);
        triangle_stresses(v, x, area, face, edge_mbend, force);
        triangle_bending(v, x, area, face, force);
        triangle_hinges(v, x, area, face, edge_mbend, force);
    }
    if (shell_family_ready(kShellQuad) && room(ip_shellq_warp) >= element_counts.shellq) {
        const ShellView v = shell_view(kShellQuad);
        if (quad_width_scratch.size() < 2 * static_cast<std::size_t>(v.n))
            quad_width_scratch.resize(2 * static_cast<std::size_t>(v.n));
        double* widths = quad_width_scratch.data();
        quad_stresses(v, x, force, widths);
        quad_bending(v, widths, force);
        if (deposits) quad_hinges(v, widths, edge_mbend, force);
        quad_warping(v, x, ptr(ip_node_velo), area, face, force);
    } else {
        shell_warping_energy = 0.0;
    }
}

} // namespace tervane
