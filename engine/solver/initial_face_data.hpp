#pragma once
// *INITIAL_FACE_DATA: gas pressure, density, temperature and flow velocity for the faces named
// by their corner nodes (the layout of the CFD face-data export), copied into the first four
// face values of both ip_face_ini_val and ip_face_val (value k of face f at (k - 1) F + f).
// A record that names no outer face is skipped; a later record for the same face wins.

#include <cstdint>

namespace tervane {

// Stops the run at a node id that is no node (message 16, naming the record).
void initial_face_data_setup();

} // namespace tervane
