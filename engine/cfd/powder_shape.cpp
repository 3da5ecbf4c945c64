#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "elements/erosion.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <iostream>

namespace tervane {

using namespace powder;

namespace {

constexpr std::int32_t kQuantityVelocity = 7;
constexpr std::int32_t kMaxSolidFaces = 6;

void rows_write() {
    const int unit = output_file_unit(OutputFile::PowderBurnShapeFunctionOut);
    if (!io::unit_is_open(unit)) return;
    const double t = time_data[kCurrentTime];
    for (std::int32_t g = 1; g <= grain_count(); ++g)
        io::unit_write(unit, ffmt::E(t, 13, 6) + ffmt::I(g, 10) +
                                 ffmt::E(rgrain(g, kGrainDistance), 13, 6) +
                                 ffmt::E(rgrain(g, kGrainVolume), 13, 6) +
                                 ffmt::E(rgrain(g, kGrainArea), 13, 6));
}

} // namespace

double powder_shape_node_factor(std::int32_t n, float v) {
    double w = 1.0, s = 1.0;
    const double* nn = &at(ip_node_norm, 3 * std::int64_t{n} - 2);
    const double* x = &at(ip_node_coord, 3 * std::int64_t{n} - 2);
    const std::int32_t j0 = at(ip_node_face_ptr, n), j1 = at(ip_node_face_ptr, n + 1);
    for (std::int32_t j = j0; j < j1; ++j) {
        const std::int32_t f = at(ip_node_face_list, j);
        if (at(ip_face_ext, f) != 1) continue;
        at(ip_pburn_rface, f) = v;
        const double* fn = &at(ip_face_norm, 3 * std::int64_t{f} - 2);
        const double d = nn[0] * fn[0] + nn[1] * fn[1] + nn[2] * fn[2];
        if (d < 0.01) continue;
        const double* c = &at(ip_face_center, 3 * std::int64_t{f} - 2);
        // Only the sign of n_node . u matters, so u need not be normalised.
        const double side = nn[0] * (c[0] - x[0]) + nn[1] * (c[1] - x[1]) + nn[2] * (c[2] - x[2]);
        if (side < 0.0) {
            if (d < 0.8) w = std::min(std::max(w, 1.0 / d), 1.75);
        } else {
            s = std::max(std::min(s, 0.99 * d), 0.57);
        }
    }
    return w * s;
}

void powder_burn_shape_step() {
    const double v = current_unit_factors[kQuantityVelocity - 1];
    const double dt = time_data[kTimeStep];
    const std::int32_t grains = grain_count();
    std::int32_t faces[kMaxSolidFaces];
    for (std::int32_t g = 1; g <= grains; ++g) {
        const std::int32_t e0 = at(ip_pburn_ptr_element, g), e1 = at(ip_pburn_ptr_element, g + 1);
        double V = 0.0, A = 0.0;
        for (std::int32_t j = e0; j < e1; ++j) {
            const std::int32_t e = at(ip_pburn_element, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_pburn_element, 2 * std::int64_t{j});
            if (element_fail(e, t) != 1) V += element_volume(e, t);
        }
        for (std::int32_t j = e0; j < e1; ++j) {
            const std::int32_t e = at(ip_pburn_element, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_pburn_element, 2 * std::int64_t{j});
            if (element_fail(e, t) == 1) continue;
            if (element_volume(e, t) < 0.01 * at(ip_pburn_ip_vol, j)) {
                std::int32_t code = kErodeVolumetricStrain;
                element_erode(e, t, code);
                continue;
            }
            std::int32_t count = 0;
            element_faces(e, t, faces, count);
            for (std::int32_t k = 0; k < count; ++k)
                if (faces[k] > 0 && at(ip_face_ext, faces[k]) != 0) A += at(ip_face_area, faces[k]);
        }
        rgrain(g, kGrainVolume) = V;
        rgrain(g, kGrainArea) = A;
        if (V <= 0.0) continue;
        rgrain(g, kGrainDistance) = time_data[kCurrentTime] * v;
        const std::int32_t n0 = at(ip_pburn_ptr_node, g), n1 = at(ip_pburn_ptr_node, g + 1);
        for (std::int32_t j = n0; j < n1; ++j) {
            const std::int32_t n = at(ip_pburn_node, j);
            if (at(ip_node_ext, n) == 0 || at(ip_node_free, n) == 1) continue;
            const double step = powder_shape_node_factor(n, static_cast<float>(v)) * v * dt;
            for (std::int64_t c = 0; c < 3; ++c) {
                const double move = -step * at(ip_node_norm, 3 * std::int64_t{n} - 2 + c);
                at(ip_node_coord, 3 * std::int64_t{n} - 2 + c) += move;
                at(ip_node_disp, 3 * std::int64_t{n} - 2 + c) -= move;
            }
        }
    }
    if (time_data[kSinceText] >= time_data[kTextInterval]) rows_write();
}

void powder_burn_step(std::int32_t phase) {
    if (powder_burn_material_present[0] != 1) return;
    // The coupled mode stops the run at set-up: nothing of it runs here.
    if (cfd_domain_count == 1) return;
    if (phase == 1) powder_burn_shape_step();
}

} // namespace tervane
