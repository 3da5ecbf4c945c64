#pragma once
// The timing report at the end of a run (and on request from the run-control file): the time
// of every category of the cycle, the model information on added and eroded mass, and the
// estimated time to complete.

#include <string>

namespace tervane {

// The time report on the console and, with the echo on, in the echo file; then, unless the
// run is terminating, the estimated time to complete.
void timing_report();

// "   123.456   (0h:2m:3s)": seconds in F10.3, three blanks, and h:m:s without padding.
std::string total_time_text(float seconds);

// 40 characters: the mass in ten characters, then from character 14 "(" share "%)".
std::string mass_percent_text(double mass, double total);

} // namespace tervane
