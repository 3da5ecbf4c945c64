// The sub-cycled thermal step, the face temperatures of contact heat and the face distances of
// integration points.
#include "thermal/thermal.hpp"

#include "contact/contact.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "materials/material_blocks.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"

#include <cmath>

namespace tervane {

ThermalControl thermal_control;

void heat_conduction_reset();
void thermal_loads_reset();
void thermal_surface_loads_reset();
void thermal_radiation_reset();
void thermal_contact_reset();

namespace {

// Material block slot holding a curve number stored as a double; 0 selects the constant heat
// capacity.
constexpr std::int32_t kSlotHeatCapacityCurve = 78;
// Thermal work waits at most this many cycles.
constexpr std::int32_t kMaxSkipped = 9;

} // namespace

void thermal_reset() {
    thermal_control = ThermalControl{};
    heat_conduction_reset();
    thermal_loads_reset();
    thermal_surface_loads_reset();
    thermal_radiation_reset();
    thermal_contact_reset();
}

namespace {

// The text results of the thermal loads follow the text-output times, not the sub-cycling:
// a text-output cycle without thermal work still writes them, so no output time is lost.
void thermal_lines() {
    thermal_body_load_lines();
    thermal_surface_load_lines();
    bc_temperature_lines();
}

} // namespace

// Loads and friction heat go in first, conduction follows, and prescribed temperatures come last,
// so they act on the conducted result.
void thermal_step() {
    if (thermal_analysis == 0) return;
    auto& tc = thermal_control;
    tc.step_time += time_data[kTimeStep];
    // Count before this call: 0 right after thermal work, and n = 10 forces the work however
    // little time has built up.
    const std::int32_t n = tc.skipped++;
    // With a step scale of 0.9 and a critical step of 1e-3 the limit is 8.1e-4: cycles of 1e-4
    // wait eight times and the ninth does the work. At the start time the work is never put off.
    if (n <= kMaxSkipped && time_data[kCurrentTime] > time_start &&
        tc.step_time < 0.9 * time_data[kStepScale] * tc.critical_step) {
        thermal_lines();
        return;
    }
    // The loads book their heat into the points' energies, which the element modules keep.
    const bool devices = thermal_on_devices();
    if (devices) {
        timer_start_(kTimerHeatConduction);
        thermal_device_energies_fetch();
        timer_stop_(kTimerHeatConduction);
    }
    if (tc.two_phase != 0) {
        timer_start_(kTimerHeatConduction);
        heat_flux_refresh();
        timer_stop_(kTimerHeatConduction);
    }
    tc.skipped = 0;
    timer_start_(kTimerThermalLoads);
    thermal_body_load_apply();
    thermal_surface_load_apply();
    if (contact_friction_heat != 0) face_temperature_update();
    radiation_exchange();
    timer_stop_(kTimerThermalLoads);
    timer_start_(kTimerHeatConduction);
    heat_conduction();
    timer_stop_(kTimerHeatConduction);
    // Cleared only after loads and conduction, which run while it still holds the time summed over
    // the waiting cycles.
    tc.step_time = 0.0;
    bc_temperature_step();
    // The upload has to follow the last host change to the points, so it comes after the
    // prescribed temperatures.
    if (devices) {
        timer_start_(kTimerHeatConduction);
        thermal_device_energies_upload();
        timer_stop_(kTimerHeatConduction);
    }
    thermal_lines();
}

// Turns the heat collected on each face into one temperature rise for the element's integration
// points at that face. Every skip below leaves dq as it was, so heat not yet used stays booked.
void face_temperature_update() {
    if (room(ip_face_dq) < face_total || room(ip_face_t) < face_total) return;
    double* dq = ptr(ip_face_dq);
    double* ft = ptr(ip_face_t);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (dq[f - 1] == -1.0e20) continue;
        const std::int32_t ext = at(ip_face_ext, f);
        if (ext == 0) continue;
        const std::int32_t first = at(ip_face_2, f);
        const std::int32_t end = at(ip_face_2, static_cast<std::int64_t>(f) + 1);
        // Entries first to end - 1 list the face's elements; ext -1 picks the second if there is
        // one. With first = 5 and end = 7, j is 6 and the pair is read at 11 and 12.
        const std::int64_t j = ext == -1 && end - first >= 2 ? first + 1 : first;
        const std::int32_t e = at(ip_face_3, 2 * j - 1), t = at(ip_face_3, 2 * j);
        if (!is_solid_type(t)) continue;
        const std::int32_t m = element_mat(e, t);
        const std::int32_t h = material_type_entry(material_type_table.temperature, mat_type(m));
        if (h == 0) continue;
        std::int32_t points[kFaceNodesMax], count = 0;
        face_integration_points(t, at(ip_face_7, j), points, count);
        const double* P = ptr(ip_mat_parm) + static_cast<std::int64_t>(m - 1) * kMatParmWords;
        const double rho = slot_of(P, mat_slot::kDensity);
        double sum_mt = 0.0, M = 0.0;
        for (std::int32_t k = 0; k < count; ++k) {
            const double mq = rho * ip_volume(e, t, points[k]);
            sum_mt += mq * ip_history_get(e, t, points[k], h);
            M += mq;
        }
        if (M == 0.0) continue;
        // Mass-weighted mean before the new heat; the capacity curve is evaluated here.
        const double Tf = sum_mt / M;
        const auto curve =
            static_cast<std::int32_t>(std::lround(slot_of(P, kSlotHeatCapacityCurve)));
        const double c = curve != 0 ? curve_value(curve, Tf) : slot_of(P, mat_slot::kHeatCapacity);
        if (c == 0.0) continue;
        // For dq = 50, c = 500 and M = 0.01 the rise is 10, so a mean of 300 gives a face
        // temperature of 310.
        const double dT = dq[f - 1] / (c * M);
        dq[f - 1] = 0.0;
        ft[f - 1] = Tf + dT;
        // An equal rise keeps the differences between points and stores exactly c * M * dT = dq.
        for (std::int32_t k = 0; k < count; ++k)
            ip_history_set(e, t, points[k], h, ip_history_get(e, t, points[k], h) + dT);
    }
}

