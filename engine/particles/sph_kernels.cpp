// Per-particle bodies of the SPH step (see sph_kernels.hpp).
#include "particles/sph_kernels.hpp"

#include "core/lane_width.hpp"
#include "core/float_transpose.hpp"
#include "core/lanes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tervane {
namespace {

constexpr double kPi = 3.14159265358979323846;

double vm6(const float* s) {
    const double n = double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2];
    const double t = double(s[3]) * s[3] + double(s[4]) * s[4] + double(s[5]) * s[5];
    return std::sqrt(1.5 * n + 3.0 * t);
}

// Fully damaged particles of these types keep their pair gradients.
bool keeps_gradient(std::int32_t type) {
    switch (type) {
    case 20:
    case 21:
    case 27:
    case 53:
    case 55:
    case 61:
    case 73:
        return true;
    default:
        return false;
    }
}

float word(const double* P, int k) {
    return static_cast<float>(P[k - 1]);
}
std::int32_t nearest(const double* P, int k) {
    return static_cast<std::int32_t>(std::floor(P[k - 1] + 0.5));
}

} // namespace

namespace {

// The kernel bodies, inlined into the pair loops (a call per pair cost as much as the
// arithmetic); sph_kernel_w and sph_kernel_dw are these same bodies.
[[gnu::always_inline]] inline float kernel_w(double q, double h, std::int32_t type) {
    if (!(q <= 1.0) || !(h > 0.0)) return 0.0f;
    const double h3 = h * h * h;
    double w;
    if (type == 0)
        w = q < 0.5 ? 2.5464790186080908 * (1.0 - 6.0 * q * q + 6.0 * q * q * q) / h3
                    : 5.0929580372161816 * (1.0 - q) * (1.0 - q) * (1.0 - q) / h3;
    else if (type == 1)
        w = 3.3422537119231195 * std::pow(1.0 - q, 4) * (1.0 + 4.0 * q) / h3;
    else
        w = 4.9239 * std::pow(1.0 - q, 6) * (1.0 + 6.0 * q + 11.6667 * q * q) / h3;
    return std::max(static_cast<float>(w), 0.0f);
}

[[gnu::always_inline]] inline float kernel_dw(double r, double h, std::int32_t type) {
    if (!(h > 0.0)) return 0.0f;
    const double q = r / h;
    if (!(q <= 1.0)) return 0.0f;
    const double h4 = h * h * h * h;
    double d;
    if (type == 0) {
        if (q < 0.5) {
            const double h5 = h4 * h, h6 = h5 * h;
            d = -30.557748794555664 * (r / h5 - 1.5 * r * r / h6);
        } else {
            d = double(-15.2788744f) * (1.0 - q) * (1.0 - q) / h4;
        }
    } else if (type == 1) {
        d = double(-66.8450775f) * q * std::pow(1.0 - q, 3) / h4;
    } else {
        d = double(-91.9119797f) * q * (1.0 + 5.0 * q) * std::pow(1.0 - q, 5) / h4;
    }
    return std::min(static_cast<float>(d), 0.0f);
}

// The pairs of one particle a chunk of its list at a time: first each pair's separations
// and kernel values, then the sums in list order. Apart from the sums, whose chains run
// through every pair, the pairs' roots and divisions overlap instead of each pair waiting on
// the one before; the values and their order are those of a single pass.
constexpr std::int32_t kPairChunk = 64;
struct PairChunk {
    float r[kPairChunk], h[kPairChunk], w[kPairChunk], we[kPairChunk], dw[kPairChunk];
};

// kernel_w at q and qe and kernel_dw at r of the cubic spline without a branch on q < 0.5,
// which the nearest neighbours take and the others not: both sides are formed and one is
// kept, each with the operations of its branch in their order (a side's numerator is chosen
// before its one division), so the values are those of kernel_w and kernel_dw.
[[gnu::always_inline]] inline void cubic_pair(double r, double h, double q, double qe, float& w,
                                              float& we, float& dw) {
    const double h3 = h * h * h;
    const auto value = [h, h3](double x) {
        const double a = 2.5464790186080908 * (1.0 - 6.0 * x * x + 6.0 * x * x * x);
        const double b = 5.0929580372161816 * (1.0 - x) * (1.0 - x) * (1.0 - x);
        const double v = (x < 0.5 ? a : b) / h3;
        return !(x <= 1.0) || !(h > 0.0) ? 0.0f : std::max(static_cast<float>(v), 0.0f);
    };
    w = value(q);
    we = value(qe);
    const double s = r / h;
    const double h4 = h * h * h * h;
    const double h5 = h4 * h, h6 = h5 * h;
    const bool near = s < 0.5;
    const double first =
        (near ? r : double(-15.2788744f) * (1.0 - s) * (1.0 - s)) / (near ? h5 : h4);
    const double d = near ? -30.557748794555664 * (first - 1.5 * r * r / h6) : first;
    dw = !(h > 0.0) || !(s <= 1.0) ? 0.0f : std::min(static_cast<float>(d), 0.0f);
}

// The pairs of one particle N at a time (core/lanes.hpp): N floats or N doubles side by side,
// each lane doing the scalar operations of one pair in their order, so every width gives the
// bits of the scalar code. A comparison gives a mask of the lanes' width; masks of floats and
// of doubles convert into each other for the selects that mix them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int N> struct PairLaneTraits {
    typedef float F __attribute__((vector_size(4 * N)));
    typedef std::int32_t MF __attribute__((vector_size(4 * N)));
    typedef std::int64_t MD __attribute__((vector_size(8 * N)));
};
template <> struct PairLaneTraits<1> {
    using F = float;
    using MF = bool;
    using MD = bool;
};
template <int N> using FL = typename PairLaneTraits<N>::F;
template <int N> using DL = Lanes<N>;
template <int N> using MFL = typename PairLaneTraits<N>::MF;
template <int N> using MDL = typename PairLaneTraits<N>::MD;

template <int N> [[gnu::always_inline]] inline FL<N> fl_load(const float* a) {
    FL<N> v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
template <int N> [[gnu::always_inline]] inline void fl_store(float* a, FL<N> v) {
    std::memcpy(a, &v, sizeof v);
}
template <int N> [[gnu::always_inline]] inline void dl_store(double* a, DL<N> v) {
    std::memcpy(a, &v, sizeof v);
}
template <int N> [[gnu::always_inline]] inline MFL<N> mf_load(const std::int32_t* a) {
    if constexpr (N == 1) {
        return *a != 0;
    } else {
        MFL<N> v;
        std::memcpy(&v, a, sizeof v);
        return v;
    }
}
template <int N> [[gnu::always_inline]] inline void mf_store(std::int32_t* a, MFL<N> m) {
    if constexpr (N == 1)
        *a = m ? -1 : 0;
    else
        std::memcpy(a, &m, sizeof m);
}
// x in every lane, -0 kept (x - 0 is x for every x).
template <int N> [[gnu::always_inline]] inline FL<N> fl_splat(float x) {
    return x - FL<N>{};
}
template <int N> [[gnu::always_inline]] inline DL<N> to_d(FL<N> x) {
    if constexpr (N == 1) {
        return double(x);
    } else if constexpr (N == 8 && kFullWidthSqrt) {
        // One instruction: the compiler widens eight floats in two halves and a merge.
        DL<N> r;
        asm("vcvtps2pd %1, %0" : "=v"(r) : "xm"(x));
        return r;
    } else if constexpr (N == 4 && kFullWidthSqrt) {
        // Likewise four: the compiler widened two and two and merged the halves.
        DL<N> r;
        asm("vcvtps2pd %1, %0" : "=x"(r) : "xm"(x));
        return r;
    } else {
        return __builtin_convertvector(x, DL<N>);
    }
}
template <int N> [[gnu::always_inline]] inline FL<N> to_f(DL<N> x) {
    if constexpr (N == 1)
        return static_cast<float>(x);
    else
        return __builtin_convertvector(x, FL<N>);
}
template <int N> [[gnu::always_inline]] inline MFL<N> to_mf(MDL<N> m) {
    if constexpr (N == 1)
        return m;
    else
        return __builtin_convertvector(m, MFL<N>);
}
template <int N> [[gnu::always_inline]] inline MDL<N> to_md(MFL<N> m) {
    if constexpr (N == 1)
        return m;
    else
        return __builtin_convertvector(m, MDL<N>);
}
template <class M> [[gnu::always_inline]] inline M m_not(M m) {
    if constexpr (std::is_same_v<M, bool>)
        return !m;
    else
        return ~m;
}
// Whether any lane is set. Masks of whole 128-bit quarters go through one sign-bit move
// (every x86-64 function has the 128-bit one) instead of a lane-by-lane extraction.
template <int N, class M> [[gnu::always_inline]] inline bool m_any(M m) {
    if constexpr (N == 1) {
        return m;
    } else if constexpr (sizeof(M) % 16 == 0) {
        typedef std::int32_t Q4 __attribute__((vector_size(16)));
        typedef float F4 __attribute__((vector_size(16)));
        Q4 a, b;
        std::memcpy(&a, &m, sizeof a);
        for (std::size_t k = 16; k < sizeof(M); k += 16) {
            std::memcpy(&b, reinterpret_cast<const char*>(&m) + k, sizeof b);
            a |= b;
        }
        // Lanes are all ones or zero: a 64-bit lane that is set sets both its words' signs.
        return __builtin_ia32_movmskps(std::bit_cast<F4>(a)) != 0;
    } else {
        return lanes_any<N>(m);
    }
}
// The square root of every float lane, each as std::sqrt rounds it. Eight lanes take one
// instruction where the kernels are built for their width (core/lanes.hpp, kFullWidthSqrt).
template <int N> [[gnu::always_inline]] inline FL<N> fl_sqrt(FL<N> x) {
    if constexpr (N == 1) {
        return std::sqrt(x);
    } else if constexpr (N == 8 && kFullWidthSqrt) {
        FL<N> r;
        asm("vsqrtps %1, %0" : "=x"(r) : "x"(x));
        return r;
    } else if constexpr (N >= 4) {
        FL<N> r;
        for (int q = 0; q < N; q += 4) {
            typedef float F4 __attribute__((vector_size(16)));
            const F4 s = __builtin_ia32_sqrtps(F4{x[q], x[q + 1], x[q + 2], x[q + 3]});
            for (int k = 0; k < 4; ++k)
                r[q + k] = s[k];
        }
        return r;
    } else {
        FL<N> r;
        for (int q = 0; q < N; ++q)
            r[q] = std::sqrt(x[q]);
        return r;
    }
}

// std::min(a, b) and std::max(a, b) lane by lane, NaNs as they treat them.
template <class V> [[gnu::always_inline]] inline V l_min(V a, V b) {
    return b < a ? b : a;
}
template <class V> [[gnu::always_inline]] inline V l_max(V a, V b) {
    return a < b ? b : a;
}

// cubic_pair's kernel value at x (h3 = h^3) and radial derivative at r, lane by lane, from
// floats: x and h are the quotient and the length as floats, q = r / h in floats. The tests of
// the support are taken on the floats, where a mask of doubles, turned into one of floats,
// went lane by lane through the integer registers at eight lanes. They are the double tests of
// the scalar form: x and h convert exactly, and r / h in doubles is at most 1 exactly when q,
// the same quotient rounded on to a float, is (a quotient of floats above 1 lies more than
// half a float step above it).
// kOuter: the caller knows that no lane lies on the inner side (x < 0.5 for the value,
// r / h < 0.5 for the derivative), whose terms are then not formed.
template <int N, bool kOuter = false>
[[gnu::always_inline]] inline FL<N> cubic_w_lanes(FL<N> xf, FL<N> hf, DL<N> h3) {
    const DL<N> x = to_d<N>(xf);
    const DL<N> b = 5.0929580372161816 * (1.0 - x) * (1.0 - x) * (1.0 - x);
    DL<N> c = b;
    if constexpr (!kOuter) {
        const DL<N> a = 2.5464790186080908 * (1.0 - 6.0 * x * x + 6.0 * x * x * x);
        c = x < 0.5 ? a : b;
    }
    const FL<N> v = to_f<N>(c / h3);
    const MFL<N> off = m_not(xf <= 1.0f) | m_not(hf > 0.0f);
    return off ? FL<N>{} : l_max(v, FL<N>{});
}
template <int N, bool kOuter = false>
[[gnu::always_inline]] inline FL<N> cubic_dw_lanes(DL<N> r, DL<N> h, DL<N> s, FL<N> hf, FL<N> q) {
    const DL<N> h4 = h * h * h * h;
    if constexpr (kOuter) {
        const DL<N> d = double(-15.2788744f) * (1.0 - s) * (1.0 - s) / h4;
        const MFL<N> off = m_not(hf > 0.0f) | m_not(q <= 1.0f);
        return off ? FL<N>{} : l_min(to_f<N>(d), FL<N>{});
    }
    const DL<N> h5 = h4 * h, h6 = h5 * h;
    const MDL<N> near = s < 0.5;
    const DL<N> first =
        (near ? r : double(-15.2788744f) * (1.0 - s) * (1.0 - s)) / (near ? h5 : h4);
    // The near side's second division only where a lane takes it (few pairs are that near).
    DL<N> d = first;
    if (m_any<N>(near)) d = near ? -30.557748794555664 * (first - 1.5 * r * r / h6) : first;
    const MFL<N> off = m_not(hf > 0.0f) | m_not(q <= 1.0f);
    return off ? FL<N>{} : l_min(to_f<N>(d), FL<N>{});
}
template <int N, bool kOuter = false>
[[gnu::always_inline]] inline FL<N> cubic_dw_lanes(FL<N> rf, FL<N> hf, FL<N> q) {
    const DL<N> r = to_d<N>(rf), h = to_d<N>(hf);
    return cubic_dw_lanes<N, kOuter>(r, h, r / h, hf, q);
}
#pragma GCC diagnostic pop

// Sorts n distinct values ascending, lo and hi the least and the greatest. A list arrives as
// runs of grid cells, whose insertion into place moved most of the list again for every
// neighbour. Values within a short span (neighbours numbered near each other) go through a
// bit set; the others each straight to their rank, counted four at a time without a branch,
// or by a sort past kRankMax.
constexpr std::int32_t kRankMax = 256;
constexpr std::int64_t kBitWords = 1024;
// Into `to` (n slots, which may be a itself), a left as it was or sorted.
void sort_distinct(std::int32_t* a, std::int32_t n, std::int32_t lo, std::int32_t hi,
                   std::int32_t* to) {
    const auto place = [&] {
        if (to != a) std::copy_n(a, n, to);
    };
    if (n <= 1) {
        place();
        return;
    }
    const std::int64_t words = (std::int64_t{hi} - lo) / 64 + 1;
    // Neighbours next to each other in the list mostly share a word, whose read, or and write
    // then wait on the one before; four quarters of the list taken in turn mostly touch four
    // different words.
    const auto quarters = [n](auto set) {
        const std::int32_t q = n / 4;
        for (std::int32_t i = 0; i < q; ++i) {
            set(i);
            set(i + q);
            set(i + 2 * q);
            set(i + 3 * q);
        }
        for (std::int32_t i = 4 * q; i < n; ++i)
            set(i);
    };
    if (words <= 64) {
        // A span of one summary word: every word cleared and read.
        alignas(32) std::uint64_t bits[64];
        {
            // Two words per store: as a fill the compiler made it a string store, whose start
            // costs more than the few dozen words it clears. The zero is hidden from the
            // compiler so that it keeps the loop.
            typedef std::uint64_t W2 __attribute__((vector_size(16)));
            W2 zero = {};
            asm("" : "+x"(zero));
            for (std::int64_t w = 0; w < words; w += 2)
                std::memcpy(bits + w, &zero, sizeof zero);
        }
        quarters([&](std::int32_t i) {
            const std::int64_t k = std::int64_t{a[i]} - lo;
            bits[k >> 6] |= std::uint64_t{1} << (k & 63);
        });
        std::int32_t* o = to;
        for (std::int64_t w = 0; w < words; ++w) {
            const std::int32_t at = static_cast<std::int32_t>(lo + 64 * w);
            // Two numbers a turn (a twentieth off the lists against one).
            for (std::uint64_t b = bits[w]; b != 0; o += 2) {
                o[0] = at + std::countr_zero(b);
                b &= b - 1;
                if (b == 0) {
                    ++o;
                    break;
                }
                o[1] = at + std::countr_zero(b);
                b &= b - 1;
            }
        }
        return;
    }
    if (words <= kBitWords) {
        // Only the words that numbers fall into are cleared and read, found through a
        // summary with a bit per word: clearing and scanning every word of the span cost
        // more than the rest of the sort once the span ran to hundreds of words.
        std::uint64_t bits[kBitWords];
        std::uint64_t summary[kBitWords / 64];
        const std::int64_t groups = (words + 63) / 64;
        std::fill_n(summary, groups, std::uint64_t{0});
        for (std::int32_t i = 0; i < n; ++i)
            bits[(std::int64_t{a[i]} - lo) >> 6] = 0;
        quarters([&](std::int32_t i) {
            const std::int64_t k = std::int64_t{a[i]} - lo;
            bits[k >> 6] |= std::uint64_t{1} << (k & 63);
            summary[k >> 12] |= std::uint64_t{1} << (k >> 6 & 63);
        });
        std::int32_t c = 0;
        for (std::int64_t s = 0; s < groups; ++s)
            for (std::uint64_t m = summary[s]; m != 0; m &= m - 1) {
                const std::int64_t w = 64 * s + std::countr_zero(m);
                for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
                    to[c++] = static_cast<std::int32_t>(lo + 64 * w + std::countr_zero(b));
            }
        return;
    }
    if (n > kRankMax) {
        std::sort(a, a + n);
        place();
        return;
    }
    typedef std::int32_t v4 __attribute__((vector_size(16)));
    const std::int32_t blocks = (n + 3) / 4;
    v4 in[kRankMax / 4];
    std::int32_t* flat = reinterpret_cast<std::int32_t*>(in);
    std::copy_n(a, n, flat);
    std::fill(flat + n, flat + 4 * blocks, std::numeric_limits<std::int32_t>::max());
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t x = flat[i];
        const v4 b = {x, x, x, x};
        v4 below = {0, 0, 0, 0};
        for (std::int32_t k = 0; k < blocks; ++k)
            below += in[k] < b; // -1 in each lane below x
        to[-(below[0] + below[1] + below[2] + below[3])] = x;
    }
}
void sort_distinct(std::int32_t* a, std::int32_t n, std::int32_t lo, std::int32_t hi) {
    sort_distinct(a, n, lo, hi, a);
}
// The same, finding lo and hi first (the lists at eight lanes keep them while they gather).
void sort_distinct(std::int32_t* a, std::int32_t n, std::int32_t* to) {
    if (n <= 1) {
        if (to != a) std::copy_n(a, n, to);
        return;
    }
    std::int32_t lo = a[0], hi = a[0];
    std::int32_t i = 1;
    if (n >= 8) {
        // Four at a time (the compiler kept the scan scalar).
        typedef std::int32_t v4 __attribute__((vector_size(16)));
        v4 l, h;
        std::memcpy(&l, a, sizeof l);
        h = l;
        for (i = 4; i + 4 <= n; i += 4) {
            v4 x;
            std::memcpy(&x, a + i, sizeof x);
            l = x < l ? x : l;
            h = h < x ? x : h;
        }
        for (int q = 0; q < 4; ++q) {
            lo = std::min(lo, l[q]);
            hi = std::max(hi, h[q]);
        }
    }
    for (; i < n; ++i) {
        lo = std::min(lo, a[i]);
        hi = std::max(hi, a[i]);
    }
    sort_distinct(a, n, lo, hi, to);
}
void sort_distinct(std::int32_t* a, std::int32_t n) {
    sort_distinct(a, n, a);
}

