// The cohesive pass of released *MERGE ties, early in each cycle: released cohesive ties soften
// with the opening between the slave node and its foot, other released ties are finished, and
// on text-output cycles the cohesive work is booked and merge.out gets its data lines.
#include "connectors/connector_groups.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/merge_lanes.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

namespace tervane {

namespace {

using merge::lanes_store;
using merge::pick;
using merge::V;
using merge::group_coord;
using merge::group_word;
namespace ti = merge_tie;
namespace tr = merge_tie_real;
namespace mr = merge_rec;

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Critical opening of one mode; a mode without strength carries no traction, whatever its
// energy (also 0 / 0).
double critical_opening(double energy, double strength) {
    return strength == 0.0 ? kInfinite : 2.0 * energy / strength;
}

// Opening over critical opening; no opening counts 0 even where the critical opening is 0.
double opening_ratio(double opening, double critical) {
    return opening == 0.0 ? 0.0 : opening / critical;
}

// Separate linear softening of the normal and the shear mode (h = 0).
CohesiveResult separate_law(const double* d, const double* n, CohesiveTie& t, double* F) {
    const double dnc = critical_opening(t.gi, t.sig_fail);
    const double dtc = critical_opening(t.gii, t.tau_fail);
    const double dn = vec_dot(d, n);
    double e[3];
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        e[k] = d[k] - dn * n[k];
    double ds = std::sqrt(std::max(vec_dot(d, d) - dn * dn, 0.0));
    double length = 0.0;
    vec_normalize(e, length);
    double on = std::max(dn - t.offset, 0.0);
    double xn = opening_ratio(on, dnc), xt = opening_ratio(ds, dtc);
    const double lambda = std::sqrt(xn * xn + xt * xt);
    if (std::isinf(lambda)) {
        // A mode without fracture energy opened: its work is 0 and the tie separates.
        t.damage = 1.0;
        t.work = 0.0;
        return CohesiveResult::separated;
    }
    double D = std::max(t.damage, lambda);
    if (D > 1.0) {
        xn /= D;
        xt /= D;
        on /= D;
        ds /= D;
        D = 1.0;
    }
    const double W =
        D > 0.0 ? (1.0 - 0.5 * D) * (on * t.sig_fail * xn + ds * t.tau_fail * xt) * t.area / D
                : 0.0;
    t.damage = D;
    t.work = W;
    if (D >= 1.0) return CohesiveResult::separated;
    if (!(lambda > 0.0)) return CohesiveResult::none;
    if (D > 1.0e-4) {
        const double s = t.area * (1.0 - D) / D;
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k)
            F[k] = s * (t.sig_fail * xn * n[k] + t.tau_fail * xt * e[k]);
        return CohesiveResult::damped;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) {
        F[k] = -0.99 * t.failure_force[k];
        t.failure_force[k] *= 0.99;
    }
    return CohesiveResult::fading;
}

// Mixed-mode softening with a rising branch (h not 0).
CohesiveResult mixed_law(const double* d, CohesiveTie& t, double* F) {
    const double dnc = critical_opening(t.gi, t.sig_fail);
    const double dtc = critical_opening(t.gii, t.tau_fail);
    const double beta = t.mode_ratio;
    // A mode of weight 0 adds nothing, even with an infinite critical opening.
    const double dc = (beta == 1.0 ? 0.0 : (1.0 - beta) * dtc) + (beta == 0.0 ? 0.0 : beta * dnc);
    double e[3] = {d[0], d[1], d[2]};
    double length = 0.0;
    vec_normalize(e, length);
    const double D = std::max(t.damage, length);
    t.damage = D;
    if (D > dc) return CohesiveResult::separated;
    if (std::isinf(dc)) return CohesiveResult::none; // no strength in this mix
    const double T = beta * t.sig_fail + (1.0 - beta) * t.tau_fail;
    const double d0 = t.h * dc;
    double traction = 0.0;
    if (D < d0) {
        traction = length * T / d0;
    } else {
        // The secant at D = dc with h = 1 (and at D = 0 with dc = 0) is 0 / 0: no stiffness.
        const double denominator = (1.0 - t.h) * D * dc;
        const double K = denominator != 0.0 ? (dc - D) * T / denominator : 0.0;
        traction = K * length;
        t.work = 0.5 * t.area * ((T - d0 * K) * D + K * length * length);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        F[k] = t.area * traction * e[k];
    return CohesiveResult::damped;
}

// Effective velocity and mass of node n through its coordinate-update list.
[[gnu::always_inline]] inline void effective(std::int32_t n, const std::int32_t* icon1,
                                             const std::int32_t* icon2, const double* rcon2,
                                             const double* v, const double* mass, double* ve,
                                             double& me) {
    ve[0] = ve[1] = ve[2] = 0.0;
    me = 0.0;
    if (icon1 == nullptr) {
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d)
            ve[d] = v[3 * std::int64_t{n - 1} + d];
        me = mass[n - 1];
        return;
    }
    for (std::int32_t e = icon1[n - 1]; e < icon1[n]; ++e) {
        const std::int32_t m = icon2[e - 1];
        const double w = rcon2[e - 1];
#pragma GCC unroll 8
        for (int d = 0; d < 3; ++d)
            ve[d] += w * v[3 * std::int64_t{m - 1} + d];
        me += w * mass[m - 1];
    }
}

// One released cohesive tie: the law at its current opening and the force on its nodes.
void cohesive_tie(std::int32_t* iw, double* rw, double* rec, double* mforce) {
    const auto R = [rw](int w) -> double& { return rw[w - 1]; };
    const std::int32_t f = iw[ti::face - 1], slave = iw[ti::node - 1];
    const std::int32_t kind = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
    if (kind < 1 || kind > 6) return;
    std::int32_t nodes[kFaceNodesMax];
    const std::int32_t* corners = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    // Plain 3- and 4-node faces are their corners; the rest take the general look-up.
    if (kind == 1 || (kind == 2 && corners[3] != 0 && corners[3] != corners[2]))
        std::copy(corners, corners + 4, nodes);
    else
        face_shape_nodes(f, nodes);
    const std::int32_t count = kFaceKindNodes[kind];
    double point[3] = {R(tr::s), R(tr::t), 0.0};
    double N[kFaceNodesMax], dN[32];
    const bool triangle = kind % 2 == 1;
    if (triangle)
        tri_face_shape(N, dN, point, kind);
    else
        quad_face_shape(N, dN, point, kind);
    const std::int32_t second = triangle ? 10 : 16;

    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    const double* mass = ptr(ip_node_mass);
    const bool lists = room(ip_icon1) > node_total;
    const std::int32_t* icon1 = lists ? ptr(ip_icon1) : nullptr;
    const std::int32_t* icon2 = lists ? ptr(ip_icon2) : nullptr;
    const double* rcon2 = lists ? ptr(ip_rcon2) : nullptr;

    double g1[3] = {}, g2[3] = {}, foot[3] = {}, vF[3] = {}, mF = 0.0;
    for (std::int32_t j = 0; j < count; ++j) {
        const double* xj = x + 3 * std::int64_t{nodes[j] - 1};
        double vj[3], mj = 0.0;
        effective(nodes[j], icon1, icon2, rcon2, v, mass, vj, mj);
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k) {
            g1[k] += xj[k] * dN[j];
            g2[k] += xj[k] * dN[second + j];
            foot[k] += N[j] * xj[k];
            vF[k] += N[j] * vj[k];
        }
        mF += N[j] * mj;
    }
    double n[3], length = 0.0;
    vec_cross(g1, g2, n);
    vec_normalize(n, length);
    const double* xs = x + 3 * std::int64_t{slave - 1};
    const double d[3] = {xs[0] - foot[0], xs[1] - foot[1], xs[2] - foot[2]};
    double vN[3], mN = 0.0;
    effective(slave, icon1, icon2, rcon2, v, mass, vN, mN);
    const double c = 0.01 * std::min(mN, mF);

