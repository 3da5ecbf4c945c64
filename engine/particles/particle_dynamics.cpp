// Discrete particles of one cycle on the host: bucket statistics, soil contacts, binary
// collisions, integration and the domain walls.
#include "particles/particle_dynamics.hpp"

#include "core/large_blocks.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Sums over particles or cells add fixed blocks of kBlock items in item order and then the
// block sums in block order; the loops are cut at multiples of kBlock, so the bits do not
// depend on the thread count.
constexpr std::int64_t kBlock = 256;

// How far ahead of a loop over particles in cell order (numbered at random, each a cache miss
// at 10^6) their data is fetched, from how many particles on: below it the data sits in the
// caches, and the fetches only cost.
constexpr std::int64_t kFetchAhead = 16;
constexpr std::int64_t kFetchFrom = 65536;
// Whether the collision pass of a large domain goes in waves (see collisions); off, it sweeps
// the whole domain once per colour, with the same bits.
bool collision_waves = true;

// Working arrays of the passes, kept from cycle to cycle: they grow with the domain and are
// never allocated again for a domain of the same size.
// Those of a large domain lie on 2 MB pages, as the pools do: read in cell order, a million
// particles' entries would otherwise miss the address-translation cache nearly every time.
struct Scratch {
    LargeVector<double> sums;
    LargeVector<std::int32_t> bucket_of, bucket_start, bucket_list, cell_of;
    LargeVector<std::int32_t> old_list;
    LargeVector<float> old_disp, old_carried;
    LargeVector<std::int32_t> block_of, block_start, block_list, search_cells;
    LargeVector<std::int64_t> collision_slots;
};
Scratch& scratch() {
    static Scratch s;
    return s;
}
template <class T, class A> T* room(std::vector<T, A>& a, std::int64_t n) {
    if (static_cast<std::int64_t>(a.size()) < n) a.resize(static_cast<std::size_t>(n));
    return a.data();
}

// out[0..F) += the sums over items [0, count) of body(first, end, acc), which adds the items
// first..end - 1 in order into acc[0..F), zero at the call.
template <int F, class Body> void block_sums(std::int64_t count, double* out, Body&& body) {
    if (count <= 0) return;
    const std::int64_t blocks = (count + kBlock - 1) / kBlock;
    double* sums = room(scratch().sums, blocks * F);
    smp_for(count, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t b0 = first; b0 < end; b0 += kBlock) {
            double* acc = sums + b0 / kBlock * F;
            std::fill_n(acc, F, 0.0);
            body(b0, std::min(b0 + kBlock, end), acc);
        }
    });
    for (std::int64_t b = 0; b < blocks; ++b)
        for (int f = 0; f < F; ++f)
            out[f] += sums[b * F + f];
}

// A stable counting sort of items 0..count-1 by key_of(i, k) in 0..keys-1 (negative: left out;
// k the range that asks, for partials a caller keeps beside), on the threads. key[i] gets each
// item's key; start (keys + 1 entries) gets base + the first list position of each key and, at the
// end, base + the number listed; list gets value + i for the items of each key in ascending item
// order, or in descending order when asked. Such a sort has one result, so however the work is cut
// it is that of the one-thread loop: the keys are cut into slabs of consecutive keys, each range of
// items counts its items per slab, the items are moved into slab order (item order within a slab),
// and each slab then sorts its own items into its own part of start and list.
struct SortScratch {
    LargeVector<std::int32_t> counts, slab_start, moved;
};
SortScratch& sort_scratch() {
    static SortScratch s;
    return s;
}

// Below this many items the loop on the main thread costs less than the two extra loops (10^4
// gas particles on 8 threads ran slower with them).
constexpr std::int64_t kSerialSort = 16384;

template <class KeyOf>
void counting_sort(std::int64_t count, std::int64_t keys, std::int32_t* key, KeyOf&& key_of,
                   std::int32_t* start, std::int32_t* list, std::int32_t value, std::int32_t base,
                   bool descending) {
    const std::int32_t slots = smp_range_slots();
    // Keys of one slab: a power of two, so that an item's slab is a shift of its key.
    int shift = 0;
    while (((keys - 1) >> shift) + 1 > slots)
        ++shift;
    const std::int64_t slabs = ((keys - 1) >> shift) + 1;
    const bool serial = slots <= 1 || count < kSerialSort || slabs < 2;
    SortScratch& sc = sort_scratch();
    std::int32_t* counts = serial ? nullptr : room(sc.counts, slots * slabs);
    if (!serial) std::fill_n(counts, slots * slabs, 0);
    smp_for(count, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        std::int32_t* row = serial ? nullptr : counts + k * slabs;
        for (std::int64_t i = first; i < end; ++i) {
            const std::int32_t c = key_of(i, k);
            key[i] = c;
            if (!serial && c >= 0) ++row[c >> shift];
        }
    });
    // One slab's keys lo..hi - 1 over its items (item numbers in ascending order from `items`,
    // or all items when null), its list from position `from`.
    const auto sort_slab = [&](std::int64_t lo, std::int64_t hi, const std::int32_t* items,
                               std::int64_t n_items, std::int32_t from) {
        const auto item = [&](std::int64_t l) {
            return items != nullptr ? static_cast<std::int64_t>(items[l]) : l;
        };
        std::fill(start + lo, start + hi, 0);
        for (std::int64_t l = 0; l < n_items; ++l) {
            const std::int32_t c = key[item(l)];
            if (c >= 0) ++start[c];
        }
        std::int32_t run = from;
        if (descending) {
            // Each key's end, then its items placed from the end down.
            for (std::int64_t c = lo; c < hi; ++c)
                start[c] = run += start[c];
            for (std::int64_t l = 0; l < n_items; ++l) {
                const std::int64_t i = item(l);
                if (key[i] >= 0) list[--start[key[i]]] = value + static_cast<std::int32_t>(i);
            }
        } else {
            for (std::int64_t c = lo; c < hi; ++c) {
                const std::int32_t t = start[c];
                start[c] = run;
                run += t;
            }
            for (std::int64_t l = 0; l < n_items; ++l) {
                const std::int64_t i = item(l);
                if (key[i] >= 0) list[start[key[i]]++] = value + static_cast<std::int32_t>(i);
            }
            // start[c] is now the first position of key c + 1.
            for (std::int64_t c = hi - 1; c > lo; --c)
                start[c] = start[c - 1];
            if (hi > lo) start[lo] = from;
        }
        if (base != 0)
            for (std::int64_t c = lo; c < hi; ++c)
                start[c] += base;
    };
    if (serial) {
        sort_slab(0, keys, nullptr, count, 0);
        std::int32_t total = 0;
        for (std::int64_t i = 0; i < count; ++i)
            total += key[i] >= 0 ? 1 : 0;
        start[keys] = total + base;
        return;
    }
    // Each range's first place in each slab: slabs in order, within a slab the ranges in order.
    std::int32_t* slab_start = room(sc.slab_start, slabs + 1);
    std::int32_t total = 0;
    for (std::int64_t s = 0; s < slabs; ++s) {
        slab_start[s] = total;
        for (std::int32_t k = 0; k < slots; ++k) {
            const std::int32_t t = counts[k * slabs + s];
            counts[k * slabs + s] = total;
            total += t;
        }
    }
    slab_start[slabs] = total;
    std::int32_t* moved = room(sc.moved, std::max<std::int32_t>(total, 1));
    smp_for(count, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        std::int32_t* row = counts + k * slabs;
        for (std::int64_t i = first; i < end; ++i)
            if (key[i] >= 0) moved[row[key[i] >> shift]++] = static_cast<std::int32_t>(i);
    });
    // kSmpMinItems items stand for one slab, so that the few slabs spread over the threads.
    smp_for(slabs * kSmpMinItems, kSmpMinItems,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                for (std::int64_t s = first / kSmpMinItems; s < end / kSmpMinItems; ++s)
                    sort_slab(s << shift, std::min((s + 1) << shift, keys), moved + slab_start[s],
                              slab_start[s + 1] - slab_start[s], slab_start[s]);
            });
    start[keys] = total + base;
}

// The particles an earlier run saved, on the first cycle of a run that starts new ones beside
// them: the top `loaded[g]` particles of each group (none on any other cycle). They go on with
// the saving run's step; a pair of two saved particles did so too, while a pair with a new
// particle in it began only now and takes the fresh start's step.
struct SavedParticles {
    std::int32_t from[4];
    std::int32_t n_air, n_gas, n_dp;
    SavedParticles(const ParticleView& v, const ParticleStepTimes& tm)
        : n_air(v.n_air), n_gas(v.n_gas()), n_dp(v.n_dp()) {
        const std::int32_t ends[4] = {v.n_air, v.n_gas(), v.n_dp(), v.n_tot()};
        for (int g = 0; g < 4; ++g)
            from[g] = ends[g] - tm.loaded[static_cast<std::size_t>(g)] + 1;
    }
    bool operator()(std::int32_t p) const {
        return p >= from[p <= n_air ? 0 : p <= n_gas ? 1 : p <= n_dp ? 2 : 3];
    }
};