// G[3x + y] -= u[x] (d[y] / r) g: each quotient once, unrolled so that G stays in registers.
[[gnu::always_inline]] inline void gradient_term(float* G, const float* u, const float* d, float r,
                                                 float g) {
    const float n[3] = {d[0] / r, d[1] / r, d[2] / r};
#pragma GCC unroll 3
    for (int x = 0; x < 3; ++x)
#pragma GCC unroll 3
        for (int y = 0; y < 3; ++y)
            G[3 * x + y] -= u[x] * n[y] * g;
}

} // namespace

float sph_kernel_w(double q, double h, std::int32_t type) {
    return kernel_w(q, h, type);
}

float sph_kernel_dw(double r, double h, std::int32_t type) {
    return kernel_dw(r, h, type);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// For each set of four lanes (bit q for lane q) the lanes kept, packed to the front.
typedef std::int32_t I4 __attribute__((vector_size(16)));
struct PackTable {
    std::int32_t order[16][4] = {};
    constexpr PackTable() {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int q = 0; q < 4; ++q)
                if ((m >> q & 1) != 0) order[m][k++] = q;
        }
    }
};
alignas(16) constexpr PackTable kPack;

// The candidates a .. b - 1 of the ordered copies against p, N at a time: those within h
// other than I go into the next free slots, none past the capacity (those go to a spare
// slot), while c counts them all. Lanes past b read the next entries or the padding and are
// not kept. At eight lanes lo and hi take the least and the greatest number kept, lane by
// lane.
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::uint8_t U8 __attribute__((vector_size(8)));

// For each set of eight lanes (bit q for lane q) the lanes kept, packed to the front.
struct PackTable8 {
    std::uint8_t order[256][8] = {};
    constexpr PackTable8() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int q = 0; q < 8; ++q)
                if ((m >> q & 1) != 0) order[m][k++] = static_cast<std::uint8_t>(q);
        }
    }
};
alignas(64) constexpr PackTable8 kPack8;

// Float bounds on the squared distance that decide as the double test d2 < h2 does: a float
// d2 (differences, squares and sums each rounded once, at most 5 2^-24 off relatively) below
// `in` is within h, one not below or equal to `out` (NaN included) is not. Only for h2 well
// inside the normal floats, where underflow cannot matter; else every group is ambiguous.
struct SureBounds {
    float in = -std::numeric_limits<float>::infinity();
    float out = std::numeric_limits<float>::infinity();
    explicit SureBounds(double h2) {
        if (h2 >= 1e-30 && h2 <= 1e30) {
            in = static_cast<float>(h2 * (1.0 - 4e-6));
            out = static_cast<float>(h2 * (1.0 + 4e-6));
        }
    }
};

// A group's kept numbers, packed to its front, stored at out[c..]: whole where the list has
// room for the group, else one by one with those past cap going to `spare`.
template <int K, class V>
[[gnu::always_inline]] inline void store_packed(std::int32_t* out, std::int32_t c, std::int32_t cap,
                                                std::int32_t& spare, const V& packed) {
    if (c + K <= cap) {
        std::memcpy(out + c, &packed, sizeof packed);
        return;
    }
    for (int q = 0; q < K; ++q) {
        std::int32_t* slot = c + q < cap ? out + c + q : &spare;
        *slot = packed[q];
    }
}

// store_packed<8> where the group is in a ymm register: near the capacity a masked store
// writes the lanes that fit, so the group never goes through memory (reading its lanes one by
// one made the compiler keep every group on the stack, the common whole store included).
// The lanes past cap, which store_packed sends to the spare, are not written.
[[gnu::always_inline]] inline void store_packed_masked(std::int32_t* out, std::int32_t c,
                                                       std::int32_t cap, const I8& packed) {
    if (c + 8 <= cap) {
        std::memcpy(out + c, &packed, sizeof packed);
        return;
    }
    if (c >= cap) return;
    const I8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const I8 fits = lane < cap - c;
    asm("vpmaskmovd %[v], %[m], %[mem]"
        : [mem] "+m"(*reinterpret_cast<I8*>(out + c))
        : [m] "x"(fits), [v] "x"(packed));
}

// What the float test of eight candidates holds fixed for one particle: p by axis, the sure
// bounds and I, each in every lane. Made once per particle: made in each row, their
// broadcasts were a twentieth of the search's instructions.
struct Probe8 {
    F8 x, y, z, in, maybe;
    I8 self;
    Probe8(double px, double py, double pz, const SureBounds& sure, std::int32_t I)
        : x(static_cast<float>(px) - F8{}), y(static_cast<float>(py) - F8{}),
          z(static_cast<float>(pz) - F8{}), in(sure.in - F8{}), maybe(sure.out - F8{}),
          self(I - I8{}) {}
};

template <int N>
[[gnu::always_inline]] inline void ordered_row(const SphGrid& g, std::int32_t a, std::int32_t b,
                                               std::int32_t I, double px, double py, double pz,
                                               double h2, const SureBounds& sure,
                                               const Probe8& probe, std::int32_t* out,
                                               std::int32_t cap, std::int32_t& c,
                                               std::int32_t& spare, I8& lo, I8& hi) {
    const float *xs = g.pos[0], *ys = g.pos[1], *zs = g.pos[2];
    const std::int32_t* local = g.local;
    if constexpr (N == 4 && kFullWidthSqrt) {
        // Eight candidates at a time in floats (twice the lanes of the doubles); a group with
        // a squared distance too near h2 to tell takes the double test.
        const F8 fx = probe.x, fy = probe.y, fz = probe.z, in = probe.in, maybe = probe.maybe;
        const I8 self = probe.self;
        // A group whose lanes all lie before b takes its masks as vectors: one test finds the
        // lanes too near h2 to tell, one mask move the kept ones; the group past the last
        // whole one keeps only its first lanes. kRoom: the list has room for the row's
        // every candidate and a group more, so no group needs the capacity's test.
        const auto group = [&]<bool kTail, bool kRoom>(std::int32_t l) [[gnu::always_inline]] {
            F8 x, y, z;
            std::memcpy(&x, xs + l, sizeof x);
            std::memcpy(&y, ys + l, sizeof y);
            std::memcpy(&z, zs + l, sizeof z);
            const F8 dx = x - fx, dy = y - fy, dz = z - fz;
            const F8 d2 = dx * dx + dy * dy + dz * dz;
            I8 sure_in = d2 < in, not_out = d2 <= maybe;
            I8 J;
            std::memcpy(&J, local + l, sizeof J);
            const I8 own = J == self;
            if constexpr (kTail) {
                const I8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
                const I8 live = lane < b - l;
                sure_in &= live;
                not_out &= live;
            }
            // A lane sure within h is also not sure outside it: the group is ambiguous where
            // the second mask has a lane the first has not.
            // vptest's carry: no lane of not_out outside sure_in. Written as the mask moves
            // beside it are, so that sanitizer builds (generic instruction set) compile it.
            bool clear;
            asm("vptest %2, %1" : "=@ccc"(clear) : "x"(sure_in), "x"(not_out));
            int keep;
            if (!clear) [[unlikely]] {
                int near = 0;
                for (int q = 0; q < 8; q += 4) {
                    const DL<4> ex = to_d<4>(fl_load<4>(xs + l + q)) - px;
                    const DL<4> ey = to_d<4>(fl_load<4>(ys + l + q)) - py;
                    const DL<4> ez = to_d<4>(fl_load<4>(zs + l + q)) - pz;
                    const MDL<4> within = ex * ex + ey * ey + ez * ez < h2;
                    int m;
                    asm("vmovmskpd %1, %0" : "=r"(m) : "x"(within));
                    near |= m << q;
                }
                int mine;
                asm("vmovmskps %1, %0" : "=r"(mine) : "x"(own));
                const int on = kTail ? (1 << (b - l)) - 1 : 255;
                keep = near & ~mine & on;
            } else {
                const I8 kept = sure_in & ~own;
                asm("vmovmskps %1, %0" : "=r"(keep) : "x"(kept));
            }
            // The table's eight bytes widened in one instruction (the compiler built the
            // vector byte by byte).
            I8 order;
            asm("vpmovzxbd %1, %0" : "=x"(order) : "m"(*reinterpret_cast<const U8*>(kPack8.order[keep])));
            const I8 packed = __builtin_shuffle(J, order);
            if constexpr (kRoom)
                std::memcpy(out + c, &packed, sizeof packed);
            else
                store_packed_masked(out, c, cap, packed);
            c += __builtin_popcount(static_cast<unsigned>(keep));
        };
        std::int32_t l = a;
        if (std::int64_t{c} + (b - a) + 8 <= cap) {
            for (; l + 8 <= b; l += 8)
                group.template operator()<false, true>(l);
            if (l < b) group.template operator()<true, true>(l);
        } else {
            for (; l + 8 <= b; l += 8)
                group.template operator()<false, false>(l);
            if (l < b) group.template operator()<true, false>(l);
        }
        return;
    }
    // In registers through the loop (through the references they went to memory each time).
    I8 least = lo, most = hi;
    for (std::int32_t l = a; l < b; l += N) {
        const DL<N> dx = to_d<N>(fl_load<N>(xs + l)) - px;
        const DL<N> dy = to_d<N>(fl_load<N>(ys + l)) - py;
        const DL<N> dz = to_d<N>(fl_load<N>(zs + l)) - pz;
        const std::int32_t live = std::min(N, b - l);
        if constexpr (N == 8 && kFullWidthSqrt) {
            // The double comparison gives a mask register, which picks the kept numbers out
            // in one instruction: narrowed to a vector of floats it went through two moves
            // and a permutation, then four lanes at a time through a table.
            const DL<N> d2 = dx * dx + dy * dy + dz * dz, r2 = h2 - DL<N>{};
            I8 J;
            std::memcpy(&J, local + l, sizeof J);
            const I8 self = I - I8{};
            const unsigned on = live >= 8 ? 0xffu : (1u << live) - 1u;
            I8 packed;
            unsigned keep;
            unsigned short k;
            asm("vcmppd $17, %[r2], %[d2], %[k]\n\t"           // d2 < r2, false on NaN
                "vpcmpd $4, %g[self], %g[J], %[k]%{%[k]%}\n\t" // and J != I
                "kmovw %[k], %[keep]\n\t"
                "and %[on], %[keep]\n\t"
                "kmovw %[keep], %[k]\n\t"
                "vpcompressd %g[J], %g[packed]%{%[k]%}%{z%}\n\t"
                "vpminsd %g[J], %g[lo], %g[lo]%{%[k]%}\n\t"
                "vpmaxsd %g[J], %g[hi], %g[hi]%{%[k]%}"
                : [k] "=&Yk"(k), [keep] "=&r"(keep), [packed] "=&v"(packed), [lo] "+v"(least),
                  [hi] "+v"(most)
                : [d2] "v"(d2), [r2] "v"(r2), [J] "v"(J), [self] "v"(self), [on] "r"(on));
            store_packed<8>(out, c, cap, spare, packed);
            c += __builtin_popcount(keep);
            continue;
        }
        const MDL<N> within = dx * dx + dy * dy + dz * dz < h2;
        if constexpr (N >= 4) {
            typedef float F4 __attribute__((vector_size(16)));
#pragma GCC unroll 2
            for (int q = 0; q < N; q += 4) {
                I4 J;
                std::memcpy(&J, local + l + q, sizeof J);
                int near;
                if constexpr (N == 4 && kFullWidthSqrt) {
                    // The sign bits of the double mask: narrowed to a float mask first, it
                    // took two permutations, two shuffles and an unpack.
                    asm("vmovmskpd %1, %0" : "=r"(near) : "x"(within));
                } else {
                    const MFL<N> w = to_mf<N>(within);
                    const I4 w4 = {w[q], w[q + 1], w[q + 2], w[q + 3]};
                    near = __builtin_ia32_movmskps(__builtin_bit_cast(F4, w4));
                }
                const I4 self = J == I;
                const int own = __builtin_ia32_movmskps(__builtin_bit_cast(F4, self));
                const int rest = live - q;
                const int on = rest >= 4 ? 15 : rest <= 0 ? 0 : (1 << rest) - 1;
                const int keep = near & ~own & on;
                I4 order;
                std::memcpy(&order, kPack.order[keep], sizeof order);
                const I4 packed = __builtin_shuffle(J, order);
                store_packed<4>(out, c, cap, spare, packed);
                c += __builtin_popcount(static_cast<unsigned>(keep));
            }
        } else {
#pragma GCC unroll 2
            for (int q = 0; q < N; ++q) {
                const std::int32_t J = local[l + q];
                std::int32_t* slot = c < cap ? out + c : &spare;
                *slot = J;
                c += q < live && J != I && lane_on<N>(within, q) ? 1 : 0;
            }
        }
    }
    lo = least;
    hi = most;
}

