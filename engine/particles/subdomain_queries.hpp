#pragma once
// Queries over the sub-domain table of the particle domain: the particle range of a
// sub-domain, and its fastest particle in play (the `vmax_dp` intrinsic). The particles of the
// table's entries lie back to back in the particle arrays in table order. Main thread.

#include <cstdint>

namespace tervane {

// The first of the table's 100 entries whose id matches: count = its particle count and, with
// mode 2, list[0 .. count) = its particle numbers (from 1) ascending. An unknown id or an entry
// without particles gives count 0 and leaves list untouched. `records` is the table, 10 words
// per entry; entries past `entries` are not searched.
void pdomain_find_subdomain_in(const std::int32_t* records, std::int64_t entries, std::int32_t id,
                               std::int32_t& count, std::int32_t* list, std::int32_t mode);
// The same on the domain's own table.
void pdomain_find_subdomain(std::int32_t id, std::int32_t& count, std::int32_t* list,
                            std::int32_t mode);

// Over the entry's particles in play: the largest speed (component 0) or the x, y, z of the
// first particle that has it (1, 2, 3); any other component, no entry, or nothing moving, 0.
// Velocities and positions are strided records whose first three words are the vector.
double pdomain_fastest_particle(std::int32_t id, std::int32_t component, const float* velo,
                                const float* coord, std::int32_t stride, const std::int32_t* leak,
                                const std::int32_t* records, std::int64_t entries);

// The intrinsic on the domain's arrays as they stand; 0 without a particle domain.
double pdomain_vmax_dp(std::int32_t id, std::int32_t component);

} // namespace tervane
