#include "shells/shell_standins.hpp"

namespace tervane {

void rebar_contact() {}
void rebar_forces() {}
void shell_junction_bending(std::int32_t) {}
void rebar_sensor_output() {}
void rebar_part_output() {}

} // namespace tervane