// The previous step a pair of particles shares.
double pair_step(const ParticleStepTimes& tm, bool saved_a, bool saved_b) {
    return saved_a && saved_b ? tm.dt_prev_loaded : tm.dt_prev;
}

// trunc(v) + 1 within 1 .. n, decided before the conversion so that far or non-finite values
// cannot overflow the integer.
std::int32_t cell_index(double v, std::int32_t n) {
    if (!(v >= 0.0)) return 1;
    if (!(v < static_cast<double>(n))) return n;
    return std::min(static_cast<std::int32_t>(v) + 1, n);
}

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class T> double sq3(const T* a) {
    return static_cast<double>(a[0]) * a[0] + static_cast<double>(a[1]) * a[1] +
           static_cast<double>(a[2]) * a[2];
}

const float* xyz(const float* coord, std::int32_t p) {
    return coord + std::int64_t{kParticleCoordStride} * (p - 1);
}
float* xyz(float* coord, std::int32_t p) {
    return coord + std::int64_t{kParticleCoordStride} * (p - 1);
}
float* vel(float* velo, std::int32_t p) {
    return velo + std::int64_t{kParticleVeloStride} * (p - 1);
}
const float* vel(const float* velo, std::int32_t p) {
    return velo + std::int64_t{kParticleVeloStride} * (p - 1);
}

std::int32_t cell_of(const double* lower, const double* d, const std::int32_t* n, const float* x) {
    const std::int32_t i = cell_index((x[0] - lower[0]) / d[0], n[0]);
    const std::int32_t j = cell_index((x[1] - lower[1]) / d[1], n[1]);
    const std::int32_t k = cell_index((x[2] - lower[2]) / d[2], n[2]);
    return ((k - 1) * n[1] + (j - 1)) * n[0] + i;
}

// Bucket box and its cell edges at time t.
void bucket_grid(const ParticleView& v, double t, double* lower, double* edge) {
    const double s = v.bucket_box[6];
    for (int a = 0; a < 3; ++a) {
        lower[a] = std::max(v.box[a], v.bucket_box[a] - t * s);
        const double upper = std::min(v.box[a + 3], v.bucket_box[a + 3] + t * s);
        edge[a] = (upper - lower[a]) / v.nb[a];
    }
}

struct SearchBounds {
    double v_min[3] = {1e20, 1e20, 1e20}, v_max[3] = {-1e20, -1e20, -1e20};
    double r_max[4] = {0.0, 0.0, 0.0, 0.0};
    double v_soil = 0.0;
};

// The force on j of one soil contact (minus that on i), its friction and damping parts, and
// the elastic energy added to energy; s updated.
void soil_contact_parts(double r_i, double r_j, const double* n, const double* v_rel, double dist,
                        double kn, double mu, double c, double cap, double dt_prev, double* s,
                        double* F, double* Ft, double* Fd, double& energy) {
    const double delta = std::max(r_i + r_j - dist, 0.0);
    const double fn = kn * delta;
    const double vn = dot3(v_rel, n);
    double Fn[3];
    for (int a = 0; a < 3; ++a) {
        Fn[a] = fn * n[a];
        Fd[a] = -c * vn * n[a];
        Ft[a] = 0.0;
    }
    if (mu != 0.0) {
        for (int a = 0; a < 3; ++a)
            s[a] += dt_prev * (v_rel[a] - vn * n[a]);
        const double len = std::sqrt(dot3(s, s));
        if (len > 0.0) {
            const double keep = std::min({len, mu * delta, mu * (r_i + r_j) * cap}) / len;
            for (int a = 0; a < 3; ++a)
                s[a] *= keep;
        }
        for (int a = 0; a < 3; ++a)
            Ft[a] = -kn * s[a];
    }
    for (int a = 0; a < 3; ++a)
        F[a] = Fn[a] + Fd[a] + Ft[a];
    energy += 0.5 * fn * delta;
}

// The extremes of the coordinates of the particles in play of a range.
struct PositionBox {
    double lo[3] = {1e10, 1e10, 1e10}, hi[3] = {-1e10, -1e10, -1e10};
    bool any = false;
    void add(const float* x) {
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], static_cast<double>(x[a]));
            hi[a] = std::max(hi[a], static_cast<double>(x[a]));
        }
    }
    void add(const PositionBox& b) {
        if (!b.any) return;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
};

// What the passes of a cycle need to know of all particles before they start: the search
// bounds and the boxes of the two cell lists, found in the bucket pass. The positions do not
// change before the collisions. Kept per range and combined on the main thread: a minimum and a
// maximum do not depend on where the ranges end.
struct CycleBounds {
    SearchBounds sb;
    PositionBox all, soil;
    void add(const ParticleView& v, std::int32_t p) {
        if (v.leak[p - 1] == 1) return;
        const float* x = xyz(v.coord, p);
        all.add(x);
        const int kind = p <= v.n_air ? 0 : p <= v.n_gas() ? 1 : p <= v.n_dp() ? 2 : 3;
        if (kind == 2) soil.add(x);
        if ((kind == 0 || kind == 2) && v.active[p - 1] == 0) return;
        const float* u = vel(v.velo, p);
        for (int a = 0; a < 3; ++a) {
            sb.v_min[a] = std::min(sb.v_min[a], static_cast<double>(u[a]));
            sb.v_max[a] = std::max(sb.v_max[a], static_cast<double>(u[a]));
        }
        sb.r_max[kind] = std::max(sb.r_max[kind], static_cast<double>(v.rad[p - 1]));
        if (kind == 2) sb.v_soil = std::max(sb.v_soil, std::sqrt(sq3(u)));
    }
    void add(const CycleBounds& b) {
        for (int a = 0; a < 3; ++a) {
            sb.v_min[a] = std::min(sb.v_min[a], b.sb.v_min[a]);
            sb.v_max[a] = std::max(sb.v_max[a], b.sb.v_max[a]);
        }
        for (int a = 0; a < 4; ++a)
            sb.r_max[a] = std::max(sb.r_max[a], b.sb.r_max[a]);
        sb.v_soil = std::max(sb.v_soil, b.sb.v_soil);
        all.add(b.all);
        soil.add(b.soil);
    }
};
template <class T> T* cleared_slots() {
    static std::vector<T> slots;
    T* s = room(slots, smp_range_slots());
    std::fill_n(s, smp_range_slots(), T{});
    return s;
}

// The cell grid of the particles first..last over their box: corners, edges and counts.
void cell_grid(std::int32_t first, std::int32_t last, const float* coord, const PositionBox& box,
               double* lower, double* upper, double* d, std::int32_t* n) {
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = box.any ? box.lo[a] : -1e10;
        hi[a] = box.any ? box.hi[a] : 1e10;
    }
    const double largest = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const double margin = coord[3] + 0.001 * largest;
    double L[3];
    for (int a = 0; a < 3; ++a) {
        lower[a] = lo[a] - margin;
        upper[a] = hi[a] + margin;
        L[a] = upper[a] - lower[a];
    }
    const std::int64_t m = std::max<std::int64_t>(std::int64_t{last} - first + 1, 1);
    const double edge = std::cbrt(L[0] * L[1] * L[2] / static_cast<double>(m));
    for (int a = 0; a < 3; ++a) {
        // A flat box (all particles on one point, zero radius) gets one cell per axis.
        const double c = edge > 0.0 ? L[a] / edge : 0.0;
        n[a] = c >= 0.0 && c < static_cast<double>(m) ? static_cast<std::int32_t>(c) + 1
                                                      : static_cast<std::int32_t>(m);
    }
    while (std::int64_t{n[0]} * n[1] * n[2] > m) {
        const std::int32_t top = std::max({n[0], n[1], n[2]});
        for (int a = 0; a < 3; ++a)
            if (n[a] == top) --n[a];
    }
    for (int a = 0; a < 3; ++a)
        d[a] = L[a] > 0.0 ? L[a] / n[a] : 1.0;
}

// The cell list of the particles first..last on a grid, each particle's cell (from 0, -1 out of
// play) kept in the scratch; seen(p, cell, k) is called for each particle in play as its cell is
// found, on range k.
template <class Seen>
void cell_list_on_grid(std::int32_t first, std::int32_t last, const float* coord,
                       std::int32_t* cell_start, std::int32_t* list, const std::int32_t* leak,
                       const double* lower, const double* d, const std::int32_t* n, Seen&& seen) {
    const std::int64_t count = std::max<std::int64_t>(std::int64_t{last} - first + 1, 0);
    std::int32_t* of = room(scratch().cell_of, count);
    counting_sort(
        count, std::int64_t{n[0]} * n[1] * n[2], of,
        [&](std::int64_t i, std::int32_t k) {
            const std::int32_t p = first + static_cast<std::int32_t>(i);
            if (leak[p - 1] == 1) return -1;
            const std::int32_t c = cell_of(lower, d, n, xyz(coord, p)) - 1;
            seen(p, c, k);
            return c;
        },
        cell_start, list, first, 1, true);
}