void thermal_face_init() {
    if (contact_friction_heat != 0) face_temperature_update();
}

// Relative distance of point q from face j: 0 on the face, 1 at the far side. Unknown types and
// face numbers return 1.
double ip_face_distance(std::int32_t t, std::int32_t q, std::int32_t j) {
    double s[4] = {};
    switch (t) {
    case 1:
        return 1.0 / 3.0;
    case 2:
    case 4:
    case 6: {
        if (j < 1 || j > 6) return 1.0;
        ip_natural_coord(t, q, s);
        // Odd faces lie at -1 and even ones at +1 of axis (j - 1) / 2: j = 4 with s[1] = 0.5 gives
        // 0.25.
        const double side = j % 2 == 0 ? 1.0 : -1.0;
        return 0.5 - 0.5 * side * s[(j - 1) / 2];
    }
    case 3:
    case 5: {
        // Face j lies opposite the corner whose volume coordinate measures the distance.
        static constexpr int kCoordinate[4] = {3, 2, 0, 1};
        if (j < 1 || j > 4) return 1.0;
        ip_natural_coord(t, q, s);
        return s[kCoordinate[j - 1]];
    }
    case 7:
    case 8:
    case 9: {
        static constexpr int kCoordinate[3] = {0, 2, 1};
        if (j < 1 || j > 5) return 1.0;
        ip_natural_coord(t, q, s);
        // Faces 1 to 3 read a corner coordinate directly; 4 and 5 are the ends s[3] = -1 and +1.
        if (j <= 3) return s[kCoordinate[j - 1]];
        return 0.5 - 0.5 * (j == 5 ? 1.0 : -1.0) * s[3];
    }
    default:
        return 1.0;
    }
}

} // namespace tervane
