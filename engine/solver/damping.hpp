#pragma once
// *LOAD_DAMPING, in three independent forms:
// - mass-proportional damping of nodes, a force against the node's velocity proportional to
//   its mass and to a curve of time. The force of a cycle is formed with the external loads,
//   joins the nodal forces in the accelerations, and its work is booked as dissipated by the
//   coordinate update, which then clears it (ip_node_dforce, 3 per node);
// - stiffness-proportional damping of solids and shells: a viscous stress eta de/dt, relaxing
//   with the decay time tau, added to the point stresses while the internal forces are formed
//   and taken off again after them; its damping length eta / sqrt(2 rho E) lowers the
//   element's critical step. Per family: ip_<family>_damp_data (eta, tau per element) and
//   ip_<family>_damp_stress (element, point, component: xx yy zz xy yz zx), four-byte reals,
//   created only when some element is damped;
// - damping of the particles of one sub-domain, v = exp(-alpha dt) v every cycle.
// All removed work goes to energy_account.damping_dissipated.
//
// Module records, per command (counted from 1): the curve index (0 none), the scale factor s,
// and the range of its nodes in the node list; only commands with a curve list nodes, each in
// decreasing node order. Main thread only.

#include <cmath>
#include <cstdint>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tervane {

// Reads, checks and echoes the commands, lists their nodes, marks their particles and sets up
// the stiffness damping of their elements (pass 1 counts and sizes, pass 2 fills).
void damping_input(std::int32_t pass);

// The damping forces of the cycle into ip_node_dforce. Nothing at the start time.
void mass_damping_forces_apply();

// One command's forces on explicit arrays: for each listed node n, with v the velocity that
// its coordinate-update list gives (its own without lists), dforce[n] -= c m kappa(kind) v, m
// the nodal mass with the added mass in place and the added mass carried by *ADD_MASS (which
// is off the nodes while the loads are formed). added, carried and kinds may be null.
struct DampingLists {
    const std::int32_t* icon1; // 1-based starts, one more than nodes
    const std::int32_t* icon2;
    const double* rcon2;
};
void mass_damping_nodes(std::span<const std::int32_t> nodes, double c, const double* mass,
                        const double* added, const double* carried, const std::int32_t* kinds,
                        const double* velocity, const DampingLists* lists, double* dforce);

// The factor of a node kind (1..13); 0 for kinds out of range.
double mass_damping_kind_factor(std::int32_t kind);

// Stiffness damping of all families: mode 1 adds the damping stresses of the cycle (before
// the internal forces), mode 2 takes them off again. Nothing at the start time.
void stiffness_damping(std::int32_t mode);

// The damping fraction (stiffness word 4) of every element with a decay time: exp(-dt/tau).
void stiffness_damping_decay();

// One family on explicit arrays (count elements of points points each): data 2 per element
// (eta, tau), dstress and stress 6 per point, deps 6 per point (engineering shears), volume 1
// per point; skip[e] true leaves element e alone (rigid or failed). Returns the work the mode-1
// stresses do on the strain increments.
struct DampingFamilyArrays {
    std::int32_t count;
    std::int32_t points;
    const float* data;
    float* dstress;
    const double* deps;
    double* stress;
    const double* volume;
};
template <class Skip>
double stiffness_damping_family(const DampingFamilyArrays& f, std::int32_t mode, double dt,
                                Skip&& skip);

// eta / sqrt(2 rho E) with E = 9 G K / (3 K + G) from the stiffness record; 0 when G or K is
// not positive or rho is not.
double stiffness_damping_length(double eta, double rho, double g, double k);

// Particle damping of the cycle (no particle marked: nothing).
void particle_damping();

// One cycle on explicit arrays: the particles p with command[p] = k > 0 and alpha[k - 1] given
// (has[k - 1]) get v = exp(-alpha dt) v (velo stride floats per particle). Returns the kinetic
// energy taken.
double particle_damping_apply(std::span<const std::int32_t> command, std::span<const double> alpha,
                              std::span<const std::uint8_t> has, float* velo, const float* mass,
                              double dt, std::int64_t stride = 4);

std::int32_t damping_command_count();

