/*
 * Turns nodal positions and velocities into shell strains in two passes. The first builds the
 * frame, inverse Jacobian, point volumes and layer positions of each shell that is neither failed
 * nor rigid, and leaves its velocity gradient in lmat. The second reads lmat, rmat and zpos back,
 * so it has to run after the first: it overwrites the increments with the membrane part, adds the
 * hinge bending on top and updates the thicknesses, from which the next first pass takes new
 * volumes and layer positions. Triangles carry one gradient per element, quadrilaterals one per
 * in-plane point in that point's own tangent axes.
 */
#include "shells/shell_kinematics.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "shells/shell_common.hpp"

#include <cfloat>

namespace tervane {

namespace {

void sub3(const double* a, const double* b, double* c) {
    c[0] = a[0] - b[0];
    c[1] = a[1] - b[1];
    c[2] = a[2] - b[2];
}

void unit3(double* v) {
    double l;
    vec_normalize(v, l);
}

// Takes the element number counted from 1, whereas the sweeps count from 0, hence their e + 1.
void erode(std::int32_t e, std::int32_t t) {
    std::int32_t code = kErodeNegativeVolume;
    element_erode(e, t, code);
}

// Part p is rigid: asked once per run of elements of one part.
struct RigidCache {
    // Starts at -1 so that the first real part number misses the cache and is looked up.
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

// Point positions through the thickness of one in-plane point of a triangle: the layers are
// spaced by the mean of their neighbours' thicknesses, centred on the mid-surface.
void triangle_zpos(const double* h, std::int32_t stride, double* z) {
    // Five layers of 0.2 give S = 0.8 and positions -0.4, -0.2, 0, 0.2, 0.4: the outer points sit
    // half an end layer inside the surfaces.
    double S = 0.0;
    for (int L = 0; L < 4; ++L)
        S += 0.5 * (h[L * stride] + h[(L + 1) * stride]);
    z[0] = -0.5 * S;
    for (int L = 0; L < 4; ++L)
        z[(L + 1) * stride] = z[L * stride] + 0.5 * (h[L * stride] + h[(L + 1) * stride]);
}

// The records that the kinematics of element a read and write (Np points).
template <std::int64_t Np> void kinematics_prefetch(const ShellView& v, std::int64_t a) {
    // A triangle stores one 3 x 3 matrix per element, a quadrilateral one for each of its four
    // in-plane points, 4 x 9 = 36.
    constexpr std::int64_t jac = Np == 15 ? 9 : 36;
    shell_prefetch<Np>(v.thick + Np * a);
    shell_prefetch<Np>(v.volume + Np * a);
    shell_prefetch<Np>(v.zpos + Np * a);
    shell_prefetch<jac>(v.dxi_dx + jac * a);
    shell_prefetch<jac>(v.lmat + jac * a);
    shell_prefetch<9>(v.rmat + 9 * a);
}

// The gradient is constant over a flat triangle, so one Jacobian serves all 15 points. The parent
// coordinates run from corner 3 towards corners 1 and 2, which is why the edge vectors from corner
// 3 form the first two rows of J.
void triangle_kinematics(const ShellView& v, const double* x, const double* vel) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        // The bound keeps the look-ahead from forming addresses beyond the last element's records.
        if (e + kShellAhead < v.n) kinematics_prefetch<15>(v, e + kShellAhead);
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const std::int32_t* nd = v.node + 3 * std::int64_t{e};
        const double* x1 = x + 3 * std::int64_t{nd[0] - 1};
        const double* x2 = x + 3 * std::int64_t{nd[1] - 1};
        const double* x3 = x + 3 * std::int64_t{nd[2] - 1};
        double* R = v.rmat + 9 * std::int64_t{e};
        shell_frame_tri(x1, x2, x3, R);
        double a[3], b[3], J[9], Ji[9], det;
        sub3(x1, x3, a);
        sub3(x2, x3, b);
        frame_apply(R, a, J);
        frame_apply(R, b, J + 3);
        // The third row is the unit normal of the other two, so det is the length of their cross
        // product, twice the area: legs of 3 and 4 at a right angle give 12.
        vec_cross(J, J + 3, J + 6);
        unit3(J + 6);
        mat3_inverse(J, Ji, det);
        double* dxi = v.dxi_dx + 9 * std::int64_t{e};
        double* G = v.lmat + 9 * std::int64_t{e};
        // The negated test sends a NaN determinant here as well. The inverse and the gradient are
        // zeroed, while volumes and layer positions keep their former values.
        if (!(det > 0.0)) {
            erode(e + 1, kShellTri);
            for (int k = 0; k < 9; ++k)
                dxi[k] = G[k] = 0.0;
            continue;
        }
        for (int k = 0; k < 9; ++k)
            dxi[k] = Ji[k];
        const double* h = v.thick + 15 * std::int64_t{e};
        double* vol = v.volume + 15 * std::int64_t{e};
        for (int q = 0; q < 15; ++q)
            vol[q] = det / 3.0 * h[q];
        // Points are stored layer by layer, three to a layer, so one in-plane point walks through
        // the thickness with stride 3.
        for (int j = 0; j < 3; ++j)
            triangle_zpos(h + j, 3, v.zpos + 15 * std::int64_t{e} + j);
        const double* v1 = vel + 3 * std::int64_t{nd[0] - 1};
        const double* v2 = vel + 3 * std::int64_t{nd[1] - 1};
        const double* v3 = vel + 3 * std::int64_t{nd[2] - 1};
        double w1[3], w2[3];
        sub3(v1, v3, a);
        sub3(v2, v3, b);
        frame_apply(R, a, w1);
        frame_apply(R, b, w2);
        // Chain rule: column 0 of Ji holds the derivatives of xi and column 1 those of eta, and
        // G[i + 3k] is the derivative of velocity component i along axis k. Column 2 is not used
        // because the nodal velocities do not vary through the thickness.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                G[i + 3 * k] = w1[i] * Ji[3 * k] + w2[i] * Ji[3 * k + 1];
    }
}

// Gauss-Lobatto positions over the layers of one in-plane point of a quadrilateral; false when
// the through-thickness sum is not positive.
bool quad_zpos(const double* h, double* z) {
    // Each factor undoes its layer's share of the total thickness T: with layers of T/20, 49T/180,
    // 16T/45, 49T/180 and T/20 every product is 0.5 T. The gaps then add up to 0, 0.1727 T, 0.5 T,
    // 0.8273 T and T, which puts the points at -0.5 T, -0.3273 T, 0, 0.3273 T and 0.5 T.
    constexpr double kEnd = 10.0;                // 1 / (2 x 0.05)
    constexpr double kNext = 1.8367346938775513; // 90 / 49
    constexpr double kMid = 1.40625;             // 45 / 32
    constexpr double kOuterGap = 0.17267316464601146;
    constexpr double kInnerGap = 0.32732683535398854;
    double zz[5];
    zz[0] = 0.0;
    zz[1] = (kEnd * h[0] + kNext * h[4]) * kOuterGap;
    zz[2] = zz[1] + (kNext * h[4] + kMid * h[8]) * kInnerGap;
    zz[3] = zz[2] + (kMid * h[8] + kNext * h[12]) * kInnerGap;
    zz[4] = zz[3] + (kNext * h[12] + kEnd * h[16]) * kOuterGap;
    // Zero thickness and NaN both end here; z stays unwritten and the caller erodes the element.
    if (!(zz[4] > 0.0)) return false;
    const double total = h[0] + h[4] + h[8] + h[12] + h[16];
    // An overflowed sum takes the other branch, where infinity over infinity shows up as NaN
    // instead of a plausible end position.
    if (zz[4] <= DBL_MAX) {
        // 0 / z5 and z5 / z5 are 0 and 1 exactly: the outer points need no division.
        z[0] = -0.5 * total;
        for (int L = 1; L < 4; ++L)
            z[4 * L] = (zz[L] / zz[4] - 0.5) * total;
        z[16] = 0.5 * total;
    } else {
        for (int L = 0; L < 5; ++L)
            z[4 * L] = (zz[L] / zz[4] - 0.5) * total;
    }
    return true;
}

// The Jacobian varies over a quadrilateral, so each in-plane point gets its own, shared by its
// five layers. One bad point erodes the whole element, but only once and after all four points are
// done.
void quad_kinematics(const ShellView& v, const double* x, const double* vel) {
    RigidCache rigid;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) kinematics_prefetch<20>(v, e + kShellAhead);
        if (v.fail[e] == 1 || rigid(v.pid[e])) continue;
        const std::int32_t* nd = v.node + 4 * std::int64_t{e};
        const double* xg[4];
        for (int a = 0; a < 4; ++a)
            xg[a] = x + 3 * std::int64_t{nd[a] - 1};
        double* R = v.rmat + 9 * std::int64_t{e};
        shell_frame_quad(xg[0], xg[1], xg[2], xg[3], R);
        double X[4][3], V[4][3];
#pragma GCC unroll 4
        // Positions are rotated without subtracting a corner. This relies on the derivative
        // weights of a point adding up to zero over the corners, so that the origin cancels.
        for (int a = 0; a < 4; ++a) {
            frame_apply(R, xg[a], X[a]);
            frame_apply(R, vel + 3 * std::int64_t{nd[a] - 1}, V[a]);
        }
        bool eroded = false;
        const double* h = v.thick + 20 * std::int64_t{e};
        for (int p = 0; p < 4; ++p) {
            double J[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, Ji[9], det;
            double dvx[3] = {0, 0, 0}, dve[3] = {0, 0, 0};
#pragma GCC unroll 4
            for (int a = 0; a < 4; ++a) {
                const double dx = kShellQuadDeriv.dxi[p][a], de = kShellQuadDeriv.deta[p][a];
#pragma GCC unroll 3
                for (int i = 0; i < 3; ++i) {
                    J[i] += dx * X[a][i];
                    J[3 + i] += de * X[a][i];
                    dvx[i] += dx * V[a][i];
                    dve[i] += de * V[a][i];
                }
            }
            vec_cross(J, J + 3, J + 6);
            unit3(J + 6);
            mat3_inverse(J, Ji, det);
            double* dxi = v.dxi_dx + 36 * std::int64_t{e} + 9 * p;
            double G[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            if (det > 0.0) {
#pragma GCC unroll 9
                for (int k = 0; k < 9; ++k)
                    dxi[k] = Ji[k];
#pragma GCC unroll 5
                for (int L = 0; L < 5; ++L)
                    v.volume[20 * std::int64_t{e} + 4 * L + p] = h[4 * L + p] * det;
                if (!quad_zpos(h + p, v.zpos + 20 * std::int64_t{e} + p)) eroded = true;
#pragma GCC unroll 3
                for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
                    for (int k = 0; k < 3; ++k)
                        G[i + 3 * k] = dvx[i] * Ji[3 * k] + dve[i] * Ji[3 * k + 1];
            } else {
                // A NaN determinant arrives here too. The zeroed inverse leaves a zero normal,
                // which shellq_point_frame recognises and answers by keeping the element frame.
                eroded = true;
                for (int k = 0; k < 9; ++k)
                    dxi[k] = 0.0;
            }
            // The in-plane block of the gradient in the point's tangent frame.
            const double n[3] = {dxi[2], dxi[5], dxi[8]};
            // The third row of J is a unit vector normal to the other two, so the third column of
            // the inverse is that same vector and n needs no normalising.
            double t1[3], t2[3], g1[3], g2[3];
            point_tangent_frame(n, t1, t2);
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                g1[i] = G[i] * t1[0] + G[i + 3] * t1[1] + G[i + 6] * t1[2];
                g2[i] = G[i] * t2[0] + G[i + 3] * t2[1] + G[i + 6] * t2[2];
            }
            double* lm = v.lmat + 36 * std::int64_t{e} + 9 * p;
            // Same layout as the triangle's G, with the direction of differentiation counted in
            // steps of 3, so element_increments can read both families alike.
            lm[0] = vec_dot(t1, g1);
            lm[1] = vec_dot(t2, g1);
            lm[3] = vec_dot(t1, g2);
            lm[4] = vec_dot(t2, g2);
            lm[2] = lm[5] = lm[6] = lm[7] = lm[8] = 0.0;
        }
        if (eroded) erode(e + 1, kShellQuad);
    }
}

