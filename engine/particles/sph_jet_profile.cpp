// One measurement of an SPH jet over its particle arrays, and the sheet correction.
#include "particles/sph_jet.hpp"

#include "core/smp.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

// Particles per block of the passes: fixed, so that the block sums do not depend on the
// thread count; a jet of up to this many particles sums in plain particle order.
constexpr std::int64_t kJetBlock = 4096;
// Upper limit of nb. Station arrays hold one entry more, because stations run from 0 to nb
// inclusive.
constexpr std::int32_t kMaxStations = 2000;
// Bounds for the nq and ns that a pass may ask for; size_profile sizes the block partials from
// them. jet_body uses all 8 station quantities and radius_floor 4 scalars, so a pass that needs
// more must raise these first.
constexpr std::int32_t kMostQuantities = 8, kMostScalars = 6;

// One particle in the jet's frame.
struct Pt {
    // s is the distance along the axis from x_1, a1 and a2 the offsets along e1 and e2, and r
    // their length. u is s as a fraction of the occupied length. vd, v1 and v2 are the velocity
    // along d, e1 and e2, and m is the mass.
    double x[3], s, a1, a2, r, u, f, vd, v1, v2, m;
    // The two stations around the particle; f is the share that belongs to ip and 1 - f the share
    // of i. Both stay 0 for a particle outside the occupied length, so test in before using them
    // as indices.
    std::int32_t i, ip;
    bool in; // 0 <= u <= 1
};

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Reads position and velocity of the 1-based particle k and projects both on the frame. frame()
// must have run, and s0, Lj and nb must be set, with Lj above zero because u divides by it.
Pt locate(const SphJetInput& in, const SphJetProfile& p, std::int64_t k) {
    Pt q;
    const float* c = in.coord + 8 * (k - 1);
    const float* v = in.velo + 8 * (k - 1);
    double rel[3], vel[3];
    for (int a = 0; a < 3; ++a) {
        q.x[a] = c[a];
        rel[a] = q.x[a] - in.x1[a];
        vel[a] = v[a];
    }
    q.s = dot3(rel, p.d);
    q.a1 = dot3(rel, p.e1);
    q.a2 = dot3(rel, p.e2);
    q.r = std::sqrt(q.a1 * q.a1 + q.a2 * q.a2);
    q.vd = dot3(vel, p.d);
    q.v1 = dot3(vel, p.e1);
    q.v2 = dot3(vel, p.e2);
    q.m = v[3];
    q.u = (q.s - p.s0) / p.Lj;
    q.in = q.u >= 0.0 && q.u <= 1.0;
    q.i = q.ip = 0;
    q.f = 0.0;
    if (q.in) {
        // With nb = 50 and u = 0.33, un is 16.5, which gives i = 16, ip = 17 and f = 0.5. At u = 1
        // both indices become nb and f is 0, so the whole weight lands on the last station.
        const double un = q.u * p.nb;
        q.i = std::min(static_cast<std::int32_t>(std::floor(un)), p.nb);
        q.ip = std::min(q.i + 1, p.nb);
        q.f = un - q.i;
    }
    return q;
}

// The surface data of particle k: normal and measure (all 0 without surface data).
void surface_of(const SphJetInput& in, std::int64_t k, double* n, double& ws) {
    // A zero measure fails the surface tests of every radius pass. R1 then stays 0, and jet_body
    // keeps only particles lying exactly on the axis.
    if (in.surface == nullptr) {
        n[0] = n[1] = n[2] = ws = 0.0;
        return;
    }
    const float* s = in.surface + 4 * (k - 1);
    n[0] = s[0];
    n[1] = s[1];
    n[2] = s[2];
    ws = s[3];
}

// Zero is what surface_of returns without surface data. radius_floor does not use this test: it
// asks for ws > 0 and has no upper bound.
bool surface_particle(double ws) {
    return ws != 0.0 && ws <= 2.0;
}

// Changes n in place, one plane after the other, so a particle near two planes meets the second
// with the normal already flattened by the first. Near x = 0, n = (0.6, 0.8, 0) becomes (0, 1, 0);
// if y = 0 is also within h, the new y part exceeds 0.7 and the result is false. On false, n may
// already be altered.
bool filter_normal(const std::int32_t* sym, const double* x, double* n, double h) {
    for (int j = 0; j < 3; ++j) {
        // With h = 0 no plane is ever near, so the normal passes unchanged.
        if (sym[j] == 0 || !(std::abs(x[j]) < h)) continue;
        if (std::abs(n[j]) > 0.7) return false;
        n[j] = 0.0;
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        // The floor keeps a zero normal from dividing by zero; it simply stays zero.
        const double len = std::max(std::sqrt(n[a] * n[a] + n[b] * n[b]), 1e-20);
        n[a] /= len;
        n[b] /= len;
    }
    return true;
}

// Smoothing lengths are indexed by SPH-local number, hence the subtraction of the particles ahead.
// Without the array the result 0 switches the symmetry filter off.
double smoothing_of(const SphJetInput& in, std::int64_t k) {
    return in.smoothing != nullptr ? double{in.smoothing[k - in.ahead - 1]} : 0.0;
}

// Only the value 1 takes a particle out; other flag values stay in the measurement.
bool leaked(const SphJetInput& in, std::int64_t k) {
    return in.leak[k - 1] == 1;
}

