#include "elements/tetl.hpp"

#include "elements/tetl_bodies.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/pass_codes.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"
#include "model/material_type_table.hpp"
#include "model/shape_value_tables.hpp"

#include <algorithm>
#include <vector>

namespace tervane {

namespace {
// dN_n/dL_k at the single point, direction fastest, then point, then node.
double shape_derivatives[16];
// Per-element erosion codes of the deformation-gradient pass, applied in element order after
// it.
PassCodes defgrad_codes;

// Elements from + 1 .. to in sets of 8, 4, 2 or 1 consecutive ones (at most W): a set grows
// while joins(first, e) admits element e, some<N>(first) takes a set of N, and skip(e) is
// told of an element that starts no set. The widest set that fits goes first.
template <int W, class Joins, class Some, class Skip>
[[gnu::always_inline]] inline void element_sets(std::int64_t from, std::int64_t to,
                                                const Joins& joins, const Some& some,
                                                const Skip& skip) {
    std::int64_t e = from + 1;
    while (e <= to) {
        std::int64_t n = 0;
        while (n < W && e + n <= to && joins(e, e + n))
            ++n;
        if (n == 0) {
            skip(e);
            ++e;
        } else if (W >= 8 && n >= 8) {
            some.template operator()<8>(e);
            e += 8;
        } else if (W >= 4 && n >= 4) {
            some.template operator()<4>(e);
            e += 4;
        } else if (W >= 2 && n >= 2) {
            some.template operator()<2>(e);
            e += 2;
        } else {
            some.template operator()<1>(e);
            e += 1;
        }
    }
}
} // namespace

void tetl_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat,
                  const std::int32_t* inifmat_flg, const double* ini_fmat,
                  const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetLinear);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_tetl_pid);
    const bool first_cycle = at_start_time();
    std::int32_t* codes = defgrad_codes.room(count);
    const InterleavedView<12> cur{dxi_dx};
    const ConstInterleavedView<12> ref{dxi_dy};
    const InterleavedView<9> f{fmat};
    const ConstInterleavedView<9> f0{ini_fmat};
    const auto live = [&](std::int64_t e) {
        return fail[e - 1] != 1 && (first_cycle || material_type(e) != kRigidMaterial);
    };
    const auto one = [&](std::int64_t e) {
        double x[4][3];
        tetl_gather(node + 4 * (e - 1), coord, x);
        tetl_defgrad_element(x, e - 1, inifmat_flg[e - 1] == 1, cur, ref, volume, f, f0,
                             codes + (e - 1));
    };
    // N elements at a time, as in the strain update: a run of live elements that all carry F0
    // or none does; a set with a bad det J goes element by element.
    const auto some = [&]<int N>(std::int64_t e) {
        if (!tetl_defgrad_elements<N>(node, coord, e - 1, inifmat_flg[e - 1] == 1, cur, ref,
                                      volume, f, f0))
            for (std::int64_t k = e; k < e + N; ++k)
                one(k);
    };
    smp_for(count, lane_width(), [&](std::int64_t from, std::int64_t to, std::int32_t range) {
        for (std::int64_t e = from; e < to; ++e)
            codes[e] = 0;
        lanes_run(LaneKernel::TetDefgrad, [&]<int W>() {
            element_sets<W>(
                from, to,
                [&](std::int64_t first, std::int64_t k) {
                    return live(k) && (inifmat_flg[k - 1] == 1) == (inifmat_flg[first - 1] == 1);
                },
                some, [](std::int64_t) {});
        });
        defgrad_codes.note(range, from, to);
    });
    defgrad_codes.erode_noted(kTetLinear);
}

void tetl_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, double* f) {
    const std::int32_t* nodes = ptr(ip_tetl_node) + 4 * static_cast<std::int64_t>(e - 1);
    const double* gr = dxi_dy + 12 * static_cast<std::int64_t>(e - 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int n = 0; n < 4; ++n)
                sum += coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i] * gr[4 * k + n];
            f[i + 3 * k] = sum;
        }
}

