/*
 * Pulls the two faces of a split back together with a traction that falls as the gap between them
 * grows. The set-up copies two material parameters into a record per split face and raises the
 * switch; without that, the force pass returns at once. The force pass turns the gap of each
 * eligible face pair into equal and opposite nodal forces, keeps the largest gap in the record for
 * the next call, and hands the summed dissipation to the registered sink.
 */
#include "fracture/split_run.hpp"

#include "core/named_arrays.hpp"
#include "fracture/split_rows.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>

namespace tervane {

std::int32_t split_cohesive_switch = 0;

namespace {

SplitDissipationSink dissipation_sink = nullptr;

constexpr std::int32_t kSoftWords = 5;

// Share of a face's traction per node, in the order of face_nodes.
double node_weight(std::int32_t kind, std::int32_t j) {
    // The shares of a kind add up to 1 within rounding, so the face force is kept; for the default
    // kind 4/64 + 24/64 + 36/64 = 1. Kind 3 loads its corners only.
    switch (kind) {
    case 1: return 1.0 / 3.0;
    case 2: return 0.25;
    case 3: return j < 3 ? 1.0 / 3.0 : 0.0;
    case 4: return j < 4 ? 0.027778 : j < 8 ? 0.111111 : 0.444444;
    case 5: return j < 3 ? 0.032 : j < 9 ? 0.07533 : 0.452;
    default: return j < 4 ? 1.0 / 64.0 : j < 12 ? 3.0 / 64.0 : 9.0 / 64.0;
    }
}

std::int32_t kind_nodes(std::int32_t kind) {
    return kind >= 1 && kind <= 5 ? kFaceKindNodes[kind] : 16;
}

void spread(std::int32_t f, const double* force, double sign, double* node_force) {
    std::int32_t nodes[kFaceNodesMax] = {};
    face_shape_nodes(f, nodes);
    const std::int32_t kind = face_kind(f);
    for (std::int32_t j = 0; j < kind_nodes(kind); ++j) {
        const std::int32_t n = nodes[j];
        // An empty node slot would index before the force array; its share is dropped, not
        // redistributed.
        if (n <= 0) continue;
        const double w = sign * node_weight(kind, j);
        for (int c = 0; c < 3; ++c)
            node_force[3 * std::int64_t{n - 1} + c] += w * force[c];
    }
}

} // namespace

void split_dissipation_sink_set(SplitDissipationSink sink) {
    dissipation_sink = sink;
}

void split_face_softening_setup() {
    const std::int32_t faces = face_total;
    for (std::int32_t f = 1; f <= faces; ++f) {
        if (at(ip_split_face_neigh, f) <= 0) continue;
        const std::int32_t owners_first = at(ip_face_2, f), owners_end = at(ip_face_2, f + 1);
        // The material is read from the sole owner, so a face with none or several gets no record
        // here.
        if (owners_end - owners_first != 1) continue;
        // Owners are stored as pairs counted from 1: owner entry 4 occupies words 7 and 8.
        const std::int32_t e = at(ip_face_3, 2 * std::int64_t{owners_first} - 1);
        const std::int32_t t = at(ip_face_3, 2 * std::int64_t{owners_first});
        const std::int32_t type = element_mat_type(e, t);
        if (type != 21 && type != 34) continue;
        const std::int32_t m = element_mat(e, t);
        const std::int64_t parm = std::int64_t{kMatParmWords} * (m - 1);
        const std::int64_t w = std::int64_t{kSoftWords} * (f - 1);
        at(ip_split_csoft, w + 1) = at(ip_mat_parm, parm + 83);
        at(ip_split_csoft, w + 2) = at(ip_mat_parm, parm + (type == 21 ? 12 : 13));
        split_cohesive_switch = 1;
    }
}

void split_cohesive_forces() {
    if (split_cohesive_switch == 0) return;
    const std::int32_t faces = face_total;
    const std::int32_t* neigh = ptr(ip_split_face_neigh);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* center = ptr(ip_face_center);
    const double* normal = ptr(ip_face_norm);
    const double* area = ptr(ip_face_area);
    double* soft = ptr(ip_split_csoft);
    double* node_force = ptr(ip_node_force);
    double dissipated = 0.0;
    for (std::int32_t f = 1; f <= faces; ++f) {
        const std::int32_t m = neigh[f - 1];
        // The pair is handled once, from its lower-numbered face, whose record alone holds the
        // history; this also drops faces without a neighbour (0).
        if (m < f || ext[f - 1] != 1 || ext[m - 1] != 1) continue;
        double* rec = soft + std::int64_t{kSoftWords} * (f - 1);
        const double W = rec[0], T = rec[1];
        if (W == 0.0 || !(T > 0.0)) continue;
        const double critical = W / T;
        // The floor of a tenth of the critical gap keeps the division by d0 below finite on first
        // loading.
        const double d0 = std::max(rec[2], 0.1 * critical);
        if (d0 >= critical) continue;
        const double* n = normal + 3 * std::int64_t{f - 1};
        const double* cf = center + 3 * std::int64_t{f - 1};
        const double* cm = center + 3 * std::int64_t{m - 1};
        const double u = (cm[0] - cf[0]) * n[0] + (cm[1] - cf[1]) * n[1] + (cm[2] - cf[2]) * n[2];
        if (u < 0.0 || u > critical) continue;
        // With W = 2 and T = 10 the critical gap is 0.2. Opening to 0.1 gives traction 5 and
        // stores 0.1; closing to 0.05 then follows the line to the origin and gives 2.5.
        const double traction = u <= d0 ? u * T * (1.0 - d0 / critical) / d0 : T * (1.0 - u / critical);
        const double d1 = std::max(u, d0);
        rec[2] = d1;
        const double F = traction * area[f - 1];
        const double force[3] = {F * n[0], F * n[1], F * n[2]};
        spread(f, force, 1.0, node_force);
        spread(m, force, -1.0, node_force);
        const double a = 1.0 - d0 / critical, b = 1.0 - d1 / critical;
        dissipated += 0.5 * T * critical * area[f - 1] * (a * a - b * b);
    }
    if (dissipated != 0.0 && dissipation_sink != nullptr) dissipation_sink(dissipated);
}

} // namespace tervane
