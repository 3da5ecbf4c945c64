#pragma once
// Sensor paths (*OUTPUT_SENSOR_PATH): rows of sample points spread evenly along a path, reported
// together as one curve per text-output step in sensor_path.bout (finite-element points, which
// follow the material) or cfd_sensor_path.bout (CFD points, fixed in space).
//
//   ip_sensor_ipath       10 integers per command (word j of command c at 10 (c - 1) + j):
//                         1 id, 2 SensorPathKind, 3 part index (finite element), 4 first and
//                         5 last sample point
//   ip_sensor_path_idata  10 integers per sample point: 1 nearest node, 2 element,
//                         3 ElementType, 4 nearest integration point, 5 external face (0: none)
//   ip_sensor_path_rdata  10 reals per sample point: 1-3 position at set-up, 4-7 natural
//                         coordinates in the element (finite element only)
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int64_t kSensorPathWords = 10;
inline constexpr std::int64_t kSensorPathPointWords = 10;

enum SensorPathKind : std::int32_t {
    kSensorPathElement = 1,
    kSensorPathCfd = 2,
};

// Pass 1 sets points to the number of sample points of all commands (and stops on a repeated
// command id); pass 2, once the point arrays have 10 words per point, places the points,
// attaches the finite-element ones to elements, declares the curve files and writes the echo.
void sensor_path_input(std::int32_t pass, std::int32_t& points);

// The curve files and ids of the records, as pass 2 declares them: for a continued run, whose
// records come with the database and whose files are appended to.
void sensor_path_files_declare();

// One time block per kind at the current time: the finite-element paths always, the CFD
// paths while a CFD domain exists. Returns at once without paths.
void sensor_path_output();

// The relative position of sample point k of n (0 .. n - 1): a 4-byte quotient, widened.
double sensor_path_fraction(std::int32_t k, std::int32_t n);

} // namespace tervane
