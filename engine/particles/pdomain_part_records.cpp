// Parts turned into discrete particles: their particle slots and sub-domain records.
#include "particles/particle_domain.hpp"

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <cmath>
#include <string>

namespace tervane {
namespace {

// This part real is read by its number; a value above 0 makes explosive_like true whatever the
// material type.
constexpr PartReal kExplosiveMark = static_cast<PartReal>(49);
constexpr std::int32_t kExplosiveRecordCode = 2004, kSoilRecordCode = 3001;

// The count made up front and the choice made per part both go through this test. If they
// differed, the soil positions would not match the explosive records.
bool explosive_like(std::int32_t p) {
    const std::int32_t t = part_mat_type(p);
    return t == 39 || t == 46 || part_real(p, kExplosiveMark) > 0.0;
}

// Record position (from 1) gets the part; records from there to 99 move one place down.
void record_insert(std::int32_t position, std::int32_t p, std::int32_t code, std::int32_t count) {
    // The bound is tested before anything moves. Inserting at the last place shifts nothing and
    // overwrites that record.
    if (position > kSubdomainRecordMax)
        command_stop(kPdomainKeyword, 1, 1, 1,
                     "part " + std::to_string(part_i2u(p)) +
                         " cannot be turned into particles: the particle domain holds at most " +
                         std::to_string(kSubdomainRecordMax) + " sub-domain records");
    constexpr std::int64_t W = kRecordWordsPerSubdomain, T = kSubdomainTitleLength;
    std::int32_t* records = ptr(ip_pdomain_ipart);
    char* titles = ptr(ip_pdomain_title);
    // The walk runs from the end down, so each record is copied before its own place is
    // overwritten. At r = position the old record there lands one place lower and frees the slot.
    for (std::int32_t r = kSubdomainRecordMax - 1; r >= position; --r) {
        std::copy_n(records + W * (r - 1), W, records + W * r);
        std::copy_n(titles + T * (r - 1), T, titles + T * r);
    }
    std::int32_t* w = records + W * (position - 1);
    std::fill_n(w, W, 0);
    w[0] = part_i2u(p);
    w[1] = code;
    w[2] = count;
    w[3] = 1;
}

} // namespace

// Mode 3 inserts one record per part; in other modes just the particle counts in c grow. In both
// cases part_records is recounted from zero.
void pdomain_part_records(std::int32_t mode, PartRecordCounts& c) {
    PdomainModule& md = pdomain_module;
    md.part_records = 0;
    std::int32_t explosive_parts = 0;
    for (std::int32_t p = 1; p <= part_total; ++p)
        if (part_real(p, PartReal::particle_conversion) > 0.0 && explosive_like(p))
            ++explosive_parts;

    // Elements per part over the solid families, counted once.
    std::vector<std::int64_t> elements(static_cast<std::size_t>(part_total) + 1, 0);
    // The extra entry lets the part number serve directly as index; entry 0 stays unused.
    std::vector<double> volumes(static_cast<std::size_t>(part_total) + 1, 0.0);
    bool any = false;
    for (std::int32_t p = 1; p <= part_total && !any; ++p)
        any = part_real(p, PartReal::particle_conversion) > 0.0;
    if (any)
        for (std::int32_t t = 1; t <= 9; ++t)
            for (std::int32_t e = 1; e <= element_counts.solid[static_cast<std::size_t>(t - 1)];
                 ++e) {
                const std::int32_t p = element_part(e, t);
                // The range test comes first because the part number indexes both arrays.
                if (p < 1 || p > part_total || part_real(p, PartReal::particle_conversion) <= 0.0)
                    continue;
                ++elements[static_cast<std::size_t>(p)];
                volumes[static_cast<std::size_t>(p)] += element_volume(e, t);
            }

    // This is a snapshot because c.explosive_records grows in the loop, and explosive_parts
    // already covers the explosive parts of this call.
    const std::int32_t explosive_at_entry = c.explosive_records;
    std::int64_t element_total = 0;
    double volume_total = 0.0;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const double wanted = part_real(p, PartReal::particle_conversion);
        if (wanted <= 0.0) continue;
        ++md.part_records;
        const auto q = static_cast<std::size_t>(p);
        element_total += elements[q];
        volume_total += volumes[q];
        if (elements[q] == 0) continue;
        // lround rounds halves away from zero, so 2.5 gives 3 particles.
        const auto count = static_cast<std::int32_t>(std::lround(wanted));
        const bool explosive = explosive_like(p);
        if (mode != 3) {
            (explosive ? c.explosive : c.soil) += count;
            continue;
        }
        if (explosive) {
            record_insert(c.loaded_air + c.air_records + c.explosive_records + 1, p,
                          kExplosiveRecordCode, count);
            ++c.explosive_records;
        } else {
            // Soil goes behind the explosive records. With loaded_air 1, the other counts 0 and
            // one explosive part ahead of one soil part, the explosive record goes to 2 and the
            // soil record to 1 + 1 + 0 + 1 = 3.
            record_insert(c.loaded_air + c.air_records + explosive_at_entry + c.loaded_explosive +
                              explosive_parts + c.soil_records + 1,
                          p, kSoilRecordCode, count);
            ++c.soil_records;
        }
    }
    if (element_total > 0) {
        md.part_particles = 1;
        std::vector<double>& v = pdomain_entries.volume;
        const auto slot = static_cast<std::size_t>(pdomain_entries.size());
        if (v.size() <= slot) v.resize(slot + 1, 0.0);
        // The slot gets the mean element volume over all converted parts: 3 elements with a total
        // volume of 6 give 2.
        v[slot] = volume_total / double(element_total);
    }
}

} // namespace tervane
