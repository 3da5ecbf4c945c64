#include "elements/element_standins.hpp"

namespace tervane {

void solid_thickness_update(std::int32_t) {}

} // namespace tervane