// Runs body(first, last, stations, scalars) over fixed blocks of the jet's particles (global
// numbers first..last), each block into its own nq station arrays of nb + 1 values and ns
// scalars, prepared by init; then combine(stations, scalars) for each block in block order.
template <class Init, class Body, class Combine>
void passes(const SphJetInput& in, SphJetProfile& p, int nq, int ns, Init&& init, Body&& body,
            Combine&& combine) {
    const std::int64_t n = std::int64_t{in.last} - in.first + 1;
    // With no particles combine is never called, so callers must give their result arrays start
    // values before the pass.
    if (n <= 0) return;
    // Rounded up: 10000 particles make three blocks of 4096, 4096 and 1808.
    const std::int64_t blocks = (n + kJetBlock - 1) / kJetBlock;
    const std::int64_t width = p.nb + 1;
    // The layout follows the current nb and nq, so it differs from pass to pass within the same
    // buffer. Offsets from one pass mean nothing in the next.
    const std::int64_t stride = nq * width;
    double* part = p.part.data();
    double* scal = p.part_scalar.data();
    smp_for(n, kJetBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        // A thread's range may span several blocks, so it is cut again here. The block number is
        // right only if the range starts on a multiple of kJetBlock.
        for (std::int64_t b0 = first; b0 < end; b0 += kJetBlock) {
            const std::int64_t blk = b0 / kJetBlock;
            double* st = part + blk * stride;
            double* sc = scal + blk * ns;
            // Clears what the previous pass left in this block's slice, which may have had another
            // layout.
            init(st, sc);
            body(in.first + b0, in.first + std::min(b0 + kJetBlock, end) - 1, st, sc);
        }
    });
    // Serial on purpose: floating-point sums depend on their order, and threads finish blocks in
    // no fixed order.
    for (std::int64_t blk = 0; blk < blocks; ++blk)
        combine(part + blk * stride, scal + blk * ns);
}

void fill(double* a, std::int64_t n, double v) {
    std::fill_n(a, n, v);
}

// The frame: axis, transverse units and their symmetry codes.
void frame(const SphJetInput& in, SphJetProfile& p) {
    // If x_1 and x_2 coincide there is no direction to normalise, and the global x axis is taken
    // instead.
    double d[3] = {in.x2[0] - in.x1[0], in.x2[1] - in.x1[1], in.x2[2] - in.x1[2]};
    const double L = std::sqrt(dot3(d, d));
    for (int a = 0; a < 3; ++a)
        p.d[a] = L > 0.0 ? d[a] / L : (a == 0 ? 1.0 : 0.0);
    const double ax = std::abs(p.d[0]), ay = std::abs(p.d[1]), az = std::abs(p.d[2]);
    double e1[3];
    // Swapping two components, one of them the largest, and negating one gives a vector normal to
    // d. Its length is at least 1/sqrt(3), so the division below cannot meet zero. For d = (1, 0,
    // 0), e1 is (0, 1, 0) and e2 is (0, 0, 1).
    if (ax >= ay && ax >= az) {
        e1[0] = -p.d[1], e1[1] = p.d[0], e1[2] = 0.0;
    } else if (ay >= az) {
        e1[0] = 0.0, e1[1] = -p.d[2], e1[2] = p.d[1];
    } else {
        e1[0] = p.d[2], e1[1] = 0.0, e1[2] = -p.d[0];
    }
    const double l1 = std::sqrt(dot3(e1, e1));
    for (int a = 0; a < 3; ++a)
        p.e1[a] = e1[a] / l1;
    // e2 = d x e1 needs no normalising, as both factors are unit vectors at right angles.
    // correction() relies on this orthonormal frame when it rebuilds a velocity from its three
    // components.
    p.e2[0] = p.d[1] * p.e1[2] - p.d[2] * p.e1[1];
    p.e2[1] = p.d[2] * p.e1[0] - p.d[0] * p.e1[2];
    p.e2[2] = p.d[0] * p.e1[1] - p.d[1] * p.e1[0];
    // A code is set when the transverse unit is nearly normal (within about 8 degrees) to an
    // active symmetry plane. Particles then lie on one side only and their mean offset is no true
    // centre, so jet_body zeroes that component.
    p.c1 = p.c2 = 0;
    for (int j = 0; j < 3; ++j) {
        if (in.symmetry[j] == 0) continue;
        if (std::abs(p.e1[j]) > 0.99) p.c1 = j + 1;
        if (std::abs(p.e2[j]) > 0.99) p.c2 = j + 1;
    }
    p.Lp = L; // L' once s0 is known
}

// Station arrays are allocated for the largest nb at once, so nb may change between measurements
// without a new allocation. cnt stands for all of them in the size test. The partials grow with
// the particle number and never shrink.
void size_profile(SphJetProfile& p, std::int64_t particles) {
    const std::size_t st = kMaxStations + 1;
    if (p.cnt.size() < st) {
        for (auto* v : {&p.cnt, &p.F, &p.K})
            v->assign(st, 0);
        for (auto* v : {&p.M,  &p.S,  &p.V,  &p.Q,   &p.Mf,  &p.Rmin, &p.R1,  &p.R,  &p.Rmin2,
                        &p.C0, &p.C1, &p.C2, &p.Cs0, &p.Cs1, &p.Cs2,  &p.U0,  &p.U1, &p.U2,
                        &p.Er, &p.Ea, &p.W,  &p.Ms,  &p.Is,  &p.Ks,   &p.Ecc, &p.Y1, &p.Y2})
            v->assign(st, 0.0);
    }
    // At least one block, so that the buffers exist even for an empty particle range. 10000
    // particles need 3 x 8 x 2001 = 48024 reals.
    const std::int64_t blocks = std::max<std::int64_t>((particles + kJetBlock - 1) / kJetBlock, 1);
    const auto need = static_cast<std::size_t>(blocks * kMostQuantities * (kMaxStations + 1));
    if (p.part.size() < need) p.part.assign(need, 0.0);
    const auto need_s = static_cast<std::size_t>(blocks * kMostScalars);
    if (p.part_scalar.size() < need_s) p.part_scalar.assign(need_s, 0.0);
}

