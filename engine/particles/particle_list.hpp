#pragma once
// Particle list files: a binary list of particles (tag, centre, size) that a later run, or the
// same run with particle domains, reads back as a binary include. Sequential records, each framed
// by its byte count before and after:
//   203 | n | n tags | 3n coordinates (x, y, z per particle) | n sizes
// 4-byte integers and reals, little-endian. Main thread only, at set-up.

#include <cstdint>
#include <string>

namespace tervane {

// "plist_<first tag>.bin", "_plist_<first tag>.bin" in a model with particle domains.
std::string plist_file_name(std::int32_t first_tag, bool particle_domains);

// Writes the list into the working directory and, in a model with particle domains, adds an
// *INCLUDE_BINARY command that names it. Ends the run when the file cannot be written.
void plist_write(const float* coords, const float* sizes, const std::int32_t* tags, std::int32_t n);

} // namespace tervane
