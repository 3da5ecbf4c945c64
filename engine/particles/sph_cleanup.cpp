// The clean-ups of the particle domain during the run: particles of a sub-domain inside a
// geometry, or SPH fragments that are small, light, slow or move the wrong way, taken out of
// play at their times.
#include "particles/sph_cleanup.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_start.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Scratch of the fragment search, grown when a clean-up first needs it and kept.
struct CleanupScratch {
    // These vectors only grow across clean-ups. Besides holding the next wave, next serves as the
    // removal flag per fragment once labelling is done.
    std::vector<std::int32_t> pointers, list, label, wave, next;
    // Sums per fragment, indexed by fragment number less 1: one mass and three consecutive
    // momentum components each.
    std::vector<double> mass, momentum;
    std::vector<std::int64_t> count;
};
// Shared by sph_fragment_cleanup, which sizes the grid arrays, and sph_fragment_label, which
// clears and refills the rest, so two clean-ups cannot run at once.
CleanupScratch cs;

// Walks the sub-domain records of 100 words and tests the particles of those whose word 6 matches
// sub_id. Words 4 and 5 give the first and last particle, counted from 1 and both included; they
// are clipped to the length of the leak array.
void geometry_cleanup(std::int32_t sub_id, std::int32_t geometry) {
    std::int32_t id = geometry, kind = 0;
    GeometryShape shape{};
    geometry_fetch(id, kind, shape, kPdomainCleanupKeyword);
    const std::int64_t records = room(ip_pdomain_isub) / 100;
    const float* coord = ptr(ip_pdomain_coord);
    std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int64_t n = room(ip_pdomain_leak);
    for (std::int64_t r = 0; r < records; ++r) {
        const std::int32_t* w = ptr(ip_pdomain_isub) + 100 * r;
        if (w[6] != sub_id) continue;
        for (std::int64_t p = std::max(w[4], 1); p <= std::min<std::int64_t>(w[5], n); ++p) {
            if (leak[p - 1] == 1) continue;
            const float* x = coord + 8 * (p - 1);
            const double point[3] = {x[0], x[1], x[2]};
            std::int32_t inside = 0;
            geometry_contains(point, shape, kind, inside, 0.0);
            if (inside == 1) leak[p - 1] = 1;
        }
    }
}

} // namespace

void sph_fragment_label(const SphFragmentGrid& g, const float* coord, const float* velo,
                        const float* length, std::int32_t* leak, std::int64_t first, std::int64_t S,
                        double min_mass, double min_energy, double min_speed,
                        const double* direction, std::int32_t* label) {
    std::fill_n(label, S, 0);
    cs.wave.clear();
    cs.next.clear();
    cs.mass.clear();
    cs.momentum.clear();
    cs.count.clear();
    const auto in_play = [&](std::int64_t I) { return leak[first + I] == 0; };
    std::int64_t scan = 0;
    std::int32_t fragment = 0;
    for (;;) {
        if (cs.wave.empty()) {
            // The scan never has to go back: no label is cleared and no leak flag changes while
            // the fragments grow.
            while (scan < S && (!in_play(scan) || label[scan] != 0))
                ++scan;
            if (scan == S) break;
            ++fragment;
            label[scan] = fragment;
            cs.wave.push_back(static_cast<std::int32_t>(scan));
            cs.mass.push_back(0.0);
            cs.count.push_back(0);
            for (int a = 0; a < 3; ++a)
                cs.momentum.push_back(0.0);
        }
        for (const std::int32_t I : cs.wave) {
            const float* p = coord + 8 * (first + I);
            // The reach is the length of the wave particle alone; the length of J plays no part. A
            // length of zero finds no neighbour.
            const double h = length[I];
            std::int32_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                std::int32_t k = 0;
                if (g.edge[a] > 0.0) {
                    const double q = (p[a] - g.lower[a]) / g.edge[a];
                    // The cell counts from 1 here, and the cap keeps the quotient within a 32-bit
                    // integer. With lower 0, edge 0.5 and x = 1.2, q = 2.4 gives k = 3; with four
                    // cells on the axis the search covers cells 1 to 3 counted from 0.
                    k = q >= 0.0 ? static_cast<std::int32_t>(std::min(q, 2e9)) + 1 : 1;
                }
                k = std::clamp(k, 1, g.n[a]);
                lo[a] = std::max(k - 1, 1) - 1;
                hi[a] = std::min(k + 1, g.n[a]) - 1;
            }
            for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
                for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
                    for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                        const std::int64_t c =
                            ix + std::int64_t{g.n[0]} * (iy + std::int64_t{g.n[1]} * iz);
                        for (std::int32_t l = g.pointers[c]; l < g.pointers[c + 1]; ++l) {
                            const std::int64_t J = g.list[l - 1] - first - 1;
                            if (J < 0 || J >= S || label[J] != 0 || !in_play(J)) continue;
                            const float* q = coord + 8 * (first + J);
                            const double d = std::sqrt(double(q[0] - p[0]) * (q[0] - p[0]) +
                                                       double(q[1] - p[1]) * (q[1] - p[1]) +
                                                       double(q[2] - p[2]) * (q[2] - p[2]));
                            if (d < h) {
                                // Any nonzero label stops a second particle of this wave from
                                // queueing J again; the real number follows once the wave is
                                // complete.
                                label[J] = -1;
                                cs.next.push_back(static_cast<std::int32_t>(J));
                            }
                        }
                    }
        }
        // The next wave in index order.
        std::sort(cs.next.begin(), cs.next.end());
        for (const std::int32_t J : cs.next)
            label[J] = fragment;
        cs.wave.swap(cs.next);
        cs.next.clear();
    }

    for (std::int64_t I = 0; I < S; ++I) {
        if (label[I] <= 0 || !in_play(I)) continue;
        const auto k = static_cast<std::size_t>(label[I] - 1);
        const float* v = velo + 8 * (first + I);
        cs.count[k] += 1;
        // Word 3 of a velocity record is the particle's mass.
        cs.mass[k] += v[3];
        for (int a = 0; a < 3; ++a)
            cs.momentum[3 * k + static_cast<std::size_t>(a)] += double(v[3]) * v[a];
    }
    std::vector<std::int32_t>& out = cs.next; // removal flag per fragment
    out.assign(static_cast<std::size_t>(fragment), 0);
    // Without thresholds the fragment with the most particles stays, whatever its mass. On a tie
    // the lowest number wins, as only a greater count replaces it.
    if (min_mass == 0.0 && min_energy == 0.0 && min_speed == 0.0) {
        std::int32_t keep = 0;
        for (std::int32_t k = 1; k < fragment; ++k)
            if (cs.count[static_cast<std::size_t>(k)] > cs.count[static_cast<std::size_t>(keep)])
                keep = k;
        for (std::int32_t k = 0; k < fragment; ++k)
            out[static_cast<std::size_t>(k)] = k != keep ? 1 : 0;
    } else {
        const double dl = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                    direction[2] * direction[2]);
        for (std::int32_t k = 0; k < fragment; ++k) {
            const auto q = static_cast<std::size_t>(k);
            const double m = cs.mass[q];
            double vbar[3];
            for (int a = 0; a < 3; ++a)
                vbar[a] = cs.momentum[3 * q + static_cast<std::size_t>(a)] / std::max(m, 1.0e-20);
            // With a direction, u is the signed speed along it. For direction (0, 0, 2) and mean
            // velocity (0, 3, -4), u = -4, so even a min_speed of 0 rejects the fragment; without
            // a direction u = 5.
            const double u =
                dl > 0.0
                    ? (direction[0] * vbar[0] + direction[1] * vbar[1] + direction[2] * vbar[2]) /
                          dl
                    : std::sqrt(vbar[0] * vbar[0] + vbar[1] * vbar[1] + vbar[2] * vbar[2]);
            const double E = 0.5 * m * u * u;
            // One failed threshold is enough, and a value equal to its threshold passes.
            out[q] = min_speed > u || m < min_mass || E < min_energy ? 1 : 0;
        }
    }
    for (std::int64_t I = 0; I < S; ++I)
        if (label[I] > 0 && in_play(I) && out[static_cast<std::size_t>(label[I] - 1)] == 1)
            leak[first + I] = 1;
    out.clear();
}

