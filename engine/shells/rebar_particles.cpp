// Rebar nodes without a solid host tied to the SPH particles around them: normalised spline
// weights, rebuilt every tenth step over a bucket grid of the rebar nodes; mass and force go
// to the particles, the velocity comes back from them.

#include "shells/rebar_run.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tervane {

namespace {

// Lets rebar nodes and nearby particles move together. particles_present collects the particle
// arrays and says whether there is anything to couple. lists_build finds the particles around each
// node, turns kernel values into weights that sum to 1 and adds the node's mass to the particles.
// Until the next rebuild, the force and velocity passes reuse those lists and weights. Word 51 of
// the node record holds the weight sum, and 0 there means the node is not tied.
constexpr std::int64_t kW = kRebarTrussRecordSize;
// Places per node: particles in 0 to 98, while the last place holds their number during the build
// and 0 afterwards.
constexpr std::int64_t kSlots = 100;
// A list that reaches this length has overflowed, so at most 80 particles are kept, or 50 at the
// start. Both limits must stay below the 100 places, or particles would run over the count.
constexpr std::int32_t kLongest = 81, kLongestAtStart = 51;
// Below this support factor the lists keep overflowing for a reason no shrinking mends.
constexpr double kSmallestScale = 0.01;

constexpr double kW1 = 2.5464790894703255; // 8 / pi
constexpr double kW2 = 15.278874536821952; // 6 x 8 / pi
constexpr double kW3 = 5.092958178940651;  // 16 / pi

double node_distance(const float* p, const double* x) {
    const double d0 = p[0] - x[0], d1 = p[1] - x[1], d2 = p[2] - x[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

bool particles_present(RebarParticleArrays& a) {
    if (element_counts.rebar <= 0 || rebar_node_count <= 0 || room(ip_pdomain_idata) < 4)
        return false;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    // The particles used are the fourth group in the domain arrays; the first three counts give
    // the zero-based offset to it.
    a.first = id[0] + id[1] + id[2];
    a.count = id[3];
    if (a.count <= 0) return false;
    const std::int64_t total = std::int64_t{a.first} + a.count;
    if (room(ip_pdomain_rdata) < 6 || room(ip_pdomain_coord) < 3 * total ||
        room(ip_pdomain_velo) < 4 * total || room(ip_pdomain_mass) < total ||
        room(ip_pdomain_force) < 3 * total || room(ip_pdomain_cmat_sph) < 2 * std::int64_t{a.count})
        return false;
    a.box = ptr(ip_pdomain_rdata);
    a.coord = ptr(ip_pdomain_coord);
    a.velo = ptr(ip_pdomain_velo);
    a.mass = ptr(ip_pdomain_mass);
    a.force = ptr(ip_pdomain_force);
    // The only array that may be absent; the others end the coupling when they are too short.
    a.leak = room(ip_pdomain_leak) >= total ? ptr(ip_pdomain_leak) : nullptr;
    // Points one before the second block of the array, for particle numbers from 1: with 100
    // particles, smoothing[1] is entry 100 and smoothing[100] is entry 199.
    a.smoothing = ptr(ip_pdomain_cmat_sph) + a.count - 1;
    return true;
}

} // namespace

// Cubic spline with its two branches meeting at q = 0.5, where both give 0.6366. It is not divided
// by the cube of the support. The support must be positive.
double rebar_spline_kernel(double support, double distance) {
    const double q = distance / support;
    if (q < 0.5) return kW1 - kW2 * q * q + kW2 * q * q * q;
    if (q <= 1.0) return kW3 * (1.0 - q) * (1.0 - q) * (1.0 - q);
    return 0.0;
}

namespace {

// The caller must already have made room in the four list arrays. The steps are a grid of the
// nodes, a search from each particle, scaling of the weights, and transfer of the mass.
void lists_build(const RebarParticleArrays& a) {
    const std::int32_t nodes = rebar_node_count;
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    double* rgl = ptr(ip_rebar_rglob) - 1;
    const double* x = ptr(ip_node_coord);
    const double* mass = ptr(ip_node_mass);
    std::int32_t* start = ptr(ip_rebar_sph_ptr);
    std::int32_t* list = ptr(ip_rebar_sph_list);
    std::int32_t* conn = ptr(ip_rebar_sph_conn);
    double* weight = ptr(ip_rebar_sph_sfun);

    // Box of the rebar nodes, cut to the domain, widened by 1 % of its largest extent.
    double lo[3] = {1.0e30, 1.0e30, 1.0e30}, hi[3] = {-1.0e30, -1.0e30, -1.0e30};
    for (std::int32_t r = 1; r <= nodes; ++r) {
        const double* xr = x + 3 * std::int64_t{ind[(r - 1) * kW + 2] - 1};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], xr[k]);
            hi[k] = std::max(hi[k], xr[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::max(lo[k], double{a.box[k]});
        hi[k] = std::min(hi[k], double{a.box[3 + k]});
    }
    double extent = 0.0;
    for (int k = 0; k < 3; ++k)
        extent = std::max(extent, hi[k] - lo[k]);
    double size[3];
    std::int32_t cells[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] -= 0.01 * extent;
        hi[k] += 0.01 * extent;
        // Nodes lying wholly outside the domain leave hi below lo; the size then becomes 0 instead
        // of negative.
        size[k] = std::max(hi[k] - lo[k], 0.0);
    }
    const double volume = size[0] * size[1] * size[2];
    const double c = std::cbrt(volume / nodes);
    for (int k = 0; k < 3; ++k)
        cells[k] = c > 0.0 ? static_cast<std::int32_t>(std::min(size[k] / c, 1.0e6)) + 1 : 1;
    // More than thrift: start has room for nodes + 1 values and uses one per cell plus one, so
    // there may not be more cells than nodes. 64 nodes in a cube of edge 4 give 5 cells per axis,
    // 125 in all, and one round brings that to 4 and 64.
    while (std::int64_t{cells[0]} * cells[1] * cells[2] > nodes &&
           (cells[0] > 1 || cells[1] > 1 || cells[2] > 1))
        for (std::int32_t& n : cells)
            n = std::max(n - 1, 1);
    double cell[3];
    // The 1.0 for an axis of no size only avoids a division by zero.
    for (int k = 0; k < 3; ++k)
        cell[k] = size[k] > 0.0 ? size[k] / cells[k] : 1.0;
    auto cell_of = [&](const double* p, int k) {
        // floor and not a plain cast, which would move points just below the grid into cell 0.
        return static_cast<std::int32_t>(std::floor((p[k] - lo[k]) / cell[k]));
    };
    const std::int32_t total_cells = cells[0] * cells[1] * cells[2];
    // Counting sort of the nodes inside the grid.
    std::fill(start, start + total_cells + 1, 0);
    // Returns -1 for a node outside the grid. Such a node is in no cell, so it finds no particles
    // and stays untied.
    auto cell_index = [&](const double* p) {
        std::int32_t i[3];
        for (int k = 0; k < 3; ++k) {
            i[k] = cell_of(p, k);
            if (i[k] < 0 || i[k] >= cells[k]) return -1;
        }
        return (i[2] * cells[1] + i[1]) * cells[0] + i[0];
    };
    for (std::int32_t r = 1; r <= nodes; ++r) {
        const std::int32_t ci = cell_index(x + 3 * std::int64_t{ind[(r - 1) * kW + 2] - 1});
        if (ci >= 0) ++start[ci + 1];
    }
    for (std::int32_t k = 0; k < total_cells; ++k)
        start[k + 1] += start[k];
    // Placing a node advances the start of its cell, so afterwards each start has become the end
    // of that cell. The shift below restores them: {0, 2, 3} turns into {2, 3, 3} here and back
    // into {0, 2, 3}.
    for (std::int32_t r = 1; r <= nodes; ++r) {
        const std::int32_t ci = cell_index(x + 3 * std::int64_t{ind[(r - 1) * kW + 2] - 1});
        if (ci >= 0) list[start[ci]++] = r;
    }
    for (std::int32_t k = total_cells; k > 0; --k)
        start[k] = start[k - 1];
    start[0] = 0;

    // Lower bound for the smoothing length: half the largest value of word 43, which
    // rebar_node_links takes from the bars. It is a maximum over the nodes despite the name.
    double smallest = 0.0;
    for (std::int32_t r = 1; r <= nodes; ++r)
        smallest = std::max(smallest, rnd[(r - 1) * kW + 43]);
    smallest *= 0.5;
    // Continues with the factor stored by the last build, so a reduction found earlier need not be
    // searched for again. A stored 0 means there is none yet.
    double s = rgl[6] == 0.0 ? 1.0 : rgl[6];
    const bool at_start = time_data[kCurrentTime] == time_start;
    const std::int32_t longest_allowed = at_start ? kLongestAtStart : kLongest;

    // One factor serves all particles. When a list overflows, the support shrinks by 1 % and the
    // search starts over.
    for (;;) {
        // Needed on each attempt: sums and lists of the abandoned one were made with a wider
        // support.
        for (std::int32_t r = 1; r <= nodes; ++r)
            rnd[(r - 1) * kW + 51] = 0.0;
        std::fill(conn, conn + kSlots * nodes, 0);
        std::fill(weight, weight + kSlots * nodes, 0.0);
        std::int32_t overflow = 0;
        for (std::int32_t k = 1; k <= a.count && overflow == 0; ++k) {
            const std::int64_t p = std::int64_t{a.first} + k - 1;
            if (a.leak && a.leak[p] == 1) continue;
            const float* xp = a.coord + 3 * p;
            // Keeps the support from falling between the nodes when the particles are small
            // against the bars.
            const double h = std::max(double{a.smoothing[k]}, smallest);
            const double hs = s * h;
            std::int32_t from[3], to[3];
            for (int d = 0; d < 3; ++d) {
                const double own = std::floor((xp[d] - lo[d]) / cell[d]);
                // Based on h, not on the shrunken hs, which is never larger because s does not
                // exceed 1. With h = 2.5 and cells of 1 the search goes 3 cells each way.
                const double reach = std::trunc(h / cell[d]) + 1.0;
                // Clamped before the cast, so a particle far from the grid searches only its edge
                // cells, where the distance test rejects what is too far.
                from[d] = static_cast<std::int32_t>(std::clamp(own - reach, 0.0, cells[d] - 1.0));
                to[d] = static_cast<std::int32_t>(std::clamp(own + reach, 0.0, cells[d] - 1.0));
            }
            for (std::int32_t i = from[0]; i <= to[0] && overflow == 0; ++i)
                for (std::int32_t j = from[1]; j <= to[1] && overflow == 0; ++j)
                    for (std::int32_t l = from[2]; l <= to[2] && overflow == 0; ++l) {
                        const std::int32_t ci = (l * cells[1] + j) * cells[0] + i;
                        for (std::int32_t e = start[ci]; e < start[ci + 1]; ++e) {
                            const std::int32_t r = list[e];
                            // A node with a solid host is carried by that element and must not be
                            // tied to particles as well.
                            if (ind[(r - 1) * kW + 3] != 0) continue;
                            const double d =
                                node_distance(xp, x + 3 * std::int64_t{ind[(r - 1) * kW + 2] - 1});
                            if (d > hs) continue;
                            std::int32_t* slots = conn + kSlots * (r - 1);
                            const double w = rebar_spline_kernel(hs, d);
                            rnd[(r - 1) * kW + 51] += w;
                            // The count is also the next free place. Particle numbers start at 1,
                            // so 0 can mark the end of a list.
                            const std::int32_t n = slots[kSlots - 1];
                            slots[n] = static_cast<std::int32_t>(k);
                            weight[kSlots * (r - 1) + n] = w;
                            slots[kSlots - 1] = n + 1;
                            // The break leaves only this loop; the outer ones stop because they
                            // test overflow.
                            if (n + 1 >= longest_allowed) {
                                overflow = r;
                                break;
                            }
                        }
                    }
        }
        if (overflow == 0) break;
        // From a factor of 1 it takes 459 reductions to fall below 0.01.
        s *= 0.99;
        if (s < kSmallestScale) {
            std::cerr << "tervane: rebar node " << node_i2u(ind[(overflow - 1) * kW + 2])
                      << " keeps more than " << longest_allowed - 1
                      << " SPH particles within its support even at 1 % of the smoothing "
                         "length; the rebar-particle coupling stops the run\n";
            program_exit_(1);
            std::abort(); // program_exit_ does not return
        }
    }
    rgl[6] = s;
    for (std::int32_t r = 1; r <= nodes; ++r) {
        double& sum = rnd[(r - 1) * kW + 51];
        std::int32_t* slots = conn + kSlots * (r - 1);
        slots[kSlots - 1] = 0; // the count slot ends the list
        // Makes the weights sum to 1: 2.0 and 0.5 become 0.8 and 0.2. A node with almost no
        // support is untied instead, since dividing by a tiny sum would let a barely touching
        // particle carry it all. Its list stays filled, so later passes must test the sum first.
        if (sum > 0.01) {
            for (std::int64_t k = 0; k < kSlots; ++k)
                weight[kSlots * (r - 1) + k] /= sum;
        } else {
            sum = 0.0;
        }
    }
    // Restores each particle's own mass from the fourth velocity word. Without this, every rebuild
    // would add the rebar mass again on top of the last.
    for (std::int32_t k = 1; k <= a.count; ++k) {
        const std::int64_t p = std::int64_t{a.first} + k - 1;
        a.mass[p] = a.velo[4 * p + 3];
    }
    // As the weights sum to 1, the particles gain the node's mass apart from rounding: a mass of 2
    // with weights 0.8 and 0.2 adds 1.6 and 0.4.
    for (std::int32_t r = 1; r <= nodes; ++r) {
        if (rnd[(r - 1) * kW + 51] == 0.0) continue;
        const double m = mass[ind[(r - 1) * kW + 2] - 1];
        const std::int32_t* slots = conn + kSlots * (r - 1);
        for (std::int64_t k = 0; k < kSlots - 1 && slots[k] != 0; ++k)
            a.mass[a.first + slots[k] - 1] += static_cast<float>(weight[kSlots * (r - 1) + k] * m);
    }
}

} // namespace

// Without rebuild it relies on the lists of an earlier call, so the first call must ask for one.
void rebar_particle_coupling_in(const RebarParticleArrays& a, bool rebuild) {
    const std::int32_t nodes = rebar_node_count;
    if (nodes <= 0 || a.count <= 0) return;
    db_room_at_least(ip_rebar_sph_ptr, std::int64_t{nodes} + 1);
    db_room_at_least(ip_rebar_sph_list, nodes);
    db_room_at_least(ip_rebar_sph_conn, kSlots * nodes);
    db_room_at_least(ip_rebar_sph_sfun, kSlots * nodes);
    // Has to come before the force loop, which reads the sums and lists made here.
    if (rebuild) lists_build(a);
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    const double* rnd = ptr(ip_rebar_rnode) - 1;
    const std::int32_t* conn = ptr(ip_rebar_sph_conn);
    const double* weight = ptr(ip_rebar_sph_sfun);
    double* force = ptr(ip_node_force);
    double* cforce =
        room(ip_node_cforce) >= 3 * std::int64_t{node_total} ? ptr(ip_node_cforce) : nullptr;
    for (std::int32_t r = 1; r <= nodes; ++r) {
        if (rnd[(r - 1) * kW + 51] == 0.0) continue;
        const std::int64_t node = ind[(r - 1) * kW + 2] - 1;
        double* fr = force + 3 * node;
        double* cr = cforce ? cforce + 3 * node : nullptr;
        // Copied before the node's own forces are cleared below. The contact of both arrays is
        // merged, the second only where it is allocated in full.
        double f[3] = {fr[0], fr[1], fr[2]};
        if (cr)
            for (int k = 0; k < 3; ++k)
                f[k] += cr[k];
        const std::int32_t* slots = conn + kSlots * (r - 1);
        for (std::int64_t k = 0; k < kSlots - 1 && slots[k] != 0; ++k) {
            const double w = weight[kSlots * (r - 1) + k];
            float* fp = a.force + 3 * (std::int64_t{a.first} + slots[k] - 1);
            for (int d = 0; d < 3; ++d)
                fp[d] += static_cast<float>(w * f[d]);
        }
        // The particles now carry this force; leaving it on the node would apply it twice.
        fr[0] = fr[1] = fr[2] = 0.0;
        if (cr) cr[0] = cr[1] = cr[2] = 0.0;
    }
}

void rebar_particle_velocity_in(const RebarParticleArrays& a) {
    const std::int32_t nodes = rebar_node_count;
    // No room here means the coupling has not yet made any lists.
    if (nodes <= 0 || a.count <= 0 || room(ip_rebar_sph_conn) < kSlots * nodes) return;
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    const double* rnd = ptr(ip_rebar_rnode) - 1;
    const std::int32_t* conn = ptr(ip_rebar_sph_conn);
    const double* weight = ptr(ip_rebar_sph_sfun);
    double* v = ptr(ip_node_velo);
    for (std::int32_t r = 1; r <= nodes; ++r) {
        if (!(rnd[(r - 1) * kW + 51] > 0.0)) continue;
        // A weighted mean, since the weights sum to 1: particle velocities 10 and 5 with weights
        // 0.8 and 0.2 give 9. It replaces the node's velocity instead of adding to it.
        double u[3] = {0.0, 0.0, 0.0};
        const std::int32_t* slots = conn + kSlots * (r - 1);
        for (std::int64_t k = 0; k < kSlots - 1 && slots[k] != 0; ++k) {
            const float* vp = a.velo + 4 * (std::int64_t{a.first} + slots[k] - 1);
            for (int d = 0; d < 3; ++d)
                u[d] += weight[kSlots * (r - 1) + k] * vp[d];
        }
        double* vr = v + 3 * std::int64_t{ind[(r - 1) * kW + 2] - 1};
        for (int d = 0; d < 3; ++d)
            vr[d] = u[d];
    }
}

void rebar_particle_coupling() {
    RebarParticleArrays a;
    if (!particles_present(a)) return;
    // The second condition makes sure lists exist at the start whatever the cycle number. Between
    // rebuilds the particles move but keep their weights.
    rebar_particle_coupling_in(a, cycle_counter % 10 == 0 || time_data[kCurrentTime] == time_start);
}

void rebar_particle_velocity() {
    RebarParticleArrays a;
    if (!particles_present(a)) return;
    rebar_particle_velocity_in(a);
}

} // namespace tervane
