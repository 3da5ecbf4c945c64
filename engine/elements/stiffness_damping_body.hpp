#pragma once
// Stiffness-proportional damping of one solid or shell family, element by element: mode 1 forms
// each point's damping stress from its strain increment and adds it to the stress, mode 2
// takes the stored damping stress off again. The CPU damping pass and the GPU solver's element
// modules both run it.

#include "core/device_callable.hpp"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
#include <emmintrin.h>
#endif

namespace tervane {

// One family on explicit arrays (count elements of points points each): data 2 per element
// (eta, tau), dstress and stress 6 per point, deps 6 per point (engineering shears), volume 1
// per point; skip[e] true leaves element e alone (rigid or failed). Returns the work the mode-1
// stresses do on the strain increments.
struct DampingFamilyArrays {
    std::int32_t count;
    std::int32_t points;
    const float* data;
    float* dstress;
    const double* deps;
    double* stress;
    const double* volume;
};
template <class Skip>
double stiffness_damping_family(const DampingFamilyArrays& f, std::int32_t mode, double dt,
                                Skip&& skip);

} // namespace tervane

namespace tervane {

namespace damping_detail {

// Two components of one point at a time: coefficients c, strain increments d, the stored damping
// stresses s (updated) and the stresses t (the new damping stresses added); the two products of
// damping stress and strain increment join the two lanes of products.
#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
// Two 4-byte stresses widened to two doubles; the pair is only 4-byte aligned.
inline __m128d float_pair_load(const float* s) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
}

inline void pair_add(__m128d c, __m128d g, const double* d, float* s, double* t,
                     __m128d& products) {
    const __m128d dd = _mm_loadu_pd(d);
    const __m128d old = float_pair_load(s);
    const __m128 now = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(c, dd), _mm_mul_pd(g, old)));
    // The pair of 4-byte stresses is only 4-byte aligned: a 64-bit integer store may take it.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s), _mm_castps_si128(now));
    const __m128d kept = _mm_cvtps_pd(now);
    _mm_storeu_pd(t, _mm_add_pd(_mm_loadu_pd(t), kept));
    products = _mm_add_pd(products, _mm_mul_pd(kept, dd));
}
#endif

} // namespace damping_detail

// Element e alone: mode 1 hands book(q, w) the work w of point q's new damping stresses, point
// after point (not at all when eta is 0); mode 2 books nothing. The family loop and the element
// modules' launches run it.
template <class Book>
TV_HD inline void stiffness_damping_element(const DampingFamilyArrays& f, std::int32_t e,
                                            std::int32_t mode, double dt, Book&& book) {
    const std::int64_t width = 6 * std::int64_t{f.points};
    float* sd = f.dstress + width * e;
    double* sig = f.stress + width * e;
    if (mode != 1) {
#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
        for (std::int64_t j = 0; j < width; j += 2) {
            const __m128d old = damping_detail::float_pair_load(sd + j);
            _mm_storeu_pd(sig + j, _mm_sub_pd(_mm_loadu_pd(sig + j), old));
        }
#else
        for (std::int64_t j = 0; j < width; ++j)
            sig[j] -= sd[j];
#endif
        return;
    }
    const double eta = f.data[2 * std::int64_t{e}];
    if (eta == 0.0) return;
    const double tau = f.data[2 * std::int64_t{e} + 1];
    const double g = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
    const double fn = (1.0 - g) * eta / dt, fs = 0.5 * fn;
    const double* de = f.deps + width * e;
    const double* vol = f.volume + std::int64_t{f.points} * e;
    // The stress added is the stored one, so that mode 2 takes off exactly it. The products
    // are summed in two lanes, the even and the odd components, and the lanes then added.
#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
    const __m128d c0 = _mm_set1_pd(fn), c1 = _mm_set_pd(fs, fn), c2 = _mm_set1_pd(fs);
    const __m128d gg = _mm_set1_pd(g);
    for (std::int32_t q = 0; q < f.points; ++q) {
        const std::int64_t j = 6 * std::int64_t{q};
        __m128d p = _mm_setzero_pd();
        damping_detail::pair_add(c0, gg, de + j, sd + j, sig + j, p);
        damping_detail::pair_add(c1, gg, de + j + 2, sd + j + 2, sig + j + 2, p);
        damping_detail::pair_add(c2, gg, de + j + 4, sd + j + 4, sig + j + 4, p);
        double lanes[2];
        _mm_storeu_pd(lanes, p);
        book(q, (lanes[0] + lanes[1]) * vol[q]);
    }
#else
    const double c[6] = {fn, fn, fn, fs, fs, fs};
    for (std::int32_t q = 0; q < f.points; ++q) {
        double lanes[2] = {0.0, 0.0};
        for (int i = 0; i < 6; ++i) {
            const std::int64_t j = 6 * std::int64_t{q} + i;
            const float s = static_cast<float>(c[i] * de[j] + g * double{sd[j]});
            sd[j] = s;
            sig[j] += s;
            lanes[i % 2] += s * de[j];
        }
        book(q, (lanes[0] + lanes[1]) * vol[q]);
    }
#endif
}

template <class Skip>
double stiffness_damping_family(const DampingFamilyArrays& f, std::int32_t mode, double dt,
                                Skip&& skip) {
    double work = 0.0;
    for (std::int32_t e = 0; e < f.count; ++e) {
        if (skip(e)) continue;
        stiffness_damping_element(f, e, mode, dt, [&](std::int32_t, double w) { work += w; });
    }
    return work;
}

} // namespace tervane
