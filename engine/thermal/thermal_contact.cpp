// Heat across contacts and merge ties.
#include "thermal/thermal.hpp"

namespace tervane {

void thermal_contact() {}

} // namespace tervane