// The float next to x toward +inf (up) or -inf; x itself when it is infinite toward that side
// or NaN.
[[gnu::always_inline]] inline float float_step(float x, bool up) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t b = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t away = b + 1, toward = b - 1; // from zero, toward zero
    const std::uint32_t least = up ? 0x00000001u : 0x80000001u; // +-denorm_min
    const std::uint32_t stepped = x == 0.0f ? least : (x > 0.0f) == up ? away : toward;
    const bool stays = up ? !(x < inf) : !(x > -inf); // NaN, or infinite toward that side
    return std::bit_cast<float>(stays ? b : stepped);
}

// How many of the entries a .. b - 1 of xs lie below lo and how many not above hi, N at a
// time (lanes past b read the next entries or the padding and are not counted).
template <int N>
[[gnu::always_inline]] inline void window(const float* xs, std::int32_t a, std::int32_t b,
                                          float lo, float hi, std::int32_t& below,
                                          std::int32_t& within) {
    if constexpr (N == 1) {
        for (std::int32_t l = a; l < b; ++l) {
            below += xs[l] < lo ? 1 : 0;
            within += xs[l] <= hi ? 1 : 0;
        }
    } else {
        MFL<N> nb{}, nw{}, lane{};
        for (int q = 0; q < N; ++q)
            lane[q] = q;
        const FL<N> l4 = fl_splat<N>(lo), h4 = fl_splat<N>(hi);
        for (std::int32_t l = a; l < b; l += N) {
            const FL<N> x = fl_load<N>(xs + l);
            const MFL<N> live = lane < b - l;
            nb += live & (x < l4);
            nw += live & (x <= h4);
        }
        for (int q = 0; q < N; ++q) {
            below -= nb[q];
            within -= nw[q];
        }
    }
}
#pragma GCC diagnostic pop

// The capacity up to which the lists at width 4 gather into a buffer of their own.
constexpr std::int32_t kListBuffer = 512;

// sph_neighbour_list with the candidates' distances formed N at a time.
template <int N>
std::int32_t neighbour_list(const SphField& f, const SphGrid& g, std::int64_t I,
                            std::int32_t* list, std::int32_t cap) {
    // Through the copies at width 4 the candidates kept go to a buffer on the stack, and into
    // the list only once sorted. The buffer holds what the list would (the same slots up to
    // the capacity, whose test stays the list's).
    constexpr bool kBuffer = N == 4 && kFullWidthSqrt;
    alignas(32) std::int32_t buffer[kBuffer ? kListBuffer + 8 : 1];
    const bool buffered = kBuffer && g.local != nullptr && cap <= kListBuffer;
    std::int32_t* const out = buffered ? buffer : list;
    const float* p = f.x(I);
    const double h = f.h[I];
    std::int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        std::int32_t k = 0;
        if (g.edge[a] > 0.0f) {
            const float q = (p[a] - g.lower[a]) / g.edge[a];
            k = !(q >= 0.0f) ? 0 : !(q < float(g.n[a])) ? g.n[a] - 1 : static_cast<std::int32_t>(q);
        }
        lo[a] = std::max(0, k - 1);
        hi[a] = std::min(g.n[a] - 1, k + 1);
    }
    std::int32_t c = 0, spare = 0;
    I8 lo8 = std::numeric_limits<std::int32_t>::max() - I8{};
    I8 hi8 = std::numeric_limits<std::int32_t>::min() - I8{};
    const double h2 = h * h;
    const SureBounds sure(h2);
    const double px = p[0], py = p[1], pz = p[2];
    const Probe8 probe(px, py, pz, sure, static_cast<std::int32_t>(I));
    const std::int64_t S = f.S, base = f.first + 1;
    const float* x0p = f.coord + 8 * f.first;
    // The squared distance from p to cell k along axis a, 0 within it. The cell's bounds are
    // widened by more than the rounding of the float quotient that placed the particles, and
    // the end cells (which hold the particles clamped into them) reach out without end, so
    // that a cell skipped holds no particle within h.
    double gap[3][3] = {};
    double margin = 0.0; // along x
    for (int a = 0; a < 3; ++a) {
        if (!(g.edge[a] > 0.0f)) continue;
        const double e = g.edge[a], l = g.lower[a];
        const double m = 1e-3 * e + 1e-6 * (std::fabs(l) + e * g.n[a] + std::fabs(double(p[a])));
        if (a == 0) margin = m;
        for (std::int32_t k = lo[a]; k <= hi[a]; ++k) {
            const double below = k == 0 ? -1e300 : l + e * k - m;
            const double above = k == g.n[a] - 1 ? 1e300 : l + e * (k + 1) + m;
            const double d = p[a] < below ? below - p[a] : p[a] > above ? p[a] - above : 0.0;
            gap[a][k - lo[a]] = d * d;
        }
    }
    // Through the copies, eight candidates at a time (eight doubles at width 8, eight floats
    // at width 4) are tested about as fast as they are counted against an x-window: the rows
    // are tested whole. At width 8 the cells too far along x are trimmed first; at width 4
    // the tests, and at the narrower widths the x-window, leave them out on their own, which
    // costs less than the branches that trim them (mostly mispredicted).
    constexpr bool kWholeRows = (N == 8 || N == 4) && kFullWidthSqrt;
    const bool windowed = g.local != nullptr && !(N == 8 && kFullWidthSqrt);
    // Buffered, the rows are found first and their candidates tested after: the tests then
    // hold none of the search's values, and where the buffer has room for every candidate no
    // group tests the capacity. Row by row into the list the lists took an eighth longer.
    std::int32_t row_from[9], row_to[9], rows = 0;
    std::int64_t candidates = 0;
    for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy) {
            const double yz = gap[1][iy - lo[1]] + gap[2][iz - lo[2]];
            if (yz > h2) continue;
            std::int32_t x0 = lo[0], x1 = hi[0];
            if (!windowed) {
                while (x0 < x1 && yz + gap[0][x0 - lo[0]] > h2)
                    ++x0;
                while (x1 > x0 && yz + gap[0][x1 - lo[0]] > h2)
                    --x1;
                if (yz + gap[0][x0 - lo[0]] > h2) continue;
            }
            // The cells x0 .. x1 of a row are consecutive in the list; the list is sorted
            // at the end, so the cells' order does not matter.
            const std::int64_t row = std::int64_t{g.n[0]} * (iy + std::int64_t{g.n[1]} * iz);
            const std::int32_t l0 = g.pointers[row + x0], l1 = g.pointers[row + x1 + 1];
            if (g.local != nullptr && kWholeRows) {
                const std::int32_t a = std::max(l0 - 1, 0), b = std::max(l1 - 1, a);
                if (buffered) {
                    row_from[rows] = a;
                    row_to[rows] = b;
                    candidates += b - a;
                    ++rows;
                    continue;
                }
                ordered_row<N>(g, a, b, static_cast<std::int32_t>(I), px, py, pz, h2, sure,
                               probe, out, cap, c, spare, lo8, hi8);
                continue;
            }
            if (g.local != nullptr) {
                // A candidate within h lies within the chord of the row's nearest point from
                // p along x (widened by the cells' margin): each cell's entries ascend in x,
                // so only a run of each is tested.
                const double chord = std::sqrt(std::max(h2 - yz, 0.0)) * (1.0 + 1e-9) + margin;
                // The bounds as floats, one float further out than the nearest, so that the
                // float tests pass over no entry the double bounds keep (a test of which way
                // the rounding went is as good as random: a branch mostly mispredicted).
                const float xlo = float_step(static_cast<float>(px - chord), false);
                const float xhi = float_step(static_cast<float>(px + chord), true);
                const float* xs = g.pos[0];
                // Where each cell of the row starts at or past the x of the one before (as a
                // grid that places by x gives, unless a cell holds positions that are NaN), the
                // row's entries ascend in x as a whole: one count over the row then finds the
                // run to test.
                {
                    bool ascending = true;
                    float last = -std::numeric_limits<float>::infinity();
                    for (std::int32_t k = x0; k <= x1; ++k) {
                        const std::int32_t a = std::max(g.pointers[row + k] - 1, 0);
                        const std::int32_t e = g.pointers[row + k + 1] - 1;
                        if (e <= a) continue;
                        ascending = ascending && last <= xs[a];
                        last = xs[e - 1];
                    }
                    if (ascending) {
                        const std::int32_t a = std::max(l0 - 1, 0);
                        std::int32_t skip = 0, keep = 0;
                        window<N>(xs, a, l1 - 1, xlo, xhi, skip, keep);
                        ordered_row<N>(g, a + skip, a + keep, static_cast<std::int32_t>(I), px,
                                       py, pz, h2, sure, probe, out, cap, c, spare, lo8, hi8);
                        continue;
                    }
                }
                // The cells' runs are tested as one where they join (the cells lie one after
                // the other in the list), as they mostly do.
                std::int32_t ra = 0, rb = 0;
                for (std::int32_t k = x0; k <= x1; ++k) {
                    const std::int32_t a = std::max(g.pointers[row + k] - 1, 0);
                    const std::int32_t e = g.pointers[row + k + 1] - 1;
                    std::int32_t skip = 0, keep = 0;
                    window<N>(xs, a, e, xlo, xhi, skip, keep);
                    if (a + skip != rb) {
                        ordered_row<N>(g, ra, rb, static_cast<std::int32_t>(I), px, py, pz, h2,
                                       sure, probe, out, cap, c, spare, lo8, hi8);
                        ra = a + skip;
                    }
                    rb = a + keep;
                }
                ordered_row<N>(g, ra, rb, static_cast<std::int32_t>(I), px, py, pz, h2, sure,
                               probe, out, cap, c, spare, lo8, hi8);
                continue;
            }
            std::int32_t l = l0;
            for (; l + N <= l1; l += N) {
                std::int64_t J[N], at[N];
                bool in[N];
#pragma GCC unroll 8
                for (int q = 0; q < N; ++q) {
                    J[q] = g.list[l - 1 + q] - base;
                    in[q] = static_cast<std::uint64_t>(J[q]) < static_cast<std::uint64_t>(S) &&
                            J[q] != I;
                    at[q] = in[q] ? J[q] : I; // a lane out of range reads I's own position
                }
                const auto axis = [&](int a) {
                    return lanes_from<N>([&](int q) { return double(x0p[8 * at[q] + a]); });
                };
                const DL<N> dx = axis(0) - px, dy = axis(1) - py, dz = axis(2) - pz;
                const MDL<N> within = dx * dx + dy * dy + dz * dz < h2;
                // Every lane takes the next free slot (one past the capacity goes to a spare);
                // only the candidates in range and within h keep it.
#pragma GCC unroll 8
                for (int q = 0; q < N; ++q) {
                    std::int32_t* slot = c < cap ? out + c : &spare;
                    *slot = static_cast<std::int32_t>(J[q]);
                    c += in[q] && lane_on<N>(within, q) ? 1 : 0;
                }
            }
            for (; l < l1; ++l) {
                const std::int64_t J = g.list[l - 1] - f.first - 1;
                if (J == I || J < 0 || J >= f.S) continue;
                const float* q = f.x(J);
                const double dx = double(q[0]) - px, dy = double(q[1]) - py, dz = double(q[2]) - pz;
                // Without a branch on the distance, which half the candidates pass: each
                // candidate takes the next free slot, and only those within h keep it.
                const bool within = dx * dx + dy * dy + dz * dz < h2;
                if (c < cap) out[c] = static_cast<std::int32_t>(J);
                c += within ? 1 : 0;
            }
        }
    if (buffered) {
        // With room for every candidate the buffer's whole size is the capacity: the groups
        // stored are the same, and the list's capacity is tested below.
        const std::int32_t room = candidates <= kListBuffer ? kListBuffer + 8 : cap;
        for (std::int32_t r = 0; r < rows; ++r)
            ordered_row<N>(g, row_from[r], row_to[r], static_cast<std::int32_t>(I), px, py, pz,
                           h2, sure, probe, out, room, c, spare, lo8, hi8);
    }
    if (c > cap) {
        // The first cap numbers kept, as the list would hold them.
        if (buffered) std::copy_n(out, cap, list);
        return -1;
    }
    if (buffered) {
        sort_distinct(out, c, list);
        return c;
    }
    if constexpr (N == 8 && kFullWidthSqrt) {
        if (g.local != nullptr) {
            std::int32_t lo = lo8[0], hi = hi8[0];
            for (int q = 1; q < 8; ++q) {
                lo = std::min(lo, lo8[q]);
                hi = std::max(hi, hi8[q]);
            }
            sort_distinct(out, c, lo, hi);
            return c;
        }
    }
    sort_distinct(out, c);
    return c;
}

} // namespace

std::int32_t sph_neighbour_list(const SphField& f, const SphGrid& g, std::int64_t I,
                                std::int32_t* out, std::int32_t cap) {
    std::int32_t c = 0;
    lanes_run([&]<int N>() { c = neighbour_list<N>(f, g, I, out, cap); });
    return c;
}