    CohesiveTie t;
    t.sig_fail = R(tr::p1);
    t.tau_fail = R(tr::p2);
    t.gi = R(tr::p3);
    t.gii = R(tr::p4);
    t.h = R(tr::p6);
    t.offset = R(tr::offset);
    t.area = R(tr::area);
    t.mode_ratio = R(tr::mode_ratio);
    t.damage = R(tr::damage);
    t.work = R(tr::work);
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        t.failure_force[k] = R(tr::failure_force + k);
    double F[3] = {0.0, 0.0, 0.0};
    const CohesiveResult result = merge_cohesive_law(d, n, t, F);
    R(tr::damage) = t.damage;
    R(tr::work) = t.work;
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k)
        R(tr::failure_force + k) = t.failure_force[k];
    if (result == CohesiveResult::separated) {
        iw[ti::state - 1] = 2;
        rec[mr::separated_area - 1] += t.area;
        return;
    }
    if (result == CohesiveResult::none) return;
    if (result == CohesiveResult::damped)
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k)
            F[k] += c * (vN[k] - vF[k]);
#pragma GCC unroll 8
    for (int k = 0; k < 3; ++k) {
        rec[mr::force - 1 + k] -= F[k];
        mforce[3 * std::int64_t{slave - 1} + k] -= F[k];
    }
    for (std::int32_t j = 0; j < count; ++j)
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k)
            mforce[3 * std::int64_t{nodes[j] - 1} + k] += N[j] * F[k];
}

