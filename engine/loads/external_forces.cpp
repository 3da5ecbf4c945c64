/*
 * Runs one cycle's external loads as a fixed sequence inside one timer: it clears the face
 * pressures of the last cycle, then calls each load routine once.
 */
#include "loads/external_forces.hpp"
#include "loads/sph_pressure_loads.hpp"

#include "cfd/apollo_coupling.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_step.hpp"
#include "core/keep_if_same.hpp"
#include "core/named_arrays.hpp"
#include "core/timers.hpp"
#include "fracture/split_run.hpp"
#include "loads/face_loads.hpp"
#include "loads/force_interaction.hpp"
#include "loads/load_standins.hpp"
#include "loads/point_loads.hpp"
#include "loads/smoothing.hpp"
#include "loads/undex.hpp"
#include "model/command_titles.hpp"
#include "model/faces.hpp"

#include <algorithm>

namespace tervane {

void external_forces() {
    timer_start_(kTimerExternalForces);
    // The face loads sum this cycle's pressures into the current-pressure column; the peak
    // and impulse columns keep their history.
    const std::int64_t faces = face_total;
    // The clear must precede face_load_apply, which subtracts each face's value from what the
    // column holds; otherwise pressures would pile up from cycle to cycle.
    if (faces > 0 && room(ip_face_val) >= kFaceValueCount * faces) {
        // Nine full columns are skipped, so this is column 10 counted from 1, kFaceValueCurrent in
        // face_load_apply.cpp.
        float* current = ptr(ip_face_val) + 9 * faces;
        fill_unless_same(current, faces, 0.0f);
    }
    face_load_apply();
    point_load_apply();
    undex_apply();
    gravity_load_apply();
    mass_damping_forces();
    centrifugal_load_apply();
    split_cohesive_forces();
    force_interact_apply();
    em_cable_apply();
    apollo_exchange();
    surface_smoothing_apply();
    element_smoothing_apply();
    cfd_step(2);
    sph_load_apply();
    timer_stop_(kTimerExternalForces);
}

} // namespace tervane
