/*
 * Refreshes the geometry of the element faces from the current node coordinates and, for external
 * faces, the motion data derived from it. external_faces_update decides whether this cycle needs a
 * refresh and times it; external_faces_compute does the work in two passes. The geometry pass must
 * end before the motion pass starts, since the latter measures distances from the new centres and
 * normals. A face writes only its own slots, so both passes can be split over ranges, and the
 * largest face size is merged from one value per range.
 */
#include "elements/external_faces.hpp"

#include "model/feature_counts.hpp"
#include "core/timers.hpp"
#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "elements/erosion.hpp"
#include "model/faces.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

double face_size_max = 0.0;

namespace {

// 1.0e20 as a 4-byte real, the start of the velocity box.
constexpr double kBig = static_cast<double>(1.0e20f);

// Reads the normals and centres that face_geometry has stored, so it is only right after that pass
// for the same coordinates. Faces with a zero ip_face_ext are skipped and keep their old values.
void face_motion(std::int64_t from, std::int64_t to) {
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face4 = ptr(ip_face_4);
    const std::int32_t* face5 = ptr(ip_face_5);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const std::int32_t* face_static = ptr(ip_face_static);
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    const double* norm = ptr(ip_face_norm);
    const double* center = ptr(ip_face_center);
    double* padding = ptr(ip_face_padding);
    double* vmax = ptr(ip_face_vmax);
    float* velo = ptr(ip_face_velo);
    for (std::int64_t f = from; f < to; ++f) {
        if (face_ext[f] == 0) continue;
        float* box = velo + 6 * f;
        // A face that is left as it is counts as standing still: its velocity box and top speed
        // become zero, while its padding keeps the stored value.
        if (face_static[f] == 2) {
            std::fill(box, box + 6, 0.0f);
            vmax[f] = 0.0;
            continue;
        }
        const double* n = norm + 3 * f;
        // The plane through the centre is n.x = t, so a node lies |n.x - t| away from it. With n =
        // (0, 0, 1), a centre at z = 2 and a corner at z = 2.1, d is 0.1 and the padding 0.13.
        const double t = vec_dot(n, center + 3 * f);
        double d = 0.0, w = 0.0;
        double lo[3] = {kBig, kBig, kBig}, hi[3] = {-kBig, -kBig, -kBig};
        const std::int32_t* rec = face1 + 6 * f;
        // A zero fourth node marks a triangle. Node ids count from 1, hence the - 1 in the
        // offsets.
        const int corners = rec[3] != 0 ? 4 : 3;
        for (int c = 0; c < corners; ++c) {
            const double* xn = x + 3 * std::int64_t{rec[c] - 1};
            const double* vn = v + 3 * std::int64_t{rec[c] - 1};
            d = std::max(d, std::abs(vec_dot(n, xn) - t));
            w = std::max(w, vec_dot(vn, vn));
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], vn[k]);
                hi[k] = std::max(hi[k], vn[k]);
            }
        }
        // Further nodes listed for the face: ip_face_4 holds 1-based positions into ip_face_5, and
        // entries of zero or below are passed over. They widen the padding and the top speed but
        // not the velocity box, which covers the corners alone.
        for (std::int32_t j = face4[f]; j < face4[f + 1]; ++j) {
            const std::int32_t node = face5[j - 1];
            if (node <= 0) continue;
            const double* xn = x + 3 * std::int64_t{node - 1};
            const double* vn = v + 3 * std::int64_t{node - 1};
            d = std::max(d, std::abs(vec_dot(n, xn) - t));
            w = std::max(w, vec_dot(vn, vn));
        }
        padding[f] = 1.3 * d;
        vmax[f] = std::sqrt(w);
        for (int k = 0; k < 3; ++k) {
            box[k] = static_cast<float>(lo[k]);
            box[3 + k] = static_cast<float>(hi[k]);
        }
    }
}

} // namespace