// A tie's type into the OR and the AND of the types (merge_cohesive_forces). Each takes the
// word from memory: loaded once for both, as the compiler would have it, the note costs a
// third instruction a tie.
[[gnu::always_inline]] inline void note_type(const std::int32_t* iw, std::int32_t& any_bits,
                                             std::int32_t& all_bits) {
    asm("orl %1, %0" : "+r"(any_bits) : "m"(iw[ti::type - 1]));
    asm("andl %1, %0" : "+r"(all_bits) : "m"(iw[ti::type - 1]));
}

double* record(std::int32_t k) {
    return ptr(ip_merge_data) + std::int64_t{kMergeRecordWords} * (k - 1);
}

// Released cohesive ties of the separate law (h = 0) on plain 3- and 4-node faces are taken a
// block at a time: the effective velocities and masses of their nodes are formed one node at a
// time as above, then the face geometry and the law run side by side over the ties of one
// corner count, each lane doing the scalar operations in the scalar order; the forces go onto
// the nodes and records one tie at a time in record order, so the sums are those of the scalar
// pass. A block asks for about 28 cache lines per tie before it runs (CohesiveBlocks::add):
// at 16 ties they stay within the first-level cache until they are read.
constexpr int kCohesiveBlock = 16;
// Room for the lanes after the last tie: a group of lanes beyond it repeats that tie.
constexpr int kCohesiveRoom = kCohesiveBlock + 8;

// Every column of doubles fills whole cache lines, and the first starts on a multiple of 32
// bytes: the lanes' loads and stores of N ties from a multiple of N never straddle two lines.
static_assert(kCohesiveRoom * sizeof(double) % 64 == 0);

// The lanes of one corner count (3 or 4): inputs staged per tie, results per tie.
struct CohesiveGroup {
    int count = 0;
    alignas(64) const double* rw[kCohesiveRoom];
    std::int32_t node[5][kCohesiveRoom]; // the corners, then the slave
    // After the integer columns (96 bytes each), back onto a 32-byte boundary.
    alignas(32) double v[5][3][kCohesiveRoom], m[5][kCohesiveRoom];
    // Results: shape values at the foot, force, damage, work, failure force and the outcome
    // (0 none, 1 damped, 2 fading, 3 separated).
    double shape[4][kCohesiveRoom], F[3][kCohesiveRoom];
    double damage[kCohesiveRoom], work[kCohesiveRoom], fforce[3][kCohesiveRoom];
    double outcome[kCohesiveRoom];

    void pad(int corners) {
        if (count == 0) return;
        const int last = count - 1;
        for (int k = count; k % 8 != 0; ++k) {
            rw[k] = rw[last];
            for (int c = 0; c <= corners; ++c) {
                node[c][k] = node[c][last];
#pragma GCC unroll 8
                for (int d = 0; d < 3; ++d)
                    v[c][d][k] = v[c][d][last];
                m[c][k] = m[c][last];
            }
        }
    }
};
// No member of another size between the columns has put the last off its boundary.
static_assert(offsetof(CohesiveGroup, outcome) % 32 == 0);

