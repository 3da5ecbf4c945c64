#pragma once
// Empirical blast of a TNT charge in air: arrival time, peak pressures, duration and impulse of
// the shock as fits in the logarithm of the scaled distance, and the overpressure history at a
// point. Pure functions of their arguments, the current time and the unit factors; any thread.

#include <cstdint>
#include <span>

namespace tervane {

// Arrival time in seconds of the shock at scaled distance z (m/kg^(1/3)) of a charge whose
// cube-root mass is s (kg^(1/3)).
double air_blast_arrival(double z, double s);

// Peak reflected and peak incident overpressure (kPa) at l = ln z.
double air_blast_reflected_peak(double l, double z);
double air_blast_incident_peak(double l, double z);

// The blast of a charge of w kg TNT at distance r (model length) on a face whose normal makes
// the angle (rad) with the direction to the charge, whatever the time: arrival, peaks, phases
// and impulse in model units. They depend on the arguments and the unit factors only, so that
// a load computes them once and evaluates air_blast_pressure every cycle.
struct AirBlastShock {
    bool charged = false;   // a positive mass: any pressure at all
    double arrival = 0.0;   // model time after detonation
    double reflected = 0.0; // peak reflected overpressure
    double peak = 0.0;      // peak overpressure on the face
    double duration = 0.0;  // of the positive phase
    double impulse = 0.0;   // reflected impulse of the positive phase
    double decay = 0.0;     // decay coefficient of the positive phase
    double negative = 0.0;  // duration of the negative phase
    double shape = 0.0;     // depth factor of the negative phase
};
AirBlastShock air_blast_shock(double w, double r, double angle, std::int32_t ground);

// Its overpressure at the current time plus t_off (model time); b as for air_blast_empirical.
double air_blast_pressure(const AirBlastShock& shock, double t_off, double& b);

// Overpressure in model units at the current time plus t_off (model time) at distance r
// (model length) of a charge of w kg TNT, on a face whose normal makes the angle (rad) with
// the direction to the charge. ground not 0: the charge bursts on the ground and this is one
// of its two halves (the other is its mirror image). b receives the decay coefficient of the
// positive phase once the shock has arrived, and is left as it is before.
double air_blast_empirical(double w, double t_off, double r, double& b, double angle,
                           std::int32_t ground);

// The *LOAD_AIR_BLAST commands: pass 1 adds the number of records of every face to work (one
// word per face, cleared by the caller) and returns their sum in faces; pass 2, after the
// face-load records have grown by that many, writes them after the records stored so far, the
// echo and the table files. Bad input stops the run in pass 1, before any file is opened.
void load_air_blast_input(std::int32_t pass, std::int32_t& faces, std::span<std::int32_t> work);

} // namespace tervane
