#pragma once
// Part sensors (*OUTPUT_SENSOR_PART): the volume-averaged stress and strain of the solid
// elements of a part, written to sensor_part.out at result output times; and air-blast
// sensors (output sensors of kind 5): the empirical overpressure of up to 12 charges at the
// sensor point, written to sensor_air_blast.out at text-output times.
//
//   ip_sensor_part_idata  100 integers per part sensor: 1 id, 2 part id, 3..4 first and last
//                         position of its nodes in ip_sensor_part_nlist, 5..6 of its elements
//                         in ip_sensor_part_elist ((element, ElementType) pairs)
//   air-blast reals       50 + k distance, 62 + k weight, 74 + k charge mass (0: the charge
//                         does not reach the sensor), 86 + k time offset of charge k = 1..12
//
// The lists are fixed at set-up. Main thread only.

#include <cstdint>

namespace tervane {

// Pass 1 counts the nodes and elements of all part sensors and opens sensor_part.out with its
// title table (echo on); pass 2 fills the lists, whose room the caller made from the counts,
// and writes the echo.
void sensor_part_input(std::int32_t pass, std::int32_t& nodes, std::int32_t& elements);

// One line per part sensor: time, id, the averaged stress and strain (xx, yy, zz, xy, yz, zx).
void sensor_part_output();

// At text-output times with the echo on, one line per air-blast sensor: time, id, point and
// overpressure.
void sensor_air_blast_output();

} // namespace tervane