// One group of C corners through the geometry of cohesive_tie and separate_law.
template <int N, int C> [[gnu::always_inline]] inline void cohesive_lanes(CohesiveGroup& g) {
    const double* x = ptr(ip_node_coord);
    const V<N> zero = lanes_splat<N>(0.0), one = lanes_splat<N>(1.0);
    for (int b = 0; b < g.count; b += N) {
        const auto R = [&](int w) { return group_word<N>(g, b, w); };
        const auto coord = [&](int c, int d) { return group_coord<N>(g, x, b, c, d); };
        const V<N> s = R(tr::s), t = R(tr::t);
        V<N> shape[C], ds1[C], ds2[C];
        if constexpr (C == 4) {
            // std::clamp to [-1, 1] for the derivatives.
            const V<N> cx = pick<N>(s < -1.0, lanes_splat<N>(-1.0), pick<N>(1.0 < s, one, s));
            const V<N> ce = pick<N>(t < -1.0, lanes_splat<N>(-1.0), pick<N>(1.0 < t, one, t));
#pragma GCC unroll 8
            for (int k = 0; k < 4; ++k) {
                const double sx = kQuad4Sign[k][0], se = kQuad4Sign[k][1];
                shape[k] = (1.0 + sx * s) * (1.0 + se * t) / 4.0;
                ds1[k] = sx * (1.0 + se * ce) / 4.0;
                ds2[k] = se * (1.0 + sx * cx) / 4.0;
            }
        } else {
            shape[0] = s;
            shape[1] = t;
            shape[2] = 1.0 - s - t;
            ds1[0] = one, ds1[1] = zero, ds1[2] = lanes_splat<N>(-1.0);
            ds2[0] = zero, ds2[1] = one, ds2[2] = lanes_splat<N>(-1.0);
        }
        V<N> g1[3] = {zero, zero, zero}, g2[3] = {zero, zero, zero};
        V<N> foot[3] = {zero, zero, zero}, vF[3] = {zero, zero, zero}, mF = zero;
#pragma GCC unroll 8
        for (int j = 0; j < C; ++j) {
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k) {
                const V<N> xj = coord(j, k);
                g1[k] += xj * ds1[j];
                g2[k] += xj * ds2[j];
                foot[k] += shape[j] * xj;
                vF[k] += shape[j] * load_lanes<N>(&g.v[j][k][b]);
            }
            mF += shape[j] * load_lanes<N>(&g.m[j][b]);
        }
        V<N> n[3] = {g1[1] * g2[2] - g1[2] * g2[1], g1[2] * g2[0] - g1[0] * g2[2],
                     g1[0] * g2[1] - g1[1] * g2[0]};
        {
            const V<N> length = lanes_sqrt<N, InLanesRun>(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const auto some = length != 0.0;
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k)
                n[k] = pick<N>(some, n[k] / length, n[k]);
        }
        V<N> d[3];
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k)
            d[k] = coord(C, k) - foot[k];
        const V<N> mN = load_lanes<N>(&g.m[C][b]);
        const V<N> c = 0.01 * pick<N>(mF < mN, mF, mN); // std::min(mN, mF)

        // separate_law
        const V<N> inf = lanes_splat<N>(kInfinite);
        const V<N> sig = R(tr::p1), tau = R(tr::p2), area = R(tr::area);
        const V<N> dnc = pick<N>(sig == 0.0, inf, 2.0 * R(tr::p3) / sig);
        const V<N> dtc = pick<N>(tau == 0.0, inf, 2.0 * R(tr::p4) / tau);
        const V<N> dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        V<N> e[3];
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k)
            e[k] = d[k] - dn * n[k];
        const V<N> rest = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - dn * dn;
        V<N> dsl = lanes_sqrt<N, InLanesRun>(pick<N>(rest < 0.0, zero, rest));
        {
            const V<N> length = lanes_sqrt<N, InLanesRun>(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            const auto some = length != 0.0;
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k)
                e[k] = pick<N>(some, e[k] / length, e[k]);
        }
        const V<N> open = dn - R(tr::offset);
        V<N> on = pick<N>(open < 0.0, zero, open);
        V<N> xn = pick<N>(on == 0.0, zero, on / dnc);
        V<N> xt = pick<N>(dsl == 0.0, zero, dsl / dtc);
        const V<N> lambda = lanes_sqrt<N, InLanesRun>(xn * xn + xt * xt);
        const auto infinite = lambda == kInfinite;
        const V<N> D0 = R(tr::damage);
        V<N> D = pick<N>(D0 < lambda, lambda, D0);
        const auto over = D > 1.0;
        // Mostly no lane is past full damage: then the quotients would all be dropped.
        if (lanes_any<N>(over)) {
            xn = pick<N>(over, xn / D, xn);
            xt = pick<N>(over, xt / D, xt);
            on = pick<N>(over, on / D, on);
            dsl = pick<N>(over, dsl / D, dsl);
            D = pick<N>(over, one, D);
        }
        const V<N> W =
            pick<N>(D > 0.0, (1.0 - 0.5 * D) * (on * sig * xn + dsl * tau * xt) * area / D, zero);
        lanes_store<N>(&g.damage[b], pick<N>(infinite, one, D));
        lanes_store<N>(&g.work[b], pick<N>(infinite, zero, W));
        const auto damped = D > 1.0e-4;
        const V<N> outcome =
            pick<N>(infinite | (D >= 1.0), lanes_splat<N>(3.0),
                    pick<N>(lambda > 0.0, pick<N>(damped, one, lanes_splat<N>(2.0)), zero));
        lanes_store<N>(&g.outcome[b], outcome);
        const V<N> scale = area * (1.0 - D) / D;
