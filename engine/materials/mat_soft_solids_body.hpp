#pragma once
// The point updates of the orthotropic (9, 26), foam (22), Mooney-Rivlin (28), tissue (30),
// cable (35), legacy Bergstrom-Boyce (40), fabric (44), viscous foam (45), Yeoh (62),
// Bergstrom-Boyce (63) and isotropic fabric (67) models as one point of the update contract
// sees them: the CPU loop of each model and its device launcher call these, so that both run
// one copy of the update with the same operands.

#include "materials/mat_bergstrom_boyce.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"
#include "materials/mat_cable.hpp"
#include "materials/mat_fabric.hpp"
#include "materials/mat_fabric_isotropic.hpp"
#include "materials/mat_foam.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/mat_orthotropic.hpp"
#include "materials/mat_tissue.hpp"
#include "materials/mat_viscous_foam.hpp"
#include "materials/mat_yeoh.hpp"
#include "materials/material_update_loop.hpp"

namespace tervane::soft_body {

// Type 9 writes the element's failure flag itself (a failed fibre with failure type 1).
inline void ortho9(PointArgs& a) {
    mat_orthotropic_elastic_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P, a.d);
}
inline void ml_ortho26(PointArgs& a) {
    mat_ml_ortho_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
}
// size: the element's characteristic length.
inline void foam22(PointArgs& a, double size) {
    mat_foam_update(a.strain, a.deps, a.stress, size, a.h, a.P, a.failed);
}
inline void mooney_rivlin28(PointArgs& a) {
    mat_mooney_rivlin_update(a.strain, a.deps, a.stress, a.F, a.h, a.P, a.V, a.d);
}
inline void tissue30(PointArgs& a) {
    mat_tissue_dispersed_update(a.stress, a.F, a.U, a.h, a.P, a.G, a.K);
}
inline CableArgs cable_args(PointArgs& a) {
    return {a.strain, a.U, a.stress, a.failed, a.h, a.P, a.G, a.K};
}
inline void cable35(PointArgs& a) {
    mat_cable_update(a.strain, a.U, a.stress, a.failed, a.h, a.P, a.G, a.K);
}
inline BbLegacyPoint bb_legacy_args(PointArgs& a) {
    return {a.strain, a.deps, a.stress, a.F, a.h, a.P, a.V, a.d, a.failed};
}
inline void bb_legacy40(PointArgs& a) {
    mat_bergstrom_boyce_legacy_update(a.strain, a.deps, a.stress, a.F, a.h, a.P, a.V, a.d,
                                      a.failed);
}
inline void fabric44(PointArgs& a) {
    mat_fabric_update(a.strain, a.deps, a.stress, a.h, a.V, a.P, a.U, a.failed);
}
inline void viscous_foam45(PointArgs& a) {
    mat_viscous_foam_update(a.deps, a.U, a.stress, a.h, a.P, a.V, a.d);
}
inline void yeoh62(PointArgs& a) {
    mat_yeoh_update(a.strain, a.deps, a.stress, a.F, a.h, a.P, a.V, a.G, a.d, a.failed);
}
inline void bb63(PointArgs& a) {
    mat_bergstrom_boyce_update(a.strain, a.deps, a.stress, a.F, a.h, a.P, a.V, a.failed);
}
inline FabricIsotropicArgs fabric_isotropic_args(PointArgs& a) {
    return {a.deps, a.stress, a.h, a.P, a.U, a.V, a.d, a.failed};
}
inline void fabric_isotropic67(PointArgs& a) {
    mat_fabric_isotropic_update(a.deps, a.stress, a.h, a.P, a.U, a.V, a.d, a.failed);
}

} // namespace tervane::soft_body
