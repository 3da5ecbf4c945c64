// *CFD_STATE and *CFD_SOURCE while the domain runs: state records impose their cells' gas from
// two curves, source records inject mass and energy at the rates of theirs.
#include "cfd/cfd_sources.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/curves.hpp"

namespace tervane {

using namespace cfd;

namespace {

constexpr std::int64_t kSourceWords = 20;

} // namespace

// Works through the records in order on the same cell arrays, so where two records share a cell
// the later one acts on what the earlier left.
void cfd_sources_apply() {
    const std::int32_t records = iw(80);
    if (records < 1) return;
    const CfdGrid g = cfd_grid();
    const std::int64_t n = g.cells();
    float* densg = ptr(ip_cfd_densg);
    float* enrg = ptr(ip_cfd_enrg);
    float* pres = ptr(ip_cfd_pres);
    float* ohm = ptr(ip_cfd_ohm);
    const float* velo = ptr(ip_cfd_velo);
    float* cv = ptr(ip_cfd_prop) + 12 * n;
    const float volume =
        static_cast<float>(g.d[0]) * static_cast<float>(g.d[1]) * static_cast<float>(g.d[2]);
    const double t = time_data[kCurrentTime];
    for (std::int32_t s = 0; s < records; ++s) {
        const std::int64_t b = kSourceWords * s;
        const std::int32_t kind = at(ip_cfd_source_idata, b + 2);
        const double t_prev = at(ip_cfd_source_rdata, b + 7);
        // Stamped before the kind is looked at, and after the old time has been read, so the next
        // interval starts here for each record.
        at(ip_cfd_source_rdata, b + 7) = t;
        if (kind != 1 && kind != 2) continue;
        // For a state record the two curves give density and energy per volume; for a source
        // record they give mass and energy per time.
        const double a = curve_value(at(ip_cfd_source_idata, b + 3), t);
        const double e_rate = curve_value(at(ip_cfd_source_idata, b + 4), t);
        const std::int32_t first = at(ip_cfd_source_idata, b + 5);
        const std::int32_t last = at(ip_cfd_source_idata, b + 6);
        const double gm1 = at(ip_cfd_source_rdata, b + 6);
        if (kind == 1) {
            for (std::int32_t j = first; j <= last; ++j) {
                const std::int64_t c = at(ip_cfd_source_list, j) - 1;
                ohm[c] = static_cast<float>(gm1);
                densg[c] = static_cast<float>(a);
                enrg[c] = static_cast<float>(e_rate);
                // Pressure follows from the energy just imposed: gm1 = 0.4 and 250000 give 100000.
                pres[c] = static_cast<float>(gm1 * e_rate);
            }
            continue;
        }
        const float dt = static_cast<float>(t - static_cast<float>(t_prev));
        const double m = a * dt, e = e_rate * dt;
        at(ip_cfd_source_rdata, b + 8) += m;
        at(ip_cfd_source_rdata, b + 9) += e;
        if (last < first) continue;
        // Spreads evenly by volume: 4 cells of 0.5 give a share of 0.5, so a mass of 0.2 raises
        // each density by 0.1.
        const double share = 1.0 / ((last - first + 1) * static_cast<double>(volume));
        const float drho = static_cast<float>(m * share);
        const double de = e * share;
        const double cv_gas = at(ip_cfd_source_rdata, b + 5);
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int64_t c = at(ip_cfd_source_list, j) - 1;
            const double rho0 = densg[c], rho1 = rho0 + drho;
            const float* v = velo + 4 * c;
            const double v2 = double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
            // Gas properties mix by mass: 0.4 at density 1 with 0.2 at an added 1 gives 0.3.
            // Without a positive density there is nothing to divide by.
            if (rho1 > 0.0) {
                ohm[c] = static_cast<float>((ohm[c] * rho0 + gm1 * drho) / rho1);
                cv[c] = static_cast<float>((cv[c] * rho0 + cv_gas * drho) / rho1);
            }
            densg[c] = static_cast<float>(rho1);
            // The velocity is left as it is, so added mass takes on the cell's speed at once; its
            // kinetic energy is paid from the injected energy. A drho of 0.1 at speed 10 costs 5.
            enrg[c] = static_cast<float>(enrg[c] + de - 0.5 * drho * v2);
        }
    }
}

} // namespace tervane