#pragma GCC unroll 8
        for (int k = 0; k < 3; ++k) {
            const V<N> ff = R(tr::failure_force + k);
            const V<N> Fd = scale * (sig * xn * n[k] + tau * xt * e[k]);
            const V<N> vN = load_lanes<N>(&g.v[C][k][b]);
            lanes_store<N>(&g.F[k][b], pick<N>(damped, Fd + c * (vN - vF[k]), -0.99 * ff));
            lanes_store<N>(&g.fforce[k][b], ff * 0.99); // kept only when fading
        }
#pragma GCC unroll 8
        for (int j = 0; j < C; ++j)
            lanes_store<N>(&g.shape[j][b], shape[j]);
    }
}

// The released ties of one cohesive pass, a block at a time in record order.
class CohesiveBlocks {
  public:
    explicit CohesiveBlocks(double* mforce)
        : mforce_(mforce), icon1_lines_(ptr(ip_icon1)), v_lines_(ptr(ip_node_velo)),
          x_lines_(ptr(ip_node_coord)), mforce_lines_(mforce), mass_lines_(ptr(ip_node_mass)) {
        const bool lists = room(ip_icon1) > node_total;
        icon1_ = lists ? ptr(ip_icon1) : nullptr;
        icon2_ = lists ? ptr(ip_icon2) : nullptr;
        rcon2_ = lists ? ptr(ip_rcon2) : nullptr;
        v_ = ptr(ip_node_velo);
        mass_ = ptr(ip_node_mass);
        x_ = ptr(ip_node_coord);
        face1_ = ptr(ip_face_1);
        ifail_ = ptr(ip_merge_ifail);
        rfail_ = ptr(ip_merge_rfail);
        data_ = ptr(ip_merge_data);
    }

    // Released cohesive tie j, with fracture energy and area. Only its nodes are noted: their
    // data are asked for now and read once the block is full, when they have had the time of
    // a block to arrive.
    void add(std::int32_t j) {
        const std::int32_t* iw = ints(j);
        const double* rw = reals(j);
        const std::int32_t* corners = face1_ + 6 * std::int64_t{iw[ti::face - 1] - 1};
        const std::int32_t kind = corners[4];
        const bool plain = kind == 1 || (kind == 2 && corners[3] != 0 && corners[3] != corners[2]);
        const int k = count_++;
        tie_[k] = j;
        group_[k] = -1;
        // The record's 20 words span three cache lines wherever it starts.
        __builtin_prefetch(rw);
        __builtin_prefetch(rw + 8);
        __builtin_prefetch(rw + 16);
        if (plain && rw[tr::p6 - 1] == 0.0) {
            group_[k] = static_cast<signed char>(kind - 1);
            if (kind == 1)
                lane_[k] = icon1_ != nullptr ? note<3, true>(groups_[0], iw, rw, corners)
                                             : note<3, false>(groups_[0], iw, rw, corners);
            else
                lane_[k] = icon1_ != nullptr ? note<4, true>(groups_[1], iw, rw, corners)
                                             : note<4, false>(groups_[1], iw, rw, corners);
        } else {
            // A missing corner (0) only asks for lines before the arrays.
#pragma GCC unroll 8
            for (int c = 0; c < 4; ++c)
                ask(corners[c], icon1_ != nullptr);
            ask(iw[ti::node - 1], icon1_ != nullptr);
        }
        if (count_ == kCohesiveBlock) run();
    }

