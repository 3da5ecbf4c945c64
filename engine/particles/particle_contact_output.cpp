// The model-side ends of the particle contact results: the per-part lines of
// particle_contact.out at every text output.

#include "particles/particle_contact_output.hpp"
#include "particles/particle_structure_contact.hpp"

#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/model_counts.hpp"

#include <string>

namespace tervane {

namespace {
constexpr int kParticleContactUnit = 131;
}

void pdomain_part_output() {
    if (!io::unit_is_open(kParticleContactUnit) || part_total <= 0) return;
    if (room(ip_pdomain_plist) < part_total ||
        room(ip_pdomain_ascii) < std::int64_t{kPartContactWords} * part_total)
        return;
    std::string text;
    particle_contact_output(text, time_data[kCurrentTime], ptr(ip_pdomain_plist), part_total,
                            ptr(ip_pdomain_ascii));
    for (std::size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
        io::unit_write(kParticleContactUnit, std::string_view(text).substr(a, b - a));
}

} // namespace tervane
