// Rebar trusses in the cycle: axial elasto-plastic force, damage, section, critical steps,
// erosion by time step, the node words of the bond and the contact, and bending at the nodes
// that join two linked neighbours.

#include "shells/rebar_run.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "shells/rebar_lines.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace tervane {

double rebar_kinetic_energy = 0.0;
double rebar_elastic_energy = 0.0;
double rebar_plastic_work = 0.0;
double rebar_slip_energy = 0.0;

namespace {

RebarStepHook step_hook = nullptr;

// Per rebar node, the sums of the truss pass in one contiguous line each instead of in the
// 800-byte node records: the bond vector (3), the largest half diameter, the last truss's bond
// strength and curve, and whether a truss reached the node. Sized once per node count; zero
// outside the pass.
constexpr std::int64_t kSums = 8;
std::vector<double> node_sums;

// Equal to the last bit (a -0.0 is not a 0.0 in the records).
inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// std::round of a curve number held as a real: most are whole already.
inline double whole(double v) {
    if (std::fabs(v) < 4.0e15 && static_cast<double>(static_cast<std::int64_t>(v)) == v) return v;
    return std::round(v);
}

constexpr std::int64_t kW = kRebarTrussRecordSize;
// The bond-surface constant of the bars, four decimals.
constexpr double kBondPi = 3.1415;
constexpr std::int32_t kAhead = 4; // trusses and nodes prefetched ahead

// Hardening look-ups of one pass. A table curve gives the same value for the same strain, so
// the trusses that share curve and plastic strain (all of a bar while it is elastic) share one
// look-up; a function may read more of the context and is evaluated every time.
struct Hardening {
    std::int32_t curve = -1;
    double strain = 0.0, value = 0.0;
    bool table = false;
    double operator()(std::int32_t c, double ep) {
        if (c == curve && ep == strain && table) return value;
        eval_context[kContextPlasticStrain] = ep;
        value = curve_value(c, ep);
        curve = c;
        strain = ep;
        table = c > 0 && c <= curve_entry_count && eval_record_int(c, 4) == kCurvePairs;
        return value;
    }
};

} // namespace

void rebar_step_hook_install(RebarStepHook hook) {
    step_hook = hook;
}

void rebar_run_reset() {
    rebar_kinetic_energy = rebar_elastic_energy = rebar_plastic_work = rebar_slip_energy = 0.0;
    rebar_contact_reset();
    rebar_node_lines_reset();
    node_sums.clear();
}

double rebar_rate_increment(double s_abs, double sy, double sy2, double dp0, double young, double c,
                            double eps0, double dt) {
    const double inv = 1.0 / std::max(dt, 1.0e-20);
    double lo = 0.0, hi = dp0 * inv, rate = 0.0, k = 1.0, dp = 0.0;
    for (int pass = 0; pass < 100; ++pass) {
        double change = 1.0;
        if (sy * k > s_abs) {
            hi = std::min(hi, rate);
            rate = 0.1 * hi + 0.9 * lo;
        } else {
            const double x = s_abs - sy * k;
            dp = x * x / (young * (x + (sy2 - sy) * k));
            const double q = dp * inv;
            if (q > rate) {
                lo = std::max(lo, rate);
                hi = std::min(hi, q);
            } else if (rate > q) {
                hi = std::min(hi, rate);
                lo = std::max(lo, q);
            }
            const double knew = std::pow(1.0 + q / eps0, c);
            change = std::abs(knew / k - 1.0);
            rate = 0.5 * (lo + hi);
        }
        k = std::pow(1.0 + rate / eps0, c);
        if (change <= 1.0e-4) break;
    }
    return dp;
}