    // The block's laws, then its forces onto the nodes and records in record order.
    void run() {
        if (count_ == 0) return;
        if (icon1_ != nullptr) {
            ask_lists<3>(groups_[0]);
            ask_lists<4>(groups_[1]);
        }
        stage<3>(groups_[0]);
        stage<4>(groups_[1]);
        groups_[0].pad(3);
        groups_[1].pad(4);
        lanes_run([&]<int N>() {
            cohesive_lanes<N, 3>(groups_[0]);
            cohesive_lanes<N, 4>(groups_[1]);
        });
        for (int k = 0; k < count_; ++k) {
            std::int32_t* iw = ints(tie_[k]);
            double* rw = reals(tie_[k]);
            double* rec = data_ + std::int64_t{kMergeRecordWords} * (iw[ti::definition - 1] - 1);
            if (group_[k] < 0) {
                cohesive_tie(iw, rw, rec, mforce_);
                continue;
            }
            if (group_[k] == 0)
                apply<3>(iw, rw, rec, groups_[0], lane_[k]);
            else
                apply<4>(iw, rw, rec, groups_[1], lane_[k]);
        }
        count_ = 0;
        groups_[0].count = groups_[1].count = 0;
    }

  private:
    // Asks the cache for node n's entries of the arrays the staging and the forces use. A
    // node 0 names the entries before the arrays; a prefetch never faults.
    [[gnu::always_inline]] void ask(std::int32_t n, bool lists) const {
        if (lists) icon1_lines_.read(n);
        v_lines_.read(n);
        mass_lines_.read(n);
        x_lines_.read(n);
        // The node's force is added to when the block's results are applied.
        mforce_lines_.write(n);
    }

    // Tie iw, rw on a face of C corners into group g: its nodes. Returns its lane. Lists: the
    // run has coordinate-update lists (a test taken once per tie, not per node).
    template <int C, bool Lists>
    [[gnu::always_inline]] int note(CohesiveGroup& g, const std::int32_t* iw, const double* rw,
                                    const std::int32_t* corners) {
        const int q = g.count++;
        g.rw[q] = rw;
#pragma GCC unroll 8
        for (int c = 0; c <= C; ++c) {
            const std::int32_t node = c < C ? corners[c] : iw[ti::node - 1];
            g.node[c][q] = node;
            ask(node, Lists);
        }
        return q;
    }

    // The list entries of the nodes of group g, their list starts being there by now. Inlined
    // by force: out of line, a function that only prefetches counts as free of effects and its
    // calls are dropped.
    template <int C> [[gnu::always_inline]] void ask_lists(const CohesiveGroup& g) const {
        for (int q = 0; q < g.count; ++q)
#pragma GCC unroll 8
            for (int c = 0; c <= C; ++c) {
                const std::int32_t e = icon1_[g.node[c][q] - 1];
                __builtin_prefetch(icon2_ + e - 1);
                __builtin_prefetch(rcon2_ + e - 1);
            }
    }

