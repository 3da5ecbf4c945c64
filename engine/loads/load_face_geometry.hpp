#pragma once
// Faces seen from a point source: which of a list of element faces the source cannot see
// (turned away, or hidden behind another listed face), and the ray-triangle test it is built
// on; on request also the air-blast sensors that see the source. Set-up only; reads the current
// face geometry (ip_face_center, ip_face_norm, ip_face_area) and the corner coordinates.

#include "model/face_projection.hpp"

#include <cstdint>
#include <vector>

namespace tervane {

// A blast source's charge slot in the air-blast sensors: a sensor whose line of sight to the
// source crosses no listed face (and, with a reflecting plane, that lies above the plane) takes
// distance + offset into slot `slot` when the slot is empty or farther, with the weight
// (0.5 c + 0.5) factor, c the cosine between the direction (none when zero) and the line of
// sight; with a direction, a sensor behind it (c <= 0) is not reached.
struct SensorSlotUpdate {
    std::int32_t slot = 0; // 1 to 12; beyond 12 nothing is recorded
    double offset = 0.0;   // path length already travelled
    double factor = 1.0;
    double direction[3] = {0.0, 0.0, 0.0};
};

// Marks the hidden faces of the list by negating their entries and returns in min_distance
// the distance from the source to the nearest visible face centre (1e20 when none).
//   csys        coordinate-system index; when not 0 the source is its origin
//   mode        0 faces as they are; 1 with a reflecting plane through plane_point with unit
//               normal axis (the source is mirrored in it)
//   axis        reference direction of the angular buckets when not zero (normalised here)
//   back_limit  0 < u . n < back_limit moves the ray start off a grazed face (0: off)
//   tolerance   of point_face_project (0: its default)
//   sensors     when given, the air-blast sensors of ip_sensor_idata / ip_sensor_rdata that see
//               the source take its slot
void load_face_geometry(std::int32_t csys, double* source, std::vector<std::int32_t>& faces,
                        double& min_distance, std::int32_t mode, const double* plane_point,
                        double* axis, double back_limit, double tolerance,
                        const SensorSlotUpdate* sensors = nullptr);

// The algorithm on the face data as given (index f - 1 of each array for face f): centres,
// unit normals and areas (3, 3 and 1 per face), corners (4 node numbers per face from 1, the
// fourth 0 for a triangle) and node coordinates (3 per node).
struct ShadowFaces {
    const double* center;
    const double* normal;
    const double* area;
    const std::int32_t* corners;
    std::int32_t corner_stride; // words per face in corners
    const double* coord;
};
// Sensor records as the sensor set-up lays them out (kSensorIntWords integers and
// kSensorRealWords reals per sensor); only those of kind air blast are looked at.
struct ShadowSensors {
    std::int32_t count = 0;
    const std::int32_t* idata = nullptr;
    double* rdata = nullptr;
};
void load_face_shadowing(const ShadowFaces& data, double* source, std::vector<std::int32_t>& faces,
                         double& min_distance, std::int32_t mode, const double* plane_point,
                         double* axis, double back_limit, double tolerance,
                         const ShadowSensors& sensors = {},
                         const SensorSlotUpdate* update = nullptr);

} // namespace tervane
