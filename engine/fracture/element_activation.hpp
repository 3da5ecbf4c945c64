#pragma once
// Element activation: *ACTIVATE_ELEMENT keeps solids and rebar trusses out of the model until
// an activation time or function says so, and takes them out again at a de-activation time or
// function.
//
// One record per selected element, in selection order (solid types 1..9 by index, then the
// rebar trusses), 8 integers in ip_activate_idata and 3 reals in ip_activate_rdata:
//   int 1 element index, 2 ElementType (1..9, 200), 3 state (0 initial and after a hard
//   deactivation, 1 after an activation, 2 after a soft deactivation later than the start:
//   final), 4 activation function index, 5 de-activation function index (0: the time decides),
//   6 soft-inactive flag, 7 no-SPH switch, 8 silent switch
//   real 1 activation time (0 turns into 1.0e20 from the second cycle on), 2 de-activation time
//   (1.0e20 never), 3 xi (0: hard record, else the stress factor of a soft-inactive element)
// The arrays and activation_record_count belong to the continuation state.
//
// A hard record erodes its element (code 6, or 106 when it must not become SPH) and restores it
// with its current shape as the new reference. A soft record keeps its element in the mesh: the
// element computes strains, stresses and forces with its stress held at xi times the material's
// value, and is shown as failed inside the brackets of the time loop (set_status 1 .. 2).
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kActivationKeyword = 46;
inline constexpr std::int32_t kActivationInts = 8;
inline constexpr std::int32_t kActivationReals = 3;

extern std::int32_t activation_record_count;

// Reads and echoes the commands. Pass 1 counts the selected elements into
// activation_record_count; the caller sizes the two arrays; pass 2 counts again, fills the
// records and writes the echo. Bad input stops the run (messages 10, 11, 141, 5).
void element_activation_input(std::int32_t pass);

// Applies the activation rules to every record: once before the first cycle of a fresh run
// (counts, prints nothing) and once per cycle near its end.
void element_activation_update();

// Mode 1 shows the soft-inactive elements as failed, mode 2 shows them again. Mode 2 clears
// only the flags that mode 1 raised, so an element that eroded meanwhile stays eroded.
void element_activation_set_status(std::int32_t mode);

// Mode 1 multiplies the stresses of the soft-inactive elements by xi, mode 2 by 1 / xi.
void element_activation_factor(std::int32_t mode);

// Counter and working state back to 0 (a new run; tests).
void element_activation_reset();

} // namespace tervane
