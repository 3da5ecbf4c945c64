#pragma once
// Powder burn: propellant grains are connected sets of solid elements whose material is of
// type 39. Every grain has a record of 100 integers and 100 reals, a node list and an element
// list:
//
//   ip_pburn_idata        100: word 1 the number of grains
//   ip_pburn_igrain       100 per grain: 1 material, 2 particle domain, 5 ignition state,
//                         6 internal part, 7 burn-area curve
//   ip_pburn_rgrain       100 per grain: 1 volume, 5 burning area, 6 burnt distance, 7 the
//                         material's specific energy, 8 mass, 9 temperature, 11-13 velocity,
//                         14-16 spin, 17-19 centre, 20-22 ignition values, 27-32 force, moment
//   ip_pburn_ptr_node     grains + 1 starts into ip_pburn_node (nodes ascending per grain)
//   ip_pburn_ptr_element  grains + 1 starts into ip_pburn_element ((index, type) pairs)
//   ip_pburn_ip_vol       smallest point volume of each grain element at set-up
//   ip_pburn_n2g          grain of each node of a grain element, 0 elsewhere
//
// Without a CFD domain every grain's surface regresses at 1 m/s and the burnt distance, the
// volume and the burning area go to powder_burn_shape_function.out: the burn-area curve of
// the grain's shape. Main thread only, apart from the per-node routines, which only read the
// model and write their own outputs.

#include <cstdint>
#include <functional>

namespace tervane {

inline constexpr std::int32_t kPowderRecordWords = 100;
inline constexpr std::int32_t kPowderIgniteKeyword = 120;

// Counts of the grain detection.
struct PowderGrainCounts {
    std::int32_t grains = 0, nodes = 0, elements = 0;
};

// Set-up passes of the shape-function mode: 1 counts (and creates the result file), 2 fills
// the lists and records, writes the "[ POWDER BURN ]" echo and the id table and applies the
// ignition spheres, 3 links the grains to the particle domains. The counts are returned by
// pass 1 and repeated by pass 2.
void powder_burn_echo(std::int32_t pass, PowderGrainCounts& counts);

// The grain detection of passes 1 and 2 (pass 2 also fills the arrays, which must be sized).
PowderGrainCounts powder_grains_build(std::int32_t pass);
// The coupled detection: grains grow through powder elements only and weigh their elements;
// before_lists runs (pass 2) between the detection and the lists, when the grains have their
// parts but no elements yet.
PowderGrainCounts powder_grains_build_coupled(std::int32_t pass,
                                              const std::function<void()>& before_lists);
// The set-up passes with a CFD domain: 1 checks the element types, creates powder_burn.out and
// counts; 2 marks the faces that never burn, fills the grains with their burn-area curves, the
// "[ POWDER BURN CFD ]" echo, the ignition spheres and the IB control. Later passes do nothing.
void ib_control_echo(std::int32_t pass, PowderGrainCounts& counts);
// The *POWDER_BURN_IGNITE spheres: a grain with a node strictly inside a sphere is ignited; a
// later command wins.
void powder_ignite_apply();
// Grain integer word 2 := the 1-based index of the first particle domain (of at most the first
// 100, and of those that exist) whose part (word 1 of ip_pdomain_ipart, 10 per domain) is the
// grain's part; false naming the first grain without one in unmatched (its part's user id).
bool powder_grains_link_domains(std::int32_t grains, std::int32_t* igrain,
                                const std::int32_t* domain_parts, std::int32_t domains,
                                std::int32_t& unmatched_part);

// Per cycle: phase 1 runs the regression of the shape-function mode, phase 2 nothing.
void powder_burn_step(std::int32_t phase);
void powder_burn_shape_step();

// The factor by which regression node n outruns 1 m/s along its nodal normal: convex corners
// up to 1.75 times, concave and flat regions not below 0.57 (0.99 on a flat face). Stamps
// ip_pburn_rface of the node's faces with the speed v.
double powder_shape_node_factor(std::int32_t n, float v);

// ---- Regression direction of burning surface nodes (coupled mode) -------------------------
// A burning face of node n is external and not inert; a sliver for n is a face whose
// ip_pburn_fsmall is n.
struct PowderNormalGroups {
    double g[3][3]{};
    std::int32_t count = 0;
};
// Burning faces of n below 1 % of its largest burning face become slivers for n.
void powder_node_sliver_mark(std::int32_t n);
PowderNormalGroups powder_node_normal_groups(std::int32_t n);
// Direction e (not unit) in which node n recedes by one unit of burnt distance; the groups are
// normalised in place.
void powder_node_direction(PowderNormalGroups& groups, std::int32_t n, double* e);
// Sliding along inert faces, the factor of small elements and the symmetry planes.
void powder_node_direction_adjust(double* e, std::int32_t n);
// The spread of the node's burning faces about e: smin and smax of the signed sines.
void powder_node_face_spread(const double* e, std::int32_t n, double& smin, double& smax);

// ---- Rigid grains ---------------------------------------------------------------------------
// Grains whose material has no positive Young's modulus move as rigid bodies under the nodal
// forces: translation and rotation over the half steps, the grain's free nodes then get the
// velocities that carry them to their rigid targets in one step (accelerations 0). Writes the
// half step into TimeData.
void powder_rigid_grains();

// ---- Gas exchange at burning faces (coupled mode) -------------------------------------------
// What face f holds for the cells in front of it: the mass and chemical energy of the burnt
// volume waiting on it, the gas properties (gamma - 1, b, cv), the pressure above which a cell
// is throttled, and eta e0, ad pd^-nd, md, nd when the material has pd. An empty or inert face
// gives zeros and leaves the threshold as the caller set it.
struct PowderFaceGas {
    float mass = 0, energy = 0, gamma1 = 0, b = 0, cv = 0, threshold = 0;
    float eta_e0 = 0, ad = 0, md = 0, nd = 0;
};
void powder_face_gas(std::int32_t f, PowderFaceGas& gas);
// The worker on explicit arrays; mat[k - 1] is word k of the face's material.
void powder_face_gas_props(std::int32_t f, const float* rface, const std::int32_t* inert,
                           const double* fdata, const double* mat, PowderFaceGas& gas);
// The gas found in front of face f heats its surface (by time constant or heating function)
// and leaves its pressure p and tangential speed u for the next burn update. Faces of other
// materials are left alone.
void powder_face_heat(std::int32_t f, float p, double u, float energy_sum, float density_sum);
void powder_face_heat_update(std::int32_t f, float p, double u, float energy_sum, float density_sum,
                             const double* mat, double* tface, double* fdata, float burn_distance,
                             double dt, double t);
// Face f has handed the fraction s of its waiting volume to the cells; returns what is left.
float powder_face_release(std::int32_t f, double s);
// The faces of the IB geometry that see no gas take the mean net pressure of those that do.
void ib_face_pressure_fill();
// idata[w - 1] is word w of the powder-burn integer block, geo_list[i - 1] position i.
void ib_face_pressure_fill_arrays(float* psmooth, const std::int32_t* idata,
                                  const std::int32_t* geo_list, float* val);

// ---- Coupled step -------------------------------------------------------------------------
// Phase 1 updates every grain under the gas its faces report (powder_burn_cfd_grains), phase
// 2 moves the rigid grains.
void powder_burn_cfd_step(std::int32_t phase);
void powder_burn_cfd_grains();

} // namespace tervane
