/*
 * Runs a small state machine that decides when solid element data is fetched from the device and
 * when SPH particle data is sent back. Marking a family fetches its arrays at most once per period
 * and raises the shared resync_state.global to 2, without which neither sending function does
 * anything. gpu_resync_eroded closes the period by resetting that state, whereas
 * gpu_resync_send_pending leaves it raised. Particle data leaves through a replaceable routine,
 * and the coincidence search builds its own temporary cell grid.
 */
#include "particles/e2s_resync.hpp"

#include "core/gpu_element_data.hpp"
#include "core/named_arrays.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

ResyncState resync_state;

namespace {

ParticleSendRoutine particle_send = nullptr;
std::int32_t sends_made = 0;

// Asks for 50 words although the flag is word 33, because gpu_mark_eroded_type goes on to read
// word 50.
bool conversion_on() {
    return pdomain_count > 0 && room(ip_pdomain_idata) >= 50 && at(ip_pdomain_idata, 33) == 1;
}

// Counts the transfer even when no routine is installed, so the count follows the logic and not
// the hardware.
void send(std::int32_t quantity, std::int32_t block, const float* host) {
    ++sends_made;
    if (particle_send != nullptr) particle_send(quantity, block, host);
}

} // namespace

// Clears the state and the count but keeps the installed routine.
void e2s_resync_reset() {
    resync_state = ResyncState{};
    sends_made = 0;
}

void particle_send_install(ParticleSendRoutine routine) {
    particle_send = routine;
}

std::int32_t particle_sends_made() {
    return sends_made;
}

void gpu_mark_eroded_type(std::int32_t f) {
    if (!conversion_on() || f < 1 || f > kSolidFamilyCount) return;
    std::int32_t& state = resync_state.family[f - 1];
    // The family was already fetched in this period; fetching again would copy over what the host
    // has changed in its arrays since.
    if (state == 2) {
        resync_state.global = 2;
        return;
    }
    // Word 45 is id[44] of e2s_relax_grid_build: zero makes e2s_relax ignore the grid until it is
    // built again.
    if (at(ip_pdomain_idata, 50) != 0) at(ip_pdomain_idata, 45) = 0;
    if (gpu_elements_switch() != 0 && element_count(f) > 0) {
        const SolidFamilyArrays& a = solid_family(f);
        gpu::gpu_get_element_data_(f, gpu::kGpuHistory, ptr(a.history));
        gpu::gpu_get_element_data_(f, gpu::kGpuStress, ptr(a.stress));
        gpu::gpu_get_element_data_(f, gpu::kGpuStrain, ptr(a.strain));
        gpu::gpu_get_element_data_(f, 1, ptr(a.rmat));
    }
    state = 2;
    resync_state.global = 2;
}

namespace {

// The SPH particle state as conversion leaves it on the host, to the devices.
void send_particle_state() {
    // History is stored in blocks of n_sph values by SPH order, so with 1000 particles block 14
    // starts at value 14000. Pressure is indexed by global particle number, hence the offset B. A
    // full pass makes 18 sends: 16 history blocks, pressure and stress.
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t B = std::int64_t{id[0]} + id[1] + id[2], n_sph = id[3];
    if (n_sph <= 0 || room(ip_pdomain_hist) < 21 * n_sph || room(ip_pdomain_pres) < B + n_sph)
        return;
    // Everything conversion writes except history block 2 (the effective stress, which the
    // first material update rewrites); blocks counted from 1 here, from 0 in the list. Block 15
    // holds the element's pressure, which the particle's first material update reads before its
    // force pass refreshes it: without it the device's first damage step took the pool's 0 for
    // that pressure.
    constexpr std::int32_t kBlocks[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19, 20};
    const float* hist = ptr(ip_pdomain_hist);
    for (const std::int32_t b : kBlocks)
        send(9, b, hist + b * n_sph);
    send(18, 0, ptr(ip_pdomain_pres) + B);
    // The stresses whatever the stress flag says: conversion fills them for every material, and
    // the device's material updates of the models that leave the flag 0 (ceramics, concretes,
    // the cap model) start from them as the host's do.
    if (room(ip_pdomain_stress) >= 6 * n_sph) send(6, 0, ptr(ip_pdomain_stress));
}

} // namespace

void gpu_resync_eroded() {
    if (!conversion_on() || resync_state.global != 2) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t B = std::int64_t{id[0]} + id[1] + id[2], n_sph = id[3];
    if (n_sph > 0)
        sph_coincident_remove(ptr(ip_pdomain_coord), ptr(ip_pdomain_leak), B + 1, B + n_sph);
    // The removal may have put particles out of play, so the relaxation grid is dropped as well.
    at(ip_pdomain_idata, 45) = 0;
    send_particle_state();
    // Reset last, since the new period starts here: the next erosion in a family fetches its
    // arrays again.
    resync_state = ResyncState{};
}

void gpu_resync_send_pending() {
    if (!conversion_on() || resync_state.global != 2) return;
    send_particle_state();
}