// Membrane increments of every point of element e; the through-thickness increment relaxes
// the normal stress, and the point thickness follows it. E is the modulus of its part.
void element_increments(const ShellView& v, std::int32_t e, double E, double dt) {
    const std::int32_t k = v.k, np = v.np;
    // A modulus of 0 leaves the thickness alone instead of dividing by it.
    const double relax = E != 0.0 ? -0.5 / E : 0.0;
    const double* lm = v.lmat + (v.t == kShellTri ? 9 : 36) * std::int64_t{e};
    // Points run layer by layer over the in-plane points (np = 5 k).
    std::int64_t i = std::int64_t{e} * np;
    for (std::int32_t L = 0; L < 5; ++L) {
        for (std::int32_t p = 0; p < k; ++p, ++i) {
            const double* G = v.t == kShellTri ? lm : lm + 9 * p;
            double* d = v.deps + 6 * i;
            double* s = v.strain + 6 * i;
            // Assigned, not added: this starts the cycle's increments afresh, so the bending has
            // to be added after it or it would be wiped out.
            d[0] = G[0] * dt;
            d[1] = G[4] * dt;
            // Acts against the normal stress: with E = 200 and a normal stress of 4 the increment
            // is -0.5 x 4 / 200 = -0.01, and the thickness is multiplied by 0.99.
            d[2] = relax * v.stress[6 * i + 2];
            // Engineering shear, the sum of both cross derivatives; the bending tensors carry a
            // factor 2 in their xy term to match.
            d[3] = (G[3] + G[1]) * dt;
            d[4] = 0.0;
            d[5] = 0.0;
            v.thick[i] *= 1.0 + d[2];
#pragma GCC unroll 6
            for (int c = 0; c < 6; ++c)
                s[c] += d[c];
        }
    }
}

