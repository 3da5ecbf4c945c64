// The cohesive pass of released *MERGE ties, early in each cycle: released cohesive ties soften
// with the opening between the slave node and its foot, other released ties are finished, and
// on text-output cycles the cohesive work is booked and merge.out gets its data lines.
#include "connectors/connector_groups.hpp"
#include "connectors/merge_failure.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tervane {

namespace {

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
        for (int k = 0; k < 3; ++k)
            F[k] = s * (t.sig_fail * xn * n[k] + t.tau_fail * xt * e[k]);
        return CohesiveResult::damped;
    }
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
    for (int k = 0; k < 3; ++k)
        F[k] = t.area * traction * e[k];
    return CohesiveResult::damped;
}

// Effective velocity and mass of node n through its coordinate-update list.
void effective(std::int32_t n, const std::int32_t* icon1, const std::int32_t* icon2,
               const double* rcon2, const double* v, const double* mass, double* ve, double& me) {
    ve[0] = ve[1] = ve[2] = 0.0;
    me = 0.0;
    if (icon1 == nullptr) {
        for (int d = 0; d < 3; ++d)
            ve[d] = v[3 * std::int64_t{n - 1} + d];
        me = mass[n - 1];
        return;
    }
    for (std::int32_t e = icon1[n - 1]; e < icon1[n]; ++e) {
        const std::int32_t m = icon2[e - 1];
        const double w = rcon2[e - 1];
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
        face_nodes(f, nodes);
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
    for (int k = 0; k < 3; ++k)
        t.failure_force[k] = R(tr::failure_force + k);
    double F[3] = {0.0, 0.0, 0.0};
    const CohesiveResult result = merge_cohesive_law(d, n, t, F);
    R(tr::damage) = t.damage;
    R(tr::work) = t.work;
    for (int k = 0; k < 3; ++k)
        R(tr::failure_force + k) = t.failure_force[k];
    if (result == CohesiveResult::separated) {
        iw[ti::state - 1] = 2;
        rec[mr::separated_area - 1] += t.area;
        return;
    }
    if (result == CohesiveResult::none) return;
    if (result == CohesiveResult::damped)
        for (int k = 0; k < 3; ++k)
            F[k] += c * (vN[k] - vF[k]);
    for (int k = 0; k < 3; ++k) {
        rec[mr::force - 1 + k] -= F[k];
        mforce[3 * std::int64_t{slave - 1} + k] -= F[k];
    }
    for (std::int32_t j = 0; j < count; ++j)
        for (int k = 0; k < 3; ++k)
            mforce[3 * std::int64_t{nodes[j] - 1} + k] += N[j] * F[k];
}

double* record(std::int32_t k) {
    return ptr(ip_merge_data) + std::int64_t{kMergeRecordWords} * (k - 1);
}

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
    double* mforce = ptr(ip_node_mforce);
    for (std::int32_t j = 1; j <= count; ++j) {
        std::int32_t* iw = ptr(ip_merge_ifail) + std::int64_t{kMergeFailInts} * (j - 1);
        double* rw = ptr(ip_merge_rfail) + std::int64_t{kMergeFailReals} * (j - 1);
        const std::int32_t f = iw[ti::face - 1], node = iw[ti::node - 1];
        if (iw[ti::spring - 1] != 0 || f == 0 || iw[ti::state - 1] != 1 ||
            (free_flag && free_flag[node - 1] == 1) || at(ip_face_ext, f) == 0)
            continue;
        const std::int32_t type = iw[ti::type - 1];
        if (type == kMergeForce) {
            iw[ti::state - 1] = 2;
        } else if (type == kMergeCohesive) {
            // Without fracture energy, or without an area to carry a traction, nothing is left.
            if ((rw[tr::p3 - 1] == 0.0 && rw[tr::p4 - 1] == 0.0) || !(rw[tr::area - 1] > 0.0))
                iw[ti::state - 1] = 2;
            else
                cohesive_tie(iw, rw, record(iw[ti::definition - 1]), mforce);
        }
    }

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
