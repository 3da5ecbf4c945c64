/*
 * Empty bodies: calling either routine leaves the model's state unchanged.
 */
#include "solver/solver_standins.hpp"

namespace tervane {

void stiffness_damping(std::int32_t) {}
void stiffness_damping_complete() {}

} // namespace tervane
