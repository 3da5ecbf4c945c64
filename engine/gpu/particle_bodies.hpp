/*
 * Advances particles by one time step through passes that hand their results on in arrays. The
 * hash bodies number the cell of each particle, and once the hashes are sorted reorder_body opens
 * the cell ranges and lines up the records. collision_body walks neighbouring cells and leaves
 * contact lists and one partner per particle, while flow_body averages the gas around each gas
 * particle. vel_mix_body turns forces, contacts and partners of other kinds into velocities;
 * vel_gas_body has to follow it, because it reads its marks and replaces its results for gas
 * pairs. update_coord_body then moves the particles.
 */
#pragma once
// Per-item bodies of the device particle step: cell hashing and cell ranges, the collision
// search, the gas flow statistics, the pair collision law, the velocity kernels, the coordinate
// update and the momentum. One call is one device thread: a point, a sorted slot or a particle.
// Each writes only its own entries (the afterburn update of an air partner excepted, which only
// the explosive side of a mutual pair writes), so a host device may run them in any split.
// Reals are 4-byte and every operation is done in the order written, as a device thread would.

#include "gpu/particle_params.hpp"

#include <cmath>
#include <cstdint>

#ifndef __CUDA_ARCH__
#include <atomic>
#endif

namespace tervane::gpu {

struct GridBox {
    Float3 min, max, cell_size;
    std::uint32_t dims[3];
};

// The selection test of the general hashing service; kind 0 reads no values.
struct HashCriterion {
    // Particle i is tested on values[stride * i + offset]; with stride 4 and offset 2 particle 5
    // reads values[22].
    const float* values = nullptr;
    std::uint32_t kind = 0; // 0 none, 1 v > threshold, 2 v < threshold, 3 v == threshold
    std::uint32_t stride = 0;
    std::uint32_t offset = 0;
    float threshold = 0.0f;
    std::uint32_t tag = 0;
};

// Valid hashes are 0 to count - 1, and the callers use count + 1 for a particle left out, which
// sorts behind the cells. A grid of 10 x 10 x 10 uses 0 to 999 and 1001, so range arrays indexed
// by hash need 1002 entries. The product has to fit in 32 bits.
TERVANE_HD_INLINE std::uint32_t cell_count(const std::uint32_t dims[3]) {
    return dims[0] * dims[1] * dims[2];
}

// Cell of one axis: floor(a) taken as unsigned modulo the count. false when a cannot be a cell
// index (NaN or beyond the 32-bit range), which the callers exclude.
TERVANE_HD_INLINE bool axis_cell(float a, std::uint32_t count, std::uint32_t& cell) {
    const float f = std::floor(a);
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return false;
    // Negative cells wrap through the unsigned value: -1 becomes 4294967295, which is cell 7 of 8
    // but cell 5 of 10, so the wrap is periodic only for power-of-two counts.
    cell = static_cast<std::uint32_t>(static_cast<std::int32_t>(f)) % count;
    return true;
}

// x runs fastest, then y, then z. With dims 10, 20, 30 cell (3, 2, 1) gives (1 * 20 + 2) * 10 + 3
// = 223. One axis without a cell index leaves the whole particle out.
TERVANE_HD_INLINE std::uint32_t cell_hash(const float p[3], const float lo[3], const float h[3],
                                          const std::uint32_t dims[3]) {
    std::uint32_t k[3];
    for (int a = 0; a < 3; ++a)
        if (!axis_cell((p[a] - lo[a]) / h[a], dims[a], k[a])) return cell_count(dims) + 1;
    return (k[2] * dims[1] + k[1]) * dims[0] + k[0];
}

// The test is chosen by the template argument; c.kind is not read here, so the caller has to pick
// the matching instance.
template <std::uint32_t Kind>
TERVANE_HD_INLINE void grid_hash_body(std::uint64_t i, std::uint32_t* hash, std::uint32_t* index,
                                      const Float4* pos, const std::uint32_t* tags,
                                      const GridBox& g, const HashCriterion& c) {
    const float p[3] = {pos[i].x, pos[i].y, pos[i].z};
    const float lo[3] = {g.min.x, g.min.y, g.min.z};
    const float hi[3] = {g.max.x, g.max.y, g.max.z};
    const float h[3] = {g.cell_size.x, g.cell_size.y, g.cell_size.z};
    bool in = tags[i] == c.tag;
    // Both bounds are inclusive. A NaN coordinate passes, since both comparisons are false, and is
    // left out by cell_hash instead.
    for (int a = 0; a < 3; ++a)
        if (p[a] < lo[a] || p[a] > hi[a]) in = false;
    if constexpr (Kind != 0) {
        const float v = c.values[std::uint64_t{c.stride} * i + c.offset];
        if constexpr (Kind == 1) in = in && v > c.threshold;
        if constexpr (Kind == 2) in = in && v < c.threshold;
        if constexpr (Kind == 3) in = in && v == c.threshold;
    }
    hash[i] = in ? cell_hash(p, lo, h, g.dims) : cell_count(g.dims) + 1;
    index[i] = static_cast<std::uint32_t>(i);
}

// Cell ranges from sorted hashes: slot s opens its hash's range where the hash changes and
// closes the one before.
TERVANE_HD_INLINE void cell_start_body(std::uint64_t s, std::uint32_t* start, std::uint32_t* end,
                                       const std::uint32_t* sorted_hash, std::uint64_t n) {
    // For sorted hashes 2, 2, 5 slot 0 sets start[2] = 0, and slot 2 sets start[5] = 2, end[2] = 2
    // and, being the last, end[5] = 3. An entry has a single writer, so the slots may run in any
    // order. Empty cells are not written, so the arrays have to be filled beforehand; flow_body
    // looks for 0xffffffff in start.
    const std::uint32_t h = sorted_hash[s];
    if (s == 0 || h != sorted_hash[s - 1]) {
        start[h] = static_cast<std::uint32_t>(s);
        if (s > 0) end[sorted_hash[s - 1]] = static_cast<std::uint32_t>(s);
    }
    if (s == n - 1) end[h] = static_cast<std::uint32_t>(n);
}

TERVANE_HD_INLINE void particle_hash_body(std::uint64_t i, std::uint32_t* hash,
                                          std::uint32_t* index, const Float4* pos,
                                          const std::uint32_t* inactive, const ParticleParams& P) {
    const float p[3] = {pos[i].x, pos[i].y, pos[i].z};
    // Inactive particles get the left-out hash and so vanish from the cell walks. Bounds and cell
    // sizes are read as arrays from their x member, which relies on x, y and z lying one behind
    // the other.
    hash[i] = inactive[i] != 0 ? cell_count(P.grid_dims) + 1
                               : cell_hash(p, &P.hash_min.x, &P.cell_size.x, P.grid_dims);
    index[i] = static_cast<std::uint32_t>(i);
}

TERVANE_HD_INLINE void reorder_body(std::uint64_t s, std::uint32_t* start, std::uint32_t* end,
                                    Float4* sorted_pos, Float4* sorted_vel,
                                    const std::uint32_t* sorted_hash,
                                    const std::uint32_t* sorted_index, const Float4* pos,
                                    const Float4* vel, std::uint64_t n) {
    cell_start_body(s, start, end, sorted_hash, n);
    const std::uint32_t j = sorted_index[s];
    // In slot order the particles of one cell lie together in memory. A copy is skipped when
    // either of its arrays is null.
    if (sorted_pos != nullptr && pos != nullptr) sorted_pos[s] = pos[j];
    if (sorted_vel != nullptr && vel != nullptr) sorted_vel[s] = vel[j];
}

// ---- collision search ----

struct CollisionInputs {
    const std::uint32_t* inactive;
    const std::uint32_t* skip_collision;
    std::uint32_t* count_out; // count-flag variants only
    // Contact c of particle i sits at c * n + i, so with n = 1000 the third contact of particle 7
    // is entry 2007. The search writes no end mark and vel_mix_body stops at the first negative
    // entry, so this array, like partner, has to be filled with negatives beforehand.
    std::int32_t* contacts;
    std::int32_t* partner;
    const Float4* sorted_pos;
    const Float4* sorted_vel;
    const float* smoothing_length; // SPH-local
    const std::uint32_t* sorted_index;
    const std::uint32_t* cell_start;
    const std::uint32_t* cell_end;
    std::int32_t sign[3];
    std::uint64_t n;
    std::uint64_t max_contacts;
    float dt;
    // Lowest particle number whose contact list overflowed (all ones: none).
    std::uint32_t* overflow;
};

TERVANE_HD_INLINE void note_overflow(std::uint32_t* flag, std::uint32_t i) {
#ifdef __CUDA_ARCH__
    atomicMin(flag, i);
#else
    std::atomic_ref<std::uint32_t> f(*flag);
    // Atomic minimum: a failed exchange reloads seen, and the loop ends once the stored number is
    // no higher than i. The lowest number wins in any run order, so the report repeats.
    std::uint32_t seen = f.load(std::memory_order_relaxed);
    while (i < seen && !f.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
#endif
}

TERVANE_HD_INLINE std::uint32_t sub_part_of(const ParticleParams& P, std::uint64_t i) {
    // The ends are exclusive and ascending: with ends 100 and 250 particle 100 belongs to sub-part
    // 1.
    for (std::uint32_t k = 0; k < P.sub_part_count; ++k)
        if (P.sub_part_end[k] > i) return k;
    return 0;
}

TERVANE_HD_INLINE float dot3f(float ax, float ay, float az, float bx, float by, float bz) {
    return ax * bx + ay * by + az * bz;
}

// Contact time of two spheres at distance d with the relative state dp, dv: 0 when they
// overlap, -1 when they never touch.
TERVANE_HD_INLINE float contact_time(const float dp[3], const float dv[3], float d, float R) {
    if (d < R) return 0.0f;
    const float vv = dot3f(dv[0], dv[1], dv[2], dv[0], dv[1], dv[2]);
    if (vv == 0.0f) return -1.0f;
    // Solves |dp + t * dv| = R for the earlier root. With dp = (10, 0, 0), dv = (-2, 0, 0) and R =
    // 2, b is -5 and c is 24, so t = 5 - 1 = 4. A pair moving apart gets a negative time that need
    // not be -1, so collision_body tests the sign.
    const float b = dot3f(dp[0], dp[1], dp[2], dv[0], dv[1], dv[2]) / vv;
    const float c = (d * d - R * R) / vv;
    const float b2 = std::pow(b, 2.0f);
    return b2 > c ? -b - std::sqrt(b2 - c) : -1.0f;
}

// Variant 0 mixed kinds, 1 gas only, 2 soil only, 3 SPH only. CountFlag writes the number of
// interactions of every searched slot.
template <int Variant, bool CountFlag>
TERVANE_HD_INLINE void collision_body(std::uint64_t s, const CollisionInputs& in,
                                      const ParticleParams& P) {
    // Neighbours are read by slot, while contacts and partner are written by particle number. A
    // particle skipped here writes nothing, not even its count.
    const std::uint32_t i = in.sorted_index[s];
    if (in.inactive[i] != 0 || in.skip_collision[i] != 0) return;
    const std::uint64_t n = in.n;
    // A single-kind variant takes the kind for granted, so it is valid only when the searched
    // particles are of that kind. Gas counts as 1 there, explosive included, because only gas or
    // not is asked.
    const int kind_i = Variant == 1 ? 1 : Variant == 2 ? 3 : Variant == 3 ? 4 : particle_kind(P, i);
    const bool gas_i = kind_is_gas(kind_i);
    std::uint32_t groups = 0;
    if constexpr (Variant == 0 || Variant == 1) groups = P.collision_groups[sub_part_of(P, i)];
    const Float4 pi = in.sorted_pos[s];
    Float4 vi{0.0f, 0.0f, 0.0f, 0.0f};
    if constexpr (Variant == 0 || Variant == 1) vi = in.sorted_vel[s];
    const float h_i = kind_i == 4 ? in.smoothing_length[i - P.soil_end] : 0.0f;
    const float* lo = &P.hash_min.x;
    const float* cs = &P.cell_size.x;
    const float pv[3] = {pi.x, pi.y, pi.z};
    std::int32_t c[3];
    for (int a = 0; a < 3; ++a) {
        const float f = std::floor((pv[a] - lo[a]) / cs[a]);
        // A position that gives no cell index searches nothing.
        if (!(f >= -2147483648.0f && f < 2147483648.0f)) return;
        c[a] = static_cast<std::int32_t>(f);
    }
    std::uint64_t count = 0;
    std::int32_t best = -1;
    float best_d = 1.0e20f, best_t = 1.0e20f;
    // Set once a partner of another kind overlaps; from then on gas partners are ignored. An
    // earlier gas candidate is displaced too, since it did not lower best_d, so the mixed
    // collision takes precedence in any walking order.
    bool overlap = false;
    bool full = false; // the list is full: only a further contact is looked for, to report it
    const bool lists = Variant != 1;
    // The three cells of each axis in walking order; -1 where the walk leaves the grid.
    std::int64_t walk[3][3];
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k) {
            // With cell 4 and sign -1 the walk goes 5, 4, 3. The order decides ties and the order
            // of the contact list, so changing it can change results.
            const std::int64_t q = std::int64_t{c[a]} + (k - 1) * in.sign[a];
            walk[a][k] = q < 0 || q >= std::int64_t{P.grid_dims[a]} ? -1 : q;
        }
    for (int kz = 0; kz < 3; ++kz)
        for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx) {
                if (count >= in.max_contacts) {
                    if (in.max_contacts == 0 || !lists) goto done;
                    full = true;
                }
                if (walk[0][kx] < 0 || walk[1][ky] < 0 || walk[2][kz] < 0) continue;
                const std::uint32_t cell = static_cast<std::uint32_t>(
                    (walk[2][kz] * P.grid_dims[1] + walk[1][ky]) * P.grid_dims[0] + walk[0][kx]);
                const std::uint32_t t_end = in.cell_end[cell];
                for (std::uint32_t t = in.cell_start[cell]; t < t_end; ++t) {
                    if (t == s) continue;
                    const std::uint32_t j = in.sorted_index[t];
                    const int kind_j = Variant == 1   ? 1
                                       : Variant == 2 ? 3
                                       : Variant == 3 ? 4
                                                      : particle_kind(P, j);
                    const bool gas_j = kind_is_gas(kind_j);
                    // In a common group of 3 particles 4 and 7 may collide, both with remainder 1,
                    // but 4 and 8 may not, which thins out the gas pairs.
                    if (gas_i && gas_j && groups >= 2 &&
                        P.collision_groups[sub_part_of(P, j)] == groups && i % groups != j % groups)
                        continue;
                    const Float4 pj = in.sorted_pos[t];
                    Float4 vj{0.0f, 0.0f, 0.0f, 0.0f};
                    if (gas_i || gas_j) vj = in.sorted_vel[t];
                    // Taking the smaller length makes the test symmetric, so both particles see
                    // the contact.
                    const float h = kind_i == 4 && kind_j == 4
                                        ? std::fmin(h_i, in.smoothing_length[j - P.soil_end])
                                        : 0.0f;
                    const float dp[3] = {pj.x - pi.x, pj.y - pi.y, pj.z - pi.z};
                    const float d = std::sqrt(dot3f(dp[0], dp[1], dp[2], dp[0], dp[1], dp[2]));
                    const bool contact = (kind_i == 3 && kind_j == 3 && d < pi.w + pj.w) ||
                                         (kind_i == 4 && kind_j == 4 && d < h);
                    if (contact) {
                        // The particle is reported and its walk ends, but a partner found so far
                        // is still stored.
                        if (count >= in.max_contacts) {
                            note_overflow(in.overflow, i);
                            goto done;
                        }
                        in.contacts[count * n + i] = static_cast<std::int32_t>(j);
                        ++count;
                        continue;
                    }
                    if (full || Variant == 2 || Variant == 3) continue;
                    const float dv[3] = {vj.x - vi.x, vj.y - vi.y, vj.z - vi.z};
                    const float approach = dot3f(dp[0], dp[1], dp[2], dv[0], dv[1], dv[2]);
                    if (!(gas_i && gas_j)) {
                        if (kind_i == kind_j) continue; // same solid kind, not in contact
                        float ri = pi.w, rj = pj.w;
                        // The same replacement is made in pair_collision_law, and the two have to
                        // stay in step, or the law would work with another contact time than the
                        // search. A gas radius of 0.1 against a solid radius of 1.0 becomes
                        // min(0.5, 0.3) = 0.3.
                        if (gas_i && !gas_j) ri = std::fmin(0.5f * rj, 3.0f * ri);
                        if (gas_j && !gas_i) rj = std::fmin(0.5f * ri, 3.0f * rj);
                        if (d < ri + rj && d < best_d && approach < 0.0f) {
                            best = static_cast<std::int32_t>(j);
                            best_d = d;
                            best_t = 0.0f;
                            overlap = true;
                        }
                        continue;
                    }
                    if (overlap) continue;
                    const float tc = contact_time(dp, dv, d, pi.w + pj.w);
                    // The earliest contact within the step wins. The <= lets the later visited of
                    // two equal times win, for example with two overlapping gas partners, both at
                    // time 0.
                    if (tc >= 0.0f && tc <= in.dt && tc <= best_t && approach < 0.0f) {
                        best = static_cast<std::int32_t>(j);
                        best_t = tc;
                    }
                }
            }
done:
    // This choice is one-sided, as j may have picked another partner; the velocity bodies act only
    // where both choices match.
    if (best >= 0) in.partner[i] = best;
    if constexpr (CountFlag)
        in.count_out[s] = static_cast<std::uint32_t>(count + (best >= 0 ? 1 : 0));
}

