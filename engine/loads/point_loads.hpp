#pragma once
// Node-based loads: *LOAD_FORCE (on a node, on the nodes of an entity shared by mass, or on a
// rigid part through its body's load slots), *LOAD_GRAVITY (three slots) and *LOAD_CENTRIFUGAL
// (on the nodes of solid elements), with load_force.out.
//
//   ip_node_iload   10 per nodal load: 1 node, 2 curve, 3 direction 1..3, 4 coordinate system,
//                   5 command id, 6 output record
//   ip_node_rload   10 per nodal load: 1 scale x the node's share, 2 start, 3 end
//   ip_cent_idata   10 per centrifugal command: 1 coordinate system, 2 curve, 3 reversed
//   ip_cent_rdata   10 per centrifugal command: 1 start, 2 end
//   ip_cent_ptr / ip_cent_node  the (element, type) pairs of each command, compressed rows
//
// Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kNodeLoadWords = 10;

// Share of a node of node type 1..4 (ip_node_type) in a load spread over an entity: its mass
// times this factor, over the sum for the entity.
inline constexpr double kNodeTypeShare[4] = {0.0046296, 0.027778, 0.16667, 1.0};

// Nodal loads of *LOAD_FORCE counted in pass 1 (rigid-part loads go to the body's slots in
// pass 1); pass 2 fills the records and writes the echo.
void load_force_input(std::int32_t pass, std::int32_t& nodal_loads);
void point_load_apply();

struct GravitySlot {
    std::int32_t direction = 0; // 1..3; 0 ends the list
    std::int32_t curve = 0;
    std::int32_t added_mass = 0; // 1: gravity acts on the added mass too
    std::int32_t system = 0;
    double scale = 1.0;
};
inline constexpr int kGravitySlots = 3;
extern std::array<GravitySlot, kGravitySlots> gravity_slots;

void load_gravity_input();
void gravity_load_apply();

// Pass 1 checks, echoes and counts the elements (entries), pass 2 lists them.
void load_centrifugal_input(std::int32_t pass, std::int32_t& entries);
void centrifugal_load_apply();

// The counts the per-cycle loads read (with gravity_slots, part of the run state, so that a
// continued run applies the loads the first run applied).
struct PointLoadCounts {
    std::int32_t force_commands = 0;
    std::int32_t nodal_loads = 0;
    std::int32_t centrifugal_commands = 0;
};
PointLoadCounts& point_load_counts();

void point_loads_reset();

} // namespace tervane