// A counting sort lists every bucket's gas particles in ascending number, and each bucket then
// sums its own list, in the order of the one-thread loop. With bounds, the sort's first pass
// runs over all particles and also finds the bounds of the cycle.
void bucket_statistics_pass(const ParticleView& v, double t, ParticleEnergies& e,
                            CycleBounds* bounds = nullptr) {
    double lower[3], edge[3];
    bucket_grid(v, t, lower, edge);
    const std::int64_t cells = std::int64_t{v.nb[0]} * v.nb[1] * v.nb[2];
    const std::int32_t ng = v.n_gas();
    Scratch& s = scratch();
    const std::int32_t count = bounds != nullptr ? v.n_tot() : ng;
    std::int32_t* of = room(s.bucket_of, count);
    std::int32_t* start = room(s.bucket_start, cells + 1);
    std::int32_t* list = room(s.bucket_list, ng);
    CycleBounds* slot = bounds != nullptr ? cleared_slots<CycleBounds>() : nullptr;
    counting_sort(
        count, cells, of,
        [&](std::int64_t i, std::int32_t k) {
            if (slot != nullptr) slot[k].add(v, static_cast<std::int32_t>(i) + 1);
            if (i >= ng || v.leak[i] != 0) return -1;
            const float* x = v.coord + kParticleCoordStride * i;
            std::int64_t idx[3];
            for (int a = 0; a < 3; ++a) {
                const double r = (x[a] - lower[a]) / edge[a];
                if (!(r >= 0.0 && r < v.nb[a])) return -1;
                idx[a] = static_cast<std::int64_t>(r);
            }
            return static_cast<std::int32_t>((idx[2] * v.nb[1] + idx[1]) * v.nb[0] + idx[0]);
        },
        start, list, 0, 0, false);
    if (bounds != nullptr) {
        *bounds = CycleBounds{};
        for (std::int32_t k = 0; k < smp_range_slots(); ++k)
            bounds->add(slot[k]);
    }
    const double volume = edge[0] * edge[1] * edge[2];
    double flow[2] = {0.0, 0.0};
    block_sums<2>(cells, flow, [&](std::int64_t first, std::int64_t end, double* acc) {
        const std::int32_t listed = start[end];
        const bool ahead = start[cells] >= kFetchFrom;
        for (std::int64_t b = first; b < end; ++b) {
            float m[2] = {0.0f, 0.0f}, pres = 0.0f, mu[3] = {0.0f, 0.0f, 0.0f};
            for (std::int32_t l = start[b]; l < start[b + 1]; ++l) {
                if (ahead && l + kFetchAhead < listed) {
                    const std::int32_t p = list[l + kFetchAhead];
                    __builtin_prefetch(v.mass + p);
                    __builtin_prefetch(v.xi + p);
                    __builtin_prefetch(v.eint + p);
                    __builtin_prefetch(v.velo + kParticleVeloStride * std::int64_t{p});
                }
                const std::int32_t i = list[l];
                const float mi = v.mass[i];
                m[i >= v.n_air ? 1 : 0] += mi;
                if (v.xi[i] > 0.0f) pres += 2.0f * v.eint[i] / v.xi[i];
                const float* u = v.velo + kParticleVeloStride * std::int64_t{i};
                for (int a = 0; a < 3; ++a)
                    mu[a] += mi * u[a];
            }
            v.bukmass[2 * b] = m[0];
            v.bukmass[2 * b + 1] = m[1];
            float* ub = v.bukvelo + 4 * b;
            ub[3] = 0.0f;
            const double M = static_cast<double>(m[0]) + m[1];
            if (M > 0.0) {
                v.bukpres[b] = static_cast<float>(pres / (3.0 * volume));
                for (int a = 0; a < 3; ++a)
                    ub[a] = static_cast<float>(mu[a] / M);
                const double k = 0.5 * sq3(ub);
                acc[0] += m[0] * k;
                acc[1] += m[1] * k;
            } else {
                v.bukpres[b] = 0.0f;
                for (int a = 0; a < 3; ++a)
                    ub[a] = 0.0f;
            }
        }
    });
    e.flow_air += flow[0];
    e.flow_he += flow[1];
}

// Parts of one soil contact between w and j (from 1, w < j, j the first of the pair's order
// as seen from w): n from w to j, the tangential displacement and carried triple from w's
// history of the last cycle. Both particles of a pair compute it from the same data, so they
// get the same bits.
struct SoilPairParts {
    double F[3], Ft[3], Fd[3], s[3], m[3], energy;
};
bool soil_pair(const ParticleView& v, std::int32_t w, std::int32_t j, double dt_prev,
               const std::int32_t* old_list, const float* old_disp, const float* old_carried,
               SoilPairParts& out) {
    const float* xw = xyz(v.coord, w);
    const float* xj = xyz(v.coord, j);
    double dd[3], vr[3];
    for (int a = 0; a < 3; ++a) {
        dd[a] = static_cast<double>(xj[a]) - xw[a];
        vr[a] = static_cast<double>(vel(v.velo, j)[a]) - vel(v.velo, w)[a];
    }
    const double dist = std::sqrt(dot3(dd, dd));
    const double rw = v.rad[w - 1], rj = v.rad[j - 1];
    if (!(dist > 0.0 && dist < rw + rj)) return false;
    const double nn[3] = {dd[0] / dist, dd[1] / dist, dd[2] / dist};
    const std::int32_t N = v.capacity;
    const std::int64_t o0 = std::int64_t{N} * (w - v.n_gas() - 1);
    for (int a = 0; a < 3; ++a)
        out.s[a] = out.m[a] = 0.0;
    for (std::int32_t o = 0; o < N; ++o)
        if (old_list[o0 + o] == j) {
            for (int a = 0; a < 3; ++a) {
                out.s[a] = old_disp[3 * (o0 + o) + a];
                out.m[a] = old_carried[3 * (o0 + o) + a];
            }
            break;
        }
    const auto row = [&](std::int32_t p, int k) {
        return static_cast<double>(
            v.cmat_soil[std::int64_t{k - 1} * v.soil_dim + (p - v.n_gas() - 1)]);
    };
    out.energy = 0.0;
    soil_contact_parts(rw, rj, nn, vr, dist, std::min(row(w, 1), row(j, 1)),
                       std::min(row(w, 2), row(j, 2)), std::min(row(w, 3), row(j, 3)),
                       std::min(row(w, 4), row(j, 4)), dt_prev, out.s, out.F, out.Ft, out.Fd,
                       out.energy);
    return true;
}

