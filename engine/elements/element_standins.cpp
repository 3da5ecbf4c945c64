#include "elements/element_standins.hpp"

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