// ---- gas flow statistics ----

struct FlowInputs {
    const std::uint32_t* inactive;
    float* kinetic_out;  // gas particles
    float* variance_out; // gas particles
    Float4* flow_vel;
    const Float4* sorted_pos;
    const Float4* sorted_vel;
    const std::uint32_t* sorted_index;
    const std::uint32_t* cell_start;
    const std::uint32_t* cell_end;
};

TERVANE_HD_INLINE void flow_body(std::uint64_t s, const FlowInputs& in, const ParticleParams& P) {
    // Averages over the gas neighbours of a gas particle, itself excluded; gas particles are the
    // numbers below P.he_end.
    const std::uint32_t i = in.sorted_index[s];
    if (i >= P.he_end || in.inactive[i] != 0) return;
    const Float4 p = in.sorted_pos[s];
    const float m_i = in.sorted_vel[s].w;
    const float pv[3] = {p.x, p.y, p.z};
    std::int64_t c[3];
    for (int a = 0; a < 3; ++a) {
        const float f = std::floor((pv[a] - (&P.hash_min.x)[a]) / (&P.cell_size.x)[a]);
        if (!(f >= -2147483648.0f && f < 2147483648.0f)) return;
        c[a] = static_cast<std::int64_t>(f);
    }
    // The block clipped to the grid, visited z outermost, x innermost.
    std::int64_t lo[3], hi[3];
    // The block reaches two cells to each side: cell 9 of 10 gives 7 to 9. For a particle far
    // outside the grid lo exceeds hi and the loops run empty.
    for (int a = 0; a < 3; ++a) {
        lo[a] = c[a] - 2 < 0 ? 0 : c[a] - 2;
        const std::int64_t top = std::int64_t{P.grid_dims[a]} - 1;
        hi[a] = c[a] + 2 > top ? top : c[a] + 2;
    }
    float M = 0.0f, P3[3] = {0.0f, 0.0f, 0.0f}, S[3] = {0.0f, 0.0f, 0.0f}, Q = 0.0f, N = 0.0f;
    for (std::int64_t z = lo[2]; z <= hi[2]; ++z)
        for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
            const std::uint64_t row =
                static_cast<std::uint64_t>(z * P.grid_dims[1] + y) * P.grid_dims[0];
            for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
                const std::uint64_t cell = row + static_cast<std::uint64_t>(x);
                const std::uint32_t first = in.cell_start[cell], last = in.cell_end[cell];
                if (first == 0xffffffffu || last <= first) continue;
                for (std::uint32_t t = first; t < last; ++t) {
                    if (t == s || in.sorted_index[t] >= P.he_end) continue;
                    const Float4 v = in.sorted_vel[t];
                    M += v.w;
                    P3[0] += v.w * v.x;
                    P3[1] += v.w * v.y;
                    P3[2] += v.w * v.z;
                    S[0] += v.x;
                    S[1] += v.y;
                    S[2] += v.z;
                    Q += dot3f(v.x, v.y, v.z, v.x, v.y, v.z);
                    N += 1.0f;
                }
            }
        }
    // Without neighbour mass the outputs keep their old values, and the divisions by M and N are
    // avoided.
    if (!(M > 0.0f)) return;
    const float u[3] = {P3[0] / M, P3[1] / M, P3[2] / M};
    const float uu = dot3f(u[0], u[1], u[2], u[0], u[1], u[2]);
    in.flow_vel[i] = {u[0], u[1], u[2], 0.0f};
    in.kinetic_out[i] = 0.5f * m_i * uu;
    // Mean of |v - u| squared, expanded so that one pass is enough; u is weighted by mass, the
    // mean is not. Masses 1 and 3 at speeds 0 and 4 give u = 3 and 16 / 2 + 9 - 4 * 3 = 5, which
    // is (9 + 1) / 2.
    in.variance_out[i] = Q / N + uu - (2.0f / N) * dot3f(S[0], S[1], S[2], u[0], u[1], u[2]);
}

