#pragma once
// Strain regularisation groups and crack data, both built at model initialisation for
// features that act on groups of solid elements.
//
// Regularisation: *REGULARIZE command i is group i; it selects elements through an entity and
// carries six reals (first six reals of record i of ip_reg_rdata, 100 per group). Every solid
// element records its group in ip_reg_tetl and its kin (0: none); a later command overwrites
// the group of an element an earlier one selected. While the switch is on, the node-splitting
// pass gathers per regularised element (ip_reg_eps_tetl and kin, 5 reals each): 1 the smallest
// and 2 the largest effective plastic strain over the corner points; for quadratic and cubic
// hexahedra also 3 the largest crack damage over the corners, 4 and 5 the plastic strain and
// crack damage of the interior (point 27; the largest over points 57..64 of the cubic one).
//
// Crack data: for each node of the elements whose material opens cracks (type 53), the
// integration points at that node. ip_crack_ptr (crack nodes + 1, from 1) points into
// ip_crack_list, four integers per entry: element, family, point, 0. Crack nodes are the nodes
// with entries, in node order; ip_crack_idata word 1 holds their number.
//
// Main thread only.

#include <cstdint>

namespace tervane {

// 1 once regularization_setup has run on at least one command.
extern std::int32_t regularization_switch;

// Sizes the regularisation arrays of every family and fills them from the commands; turns
// the switch on. Nothing without *REGULARIZE commands.
void regularization_setup();

// The strain and damage extremes of every regularised element (families 2 to 9); nothing
// while the switch is off.
void regularization_strain_extremes();

// Pass 1 counts the crack nodes and entries; pass 2 fills ip_crack_ptr and ip_crack_list
// (sized by the caller from pass 1's counts) and writes the crack-node count.
void crack_data_setup(std::int32_t pass, std::int32_t& crack_nodes, std::int32_t& entries);

// Switch off.
void regularization_reset();

} // namespace tervane