// Each soil grain gathers the forces of all its contacts itself, in the order of its own cell
// walk, so the grains run on any thread and write only their own data. The history of the last
// cycle is read from a copy, since the lower grain of a pair rewrites its own list meanwhile.
void soil_contacts(const ParticleView& v, const ParticleStepTimes& tm, const CycleBounds& cyc,
                   ParticleEnergies& e) {
    const SearchBounds& sb = cyc.sb;
    const std::int32_t first = v.n_gas() + 1, last = v.n_dp();
    double lower[3], upper[3], d[3];
    std::int32_t n[3];
    cell_grid(first, last, v.coord, cyc.soil, lower, upper, d, n);
    const std::int32_t N = v.capacity;
    const std::int64_t ns = v.n_soil;
    Scratch& sc = scratch();
    std::int32_t* old_list = room(sc.old_list, ns * N);
    float* old_disp = room(sc.old_disp, 3 * ns * N);
    float* old_carried = room(sc.old_carried, 3 * ns * N);
    // Only grains in play read a history, their own or a partner's from the cell list: each
    // copies its own as the list finds its cell.
    cell_list_on_grid(first, last, v.coord, v.cell_start, v.cell_list, v.leak, lower, d, n,
                      [&](std::int32_t p, std::int32_t, std::int32_t) {
                          const std::int64_t o = std::int64_t{N} * (p - 1);
                          const std::int64_t r = std::int64_t{N} * (p - first);
                          std::copy_n(v.clist + o, N, old_list + r);
                          std::copy_n(v.cdisp + 3 * o, 3 * N, old_disp + 3 * r);
                          std::copy_n(v.mdisp + 3 * o, 3 * N, old_carried + 3 * r);
                      });
    const SavedParticles saved(v, tm);
    const double h_max = tm.loaded[2] > 0 ? std::max(tm.dt_prev, tm.dt_prev_loaded) : tm.dt_prev;
    const double R = 2.0 * (sb.v_soil * h_max + sb.r_max[2]);
    double wes = 0.0;
    block_sums<1>(ns, &wes, [&](std::int64_t f, std::int64_t end, double* acc) {
        for (std::int32_t p = first + static_cast<std::int32_t>(f);
             p < first + static_cast<std::int32_t>(end); ++p) {
            std::int32_t* list = v.clist + std::int64_t{N} * (p - 1);
            float* disp = v.cdisp + 3 * std::int64_t{N} * (p - 1);
            float* carried = v.mdisp + 3 * std::int64_t{N} * (p - 1);
            const bool lead = v.active[p - 1] != 0 && v.leak[p - 1] != 1;
            const bool saved_p = saved(p);
            if (lead) {
                std::fill_n(list, N, 0);
                std::fill_n(disp, 3 * N, 0.0f);
                std::fill_n(carried, 3 * N, 0.0f);
            }
            if (v.leak[p - 1] == 1) continue;
            std::int32_t used = 0;
            const float* xp = xyz(v.coord, p);
            float* Fp = v.force + std::int64_t{kParticleForceStride} * (p - 1);
            float* fp = v.fforce + 3 * std::int64_t{p - 1};
            float* dp = v.dforce + 3 * std::int64_t{p - 1};
            std::int32_t lo[3], hi[3];
            for (int a = 0; a < 3; ++a) {
                lo[a] = cell_index((xp[a] - lower[a] - R) / d[a], n[a]);
                hi[a] = cell_index((xp[a] - lower[a] + R) / d[a], n[a]);
            }
            for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
                for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                    for (std::int32_t i = lo[0]; i <= hi[0]; ++i) {
                        const std::int32_t c = ((k - 1) * n[1] + (j - 1)) * n[0] + i;
                        for (std::int32_t l = v.cell_start[c - 1]; l < v.cell_start[c]; ++l) {
                            const std::int32_t q = v.cell_list[l - 1];
                            if (q == p || v.leak[q - 1] == 1) continue;
                            SoilPairParts pp;
                            if (q > p) {
                                if (!lead) continue;
                                if (!soil_pair(v, p, q, pair_step(tm, saved_p, saved(q)), old_list,
                                               old_disp, old_carried, pp))
                                    continue;
                                for (int a = 0; a < 3; ++a) {
                                    Fp[a] = static_cast<float>(Fp[a] - pp.F[a]);
                                    fp[a] = static_cast<float>(fp[a] - pp.Ft[a]);
                                    dp[a] = static_cast<float>(dp[a] - pp.Fd[a]);
                                }
                                acc[0] += pp.energy;
                                const std::int32_t slot = used < N ? used++ : N - 1;
                                if (slot < 0) continue;
                                list[slot] = q;
                                for (int a = 0; a < 3; ++a) {
                                    disp[3 * slot + a] = static_cast<float>(pp.s[a]);
                                    carried[3 * slot + a] = static_cast<float>(pp.m[a]);
                                }
                            } else {
                                if (v.active[q - 1] == 0) continue;
                                if (!soil_pair(v, q, p, pair_step(tm, saved(q), saved_p), old_list,
                                               old_disp, old_carried, pp))
                                    continue;
                                for (int a = 0; a < 3; ++a) {
                                    Fp[a] = static_cast<float>(Fp[a] + pp.F[a]);
                                    fp[a] = static_cast<float>(fp[a] + pp.Ft[a]);
                                    dp[a] = static_cast<float>(dp[a] + pp.Fd[a]);
                                }
                            }
                        }
                    }
        }
    });
    e.wes += wes;
}

// The cells of one axis from a to b, walked up or down.
struct AxisWalk {
    std::int32_t from, to, step;
};
AxisWalk axis_walk(std::int32_t a, std::int32_t b, bool up) {
    return up ? AxisWalk{a, b + 1, 1} : AxisWalk{b, a - 1, -1};
}

// Local temperature test of p over the cells lo..hi (per axis) of the cell list at most.
void ignition_check_within(std::int32_t p, const std::int32_t* n, const double* lower,
                           const double* d, std::int32_t& hot, const std::int32_t* cell_start,
                           const std::int32_t* list, const float* coord, const float* velo,
                           const float* mass, const float* rad, const float* cinit,
                           const std::int32_t* lo_max, const std::int32_t* hi_max) {
    const double h = 5.0 * rad[p - 1];
    const float* xp = xyz(coord, p);
    std::int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(cell_index((xp[a] - lower[a] - h) / d[a], n[a]), lo_max[a]);
        hi[a] = std::min(cell_index((xp[a] - lower[a] + h) / d[a], n[a]), hi_max[a]);
    }
    const auto each = [&](auto f) {
        for (std::int32_t k = lo[2]; k <= hi[2]; ++k)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int32_t i = lo[0]; i <= hi[0]; ++i) {
                    const std::int32_t c = ((k - 1) * n[1] + (j - 1)) * n[0] + i;
                    for (std::int32_t l = cell_start[c - 1]; l < cell_start[c]; ++l) {
                        const std::int32_t q = list[l - 1];
                        const float* xq = xyz(coord, q);
                        double r[3];
                        for (int a = 0; a < 3; ++a)
                            r[a] = static_cast<double>(xq[a]) - xp[a];
                        if (std::sqrt(dot3(r, r)) < h) f(q);
                    }
                }
    };
    double M = 0.0, P[3] = {0.0, 0.0, 0.0};
    each([&](std::int32_t q) {
        M += mass[q - 1];
        for (int a = 0; a < 3; ++a)
            P[a] += static_cast<double>(mass[q - 1]) * vel(velo, q)[a];
    });
    hot = 0;
    if (!(M > 0.0)) return;
    const double vm[3] = {P[0] / M, P[1] / M, P[2] / M};
    double S = 0.0;
    each([&](std::int32_t q) {
        double r[3];
        for (int a = 0; a < 3; ++a)
            r[a] = vel(velo, q)[a] - vm[a];
        S += mass[q - 1] * dot3(r, r);
    });
    hot = S * 0.001162627558506153 / M > cinit[5 * std::int64_t{p - 1}] ? 1 : 0;
}

// The collision cell grid of one cycle and what every search of it shares.
struct CollisionGrid {
    double lower[3], upper[3], d[3];
    std::int32_t n[3];
    double blower[3], bedge[3];
    double R0 = 0.0, h = 0.0;
    // Pairs of two saved particles look back over the saving run's step instead.
    const SavedParticles* saved = nullptr;
    double h_saved = 0.0;
};

// Cells lo..hi per axis that particle i searches for a partner.
void collision_search_cells(const ParticleView& v, const CollisionGrid& g, const SearchBounds& sb,
                            std::int32_t i, std::int32_t* lo, std::int32_t* hi) {
    const float* xi = xyz(v.coord, i);
    const float* vi = vel(v.velo, i);
    const double ri = v.rad[i - 1];
    // A saved particle searches the cells of both steps: the saved ones for its saved
    // partners, the fresh ones for the new.
    const bool both = (*g.saved)(i) && g.h_saved != g.h;
    for (int a = 0; a < 3; ++a) {
        double from = xi[a] - g.R0 - ri + g.h * (vi[a] - 0.25 * sb.v_max[a]);
        double to = xi[a] + g.R0 + ri + g.h * (vi[a] - 0.25 * sb.v_min[a]);
        if (both) {
            from = std::min(from, xi[a] - g.R0 - ri + g.h_saved * (vi[a] - 0.25 * sb.v_max[a]));
            to = std::max(to, xi[a] + g.R0 + ri + g.h_saved * (vi[a] - 0.25 * sb.v_min[a]));
        }
        lo[a] = cell_index((from - g.lower[a]) / g.d[a], g.n[a]);
        hi[a] = cell_index((to - g.lower[a]) / g.d[a], g.n[a]);
    }
}

// A soil grain struck by a gas particle. Its velocity is the one of the step behind it, over
// which it reached its present position, and the kick after the collisions adds its contact
// forces' work with the new velocity: so the grain moves on by half that step times the
// change, as if struck halfway through it. Kept in place, a grain pushed into its contacts
// lost F . dv dt / 2 per hit unseen, an error of first order in the step (2 % of the energy
// of a soil bed loaded by a charge). Only gas hits: a grain also collides with SPH particles
// tied to it, where the move feeds the tie (a tied water layer ran away), so those keep it in
// place.
void struck_grain_shift(float* x, const float* u, const float* u0, double h) {
    for (int a = 0; a < 3; ++a)
        x[a] = static_cast<float>(x[a] + 0.5 * h * (static_cast<double>(u[a]) - u0[a]));
}

// What the search of a cell reads of each particle in it, in the order of the cell list: the
// particles of neighbouring cells lie side by side in memory however the particles are
// numbered. A collision writes the particles' own arrays and both copies.
struct Candidate {
    float x[3], r, u[3];
    std::int32_t p;
};
struct Candidates {
    LargeVector<Candidate> at;       // by list position
    LargeVector<std::int32_t> where; // list position of each particle
};
Candidates& candidates() {
    static Candidates c;
    return c;
}
void candidate_set(Candidate& c, const float* x, const float* u) {
    for (int a = 0; a < 3; ++a) {
        c.x[a] = x[a];
        c.u[a] = u[a];
    }
}

