/*
 * Mixes the velocity of particles with that of the gas in the grid cell around them, as a
 * perfectly inelastic collision would. The driver works out which particles take part, cuts the
 * range to what the arrays hold, and passes raw array pointers to the exchange, which rewrites
 * particle and cell velocities in place. Positions, weights and gas density are read but not
 * changed, so the result depends on the order of the particles alone.
 */
#include "cfd/cfd_particle_momentum.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/named_arrays.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>

namespace tervane {

namespace cfd {

void particle_momentum_exchange(const ParticleMomentumGrid& g, std::int64_t first,
                                std::int64_t last, const float* coord, float* velo,
                                const std::int32_t* leak, const std::int32_t* type,
                                float* cell_velo, const float* densg) {
    float d[3];
    for (int a = 0; a < 3; ++a)
        d[a] = (g.upper[a] - g.lower[a]) / static_cast<float>(g.n[a]);
    const float volume = d[0] * d[1] * d[2];
    // Serial on purpose: particles sharing a cell mix one after another.
    for (std::int64_t p = first; p <= last; ++p) {
        if (leak[p - 1] == 1 || type[p - 1] < 2) continue;
        const float* x = coord + 8 * (p - 1);
        std::int64_t idx[3] = {0, 0, 0};
        bool inside = true;
        for (int a = 0; a < 3 && inside; ++a) {
            // Truncated towards zero, so a particle less than a cell below the lower corner
            // falls in the first cell; the range is checked before the cast, which also keeps
            // a non-finite position out.
            const float q = (x[a] - g.lower[a]) / d[a];
            // The upper end is exclusive: with 10 cells, q = 9.99 gives cell 9 and q = 10 is
            // outside.
            inside = q > -1.0f && q < static_cast<float>(g.n[a]);
            if (inside) idx[a] = std::min<std::int64_t>(static_cast<std::int64_t>(q), g.n[a] - 1);
        }
        if (!inside) continue;
        const std::int64_t k =
            idx[0] + std::int64_t{g.n[0]} * (idx[1] + std::int64_t{g.n[1]} * idx[2]);
        const double gas = double{densg[k]} * volume;
        float* vp = velo + 8 * (p - 1);
        const double w = vp[3];
        // With no mass on either side the mean below would be 0/0.
        if (gas + w == 0.0) continue;
        float* vg = cell_velo + 4 * k;
        for (int a = 0; a < 3; ++a) {
            // Mass-weighted mean, which keeps the pair's momentum: gas of mass 3 at rest and a
            // particle of 1 at speed 8 both leave at 2.
            const float u = static_cast<float>((gas * vg[a] + w * vp[a]) / (gas + w));
            vp[a] = u;
            vg[a] = u;
        }
    }
}

} // namespace cfd

void cfd_particle_momentum_exchange() {
    if (pdomain_count == 0 || command_count(kParticleInteractionKeyword) == 0) return;
    const auto group = [](std::int64_t w) {
        return room(ip_pdomain_idata) >= w ? std::int64_t{at(ip_pdomain_idata, w)} : 0;
    };
    // The first two groups are passed over: counts of 5, 3, 10 and 2 give particles 9 to 20.
    const std::int64_t first = group(1) + group(2) + 1;
    std::int64_t last = first - 1 + group(3) + group(4);
    last = std::min({last, room(ip_pdomain_coord) / 8, room(ip_pdomain_velo) / 8,
                     room(ip_pdomain_leak), room(ip_cfd_pint_type)});
    if (last < first) return;
    const CfdGrid c = cfd_grid();
    cfd::ParticleMomentumGrid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = c.n[a];
        g.lower[a] = cfd::rw(12 + a);
        g.upper[a] = cfd::rw(15 + a);
    }
    cfd::particle_momentum_exchange(g, first, last, ptr(ip_pdomain_coord), ptr(ip_pdomain_velo),
                                    ptr(ip_pdomain_leak), ptr(ip_cfd_pint_type), ptr(ip_cfd_velo),
                                    ptr(ip_cfd_densg));
}

} // namespace tervane
