#pragma once
// Word numbers and accessors of the powder-burn records; shared by the powder_* files only.

#include "core/named_arrays.hpp"
#include "model/command_words.hpp"

#include <cstdint>
#include <vector>

namespace tervane::powder {

inline constexpr std::int32_t kPowderGrainMaterial = 39;

// Grain integer record.
inline constexpr std::int32_t kGrainMaterial = 1, kGrainDomain = 2, kGrainIgnition = 5,
                              kGrainPart = 6, kGrainCurve = 7;
// Grain real record.
inline constexpr std::int32_t kGrainVolume = 1, kGrainArea = 5, kGrainDistance = 6,
                              kGrainEnergy = 7, kGrainMass = 8, kGrainTemperature = 9,
                              kGrainVelocity = 11, kGrainSpin = 14, kGrainCentre = 17,
                              kGrainIgnite1 = 20, kGrainIgnite2 = 21, kGrainIgnite3 = 22,
                              kGrainForce = 27, kGrainMoment = 30, kGrainBurnOut = 41,
                              kGrainCurveVolume = 42;
// Material words.
inline constexpr std::int32_t kMatDensity = 1, kMatYoungsModulus = 2, kMatEnergy = 9;
inline constexpr std::int32_t kMatLocalBurn = 15;
inline constexpr std::int32_t kMatHeatingTime = 14, kMatInitialTemperature = 19,
                              kMatHeatingFunction = 21, kMatChemicalEnergy = 23;
inline constexpr std::int32_t kMatWords = 200;

inline std::int32_t& igrain(std::int32_t g, std::int32_t w) {
    return at(ip_pburn_igrain, std::int64_t{100} * (g - 1) + w);
}
inline double& rgrain(std::int32_t g, std::int32_t w) {
    return at(ip_pburn_rgrain, std::int64_t{100} * (g - 1) + w);
}
inline double mat_word(std::int32_t m, std::int32_t k) {
    return at(ip_mat_parm, std::int64_t{kMatWords} * (m - 1) + k);
}
inline std::int32_t grain_count() {
    return room(ip_pburn_idata) >= 1 ? at(ip_pburn_idata, 1) : 0;
}
inline std::int32_t keyword_count(std::int32_t k) {
    return cmd::count(k);
}
inline double keyword_real(std::int32_t k, std::int64_t j) {
    return j <= cmd::real_length(k) ? cmd::real_word(k, j) : 0.0;
}

// The arrays of the node routines, fetched once for a pass over many nodes (valid until the
// pools next grow).
struct NodeArrays {
    const std::int32_t* face_ptr;
    const std::int32_t* face_list;
    const std::int32_t* ext;
    const std::int32_t* inert;
    std::int64_t inert_room;
    std::int32_t* fsmall;
    std::int64_t fsmall_room;
    const double* area;
    const double* norm;
    const double* centre;
    double* coord;
    double* disp;
    const std::int32_t* nsmall;
    std::int64_t nsmall_room;
    const std::int32_t* symm;
    std::int64_t symm_room;

    NodeArrays()
        : face_ptr(ptr(ip_node_face_ptr)), face_list(ptr(ip_node_face_list)),
          ext(ptr(ip_face_ext)), inert(ptr(ip_pburn_inert)), inert_room(room(ip_pburn_inert)),
          fsmall(ptr(ip_pburn_fsmall)), fsmall_room(room(ip_pburn_fsmall)),
          area(ptr(ip_face_area)), norm(ptr(ip_face_norm)), centre(ptr(ip_face_center)),
          coord(ptr(ip_node_coord)), disp(ptr(ip_node_disp)), nsmall(ptr(ip_pburn_nsmall)),
          nsmall_room(room(ip_pburn_nsmall)), symm(ptr(ip_symm_plane_node)),
          symm_room(room(ip_symm_plane_node)) {}

    std::int32_t first(std::int32_t n) const { return face_ptr[n - 1]; }
    std::int32_t end(std::int32_t n) const { return face_ptr[n]; }
    std::int32_t face(std::int32_t j) const { return face_list[j - 1]; }
    bool external(std::int32_t f) const { return ext[f - 1] != 0; }
    bool is_inert(std::int32_t f) const { return inert_room >= f && inert[f - 1] == 1; }
    bool burning(std::int32_t f) const { return external(f) && !is_inert(f); }
    bool sliver_for(std::int32_t f, std::int32_t n) const {
        return fsmall_room >= f && fsmall[f - 1] == n;
    }
    const double* unit_normal(std::int32_t f) const { return norm + 3 * std::int64_t{f - 1}; }
};

// What the regression reads of the surface, drawn from the surface flags and kept until they
// change: per grain, its elements with an external face (their positions in the grain's list
// and those faces, in face order), and its moving surface nodes (external, not free) with their
// faces of ip_face_ext 1, in the node's face order. Interior elements and nodes then cost no
// face lookups.
struct SurfaceLists {
    std::uint64_t version = ~std::uint64_t{0};
    std::int32_t faces = -1, nodes = -1, grains = -1;
    std::int64_t element_room = -1, node_room = -1;
    std::vector<std::int32_t> element_ptr, element_at, element_face_ptr, element_face;
    std::vector<std::int32_t> node_ptr, node, node_face_ptr, node_face;
    // Every grain node's external faces (ip_face_ext not 0) in its face order, none for other
    // nodes: positions from 1, in the layout of ip_node_face_ptr and ip_node_face_list.
    std::vector<std::int32_t> external_ptr, external_face;
    std::vector<std::uint8_t> in_grain;

    bool current(std::int32_t grain_total) const;
    void refresh(std::int32_t grain_total);
};

// The lists of the grains as the surface flags stand (drawn anew when they have changed).
const SurfaceLists& surface_lists();

// The node arrays with each node's faces cut down to its external ones, which are all that
// the node routines look at.
NodeArrays external_node_arrays(const SurfaceLists& lists);

// Node n recedes by s along its regression direction; spread != 0 lengthens the step by
// 1 + spread (smin + smax) of the face spread.
void node_recede(const NodeArrays& v, std::int32_t n, double s, double spread);

} // namespace tervane::powder
