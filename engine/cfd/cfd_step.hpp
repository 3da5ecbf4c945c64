#pragma once
// The CFD step of the cycle: activation, the advance with its own (super-cycled) time step,
// the coupling phase, the state file at every dump, and the cfd.out and cfd_contact.out lines.
// Without a device the cell state lives in the host arrays only: every copy to or from a
// device is nothing, and a coupling download only forms the momentum sum.
//
//   phase 1   advance (time loop, after the external forces)
//   phase 2   coupling (end of the external forces)
//   phase 3   state output, with the dump number
//
// Main thread only; the advance itself runs on the *SMP threads.

#include <cstdint>
#include <string>

namespace tervane {

void cfd_step(std::int32_t phase, std::int32_t state_number = 0);

// The energy balance of the last energy report, handed down for the powder-burn correction.
extern double cfd_total_energy;

// The total momentum of the gas, sum of rho V v, into domain reals 33-35.
void cfd_momentum_sum();

// The cfd.out line (and cfd_contact.out lines) of the current time.
void cfd_output();

// The CFD state file of number NN (0..99) beside the other state files: written under a
// temporary name, then renamed. Returns the final path.
std::string cfd_state_write(std::int32_t number);

// At the end of the build: stops, naming the command, a model whose CFD domain needs what the
// advance does not do yet (of the coupled structure's heat exchange, the forms not built).
void cfd_unbuilt_features_stop();

} // namespace tervane
