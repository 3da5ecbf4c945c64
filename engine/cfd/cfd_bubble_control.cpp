#include "cfd/cfd_bubble_control.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/named_arrays.hpp"

#include <algorithm>

namespace tervane {

namespace cfd {

bool bubble_mass_control(std::int64_t n, const float* eta, float* densg, float* enrg, float* dbuf,
                         float* ebuf, float& previous_sum) {
    double energy = 0.0, mass = 0.0, held = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
        energy += double{eta[k]} * ebuf[k];
        mass += double{eta[k]} * dbuf[k];
        held += double{eta[k]} * densg[k];
    }
    const double before = previous_sum;
    previous_sum = static_cast<float>(held);
    if (before == 0.0 || before - held <= 0.0 || held <= 0.0) return false;
    bool receiver = false;
    for (std::int64_t k = 0; k < n && !receiver; ++k)
        receiver = eta[k] > 0.99f;
    if (!receiver) return false;
    // Emptying the buffers without giving them back would destroy that gas; it stays in them
    // for the cell update unless it is handed to the bubble here.
    std::fill(dbuf, dbuf + n, 0.0f);
    std::fill(ebuf, ebuf + n, 0.0f);
    for (std::int64_t k = 0; k < n; ++k) {
        if (eta[k] <= 0.99f) continue;
        const double share = densg[k] / held;
        densg[k] = static_cast<float>(densg[k] + share * mass);
        enrg[k] = static_cast<float>(enrg[k] + share * energy);
    }
    return true;
}

} // namespace cfd

void cfd_bubble_mass_control() {
    if (room(ip_cfd_idata) < 40 || cfd::iw(40) == 0) return;
    const std::int64_t n = cfd_grid().cells();
    if (n <= 0) return;
    cfd::bubble_mass_control(n, ptr(ip_cfd_eta), ptr(ip_cfd_densg), ptr(ip_cfd_enrg),
                             ptr(ip_cfd_dbuf), ptr(ip_cfd_ebuf), cfd::rw(40));
}

} // namespace tervane