std::int64_t sph_grid_cells(const SphGrid& g) {
    return std::int64_t{g.n[0]} * g.n[1] * g.n[2];
}

std::int64_t sph_grid_order_length(const SphGrid& g) {
    // Pointers of a grid that holds no particle may all be 0.
    return std::max<std::int64_t>(std::int64_t{g.pointers[sph_grid_cells(g)]} - 1, 0) +
           kSphGridPad;
}

void sph_grid_order(const SphField& f, const SphGrid& g, std::int64_t first, std::int64_t end,
                    std::int32_t* local, float* x, float* y, float* z) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Position a before position b along x; a NaN after every number.
    const auto before = [](float a, float b) { return a < b || (b != b && a == a); };
    const std::int64_t n = sph_grid_order_length(g) - kSphGridPad;
    for (std::int64_t k = first; k < end; ++k) {
        const std::int64_t l0 = std::clamp(std::int64_t{g.pointers[k]} - 1, std::int64_t{0}, n);
        const std::int64_t l1 = std::clamp(std::int64_t{g.pointers[k + 1]} - 1, l0, n);
        for (std::int64_t l = l0; l < l1; ++l) {
            const std::int64_t J = std::int64_t{g.list[l]} - f.first - 1;
            std::int32_t number = -1;
            float p[3] = {nan, nan, nan};
            if (J >= 0 && J < f.S) {
                number = static_cast<std::int32_t>(J);
                std::copy_n(f.x(J), 3, p);
            }
            // Into place among the cell's entries so far (a cell holds a few tens).
            std::int64_t at = l;
            while (at > l0 && before(p[0], x[at - 1])) {
                local[at] = local[at - 1];
                x[at] = x[at - 1];
                y[at] = y[at - 1];
                z[at] = z[at - 1];
                --at;
            }
            local[at] = number;
            x[at] = p[0];
            y[at] = p[1];
            z[at] = p[2];
        }
    }
    if (end == sph_grid_cells(g)) {
        for (std::int64_t l = n; l < n + kSphGridPad; ++l) {
            local[l] = -1;
            x[l] = y[l] = z[l] = nan;
        }
    }
}

namespace {

// The end of sph_velgrad once the pairs are summed: shift, isolation, density and gradient.
[[gnu::always_inline]] inline void
velgrad_finish(const SphField& f, std::int64_t I, const float* p, float hi, std::int32_t o,
               float ep, float f13, bool near_compatible, bool foreign_near, std::int32_t count,
               float* shift, const float* disp, double rho, double rho_prev, const float* b,
               float* G) {
    // The particle module has no merged or embedded SPH particles on the host path: nothing
    // suppresses the shift from outside.
    f.slot(21, I) = 0.0f;
    if (o != 0 && near_compatible && f13 != 2.0f && !foreign_near && count >= 1) {
        float mean[3];
        for (int k = 0; k < 3; ++k)
            mean[k] = disp[k] / float(count);
        const float delta =
            std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]) / hi;
        // Within h of an enabled plane a shift toward the plane counts twice: the images alone
        // push the first layer off it.
        if (delta > 0.01f)
            for (int k = 0; k < 3; ++k)
                if ((f.symmetry >> k & 1) != 0 && shift[k] > 0.0f && p[k] < hi) shift[k] *= 2.0f;
        const bool on = (o == 1 && delta < 0.2f) || (o == 2 && ep > 0.0f && delta < 0.24f) ||
                        (o == 3 && delta < 0.2f) || (o == 4 && delta > 0.05f && delta < 0.2f);
        const float factor = on ? 0.05f : 0.0f;
        float* s = f.shift + 4 * I;
        for (int k = 0; k < 3; ++k)
            s[k] = factor * shift[k];
        s[3] = 0.0f;
    }
    if (count <= 1 && o != 0 && o != 3) f.status[I] = 1;
    f.density[I] = static_cast<float>(rho);
    f.dvol[I] = static_cast<float>(rho_prev / rho - 1.0);
    for (int k = 0; k < 4; ++k)
        f.aux_b[4 * I + k] = b[k];
    if (rho > 0.0) {
        const float two_rho = static_cast<float>(2.0 * rho);
        for (int k = 0; k < 9; ++k)
            G[k] /= two_rho;
    }
    std::copy_n(G, 9, f.grad + 9 * I);
}

// The body of sph_velgrad, once with the mirror images and once without: without them the
// sums stay in registers, which the image terms (a closure over all of them) would keep in
// memory through every pair.
template <bool kImages> void velgrad(const SphField& f, std::int64_t I, double dt) {
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float* a = f.aux_a + 4 * I;
    const float hi = f.h[I];
    const SphSubPart& sp = f.part(I);
    const std::int32_t o = sp.option, t = sp.kernel_type;
    const float damage = f.slot(2, I), f13 = f.slot(13, I), ep = f.slot(0, I);
    double rho = double(m) * 8.0 / (kPi * double(hi) * hi * hi);
    double rho_prev = rho;
    float G[9] = {};
    float b[4] = {a[0], a[1], a[2], a[3]};
    float shift[3] = {}, disp[3] = {};
    std::int32_t count = 0;
    bool near_compatible = true, foreign_near = false;
    const bool broken_i = damage == 1.0f && !keeps_gradient(sp.material_type);
    // Mirror images across the symmetry planes (masks 1 to 6, never all three planes at once):
    // density, gradient, shift and count terms within h, the previous-separation density for
    // every image; no impulse record and no foreign neighbour.
    const auto images = [&](const float* pj, const float* vj, float h, float mm, bool group,
                            bool gradient) {
        for (std::int32_t e = 1; e <= 6; ++e) {
            if ((f.symmetry & e) != e) continue;
            float d[3], u[3];
            for (int k = 0; k < 3; ++k) {
                const float sg = (e >> k & 1) != 0 ? -1.0f : 1.0f;
                d[k] = sg * pj[k] - p[k];
                u[k] = sg * vj[k] - v[k];
            }
            const float r0 = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float ee[3] = {d[0] - u[0] * float(dt), d[1] - u[1] * float(dt),
                                 d[2] - u[2] * float(dt)};
            const float re = std::sqrt(ee[0] * ee[0] + ee[1] * ee[1] + ee[2] * ee[2]);
            rho_prev += double(mm) * kernel_w(re / h, h, t);
            if (!(r0 < h)) continue;
            const float r = std::max(r0, 1.0e-20f);
            rho += double(mm) * kernel_w(r / h, h, t);
            if (group) {
                const float s = (o == 2 ? 0.5f : 0.45f) * h;
                if (r < s)
                    for (int k = 0; k < 3; ++k)
                        shift[k] += d[k] * (s - r) / r;
                ++count;
                for (int k = 0; k < 3; ++k)
                    disp[k] += d[k];
            }
            if (gradient) {
                gradient_term(G, u, d, r, kernel_dw(r, h, t) * mm);
            }
        }
    };
    if constexpr (kImages) images(p, v, hi, m, o >= 1, true);
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    const std::int32_t n = f.counts[I];
    PairChunk pc;
    for (std::int32_t l0 = 0; l0 < n; l0 += kPairChunk) {
        const std::int32_t nc = std::min(kPairChunk, n - l0);
        for (std::int32_t i = 0; i < nc; ++i) {
            const std::int64_t J = list[l0 + i];
            const float* pj = f.x(J);
            const float* vj = f.v(J);
            const float d[3] = {pj[0] - p[0], pj[1] - p[1], pj[2] - p[2]};
            const float u[3] = {vj[0] - v[0], vj[1] - v[1], vj[2] - v[2]};
            const float r = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0e-20f);
            const float h = std::min(hi, f.h[J]);
            const float e[3] = {d[0] - u[0] * float(dt), d[1] - u[1] * float(dt),
                                d[2] - u[2] * float(dt)};
            const float re = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            pc.r[i] = r;
            pc.h[i] = h;
            if (t == 0) {
                cubic_pair(r, h, r / h, re / h, pc.w[i], pc.we[i], pc.dw[i]);
            } else {
                pc.w[i] = kernel_w(r / h, h, t);
                pc.we[i] = kernel_w(re / h, h, t);
                pc.dw[i] = kernel_dw(r, h, t);
            }
        }
        for (std::int32_t i = 0; i < nc; ++i) {
            const std::int64_t J = list[l0 + i];
            const SphSubPart& sj = f.part(J);
            const float* pj = f.x(J);
            const float* vj = f.v(J);
            const float d[3] = {pj[0] - p[0], pj[1] - p[1], pj[2] - p[2]};
            const float u[3] = {vj[0] - v[0], vj[1] - v[1], vj[2] - v[2]};
            const float r = pc.r[i];
            const float h = pc.h[i];
            const float f13j = f.slot(13, J);
            const bool compatible =
                sj.kernel_type == t &&
                !((f13 == 1.0f || f13j == 1.0f) && sj.material_index != sp.material_index);
            if (!compatible) {
                if (r < h) near_compatible = false;
                continue;
            }
            const float mm = std::min(m, vj[3]);
            rho += double(mm) * pc.w[i];
            rho_prev += double(mm) * pc.we[i];
            if (r < h) {
                const float c = (h - r) / h;
                const float* aj = f.aux_a + 4 * J;
                if (aj[3] > 0.0f)
                    for (int k = 0; k < 4; ++k)
                        b[k] += c * aj[k] / aj[3];
                if (a[3] > 0.0f)
                    for (int k = 0; k < 4; ++k)
                        b[k] -= c * a[k] / a[3];
                if (sj.material_index == sp.material_index && sj.first == sp.first && o >= 1 &&
                    sj.option >= 1) {
                    const float s = (o == 2 ? 0.5f : 0.45f) * h;
                    if (r < s)
                        for (int k = 0; k < 3; ++k)
                            shift[k] += d[k] * (s - r) / r;
                    ++count;
                    for (int k = 0; k < 3; ++k)
                        disp[k] += d[k];
                } else {
                    foreign_near = true;
                }
            }
            const bool broken_j = f.slot(2, J) == 1.0f && !keeps_gradient(sj.material_type);
            if (!broken_i && !broken_j) {
                gradient_term(G, u, d, r, pc.dw[i] * mm);
            }
            if constexpr (kImages)
                images(pj, vj, h, mm,
                       sj.material_index == sp.material_index && sj.first == sp.first && o >= 1 &&
                           sj.option >= 1,
                       !broken_i && !broken_j);
        }
    }
    velgrad_finish(f, I, p, hi, o, ep, f13, near_compatible, foreign_near, count, shift, disp,
                   rho, rho_prev, b, G);
}

