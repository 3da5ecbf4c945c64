#pragma once
// Set-up routines of other subsystems that the feature phases of the model build (welds to the
// end of the build) call in every model, but whose features are not built yet. Each does what a
// model without its feature needs (zero counts, nothing marked) and stops the run naming the
// command whose feature it would need when the model has it (exit 1). Each is replaced by its
// feature's own routine (and its entry here deleted) when the feature lands.
//
// The set-ups that run only when their command is present are not listed: the phases stop the
// run naming that command in their place (feature_absent). Main thread only.

#include <cstdint>

namespace tervane {

// Ends the run naming the command when the model has it; the feature phases call it where the
// command's set-up belongs.
void feature_absent(std::int32_t code);

// Rigid bodies mirrored at the symmetry planes: nothing without a symmetry plane.
void rigid_body_symmetry_setup();

// Powder-burn echo and lists; pass 1 returns the powder part, node and element counts. The
// powder-burn materials raise the switch in the material set-up, so a model with one stops here
// naming its material command.
void powder_burn_echo(std::int32_t pass, std::int32_t& parts, std::int32_t& nodes,
                      std::int32_t& elements);

// Automatic merge lists: nothing without *MERGE commands.
void merge_auto_lists();

// Heat-flux elements and faces: none without thermal properties (conduction is not built, so a
// model with *PROP_THERMAL stops here).
void heat_flux_setup(std::int32_t pass, std::int32_t& elements, std::int32_t& faces);

// Crack nodes and entries: only materials of type 53 have them, and those stop in the material
// set-up; none here. Pass 2 writes the crack node count (0) into ip_crack_idata.
void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries);

// The assessment input of every model: each processes the instances of its command.
std::int32_t vaa_vital_volume_count_();
void vaa_vital_volume_setup();
void vaa_masking_setup();
void vaa_spall_setup();

// First face temperature and heat-flux update: nothing without a thermal analysis.
void thermal_face_init();

// Explosive marks of the parts in a CFD domain: nothing without one.
void part_cfd_explosive_flags();

} // namespace tervane
