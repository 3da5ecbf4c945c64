#include "shells/shell_standins.hpp"

namespace tervane {

void rebar_contact() {}
void rebar_forces() {}
void rebar_sensor_output() {}
void rebar_part_output() {}

} // namespace tervane
