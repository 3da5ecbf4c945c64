/*
 * Hands REFINE to standin_stop and leaves the entries argument unwritten.
 */
#include "mesh/mesh_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void refine_interface_setup(std::int32_t, std::int32_t&) {
    standin_stop("REFINE");
}

} // namespace tervane