// Particle i looks for its first partner among the particles of higher number in the cells
// it searches (cells: lo then hi per axis, never beyond reach_lo..reach_hi), collides with it,
// and tests both for ignition over the cells read_lo..read_hi at most. Returns 1 for a
// collision.
std::int32_t collide_one(const ParticleView& v, const ParticleStepTimes& tm, const CollisionGrid& g,
                         Candidate* cand, const std::int32_t* where, std::int32_t i,
                         const std::int32_t* cells, const std::int32_t* reach_lo,
                         const std::int32_t* reach_hi, const std::int32_t* read_lo,
                         const std::int32_t* read_hi) {
    // The search reads i from its copy, which holds the same values (every collision writes
    // both) and lies beside its neighbours' copies; the arrays are read when i collides.
    const Candidate& own = cand[where[i - 1]];
    const float xs[3] = {own.x[0], own.x[1], own.x[2]}, us[3] = {own.u[0], own.u[1], own.u[2]};
    const double ri = own.r;
    const bool saved_i = (*g.saved)(i);
    const std::int32_t* n = g.n;
    const std::int32_t *lo = cells, *hi = cells + 3;
    AxisWalk walk[3];
    for (int a = 0; a < 3; ++a)
        walk[a] = axis_walk(std::max(lo[a], reach_lo[a]), std::min(hi[a], reach_hi[a]),
                            ((i >> a) & 1) != 0);
    std::int64_t b[3];
    for (int a = 0; a < 3; ++a)
        b[a] = cell_index((xs[a] - g.blower[a]) / g.bedge[a], v.nb[a]) - 1;
    const float* ub = v.bukvelo + 4 * ((b[2] * v.nb[1] + b[1]) * v.nb[0] + b[0]);
    const double u[3] = {ub[0], ub[1], ub[2]};
    const bool i_air = i <= v.n_air, i_soil = i > v.n_gas();
    for (std::int32_t cx = walk[0].from; cx != walk[0].to; cx += walk[0].step)
        for (std::int32_t cy = walk[1].from; cy != walk[1].to; cy += walk[1].step)
            for (std::int32_t cz = walk[2].from; cz != walk[2].to; cz += walk[2].step) {
                const std::int32_t c = ((cz - 1) * n[1] + (cy - 1)) * n[0] + cx;
                for (std::int32_t l = v.cell_start[c - 1]; l < v.cell_start[c]; ++l) {
                    Candidate& cq = cand[l - 1];
                    const std::int32_t q = cq.p;
                    if (q <= i) continue;
                    if (i_soil && q <= v.n_dp()) continue;
                    const bool saved_q = (*g.saved)(q);
                    const double h = saved_i && saved_q ? g.h_saved : g.h;
                    const bool q_he = q > v.n_air && q <= v.n_gas();
                    double Ri = ri, Rq = cq.r;
                    if (i_air && q_he)
                        Rq = std::min(3.0 * Rq, 0.5 * ri);
                    else if (!i_air && !q_he)
                        Ri = std::min(3.0 * ri, 0.5 * Rq);
                    double dd[3], dv[3];
                    double dmax = 0.0, vmax = 0.0;
                    for (int a = 0; a < 3; ++a) {
                        dd[a] = static_cast<double>(xs[a]) - cq.x[a];
                        dv[a] = static_cast<double>(us[a]) - cq.u[a];
                        dmax = std::max(dmax, std::abs(dd[a]));
                        vmax = std::max(vmax, std::abs(dv[a]));
                    }
                    const double R = Ri + Rq;
                    if (dmax - R > 1.73 * h * vmax) continue;
                    const double dist2 = dot3(dd, dd), dist = std::sqrt(dist2);
                    if (dist < 1e-6 * Ri) continue;
                    const double ddv = dot3(dd, dv);
                    const double sc = -ddv / dist;
                    if (dist - R > sc * h) continue;
                    double tau = 0.0;
                    if (!(dist2 < R * R && sc > 0.0)) {
                        const double dv2 = dot3(dv, dv);
                        if (dv2 == 0.0) continue;
                        const double aa = ddv / dv2, bb = (dist2 - R * R) / dv2;
                        if (aa * aa <= bb) continue;
                        tau = -aa - std::sqrt(aa * aa - bb);
                        if (!(tau > 0.0 && tau <= h)) continue;
                    }
                    float* xi = xyz(v.coord, i);
                    float* vi = vel(v.velo, i);
                    float* xq = xyz(v.coord, q);
                    float* vq = vel(v.velo, q);
                    std::int32_t changed = 0;
                    const float vq0[3] = {vq[0], vq[1], vq[2]};
                    particle_pair_collision(xi, xq, vi, vq, v.mass[i - 1], v.mass[q - 1],
                                            v.eint[i - 1], v.eint[q - 1], v.xi[i - 1], v.xi[q - 1],
                                            u, tau, changed);
                    if (changed == 0) continue;
                    if (i <= v.n_gas() && q > v.n_gas() && q <= v.n_dp())
                        struck_grain_shift(xq, vq, vq0, saved_q ? g.h_saved : g.h);
                    candidate_set(cq, xq, vq);
                    candidate_set(cand[where[i - 1]], xi, vi);
                    for (const std::int32_t p : {i, q}) {
                        const float* ci = v.cinit + 5 * std::int64_t{p - 1};
                        if (v.active[p - 1] != 0 || ci[0] == 0.0f) continue;
                        std::int32_t hot = 0;
                        ignition_check_within(p, n, g.lower, g.d, hot, v.cell_start, v.cell_list,
                                              v.coord, v.velo, v.mass, v.rad, v.cinit, read_lo,
                                              read_hi);
                        // Lit now: the burn function is not a delay.
                        if (hot == 1) v.tdet[p - 1] = static_cast<float>(tm.t);
                    }
                    v.collide[i - 1] = v.collide[q - 1] = 2;
                    return 1;
                }
            }
    return 0;
}

// The searching particles of blocks t0..t1 - 1 of one colour in the order of the pass, one
// step at a time: step() moves to the next one (list position l) and is false past the last.
struct BlockWalk {
    std::int64_t t, t_end;
    std::int32_t l = 0, end = 0;
    bool started = false;
    BlockWalk(std::int64_t t0, std::int64_t t1) : t(t0), t_end(t1) {}
    template <class NextBlock> bool step(NextBlock&& next_block) {
        if (t >= t_end) return false;
        if (!started) {
            started = true;
            next_block(*this);
        } else {
            ++l;
        }
        while (l >= end) {
            if (++t >= t_end) return false;
            next_block(*this);
        }
        return true;
    }
};

// How many particles ahead of the search its copy is fetched; its own data twice as far.
constexpr int kAhead = 8;

// Inlined: as functions of their own, which change nothing, the compiler drops the calls.
[[gnu::always_inline]] inline void fetch_own(const ParticleView& v, const std::int32_t* where,
                                             const std::int32_t* search, std::int32_t i) {
    __builtin_prefetch(v.collide + (i - 1));
    __builtin_prefetch(where + (i - 1));
    __builtin_prefetch(search + 6 * std::int64_t{i - 1});
    __builtin_prefetch(search + 6 * std::int64_t{i - 1} + 5);
}

// The cell starts of the rows of cells lo..hi.
[[gnu::always_inline]] inline void fetch_cells(const ParticleView& v, const std::int32_t* n,
                                               const std::int32_t* lo, const std::int32_t* hi) {
    for (std::int32_t cz = lo[2]; cz <= hi[2]; ++cz)
        for (std::int32_t cy = lo[1]; cy <= hi[1]; ++cy)
            __builtin_prefetch(v.cell_start + (((cz - 1) * n[1] + (cy - 1)) * n[0] + lo[0] - 1));
}

// The candidates in the cells lo..hi, their cell starts fetched before.
[[gnu::always_inline]] inline void fetch_candidates(const ParticleView& v, const std::int32_t* n,
                                                    const Candidate* cand, const std::int32_t* lo,
                                                    const std::int32_t* hi) {
    for (std::int32_t cz = lo[2]; cz <= hi[2]; ++cz)
        for (std::int32_t cy = lo[1]; cy <= hi[1]; ++cy) {
            const std::int32_t c = ((cz - 1) * n[1] + (cy - 1)) * n[0];
            const char* from =
                reinterpret_cast<const char*>(cand + v.cell_start[c + lo[0] - 1] - 1);
            const char* to = reinterpret_cast<const char*>(cand + v.cell_start[c + hi[0]] - 1);
            for (; from < to; from += 64)
                __builtin_prefetch(from);
        }
}

// A pair sees the collisions before it, so the pass has an order: the cells are grouped in
// blocks, the blocks take eight colours by the parity of their indices, the colours run one
// after the other (or in an order with the same outcome, see collisions) and, within a block,
// its particles in ascending number. A block is as wide
// as the farthest search from a particle's own cell (reach) plus the farthest read (reach and
// the ignition test around a partner, a cell more for the partner's move in its collision), so
// two blocks of one colour never touch the same particle and run on any thread. The blocks
// follow from the particles alone, never from the thread count; with one block the order is
// that of the particle numbers.
struct CollisionBlocks {
    std::int32_t reach[3] = {0, 0, 0}, read[3] = {0, 0, 0}, width[3] = {1, 1, 1};
    std::int32_t count[3] = {1, 1, 1};
};

