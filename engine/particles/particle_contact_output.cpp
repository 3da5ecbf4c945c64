// The model-side ends of the particle contact results: the per-part lines of
// particle_contact.out at every text output, and the node impulses of the result output.

#include "particles/particle_standins.hpp"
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

// The impulse magnitude each node received since the last text output (word 1 of its particle
// pressure record) is added to its running impulse; the caller then clears the records.
void node_impulse_update(double* pforce, float* impulse, std::int32_t mode) {
    if (mode != 0 || pforce == nullptr || impulse == nullptr) return;
    if (impulse == ptr(ip_node_impulse) && room(ip_node_impulse) < node_total) return;
    for (std::int32_t k = 0; k < node_total; ++k)
        impulse[k] = static_cast<float>(impulse[k] + pforce[3 * std::int64_t{k}]);
}

} // namespace tervane
