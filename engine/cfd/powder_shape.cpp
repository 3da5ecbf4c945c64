/*
 * Burns powder grains back geometrically when no coupled domain runs: surface nodes move inward
 * against their normals, and each grain's volume, area and burnt distance are recorded. The step
 * relies on cached surface lists, redrawn when the surface flags or array sizes change, so that
 * interior elements and nodes need no face lookups. For each grain it sums element volumes, erodes
 * elements that have nearly vanished, totals the exposed area and then shifts the nodes by a
 * factor that allows for edges and corners. Result rows follow once all grains are updated, at the
 * text output interval.
 */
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
#include "elements/node_flags.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

namespace tervane {

using namespace powder;

namespace {

constexpr std::int32_t kQuantityVelocity = 7;

// Writes nothing unless the unit is open, so the file has to be created beforehand;
// powder_burn_echo() does that in pass 1.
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

namespace {

// The factor of a node with unit normal nn at x over the faces list[0..count) (face numbers),
// of which only those with ip_face_ext 1 count, or all of them when External says they are.
template <bool External>
double node_factor(const double* nn, const double* x, const std::int32_t* list, std::int32_t count,
                   float v) {
    // w lengthens the step at convex edges and stays within 1 to 1.75; s shortens it elsewhere and
    // stays within 0.57 to 1. With no counted face the factor is 1.
    double w = 1.0, s = 1.0;
    const double* normals = ptr(ip_face_norm);
    const double* centres = ptr(ip_face_center);
    const std::int32_t* ext = ptr(ip_face_ext);
    float* stamp = ptr(ip_pburn_rface);
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int64_t f = list[j] - 1;
        if (!External && ext[f] != 1) continue;
        // Stamped ahead of the angle test, so a face nearly square to the node normal is marked as
        // well although it has no say in the factor.
        stamp[f] = v;
        const double* fn = normals + 3 * f;
        const double d = nn[0] * fn[0] + nn[1] * fn[1] + nn[2] * fn[2];
        if (d < 0.01) continue;
        const double* c = centres + 3 * f;
        // Only the sign of n_node . u matters, so u need not be normalised.
        const double side = nn[0] * (c[0] - x[0]) + nn[1] * (c[1] - x[1]) + nn[2] * (c[2] - x[2]);
        // A face centre behind the node's tangent plane means a convex surface. At a cube corner d
        // = 0.577, so w = 1 / d = 1.732 and the faces recede evenly; on an edge with d = 0.707, w
        // = 1.414.
        if (side < 0.0) {
            if (d < 0.8) w = std::min(std::max(w, 1.0 / d), 1.75);
        } else {
            // Flat surfaces land here too: with side = 0 and d = 1 the factor is 0.99. A concave
            // face with d = 0.5 would give 0.495 and is raised to 0.57.
            s = std::max(std::min(s, 0.99 * d), 0.57);
        }
    }
    return w * s;
}

} // namespace

double powder_shape_node_factor(std::int32_t n, float v) {
    // The pointers count from 1, so the list is entered at j0 - 1, and the entry after the node's
    // own marks the end of its faces.
    const std::int32_t j0 = at(ip_node_face_ptr, n), j1 = at(ip_node_face_ptr, n + 1);
    return node_factor<false>(ptr(ip_node_norm) + 3 * std::int64_t{n - 1},
                              ptr(ip_node_coord) + 3 * std::int64_t{n - 1},
                              ptr(ip_node_face_list) + (j0 - 1), j1 - j0, v);
}

namespace {

// One copy shared by the whole file. surface_lists() brings it up to date, and the step then reads
// it directly.
SurfaceLists surface;

} // namespace

// The version alone is not enough: new totals or resized list arrays also make the stored
// positions stale. The initial -1 values force a refresh on first use.
bool powder::SurfaceLists::current(std::int32_t grain_total) const {
    return version == surface_flags_version && faces == face_total && nodes == node_total &&
           grains == grain_total && element_room == room(ip_pburn_element) &&
           node_room == room(ip_pburn_node);
}

void powder::SurfaceLists::refresh(std::int32_t grain_total) {
    version = surface_flags_version;
    faces = face_total;
    nodes = node_total;
    grains = grain_total;
    element_room = room(ip_pburn_element);
    node_room = room(ip_pburn_node);
    for (auto* v : {&element_ptr, &element_at, &element_face_ptr, &element_face, &node_ptr, &node,
                    &node_face_ptr, &node_face, &external_ptr, &external_face})
        v->clear();
    const std::int32_t* ext = ptr(ip_face_ext);
    const std::int32_t* pe = ptr(ip_pburn_element);
    const std::int32_t* node_ext = ptr(ip_node_ext);
    const std::int32_t* node_free = ptr(ip_node_free);
    const std::int32_t* face_ptr = ptr(ip_node_face_ptr);
    const std::int32_t* face_list = ptr(ip_node_face_list);
    const std::int32_t* grain_nodes = ptr(ip_pburn_node);
    // Both face tables open with 0, so entry i has its faces between pointers i and i + 1.
    element_face_ptr.push_back(0);
    node_face_ptr.push_back(0);
    for (std::int32_t g = 1; g <= grain_total; ++g) {
        element_ptr.push_back(static_cast<std::int32_t>(element_at.size()));
        for (std::int32_t j = at(ip_pburn_ptr_element, g); j < at(ip_pburn_ptr_element, g + 1);
             ++j) {
            // List positions count from 1 while pe counts from 0: position 3 is the pair pe[4],
            // pe[5].
            const std::int32_t e = pe[2 * std::int64_t{j} - 2];
            const SolidFamily& family = solid_descriptor(pe[2 * std::int64_t{j} - 1]);
            const std::int32_t* fc = &at(family.arrays.face, std::int64_t{e - 1} * family.faces + 1);
            const std::size_t before = element_face.size();
            for (std::int32_t k = 0; k < family.faces; ++k)
                if (fc[k] > 0 && ext[fc[k] - 1] != 0) element_face.push_back(fc[k]);
            // An element without an external face gets no entry, which is why element_at must
            // record the position j of those that do.
            if (element_face.size() == before) continue;
            element_at.push_back(j);
            element_face_ptr.push_back(static_cast<std::int32_t>(element_face.size()));
        }
        node_ptr.push_back(static_cast<std::int32_t>(node.size()));
        for (std::int32_t j = at(ip_pburn_ptr_node, g); j < at(ip_pburn_ptr_node, g + 1); ++j) {
            const std::int32_t n = grain_nodes[j - 1];
            if (node_ext[n - 1] == 0 || node_free[n - 1] == 1) continue;
            // Just faces with flag 1 are taken here, which lets node_factor<true> skip the flag
            // test; the element and external lists take every nonzero flag. A node left without
            // faces still gets an entry, with an empty range.
            for (std::int32_t q = face_ptr[n - 1]; q < face_ptr[n]; ++q)
                if (ext[face_list[q - 1] - 1] == 1) node_face.push_back(face_list[q - 1]);
            node.push_back(n);
            node_face_ptr.push_back(static_cast<std::int32_t>(node_face.size()));
        }
    }
    element_ptr.push_back(static_cast<std::int32_t>(element_at.size()));
    node_ptr.push_back(static_cast<std::int32_t>(node.size()));
    // The external faces of grain nodes; other nodes get none.
    in_grain.assign(std::size_t(std::max(node_total, 0)), 0);
    // The node lists of all grains lie end to end, so one loop up to the last end pointer covers
    // them. Without grains that pointer is not read.
    for (std::int32_t j = 1, end = grain_total > 0 ? at(ip_pburn_ptr_node, grain_total + 1) : 1;
         j < end; ++j)
        in_grain[std::size_t(grain_nodes[j - 1] - 1)] = 1;
    external_ptr.push_back(1);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        if (in_grain[std::size_t(n - 1)] != 0)
            for (std::int32_t q = face_ptr[n - 1]; q < face_ptr[n]; ++q)
                if (ext[face_list[q - 1] - 1] != 0) external_face.push_back(face_list[q - 1]);
        // Written for every node, in a grain or not, so that the table can be indexed by node
        // number like ip_node_face_ptr.
        external_ptr.push_back(static_cast<std::int32_t>(external_face.size()) + 1);
    }
}

