#pragma once
// Integration-point state: element e (internal index) of type t, point q (1..points of the
// type). Values stand in the family's per-point arrays, point after point within the element:
//   stress, strain, user values   6 per point: xx, yy, zz, xy, yz, zx (strain: engineering
//                                 shear, twice the tensor value)
//   fmat, ini_fmat, rmat          9 per point, 3x3 column order (shells: rmat once per element)
//   volume, inivol, eint          1 per point (eint 4-byte)
//   history                       h per point, h = history count of the element's material
//                                 type; variable k of point q at lochis(e) + (q - 1) h + k - 1
// The linear tetrahedron (code 1) has one point: its stress, strain and user-value accessors
// ignore the point number. Codes outside an accessor's set give zeros and change nothing;
// a special history index 0 (the material type has no such variable) reads 0 and writes
// nothing. Constant time, no allocation.

#include <cstdint>

namespace tervane {

// Stress (get: 1..9, 91, 92; set: 1..9).
void ip_stress(std::int32_t e, std::int32_t t, std::int32_t q, double* s);
void ip_stress_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* s);
// Strain with engineering shear (get: 1..9, 91, 92; set: 1..9).
void ip_strain(std::int32_t e, std::int32_t t, std::int32_t q, double* s);
void ip_strain_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* s);
// Six values kept for user material models (1..9), in their own per-point arrays
// (ip_<family>_uvec), apart from the stretch tensor of the kinematics.
void ip_umat_get(std::int32_t e, std::int32_t t, std::int32_t q, double* v);
void ip_umat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* v);
// -(sxx + syy + szz) / 3 (1..9).
double ip_pressure(std::int32_t e, std::int32_t t, std::int32_t q);
// Every stress component of every point times the factor (1..9).
void element_stress_scale(std::int32_t e, std::int32_t t, double factor);

// 3x3 matrices (1..9); the output is left as it was when the family's array does not exist.
void ip_fmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m);
void ip_rmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m);
void ip_ini_fmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m);
void ip_fmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m);
void ip_rmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m);
// Stores the initial deformation gradient and marks the element's inifmat_flg.
void ip_ini_fmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m);
void ip_ini_fmat_set_checked(std::int32_t e, std::int32_t t, std::int32_t q, const double* m);

double ip_volume(std::int32_t e, std::int32_t t, std::int32_t q); // 1..9, 91, 92
double ip_ini_volume(std::int32_t e, std::int32_t t, std::int32_t q);
void ip_ini_volume_set(std::int32_t e, std::int32_t t, std::int32_t q, double value);
// Fraction of the element volume that point q carries; 0 for codes other than 1..9.
double ip_weight(std::int32_t q, std::int32_t t);

void ip_eint_add(std::int32_t e, std::int32_t t, std::int32_t q, double value); // 1..9
// Internal energies of all points, as stored (get: 1..9, 91, 92; set: 1..9).
void element_eint_get(std::int32_t e, std::int32_t t, float* values);
void element_eint_set(std::int32_t e, std::int32_t t, const float* values);

// History variable k of point q (1..9, 91, 92).
double ip_history_get(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k);
void ip_history_set(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k, double v);
// The history variables of element (e, t) as one block: variable k of point q at
// block[(q - 1) * stride + k - 1]; nullptr (and stride 0) when the element has none (1..9, 91,
// 92). For loops over many points; the block moves when the pool grows.
const double* ip_history_block(std::int32_t e, std::int32_t t, std::int32_t& stride);
// The same block for writing.
double* ip_history_block_mutable(std::int32_t e, std::int32_t t, std::int32_t& stride);
// Variables first..last of point q into out[0..]; nothing when last < first.
void ip_history_copy(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t first,
                     std::int32_t last, double* out);
// Adds the value to one variable (1..9): kind 0 the damage variable (or its override when the
// type has one; nothing when the type has no damage variable), kinds 1 and 2 the variables of
// damage increments of those kinds; any other kind nothing.
void ip_history_add(std::int32_t e, std::int32_t t, std::int32_t q, double value,
                    std::int32_t kind);
double ip_damage(std::int32_t e, std::int32_t t, std::int32_t q);
double ip_crack_damage(std::int32_t e, std::int32_t t, std::int32_t q);
double ip_damage_init(std::int32_t e, std::int32_t t, std::int32_t q);
void ip_damage_init_set(std::int32_t e, std::int32_t t, std::int32_t q, double value);
// Effective plastic strain; fetched from the device that holds it while the GPU solver holds
// the element state (solids), else from the host history.
double ip_plastic_strain(std::int32_t e, std::int32_t t, std::int32_t q);
double ip_plastic_strain_cpu(std::int32_t e, std::int32_t t, std::int32_t q);
void ip_plastic_strain_set(std::int32_t e, std::int32_t t, std::int32_t q, double value);

// Value j of the element's damage block (1..9; code 1 has a single value).
double ip_dmgb(std::int32_t e, std::int32_t t, std::int32_t j);
void ip_dmgb_set(std::int32_t e, std::int32_t t, std::int32_t j, double value);
// Equation-of-state value of point q, block 2 of the family's eosdata (1..9).
double ip_eos_data(std::int32_t e, std::int32_t t, std::int32_t q);
// Values of the defined fields (field_total of them) at point q (1..9).
void ip_fields(std::int32_t e, std::int32_t t, std::int32_t q, double* values);

// Stress and strain turned to the global axes (1..9, 91, 92); the strain result has tensor
// shear. Nothing is written when the rotation array does not exist.
void ip_stress_global(std::int32_t e, std::int32_t t, std::int32_t q, double* s);
void ip_strain_global(std::int32_t e, std::int32_t t, std::int32_t q, double* s);

// The point frame of a quadrilateral shell: replaces the element frame m (column order) by
// the frame of point q. Installed by the shell routines; while none is installed the element
// frame is used as it stands.
using ShellPointFrame = void (*)(std::int32_t e, std::int32_t t, std::int32_t q, double* m);
extern ShellPointFrame shellq_local_to_global;
// No point frame installed.
void ip_state_reset();

} // namespace tervane
