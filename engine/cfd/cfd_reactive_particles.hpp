#pragma once
// Reactive particles in the CFD gas: drag against their cell's gas, kept out of fully blocked
// neighbours, ignited and burnt from the surface inwards, their products put into the open
// cells around them; the group sums feed cfd_reactive_particle.out.

#include <cstdint>
#include <functional>

namespace tervane {

namespace cfd {

struct ReactiveGrid {
    std::int32_t n[3] = {0, 0, 0};
    float lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
};

struct ReactiveCells {
    float* velo = nullptr; // four values per cell
    float* densg = nullptr;
    const float* pres = nullptr;
    float* enrg = nullptr;
    float* ohm = nullptr;
    const float* cv = nullptr;
    const std::int32_t* block = nullptr;
};

// One group's records (twenty integers and twenty reals, 1-based words at [w - 1]) and its
// particles' states (twenty reals each, for the group's particles first..last). The burn
// functions are evaluated by `eval(curve, pressure, temperature, relative speed)`.
using ReactiveCurve = std::function<double(std::int32_t curve, double p, double T, double w)>;

// Moves and burns one group's particles over dt and writes the group sums of the state before
// the advance into reals 11 to 15. Serial: neighbouring particles deposit into shared cells.
void reactive_group_advance(const ReactiveGrid& g, const ReactiveCells& c,
                            const std::int32_t* group_i, float* group_r, float* states, float dt,
                            const ReactiveCurve& eval);

} // namespace cfd

// Every group of the model over the advance's time increment dt.
void cfd_rp_advance(float dt);

// The group lines of cfd_reactive_particle.out at the current time.
void cfd_rp_output();

} // namespace tervane
