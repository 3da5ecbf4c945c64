#include "materials/material_standins.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/message_catalogue.hpp"
#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tervane {

void shell_stress_update() {}
void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries) {
    crack_nodes = 0;
    entries = 0;
    if (pass == 2 && room(ip_crack_idata) >= 1) at(ip_crack_idata, 1) = 0;
}

} // namespace tervane