// velgrad<false> for the cubic spline, N pairs at a time: a chunk of the list gathered into
// blocks in list order, the pairs' separations, kernel values and gradient products formed in
// lanes, then the sums taken pair by pair in list order with the scalar operations (in I's own
// sub-part with a pair's components side by side, each component summed as alone).
typedef float PF4 __attribute__((vector_size(16)));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float PF8 __attribute__((vector_size(32)));
#pragma GCC diagnostic pop
struct PairBlock {
    float x[3][kPairChunk], v[4][kPairChunk], h[kPairChunk], aj[4][kPairChunk];
    float d[3][kPairChunk], r[kPairChunk], hh[kPairChunk];
    float gp[9][kPairChunk], bj[4][kPairChunk], bi[4][kPairChunk];
    float damage[kPairChunk];
    std::int32_t near[kPairChunk], group[kPairChunk], gm[kPairChunk];
    float u[3][kPairChunk], qe[kPairChunk], mm[kPairChunk], g[kPairChunk];
    double rw[kPairChunk], rwe[kPairChunk];
    // In I's own sub-part the terms pair-major, a pair's components side by side: G[0 .. 7]
    // in one vector, G[8], and disp and shift each with a fourth lane of zeros in one vector,
    // so that all the sums run in one pass, their chains side by side.
    PF4 gab[2 * kPairChunk], cds[2 * kPairChunk];
    float g8[kPairChunk];
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Whether the pairs' positions and velocities are read as whole records, four at a time, and
// turned into lanes in registers (instead of each component gathered through memory).
template <int N> inline constexpr bool kWholeRecords = N % 4 == 0;
// The width of the float passes at double width N (a multiple of N, so that the double pass
// takes whole groups of them).
template <int N> inline constexpr int kFloatLanes = N == 4 ? 8 : N;

// The pairs' numbers J are taken as the byte offsets 4 J of their 4-byte entries, from which
// every array the lanes read is one address away: records of 8 floats at 8 (4 J), the record
// slot k of 4 floats at 4 (4 J) + 4 k. Numbers held as they are took a shift per array per
// lane, and spilled, reloaded and shifted again.
[[gnu::always_inline]] inline const char* at_offset(const void* base, std::int64_t o) {
    return static_cast<const char*>(base) + o;
}

// The offsets (4 J, see record_lanes) of pairs i to i + F - 1 of a list of nc pairs, the last
// pair standing in for those past the end; a whole group without the clamp.
template <int F>
[[gnu::always_inline]] inline void group_offsets(const std::int32_t* list, std::int32_t i,
                                                 std::int32_t nc, std::int64_t* J) {
    if (i + F <= nc) {
#pragma GCC unroll 8
        for (int q = 0; q < F; ++q)
            J[q] = 4 * std::int64_t{list[i + q]};
    } else {
#pragma GCC unroll 8
        for (int q = 0; q < F; ++q)
            J[q] = 4 * std::int64_t{list[std::min(i + q, nc - 1)]};
    }
}

// Components 0 .. 3 of the records of kStride floats at base + kStride J[q], lane q of out[k]
// component k: four records read whole and transposed at a time (Jo[q] = 4 J[q]).
template <int N, int kStride = 8>
[[gnu::always_inline]] inline void record_lanes(const float* base, const std::int64_t* Jo,
                                                FL<N> (&out)[4]) {
    typedef float F4 __attribute__((vector_size(16)));
    if constexpr (N == 8) {
        // Records q and q + 4 in the two halves of one register: the transposition within
        // each half gives all eight lanes at once.
        FL<8> r[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            F4 lo, hi;
            std::memcpy(&lo, at_offset(base, kStride * Jo[q]), sizeof lo);
            std::memcpy(&hi, at_offset(base, kStride * Jo[q + 4]), sizeof hi);
            r[q] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
        }
        const FL<8> t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const FL<8> t1 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const FL<8> t2 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const FL<8> t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
        out[0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
        out[1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
        out[2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        out[3] = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
        return;
    }
    F4 c[N / 4][4];
#pragma GCC unroll 2
    for (int g = 0; g < N / 4; ++g) {
        F4 r[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            std::memcpy(&r[q], at_offset(base, kStride * Jo[4 * g + q]), sizeof r[q]);
        const F4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5); // x0 x1 y0 y1
        const F4 t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5); // x2 x3 y2 y3
        const F4 t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7); // z0 z1 w0 w1
        const F4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7); // z2 z3 w2 w3
        c[g][0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        c[g][1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        c[g][2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        c[g][3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        if constexpr (N == 4)
            out[k] = c[0][k];
        else if constexpr (N == 8)
            out[k] = __builtin_shufflevector(c[0][k], c[1][k], 0, 1, 2, 3, 4, 5, 6, 7);
        else
            for (int q = 0; q < N; ++q)
                out[k][q] = c[q / 4][k][q % 4];
    }
}
// The lanes c .. of a vector of 4-byte lanes as a narrower vector H.
template <class H, class V> [[gnu::always_inline]] inline H lanes_at(const V& x, int c) {
    H y;
    std::memcpy(&y, reinterpret_cast<const char*>(&x) + 4 * c, sizeof y);
    return y;
}
// base[kStride J[q]] in lane q (Jo[q] = 4 J[q]).
template <int N, int kStride = 1>
[[gnu::always_inline]] inline FL<N> fl_gather(const float* base, const std::int64_t* Jo) {
    FL<N> v;
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q) {
        float x;
        std::memcpy(&x, at_offset(base, kStride * Jo[q]), sizeof x);
        v[q] = x;
    }
    return v;
}

// Four component rows of N pairs (lane q of v[k] component k of pair q) as one vector per
// pair: out[2 q][k] (every other vector, the halves of the pairs' wider records).
template <int N> [[gnu::always_inline]] inline void pair_columns(const FL<N> (&v)[4], PF4* out) {
    if constexpr (N == 8) {
        // Pairs q and q + 4 transposed side by side in the two halves of one register.
        const FL<8> t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
        const FL<8> t1 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
        const FL<8> t2 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
        const FL<8> t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
        const FL<8> o[4] = {__builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15),
                            __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const PF4 lo = __builtin_shufflevector(o[q], o[q], 0, 1, 2, 3);
            const PF4 hi = __builtin_shufflevector(o[q], o[q], 4, 5, 6, 7);
            out[2 * q] = lo;
            out[2 * (q + 4)] = hi;
        }
    } else if constexpr (N == 1) {
        out[0] = PF4{v[0], v[1], v[2], v[3]};
    } else if constexpr (N % 4 == 0) {
#pragma GCC unroll 2
        for (int g = 0; g < N / 4; ++g) {
            PF4 c[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                if constexpr (N == 4)
                    c[k] = v[k];
                else
                    c[k] = PF4{v[k][4 * g], v[k][4 * g + 1], v[k][4 * g + 2], v[k][4 * g + 3]};
            }
            const PF4 t0 = __builtin_shufflevector(c[0], c[1], 0, 4, 1, 5); // a0 b0 a1 b1
            const PF4 t1 = __builtin_shufflevector(c[2], c[3], 0, 4, 1, 5); // c0 d0 c1 d1
            const PF4 t2 = __builtin_shufflevector(c[0], c[1], 2, 6, 3, 7); // a2 b2 a3 b3
            const PF4 t3 = __builtin_shufflevector(c[2], c[3], 2, 6, 3, 7); // c2 d2 c3 d3
            out[2 * (4 * g)] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
            out[2 * (4 * g + 1)] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
            out[2 * (4 * g + 2)] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
            out[2 * (4 * g + 3)] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
        }
    } else {
#pragma GCC unroll 8
        for (int q = 0; q < N; ++q)
            out[2 * q] = PF4{v[0][q], v[1][q], v[2][q], v[3][q]};
    }
}
// Eight component rows of N pairs (lane q of v[k] component k of pair q) as one vector per
// pair, out[q][k].
template <int N> [[gnu::always_inline]] inline void pair_rows(const FL<N> (&v)[8], PF8* out) {
    if constexpr (N == 8) {
        float_transpose<8>(v, out);
    } else if constexpr (N == 1) {
        out[0] = PF8{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    } else {
#pragma GCC unroll 8
        for (int q = 0; q < N; ++q)
            out[q] = PF8{v[0][q], v[1][q], v[2][q], v[3][q], v[4][q], v[5][q], v[6][q], v[7][q]};
    }
}
// Lane q of x, and the number of set lanes of a mask.
template <int N> [[gnu::always_inline]] inline float lane(FL<N> x, int q) {
    if constexpr (N == 1)
        return x;
    else
        return x[q];
}
template <int N> [[gnu::always_inline]] inline std::int32_t lanes_set(MFL<N> m) {
    if constexpr (N == 1) {
        return m ? 1 : 0;
    } else if constexpr (sizeof(m) % 16 == 0) {
        typedef float F4 __attribute__((vector_size(16)));
        std::int32_t c = 0;
        for (std::size_t k = 0; k < sizeof(m); k += 16) {
            F4 a;
            std::memcpy(&a, reinterpret_cast<const char*>(&m) + k, sizeof a);
            c += __builtin_popcount(static_cast<unsigned>(__builtin_ia32_movmskps(a)));
        }
        return c;
    } else {
        std::int32_t c = 0;
        for (int q = 0; q < N; ++q)
            c -= m[q];
        return c;
    }
}
#pragma GCC diagnostic pop

template <int N> void velgrad_cubic(const SphField& f, std::int64_t I, double dt) {
    // The passes in floats take eight pairs at a time where four take the doubles: the
    // roots and divisions of floats then fill the 256-bit registers.
    constexpr int F = kFloatLanes<N>;
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float* a = f.aux_a + 4 * I;
    const float hi = f.h[I];
    const SphSubPart& sp = f.part(I);
    const std::int32_t o = sp.option, t = sp.kernel_type;
    const float damage = f.slot(2, I), f13 = f.slot(13, I), ep = f.slot(0, I);
    double rho = double(m) * 8.0 / (kPi * double(hi) * hi * hi);
    double rho_prev = rho;
    float G[9] = {};
    float b[4] = {a[0], a[1], a[2], a[3]};
    float shift[3] = {}, disp[3] = {};
    std::int32_t count = 0;
    bool near_compatible = true, foreign_near = false;
    const bool broken_i = damage == 1.0f && !keeps_gradient(sp.material_type);
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    const std::int32_t n = f.counts[I];
    const float dtf = float(dt);
    const bool own_record = a[3] > 0.0f;
    const std::int32_t part = f.part_of[I];
    const bool grouped = o >= 1;
    const bool keeps = keeps_gradient(sp.material_type);
    const float reach = o == 2 ? 0.5f : 0.45f;
    // Once for all groups: formed inside the loop, the lanes were assembled anew in each group.
    const FL<F> tiny = fl_splat<F>(1.0e-20f), hi_lanes = fl_splat<F>(hi), m_lanes = fl_splat<F>(m);
    [[maybe_unused]] const std::int32_t* flags = f.R <= kSphFlagRecord ? f.pair_flags : nullptr;
    PairBlock pb;
    for (std::int32_t l0 = 0; l0 < n; l0 += kPairChunk) {
        const std::int32_t nc = std::min(kPairChunk, n - l0);
        const std::int32_t np = (nc + F - 1) / F * F;
        // The lanes past the list's end repeat its last pair and are never summed.
        bool records = own_record;
        // A chunk whose pairs all lie in I's own sub-part (the common case) has every pair
        // compatible and every near pair in I's group when I has one: its pairs' terms are
        // then zero where they do not count and go into the sums without a test (a sum that
        // starts at +0 never becomes -0, so adding +0 leaves it as it is).
        bool own_part = true;
        // With whole records the lanes take their records, h, the damage, the record weight
        // and the sub-part straight from the arrays in the first pass.
        if constexpr (!kWholeRecords<F>) {
            for (std::int32_t i = 0; i < np; ++i) {
                const std::int64_t J = list[l0 + std::min(i, nc - 1)];
                const float* pj = f.x(J);
                const float* vj = f.v(J);
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    pb.x[k][i] = pj[k];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    pb.v[k][i] = vj[k];
                pb.h[i] = f.h[J];
                pb.damage[i] = f.slot(2, J);
                const float aj3 = f.aux_a[4 * J + 3];
                pb.aj[3][i] = aj3;
                records = records | (aj3 > 0.0f);
                own_part = own_part & (f.part_of[J] == part);
            }
        }
        [[maybe_unused]] MFL<F> any_record{}, all_own = m_not(MFL<F>{});
        // The kernel values of a group in doubles, run a group behind the separations: the
        // double divisions then share the divider with the next group's roots instead of
        // queueing on it alone.
        const auto kernels = [&](std::int32_t i0) {
            for (std::int32_t i = i0; i < i0 + F; i += N) {
                const FL<N> r = fl_load<N>(pb.r + i), h = fl_load<N>(pb.hh + i);
                const FL<N> qe = fl_load<N>(pb.qe + i);
                const DL<N> rd = to_d<N>(r), hd = to_d<N>(h);
                const DL<N> s = rd / hd;
                // The float quotient r / h, from the double one: a quotient of floats rounded to a
                // double and then to a float is the quotient rounded to a float (53 >= 2 * 24 + 2
                // bits), so one division serves both.
                const FL<N> q = to_f<N>(s);
                const DL<N> h3 = hd * hd * hd;
                // Most groups have no pair on the kernels' inner side: r / h in doubles is below
                // 0.5 only where q, the same quotient rounded to a float, is at most 0.5.
                FL<N> w, we, dw;
                if (m_any<N>((q <= 0.5f) | (qe < 0.5f))) {
                    w = cubic_w_lanes<N>(q, h, h3);
                    we = cubic_w_lanes<N>(qe, h, h3);
                    dw = cubic_dw_lanes<N>(rd, hd, s, h, q);
                } else {
                    w = cubic_w_lanes<N, true>(q, h, h3);
                    we = cubic_w_lanes<N, true>(qe, h, h3);
                    dw = cubic_dw_lanes<N, true>(rd, hd, s, h, q);
                }
                const FL<N> mm = fl_load<N>(pb.mm + i);
                const DL<N> mmd = to_d<N>(mm);
                dl_store<N>(pb.rw + i, mmd * to_d<N>(w));
                dl_store<N>(pb.rwe + i, mmd * to_d<N>(we));
                fl_store<N>(pb.g + i, dw * mm);
            }
        };
        // Two passes over the chunk's groups (separations with the kernel values a group
        // behind, then products), each short enough that the core takes up the next groups'
        // roots and divisions while one waits on its own: in one pass a group was longer than
        // the core looks ahead.
        for (std::int32_t i = 0; i < np; i += F) {
            FL<F> xj[4], vj[4], hj;
            std::int64_t J[F]; // 4 J, see record_lanes
            [[maybe_unused]] MFL<F> damaged;
            if constexpr (kWholeRecords<F>) {
                group_offsets<F>(list + l0, i, nc, J);
                record_lanes<F>(f.coord + 8 * f.first, J, xj);
                record_lanes<F>(f.velo + 8 * f.first, J, vj);
                hj = fl_gather<F>(f.h, J);
                if (flags != nullptr) {
                    // The three tests from one word per pair; the records' weights are read
                    // after this pass where a chunk needs them.
                    MFL<F> fj;
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q) {
                        std::int32_t w;
                        std::memcpy(&w, at_offset(flags, J[q]), sizeof w);
                        fj[q] = w;
                    }
                    any_record |= (fj & kSphFlagRecord) != 0;
                    all_own &= (fj & kSphFlagPart) == part;
                    damaged = (fj & kSphFlagDamaged) != 0;
                } else {
                    FL<F> aj3;
                    MFL<F> own;
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q) {
                        float w;
                        std::int32_t pj;
                        std::memcpy(&w, at_offset(f.aux_a + 3, 4 * J[q]), sizeof w);
                        std::memcpy(&pj, at_offset(f.part_of, J[q]), sizeof pj);
                        aj3[q] = w;
                        own[q] = pj == part ? -1 : 0;
                    }
                    fl_store<F>(pb.aj[3] + i, aj3);
                    any_record |= aj3 > 0.0f;
                    all_own &= own;
                    damaged = fl_gather<F>(f.hist + 2 * f.S, J) == 1.0f;
                }
            } else {
                hj = fl_load<F>(pb.h + i);
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    xj[k] = fl_load<F>(pb.x[k] + i);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    vj[k] = fl_load<F>(pb.v[k] + i);
            }
            FL<F> d[3], u[3], e[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) {
                d[k] = xj[k] - p[k];
                u[k] = vj[k] - v[k];
                e[k] = d[k] - u[k] * dtf;
                fl_store<F>(pb.d[k] + i, d[k]);
                fl_store<F>(pb.u[k] + i, u[k]);
            }
            const FL<F> r = l_max(fl_sqrt<F>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), tiny);
            const FL<F> h = l_min(hi_lanes, hj);
            const FL<F> re = fl_sqrt<F>(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            fl_store<F>(pb.r + i, r);
            fl_store<F>(pb.hh + i, h);
            fl_store<F>(pb.qe + i, re / h);
            fl_store<F>(pb.mm + i, l_min(m_lanes, vj[3]));
            // With whole records the sub-parts are known only after this pass: the flags are
            // formed for every chunk (and read only in I's own sub-part).
            if (kWholeRecords<F> || own_part) {
                const auto damaged_j = [&] {
                    if constexpr (kWholeRecords<F>)
                        return damaged;
                    else
                        return fl_load<F>(pb.damage + i) == 1.0f;
                };
                const MFL<F> gradient =
                    broken_i ? MFL<F>{} : (keeps ? m_not(MFL<F>{}) : m_not(damaged_j()));
                mf_store<F>(pb.gm + i, gradient);
            }
            if (i > 0) kernels(i - F);
        }
        kernels(np - F);
        if constexpr (kWholeRecords<F>) {
            records = own_record || m_any<F>(any_record);
            own_part = !m_any<F>(m_not(all_own));
            // The weights that the sums below read (with records, or pair by pair outside
            // I's own sub-part).
            if (flags != nullptr && (records || !own_part))
                for (std::int32_t q = 0; q < np; ++q)
                    pb.aj[3][q] = f.aux_a[4 * std::int64_t{list[l0 + std::min(q, nc - 1)]} + 3];
        }
        // In I's own sub-part the sums, in list order, a pair's components side by side and each
        // component with the scalar operation: a whole group's terms go in from registers as
        // they are formed, the last group's pairs of a chunk that ends within a group go in
        // after the pass from the block. (Through the block a whole chunk's sums waited at the
        // end of the pass on their chains.)
        PF8 gab{G[0], G[1], G[2], G[3], G[4], G[5], G[6], G[7]};
        float g8 = G[8];
        PF8 cds{disp[0], disp[1], disp[2], 0.0f, shift[0], shift[1], shift[2], 0.0f};
        const std::int32_t whole = nc / F * F;
        for (std::int32_t i = 0; i < np; i += F) {
            const FL<F> r = fl_load<F>(pb.r + i), h = fl_load<F>(pb.hh + i);
            const FL<F> g = fl_load<F>(pb.g + i);
            FL<F> d[3], u[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) {
                d[k] = fl_load<F>(pb.d[k] + i);
                u[k] = fl_load<F>(pb.u[k] + i);
            }
            const FL<F> nr[3] = {d[0] / r, d[1] / r, d[2] / r};
            if (own_part) {
                const MFL<F> near = r < h;
                const MFL<F> counted = grouped ? near : MFL<F>{};
                const FL<F> s = reach * h;
                const MFL<F> pushed = counted & (r < s);
                const MFL<F> gradient = mf_load<F>(pb.gm + i);
                const auto gp = [&](int x, int y) {
                    return gradient ? u[x] * nr[y] * g : FL<F>{};
                };
                // Terms that do not count are zero, and a zero added to a sum that starts at
                // +0 leaves it as it is: the sums pass over them without a test.
                const auto dc = [&](int x) { return counted ? d[x] : FL<F>{}; };
                // The push formed in every group, zero where a pair is not pushed: whether a
                // group holds one of the nearest few pairs was mispredicted often enough to
                // cost more than the divisions it saved.
                const auto sh = [&](int x) { return pushed ? d[x] * (s - r) / r : FL<F>{}; };
                if (i < whole) {
                    // One sum after the other, so that few of the group's terms are held at
                    // once.
                    PF8 t[F];
                    pair_rows<F>({gp(0, 0), gp(0, 1), gp(0, 2), gp(1, 0), gp(1, 1), gp(1, 2),
                                  gp(2, 0), gp(2, 1)},
                                 t);
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q)
                        gab -= t[q];
                    const FL<F> gp8 = gp(2, 2);
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q)
                        g8 -= lane<F>(gp8, q);
                    pair_rows<F>({dc(0), dc(1), dc(2), FL<F>{}, sh(0), sh(1), sh(2), FL<F>{}}, t);
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q)
                        cds += t[q];
#pragma GCC unroll 8
                    for (int q = 0; q < F; ++q) {
                        rho += pb.rw[i + q];
                        rho_prev += pb.rwe[i + q];
                    }
                    count += lanes_set<F>(counted);
                } else {
                    PF4* tg = pb.gab + 2 * i;
                    PF4* tc = pb.cds + 2 * i;
                    pair_columns<F>({gp(0, 0), gp(0, 1), gp(0, 2), gp(1, 0)}, tg);
                    pair_columns<F>({gp(1, 1), gp(1, 2), gp(2, 0), gp(2, 1)}, tg + 1);
                    fl_store<F>(pb.g8 + i, gp(2, 2));
                    pair_columns<F>({dc(0), dc(1), dc(2), FL<F>{}}, tc);
                    pair_columns<F>({sh(0), sh(1), sh(2), FL<F>{}}, tc + 1);
                    mf_store<F>(pb.group + i, counted);
                }
                mf_store<F>(pb.near + i, near);
            } else {
                // The pair-by-pair sums below read the separations back (stored above).
#pragma GCC unroll 3
                for (int x = 0; x < 3; ++x)
#pragma GCC unroll 3
                    for (int y = 0; y < 3; ++y)
                        fl_store<F>(pb.gp[3 * x + y] + i, u[x] * nr[y] * g);
            }
        }
        // The records' terms in a pass of their own: in the pass above they held the
        // separations and h in registers through every group.
        for (std::int32_t i = 0; i < np && records; i += F) {
            const FL<F> r = fl_load<F>(pb.r + i), h = fl_load<F>(pb.hh + i);
            const FL<F> c = (h - r) / h;
            for (std::int32_t q = i; q < i + F; ++q) {
                const float* aj = f.aux_a + 4 * list[l0 + std::min(q, nc - 1)];
                for (int k = 0; k < 3; ++k)
                    pb.aj[k][q] = aj[k];
            }
            const FL<F> aj3 = fl_load<F>(pb.aj[3] + i);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                fl_store<F>(pb.bj[k] + i, c * fl_load<F>(pb.aj[k] + i) / aj3);
                fl_store<F>(pb.bi[k] + i, c * a[k] / a[3]);
            }
        }
        if (own_part) {
            for (std::int32_t i = whole; i < nc; ++i) {
                rho += pb.rw[i];
                rho_prev += pb.rwe[i];
                count -= pb.group[i];
                PF8 tg, tc;
                std::memcpy(&tg, pb.gab + 2 * i, sizeof tg);
                std::memcpy(&tc, pb.cds + 2 * i, sizeof tc);
                gab -= tg;
                g8 -= pb.g8[i];
                cds += tc;
            }
            for (int k = 0; k < 8; ++k)
                G[k] = gab[k];
            G[8] = g8;
            for (int k = 0; k < 3; ++k) {
                disp[k] = cds[k];
                shift[k] = cds[4 + k];
            }
            // In I's group without records the near pairs add nothing more.
            for (std::int32_t i = 0; i < nc && (!grouped || records); ++i) {
                if (pb.near[i] == 0) continue;
                if (!grouped) foreign_near = true;
                if (!records) continue;
                if (pb.aj[3][i] > 0.0f)
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k)
                        b[k] += pb.bj[k][i];
                if (own_record)
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k)
                        b[k] -= pb.bi[k][i];
            }
            continue;
        }
        for (std::int32_t i = 0; i < nc; ++i) {
            const std::int64_t J = list[l0 + i];
            const SphSubPart& sj = f.part(J);
            const float r = pb.r[i];
            const float h = pb.hh[i];
            const float f13j = f.slot(13, J);
            const bool compatible =
                sj.kernel_type == t &&
                !((f13 == 1.0f || f13j == 1.0f) && sj.material_index != sp.material_index);
            if (!compatible) {
                if (r < h) near_compatible = false;
                continue;
            }
            rho += pb.rw[i];
            rho_prev += pb.rwe[i];
            if (r < h) {
                if (pb.aj[3][i] > 0.0f)
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k)
                        b[k] += pb.bj[k][i];
                if (own_record)
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k)
                        b[k] -= pb.bi[k][i];
                if (sj.material_index == sp.material_index && sj.first == sp.first && o >= 1 &&
                    sj.option >= 1) {
                    const float s = (o == 2 ? 0.5f : 0.45f) * h;
                    if (r < s)
#pragma GCC unroll 3
                        for (int k = 0; k < 3; ++k)
                            shift[k] += pb.d[k][i] * (s - r) / r;
                    ++count;
#pragma GCC unroll 3
                    for (int k = 0; k < 3; ++k)
                        disp[k] += pb.d[k][i];
                } else {
                    foreign_near = true;
                }
            }
            const bool broken_j = f.slot(2, J) == 1.0f && !keeps_gradient(sj.material_type);
            if (!broken_i && !broken_j)
