#include "fracture/erosion_handoffs.hpp"

#include "cfd/cfd_erosion.hpp"
#include "elements/erosion.hpp"
#include "fracture/erosion_particles.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "particles/e2s_convert.hpp"
#include "particles/e2s_resync.hpp"

namespace tervane {

namespace {

// Element-to-SPH switch of the particle domains.
bool e2s_switch_on() {
    return pdomain_count > 0 && allocated(ip_pdomain_idata) && at(ip_pdomain_idata, 33) == 1;
}

} // namespace

void erosion_commit() {
    ErodedElement r{};
    while (erosion_pending_next(r)) {
        const std::int32_t e = r.e, t = r.t;
        std::int32_t code = r.code;
        // The energies must be current on the host before particles take them over.
        if (pdomain_count > 0 && element_energy_gpu != 0) element_energy_gpu_sync(1);
        // CFD cells coupled to the element.
        if (cfd_domain_count > 0 && (code == 2 || code == 3 || code == 6)) {
            cfd_erosion_fetch(t);
            cfd_erosion_fill(e, t, code);
        }
        // Element-to-SPH conversion.
        if (code != kErodeDeactivationNoSph && e2s_switch_on()) {
            gpu_mark_eroded_type(t);
            e2s_convert(e, t);
        }
        // Conversion to discrete particles, for the listed reasons only.
        if (code == kErodeDeactivationNoSph) code = kErodeDeactivation;
        if (code >= 1 && code <= 12 && pdomain_count > 0) erosion_to_particles(e, t);
    }
}

} // namespace tervane