    // The effective velocities and masses of the nodes of group g (C corners).
    template <int C> void stage(CohesiveGroup& g) const {
        for (int q = 0; q < g.count; ++q)
#pragma GCC unroll 8
            for (int c = 0; c <= C; ++c) {
                const std::int32_t node = g.node[c][q];
                // A list of one entry, as most nodes have: its sums of one term written out.
                if (icon1_ != nullptr && icon1_[node] - icon1_[node - 1] == 1) {
                    const std::int32_t e = icon1_[node - 1] - 1, m = icon2_[e] - 1;
                    const double w = rcon2_[e];
                    const double* vm = v_ + 3 * std::int64_t{m};
                    g.v[c][0][q] = 0.0 + w * vm[0];
                    g.v[c][1][q] = 0.0 + w * vm[1];
                    g.v[c][2][q] = 0.0 + w * vm[2];
                    g.m[c][q] = 0.0 + w * mass_[m];
                    continue;
                }
                double ve[3], me = 0.0;
                effective(node, icon1_, icon2_, rcon2_, v_, mass_, ve, me);
#pragma GCC unroll 8
                for (int d = 0; d < 3; ++d)
                    g.v[c][d][q] = ve[d];
                g.m[c][q] = me;
            }
    }

    // The results of lane q of group g (C corners) onto tie iw, rw and record rec and the nodes.
    template <int C>
    void apply(std::int32_t* iw, double* rw, double* rec, const CohesiveGroup& g, int q) {
        const auto R = [rw](int w) -> double& { return rw[w - 1]; };
        R(tr::damage) = g.damage[q];
        R(tr::work) = g.work[q];
        const double outcome = g.outcome[q];
        if (outcome == 2.0)
#pragma GCC unroll 8
            for (int d = 0; d < 3; ++d)
                R(tr::failure_force + d) = g.fforce[d][q];
        if (outcome == 3.0) {
            iw[ti::state - 1] = 2;
            rec[mr::separated_area - 1] += R(tr::area);
            return;
        }
        if (outcome == 0.0) return;
        const double F0 = g.F[0][q], F1 = g.F[1][q], F2 = g.F[2][q];
        rec[mr::force - 1] -= F0;
        rec[mr::force] -= F1;
        rec[mr::force + 1] -= F2;
        double* to = mforce_ + 3 * std::int64_t{g.node[C][q] - 1};
        to[0] -= F0;
        to[1] -= F1;
        to[2] -= F2;
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const double N = g.shape[c][q];
            to = mforce_ + 3 * std::int64_t{g.node[c][q] - 1};
            to[0] += N * F0;
            to[1] += N * F1;
            to[2] += N * F2;
        }
    }

    std::int32_t* ints(std::int32_t j) const {
        return ifail_ + std::int64_t{kMergeFailInts} * (j - 1);
    }
    double* reals(std::int32_t j) const { return rfail_ + std::int64_t{kMergeFailReals} * (j - 1); }

    double* mforce_;
    const std::int32_t *icon1_, *icon2_;
    const double *rcon2_, *v_, *mass_, *x_;
    const std::int32_t* face1_;
    std::int32_t* ifail_;
    double *rfail_, *data_;
    merge::NodeLines<1, std::int32_t> icon1_lines_;
    merge::NodeLines<3, double> v_lines_, x_lines_, mforce_lines_;
    merge::NodeLines<1, double> mass_lines_;
    int count_ = 0;
    std::int32_t tie_[kCohesiveBlock];
    signed char group_[kCohesiveBlock];
    int lane_[kCohesiveBlock];
    alignas(64) CohesiveGroup groups_[2]; // on cache lines, as CohesiveGroup's columns need
};

double norm3(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The merge.out line of definition k (0 for the total line).
void output_line(int unit, std::int32_t k, const double* w) {
    std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(k, 10);
    for (double value :
         {w[0], w[1], w[2], norm3(w), w[mr::separated_area - 1], w[mr::cohesive_work - 1],
          w[mr::normal_stress - 1], w[mr::shear_stress - 1], w[mr::penalty_elastic - 1],
          w[mr::penalty_damping - 1]})
        line += ffmt::E(value, 13, 5);
    result_line_write(unit, line);
}

void output_lines(std::int32_t K) {
    const int unit = output_file_unit(OutputFile::MergeOut);
    if (!io::unit_is_open(unit)) return;
    double total[kMergeRecordWords] = {};
    for (std::int32_t k = 1; k <= K; ++k) {
        const double* w = record(k);
        output_line(unit, k, w);
        for (int i : {mr::force, mr::force + 1, mr::force + 2, mr::separated_area,
                      mr::cohesive_work, mr::penalty_elastic, mr::penalty_damping})
            total[i - 1] += w[i - 1];
        for (int i : {mr::normal_stress, mr::shear_stress})
            total[i - 1] = std::max(total[i - 1], w[i - 1]);
    }
    if (K > 1) output_line(unit, 0, total);
}

} // namespace