#pragma GCC unroll 9
                for (int k = 0; k < 9; ++k)
                    G[k] -= pb.gp[k][i];
        }
    }
    velgrad_finish(f, I, p, hi, o, ep, f13, near_compatible, foreign_near, count, shift, disp,
                   rho, rho_prev, b, G);
}

} // namespace

void sph_pair_flags(const SphField& f, std::int64_t first, std::int64_t end, std::int32_t* flags) {
    const float* damage = f.hist + 2 * f.S;
    for (std::int64_t J = first; J < end; ++J)
        flags[J] = (f.part_of[J] & kSphFlagPart) |
                   (f.aux_a[4 * J + 3] > 0.0f ? kSphFlagRecord : 0) |
                   (damage[J] == 1.0f ? kSphFlagDamaged : 0);
}

void sph_velgrad(const SphField& f, std::int64_t I, double dt) {
    if (f.status[I] != 0) return;
    if (f.symmetry != 0)
        velgrad<true>(f, I, dt);
    else if (f.part(I).kernel_type == 0)
        lanes_run([&]<int N>() { velgrad_cubic<N>(f, I, dt); });
    else
        velgrad<false>(f, I, dt);
}

void sph_jaumann_dstrain(const SphField& f, std::int32_t variant, std::int64_t I, double dt) {
    if (variant <= 0 || variant > 3 || f.status[I] != 0) return;
    const float* G = f.grad + 9 * I;
    const float k = static_cast<float>(dt);
    const float gxx = G[0], gxy = G[1], gxz = G[2], gyx = G[3], gyy = G[4], gyz = G[5];
    const float gzx = G[6], gzy = G[7], gzz = G[8];
    if (variant == 1 || variant == 3) {
        const float T = (2.0f * gxx + 2.0f * gyy + 2.0f * gzz) / 3.0f;
        float* e = f.dstrain + 6 * I;
        e[0] = (2.0f * gxx - T) * k;
        e[1] = (2.0f * gyy - T) * k;
        e[2] = (2.0f * gzz - T) * k;
        e[3] = (gyx + gxy) * k;
        e[4] = (gyz + gzy) * k;
        e[5] = (gxz + gzx) * k;
    }
    if (variant == 2 || variant == 3) {
        float* s = f.stress + 6 * I;
        const float w1 = 0.5f * (gyx - gxy) * k, w2 = 0.5f * (gzy - gyz) * k,
                    w3 = 0.5f * (gxz - gzx) * k;
        const float xx = s[0], yy = s[1], zz = s[2], xy = s[3], yz = s[4], zx = s[5];
        s[0] = static_cast<float>(double(xx) - 2.0 * w1 * xy + 2.0 * w3 * zx);
        s[1] = static_cast<float>(double(yy) - 2.0 * w2 * yz + 2.0 * w1 * xy);
        s[2] = static_cast<float>(double(zz) - 2.0 * w3 * zx + 2.0 * w2 * yz);
        s[3] = xy + w1 * (xx - yy) + w3 * yz - w2 * zx;
        s[4] = yz + w2 * (yy - zz) + w1 * zx - w3 * xy;
        s[5] = zx + w3 * (zz - xx) + w2 * xy - w1 * yz;
    }
}

SphFluidParams sph_fluid_params(const double* P, double dt) {
    SphFluidParams c{};
    c.density = word(P, 1);
    c.bulk = word(P, 2);
    c.viscosity = word(P, 3);
    c.cutoff = word(P, 4);
    // The input turns a cut-off of 0 into "none"; a block filled elsewhere may still hold 0.
    if (c.cutoff == 0.0f) c.cutoff = -1e20f;
    c.shear_stiffness = word(P, 197);
    c.shear_limit = word(P, 8);
    c.viscosity_scale = word(P, 10);
    c.s = word(P, 199);
    c.gamma = word(P, 200);
    c.dt = static_cast<float>(dt);
    return c;
}

bool sph_fluid_viscous(const SphFluidParams& c) {
    return c.viscosity > 0.0f || c.shear_stiffness > 0.0f;
}

namespace {
sph_models::Item item_of(const SphField& f, std::int64_t I) {
    return {f.stress + 6 * I,
            1,
            f.dstrain + 6 * I,
            1,
            f.pressure + I,
            f.dvol[I],
            f.hist + I,
            f.S,
            f.x(I)[3],
            f.fluid_aux + 6 * I,
            1};
}
} // namespace

void sph_mat_fluid(const SphField& f, const SphFluidParams& c, std::int64_t I) {
    if (f.status[I] != 0) return;
    sph_models::fluid_update(item_of(f, I), c);
}

void sph_mat_jc(const SphField& f, const SphJcParams& c, std::int64_t I) {
    if (f.status[I] != 0) return;
    if (sph_models::jc_update(item_of(f, I), c).switch_off) f.status[I] = 1;
}

void sph_mat_metal(const SphField& f, const SphMetalParams& c, SphCurve curve, std::int64_t I) {
    if (f.status[I] != 0) return;
    sph_models::metal_update(item_of(f, I), c, curve);
}

SphJcParams sph_jc_params(const double* P, double dt) {
    SphJcParams c{};
    c.density = word(P, 1);
    c.a = word(P, 7);
    c.b = word(P, 8);
    c.n = word(P, 9);
    c.c = word(P, 10);
    c.m = word(P, 11);
    c.t0 = word(P, 12);
    c.tm = word(P, 13);
    c.eps0 = word(P, 14);
    c.rate_offset = word(P, 15);
    c.d = word(P, 17);
    c.e = word(P, 18);
    c.softening_limit = word(P, 20);
    c.shear = word(P, 197);
    c.bulk = word(P, 198);
    c.heat_capacity = word(P, 72);
    c.heat_fraction = word(P, 74);
    c.damage_type = nearest(P, 80);
    c.failure_type = nearest(P, 81);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = word(P, 82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

SphMetalParams sph_metal_params(const double* P, double dt) {
    SphMetalParams c{};
    c.density = word(P, 1);
    c.yield_curve = nearest(P, 7);
    c.c = word(P, 10);
    c.eps0 = word(P, 11);
    c.m = word(P, 12);
    c.t0 = word(P, 13);
    c.tm = word(P, 14);
    c.s0 = word(P, 15);
    c.s1 = word(P, 16);
    c.mu = word(P, 18);
    c.softening_limit = word(P, 21);
    c.residual = word(P, 23);
    c.shear = word(P, 197);
    c.bulk = word(P, 198);
    c.compression = word(P, 199);
    c.energy = word(P, 200);
    c.heat_capacity = word(P, 72);
    c.heat_fraction = word(P, 74);
    c.damage_type = nearest(P, 80);
    for (int k = 0; k < 9; ++k)
        c.dc[k] = word(P, 82 + k);
    c.dt = static_cast<float>(dt);
    return c;
}

namespace {

// The cells of the grid within H of p on each axis, ends included.
void surface_cells(const SphGrid& g, const float* p, float H, std::int32_t* lo, std::int32_t* hi) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = 0;
        hi[a] = 0;
        if (!(g.edge[a] > 0.0f) || g.n[a] <= 1) continue;
        const float l = std::floor((p[a] - H - g.lower[a]) / g.edge[a]);
        const float u = std::floor((p[a] + H - g.lower[a]) / g.edge[a]);
        lo[a] = !(l > 0.0f)              ? 0
                : l >= float(g.n[a] - 1) ? g.n[a] - 1
                                         : static_cast<std::int32_t>(l);
        hi[a] = !(u < float(g.n[a] - 1)) ? g.n[a] - 1
                : u < 0.0f               ? -1
                                         : static_cast<std::int32_t>(u);
    }
}

// Calls body(J, e, d, w) for every in-play candidate J != I of I's sub-part with q < 1 (e = 0),
// in cell order (z outermost) and the cells' own order; with symmetry planes each candidate,
// I included, is followed by its mirror images e = 1 .. 6 whose planes are all enabled and
// whose q < 1. d = p_I - p_J (of the image), w the weight of q.
template <class Body>
void surface_candidates(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                        std::int64_t I, Body&& body) {
    const float* p = f.x(I);
    const double H = double(p[3]) * c.support;
    if (!(H > 0.0)) return;
    std::int32_t lo[3], hi[3];
    surface_cells(g, p, static_cast<float>(H), lo, hi);
    const std::int32_t own = f.part_of[I];
    const auto meet = [&](std::int64_t J, std::int32_t e, const float* x) {
        double d[3];
        for (int a = 0; a < 3; ++a) {
            const double sg = (e >> a & 1) != 0 ? -1.0 : 1.0;
            d[a] = double(p[a]) - sg * x[a];
        }
        const double q = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / H;
        if (q < 1.0) body(J, e, d, (1.0 - q * q) * (1.0 - q * q));
    };
    for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                const std::int64_t cell =
                    ix + std::int64_t{g.n[0]} * (iy + std::int64_t{g.n[1]} * iz);
                for (std::int32_t l = g.pointers[cell]; l < g.pointers[cell + 1]; ++l) {
                    const std::int64_t J = g.list[l - 1] - f.first - 1;
                    if (J < 0 || J >= f.S || f.part_of[J] != own || f.status[J] != 0) continue;
                    const float* x = f.x(J);
                    if (J != I) meet(J, 0, x);
                    if (f.symmetry == 0) continue;
                    for (std::int32_t e = 1; e <= 6; ++e)
                        if ((f.symmetry & e) == e) meet(J, e, x);
                }
            }
}

} // namespace

