#pragma once
// Thickness sensors (*OUTPUT_SENSOR_THICKNESS): the wall thickness of a part at a point, the
// distance between its two opposite external surfaces along the through-thickness direction,
// followed over time in sensor_thickness.out.
//
//   ip_sensor_thk_idata  100 integers per sensor: 1 id, 2 fixed flag, 3 first surface face,
//                        4 opposite face, 5 part id, 6 element holding the point at set-up
//                        (0: none, or fixed), 7 its ElementType
//   ip_sensor_thk_rdata  100 reals per sensor: 1-3 point, 4 thickness, 5-7 direction of the
//                        last measurement, 8 start and 9 end time of the measurement, 10-13
//                        natural coordinates of the point, 14-16 the given direction
//
// Main thread only; a pass allocates nothing once its scratch has grown to the model.

#include <cstdint>
#include <span>

namespace tervane {

// Set-up of all thickness sensors after their arrays have their room: title table, records,
// first measurement, echo.
void sensor_thickness_input();

// Re-measures every sensor within its time window; at text-output times with the echo on writes
// one line per sensor: time, id, point, thickness, direction.
void sensor_thickness_output();

// Record of the first thickness sensor with that id; 0 when none has it.
std::int32_t sensor_thk_u2i(std::int32_t id);

// One measurement from point p. With face_1 and face_2 both given the candidates are these two
// and the external faces around their corners, else the faces flagged 1 in flags. d (in and
// out) is the direction to search along, n a given direction (either may be zero); thickness
// becomes the distance between the two surfaces found, 1e20 when none is; a pair whose normals
// are not opposite is dropped (faces and d 0) and thickness keeps the value passed in.
void thickness_measure(std::span<const std::int32_t> flags, const double* p, double* d,
                       const double* n, double& thickness, std::int32_t& face_1,
                       std::int32_t& face_2);

// Where the line through point along the unit direction crosses face f (its first three
// corners, then on a quadrilateral corners 3, 4, 1): hit 0 none, 1 or 2 the triangle; local the
// face coordinates, x the point on the face there.
void thickness_face_hit(std::int32_t f, const double* point, const double* direction, double* local,
                        double* x, std::int32_t& hit);

// Projection of a point onto face f along the face's own normal: local coordinates, the signed
// distance and how far the foot lies outside the face (1e10 when the iteration gave up).
void face_normal_project(const double* point, std::int32_t f, double* local, double& distance,
                         double& outside);

} // namespace tervane
