#include "app/engine_reset.hpp"

#include "core/material_type_facts.hpp"
#include "core/progress.hpp"
#include "core/messages.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "materials/material_registry.hpp"
#include "output/result_text_files.hpp"

namespace tervane {

namespace {

// Where lower layers call up: each higher layer's routine goes into its slot.
void callbacks_install() {
    result_unit_namer_install(result_unit_file);
    material_type_facts_install(material_registry_facts);
}

} // namespace

void engine_reset() {
    run_state_reset();
    feature_counts_reset();
    run_phase_reset();
    run_settings_reset();
    run_control_reset();
    msg_state_reset();
    model_counts_reset();
    callbacks_install();
}

} // namespace tervane
