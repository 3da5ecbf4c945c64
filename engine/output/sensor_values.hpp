#pragma once
// Values of the finite-element sensors (kind 1 of output/output_sensors.hpp) and sensor.out.
// Each pass of the text output computes every sensor into the real words of its record, where
// the function evaluator and scripted sensors read them (1-based; "local" is turned into the
// axes of the sensor's coordinate system, the global axes without one):
//   9 temperature, 21-23 acceleration (local; 0 at the start time), 24-26 velocity (local),
//   27-29 displacement from the initial configuration (local), 30-32 position (local axes,
//   no origin), 33-35 the previous 30-32, 36-38 global position, 39 plastic strain and 40 its
//   increase, 41-46 stress (local), 47 largest principal stress, 48 damage, 49 creep strain and
//   50 its increase, 51 contact and applied pressure of the sensor's face, 91-96 strain
//   (local), 97 impulse.
// Main thread only; a pass allocates nothing.

#include <cstdint>

namespace tervane {

// Computes all finite-element sensors; at text-output times with the echo on and flag 1 writes
// one sensor.out line per sensor: time, id, then 40 values (position, displacement, velocity,
// contact pressure, impulse, stress, strain, effective stress, pressure, first principal
// stress, pressure over flow stress, plastic and creep strain, volumetric strain, largest and
// smallest surface strain, plastic strain rate, damage, temperature, burn fraction, martensite
// fraction, plastic strain in austenite and martensite, flow stress).
void sensor_output(std::int32_t flag);

// Real 9 (temperature) of the sensor with that id (by_id not 0, the first in record order) or
// of record `key`; 0 for an unknown id, record 0 or no sensors.
double sensor_value(std::int32_t key, std::int32_t by_id);

// History variable k of the integration point the sensor's record s is attached to; 0 for
// record 0 or a sensor without an element.
double sensor_element_value(std::int32_t s, std::int32_t k);

// The damage values of point q of element (e, t) by the damage type of its material (real 80
// of the parameter block): out[0] the reported damage, out[1] and out[2] its two components.
void element_damage(std::int32_t e, std::int32_t t, std::int32_t q, double* out);

} // namespace tervane
