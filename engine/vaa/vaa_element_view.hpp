#pragma once
// The element model that the assessment's per-sample bodies read, as plain arrays: the host's
// own arrays read in place (VaaHostElements). A device's records give the same questions the
// same answers through a view of the same form (its node positions in 4-byte reals), so that
// one body serves the host march, the host devices' frame run and a device kernel.
//
// Slots: 0..8 the solid types 1..9, 9 the shell list (code 100); any other code has none.

#include "core/device_callable.hpp"
#include "model/element_types.hpp"
#include "model/point_location_body.hpp"
#include "model/user_exports.hpp"

#include <cstdint>

namespace tervane {

inline constexpr int kVaaElementSlots = 10;

TV_HD inline int vaa_element_slot(std::int32_t t) {
    return t >= 1 && t <= 9 ? t - 1 : (t == kShellList ? 9 : -1);
}

struct VaaHostElements {
    using Coords = locate_body::NodeCoords3;
    Coords coords;                                      // current node positions
    const std::int32_t* nodes[kVaaElementSlots] = {};   // node ids per element (shells: 4)
    const std::int32_t* part[kVaaElementSlots] = {};    // internal part per element
    const std::int32_t* user_id[kVaaElementSlots] = {}; // user element id per element
    const std::int32_t* part_material = nullptr;        // material of part p at [p - 1]
    const std::int32_t* face_corner = nullptr; // 6 per face: corner ids (the fourth 0: triangle)
    const std::int32_t* face_owner = nullptr;  // first owner entry per face, from 1
    const std::int32_t* owner_entry = nullptr; // (element, code) per owner entry
    const double* face_normals = nullptr;      // 3 per face
    const float* face_edges = nullptr;         // 2 per face: own edge width and edge value
    const std::int32_t* face_ext = nullptr;    // exterior flag per face

    TV_HD const std::int32_t* element_nodes(std::int32_t e, std::int32_t t) const {
        const int k = vaa_element_slot(t);
        return nodes[k] + static_cast<std::int64_t>(e - 1) * locate_body::node_count(t);
    }
    // Element (e, t), entry k (from 1) of the assessment's element arrays: the host reads its
    // arrays by (e, t), a device's records by k.
    TV_HD std::int32_t element_part(std::int32_t, std::int32_t e, std::int32_t t) const {
        const int k = vaa_element_slot(t);
        return k < 0 ? 0 : part[k][e - 1];
    }
    TV_HD std::int32_t element_user_id(std::int32_t e, std::int32_t t) const {
        const int k = vaa_element_slot(t);
        return k < 0 ? 0 : user_id[k][e - 1];
    }
    TV_HD std::int32_t element_material(std::int32_t e, std::int32_t t) const {
        const std::int32_t p = element_part(0, e, t);
        return p < 1 ? 0 : part_material[p - 1];
    }
    // Part p belongs to vital volume v (M is the assessment model: in_vital).
    template <class M> TV_HD bool in_vital(const M& m, std::int32_t p, std::int32_t v) const {
        return m.in_vital(p, v);
    }
    TV_HD bool face_measured(std::int32_t) const { return true; }
    TV_HD void node(std::int32_t n, double* p) const {
        const double* q = coords.at(n);
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
    }
    TV_HD void face_corners(std::int32_t f, std::int32_t* q) const {
        const std::int32_t* c = face_corner + 6 * static_cast<std::int64_t>(f - 1);
        q[0] = c[0];
        q[1] = c[1];
        q[2] = c[2];
        q[3] = c[3];
    }
    TV_HD void face_normal(std::int32_t f, double* n) const {
        const double* c = face_normals + 3 * static_cast<std::int64_t>(f - 1);
        n[0] = c[0];
        n[1] = c[1];
        n[2] = c[2];
    }
    TV_HD void face_edge(std::int32_t f, float& width, float& value) const {
        width = face_edges[2 * static_cast<std::int64_t>(f - 1)];
        value = face_edges[2 * static_cast<std::int64_t>(f - 1) + 1];
    }
    // The armour fragment of the face's first owner, by the model's fragment map (M is the
    // assessment model: fragment_of_user).
    template <class M> TV_HD std::int32_t face_fragment(const M& m, std::int32_t f) const {
        const std::int64_t j = face_owner[f - 1];
        const std::int32_t e = owner_entry[2 * j - 2], t = owner_entry[2 * j - 1];
        return m.fragment_of_user(element_user_id(e, t));
    }
    // The faces of element (e, t) (see element_faces), their exterior flags, the projection of
    // a point onto one (face_project_point, mode 0) and the elements sharing a corner node with
    // (e, t) (element_neighbor_list_): the host's own calls, so host only.
    void element_faces(std::int32_t e, std::int32_t t, std::int32_t* faces,
                       std::int32_t& count) const;
    std::int32_t face_exterior(std::int32_t f) const { return face_ext[f - 1]; }
    void face_project(const double* x, std::int32_t f, double* xi, double& distance,
                      double& outside) const;
    bool searches_neighbours() const { return true; }
    // fn(e', t') for every neighbour entry of (e, t).
    template <class Fn> void for_each_neighbour(std::int32_t e, std::int32_t t, Fn&& fn) const {
        std::int32_t list[2 * kNeighborListBound], count = 0;
        neighbour_list(e, t, list, count);
        for (std::int32_t j = 0; j < count; ++j)
            fn(list[2 * j], list[2 * j + 1]);
    }
    void neighbour_list(std::int32_t e, std::int32_t t, std::int32_t* list,
                        std::int32_t& count) const;
    // 1 when x lies in element (e, t), with its natural point in s (see element_contains_point).
    TV_HD bool contains(std::int32_t, std::int32_t e, std::int32_t t, const double* x,
                        double tolerance, const double* d, std::int32_t start, double* s) const {
        if (vaa_element_slot(t) < 0) {
            // A code without a location test counts as inside, s untouched.
            return true;
        }
        return locate_body::contains(t, element_nodes(e, t), coords, x, tolerance, d, start, s) ==
               1;
    }
};

// The host's arrays as they are now; they must not move while the view is in use.
VaaHostElements vaa_host_elements();

} // namespace tervane
