/*
 * Returns buffered mass and energy to cells with eta above 0.99 when the eta-weighted density sum
 * has dropped since the previous call, and separately applies a shear exchange to cell velocities.
 * The mass control carries one number between calls, the previous sum. The shear exchange keeps no
 * state: it gathers contributions in scratch, then changes the velocities in a second pass.
 */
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
    // Stored ahead of the early returns, so a call that hands nothing out still sets the sum the
    // next one compares with.
    previous_sum = static_cast<float>(held);
    // A previous sum of zero only records. A fall from 10 to 9 goes on; a rise from 9 to 9.5 stops
    // here. A positive sum is also needed as the divisor below.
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
        // Taken before the density changes, so mass and energy use one weight: with held 4,
        // density 1, mass 2 and energy 8, the cell gains 0.5 and 2.
        const double share = densg[k] / held;
        densg[k] = static_cast<float>(densg[k] + share * mass);
        enrg[k] = static_cast<float>(enrg[k] + share * energy);
    }
    return true;
}

void shear_exchange(const std::int32_t dims[3], const double size[3], double dt, float* velocity,
                    const float* density, const std::int32_t* blocking, float* scratch) {
    const std::int64_t n[3] = {dims[0], dims[1], dims[2]};
    const std::int64_t stride[3] = {1, n[0], n[0] * n[1]};
    const std::int64_t cells = n[0] * n[1] * n[2];
    if (cells <= 0) return;
    std::fill(scratch, scratch + 3 * cells, 0.0f);
    for (std::int64_t k = 0; k < n[2]; ++k)
        for (std::int64_t j = 0; j < n[1]; ++j)
            for (std::int64_t i = 0; i < n[0]; ++i) {
                const std::int64_t at[3] = {i, j, k};
                const std::int64_t c = i + stride[1] * j + stride[2] * k;
                if (blocking[c] == 2) continue;
                std::int64_t lo[3], up[3];
                double gradient[3][3]; // [component][axis]
                for (int b = 0; b < 3; ++b) {
                    lo[b] = at[b] > 0 ? c - stride[b] : c;
                    up[b] = at[b] + 1 < n[b] ? c + stride[b] : c;
                    // 2 inside the grid, 1 at its ends, 0 along an axis of one cell, where the
                    // gradient is set to zero instead of dividing.
                    const std::int64_t span = (up[b] - lo[b]) / stride[b];
                    for (int a = 0; a < 3; ++a)
                        gradient[a][b] =
                            span == 0
                                ? 0.0
                                : (double{velocity[4 * up[b] + a]} - velocity[4 * lo[b] + a]) /
                                      (static_cast<double>(span) * size[b]);
                }
                for (int b = 0; b < 3; ++b) {
                    if (up[b] == lo[b]) continue;
                    for (int a = 0; a < 3; ++a) {
                        if (a == b) continue;
                        const double term = 0.5 * dt * (gradient[a][b] + gradient[b][a]);
                        // The two neighbours get opposite amounts, so a component's scratch total
                        // stays zero apart from rounding.
                        scratch[3 * up[b] + a] = static_cast<float>(scratch[3 * up[b] + a] + term);
                        scratch[3 * lo[b] + a] = static_cast<float>(scratch[3 * lo[b] + a] - term);
                    }
                }
            }
    for (std::int64_t c = 0; c < cells; ++c) {
        if (density[c] == 0.0f) continue;
        // The floor limits the change in thin gas: a density of 0.25 divides as 1.
        const double rho = std::max(double{density[c]}, 1.0);
        for (int a = 0; a < 3; ++a)
            velocity[4 * c + a] =
                static_cast<float>(velocity[4 * c + a] + scratch[3 * c + a] / (rho * size[a]));
    }
}

} // namespace cfd

void cfd_bubble_mass_control() {
    // The size test must precede the read of entry 40.
    if (room(ip_cfd_idata) < 40 || cfd::iw(40) == 0) return;
    const std::int64_t n = cfd_grid().cells();
    if (n <= 0) return;
    cfd::bubble_mass_control(n, ptr(ip_cfd_eta), ptr(ip_cfd_densg), ptr(ip_cfd_enrg),
                             ptr(ip_cfd_dbuf), ptr(ip_cfd_ebuf), cfd::rw(40));
}

} // namespace tervane
