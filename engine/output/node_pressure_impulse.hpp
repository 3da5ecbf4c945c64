#pragma once
// The nodal pressure impulse of the result database: the contact and load forces gathered on
// the nodes since the last output, moved through the tie and merge lists and summed over the
// sub-groups of split nodes, become a pressure over each node's area that is added to the
// node's running impulse. Main thread, at output times.

#include "gpu/nodal_bodies.hpp"

#include <cstdint>
#include <vector>

namespace tervane {

struct NodeImpulseView {
    std::int32_t nodes = 0;
    const double* gathered = nullptr; // 3 per node
    const double* area = nullptr;
    const std::int32_t* kind = nullptr; // node kind 1..13, or null
    float* impulse = nullptr;
    // Tie and merge lists (1-based, as stored); levels 0 without them.
    std::int32_t levels = 0;
    const std::int32_t* ptr_free = nullptr;
    const std::int32_t* free = nullptr;
    const std::int32_t* ptr_node = nullptr;
    const std::int32_t* node = nullptr;
    nodal::ConstraintListView lists{};
    const std::int32_t* n2f = nullptr; // null without merge ties
    // Split-node groups; groups 0 without them.
    std::int32_t groups = 0;
    const std::int32_t* split_idata = nullptr; // 10 per group
    const std::int32_t* split_ptr = nullptr;   // per group its first copy, 1-based, groups + 1
    const std::int32_t* split_list = nullptr;  // 12 per copy
    const std::int32_t* split_n2g = nullptr;   // 2 per node
    std::int32_t mode = 1;                     // -1 normal pressure, 1 first component
    double time = 0.0;
    double pressure_factor = 1.0; // model pressure units per Pa
};

// Pressure factor by node kind 1..13.
double node_kind_pressure_factor(std::int32_t kind);

// flag 1 raises the normal force to at least 0 (mode -1). work: scratch kept by the caller.
void node_pressure_impulse_update(const NodeImpulseView& v, std::int32_t flag,
                                  std::vector<double>& work);

// Gathers the view from the named arrays and updates ip_node_impulse from pforce.
void node_pressure_impulse_output(const double* pforce, float* impulse, std::int32_t flag);

} // namespace tervane
