/*
 * Host entry points for the equation-of-state step: each forwards to the body shared with the
 * device and supplies what that body needs from the run. The run state is read afresh for each
 * point evaluated, so the time, time step and curve table must be current before a call. Control
 * enters at eos_update, which picks the tabulated or the Gruneisen form; the two pressure
 * functions give pressure and tangent alone, without touching stress.
 */
#include "materials/eos.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "materials/eos_body.hpp"

namespace tervane {

namespace {

// What the step reads from the run; the curve table only for the tabulated form.
eos_body::EosRun run_values(bool curves) {
    eos_body::EosRun run;
    // While this is false the body skips the viscosity, and with it the division by dt.
    run.damped = time_data[kCurrentTime] != time_start;
    run.dt = time_data[kTimeStep];
    // Without curves both pointers stay null, which suits the Gruneisen form because it never
    // reads them.
    if (curves) {
        run.curve_records = ptr(ip_lc_idat);
        run.curve_pairs = ptr(ip_lc_val);
    }
    return run;
}

} // namespace

void eos_pressure_gruneisen(const double& V, const double& V0, const double* eos, const double* P,
                            const double& energy, double& pressure, double& tangent) {
    eos_body::pressure_gruneisen(V, V0, eos, P, energy, pressure, tangent);
}

void eos_tabulated_pressure(const double& V, const double& V0, const double* eos,
                            const double& energy, double& pressure, double& tangent) {
    eos_body::tabulated_pressure(V, V0, eos, energy, run_values(true), pressure, tangent);
}

void eos_pressure_update(double* stress, const double* deps, const double& V, const double& V0,
                         const double* eos, const double* P, double& pressure, double& energy,
                         double& bulk, double& viscous, double& length) {
    eos_body::pressure_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length,
                              run_values(false));
}

void eos_tabulated_update(double* stress, const double* deps, const double& V, const double& V0,
                          const double* eos, const double* P, double& pressure, double& energy,
                          double& bulk, double& viscous, double& length) {
    eos_body::tabulated_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous,
                               length, run_values(true));
}

void eos_update(double* stress, const double* deps, const double& V, const double& V0,
                const double* eos, const double* P, double& pressure, double& energy,
                double& bulk, double& viscous, double& length) {
    // The test accepts a type slot within 0.5 of 4, so 3.9 still counts as tabulated; anything
    // else falls through to the Gruneisen form.
    if (eos_body::is_tabulated(eos))
        eos_tabulated_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length);
    else
        eos_pressure_update(stress, deps, V, V0, eos, P, pressure, energy, bulk, viscous, length);
}

} // namespace tervane