// Adds to the increment and to the total strain alike, so that the two stay in step. m holds xx,
// yy and xy, which belong in components 0, 1 and 3.
void add_bending(const ShellView& v, std::int64_t i, double d, const double* m) {
    v.deps[6 * i] += d * m[0];
    v.deps[6 * i + 1] += d * m[1];
    v.deps[6 * i + 3] += d * m[2];
    v.strain[6 * i] += d * m[0];
    v.strain[6 * i + 1] += d * m[1];
    v.strain[6 * i + 3] += d * m[2];
}

// Edge j runs from corner j to the next one, and its angle increment bends in-plane point j alone,
// through all five layers in proportion to their height z.
void triangle_bending(const ShellView& v, const double* x, const double* area,
                      const std::int32_t* face, std::int32_t e) {
    const double* dang = v.dang + 3 * std::int64_t{e};
    if (dang[0] == 0.0 && dang[1] == 0.0 && dang[2] == 0.0) return;
    // Two lookups counted from 1: family element to shell number, then shell number to face.
    const double A = area[face[v.to_shell[e] - 1] - 1];
    const std::int32_t* nd = v.node + 3 * std::int64_t{e};
    const double* R = v.rmat + 9 * std::int64_t{e};
    for (int j = 0; j < 3; ++j) {
        double s[3], l;
        sub3(x + 3 * std::int64_t{nd[(j + 1) % 3] - 1}, x + 3 * std::int64_t{nd[j] - 1}, s);
        vec_normalize(s, l);
        const double a = vec_dot(s, R), b = vec_dot(s, R + 3);
        // The height of the triangle over the edge is 2A / l, and kappa is twice the angle
        // increment over that height: 0.01 with l = 3 and A = 6 gives a height of 4 and kappa =
        // 0.005.
        const double kappa = 2.0 * dang[j] * l / (2.0 * A);
        // Square of the edge's in-plane normal (b, -a), with the shear doubled. An edge along the
        // first axis has a = 1, b = 0 and m = (0, 1, 0), strain purely across the edge.
        const double m[3] = {b * b, a * a, -2.0 * a * b};
        for (int L = 0; L < 5; ++L) {
            const std::int64_t i = 15 * std::int64_t{e} + 3 * L + j;
            add_bending(v, i, v.zpos[i] * kappa, m);
        }
    }
}

