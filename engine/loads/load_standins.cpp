/*
 * Forwards the per-cycle mass damping call to whichever routine was installed last, doing nothing
 * until one is.
 */
#include "loads/load_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

namespace {
void (*mass_damping_routine)() = nullptr;
}
void mass_damping_forces_install(void (*routine)()) {
    mass_damping_routine = routine;
}
void mass_damping_forces() {
    if (mass_damping_routine) mass_damping_routine();
}

} // namespace tervane
