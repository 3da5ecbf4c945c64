#include "particles/sph_fragments.hpp"

#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "model/feature_counts.hpp"
#include "model/parts.hpp"
#include "model/run_settings.hpp"
#include "particles/fragment_shape.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_start.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <emmintrin.h>

namespace tervane {

namespace {

// Room for at least n values.
template <Pool P> void grow(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

struct Counts {
    std::int64_t before = 0; // air, high explosive and soil particles in front of the SPH ones
    std::int64_t sph = 0;
};

Counts kind_counts() {
    Counts c;
    if (room(ip_pdomain_idata) < 4) return c;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    c.before = std::int64_t{id[0]} + id[1] + id[2];
    c.sph = id[3];
    return c;
}

// Cell range from 1 along one axis for a reach L around x; empty when first > last. A grid
// of no extent on the axis (every particle on one plane) has its single cell.
void axis_range(float x, float L, float lower, float edge, std::int32_t n, std::int32_t& first,
                std::int32_t& last) {
    if (!(edge > 0.0f)) {
        first = 1;
        last = std::min(n, 1);
        return;
    }
    const float a = (x - (lower + L)) / edge;
    const float b = (x + L - lower) / edge;
    const auto cut = [](float q) -> std::int64_t {
        if (!(q == q)) return 0;
        return static_cast<std::int64_t>(std::clamp(q, -1.0e9f, 1.0e9f));
    };
    const std::int64_t lo = cut(a);
    first = lo <= 0 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(lo + 1, n + 1));
    last = static_cast<std::int32_t>(std::min<std::int64_t>(n, cut(b) + 1));
}

// Density of SPH-local particle l: the material of the first SPH sub-domain record whose range
// holds it, else its own reference density; 0 when neither is known.
double particle_density(std::int64_t l, std::int64_t p) {
    const std::int32_t records = room(ip_pdomain_idata) >= 40 ? at(ip_pdomain_idata, 40) : 0;
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int64_t base = std::int64_t{kSphRecordWords} * (r - 1);
        if (room(ip_pdomain_isph) < base + 4) break;
        const std::int32_t first = at(ip_pdomain_isph, base + 3);
        const std::int32_t last = at(ip_pdomain_isph, base + 4);
        if (l < first || l > last) continue;
        const std::int32_t m = at(ip_pdomain_isph, base + 1);
        if (m >= 1 && room(ip_mat_parm) >= std::int64_t{m} * kMatParmWords)
            return at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 1);
        break;
    }
    if (room(ip_pdomain_dens0) >= p) return at(ip_pdomain_dens0, p);
    return 0.0;
}

// Work arrays of the search, sized with the fragment arrays so that an output allocates none.
struct SearchWork {
    std::vector<std::int32_t> F, front, next, position_of, listed_particle, listed_cell, free_end;
    std::vector<float> listed_x, listed_y, listed_z, listed_damage;
};
SearchWork work;

} // namespace

void sph_fragment_arrays_create() {
    if ((run_settings.fragment_output_flags & 2) == 0) return;
    const Counts c = kind_counts();
    if (c.sph <= 0) return;
    grow(ip_sph_frag_num, c.sph + 1);
    grow(ip_sph_frag_list, c.sph);
    grow(ip_sph_frag_mass, c.sph);
    for (auto a : {ip_sph_frag_cog, ip_sph_frag_velo, ip_sph_frag_spin})
        grow(a, 3 * c.sph);
    grow(ip_sph_frag_shape, 9 * c.sph);
    const auto all = static_cast<std::size_t>(c.before + c.sph) + 1;
    const auto sph = static_cast<std::size_t>(c.sph);
    work.F.reserve(all);
    work.position_of.reserve(all);
    work.front.reserve(sph);
    work.next.reserve(sph);
    work.listed_particle.reserve(sph + 1);
    work.listed_cell.reserve(sph + 1);
    // The bucket grid has fewer cells than five words per particle.
    work.free_end.reserve(5 * all);
    for (auto* v : {&work.listed_x, &work.listed_y, &work.listed_z})
        v->reserve(sph);
    work.listed_damage.reserve(sph);
}