// ---- pair collision law ----

struct PairSide {
    Float4 p, v; // position (x, y, z, r) and velocity (v, m) records
    float e = 0.0f, k = 0.0f;
    bool gas = false, sph = false;
};

struct PairResult {
    bool applied = false;
    float t = 0.0f;
    float q[3]{};     // own contact point
    float w_new[3]{}; // own velocity relative to the flow after the impulse
    float e_new = 0.0f;
    float g[3]{}; // impulse force on the own particle
};

// The law as the thread of i evaluates it. mixed: the pair's kinds differ (the gas radius is
// replaced). u: the flow velocity of the pair.
TERVANE_HD_INLINE PairResult pair_collision_law(const PairSide& a, const PairSide& b, bool mixed,
                                                const float u[3], float dt) {
    // The partner's thread evaluates the pair with the sides swapped: nrm changes sign while s, mu
    // and cc stay, so apart from rounding it finds the same J and the opposite impulse. For that,
    // u has to be the same on both sides.
    PairResult r;
    float ri = a.p.w, rj = b.p.w;
    if (mixed && a.gas && !b.gas) ri = std::fmin(0.5f * rj, 3.0f * ri);
    if (mixed && b.gas && !a.gas) rj = std::fmin(0.5f * ri, 3.0f * rj);
    const float dp[3] = {b.p.x - a.p.x, b.p.y - a.p.y, b.p.z - a.p.z};
    const float dv[3] = {b.v.x - a.v.x, b.v.y - a.v.y, b.v.z - a.v.z};
    const float d = std::sqrt(dot3f(dp[0], dp[1], dp[2], dp[0], dp[1], dp[2]));
    const float t = contact_time(dp, dv, d, ri + rj);
    const float va[3] = {a.v.x, a.v.y, a.v.z}, vb[3] = {b.v.x, b.v.y, b.v.z};
    const float pa[3] = {a.p.x, a.p.y, a.p.z}, pb[3] = {b.p.x, b.p.y, b.p.z};
    float qj[3], nrm[3], wi[3], wj[3];
    // r.q and qj are the two centres at contact time, and nrm points from b to a. Velocities are
    // taken relative to u, so the common flow stays out of the energy balance.
    for (int c = 0; c < 3; ++c) {
        r.q[c] = pa[c] + t * va[c];
        qj[c] = pb[c] + t * vb[c];
        nrm[c] = r.q[c] - qj[c];
        wi[c] = va[c] - u[c];
        wj[c] = vb[c] - u[c];
    }
    const float len = std::sqrt(dot3f(nrm[0], nrm[1], nrm[2], nrm[0], nrm[1], nrm[2]));
    if (!(len > 0.0f)) return r; // coincident contact points: no direction to push along
    for (float& x : nrm)
        x /= len;
    const float Mi = a.sph ? 4.0f * a.v.w : a.v.w;
    const float Mj = b.sph ? 4.0f * b.v.w : b.v.w;
    // The impulse is chosen to keep the pair's energy. An impulse J changes kinetic plus internal
    // energy by mu * (J * J + s * J + cc), and the branches below look for its root. The factors 1
    // + k arise because the internal energy afterwards is k times the kinetic energy.
    const float E = 0.5f * (a.k * Mi * dot3f(wi[0], wi[1], wi[2], wi[0], wi[1], wi[2]) +
                            b.k * Mj * dot3f(wj[0], wj[1], wj[2], wj[0], wj[1], wj[2])) -
                    a.e - b.e;
    const float mu = 0.5f * ((1.0f + a.k) / Mi + (1.0f + b.k) / Mj);
    const float s = ((1.0f + b.k) * dot3f(wj[0], wj[1], wj[2], nrm[0], nrm[1], nrm[2]) -
                     (1.0f + a.k) * dot3f(wi[0], wi[1], wi[2], nrm[0], nrm[1], nrm[2])) /
                    mu;
    const float cc = E / mu;
    const float D = 0.25f * std::pow(s, 2.0f) - cc;
    float J, Q = 0.0f;
    if (cc == 0.0f) {
        // One root is 0, the other -s. Two masses of 2 with k = 0 and e = 0, a moving at -3 along
        // nrm and b at rest, give mu = 0.5, s = 6 and J = -6: a stops and b leaves at -3.
        J = -s;
    } else if (D >= 0.0f) {
        J = -0.5f * s - std::sqrt(D);
    } else {
        // There is no real root. The smallest change still leaves an excess of -mu * D, and each
        // side takes half of it out of its energy through Q.
        J = -0.5f * s;
        Q = 0.5f * mu * D;
    }
    // A positive J would pull the particles together, so such a pair is left without a collision.
    if (J > 0.0f) return r;
    r.applied = true;
    r.t = t;
    for (int c = 0; c < 3; ++c) {
        r.w_new[c] = wi[c] - J * nrm[c] / Mi;
        // To be subtracted from the force by the caller; as J is not positive here, this pushes a
        // along nrm, away from b.
        r.g[c] = J * nrm[c] / dt;
    }
    r.e_new = 0.5f * a.k * Mi *
                  dot3f(r.w_new[0], r.w_new[1], r.w_new[2], r.w_new[0], r.w_new[1], r.w_new[2]) +
              Q;
    return r;
}