// One station per particle size hp, kept between 50 and kMaxStations. With hp = 0.25 a length of
// 30 gives 120 stations, 8 gives 50 instead of 32, and 1000 gives 2000 instead of 4000. The lower
// limit also keeps nb - 2 a valid index and ds finite.
std::int32_t station_count(double Lj, double hp) {
    if (!(hp > 0.0)) return 50;
    const double q = Lj / hp;
    // Written as a negation so that NaN is caught too; converting such a value to a 32-bit integer
    // would be undefined. The result is 50 here, not the upper limit.
    if (!(q < 2147483647.0)) return 50;
    auto nb = static_cast<std::int32_t>(q);
    if (nb > kMaxStations) nb = kMaxStations;
    if (nb < 51) nb = 50;
    return nb;
}

// Stations, counts, cumulative length, fragments and the tip from fragments.
void stations(const SphJetInput& in, SphJetProfile& p) {
    const std::int32_t nb = p.nb;
    const std::int64_t w = nb + 1;
    std::fill_n(p.cnt.begin(), w, 0);
    std::fill_n(p.F.begin(), w, 0);
    for (auto* v : {&p.M, &p.S, &p.V, &p.Q, &p.Mf})
        std::fill_n(v->begin(), w, 0.0);
    p.x_tip = p.v_tip = 0.0;
    // Without counting, masses, cumulative length and fragment numbers stay zero, and only
    // radius_floor can still find a tip.
    if (!in.count) return;
    const double R = in.R;
    passes(
        in, p, 4, 0, [&](double* st, double*) { fill(st, 4 * w, 0.0); },
        [&](std::int64_t k0, std::int64_t k1, double* st, double*) {
            double *cnt = st, *M = st + w, *S = st + 2 * w, *V = st + 3 * w;
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                const Pt q = locate(in, p, k);
                if (!(q.r < R) || !q.in) continue;
                // Each particle counts in full at both neighbouring stations, while its mass is
                // split in halves so that the total is kept. Five particles between stations 16
                // and 17 therefore bring both to the fragment limit of five.
                cnt[q.i] += 1.0;
                cnt[q.ip] += 1.0;
                M[q.i] += 0.5 * q.m;
                M[q.ip] += 0.5 * q.m;
                // The foremost position and highest axial speed come from the inner half of the
                // radius only, and may belong to different particles. Both start from 0, so V = 0
                // later means that no forward-moving particle was found there.
                if (q.r < 0.5 * R) {
                    S[q.i] = std::max(S[q.i], q.s);
                    S[q.ip] = std::max(S[q.ip], q.s);
                    V[q.i] = std::max(V[q.i], q.vd);
                    V[q.ip] = std::max(V[q.ip], q.vd);
                }
            }
        },
        [&](const double* st, const double*) {
            for (std::int64_t b = 0; b < w; ++b) {
                p.cnt[b] += static_cast<std::int32_t>(st[b]);
                p.M[b] += st[w + b];
                p.S[b] = std::max(p.S[b], st[2 * w + b]);
                p.V[b] = std::max(p.V[b], st[3 * w + b]);
            }
        });
    // Q[b] is the occupied length from station b to the front end; empty stations add nothing.
    // With ds = 2, nb = 50 and every station occupied, Q[49] = 2, Q[48] = 4 and Q[0] = 100, the
    // full length. The two end stations count half each.
    const auto occ = [&](std::int32_t b) { return p.cnt[b] > 0 ? 1.0 : 0.0; };
    p.Q[nb] = 0.0;
    p.Q[nb - 1] = (occ(nb - 1) + occ(nb)) * p.ds / 2.0;
    for (std::int32_t b = nb - 2; b >= 0; --b)
        p.Q[b] = p.Q[b + 1] + occ(b) * p.ds;
    // Fragments: maximal runs of stations with at least five counts (station nb never).
    std::int32_t n_f = 0;
    for (std::int32_t b = 0; b < nb; ++b) {
        if (p.cnt[b] >= 5) {
            // Numbers start at 1 from the rear: counts 6, 7, 2, 9 give F = 1, 1, 0, 2 and two
            // fragments.
            if (b == 0 || p.F[b - 1] == 0) ++n_f;
            p.F[b] = n_f;
        }
    }
    p.n_f = n_f;
    for (std::int32_t b = 0; b < nb;) {
        if (p.F[b] == 0) {
            ++b;
            continue;
        }
        // Sums the run's mass first and then writes the total to each of its stations, so a single
        // station can be tested against mf_min.
        std::int32_t e = b;
        double mass = 0.0;
        while (e < nb && p.F[e] == p.F[b])
            mass += p.M[e++];
        for (std::int32_t j = b; j < e; ++j)
            p.Mf[j] = mass;
        b = e;
    }
    // The loop runs forward and later hits overwrite earlier ones, so the tip comes from the
    // foremost station whose fragment is heavy enough.
    for (std::int32_t b = 0; b < nb; ++b) {
        if (p.Mf[b] > in.mf_min && p.V[b] != 0.0) {
            p.x_tip = p.S[b];
            p.v_tip = p.V[b];
        }
    }
}