std::int32_t sph_fragment_analysis(const std::int32_t* pointers, const std::int32_t* list) {
    sph_fragment_count = 0;
    const Counts kc = kind_counts();
    const std::int64_t B = kc.before, P = kc.sph, N = B + P;
    if (P <= 0 || room(ip_sph_frag_num) < P + 1 || room(ip_sph_frag_list) < P) return 0;
    const float* coord = ptr(ip_pdomain_coord);
    const float* velo = ptr(ip_pdomain_velo);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const float* h = ptr(ip_pdomain_cmat_sph) + P;      // block 2
    const float* damage = ptr(ip_pdomain_hist) + 2 * P; // block 3
    const std::int32_t* counts = ptr(ip_pdomain_idata) + 40;
    const float* grid = ptr(ip_pdomain_rdata) + 80;
    const auto in_play = [&](std::int64_t p) { return leak[p - 1] != 1; };
    const auto D = [&](std::int64_t p) { return damage[p - B - 1]; };

    // Breadth-first growth of fragment k from a seed, with two fronts. The positions, damages
    // and numbers of the listed particles are kept by cell, and each cell keeps the ones not yet
    // in a fragment in front: a particle is taken out as it joins one, so that a search reads
    // only particles still free. Which particles a growth reaches does not depend on the order
    // it meets them in, so neither the labels nor the lists depend on that order.
    std::vector<std::int32_t>&F = work.F, &front = work.front, &next = work.next;
    std::vector<std::int32_t>&free_end = work.free_end, &position_of = work.position_of;
    std::vector<std::int32_t>& listed_particle = work.listed_particle;
    std::vector<std::int32_t>& listed_cell = work.listed_cell;
    std::vector<float>&listed_x = work.listed_x, &listed_y = work.listed_y,
                       &listed_z = work.listed_z, &listed_damage = work.listed_damage;
    F.assign(static_cast<std::size_t>(N) + 1, 0);
    position_of.assign(static_cast<std::size_t>(N) + 1, 0);
    front.reserve(static_cast<std::size_t>(P));
    next.reserve(static_cast<std::size_t>(P));
    const std::int64_t cells = std::int64_t{counts[0]} * counts[1] * counts[2];
    const std::int32_t listed = cells > 0 ? std::max(pointers[cells] - 1, 0) : 0;
    for (auto* v : {&listed_x, &listed_y, &listed_z})
        v->resize(static_cast<std::size_t>(listed));
    listed_damage.resize(static_cast<std::size_t>(listed));
    // From 1, by list position; entry 0 stands for a particle not listed.
    listed_particle.resize(static_cast<std::size_t>(listed) + 1);
    listed_cell.resize(static_cast<std::size_t>(listed) + 1);
    free_end.resize(static_cast<std::size_t>(std::max<std::int64_t>(cells, 0)));
    for (std::int64_t c = 0; c < cells; ++c) {
        free_end[static_cast<std::size_t>(c)] = pointers[c + 1];
        for (std::int32_t e = pointers[c]; e < pointers[c + 1]; ++e)
            listed_cell[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(c);
    }
    for (std::int32_t e = 1; e <= listed; ++e) {
        const std::int32_t Pp = list[e - 1];
        const float* xp = coord + 8 * std::int64_t{Pp - 1};
        listed_x[static_cast<std::size_t>(e - 1)] = xp[0];
        listed_y[static_cast<std::size_t>(e - 1)] = xp[1];
        listed_z[static_cast<std::size_t>(e - 1)] = xp[2];
        listed_damage[static_cast<std::size_t>(e - 1)] = D(Pp);
        listed_particle[static_cast<std::size_t>(e)] = Pp;
        position_of[static_cast<std::size_t>(Pp)] = e;
    }
    std::int32_t* label = F.data();
    std::int32_t* where = position_of.data();
    std::int32_t* lparticle = listed_particle.data();
    const std::int32_t* lcell = listed_cell.data();
    std::int32_t* cell_end = free_end.data();
    float *lx = listed_x.data(), *ly = listed_y.data(), *lz = listed_z.data();
    float* ldamage = listed_damage.data();
    // Takes list position e out of its cell's free particles: the last free one moves into it.
    const auto take = [=](std::int32_t e) {
        const std::int32_t last = --cell_end[lcell[e]];
        if (last != e) {
            const std::int32_t moved = lparticle[last];
            lparticle[e] = moved;
            where[moved] = e;
            lx[e - 1] = lx[last - 1];
            ly[e - 1] = ly[last - 1];
            lz[e - 1] = lz[last - 1];
            ldamage[e - 1] = ldamage[last - 1];
        }
        return last;
    };
    std::int32_t k = 0;
    const auto grow_from = [&, label, where, lparticle, lx, ly, lz, ldamage,
                            cell_end](std::int64_t seed) {
        ++k;
        label[seed] = k;
        if (where[seed] != 0) take(where[seed]);
        front.assign(1, static_cast<std::int32_t>(seed));
        while (!front.empty()) {
            next.clear();
            for (const std::int32_t K : front) {
                const float* xk = coord + 8 * std::int64_t{K - 1};
                const float L = 0.6f * h[K - B - 1];
                std::int32_t lo[3], hi[3];
                bool empty = false;
                for (int a = 0; a < 3; ++a) {
                    axis_range(xk[a], L, grid[3 + a], grid[a], counts[a], lo[a], hi[a]);
                    empty = empty || lo[a] > hi[a];
                }
                if (empty) continue;
                const float dk = D(K);
                const float x0 = xk[0], x1 = xk[1], x2 = xk[2];
                // At or beyond this squared distance the rounded distance cannot be below L,
                // so the square root is taken only nearer.
                const double far = double(L) * double(L) * (1.0 + 1.0e-12);
                // Four candidates at a time, each squared distance as the test below takes it
                // (float differences, double squares summed in order): the ones at or beyond
                // far are passed over without the test.
                const __m128 X = _mm_set1_ps(x0), Y = _mm_set1_ps(x1), Z = _mm_set1_ps(x2);
                const __m128d FAR = _mm_set1_pd(far);
                const auto near4 = [&](std::int32_t e) {
                    const __m128 ux = _mm_sub_ps(_mm_loadu_ps(lx + e - 1), X);
                    const __m128 uy = _mm_sub_ps(_mm_loadu_ps(ly + e - 1), Y);
                    const __m128 uz = _mm_sub_ps(_mm_loadu_ps(lz + e - 1), Z);
                    const auto r2 = [](__m128d a, __m128d b, __m128d c) {
                        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b)),
                                          _mm_mul_pd(c, c));
                    };
                    const __m128d low = r2(_mm_cvtps_pd(ux), _mm_cvtps_pd(uy), _mm_cvtps_pd(uz));
                    const __m128d high = r2(_mm_cvtps_pd(_mm_movehl_ps(ux, ux)),
                                            _mm_cvtps_pd(_mm_movehl_ps(uy, uy)),
                                            _mm_cvtps_pd(_mm_movehl_ps(uz, uz)));
                    return _mm_movemask_pd(_mm_cmplt_pd(low, FAR)) |
                           (_mm_movemask_pd(_mm_cmplt_pd(high, FAR)) << 2);
                };
                for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
                    for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy) {
                        const std::int64_t row =
                            (std::int64_t{iz - 1} * counts[1] + (iy - 1)) * counts[0];
                        for (std::int64_t c = row + lo[0] - 1; c < row + hi[0]; ++c) {
                            std::int32_t to = cell_end[c];
                            for (std::int32_t e = pointers[c]; e < to;) {
                                if (e + 4 <= to) {
                                    const int m = near4(e);
                                    if (m == 0) {
                                        e += 4;
                                        continue;
                                    }
                                    e += __builtin_ctz(static_cast<unsigned>(m));
                                }
                                const double dx = double(lx[e - 1] - x0);
                                const double dy = double(ly[e - 1] - x1);
                                const double dz = double(lz[e - 1] - x2);
                                const double r2 = dx * dx + dy * dy + dz * dz;
                                if (r2 >= far || (dk == 1.0f && ldamage[e - 1] == 1.0f) ||
                                    !(static_cast<float>(std::sqrt(r2)) < L)) {
                                    ++e;
                                    continue;
                                }
                                const std::int32_t Pp = lparticle[e];
                                label[Pp] = k;
                                next.push_back(Pp);
                                // The last free particle of the cell now stands at e.
                                to = take(e);
                            }
                        }
                    }
            }
            front.swap(next);
        }
    };
    // The first seed must be clearly undamaged; later ones only not fully damaged. Labels only
    // grow, so each later search goes on from where the last one stopped.
    std::int64_t seed = 0;
    for (std::int64_t p = B + 1; p <= N && seed == 0; ++p)
        if (in_play(p) && D(p) < 0.99f) seed = p;
    if (seed != 0) {
        grow_from(seed);
        std::int64_t from = B + 1;
        for (;;) {
            seed = 0;
            for (std::int64_t p = from; p <= N && seed == 0; ++p)
                if (in_play(p) && D(p) < 1.0f && F[static_cast<std::size_t>(p)] == 0) seed = p;
            if (seed == 0) break;
            from = seed + 1;
            grow_from(seed);
        }
    }
    for (std::int64_t p = B + 1; p <= N; ++p)
        if (in_play(p) && F[static_cast<std::size_t>(p)] == 0) F[static_cast<std::size_t>(p)] = ++k;
    const std::int32_t n_frag = k;

    // Lists: fragment after fragment, each from its highest particle down.
    std::int32_t* num = ptr(ip_sph_frag_num);
    std::int32_t* flist = ptr(ip_sph_frag_list);
    std::fill_n(num, n_frag + 1, 0);
    for (std::int64_t p = B + 1; p <= N; ++p)
        if (in_play(p) && F[static_cast<std::size_t>(p)] != 0)
            ++num[F[static_cast<std::size_t>(p)] - 1];
    for (std::int32_t f = 1; f < n_frag; ++f)
        num[f] += num[f - 1];
    for (std::int64_t p = B + 1; p <= N; ++p)
        if (in_play(p) && F[static_cast<std::size_t>(p)] != 0) {
            std::int32_t& end = num[F[static_cast<std::size_t>(p)] - 1];
            flist[end - 1] = static_cast<std::int32_t>(p);
            --end;
        }
    if (n_frag == 0) return 0;
    // Each entry now stands before its fragment's first position; the one after the last
    // fragment gets the number listed, so that all become first positions by adding 1.
    {
        std::int32_t listed = 0;
        for (std::int64_t p = B + 1; p <= N; ++p)
            if (in_play(p)) ++listed;
        num[n_frag] = listed;
    }
    for (std::int32_t f = 0; f <= n_frag; ++f)
        ++num[f];

    if (room(ip_sph_frag_mass) < n_frag || room(ip_sph_frag_shape) < 9 * std::int64_t{n_frag}) {
        sph_fragment_count = n_frag;
        return n_frag;
    }
    float* mass = ptr(ip_sph_frag_mass);
    float* cog = ptr(ip_sph_frag_cog);
    float* vel = ptr(ip_sph_frag_velo);
    float* spin = ptr(ip_sph_frag_spin);
    float* shape = ptr(ip_sph_frag_shape);
    std::fill_n(mass, n_frag, 0.0f);
    std::fill_n(cog, 3 * n_frag, 0.0f);
    std::fill_n(vel, 3 * n_frag, 0.0f);
    std::fill_n(spin, 3 * n_frag, 0.0f);
    std::fill_n(shape, 9 * n_frag, 0.0f);
    // Each fragment's sums run in its own list order on one thread: the same for any count.
    const auto properties = [&](std::int32_t f) {
        const std::int32_t first = num[f], end = num[f + 1];
        double M = 0.0, mx[3] = {0, 0, 0}, mv[3] = {0, 0, 0};
        for (std::int32_t e = first; e < end; ++e) {
            const std::int64_t p = flist[e - 1];
            const float* x = coord + 8 * (p - 1);
            const float* v = velo + 8 * (p - 1);
            const double m = v[3];
            M += m;
            for (int a = 0; a < 3; ++a) {
                mx[a] += m * x[a];
                mv[a] += m * v[a];
            }
        }
        mass[f] = static_cast<float>(M);
        for (int a = 0; a < 3; ++a) {
            cog[3 * f + a] = static_cast<float>(M > 0.0 ? mx[a] / M : 0.0);
            vel[3 * f + a] = static_cast<float>(M > 0.0 ? mv[a] / M : 0.0);
        }
        double I[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, W = 0.0;
        for (std::int32_t e = first; e < end; ++e) {
            const std::int64_t p = flist[e - 1];
            const float* x = coord + 8 * (p - 1);
            const float* v = velo + 8 * (p - 1);
            const double m = v[3], r = x[3];
            double d[3];
            for (int a = 0; a < 3; ++a)
                d[a] = double(x[a] - cog[3 * f + a]);
            const double own = 0.4 * m * r * r;
            I[0] += m * (d[1] * d[1] + d[2] * d[2]) + own;
            I[4] += m * (d[2] * d[2] + d[0] * d[0]) + own;
            I[8] += m * (d[0] * d[0] + d[1] * d[1]) + own;
            I[1] -= m * d[0] * d[1];
            I[5] -= m * d[1] * d[2];
            I[2] -= m * d[0] * d[2];
            const double rho = particle_density(p - B, p);
            if (rho > 0.0) W += m / rho;
        }
        I[3] = I[1];
        I[7] = I[5];
        I[6] = I[2];
        double J[9], det = 0.0;
        mat3_inverse(I, J, det);
        for (std::int32_t e = first; e < end; ++e) {
            const std::int64_t p = flist[e - 1];
            const float* x = coord + 8 * (p - 1);
            const float* v = velo + 8 * (p - 1);
            const double m = v[3];
            double d[3], u[3], Lp[3];
            for (int a = 0; a < 3; ++a) {
                d[a] = double(x[a] - cog[3 * f + a]);
                u[a] = double(v[a] - vel[3 * f + a]);
            }
            vec_cross(d, u, Lp);
            for (int a = 0; a < 3; ++a) {
                Lp[a] *= m;
            }
            for (int a = 0; a < 3; ++a) {
                const double w = J[a] * Lp[0] + J[3 + a] * Lp[1] + J[6 + a] * Lp[2];
                spin[3 * f + a] = static_cast<float>(double(spin[3 * f + a]) + w);
            }
        }
        fragment_box_shape(I, W, shape + 9 * f);
    };
    smp_for(n_frag, 16, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t f = from; f < to; ++f)
            properties(static_cast<std::int32_t>(f));
    });
    for (std::int32_t f = 0; f < n_frag; ++f)
        num[f] = num[f + 1] - num[f];
    sph_fragment_count = n_frag;
    return n_frag;
}

void sph_fragments_output() {
    const Counts c = kind_counts();
    const std::int64_t all = c.before + c.sph;
    if (c.sph <= 0 || room(ip_scratch_1) < 6 * all) {
        sph_fragment_count = 0;
        return;
    }
    std::int32_t* pointers = ptr(ip_scratch_1);
    std::int32_t* list = pointers + 5 * all;
    std::int32_t n = 0;
    // The grid build leaves the pointers as they were when no particle is in play.
    pointers[0] = 1;
    pointers[1] = 1;
    sph_bucket_grid_build(pointers, list, n);
    sph_fragment_analysis(pointers, list);
}

} // namespace tervane
