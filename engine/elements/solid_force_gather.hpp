#pragma once
// The nodal sum of the solid internal forces when the force pass runs on the *SMP threads.
// Each element writes its nodal forces into its own place of one store (the families in pass
// order, then element, local node, x y z); the gather then forms, node by node, 0 minus the
// entries of the node's element nodes in ascending store order. That is the order in which
// the one-thread pass subtracts them element after element, so the nodal forces are the same
// numbers for any thread count.
//
// The incidence (node -> store entries) is made from the families' node arrays on first use
// and made again when they change (counts, node total, or, after a cycle that changed the
// mesh, their contents). Main thread, outside the split loops.

#include <cstdint>

namespace tervane {

// With more than one thread and every solid family of the model able to write the store:
// store and incidence ready, the blocks handed out (true). Otherwise nothing changes and the
// pass scatters (false).
bool solid_force_gather_begin();

// Family t's block while a gathered pass runs (element e's first value at (e - 1) x nodes x 3);
// nullptr otherwise.
double* solid_force_store(std::int32_t t);

// Forces of nodes 1..node_total from the store, split over the threads; the blocks are
// withdrawn.
void solid_force_gather_end(double* force);

// Store and incidence released (a new run; tests).
void solid_force_gather_reset();

} // namespace tervane