powder::NodeArrays powder::external_node_arrays(const SurfaceLists& lists) {
    NodeArrays v;
    // These point into the vectors of lists, so the result is valid until the next refresh.
    v.face_ptr = lists.external_ptr.data();
    v.face_list = lists.external_face.data();
    return v;
}

const SurfaceLists& powder::surface_lists() {
    const std::int32_t grains = grain_count();
    if (!surface.current(grains)) surface.refresh(grains);
    return surface;
}

namespace {

// The volumes of a grain's elements, each summed over its points in point order; four
// elements side by side, so that their sums do not wait on one another.
std::vector<double> element_volumes;

// Takes list positions e0 up to but excluding e1 and writes the sums from out[0], so
// element_volumes must already hold e1 - e0 values. Failed elements are summed too; the caller
// skips them.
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
        // Elements of one type share the point count and the volume array, so both are looked up
        // once for the run.
        while (k < e1 && pe[2 * std::int64_t{k} - 1] == t)
            ++k;
        std::int32_t i = j;
        for (; i + 4 <= k; i += 4) {
            // The word offsets -2, 0, 2 and 4 pick the element numbers of four neighbouring pairs.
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
        // Takes what the blocks of four leave over: a run of 10 makes two blocks and two single
        // elements.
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
    // Called for its refresh; the loop below reads surface directly and would otherwise use
    // outdated lists.
    surface_lists();
    for (std::int32_t g = 1; g <= grains; ++g) {
        const std::int32_t e0 = at(ip_pburn_ptr_element, g), e1 = at(ip_pburn_ptr_element, g + 1);
        // The buffer grows to the largest grain met and is never shrunk, so later steps seldom
        // allocate.
        if (element_volumes.size() < std::size_t(std::max(e1 - e0, 0)))
            element_volumes.resize(std::size_t(e1 - e0));
        volumes_sum(e0, e1);
        double V = 0.0, A = 0.0;
        // One pass: an element eroded here still counts in this cycle's volume, as the volume
        // is that of the elements alive when the step starts. Grain elements are solids, read
        // straight from their family's arrays. Erosion grows no pool while the pass runs.
        const double* area = ptr(ip_face_area);
        const std::int32_t* pe = ptr(ip_pburn_element);
        const float* set_up = ptr(ip_pburn_ip_vol);
        const std::int32_t* outer = surface.element_at.data();
        const std::int32_t* outer_ptr = surface.element_face_ptr.data();
        const std::int32_t* outer_face = surface.element_face.data();
        std::int32_t next = surface.element_ptr[std::size_t(g - 1)];
        const std::int32_t last = surface.element_ptr[std::size_t(g)];
        std::int32_t type = 0;
        const std::int32_t* fail = nullptr;
        for (std::int32_t j = e0; j < e1; ++j) {
            const std::int32_t e = pe[2 * std::int64_t{j} - 2];
            const std::int32_t t = pe[2 * std::int64_t{j} - 1];
            // Walks the surface list in step with the grain's elements, both in ascending
            // position. It has to come before the failed-element test: a failed element that did
            // not move the cursor on would block it, and the area of all later elements would be
            // lost.
            const std::int32_t k = next < last && outer[next] == j ? next++ : -1;
            if (t != type) {
                type = t;
                fail = ptr(solid_descriptor(t).arrays.fail);
            }
            if (fail[e - 1] == 1) continue;
            const double volume = element_volumes[std::size_t(j - e0)];
            V += volume;
            // The sum over all points is held against one percent of the smallest point volume at
            // set-up: for 2.0 the element erodes below 0.02. Its volume is already in V, but its
            // faces add no area.
            if (volume < 0.01 * set_up[j - 1]) {
                std::int32_t code = kErodeVolumetricStrain;
                element_erode(e, t, code);
                continue;
            }
            if (k < 0) continue;
            for (std::int32_t q = outer_ptr[k]; q < outer_ptr[k + 1]; ++q)
                A += area[outer_face[q] - 1];
        }
        rgrain(g, kGrainVolume) = V;
        rgrain(g, kGrainArea) = A;
        // A grain with no volume left has its zero volume and its area recorded, but its distance
        // stays at the last value and its nodes stop moving.
        if (V <= 0.0) continue;
        rgrain(g, kGrainDistance) = time_data[kCurrentTime] * v;
        const double* normal = ptr(ip_node_norm);
        double* coord = ptr(ip_node_coord);
        double* disp = ptr(ip_node_disp);
        const std::int32_t* moving = surface.node.data();
        const std::int32_t* face_ptr = surface.node_face_ptr.data();
        const std::int32_t* faces = surface.node_face.data();
        for (std::int32_t j = surface.node_ptr[std::size_t(g - 1)];
             j < surface.node_ptr[std::size_t(g)]; ++j) {
            const std::int32_t n = moving[j];
            const std::int64_t o = 3 * std::int64_t{n - 1};
            // Face normals and centres are not recomputed in this loop, so a node's factor does
            // not depend on which nodes have moved before it.
            const double factor = node_factor<true>(normal + o, coord + o, faces + face_ptr[j],
                                                    face_ptr[j + 1] - face_ptr[j],
                                                    static_cast<float>(v));
            const double step = factor * v * dt;
            // The displacement follows the node, as every other move of a node keeps it.
            for (std::int64_t c = 0; c < 3; ++c) {
                // Taking the same amount from both keeps coordinate minus displacement, the node's
                // reference position, unchanged.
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
    // The coupled step receives every phase and sorts them out itself, while the geometric step
    // must run once per cycle and therefore acts on phase 1 alone.
    if (cfd_domain_count == 1)
        powder_burn_cfd_step(phase);
    else if (phase == 1)
        powder_burn_shape_step();
}

} // namespace tervane