// Each edge bends the points at both of its corners, so a point collects from two edges; the
// tangent frames are therefore built once, ahead of the edge loop.
void quad_bending(const ShellView& v, const double* x, std::int32_t e) {
    const double* dang = v.dang + 4 * std::int64_t{e};
    if (dang[0] == 0.0 && dang[1] == 0.0 && dang[2] == 0.0 && dang[3] == 0.0) return;
    const std::int32_t* nd = v.node + 4 * std::int64_t{e};
    double xc[12];
    for (int a = 0; a < 4; ++a)
        for (int c = 0; c < 3; ++c)
            xc[3 * a + c] = x[3 * std::int64_t{nd[a] - 1} + c];
    const double* R = v.rmat + 9 * std::int64_t{e};
    double w_xi, w_eta;
    quad_widths(xc, w_xi, w_eta);
    double normals[12], tangents[4][6];
    // The tangents must come from point_tangent_frame, as lmat's axes do; otherwise the bending
    // and membrane components added together would refer to different directions.
    shellq_point_normals(xc, R, normals);
    for (int p = 0; p < 4; ++p)
        point_tangent_frame(normals + 3 * p, tangents[p], tangents[p] + 3);
    for (int k = 0; k < 4; ++k) {
        if (dang[k] == 0.0) continue;
        double sg[3], s[3], l;
        sub3(xc + 3 * ((k + 1) % 4), xc + 3 * k, sg);
        vec_normalize(sg, l);
        frame_apply(R, sg, s);
        // Edges 0 and 2 run along xi and bend the element across its eta width; edges 1 and 3 do
        // so across the xi width. An increment of 0.01 over a width of 4 gives kb = 0.005.
        const double w = (k % 2 == 0) ? w_eta : w_xi;
        const double kb = 2.0 * dang[k] / w;
        for (int p : {k, (k + 1) % 4}) {
            double m[3];
            edge_normal_tensor_in(s, tangents[p], tangents[p] + 3, m);
            for (int L = 0; L < 5; ++L) {
                const std::int64_t i = 20 * std::int64_t{e} + 4 * L + p;
                add_bending(v, i, v.zpos[i] * kb, m);
            }
        }
    }
}