void tetl_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps) {
    if (gpu_elements_switch() != 0) return;
    const std::int64_t count = element_count(kTetLinear);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_tetl_pid);
    // N elements at a time (its kind's lane width, narrower ones for what is left of a range
    // and where a rigid element interrupts), each getting the numbers of the one-element
    // split. The threads' ranges start at multiples of the width; the split runs only inside
    // lanes_run.
    const std::int32_t width = lane_width();
    const auto split = [&]<int N>(std::int64_t e) {
        const std::int64_t s = 6 * (e - 1);
        double u_old[N][6], ui_old[N][6];
        for (std::int64_t k = 0; k < N; ++k)
            for (int c = 0; c < 6; ++c) {
                u_old[k][c] = umat[s + 6 * k + c];
                ui_old[k][c] = uinv[s + 6 * k + c];
            }
        defgrad_polar_decompose<N, InLanesRun>(fmat + 9 * (e - 1), rmat + 9 * (e - 1), umat + s,
                                               uinv + s);
        for (std::int64_t k = 0; k < N; ++k) {
            const std::int64_t sk = s + 6 * k;
            sym3_mid_product(umat + sk, u_old[k], uinv + sk, ui_old[k], deps + sk);
            for (int c = 0; c < 6; ++c)
                strain[sk + c] += deps[sk + c];
        }
    };
    smp_for(count, width, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        lanes_run(LaneKernel::TetStrain, [&]<int W>() {
            element_sets<W>(
                from, to,
                [&](std::int64_t, std::int64_t k) { return material_type(k) != kRigidMaterial; },
                split, [](std::int64_t) {});
        });
    });
}

// N elements at a time over runs of live ones, as in the strain update; the serial path adds
// them to the nodes in element order.
void tetl_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, double* force,
                 double* element_node_forces) {
    const std::int64_t count = element_count(kTetLinear);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_tetl_pid);
    const ConstInterleavedView<12> inv{dxi_dx};
    const auto some = [&]<int N>(std::int64_t e) {
        Lanes<N> g[12];
        tetl_element_forces<N>(e - 1, volume, stress, inv, rmat, g);
        if (element_node_forces == nullptr) {
            for (int q = 0; q < N; ++q) {
                const std::int32_t* nodes = node + 4 * (e - 1 + q);
                for (int n = 0; n < 4; ++n) {
                    double* fn = force + 3 * static_cast<std::int64_t>(nodes[n] - 1);
                    fn[0] -= lane<N>(g[3 * n], q);
                    fn[1] -= lane<N>(g[3 * n + 1], q);
                    fn[2] -= lane<N>(g[3 * n + 2], q);
                }
            }
        } else {
#pragma GCC unroll 12
            for (int k = 0; k < 12; ++k)
                scatter_lanes<N>(element_node_forces + 12 * (e - 1), 12, k, g[k]);
        }
    };
    const auto range = [&](std::int64_t from, std::int64_t to) {
        lanes_run(LaneKernel::TetForces, [&]<int W>() {
            element_sets<W>(
                from, to,
                [&](std::int64_t, std::int64_t k) { return material_type(k) != kRigidMaterial; },
                some, [&](std::int64_t e) {
                    if (element_node_forces)
                        std::fill_n(element_node_forces + 12 * (e - 1), 12, 0.0);
                });
        });
    };
    if (element_node_forces == nullptr) {
        range(0, count);
        return;
    }
    // Each element's share by itself; the gather takes them off the nodes in element order.
    smp_for(count, lane_width(),
            [&](std::int64_t from, std::int64_t to, std::int32_t) { range(from, to); });
}

void tetl_shape_tables() {
    double* values = shape_value_table(kTetLinear);
    for (int n = 0; n < 4; ++n)
        values[n] = 0.25;
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < 4; ++k)
            shape_derivatives[4 * n + k] = k == n ? 1.0 : 0.0;
}

const double* tetl_shape_derivative_table() {
    return shape_derivatives;
}

void tetl_shape(const double* l, double* n) {
    for (int k = 0; k < 4; ++k)
        n[k] = l[k];
}

namespace {

void defgrad_pass(const double* coord, bool reference) {
    tetl_defgrad(ptr(ip_tetl_node), coord, ptr(reference ? ip_tetl_dxi_dy : ip_tetl_dxi_dx),
                 ptr(ip_tetl_dxi_dy), ptr(ip_tetl_volume), ptr(ip_tetl_fmat),
                 ptr(ip_tetl_inifmat_flg), ptr(ip_tetl_ini_fmat), ptr(ip_tetl_fail));
}

void strain_pass() {
    tetl_strain_update(ptr(ip_tetl_fmat), ptr(ip_tetl_rmat), ptr(ip_tetl_umat), ptr(ip_tetl_uinv),
                       ptr(ip_tetl_strain), ptr(ip_tetl_deps));
}

void force_pass() {
    tetl_forces(ptr(ip_tetl_node), ptr(ip_tetl_volume), ptr(ip_tetl_stress), ptr(ip_tetl_dxi_dx),
                ptr(ip_tetl_rmat), ptr(ip_node_force), solid_force_store(kTetLinear));
}

void point_defgrad(std::int32_t e, std::int32_t, double* f, std::int32_t) {
    tetl_defgrad_point(ptr(ip_node_coord), ptr(ip_tetl_dxi_dy), e, f);
}

} // namespace

constinit const SolidFamilyKernels tetl_kernels{
    .code = kTetLinear,
    .built = true,
    .shape_tables = tetl_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = tetl_shape,
};

} // namespace tervane
