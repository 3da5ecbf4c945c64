// *CFD_WIND_TUNNEL while the domain runs: the inflow layers take the inflow state, and a changed
// inflow velocity accelerates the open gas and the free objects together with the tunnel.
#include "cfd/cfd_wind_tunnel.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/curves.hpp"
#include "model/model_counts.hpp"

namespace tervane {

namespace cfd {

// The velocity shift comes first and the layers last, so the inflow cells end with exactly the
// inflow velocity and not with a shifted one.
void wind_tunnel_apply(const WindTunnelCall& c, const WindTunnelArrays& a) {
    const std::int64_t nx = c.nx, nxy = std::int64_t{c.nx} * c.ny;
    const std::int64_t n = nxy * c.nz;
    const double dv = c.velocity - c.previous_velocity;
    if (dv != 0.0 && !c.density_curve) {
        if (!c.hold_start) {
            const float shift = static_cast<float>(dv);
            // Only cells with block code 0 outside the internal volume move: when the inflow goes
            // from 30 to 32, an open cell at 5 gets 7, keeping its disturbance relative to the
            // stream.
            for (std::int64_t k = 0; k < n; ++k)
                if (a.block[k] == 0 && (a.wind_geo == nullptr || a.wind_geo[k] == 0))
                    a.velo[4 * k] += shift;
        }
        if (c.after_start && a.wind_node != nullptr && c.structure_dt > 0.0) {
            // The force that gives a free node the same velocity change within one structural
            // step: mass 2, dv 2 and a step of 0.001 give 4000. It is added to what the node
            // already carries.
            const double per_mass = dv / c.structure_dt;
            for (std::int32_t i = 0; i < c.nodes; ++i)
                if (a.wind_node[i] == 1)
                    a.node_force[3 * std::int64_t{i}] += a.node_mass[i] * per_mass;
        }
    }
    // Ideal gas, energy per volume: cv 718, density 1.2 and temperature 293 give 252449, and gamma
    // 1.4 turns that into a pressure of about 100980.
    const double e_in = c.cv * c.density * c.temperature;
    const float rho = static_cast<float>(c.density), e = static_cast<float>(e_in);
    const float p = static_cast<float>((c.gamma - 1.0) * e_in), v = static_cast<float>(c.velocity);
    const auto layer = [&](std::int64_t i) {
        for (std::int64_t l = 0; l < c.nz; ++l)
            for (std::int64_t j = 0; j < c.ny; ++j) {
                const std::int64_t k = i + nx * j + nxy * l;
                a.densg[k] = rho;
                a.enrg[k] = e;
                a.ebuf[k] = 0.0f;
                a.ohm[k] = 0.4f; // the inflow's omega whatever its gamma
                a.pres[k] = p;
                a.velo[4 * k] = v;
            }
    };
    // The first two x layers take the inflow state, and without a density curve the last one too.
    // The tests on nx keep a one- or two-cell grid inside its bounds and from writing a layer
    // twice.
    layer(0);
    if (nx > 1) layer(1);
    if (!c.density_curve && nx > 2) layer(nx - 1);
}

} // namespace cfd

using namespace cfd;

void cfd_wind_tunnel_update() {
    const std::int32_t velocity_curve = iw(30);
    if (velocity_curve <= 0) return;
    const CfdGrid g = cfd_grid();
    const double t = time_data[kCurrentTime];
    WindTunnelCall c;
    c.velocity = curve_value(velocity_curve, t);
    c.density_curve = iw(31) != 0;
    c.density = c.density_curve ? curve_value(iw(31), t) : si(kAirDensity, kQuantityDensity);
    c.temperature = iw(32) != 0 ? curve_value(iw(32), t) : 293.0;
    c.cv = rw(81);
    c.gamma = rw(82);
    c.previous_velocity = rw(36);
    c.hold_start = iw(39) != 0 && t <= time_start;
    c.after_start = t > time_start;
    c.structure_dt = time_data[kTimeStep];
    c.nx = g.n[0];
    c.ny = g.n[1];
    c.nz = g.n[2];
    WindTunnelArrays a;
    a.densg = ptr(ip_cfd_densg);
    a.enrg = ptr(ip_cfd_enrg);
    a.ohm = ptr(ip_cfd_ohm);
    a.velo = ptr(ip_cfd_velo);
    a.ebuf = ptr(ip_cfd_ebuf);
    a.pres = ptr(ip_cfd_pres);
    a.block = ptr(ip_cfd_block);
    if (room(ip_cfd_wind_geo) >= g.cells()) a.wind_geo = ptr(ip_cfd_wind_geo);
    // Free objects are handed over only when all three node arrays are long enough; otherwise the
    // pointers stay null and the push is skipped.
    if (room(ip_cfd_wind_node) >= node_total && room(ip_node_mass) >= node_total &&
        room(ip_node_cfd_force) >= 3 * std::int64_t{node_total}) {
        a.wind_node = ptr(ip_cfd_wind_node);
        a.node_mass = ptr(ip_node_mass);
        a.node_force = ptr(ip_node_cfd_force);
        c.nodes = node_total;
    }
    wind_tunnel_apply(c, a);
    // Stored after the call, since the next call forms its velocity change against this value.
    rw(36) = static_cast<float>(c.velocity);
}

} // namespace tervane
