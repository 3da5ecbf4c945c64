// Embedded particles and particle boundary conditions.
#include "particles/pdomain_step.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/point_location.hpp"
#include "particles/particle_dynamics.hpp"

#include <cmath>

namespace tervane {

// Covers the first three groups; particles of the fourth are not visited.
void pdomain_embedded_sync(std::int32_t mode) {
    if (mode < 1 || mode > 3) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int32_t n_dp = id[0] + id[1] + id[2];
    std::int32_t* element = ptr(ip_pdomain_element);
    std::int32_t* leak = ptr(ip_pdomain_leak);
    for (std::int32_t p = 1; p <= n_dp; ++p) {
        std::int32_t* host = element + 2 * std::int64_t{p - 1};
        // A zero first word means no host, either from the start or since a release.
        if (host[0] == 0) continue;
        const bool failed = element_fail_guarded(host[0], host[1]) != 0;
        // Particles of failed hosts are left as they are in modes 2 and 3; mode 1 deals with them.
        if (mode == 2 && !failed) leak[p - 1] = 1;
        if (mode == 3 && !failed) leak[p - 1] = 0;
        if (mode != 1 || !failed) continue;
        const float* loc = ptr(ip_pdomain_parloc) + 4 * std::int64_t{p - 1};
        const double s[4] = {loc[0], loc[1], loc[2], loc[3]};
        double x[3], v[3];
        // Position and velocity must be taken while the host words are still set, as they name the
        // element to evaluate.
        solid_point_coord(host[0], host[1], s, x);
        solid_point_velocity(host[0], host[1], s, v);
        float* c = ptr(ip_pdomain_coord) + std::int64_t{kParticleCoordStride} * (p - 1);
        float* u = ptr(ip_pdomain_velo) + std::int64_t{kParticleVeloStride} * (p - 1);
        for (int a = 0; a < 3; ++a) {
            c[a] = static_cast<float>(x[a]);
            u[a] = static_cast<float>(v[a]);
        }
        leak[p - 1] = 0;
        // Makes the release happen once: later calls in any mode skip this particle.
        host[0] = 0;
    }
}

void pdomain_particle_bc() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    if (id[69] == 0) return;
    const std::int32_t n = id[0] + id[1] + id[2] + id[3];
    const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
    const bool at_start = t == time_start;
    for (std::int32_t p = 1; p <= n; ++p) {
        const float* window = ptr(ip_pdomain_rbc) + 5 * std::int64_t{p - 1};
        // Values 3 and 4 of the five per particle are the start and end of the window.
        if (!(window[3] <= t && t <= window[4])) continue;
        float* c = ptr(ip_pdomain_coord) + std::int64_t{kParticleCoordStride} * (p - 1);
        float* u = ptr(ip_pdomain_velo) + std::int64_t{kParticleVeloStride} * (p - 1);
        float* old = ptr(ip_pdomain_old_coord) + 4 * std::int64_t{p - 1};
        const float* ini = ptr(ip_pdomain_ini_coord) + 3 * std::int64_t{p - 1};
        const std::int32_t* code = ptr(ip_pdomain_ibc) + 3 * std::int64_t{p - 1};
        double s[3], v[3];
        for (int a = 0; a < 3; ++a) {
            // At the start time the current position is the base; afterwards it is the stored one,
            // which this routine itself advances for constrained directions.
            s[a] = at_start ? c[a] : old[a];
            v[a] = u[a];
        }
        // The three directions work from the copies s and v, so a direction already updated does
        // not alter what the next one sees. Code 0 leaves a direction free.
        for (int a = 0; a < 3; ++a) {
            if (code[a] == -1) {
                c[a] = old[a] = static_cast<float>(s[a]);
                u[a] = 0.0f;
            } else if (code[a] > 0) {
                // The context has to be filled before the evaluation, because the number may name
                // a function of position and velocity.
                for (int b = 0; b < 3; ++b) {
                    eval_context[kContextPoint + b] = s[b];
                    eval_context[kContextVelocity + b] = v[b];
                    eval_context[kContextPoint0 + b] = ini[b];
                }
                const double w = curve_value(code[a], t);
                u[a] = static_cast<float>(w);
                // The value is a velocity: from 2.0 with w = 3 and dt = 0.01 the position becomes
                // 2.03. Storing it as old too lets the next call go on from there.
                c[a] = old[a] = static_cast<float>(s[a] + w * dt);
            }
        }
    }
}

} // namespace tervane