// The records that the strain increments of element a read and write (Np points).
template <std::int64_t Np> void increments_prefetch(const ShellView& v, std::int64_t a) {
    constexpr std::int64_t jac = Np == 15 ? 9 : 36;
    shell_prefetch<6 * Np>(v.stress + 6 * Np * a);
    shell_prefetch<6 * Np>(v.strain + 6 * Np * a);
    shell_prefetch<6 * Np>(v.deps + 6 * Np * a);
    shell_prefetch<jac>(v.lmat + jac * a);
    shell_prefetch<Np>(v.thick + Np * a);
}

// Increments and hinge bending of one family, element by element: an element's bending adds
// to its own increments only, so each element is finished while its points are at hand.
void strains_post_family(const ShellView& v, const double* x, double dt) {
    const double* area = ptr(ip_face_area);
    const std::int32_t* face = ptr(ip_shell_face);
    const bool tri = v.t == kShellTri;
    ShellPartCache part;
    for (std::int32_t e = 0; e < v.n; ++e) {
        if (e + kShellAhead < v.n) {
            if (tri)
                increments_prefetch<15>(v, e + kShellAhead);
            else
                increments_prefetch<20>(v, e + kShellAhead);
        }
        if (v.fail[e] == 1) continue;
        const ShellPartCache& pc = part(v.pid[e]);
        if (pc.rigid) continue;
        element_increments(v, e, pc.E, dt);
        if (tri)
            triangle_bending(v, x, area, face, e);
        else
            quad_bending(v, x, e);
    }
}

} // namespace

// The corner order decides which way e3 points. e2 needs no normalising, being the product of two
// perpendicular unit vectors.
void shell_frame_tri(const double* x1, const double* x2, const double* x3, double* R) {
    double b[3];
    sub3(x2, x1, R);
    unit3(R);
    sub3(x3, x1, b);
    vec_cross(R, b, R + 6);
    unit3(R + 6);
    vec_cross(R + 6, R, R + 3);
}

// The vector a equals d1 - d2, so it lies in the plane of the diagonal directions and is
// perpendicular to e3 even on a warped element; no projection is needed. A unit square in the xy
// plane gives a = (2, 0, 0) and e3 along z.
void shell_frame_quad(const double* x1, const double* x2, const double* x3, const double* x4,
                      double* R) {
    double a[3], d1[3], d2[3];
    for (int c = 0; c < 3; ++c) {
        a[c] = (x2[c] + x3[c]) - (x1[c] + x4[c]);
        d1[c] = x3[c] - x1[c];
        d2[c] = x4[c] - x2[c];
    }
    vec_cross(d1, d2, R + 6);
    unit3(R + 6);
    vec_cross(R + 6, a, R + 3);
    unit3(R + 3);
    R[0] = a[0];
    R[1] = a[1];
    R[2] = a[2];
    unit3(R);
}

