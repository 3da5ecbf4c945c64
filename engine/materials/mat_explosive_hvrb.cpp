#include "materials/mat_explosive_hvrb.hpp"

namespace tervane {

void mat_explosive_hvrb_update() {}

} // namespace tervane
