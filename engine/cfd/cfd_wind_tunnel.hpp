#pragma once
// The wind tunnel's inflow along +x, imposed once per CFD advance after the sources.

#include <cstdint>

namespace tervane {

namespace cfd {

// The inflow state of one call and what it acts on; all arrays are the domain's own layouts
// (cell k at k - 1, four velocity values per cell, three force components per node).
struct WindTunnelCall {
    double velocity = 0.0;    // inflow velocity at t
    double density = 0.0;     // inflow density at t
    double temperature = 0.0; // inflow temperature at t
    double cv = 0.0, gamma = 0.0;
    double previous_velocity = 0.0; // the velocity the previous call applied
    bool density_curve = false;     // a density function is given
    bool hold_start = false;        // user initial state and t not later than the start time
    bool after_start = false;       // t later than the start time
    double structure_dt = 0.0;
    std::int32_t nx = 0, ny = 0, nz = 0;
    std::int32_t nodes = 0;
};

struct WindTunnelArrays {
    float* densg = nullptr;
    float* enrg = nullptr;
    float* ohm = nullptr;
    float* velo = nullptr;
    float* ebuf = nullptr;
    float* pres = nullptr;
    const std::int32_t* block = nullptr;
    const std::int32_t* wind_geo = nullptr;  // may be null: no internal volume
    const std::int32_t* wind_node = nullptr; // may be null: no free objects
    const double* node_mass = nullptr;
    double* node_force = nullptr;
};

// One call: shifts the open cells and pushes the free objects by a changed inflow (without a
// density function), then rewrites the inflow layers. Each cell and node writes only itself.
void wind_tunnel_apply(const WindTunnelCall& c, const WindTunnelArrays& a);

} // namespace cfd

// The domain's wind tunnel at the current time, from the domain records; nothing without one.
void cfd_wind_tunnel_update();

} // namespace tervane
