/*
 * Fits a linear acceleration field to the forces on each command's nodes, then blends the forces
 * with it and adjusts the velocities around it. sms_linear_setup must run first: it stores the
 * factors, term flags, reference point and a range into one shared node list, and marks the
 * enclosed solid elements. sms_linear_step reads those records back at the same offsets. Commands
 * work in turn on the same arrays, so a node in two selections enters the second fit with the
 * force the first one left.
 */
#include "solver/sms_variants.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kLinearKeyword = 131;
constexpr std::int64_t kRecordWords = 100;

// Term t_ij of a coordinate difference r_j under its flag: |r_j| for 2, r_j otherwise (a term
// whose flag is 0 still takes part in the fit; its coefficient is dropped afterwards).
double term(double r, std::int32_t flag) {
    // With flag 2 a difference of -3 gives 3, so the field is mirrored about the reference point
    // instead of changing sign there.
    return flag == 2 ? std::abs(r) : r;
}

// Whether translational direction d (0..2) of node n (from 1) has a prescribed motion.
bool prescribed(const std::int32_t* pre, std::int32_t n, int d) {
    // The table holds running offsets, six per node, and a direction has a prescribed motion when
    // its offset grows from one node to the next. Node 1, direction 0 compares entry 6 with entry
    // 0, so the table needs room for one node more than the model has. A null table means no
    // prescribed motions.
    return pre && pre[6 * std::int64_t{n} + d] > pre[6 * std::int64_t{n - 1} + d];
}

} // namespace

void sms_linear_setup() {
    const std::int32_t commands = cmd::count(kLinearKeyword);
    if (commands <= 0) return;
    const std::int32_t nodes = node_total;
    // The floors match the highest words read below: integer 12 is the last of the nine flags,
    // real 5 the last coordinate of the reference point.
    const std::int64_t is = std::max<std::int64_t>(cmd::int_length(kLinearKeyword) / commands, 12);
    const std::int64_t rs = std::max<std::int64_t>(cmd::real_length(kLinearKeyword) / commands, 5);
    db_room_at_least(ip_sms_l_idata, kRecordWords * commands);
    db_room_at_least(ip_sms_l_rdata, kRecordWords * commands);
    const std::int32_t* rigid = room(ip_node_rigid) >= nodes ? ptr(ip_node_rigid) : nullptr;
    std::vector<std::int32_t> flag(static_cast<std::size_t>(std::max(nodes, 0)));
    std::vector<std::int32_t> list;
    std::vector<std::int32_t> marks;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const auto iw = [&](std::int64_t j) {
            return cmd::int_word(kLinearKeyword, is * (k - 1) + j);
        };
        const auto rw = [&](std::int64_t j) {
            return cmd::real_word(kLinearKeyword, rs * (k - 1) + j);
        };
        double q = std::round(rw(2));
        // A q of 1 makes the velocity factor in sms_linear_step equal to 1, so a zero field leaves
        // the velocities as they are.
        if (q == 0.0) q = 1.0;
        std::int32_t type = iw(2), id = iw(3);
        std::fill(flag.begin(), flag.end(), 0);
        entity_node_flags(flag, type, id, kLinearKeyword);
        std::int32_t* idata = ptr(ip_sms_l_idata) + kRecordWords * (k - 1);
        double* rdata = ptr(ip_sms_l_rdata) + kRecordWords * (k - 1);
        idata[0] = iw(1);
        // First and last are inclusive positions counted from 1. If command 1 takes 3 nodes and
        // command 2 none, the ranges are 1 to 3 and 4 to 3, and the loops over the second do not
        // run.
        idata[1] = static_cast<std::int32_t>(list.size()) + 1;
        for (std::int32_t n = 1; n <= nodes; ++n)
            if (flag[static_cast<std::size_t>(n - 1)] != 0 && (!rigid || rigid[n - 1] == 0))
                list.push_back(n);
        idata[2] = static_cast<std::int32_t>(list.size());
        for (int j = 0; j < 9; ++j)
            idata[10 + j] = iw(4 + j);
        rdata[0] = rw(1);
        rdata[1] = q;
        for (int j = 0; j < 3; ++j)
            rdata[10 + j] = rw(3 + j);
        // Elements wholly inside the selection, rigid nodes included, step as mass scaled.
        for (const SolidFamily& d : kSolidFamilies) {
            const std::int32_t count = element_count(d.code);
            if (count <= 0 || room(d.arrays.sms) < 3 * std::int64_t{count}) continue;
            marks.assign(static_cast<std::size_t>(count), 0);
            // The flags still include the rigid nodes that were kept out of the list, so an
            // element touching a rigid body can count as enclosed.
            elements_fully_flagged(flag, marks, ptr(d.arrays.node), count, d.nodes);
            for (std::int32_t e = 1; e <= count; ++e)
                if (marks[static_cast<std::size_t>(e - 1)] != 0)
                    element_sms_set(e, d.code, rw(1), 1.0);
        }
    }
    db_room_at_least(ip_sms_l_node, static_cast<std::int64_t>(list.size()));
    std::copy(list.begin(), list.end(), ptr(ip_sms_l_node));
}