// ---- velocity kernels ----

struct VelInputs {
    VelArrays va;
    GasArrays ga;
    SoilArrays sa;
    EnergyArrays ea;
    const Float4* pos; // records at the start of the velocity phase
    const Float4* vel;
    float dt, dt2;
    int afterburn;
    std::uint64_t max_contacts, n;
    // SPH-local: the SPH force of the step's force pass (the sign of a force) and the impulse
    // record, whose xyz take a pair impulse that the next kinematics pass spreads.
    const Float4* sph_force = nullptr;
    Float4* sph_aux_a = nullptr;
    // The velocity increment unrounded (0: none): SPH particles then take it in double, as
    // the host step does, so both paths give the same bits.
    double dt_sph = 0.0;
    // The first cycle of a run that starts new particles beside saved ones: the particles of
    // kind k from saved_from[k - 1] on go on with the saving run's increments (none by default).
    std::uint64_t saved_from[4] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0},
                                   ~std::uint64_t{0}};
    float dt_saved = 0.0f;
    double dt_sph_saved = 0.0;
};

// The velocity increment of particle i of kind k (from 1).
TERVANE_HD_INLINE bool vel_saved(const VelInputs& in, std::uint64_t i, int kind) {
    return i >= in.saved_from[kind - 1];
}
TERVANE_HD_INLINE float vel_step(const VelInputs& in, std::uint64_t i, int kind) {
    return vel_saved(in, i, kind) ? in.dt_saved : in.dt;
}

