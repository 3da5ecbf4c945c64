#pragma once
// Selective mass scaling: solid elements of the chosen parts get a mass matrix that adds mass
// only to the relative motion of their nodes, so their high-frequency modes slow down and the
// time step grows while rigid-body translation keeps its physical mass. The accelerations then
// come from solving M a = f with conjugate gradients on D M D, D = diag(M)^(-1/2).
//
// Storage of the system (one matrix for the three directions), rows by system position:
//   ip_sms_reorder  2 n: entry 2k-1 the position of node k, entry 2k the node at position k
//   ip_sms_row      n + 1 row pointers (counted from 1; from 0 on the device storage)
//   ip_sms_col      column position of each stored entry; the first entry of a row is its
//                   diagonal
//   ip_sms_val      4-byte values of D M D; the host storage keeps the upper triangle with the
//                   diagonal halved, the device storage both triangles and the full diagonal
//   ip_sms_precon   D per position (1 where the diagonal is 0)
//   ip_sms_bc       3 n flags of the solve, 1 free, 0 constrained (the prescribed-motion step
//                   writes them)
// Main thread only.

#include "core/sms_conjugate_gradient.hpp"
#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

// Stored entries plus 1 (ip_sms_row[n + 1] in the counted-from-1 form).
extern std::int64_t sms_entry_end;

// Reads the *SMS commands: echo block, the parts' factors and sms_mode 0 or 1; then, with
// *SMS_LINEAR commands, stops with message 200 when sms_mode is 1 and sets sms_mode 2.
void sms_input();

// The element matrix (leading n x n block of a 64 x 64 row-major buffer of 4-byte reals):
// couplings kappa * s * (coupling of s = 1) with rows summing to zero, kappa = c1 - c2, and the
// extra lumped mass w_i (r - 1) m_e / max(s, 1) * s on the diagonal (its sign follows kappa, so
// that taking an element out takes its extra mass out too). r is raised to at least 1 in place;
// nodes receives the element's nodes.
void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double& s, double& r,
                        const double& c1, const double& c2, std::int32_t* nodes, float* matrix);

// Adds an element matrix into the stored system. host: the upper-triangle storage (diagonal
// halved), else both triangles. base: 1 while row pointers and columns count from 1, 0 after
// sms_matrix_zero_base.
void sms_element_assemble(std::int32_t t, const std::int32_t* nodes, const float* matrix, bool host,
                          std::int32_t base);

// Node weights of the extra lumped mass (local node k from 1); they sum to 1 per element.
double sms_node_weight(std::int32_t t, std::int32_t k);

// Positions of the nodes: the node order itself (host storage) or, when breadth_first, a
// breadth-first sweep through the solid elements from node 1 that restarts at the lowest node
// without a position whenever the front runs empty. Pure: reads only its arguments.
// ccon1 (n + 1 starts, from 1) and ccon2 ((element, type) pairs) are the node incidence;
// element_nodes(e, t, out) lists an element's nodes; reorder receives 2 n entries.
struct SmsIncidence {
    std::span<const std::int32_t> ccon1;
    std::span<const std::int32_t> ccon2;
    std::span<const std::int32_t> element_offset; // first mark of each of the nine families
    void (*element_nodes)(const std::int32_t&, const std::int32_t&, std::int32_t*);
};
void sms_dof_numbering(const SmsIncidence& inc, std::int32_t nodes, bool breadth_first,
                       std::span<std::int32_t> reorder);

// Row pointers and columns counted from 0 instead of 1.
void sms_matrix_zero_base(std::span<std::int32_t> row, std::span<std::int32_t> col);

// Builds the system for sms_mode 1 at set-up (host storage) and writes the elements' records.
void sms_system_build();

// The accelerations from the scaled system: per direction, conjugate gradients on D M D with
// the flags of the solve, a = D y. Prints "Warning: Slow convergence in SMS" each time the
// iteration limit is reached.
void sms_solve(double tolerance = 1.0e-8);

// The scaled matrix changed on the host: a device solve takes the new values first.
void sms_matrix_changed();

// Whether the solve replaces the lumped accelerations in this cycle.
bool sms_solve_due();

void sms_reset();

} // namespace tervane
