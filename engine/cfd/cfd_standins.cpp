#include "cfd/cfd_standins.hpp"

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
#include "model/material_type_table.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tervane {

namespace {


} // namespace

void cfd_step(std::int32_t) {}
void powder_burn_step(std::int32_t) {}
void detonation_trigger() {}
void cfd_erosion_sync(std::int32_t) {}
void cfd_erosion_update(std::int32_t, std::int32_t, std::int32_t) {}
void cfd_fsi_update() {}
void blast_export_write() {}
void detonation_setup() {
    standin_stop("DETONATION");
}
void powder_burn_echo(std::int32_t /*pass*/, std::int32_t& parts, std::int32_t& nodes,
                      std::int32_t& elements) {
    parts = nodes = elements = 0;
    if (powder_burn_flag != 1) return;
    const KeywordLookup mat = keyword_lookup(1000 + kPowderBurnMaterial);
    std::cerr << "tervane: the powder burn of the command *" << mat.name
              << " is not available yet in this build (the model build does not handle it)\n";
    program_exit_(1);
}
void cfd_output() {}

} // namespace tervane
