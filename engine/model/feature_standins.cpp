/*
 * Answers the model build for features that have no set-up of their own: it hands back zero counts
 * or returns without effect, and ends the run once the model asks for the feature. Most stops pass
 * through feature_absent, which goes by the command count. The symmetry, thermal, CFD and
 * powder-burn routines first read a model switch, so whatever raises these switches must run
 * before them.
 */
#include "model/feature_standins.hpp"

#include "app/phase_standins.hpp"
#include "app/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "input/keyword_table.hpp"
#include "model/build_support.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <iostream>

namespace tervane {

namespace {

constexpr std::int32_t kMerge = 35;
constexpr std::int32_t kBcSymmetry = 56;
constexpr std::int32_t kPowderBurnMaterial = 39;
constexpr std::int32_t kLoadThermalBody = 59;
constexpr std::int32_t kBcTemperature = 79;
constexpr std::int32_t kCfdDomain = 199;
constexpr std::int32_t kVaaVitalVolume = 241;
constexpr std::int32_t kVaaMasking = 242;
constexpr std::int32_t kVaaSpall = 243;

} // namespace

void feature_absent(std::int32_t code) {
    if (build::count(code) > 0) build::unbuilt_stop(code);
}

// A raised switch alone does not end the run; the command count must be above zero as well.
void rigid_body_symmetry_setup() {
    if (symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0)
        feature_absent(kBcSymmetry);
}

void powder_burn_echo(std::int32_t /*pass*/, std::int32_t& parts, std::int32_t& nodes,
                      std::int32_t& elements) {
    // Zeroed before the test, so the caller has defined counts in either pass.
    parts = nodes = elements = 0;
    if (powder_burn_flag != 1) return;
    // Material keywords are looked up at 1000 plus the material type, here 1039.
    const KeywordLookup mat = keyword_lookup(1000 + kPowderBurnMaterial);
    std::cerr << "tervane: the powder burn of the command *" << mat.name
              << " is not available yet in this build (the model build does not handle it)\n";
    program_exit_(1);
}

void merge_auto_lists() {
    feature_absent(kMerge);
}

void heat_flux_setup(std::int32_t /*pass*/, std::int32_t& elements, std::int32_t& faces) {
    feature_absent(kw::prop_thermal);
    elements = 0;
    faces = 0;
}

void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries) {
    crack_nodes = 0;
    entries = 0;
    // The room test keeps pass 2 from writing to an array without a word.
    if (pass == 2 && room(ip_crack_idata) >= 1) at(ip_crack_idata, 1) = 0;
}

std::int32_t vaa_vital_volume_count_() {
    return build::count(kVaaVitalVolume);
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

void thermal_face_init() {
    if (thermal_analysis == 0) return;
    // The first of these commands found in the model is the one the stop names.
    for (std::int32_t code : {kBcTemperature, kLoadThermalBody, kw::prop_thermal})
        feature_absent(code);
}

void part_cfd_explosive_flags() {
    if (cfd_domain_count == 1) feature_absent(kCfdDomain);
}

} // namespace tervane
