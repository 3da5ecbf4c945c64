#pragma once
// Damage maps: the damage of one part sampled on a grid of cells over a box at the end of a run
// and written as a *MAP keyword file (*OUTPUT_DAMAGE_MAP), and the imposing of such a map on the
// elements of a later run (*INITIAL_DAMAGE_MAP).
//
//   ip_outdmap_idata   100 integers per map: 1 id, 2 part index, 3-5 nx, ny, nz, 6 coordinate
//                      system index (0: none)
//   ip_outdmap_rdata   100 reals per map: 1-3 lower corner, 4-6 upper corner
//   ip_outdmap_cdata   160 characters per map: the title
//   ip_inidmap_idata   100 integers per mapping: 1 id, 2 entity type, 3 entity id, 4 map id,
//                      5 coordinate system id, 6 erode flag (1: elements over empty cells stay)
//   ip_inidmap_rdata   100 reals per mapping: 1 activation time (1e20 once applied), 2-4
//                      impulse, 5 damage scale factor, 6-8 first and 9-11 second corner
//   ip_inidmap_cdata   160 characters per mapping: the title
//
// Main thread only.

#include <cstdint>

namespace tervane {

// Sizes the map records, fills them and writes "[ OUTPUT DAMAGE MAPS ]".
void output_damage_map_setup();
void output_damage_map_input();

// Writes damage_map<ID>.k in the working folder for every map, in command order.
void damage_map_export();

// Fills the mapping records (their arrays sized by the caller) and writes "[ DAMAGE MAPPING ]".
void damage_mapping_input();

// Applies every mapping whose activation time has come (mode 1 at set-up, 0 in the cycle);
// returns at once while the earliest pending activation lies ahead.
void damage_mapping_apply(std::int32_t mode);
// Forgets the earliest pending time: the next application looks at every record (tests).
void damage_mapping_pending_reset();

} // namespace tervane
