/*
 * Advances spherical particles through the gas grid and lets them burn. For each group, particles
 * are taken in turn: the particle's cell is found, drag trades momentum with that cell, the
 * position moves, and a lit particle loses radius while its mass and energy go to the open cells
 * around it. The cell arrays are updated in place, so a later particle or group meets gas the
 * earlier ones have already changed. The group sums gathered on the way are stored in the group's
 * reals, from which the output routine prints them.
 */
#include "cfd/cfd_reactive_particles.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "functions/function_eval.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tervane {

namespace cfd {

namespace {

constexpr std::int64_t kWords = 20;

// The 0-based cell index of a coordinate: truncated, at least the first and at most the last
// cell; the clamp comes before the cast, which keeps a non-finite position in range too.
std::int64_t cell_of(float x, float lower, float d, std::int32_t n) {
    const float q = (x - lower) / d;
    // Written as a negation so that a NaN, which fails each comparison, lands in cell 0.
    if (!(q >= 1.0f)) return 0;
    if (q >= static_cast<float>(n)) return n - 1;
    return std::min<std::int64_t>(static_cast<std::int64_t>(q), n - 1);
}

} // namespace

void reactive_group_advance(const ReactiveGrid& g, const ReactiveCells& c,
                            const std::int32_t* group_i, float* group_r, float* states, float dt,
                            const ReactiveCurve& eval) {
    float d[3];
    for (int a = 0; a < 3; ++a)
        d[a] = (g.upper[a] - g.lower[a]) / static_cast<float>(g.n[a]);
    const float V = d[0] * d[1] * d[2];
    // Distance in the cell arrays between neighbours along x, y and z; x runs fastest.
    const std::int64_t stride[3] = {1, g.n[0], std::int64_t{g.n[0]} * g.n[1]};
    const double rho_p = group_r[0], cd = group_r[2], omega_p = group_r[4], q = group_r[5];
    const std::int32_t burn_curve = group_i[3], ignition_curve = group_i[4];
    const double four_thirds_pi = 4.0 / 3.0 * std::numbers::pi;
    double M = 0.0, Q = 0.0, S[3] = {0.0, 0.0, 0.0};
    for (std::int32_t p = group_i[1]; p <= group_i[2]; ++p) {
        float* s = states + kWords * (p - 1);
        // Word 8 is the burnt-out flag set below when the radius reaches 0. Such a particle keeps
        // its record but no longer moves or counts in the sums.
        if (std::lround(s[7]) == 1) continue;
        float* x = s;
        float* v = s + 3;
        const double r = s[6];
        // Mass is not stored but follows from the radius, so shrinking the radius in word 7 is
        // what removes burnt mass.
        const double m = four_thirds_pi * rho_p * r * r * r;
        // The group sums are those of the state before this advance.
        M += m;
        Q += m * q;
        for (int a = 0; a < 3; ++a)
            S[a] += m * x[a];

        std::int64_t idx[3];
        std::int64_t k = 0;
        for (int a = 0; a < 3; ++a) {
            idx[a] = cell_of(x[a], g.lower[a], d[a], g.n[a]);
            k += idx[a] * stride[a];
        }
        bool low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            // The index test comes first and keeps the neighbour lookup inside the array. A domain
            // face raises no flag by itself, so a particle may pass it; cell_of then gives the
            // edge cell.
            low[a] = idx[a] > 0 && c.block[k - stride[a]] >= 2;
            high[a] = idx[a] < g.n[a] - 1 && c.block[k + stride[a]] >= 2;
        }
        // Removes just the component that points at a blocked neighbour; motion along it or away
        // from it stays.
        const auto clip = [&](double* u) {
            for (int a = 0; a < 3; ++a) {
                if (low[a]) u[a] = std::max(u[a], 0.0);
                if (high[a]) u[a] = std::min(u[a], 0.0);
            }
        };
        double v0[3] = {v[0], v[1], v[2]};
        // Clipped before the drag, so that the relative velocity is measured from a motion the
        // particle can make.
        clip(v0);
        float* ug = c.velo + 4 * k;
        double u[3] = {ug[0], ug[1], ug[2]};
        const double rho_g = c.densg[k];
        double w[3], wl = 0.0;
        for (int a = 0; a < 3; ++a) {
            w[a] = u[a] - v0[a];
            wl += w[a] * w[a];
        }
        wl = std::sqrt(wl);
        double v1[3] = {v0[0], v0[1], v0[2]};
        if (wl > 0.0 && m > 0.0 && rho_g > 0.0 && dt > 0.0f) {
            // At most half the relative velocity goes in one advance.
            const double D =
                std::min(0.5 * m / dt, 0.5 * std::numbers::pi * cd * r * r * rho_g * wl) * wl;
            for (int a = 0; a < 3; ++a) {
                const double J = w[a] / wl * D * dt;
                v1[a] += J / m;
                // The gas takes the opposite impulse, spread over its cell's mass.
                u[a] -= J / (double{V} * rho_g);
            }
            // Drag may have turned the velocity back towards a blocked neighbour.
            clip(v1);
        }
        for (int a = 0; a < 3; ++a) {
            // Moves with the mean of the old and new velocity. The cell indices are not renewed,
            // so burning below still refers to the cell at the start of the advance.
            x[a] = static_cast<float>(x[a] + 0.5 * dt * (v0[a] + v1[a]));
            v[a] = static_cast<float>(v1[a]);
        }

        if (q > 0.0) {
            const double cvk = c.cv[k];
            const double T = rho_g * cvk > 0.0 ? c.enrg[k] / (rho_g * cvk) : 0.0;
            const double pk = c.pres[k];
            // Ignition latches: once word 9 is 1 the ignition curve is not asked again, and a
            // particle lit here can burn in this same advance.
            if (std::lround(s[8]) == 0 && eval(ignition_curve, pk, T, wl) > 0.0) s[8] = 1.0f;
            if (std::lround(s[8]) == 1) {
                std::int64_t lo[3], hi[3];
                for (int a = 0; a < 3; ++a) {
                    // The cell and its neighbours, cut off at the domain faces: 27 cells inside
                    // the grid, 8 in a corner.
                    lo[a] = std::max<std::int64_t>(idx[a] - 1, 0);
                    hi[a] = std::min<std::int64_t>(idx[a] + 1, g.n[a] - 1);
                }
                std::int32_t open = 0;
                for (std::int64_t l = lo[2]; l <= hi[2]; ++l)
                    for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                        for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
                            open += c.block[i + stride[1] * j + stride[2] * l] == 0 ? 1 : 0;
                // With nowhere to put its products the particle does not burn this advance:
                // shrinking it would lose their mass and energy.
                if (open > 0) {
                    const double rate = eval(burn_curve, pk, T, wl);
                    // The radius stops at 0: with r = 0.002, rate 1 and dt = 0.003, r1 is 0 and dm
                    // is the whole mass.
                    const double r1 = std::max(r - rate * dt, 0.0);
                    const double dm = four_thirds_pi * rho_p * (r * r * r - r1 * r1 * r1);
                    const double drho_t = dm / V;
                    // Equal shares by volume: dm = 0.27 in cells of volume 1 with 27 open gives
                    // each 0.01, so the shares add up to dm.
                    const float drho = static_cast<float>(drho_t / open);
                    const float de = static_cast<float>(dm * q / (double{V} * open));
                    const double denom = rho_g + drho_t;
                    for (std::int64_t l = lo[2]; l <= hi[2]; ++l)
                        for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                            for (std::int64_t i = lo[0]; i <= hi[0]; ++i) {
                                const std::int64_t cc = i + stride[1] * j + stride[2] * l;
                                if (c.block[cc] != 0) continue;
                                c.enrg[cc] += de;
                                c.densg[cc] += drho;
                                if (denom > 0.0)
                                    c.ohm[cc] = static_cast<float>(
                                        c.ohm[cc] + (omega_p - c.ohm[cc]) * drho / denom);
                            }
                    if (denom > 0.0) {
                        // Keeps density times squared speed when the density goes from rho_g to
                        // denom: from 1 to 4 the speed halves.
                        const double scale = std::sqrt(rho_g / denom);
                        for (double& ua : u)
                            ua *= scale;
                    }
                    s[6] = static_cast<float>(r1);
                    // The exact comparison works because std::max returns exactly 0.0 once the
                    // radius is used up.
                    if (r1 == 0.0) s[7] = 1.0f;
                }
            }
        }
        for (int a = 0; a < 3; ++a)
            ug[a] = static_cast<float>(u[a]);
    }
    group_r[10] = static_cast<float>(M);
    group_r[11] = static_cast<float>(Q);
    // With no mass left the old centre stays in the record instead of a division by zero.
    if (M > 0.0)
        for (int a = 0; a < 3; ++a)
            group_r[12 + a] = static_cast<float>(S[a] / M);
}

} // namespace cfd

