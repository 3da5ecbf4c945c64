#include "cfd/cfd_standins.hpp"

#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"

#include <iostream>

namespace tervane {

namespace {} // namespace

PowderFaceGas powder_face_gas(std::int32_t) {
    return {};
}
void ib_face_pressure_fill() {}
void powder_burn_coupled_stop() {
    if (powder_burn_flag != 1) return;
    const KeywordLookup mat = keyword_lookup(1000 + kPowderBurnMaterial);
    const KeywordLookup porous = keyword_lookup(1000 + kPorousPowderBurnMaterial);
    std::cerr << "tervane: the powder burn of the commands *" << mat.name << " and *" << porous.name
              << " inside a CFD domain is not available yet in this build (the set-up is done, the "
                 "coupled burn step is not)\n";
    program_exit_(1);
}

double cfd_max_velocity() {
    return 0.0;
}
double cfd_flux_work() {
    return 0.0;
}

} // namespace tervane