CohesiveResult merge_cohesive_law(const double* d, const double* n, CohesiveTie& tie,
                                  double* force) {
    force[0] = force[1] = force[2] = 0.0;
    return tie.h == 0.0 ? separate_law(d, n, tie, force) : mixed_law(d, tie, force);
}

void merge_cohesive_forces() {
    const std::int32_t count = merge_tie_count;
    const std::int32_t K = merge_definition_count;
    const std::int64_t records = room(ip_merge_data) / kMergeRecordWords;
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;
    CohesiveBlocks blocks(ptr(ip_node_mforce));
    std::int32_t* ifail = ptr(ip_merge_ifail);
    double* rfail = ptr(ip_merge_rfail);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    // Most ties of a run are intact (or long separated) and end the test at their state. Every
    // tie's type goes into `any_bits` and `all_bits` on the way, in the test or in the visit,
    // for the note: every type is cohesive when no bit but the cohesive one is set in any type
    // and that one is set in all. An OR and an AND, each of which can take the word from memory.
    static_assert(kMergeCohesive == 1);
    const auto not_released = [](const std::int32_t* iw) { return iw[ti::state - 1] != 1; };
    std::int32_t any_bits = 0, all_bits = ~0;
    const auto passed_over = [&any_bits, &all_bits, not_released](const std::int32_t* iw) {
        note_type(iw, any_bits, all_bits);
        return not_released(iw);
    };
    merge::each_tie(ifail, count, passed_over, [&](std::int32_t j) {
        std::int32_t* iw = ifail + std::int64_t{kMergeFailInts} * (j - 1);
        double* rw = rfail + std::int64_t{kMergeFailReals} * (j - 1);
        note_type(iw, any_bits, all_bits);
        const std::int32_t f = iw[ti::face - 1], node = iw[ti::node - 1];
        if (not_released(iw) || iw[ti::spring - 1] != 0 || f == 0 ||
            (free_flag && free_flag[node - 1] == 1) || face_ext[f - 1] == 0)
            return;
        const std::int32_t type = iw[ti::type - 1];
        if (type == kMergeForce) {
            iw[ti::state - 1] = 2;
        } else if (type == kMergeCohesive) {
            // Without fracture energy, or without an area to carry a traction, nothing is left.
            if ((rw[tr::p3 - 1] == 0.0 && rw[tr::p4 - 1] == 0.0) || !(rw[tr::area - 1] > 0.0))
                iw[ti::state - 1] = 2;
            else
                blocks.add(j);
        }
    });
    blocks.run();
    merge_types_note((any_bits & ~kMergeCohesive) == 0 && (all_bits & kMergeCohesive) != 0);

    for (std::int32_t k = 1; k <= K; ++k)
        record(k)[mr::failed_before - 1] = record(k)[mr::failed - 1];
    if (text_cycle_due()) {
        double old = 0.0;
        for (std::int32_t k = 1; k <= K; ++k) {
            old += record(k)[mr::cohesive_work - 1];
            record(k)[mr::cohesive_work - 1] = 0.0;
        }
        for (std::int32_t j = 1; j <= count; ++j) {
            const std::int32_t c =
                at(ip_merge_ifail, std::int64_t{kMergeFailInts} * (j - 1) + merge_tie::definition);
            if (c >= 1 && c <= records)
                record(c)[mr::cohesive_work - 1] +=
                    at(ip_merge_rfail, std::int64_t{kMergeFailReals} * (j - 1) + tr::work);
        }
        double now = 0.0;
        for (std::int32_t k = 1; k <= K; ++k)
            now += record(k)[mr::cohesive_work - 1];
        merge_interface_energy += now - old;
        output_lines(K);
    }
    for (std::int32_t k = 1; k <= K; ++k)
        std::fill(record(k), record(k) + 7, 0.0);
}

} // namespace tervane
