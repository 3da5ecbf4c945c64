#include "loads/load_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void force_interact_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                          std::int32_t&) {
    standin_stop("LOAD_FORCE_INTERACT");
}
void em_cable_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_EM_CABLE");
}
namespace {
void (*mass_damping_routine)() = nullptr;
}
void mass_damping_forces_install(void (*routine)()) {
    mass_damping_routine = routine;
}
void mass_damping_forces() {
    if (mass_damping_routine) mass_damping_routine();
}
void force_interact_apply() {}
void em_cable_forces() {}

} // namespace tervane
