/*
 * Passes code 199 to feature_absent when cfd_domain_count is exactly 1, and otherwise does
 * nothing.
 */
#include "model/model_standins.hpp"

#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kCfdDomain = 199;

} // namespace

void part_cfd_explosive_flags() {
    if (cfd_domain_count == 1) feature_absent(kCfdDomain);
}

} // namespace tervane
