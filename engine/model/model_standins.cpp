#include "model/model_standins.hpp"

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

constexpr std::int32_t kCfdDomain = 199;

} // namespace

void csys_update(std::int32_t) {}
void geometry_step_reset() {}
void element_set_define_update() {}
void geometry_input(std::int32_t, std::int32_t&) {
    standin_stop("GEOMETRY");
}
void csys_input(std::int32_t) {
    standin_stop("COORDINATE_SYSTEM");
}
void part_cfd_explosive_flags() {
    if (cfd_domain_count == 1) feature_absent(kCfdDomain);
}

} // namespace tervane
