#pragma once
// What the shell kernels share: the family views over the named arrays, the fixed tables of
// the quadrilateral's in-plane points and the tangent frame of a point normal.
//
// Index order of the family arrays (element e from 0 here, local edge or corner j, layer L,
// in-plane point p): node (e, j); rmat (e, row, column), rows e1, e2, e3; dxi_dx and lmat
// (e, 9) for triangles, (e, p, 9) for quadrilaterals; point arrays (e, L, p); tensors
// (e, L, p, 6) in xx, yy, zz, xy, yz, zx with engineering shear; angles (e, j), ang_prev
// (e, j, 4).

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/parts.hpp"

#include <cmath>
#include <cstdint>

namespace tervane {

// The in-plane points of the quadrilateral at (+-g, +-g) and the shape-function derivative
// magnitudes there, (1 + g) / 4 and (1 - g) / 4.
inline constexpr double kShellQuadGauss = 0.57735;
inline constexpr double kShellQuadDerivBig = (1.0 + kShellQuadGauss) / 4.0;
inline constexpr double kShellQuadDerivSmall = (1.0 - kShellQuadGauss) / 4.0;
inline constexpr double kShellQuadNodeXi[4] = {-1.0, 1.0, 1.0, -1.0};
inline constexpr double kShellQuadNodeEta[4] = {-1.0, -1.0, 1.0, 1.0};

// dN_a/dxi and dN_a/deta of node a at in-plane point p (both from 0).
constexpr double shellq_dndxi(int p, int a) {
    const double same = kShellQuadNodeEta[a] * kShellQuadNodeEta[p] > 0.0 ? kShellQuadDerivBig
                                                                          : kShellQuadDerivSmall;
    return kShellQuadNodeXi[a] * same;
}
constexpr double shellq_dndeta(int p, int a) {
    const double same =
        kShellQuadNodeXi[a] * kShellQuadNodeXi[p] > 0.0 ? kShellQuadDerivBig : kShellQuadDerivSmall;
    return kShellQuadNodeEta[a] * same;
}

// The same derivatives as tables [p][a], for the kernels' loops over points and nodes.
struct ShellQuadDerivTable {
    double dxi[4][4];
    double deta[4][4];
};
inline constexpr ShellQuadDerivTable kShellQuadDeriv = [] {
    ShellQuadDerivTable d{};
    for (int p = 0; p < 4; ++p)
        for (int a = 0; a < 4; ++a) {
            d.dxi[p][a] = shellq_dndxi(p, a);
            d.deta[p][a] = shellq_dndeta(p, a);
        }
    return d;
}();

// Tangents t1, t2 of a unit normal n: orthonormal and perpendicular to n.
inline void point_tangent_frame(const double* n, double* t1, double* t2) {
    const double c = 1.0 / (1.0 + std::abs(n[2]));
    const double s = n[2] >= 0.0 ? -1.0 : 1.0;
    t1[0] = 1.0 - n[0] * n[0] * c;
    t1[1] = -n[0] * n[1] * c;
    t1[2] = s * n[0];
    t2[0] = -n[0] * n[1] * c;
    t2[1] = 1.0 - n[1] * n[1] * c;
    t2[2] = s * n[1];
}

// R v for a frame stored by rows.
inline void frame_apply(const double* R, const double* v, double* out) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        out[i] = R[3 * i] * v[0] + R[3 * i + 1] * v[1] + R[3 * i + 2] * v[2];
}
// R^T v.
inline void frame_apply_t(const double* R, const double* v, double* out) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        out[i] = R[i] * v[0] + R[3 + i] * v[1] + R[6 + i] * v[2];
}

// Widths of a quadrilateral (corner coordinates xc) across its xi and eta directions.
inline void quad_widths(const double* xc, double& w_xi, double& w_eta) {
    w_xi = 0.0;
    w_eta = 0.0;
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const double gx = 0.5 * ((xc[3 + c] + xc[6 + c]) - (xc[c] + xc[9 + c]));
        const double ge = 0.5 * (xc[6 + c] + xc[9 + c] - xc[c] - xc[3 + c]);
        w_xi += gx * gx;
        w_eta += ge * ge;
    }
    w_xi = std::sqrt(w_xi);
    w_eta = std::sqrt(w_eta);
}

// Elements ahead of a kernel's sweep whose records it asks the memory for. Every shell spreads
// over many arrays (a quadrilateral keeps about 3 KB of point data), more streams than the
// hardware prefetch follows on its own.
inline constexpr std::int32_t kShellAhead = 4;

// Asks for the cache line holding p. Kept as an instruction of its own: the compiler drops a
// loop that does nothing but hint (-O2, GCC 12).
inline void shell_prefetch_line(const double* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

// Asks for the cache lines of words [0, Words) of p, which is read or about to be written.
template <std::int64_t Words> inline void shell_prefetch(const double* p) {
#pragma GCC unroll 16
    for (std::int64_t w = 0; w < Words; w += 8)
        shell_prefetch_line(p + w);
}

// Parameter slot k (from 1) of material m.
inline double shell_mat_slot(std::int32_t m, std::int32_t k) {
    return at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + k);
}

// Raw views of one family's arrays for a kernel pass; taken after the last pool growth.
struct ShellView {
    std::int32_t t = 0;  // 91 or 92
    std::int32_t n = 0;  // elements
    std::int32_t k = 0;  // corners (and local edges, in-plane points)
    std::int32_t np = 0; // points
    std::int32_t* node = nullptr;
    std::int32_t* pid = nullptr;
    std::int32_t* fail = nullptr;
    std::int32_t* to_shell = nullptr;
    std::int32_t* edge = nullptr;
    std::int32_t* edge_type = nullptr;
    double* dxi_dx = nullptr;
    double* lmat = nullptr;
    double* rmat = nullptr;
    double* stress = nullptr;
    double* strain = nullptr;
    double* deps = nullptr;
    double* volume = nullptr;
    double* thick = nullptr;
    double* zpos = nullptr;
    double* ang = nullptr;
    double* ang_prev = nullptr;
    double* dang = nullptr;
    double* mbend = nullptr;
    double* stiffness = nullptr;
    double* mscale = nullptr;
};

ShellView shell_view(std::int32_t t);

// True when family t has elements and the set-up has created its arrays (and the shells'
// faces): the per-cycle passes leave a family alone otherwise.
bool shell_family_ready(std::int32_t t);

// Rigid (material type 4) parts carry no shell kinematics, forces or time step.
inline bool shell_part_rigid(std::int32_t p) {
    return part_mat_type(p) == 4;
}

// What the kernels read of a shell's part, looked up again only when the part changes (shells
// of one part mostly follow each other).
struct ShellPartCache {
    std::int32_t part = -1;
    bool rigid = false;
    double rho = 0.0, E = 0.0, nu = 0.0, thickness = 0.0;
    const ShellPartCache& operator()(std::int32_t p) {
        if (p != part) {
            part = p;
            const std::int32_t m = part_mat(p);
            rigid = shell_part_rigid(p);
            rho = shell_mat_slot(m, 1);
            E = shell_mat_slot(m, 2);
            nu = shell_mat_slot(m, 3);
            thickness = at(ip_part_rdata, std::int64_t{p - 1} * 1000 + 2);
        }
        return *this;
    }
};

} // namespace tervane
