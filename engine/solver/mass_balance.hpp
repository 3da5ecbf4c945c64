#pragma once
// *BALANCE_MASS (also *BALANCE_SURFACE_MASS): the lumped masses of a part's ten-node
// tetrahedra redistributed. The surface mass is shared among the surface nodes in proportion
// to the normal component of each node's integrated basis gradient, and optionally the
// interior mass by the integrated product of a coordinate and that gradient; every factor on
// a node's mass stays within [sf_min, sf_max]. The change goes to the static added mass
// (ip_node_addstat), which each time step copies into the cycle's added mass.
//
// The basis is the quadratic one with the edge functions' weight moved to the corners: corner
// a takes N_a + 0.375 (sum of the N_ab of its edges), edge ab takes 0.25 N_ab. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// Integrated gradients g_j = sum over the four points of V_p grad N*_j for one ten-node
// tetrahedron with straight edges: corners[4][3] its corner coordinates, volumes[4] its point
// volumes; g[10][3] in the family's node order (corners, then edges 12, 23, 13, 24, 34, 14).
// False for a degenerate element (g left at 0).
bool qtet_balance_gradients(const double corners[4][3], const double volumes[4], double g[10][3]);

struct BalanceResult {
    double mass = 0.0; // surface (or interior) mass C
    double added = 0.0, removed = 0.0;
};

// Surface step over the selected nodes (0-based) with a non-zero normal: E_j = G_j . n_j,
// factors E_j C / (m_j S) clamped to [sf_min, sf_max], (F_j - 1) m_j added to addstat. False,
// with nothing changed, when no node counts (C = 0) or the E_j sum to 0.
bool balance_surface(std::span<const std::int32_t> nodes, const double* mass, const double* normal,
                     const double* g, double sf_min, double sf_max, double* addstat,
                     BalanceResult& result);

// One interior pass (component d of G) over the selected nodes with a zero normal: factors
// -C_i L_j / (m_j T), clamped; a third of (F_j - 1) m_j is added to addstat. Does nothing when
// T = 0 (no direction to share by). result accumulates over the passes.
void balance_interior(std::span<const std::int32_t> nodes, const double* mass, const double* normal,
                      const double* g, std::int32_t d, double sf_min, double sf_max,
                      double* addstat, BalanceResult& result);

// Reads and echoes the commands and balances the nodes. Stops at a node treated twice (327)
// and at a part without surface nodes to balance (328).
void balance_mass_input();

} // namespace tervane