void sph_surface_pass0(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, float* surface) {
    if (f.status[I] != 0) return;
    double sw = 0.0, sd[3] = {};
    surface_candidates(f, g, c, I, [&](std::int64_t, std::int32_t, const double* d, double w) {
        sw += w;
        for (int a = 0; a < 3; ++a)
            sd[a] += d[a] * w;
    });
    const double scale = double(f.x(I)[3]) * c.scale * std::max(0.001, sw);
    const double gv[3] = {sd[0] / scale, sd[1] / scale, sd[2] / scale};
    const double m = std::sqrt(gv[0] * gv[0] + gv[1] * gv[1] + gv[2] * gv[2]);
    float* o = surface + 4 * I;
    if (!(m > 0.0) || !std::isfinite(m)) {
        std::fill_n(o, 4, 0.0f);
        return;
    }
    for (int a = 0; a < 3; ++a)
        o[a] = static_cast<float>(gv[a] / m);
    o[3] = static_cast<float>(m);
}

void sph_surface_pass1(const SphField& f, const SphGrid& g, const SphSurfaceParams& c,
                       std::int64_t I, const float* surface, float* accum) {
    if (f.status[I] != 0) return;
    const float* ni = surface + 4 * I;
    if (!(ni[3] >= c.min_magnitude)) return;
    double N[3] = {ni[0], ni[1], ni[2]}, sum = 0.0;
    surface_candidates(f, g, c, I, [&](std::int64_t J, std::int32_t e, const double* d, double w) {
        const float* r = surface + 4 * J;
        if (!(r[3] >= c.min_magnitude)) return;
        // An image's normal is mirrored with it.
        float nj[3];
        for (int a = 0; a < 3; ++a)
            nj[a] = (e >> a & 1) != 0 ? -r[a] : r[a];
        const double dot = double(ni[0]) * nj[0] + double(ni[1]) * nj[1] + double(ni[2]) * nj[2];
        if (dot < 0.0) return;
        for (int a = 0; a < 3; ++a)
            N[a] += 0.2 * w * nj[a];
        // A neighbour farther out along the normal than I counts fully.
        const double out = ni[0] * d[0] + ni[1] * d[1] + ni[2] * d[2];
        sum += w * (out < 0.0 ? 1.0 : dot);
    });
    float* a = accum + 4 * I;
    for (int k = 0; k < 3; ++k)
        a[k] = static_cast<float>(N[k]);
    a[3] = static_cast<float>(sum);
}

void sph_surface_normalize(std::int64_t I, const float* accum, float* surface) {
    const float* a = accum + 4 * I;
    float* o = surface + 4 * I;
    const double n2 = double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2];
    if (!(a[3] > 0.6f) || !(n2 > 0.0)) {
        std::fill_n(o, 4, 0.0f);
        return;
    }
    const double r = 1.0 / std::sqrt(n2);
    for (int k = 0; k < 3; ++k)
        o[k] = static_cast<float>(a[k] * r);
    o[3] = static_cast<float>(7.84 / (double(a[3]) - 0.5718));
}

void sph_smooth_coord(const SphField& f, std::int64_t I, float* coord) {
    if (f.status[I] != 0) return;
    float* s = f.shift + 4 * I;
    float* x = coord + 8 * (f.first + I);
    for (int k = 0; k < 4; ++k) {
        x[k] -= s[k];
        s[k] = 0.0f;
    }
}

namespace {

// The running sums of one particle's force pass.
struct ForceSums {
    double A[3] = {};
    double Wv = 0.0;
    float w = 1.0f, pbar = 0.0f, g = 0.0f;
    std::int32_t close = 0;
};

// The other side of a pair: a neighbour, or the mirror image of a neighbour or of the
// particle itself. Lsum is null for an image, whose speed takes no gradient correction.
struct PairSide {
    const float *p, *v, *stress;
    const SphSubPart* part;
    float h, P, s13, s16, D;
    const float* Lsum;
    bool counts_close;
};

// The mirror of mask b (bit 1 plane x = 0, 2 y = 0, 4 z = 0) reverses a shear component when
// exactly one of its two axes is mirrored: xy (x, y), yz (y, z), zx (z, x).
float shear_sign(std::int32_t b, int c) {
    static constexpr std::int32_t kAxes[3] = {1 | 2, 2 | 4, 4 | 1};
    const std::int32_t m = b & kAxes[c - 3];
    return m == 1 || m == 2 || m == 4 ? -1.0f : 1.0f;
}

void add_pair(const SphField& f, std::int64_t I, const PairSide& o, double dt2, ForceSums& s) {
    const SphSubPart& sp = f.part(I);
    const SphSubPart& sj = *o.part;
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float d[3] = {o.p[0] - p[0], o.p[1] - p[1], o.p[2] - p[2]};
    const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(r > 0.0f)) return;
    const float h = std::min(f.h[I], o.h);
    // The real neighbours come from the list; an image farther than h meets nothing.
    if (o.Lsum == nullptr && !(r < h)) return;
    const float mj = o.v[3];
    const float rr = std::max(r, 1e-20f);
    const float n[3] = {d[0] / rr, d[1] / rr, d[2] / rr};
    const float s13 = f.slot(13, I), s16 = f.slot(16, I);
    const bool material_contact =
        sj.material_index != sp.material_index && (s13 == 1.0f || o.s13 == 1.0f);
    const bool contact = sj.kernel_type != sp.kernel_type || material_contact;
    const bool use_stress = sp.fluid_viscosity > 0.0f || sj.fluid_viscosity > 0.0f ||
                            ((sp.shear_modulus > 0.0f || sj.shear_modulus > 0.0f) &&
                             !material_contact && sj.kernel_type == sp.kernel_type);
    const float un = (o.v[0] - v[0]) * n[0] + (o.v[1] - v[1]) * n[1] + (o.v[2] - v[2]) * n[2];
    float u = un;
    if (o.Lsum != nullptr) {
        float nLn = 0.0f;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                nLn += n[a] * o.Lsum[3 * a + b] * n[b];
        u = un - r * nLn;
    }
    const float Di = sp.shear_modulus > 0.0f ? f.slot(2, I) : 0.0f;
    if (Di == 1.0f || o.D == 1.0f) u = std::min(0.0f, u);
    const float F = kernel_dw(r, h, sp.kernel_type);
    const float Gk = m * mj * F;
    const float ri = sp.reference_density, ci = sp.wave_speed;
    const float rj = sj.reference_density, cj = sj.wave_speed;
    const float Pi = f.pressure[I];
    const float cmin = std::min(ci, cj);
    float Tp = -Gk * (Pi / (ri * ri) + o.P / (rj * rj));
    float Tv = sp.option == 3 && sj.option == 3 ? 0.0f : Gk * 0.025f * cmin * u / (ri + rj);
    if (contact) {
        const float e = 0.75f * h - r;
        const float tau = 0.4f * h / cmin;
        Tp = std::max(0.0f, e - std::max(s16, o.s16)) * 0.2f * std::min(m, mj) / (tau * tau);
        Tv = std::max(0.0f, 0.05f * cmin * un / (ri + rj) * Gk);
        s.g = std::max(s.g, 1.1f * e);
    }
    float st[3] = {};
    if (use_stress) {
        const bool carries = sp.fluid_viscosity > 0.0f || sp.shear_modulus > 0.0f;
        const float* si = carries ? f.stress + 6 * I : nullptr;
        float sb[6];
        for (int k = 0; k < 6; ++k)
            sb[k] = 0.5f * ((si != nullptr ? si[k] : 0.0f) + o.stress[k]);
        const float rm = std::max(ri, rj);
        const float k = 2.0f * m * mj / (rm * rm) * F;
        st[0] = k * (sb[0] * n[0] + sb[3] * n[1] + sb[5] * n[2]);
        st[1] = k * (sb[3] * n[0] + sb[1] * n[1] + sb[4] * n[2]);
        st[2] = k * (sb[5] * n[0] + sb[4] * n[1] + sb[2] * n[2]);
    }
    for (int a = 0; a < 3; ++a)
        s.A[a] += double(n[a] * (Tv + Tp) + st[a]);
    s.Wv -= 0.5 * double(un) * Tv * dt2;
    if (r < h) {
        const float q = r / h;
        s.w += 1.0f - q;
        s.pbar += o.P * (1.0f - q);
    }
    if (o.counts_close && 0.5 * double(h) > double(r) && double(o.D) >= 0.99) ++s.close;
}

// The images of side o across the enabled planes, masks 1 to 6 whose planes are all enabled:
// the image through all three planes at once is not formed.
void add_images(const SphField& f, std::int64_t I, const PairSide& o, double dt2, ForceSums& s) {
    if (f.symmetry == 0) return;
    for (std::int32_t b = 1; b <= 6; ++b) {
        if ((f.symmetry & b) != b) continue;
        float p[3], v[4], st[6];
        for (int a = 0; a < 3; ++a) {
            const float sg = (b >> a & 1) != 0 ? -1.0f : 1.0f;
            p[a] = sg * o.p[a];
            v[a] = sg * o.v[a];
        }
        v[3] = o.v[3];
        for (int c = 0; c < 3; ++c)
            st[c] = o.stress[c];
        for (int c = 3; c < 6; ++c)
            st[c] = shear_sign(b, c) * o.stress[c];
        PairSide img = o;
        img.p = p;
        img.v = v;
        img.stress = st;
        img.Lsum = nullptr;
        img.counts_close = false;
        add_pair(f, I, img, dt2, s);
    }
}

// The listed pairs of sph_force one by one, with their mirror images.
void force_pairs(const SphField& f, std::int64_t I, double dt2, ForceSums& s) {
    static constexpr float kZero[6] = {};
    const float* Li = f.grad + 9 * I;
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    float Lsum[9];
    for (std::int32_t l = 0; l < f.counts[I]; ++l) {
        const std::int64_t J = list[l];
        const SphSubPart& sj = f.part(J);
        const bool carries_j = sj.fluid_viscosity > 0.0f || sj.shear_modulus > 0.0f;
        const float* Lj = f.grad + 9 * J;
        for (int k = 0; k < 9; ++k)
            Lsum[k] = Li[k] + Lj[k];
        const PairSide o{
            f.x(J),        f.v(J),        carries_j ? f.stress + 6 * J : kZero,
            &sj,           f.h[J],        f.pressure[J],
            f.slot(13, J), f.slot(16, J), sj.shear_modulus > 0.0f ? f.slot(2, J) : 0.0f,
            Lsum,          true};
        add_pair(f, I, o, dt2, s);
        add_images(f, I, o, dt2, s);
    }
}

// The listed pairs of sph_force for the cubic spline without mirror images, N pairs at a time:
// the neighbours' values gathered into blocks in list order, each pair's terms formed in lanes
// with add_pair's operations, then added into the sums pair by pair in list order.
struct ForceBlock {
    float x[3][kPairChunk], v[4][kPairChunk], L[9][kPairChunk], st[6][kPairChunk];
    float h[kPairChunk], P[kPairChunk], s16[kPairChunk], D[kPairChunk], rho[kPairChunk],
        c[kPairChunk];
    std::int32_t contact[kPairChunk], use_stress[kPairChunk], viscous[kPairChunk];
    double A[3][kPairChunk], Wv[kPairChunk];
    float w[kPairChunk], pw[kPairChunk], g[kPairChunk];
    std::int32_t ok[kPairChunk], gate[kPairChunk], close[kPairChunk];
};