// Pass A: the particle tip, s_all and the surface radius floor.
void radius_floor(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    std::fill_n(p.Rmin.begin(), w, 1e20);
    p.s_all = -1e20;
    // With no minimum fragment mass the foremost single particle may be the tip; otherwise the
    // result from the fragments stands.
    const bool tip = in.mf_min == 0.0;
    const double R = in.R, x_tip0 = p.x_tip;
    // Scalars: best s, its v_d, whether found, s_all.
    passes(
        in, p, 1, 4,
        [&](double* st, double* sc) {
            fill(st, w, 1e20);
            // Starting from the fragment tip lets only particles ahead of it count. Each block
            // starts from the same value, so the blocks stay independent.
            sc[0] = x_tip0, sc[1] = 0.0, sc[2] = 0.0, sc[3] = -1e20;
        },
        [&](std::int64_t k0, std::int64_t k1, double* Rmin, double* sc) {
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                const Pt q = locate(in, p, k);
                if (tip && q.r < 0.5 * R && q.s > sc[0]) {
                    sc[0] = q.s;
                    sc[1] = q.vd;
                    sc[2] = 1.0;
                }
                // Taken before the surface and station tests, so it covers every particle that has
                // not leaked, also those outside the stations.
                sc[3] = std::max(sc[3], q.s);
                double n[3], ws;
                surface_of(in, k, n, ws);
                if (!filter_normal(in.symmetry, q.x, n, smoothing_of(in, k))) continue;
                if (!q.in || !(ws > 0.0)) continue;
                const double out = dot3(n, p.e1) * q.a1 + dot3(n, p.e2) * q.a2;
                // For a unit normal this means that it points within 60 degrees of the outward
                // radial direction.
                if (out > 0.5 * q.r) {
                    Rmin[q.i] = std::min(Rmin[q.i], q.r);
                    Rmin[q.ip] = std::min(Rmin[q.ip], q.r);
                }
            }
        },
        [&](const double* Rmin, const double* sc) {
            for (std::int64_t b = 0; b < w; ++b)
                p.Rmin[b] = std::min(p.Rmin[b], Rmin[b]);
            // The strict comparison lets the earlier block win a tie, as a plain loop over the
            // particles would.
            if (sc[2] != 0.0 && sc[0] > p.x_tip) {
                p.x_tip = sc[0];
                p.v_tip = sc[1];
            }
            p.s_all = std::max(p.s_all, sc[3]);
        });
}

// Pass B: the first radius from the outward-facing surface particles near the floor.
void first_radius(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    std::fill_n(p.W.begin(), w, 0.0);  // Ws for now
    std::fill_n(p.R1.begin(), w, 0.0); // Rs for now
    passes(
        in, p, 2, 0, [&](double* st, double*) { fill(st, 2 * w, 0.0); },
        [&](std::int64_t k0, std::int64_t k1, double* st, double*) {
            double *Rs = st, *Ws = st + w;
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                double n[3], ws;
                surface_of(in, k, n, ws);
                if (!surface_particle(ws)) continue;
                const Pt q = locate(in, p, k);
                if (!filter_normal(in.symmetry, q.x, n, smoothing_of(in, k))) continue;
                if (!q.in) continue;
                if (!(dot3(n, p.e1) * q.a1 + dot3(n, p.e2) * q.a2 > 0.0)) continue;
                // Surface beyond twice the innermost outward-facing radius is left out, so stray
                // material does not widen the jet. With Rmin = 2 the limit is 4: particles at
                // radii 2, 3 and 5 with equal weights give 2.5. A station without a floor still
                // has 1e20 and admits any radius.
                if (q.r < 2.0 * p.Rmin[q.i]) {
                    Rs[q.i] += (1.0 - q.f) * ws * q.r;
                    Ws[q.i] += (1.0 - q.f) * ws;
                }
                if (q.r < 2.0 * p.Rmin[q.ip]) {
                    Rs[q.ip] += q.f * ws * q.r;
                    Ws[q.ip] += q.f * ws;
                }
            }
        },
        [&](const double* st, const double*) {
            for (std::int64_t b = 0; b < w; ++b) {
                p.R1[b] += st[b];
                p.W[b] += st[w + b];
            }
        });
    // A station without surface particles ends with radius 0, not with NaN.
    for (std::int64_t b = 0; b < w; ++b)
        p.R1[b] = p.R1[b] / std::max(p.W[b], 1e-20);
}

// Pass C: centre, mean velocity and radial strain rate of the jet body.
void jet_body(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    // The order must match val below; the weight sum W has to stay last, because the first seven
    // are divided by it.
    std::vector<double>* out[8] = {&p.C0, &p.C1, &p.C2, &p.U0, &p.U1, &p.U2, &p.Er, &p.W};
    for (auto* v : out)
        std::fill_n(v->begin(), w, 0.0);
    const double floor_r = 0.01 * in.R;
    passes(
        in, p, 8, 0, [&](double* st, double*) { fill(st, 8 * w, 0.0); },
        [&](std::int64_t k0, std::int64_t k1, double* st, double*) {
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                const Pt q = locate(in, p, k);
                if (!q.in) continue;
                const double Rm = (1.0 - q.f) * p.R1[q.i] + q.f * p.R1[q.ip];
                // Rm is interpolated between the two stations. Where both radii are 0, only
                // particles exactly on the axis remain.
                if (q.r > 2.0 * Rm) continue;
                // Keeps the division by the squared radius bounded for particles close to the
                // axis. The radial rate it enters is positive when the jet contracts.
                const double rr = std::max(floor_r, q.r);
                const double val[8] = {q.s - p.s0,
                                       q.a1,
                                       q.a2,
                                       q.vd,
                                       q.v1,
                                       q.v2,
                                       -(q.a1 * q.v1 + q.a2 * q.v2) / (rr * rr),
                                       1.0};
                for (int j = 0; j < 8; ++j) {
                    st[j * w + q.i] += (1.0 - q.f) * val[j];
                    st[j * w + q.ip] += q.f * val[j];
                }
            }
        },
        [&](const double* st, const double*) {
            for (int j = 0; j < 8; ++j)
                for (std::int64_t b = 0; b < w; ++b)
                    (*out[j])[b] += st[j * w + b];
        });
    for (std::int64_t b = 0; b < w; ++b) {
        // A station holding less than one full particle weight is not scaled up, so its means lean
        // towards zero: a lone particle at 4000 with weight 0.25 gives a mean velocity of 1000.
        const double div = std::max(p.W[b], 1.0);
        for (int j = 0; j < 7; ++j)
            (*out[j])[b] /= div;
        if (p.c1 != 0) p.C1[b] = 0.0;
        if (p.c2 != 0) p.C2[b] = 0.0;
    }
}

