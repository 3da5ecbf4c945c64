// The bucket grid of the in-play SPH particles and the initial overlap allowance between SPH
// bodies.
#include "core/named_arrays.hpp"
#include "particles/pdomain_start.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <emmintrin.h>

namespace tervane {
namespace {

// Cell index from 0 along an axis, trunc((x - lower) / c) within 0 .. n - 1, in the precision
// of T (the sort in single, the overlap search in double); a zero edge (all particles on one
// plane) puts every particle into the first cell.
template <class T> std::int32_t axis_cell(T x, T lower, T c, std::int32_t n) {
    if (!(c > T(0))) return 0;
    const T q = (x - lower) / c;
    if (!(q >= T(0))) return 0;
    if (!(q < static_cast<T>(n))) return n - 1;
    return static_cast<std::int32_t>(q);
}

// Fetches the two lines of the four particle records 256 particles past x. The box and cell
// passes stream through every record, and once the records no longer fit the caches the
// hardware's own fetching leaves the loads waiting. A fetch past the end of the records is
// harmless.
inline void fetch_records(const float* x) {
    constexpr std::int64_t kAhead = 8 * 256;
    _mm_prefetch(reinterpret_cast<const char*>(x + kAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(x + kAhead + 16), _MM_HINT_T0);
}

// The rank pass and the placing of the sort when each particle's rank among the earlier ones
// of its cell fits in the word of its cell: packed[s] = cell[s] | rank << bits, the sign bit
// still marking a particle out of play, so the placing reads one stream of words instead of
// two, which pays once the particles no longer fit the caches. Each particle goes to the
// place the separate ranks give it. False, with the pointers zero again, when a cell holds
// too many particles for its ranks to fit.
bool place_packed(std::int32_t* pointers, std::int32_t* list, const std::int32_t* cell,
                  std::uint32_t* packed, std::int64_t P, std::int64_t cells, std::int32_t first) {
    constexpr std::uint32_t kOut = std::uint32_t{1} << 31;
    constexpr std::int64_t ahead = 32;
    // cells < 2^31, so bits <= 31.
    const int bits = std::bit_width(static_cast<std::uint64_t>(cells - 1));
    const std::uint32_t low = (std::uint32_t{1} << bits) - 1;
    const auto rank = [&](std::int64_t s) {
        const auto k = static_cast<std::uint32_t>(cell[s]);
        std::int32_t* word = pointers + (k & ~kOut);
        const std::int32_t w = *word;
        *word = w + 1 - static_cast<std::int32_t>(k >> 31);
        packed[s] = k | static_cast<std::uint32_t>(w) << bits;
    };
    // The pointer words a few dozen particles ahead are fetched in advance: out of cell
    // order nearly every step would miss the cache.
    std::int64_t s = 0;
    for (; s + ahead < P; ++s) {
        _mm_prefetch(reinterpret_cast<const char*>(pointers + (cell[s + ahead] & ~kOut)),
                     _MM_HINT_T0);
        rank(s);
    }
    for (; s < P; ++s)
        rank(s);
    // Each cell's first place, counted from 1. Every rank is below its cell's count, so
    // counts below 2^(31 - bits) keep the ranks clear of the cell and of the sign bit.
    std::uint32_t seen = 0;
    std::int32_t start = 1;
    for (std::int64_t k = 0; k <= cells; ++k) {
        const std::int32_t count = pointers[k];
        seen |= static_cast<std::uint32_t>(count);
        pointers[k] = start;
        start += count;
    }
    if ((seen >> (31 - bits)) != 0) {
        std::fill(pointers, pointers + cells + 1, 0);
        return false;
    }
    const auto place = [&](std::int64_t s) {
        const std::uint32_t v = packed[s];
        if (v < kOut)
            list[pointers[v & low] - 1 + static_cast<std::int32_t>(v >> bits)] =
                first + static_cast<std::int32_t>(s);
    };
    for (s = 0; s + 2 * ahead < P; ++s) {
        _mm_prefetch(reinterpret_cast<const char*>(pointers + (packed[s + 2 * ahead] & low)),
                     _MM_HINT_T0);
        place(s);
    }
    for (; s < P; ++s)
        place(s);
    return true;
}

} // namespace

void sph_bucket_grid_build(std::int32_t* pointers, std::int32_t* list, std::int32_t& n) {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t A = id[0], H = id[1], S = id[2], P = id[3];
    n = static_cast<std::int32_t>(P);
    if (P <= 0) return;
    const std::int64_t first = A + H + S + 1, all = A + H + S + P;
    const float* coord = ptr(ip_pdomain_coord);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const float* length = ptr(ip_pdomain_cmat_sph) + P; // block 2

    // The largest length (a NaN passed over; a zero's sign does not matter), found in the box
    // pass below, four lanes at a time.
    double h = 0.0;
    // The box of the particles in play. Four particles at a time, one lane per particle, the
    // lanes joined at the end: the same box, but for the sign of a zero bound, which a
    // particle-by-particle pass then settles (the first particle at the bound gives it).
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    bool any = false;
    {
        const __m128 big = _mm_set1_ps(1e20f), small = _mm_set1_ps(-1e20f);
        __m128 lx = big, ly = big, lz = big, hx = small, hy = small, hz = small;
        __m128i in = _mm_setzero_si128();
        __m128 len4 = _mm_setzero_ps();
        std::int64_t s = 0;
        for (; s + 4 <= P; s += 4) {
            len4 = _mm_max_ps(_mm_loadu_ps(length + s), len4);
            const float* x = coord + 8 * (first - 1 + s);
            fetch_records(x);
            __m128 r0 = _mm_loadu_ps(x), r1 = _mm_loadu_ps(x + 8), r2 = _mm_loadu_ps(x + 16),
                   r3 = _mm_loadu_ps(x + 24);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128i play = _mm_cmpeq_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(leak + first - 1 + s)),
                _mm_setzero_si128());
            in = _mm_or_si128(in, play);
            const __m128 m = _mm_castsi128_ps(play);
            const auto low = [&](__m128 v) {
                return _mm_or_ps(_mm_and_ps(m, v), _mm_andnot_ps(m, big));
            };
            const auto high = [&](__m128 v) {
                return _mm_or_ps(_mm_and_ps(m, v), _mm_andnot_ps(m, small));
            };
            lx = _mm_min_ps(low(r0), lx);
            ly = _mm_min_ps(low(r1), ly);
            lz = _mm_min_ps(low(r2), lz);
            hx = _mm_max_ps(high(r0), hx);
            hy = _mm_max_ps(high(r1), hy);
            hz = _mm_max_ps(high(r2), hz);
        }
        any = _mm_movemask_epi8(in) != 0;
        {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, len4);
            for (float v : lanes)
                h = std::max(h, double(v));
        }
        const __m128 lanes_lo[3] = {lx, ly, lz}, lanes_hi[3] = {hx, hy, hz};
        for (int a = 0; a < 3; ++a) {
            alignas(16) float l4[4], h4[4];
            _mm_store_ps(l4, lanes_lo[a]);
            _mm_store_ps(h4, lanes_hi[a]);
            for (int q = 0; q < 4; ++q) {
                lo[a] = std::min(lo[a], l4[q]);
                hi[a] = std::max(hi[a], h4[q]);
            }
        }
        for (; s < P; ++s) {
            h = std::max(h, double(length[s]));
            if (leak[first - 1 + s] != 0) continue;
            any = true;
            const float* x = coord + 8 * (first - 1 + s);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], x[a]);
                hi[a] = std::max(hi[a], x[a]);
            }
        }
        for (int a = 0; a < 3; ++a) {
            if (lo[a] != 0.0f && hi[a] != 0.0f) continue;
            float l = 1e20f, u = -1e20f;
            for (std::int64_t k = first; k <= all; ++k) {
                if (leak[k - 1] != 0) continue;
                l = std::min(l, coord[8 * (k - 1) + a]);
                u = std::max(u, coord[8 * (k - 1) + a]);
            }
            lo[a] = l;
            hi[a] = u;
        }
    }
    if (!any) return;
    const float* rd = ptr(ip_pdomain_rdata);
    float L[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(lo[a], rd[a]);
        hi[a] = std::min(hi[a], rd[a + 3]);
        L[a] = std::max(hi[a] - lo[a], 0.0f);
    }

    // Cells no smaller than the largest SPH length; without any length, one cell per axis.
    const std::int64_t bound = 5 * all;
    std::int64_t c[3] = {1, 1, 1};
    if (h > 0.0)
        for (int a = 0; a < 3; ++a)
            c[a] = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(L[a] / h, 1e6)));
    if (c[0] * c[1] * c[2] > bound) {
        const double f = std::cbrt(double(bound) / double(c[0] * c[1] * c[2]));
        for (auto& k : c)
            k = std::lround(double(k) * f) + 1;
    }
    while (c[0] * c[1] * c[2] >= bound - 1 && c[0] * c[1] * c[2] > 1) {
        const std::int64_t big = std::max({c[0], c[1], c[2]});
        for (auto& k : c)
            if (k == big) --k;
    }
    std::int32_t* counts = ptr(ip_pdomain_idata) + 40;
    float* grid = ptr(ip_pdomain_rdata) + 80;
    for (int a = 0; a < 3; ++a) {
        counts[a] = static_cast<std::int32_t>(c[a]);
        grid[a] = L[a] / static_cast<float>(c[a]);
        grid[3 + a] = lo[a];
        grid[6 + a] = hi[a];
    }

    const std::int64_t cells = c[0] * c[1] * c[2];
    // The cell of a particle in float, as axis_cell<float> gives it, but without branches:
    // the quotient held within 0 .. n - 1 (a NaN goes to 0) before it is truncated. Every
    // axis constant sits in a local so that the stores into pointers and list cannot make
    // the compiler read it again.
    float lower[3], edge[3], top[3];
    for (int a = 0; a < 3; ++a) {
        lower[a] = grid[3 + a];
        edge[a] = grid[a];
        top[a] = static_cast<float>(c[a] - 1);
    }
    const std::int64_t cx = c[0], cxy = c[0] * c[1];
    // An edge that is not positive (one cell on that axis) gives cell 0 for any point: the
    // quotient is then held within 0 .. 0.
    for (int a = 0; a < 3; ++a)
        if (!(edge[a] > 0.0f)) {
            edge[a] = 1.0f;
            top[a] = 0.0f;
        }
    const auto axis = [&](const float* x, int a) {
        float q = (x[a] - lower[a]) / edge[a];
        q = q > 0.0f ? q : 0.0f;
        q = q < top[a] ? q : top[a];
        return static_cast<std::int64_t>(static_cast<std::int32_t>(q));
    };
    const auto cell_of = [&](std::int64_t l) {
        const float* x = coord + 8 * (l - 1);
        return axis(x, 0) + cx * axis(x, 1) + cxy * axis(x, 2);
    };
    std::fill(pointers, pointers + cells + 1, 0);
    // When the words past the pointers hold one per SPH particle (nearly always: the cells
    // are much fewer than the particles), each particle's cell is found once and kept there
    // for the placing pass.
    if (cells + 1 + P <= 5 * all && cells < (std::int64_t{1} << 31)) {
        std::int32_t* cell = pointers + cells + 1;
        constexpr std::int32_t kOut = std::numeric_limits<std::int32_t>::min();
        const __m128i zero_i = _mm_setzero_si128(), out_bit = _mm_set1_epi32(kOut);
        const std::int32_t* play_leak = leak + (first - 1);
        // Four particles at a time: their first four words side by side, then by axis.
        const __m128 low_x = _mm_set1_ps(lower[0]), low_y = _mm_set1_ps(lower[1]),
                     low_z = _mm_set1_ps(lower[2]), edge_x = _mm_set1_ps(edge[0]),
                     edge_y = _mm_set1_ps(edge[1]), edge_z = _mm_set1_ps(edge[2]),
                     top_x = _mm_set1_ps(top[0]), top_y = _mm_set1_ps(top[1]),
                     top_z = _mm_set1_ps(top[2]), zero = _mm_setzero_ps();
        // max and min give their second operand for a NaN first: the rule above.
        const auto held = [zero](__m128 q, __m128 t) {
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(q, zero), t));
        };
        std::int64_t s = 0;
        for (; s + 4 <= P; s += 4) {
            const float* x = coord + 8 * (first - 1 + s);
            fetch_records(x);
            __m128 r0 = _mm_loadu_ps(x), r1 = _mm_loadu_ps(x + 8), r2 = _mm_loadu_ps(x + 16),
                   r3 = _mm_loadu_ps(x + 24);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // The sign bit marks a particle out of play, so the passes below need not read
            // the leak flags again.
            const __m128i out = _mm_and_si128(
                _mm_cmpeq_epi32(
                    _mm_cmpeq_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(play_leak + s)), zero_i),
                    zero_i),
                out_bit);
            alignas(16) std::int32_t ix[4], iy[4], iz[4], mark[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ix),
                            held(_mm_div_ps(_mm_sub_ps(r0, low_x), edge_x), top_x));
            _mm_store_si128(reinterpret_cast<__m128i*>(iy),
                            held(_mm_div_ps(_mm_sub_ps(r1, low_y), edge_y), top_y));
            _mm_store_si128(reinterpret_cast<__m128i*>(iz),
                            held(_mm_div_ps(_mm_sub_ps(r2, low_z), edge_z), top_z));
            _mm_store_si128(reinterpret_cast<__m128i*>(mark), out);
            for (int q = 0; q < 4; ++q)
                cell[s + q] = static_cast<std::int32_t>(ix[q] + cx * iy[q] + cxy * iz[q]) | mark[q];
        }
        for (; s < P; ++s)
            cell[s] =
                static_cast<std::int32_t>(cell_of(first + s)) | (play_leak[s] != 0 ? kOut : 0);
        constexpr std::int64_t ahead = 32;
        if (cells + 1 + 2 * P <= 5 * all) {
            // With room for one more word per particle, the count pass also keeps each
            // particle's rank among the earlier ones of its cell, and the placing then only
            // reads the pointers: no word is stored and loaded again at once when particles
            // of the same cell follow each other, as in lattice order they do. The pointer
            // words a few dozen particles ahead are fetched in advance: out of cell order
            // nearly every step would miss the cache.
            std::int32_t* rank = cell + P;
            if (place_packed(pointers, list, cell, reinterpret_cast<std::uint32_t*>(rank), P,
                             cells, static_cast<std::int32_t>(first)))
                return;
            for (s = 0; s < P; ++s) {
                if (s + ahead < P)
                    _mm_prefetch(
                        reinterpret_cast<const char*>(pointers + (cell[s + ahead] & ~kOut)),
                        _MM_HINT_T0);
                const std::int32_t k = cell[s];
                std::int32_t& word = pointers[k & ~kOut];
                rank[s] = word;
                word += k >= 0;
            }
            // Each cell's first place, counted from 1.
            std::int32_t start = 1;
            for (std::int64_t k = 0; k <= cells; ++k) {
                const std::int32_t count = pointers[k];
                pointers[k] = start;
                start += count;
            }
            // (Fetching the lines of the list ahead as well costs more than it saves.)
            for (s = 0; s < P; ++s) {
                if (s + 2 * ahead < P)
                    _mm_prefetch(
                        reinterpret_cast<const char*>(pointers + (cell[s + 2 * ahead] & ~kOut)),
                        _MM_HINT_T0);
                const std::int32_t k = cell[s];
                if (k >= 0) list[pointers[k] - 1 + rank[s]] = static_cast<std::int32_t>(first + s);
            }
            return;
        }
        // The counts and the placing touch the pointer words (and the list) in particle
        // order, which for particles out of cell order misses the cache at nearly every
        // step; the words a few dozen particles ahead are fetched in advance (for the list,
        // the line of the word past the one to be written: nearly always the same line).
        for (s = 0; s < P; ++s) {
            if (s + ahead < P)
                _mm_prefetch(reinterpret_cast<const char*>(pointers + (cell[s + ahead] & ~kOut)),
                             _MM_HINT_T0);
            pointers[cell[s] & ~kOut] += cell[s] >= 0;
        }
        for (std::int64_t k = 1; k <= cells; ++k)
            pointers[k] += pointers[k - 1];
        // Placed from the last particle down, so that each cell lists its particles ascending.
        for (s = P - 1; s >= 0; --s) {
            if (s >= 2 * ahead)
                _mm_prefetch(
                    reinterpret_cast<const char*>(pointers + (cell[s - 2 * ahead] & ~kOut)),
                    _MM_HINT_T0);
            if (s >= ahead)
                _mm_prefetch(
                    reinterpret_cast<const char*>(list + pointers[cell[s - ahead] & ~kOut]),
                    _MM_HINT_T0);
            const std::int32_t k = cell[s];
            if (k >= 0) list[--pointers[k]] = static_cast<std::int32_t>(first + s);
        }
    } else {
        for (std::int64_t l = first; l <= all; ++l)
            if (leak[l - 1] == 0) ++pointers[cell_of(l)];
        for (std::int64_t k = 1; k <= cells; ++k)
            pointers[k] += pointers[k - 1];
        for (std::int64_t l = all; l >= first; --l)
            if (leak[l - 1] == 0) list[--pointers[cell_of(l)]] = static_cast<std::int32_t>(l);
    }
    for (std::int64_t k = 0; k <= cells; ++k)
        ++pointers[k];
}

