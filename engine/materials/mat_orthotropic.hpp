#pragma once
// Fibre-reinforced and layered solids:
// - type 9, orthotropic elastic: stress from the total strain in the point's material axes,
//   a filtered viscous stress and four failure indices (fibre and matrix, tension and
//   compression) that reduce the stress by a residual factor once they reach 1;
// - type 25, fibre composite: an elastic-plastic matrix (yield curve, plastic-work damage)
//   mixed by volume fraction with one family of elastic fibres that fail at a stress;
// - type 26, multi-layer orthotropic: orthotropic elasticity in material axes with a strain
//   limit per ply direction.
//
// Parameter block P: slot k at P[k - 1]. History h: variable k at h[k - 1]. Strains carry
// engineering shear; the stress is formed in material axes from tensor shear and turned back.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_orthotropic_elastic_model;
extern const MaterialDescriptor mat_orthotropic_fiber_model;
extern const MaterialDescriptor mat_ml_ortho_model;

namespace ortho9_slot {
inline constexpr std::int32_t kE1 = 2, kE2 = 3, kG12 = 4, kPr12 = 5, kPr23 = 6;
inline constexpr std::int32_t kDamping = 7, kDecay = 8;
inline constexpr std::int32_t kXt = 9, kXc = 10, kYt = 11, kYc = 12, kBeta = 13, kS = 14;
inline constexpr std::int32_t kResidual = 16;
inline constexpr std::int32_t kC11 = 24, kC22 = 25, kC12 = 26, kC23 = 27, kTwoG12 = 28,
                              kTransverse = 29; // E2 / (1 + pr23)
inline constexpr std::int32_t kFailureType = 81;
} // namespace ortho9_slot

namespace ortho9_history {
inline constexpr std::int32_t kRate = 1; // 6, material axes, tensor shear
inline constexpr std::int32_t kFibreTension = 7;
inline constexpr std::int32_t kFibreCompression = 8;
inline constexpr std::int32_t kMatrixTension = 9;
inline constexpr std::int32_t kMatrixCompression = 10;
inline constexpr std::int32_t kAxes = 11; // 9: axis 1, axis 2, axis 3
inline constexpr std::int32_t kLargest = 20;
inline constexpr std::int32_t kCount = 20;
} // namespace ortho9_history

namespace fiber25_slot {
inline constexpr std::int32_t kEf = 4;
inline constexpr std::int32_t kReferencePoint = 7; // 3
inline constexpr std::int32_t kDirection = 10;     // 3
inline constexpr std::int32_t kAngle = 13;         // degrees
inline constexpr std::int32_t kYieldCurve = 15;    // curve-table index
inline constexpr std::int32_t kFraction = 16;
inline constexpr std::int32_t kCriticalWork = 18;
inline constexpr std::int32_t kFailureStress = 19;
inline constexpr std::int32_t kErode = 20;
} // namespace fiber25_slot

namespace fiber25_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDamage = 2;
inline constexpr std::int32_t kFibreFailed = 3;
inline constexpr std::int32_t kFibre = 4;        // 3, reference configuration
inline constexpr std::int32_t kMatrixStress = 7; // 6
inline constexpr std::int32_t kCount = 12;
} // namespace fiber25_history

namespace ml26_slot {
inline constexpr std::int32_t kE1 = 2, kE2 = 3, kG12 = 4, kPr12 = 5, kE3 = 7, kG13 = 8, kPr13 = 10,
                              kPr23 = 11;
inline constexpr std::int32_t kTensionLimit = 12, kCompressionLimit = 13;
inline constexpr std::int32_t kErode = 14, kPlyCount = 15, kFirstPly = 16; // 7 angles
inline constexpr std::int32_t kDamping = 23;
inline constexpr std::int32_t kC11 = 31, kC22 = 32, kC33 = 33, kC12 = 34, kC23 = 35, kC13 = 36,
                              kTwoG12 = 37, kTransverse = 38, kTwoG13 = 39;
} // namespace ml26_slot

namespace ml26_history {
inline constexpr std::int32_t kDamage = 1;
inline constexpr std::int32_t kAxes = 2; // 9
inline constexpr std::int32_t kEnergy = 11;
inline constexpr std::int32_t kCount = 11;
} // namespace ml26_history

// Type 9. flag: the element's erosion flag; decay receives the damping filter's factor.
void mat_orthotropic_elastic_update(const double* strain, const double* deps, double* stress,
                                    std::int32_t& flag, double* h, const double* P, double& decay);
// Derives C and the strengths into P; stiffness estimate and damping ratio out. Stops with
// message 105 when the point has no material axes.
void mat_orthotropic_elastic_init(double* P, const double* h, double& stiffness, double& damping);

// Type 25. F the point's deformation gradient (nine reals, columns).
void mat_orthotropic_fiber_update(const double* strain, const double* deps, double* stress,
                                  double* h, const double* F, std::int32_t& failed,
                                  const double* P);
// Writes the element's stiffness words 1 and 2 into R and the fibre direction into h; X all
// node coordinates, e the element, t its element type code.
void mat_orthotropic_fiber_init(const double* P, double* h, double* R, const double* X,
                                std::int32_t e, std::int32_t t);
// The fibre direction of a hexahedron from its eight corners (24 reals).
void fiber_direction_hexahedron(const double* P, const double* corners, double* direction);

// Type 26.
void mat_ml_ortho_update(const double* strain, const double* deps, double* stress,
                         std::int32_t& failed, double* h, const double* P);
void mat_ml_ortho_init(double* P, const double* h, double& damping);

} // namespace tervane