// D and E: the smoothed centre and the axial strain rate.
void centre_and_rate(SphJetProfile& p) {
    const std::int32_t nb = p.nb;
    // Five particle sizes expressed in stations, as the half width of the averaging window. hp =
    // 0.25, Lj = 30 and nb = 120 give 5. The limit is applied before the conversion, because a
    // very short jet makes the value huge.
    const double nsm = std::round(5.0 * p.hp * nb / p.Lj);
    p.n_sm = nsm > nb ? nb : static_cast<std::int32_t>(nsm);
    for (std::int32_t b = 0; b <= nb; ++b) {
        // The window is cut off at the ends and divided by the stations it really holds, so end
        // values are one-sided means.
        const std::int32_t lo = std::max(b - p.n_sm, 0), hi = std::min(b + p.n_sm, nb);
        double s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (std::int32_t j = lo; j <= hi; ++j) {
            s0 += p.C0[j];
            s1 += p.C1[j];
            s2 += p.C2[j];
        }
        const double n = hi - lo + 1;
        p.Cs0[b] = s0 / n;
        p.Cs1[b] = s1 / n;
        p.Cs2[b] = s2 / n;
    }
    for (std::int32_t b = 0; b <= nb; ++b) {
        const std::int32_t lo = std::max(b - 4, 0), hi = std::min(b + 4, nb);
        // Difference over up to eight stations, which damps noise between neighbours: a rise of 80
        // with ds = 2 gives 80 / 16 = 5. At the ends it covers four stations on one side, so hi -
        // lo is never 0.
        p.Ea[b] = (p.U0[hi] - p.U0[lo]) / ((hi - lo) * p.ds);
    }
}

// F: momenta of the sub-domain and mass, momentum and energy per station.
void station_sums(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    for (auto* v : {&p.Ms, &p.Is, &p.Ks})
        std::fill_n(v->begin(), w, 0.0);
    p.P_a = p.P_r = 0.0;
    passes(
        in, p, 3, 2,
        [&](double* st, double* sc) {
            fill(st, 3 * w, 0.0);
            sc[0] = sc[1] = 0.0;
        },
        [&](std::int64_t k0, std::int64_t k1, double* st, double* sc) {
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                const Pt q = locate(in, p, k);
                // The sign makes inward motion positive. Both momenta are summed before the in
                // test and so include particles beyond the stations; one on the axis has no radial
                // direction and is skipped for the radial part.
                if (q.r > 0.0) sc[0] -= q.m * (q.a1 * q.v1 + q.a2 * q.v2) / q.r;
                sc[1] += q.m * q.vd;
                if (!q.in) continue;
                // Each station applies its own radius limit, so a particle may give its share to
                // one station and lose the other share.
                if (q.r < 1.4 * p.R1[q.i]) {
                    const double wm = (1.0 - q.f) * q.m;
                    st[q.i] += wm;
                    st[w + q.i] += wm * q.vd;
                    st[2 * w + q.i] += 0.5 * wm * q.vd * q.vd;
                }
                if (q.r < 1.4 * p.R1[q.ip]) {
                    const double wm = q.f * q.m;
                    st[q.ip] += wm;
                    st[w + q.ip] += wm * q.vd;
                    st[2 * w + q.ip] += 0.5 * wm * q.vd * q.vd;
                }
            }
        },
        [&](const double* st, const double* sc) {
            for (std::int64_t b = 0; b < w; ++b) {
                p.Ms[b] += st[b];
                p.Is[b] += st[w + b];
                p.Ks[b] += st[2 * w + b];
            }
            p.P_r += sc[0];
            p.P_a += sc[1];
        });
}

// The transverse position of a surface particle for the second radius: about the smoothed
// centre with the eccentricity flag.
void shift(const SphJetInput& in, const SphJetProfile& p, Pt& q) {
    // Moves only a1, a2 and r; s, the station indices and the velocities keep their values.
    // Callers check in first, since particles outside would be shifted by the centre of station 0.
    if (in.ecc != 1) return;
    q.a1 -= (1.0 - q.f) * p.Cs1[q.i] + q.f * p.Cs1[q.ip];
    q.a2 -= (1.0 - q.f) * p.Cs2[q.i] + q.f * p.Cs2[q.ip];
    q.r = std::sqrt(q.a1 * q.a1 + q.a2 * q.a2);
}