// Per range: the reach, the ignition read, and 1 when some particle may ignite.
struct ReachSlot {
    std::int32_t reach[3] = {0, 0, 0}, ignite[3] = {0, 0, 0};
    bool any = false;
};

// What particle p in cell c (from 0) adds to the reach of its range; a searching particle's
// search cells are kept for the pass, as it has not moved when it searches.
void collision_reach(const ParticleView& v, const CollisionGrid& g, const SearchBounds& sb,
                     std::int32_t last, std::int32_t p, std::int32_t c, std::int32_t* search,
                     ReachSlot& s) {
    const std::int32_t* n = g.n;
    const std::int32_t own[3] = {c % n[0] + 1, c / n[0] % n[1] + 1, c / (n[0] * n[1]) + 1};
    if (p <= last && v.leak[p - 1] == 0) {
        std::int32_t* lo = search + 6 * std::int64_t{p - 1};
        std::int32_t* hi = lo + 3;
        collision_search_cells(v, g, sb, p, lo, hi);
        for (int a = 0; a < 3; ++a)
            s.reach[a] = std::max({s.reach[a], own[a] - lo[a], hi[a] - own[a]});
    }
    if (v.active[p - 1] == 0 && v.cinit[5 * std::int64_t{p - 1}] != 0.0f) {
        const double r = 5.0 * v.rad[p - 1];
        const float* x = xyz(v.coord, p);
        s.any = true;
        for (int a = 0; a < 3; ++a) {
            const std::int32_t l = cell_index((x[a] - g.lower[a] - r) / g.d[a], n[a]);
            const std::int32_t h = cell_index((x[a] - g.lower[a] + r) / g.d[a], n[a]);
            s.ignite[a] = std::max({s.ignite[a], own[a] - l, h - own[a]});
        }
    }
}