// Afterburn of an explosive particle i meeting air particle j: the released energy, and the
// stores written back (both clamped at 0, so no energy is created).
TERVANE_HD_INLINE float afterburn_release(const VelInputs& in, std::uint64_t i, std::uint64_t j,
                                          int kind_i, int kind_j, float e_i, bool store) {
    // Only the explosive side releases energy, so a pair is counted once and only its thread
    // writes air_ratio[j].
    if (in.afterburn == 0 || kind_i != 2 || kind_j != 1) return 0.0f;
    const float A = in.ga.afterburn_energy[i], a_i = in.ga.air_ratio[i];
    if (!(a_i > 0.0f) || !(e_i > in.ga.afterburn_threshold[i])) return 0.0f;
    const float a_j = in.ga.air_ratio[j];
    // With A = 10, a_i = 2, a_j = 6 and a rate of 0.5, X = 0.5 * min(10, 3) = 1.5; the stores
    // become 8.5 and 6 - 2 * 1.5 = 3.
    const float X = in.ga.afterburn_rate[i] * std::fmin(A, a_j / a_i);
    if (store) {
        in.ga.afterburn_energy[i] = std::fmax(A - X, 0.0f);
        in.ga.air_ratio[j] = std::fmax(a_j - a_i * X, 0.0f);
    }
    return X;
}

