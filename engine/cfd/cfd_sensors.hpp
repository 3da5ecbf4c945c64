#pragma once
// The CFD sensors: the cell a sensor reads (its own, or a neighbour with gas when its own cell
// is blocked or empty), the reading kept in its record for the functions, the cfd_sensor.out
// line at an output time, and the drift of flow-following sensors with the gas.
//
// Sensor records (20 integers, 100 8-byte reals each, words from 1): integer 1 the id, 19 the
// lagrangian flag (kind 6) or the reactive particle ridden on (kind 7), 20 the kind; reals
// 1-3 the position, 4 the search radius of kind 6, 41-43 the reading -(p - p0).
//
// Main thread only.

#include <cstdint>

namespace tervane {

namespace cfd {

struct SensorGrid {
    std::int32_t n[3] = {1, 1, 1};
    float lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
    std::int32_t bc[6] = {0, 0, 0, 0, 0, 0}; // x-min, y-min, z-min, x-max, y-max, z-max
};

// The 0-based cell a sensor at x reads (pres: one value per cell, x fastest). A cell of zero
// pressure gives way to the neighbour (within one cell) of highest positive pressure; with a
// positive search radius (kind 6) and still no gas, to the nearest cell with gas within the
// radius, the last one scanned at the smallest distance.
std::int64_t sensor_cell(const SensorGrid& g, const float* pres, const double x[3],
                         double radius);

// Puts a flow-following sensor on a closed face (boundary code 1) it has crossed, keeping only
// the velocity component back into the domain, then moves it by v dt.
void sensor_drift(const SensorGrid& g, double x[3], float v[3], double dt);

} // namespace cfd

// Every CFD sensor (kinds 6 and 7) reads its cell and keeps -(p - p0) in reals 41-43. With dt 0
// the cfd_sensor.out lines are written; with dt > 0 the flow-following kind-6 sensors move.
void cfd_sensor_update(double dt);

// At set-up: a CFD sensor of kind 7 rides on a reactive particle, so a domain without any stops
// the run naming the sensor.
void cfd_sensor_check();

} // namespace tervane
