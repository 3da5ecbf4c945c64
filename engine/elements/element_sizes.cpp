#include "elements/element_sizes.hpp"

#include "core/timers.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr NamedArray<Pool::r> kSizeFactors[9] = {
    ip_tetl_size_sf, ip_hexl_size_sf, ip_tetq_size_sf, ip_hexq_size_sf, ip_tetc_size_sf,
    ip_hexc_size_sf, ip_pril_size_sf, ip_priq_size_sf, ip_pric_size_sf};

// Scale factors per element: direction factors, then the cap.
constexpr std::int32_t scale_factor_width(std::int32_t type) {
    switch (element_face_count(type)) {
    case 4:
        return 2;
    case 6:
        return 4;
    case 5:
        return 3;
    default:
        return 0;
    }
}

} // namespace

double element_size_factor(std::int32_t type) {
    switch (type) {
    case kTetLinear:
        return 2.7;
    case kHexLinear:
        return 0.96;
    case kTetQuadratic:
        return 1.5;
    case kHexQuadratic:
        return 0.8;
    case kTetCubic:
        return 1.2000000000000002;
    case kPrismLinear:
        return 0.8;
    case kPrismQuadratic:
    case kPrismCubic:
        return 0.5;
    default:
        return 0.0;
    }
}

void element_sizes_compute(const double* face_area, const double* point_volume,
                           const std::int32_t* element_faces, double* size,
                           const double* scale_factors, std::int32_t type,
                           std::int32_t points_per_element, std::int32_t faces_per_element,
                           std::int32_t count, double factor, std::int32_t sf_per_element) {
    const std::int32_t nf = faces_per_element;
    for (std::int32_t e = 0; e < count; ++e) {
        const double* q = scale_factors + static_cast<std::int64_t>(e) * sf_per_element;
        double s[6];
        if (nf == 4) {
            const double d = std::sqrt(1.0 + q[0]) * q[1];
            s[0] = s[1] = s[2] = s[3] = d;
        } else if (nf == 6) {
            s[0] = s[1] = std::sqrt(1.0 + q[0]) * q[3];
            s[2] = s[3] = std::sqrt(1.0 + q[1]) * q[3];
            s[4] = s[5] = std::sqrt(1.0 + q[2]) * q[3];
        } else {
            s[0] = s[1] = s[2] = std::sqrt(1.0 + q[0]) * q[2];
            s[3] = s[4] = std::sqrt(1.0 + q[1]) * q[2];
        }
        const double* v = point_volume + static_cast<std::int64_t>(e) * points_per_element;
        double volume = 0.0;
        for (std::int32_t p = 0; p < points_per_element; ++p) volume += v[p];
        const std::int32_t* f = element_faces + static_cast<std::int64_t>(e) * nf;
        double m = 0.0;
        for (std::int32_t j = 0; j < nf; ++j) {
            const double w = (type >= kPrismLinear && j < 3) ? 0.6 : 1.0;
            m = std::max(m, w * face_area[f[j] - 1] / s[j]);
        }
        // All faces collapsed: the previous size stands.
        if (m > 0.0) size[e] = volume * factor / m;
    }
}

void element_sizes_update() {
    timer_start_(kTimerTimeStep);
    if (face_total <= 0 || room(ip_face_area) < face_total) return;
    const double* area = ptr(ip_face_area);
    for (std::int32_t t : {kTetLinear, kHexLinear, kTetQuadratic, kHexQuadratic, kTetCubic,
                           kPrismLinear, kPrismQuadratic, kPrismCubic}) {
        const std::int32_t n = element_count(t);
        const SolidFamilyArrays& fa = solid_family(t);
        if (n <= 0 || room(fa.face) < std::int64_t{n} * element_face_count(t)) continue;
        element_sizes_compute(area, ptr(fa.volume), ptr(fa.face), ptr(fa.esize),
                              ptr(kSizeFactors[t - 1]), t, element_point_count(t),
                              element_face_count(t), n, element_size_factor(t),
                              scale_factor_width(t));
    }
}

} // namespace tervane