void rebar_forces() {
    const std::int32_t trusses = element_counts.rebar;
    if (trusses <= 0) return;
    timer_start_(kTimerStress);
    const std::int32_t nodes = rebar_node_count;
    const std::int32_t parts = rebar_part_count;
    std::int32_t* itr = ptr(ip_rebar_itruss) - 1;
    double* rtr = ptr(ip_rebar_rtruss) - 1;
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    RebarNodeLines& lines = rebar_node_lines();
    lines.dirty = true;
    // The end nodes' bond stresses of the last coupling, node r at r - 1.
    const double* bond_stress = lines.stress.data();
    double* rgl = ptr(ip_rebar_rglob) - 1;
    const double* x = ptr(ip_node_coord) - 3; // node n at x + 3 n
    double* f = ptr(ip_node_force) - 3;
    double* added = room(ip_node_addmass) >= node_total ? ptr(ip_node_addmass) - 1 : nullptr;
    const double dt = time_data[kTimeStep];
    const double dt_target = time_data[kAllowedStepMin];

    rebar_dt_min = 1.0e20;
    rebar_elastic_energy = 0.0;
    for (std::int32_t b = 0; b < parts; ++b)
        rgl[b * kW + 1] = rgl[b * kW + 3] = 0.0;
    // Zero between passes: the node pass clears each line after reading it.
    if (node_sums.size() != static_cast<std::size_t>(kSums * std::max(nodes, 0)))
        node_sums.assign(static_cast<std::size_t>(kSums * std::max(nodes, 0)), 0.0);
    double* sums = node_sums.data() - kSums; // node n at sums + kSums n

    // The part of the truss before is mostly the part of this one.
    std::int32_t last_id = 0, last_part = 0;
    double* part_base = ptr(ip_part_rdata) - kPartRealWords - 1; // word w of part p at p kW + w
    Hardening hardening;
    for (std::int32_t t = 1; t <= trusses; ++t) {
        std::int32_t* it = itr + (t - 1) * kW;
        double* rt = rtr + (t - 1) * kW;
        // The records lie 800 bytes apart, beyond what the hardware prefetcher follows.
        // Records start anywhere in a cache line: the first and last word read of each.
        if (t + kAhead <= trusses) {
            const std::int32_t* ahead = it + kAhead * kW;
            __builtin_prefetch(ahead + 1);
            __builtin_prefetch(ahead + 12);
            for (int w : {1, 9, 17, 21})
                __builtin_prefetch(rt + kAhead * kW + w);
        }
        if (it[10] != last_id) {
            last_id = it[10];
            last_part = part_u2i(last_id, 0);
        }
        const std::int32_t p = last_part;
        if (rt[8] >= 1.0 || it[9] == 1) {
            it[9] = 1;
            rt[11] = rt[12] = 0.0;
            continue;
        }
        // Rebar nodes, and their model nodes as the truss keeps them.
        const std::int32_t na = it[1], nb = it[2], ma = it[7], mb = it[8];
        double* sa = sums + kSums * na;
        double* sb = sums + kSums * nb;
        const double d0 = rt[13];
        sa[3] = std::max(sa[3], 0.5 * d0);
        sb[3] = std::max(sb[3], 0.5 * d0);

        const double* xa = x + 3 * std::int64_t{ma};
        const double* xb = x + 3 * std::int64_t{mb};
        double e[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]};
        const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        if (length > 0.0)
            for (double& c : e)
                c /= length;
        const double young = rt[2], l_prev = rt[6];
        const double de = (length - l_prev) / l_prev;

        double s = rt[11], ep = rt[9], damage = rt[8], dp = 0.0;
        if (de != 0.0) {
            const double trial = s + young * de;
            const double s_abs = std::abs(trial);
            const double sy = hardening(it[3], ep);
            if (s_abs <= sy) {
                s = trial;
            } else {
                const double dp0 = (s_abs - sy) / young;
                const double sy2 = hardening(it[3], ep + dp0);
                const double c = rt[14], eps0 = rt[15];
                if (c == 0.0 || eps0 == 0.0)
                    dp = young * dp0 / (young + (sy2 - sy) / dp0);
                else
                    dp = rebar_rate_increment(s_abs, sy, sy2, dp0, young, c, eps0, dt);
                ep += dp;
                s = trial - std::copysign(young * dp, trial);
            }
            const double wc = rt[7];
            if (s > 0.0 && wc != 0.0) {
                const double reg = rt[20];
                damage +=
                    ep < rt[19] || reg == 0.0 ? s * dp / wc : s * dp * rt[5] / (d0 * wc * reg);
            }
        }

        // Constant volume.
        const double area = rt[3] * rt[5] / length;
        const double rc = std::sqrt(area / std::numbers::pi);
        const double dc = 2.0 * rc;
        const double mass = rt[1];
        const double w = std::sqrt(mass / (young * area * length));
        const double a = (1.3 * length) * (1.3 * length);
        const double ta = length * w;
        const double tb =
            w * a / dc * std::sqrt((16.0 * a + 12.0 * dc * dc) / (48.0 * a + 9.0 * dc * dc));
        double te = std::min({ta, tb, rt[17]});
        if (added && dt_target > te) {
            const double extra = 0.5 * mass * ((dt_target / te) * (dt_target / te) - 1.0);
            added[ma] += extra;
            added[mb] += extra;
        }
        rebar_dt_min = std::min(rebar_dt_min, te);
        if (step_hook) step_hook(t, te);
        if (p > 0) {
            double* pr = part_base + std::int64_t{p} * kPartRealWords;
            double& smallest = pr[word_number(PartReal::smallest_step)];
            if (smallest == 0.0 || smallest > te) {
                smallest = te;
                pr[word_number(PartReal::smallest_step_element)] = it[12];
            }
            const double limit = pr[word_number(PartReal::erosion_time_step)];
            if (limit > tb || limit > ta) {
                // The erosion sets the failure flag itself; this cycle's force still counts.
                std::int32_t code = kErodeTimeStep;
                element_erode(t, kRebarTruss, code);
            }
        }

        const double force = area * s;
        const double elastic = 0.5 * s * s * area * length / young;
        const double plastic = area * length * std::abs(s) * dp;
        rebar_elastic_energy += elastic;
        rebar_plastic_work += plastic;
        double* g = rgl + (it[6] - 1) * kW;
        g[1] += mass;
        g[3] += elastic;
        g[4] += plastic;

        const double bond = kBondPi * rc * length;
        const double curve = whole(rt[21]);
        for (double* r : {sa, sb}) {
            for (int k = 0; k < 3; ++k)
                r[k] += bond * e[k];
            r[4] = rt[10];
            r[5] = curve;
            r[6] = 1.0;
        }
        double* fa = f + 3 * std::int64_t{ma};
        double* fb = f + 3 * std::int64_t{mb};
        for (int k = 0; k < 3; ++k) {
            fa[k] += force * e[k];
            fb[k] -= force * e[k];
        }
        rt[4] = dc;
        rt[6] = length;
        rt[8] = damage;
        rt[9] = ep;
        rt[11] = s;
        rt[12] = force;
        rt[16] = dp / std::max(dt, 1.0e-20);
        rt[18] = std::max(bond_stress[na - 1], bond_stress[nb - 1]);
    }

    // Direction and surface every step into the lines; radius, bond strength and curve, which
    // rarely change, into the records too when they do.
    for (std::int32_t n = 1; n <= nodes; ++n) {
        RebarNodeLine& q = lines.line[static_cast<std::size_t>(n - 1)];
        double* sn = sums + kSums * n;
        if (n + kAhead <= nodes) {
            __builtin_prefetch(&q + kAhead);
            __builtin_prefetch((&q + kAhead)->t);
            __builtin_prefetch(sn + kSums * kAhead);
        }
        double b[3] = {sn[0], sn[1], sn[2]};
        const double surface = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        if (surface > 0.0)
            for (double& c : b)
                c /= surface;
        q.t[0] = b[0];
        q.t[1] = b[1];
        q.t[2] = b[2];
        q.surface = surface;
        double* r = rnd + (n - 1) * kW;
        if (!same_bits(q.radius, sn[3])) q.radius = r[30] = sn[3];
        if (sn[6] != 0.0) {
            if (!same_bits(q.tau_f, sn[4])) q.tau_f = r[9] = sn[4];
            if (!same_bits(q.curve, sn[5])) q.curve = r[45] = sn[5];
        }
        for (std::int64_t k = 0; k < kSums; ++k)
            sn[k] = 0.0;
    }

    // Bending at the nodes with two linked neighbours.
    for (const std::int32_t n : lines.bending) {
        const std::int32_t* in = ind + (n - 1) * kW;
        double* r = rnd + (n - 1) * kW;
        const std::int32_t mn = in[2], mp = ind[(in[25] - 1) * kW + 2],
                           mq = ind[(in[26] - 1) * kW + 2];
        const double* xn = x + 3 * std::int64_t{mn};
        const double* xp = x + 3 * std::int64_t{mp};
        const double* xq = x + 3 * std::int64_t{mq};
        double u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = xp[k] - xn[k];
            v[k] = xq[k] - xn[k];
        }
        const double la = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double lb = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(la > 0.0) || !(lb > 0.0)) continue;
        for (int k = 0; k < 3; ++k) {
            u[k] /= la;
            v[k] /= lb;
        }
        double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        const double sn = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        double th = std::asin(std::clamp(sn, -1.0, 1.0));
        if (u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > 0.0) th = std::numbers::pi - th;
        const double th0_old = r[40];
        const double young = r[41], d = r[43];
        const double kappa = 2.0 * (th - th0_old) / (la + lb);
        const double ky = 2.0 * r[42] / (d * young);
        double kc = kappa, th0 = th0_old, dth = 0.0;
        if (std::abs(kappa) > ky) {
            kc = std::copysign(ky, kappa);
            th0 = th - 0.5 * (la + lb) * kc;
            dth = std::abs(th0_old - th0);
        }
        const double moment = young * (std::numbers::pi * d * d * d * d / 64.0) * kc;
        // A straight or folded-back bar has no plane to bend in.
        if (sn > 0.0) {
            for (double& ck : c)
                ck /= sn;
            double pp[3] = {c[1] * u[2] - c[2] * u[1], c[2] * u[0] - c[0] * u[2],
                            c[0] * u[1] - c[1] * u[0]};
            double qq[3] = {v[1] * c[2] - v[2] * c[1], v[2] * c[0] - v[0] * c[2],
                            v[0] * c[1] - v[1] * c[0]};
            for (double* z : {pp, qq}) {
                const double l = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
                if (l > 0.0)
                    for (int k = 0; k < 3; ++k)
                        z[k] /= l;
            }
            double* fp = f + 3 * std::int64_t{mp};
            double* fq = f + 3 * std::int64_t{mq};
            double* fn = f + 3 * std::int64_t{mn};
            for (int k = 0; k < 3; ++k) {
                const double gp = moment / la * pp[k], gq = moment / lb * qq[k];
                fp[k] -= gp;
                fq[k] -= gq;
                fn[k] += gp + gq;
            }
        }
        rebar_elastic_energy += 0.5 * moment * std::abs(th0 - th);
        rebar_plastic_work += moment * dth;
        r[40] = th0;
    }
    timer_stop_(kTimerStress);
}

} // namespace tervane
