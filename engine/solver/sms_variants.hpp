#pragma once
// The light forms of selective mass scaling, which change the working nodal forces of the
// acceleration step instead of solving a scaled mass system:
//   clusters  groups of nodes within a distance of one another keep their rigid-body
//             acceleration, while each node's deviation from it is divided by (1 + sf);
//   rolling   a body's added mass follows its rigid-body acceleration, so mass scaling does
//             not slow down its rolling or spinning;
//   linear    the forces of a group are split into a fitted field, linear in the coordinates,
//             which keeps the physical mass, and a remainder divided by (1 + sf).
//
// Arrays (indices from 1):
//   ip_sms_cluster_sf    sf per *SMS_CLUSTER command
//   ip_sms_cluster_ptr   clusters + 1 starts into ip_sms_cluster_node (compressed rows)
//   ip_sms_cluster_node  members, cluster after cluster, descending; negated once excluded
//   ip_sms_cluster_n2c   cluster of each node, 0 for none
//   ip_sms_cluster_data  20 reals per cluster: command, sf_rot, inertia flag, frozen mass,
//                        frozen inverse inertia, centre-of-mass velocity (3), unused
//   ip_sms_roll_idata/rdata  100 per command: first and last list position / sf and energy
//   ip_sms_roll_list, ip_sms_roll_mark, ip_sms_roll_energy
//   ip_sms_l_idata/rdata 100 per command: id, first, last, nine term flags at 11 / sf, q, work
//                        of the force change, damping energy, reference point at 11
//   ip_sms_l_node        listed nodes, command after command
// Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// Clusters of the model (all commands); 0 switches the cluster passes off.
extern std::int32_t sms_cluster_count;

// Set-up, run from the model build: reads the commands, forms the clusters, echoes them and
// marks the cluster directions of the solid elements.
void sms_cluster_input();
void sms_rolling_input();
void sms_linear_setup();

// Whether the model has any cluster, rolling or linear group.
bool sms_variants_present();

// Pass 1 (mass pass, before the working masses are formed) and pass 2 (force pass, after every
// force is assembled); mass receives the working masses in pass 2 and is not read in pass 1.
void sms_cluster_step(double* force, const double* mass, std::int32_t pass);
void sms_linear_step(double* force, const double* mass);
void sms_rolling_step(double* force, const double* mass);

// Fills the cluster slots of the solid elements' size factors and the hexahedra's second
// selective-mass-scaling value.
void sms_cluster_element_factors();

// Direction code of a solid element from the clusters of its corner nodes (tetrahedra 0/1,
// hexahedra 0..7, pentahedra 0..3); family is the SolidFamily code 1..9.
std::int32_t sms_cluster_direction_code(std::int32_t family, const std::int32_t* corner_cluster);

// Clusters of the flagged nodes (flag[n] != 0, n from 0) over a bucket grid: nodes closer than
// dist_max are joined, directly or through a chain; dist_max 0 joins all. cluster[n] receives
// the kept cluster (from 1) of each node, 0 for none; clusters of one node are dropped. Returns
// the number of kept clusters, or -130 (no node while dist_max is not 0) or -111 (a growth front
// over 100,000 nodes).
std::int32_t sms_cluster_form(std::span<const double> coord, std::span<const std::int32_t> flag,
                              double dist_max, std::span<std::int32_t> cluster);

// Mass, centre and inverse rotational inertia (3 x 3, column-major) of a node list (entries
// below 1 skipped), with the masses given. inertia_flag: an isotropic inertia of the largest
// moment; otherwise the diagonal is 0.99 I_dd + 0.01 I_max. The matrix is multiplied by sf_rot.
// M = 0 gives a zero centre and inverse.
void sms_cluster_mass_properties(const std::int32_t* list, std::int64_t first, std::int64_t last,
                                 const double* mass, const double* coord, double sf_rot,
                                 double* inverse, double& total, double* centre,
                                 std::int32_t inertia_flag);

void sms_variants_reset();

} // namespace tervane