namespace {

// Centres, sizes, areas and outward normals of faces from..to-1; the largest size of the range
// is returned. Corner node ids of collapsed faces go to collapsed when it is given.
double face_geometry(std::int64_t from, std::int64_t to, std::vector<std::int32_t>* collapsed) {
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const std::int32_t* face_static = ptr(ip_face_static);
    const double* x = ptr(ip_node_coord);
    double* center = ptr(ip_face_center);
    double* size = ptr(ip_face_size);
    double* area = ptr(ip_face_area);
    double* norm = ptr(ip_face_norm);
    double largest = 0.0;
    for (std::int64_t f = from; f < to; ++f) {
        // Such a face keeps all its stored geometry and does not count towards the largest size.
        if (face_static[f] == 2) continue;
        const std::int32_t* rec = face1 + 6 * f;
        const bool quad = rec[3] != 0;
        const double* x1 = x + 3 * std::int64_t{rec[0] - 1};
        const double* x2 = x + 3 * std::int64_t{rec[1] - 1};
        const double* x3 = x + 3 * std::int64_t{rec[2] - 1};
        // With the third corner repeated, a triangle goes through the quad formulas: the diagonals
        // become edges 1-3 and 2-3, and half their cross product is still the area. Corners (0,0),
        // (1,0), (0,1) give the cross product 1 and the area 0.5.
        const double* x4 = quad ? x + 3 * std::int64_t{rec[3] - 1} : x3;
        // The diagonals in named scalars: written to a stack array element by element and read
        // back in pairs, they cost a failed store forwarding per face.
        const double a0 = x3[0] - x1[0], a1 = x3[1] - x1[1], a2 = x3[2] - x1[2];
        const double b0 = x4[0] - x2[0], b1 = x4[1] - x2[1], b2 = x4[2] - x2[2];
        double* c = center + 3 * f;
        if (quad) {
            for (int k = 0; k < 3; ++k)
                c[k] = (x1[k] + x2[k] + x3[k] + x4[k]) * 0.25;
        } else {
            for (int k = 0; k < 3; ++k)
                c[k] = (x1[k] + x2[k] + x3[k]) * (1.0 / 3.0);
        }
        // Only the centre follows the nodes here; size, area and normal stay as stored.
        if (face_static[f] == 1) continue;
        const double s =
            std::sqrt(std::max(a0 * a0 + a1 * a1 + a2 * a2, b0 * b0 + b1 * b1 + b2 * b2));
        size[f] = s;
        largest = std::max(largest, s);
        double n0 = a1 * b2 - a2 * b1, n1 = a2 * b0 - a0 * b2, n2 = a0 * b1 - a1 * b0;
        const double length = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2);
        // A face of zero area would divide by zero; its normal stays the zero vector instead.
        if (length != 0.0) {
            n0 /= length;
            n1 /= length;
            n2 /= length;
        } else if (collapsed != nullptr) {
            // Four entries per face, with 0 in the fourth place of a triangle, keep the list
            // aligned with the width of 4 passed to attn_add_int_array.
            for (int k = 0; k < 4; ++k)
                collapsed->push_back(k < 3 || quad ? at(ip_node_i2u, rec[k]) : 0);
        }
        area[f] = length * 0.5;
        double* out = norm + 3 * f;
        // The sign in ip_face_ext tells whether the corner order already gives the outward
        // direction (1) or its opposite (-1). For other values the stored normal is not touched.
        if (face_ext[f] == 1) {
            out[0] = n0, out[1] = n1, out[2] = n2;
        } else if (face_ext[f] == -1) {
            out[0] = -n0, out[1] = -n1, out[2] = -n2;
        }
    }
    return largest;
}

} // namespace

void external_faces_compute(std::int32_t report) {
    // Cleared before the early return, so the size reads 0 while the face arrays are not there.
    face_size_max = 0.0;
    const std::int32_t faces = face_total;
    // The face arrays are made with the faces; before that there is nothing to refresh.
    if (faces <= 0 || room(ip_face_static) < faces || room(ip_face_norm) < 3 * std::int64_t{faces})
        return;
    if (report == 1) {
        // The reporting call is set-up: one range, with the collapsed faces listed.
        std::vector<std::int32_t> collapsed;
        face_size_max = face_geometry(0, faces, &collapsed);
        if (!collapsed.empty()) {
            attn_begin(6);
            attn_add_string("note", "Collapsed element faces");
            attn_add_int_array("elements", collapsed, static_cast<std::int32_t>(collapsed.size()),
                               4);
            attn_end();
        }
    } else {
        // Each face by itself; the largest size is the largest of the ranges'.
        double largest[kSmpMaxRanges] = {};
        smp_for(faces, [&](std::int64_t from, std::int64_t to, std::int32_t k) {
            largest[k] = face_geometry(from, to, nullptr);
        });
        // Slots that no range has written still hold their initial 0 and cannot change the
        // maximum.
        for (std::int32_t k = 0; k < smp_range_slots(); ++k)
            face_size_max = std::max(face_size_max, largest[k]);
    }
    // The motion data is made only when pdomain_count or contact_count is nonzero and the velocity
    // array has its six values per face.
    if ((pdomain_count != 0 || contact_count != 0) && room(ip_face_velo) >= 6 * std::int64_t{faces})
        smp_for(faces, [](std::int64_t from, std::int64_t to, std::int32_t) {
            face_motion(from, to);
        });
}

void external_faces_update(std::int32_t report) {
    timer_start_(kTimerGeometry);
    // Without any of the other conditions, cycle 9 refreshes and cycles 10 and 11 work with its
    // geometry. The test on mesh_changed also holds for -1, so the cycle that follows a rebuild
    // refreshes too.
    if (contact_count != 0 || mesh_changed != 0 || cycle_counter % 3 == 0 ||
        powder_burn_flag == 1 || time_data[kCurrentTime] == time_start)
        external_faces_compute(report);
    timer_stop_(kTimerGeometry);
}

void external_faces_reset() {
    face_size_max = 0.0;
}

} // namespace tervane
