/*
 * Reads the vital volume count through command_count, while each set-up only hands its command's
 * number to feature_absent.
 */
#include "vaa/vaa_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kVaaVitalVolume = 241;
constexpr std::int32_t kVaaMasking = 242;
constexpr std::int32_t kVaaSpall = 243;

} // namespace

std::int32_t vaa_vital_volume_count_() {
    return command_count(kVaaVitalVolume);
}
// None of the set-ups here tests its command's count before this call.
void vaa_vital_volume_setup() {
    feature_absent(kVaaVitalVolume);
}
void vaa_masking_setup() {
    feature_absent(kVaaMasking);
}
void vaa_spall_setup() {
    feature_absent(kVaaSpall);
}

} // namespace tervane
