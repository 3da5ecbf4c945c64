#pragma once
// Node contact with the analytic rigid shapes of the cylinder components: frustums between two
// end points with a radius at each end (ip_efc_idata / ip_efc_rdata, 100 words per shape; kind
// 5 only). Every external node inside a shape is pushed out along the shape's surface normal
// by a penalty force added to ip_csup_force; the reaction goes to the shape's words 51..53
// (force) and 54..56 (moment about its centroid, words 22..24), from where the rigid-body
// update of the same cycle takes and clears it.
//
// The external nodes are binned every call into a grid of at most 1000 cells (ip_efc_ptr, 1001
// start positions; ip_efc_buk, one entry per external node), and each shape visits only the
// cells of its box. Main thread, after the contact pass of the cycle has been joined.

#include <cstdint>

namespace tervane {

// Nothing without a rigid shape, without *CONTACT, or on the first cycle of the run.
void rigid_shape_contact();

// The work of one call on given data, for tests and benchmarks: n nodes (coordinates x, masses
// m, external flags ext, position codes type2 or null for corner nodes), the shape records
// (shapes of 100 integers and 100 reals), the time step dt; forces into force (3 per node),
// ptr with 1001 entries and buk with one per external node. Returns the number of nodes pushed.
std::int64_t rigid_shape_forces(std::int32_t n, const double* x, const double* m,
                                const std::int32_t* ext, const std::int32_t* type2,
                                std::int64_t shapes, const std::int32_t* idata, double* rdata,
                                double dt, float* force, std::int32_t* ptr, std::int32_t* buk);

// Force factor of a node by its position code (1..13; anything else counts as a corner).
double rigid_shape_node_factor(std::int32_t code);

} // namespace tervane
