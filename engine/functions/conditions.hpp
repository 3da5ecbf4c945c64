#pragma once
// Logical conditions and the volume intrinsics of the expression evaluator.
//
// condition_eval decides a condition written with comparison and logic tokens, as in the
// reader's "~if" clauses: the innermost brackets first; within a bracket the comparisons
// (each becomes 1 or 0), then "&&" (the smaller of two values) and "||" (twice the larger) from
// the left; the final walk starts true, a 0 makes it false and a 2 true again.
//
// The volume intrinsics measure closed surfaces of the model's faces: "vol_fs" the volume
// enclosed by a face set, "vol_geo" and "vol_geo0" the current and reference volume enclosed
// by a geometry's exterior faces, "dvol_geo" the rate at which a geometry's faces sweep volume.
// Their arithmetic is a set of pure functions over face arrays; the entry points read the
// face and geometry arrays of the model and stop the run with a clear message while the
// faces they need do not exist.

#include <cstdint>

namespace tervane {

// Codes as in the token list of a compiled expression: 3000 and above operands (values[k]),
// 1000 and 1001 brackets, 900..908 the logic and comparison tokens; every other code (an
// empty slot, a separator) is passed over. Works on a copy of at most 100 entries. A single
// "=" adds a note to the suspicious-parameter log. Returns 1 (true) or 0 (false).
std::int32_t condition_eval(const std::int32_t* codes, const double* values, std::int32_t count);

// ---- Arithmetic of closed surfaces ------------------------------------------------------

// Sums over the faces of a surface: the three directional estimates of the enclosed volume
// (sum of centre component times normal component times area, per axis), the area-weighted
// normal and the area.
struct SurfaceSums {
    double volume[3] = {0.0, 0.0, 0.0};
    double normal[3] = {0.0, 0.0, 0.0};
    double area = 0.0;
};

// Adds one face: centre and unit normal (3 each), area; sign -1 turns the normal around.
void surface_sums_add(SurfaceSums& sums, const double* centre, const double* normal, double area,
                      double sign = 1.0);

// The enclosed volume: of the pairs (Vx, Vy), (Vy, Vz), (Vz, Vx) of absolute estimates the
// one with the smallest difference (ties in that order), and its mean. False (volume still
// set) when the smaller of the pair divided by the larger is below 0.9: the surface is not
// closed.
bool surface_volume(const SurfaceSums& sums, double& volume);

// Volume swept per unit time by one face moving with velocity v: -(v . n) area.
double face_volume_rate(const double* velocity, const double* normal, double area);

// ---- Entry points over the model's faces ------------------------------------------------
// Face data read: ip_face_center and ip_face_norm (3 reals per face), ip_face_area (1),
// ip_face_1 (6 integers per face, corner nodes in words 1..4; a fourth of 0 or equal to the
// third is a triangle), ip_face_ext (exterior flag), face sets in ip_face_set_ptr and
// ip_face_set_list, geometries in ip_geo_idata (10 integers each, word 1 the id),
// ip_geo_rdata (10 reals each: word 1 the cached reference volume, word 2 the cached current
// one, -1e20 a volume that cannot be formed), ip_geo_buk0, ip_geo_list_ptr and ip_geo_list
// (signed face indices; -f turns face f around), node velocities ip_node_velo (3 per node).

// Number of face sets of the model.
std::int32_t face_set_count();

// Volume enclosed by the face set at position `set` (1..face_set_count(); any other
// position, and an empty set, give 0). A surface that is not closed stops the run with
// message 106.
double face_set_volume(std::int32_t set);

// Volume measure of the exterior faces of the geometry with user id `id`:
//   selector 0 (and any selector outside 1..4): the enclosed volume, cached in the
//     geometry's reference real word 1 ("vol_geo0", which = 1) or current real word 2
//     ("vol_geo", any other which); a cached value other than 0 is returned as it is.
//     A surface that is not closed stops the run with message 109 (which = 1) or 108.
//   selector 1, 2, 3: the x, y or z component of the area-weighted normal; 4: the area.
// -1e20 when the measure cannot be formed: no exterior face, or (limit > 0) faces whose
// centres spread over more than `limit` along an axis.
double geometry_face_volume(std::int32_t id, std::int32_t which, double limit,
                            std::int32_t selector);

// Rate at which the faces of geometry `id` sweep volume: minus the sum over its faces of
// (face velocity . normal) times area; a face moves with the mean of its four corner nodes,
// a triangle with its first node.
double geometry_volume_rate(std::int32_t id);

} // namespace tervane
