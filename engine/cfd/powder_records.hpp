#pragma once
// Word numbers and accessors of the powder-burn records; shared by the powder_* files only.

#include "core/named_arrays.hpp"
#include "model/command_words.hpp"

#include <cstdint>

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

} // namespace tervane::powder
