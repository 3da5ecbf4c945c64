#include "solver/solver_standins.hpp"

#include "model/command_counts.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"

namespace tervane {

void add_mass_update(std::int32_t) {}
void stiffness_damping(std::int32_t) {}
void stiffness_damping_complete() {}
void balance_mass_input() {
    standin_stop("BALANCE_SURFACE_MASS");
}

} // namespace tervane