TERVANE_HD_INLINE PairSide pair_side(const VelInputs& in, std::uint64_t i, int kind) {
    PairSide s;
    s.p = in.pos[i];
    s.v = in.vel[i];
    // Read from internal_in, not internal_out, so both threads of a pair see the same state
    // whichever runs first.
    s.e = in.ea.internal_in[i];
    s.k = in.ea.energy_ratio[i];
    s.gas = kind_is_gas(kind);
    s.sph = kind == 4;
    return s;
}

// Mask: bit 1 gas, 2 soil, 4 SPH present. SoilUniform: the soil values come from the block.
template <int Mask, bool SoilUniform>
TERVANE_HD_INLINE void vel_mix_body(std::uint64_t i, const VelInputs& in, const ParticleParams& P) {
    static_assert(Mask >= 0 && Mask <= 7, "three kind bits");
    const VelArrays& va = in.va;
    const EnergyArrays& ea = in.ea;
    if (va.inactive[i] != 0) {
        // Energies pass from one array to the other, so an inactive particle has to be carried
        // over too.
        ea.internal_out[i] = ea.internal_in[i];
        return;
    }
    const int kind_i = particle_kind(P, i);
    const float dt = vel_step(in, i, kind_i);
    const Float4 F = va.force[i];
    // A holds the negated force: what is added to it pushes the particle the opposite way, and the
    // velocity update subtracts it.
    float A[3] = {-F.x, -F.y, -F.z};
    const Float4 p = in.pos[i], v = in.vel[i];
    float e_new = ea.internal_in[i];
    // Pairs of different kinds need two kind bits (gas alone pairs in kernel_vel_gas).
    constexpr bool kPair = Mask == 0 || Mask == 3 || Mask >= 5;
    constexpr bool kSoil = (Mask & 2) != 0;
    constexpr bool kSph = (Mask & 4) != 0;
    if constexpr (kSph) {
        if (kind_i == 4) {
            const Float4 f = in.sph_force[i - P.soil_end];
            A[0] -= f.x, A[1] -= f.y, A[2] -= f.z;
        }
    }
    float el = 0.0f, dm = 0.0f, fr = 0.0f;
    if constexpr (kSoil) {
        if (kind_i == 3) {
            const std::uint64_t si = i - P.he_end;
            auto values = [&](std::uint64_t k, float& kn, float& lam, float& mu, float& c) {
                if constexpr (SoilUniform) {
                    kn = P.soil_uniform[0], mu = P.soil_uniform[1], c = P.soil_uniform[2];
                    lam = P.soil_uniform[3];
                } else {
                    kn = in.sa.normal_stiffness[k], lam = in.sa.overlap_limit[k];
                    mu = in.sa.friction[k], c = in.sa.damping[k];
                }
            };
            float kn, lam, mu, c;
            values(si, kn, lam, mu, c);
            for (std::uint64_t s = 0; s < in.max_contacts; ++s) {
                const std::int32_t j = va.contacts[s * in.n + i];
                if (j < 0) break;
                if (particle_kind(P, static_cast<std::uint64_t>(j)) != 3) continue;
                const Float4 pj = in.pos[j], vj = in.vel[j];
                const float dp[3] = {pj.x - p.x, pj.y - p.y, pj.z - p.z};
                const float d = std::sqrt(dot3f(dp[0], dp[1], dp[2], dp[0], dp[1], dp[2]));
                if (!(d > 0.0f)) continue;
                float knp = kn, lamp = lam, mup = mu, cp = c;
                if constexpr (!SoilUniform) {
                    float kn2, lam2, mu2, c2;
                    values(static_cast<std::uint64_t>(j) - P.he_end, kn2, lam2, mu2, c2);
                    // The smaller value of the two gives both threads the same pair law and so
                    // opposite forces.
                    knp = std::fmin(kn, kn2), lamp = std::fmin(lam, lam2);
                    mup = std::fmin(mu, mu2), cp = std::fmin(c, c2);
                }
                const float delta = p.w + pj.w - d;
                // A listed pair that does not overlap gets zero stiffness, so the spring does not
                // pull.
                const float k = delta < 0.0f ? 0.0f : knp;
                const float f = delta * k;
                const float e[3] = {dp[0] / d, dp[1] / d, dp[2] / d};
                const float dv[3] = {vj.x - v.x, vj.y - v.y, vj.z - v.z};
                const float vn = dot3f(dv[0], dv[1], dv[2], e[0], e[1], e[2]);
                if (mup > 0.0f) {
                    float t[3] = {dv[0] - vn * e[0], dv[1] - vn * e[1], dv[2] - vn * e[2]};
                    const float tl = std::sqrt(dot3f(t[0], t[1], t[2], t[0], t[1], t[2]));
                    if (tl != 0.0f)
                        for (float& x : t)
                            x /= tl;
                    // The overlap limit caps the normal force. Radii 1 + 1, k = 100, lamp = 0.1
                    // and delta = 0.5 give min(50, 20) = 20, and with mup = 0.5 fmax is 10.
                    const float fmax = mup * std::fmin(std::fabs(f), (p.w + pj.w) * k * lamp);
                    if (fmax > 0.0f) {
                        // Scales friction down at slow slip, where the full force could reverse
                        // the slip within the step. For fmax = 10, dt2 = 0.1 and a smaller mass of
                        // 1, a slip of 1 gives 0.2 / 2 = 0.1 and a slip of 20 the full 1. Testing
                        // fmax > 0 first keeps the divisor from being zero on that account.
                        const float rho = std::fmin(
                            1.0f, 0.2f * tl / (2.0f * fmax * in.dt2 / std::fmin(v.w, vj.w)));
                        const float ft = fmax * rho;
                        for (int a = 0; a < 3; ++a)
                            A[a] -= ft * t[a];
                        fr = static_cast<float>(
                            double{fr} +
                            0.5 * double{ft} *
                                (double{tl} - 0.5 * (1.0 / v.w + 1.0 / vj.w) * ft * in.dt2) *
                                in.dt2);
                    }
                }
                // The spring pushes away from j and the damper works against the approach speed.
                // Each particle books half of the pair's energy: 0.25 * delta * f is half of 0.5 *
                // delta * f, and the pass of j adds its own half.
                for (int a = 0; a < 3; ++a)
                    A[a] += f * e[a] - cp * vn * e[a];
                // Summed in double, kept in single after every pair.
                el = static_cast<float>(double{el} + 0.25 * double{delta} * f);
                dm = static_cast<float>(double{dm} + 0.5 * double{vn} * (vn * cp) * in.dt2);
            }
        }
    }
    PairResult pr;
    float X = 0.0f;
    if constexpr (kPair) {
        const std::int32_t j = va.partner[i];
        if (j >= 0 && va.partner[j] == static_cast<std::int32_t>(i)) {
            const int kind_j = particle_kind(P, static_cast<std::uint64_t>(j));
            if (kind_j != kind_i) {
                const PairSide a = pair_side(in, i, kind_i);
                const PairSide b = pair_side(in, static_cast<std::uint64_t>(j), kind_j);
                float u[3] = {0.0f, 0.0f, 0.0f};
                if (a.gas || b.gas) {
                    // Both threads have to use one flow velocity, so the lower number decides. Gas
                    // numbers come before solid ones, so in a pair with a solid this is the gas
                    // particle, the kind for which flow_body writes flow_vel.
                    const Float4 fu = va.flow_vel[i < static_cast<std::uint64_t>(j) ? i : j];
                    u[0] = fu.x, u[1] = fu.y, u[2] = fu.z;
                }
                pr = pair_collision_law(a, b, true, u, dt);
                if (pr.applied && kSph && kind_i == 4) {
                    // An SPH particle's impulse waits in its record: the kinematics pass spreads
                    // it over its SPH neighbours and the next velocity phase applies it.
                    e_new = pr.e_new;
                    Float4& rec = in.sph_aux_a[i - P.soil_end];
                    rec.x = pr.g[0], rec.y = pr.g[1], rec.z = pr.g[2];
                    va.collided[i] = 1;
                    va.mix_collided[i] = 1;
                    // Keeps the block after the velocity update from moving the particle to a
                    // contact point, which is why the marks are set here already.
                    pr.applied = false;
                } else if (pr.applied) {
                    e_new = pr.e_new;
                    for (int a3 = 0; a3 < 3; ++a3)
                        A[a3] += pr.g[a3];
                    if constexpr ((Mask & 1) != 0)
                        X = afterburn_release(in, i, static_cast<std::uint64_t>(j), kind_i, kind_j,
                                              a.e, true);
                }
            }
        }
    }
    float vn[3] = {v.x - A[0] * dt / va.mass[i], v.y - A[1] * dt / va.mass[i],
                   v.z - A[2] * dt / va.mass[i]};
    if (kSph && kind_i == 4 && in.dt_sph > 0.0) {
        const double k = (vel_saved(in, i, kind_i) ? in.dt_sph_saved : in.dt_sph) / va.mass[i];
        const float u[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a)
            vn[a] = static_cast<float>(u[a] + double{-A[a]} * k);
    }
    va.vel_out[i] = {vn[0], vn[1], vn[2], v.w};
    if (pr.applied) {
        // The position is set back so that the later full move over dt ends where the bounce
        // leads. With p = 0, v = 4, t = 0.25, a new velocity of -4 and dt = 1, q is 1 and the
        // stored position 2; the move ends at -2, the same as 1 - 4 * 0.75. Without a collision
        // pos_out is not written.
        va.pos_out[i] = {pr.q[0] - pr.t * vn[0], pr.q[1] - pr.t * vn[1], pr.q[2] - pr.t * vn[2],
                         p.w};
        va.collided[i] = 1;
        va.mix_collided[i] = 1;
    }
    if constexpr (Mask == 0) return;
    const float ke = 0.5f * v.w * dot3f(vn[0], vn[1], vn[2], vn[0], vn[1], vn[2]);
    if (kind_is_gas(kind_i)) {
        ea.gas_kinetic[i] = ke;
        ea.internal_out[i] = e_new + X;
    } else if (kind_i == 3) {
        const std::uint64_t si = i - P.he_end;
        ea.solid_kinetic[si] = ke;
        ea.elastic_energy[si] = el;
        ea.damping_energy[si] = dm;
        ea.friction_energy[si] = fr;
        ea.internal_out[i] = e_new;
    } else {
        // SPH: the energies of the force pass stay with the SPH arrays.
        ea.solid_kinetic[i - P.he_end] = ke;
        ea.internal_out[i] = e_new;
    }
}

