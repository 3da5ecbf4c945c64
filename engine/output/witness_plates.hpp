#pragma once
// Witness plates (*OUTPUT_WITNESS_PLATE): a part behind a target whose failed elements are the
// holes. At each text-output step each plate reports in witness.out the perforated area (the
// weights of its failed elements), their weighted centre, the radius that encloses them and the
// area enclosed by their outline; the outline can be written to witness_path.k.
//
//   ip_witness_idata     10 integers per plate: 1 id; 2 part user id; 3-4 first and last
//                        position in ip_witness_list; 5 path flag
//   ip_witness_rdata     10 reals per plate: 1-3 direction of view
//   ip_witness_list      (element index, ElementType) per element of the plate's part
//   ip_witness_position  4 reals per listed element: its centre at set-up and its weight (the
//                        largest area among its external faces)
//
// Main thread only.

#include <cstdint>

namespace tervane {

// Sizes the arrays and runs both passes of the set-up; sets witness_count.
void witness_setup();

// The witness.out line of every plate, and witness_path.k for plates with the path flag.
void witness_path_export();

} // namespace tervane