void sph_overlap_init() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t A = id[0], H = id[1], S = id[2], P = id[3];
    if (P <= 0) return;
    const std::int64_t all = A + H + S + P, first = A + H + S + 1;
    std::vector<std::int32_t> pointers(static_cast<std::size_t>(5 * all + 1));
    std::vector<std::int32_t> list(static_cast<std::size_t>(all + 1));
    std::int32_t n = static_cast<std::int32_t>(P);
    sph_bucket_grid_build(pointers.data(), list.data(), n);

    const float* coord = ptr(ip_pdomain_coord);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int32_t* body = ptr(ip_pdomain_id);
    const std::int32_t* element = ptr(ip_pdomain_element);
    const float* length = ptr(ip_pdomain_cmat_sph) + P;
    float* allowance = ptr(ip_pdomain_hist) + 16 * P; // block 17
    const std::int32_t* counts = ptr(ip_pdomain_idata) + 40;
    const float* grid = ptr(ip_pdomain_rdata) + 80;

    for (std::int64_t s = 1; s <= P; ++s) {
        const std::int64_t p = first + s - 1;
        if (leak[p - 1] != 0) continue;
        const double u = 0.75 * double(length[s - 1]);
        if (u == 0.0) continue;
        const float* xp = coord + 8 * (p - 1);
        std::int32_t b[3], e[3];
        for (int a = 0; a < 3; ++a) {
            const std::int32_t k = axis_cell<double>(xp[a], grid[3 + a], grid[a], counts[a]);
            b[a] = std::max(0, k - 1);
            e[a] = std::min(counts[a] - 1, k + 1);
        }
        double E = 1.0e20;
        for (std::int32_t iz = b[2]; iz <= e[2]; ++iz)
            for (std::int32_t iy = b[1]; iy <= e[1]; ++iy)
                for (std::int32_t ix = b[0]; ix <= e[0]; ++ix) {
                    const std::int64_t cell =
                        ix + std::int64_t{counts[0]} * (iy + std::int64_t{counts[1]} * iz);
                    for (std::int32_t q = pointers[static_cast<std::size_t>(cell)];
                         q < pointers[static_cast<std::size_t>(cell + 1)]; ++q) {
                        const std::int32_t j = list[static_cast<std::size_t>(q - 1)];
                        if (j == p || body[j - 1] == body[p - 1]) continue;
                        const float* xq = coord + 8 * (std::int64_t{j} - 1);
                        const float d[3] = {xp[0] - xq[0], xp[1] - xq[1], xp[2] - xq[2]};
                        E = std::min(E, std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] +
                                                  double(d[2]) * d[2]));
                    }
                }
        allowance[s - 1] =
            element[2 * (p - 1)] != 0 ? 1.0e20f : static_cast<float>(std::max(0.0, u - E));
    }
}

} // namespace tervane
