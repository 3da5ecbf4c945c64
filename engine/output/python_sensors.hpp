#pragma once
// Python-scripted sensors (*OUTPUT_SENSOR_EXTENDED): user Python code that post-processes a
// range of finite-element output sensors every cycle. The command's title T names a module
// with the functions T.init and T.update; the values update returns are written at the
// command's interval to T_<id>.out in the working folder.
//
//   ip_senext_iglob  100 integers per command: 1-2 first and last sensor id; 3 value count m;
//                    4 function slots given; 5 update function; 6-10 curve indices; 11 the
//                    command id; 12-13 first and last state row
//   ip_senext_rglob  100 reals per command: 1 interval; 2 time since the last line
//   ip_senext_idata  100 integers per state row (one per served sensor): 1 sensor record
//   ip_senext_rdata  100 reals per state row: 1..m the values of the last call
//   ip_senext_title  80 characters per command: the file name
//
// Main thread only.

#include <cstdint>

namespace tervane {

// At most this many values per served sensor (a row holds 100 reals).
inline constexpr std::int32_t kPythonSensorMostValues = 99;

// Sizes the arrays, looks the Python functions up, writes the file headers and runs the init
// functions. Sets python_sensor_count.
void python_sensor_setup();

// Calls every update function once per served sensor; writes the lines that are due.
void python_sensor_update();

} // namespace tervane
