#include "connectors/connector_standins.hpp"

#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/material_type_table.hpp"

namespace tervane {

void merge_forces(std::int32_t) {}
void merge_failure_setup() {
    stop_if_present({"MERGE_FAILURE"});
}

} // namespace tervane