void sph_fragment_cleanup(double min_mass, double min_energy, double min_speed,
                          const double* direction) {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t first = std::int64_t{id[0]} + id[1] + id[2], S = id[3];
    if (S <= 0) return;
    const std::int64_t all = first + S;
    // The grid build also keeps cells and ranks behind the pointers, using up to 5 * all words in
    // total, so this size must not be cut to the cell count.
    if (static_cast<std::int64_t>(cs.pointers.size()) < 5 * all + 2)
        cs.pointers.resize(static_cast<std::size_t>(5 * all + 2));
    if (static_cast<std::int64_t>(cs.list.size()) < S + 1)
        cs.list.resize(static_cast<std::size_t>(S + 1));
    if (static_cast<std::int64_t>(cs.label.size()) < S)
        cs.label.resize(static_cast<std::size_t>(S));
    std::int32_t n = 0;
    // With no SPH particle in play the build returns before writing the pointers; the labelling
    // then finds no seed and never reads them.
    sph_bucket_grid_build(cs.pointers.data(), cs.list.data(), n);
    SphFragmentGrid g;
    g.pointers = cs.pointers.data();
    g.list = cs.list.data();
    id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    // The build writes these counts, edges and lower corner into the domain arrays, so they are
    // read only after it.
    for (int a = 0; a < 3; ++a) {
        g.n[a] = std::max(id[40 + a], 1);
        g.edge[a] = rd[80 + a];
        g.lower[a] = rd[83 + a];
    }
    sph_fragment_label(g, ptr(ip_pdomain_coord), ptr(ip_pdomain_velo), ptr(ip_pdomain_cmat_sph) + S,
                       ptr(ip_pdomain_leak), first, S, min_mass, min_energy, min_speed, direction,
                       cs.label.data());
}

void pdomain_cleanup_apply(double t) {
    for (std::int32_t c = 0; c < pdomain_module.cleanups; ++c) {
        std::int32_t* iw = ptr(ip_pdomain_iclean) + std::int64_t{kCleanupWords} * c;
        float* sw = ptr(ip_pdomain_sclean) + std::int64_t{kCleanupWords} * c;
        // A negative time marks a command as finished.
        if (!(sw[0] >= 0.0f && t > sw[0])) continue;
        // A repeating command moves on by one interval per call, even when several have passed.
        // With time 1.0, interval 0.5 and t = 2.2 it runs once and waits for 1.5, so the next call
        // runs it again.
        sw[0] = iw[2] == 1 ? sw[0] + sw[1] : -1.0f;
        if (iw[1] != 0) {
            geometry_cleanup(iw[0], iw[1]);
        } else {
            const double direction[3] = {sw[5], sw[6], sw[7]};
            sph_fragment_cleanup(sw[2], sw[3], sw[4], direction);
        }
    }
}

void pdomain_cleanup_step() {
    if (pdomain_module.cleanups <= 0) return;
    pdomain_cleanup_apply(time_data[kCurrentTime]);
}

} // namespace tervane
