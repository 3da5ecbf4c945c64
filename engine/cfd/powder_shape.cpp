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
#include "model/solid_families.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

namespace tervane {

using namespace powder;

namespace {

constexpr std::int32_t kQuantityVelocity = 7;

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
    const double* nn = ptr(ip_node_norm) + 3 * std::int64_t{n - 1};
    const double* x = ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
    const double* normals = ptr(ip_face_norm);
    const double* centres = ptr(ip_face_center);
    const std::int32_t* ext = ptr(ip_face_ext);
    const std::int32_t* list = ptr(ip_node_face_list);
    float* stamp = ptr(ip_pburn_rface);
    const std::int32_t j0 = at(ip_node_face_ptr, n), j1 = at(ip_node_face_ptr, n + 1);
    for (std::int32_t j = j0; j < j1; ++j) {
        const std::int64_t f = list[j - 1] - 1;
        if (ext[f] != 1) continue;
        stamp[f] = v;
        const double* fn = normals + 3 * f;
        const double d = nn[0] * fn[0] + nn[1] * fn[1] + nn[2] * fn[2];
        if (d < 0.01) continue;
        const double* c = centres + 3 * f;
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

namespace {

// The volumes of a grain's elements, each summed over its points in point order; four
// elements side by side, so that their sums do not wait on one another.
std::vector<double> element_volumes;

void volumes_sum(std::int32_t e0, std::int32_t e1) {
    const std::int32_t* pe = ptr(ip_pburn_element);
    double* out = element_volumes.data();
    std::int32_t j = e0;
    while (j < e1) {
        const std::int32_t t = pe[2 * std::int64_t{j} - 1];
        const SolidFamily& family = solid_descriptor(t);
        const std::int32_t q = family.points;
        const double* volume = ptr(family.arrays.volume);
        // The run of elements of this type.
        std::int32_t k = j + 1;
        while (k < e1 && pe[2 * std::int64_t{k} - 1] == t)
            ++k;
        std::int32_t i = j;
        for (; i + 4 <= k; i += 4) {
            const double* a = volume + std::int64_t{pe[2 * std::int64_t{i} - 2] - 1} * q;
            const double* b = volume + std::int64_t{pe[2 * std::int64_t{i} + 0] - 1} * q;
            const double* c = volume + std::int64_t{pe[2 * std::int64_t{i} + 2] - 1} * q;
            const double* d = volume + std::int64_t{pe[2 * std::int64_t{i} + 4] - 1} * q;
            double sa = 0.0, sb = 0.0, sc = 0.0, sd = 0.0;
            for (std::int32_t p = 0; p < q; ++p) {
                sa += a[p];
                sb += b[p];
                sc += c[p];
                sd += d[p];
            }
            out[i - e0] = sa;
            out[i - e0 + 1] = sb;
            out[i - e0 + 2] = sc;
            out[i - e0 + 3] = sd;
        }
        for (; i < k; ++i) {
            const double* a = volume + std::int64_t{pe[2 * std::int64_t{i} - 2] - 1} * q;
            double sa = 0.0;
            for (std::int32_t p = 0; p < q; ++p)
                sa += a[p];
            out[i - e0] = sa;
        }
        j = k;
    }
}

} // namespace

void powder_burn_shape_step() {
    const double v = current_unit_factors[kQuantityVelocity - 1];
    const double dt = time_data[kTimeStep];
    const std::int32_t grains = grain_count();
    for (std::int32_t g = 1; g <= grains; ++g) {
        const std::int32_t e0 = at(ip_pburn_ptr_element, g), e1 = at(ip_pburn_ptr_element, g + 1);
        if (element_volumes.size() < std::size_t(std::max(e1 - e0, 0)))
            element_volumes.resize(std::size_t(e1 - e0));
        volumes_sum(e0, e1);
        double V = 0.0, A = 0.0;
        // One pass: an element eroded here still counts in this cycle's volume, as the volume
        // is that of the elements alive when the step starts. Grain elements are solids, read
        // straight from their family's arrays. Erosion grows no pool while the pass runs.
        const std::int32_t* ext = ptr(ip_face_ext);
        const double* area = ptr(ip_face_area);
        const std::int32_t* pe = ptr(ip_pburn_element);
        const float* set_up = ptr(ip_pburn_ip_vol);
        std::int32_t type = 0;
        const std::int32_t* fail = nullptr;
        const std::int32_t* face = nullptr;
        std::int32_t nfaces = 0;
        for (std::int32_t j = e0; j < e1; ++j) {
            const std::int32_t e = pe[2 * std::int64_t{j} - 2];
            const std::int32_t t = pe[2 * std::int64_t{j} - 1];
            if (t != type) {
                const SolidFamily& family = solid_descriptor(t);
                type = t;
                fail = ptr(family.arrays.fail);
                face = ptr(family.arrays.face);
                nfaces = family.faces;
            }
            if (fail[e - 1] == 1) continue;
            const double volume = element_volumes[std::size_t(j - e0)];
            V += volume;
            if (volume < 0.01 * set_up[j - 1]) {
                std::int32_t code = kErodeVolumetricStrain;
                element_erode(e, t, code);
                continue;
            }
            const std::int32_t* faces = face + std::int64_t{e - 1} * nfaces;
            for (std::int32_t k = 0; k < nfaces; ++k)
                if (faces[k] > 0 && ext[faces[k] - 1] != 0) A += area[faces[k] - 1];
        }
        rgrain(g, kGrainVolume) = V;
        rgrain(g, kGrainArea) = A;
        if (V <= 0.0) continue;
        rgrain(g, kGrainDistance) = time_data[kCurrentTime] * v;
        const std::int32_t n0 = at(ip_pburn_ptr_node, g), n1 = at(ip_pburn_ptr_node, g + 1);
        const std::int32_t* nodes = ptr(ip_pburn_node);
        const std::int32_t* node_ext = ptr(ip_node_ext);
        const std::int32_t* node_free = ptr(ip_node_free);
        const double* normal = ptr(ip_node_norm);
        double* coord = ptr(ip_node_coord);
        double* disp = ptr(ip_node_disp);
        for (std::int32_t j = n0; j < n1; ++j) {
            const std::int32_t n = nodes[j - 1];
            if (node_ext[n - 1] == 0 || node_free[n - 1] == 1) continue;
            const double step = powder_shape_node_factor(n, static_cast<float>(v)) * v * dt;
            const std::int64_t o = 3 * std::int64_t{n - 1};
            // The displacement follows the node, as every other move of a node keeps it.
            for (std::int64_t c = 0; c < 3; ++c) {
                const double move = step * normal[o + c];
                coord[o + c] -= move;
                disp[o + c] -= move;
            }
        }
    }
    if (time_data[kSinceText] >= time_data[kTextInterval]) rows_write();
}

void powder_burn_step(std::int32_t phase) {
    if (powder_burn_material_present[0] != 1) return;
    if (cfd_domain_count == 1)
        powder_burn_cfd_step(phase);
    else if (phase == 1)
        powder_burn_shape_step();
}

} // namespace tervane