// G and H: the second radius, the station flags and the eccentricity.
void second_radius(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    // 1 leaves a station open to the correction. The steps below can only clear the flag, and
    // correction() needs both neighbours of a particle open.
    std::fill_n(p.K.begin(), w, 1);
    std::fill_n(p.Rmin2.begin(), w, 1e20);
    // G1.
    passes(
        in, p, 1, 0, [&](double* st, double*) { fill(st, w, 1e20); },
        [&](std::int64_t k0, std::int64_t k1, double* Rmin2, double*) {
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                double n[3], ws;
                surface_of(in, k, n, ws);
                if (!surface_particle(ws)) continue;
                Pt q = locate(in, p, k);
                if (!q.in) continue;
                shift(in, p, q);
                if (!filter_normal(in.symmetry, q.x, n, smoothing_of(in, k))) continue;
                if (dot3(n, p.e1) * q.a1 + dot3(n, p.e2) * q.a2 > 0.5 * q.r) {
                    Rmin2[q.i] = std::min(Rmin2[q.i], q.r);
                    Rmin2[q.ip] = std::min(Rmin2[q.ip], q.r);
                }
            }
        },
        [&](const double* Rmin2, const double*) {
            for (std::int64_t b = 0; b < w; ++b)
                p.Rmin2[b] = std::min(p.Rmin2[b], Rmin2[b]);
        });
    // G2: radius sums, and the stations an inward-facing surface near the floor blocks.
    std::fill_n(p.R.begin(), w, 0.0);
    std::fill_n(p.Y1.begin(), w, 0.0); // Ws2 for now
    passes(
        in, p, 3, 0, [&](double* st, double*) { fill(st, 3 * w, 0.0); },
        [&](std::int64_t k0, std::int64_t k1, double* st, double*) {
            double *Rs = st, *Ws = st + w, *blocked = st + 2 * w;
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                double n[3], ws;
                surface_of(in, k, n, ws);
                if (!surface_particle(ws)) continue;
                Pt q = locate(in, p, k);
                if (!q.in) continue;
                shift(in, p, q);
                if (!filter_normal(in.symmetry, q.x, n, smoothing_of(in, k))) continue;
                // Taken about the shifted centre. A normal without any radial part counts as not
                // outward, and so blocks the station if it lies near the floor.
                const bool outward = dot3(n, p.e1) * q.a1 + dot3(n, p.e2) * q.a2 > 0.0;
                if (outward) {
                    if (q.r < 2.0 * p.Rmin2[q.i]) {
                        Rs[q.i] += (1.0 - q.f) * ws * q.r;
                        Ws[q.i] += (1.0 - q.f) * ws;
                    }
                    if (q.r < 2.0 * p.Rmin2[q.ip]) {
                        Rs[q.ip] += q.f * ws * q.r;
                        Ws[q.ip] += q.f * ws;
                    }
                } else {
                    if (q.r < 2.0 * p.Rmin2[q.i]) blocked[q.i] = 1.0;
                    if (q.r < 2.0 * p.Rmin2[q.ip]) blocked[q.ip] = 1.0;
                }
            }
        },
        [&](const double* st, const double*) {
            for (std::int64_t b = 0; b < w; ++b) {
                p.R[b] += st[b];
                p.Y1[b] += st[w + b];
                if (st[2 * w + b] != 0.0) p.K[b] = 0;
            }
        });
    for (std::int64_t b = 0; b < w; ++b) {
        p.R[b] = p.R[b] / std::max(p.Y1[b], 1e-20);
        // The unsmoothed centre is tested here, so a local sideways offset larger than the radius
        // closes the station. A station with radius 0 closes as soon as its centre is off the
        // axis. The eccentricity below uses the smoothed centre.
        if (std::sqrt(p.C1[b] * p.C1[b] + p.C2[b] * p.C2[b]) > p.R[b]) p.K[b] = 0;
        p.Ecc[b] = std::sqrt(p.Cs1[b] * p.Cs1[b] + p.Cs2[b] * p.Cs2[b]);
    }
}

// The correction towards the mean radius: each particle changes only its own velocity; the
// impulses gather per station.
void correction(const SphJetInput& in, SphJetProfile& p) {
    const std::int64_t w = p.nb + 1;
    // Y1 still holds the weights of second_radius. Clearing both arrays before the eps test leaves
    // zero impulses when the correction is off.
    std::fill_n(p.Y1.begin(), w, 0.0);
    std::fill_n(p.Y2.begin(), w, 0.0);
    p.impulse = 0.0;
    if (!(in.eps > 0.0)) return;
    // kg is the gain on the relative radius error. With eps = 0.5 it is 5, so a particle 10
    // percent outside the mean radius gets half of g0 and one 20 percent outside reaches the
    // limit.
    const double kg = 10.0 * in.eps, vc = in.v_ref / 1000.0, floor_r = 0.01 * in.R;
    // Stops the correction at x_2 if the jet reaches beyond it: 90 left to x_2 on an occupied
    // length of 120 gives 0.75. A negative value, with the whole jet past x_2, admits no particle.
    const double u_max = std::min(p.Lp / p.Lj, 1.0);
    passes(
        in, p, 2, 0, [&](double* st, double*) { fill(st, 2 * w, 0.0); },
        [&](std::int64_t k0, std::int64_t k1, double* st, double*) {
            for (std::int64_t k = k0; k <= k1; ++k) {
                if (leaked(in, k)) continue;
                double n[3], ws;
                surface_of(in, k, n, ws);
                if (!surface_particle(ws)) continue;
                Pt q = locate(in, p, k);
                if (!filter_normal(in.symmetry, q.x, n, smoothing_of(in, k))) continue;
                if (!(q.u >= 0.0 && q.u <= u_max) || !q.in) continue;
                if (p.K[q.i] != 1 || p.K[q.ip] != 1) continue;
                shift(in, p, q);
                if (!(dot3(n, p.e1) * q.a1 + dot3(n, p.e2) * q.a2 > 0.0)) continue;
                if (!(std::abs(q.vd) >= vc)) continue;
                const double r = std::sqrt(q.a1 * q.a1 + q.a2 * q.a2);
                if (!(r <= in.R)) continue;
                const double Rm = (1.0 - q.f) * p.R[q.i] + q.f * p.R[q.ip];
                if (!(r <= 2.0 * Rm)) continue;
                const double rk = in.coord[8 * (k - 1) + 3];
                if (!(4.0 * rk <= r)) continue;
                // A particle on the axis or without mass has no radial direction to push.
                if (!(r > 0.0) || !(q.m > 0.0)) continue;
                const double g =
                    std::clamp(kg * (r - Rm) / std::max(floor_r, Rm), -1.0, 1.0) * in.g0;
                // Pressure times the area rk * rk times the step gives an impulse, positive
                // towards the centre. Dividing by the mass gives the velocity change along the
                // radial direction.
                const double J = g * rk * rk * in.dt;
                const double v1 = q.v1 - J / (q.m * r) * q.a1;
                const double v2 = q.v2 - J / (q.m * r) * q.a2;
                // Contraction rate after the push, with the same sign as Er. An inward push is
                // kept only while this rate stays below the station's own rate plus a margin, an
                // outward one only while it stays above it less a margin, so the correction does
                // not drive particles far from the mean motion.
                const double ek = -(q.a1 * v1 + q.a2 * v2) / (r * r);
                const double er = (1.0 - q.f) * p.Er[q.i] + q.f * p.Er[q.ip];
                const bool apply = (g > 0.0 && ek < 1.2 * er + in.rate_tol) ||
                                   (g < 0.0 && ek > 0.8 * er - in.rate_tol);
                if (!apply) continue;
                float* v = in.velo + 8 * (k - 1);
                // The axial part goes back as it was read, apart from float rounding. The body
                // reads and writes the velocity of particle k alone, so blocks do not affect each
                // other.
                for (int a = 0; a < 3; ++a)
                    v[a] = static_cast<float>(q.vd * p.d[a] + v1 * p.e1[a] + v2 * p.e2[a]);
                // Signed components: equal pushes on opposite sides of a station cancel, so the
                // impulse formed below is the sum of each station's net sideways part.
                st[q.i] += (1.0 - q.f) * J * q.a1 / r;
                st[w + q.i] += (1.0 - q.f) * J * q.a2 / r;
                st[q.ip] += q.f * J * q.a1 / r;
                st[w + q.ip] += q.f * J * q.a2 / r;
            }
        },
        [&](const double* st, const double*) {
            for (std::int64_t b = 0; b < w; ++b) {
                p.Y1[b] += st[b];
                p.Y2[b] += st[w + b];
            }
        });
    for (std::int64_t b = 0; b < w; ++b)
        p.impulse += std::sqrt(p.Y1[b] * p.Y1[b] + p.Y2[b] * p.Y2[b]);
}

} // namespace

