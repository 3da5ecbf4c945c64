#include "elements/element_sizes.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

double element_size_factor(std::int32_t type) {
    return is_solid_type(type) ? solid_descriptor(type).size_factor : 0.0;
}

// Lane vectors pass only inside the hexahedra's lane kernel below.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The sizes of hexahedra e0, e0 + 1, .. (six faces each) N side by side, each lane taking the
// operations of the element loop below in its order (the face weight of a hexahedron is 1,
// whose product changes no value); returns the first element not done, a multiple of N.
template <int N>
std::int32_t hexahedron_sizes(const double* face_area, const double* point_volume,
                              const std::int32_t* element_faces, double* size,
                              const double* scale_factors, std::int32_t points, std::int32_t count,
                              double factor, std::int32_t sf) {
    using Real = Lanes<N>;
    std::int32_t e0 = 0;
    for (; e0 + N <= count; e0 += N) {
        const double* q = scale_factors + static_cast<std::int64_t>(e0) * sf;
        const Real cap = gather_lanes<N>(q, sf, 3);
        Real s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = lanes_sqrt<N, InLanesRun>(1.0 + gather_lanes<N>(q, sf, k)) * cap;
        const double* v = point_volume + static_cast<std::int64_t>(e0) * points;
        Real volume = Real{};
        for (std::int32_t p = 0; p < points; ++p)
            volume += gather_lanes<N>(v, points, p);
        const std::int32_t* f = element_faces + static_cast<std::int64_t>(e0) * 6;
        Real m = Real{};
        for (int j = 0; j < 6; ++j) {
            const Real a = lanes_from<N>([&](int l) { return face_area[f[6 * l + j] - 1]; });
            const Real r = a / s[j / 2];
            m = m < r ? r : m;
        }
        const Real out = volume * factor / m;
        const auto positive = m > 0.0;
        // All faces collapsed: the previous size stands.
        lanes_to<N>(out, [&](int l, double x) {
            if (lane_on<N>(positive, l)) size[e0 + l] = x;
        });
    }
    return e0;
}

} // namespace

void element_sizes_compute(const double* face_area, const double* point_volume,
                           const std::int32_t* element_faces, double* size,
                           const double* scale_factors, std::int32_t type,
                           std::int32_t points_per_element, std::int32_t faces_per_element,
                           std::int32_t count, double factor, std::int32_t sf_per_element) {
    const std::int32_t nf = faces_per_element;
    std::int32_t from = 0;
    if (nf == 6 && sf_per_element >= 4)
        lanes_run([&]<int N>() {
            if constexpr (N > 1)
                from =
                    hexahedron_sizes<N>(face_area, point_volume, element_faces, size, scale_factors,
                                        points_per_element, count, factor, sf_per_element);
        });
    for (std::int32_t e = from; e < count; ++e) {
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

namespace {

// The family whose sizes the time step's element pass computes, range by range, just before it
// reads them (0: none): the sizes and the steps of an element then take one wake-up of the
// threads and one pass over the elements instead of two.
std::int32_t deferred_family = 0;

// The sizes of family d can be computed (its arrays are made); area is the face-area array.
bool sizes_due(const SolidFamily& d, const double*& area) {
    if (face_total <= 0 || room(ip_face_area) < face_total) return false;
    const std::int32_t n = element_count(d.code);
    if (d.size_factor == 0.0 || n <= 0 || room(d.arrays.face) < std::int64_t{n} * d.faces)
        return false;
    area = ptr(ip_face_area);
    return true;
}

void sizes_range(const SolidFamily& d, const double* area, std::int64_t from, std::int64_t to) {
    const SolidFamilyArrays& fa = d.arrays;
    element_sizes_compute(area, ptr(fa.volume) + from * d.points, ptr(fa.face) + from * d.faces,
                          ptr(fa.esize) + from, ptr(fa.size_sf) + from * d.size_factors, d.code,
                          d.points, d.faces, static_cast<std::int32_t>(to - from), d.size_factor,
                          d.size_factors);
}

void sizes_update(std::int32_t skip) {
    for (const SolidFamily& d : kSolidFamilies) {
        const double* area = nullptr;
        if (d.code == skip || !sizes_due(d, area)) continue;
        // Each element by itself: ranges of elements on the threads.
        smp_for(element_count(d.code), [&](std::int64_t from, std::int64_t to, std::int32_t) {
            sizes_range(d, area, from, to);
        });
    }
}

} // namespace

void element_sizes_update() {
    timer_start_(kTimerTimeStep);
    deferred_family = 0;
    sizes_update(0);
}

void element_sizes_update_before_step() {
    timer_start_(kTimerTimeStep);
    deferred_family = 0;
    // Only the first family the time step visits: its pass runs before any other family's
    // pass can have committed an erosion, so its sizes see the faces and volumes a separate
    // loop here would see.
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        if (element_count(t) <= 0) continue;
        const double* area = nullptr;
        if (sizes_due(solid_descriptor(t), area)) deferred_family = t;
        break;
    }
    sizes_update(deferred_family);
}

bool element_sizes_deferred(std::int32_t type) {
    if (type == 0 || type != deferred_family) return false;
    deferred_family = 0;
    return true;
}

void element_sizes_range(std::int32_t type, std::int64_t from, std::int64_t to) {
    const SolidFamily& d = solid_descriptor(type);
    const double* area = nullptr;
    if (from < to && sizes_due(d, area)) sizes_range(d, area, from, to);
}

void element_sizes_reset() {
    deferred_family = 0;
}

} // namespace tervane
