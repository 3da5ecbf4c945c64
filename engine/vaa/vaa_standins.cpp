#include "vaa/vaa_standins.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/message_catalogue.hpp"
#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tervane {

namespace {

constexpr std::int32_t kVaaVitalVolume = 241;
constexpr std::int32_t kVaaMasking = 242;
constexpr std::int32_t kVaaSpall = 243;

} // namespace

std::int32_t vaa_vital_volume_count_() {
    return command_count(kVaaVitalVolume);
}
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
