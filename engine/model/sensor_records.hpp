#pragma once
// Sizes and kinds of the output-sensor records (ip_sensor_idata, ip_sensor_rdata), for the
// features that fill words of them below the sensors' own folder (the air-blast load set-up
// writes the charge words of the air-blast sensors). The word layout is listed with the sensor
// set-up in output/output_sensors.hpp.

#include <cstdint>

namespace tervane {

inline constexpr std::int64_t kSensorIntWords = 20;
inline constexpr std::int64_t kSensorRealWords = 100;

// Integer word 20 of a sensor record.
enum SensorKind : std::int32_t {
    kSensorElement = 1,
    kSensorDiscreteParticle = 2,
    kSensorRebar = 3,
    kSensorSph = 4,
    kSensorAirBlast = 5,
    kSensorCfdRadius = 6,
    kSensorCfd = 7,
};

// Charge slots of an air-blast sensor: slot k (1 to 12) keeps the source's distance in real
// word 50 + k, its weight in 62 + k, the charge mass in 74 + k and the time offset in 86 + k.
inline constexpr std::int32_t kAirBlastSlots = 12;
inline constexpr std::int64_t kSlotDistance = 50, kSlotWeight = 62, kSlotCharge = 74,
                              kSlotOffset = 86;

} // namespace tervane