void sms_linear_step(double* force, const double* mass) {
    const std::int32_t commands = cmd::count(kLinearKeyword);
    // Until the setup has made room for the records, the step leaves forces and velocities alone.
    if (commands <= 0 || room(ip_sms_l_idata) < kRecordWords * commands) return;
    const std::int32_t nodes = node_total;
    const std::int32_t* list = ptr(ip_sms_l_node);
    const double* coord = ptr(ip_node_coord);
    double* velo = ptr(ip_node_velo);
    const std::int32_t* pre =
        room(ip_node_ptr_pre) >= 6 * (std::int64_t{nodes} + 1) ? ptr(ip_node_ptr_pre) : nullptr;
    const double dt = time_data[kTimeStep];
    const double end = time_data[kEndTime];
    for (std::int32_t k = 0; k < commands; ++k) {
        const std::int32_t* idata = ptr(ip_sms_l_idata) + kRecordWords * k;
        double* rdata = ptr(ip_sms_l_rdata) + kRecordWords * k;
        const std::int32_t first = idata[1], last = idata[2];
        const std::int32_t* fl = idata + 10; // row i: flags of force component i
        const double sf = rdata[0], q = rdata[1];
        const double* p0 = rdata + 10;
        // The fit has no constant term, so the fitted acceleration is zero at p0. Differences use
        // the current coordinates and are therefore taken anew in each step.
        const auto terms = [&](std::int32_t n, int i, double* s) {
            for (int j = 0; j < 3; ++j)
                s[j] = term(coord[3 * std::int64_t{n - 1} + j] - p0[j], fl[3 * i + j]);
        };
        // Normal equations of the fit, one 3 x 3 system per force component.
        double a[3][9] = {}, rhs[3][3] = {};
        // Least squares on f - m * a with a = c0 * s0 + c1 * s1 + c2 * s2: the matrix sums m * m *
        // s * s and the right-hand side m * f * s. A prescribed direction enters with zero force
        // but its full mass, which draws the field toward zero there.
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t n = list[j - 1];
            const double m = mass[n - 1];
            for (int i = 0; i < 3; ++i) {
                double s[3];
                terms(n, i, s);
                const double f = prescribed(pre, n, i) ? 0.0 : force[3 * std::int64_t{n - 1} + i];
                for (int r = 0; r < 3; ++r) {
                    rhs[i][r] += m * f * s[r];
                    for (int c = 0; c < 3; ++c)
                        a[i][3 * c + r] += m * m * s[r] * s[c];
                }
            }
        }
        double coef[3][3];
        for (int i = 0; i < 3; ++i) {
            double inv[9], det = 0.0;
            mat3_inverse(a[i], inv, det);
            for (int r = 0; r < 3; ++r) {
                const double c =
                    inv[r] * rhs[i][0] + inv[3 + r] * rhs[i][1] + inv[6 + r] * rhs[i][2];
                // Dropping a coefficient after the solve does not refit the other two; they keep
                // the values of the full three-term fit.
                coef[i][r] = fl[3 * i + r] == 0 ? 0.0 : c;
            }
        }
        // With sf = 4, keep is 0.2 and the fitted share 0.8: a force of 10 on mass 2 with fitted
        // acceleration 3 becomes 2 + 4.8 = 6.8. With sf = 0 the force is unchanged.
        const double keep = 1.0 / (1.0 + sf), fitted_share = 1.0 - keep;
        // The tiny start value of s_aa avoids a division by zero when the fitted field vanishes.
        double s_va = 0.0, s_aa = 1e-20, work = 0.0;
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t n = list[j - 1];
            const std::int64_t b = 3 * std::int64_t{n - 1};
            const double m = mass[n - 1];
            for (int i = 0; i < 3; ++i) {
                if (prescribed(pre, n, i)) continue;
                double s[3];
                terms(n, i, s);
                const double ai = coef[i][0] * s[0] + coef[i][1] * s[1] + coef[i][2] * s[2];
                const double old = force[b + i];
                force[b + i] = old * keep + m * ai * fitted_share;
                // Uses the velocity from before the adjustment in the second pass. The sum
                // replaces the stored value in each step, whereas rdata[3] accumulates.
                work += (old - force[b + i]) * velo[b + i] * dt;
                s_va += velo[b + i] * ai;
                s_aa += ai * ai;
            }
        }
        rdata[2] = work;
        // Without a positive termination time there is no damping period: velocities stay.
        const double g = end > 0.0 ? std::pow(q, dt / end) : 1.0;
        double e = 0.0;
        // A second pass is needed because the projection below takes s_va and s_aa summed over the
        // whole selection.
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t n = list[j - 1];
            const std::int64_t b = 3 * std::int64_t{n - 1};
            const double m = mass[n - 1];
            for (int i = 0; i < 3; ++i) {
                if (prescribed(pre, n, i)) continue;
                double s[3];
                terms(n, i, s);
                const double ai = coef[i][0] * s[0] + coef[i][1] * s[1] + coef[i][2] * s[2];
                // w is the part of the velocities that lies along the fitted field; only the
                // remainder is scaled by g. For field values 3 and 4 and velocities 10 and 0, s_va
                // / s_aa is 30 / 25 = 1.2, so w is 3.6 and 4.8.
                const double w = ai * s_va / s_aa;
                const double old = velo[b + i];
                velo[b + i] = w + (old - w) * g;
                e += m * (old * old - velo[b + i] * velo[b + i]);
            }
        }
        rdata[3] += (0.5 * sf - 0.5) * e;
    }
}

} // namespace tervane