bool sph_jet_filter_normal(const std::int32_t* symmetry, const double* x, double* n, double h) {
    return filter_normal(symmetry, x, n, h);
}

// The order of the passes matters. Stations need s0, Lj and nb; the first radius needs its floor,
// jet_body needs R1, and the second radius needs the centres. The correction comes last, since it
// changes the velocities that the earlier sums read. The profile arrays are overwritten on each
// call.
void sph_jet_measure(const SphJetInput& in, SphJetProfile& p) {
    size_profile(p, std::int64_t{in.last} - in.first + 1);
    frame(in, p);
    const double L_ax = p.Lp;
    // Extent.
    double s_min = 1e20, s_max = -1e20;
    {
        p.s0 = 0.0;
        p.Lj = 1.0;
        p.nb = 0; // locate() needs no stations for s
        for (std::int64_t k = in.first; k <= in.last; ++k) {
            if (leaked(in, k)) continue;
            const float* c = in.coord + 8 * (k - 1);
            const double rel[3] = {c[0] - in.x1[0], c[1] - in.x1[1], c[2] - in.x1[2]};
            const double s = dot3(rel, p.d);
            s_min = std::min(s_min, s);
            s_max = std::max(s_max, s);
        }
    }
    // Particles behind x_1 do not extend the jet: s from -5 to 95 gives s0 = 0 and Lj = 95, while
    // 10 to 130 gives s0 = 10 and Lj = 120.
    p.s0 = std::max(s_min, 0.0);
    // The lower limit keeps u and the strain rates free of a division by zero when particles share
    // one position or none are left.
    p.Lj = std::max(s_max - p.s0, 1e-10);
    p.Lp = L_ax - p.s0;
    p.hp = std::cbrt(in.volume);
    p.nb = station_count(p.Lj, p.hp);
    p.ds = p.Lj / p.nb;
    stations(in, p);
    radius_floor(in, p);
    first_radius(in, p);
    jet_body(in, p);
    centre_and_rate(p);
    station_sums(in, p);
    second_radius(in, p);
    correction(in, p);
}

// Walks from the front to the rear and lets later hits overwrite, so the result belongs to the
// rearmost place faster than v_min, even if slower stations lie ahead of it. Between speeds 1000
// and 3000 with Q = 20 and 16, v_min = 2000 gives 18. It relies on Q, which is filled only when
// counting is on.
double sph_jet_length_above(const SphJetProfile& p, double v_min) {
    double L = 0.0;
    for (std::int32_t j = p.nb; j >= 1; --j) {
        const double u0 = p.U0[j - 1], u1 = p.U0[j];
        if (u0 > v_min)
            L = p.Q[j - 1];
        else if (u1 > v_min)
            L = p.Q[j - 1] + (p.Q[j] - p.Q[j - 1]) * (v_min - u0) / (u1 - u0);
    }
    return L;
}

// Sorts the station masses into 1000 velocity classes and sums them from the fastest down. rows
// needs 2000 reals; the first row is the slowest velocity and carries the total mass.
void sph_jet_mass_velocity_distribution(const SphJetProfile& p, double* rows) {
    double lo = 1e20, hi = -1e20;
    for (std::int32_t b = 0; b < p.nb; ++b) {
        lo = std::min(lo, p.U0[b]);
        hi = std::max(hi, p.U0[b]);
    }
    lo = std::min(1e20, lo);
    hi = std::max(0.0, hi);
    const double span = std::max(hi - lo, 1e-20);
    double mass[1000] = {};
    for (std::int32_t b = 0; b < p.nb; ++b) {
        const double x = std::round(1000.0 * (p.U0[b] - lo) / span);
        // Clamped before the conversion, so the slowest station, whose x is 0, falls into class 1.
        // With lo = 2000 and hi = 8000, a station at 5000 goes to class 500.
        const auto k = static_cast<std::int32_t>(std::clamp(x, 1.0, 1000.0));
        mass[k - 1] += p.Ms[b];
    }
    double sum = 0.0;
    for (std::int32_t k = 1000; k >= 1; --k) {
        sum += mass[k - 1];
        // The factor is about 1/999, so class 1 maps to lo and class 1000 to hi.
        const float fac = static_cast<float>(k - 1) * 0.001001001f;
        rows[2 * (k - 1)] = lo + (hi - lo) * double{fac};
        rows[2 * (k - 1) + 1] = sum;
    }
}