CollisionBlocks collision_blocks(const CollisionGrid& g, const ReachSlot* slot) {
    CollisionBlocks b;
    std::int32_t ignite[3] = {0, 0, 0};
    bool any = false;
    for (std::int32_t k = 0; k < smp_range_slots(); ++k) {
        any = any || slot[k].any;
        for (int a = 0; a < 3; ++a) {
            b.reach[a] = std::max(b.reach[a], slot[k].reach[a]);
            ignite[a] = std::max(ignite[a], slot[k].ignite[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        b.read[a] = b.reach[a] + (any ? ignite[a] + 1 : 0);
        b.width[a] = std::max(b.reach[a] + b.read[a], 1);
        b.count[a] = (g.n[a] - 1) / b.width[a] + 1;
    }
    return b;
}

void collisions(const ParticleView& v, const ParticleStepTimes& tm, const CycleBounds& cyc,
                ParticleEnergies& e) {
    const SearchBounds& sb = cyc.sb;
    CollisionGrid g;
    cell_grid(1, v.n_tot(), v.coord, cyc.all, g.lower, g.upper, g.d, g.n);
    bucket_grid(v, tm.t, g.blower, g.bedge);
    g.R0 = 0.5 * std::max({sb.r_max[0], sb.r_max[1], sb.r_max[2], sb.r_max[3]});
    g.h = tm.dt_prev;
    const SavedParticles saved(v, tm);
    g.saved = &saved;
    g.h_saved = tm.dt_prev_loaded;
    // Soil grains collide only with SPH particles: without them the grains have nothing to
    // look for.
    const std::int32_t last = v.n_sph > 0 ? v.n_dp() : v.n_gas();
    // Nobody searches (soil alone): the cell list is built, the blocks have nothing to do.
    if (last == 0) {
        cell_list_on_grid(1, v.n_tot(), v.coord, v.cell_start, v.cell_list, v.leak, g.lower, g.d,
                          g.n, [](std::int32_t, std::int32_t, std::int32_t) {});
        return;
    }
    // The reach of the searches found as the cell list is built.
    Scratch& s = scratch();
    std::int32_t* search = room(s.search_cells, 6 * std::int64_t{last});
    ReachSlot* reach = cleared_slots<ReachSlot>();
    cell_list_on_grid(1, v.n_tot(), v.coord, v.cell_start, v.cell_list, v.leak, g.lower, g.d, g.n,
                      [&](std::int32_t p, std::int32_t c, std::int32_t k) {
                          collision_reach(v, g, sb, last, p, c, search, reach[k]);
                      });
    // Each particle's cell as the list was just built from it, from 0 (-1: left the domain).
    const std::int32_t* cell = s.cell_of.data();
    const CollisionBlocks cb = collision_blocks(g, reach);
    const std::int32_t* n = g.n;
    const std::int64_t blocks = std::int64_t{cb.count[0]} * cb.count[1] * cb.count[2];
    // The searching particles of every block in ascending number.
    std::int32_t* of = room(s.block_of, last);
    std::int32_t* start = room(s.block_start, blocks + 1);
    std::int32_t* list = room(s.block_list, last);
    counting_sort(
        last, blocks, of,
        [&](std::int64_t i, std::int32_t) {
            if (v.leak[i] != 0 || cell[i] < 0) return -1;
            const std::int32_t c = cell[i];
            const std::int32_t bx = c % n[0] / cb.width[0], by = c / n[0] % n[1] / cb.width[1];
            const std::int32_t bz = c / (n[0] * n[1]) / cb.width[2];
            return (bz * cb.count[1] + by) * cb.count[0] + bx;
        },
        start, list, 1, 0, false);
    Candidates& cs = candidates();
    const std::int32_t listed = v.cell_start[g.n[0] * g.n[1] * g.n[2]] - 1;
    Candidate* cand = room(cs.at, listed);
    std::int32_t* where = room(cs.where, v.n_tot());
    const bool ahead = listed >= kFetchFrom;
    const bool waves = ahead && collision_waves;
    smp_for(listed, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t l = first; l < end; ++l) {
            if (ahead && l + kFetchAhead < end) {
                const std::int32_t p = v.cell_list[l + kFetchAhead];
                __builtin_prefetch(xyz(v.coord, p));
                __builtin_prefetch(vel(v.velo, p));
                __builtin_prefetch(v.rad + (p - 1));
                __builtin_prefetch(where + (p - 1), 1);
            }
            const std::int32_t q = v.cell_list[l];
            Candidate& c = cand[l];
            candidate_set(c, xyz(v.coord, q), vel(v.velo, q));
            c.r = v.rad[q - 1];
            c.p = q;
            where[q - 1] = static_cast<std::int32_t>(l);
        }
    });
    std::int64_t* counted = room(s.collision_slots, smp_range_slots());
    std::fill_n(counted, smp_range_slots(), 0);
    // The blocks of one colour (parities par) whose y and z indices are y0, y0 + 2, ... (my of
    // them) and z0, z0 + 2, ... (mz), on the threads.
    const auto run = [&](const std::int32_t* par, std::int32_t y0, std::int32_t my, std::int32_t z0,
                         std::int32_t mz) {
        const std::int32_t m[3] = {(cb.count[0] - par[0] + 1) / 2, my, mz};
        const std::int64_t in_colour = std::int64_t{m[0]} * m[1] * m[2];
        if (in_colour <= 0) return;
        // kSmpMinItems items stand for one block, so that a range holds whole blocks and a
        // colour of few blocks still spreads over the threads.
        const auto block_at = [&](std::int64_t t, std::int32_t* bi) {
            bi[0] = static_cast<std::int32_t>(t % m[0]) * 2 + par[0];
            bi[1] = static_cast<std::int32_t>(t / m[0] % m[1]) * 2 + y0;
            bi[2] = static_cast<std::int32_t>(t / (std::int64_t{m[0]} * m[1])) * 2 + z0;
            return (std::int64_t{bi[2]} * cb.count[1] + bi[1]) * cb.count[0] + bi[0];
        };
        smp_for(in_colour * kSmpMinItems, kSmpMinItems,
                [&](std::int64_t first, std::int64_t end, std::int32_t k) {
                    const std::int64_t t0 = first / kSmpMinItems, t1 = end / kSmpMinItems;
                    // The cells a block's particles search (reach) and read.
                    const auto cells_of = [&](std::int64_t t, std::int32_t* reach_lo,
                                              std::int32_t* reach_hi, std::int32_t* read_lo,
                                              std::int32_t* read_hi) {
                        std::int32_t bi[3];
                        const std::int64_t b = block_at(t, bi);
                        for (int a = 0; a < 3; ++a) {
                            const std::int32_t c0 = bi[a] * cb.width[a] + 1;
                            const std::int32_t c1 = std::min(c0 + cb.width[a] - 1, n[a]);
                            reach_lo[a] = std::max(c0 - cb.reach[a], 1);
                            reach_hi[a] = std::min(c1 + cb.reach[a], n[a]);
                            read_lo[a] = std::max(c0 - cb.read[a], 1);
                            read_hi[a] = std::min(c1 + cb.read[a], n[a]);
                        }
                        return b;
                    };
                    // Ahead of the searches, what the next ones read is fetched, each stage
                    // what the one before brought: numbered at random, every particle's own
                    // data is a miss at 10^6. Per particle its flag, copy place and search
                    // cells, then its copy; per block the cell starts two blocks on, then the
                    // candidates one block on.
                    BlockWalk near(t0, t1), far(t0, t1);
                    const auto next_block = [&](BlockWalk& w) {
                        std::int32_t bi[3];
                        const std::int64_t b = block_at(w.t, bi);
                        w.l = start[b];
                        w.end = start[b + 1];
                    };
                    const auto fetch_block = [&](std::int64_t t, bool rows) {
                        if (t >= t1) return;
                        std::int32_t lo[3], hi[3], rlo[3], rhi[3];
                        cells_of(t, lo, hi, rlo, rhi);
                        if (rows)
                            fetch_cells(v, n, lo, hi);
                        else
                            fetch_candidates(v, n, cand, lo, hi);
                    };
                    for (int d = 0; ahead && d < 2 * kAhead; ++d) {
                        if (far.step(next_block)) fetch_own(v, where, search, list[far.l]);
                        if (d < kAhead && near.step(next_block))
                            __builtin_prefetch(cand + where[list[near.l] - 1]);
                    }
                    if (ahead) {
                        fetch_block(t0, true);
                        fetch_block(t0 + 1, true);
                        fetch_block(t0, false);
                    }
                    for (std::int64_t t = t0; t < t1; ++t) {
                        std::int32_t reach_lo[3], reach_hi[3], read_lo[3], read_hi[3];
                        const std::int64_t b = cells_of(t, reach_lo, reach_hi, read_lo, read_hi);
                        if (ahead) {
                            fetch_block(t + 2, true);
                            fetch_block(t + 1, false);
                        }
                        for (std::int32_t l = start[b]; l < start[b + 1]; ++l) {
                            if (ahead && far.step(next_block))
                                fetch_own(v, where, search, list[far.l]);
                            if (ahead && near.step(next_block))
                                __builtin_prefetch(cand + where[list[near.l] - 1]);
                            const std::int32_t i = list[l];
                            if (v.collide[i - 1] == 2) continue;
                            counted[k] += collide_one(v, tm, g, cand, where, i,
                                                      search + 6 * std::int64_t{i - 1}, reach_lo,
                                                      reach_hi, read_lo, read_hi);
                        }
                    }
                });
    };
    // Only neighbouring blocks share particles, and neighbours differ in colour, so a pass is
    // fixed by which of two neighbours goes first: the one of lower colour. Any order that keeps
    // that gives the same bits; on a large domain, whose copies do not stay in the caches over
    // a sweep of the whole domain, the colours go in waves along z, every block read about
    // once: in wave s the z layer 2s with colours 0-3, then the layer 2s - 1 with colours 4-7.
    // On one thread each layer goes the same way in waves along y (rows 2r, then 2r - 1), so
    // that what a row reads stays in the nearest caches.
    const auto count_of = [&](int a, std::int32_t from) {
        return from >= 0 && from < cb.count[a] ? (cb.count[a] - from + 1) / 2 : 0;
    };
    if (!waves) {
        for (int colour = 0; colour < 8; ++colour) {
            const std::int32_t par[3] = {colour & 1, (colour >> 1) & 1, (colour >> 2) & 1};
            run(par, par[1], count_of(1, par[1]), par[2], count_of(2, par[2]));
        }
    } else {
        const bool rows = smp_threads() <= 1;
        for (std::int32_t s = 0; s <= cb.count[2] / 2; ++s)
            for (std::int32_t pz = 0; pz < 2; ++pz) {
                const std::int32_t z = 2 * s - pz;
                if (z < 0 || z >= cb.count[2]) continue;
                for (std::int32_t r = 0; r <= (rows ? cb.count[1] / 2 : 0); ++r)
                    for (std::int32_t py = 0; py < 2; ++py) {
                        const std::int32_t y = rows ? 2 * r - py : py;
                        if (rows && (y < 0 || y >= cb.count[1])) continue;
                        for (std::int32_t px = 0; px < 2; ++px) {
                            const std::int32_t par[3] = {px, py, pz};
                            run(par, y, rows ? 1 : count_of(1, py), z, 1);
                        }
                    }
            }
    }
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        e.collisions += counted[k];
}

// Friction and damping work of soil grain p over half a step of length h at its present
// velocity, added to acc[0] and acc[1].
void soil_half_step_work(const ParticleView& v, std::int32_t p, double h, double* acc) {
    const float* u = vel(v.velo, p);
    const float* f = v.fforce + 3 * std::int64_t{p - 1};
    const float* g = v.dforce + 3 * std::int64_t{p - 1};
    double wf = 0.0, wd = 0.0;
    for (int a = 0; a < 3; ++a) {
        wf += static_cast<double>(f[a]) * u[a];
        wd += static_cast<double>(g[a]) * u[a];
    }
    acc[0] -= 0.5 * h * wf;
    acc[1] -= 0.5 * h * wd;
}

// Every particle on its own: the soil work of the old half step, the velocity, the soil work
// of the new half step, the position, the walls and the energies.
void integrate(const ParticleView& v, const ParticleStepTimes& tm, ParticleEnergies& e) {
    const std::int32_t ng = v.n_gas(), nd = v.n_dp();
    std::atomic<std::int64_t> bad{0};
    // friction, damping, wcont, kinetic and internal air, kinetic and internal he, wche,
    // wks, wksph
    double w[10] = {};
    const SavedParticles saved(v, tm);
    block_sums<10>(v.n_tot(), w, [&](std::int64_t first, std::int64_t end, double* acc) {
        for (std::int32_t p = static_cast<std::int32_t>(first) + 1; p <= end; ++p) {
            const bool soil = p > ng && p <= nd;
            const bool loaded = saved(p);
            float* x = xyz(v.coord, p);
            float* u = vel(v.velo, p);
            if (v.leak[p - 1] != 1) {
                if (soil) soil_half_step_work(v, p, loaded ? tm.dt_prev_loaded : tm.dt_prev, acc);
                if (v.active[p - 1] != 0) {
                    float* f = v.force + std::int64_t{kParticleForceStride} * (p - 1);
                    const double k = (loaded ? tm.dt_mid_loaded : tm.dt_mid) / v.mass[p - 1];
                    for (int a = 0; a < 3; ++a) {
                        u[a] = static_cast<float>(u[a] + f[a] * k);
                        f[a] = 0.0f;
                    }
                }
                if (soil) soil_half_step_work(v, p, tm.dt, acc);
            }
            if (p > ng) {
                std::fill_n(v.fforce + 3 * std::int64_t{p - 1}, 3, 0.0f);
                std::fill_n(v.dforce + 3 * std::int64_t{p - 1}, 3, 0.0f);
            }
            if (v.leak[p - 1] == 1) continue;
            for (int a = 0; a < 3; ++a)
                x[a] = static_cast<float>(x[a] + u[a] * tm.dt);
            if (v.leak[p - 1] != 0) continue;
            if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]) ||
                !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2])) {
                // The first such particle, whichever thread finds it.
                std::int64_t seen = bad.load();
                while ((seen == 0 || p < seen) && !bad.compare_exchange_weak(seen, p)) {
                }
            } else {
                const double ew = p <= nd ? 1.0 : 0.0;
                const double m = v.mass[p - 1];
                for (int a = 0; a < 3 && v.leak[p - 1] == 0; ++a) {
                    int face = -1;
                    if (x[a] < v.box[a])
                        face = a;
                    else if (x[a] > v.box[a + 3])
                        face = a + 3;
                    if (face < 0) continue;
                    if (v.walls[face] == 1) {
                        const double f = v.box[face];
                        x[a] = static_cast<float>((1.0 + ew) * f - ew * x[a]);
                        acc[2] += 0.5 * m * (1.0 - ew * ew) * static_cast<double>(u[a]) * u[a];
                        u[a] = static_cast<float>(-ew * u[a]);
                    } else {
                        v.leak[p - 1] = 1;
                    }
                }
                for (int a = 0; a < 3; ++a)
                    x[a] = static_cast<float>(
                        std::clamp(static_cast<double>(x[a]), v.box[a], v.box[a + 3]));
            }
            if (v.leak[p - 1] != 0) continue;
            const double m = v.mass[p - 1];
            const double k = 0.5 * m * sq3(u);
            if (p <= v.n_air) {
                acc[3] += k;
                acc[4] += v.eint[p - 1];
            } else if (p <= ng) {
                const float* wd = v.edet + 5 * std::int64_t{p - 1};
                acc[5] += k;
                acc[6] += v.eint[p - 1];
                // Scaled by the unburnt fraction: a charge burning gradually has already
                // handed that share to eint.
                acc[7] += v.cinit[5 * std::int64_t{p - 1} + 2] * (wd[3] + 0.5 * m * sq3(wd));
            } else if (v.active[p - 1] == 1) {
                acc[p <= nd ? 8 : 9] += k;
            }
        }
    });
    e.w_friction += w[0];
    e.w_damping += w[1];
    e.wcont += w[2];
    e.kinetic_air += w[3];
    e.eint_air += w[4];
    e.kinetic_he += w[5];
    e.eint_he += w[6];
    e.wche += w[7];
    e.wks += w[8];
    e.wksph += w[9];
    if (bad.load() != 0 && e.bad_particle == 0) e.bad_particle = bad.load();
}

} // namespace

