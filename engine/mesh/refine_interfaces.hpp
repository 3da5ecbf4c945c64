#pragma once
// The records of the places where a refined region, or a cubic face on a quadratic one, meets
// its base mesh: per coarse (master) face the finer (slave) faces that lie on it and their
// owners, for the result database.
//
//   ip_refine_interface   records back to back from position 1: j (slave faces, at least 1),
//                         the master face's 4 corners, j x 4 slave corners (user node ids, 0
//                         stays 0), the user id of the master's first owner, then the j slave
//                         owners; 5 j + 6 integers each
//   refine_interface_count (model/feature_counts.hpp)  the records
//
// Set-up code, main thread.

#include <cstdint>

namespace tervane {

// From the interface node lists of the merges (coarse: the masters, fine: the slaves). Pass 1
// returns in size 1 plus the length of all records, pass 2 writes them (ip_refine_interface
// sized by the build in between); both count the records.
void refine_interface_setup(std::int32_t pass, std::int32_t& size);

} // namespace tervane