using namespace cfd;

void cfd_rp_advance(float dt) {
    const std::int32_t groups = cmd::count(kReactiveKeyword);
    if (reactive_particle_count < 1 || groups < 1) return;
    const CfdGrid cg = cfd_grid();
    const std::int64_t n = cg.cells();
    ReactiveGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = cg.n[a];
        g.lower[a] = rw(12 + a);
        g.upper[a] = rw(15 + a);
    }
    ReactiveCells c;
    c.velo = ptr(ip_cfd_velo);
    c.densg = ptr(ip_cfd_densg);
    c.pres = ptr(ip_cfd_pres);
    c.enrg = ptr(ip_cfd_enrg);
    c.ohm = ptr(ip_cfd_ohm);
    // Heat capacity is the thirteenth run of n values in the property array.
    c.cv = ptr(ip_cfd_prop) + 12 * n;
    c.block = ptr(ip_cfd_block);
    const double t = time_data[kCurrentTime];
    const ReactiveCurve eval = [t](std::int32_t curve, double p, double T, double w) {
        // A group without an ignition curve therefore does not light here, and one without a burn
        // curve burns at rate 0.
        if (curve <= 0) return 0.0;
        // curve_value is handed just the curve and the time; the gas state reaches it through this
        // shared context, which has to be filled before the call.
        eval_context[kContextPressure] = p;
        eval_context[kContextTemperature] = T;
        eval_context[kContextSlidingSpeed] = w;
        return curve_value(curve, t);
    };
    for (std::int32_t k = 0; k < groups; ++k)
        reactive_group_advance(g, c, ptr(ip_cfd_rp_idata) + kWords * k,
                               ptr(ip_cfd_rp_rdata) + kWords * k, ptr(ip_cfd_rp_state), dt, eval);
}

void cfd_rp_output() {
    const std::int32_t groups = cmd::count(kReactiveKeyword);
    if (reactive_particle_count < 1) return;
    constexpr int kUnit = 161;
    const double now = time_data[kCurrentTime];
    for (std::int32_t k = 0; k < groups; ++k) {
        const float* r = ptr(ip_cfd_rp_rdata) + kWords * k;
        std::string line = ffmt::E(now, 13, 6) + ffmt::I(at(ip_cfd_rp_idata, kWords * k + 1), 10);
        // Mass, energy and the three centre coordinates, as the last advance left them.
        for (int w = 10; w < 15; ++w)
            line += ffmt::E(r[w], 13, 5);
        result_line_write(kUnit, line);
    }
}

} // namespace tervane
