#pragma once
// Bolted joints meshed as solids: every connected piece of a part is one bolt (or nut), found
// and measured by bolt_node_groups and bolt_group_geometry. *PRESTRESS_BOLT and
// *PRESTRESS_BLIND_HOLE_BOLT turn a pre-stress into face-load records on the bolt ends and on
// the nut bore or hole wall; *BOLT_FAILURE measures the forces each bolt carries every cycle,
// erodes it when it fails and writes bolt_force.out.
//
//   ip_bolt_idata    10 per pre-stressed bolt (BoltRecord): 1 with-nut flag, 2 command id,
//                    3 bolt number, 4 bolt node, 5 nut or hole node
//   ip_bforce_idata  20 per breakable bolt (BoltForceRecord): 1 bolt id
//   ip_bforce_rdata  20 per breakable bolt: 1-3 axis, 4-6 fn_fail, ft_fail, energy_fail,
//                    7-10 fn, ft, absorbed energy, damage
//   ip_bforce_nptr / ip_bforce_nlist  surface nodes of bolt k: nptr(k) .. nptr(k + 1) - 1
//   ip_bforce_eptr / ip_bforce_elist  (element, type) pairs of bolt k, pointers per pair
//
// Set-up code runs on the main thread during the model build; bolt_failure_output runs on
// the main thread after the contact pass of the cycle has been joined.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kPrestressBoltKeyword = 84;
inline constexpr std::int32_t kPrestressBlindHoleBoltKeyword = 139;
inline constexpr std::int32_t kBoltFailureKeyword = 209;
inline constexpr std::int32_t kBoltRecordWords = 10;
inline constexpr std::int32_t kBoltForceWords = 20;
// Groups of one part: the pointer list holds 10,000 entries.
inline constexpr std::int32_t kBoltGroupsMax = 9999;

// The connected pieces of one part. Group g (from 1) holds members[ptr[g-1]-1 .. ptr[g]-2]
// (node indices); cog, axis: 3 per group.
struct BoltGroups {
    std::int32_t count = 0;
    std::vector<std::int32_t> ptr;
    std::vector<std::int32_t> members;
    std::vector<double> cog, axis, length, mirror;

    std::int32_t first(std::int32_t g) const { return ptr[static_cast<std::size_t>(g - 1)]; }
    std::int32_t end(std::int32_t g) const { return ptr[static_cast<std::size_t>(g)]; }
    const double* cog_of(std::int32_t g) const { return &cog[3 * static_cast<std::size_t>(g - 1)]; }
    const double* axis_of(std::int32_t g) const {
        return &axis[3 * static_cast<std::size_t>(g - 1)];
    }
};

// Splits the corner nodes flagged in flags (one per node, from node 1) into groups connected
// through elements (and through split groups while node splitting is active). flags is
// overwritten with each node's candidate position. More groups than kBoltGroupsMax stop the
// run naming the command (keyword, instance).
void bolt_node_groups(std::span<std::int32_t> flags, BoltGroups& groups, std::int32_t keyword,
                      std::int32_t instance);

// COG, axis, length and mirror count of every group; a member on three symmetry planes stops
// the run with message 82 under the command.
void bolt_group_geometry(std::int32_t keyword, std::int32_t instance, BoltGroups& groups);

// The groups of a part from its id: part_node_flags, bolt_node_groups, bolt_group_geometry.
void bolt_part_groups(std::int32_t part_id, BoltGroups& groups, std::int32_t keyword,
                      std::int32_t instance);

// Pre-stressed bolts: pass 1 counts, pass 2 echoes and writes the face-load records (10
// words in ip_load_iface and ip_load_rface) from record records_before + faces + 1, after the
// records_before records of the face loads, and the BoltRecords. Both add their face-load
// records to faces and their BoltRecords to bolt_record_count.
void prestress_bolt_setup(std::int32_t records_before, std::int32_t& faces, std::int32_t pass);
void blind_hole_bolt_setup(std::int32_t records_before, std::int32_t& faces, std::int32_t pass);
// BoltRecords counted by the two set-ups in the current pass (the caller clears it).
extern std::int32_t bolt_record_count;

// *BOLT_FAILURE in two passes: pass 1 counts nodes and elements into the totals and sets
// failing_bolt_count; pass 2 opens bolt_force.out and fills the records and lists.
void bolt_failure_setup(std::int32_t& node_total_out, std::int32_t& element_total_out,
                        std::int32_t pass);

// The elements of the part reached from the seed through corner nodes (and split groups).
// Mode 1: cell = their number; mode 2: each (element, type) pair written at pairs[cell - 2],
// pairs[cell - 1] (1-based pair positions 2 cell - 1, 2 cell), the cell stepping back by one.
void bolt_element_region(std::int32_t seed, std::int32_t part, std::int32_t mode,
                         std::int32_t& cell, std::int32_t* pairs);

// Forces, energy, damage and erosion of every breakable bolt; the bolt_force.out lines at
// text-output times.
void bolt_failure_output();

// The section forces of one bolt from its surface nodes' coordinates and contact forces
// (3 floats per node, indexed like x by node index - 1): axis re-aligned in place, fn, ft.
// slices holds 3 x 1000 doubles of the caller.
void bolt_section_forces(std::span<const std::int32_t> nodes, const double* x, const float* f,
                         double* axis, double& fn, double& ft, double* slices);

// Damage before failure from the section forces, energy and the three limits.
double bolt_damage(double fn, double ft, double eint, const double* limits);

} // namespace tervane
