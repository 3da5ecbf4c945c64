#pragma once
// The keyword file of a component packing (GENERATE_COMPONENT_DISTRIBUTION): a *PARAMETER block
// (mesh densities, part id, radii), one component command per placed component referring to
// those parameters, then *END, for a later run to include. Cylinders, pipes and boxes get a
// random orientation from the run's generator while they are written (one triple per cylinder
// or pipe, at least two per box).

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

// The text of the file: centres 3 per component (component i at 3(i-1)..), d the six
// dimensions, type 1 sphere, 2 cylinder, 3 pipe, 4 box.
std::string component_list_text(const std::vector<float>& centres, std::int32_t K,
                                const double d[6], std::int32_t type, std::int32_t id);

// Writes the text to <output folder>glist_<id>.k, first under a temporary name that is then
// moved over the final one, so a failed write never leaves a partial list behind. A failure
// ends the run naming the file.
void component_list_write(const std::vector<float>& centres, std::int32_t K, const double d[6],
                          std::int32_t type, std::int32_t id);

} // namespace tervane