// Sorts the in-play particles into cells at least h wide, h being the largest radius, and compares
// each with those in the cells around it. With h = 0 the tolerance is 0 and nothing is removed.
void sph_coincident_remove(const float* coord, std::int32_t* leak, std::int64_t first,
                           std::int64_t last) {
    if (last < first) return;
    double h = 0.0, lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    bool any = false;
    for (std::int64_t p = first; p <= last; ++p) {
        if (leak[p - 1] == 1) continue;
        any = true;
        const float* x = coord + 8 * (p - 1);
        h = std::max(h, double(x[3]));
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(x[a]));
            hi[a] = std::max(hi[a], double(x[a]));
        }
    }
    if (!any) return;
    const std::int64_t length = last - first + 1;
    double L[3];
    std::int64_t n[3];
    for (int a = 0; a < 3; ++a) {
        L[a] = hi[a] - lo[a];
        // Truncation keeps the cells no narrower than h: an extent of 10 with h = 3 gives 3 cells
        // of 3.33. A flat axis gets one cell.
        const double q = h > 0.0 ? std::trunc(L[a] / h) : 1.0;
        n[a] = q >= 1.0 && q < 1.0e6 ? static_cast<std::int64_t>(q) : 1;
    }
    while (n[0] * n[1] * n[2] > length) {
        // Scales all axes down together; the factor 0.999 makes sure every count above 1 shrinks,
        // so the loop ends. For 1000 particles, 20 x 20 x 20 cells become 9 x 9 x 9.
        const double f = std::cbrt(double(length) / double(n[0] * n[1] * n[2])) * 0.999;
        for (auto& k : n)
            k = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(double(k) * f)));
    }
    const auto axis = [&](double x, int a) -> std::int64_t {
        if (!(L[a] > 0.0)) return 1;
        const double q = std::trunc((x - lo[a]) * double(n[a]) / L[a]);
        if (!(q >= 0.0)) return 1;
        return std::min<std::int64_t>(n[a], static_cast<std::int64_t>(q) + 1);
    };
    const std::int64_t cells = n[0] * n[1] * n[2];
    const auto cell = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return i + n[0] * ((j - 1) + n[1] * (k - 1));
    };
    // Set-up work, once per re-sync period: the grid lives only for this call.
    std::vector<std::int64_t> start(static_cast<std::size_t>(cells) + 2, 0);
    std::vector<std::int64_t> list;
    list.reserve(static_cast<std::size_t>(length));
    const auto cell_of = [&](std::int64_t p) {
        const float* x = coord + 8 * (p - 1);
        return cell(axis(x[0], 0), axis(x[1], 1), axis(x[2], 2));
    };
    for (std::int64_t p = first; p <= last; ++p)
        if (leak[p - 1] != 1) ++start[static_cast<std::size_t>(cell_of(p))];
    // Cell c was counted at index c, so the running sum leaves its first entry at start[c - 1]:
    // counts 2, 0, 3 give 0, 2, 2, 5, 5. The placing advances the copy in fill, as the search
    // still needs start.
    for (std::int64_t c = 1; c <= cells + 1; ++c)
        start[static_cast<std::size_t>(c)] += start[static_cast<std::size_t>(c - 1)];
    list.assign(static_cast<std::size_t>(start[static_cast<std::size_t>(cells)]), 0);
    std::vector<std::int64_t> fill(start.begin(), start.end());
    // Cell c holds list[start[c - 1] .. start[c] - 1], ascending.
    for (std::int64_t p = first; p <= last; ++p)
        if (leak[p - 1] != 1)
            list[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell_of(p) - 1)]++)] = p;
    const double tol = 0.1 * h;
    // Marks take effect at once, and in ascending order: if 5, 8 and 9 coincide, 5 goes because of
    // 8, 8 because of 9, and 9 finds no partner left. Running this in parallel or in another order
    // would change who stays.
    for (std::int64_t p = first; p <= last; ++p) {
        if (leak[p - 1] == 1) continue;
        const float* x = coord + 8 * (p - 1);
        std::int64_t a0[3], a1[3];
        for (int a = 0; a < 3; ++a) {
            // A window of h each way is ample, as partners differ by less than 0.1 h along every
            // axis.
            a0[a] = axis(double(x[a]) - h, a);
            a1[a] = axis(double(x[a]) + h, a);
        }
        bool gone = false;
        for (std::int64_t k = a0[2]; k <= a1[2] && !gone; ++k)
            for (std::int64_t j = a0[1]; j <= a1[1] && !gone; ++j)
                for (std::int64_t i = a0[0]; i <= a1[0] && !gone; ++i) {
                    const std::int64_t c = cell(i, j, k);
                    for (std::int64_t e = start[static_cast<std::size_t>(c - 1)];
                         e < start[static_cast<std::size_t>(c)]; ++e) {
                        const std::int64_t q = list[static_cast<std::size_t>(e)];
                        // The lists were made before any removal, so leak has to be read again
                        // here.
                        if (q == p || leak[q - 1] == 1) continue;
                        const float* y = coord + 8 * (q - 1);
                        const double d = std::abs(double(x[0]) - y[0]) +
                                         std::abs(double(x[1]) - y[1]) +
                                         std::abs(double(x[2]) - y[2]);
                        if (d < tol) {
                            leak[p - 1] = 1;
                            gone = true;
                            break;
                        }
                    }
                }
    }
}

} // namespace tervane
