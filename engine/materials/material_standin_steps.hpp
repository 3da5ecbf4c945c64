#pragma once
// The parameter processing of the material types whose model is not built yet: the steps
// their stand-in rows (material_standin_types.cpp) name. A model that gets built takes its
// steps into its own file.

#include "materials/material_properties.hpp"

namespace tervane::standin_steps {

// E and nu of a type given by its shear modulus g and bulk modulus k, written back into
// slots 2 and 3.
void from_g_k(MaterialWork& m, double g, double k);

void rigid_elastic(MaterialWork& m);
void orthotropic_elastic(MaterialWork& m);
void jh_ceramic_elastic(MaterialWork& m);
void hjc_concrete_elastic(MaterialWork& m);
void composite_damage_elastic(MaterialWork& m);
void multilayer_elastic(MaterialWork& m);
void ceramic_elastic(MaterialWork& m);
void concrete_2017_elastic(MaterialWork& m);
void composite_elastic(MaterialWork& m);

void fluid_moduli(MaterialWork& m);
void mooney_rivlin_moduli(MaterialWork& m);
void tissue_moduli(MaterialWork& m);

void orthotropic_failure(MaterialWork& m);
void jh_ceramic_failure(MaterialWork& m);
void hjc_concrete_failure(MaterialWork& m);
void composite_damage_failure(MaterialWork& m);
void ceramic_failure(MaterialWork& m);
void concrete_2017_failure(MaterialWork& m);
void composite_failure(MaterialWork& m);

void trip_references(MaterialWork& m);
void hss_references(MaterialWork& m);

void jh_ceramic_before_echo(MaterialWork& m);
void hjc_concrete_before_echo(MaterialWork& m);
void fiber_composite_before_echo(MaterialWork& m);
void multilayer_before_echo(MaterialWork& m);
void ceramic_before_echo(MaterialWork& m);
void concrete_2017_before_echo(MaterialWork& m);

void metal_after_echo(MaterialWork& m);
void forming_after_echo(MaterialWork& m);
void jh_ceramic_after_echo(MaterialWork& m);
void hjc_concrete_after_echo(MaterialWork& m);
void multilayer_after_echo(MaterialWork& m);
void granular_cap_after_echo(MaterialWork& m);
void mooney_rivlin_after_echo(MaterialWork& m);
void tissue_after_echo(MaterialWork& m);
void powder_burn_after_echo(MaterialWork& m);

// ---- Types 40 to 73 (material_standin_steps_40_73.cpp) ----

void bulk_from_slot2(MaterialWork& m);
void cam_clay_elastic(MaterialWork& m);
void k_slot7_elastic(MaterialWork& m);
void k_slot15_elastic(MaterialWork& m);
void mhjc_elastic(MaterialWork& m);

void bergstrom_boyce_legacy_failure(MaterialWork& m);
void glass_failure(MaterialWork& m);
void concrete_2018_failure(MaterialWork& m);
void mm_ceramic_failure(MaterialWork& m);
void mm_vel_ceramic_failure(MaterialWork& m);
void concrete_failure(MaterialWork& m);
void mm_concrete_failure(MaterialWork& m);
void concrete_internal_failure(MaterialWork& m);
void icoce_failure(MaterialWork& m);

void bergstrom_boyce_legacy_before_echo(MaterialWork& m);
void concrete_2018_before_echo(MaterialWork& m);
void gpu_host_before_echo(MaterialWork& m);
void mhjc_before_echo(MaterialWork& m);
void concrete_before_echo(MaterialWork& m);
void mm_concrete_before_echo(MaterialWork& m);
void bergstrom_boyce_before_echo(MaterialWork& m);
void concrete_internal_before_echo(MaterialWork& m);
void viscous_foam_before_echo(MaterialWork& m);

void fabric_after_defaults(MaterialWork& m);
void mm_ceramic_after_defaults(MaterialWork& m);
void concrete_after_defaults(MaterialWork& m);
void mm_concrete_after_defaults(MaterialWork& m);
void concrete_internal_after_defaults(MaterialWork& m);
void icoce_after_defaults(MaterialWork& m);

void bergstrom_boyce_legacy_after_echo(MaterialWork& m);
void za_after_echo(MaterialWork& m);
void zenno_after_echo(MaterialWork& m);
void trip_after_echo(MaterialWork& m);
void fabric_after_echo(MaterialWork& m);
void hot_forming_after_echo(MaterialWork& m);
void mhjc_after_echo(MaterialWork& m);
void yeoh_after_echo(MaterialWork& m);
void bergstrom_boyce_after_echo(MaterialWork& m);
void explosive_initiation_after_echo(MaterialWork& m);
void concrete_internal_after_echo(MaterialWork& m);

// The tensile pressure p_s and meridian slope eta of the concrete type (slots 13, 14, 9, 17 and
// k = 1/e - 1) by averaging fixed-point passes; false when eta is not positive and finite in a
// pass or `passes` passes do not settle p_s to 1.0e-6 f_t.
bool concrete_tensile_pressure(double ft, double fc, double p0, double xi, double k, int passes,
                               double& ps, double& eta);

// The three strengths of the concrete-internal meridians that its echo shows: uniaxial
// tension, equibiaxial compression and pure shear, from the parameter block after its
// derivations (slots 11 to 14, 30, 35, 38, 39).
struct ConcreteStrengths {
    double tension = 0.0, biaxial = 0.0, shear = 0.0;
};
ConcreteStrengths concrete_internal_strengths(const double* P);

// The console says once a run that a GPU type runs its host update; a new run clears that.
void gpu_host_notice_reset();
// With the element phases on a device that notice is held back until the element modules have
// taken the model: printed when the stress update stayed on the host (host_update), else
// dropped.
void gpu_host_notice_settle(bool host_update);

} // namespace tervane::standin_steps
