// Phases 8 onwards of the model build: welds, mass scaling, particles, connectors, added mass,
// rebars, glue, spot welds, sections, regularisation, assessment, CFD and the GPU solver.

#include "model/build_phases.hpp"
#include "model/command_titles.hpp"

namespace tervane {

void feature_phases(build::Progress& progress, bool /*mesh*/) {
    // The phases that follow have no commands in a model that reaches this point (their
    // commands stop the run before the build): their lines show, their work is empty.
    for (std::int32_t i : {8, 10, 11, 35, 36, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 34, 22,
                           23, 24, 25, 26, 27, 28, 9})
        progress.phase(i);
    face_value_names_set();
}

} // namespace tervane
