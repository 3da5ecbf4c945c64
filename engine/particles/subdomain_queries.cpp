// Sub-domain queries (see subdomain_queries.hpp).
#include "particles/subdomain_queries.hpp"

#include "core/named_arrays.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

// The lookup and the size check in pdomain_vmax_dp share this limit, so the check covers the
// entries the lookup can reach.
constexpr std::int64_t kSearched = 100;

// The entry's first particle (from 1) and count; false when no entry has the id.
bool entry_range(const std::int32_t* records, std::int64_t entries, std::int32_t id,
                 std::int64_t& first, std::int32_t& count) {
    // The table stores counts, not offsets, so the first particle is the running sum of the counts
    // before the entry. With counts 40, 25 and 10 the third entry starts at 66.
    first = 1;
    const std::int64_t n = std::min(entries, kSearched);
    for (std::int64_t e = 0; e < n; ++e) {
        const std::int32_t* w = records + std::int64_t{kRecordWordsPerSubdomain} * e;
        if (w[0] == id) {
            count = w[2];
            return true;
        }
        first += w[2];
    }
    return false;
}

// Whole records alone count; leftover words at the end of the array are dropped by the division.
std::int64_t domain_entries() {
    return room(ip_pdomain_ipart) / kRecordWordsPerSubdomain;
}

} // namespace

void pdomain_find_subdomain_in(const std::int32_t* records, std::int64_t entries, std::int32_t id,
                               std::int32_t& count, std::int32_t* list, std::int32_t mode) {
    // Cleared before any check, so every early return reports an empty sub-domain.
    count = 0;
    std::int64_t first = 0;
    std::int32_t n = 0;
    if (records == nullptr || !entry_range(records, entries, id, first, n) || n <= 0) return;
    count = n;
    // Other modes give the count alone, which lets a caller size the list before asking for it
    // with mode 2; the list must hold count values.
    if (mode != 2 || list == nullptr) return;
    for (std::int32_t k = 0; k < n; ++k)
        list[k] = static_cast<std::int32_t>(first + k);
}

void pdomain_find_subdomain(std::int32_t id, std::int32_t& count, std::int32_t* list,
                            std::int32_t mode) {
    pdomain_find_subdomain_in(ptr(ip_pdomain_ipart), domain_entries(), id, count, list, mode);
}

double pdomain_fastest_particle(std::int32_t id, std::int32_t component, const float* velo,
                                const float* coord, std::int32_t stride, const std::int32_t* leak,
                                const std::int32_t* records, std::int64_t entries) {
    std::int64_t first = 0;
    std::int32_t n = 0;
    double best = 0.0, at[3] = {};
    if (records != nullptr && entry_range(records, entries, id, first, n))
        for (std::int64_t p = first; p < first + n; ++p) {
            // Particles with leak set to 1 are out of play and cannot be the fastest.
            if (leak[p - 1] == 1) continue;
            const float* v = velo + std::int64_t{stride} * (p - 1);
            const double s =
                std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
            // The strict comparison keeps the first particle on a tie and lets one at rest or with
            // a NaN speed leave the zero results as they are.
            if (!(s > best)) continue;
            best = s;
            const float* x = coord + std::int64_t{stride} * (p - 1);
            for (int a = 0; a < 3; ++a)
                at[a] = x[a];
        }
    if (component == 0) return best;
    if (component >= 1 && component <= 3) return at[component - 1];
    return 0.0;
}

double pdomain_vmax_dp(std::int32_t id, std::int32_t component) {
    if (room(ip_pdomain_ipart) <= 0 || room(ip_pdomain_idata) < 4) return 0.0;
    const std::int32_t* d = ptr(ip_pdomain_idata);
    const std::int64_t total = std::int64_t{d[0]} + d[1] + d[2] + d[3];
    // Velocities and coordinates take a full stride per particle, leak one word; an array that is
    // too short gives 0 instead of a read past its end.
    if (total <= 0 || room(ip_pdomain_velo) < kParticleCoordStride * total ||
        room(ip_pdomain_coord) < kParticleCoordStride * total || room(ip_pdomain_leak) < total)
        return 0.0;
    // A table entry claiming particles past the arrays would read past them.
    std::int64_t claimed = 0;
    const std::int32_t* rec = ptr(ip_pdomain_ipart);
    // Negative counts are taken as 0 so they cannot hide an excess elsewhere. With 100 particles,
    // entries of 80 and 30 claim 110 and the query returns 0.
    for (std::int64_t e = 0; e < std::min(domain_entries(), kSearched); ++e)
        claimed += std::max(rec[std::int64_t{kRecordWordsPerSubdomain} * e + 2], 0);
    if (claimed > total) return 0.0;
    return pdomain_fastest_particle(id, component, ptr(ip_pdomain_velo), ptr(ip_pdomain_coord),
                                    kParticleCoordStride, ptr(ip_pdomain_leak), rec,
                                    domain_entries());
}

} // namespace tervane
