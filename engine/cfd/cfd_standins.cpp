/*
 * Both functions return the constant 0 and read no state.
 */
#include "cfd/cfd_standins.hpp"

namespace tervane {

double cfd_max_velocity() {
    return 0.0;
}
double cfd_flux_work() {
    return 0.0;
}

} // namespace tervane