template <int N>
void force_pairs_cubic(const SphField& f, std::int64_t I, double dt2, ForceSums& sums) {
    // The float terms take eight pairs at a time where four take the doubles (the kernel
    // derivative), as in the gradient: the float divisions and the root at full width.
    constexpr int F = kFloatLanes<N>;
    // The sums run in a local copy: through the reference they went to memory and back for
    // every pair, one store and reload on each chain.
    ForceSums s = sums;
    const SphSubPart& sp = f.part(I);
    const float* p = f.x(I);
    const float* v = f.v(I);
    const float m = v[3];
    const float hi = f.h[I];
    const float* Li = f.grad + 9 * I;
    const float s13 = f.slot(13, I), s16 = f.slot(16, I);
    const float Di = sp.shear_modulus > 0.0f ? f.slot(2, I) : 0.0f;
    const float ri = sp.reference_density, ci = sp.wave_speed;
    const float Pi = f.pressure[I];
    const bool carries = sp.fluid_viscosity > 0.0f || sp.shear_modulus > 0.0f;
    const float* si = f.stress + 6 * I;
    const std::int32_t* list = f.neighbours + std::int64_t{f.K} * I;
    const std::int32_t n = f.counts[I];
    const std::int32_t part = f.part_of[I];
    ForceBlock fb;
    // Once for all groups: formed inside the loop, the lanes were assembled anew in each group.
    const FL<F> hi_l = fl_splat<F>(hi), ri_l = fl_splat<F>(ri), ci_l = fl_splat<F>(ci);
    const FL<F> tiny = fl_splat<F>(1e-20f), nz = fl_splat<F>(-0.0f);
    const MFL<F> broken_i = fl_splat<F>(Di) == 1.0f;
    // The values every pair of a chunk takes, in lanes, over np pairs. Own: all pairs lie in
    // I's sub-part, whose values then hold for every neighbour (no contact pair, stresses used
    // as I carries them, the viscous term unless option 3); with whole records its pairs'
    // values come straight from the arrays, else from the gathered block. Returns whether
    // the pairs read straight from the arrays all lie in I's sub-part (the chunk is formed
    // again as a mixed one where not).
    const auto pairs = [&]<bool Own>(std::int32_t l0, std::int32_t nc, std::int32_t np,
                                     bool any_contact, bool any_stress) {
        [[maybe_unused]] MFL<F> all_own = m_not(MFL<F>{});
        for (std::int32_t i = 0; i < np; i += F) {
            FL<F> xj[4], vj[4], Lj[9], hj, Pj, s16j, Dj, stj[6] = {};
            if constexpr (Own && kWholeRecords<F>) {
                std::int64_t J[F]; // 4 J, see record_lanes
                group_offsets<F>(list + l0, i, nc, J);
                record_lanes<F>(f.coord + 8 * f.first, J, xj);
                record_lanes<F>(f.velo + 8 * f.first, J, vj);
                FL<F> l4[4];
                record_lanes<F, 9>(f.grad, J, l4);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    Lj[k] = l4[k];
                record_lanes<F, 9>(f.grad + 4, J, l4);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    Lj[4 + k] = l4[k];
                Lj[8] = fl_gather<F, 9>(f.grad + 8, J);
                hj = fl_gather<F>(f.h, J);
                Pj = fl_gather<F>(f.pressure, J);
                s16j = fl_gather<F>(f.hist + 16 * f.S, J);
                Dj = sp.shear_modulus > 0.0f ? fl_gather<F>(f.hist + 2 * f.S, J) : FL<F>{};
                MFL<F> own;
#pragma GCC unroll 8
                for (int q = 0; q < F; ++q) {
                    std::int32_t pj;
                    std::memcpy(&pj, at_offset(f.part_of, J[q]), sizeof pj);
                    own[q] = pj == part ? -1 : 0;
                }
                all_own &= own;
                if (any_stress) {
                    FL<F> s4[4];
                    record_lanes<F, 6>(f.stress, J, s4);
#pragma GCC unroll 4
                    for (int k = 0; k < 4; ++k)
                        stj[k] = s4[k];
                    stj[4] = fl_gather<F, 6>(f.stress + 4, J);
                    stj[5] = fl_gather<F, 6>(f.stress + 5, J);
                }
            } else {
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    xj[k] = fl_load<F>(fb.x[k] + i);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    vj[k] = fl_load<F>(fb.v[k] + i);
#pragma GCC unroll 9
                for (int k = 0; k < 9; ++k)
                    Lj[k] = fl_load<F>(fb.L[k] + i);
                hj = fl_load<F>(fb.h + i);
                Pj = fl_load<F>(fb.P + i);
                s16j = fl_load<F>(fb.s16 + i);
                Dj = fl_load<F>(fb.D + i);
                if (any_stress)
#pragma GCC unroll 6
                    for (int k = 0; k < 6; ++k)
                        stj[k] = fl_load<F>(fb.st[k] + i);
            }
            FL<F> d[3], dv[3];
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) {
                d[k] = xj[k] - p[k];
                dv[k] = vj[k] - v[k];
            }
            const FL<F> r = fl_sqrt<F>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const MFL<F> ok = r > 0.0f;
            const FL<F> h = l_min(hi_l, hj);
            const FL<F> mj = vj[3];
            const FL<F> rr = l_max(r, tiny);
            const FL<F> nr[3] = {d[0] / rr, d[1] / rr, d[2] / rr};
            const FL<F> un = dv[0] * nr[0] + dv[1] * nr[1] + dv[2] * nr[2];
            FL<F> nLn = FL<F>{};
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a)
#pragma GCC unroll 3
                for (int b = 0; b < 3; ++b)
                    nLn += nr[a] * (Li[3 * a + b] + Lj[3 * a + b]) * nr[b];
            FL<F> u = un - r * nLn;
            const MFL<F> broken = (Dj == 1.0f) | broken_i;
            u = broken ? l_min(FL<F>{}, u) : u;
            // The kernel derivative in doubles, N lanes at a time. The float quotient r / h is
            // the double one rounded to a float (53 >= 2 * 24 + 2 bits): one division for both.
            FL<F> q, dw;
#pragma GCC unroll 2
            for (int c = 0; c < F; c += N) {
                const FL<N> rc = lanes_at<FL<N>>(r, c), hc = lanes_at<FL<N>>(h, c);
                const DL<N> rd = to_d<N>(rc), hd = to_d<N>(hc);
                const DL<N> sq = rd / hd;
                const FL<N> qc = to_f<N>(sq);
                const FL<N> dc = cubic_dw_lanes<N>(rd, hd, sq, hc, qc);
                std::memcpy(reinterpret_cast<char*>(&q) + 4 * c, &qc, sizeof qc);
                std::memcpy(reinterpret_cast<char*>(&dw) + 4 * c, &dc, sizeof dc);
            }
            const FL<F> Gk = m * mj * dw;
            const FL<F> rj = Own ? ri_l : fl_load<F>(fb.rho + i);
            const FL<F> cj = Own ? ci_l : fl_load<F>(fb.c + i);
            const FL<F> cmin = l_min(ci_l, cj);
            FL<F> Tp = -Gk * (Pi / (ri * ri) + Pj / (rj * rj));
            FL<F> Tv = FL<F>{};
            if constexpr (Own) {
                if (sp.option != 3) Tv = Gk * 0.025f * cmin * u / (ri + rj);
            } else {
                Tv = mf_load<F>(fb.viscous + i) ? Gk * 0.025f * cmin * u / (ri + rj) : FL<F>{};
            }
            FL<F> g = FL<F>{};
            if (!Own && any_contact) {
                const MFL<F> contact = mf_load<F>(fb.contact + i);
                const FL<F> e = 0.75f * h - r;
                const FL<F> tau = 0.4f * h / cmin;
                const FL<F> over = e - l_max(fl_splat<F>(s16), s16j);
                const FL<F> Tpc =
                    l_max(FL<F>{}, over) * 0.2f * l_min(fl_splat<F>(m), mj) / (tau * tau);
                const FL<F> Tvc = l_max(FL<F>{}, 0.05f * cmin * un / (ri + rj) * Gk);
                Tp = contact ? Tpc : Tp;
                Tv = contact ? Tvc : Tv;
                g = 1.1f * e;
            }
            FL<F> st[3] = {FL<F>{}, FL<F>{}, FL<F>{}};
            if (any_stress) {
                FL<F> sb[6];
#pragma GCC unroll 6
                for (int k = 0; k < 6; ++k)
                    sb[k] = 0.5f * ((carries ? si[k] : 0.0f) + stj[k]);
                const FL<F> rm = l_max(ri_l, rj);
                const FL<F> k = 2.0f * m * mj / (rm * rm) * dw;
                st[0] = k * (sb[0] * nr[0] + sb[3] * nr[1] + sb[5] * nr[2]);
                st[1] = k * (sb[3] * nr[0] + sb[1] * nr[1] + sb[4] * nr[2]);
                st[2] = k * (sb[5] * nr[0] + sb[4] * nr[1] + sb[2] * nr[2]);
                if constexpr (!Own) {
                    const MFL<F> use = mf_load<F>(fb.use_stress + i);
#pragma GCC unroll 3
                    for (int a = 0; a < 3; ++a)
                        st[a] = use ? st[a] : FL<F>{};
                }
            }
            // A pair that does not count (r = 0, or not within h for w and pbar) adds the
            // identity of its sum, so that the sums below take every pair without a test:
            // s + -0 is s for every s (+0 would turn a -0 into +0), and s - +0 is s.
            const MFL<F> near = ok & (r < h);
            FL<F> At[3];
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a)
                At[a] = ok ? nr[a] * (Tv + Tp) + st[a] : nz;
            // The double stores N lanes at a time (a wider double vector is split anyway).
#pragma GCC unroll 2
            for (int c = 0; c < F; c += N) {
#pragma GCC unroll 3
                for (int a = 0; a < 3; ++a)
                    dl_store<N>(fb.A[a] + i + c, to_d<N>(lanes_at<FL<N>>(At[a], c)));
                const DL<N> wv =
                    0.5 * to_d<N>(lanes_at<FL<N>>(un, c)) * to_d<N>(lanes_at<FL<N>>(Tv, c)) * dt2;
                dl_store<N>(fb.Wv + i + c, to_md<N>(lanes_at<MFL<N>>(ok, c)) ? wv : DL<N>{});
            }
            fl_store<F>(fb.w + i, near ? 1.0f - q : nz);
            fl_store<F>(fb.pw + i, near ? Pj * (1.0f - q) : nz);
            if constexpr (!Own) { // read only in mixed chunks
                fl_store<F>(fb.g + i, g);
                mf_store<F>(fb.ok + i, ok);
            }
            // 0.5 h > r and Dj >= 0.99 of the scalar form, taken in doubles there: h > 2 r
            // is exact in floats (2 r overflows only where no h exceeds it), and 0.99f is the
            // least float at or above 0.99.
            mf_store<F>(fb.close + i, ok & (h > 2.0f * r) & (Dj >= 0.99f));
        }
        if constexpr (Own && kWholeRecords<F>)
            return !m_any<F>(m_not(all_own));
        else
            return true;
    };
    for (std::int32_t l0 = 0; l0 < n; l0 += kPairChunk) {
        const std::int32_t nc = std::min(kPairChunk, n - l0);
        const std::int32_t np = (nc + F - 1) / F * F;
        // The lanes past the list's end repeat its last pair and are never summed.
        const auto gather = [&] {
            for (std::int32_t i = 0; i < np; ++i) {
                const std::int64_t J = list[l0 + std::min(i, nc - 1)];
                const float* pj = f.x(J);
                const float* vj = f.v(J);
                const float* Lj = f.grad + 9 * J;
#pragma GCC unroll 3
                for (int k = 0; k < 3; ++k)
                    fb.x[k][i] = pj[k];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k)
                    fb.v[k][i] = vj[k];
#pragma GCC unroll 9
                for (int k = 0; k < 9; ++k)
                    fb.L[k][i] = Lj[k];
                fb.h[i] = f.h[J];
                fb.P[i] = f.pressure[J];
                fb.s16[i] = f.slot(16, J);
            }
        };
        bool own = true;
        if constexpr (kWholeRecords<F>) {
            // The sub-parts are read with the pairs' records: a chunk in I's own sub-part (the
            // common case) takes one pass without a scan ahead.
            own = pairs.template operator()<true>(l0, nc, np, false, carries);
        } else {
            for (std::int32_t i = 0; i < nc; ++i)
                own = own && f.part_of[list[l0 + i]] == part;
            if (own) {
                gather();
                for (std::int32_t i = 0; i < np; ++i)
                    fb.D[i] =
                        sp.shear_modulus > 0.0f ? f.slot(2, list[l0 + std::min(i, nc - 1)]) : 0.0f;
                if (carries)
                    for (std::int32_t i = 0; i < np; ++i) {
                        const float* sj = f.stress + 6 * list[l0 + std::min(i, nc - 1)];
#pragma GCC unroll 6
                        for (int k = 0; k < 6; ++k)
                            fb.st[k][i] = sj[k];
                    }
                pairs.template operator()<true>(l0, nc, np, false, carries);
            }
        }
        if (!own) {
            gather();
            bool any_contact = false, any_stress = false;
            for (std::int32_t i = 0; i < np; ++i) {
                const std::int64_t J = list[l0 + std::min(i, nc - 1)];
                const SphSubPart& sj = f.part(J);
                fb.D[i] = sj.shear_modulus > 0.0f ? f.slot(2, J) : 0.0f;
                fb.rho[i] = sj.reference_density;
                fb.c[i] = sj.wave_speed;
                const bool material_contact = sj.material_index != sp.material_index &&
                                              (s13 == 1.0f || f.slot(13, J) == 1.0f);
                const bool contact = sj.kernel_type != sp.kernel_type || material_contact;
                const bool use_stress = sp.fluid_viscosity > 0.0f || sj.fluid_viscosity > 0.0f ||
                                        ((sp.shear_modulus > 0.0f || sj.shear_modulus > 0.0f) &&
                                         !material_contact && sj.kernel_type == sp.kernel_type);
                fb.contact[i] = contact ? -1 : 0;
                fb.use_stress[i] = use_stress ? -1 : 0;
                fb.viscous[i] = sp.option == 3 && sj.option == 3 ? 0 : -1;
                any_contact = any_contact || contact;
                if (use_stress) {
                    any_stress = true;
                    const bool carries_j = sj.fluid_viscosity > 0.0f || sj.shear_modulus > 0.0f;
#pragma GCC unroll 6
                    for (int k = 0; k < 6; ++k)
                        fb.st[k][i] = carries_j ? f.stress[6 * J + k] : 0.0f;
                }
            }
            // The stresses are read only in a chunk with a pair that uses them.
            if (any_stress)
                for (std::int32_t i = 0; i < np; ++i)
                    if (fb.use_stress[i] == 0)
                        for (int k = 0; k < 6; ++k)
                            fb.st[k][i] = 0.0f;
            pairs.template operator()<false>(l0, nc, np, any_contact, any_stress);
        }
        for (std::int32_t i = 0; i < nc; ++i) {
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a)
                s.A[a] += fb.A[a][i];
            s.Wv -= fb.Wv[i];
            s.w += fb.w[i];
            s.pbar += fb.pw[i];
            s.close -= fb.close[i];
        }
        if (!own)
            for (std::int32_t i = 0; i < nc; ++i)
                if (fb.ok[i] != 0 && fb.contact[i] != 0) s.g = std::max(s.g, fb.g[i]);
    }
    sums = s;
}

} // namespace

// The models store their energies per unit volume for a density change read from the kernel
// sums, while the forces weigh pressures and stresses with the reference density: the work the
// forces do for a particle is m rho / rho_ref^2 times what it stores. That is the reference
// volume m / rho_ref inside a body, but only half of it at a held wall or a corner, whose
// kernel sums lack the far side; booked over the reference volume, the wall layers would hold
// more energy than was ever given to them.
double sph_work_volume(const SphField& f, std::int64_t I) {
    const SphSubPart& sp = f.part(I);
    const double m = f.v(I)[3];
    const double rho = sp.reference_density;
    if (!(rho > 0.0)) return m / sp.material_density;
    return m * double(f.density[I]) / (rho * rho);
}

SphEnergyDensity sph_energy_density(const SphField& f, std::int64_t I) {
    SphEnergyDensity e;
    const SphSubPart& sp = f.part(I);
    if (sp.shear_modulus > 0.0f) {
        const double q = vm6(f.stress + 6 * I);
        e.elastic = q * q / (6.0 * sp.shear_modulus);
    }
    e.volumetric = f.slot(10, I);
    e.plastic = f.slot(11, I);
    return e;
}

SphForce sph_force(const SphField& f, std::int64_t I, double dt2) {
    SphForce out;
    if (f.status[I] != 0) return out;
    const SphSubPart& sp = f.part(I);
    const bool carries = sp.fluid_viscosity > 0.0f || sp.shear_modulus > 0.0f;
    static constexpr float kZero[6] = {};
    const float* si = carries ? f.stress + 6 * I : kZero;
    const float Di = sp.shear_modulus > 0.0f ? f.slot(2, I) : 0.0f;
    const float s16 = f.slot(16, I);
    if (sp.shear_modulus > 0.0f) {
        const double V = sph_work_volume(f, I);
        const double q = vm6(si);
        out.elastic = V * q * q / (6.0 * sp.shear_modulus);
    }
    ForceSums s;
    s.pbar = f.pressure[I];
    s.g = s16 > 1e9f ? 0.0f : 1e10f;
    // The particle's own images: its values on both sides of each pair.
    add_images(
        f, I,
        {f.x(I), f.v(I), si, &sp, f.h[I], f.pressure[I], f.slot(13, I), s16, Di, nullptr, false},
        dt2, s);
    if (f.symmetry == 0 && sp.kernel_type == 0) {
        lanes_run([&]<int N>() { force_pairs_cubic<N>(f, I, dt2, s); });
    } else {
        force_pairs(f, I, dt2, s);
    }
    const float* b = f.aux_b + 4 * I;
    for (int a = 0; a < 3; ++a)
        out.f[a] = static_cast<float>(-(s.A[a] + b[a]));
    out.viscous = s.Wv;
    float* ax = f.aux_a + 4 * I;
    ax[0] = ax[1] = ax[2] = 0.0f;
    ax[3] = s.w;
    f.slot(14, I) = s.pbar / s.w;
    // Neighbours read slot 16 in this pass: the new value waits in its own array.
    f.overlap[I] = s.g < 1e9f ? s.g : s16;
    f.slot(22, I) = Di < 0.99f && s.close >= 1 && s.close <= 3 ? 1.0f : 0.0f;
    return out;
}

} // namespace tervane
