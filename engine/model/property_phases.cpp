// Phases 3, 30, 31, 32 and 4 to 7 of the model build: the integration points get their
// reference state, materials and masses are initialised, and the initial velocities are set.

#include "app/timers.hpp"
#include "elements/element_masses.hpp"
#include "elements/element_sizes.hpp"
#include "elements/external_faces.hpp"
#include "elements/hexl.hpp"
#include "elements/node_normals.hpp"
#include "elements/solid_phases.hpp"
#include "elements/tetl.hpp"
#include "materials/material_init.hpp"
#include "model/build_phases.hpp"
#include "model/command_words.hpp"
#include "model/element_checks.hpp"
#include "model/element_tables.hpp"
#include "model/initial_velocity.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/sets.hpp"

namespace tervane {

using build::count;

void element_property_phases(build::Progress& progress, bool mesh) {
    progress.phase(3);
    // Element properties, pass 2: the node and element sets.
    progress.phase(30);
    if (mesh) {
        overlapping_elements_check();
        point_stretch_identity_init(family_umat_arrays());
        point_stretch_identity_init(family_uinv_arrays());
        point_matrix_identity_init(family_ini_fmat_arrays());
        point_matrix_identity_init(family_rmat_arrays());
        tetl_shape_tables();
        hexl_shape_tables();
        solid_reference_setup();
    }
    if (count(cmd::kSetNode) > 0) node_set_input();
    if (count(cmd::kSetElement) > 0) element_set_input();
    set_id_unique_check(cmd::kSetNode);
    set_id_unique_check(cmd::kSetFace);
    progress.phase(31);
    // Element properties, pass 3: the part data and part sets.
    progress.phase(32);
    if (mesh) {
        solid_material_init();
        element_mass_setup();
    }
    if (part_total > 0) part_data_echo();
    if (count(cmd::kSetPart) > 0) part_set_input();
    // Initial velocities of the structural nodes, on the lumped element masses.
    progress.phase(4);
    if (count(kInitialVelocityKeyword) > 0) initial_velocity_input(1);
    // Contact, boundary conditions and loads have no commands in a model that reaches this
    // point (their commands stop the run before the build): their lines show, their work is
    // empty.
    for (std::int32_t i : {5, 6, 7})
        progress.phase(i);
    if (mesh) {
        external_faces_update(0);
        node_normals_compute();
        element_sizes_update();
        timer_stop_(kTimerTimeStep);
    }
}

} // namespace tervane