void pdomain_cell_list_build(std::int32_t first, std::int32_t last, const float* coord,
                             std::int32_t* cell_start, std::int32_t* list, const std::int32_t* leak,
                             double* lower, double* upper, double* d, std::int32_t* n) {
    const std::int64_t count = std::max<std::int64_t>(std::int64_t{last} - first + 1, 0);
    PositionBox* slot = cleared_slots<PositionBox>();
    smp_for(count, kBlock, [&](std::int64_t f, std::int64_t end, std::int32_t k) {
        for (std::int64_t i = f; i < end; ++i) {
            const std::int32_t p = first + static_cast<std::int32_t>(i);
            if (leak[p - 1] != 1) slot[k].add(xyz(coord, p));
        }
    });
    PositionBox box;
    for (std::int32_t k = 0; k < smp_range_slots(); ++k)
        box.add(slot[k]);
    cell_grid(first, last, coord, box, lower, upper, d, n);
    cell_list_on_grid(first, last, coord, cell_start, list, leak, lower, d, n,
                      [](std::int32_t, std::int32_t, std::int32_t) {});
}

void soil_contact_force(std::int32_t i, std::int32_t j, double r_i, double r_j, const double* n,
                        const double* v_rel, double dist, double kn, double mu, double c,
                        double cap, double dt_prev, float* force, float* fforce, float* dforce,
                        double* s, double& energy) {
    double F[3], Ft[3], Fd[3];
    soil_contact_parts(r_i, r_j, n, v_rel, dist, kn, mu, c, cap, dt_prev, s, F, Ft, Fd, energy);
    float* Fi = force + std::int64_t{kParticleForceStride} * (i - 1);
    float* Fj = force + std::int64_t{kParticleForceStride} * (j - 1);
    float* fi = fforce + 3 * std::int64_t{i - 1};
    float* fj = fforce + 3 * std::int64_t{j - 1};
    float* di = dforce + 3 * std::int64_t{i - 1};
    float* dj = dforce + 3 * std::int64_t{j - 1};
    for (int a = 0; a < 3; ++a) {
        Fi[a] = static_cast<float>(Fi[a] - F[a]);
        Fj[a] = static_cast<float>(Fj[a] + F[a]);
        fi[a] = static_cast<float>(fi[a] - Ft[a]);
        fj[a] = static_cast<float>(fj[a] + Ft[a]);
        di[a] = static_cast<float>(di[a] - Fd[a]);
        dj[a] = static_cast<float>(dj[a] + Fd[a]);
    }
}

void particle_pair_collision(float* x_i, float* x_j, float* v_i, float* v_j, double m_i, double m_j,
                             float& e_i, float& e_j, double g_i, double g_j, const double* u,
                             double tau, std::int32_t& collided) {
    collided = 0;
    double approach = 0.0;
    for (int a = 0; a < 3; ++a)
        approach += (static_cast<double>(x_j[a]) - x_i[a]) * (static_cast<double>(v_j[a]) - v_i[a]);
    if (approach >= 0.0) return;
    double pi[3], pj[3], n[3], vi[3], vj[3];
    for (int a = 0; a < 3; ++a) {
        pi[a] = x_i[a] + tau * v_i[a];
        pj[a] = x_j[a] + tau * v_j[a];
        n[a] = pi[a] - pj[a];
        vi[a] = v_i[a] - u[a];
        vj[a] = v_j[a] - u[a];
    }
    const double len = std::sqrt(dot3(n, n));
    if (!(len > 0.0)) return; // no direction to push along
    for (int a = 0; a < 3; ++a)
        n[a] /= len;
    const double A = 0.5 * ((1.0 + g_i) / m_i + (1.0 + g_j) / m_j);
    const double B = (1.0 + g_j) * dot3(vj, n) - (1.0 + g_i) * dot3(vi, n);
    const double C = 0.5 * (g_i * m_i * dot3(vi, vi) + g_j * m_j * dot3(vj, vj)) -
                     (static_cast<double>(e_i) + e_j);
    const double b = B / A, c = C / A;
    double lambda = -b, k = 0.0;
    if (c != 0.0) {
        const double D = 0.25 * b * b - c;
        if (D >= 0.0) {
            lambda = -0.5 * b - std::sqrt(D);
        } else {
            // No real root: the nearest impulse, with the energy it misses spread equally.
            lambda = -0.5 * b;
            k = 0.5 * A * D;
        }
    }
    if (lambda > 0.0) return;
    collided = 1;
    for (int a = 0; a < 3; ++a) {
        vi[a] -= lambda / m_i * n[a];
        vj[a] += lambda / m_j * n[a];
    }
    // A partner without internal freedom (a soil grain, g = 0) cannot hold energy: nothing
    // counts its eint, so its share of the correction goes to the other one and it keeps 0.
    double k_i = k, k_j = k;
    if (g_i > 0.0 && !(g_j > 0.0)) {
        k_i = 2.0 * k;
        k_j = 0.0;
    } else if (g_j > 0.0 && !(g_i > 0.0)) {
        k_i = 0.0;
        k_j = 2.0 * k;
    }
    e_i = static_cast<float>(0.5 * g_i * m_i * dot3(vi, vi) + k_i);
    e_j = static_cast<float>(0.5 * g_j * m_j * dot3(vj, vj) + k_j);
    for (int a = 0; a < 3; ++a) {
        v_i[a] = static_cast<float>(vi[a] + u[a]);
        v_j[a] = static_cast<float>(vj[a] + u[a]);
        // Back from the contact time with the new velocity; a grain stays where it is, as
        // its contact springs measure their energy from its position (a shift of tau times
        // the change of velocity, backwards into the partner, once let a bed being loaded by
        // gas lose a few percent of its energy unseen; the collision pass moves a grain
        // struck by gas on by half a step of its change instead).
        if (g_i > 0.0) x_i[a] = static_cast<float>(pi[a] - tau * v_i[a]);
        if (g_j > 0.0) x_j[a] = static_cast<float>(pj[a] - tau * v_j[a]);
    }
}

void pdomain_ignition_check(std::int32_t p, const std::int32_t* n, const double* lower,
                            const double* d, std::int32_t& hot, const std::int32_t* cell_start,
                            const std::int32_t* list, const float* coord, const float* velo,
                            const float* mass, const float* rad, const float* cinit) {
    const std::int32_t lo[3] = {1, 1, 1};
    ignition_check_within(p, n, lower, d, hot, cell_start, list, coord, velo, mass, rad, cinit, lo,
                          n);
}

void soil_dissipation_work(const ParticleView& v, double dt_prev, double dt, double& w_friction,
                           double& w_damping, std::int32_t mode) {
    const double h = mode == 1 ? dt_prev : dt;
    for (std::int32_t p = v.n_gas() + 1; p <= v.n_dp(); ++p) {
        if (v.leak[p - 1] == 1) continue;
        const float* u = vel(v.velo, p);
        const float* f = v.fforce + 3 * std::int64_t{p - 1};
        const float* g = v.dforce + 3 * std::int64_t{p - 1};
        double wf = 0.0, wd = 0.0;
        for (int a = 0; a < 3; ++a) {
            wf += static_cast<double>(f[a]) * u[a];
            wd += static_cast<double>(g[a]) * u[a];
        }
        w_friction -= 0.5 * h * wf;
        w_damping -= 0.5 * h * wd;
    }
    if (mode == 2) {
        const std::int64_t a = 3 * std::int64_t{v.n_gas()}, b = 3 * std::int64_t{v.n_tot()};
        std::fill(v.fforce + a, v.fforce + b, 0.0f);
        std::fill(v.dforce + a, v.dforce + b, 0.0f);
    }
}

void pdomain_collision_waves(bool on) {
    collision_waves = on;
}

void pdomain_bucket_statistics(const ParticleView& v, double t, ParticleEnergies& e) {
    bucket_statistics_pass(v, t, e);
}

void pdomain_cpu_dynamics(const ParticleView& v, const ParticleStepTimes& times,
                          ParticleEnergies& e) {
    e.flow_air = e.flow_he = e.kinetic_air = e.kinetic_he = 0.0;
    e.eint_air = e.eint_he = e.wche = e.wes = e.wks = e.wksph = 0.0;
    e.bad_particle = 0;
    CycleBounds cyc;
    bucket_statistics_pass(v, times.t, e, &cyc);
    if (v.n_soil > 0) soil_contacts(v, times, cyc, e);
    if (v.n_tot() > 0) collisions(v, times, cyc, e);
    integrate(v, times, e);
}

} // namespace tervane
