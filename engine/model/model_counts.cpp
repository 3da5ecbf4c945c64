/*
 * Holds the model-wide totals and largest ids as plain globals, zero from program start, and
 * returns them to zero together for another run.
 */
#include "model/model_counts.hpp"

namespace tervane {

std::int32_t node_total = 0;
std::int32_t node_id_max = 0;
std::int32_t part_total = 0;
std::int32_t part_id_max = 0;
std::int32_t material_total = 0;
std::int32_t eos_total = 0;
std::int32_t element_id_max = 0;
std::int32_t edge_total = 0;

void model_counts_reset() {
    node_total = node_id_max = 0;
    part_total = part_id_max = 0;
    material_total = eos_total = 0;
    element_id_max = 0;
    edge_total = 0;
}

} // namespace tervane