TERVANE_HD_INLINE void vel_gas_body(std::uint64_t i, const VelInputs& in, const ParticleParams& P) {
    const VelArrays& va = in.va;
    const EnergyArrays& ea = in.ea;
    if (va.inactive[i] != 0) {
        ea.internal_out[i] = ea.internal_in[i];
        return;
    }
    // The partner's mark is read below as well, so vel_mix_body has to be done for all particles
    // before this pass starts. An early return leaves the velocity and energies it wrote standing.
    if (va.mix_collided[i] != 0) return;
    const int kind_i = particle_kind(P, i);
    const std::int32_t j = va.partner[i];
    if (!kind_is_gas(kind_i) || j < 0) return;
    const std::uint64_t ju = static_cast<std::uint64_t>(j);
    const int kind_j = particle_kind(P, ju);
    if (!kind_is_gas(kind_j) || va.mix_collided[ju] != 0 ||
        va.partner[ju] != static_cast<std::int32_t>(i))
        return;
    const PairSide a = pair_side(in, i, kind_i);
    const PairSide b = pair_side(in, ju, kind_j);
    const Float4 fu = va.flow_vel[i < ju ? i : ju];
    const float u[3] = {fu.x, fu.y, fu.z};
    const float dt = vel_step(in, i, kind_i);
    const PairResult pr = pair_collision_law(a, b, false, u, dt);
    if (!pr.applied) return;
    const Float4 F = va.force[i];
    // The step is redone from the starting velocity with force and impulse together, so the result
    // replaces vel_out instead of adding to it.
    const float f[3] = {F.x - pr.g[0], F.y - pr.g[1], F.z - pr.g[2]};
    const float vn[3] = {a.v.x + f[0] * dt / a.v.w, a.v.y + f[1] * dt / a.v.w,
                         a.v.z + f[2] * dt / a.v.w};
    va.vel_out[i] = {vn[0], vn[1], vn[2], a.v.w};
    va.pos_out[i] = {pr.q[0] - pr.t * vn[0], pr.q[1] - pr.t * vn[1], pr.q[2] - pr.t * vn[2], a.p.w};
    va.collided[i] = 1;
    const float X = afterburn_release(in, i, ju, kind_i, kind_j, a.e, true);
    ea.gas_kinetic[i] = 0.5f * a.v.w * dot3f(vn[0], vn[1], vn[2], vn[0], vn[1], vn[2]);
    ea.internal_out[i] = pr.e_new + X;
}

