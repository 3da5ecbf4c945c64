#pragma once
// Output sensors (*OUTPUT_SENSOR): points of the model at which local results are followed over
// time. The set-up reads every instance once, attaches each finite-element sensor to an
// element, an integration point, its nearest node and a face, each rebar sensor to a rebar
// truss, fills the sensor records, opens the sensor text files with their title tables and
// writes the echo. The records are read by the sensor computations and the function evaluator.
//
//   ip_sensor_idata   20 integers per sensor (word j of sensor s at 20 (s - 1) + j):
//                     1 id, 2 nearest node, 3 element, 4 ElementType, 5 integration point,
//                     6 coordinate system, 7 displacement-output flag, 8 face, 9 SPH particle
//                     once the element is converted, 18 SPH option, 19 lagrangian flag,
//                     20 SensorKind (1 element, 2 discrete particle, 3 rebar, 4 SPH, 5 air
//                     blast, 6 CFD with search radius, 7 CFD)
//   ip_sensor_rdata   100 reals per sensor: 1-3 point, 4 radius, 5-7 reference position,
//                     10-13 natural coordinates; the run-time words are listed with
//                     sensor_output (output/sensor_values.hpp) and the air-blast sensors
//   ip_sensor_title   80 characters per sensor
// In a model with *LOAD_AIR_BLAST commands the sensors in any part (field 2 = 0) are air-blast
// sensors (kind 5, the charge words of model/sensor_records.hpp), not finite-element ones.
//
// Main thread only.

#include "model/sensor_records.hpp"

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int64_t kSensorTitleLength = 80;

// Sensors held by the records (their arrays' room; 0 before the set-up).
std::int32_t output_sensor_total();

// Word j of sensor s, read and written in place.
std::int32_t& sensor_int(std::int32_t s, std::int64_t j);
double& sensor_real(std::int32_t s, std::int64_t j);

struct SensorCandidate {
    std::int32_t element = 0, type = 0, face = 0, part_id = 0;
};

struct SensorPlacement {
    std::int32_t node = 0, element = 0, type = 0, point = 0, face = 0;
    double natural[4] = {};
    double reference[3] = {};
    double ip_distance = 0.0;
};

// The element, type, face and part of the face nearest the point whose corners are all
// flagged (flags over all nodes): external faces are preferred unless an internal one lies
// clearly nearer. An element of 0 when no face qualifies.
SensorCandidate sensor_element_search(const double* point, std::int32_t part,
                                      std::span<const std::int32_t> flags);

// Nearest node, integration point and final natural coordinates of the point in the chosen
// element, starting from the candidate's face; a point on a hexahedron's boundary takes the
// external face it lies on.
SensorPlacement sensor_element_place(const SensorCandidate& c, const double* point);

// Set-up of all *OUTPUT_SENSOR commands, after ip_sensor_idata, ip_sensor_rdata and
// ip_sensor_title have their room (called only when there is at least one command). Sets the
// sensor counts of model/feature_counts.hpp.
void output_sensor_input();

// Record of the first sensor with that id; 0 when none has it.
std::int32_t sensor_u2i(std::int32_t id);

// The finite-element sensors attached to element (e, t), in record order: count, their
// indices and the current position of each sensor point (3 reals each). The lists hold room
// for every sensor.
void sensor_sph_convert(std::int32_t e, std::int32_t t, std::int32_t& count, std::int32_t* sensors,
                        double* positions);
// Word 9 of each listed sensor := the particle that took its point over.
void sensor_particle_ids_set(std::int32_t count, const std::int32_t* sensors,
                             const std::int32_t* particles);

} // namespace tervane