// Point p lies towards corner p, since that corner's signs are scaled by the Gauss distance. The
// surface tangents are crossed in global axes and only the unit normal is turned into the frame.
void shellq_point_normals(const double* x, const double* R, double* normals) {
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        const double xi = kShellQuadGauss * kShellQuadNodeXi[p];
        const double eta = kShellQuadGauss * kShellQuadNodeEta[p];
        double g1[3], g2[3], n[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            g1[c] = ((1.0 - eta) * (x[3 + c] - x[c]) + (1.0 + eta) * (x[6 + c] - x[9 + c])) / 4.0;
            g2[c] = ((1.0 - xi) * (x[9 + c] - x[c]) + (1.0 + xi) * (x[6 + c] - x[3 + c])) / 4.0;
        }
        vec_cross(g1, g2, n);
        unit3(n);
        frame_apply(R, n, normals + 3 * p);
    }
}

void edge_normal_tensor(const double* s, const double* n, double* out) {
    double t1[3], t2[3];
    point_tangent_frame(n, t1, t2);
    edge_normal_tensor_in(s, t1, t2, out);
}

// Projects s onto the tangent plane and divides by the squared length, so s need be neither of
// unit length nor tangent. Projections 3 and 4 give m = 25 and (0.64, 0.36, -0.96).
void edge_normal_tensor_in(const double* s, const double* t1, const double* t2, double* out) {
    const double u1 = vec_dot(t1, s), u2 = vec_dot(t2, s);
    const double m = u1 * u1 + u2 * u2;
    if (m > DBL_MIN) {
        out[0] = u2 * u2 / m;
        out[1] = u1 * u1 / m;
        out[2] = -2.0 * u1 * u2 / m;
    } else {
        // An edge along the normal has no direction in the tangent plane and adds no bending.
        out[0] = out[1] = out[2] = 0.0;
    }
}

void shell_strains_rotations() {
    if (element_counts.shell == 0) return;
    const PoolGuard guard("the shell kinematics");
    const double* x = ptr(ip_node_coord);
    const double* vel = ptr(ip_node_velo);
    if (shell_family_ready(kShellTri)) triangle_kinematics(shell_view(kShellTri), x, vel);
    if (shell_family_ready(kShellQuad)) quad_kinematics(shell_view(kShellQuad), x, vel);
}

void shell_strains_post() {
    if (element_counts.shell == 0) return;
    const PoolGuard guard("the shell strain increments");
    const double dt = time_data[kTimeStep];
    const double* x = ptr(ip_node_coord);
    if (shell_family_ready(kShellTri)) strains_post_family(shell_view(kShellTri), x, dt);
    if (shell_family_ready(kShellQuad)) strains_post_family(shell_view(kShellQuad), x, dt);
}

void shellq_point_frame(std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    if (t != kShellQuad) return;
    // Points are numbered four to a layer: q = 7 lies in the second layer and gives p = 2.
    const std::int32_t p = (q - 1) % 4;
    const double* dxi = ptr(ip_shellq_dxi_dx) + 36 * std::int64_t{e - 1} + 9 * p;
    const double n[3] = {dxi[2], dxi[5], dxi[8]};
    // An eroded point has a zero normal, and the negated test catches NaN too; m then stays the
    // element frame.
    if (!(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 1e-20)) return;
    double t1[3], t2[3], r[9];
    point_tangent_frame(n, t1, t2);
    // The tangents are given in the element frame, whose axes are the rows of m, so combining
    // those rows expresses them in the outer axes. The result goes to r because m is still being
    // read.
    for (int c = 0; c < 3; ++c) {
        r[c] = t1[0] * m[c] + t1[1] * m[3 + c] + t1[2] * m[6 + c];
        r[3 + c] = t2[0] * m[c] + t2[1] * m[3 + c] + t2[2] * m[6 + c];
    }
    vec_cross(r, r + 3, r + 6);
    for (int k = 0; k < 9; ++k)
        m[k] = r[k];
}

} // namespace tervane
