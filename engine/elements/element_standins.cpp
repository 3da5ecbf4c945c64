#include "elements/element_standins.hpp"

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

void split_node_normals() {}
void tetq_defgrad() {}
void tetc_defgrad() {}
void hexq_defgrad() {}
void hexc_defgrad() {}
void pril_defgrad() {}
void priq_defgrad() {}
void pric_defgrad() {}
void tetq_strain_update() {}
void tetc_strain_update() {}
void hexq_strain_update() {}
void hexc_strain_update() {}
void pril_strain_update() {}
void priq_strain_update() {}
void pric_strain_update() {}
void tetq_forces() {}
void tetc_forces() {}
void hexq_forces() {}
void hexc_forces() {}
void pril_forces() {}
void priq_forces() {}
void pric_forces() {}
void solid_family_defgrad_point(std::int32_t, std::int32_t, std::int32_t, double*, std::int32_t) {}
void solid_thickness_update(std::int32_t) {}

} // namespace tervane