// Gathers the slab's particles on the grid, turns each node into a velocity change, and
// interpolates that back to the same particles. nx and ny must be at least 2 and tau nonzero, as
// all three enter divisors. A zero edge length returns 0 and leaves the grid as it was.
double sph_jet_sheet_step(const SphJetSheetInput& in, float* grid) {
    double ea[3], eb[3], en[3];
    double La = 0.0, Lb = 0.0;
    for (int a = 0; a < 3; ++a) {
        ea[a] = in.x2[a] - in.x1[a];
        eb[a] = in.x3[a] - in.x1[a];
        La += ea[a] * ea[a];
        Lb += eb[a] * eb[a];
    }
    La = std::sqrt(La);
    Lb = std::sqrt(Lb);
    if (!(La > 0.0) || !(Lb > 0.0)) return 0.0;
    for (int a = 0; a < 3; ++a) {
        ea[a] /= La;
        eb[a] /= Lb;
    }
    // Positions are projected on the two edges separately, which presumes that they are
    // perpendicular; only then does this product have unit length too.
    en[0] = ea[1] * eb[2] - ea[2] * eb[1];
    en[1] = ea[2] * eb[0] - ea[0] * eb[2];
    en[2] = ea[0] * eb[1] - ea[1] * eb[0];
    const std::int32_t nx = in.nx, ny = in.ny;
    const double da = La / (nx - 1), db = Lb / (ny - 1);
    std::fill_n(grid, 4 * std::int64_t{nx} * ny, 0.0f);
    struct Cell {
        std::int64_t node[4];
        double w[4];
    };
    const auto slab = [&](std::int64_t k, Cell& c, double& n) {
        const float* x = in.coord + 8 * (k - 1);
        double rel[3];
        for (int a = 0; a < 3; ++a)
            rel[a] = x[a] - in.x1[a];
        const double a = dot3(rel, ea), b = dot3(rel, eb);
        n = dot3(rel, en);
        // Particles on the sheet's edges are excluded, those exactly w from the mid-plane are
        // included.
        if (!(a > 0.0 && a < La && b > 0.0 && b < Lb && std::abs(n) <= in.w)) return false;
        // Node numbers start at 1. With La = 10 and nx = 6 the spacing is 2, so a = 5 gives A =
        // 3.5, I = 3 and fa = 0.5. The clamp keeps I + 1 on the grid if rounding lifts A to nx.
        const double A = a / da + 1.0, B = b / db + 1.0;
        const auto I = std::clamp(static_cast<std::int32_t>(std::floor(A)), 1, nx - 1);
        const auto J = std::clamp(static_cast<std::int32_t>(std::floor(B)), 1, ny - 1);
        const double fa = A - I, fb = B - J;
        const auto at = [&](std::int32_t i, std::int32_t j) {
            return (std::int64_t{j - 1} * nx + i - 1) * 4;
        };
        c.node[0] = at(I, J), c.node[1] = at(I + 1, J), c.node[2] = at(I, J + 1),
        c.node[3] = at(I + 1, J + 1);
        // Bilinear weights; they add up to 1, so a particle contributes one unit of weight in
        // total.
        c.w[0] = (1 - fa) * (1 - fb), c.w[1] = fa * (1 - fb), c.w[2] = (1 - fa) * fb,
        c.w[3] = fa * fb;
        return true;
    };
    // Grid values summed in particle order: the grid is small and each node gathers from
    // particles anywhere in the slab.
    for (std::int64_t k = in.first; k <= in.last; ++k) {
        if (in.leak[k - 1] == 1) continue;
        Cell c;
        double n;
        if (!slab(k, c, n)) continue;
        const float* v = in.velo + 8 * (k - 1);
        const double vn = v[0] * en[0] + v[1] * en[1] + v[2] * en[2];
        for (int j = 0; j < 4; ++j) {
            float* g = grid + c.node[j];
            g[0] = static_cast<float>(g[0] + c.w[j]);
            g[1] = static_cast<float>(g[1] + c.w[j] * n);
            g[2] = static_cast<float>(g[2] + c.w[j] * vn);
        }
    }
    for (std::int64_t node = 0; node < std::int64_t{nx} * ny; ++node) {
        float* g = grid + 4 * node;
        // A node that no particle reached keeps zero offset and velocity, and therefore gets no
        // change.
        const double wsum = std::max(double{g[0]}, 1e-20);
        g[1] = static_cast<float>(g[1] / wsum);
        g[2] = static_cast<float>(g[2] / wsum);
        // Only motion away from the mid-plane is damped: offset and normal velocity must have the
        // same sign. A part of the sheet already returning is left alone.
        const bool drift = (g[1] > 0.0f && g[2] > 0.0f) || (g[1] < 0.0f && g[2] < 0.0f);
        // Removes the fraction dt / tau of the mean normal velocity: 10 with dt / tau = 0.01
        // changes by -0.1.
        g[3] = drift ? static_cast<float>(-double{g[2]} * in.dt / in.tau) : 0.0f;
    }
    double impulse = 0.0;
    // Needs the finished node values, hence a second loop. Positions have not changed since the
    // first, so each particle finds the same cell and weights.
    for (std::int64_t k = in.first; k <= in.last; ++k) {
        if (in.leak[k - 1] == 1) continue;
        Cell c;
        double n;
        if (!slab(k, c, n)) continue;
        double change = 0.0;
        for (int j = 0; j < 4; ++j)
            change += c.w[j] * grid[c.node[j] + 3];
        float* v = in.velo + 8 * (k - 1);
        for (int a = 0; a < 3; ++a)
            v[a] = static_cast<float>(v[a] + change * en[a]);
        // Magnitudes are added, so pushes on the two sides of the sheet do not cancel.
        impulse += std::abs(change) * v[3];
    }
    return impulse;
}

} // namespace tervane
