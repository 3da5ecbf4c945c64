#include "elements/element_sizes.hpp"

#include "core/timers.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

double element_size_factor(std::int32_t type) {
    return is_solid_type(type) ? solid_descriptor(type).size_factor : 0.0;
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
    for (const SolidFamily& d : kSolidFamilies) {
        const std::int32_t n = element_count(d.code);
        const SolidFamilyArrays& fa = d.arrays;
        if (d.size_factor == 0.0 || n <= 0 || room(fa.face) < std::int64_t{n} * d.faces) continue;
        const double* volume = ptr(fa.volume);
        const std::int32_t* faces = ptr(fa.face);
        double* size = ptr(fa.esize);
        const double* factors = ptr(fa.size_sf);
        // Each element by itself: ranges of elements on the threads.
        smp_for(n, [&](std::int64_t from, std::int64_t to, std::int32_t) {
            element_sizes_compute(area, volume + from * d.points, faces + from * d.faces,
                                  size + from, factors + from * d.size_factors, d.code, d.points,
                                  d.faces, static_cast<std::int32_t>(to - from), d.size_factor,
                                  d.size_factors);
        });
    }
}

} // namespace tervane
