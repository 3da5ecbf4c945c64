#pragma once
// *FRAGMENT_CLEANUP: each command becomes one record of ten integers in ip_frag_iclean (word 1
// the internal part) and ten reals in ip_frag_rclean (1 the clean-up time, 2 the minimum
// fragment mass, 3 the minimum kinetic energy), which the structural fragment analysis applies;
// the commands are echoed as they are read. Set-up only.

#include <cstdint>

namespace tervane {

// Sizes the records, fills them and writes the echo block; an unknown part stops the run with
// a message naming the command and its data line.
void fragment_cleanup_echo();
// No records (the analysis then applies none).
void fragment_cleanup_reset();

} // namespace tervane
