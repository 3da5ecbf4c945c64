#pragma once
// Initial material state of the solid integration points: once per run, after the initial
// conditions have written their values, every point of every active solid element is handed
// to the initialisation of its material type, which keeps what it finds in the stress,
// strain and history arrays, sets up the rest and may derive constants into the parameter
// block. The element's stiffness words 1 to 3 (shear modulus, bulk modulus, time-step
// viscosity term) start the critical time step; words 4 to 6 are not written here.
//
// Arrays are passed by their first element (index 0 is element, point or slot 1):
//   per part      part_matid          material of the part
//   per material  mat_type, mat_parm (200 reals), mat_fcn (200 function ids)
//   per element   pid, fail, lochis (1-based start in history), stiffness (6)
//   per point     stress, strain (6 each), volume, field (nfield each)
//   groups        ip_solid_group: 10 per row, entry f of row g is the first element of
//                 group g of family f; group g ends before entry f of row g + 1
// An element whose failure flag is 1, or whose material type lies outside 1..73, is left
// untouched.

#include <cstdint>

namespace tervane {

// The nine solid families in order; then the user-material switch goes off when no element
// uses a user material.
void solid_material_init();

void material_init(const std::int32_t* part_matid, const std::int32_t* mat_type, double* mat_parm,
                   const std::int32_t* mat_fcn, const std::int32_t* pid, double* strain,
                   double* stress, const double* volume, const std::int64_t* lochis,
                   double* history, const std::int32_t* fail, double* stiffness,
                   const std::int32_t* groups, std::int32_t group_count, const double* node_coord,
                   std::int32_t* lc_idat, double* lc_val, double* field, std::int32_t nfield,
                   std::int32_t type, std::int32_t points);

// What one model initialisation is handed (the abbreviations of the initialisation table):
// P parameter block (may receive derived slots), C its 200 function ids, S and E the point's
// stress and strain, H its history (nullptr for a type without history), V its volume, Vm the
// element's mean point volume, F its field values, R the element's 6 stiffness words, X all
// node coordinates, the curve table arrays, e element, p point, t element type code,
// n points per element, o the real results that go to the stiffness words, m the material.
struct InitPoint {
    double* P;
    const std::int32_t* C;
    double* S;
    double* E;
    double* H;
    double V;
    double Vm;
    double* F;
    double* R;
    const double* X;
    std::int32_t* lc_idat;
    double* lc_val;
    std::int32_t e, p, t, n;
    double o[3];
    std::int32_t m; // material index, for messages naming the material
};
using InitRoutine = void (*)(InitPoint& point);

// Set to 1 for user material n (1..10, at [n - 1]) once one of its elements is initialised.
extern std::int32_t user_material_used[10];
// Set to 1 once an orthotropic elastic material with a viscous filter (c > 0) is initialised.
extern std::int32_t orthotropic_damping_used;
// No user material used, no orthotropic filter.
void material_init_reset();

} // namespace tervane