void damping_reset();

} // namespace tervane

// ---- template body --------------------------------------------------------------------------
namespace tervane {

namespace damping_detail {

// Two components of one point at a time: coefficients c, strain increments d, the stored damping
// stresses s (updated) and the stresses t (the new damping stresses added); the two products of
// damping stress and strain increment join the two lanes of products.
#if defined(__SSE2__)
// Two 4-byte stresses widened to two doubles; the pair is only 4-byte aligned.
inline __m128d float_pair_load(const float* s) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
}

inline void pair_add(__m128d c, __m128d g, const double* d, float* s, double* t,
                     __m128d& products) {
    const __m128d dd = _mm_loadu_pd(d);
    const __m128d old = float_pair_load(s);
    const __m128 now = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(c, dd), _mm_mul_pd(g, old)));
    // The pair of 4-byte stresses is only 4-byte aligned: a 64-bit integer store may take it.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s), _mm_castps_si128(now));
    const __m128d kept = _mm_cvtps_pd(now);
    _mm_storeu_pd(t, _mm_add_pd(_mm_loadu_pd(t), kept));
    products = _mm_add_pd(products, _mm_mul_pd(kept, dd));
}
#endif

} // namespace damping_detail

template <class Skip>
double stiffness_damping_family(const DampingFamilyArrays& f, std::int32_t mode, double dt,
                                Skip&& skip) {
    double work = 0.0;
    const std::int64_t width = 6 * std::int64_t{f.points};
    for (std::int32_t e = 0; e < f.count; ++e) {
        if (skip(e)) continue;
        float* sd = f.dstress + width * e;
        double* sig = f.stress + width * e;
        if (mode != 1) {
#if defined(__SSE2__)
            for (std::int64_t j = 0; j < width; j += 2) {
                const __m128d old = damping_detail::float_pair_load(sd + j);
                _mm_storeu_pd(sig + j, _mm_sub_pd(_mm_loadu_pd(sig + j), old));
            }
#else
            for (std::int64_t j = 0; j < width; ++j)
                sig[j] -= sd[j];
#endif
            continue;
        }
        const double eta = f.data[2 * std::int64_t{e}];
        if (eta == 0.0) continue;
        const double tau = f.data[2 * std::int64_t{e} + 1];
        const double g = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        const double fn = (1.0 - g) * eta / dt, fs = 0.5 * fn;
        const double* de = f.deps + width * e;
        const double* vol = f.volume + std::int64_t{f.points} * e;
        // The stress added is the stored one, so that mode 2 takes off exactly it. The products
        // are summed in two lanes, the even and the odd components, and the lanes then added.
#if defined(__SSE2__)
        const __m128d c0 = _mm_set1_pd(fn), c1 = _mm_set_pd(fs, fn), c2 = _mm_set1_pd(fs);
        const __m128d gg = _mm_set1_pd(g);
        for (std::int32_t q = 0; q < f.points; ++q) {
            const std::int64_t j = 6 * std::int64_t{q};
            __m128d p = _mm_setzero_pd();
            damping_detail::pair_add(c0, gg, de + j, sd + j, sig + j, p);
            damping_detail::pair_add(c1, gg, de + j + 2, sd + j + 2, sig + j + 2, p);
            damping_detail::pair_add(c2, gg, de + j + 4, sd + j + 4, sig + j + 4, p);
            double lanes[2];
            _mm_storeu_pd(lanes, p);
            work += (lanes[0] + lanes[1]) * vol[q];
        }
#else
        const double c[6] = {fn, fn, fn, fs, fs, fs};
        for (std::int32_t q = 0; q < f.points; ++q) {
            double lanes[2] = {0.0, 0.0};
            for (int i = 0; i < 6; ++i) {
                const std::int64_t j = 6 * std::int64_t{q} + i;
                const float s = static_cast<float>(c[i] * de[j] + g * double{sd[j]});
                sd[j] = s;
                sig[j] += s;
                lanes[i % 2] += s * de[j];
            }
            work += (lanes[0] + lanes[1]) * vol[q];
        }
#endif
    }
    return work;
}

} // namespace tervane
