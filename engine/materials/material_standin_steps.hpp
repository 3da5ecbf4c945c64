#pragma once
// The parameter processing of the material types whose model is not built yet: the steps
// their stand-in rows (material_standin_types.cpp) name. A model that gets built takes its
// steps into its own file.

#include "materials/material_properties.hpp"

namespace tervane::standin_steps {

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

} // namespace tervane::standin_steps
