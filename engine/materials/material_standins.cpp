/*
 * Reports zero crack nodes and entries to the caller on every pass.
 */
#include "materials/material_standins.hpp"

#include "model/element_types.hpp"

namespace tervane {

void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries) {
    crack_nodes = 0;
    entries = 0;
    // With no room for entry 1, pass 2 skips the write.
    if (pass == 2 && room(ip_crack_idata) >= 1) at(ip_crack_idata, 1) = 0;
}

} // namespace tervane