// ---- coordinate update and momentum ----

TERVANE_HD_INLINE void update_coord_body(std::uint64_t i, std::uint32_t* inactive, Float4* pos,
                                         Float4* vel, float* speed, float dt, float vmax_solid,
                                         float vmax_gas, const ParticleParams& P,
                                         double dt_sph = 0.0) {
    if (inactive[i] != 0) return;
    const int kind = particle_kind(P, i);
    const Float4 p = pos[i];
    Float4 v = vel[i];
    float u[3] = {v.x, v.y, v.z};
    const float s = std::sqrt(dot3f(u[0], u[1], u[2], u[0], u[1], u[2]));
    const float L = kind_is_gas(kind) ? vmax_gas : vmax_solid;
    // All components are scaled alike, so the direction stays: (3, 4, 0) with a limit of 2.5
    // becomes (1.5, 2, 0). The limited velocity is stored as well.
    if (s > L) {
        for (float& x : u)
            x = x * (L / s);
        speed[i] = L;
    } else {
        speed[i] = s;
    }
    float x[3] = {p.x + u[0] * dt, p.y + u[1] * dt, p.z + u[2] * dt};
    const bool sph = kind == 4;
    // SPH particles move over the unrounded step when the caller gives it, as on the host.
    if (sph && dt_sph > 0.0) {
        const float q[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            x[a] = static_cast<float>(q[a] + double{u[a]} * dt_sph);
    }
    std::uint32_t mark = 0;
    for (int a = 0; a < 3; ++a) {
        const float* lo = &P.domain_min.x;
        const float* hi = &P.domain_max.x;
        float planes[2] = {lo[a], hi[a]};
        const bool closed[2] = {P.wall_flags[a] == 1, P.wall_flags[a + 3] == 1};
        if (sph) {
            if (closed[0]) planes[0] += 0.4f * p.w;
            if (closed[1]) planes[1] -= 0.4f * p.w;
        }
        int side = -1;
        if (x[a] < planes[0])
            side = 0;
        else if (x[a] > planes[1])
            side = 1;
        if (side < 0) continue;
        // Leaving through an open side marks the particle inactive, and from then on no later axis
        // reflects it; the axes are taken in the order x, y, z.
        if (!closed[side] || mark != 0) {
            mark = 1;
        } else if (sph) {
            x[a] = planes[side];
            u[a] = 0.0f;
        } else {
            // Other particles are mirrored at the wall: 10.3 against a wall at 10 returns to 9.7
            // with the velocity turned round, while an SPH particle is put on its plane and loses
            // that velocity component.
            x[a] = static_cast<float>(2.0 * double{planes[side]} - double{x[a]});
            u[a] = -u[a];
        }
    }
    pos[i] = {x[0], x[1], x[2], p.w};
    vel[i] = {u[0], u[1], u[2], v.w};
    inactive[i] = mark;
}

TERVANE_HD_INLINE void energy_momentum_body(std::uint64_t i, const std::uint32_t* inactive,
                                            const Float4* vel, Float4* momentum) {
    // Entries of inactive particles are not touched, so they need to be cleared before the momenta
    // are summed.
    if (inactive[i] != 0) return;
    const Float4 v = vel[i];
    momentum[i] = {v.w * v.x, v.w * v.y, v.w * v.z, 0.0f};
}

} // namespace tervane::gpu
